// The guided tour on a plain stand-in for the main window: which step shows when, the seen mark,
// and the placement in the main window's bottom-right corner.
#include "ui/tour.h"

#include "scoped_config.h"
#include "screenshot.h"
#include "settings/tour_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

// The main window as the tour sees it: a top-level widget with a resize handler of its own.
class MainStandIn : public QWidget {
 public:
  // Runs on from the moment the window is built, so tests compare two readings instead of
  // expecting an exact number.
  int resizes = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    ++resizes;
    QWidget::resizeEvent(event);
  }
};

// Another handler of the main window's resizes, installed before the tour's.
class ResizeCounter : public QObject {
 public:
  int resizes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Other event types pass through here too, as a filter sees whatever is sent to the object it
    // is installed on.
    if (event->type() == QEvent::Resize) {
      ++resizes;
    }
    // False lets the event go on to the remaining filters and to the window itself. Qt runs the
    // filter installed last first, so a later filter that swallowed the event would leave this
    // count unchanged.
    return false;
  }
};

// Shared ground for the tour tests: a shown main window, a scoped config directory and a record of
// the section requests. Tours are opened as children of the main window, so one that a test leaves
// open is deleted with it.
class TourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_dark_theme();
    place(QRect(100, 80, 1000, 700));
    master.show();
    // Placement is worked out from global coordinates, which can be relied on once the window
    // system has put the window up. A failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&master));
  }

  // The window system may apply the new size and position later and separately, so callers poll
  // with placed() instead of checking straight away.
  void place(const QRect& geometry) {
    master.resize(geometry.size());
    master.move(geometry.topLeft());
  }

  // Records each section the tour asks for, and whether a tour was on screen at the time.
  auto recorder() {
    // The tour is looked up when the callback runs, not when it is made, so one recorder works
    // before a tour exists. Both lists grow by one entry per request, which keeps their indexes
    // matched.
    return [this](const QString& secao) {
      sections.append(secao);
      const Tour* open = master.findChild<Tour*>();
      shown_at_request.append(open != nullptr && open->isVisible());
    };
  }

  // Labels are tried first, then push buttons, so one helper reads both kinds. The name must
  // belong to one of the two in this tour.
  static QString text_of(Tour* tour, const char* name) {
    if (auto* label = tour->findChild<QLabel*>(QLatin1String(name))) {
      return label->text();
    }
    return tour->findChild<QPushButton*>(QLatin1String(name))->text();
  }

  // Sends a real mouse click, so a hidden or missing button fails the test instead of being
  // triggered anyway. The assertions end this helper, not the test that called it.
  static void click(Tour* tour, const char* name) {
    auto* button = tour->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Where the tour's bottom-right corner belongs: 28 px inside the main window's, the top-left
  // corner never at a negative position.
  QRect expected_geometry(const Tour* tour) const {
    // The origin is the inside of the main window, without its frame. With the origin at y 80, a
    // height of 700 and a tour 300 high, the top edge belongs at 80 + 700 - 300 - 28 = 452.
    const QPoint origin = master.mapToGlobal(QPoint(0, 0));
    // The height is taken from the tour itself because it changes with the text. The comparison
    // therefore checks position and width; whether the height is enough is up to text_fits().
    const int h = tour->height();
    return {std::max(0, origin.x() + master.width() - Tour::LARGURA - 28),
            std::max(0, origin.y() + master.height() - h - 28), Tour::LARGURA, h};
  }

  bool placed(const Tour* tour) const { return tour->geometry() == expected_geometry(tour); }

  // The tour shows all of its texts: the wrapped ones at the width they have, the buttons'
  // whole.
  static bool text_fits(Tour* tour) {
    for (const char* name : {"tour_titulo", "tour_texto"}) {
      auto* label = tour->findChild<QLabel*>(QLatin1String(name));
      // A wrapped label needs more height the narrower it is, so the need is asked for at its
      // present width. Extra height is accepted.
      if (label->height() < label->heightForWidth(label->width())) {
        return false;
      }
    }
    for (auto* button : tour->findChildren<QPushButton*>()) {
      // Hidden buttons are passed over: the back button is not shown on the first step, so its
      // width says nothing there.
      if (button->isVisible() && button->width() < button->sizeHint().width()) {
        return false;
      }
    }
    return true;
  }

  // Declared first, so it is destroyed last, after the main window and any tour still open under
  // it.
  fixtures::ScopedConfigDir config;
  MainStandIn master;
  QObject receiver;  // the connections' context, as the main window is for its own
  QStringList sections;
  QList<bool> shown_at_request;
};

