// LogConsole and ProgressPanel: texts, styles, colours and the time-left estimate.
#include "ui/widgets/console.h"

#include "screenshot.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using ui::LogConsole;
using ui::ProgressPanel;

namespace {

// Drives the two widgets through their public calls and compares what they show with exact texts,
// colours and positions. Log tests write lines, then read the text document back, down to the
// colour of single characters. Panel tests follow a batch from begin through progress to finish or
// reset, reading the labels and the bar. Tests that depend on time inject a clock, so timestamps
// and estimates come out the same on every run. Checks of scrolling, rendered pixels or geometry
// first show the widget and wait until its window is exposed.
const QTime NOON(12, 5, 9);

// The foreground colour of every character of line `number`.
std::vector<QColor> colours(const LogConsole& log, int number) {
  std::vector<QColor> per_char;
  const QTextBlock block = log.text_area()->document()->findBlockByNumber(number);
  // A fragment is a run of characters sharing one format. Repeating its colour once per character
  // makes the result independent of how Qt splits the line into runs. A number past the last line
  // gives an invalid block and so an empty vector.
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QColor colour = it.fragment().charFormat().foreground().color();
    per_char.insert(per_char.end(), it.fragment().length(), colour);
  }
  return per_char;
}

std::vector<QColor> repeated(QLatin1String colour, int count) {
  return std::vector<QColor>(count, QColor(colour));
}

std::vector<QColor> joined(std::vector<QColor> first, const std::vector<QColor>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

// ---- LogConsole -------------------------------------------------------------------------------

struct LevelCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and hold
  // only characters GoogleTest accepts there.
  const char* name;
  const char* level;
  QLatin1String color;
};

class ConsoleLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ConsoleLevels, TimeInTheInfoColourThenTheTextInTheLevelsColour) {
  LogConsole log(nullptr, 150, [] { return NOON; });
  log.write(QStringLiteral("Pasta carregada"), QString::fromLatin1(GetParam().level));
  EXPECT_EQ(log.text(), QStringLiteral("12:05:09  Pasta carregada"));
  // "12:05:09" and the two spaces after it make 10 characters, and "Pasta carregada" makes 15. The
  // time keeps the info colour whatever the level is.
  EXPECT_EQ(colours(log, 0), joined(repeated(theme::TEXT_2, 10), repeated(GetParam().color, 15)));
}

