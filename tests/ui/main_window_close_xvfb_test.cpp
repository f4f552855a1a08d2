// A close request from the window system (a window manager's close button: WM_DELETE_WINDOW)
// to the idle real window under Xvfb ends the program at the first request, with a screen
// reader's client connected to the desktop accessibility bus and reading the window, and
// without one.
#include "xvfb_harness.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

constexpr int STOP_MS = 3000;
const QString READER = QStringLiteral(CL_ATSPI_READER);

void end(QProcess& process) {
  if (process.state() != QProcess::NotRunning) {
    process.terminate();
    if (!process.waitForFinished(STOP_MS)) {
      process.kill();
      process.waitForFinished(STOP_MS);
    }
  }
}

// A private session bus; the desktop accessibility bus (at-spi-bus-launcher) starts on it on
// demand, as on a desktop, and ends with it. The bus and what it starts see the test's own X
// server and runtime folder, where the accessibility bus puts its socket: tests running side by
// side never meet on one.
class SessionBus {
 public:
  explicit SessionBus(const xvfb::XServer& x) {
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    daemon_.setProcessEnvironment(env);
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
      error_ = QStringLiteral("dbus-daemon não está instalado");
      return;
    }
    daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    while (!line.contains('\n') && clock.elapsed() < 15000 &&
           daemon_.state() != QProcess::NotRunning) {
      daemon_.waitForReadyRead(200);
      line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(line).trimmed();
    if (address_.isEmpty()) {
      error_ = QStringLiteral("o barramento de sessão não iniciou: ") +
               QString::fromLocal8Bit(daemon_.readAllStandardError());
    }
  }
  ~SessionBus() { end(daemon_); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }
  QString address() const { return address_; }

 private:
  QTemporaryDir runtime_;
  QProcess daemon_;
  QString address_;
  QString error_;
};

// The screen reader's side: Debian's python3 with pyatspi (python3-pyatspi).
class Reader {
 public:
  Reader(const xvfb::XServer& x, const SessionBus& bus) {
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Reader() { end(process_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Runs `--enable` and waits for it; empty when it worked, else why not.
  QString enable() {
    process_.start(PYTHON, {READER, QStringLiteral("--enable")});
    if (!process_.waitForFinished(60000) || process_.exitCode() != 0) {
      return QStringLiteral("a acessibilidade não ligou: ") +
             QString::fromLocal8Bit(process_.readAll());
    }
    return {};
  }
  // Starts `--read` on the program and waits until the whole tree was read; the number of
  // objects read, 0 when it did not happen in time.
  int read(const QString& application) {
    process_.start(PYTHON, {READER, QStringLiteral("--read"), application});
    // The number read below tells whether it happened.
    (void)QTest::qWaitFor(
        [&] {
          return output().contains(QLatin1String("lido ")) ||
                 process_.state() == QProcess::NotRunning;
        },
        120000);
    const QString text = output();
    const qsizetype at = text.indexOf(QLatin1String("lido "));
    return at < 0 ? 0 : QStringView(text).mid(at + 5).split(QLatin1Char('\n')).front().toInt();
  }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  QString output() {
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
  }

  static inline const QString PYTHON = QStringLiteral("/usr/bin/python3");

 private:
  QProcess process_;
  QString output_;
};

// Why the accessibility bus cannot be used here; empty when it can.
QString accessibility_missing() {
  if (QStandardPaths::findExecutable(
          QStringLiteral("at-spi-bus-launcher"),
          {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/at-spi2-core")})
          .isEmpty()) {
    return QStringLiteral("at-spi2-core não está instalado");
  }
  QProcess probe;
  probe.start(Reader::PYTHON, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
      probe.exitCode() != 0) {
    return QStringLiteral("python3-pyatspi não está instalado");
  }
  return {};
}

class CloseRequest : public ::testing::TestWithParam<bool> {};

TEST_P(CloseRequest, EndsTheIdleWindowAtTheFirstRequest) {
  const bool screen_reader = GetParam();
  if (const QString missing = accessibility_missing(); !missing.isEmpty()) {
    GTEST_SKIP() << missing.toStdString();
  }
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  const SessionBus bus(x);
  if (!bus.ok()) {
    GTEST_SKIP() << bus.error().toStdString();
  }
  Reader enabler(x, bus);
  const QString enabled = enabler.enable();
  if (!enabled.isEmpty()) {
    GTEST_SKIP() << enabled.toStdString();
  }

  xvfb::ProgramRun app(x);
  app.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  ASSERT_TRUE(app.start()) << app.error().toStdString();

  Reader reader(x, bus);
  if (screen_reader) {
    // The whole window: the sections, the preview, the progress panel and their controls.
    EXPECT_GT(reader.read(QStringLiteral("cadrilumen-editor")), 50)
        << reader.output().toStdString();
    ASSERT_TRUE(reader.running()) << "the reader stays connected: "
                                  << reader.output().toStdString();
  }

  // The idle window as the close request finds it.
  EXPECT_FALSE(x.screenshot(app.window(), screen_reader
                                              ? QStringLiteral("close_with_reader.png")
                                              : QStringLiteral("close_without_reader.png"))
                   .isNull());
  ASSERT_TRUE(x.close_request(app.window()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app.running(); }, 20000))
      << "still open after one close request\n"
      << app.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, CloseRequest, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? "WithAScreenReaderReadingTheWindow" : "WithoutAScreenReader";
});

}  // namespace
}  // namespace cadrilumen::ui
