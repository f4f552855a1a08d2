// The window's layout between runs: size, position and maximised state put back only where a
// present screen holds them, and the preset last loaded shown in the menu after a restart.
#include "ui/window_layout.h"

#include "section_controls.h"
#include "settings/presets.h"
#include "ui/main_window.h"
#include "ui/sections/presets_card.h"
#include "window_checks.h"
#include "window_input.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

TEST(WindowLayout, PutBackOnlyWhereAPresentScreenHoldsIt) {
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QRect place;
    bool maximised;
    bool restored;
  };
  const std::vector<Case> cases = {
      {"inside the screen", QRect(room.topLeft() + QPoint(40, 30), QSize(300, 200)), false, true},
      {"maximised", QRect(room.topLeft() + QPoint(10, 10), QSize(320, 240)), true, true},
      // Saved on a larger screen than any there is now.
      {"larger than the screen", QRect(room.topLeft(), room.size() + QSize(400, 300)), false,
       false},
  };
  const QRect before(room.topLeft() + QPoint(5, 5), QSize(250, 150));
  for (const Case& c : cases) {
    QWidget saved;
    saved.setGeometry(c.place);
    if (c.maximised) {
      saved.setWindowState(Qt::WindowMaximized);
    }
    const QString text = saved_geometry(saved);
    EXPECT_FALSE(text.isEmpty()) << c.name;

    QWidget restored;
    restored.setGeometry(before);
    EXPECT_EQ(restore_geometry(restored, text), c.restored) << c.name;
    if (!c.restored) {
      EXPECT_EQ(restored.geometry(), before) << c.name;
      EXPECT_FALSE(restored.isMaximized()) << c.name;
      continue;
    }
    EXPECT_EQ(restored.isMaximized(), c.maximised) << c.name;
    if (c.maximised) {
      // Where it goes back to when no longer maximised (Qt may move it below a title bar).
      EXPECT_EQ(restored.normalGeometry().size(), c.place.size()) << c.name;
    } else {
      EXPECT_EQ(restored.geometry(), c.place) << c.name;
    }
  }
  // Nothing saved yet, or text that is no saved geometry: the window stays as it is.
  for (const QString& text : {QString(), QStringLiteral("bm90IGEgZ2VvbWV0cnk=")}) {
    QWidget window;
    window.setGeometry(before);
    EXPECT_FALSE(restore_geometry(window, text));
    EXPECT_EQ(window.geometry(), before);
  }
}

class RememberedPreset : public test::WindowFixture<MainWindow> {};

TEST_F(RememberedPreset, TheMenuShowsThePresetLastLoadedAfterARestart) {
  AppSettings look;
  look.crf = 30;
  ASSERT_TRUE(save_preset(QStringLiteral("Cliente"), look));
  ASSERT_TRUE(save_preset(QStringLiteral("Outro"), AppSettings()));
  window_ = test::shown_window();
  EXPECT_EQ(test::presets_controls(*window_).menu->currentText(), NO_PRESET);
  test::pick(test::presets_controls(*window_).menu, QStringLiteral("Cliente"));
  EXPECT_EQ(test::saved_settings(*window_).last_preset, QStringLiteral("Cliente"));
  ASSERT_TRUE(window_->close());
  window_.reset();

  window_ = test::shown_window();
  EXPECT_EQ(test::presets_controls(*window_).menu->currentText(), QStringLiteral("Cliente"));
  EXPECT_EQ(test::output_controls(*window_).crf->get(), 30);
  ASSERT_TRUE(window_->close());
  window_.reset();

  // A preset deleted since: the menu shows none, as before any preset was loaded.
  delete_preset(QStringLiteral("Cliente"));
  window_ = test::shown_window();
  EXPECT_EQ(test::presets_controls(*window_).menu->currentText(), NO_PRESET);
}

}  // namespace
}  // namespace cadrilumen::ui