TEST_F(TourTest, FirstStartOpensStepOneOnTheVideosSection) {
  // The tour counts its steps from 0 and shows them from 1, hence passo() 0 next to "PASSO 1".
  Tour* tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  EXPECT_TRUE(tour->isVisible());
  EXPECT_EQ(tour->passo(), 0);
  EXPECT_EQ(text_of(tour, "tour_contador"), QStringLiteral("PASSO 1 DE 6"));
  EXPECT_EQ(text_of(tour, "tour_titulo"), QStringLiteral("1. Escolha a pasta dos vídeos"));
  EXPECT_EQ(text_of(tour, "tour_texto"), PASSOS[0].texto);
  EXPECT_EQ(text_of(tour, "tour_btn"), QStringLiteral("Próximo"));
  EXPECT_FALSE(tour->findChild<QPushButton*>(QStringLiteral("tour_voltar"))->isVisible());
  EXPECT_EQ(sections, QStringList{QStringLiteral("videos")});
  // The recorder notes false both when no tour exists yet and when one exists but is still hidden.
  EXPECT_EQ(shown_at_request, QList<bool>{false}) << "the section switches before the tour shows";

  // A borderless window of its own above the main window, which it is transient for.
  EXPECT_TRUE(tour->isWindow());
  // Being a window does not stop it from being a child: the parent still owns it and deletes it.
  EXPECT_EQ(tour->parentWidget(), &master);
  EXPECT_TRUE(tour->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(tour->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(tour->width(), Tour::LARGURA);
  EXPECT_FALSE(ja_viu()) << "only ending the tour marks it as seen";
}

TEST_F(TourTest, TextsAndButtonsSitInTheFramesMargins) {
  Tour* tour = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  // The back button is hidden on the first step, so its place can be measured only from the second
  // one on.
  click(tour, "tour_btn");  // step 2, with "Voltar"
  // Measuring waits until the layout has settled; rectangles read earlier could still belong to
  // the first step.
  ASSERT_TRUE(QTest::qWaitFor([&] { return placed(tour) && text_fits(tour); }));
  // Maps to the tour's own coordinates, so the result is right however deeply the widget is
  // nested.
  const auto box = [tour](const char* name) {
    auto* widget = tour->findChild<QWidget*>(QLatin1String(name));
    return QRect(widget->mapTo(tour, QPoint(0, 0)), widget->size());
  };
  const QRect contador = box("tour_contador");
  const QRect fechar = box("tour_fechar");
  const QRect titulo = box("tour_titulo");
  const QRect texto = box("tour_texto");
  const QRect btn = box("tour_btn");
  const QRect voltar = box("tour_voltar");
  // 18 px from the sides, 16 from the top and the bottom, from the window's outer edge.
  EXPECT_EQ(contador.left(), 18);
  // The counter and the close mark may differ in height, so the higher of the two tops is the one
  // that must meet the margin.
  EXPECT_EQ(std::min(contador.top(), fechar.top()), 16);
  // QRect::right() is the last column inside the rectangle, left + width - 1, which is why 1 is
  // taken off besides the margin.
  EXPECT_EQ(fechar.right(), Tour::LARGURA - 1 - 18);
  EXPECT_EQ(titulo.left(), 18);
  EXPECT_EQ(texto.left(), 18);
  // bottom() is likewise the last row inside. If the lower one ends at row 39, the title starts at
  // 39 + 1 + 8 = 48, leaving rows 40 to 47 free.
  EXPECT_EQ(titulo.top(), std::max(contador.bottom(), fechar.bottom()) + 1 + 8);
  EXPECT_EQ(texto.top(), titulo.bottom() + 1 + 8);
  // The texts wrap at 340 px.
  auto* body = tour->findChild<QLabel*>(QStringLiteral("tour_texto"));
  // The contents rectangle leaves out the label's frame and margins, so this is the width the text
  // really gets.
  EXPECT_EQ(body->contentsRect().width(), 340);
  EXPECT_EQ(box("tour_pular").left(), 18);
  EXPECT_EQ(btn.top(), texto.bottom() + 1 + 16);
  EXPECT_EQ(btn.bottom(), tour->height() - 1 - 16);
  EXPECT_EQ(btn.right(), Tour::LARGURA - 1 - 18);
  EXPECT_EQ(btn.height(), 34);
  // Widths have a lower bound only, since a longer caption may need more room; the height is
  // exact.
  EXPECT_GE(btn.width(), 110);
  EXPECT_EQ(voltar.right(), btn.left() - 1 - 8);
  EXPECT_GE(voltar.width(), 80);
}

TEST(TourSteps, EveryStepHasTwoParagraphsAndAMainWindowSection) {
  // Five sections serve six steps, because the last step returns to "videos".
  const QStringList ids = {u"videos"_s, u"moldura"_s, u"marca"_s, u"saida"_s, u"config"_s};
  for (const Passo& passo : PASSOS) {
    EXPECT_TRUE(ids.contains(passo.secao)) << passo.secao.toStdString();
    const QStringList paragraphs = passo.texto.split(QStringLiteral("\n\n"));
    // Stops at the first wrong step, as the checks below assume a clean split.
    ASSERT_EQ(paragraphs.size(), 2) << passo.titulo.toStdString();
    for (const QString& paragraph : paragraphs) {
      EXPECT_FALSE(paragraph.isEmpty());
      // Also catches three line breaks in a row: "a\n\n\nb" splits into "a" and "\nb", which still
      // counts as two paragraphs.
      EXPECT_FALSE(paragraph.contains(QLatin1Char('\n'))) << paragraph.toStdString();
    }
  }
}

// One content of the seen file and whether the tour should open with it; the name becomes the end
// of the test's name.
struct SeenFile {
  const char* name;
  const char* content;
  bool opens;
};

class TourSeenFileTest : public TourTest, public ::testing::WithParamInterface<SeenFile> {};

TEST_P(TourSeenFileTest, OpensAtStartUnlessTheMarkSaysSeen) {
  // The folder may not exist yet, and opening a file for writing does not create it.
  ASSERT_TRUE(QDir().mkpath(config.path()));
  QFile file(TOUR_FILE());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().content);
  // Closing flushes the content to disk, so the start-up check below reads the whole of it.
  file.close();
  Tour* tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  EXPECT_EQ(tour != nullptr, GetParam().opens);
  // Counting the children also rules out a tour that was built, left hidden and not returned.
  EXPECT_EQ(master.findChildren<Tour*>().size(), GetParam().opens ? 1 : 0);
}

// Just an object whose "visto" is true holds the tour back. A false mark, JSON cut off in the
// middle of a value and an array around the right object all count as not seen.
INSTANTIATE_TEST_SUITE_P(Files, TourSeenFileTest,
                         ::testing::Values(SeenFile{"VistoFalse", R"({"visto": false})", true},
                                           SeenFile{"BrokenJson", R"({"visto": tr)", true},
                                           SeenFile{"Array", R"([{"visto": true}])", true},
                                           SeenFile{"VistoTrue", R"({"visto": true})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TourTest, WalksForwardAndBackThroughTheSixSteps) {
  // The tour deletes itself when it ends; the QPointer turns null then, where a plain pointer
  // would dangle.
  QPointer<Tour> tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  // The loop variable is the number on screen after the click, so step 2 is compared with
  // PASSOS[1].
  for (int step = 2; step <= 6; ++step) {
    click(tour, "tour_btn");
    EXPECT_EQ(text_of(tour, "tour_contador"), QStringLiteral("PASSO %1 DE 6").arg(step));
    EXPECT_EQ(text_of(tour, "tour_titulo"), PASSOS[step - 1].titulo);
    EXPECT_TRUE(tour->findChild<QPushButton*>(QStringLiteral("tour_voltar"))->isVisible());
    EXPECT_EQ(text_of(tour, "tour_btn"),
              step == 6 ? QStringLiteral("Começar a usar") : QStringLiteral("Próximo"));
  }
  // One request on opening and one for each of the five clicks: six entries, in step order.
  EXPECT_EQ(sections, (QStringList{u"videos"_s, u"moldura"_s, u"marca"_s, u"saida"_s, u"config"_s,
                                   u"videos"_s}));

  click(tour, "tour_voltar");
  EXPECT_EQ(text_of(tour, "tour_contador"), QStringLiteral("PASSO 5 DE 6"));
  // Going back asks for the section again, as going forward does.
  EXPECT_EQ(sections.last(), QStringLiteral("config"));
  EXPECT_FALSE(ja_viu());

  // The first click returns from step 5 to step 6, the second one ends the tour.
  click(tour, "tour_btn");
  click(tour, "tour_btn");  // "Começar a usar"
  // Checked without running the event loop: the mark has to be written by the time the click
  // returns, while the deletion may come later.
  EXPECT_TRUE(ja_viu());
  EXPECT_TRUE(QTest::qWaitFor([&] { return tour.isNull(); }));
}

TEST_F(TourTest, BackOnTheFirstStepDoesNothing) {
  Tour* tour = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  // Called directly because the back button is hidden here. The single entry in sections shows
  // that the step is not entered a second time either.
  tour->_recuar();
  EXPECT_EQ(tour->passo(), 0);
  EXPECT_EQ(sections, QStringList{QStringLiteral("videos")});
}

// A way to end the tour early: how many steps to go forward, then which button to click.
struct Ending {
  const char* name;
  const char* button;
  int steps_forward;
};

class TourEndingTest : public TourTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(TourEndingTest, EndingMarksSeenAndOnlyRevisitingOpensItAgain) {
  QPointer<Tour> tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  for (int i = 0; i < GetParam().steps_forward; ++i) {
    click(tour, "tour_btn");
  }
  click(tour, GetParam().button);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tour.isNull(); }));
  QFile file(TOUR_FILE());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compared byte for byte, so even the space after the colon is part of the expected format.
  EXPECT_EQ(file.readAll(), QByteArray(R"({"visto": true})"));

  // The next start shows nothing.
  EXPECT_EQ(abrir_se_primeira_vez(&master, &receiver, recorder()), nullptr);
  EXPECT_TRUE(master.findChildren<Tour*>().isEmpty());

  // "Rever o tutorial" opens it again from the first step.
  sections.clear();
  Tour* again = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(text_of(again, "tour_contador"), QStringLiteral("PASSO 1 DE 6"));
  EXPECT_EQ(sections, QStringList{QStringLiteral("videos")});
}