// An unknown or empty level is expected to look like "info" rather than to lose the line.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleLevels,
                         ::testing::Values(LevelCase{"Info", "info", theme::TEXT_2},
                                           LevelCase{"Ok", "ok", theme::SUCCESS},
                                           LevelCase{"Warn", "warn", theme::WARN},
                                           LevelCase{"Error", "error", theme::DANGER},
                                           LevelCase{"Accent", "accent", theme::ACCENT_2},
                                           LevelCase{"UnknownLevel", "debug", theme::TEXT_2},
                                           LevelCase{"EmptyLevel", "", theme::TEXT_2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogConsole, LineBreaksMakeLinesOfWhichOnlyTheFirstHasTheTime) {
  LogConsole log(nullptr, 150, [] { return NOON; });
  // The break "\r\n" must count as one: splitting on each character would add an empty line after
  // "a.mp4".
  log.write(QStringLiteral("Falhou: a.mp4\r\ncódigo 1\nfim"), QStringLiteral("error"));
  log.write(QStringLiteral("depois"));
  EXPECT_EQ(log.text(), QStringLiteral("12:05:09  Falhou: a.mp4\ncódigo 1\nfim\n12:05:09  depois"));
  EXPECT_EQ(colours(log, 1), repeated(theme::DANGER, 8));
}

TEST(LogConsole, KeepsEveryLineScrolledToTheEndUntilCleared) {
  LogConsole log(nullptr, 150, [] { return NOON; });
  log.resize(500, 260);
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  for (int n = 1; n <= 10000; ++n) {
    log.write(QStringLiteral("linha %1").arg(n),
              n % 2 ? QStringLiteral("ok") : QStringLiteral("info"));
  }
  QPlainTextEdit* area = log.text_area();
  EXPECT_EQ(area->document()->blockCount(), 10001) << "10,000 lines and the open last line";
  EXPECT_EQ(area->document()->findBlockByNumber(0).text(), QStringLiteral("12:05:09  linha 1"));
  // Blocks are numbered from 0, so 9999 is the last written line and block 10000 is the open empty
  // one.
  EXPECT_EQ(area->document()->findBlockByNumber(9999).text(),
            QStringLiteral("12:05:09  linha 10000"));
  QScrollBar* bar = area->verticalScrollBar();
  // Without a scroll range, value and maximum would both be 0 and the next check would pass
  // without proving anything.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(area->isReadOnly());

  QTest::mouseClick(log.findChild<QPushButton*>(QStringLiteral("console_clear")), Qt::LeftButton);
  EXPECT_EQ(log.text(), QString());
}

TEST(LogConsole, TheUserCannotTypeIntoTheLog) {
  LogConsole log(nullptr, 150, [] { return NOON; });
  log.write(QStringLiteral("início"));
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  // The viewport and the text area are separate widgets that can each receive key events, so both
  // are tried.
  QTest::keyClicks(log.text_area()->viewport(), u"xyz"_s);
  QTest::keyClicks(log.text_area(), u"xyz"_s);
  EXPECT_EQ(log.text(), QStringLiteral("12:05:09  início"));
}

// ---- ProgressPanel ----------------------------------------------------------------------------

namespace {

// The panel, in the dark theme, with a clock the test moves.
struct Panel {
  Panel() { test::use_dark_theme(); }
  double now = 1000;
  // The clock reads `now` at each call, so a test moves time by changing that field, without
  // waiting. `now` is declared first so that it already has its value while the panel is being
  // constructed.
  ProgressPanel panel{nullptr, [this] { return now; }};
};

// The colour at the middle of the bar's filled part.
QColor fill_colour(ProgressPanel& panel) {
  test::use_dark_theme();
  panel.resize(460, panel.sizeHint().height());
  panel.show();
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used in
  // a function that returns a colour.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QImage bar = panel.bar()->grab().toImage();
  // At progress 0.5 the fill ends at half the width, so a quarter is its middle; on a full bar the
  // point still lies inside the fill. Progress below 0.25 would sample the empty part instead.
  return bar.pixelColor(bar.width() / 4, bar.height() / 2);
}

QColor text_colour(QLabel* label) {
  return label->palette().color(label->foregroundRole());
}

}  // namespace

TEST(ProgressPanel, IdleUntilBeginThenCountsTheBatch) {
  Panel p;
  ProgressPanel& panel = p.panel;
  EXPECT_EQ(panel.status_label()->text(), QStringLiteral("Pronto para começar"));
  EXPECT_EQ(panel.counter_label()->text(), QString());
  panel.set_progress(0.5, 1);
  EXPECT_EQ(panel.estimate_label()->text(), QString()) << "no batch has begun";

  panel.begin(4);
  EXPECT_EQ(panel.status_label()->text(), QStringLiteral("Renderizando…"));
  EXPECT_EQ(panel.counter_label()->text(), QStringLiteral("0 / 4"));
  EXPECT_EQ(panel.bar()->value(), 0);
  EXPECT_EQ(panel.bar_status(), QStringLiteral("running"));
  panel.set_current(QStringLiteral("perfil/clipe.mp4"), 2);
  EXPECT_EQ(panel.current_label()->text(), QStringLiteral("[2] perfil/clipe.mp4"));

  // Thirty seconds pass after begin. At 0.02 no estimate is shown yet; at 0.5, half the work took
  // 30 s, so the other half is expected to take 30 s more.
  p.now += 30;
  panel.set_progress(0.02, 0);
  EXPECT_EQ(panel.estimate_label()->text(), QString());
  panel.set_progress(0.5, 1);
  EXPECT_EQ(panel.estimate_label()->text(), QStringLiteral("~30s restantes"));
  EXPECT_EQ(panel.counter_label()->text(), QStringLiteral("1 / 4"));
  // Compared with the bar's own maximum, so the test does not depend on the scale the bar uses.
  EXPECT_EQ(panel.bar()->value(), panel.bar()->maximum() / 2);
  p.now += 1000;
  EXPECT_EQ(panel.estimate_label()->text(), QStringLiteral("~30s restantes"))
      << "recomputed only by set_progress";

  // Fractions outside 0 to 1 are clamped to the ends of the bar: 1.3 fills it and -0.5 empties it.
  panel.set_progress(1.3, 4);
  EXPECT_EQ(panel.bar()->value(), panel.bar()->maximum());
  panel.set_progress(-0.5, 4);
  EXPECT_EQ(panel.bar()->value(), 0);
}

TEST(ProgressPanel, AVideosNameIsShownAsItIsSpelled) {
  // File names are the user's: one that looks like markup is still only text on the panel.
  Panel p;
  p.panel.begin(1);
  p.panel.set_current(QStringLiteral("<b>clipe</b> &amp; <img src=x>.mp4"), 1);
  QLabel* label = p.panel.current_label();
  label->ensurePolished();
  // text() returns the raw string even when a label renders it as markup, so the width is measured
  // instead. Parsed tags would vanish and make the hint narrower than the spelled-out name.
  // Polishing first ensures that both widths use the final font.
  EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()));
}

struct FinishCase {
  const char* name;
  int done;
  int failed;
  int cancelled;
  // Seconds. The expected texts drop fractions, 12.9 giving "12s", and leave out seconds once
  // there are hours, 3601 giving "1h 00min".
  double elapsed;
  const char* status;
  // The expected bar_status(), while `colour` below applies to both the bar's fill and the status
  // text.
  const char* look;
  QLatin1String colour;
  const char* counter;
  const char* counts;
  const char* total_time;
};

class PanelFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(PanelFinish, StatusCountsAndColoursOfTheOutcome) {
  const FinishCase& c = GetParam();
  Panel p;
  // The total of 4 matches done + failed + cancelled in each case. The counter shows only the done
  // ones over it, hence "3 / 4" with one failure.
  p.panel.begin(4);
  p.panel.finish(c.done, c.failed, c.cancelled, c.elapsed);
  EXPECT_EQ(p.panel.status_label()->text(), QString::fromUtf8(c.status));
  EXPECT_EQ(p.panel.bar_status(), QString::fromLatin1(c.look));
  // The bar ends full whatever the outcome, even when half the batch was cancelled.
  EXPECT_EQ(p.panel.bar()->value(), p.panel.bar()->maximum());
  EXPECT_EQ(p.panel.counter_label()->text(), QString::fromUtf8(c.counter));
  EXPECT_EQ(p.panel.current_label()->text(), QString::fromUtf8(c.counts));
  EXPECT_EQ(p.panel.estimate_label()->text(), QString::fromUtf8(c.total_time));
  EXPECT_EQ(fill_colour(p.panel), QColor(c.colour));
  EXPECT_EQ(text_colour(p.panel.status_label()), QColor(c.colour));
}

// The second case has both failures and cancellations, and fixes the precedence: cancelled wins
// for the status, look and colour, while the counts still report the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelFinish,
    ::testing::Values(FinishCase{"WithFailures", 3, 1, 0, 75.4, "Concluído com falhas", "error",
                                 theme::DANGER, "3 / 4", "3 ok · 1 erro · 0 cancelado",
                                 "tempo total 1min 15s"},
                      FinishCase{"CancelledOverFailed", 1, 1, 2, 3601, "Cancelado", "warn",
                                 theme::WARN, "1 / 4", "1 ok · 1 erro · 2 cancelado",
                                 "tempo total 1h 00min"},
                      FinishCase{"Clean", 4, 0, 0, 12.9, "Concluído", "ok", theme::SUCCESS, "4 / 4",
                                 "4 ok · 0 erro · 0 cancelado", "tempo total 12s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressPanel, ResetAndBeginReturnToTheAccentLook) {
  Panel p;
  p.panel.begin(2);
  p.panel.finish(1, 1, 0, 5);
  p.panel.reset();
  EXPECT_EQ(p.panel.status_label()->text(), QStringLiteral("Pronto para começar"));
  EXPECT_EQ(p.panel.counter_label()->text(), QString());
  EXPECT_EQ(p.panel.current_label()->text(), QString());
  EXPECT_EQ(p.panel.estimate_label()->text(), QString());
  EXPECT_EQ(p.panel.bar()->value(), 0);
  EXPECT_EQ(text_colour(p.panel.status_label()), QColor(theme::TEXT));

  // Finishing again leaves an outcome look in place, so this time begin, not reset, has to remove
  // it.
  p.panel.finish(2, 0, 0, 5);
  p.panel.begin(3);
  // begin leaves the bar empty; some progress is needed for fill_colour to have a filled part to
  // sample.
  p.panel.set_progress(0.5, 1);
  EXPECT_EQ(fill_colour(p.panel), QColor(theme::ACCENT));
  EXPECT_EQ(text_colour(p.panel.status_label()), QColor(theme::TEXT));
}

TEST(ConsoleLayout, HeadingAndTextAreaInsideThePadding) {
  test::use_dark_theme();
  LogConsole log(nullptr, 120);
  log.resize(480, log.sizeHint().height());
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  auto* clear = log.findChild<QPushButton*>(QStringLiteral("console_clear"));
  EXPECT_EQ(clear->text(), QStringLiteral("Limpar"));
  EXPECT_EQ(clear->size(), QSize(64, 24));
  // QRect's right() and bottom() are the last pixels inside the rectangle, so the widget's own
  // last column is width() - 1.
  EXPECT_EQ(clear->geometry().right(), log.width() - 1 - theme::PAD);
  const QRect text = log.text_area()->geometry();
  EXPECT_EQ(text.height(), 120);
  EXPECT_EQ(text.left(), theme::PAD);
  EXPECT_EQ(text.right(), log.width() - 1 - theme::PAD);
  EXPECT_EQ(text.bottom(), log.height() - 1 - theme::PAD);
  // bottom() + 1 is the first row below the button, from which the gap is counted.
  EXPECT_EQ(text.top(), clear->geometry().bottom() + 1 + theme::GAP);
}

TEST(ConsoleLayout, ProgressBarBetweenTheRowsInsideThePadding) {
  test::use_dark_theme();
  ProgressPanel panel(nullptr);
  panel.resize(480, panel.sizeHint().height());
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QRect bar = panel.bar()->geometry();
  EXPECT_EQ(bar.height(), 10);
  EXPECT_EQ(bar.left(), theme::PAD);
  EXPECT_EQ(bar.right(), panel.width() - 1 - theme::PAD);
  EXPECT_EQ(panel.status_label()->geometry().topLeft(), QPoint(theme::PAD, theme::PAD));
  EXPECT_EQ(bar.top(), panel.status_label()->geometry().bottom() + 1 + theme::GAP);
  // The space between the bar and the lower row is a fixed 6 pixels, unlike the one above the bar,
  // which follows theme::GAP.
  EXPECT_EQ(panel.current_label()->geometry().top(), bar.bottom() + 1 + 6);
  EXPECT_EQ(panel.current_label()->geometry().bottom(), panel.height() - 1 - theme::PAD);
}
