// The frame section of the real program under Xvfb, reached by a real click on the navigation
// bar: with a frame picture of the user's and with each built-in frame, its fields filled.
// The screenshots land in the build folder's ui-screenshots, to be looked at.
#include "fixtures.h"
#include "media/library.h"
#include "run/run_plan.h"
#include "scoped_config.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/sidebar.h"
#include "window_input.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

using test::centre_in;

class FrameSectionXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.error().toStdString();
    ASSERT_TRUE(dir_.isValid());
    layout_ = test::layout_twin();
  }

  // Starts the program with `remembered` as its settings, opens the frame section with a click
  // and photographs it once the window has stopped changing (the library draws on a worker).
  QImage frame_section(const AppSettings& remembered, const QString& name) {
    xvfb::ProgramRun app(x_);
    app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    {
      const fixtures::ScopedEnv appdata("APPDATA", QFile::encodeName(app.appdata()));
      save(remembered);
    }
    if (!app.start()) {
      ADD_FAILURE() << app.error().toStdString() << "\n" << app.output().toStdString();
      return {};
    }
    const QPoint origin = x_.window_origin(app.window());
    QPushButton* row = test::probe(*layout_).sidebar()->row(QStringLiteral("moldura"));
    EXPECT_TRUE(x_.wait_for_pixel(origin + QPoint(100, 700), QColor(theme::SIDEBAR), 60s));
    EXPECT_TRUE(x_.click(app.window(), centre_in(*layout_, *row)));
    EXPECT_TRUE(x_.wait_for_pixel(origin + row->mapTo(layout_.get(), QPoint(1, row->height() / 2)),
                                  QColor(theme::SIDEBAR_MARK), 30s));
    QImage previous;
    QImage shot;
    int same = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          shot = x_.screenshot(app.window());
          same = (!shot.isNull() && shot == previous) ? same + 1 : 0;
          previous = shot;
          return same >= 2;
        },
        20000))
        << "the window kept changing";
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir(xvfb::screenshot_dir()).filePath(name));
    EXPECT_TRUE(app.running()) << app.output().toStdString();
    return shot;
  }

  // How many pixels of `shot` inside the preview are near `colour`.
  int preview_pixels(const QImage& shot, const QColor& colour) const {
    const QRect area(test::probe(*layout_).preview()->mapTo(layout_.get(), QPoint(0, 0)),
                     test::probe(*layout_).preview()->size());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
      for (int x = area.left(); x <= area.right(); x += 2) {
        count += fixtures::near_colour(shot.pixelColor(x, y), colour, 6) ? 1 : 0;
      }
    }
    return count;
  }

  xvfb::XServer x_;
  QTemporaryDir dir_;
  const fixtures::ScopedConfigDir config_;
  std::unique_ptr<MainWindow> layout_;
};

TEST_F(FrameSectionXvfbTest, OwnFramePicture) {
  AppSettings remembered;
  remembered.template_path =
      fixtures::make_frame_png(dir_.filePath(QStringLiteral("moldura.png")), 720, 1280,
                               QRect(60, 200, 600, 840), QColor(200, 30, 60));
  remembered.video_x = 60;
  remembered.video_y = 200;
  remembered.video_w = 600;
  remembered.video_h = 840;
  const QImage shot = frame_section(remembered, QStringLiteral("frame_section_own_png.png"));
  ASSERT_FALSE(shot.isNull());
  // The frame's colour fills the preview around the window.
  EXPECT_GT(preview_pixels(shot, QColor(200, 30, 60)), 2000);
}

TEST_F(FrameSectionXvfbTest, EveryLibraryFrameWithItsFieldsFilled) {
  const QString photo = fixtures::make_picture(dir_.filePath(QStringLiteral("foto.png")), 400, 400,
                                               QColor(40, 160, 220));
  for (const library::Recipe& recipe : library::TEMPLATES) {
    SCOPED_TRACE(recipe.id.toStdString());
    QMap<QString, QString> values;
    QStringList order;
    for (const library::FieldSpec& field : recipe.fields) {
      values.insert(field.id, field.kind == QLatin1String("text")
                                  ? QStringLiteral("%1 de teste").arg(field.label)
                                  : photo);
      order.append(field.id);
    }
    AppSettings remembered;
    remembered.library_id = recipe.id;
    remembered.library_values = dump_library_values(values, order);
    const QImage shot =
        frame_section(remembered, QStringLiteral("frame_section_library_%1.png").arg(recipe.id));
    ASSERT_FALSE(shot.isNull());
    // The frame drawn with the filled fields is in the preview: an image field shows the photo.
    const bool with_image =
        std::any_of(recipe.fields.begin(), recipe.fields.end(),
                    [](const auto& f) { return f.kind != QLatin1String("text"); });
    if (with_image) {
      EXPECT_GT(preview_pixels(shot, QColor(40, 160, 220)), 20);
    }
  }
}

}  // namespace
}  // namespace cadrilumen::ui