INSTANTIATE_TEST_SUITE_P(Endings, TourEndingTest,
                         ::testing::Values(Ending{"CloseMarkOnStepThree", "tour_fechar", 2},
                                           Ending{"SkipOnStepOne", "tour_pular", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TourTest, RevisitingWhileOpenReplacesTheOpenTour) {
  QPointer<Tour> first = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(first, nullptr);
  // Moves the first tour off step 1, so that a 0 from the second can't be the old position carried
  // over.
  first->_avancar();
  Tour* second = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(second, nullptr);
  // Holds right after the call, with no event loop run in between: the old tour is deleted on the
  // spot.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(master.findChildren<Tour*>().size(), 1);
  EXPECT_EQ(second->passo(), 0);
}

TEST_F(TourTest, FollowsTheMainWindowsCornerAndNeverGoesNegative) {
  Tour* tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tour));
  EXPECT_TRUE(QTest::qWaitFor([&] { return placed(tour); }));

  // Each entry is x, y, width, height. For the fourth, the right edge is near -600 + 700 = 100;
  // taking off 28 and the tour's width, which exceeds the 340 px of its text, gives a negative x
  // that becomes 0.
  const QRect moves[] = {
      {300, 200, 1000, 700},   // moved
      {300, 200, 1280, 820},   // resized
      {40, 30, 1500, 920},     // both
      {-600, -500, 700, 600},  // corner above and left of the screen: clamped to 0
      {-200, 100, 500, 900},   // only x clamped
      {0, 0, 300, 200},        // smaller than the tour
  };
  for (const QRect& geometry : moves) {
    place(geometry);
    // A miss doesn't end the loop, so the remaining positions are still tried; the message tells
    // which one failed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(tour); }))
        << "main window " << geometry.x() << "," << geometry.y() << " " << geometry.width() << "x"
        << geometry.height() << ": tour at " << tour->x() << "," << tour->y();
    EXPECT_GE(tour->x(), 0);
    EXPECT_GE(tour->y(), 0);
  }
}

