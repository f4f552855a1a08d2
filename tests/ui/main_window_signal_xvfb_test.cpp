// Termination signals to the real program under a real X server (Xvfb): during a batch started
// with a real click, SIGTERM, SIGINT and SIGHUP each cancel it, leave no partial or lock file
// behind and end the process normally; while idle the window closes as a normal close does.
// ffmpeg is the tests' fake one, whose render writes its partial output and hangs until killed,
// so the signal always arrives in the middle of a render.
#include "fixtures.h"
#include "media/encoders.h"
#include "scoped_config.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "window_checks.h"
#include "window_input.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>

#if !defined(Q_OS_WIN)  // signals to the window are POSIX's
namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

// Every file below `folder`, hidden ones included, relative to it.
QStringList files_below(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files.append(QDir(folder).relativeFilePath(it.next()));
  }
  return files;
}

class SignalToWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.error().toStdString();
    twin_ = test::layout_twin();
  }

  // The program on fake tools, two videos of `in` remembered and a frame, output to `out`.
  std::unique_ptr<xvfb::ProgramRun> open(const QString& in, const QString& out) {
    AppSettings s;
    s.ffmpeg_dir = test::fake_ffmpeg_tools(dir_.filePath(QStringLiteral("tools")));
    s.input_dir = in;
    s.output_dir = out;
    s.template_path = fixtures::make_frame_png(dir_.filePath(QStringLiteral("moldura.png")), 360,
                                               640, QRect(30, 100, 300, 420));
    s.session_folder = false;
    s.encoder = encoders::CPU().id;
    s.workers = 1;
    QDir().mkpath(in);
    for (const QString& name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}) {
      QFile clip(QDir(in).filePath(name));
      EXPECT_TRUE(clip.open(QIODevice::WriteOnly));
      clip.write("video");
    }
    save(s);
    QFile saved(CONFIG_FILE());
    EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
    auto app = std::make_unique<xvfb::ProgramRun>(x_);
    app->write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    app->write_config(QStringLiteral("settings.json"), saved.readAll());
    EXPECT_TRUE(app->start()) << app->error().toStdString();
    return app;
  }

  const fixtures::ScopedConfigDir config_;
  QTemporaryDir dir_;
  xvfb::XServer x_;
  std::unique_ptr<MainWindow> twin_;
};

TEST_F(SignalToWindow, DuringABatchTheBatchIsCancelledItsTemporariesRemovedAndTheProgramEnds) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const QString in = dir_.filePath(QStringLiteral("in_%1").arg(signal));
    const QString out = dir_.filePath(QStringLiteral("out_%1").arg(signal));
    const std::unique_ptr<xvfb::ProgramRun> app = open(in, out);
    // The start button is enabled once the tool search answered; until then a click does
    // nothing, so click until the first render has written its partial output.
    const QPoint start = test::centre_in(*twin_, *test::probe(*twin_).btn_start());
    const auto rendering = [&] {
      return QTest::qWaitFor([&] { return !files_below(out).isEmpty(); }, 2000);
    };
    // Generous: on a busy machine the tool search alone can take most of a minute.
    bool started = false;
    for (QDeadlineTimer limit(90000); !started && !limit.hasExpired();) {
      ASSERT_TRUE(x_.click(app->window(), start));
      started = rendering();
    }
    ASSERT_TRUE(started) << app->output().toStdString();
    ASSERT_TRUE(files_below(out).join(QLatin1Char(' ')).contains(QLatin1String(".part-")))
        << files_below(out).join(QLatin1Char(' ')).toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), signal), 0);
    int status = -1;
    ASSERT_TRUE(app->wait_for_exit(60s, &status)) << app->output().toStdString();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(files_below(out), QStringList()) << "partial or lock files left";
    EXPECT_EQ(files_below(in).size(), 2);
  }
}

TEST_F(SignalToWindow, WhileIdleTheWindowClosesAsANormalCloseDoes) {
  const QString out = dir_.filePath(QStringLiteral("out"));
  const std::unique_ptr<xvfb::ProgramRun> app = open(dir_.filePath(QStringLiteral("in")), out);
  QFile::remove(QDir(app->config_dir()).filePath(QStringLiteral("settings.json")));
  ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(app->wait_for_exit(30s, &status)) << app->output().toStdString();
  EXPECT_EQ(status, 0);
  // A normal close saves the settings.
  EXPECT_TRUE(QFileInfo::exists(QDir(app->config_dir()).filePath(QStringLiteral("settings.json"))));
  EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
}  // namespace cadrilumen::ui
#endif
