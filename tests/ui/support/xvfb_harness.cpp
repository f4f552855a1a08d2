/*
 * Brings up a private Xvfb display, starts the editor on it as an ordinary client, and drives and
 * observes it through the outside tools xdotool and cl_xshot. XServer owns the display and, under
 * Wine, a copied prefix; environment() turns both into process variables, which run() gives to the
 * tools it starts. ProgramRun copies that environment when it is built, so the server must be up
 * by then and must outlive the run. Failures are not thrown: they come back as false, 0 or a null
 * image, and some also leave a message in error().
 */
#include "xvfb_harness.h"

#include "fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtTest/QTest>

namespace cadrilumen::xvfb {

namespace {

constexpr int STOP_GRACE_MS = 3000;

// The early return lets stop() be called by hand and again by the destructor. Each wait is bounded
// by the grace time, so a process that ignores terminate() holds the caller for 3 s, or 6 s at
// worst.
void end_process(QProcess& process) {
  if (process.state() == QProcess::NotRunning) {
    return;
  }
  process.terminate();
  if (!process.waitForFinished(STOP_GRACE_MS)) {
    process.kill();
    process.waitForFinished(STOP_GRACE_MS);
  }
}

// HexRgb leaves the alpha out, giving the #RRGGBB form that cl_xshot takes: red 10, green 20, blue
// 30 becomes "#0a141e".
QString hex_colour(const QColor& colour) {
  return colour.name(QColor::HexRgb);
}

// Files of a Wine prefix that Wine only ever reads: a new prefix shares them with the template
// through hard links. Everything else (the registry, .ini files Wine rewrites in place) is copied.
bool read_only_in_prefix(const QString& name) {
  static const QSet<QString> suffixes{
      QStringLiteral("dll"), QStringLiteral("exe"), QStringLiteral("nls"),
      QStringLiteral("sys"), QStringLiteral("drv"), QStringLiteral("ocx"),
      QStringLiteral("cpl"), QStringLiteral("acm"), QStringLiteral("tlb"),
      QStringLiteral("ds"),  QStringLiteral("ax"),  QStringLiteral("msstyles"),
      QStringLiteral("com"), QStringLiteral("icm")};
  // Only the part after the last dot counts, in lower case: "KERNEL32.DLL" is shared, while
  // "x.dll.ini" and names without a suffix are copied.
  return suffixes.contains(QFileInfo(name).suffix().toLower());
}

}  // namespace

QString build_dir() {
  const QString dir = qEnvironmentVariable("CL_TEST_BUILD_DIR");
  return dir.isEmpty() ? QStringLiteral(CL_HARNESS_BUILD_DIR) : dir;
}

QString program_path() {
  return QDir(build_dir()).filePath(QStringLiteral("app/cadrilumen-editor"));
}

QString xshot_path() {
  return QDir(build_dir()).filePath(QStringLiteral("tests/ui/support/cl_xshot"));
}

QString client_platform() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#else
  return QStringLiteral("xcb");
#endif
}

bool under_wine() {
  return !fixtures::windows_build_dir().isEmpty();
}

