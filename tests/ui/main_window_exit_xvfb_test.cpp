// Closing the real window ends the program promptly whatever its workers were doing: drawing a
// frame, a library image or a watermark image whose path names a FIFO (which an open() would
// wait on for ever), or waiting for an ffmpeg that never answers. The workers are joined as the
// window goes, so each of them must end within moments.
#include "fixtures.h"
#include "xvfb_harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// FIFOs and the X server the window runs on are POSIX's.
#if !defined(Q_OS_WIN)
#include <sys/stat.h>

namespace cadrilumen::ui {
namespace {

// Well below the 25 s an encoder test waits for its child, far above a prompt exit.
constexpr int EXIT_MS = 15000;

struct ExitCase {
  const char* name;
  // The remembered settings, with {fifo} for the FIFO's path and {tools} for the fake tools'.
  const char* settings;
  bool waits_for_encode;  // the close comes while the encoder test's child hangs
};

const ExitCase CASES[] = {
    {"FrameIsAFifo", R"({"template": "{fifo}"})", false},
    {"LibraryImageIsAFifo", R"({"library_id": "social", "library_values": {"avatar": "{fifo}"}})",
     false},
    {"WatermarkImageIsAFifo", R"({"wm_enabled": true, "wm_kind": "image", "wm_image": "{fifo}"})",
     false},
    {"EncoderTestHangs", R"({"ffmpeg_dir": "{tools}"})", true},
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, ClosingTheWindowEndsTheProgramPromptly) {
  const ExitCase& c = GetParam();
  QTemporaryDir dir;
  const QString fifo = QDir(dir.path()).filePath(QStringLiteral("preso.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString tools = QDir(dir.path()).filePath(QStringLiteral("tools"));
  // Its own per case: the cases run side by side.
  const QString marker = QStringLiteral("cl-exit-hang-") + QString::fromLatin1(c.name);
  fixtures::FakeTool()
      .answers_version_and_encoders(
          QStringLiteral(" V....D libx264  H.264\n V....D h264_nvenc  GPU\n"))
      .otherwise()
      .exec(fixtures::hanging_tool(tools, marker))
      .install(tools, QStringLiteral("ffmpeg"));
  fixtures::fake_tool(tools, QStringLiteral("ffprobe"), QStringLiteral("{}"));

  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  xvfb::ProgramRun app(x);
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  QString settings = QString::fromUtf8(c.settings);
  settings.replace(QStringLiteral("{fifo}"), fifo).replace(QStringLiteral("{tools}"), tools);
  app.write_config(QStringLiteral("settings.json"), settings.toUtf8());
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  if (c.waits_for_encode) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(marker) == 1; }, 30000))
        << app.output().toStdString();
  }

  ASSERT_TRUE(x.close_request(app.window()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app.running(); }, EXIT_MS))
      << "still running after the close\n"
      << app.output().toStdString();
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cadrilumen::ui
#endif
