// Environment overrides for tests of the configuration folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <optional>

namespace cadrilumen::fixtures {

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) {
      previous_ = qgetenv(name);
    }
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (previous_) {
      qputenv(name_, *previous_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

// The variables the system's temporary folder comes from (QDir::tempPath).
#if defined(Q_OS_WIN)
inline constexpr std::array<const char*, 2> TEMP_VARIABLES{"TMP", "TEMP"};
#else
inline constexpr std::array<const char*, 1> TEMP_VARIABLES{"TMPDIR"};
#endif

// Points the system's temporary folder at `path` for the lifetime of the object.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const QString& path) {
    for (std::size_t i = 0; i < TEMP_VARIABLES.size(); ++i) {
      envs_[i] = std::make_unique<ScopedEnv>(TEMP_VARIABLES[i],
                                             QFile::encodeName(QDir::toNativeSeparators(path)));
    }
  }

 private:
  std::array<std::unique_ptr<ScopedEnv>, TEMP_VARIABLES.size()> envs_;
};

// The system temporary folder that holds the program's own, `temp_dir`: on POSIX that is a
// private folder made inside it, on Windows the system's folder itself.
inline QString system_temp_of(const QString& temp_dir) {
#if defined(Q_OS_WIN)
  return QFileInfo(temp_dir).absoluteFilePath();
#else
  return QFileInfo(temp_dir).path();
#endif
}

// Points APPDATA, and with it the configuration folder, at a fresh temporary folder.
class ScopedConfigDir {
 public:
  ScopedConfigDir() : appdata_("APPDATA", QFile::encodeName(root_.path())) {}

  QString root() const { return root_.path(); }
  // The configuration folder itself; not created.
  QString path() const { return QDir(root_.path()).filePath(QStringLiteral("CadriLumen Editor")); }
  QString file(const QString& name) const { return QDir(path()).filePath(name); }
  // Temporary siblings that writers left in the folder (none after a finished write).
  QStringList temporaries() const {
    return QDir(path()).entryList({QStringLiteral("*.tmp")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
  }

 private:
  QTemporaryDir root_;
  ScopedEnv appdata_;
};

}  // namespace cadrilumen::fixtures