// Expects an absolute path, since the drive is simply put in front of it.
QString program_side_path(const QString& path) {
  if (!under_wine()) {
    return path;
  }
  // The prefix's Z: drive is the Unix root.
  return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString screenshot_dir() {
  QString dir = qEnvironmentVariable("CL_SCREENSHOT_DIR");
  if (dir.isEmpty()) {
    dir = QDir(build_dir()).filePath(QStringLiteral("ui-screenshots"));
  }
  QDir().mkpath(dir);
  return dir;
}

QImage own_window_screenshot(qulonglong id, const QRect& on_screen, const QString& name) {
  const QString file = QDir(screenshot_dir()).filePath(name);
  // A file left by an earlier run must go first: under Wine the mere existence of the file is
  // taken as the answer.
  QFile::remove(file);
  QProcess shot;
#if defined(Q_OS_WIN)
  // Under Wine a Windows process cannot wait for a Linux child: the helper's file, written
  // whole, is the answer.
  shot.start(xshot_path(), {file, QStringLiteral("0")});
  // qWaitFor keeps this process's events running meanwhile. cl_xshot renames the finished file
  // into place, so it is never seen half written.
  if (!QTest::qWaitFor([&] { return QFileInfo::exists(file); }, 20000)) {
    return {};
  }
  // Window id 0 made the helper save the whole screen; the crop to the window then replaces that
  // file under the same name.
  QImage image = QImage(file).copy(on_screen);
  image.save(file);
  Q_UNUSED(id);
#else
  shot.start(xshot_path(), {file, QString::number(id)});
  if (!shot.waitForFinished(20000) || shot.exitCode() != 0) {
    return {};
  }
  const QImage image(file);
  Q_UNUSED(on_screen);
#endif
  return image;
}

XServer::XServer(int width, int height) {
  // -displayfd 1: Xvfb takes the first free display and writes its number on standard output
  // once it accepts clients.
  server_.setProgram(QStringLiteral("Xvfb"));
  // Without -noreset the server would reset itself whenever its last client leaves, and the
  // helpers here connect and leave one after another.
  server_.setArguments(
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
  // Standard output must carry nothing but the display number; standard error is kept apart for
  // the message below.
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start();
  if (!server_.waitForStarted(5000)) {
    error_ = QStringLiteral("Xvfb não iniciou: ") + server_.errorString();
    return;
  }
  QByteArray number;
  QElapsedTimer clock;
  clock.start();
  // The number may arrive in pieces, so reading goes on to the newline: "1" followed by "2\n" is
  // display 12, not 1. The loop also ends when the server dies or 15 s have passed.
  while (!number.contains('\n') && clock.elapsed() < 15000 &&
         server_.state() == QProcess::Running) {
    server_.waitForReadyRead(200);
    number += server_.readAllStandardOutput();
  }
  bool ok = false;
  const int display = number.trimmed().toInt(&ok);
  if (!ok) {
    error_ = QStringLiteral("Xvfb não informou a tela: ") +
             QString::fromLocal8Bit(server_.readAllStandardError());
    end_process(server_);
    return;
  }
  // Set before the prefix is made, because run() takes DISPLAY from it for the wineserver. It is
  // cleared again on failure, since ok() looks at nothing else.
  display_ = QStringLiteral(":%1").arg(display);
  if (under_wine() && !make_wine_prefix()) {
    display_.clear();
    end_process(server_);
  }
}

bool XServer::make_wine_prefix() {
  const QString template_prefix = qEnvironmentVariable("WINEPREFIX");
  if (template_prefix.isEmpty() ||
      !QFileInfo::exists(template_prefix + QStringLiteral("/system.reg"))) {
    error_ = QStringLiteral("WINEPREFIX não nomeia um prefixo do Wine pronto: ") + template_prefix;
    return false;
  }
  // From here on environment() names the new prefix in WINEPREFIX, so the wineserver below starts
  // in the copy and not in the template.
  wine_ = std::make_unique<QTemporaryDir>();
  const QString prefix = wine_->filePath(QStringLiteral("prefix"));
  QString why;
  // Hard links need the temporary folder on the same file system as the template. The target must
  // not exist yet, or cp would put the copy inside it.
  if (!run(QStringLiteral("cp"), {QStringLiteral("-al"), template_prefix, prefix}, &why)) {
    error_ = QStringLiteral("o prefixo do Wine não foi copiado: ") + why;
    return false;
  }
  // Symbolic links are left as cp made them, so the walk does not follow a drive link out of the
  // prefix.
  QDirIterator files(prefix, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next();
    if (!read_only_in_prefix(file)) {
      const QString from = QDir(template_prefix).filePath(QDir(prefix).relativeFilePath(file));
      // Removing the name first breaks the hard link, so later writes cannot reach the template's
      // file; QFile::copy also refuses to overwrite an existing one.
      if (!QFile::remove(file) || !QFile::copy(from, file)) {
        error_ = QStringLiteral("o prefixo do Wine não foi copiado: ") + file;
        return false;
      }
    }
  }
  // One session for the server's whole life, on this display.
  if (!run(QStringLiteral("wineserver"), {QStringLiteral("-p")})) {
    error_ = QStringLiteral("o wineserver não iniciou");
    return false;
  }
  return true;
}

// The order matters: -k ends the Wine session and -w waits until it is gone, while its display
// still exists and before the member wine_ deletes the prefix folder.
XServer::~XServer() {
  if (wine_) {
    run(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    run(QStringLiteral("wineserver"), {QStringLiteral("-w")});
  }
  end_process(server_);
}

QProcessEnvironment XServer::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  // Keeps clients off a Wayland session the caller may be running in.
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  if (wine_) {
    env.insert(QStringLiteral("WINEPREFIX"), wine_->filePath(QStringLiteral("prefix")));
  }
  // cl_xshot is started with this value too, but sets xcb for itself before it creates its
  // application.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"),
             wine_ ? QStringLiteral("windows") : QStringLiteral("xcb"));
  return env;
}

// Returns without waiting, so the caller checks waitForStarted(). Under Wine `process` is the
// `wine` command, with the Windows build of `program` as its first argument.
void XServer::start(QProcess& process, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& env) const {
  process.setProcessEnvironment(env);
  if (!wine_) {
    process.start(program, arguments);
    return;
  }
  // Wine sets APPDATA from the session's volatile environment, whatever the Unix one says; and
  // a Windows program takes its display scale from the system's DPI, as a user's setting gives
  // it, for which Qt's own scale variable stands here. One import sets both.
  QProcessEnvironment windows_env = env;
  QByteArray values = "REGEDIT4\r\n";
  const QString appdata = env.value(QStringLiteral("APPDATA"));
  if (!appdata.isEmpty()) {
    // Backslashes are doubled because the value is a quoted registry string: /tmp/x becomes
    // Z:\tmp\x and is written as Z:\\tmp\\x.
    values += "[HKEY_CURRENT_USER\\Volatile Environment]\r\n\"APPDATA\"=\"" +
              program_side_path(appdata)
                  .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                  .toLocal8Bit() +
              "\"\r\n";
  }
  const QString scale = env.value(QStringLiteral("QT_SCALE_FACTOR"));
  // 96 DPI is a scale of 1. A factor of 1.5 gives 144, written in hexadecimal as 00000090; with no
  // factor the value is 00000060, which also undoes the scale of an earlier start.
  const int dpi = qRound(96 * (scale.isEmpty() ? 1.0 : scale.toDouble()));
  values += "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"LogPixels\"=dword:" +
            QByteArray::number(dpi, 16).rightJustified(8, '0') + "\r\n";
  QFile import(wine_->filePath(QStringLiteral("start.reg")));
  if (import.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    import.write(values);
    import.close();
  }
  // Waits for the import to end, so the values are in the registry before the program starts and
  // reads them.
  run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("import"), import.fileName()});
  // Left in place, the factor would apply on top of the DPI: 1.5 twice is 2.25.
  windows_env.remove(QStringLiteral("QT_SCALE_FACTOR"));
  // Wine keeps Qt's variables from Windows programs, but hands a WINE-prefixed one over under
  // the plain name.
  for (const QString& name : windows_env.keys()) {
    // QT_QPA_PLATFORM, for example, is also passed as WINEQT_QPA_PLATFORM. keys() returned a
    // separate list, so inserting during the loop does not disturb it.
    if (name.startsWith(QLatin1String("QT_"))) {
      windows_env.insert(QStringLiteral("WINE") + name, windows_env.value(name));
    }
  }
  process.setProcessEnvironment(windows_env);
  process.start(QStringLiteral("wine"),
                QStringList{fixtures::windows_build_of(program, build_dir())} + arguments);
}

