// The real program under a real X server (Xvfb), driven by real pointer clicks: every section
// reached through the navigation bar and the console opened, each step photographed (the PNGs
// land in the build folder's ui-screenshots). Click targets come from the same window built
// here offscreen: both lay out with the same fonts at the same size.
#include "fixtures.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/sidebar.h"
#include "window_input.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

using test::centre_in;
using test::marker_in;

QImage crop(const QImage& image, const QWidget& window, const QWidget& widget) {
  return image.copy(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()));
}

TEST(RealWindow, ClickingThroughTheSectionsAndTheConsole) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();

  const fixtures::ScopedConfigDir config;
  const auto twin = test::layout_twin();
  MainWindow& layout = *twin;

  xvfb::ProgramRun app(x);
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  const QPoint origin = x.window_origin(app.window());
  ASSERT_NE(origin, QPoint(-1, -1));
  // The first frame is painted once the sidebar's colour shows.
  ASSERT_TRUE(x.wait_for_pixel(origin + QPoint(100, 700), QColor(theme::SIDEBAR), 20s));

  const QImage first = x.screenshot(app.window(), QStringLiteral("main_window_start.png"));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(1500, 920));

  QImage previous_title = crop(first, layout, *test::probe(layout).titulo_secao());
  for (const Secao& secao : {SECOES[1], SECOES[2], SECOES[3], SECOES[4], SECOES[0]}) {
    QPushButton* row = test::probe(layout).sidebar()->row(secao.id);
    ASSERT_TRUE(x.click(app.window(), centre_in(layout, *row)));
    // The marker moves to the clicked row: the click reached the program.
    ASSERT_TRUE(
        x.wait_for_pixel(origin + marker_in(layout, *row), QColor(theme::SIDEBAR_MARK), 10s))
        << secao.id.toStdString();
    test::probe(layout).sidebar()->select(
        secao.id);  // the offscreen twin follows, for the crops below
    const QImage shot =
        x.screenshot(app.window(), QStringLiteral("main_window_%1.png").arg(secao.id));
    ASSERT_FALSE(shot.isNull());
    for (const Secao& other : SECOES) {
      const QColor marker =
          shot.pixelColor(marker_in(layout, *test::probe(layout).sidebar()->row(other.id)));
      EXPECT_EQ(fixtures::near_colour(marker, QColor(theme::SIDEBAR_MARK), 8), other.id == secao.id)
          << secao.id.toStdString() << " / " << other.id.toStdString();
    }
    const QImage title = crop(shot, layout, *test::probe(layout).titulo_secao());
    EXPECT_NE(title, previous_title) << "the title did not change for " << secao.id.toStdString();
    previous_title = title;
  }

  // The console opens between the toggle and the buttons.
  const QImage closed = x.screenshot(app.window());
  ASSERT_TRUE(x.click(app.window(), centre_in(layout, *test::probe(layout).console_toggle())));
  layout._toggle_console();
  QTest::qWait(0);
  const QPoint console_heading = test::probe(layout).console()->mapTo(
      &layout, QPoint(test::probe(layout).console()->width() / 2, 0));
  ASSERT_TRUE(x.wait_for_pixel(origin + console_heading, QColor(theme::BORDER), 10s, 12));
  const QImage opened = x.screenshot(app.window(), QStringLiteral("main_window_console.png"));
  EXPECT_NE(crop(opened, layout, *test::probe(layout).console()),
            crop(closed, layout, *test::probe(layout).console()));

  // Qt's own texts, shipped beside the program, speak Portuguese: the output folder entry's
  // context menu, photographed for a look.
  QPushButton* saida = test::probe(layout).sidebar()->row(QStringLiteral("saida"));
  ASSERT_TRUE(x.click(app.window(), centre_in(layout, *saida)));
  ASSERT_TRUE(
      x.wait_for_pixel(origin + marker_in(layout, *saida), QColor(theme::SIDEBAR_MARK), 10s));
  test::probe(layout).sidebar()->select(QStringLiteral("saida"));
  QTest::qWait(0);
  auto* entry = test::output_controls(layout).folder->findChild<QLineEdit*>();
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(x.click(app.window(), centre_in(layout, *entry), 3));
  // The menu opens down and right of the pointer, on the surface colour.
  const QPoint in_menu = origin + centre_in(layout, *entry) + QPoint(4, 40);
  EXPECT_TRUE(x.wait_for_pixel(in_menu, QColor(theme::SURFACE), 10s)) << "no context menu";
  EXPECT_FALSE(x.screenshot(0, QStringLiteral("main_window_context_menu.png")).isNull());
  EXPECT_TRUE(app.running()) << app.output().toStdString();
}

// True when some pixel of `area` shows the toggle's lit colour (its text while it has the focus).
bool lit(const QImage& area) {
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      if (fixtures::near_colour(area.pixelColor(x, y), QColor(theme::ACCENT_2), 60)) {
        return true;
      }
    }
  }
  return false;
}

// Keyboard only, real key presses: Tab from the window's start reaches the console toggle,
// which lights up while it has the focus; Space opens the console and Enter closes it.
TEST(RealWindow, TabReachesTheConsoleToggleAndSpaceAndEnterPressIt) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  const fixtures::ScopedConfigDir config;
  const auto twin = test::layout_twin();
  MainWindow& layout = *twin;
  // How many Tab presses the toggle is from where the focus starts, counted on the twin.
  layout.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&layout));
  int tabs = 0;
  while (QApplication::focusWidget() != test::probe(layout).console_toggle() && tabs < 200) {
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from != nullptr ? from : &layout, Qt::Key_Tab);
    ++tabs;
  }
  ASSERT_EQ(QApplication::focusWidget(), test::probe(layout).console_toggle());
  const QRect toggle(test::probe(layout).console_toggle()->mapTo(&layout, QPoint(0, 0)),
                     test::probe(layout).console_toggle()->size());

  xvfb::ProgramRun app(x);
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  const QPoint origin = x.window_origin(app.window());
  ASSERT_TRUE(x.wait_for_pixel(origin + QPoint(100, 700), QColor(theme::SIDEBAR), 20s));
  EXPECT_FALSE(lit(x.screenshot(app.window()).copy(toggle)));

  ASSERT_TRUE(x.keys(app.window(), QStringList(tabs, QStringLiteral("Tab"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lit(x.screenshot(app.window()).copy(toggle)); }, 10000))
      << tabs << " Tab presses did not reach the toggle";
  EXPECT_FALSE(x.screenshot(app.window(), QStringLiteral("main_window_toggle_focus.png")).isNull());

  layout._toggle_console();  // the twin opens its console too, for where it shows
  QTest::qWait(0);
  const QPoint console_heading =
      origin + test::probe(layout).console()->mapTo(
                   &layout, QPoint(test::probe(layout).console()->width() / 2, 0));
  ASSERT_TRUE(x.keys(app.window(), {QStringLiteral("space")}));
  ASSERT_TRUE(x.wait_for_pixel(console_heading, QColor(theme::BORDER), 10s, 12))
      << "Space did not open the console";
  ASSERT_TRUE(x.keys(app.window(), {QStringLiteral("Return")}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shot = x.screenshot(app.window());
        return !shot.isNull() && !fixtures::near_colour(shot.pixelColor(console_heading - origin),
                                                        QColor(theme::BORDER), 12);
      },
      10000))
      << "Enter did not close the console";
  EXPECT_TRUE(app.running()) << app.output().toStdString();
}

}  // namespace
}  // namespace cadrilumen::ui
