// The installed version and how version numbers compare.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace cadrilumen {

// MAJOR.MINOR.PATCH, compared numerically (0.10.0 is newer than 0.9.0).
inline constexpr char VERSION[] = "1.1.0";
inline constexpr char APP_NAME[] = "CadriLumen Editor";

// The numbers of a version text, tolerant of junk so that a malformed manifest can only hide an
// update: each "."-separated piece contributes its leading decimal digits, and the first piece
// without any ends the scan. Never empty: {0} when nothing is found.
std::vector<std::uint64_t> as_tuple(const QString& texto);

// True when `remota` is a newer version than `local`; with equal leading numbers the longer one
// is newer (1.1.0.1 > 1.1.0, 1.1.0 > 1.1).
bool is_newer(const QString& remota, const QString& local = QString::fromLatin1(VERSION));

}  // namespace cadrilumen
