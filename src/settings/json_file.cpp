#include "settings/json_file.h"

#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace cadrilumen {

namespace {

bool write_all(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  const auto size = static_cast<qint64>(bytes.size());
  const bool written = file.write(bytes.data(), size) == size && file.flush();
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

// The record while it is being written goes into a regular file of that name: anything else left
// there is removed first, as a FIFO would block the writer for good and a link would have the
// write land in the file it points to.
bool write_regular(const QString& path, const std::string& bytes) {
  const QFileInfo existing(path);
  if ((existing.isSymLink() || (existing.exists() && !existing.isFile())) && !QFile::remove(path)) {
    return false;
  }
  return write_all(path, bytes);
}

bool make_parent_folder(const QString& path) {
  return QDir().mkpath(QFileInfo(path).absolutePath());
}

}  // namespace

std::optional<Json> read_json_file(const QString& path) {
  // Only a regular file is opened: opening a FIFO would wait for a writer forever.
  if (!QFileInfo(path).isFile()) {
    return std::nullopt;
  }
  const std::optional<QByteArray> bytes = paths::read_shared(path);
  if (!bytes) {
    return std::nullopt;
  }
  // The parser rejects malformed UTF-8 as well as malformed JSON.
  Json value = Json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

QString json_file_problem(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) {
    return {};
  }
  if (!info.isFile()) {
    return QStringLiteral("não é um arquivo comum");
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("sem permissão de leitura");
  }
  file.close();
  if (!read_json_file(path)) {
    return QStringLiteral("o conteúdo não é JSON válido");
  }
  return {};
}

std::string pretty_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QString temporary_sibling(const QString& path) {
  static std::atomic<int> writers{0};
  thread_local const int writer = ++writers;
  return QStringLiteral("%1.%2-%3.tmp")
      .arg(QFileInfo(path).absoluteFilePath())
      .arg(QCoreApplication::applicationPid())
      .arg(writer);
}

bool replace_file(const QString& path, const std::string& bytes) {
  const QString tmp = temporary_sibling(path);
  if (!make_parent_folder(path)) {
    return false;
  }
  if (!write_regular(tmp, bytes)) {
    QFile::remove(tmp);
    return false;
  }
  // QFile::rename refuses to replace an existing file; std::filesystem::rename replaces it
  // atomically (rename(2), or MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
  // On Windows a replace is refused for a moment while another writer's replace or a reader's
  // open is under way: it is tried again a few times.
  std::error_code error;
#if defined(Q_OS_WIN)
  constexpr int ATTEMPTS = 50;
#else
  constexpr int ATTEMPTS = 1;
#endif
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::filesystem::rename(QFileInfo(tmp).filesystemFilePath(),
                            QFileInfo(path).filesystemFilePath(), error);
    if (error != std::errc::permission_denied) {
      break;
    }
    QThread::msleep(10);
  }
  if (error) {
    QFile::remove(tmp);
    return false;
  }
  return true;
}

bool write_file(const QString& path, const std::string& bytes) {
  return make_parent_folder(path) && write_all(path, bytes);
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
  }
  return false;
}

QString text_form(const Json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get_ref<const std::string&>());
  }
  if (value.is_null() || value.is_discarded()) {
    return {};
  }
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace cadrilumen
