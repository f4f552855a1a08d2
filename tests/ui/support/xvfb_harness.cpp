#include "xvfb_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace cadrilumen::xvfb {

namespace {

constexpr int STOP_GRACE_MS = 3000;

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

QString hex_colour(const QColor& colour) {
  return colour.name(QColor::HexRgb);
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

QString screenshot_dir() {
  QString dir = qEnvironmentVariable("CL_SCREENSHOT_DIR");
  if (dir.isEmpty()) {
    dir = QDir(build_dir()).filePath(QStringLiteral("ui-screenshots"));
  }
  QDir().mkpath(dir);
  return dir;
}

XServer::XServer(int width, int height) {
  // -displayfd 1: Xvfb takes the first free display and writes its number on standard output
  // once it accepts clients.
  server_.setProgram(QStringLiteral("Xvfb"));
  server_.setArguments(
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start();
  if (!server_.waitForStarted(5000)) {
    error_ = QStringLiteral("Xvfb não iniciou: ") + server_.errorString();
    return;
  }
  QByteArray number;
  QElapsedTimer clock;
  clock.start();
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
  display_ = QStringLiteral(":%1").arg(display);
}

XServer::~XServer() {
  end_process(server_);
}

QProcessEnvironment XServer::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  return env;
}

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
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QPoint XServer::window_origin(qulonglong window) const {
  QString shell;
  if (!run(
          QStringLiteral("xdotool"),
          {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)},
          &shell)) {
    return {-1, -1};
  }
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

bool XServer::close_request(qulonglong window) const {
  return run(xshot_path(), {QStringLiteral("--close"), QString::number(window)});
}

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

bool ProgramRun::launch() {
  process_.setProcessEnvironment(environment_);
  process_.start(program_path(), arguments_);
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("o programa não iniciou: ") + process_.errorString();
    return false;
  }
  return true;
}

qulonglong ProgramRun::find_window(std::chrono::milliseconds timeout) {
  // --sync: xdotool itself waits until such a window is mapped.
  QString found;
  if (server_.run(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--sync"),
                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid()),
                   QStringLiteral("--name"), QStringLiteral("^CadriLumen Editor$")},
                  &found, timeout)) {
    const QStringList ids = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!ids.isEmpty()) {
      window_ = ids.front().trimmed().toULongLong();
      return window_;
    }
  }
  error_ = running() ? QStringLiteral("a janela não apareceu")
                     : QStringLiteral("o programa terminou: ") + output();
  return 0;
}

bool ProgramRun::start(std::chrono::milliseconds timeout) {
  return launch() && find_window(timeout) != 0;
}

QString ProgramRun::output() {
  output_ += QString::fromLocal8Bit(process_.readAll());
  return output_;
}

bool ProgramRun::wait_for_exit(std::chrono::milliseconds timeout, int* status) {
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
