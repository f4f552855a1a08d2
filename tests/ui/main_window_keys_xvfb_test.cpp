// The real program under Xvfb driven by the keyboard as the X server delivers it (xdotool's
// key presses): Ctrl+1…5 show the sections, the navigation marking the one shown.
#include "scoped_config.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/widgets/sidebar.h"
#include "window_input.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

TEST(RealWindowKeys, CtrlAndADigitShowTheSectionOfThatPlace) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  // The offscreen twin gives the points to look at; it reads a configuration folder of its own.
  const fixtures::ScopedConfigDir twin_config;
  const auto twin = test::layout_twin();
  MainWindow& layout = *twin;

  xvfb::ProgramRun app(x);
  app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  const QPoint origin = x.window_origin(app.window());
  ASSERT_TRUE(x.wait_for_pixel(origin + QPoint(100, 700), QColor(theme::SIDEBAR), 20s));
  // A click on the section title gives the window the keyboard, as with a window manager.
  ASSERT_TRUE(x.click(app.window(), test::centre_in(layout, *test::probe(layout).titulo_secao())));

  for (const int place : {4, 2, 5, 1}) {
    const QString id = SECOES[static_cast<std::size_t>(place - 1)].id;
    ASSERT_TRUE(x.run(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("ctrl+%1").arg(place)}));
    QPushButton* row = test::probe(layout).sidebar()->row(id);
    EXPECT_TRUE(
        x.wait_for_pixel(origin + test::marker_in(layout, *row), QColor(theme::SIDEBAR_MARK), 10s))
        << "Ctrl+" << place;
    test::probe(layout).sidebar()->select(id);
  }
  EXPECT_FALSE(x.screenshot(app.window(), QStringLiteral("keys_first_section.png")).isNull());
  EXPECT_TRUE(app.running()) << app.output().toStdString();
}

}  // namespace
}  // namespace cadrilumen::ui
