// The end of a batch outside the progress numbers: the run folder row and its "Abrir pasta"
// button, the notification through a fake notifier (only while the window is not active), and
// the taskbar progress through a fake that records what the button would show.
#include "ui/run_outcome.h"

#include "outcome_fakes.h"
#include "screenshot.h"
#include "ui/notifier.h"
#include "ui/taskbar.h"
#include "ui/widgets/console.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cadrilumen::ui {
namespace {

using test::FakeNotifier;
using test::FakeTaskbar;
using test::Notice;
using test::Shown;

// A window with a progress panel holding the outcome row, as the main window has it, with
// recording fakes in place of the desktop's notifier and taskbar.
struct Panel {
  Panel() {
    test::use_dark_theme();
    window.resize(700, 200);
    auto* layout = new QVBoxLayout(&window);
    progress = new ProgressPanel(&window);
    layout->addWidget(progress);
    outcome = new RunOutcome(progress);
    progress->layout()->addWidget(outcome);
    outcome->set_notifier(std::make_unique<FakeNotifier>(notices));
    outcome->set_taskbar(std::make_unique<FakeTaskbar>(taskbar));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QPushButton* open_button() const {
    return outcome->findChild<QPushButton*>(QStringLiteral("run_folder_open"));
  }
  QLabel* folder_label() const { return outcome->findChild<QLabel*>(QStringLiteral("run_folder")); }

  std::vector<Notice> notices;
  std::vector<Shown> taskbar;
  QWidget window;
  ProgressPanel* progress = nullptr;
  RunOutcome* outcome = nullptr;
};

BatchStats stats_of(int done, int failed, int cancelled) {
  BatchStats stats;
  stats.done = done;
  stats.failed = failed;
  stats.cancelled = cancelled;
  stats.total = done + failed + cancelled;
  return stats;
}

TEST(RunOutcome, TheEndOfABatchNamesItsFolderAndOpensItByMouseKeyAndAccessibility) {
  Panel p;
  const QString folder = QStringLiteral("/tmp/saída/Edição 03-01");
  p.outcome->batch_started();
  EXPECT_FALSE(p.outcome->isVisible());
  p.progress->begin(2);
  p.progress->finish(1, 1, 0, 12.0);
  p.outcome->batch_finished(stats_of(1, 1, 0), folder);
  ASSERT_TRUE(p.outcome->isVisible());
  EXPECT_EQ(p.outcome->folder(), folder);
  EXPECT_EQ(p.folder_label()->text(), QStringLiteral("Pasta de saída: /tmp/saída/Edição 03-01"));
  EXPECT_EQ(p.open_button()->text(), QStringLiteral("Abrir pasta"));
  test::save_screenshot(p.window, QStringLiteral("run_outcome_end"));

  QSignalSpy opened(p.outcome, &RunOutcome::openRequested);
  QTest::mouseClick(p.open_button(), Qt::LeftButton);
  EXPECT_EQ(opened.count(), 1);
  p.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
  p.open_button()->setFocus();
  QTest::keyClick(p.open_button(), Qt::Key_Space);
  EXPECT_EQ(opened.count(), 2);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(p.open_button());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Abrir pasta"));
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 3; }, 5000));  // an animated click
  for (const QList<QVariant>& call : opened) {
    EXPECT_EQ(call.at(0).toString(), folder);
  }
  QAccessibleInterface* label = QAccessible::queryAccessibleInterface(p.folder_label());
  EXPECT_EQ(label->text(QAccessible::Name),
            QStringLiteral("Pasta de saída: /tmp/saída/Edição 03-01"));

  // The next batch hides the row until it ends; an end without a known folder keeps it hidden.
  p.outcome->batch_started();
  EXPECT_FALSE(p.outcome->isVisible());
  EXPECT_TRUE(p.outcome->folder().isEmpty());
  p.outcome->batch_finished(stats_of(0, 0, 1), QString());
  EXPECT_FALSE(p.outcome->isVisible());
}

TEST(RunOutcome, OneNotificationWithTheCountsOnlyWhileTheWindowIsNotActive) {
  struct Case {
    BatchStats stats;
    QString title;
    QString text;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {stats_of(3, 0, 0), QStringLiteral("Renderização concluída"),
       QStringLiteral("3 ok · 0 erro · 0 cancelado\nem /tmp/out"), Outcome::Done},
      {stats_of(2, 1, 0), QStringLiteral("Renderização concluída com falhas"),
       QStringLiteral("2 ok · 1 erro · 0 cancelado\nem /tmp/out"), Outcome::Failures},
      // Cancelled wins over the failures of the same batch.
      {stats_of(1, 1, 2), QStringLiteral("Renderização cancelada"),
       QStringLiteral("1 ok · 1 erro · 2 cancelado\nem /tmp/out"), Outcome::Cancelled},
  };
  Panel p;
  QWidget elsewhere;  // the window the user works in meanwhile
  elsewhere.resize(200, 100);
  for (const Case& c : cases) {
    p.notices.clear();
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_FALSE(p.window.isActiveWindow());
    p.outcome->batch_started();
    p.outcome->batch_finished(c.stats, QStringLiteral("/tmp/out"));
    ASSERT_EQ(p.notices.size(), 1u) << c.title.toStdString();
    EXPECT_EQ(p.notices[0].window, &p.window);
    EXPECT_EQ(p.notices[0].title, c.title);
    EXPECT_EQ(p.notices[0].text, c.text);
    EXPECT_EQ(p.notices[0].outcome, c.outcome);

    // With the window active the user sees the panel itself: no notification.
    p.notices.clear();
    elsewhere.hide();
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    p.outcome->batch_started();
    p.outcome->batch_finished(c.stats, QStringLiteral("/tmp/out"));
    EXPECT_TRUE(p.notices.empty()) << c.title.toStdString();
  }
  // Without a known folder the text is the counts alone.
  EXPECT_EQ(notification_text(stats_of(1, 0, 0), QString()),
            QStringLiteral("1 ok · 0 erro · 0 cancelado"));
}

TEST(RunOutcome, TheTaskbarButtonFollowsTheBatch) {
  using State = TaskbarProgress::State;
  Panel p;
  p.outcome->batch_started();
  p.outcome->batch_progressed(0.25);
  p.outcome->batch_paused(true);
  p.outcome->batch_progressed(0.5);
  p.outcome->batch_paused(false);
  p.outcome->batch_finished(stats_of(1, 1, 0), QStringLiteral("/tmp/out"));
  const std::vector<Shown> with_failure = {
      {State::None, 0.0},   {State::Normal, 0.0}, {State::Normal, 0.25}, {State::Paused, 0.25},
      {State::Paused, 0.5}, {State::Normal, 0.5}, {State::Normal, 1.0},  {State::Error, 1.0},
  };
  EXPECT_EQ(p.taskbar, with_failure);

  // A failure stays red until the next batch starts; a batch without failures, or cancelled,
  // leaves no bar behind.
  for (const BatchStats& stats : {stats_of(2, 0, 0), stats_of(0, 0, 2)}) {
    p.taskbar.clear();
    p.outcome->batch_started();
    p.outcome->batch_progressed(0.7);
    p.outcome->batch_finished(stats, QStringLiteral("/tmp/out"));
    ASSERT_GE(p.taskbar.size(), 2u);
    EXPECT_EQ(p.taskbar[1], (Shown{State::Normal, 0.0}));
    EXPECT_EQ(p.taskbar.back(), (Shown{State::None, 0.7}));
  }
}

}  // namespace
}  // namespace cadrilumen::ui