// Blocks the calling thread. `output` is filled even when the status is not 0, but left untouched
// when the program does not start or runs out of time.
bool XServer::run(const QString& program, const QStringList& arguments, QString* output,
                  std::chrono::milliseconds timeout) const {
  QProcess process;
  process.setProcessEnvironment(environment());
  process.start(program, arguments);
  if (!process.waitForStarted(5000)) {
    return false;
  }
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    end_process(process);
    return false;
  }
  if (output) {
    *output = QString::fromLocal8Bit(process.readAllStandardOutput());
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

qulonglong XServer::find_window(qint64 pid, std::chrono::milliseconds timeout) const {
  // --sync: xdotool itself waits until such a window is mapped. It has been seen to end early
  // with nothing, once, as the Windows program started under Wine: it looks again until the
  // time is up.
  const QDeadlineTimer deadline(timeout);
  do {
    QString found;
    // Each new search gets only the time that is left, so the retries together stay within
    // `timeout`.
    if (run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
             QStringLiteral("^CadriLumen Editor$")},
            &found, std::chrono::milliseconds(deadline.remainingTime()))) {
      const QStringList ids = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      if (!ids.isEmpty()) {
        return ids.front().trimmed().toULongLong();
      }
    }
    // Keeps searches that end at once from being restarted in a tight loop.
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return 0;
}

QPoint XServer::window_origin(qulonglong window) const {
  QString shell;
  if (!run(
          QStringLiteral("xdotool"),
          {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)},
          &shell)) {
    return {-1, -1};
  }
  // The --shell form prints one NAME=value per line, so "X=12" gives 12; a coordinate that is not
  // printed stays at -1.
  QPoint origin(-1, -1);
  for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("X="))) {
      origin.setX(line.mid(2).toInt());
    } else if (line.startsWith(QLatin1String("Y="))) {
      origin.setY(line.mid(2).toInt());
    }
  }
  return origin;
}

