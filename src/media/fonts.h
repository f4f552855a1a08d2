// The program's one font lookup: TrueType/OpenType files found by bare file name in the current
// folder and the system's font folders, registered with Qt once per file.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace cadrilumen {

// The system's font folders, searched recursively by find_font_file, in search order.
QStringList system_font_dirs();

// Absolute path of `file_name` (a bare name such as "arialbd.ttf", compared case-insensitively)
// in the current folder, else in the system's font folders; empty when it is nowhere. An
// absolute `file_name` is taken as it is. The system folders are scanned once per process.
QString find_font_file(const QString& file_name);

// The font in the file `path` at `pixel_size` pixels; absent when the file is missing or is not
// a font. A file is registered with the application's font database only once.
std::optional<QFont> font_from_file(const QString& path, int pixel_size);

// The first of `candidates` that loads, looked up by bare name (find_font_file), then under
// "C:/Windows/Fonts/"; when none loads, the application's default font at its own size.
QFont load_font(const QStringList& candidates, int pixel_size);

}  // namespace cadrilumen