// Each step photographed (screenshots/tour_step_<n>.png) once it has settled.
TEST_F(TourTest, HeightFollowsTheTextOfEveryStep) {
  Tour* tour = abrir_sempre(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  for (std::size_t step = 0; step < PASSOS.size(); ++step) {
    // Opening already shows the first step, so advancing starts with the second.
    if (step > 0) {
      tour->_avancar();
    }
    // What the pending 10 ms timer does, once the text's layout work has run.
    QCoreApplication::sendPostedEvents();
    tour->_reposicionar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed(tour) && text_fits(tour); }))
        << "step " << step + 1 << ": height " << tour->height();
    // An empty result from the helper counts as a failed screenshot.
    EXPECT_FALSE(
        test::save_screenshot(*tour, QStringLiteral("tour_step_%1").arg(step + 1)).isEmpty());
  }
}

TEST_F(TourTest, MainWindowsOwnResizeHandlingRunsWhileAndAfterTheTour) {
  ResizeCounter other;
  // Installed before the tour opens, so the tour's handler runs ahead of this one and could cut it
  // off.
  master.installEventFilter(&other);
  QPointer<Tour> tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);

  // Readings taken with the tour already open, so resizes from setting up the window do not count.
  const int before = master.resizes;
  const int other_before = other.resizes;
  master.resize(1200, 800);
  EXPECT_TRUE(QTest::qWaitFor([&] { return master.resizes > before; }));
  EXPECT_GT(other.resizes, other_before);
  EXPECT_TRUE(QTest::qWaitFor([&] { return placed(tour); }));

  tour->_encerrar();
  EXPECT_TRUE(QTest::qWaitFor([&] { return tour.isNull(); }));
  // Read again once the tour is gone, so any growth from here on comes from handling that outlived
  // it.
  const int after = master.resizes;
  const int other_after = other.resizes;
  master.resize(1300, 850);
  EXPECT_TRUE(QTest::qWaitFor([&] { return master.resizes > after; }));
  // Ending the tour must take away its own handler and leave the other one installed.
  EXPECT_GT(other.resizes, other_after);
  master.removeEventFilter(&other);
}

