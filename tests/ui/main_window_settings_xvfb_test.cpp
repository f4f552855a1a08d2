// The real program under Xvfb starting from a remembered record: the look, the input folder and
// the presets come back into the window (photographed section by section, PNGs in the build
// folder's ui-screenshots), and the record the program writes back holds the values as the
// controls read them.
#include "fixtures.h"
#include "scoped_config.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/sidebar.h"
#include "window_input.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

using test::centre_in;
using test::marker_in;

// The record the program keeps in `config_dir`, read as the settings store reads it.
AppSettings stored(const QString& config_dir) {
  const std::optional<Json> data =
      read_json_file(QDir(config_dir).filePath(QString::fromLatin1(SETTINGS_JSON)));
  return AppSettings::from_dict(data.value_or(Json::object()));
}

TEST(RealWindowSettings, ARememberedLookAndFolderComeBackAtStart) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString input = files.filePath(QStringLiteral("entrada"));
  fixtures::ClipOptions clip;
  clip.width = 360;
  clip.height = 640;
  clip.seconds = 1;
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("praia.mp4")), clip);
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("dia 2/feira.mp4")), clip);
  const QString frame = fixtures::make_frame_png(files.filePath(QStringLiteral("moldura.png")),
                                                 1080, 1920, QRect(90, 300, 900, 1300));

  AppSettings remembered;
  remembered.input_dir = input;
  remembered.template_path = frame;
  remembered.video_x = 120;
  remembered.video_y = 360;
  remembered.video_w = 840;
  remembered.video_h = 1200;
  remembered.wm_enabled = true;
  remembered.wm_kind = QStringLiteral("text");
  remembered.wm_text = QStringLiteral("@loja.da.ana");
  remembered.wm_position = QStringLiteral("top");
  remembered.wm_opacity = 0.625;
  remembered.wm_over_frame = true;  // over the frame's art, where "top" puts it
  remembered.preset = QStringLiteral("veryslow");
  remembered.crf = 26;

  // The offscreen twin gives the click targets; it reads a configuration folder of its own.
  const fixtures::ScopedConfigDir twin_config;
  const auto twin = test::layout_twin();
  MainWindow& layout = *twin;

  xvfb::ProgramRun app(x);
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  app.write_config(QString::fromLatin1(SETTINGS_JSON),
                   QByteArray::fromStdString(pretty_json(remembered.to_dict())));
  AppSettings look = remembered;
  look.crf = 30;
  Json presets = Json::object();
  presets["Cliente"] = look.to_dict();
  presets["Outro cliente"] = AppSettings().to_dict();
  app.write_config(QString::fromLatin1(PRESETS_JSON),
                   QByteArray::fromStdString(pretty_json(presets)));
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  const QPoint origin = x.window_origin(app.window());
  ASSERT_TRUE(x.wait_for_pixel(origin + QPoint(100, 700), QColor(theme::SIDEBAR), 20s));

  // The record written back as the controls read it: the folder reloaded, the speed the menu
  // offers, the opacity to two decimals.
  AppSettings now;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        now = stored(app.config_dir());
        return now.input_dir == input && now.preset == QLatin1String("fast");
      },
      20000))
      << app.output().toStdString();
  EXPECT_EQ(now.template_path, frame);
  EXPECT_EQ(now.video_x, 120);
  EXPECT_EQ(now.video_h, 1200);
  EXPECT_EQ(now.wm_opacity, 0.62);
  EXPECT_EQ(now.wm_text, QStringLiteral("@loja.da.ana"));
  EXPECT_TRUE(now.wm_over_frame);
  EXPECT_EQ(now.crf, 26);

  // Both thumbnails made: the list shows them.
  const QString thumbs = QDir(app.config_dir()).filePath(QString::fromLatin1(THUMBS_DIR));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QDir(thumbs).entryList(QDir::Files).size() == 2; }, 30000));
  // They reach the list through the event pump: photographed once two shots in a row agree.
  QImage shot;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage next = x.screenshot(app.window());
        const bool settled = !next.isNull() && next == shot;
        shot = next;
        return settled;
      },
      20000));
  EXPECT_FALSE(x.screenshot(app.window(), QStringLiteral("settings_restored_videos.png")).isNull());

  for (const char* id : {"moldura", "marca", "saida"}) {
    QPushButton* row = test::probe(layout).sidebar()->row(QString::fromLatin1(id));
    ASSERT_TRUE(x.click(app.window(), centre_in(layout, *row)));
    ASSERT_TRUE(
        x.wait_for_pixel(origin + marker_in(layout, *row), QColor(theme::SIDEBAR_MARK), 10s))
        << id;
    test::probe(layout).sidebar()->select(QString::fromLatin1(id));
    EXPECT_FALSE(x.screenshot(app.window(),
                              QStringLiteral("settings_restored_%1.png").arg(QLatin1String(id)))
                     .isNull());
  }
  EXPECT_TRUE(app.running()) << app.output().toStdString();
}

}  // namespace
}  // namespace cadrilumen::ui