// Success does not mean the window has closed: the program may still be handling the request,
// which ProgramRun::wait_for_exit can follow.
bool XServer::close_request(qulonglong window) const {
  return run(xshot_path(), {QStringLiteral("--close"), QString::number(window)});
}

// One xdotool call does both steps, and --sync holds the click back until the pointer has arrived.
bool XServer::click(qulonglong window, QPoint at, int button) const {
  return run(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
              QString::number(window), QString::number(at.x()), QString::number(at.y()),
              QStringLiteral("click"), QString::number(button)});
}

bool XServer::keys(qulonglong window, const QStringList& keys) const {
  // No window manager hands out the focus here: the window takes it as one would give it.
  return run(
      QStringLiteral("xdotool"),
      QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window),
                  QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
          keys);
}

QImage XServer::screenshot(qulonglong window, const QString& save_as) const {
  QString path = save_as;
  // Declared outside the branch so that the temporary folder lasts until QImage has read the file
  // at the end.
  std::unique_ptr<QTemporaryDir> scratch;
  if (path.isEmpty()) {
    scratch = std::make_unique<QTemporaryDir>();
    path = scratch->filePath(QStringLiteral("shot.png"));
  } else if (QFileInfo(path).isRelative()) {
    path = QDir(screenshot_dir()).filePath(path);
  }
  if (!run(xshot_path(), {path, QString::number(window)})) {
    return {};
  }
  return QImage(path);
}

// `at` is a point of the screen; for a point in a window, add window_origin(). The helper gives up
// by itself at `timeout`, and the extra 10 s only cover its start-up or a hang: for 5 s it gets
// 5000 and run() waits up to 15 s.
bool XServer::wait_for_pixel(QPoint at, const QColor& colour, std::chrono::milliseconds timeout,
                             int tolerance) const {
  return run(xshot_path(),
             {QStringLiteral("--wait"), QString::number(at.x()), QString::number(at.y()),
              hex_colour(colour), QString::number(timeout.count()), QString::number(tolerance)},
             nullptr, timeout + std::chrono::seconds(10));
}

ProgramRun::ProgramRun(const XServer& server, QStringList arguments)
    : server_(server), arguments_(std::move(arguments)) {
  environment_ = server_.environment();
  environment_.insert(QStringLiteral("APPDATA"), appdata_.path());
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

// Runs before the members are destroyed, so the program has ended by the time its APPDATA folder
// is deleted.
ProgramRun::~ProgramRun() {
  stop();
}

QString ProgramRun::config_dir() const {
  return QDir(appdata_.path()).filePath(QStringLiteral("CadriLumen Editor"));
}

void ProgramRun::write_config(const QString& name, const QByteArray& text) const {
  QDir().mkpath(config_dir());
  QFile file(QDir(config_dir()).filePath(name));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(text);
  }
}

// The environment is handed over here; changes made through environment() afterwards do not reach
// the running program.
bool ProgramRun::launch() {
  server_.start(process_, program_path(), arguments_, environment_);
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("o programa não iniciou: ") + process_.errorString();
    return false;
  }
  return true;
}

qulonglong ProgramRun::find_window(std::chrono::milliseconds timeout) {
  // A failed search overwrites an earlier id with 0.
  window_ = server_.find_window(pid(), timeout);
  if (window_ == 0) {
    error_ = running() ? QStringLiteral("a janela não apareceu")
                       : QStringLiteral("o programa terminou: ") + output();
  }
  return window_;
}

bool ProgramRun::start(std::chrono::milliseconds timeout) {
  // When the launch fails the search is skipped, so error() keeps the launch's message.
  return launch() && find_window(timeout) != 0;
}

QString ProgramRun::output() {
  // readAll() empties the process's buffer, so the text is gathered in output_ and repeated calls
  // return all of it.
  output_ += QString::fromLocal8Bit(process_.readAll());
  return output_;
}

bool ProgramRun::wait_for_exit(std::chrono::milliseconds timeout, int* status) {
  // A program that has already ended skips the wait. On a time-out it keeps running and `status`
  // is not written.
  if (running() && !process_.waitForFinished(static_cast<int>(timeout.count()))) {
    return false;
  }
  if (status != nullptr) {
    *status = process_.exitCode();
  }
  return process_.exitStatus() == QProcess::NormalExit;
}

void ProgramRun::stop() {
  end_process(process_);
}

}  // namespace cadrilumen::xvfb