TEST_F(TourTest, SectionSwitchThatThrowsLeavesTheTourGoing) {
  // The callback throws on opening and again on advancing. Neither exception may escape, and the
  // step must still change.
  Tour* tour = abrir_se_primeira_vez(
      &master, &receiver, [](const QString&) { throw std::runtime_error("section missing"); });
  ASSERT_NE(tour, nullptr);
  tour->_avancar();
  EXPECT_EQ(text_of(tour, "tour_contador"), QStringLiteral("PASSO 2 DE 6"));
}

TEST_F(TourTest, TourThatCannotOpenAtStartIsMarkedSeen) {
  // Comes first because the start-up call further down sets the mark, which would spoil the check
  // in between.
  EXPECT_EQ(abrir_sempre(nullptr, &receiver, recorder()), nullptr);
  EXPECT_FALSE(ja_viu()) << "a failed request leaves the mark alone";
  EXPECT_EQ(abrir_se_primeira_vez(nullptr, &receiver, recorder()), nullptr);
  // Unlike an explicit request, a failed start-up attempt sets the mark, so later starts do not
  // try again.
  EXPECT_TRUE(ja_viu());
}

TEST_F(TourTest, MarkThatCannotBeWrittenOffersTheTourAgain) {
  // A directory at this path makes opening it as a file for writing fail.
  ASSERT_TRUE(QDir().mkpath(TOUR_FILE()));  // a folder where the file belongs
  QPointer<Tour> tour = abrir_se_primeira_vez(&master, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  click(tour, "tour_fechar");
  EXPECT_TRUE(QTest::qWaitFor([&] { return tour.isNull(); }));
  // The tour closed although its mark could not be saved, and without a mark the next start opens
  // it again.
  EXPECT_NE(abrir_se_primeira_vez(&master, &receiver, recorder()), nullptr);
}

TEST_F(TourTest, ClosingTheMainWindowTakesTheTourAlong) {
  // Made on the heap, apart from the fixture's window, so that the test can delete it midway.
  auto* window = new MainStandIn;
  window->resize(900, 600);
  window->show();
  QPointer<Tour> tour = abrir_sempre(window, &receiver, recorder());
  ASSERT_NE(tour, nullptr);
  delete window;
  // Null without running the event loop, since QObject deletes its children within its own
  // destructor.
  EXPECT_TRUE(tour.isNull());
}

}  // namespace
}  // namespace cadrilumen::ui
