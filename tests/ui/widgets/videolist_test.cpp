// The video list as the videos card uses it: grid, plain list and placeholder, ticking, the
// summary texts, thumbnails fed back one at a time, and the shortened names.
#include "ui/widgets/videolist.h"

#include "pixels.h"
#include "screenshot.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace cadrilumen::ui {
namespace {

// Loads generated paths into a video list and checks what it shows, selects and signals. Up to 120
// videos become a grid of cells with tick boxes and thumbnail slots; longer lists become plain
// name lines, and no videos bring the placeholder. Cells and lines are built over several
// event-loop turns, while the selection is complete at once, so tests wait before they count
// widgets. Loading a new list reuses old cells, which is why lookups go by what is visible and why
// many checks look for leftovers of the list before.
QStringList clips(int count) {
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    // The number is padded to three digits: i = 7 gives clip_007.mp4.
    paths.append(QStringLiteral("/videos/perfil/clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
  }
  return paths;
}

// The list with its signals recorded.
struct Fixture {
  // Loading a list raises this too, so tests set it back to 0 when they want to count only what
  // follows.
  int changes = 0;
  // One entry per signal, each holding the whole list of videos asked for.
  std::vector<QStringList> requests;
  // Declared last, the list is destroyed first, while the counters its handlers write to still
  // exist.
  VideoList list;

  Fixture() {
    QObject::connect(&list, &VideoList::selectionChanged, &list, [this] { ++changes; });
    QObject::connect(&list, &VideoList::thumbsNeeded, &list,
                     [this](const QStringList& videos) { requests.push_back(videos); });
  }

  // The summary as it reads: its no-break spaces are spaces.
  QString summary() const {
    return list.findChild<QLabel*>(QStringLiteral("videoSummary"))
        ->text()
        .replace(QChar::Nbsp, QLatin1Char(' '));
  }
  // The caption must match exactly. Callers use the result without a check, so a changed caption
  // ends in a null pointer.
  QPushButton* button(const QString& text) const {
    for (QPushButton* b : list.findChildren<QPushButton*>()) {
      if (b->text() == text)
        return b;
    }
    return nullptr;
  }
  // The widgets of the current list: cells and names of earlier lists wait hidden for reuse.
  template <typename W>
  QList<W*> shown(const QString& name = {}) const {
    QList<W*> found;
    for (W* widget : list.findChildren<W*>(name)) {
      // isVisibleTo asks whether the widget would show if the list did, so this also works in
      // tests that never show the list.
      if (widget->isVisibleTo(&list))
        found.append(widget);
    }
    return found;
  }
  // The search runs again on each call, so an index refers to the cells on show at that moment.
  QList<QCheckBox*> ticks() const { return shown<QCheckBox>(); }
  QList<QLabel*> labels(const char* name) const { return shown<QLabel>(QLatin1String(name)); }
  bool grid_shown() const {
    return list.findChild<QScrollArea*>(QStringLiteral("videoGrid"))->isVisibleTo(&list);
  }
  bool empty_shown() const {
    return list.findChild<QWidget*>(QStringLiteral("videoEmpty"))->isVisibleTo(&list);
  }
  // The thumbnail slot of the video at `index` (grid mode).
  QLabel* slot(int index) const { return labels("videoThumb").at(index); }
};

// A picture file of one colour, or of a vertical gradient when `to` is valid.
QString picture(const QString& path, QColor colour, QColor to = {}) {
  QImage image(132, 234, QImage::Format_RGB32);
  // A default QColor is invalid, so a call without a second colour keeps this plain fill.
  image.fill(colour);
  if (to.isValid()) {
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
  }
  // A failed save is recorded, but the path is still returned and the test goes on.
  EXPECT_TRUE(image.save(path));
  return path;
}

TEST(VideoList, StartsEmptyWithThePlaceholder) {
  Fixture f;
  EXPECT_EQ(f.summary(), QStringLiteral("Nenhum vídeo carregado"));
  EXPECT_TRUE(f.empty_shown());
  EXPECT_FALSE(f.grid_shown());
  EXPECT_FALSE(f.button(QStringLiteral("Todos"))->isEnabled());
  EXPECT_FALSE(f.button(QStringLiteral("Nenhum"))->isEnabled());
  EXPECT_TRUE(f.list.selected().isEmpty());
  EXPECT_EQ(f.changes, 0);
}

TEST(VideoList, HundredTwentyVideosFillAGridOfThirtyRowsAndAskForThumbnails) {
  Fixture f;
  // 120 is the largest count that still gets a grid; one more switches to plain names.
  const QStringList videos = clips(120);
  f.list.set_videos(videos, QStringLiteral("/videos"));

  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0], videos);
  EXPECT_EQ(f.changes, 1);
  EXPECT_TRUE(f.grid_shown());
  EXPECT_FALSE(f.empty_shown());
  EXPECT_EQ(f.list.base_dir(), QStringLiteral("/videos"));

  // The cells are made a few rows per event-loop turn; the list itself is complete at once.
  EXPECT_EQ(f.list.selected(), videos);
  const auto cells_made = [&] { return f.shown<QFrame>(QStringLiteral("videoCell")).size(); };
  // No event-loop turn has run since set_videos, so part of the grid must still be to come.
  EXPECT_LT(cells_made(), 120);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cells_made() == 120; }));
  const QList<QFrame*> cells = f.shown<QFrame>(QStringLiteral("videoCell"));
  auto* grid = qobject_cast<QGridLayout*>(cells.front()->parentWidget()->layout());
  ASSERT_NE(grid, nullptr);
  int last_row = -1;
  for (int i = 0; i < cells.size(); ++i) {
    // The -1 values stay in place if the layout does not hold the cell, and the checks below then
    // fail.
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(cells[i]), &row, &column, &rows, &columns);
    // With four columns, cell 7 belongs in row 7 / 4 = 1 and column 7 % 4 = 3; cell 119 ends the
    // grid in row 29.
    EXPECT_EQ(row, i / VideoList::COLS) << i;
    EXPECT_EQ(column, i % VideoList::COLS) << i;
    last_row = std::max(last_row, row);
  }
  EXPECT_EQ(last_row + 1, 30);

  const QList<QLabel*> slots_shown = f.labels("videoThumb");
  ASSERT_EQ(slots_shown.size(), 120);
  // The ellipsis stands in the slot until a picture arrives.
  EXPECT_EQ(slots_shown[0]->text(), QStringLiteral("…"));
  EXPECT_EQ(slots_shown[0]->size(), QSize(VideoList::THUMB_W, VideoList::THUMB_H));
  const QList<QCheckBox*> ticks = f.ticks();
  ASSERT_EQ(ticks.size(), 120);
  // The tick box shows the file name without its folder and extension.
  EXPECT_EQ(ticks[7]->text(), QStringLiteral("clip_007"));
  EXPECT_TRUE(ticks[7]->isChecked());
  EXPECT_EQ(f.list.selected(), videos);
  EXPECT_EQ(f.summary(), QStringLiteral("120 vídeo(s) carregado(s) · 120 selecionado(s)"));
  EXPECT_TRUE(f.button(QStringLiteral("Todos"))->isEnabled());
  EXPECT_TRUE(f.button(QStringLiteral("Nenhum"))->isEnabled());
}

TEST(VideoList, LongListsArePlainNamesWithoutThumbnailsOrTicking) {
  struct Case {
    int count;
    int names;
  };
  // 121 is the first count past the grid, and each video still gets a line. With 250 the lines
  // stop at 200.
  for (const Case c : {Case{121, 121}, Case{250, 200}}) {
    SCOPED_TRACE(c.count);
    Fixture f;
    const QStringList videos = clips(c.count);
    f.list.set_videos(videos);

    EXPECT_TRUE(f.requests.empty());
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(f.ticks().isEmpty());
    EXPECT_TRUE(f.labels("videoThumb").isEmpty());
    EXPECT_FALSE(f.button(QStringLiteral("Todos"))->isEnabled());
    EXPECT_FALSE(f.button(QStringLiteral("Nenhum"))->isEnabled());
    // The cap on lines does not touch the selection: all 250 videos stay selected although 200 are
    // listed.
    EXPECT_EQ(f.list.selected(), videos);
    // arg replaces both places marked %1, so one count fills in the loaded and the selected
    // number.
    EXPECT_EQ(f.summary(),
              QStringLiteral("%1 vídeo(s) carregado(s) · %1 selecionado(s)").arg(c.count));

    const QList<QLabel*> warning = f.labels("videoWarning");
    ASSERT_EQ(warning.size(), 1);
    EXPECT_EQ(warning[0]->text(),
              QStringLiteral("%1 vídeos — muitos para gerar miniatura.\nTodos serão processados.")
                  .arg(c.count));
    // The names are made a few dozen per event-loop turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.labels("videoName").size() == c.names; }));
    const QList<QLabel*> names = f.labels("videoName");
    EXPECT_EQ(names[0]->text(), QStringLiteral("  clip_000"));
    // The last line is number names - 1: clip_120 for 121 videos, clip_199 for 250.
    EXPECT_EQ(names.back()->text(),
              QStringLiteral("  clip_%1").arg(c.names - 1, 3, 10, QLatin1Char('0')));
  }
}

TEST(VideoList, TodosNenhumAndTickClicksChangeTheSelection) {
  Fixture f;
  const QStringList videos = clips(6);
  f.list.set_videos(videos);
  f.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list));
  // Drops the notification that loading the list caused.
  f.changes = 0;

  QTest::mouseClick(f.button(QStringLiteral("Nenhum")), Qt::LeftButton);
  EXPECT_TRUE(f.list.selected().isEmpty());
  EXPECT_EQ(f.summary(), QStringLiteral("6 vídeo(s) carregado(s) · 0 selecionado(s)"));
  // Six boxes were cleared, but the button notifies once for all of them.
  EXPECT_EQ(f.changes, 1);

  QCheckBox* third = f.ticks()[2];
  third->click();
  // Everything was cleared before, so the third video alone is selected.
  EXPECT_EQ(f.list.selected(), QStringList{videos[2]});
  EXPECT_EQ(f.summary(), QStringLiteral("6 vídeo(s) carregado(s) · 1 selecionado(s)"));
  EXPECT_EQ(f.changes, 2);

  QTest::mouseClick(f.button(QStringLiteral("Todos")), Qt::LeftButton);
  EXPECT_EQ(f.list.selected(), videos);
  EXPECT_EQ(f.changes, 3);

  f.ticks()[0]->click();
  // The other five keep the order of the list, whatever order they were ticked in.
  EXPECT_EQ(f.list.selected(), videos.mid(1));
  EXPECT_EQ(f.changes, 4);

  // A new list starts ticked again, even for paths that were unticked.
  f.list.set_videos(videos.mid(0, 3));
  EXPECT_EQ(f.list.selected(), videos.mid(0, 3));

  // "Nenhum" also reaches the cells of a full grid that are not made yet.
  f.list.set_videos(clips(VideoList::MAX_THUMBS));
  // The click comes before any wait for the cells. The list has to remember the cleared state and
  // give it to cells made later, which the loop below checks on all 120.
  QTest::mouseClick(f.button(QStringLiteral("Nenhum")), Qt::LeftButton);
  EXPECT_TRUE(f.list.selected().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ticks().size() == VideoList::MAX_THUMBS; }));
  for (QCheckBox* tick : f.ticks()) {
    EXPECT_FALSE(tick->isChecked());
  }
  // The last cell is among those made late, so this shows that its clicks reach the selection as
  // well.
  f.ticks().back()->click();
  EXPECT_EQ(f.list.selected(), QStringList{clips(VideoList::MAX_THUMBS).back()});
}

// A screen reader's toggle action and the space bar change the selection as a click does.
TEST(VideoList, KeyboardAndAccessibilityTicksChangeTheSelectionOnce) {
  Fixture f;
  const QStringList videos = clips(4);
  f.list.set_videos(videos);
  f.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list));
  f.changes = 0;

  // Qt keeps ownership of this interface, so the test must not delete it.
  QAccessibleInterface* second = QAccessible::queryAccessibleInterface(f.ticks()[1]);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->actionInterface(), nullptr);
  // The action toggles the box without a mouse event, so a selection that followed only mouse
  // clicks would miss it.
  second->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(f.ticks()[1]->isChecked());
  EXPECT_EQ(f.list.selected(), (QStringList{videos[0], videos[2], videos[3]}));
  EXPECT_EQ(f.summary(), QStringLiteral("4 vídeo(s) carregado(s) · 3 selecionado(s)"));
  EXPECT_EQ(f.changes, 1);

  f.ticks()[3]->setFocus();
  // A button toggles when the space bar is released; keyClick sends both the press and the
  // release.
  QTest::keyClick(f.ticks()[3], Qt::Key_Space);
  EXPECT_EQ(f.list.selected(), (QStringList{videos[0], videos[2]}));
  EXPECT_EQ(f.changes, 2);

  // "Todos" sets every box and notifies once.
  QTest::mouseClick(f.button(QStringLiteral("Todos")), Qt::LeftButton);
  EXPECT_EQ(f.list.selected(), videos);
  EXPECT_EQ(f.changes, 3);
}

// The batch's jobs for `videos`, numbered from 1; `skipped` positions already exist.
std::vector<Job> batch_of(const QStringList& videos, const std::vector<int>& skipped = {}) {
  std::vector<Job> jobs;
  for (int i = 0; i < videos.size(); ++i) {
    Job job;
    // Job numbers start at 1, so the status calls for videos[0] use job 1.
    job.index = i + 1;
    job.src = videos[i];
    job.dst = QStringLiteral("/saida/") + QFileInfo(videos[i]).fileName();
    // The skipped values are positions counted from 0, unlike the job numbers: 4 marks the fifth
    // video, which is job 5.
    if (std::find(skipped.begin(), skipped.end(), i) != skipped.end()) {
      job.status = JobStatus::SKIPPED;
    }
    jobs.push_back(job);
  }
  return jobs;
}

// Gives an empty string when the widget has no accessible interface, so a comparison fails instead
// of crashing.
QString description(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Description) : QString();
}

// The raw tool output as a failed job delivers it. The list is expected to show the readable
// reason below in its place.
const QString kInvalid = QStringLiteral(
    "ffprobe falhou em clip_003.mp4: clip_003.mp4: Invalid data found when processing input");
const QString kInvalidReason =
    QStringLiteral("o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou incompleto)");

TEST(VideoList, EachThumbnailShowsWhatTheBatchDidToItsVideo) {
  Fixture f;
  const QStringList videos = clips(5);
  f.list.set_videos(videos);
  f.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list));
  // The badge is looked up through its slot on each call, so the lambda stays usable after a new
  // list has reused the cells.
  const auto badge = [&](int i) {
    return f.slot(i)->findChild<QLabel*>(QStringLiteral("videoBadge"));
  };
  EXPECT_FALSE(badge(0)->isVisibleTo(&f.list)) << "no batch yet";

  // The fifth video enters the batch already skipped, and no status call follows for it.
  f.list.begin_batch(batch_of(videos, {4}));
  f.list.set_job_status(1, JobStatus::RUNNING);
  f.list.set_job_fraction(1, 0.4);
  f.list.set_job_status(2, JobStatus::RUNNING);
  f.list.set_job_status(2, JobStatus::DONE);
  f.list.set_job_fraction(2, 1.0);  // the last progress of an ended job changes nothing
  // Job 4 belongs to clip_003, the file the message names.
  f.list.set_job_status(4, JobStatus::FAILED, kInvalid);
  struct Expected {
    const char* badge;
    const char* status;
    const char* description;
  };
  // One row per video in list order: job 1 running at 0.4, job 2 done, job 3 never reported and so
  // still waiting, job 4 failed, job 5 skipped.
  const Expected before_end[] = {
      {"40%", "running", "renderizando 40%"},
      {"concluído", "done", "concluído"},
      {"na fila", "pending", "na fila"},
      {"falhou", "failed",
       "o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou "
       "incompleto)"},
      {"pulado", "skipped", "pulado — já existe na pasta de saída"},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(badge(i)->isVisibleTo(&f.list));
    EXPECT_EQ(badge(i)->text(), QString::fromUtf8(before_end[i].badge));
    // badge_text is asked by path and must agree with the label on screen.
    EXPECT_EQ(f.list.badge_text(videos[i]), QString::fromUtf8(before_end[i].badge));
    EXPECT_EQ(badge(i)->property("status").toString(), QString::fromUtf8(before_end[i].status));
    EXPECT_EQ(description(f.ticks()[i]), QString::fromUtf8(before_end[i].description));
    // Inside its thumbnail, whatever its text.
    EXPECT_TRUE(f.slot(i)->rect().contains(badge(i)->geometry()));
  }
  // The failure's reason is the tooltip of its tick box and its picture.
  EXPECT_EQ(f.ticks()[3]->toolTip(), kInvalidReason);
  EXPECT_EQ(f.slot(3)->toolTip(), kInvalidReason);
  // A finished video without a failure keeps its file name, extension included, as the tooltip.
  EXPECT_EQ(f.ticks()[1]->toolTip(), QStringLiteral("clip_001.mp4"));

  // The states never get in the way of ticking, by mouse or key.
  QTest::mouseClick(f.ticks()[3], Qt::LeftButton);
  f.ticks()[0]->setFocus();
  QTest::keyClick(f.ticks()[0], Qt::Key_Space);
  // Videos 0 and 3 were just unticked. The finished and the skipped one remain selected, so a
  // batch state does not alter the selection.
  EXPECT_EQ(f.list.selected(), (QStringList{videos[1], videos[2], videos[4]}));

  // A cancelled batch: the running and waiting ones were never finished.
  f.list.end_batch();
  // Ending the batch turns the running job 1 and the waiting job 3 into cancelled ones; done and
  // failed states stay as they were.
  EXPECT_EQ(f.list.badge_text(videos[0]), QStringLiteral("cancelado"));
  EXPECT_EQ(f.list.badge_text(videos[2]), QStringLiteral("cancelado"));
  EXPECT_EQ(badge(2)->property("status").toString(), QStringLiteral("cancelled"));
  EXPECT_EQ(f.list.badge_text(videos[1]), QStringLiteral("concluído"));
  EXPECT_EQ(description(f.ticks()[3]), kInvalidReason);

  // A new list starts without states, its cells reused.
  f.list.set_videos(clips(3));
  // These three paths equal the first three of the list before, so a state remembered by path
  // would show up here.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(badge(i)->isVisibleTo(&f.list));
    // Without a state of its own the description is the tooltip, the name, as Qt gives it.
    EXPECT_EQ(f.ticks()[i]->toolTip(), QFileInfo(clips(3)[i]).fileName());
    EXPECT_EQ(description(f.ticks()[i]), f.ticks()[i]->toolTip());
  }
  f.list.set_job_status(1, JobStatus::DONE);  // a job of the old batch: nothing
  // Job 1 of the old batch had the same path as this video, and still no state may come back.
  EXPECT_EQ(f.list.badge_text(clips(3)[0]), QString());
}

TEST(VideoList, ThePlainListShowsTheStatesInAColumn) {
  Fixture f;
  // 130 videos are past the grid's limit but under the cap of 200 lines, so each one gets a line.
  const QStringList videos = clips(VideoList::MAX_THUMBS + 10);
  f.list.set_videos(videos);
  f.list.begin_batch(batch_of(videos));
  // The states are set before waiting for the lines, so a line made later has to pick up the state
  // its job already has.
  f.list.set_job_status(3, JobStatus::FAILED, QStringLiteral("x: No space left on device"));
  f.list.set_job_status(2, JobStatus::RUNNING);
  f.list.set_job_fraction(2, 0.25);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.labels("videoName").size() == videos.size(); }));
  const QList<QLabel*> lines = f.labels("videoName");
  // The state first, in a column of its own: every name starts at the same character.
  EXPECT_EQ(lines[0]->text(), QStringLiteral("  na fila    clip_000"));
  // The state is padded to 11 characters after two leading spaces: "25%" takes 3 + 8 and "falhou"
  // 6 + 5, so each name starts at character 13, counted from 0.
  EXPECT_EQ(lines[1]->text(), QStringLiteral("  25%        clip_001"));
  EXPECT_EQ(lines[2]->text(), QStringLiteral("  falhou     clip_002"));
  // The tooltip gives a readable reason for the system's disk-full message, not the message
  // itself.
  EXPECT_EQ(lines[2]->toolTip(), QStringLiteral("não há espaço livre no disco da pasta de saída"));
  EXPECT_EQ(description(lines[2]),
            QStringLiteral("não há espaço livre no disco da pasta de saída"));
  EXPECT_EQ(lines[2]->property("status").toString(), QStringLiteral("failed"));
  f.list.set_videos(clips(VideoList::MAX_THUMBS + 10));
  // The same paths are loaded again, yet the state column is gone. The third line is read without
  // waiting, so the first lines must be made within set_videos.
  EXPECT_EQ(f.labels("videoName")[2]->text(), QStringLiteral("  clip_002"));
}

TEST(VideoList, ANewGridNeverShowsCellsOfTheListBefore) {
  QTemporaryDir dir;
  Fixture f;
  const QString red = picture(dir.filePath(QStringLiteral("red.png")), QColor(220, 20, 30));
  QStringList first;
  QStringList second;
  for (int i = 0; i < VideoList::MAX_THUMBS; ++i) {
    first.append(QStringLiteral("/antigos/velho_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
    second.append(QStringLiteral("/novos/novo_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
  }
  f.list.set_videos(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ticks().size() == VideoList::MAX_THUMBS; }));
  // Each old cell gets a red picture here and is unticked below, so anything carried over into the
  // new list is easy to detect.
  for (const QString& video : first) {
    f.list.set_thumb(video, red);
  }
  QTest::mouseClick(f.button(QStringLiteral("Nenhum")), Qt::LeftButton);

  // At every moment while the new grid fills in, each cell on show is one of the new list,
  // ticked, with no picture of the old one; the rest wait hidden.
  f.list.set_videos(second);
  // Limits the loop to about a hundred turns, so a grid that never fills fails the count below
  // instead of hanging the test.
  int turns = 0;
  for (;;) {
    // The checks run before events are processed, so the state straight after set_videos is
    // covered too.
    const QList<QCheckBox*> ticks = f.ticks();
    for (QCheckBox* tick : ticks) {
      EXPECT_TRUE(tick->text().startsWith(QStringLiteral("novo_"))) << tick->text().toStdString();
      EXPECT_TRUE(tick->isChecked()) << tick->text().toStdString();
    }
    for (QLabel* slot : f.labels("videoThumb")) {
      EXPECT_TRUE(slot->pixmap().isNull());
      EXPECT_EQ(slot->text(), QStringLiteral("…"));
    }
    // The selection must already be the whole new list while its cells are still being made.
    EXPECT_EQ(f.list.selected(), second);
    if (ticks.size() == VideoList::MAX_THUMBS || ++turns > 100)
      break;
    QCoreApplication::processEvents();
  }
  // Tells the two ways out of the loop apart: a full grid passes, the turn limit does not.
  EXPECT_EQ(f.ticks().size(), VideoList::MAX_THUMBS);
  EXPECT_EQ(f.ticks().back()->text(), QStringLiteral("novo_119"));
}

TEST(VideoList, ATickedBoxShowsACheckMark) {
  test::use_dark_theme();
  Fixture f;
  f.list.set_videos(clips(2));
  f.list.resize(400, 300);
  f.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list));
  QCheckBox* ticked = f.ticks()[0];
  QCheckBox* unticked = f.ticks()[1];
  // Boxes start ticked, so the second is cleared to compare both states under the same style.
  unticked->click();
  const QRect box = test::indicator_of(*ticked);
  ASSERT_EQ(box.size(), QSize(14, 14));

  // Light pixels of the mark on the accent fill of the ticked box; none in the empty box.
  EXPECT_GE(test::light_pixels_in_box(*ticked), 8);
  EXPECT_EQ(test::light_pixels_in_box(*unticked), 0);
  // Samples near the lower left of the box, where the accent fill should show and not the mark.
  const QColor fill = ticked->grab().toImage().pixelColor(box.left() + 3, box.bottom() - 3);
  EXPECT_EQ(fill.rgb(), QColor(theme::ACCENT).rgb()) << "the box itself stays the accent colour";
}

TEST(VideoList, DisabledHeaderButtonsLookDisabled) {
  test::use_dark_theme();
  Fixture f;
  f.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list));
  // The header button outlives the list's contents, so the same pointer is measured before and
  // after loading.
  QPushButton* todos = f.button(QStringLiteral("Todos"));
  // The lightest pixel of the button: its text.
  const auto text_lightness = [&] {
    const QImage image = todos->grab().toImage();
    // Starts at black and keeps the highest lightness, on a scale from 0 to 255.
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
    }
    return lightest;
  };
  ASSERT_FALSE(todos->isEnabled());
  const int disabled = text_lightness();
  f.list.set_videos(clips(2));
  ASSERT_TRUE(todos->isEnabled());
  // A gap of more than 20 steps is required, so a barely visible difference does not pass.
  EXPECT_LT(disabled + 20, text_lightness());
}

TEST(VideoList, AnEmptyListAfterAGridBringsThePlaceholderBackAndNotifiesOnce) {
  Fixture f;
  f.list.set_videos(clips(8));
  // Clears what loading the eight videos recorded, so the checks below see only the change to an
  // empty list.
  f.changes = 0;
  f.requests.clear();

  f.list.set_videos({});
  EXPECT_EQ(f.changes, 1);
  EXPECT_TRUE(f.requests.empty());
  EXPECT_TRUE(f.empty_shown());
  EXPECT_FALSE(f.grid_shown());
  EXPECT_EQ(f.summary(), QStringLiteral("Nenhum vídeo carregado"));
  // The old cells may still exist hidden for reuse; what matters is that none is on show.
  EXPECT_TRUE(f.ticks().isEmpty());
  EXPECT_FALSE(f.button(QStringLiteral("Todos"))->isEnabled());
  EXPECT_TRUE(f.list.selected().isEmpty());
}

TEST(VideoList, SetThumbShowsOnlyRealPicturesOfVideosInTheGrid) {
  QTemporaryDir dir;
  Fixture f;
  const QStringList videos = clips(3);
  f.list.set_videos(videos);
  const QString red = picture(dir.filePath(QStringLiteral("red.png")), QColor(220, 20, 30));
  const QString text_file = dir.filePath(QStringLiteral("not_an_image.jpg"));
  {
    // The inner block closes the file at its end, so the text is on disk before the list reads it.
    QFile file(text_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
  }
  // True only if each slot on show has no picture and still holds the ellipsis, so a picture
  // landing in the wrong slot is noticed too.
  const auto untouched = [&] {
    for (QLabel* slot : f.labels("videoThumb")) {
      if (!slot->pixmap().isNull() || slot->text() != QStringLiteral("…"))
        return false;
    }
    return true;
  };

  // The file is a good picture, so only the unknown path can be the reason for ignoring it.
  f.list.set_thumb(QStringLiteral("/elsewhere/other.mp4"), red);
  EXPECT_TRUE(untouched()) << "a video outside the grid";
  f.list.set_thumb(videos[1], dir.filePath(QStringLiteral("missing.jpg")));
  EXPECT_TRUE(untouched()) << "a missing file";
  f.list.set_thumb(videos[1], text_file);
  EXPECT_TRUE(untouched()) << "a file that is no image";
  f.list.set_thumb(videos[1], dir.path());
  EXPECT_TRUE(untouched()) << "a folder";
  // The one change comes from set_videos; none of the rejected pictures added another.
  EXPECT_EQ(f.changes, 1) << "set_thumb never calls back";

  f.list.set_thumb(videos[1], red);
  const QPixmap shown = f.slot(1)->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(VideoList::THUMB_W, VideoList::THUMB_H));
  // The picture replaces the ellipsis, so the text must be cleared.
  EXPECT_TRUE(f.slot(1)->text().isEmpty());
  // A sample well inside the slot, where the colour must be exact because PNG loses nothing and
  // the picture is a single colour.
  EXPECT_EQ(shown.toImage().pixelColor(46, 82).rgb(), QColor(220, 20, 30).rgb());
  EXPECT_TRUE(f.slot(0)->pixmap().isNull());
  EXPECT_TRUE(f.slot(2)->pixmap().isNull());

  // A thumbnail asked for by an earlier list: ignored unless the path is in the new grid.
  f.list.set_videos({videos[2], QStringLiteral("/videos/novo.mp4")});
  // videos[1] was in the list before but is not in this one.
  f.list.set_thumb(videos[1], red);
  EXPECT_TRUE(untouched());
  // videos[2] is in both lists and now sits at position 0, so the picture must follow the path and
  // not the old index.
  f.list.set_thumb(videos[2], red);
  EXPECT_FALSE(f.slot(0)->pixmap().isNull());

  // A thumbnail that arrives before its cell is made shows once the cell is there.
  const QStringList full = clips(VideoList::MAX_THUMBS);
  f.list.set_videos(full);
  // Called straight after set_videos, while the last cell is not made yet; the picture has to be
  // kept until it is.
  f.list.set_thumb(full.back(), red);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.labels("videoThumb").size() == full.size(); }));
  EXPECT_FALSE(f.slot(static_cast<int>(full.size()) - 1)->pixmap().isNull());
  EXPECT_TRUE(f.slot(0)->pixmap().isNull());

  // The plain list has no slots at all.
  f.list.set_videos(clips(130));
  f.list.set_thumb(clips(130)[0], red);
  EXPECT_TRUE(f.labels("videoThumb").isEmpty());
}

// What a slot shows for pictures of other sizes and kinds: the whole picture stretched to the
// slot (never cropped), one already of the slot's size pixel for pixel, transparency made
// opaque.
TEST(VideoList, SetThumbStretchesTheWholePictureToTheSlot) {
  QTemporaryDir dir;
  const QColor red(220, 20, 30);
  const QColor blue(20, 40, 210);
  // Left half red, right half blue, top quarter green: where each part lands tells a stretch
  // from a crop or a fit with borders.
  const auto halves = [&](int w, int h, QImage::Format format) {
    QImage image(w, h, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h, red);
    // Taking w - w / 2 lets the blue part reach the right edge for odd widths too.
    painter.fillRect(w / 2, 0, w - w / 2, h, blue);
    // Painted last, so the green covers the top of both halves.
    painter.fillRect(0, 0, w, h / 4, QColor(30, 200, 40));
    return image;
  };
  QImage exact = halves(VideoList::THUMB_W, VideoList::THUMB_H, QImage::Format_RGB32);
  // Scaling would blend this single yellow pixel with its neighbours, so it shows whether the
  // picture was left untouched.
  exact.setPixelColor(0, VideoList::THUMB_H - 1, QColor(255, 255, 0));  // one odd corner pixel
  QImage clear(64, 64, QImage::Format_ARGB32);
  // All pixels are fully transparent, which tests that the slot's picture gets an opaque ground.
  clear.fill(QColor(0, 0, 0, 0));
  struct Case {
    const char* what;
    QImage image;
    const char* file;
  };
  const Case cases[] = {
      {"larger, other proportions", halves(300, 200, QImage::Format_RGB32), "wide.png"},
      {"smaller", halves(40, 60, QImage::Format_RGB32), "small.jpg"},
      {"the slot's size", exact, "exact.png"},
      {"transparent", clear, "clear.png"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const QStringList videos = clips(1);
    f.list.set_videos(videos);
    const QString path = dir.filePath(QLatin1String(c.file));
    ASSERT_TRUE(c.image.save(path)) << c.what;
    f.list.set_thumb(videos[0], path);
    const QImage shown = f.slot(0)->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(VideoList::THUMB_W, VideoList::THUMB_H)) << c.what;
    // Holds for all four cases, whether or not the file had transparency.
    EXPECT_FALSE(shown.hasAlphaChannel()) << c.what;
    // This picture has no coloured parts to look for, so only its opacity is checked.
    if (QLatin1String(c.file) == QLatin1String("clear.png")) {
      EXPECT_EQ(shown.pixelColor(46, 82).alpha(), 255);
      continue;
    }
    if (QLatin1String(c.file) == QLatin1String("exact.png")) {
      // Both sides are brought to the same format first, so the comparison comes down to the
      // pixels. The PNG file keeps them exactly.
      EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), exact) << "pixel for pixel";
      continue;
    }
    // Scaling and the JPEG case shift colours a little, so each channel may differ by up to 23.
    const auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
             std::abs(a.blue() - b.blue()) < 24;
    };
    // Rows 160 and 2 lie near the bottom and top of the slot. A wide picture fitted with its
    // proportions kept would leave borders there instead of its colours.
    EXPECT_TRUE(near(shown.pixelColor(2, 160), red)) << c.what << ": bottom left";
    EXPECT_TRUE(near(shown.pixelColor(89, 160), blue)) << c.what << ": bottom right";
    // Columns 40 and 52 lie on either side of the middle, so the line between red and blue must
    // fall between them.
    EXPECT_TRUE(near(shown.pixelColor(40, 100), red)) << c.what << ": left of the middle";
    EXPECT_TRUE(near(shown.pixelColor(52, 100), blue)) << c.what << ": right of the middle";
    EXPECT_TRUE(near(shown.pixelColor(46, 2), QColor(30, 200, 40))) << c.what << ": top";
    // Row 36 must still be green: the top quarter has to keep its share of the height after
    // stretching.
    EXPECT_TRUE(near(shown.pixelColor(46, 36), QColor(30, 200, 40))) << c.what << ": top quarter";
  }
}

TEST(VideoList, ShortNamesCountCodePoints) {
  struct Case {
    QString name;
    int limit;
    QString expected;
  };
  // A name of exactly 13 characters stays whole; with 14, the first 12 are kept and the ellipsis
  // makes 13. Only the last extension goes, so a.b.mp4 becomes a.b.
  const Case cases[] = {
      {QStringLiteral("/v/abcdefghijklm.mp4"), 13, QStringLiteral("abcdefghijklm")},
      {QStringLiteral("/v/abcdefghijklmn.mp4"), 13, QStringLiteral("abcdefghijkl…")},
      {QStringLiteral("a.b.mp4"), 13, QStringLiteral("a.b")},
      {QStringLiteral("semextensao"), 13, QStringLiteral("semextensao")},
      {QStringLiteral("C:/Vídeos/ação_açúcar_é.mov"), 13, QStringLiteral("ação_açúcar_é")},
      {QStringLiteral("C:/Vídeos/ação_açúcar_éé.mov"), 13, QStringLiteral("ação_açúcar_…")},
      // Emoji lie outside the 16-bit range: 14 code points but 16 UTF-16 units.
      {QStringLiteral("😀😀abcdefghijkl.mp4"), 13, QStringLiteral("😀😀abcdefghij…")},
      {QStringLiteral("😀😀abcdefghijk.mp4"), 13, QStringLiteral("😀😀abcdefghijk")},
      {QString(60, QLatin1Char('x')) + QStringLiteral(".mp4"), 52,
       QString(51, QLatin1Char('x')) + QStringLiteral("…")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoList::_short(c.name, c.limit), c.expected) << c.name.toStdString();
  }
  // Called without a limit, it shortens to 13 as well. toUcs4 counts code points, where size() on
  // the string would count UTF-16 units.
  EXPECT_EQ(VideoList::_short(QStringLiteral("/v/abcdefghijklmn.mp4")).toUcs4().size(), 13);
}

// The list as the videos card holds it.
struct InCard {
  // Must be declared before the list, whose parent is taken from the card's body.
  Card card{nullptr, QStringLiteral("Vídeos")};
  // Owned by its Qt parent inside the card, so it is not deleted here.
  VideoList* list = new VideoList(card.body());
  // `width` fixed: the section panel of the window is that wide, whatever the card asks for.
  explicit InCard(int height, int width = 0) {
    card.body_layout()->addWidget(list);
    if (width > 0) {
      card.setFixedWidth(width);
    }
    // Without a fixed width the card starts 500 pixels wide. A very small height, as the pictures
    // at the end use, leaves the size to the layout's minimum.
    card.resize(width > 0 ? width : 500, height);
  }
};

TEST(VideoList, AFullGridFitsTheWidthOfTheVideosCard) {
  test::use_dark_theme();
  InCard in(470, 470);
  in.list->set_videos(clips(VideoList::MAX_THUMBS));
  in.card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&in.card));
  // This count includes hidden cells, which is fine for a list loaded once: it has no earlier
  // cells waiting for reuse.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return in.list->findChildren<QFrame*>(QStringLiteral("videoCell")).size() ==
           VideoList::MAX_THUMBS;
  }));
  // Lets the layout place the last cells before anything is measured.
  QCoreApplication::processEvents();

  // Nothing sticks out of the card's padding, the long summary included.
  EXPECT_LE(in.list->geometry().right(), in.card.contentsRect().right());
  for (QPushButton* button : in.list->findChildren<QPushButton*>()) {
    // Maps the button's right edge into the list's coordinates, since the button need not be a
    // direct child of the list.
    EXPECT_LE(button->mapTo(in.list, QPoint(button->width(), 0)).x(), in.list->width());
  }
  // The four columns lie inside the grid's visible width, each thumbnail whole in its cell.
  auto* grid = in.list->findChild<QScrollArea*>(QStringLiteral("videoGrid"));
  const QList<QFrame*> cells = in.list->findChildren<QFrame*>(QStringLiteral("videoCell"));
  for (int column = 0; column < VideoList::COLS; ++column) {
    QFrame* cell = cells[column];
    // Measured against the viewport, which excludes the scroll bar, so a column hidden behind the
    // bar would fail.
    const int right = cell->mapTo(grid->viewport(), QPoint(cell->width(), 0)).x();
    EXPECT_LE(right, grid->viewport()->width()) << column;
    auto* slot = cell->findChild<QLabel*>(QStringLiteral("videoThumb"));
    EXPECT_EQ(slot->size(), QSize(VideoList::THUMB_W, VideoList::THUMB_H));
    // At least 3 pixels stay free on either side of the thumbnail. The next line subtracts 1 more
    // because right() is the last pixel inside.
    EXPECT_GE(slot->x(), 3) << column;
    EXPECT_LE(slot->geometry().right(), cell->width() - 1 - 3) << column;
  }
}

TEST(VideoList, AtTheSectionPanelsWidthTheGridKeepsItsHeightAndTheSummaryBreaksAtTheSeparator) {
  test::use_dark_theme();
  // A card taller than the list needs: the grid area keeps its height all the same.
  InCard in(700, 470);
  in.card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&in.card));
  auto* grid = in.list->findChild<QScrollArea*>(QStringLiteral("videoGrid"));
  auto* empty = in.list->findChild<QWidget*>(QStringLiteral("videoEmpty"));
  auto* summary = in.list->findChild<QLabel*>(QStringLiteral("videoSummary"));
  QCoreApplication::processEvents();
  // The placeholder is as tall as the grid measured below, so loading videos does not make the
  // area jump.
  EXPECT_EQ(empty->height(), 230);

  in.list->set_videos(clips(VideoList::MAX_THUMBS));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return in.list->findChildren<QFrame*>(QStringLiteral("videoCell")).size() ==
           VideoList::MAX_THUMBS;
  }));
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->height(), 230);
  // bottom() is the last row of the label, so adding 1 gives the first row below it and 8 more the
  // spacing.
  EXPECT_EQ(grid->y(), summary->geometry().bottom() + 1 + 8) << "8 px below the header";

  // Beside "Nenhum" and "Todos" the line takes two rows, broken after the "·" only.
  const QString text = summary->text();
  // The other spaces are no-break spaces. The single ordinary one is the only place where the
  // label may wrap.
  EXPECT_EQ(text.count(QLatin1Char(' ')), 1);
  EXPECT_EQ(text.indexOf(QLatin1Char(' ')), text.indexOf(QStringLiteral("·")) + 1);
  const QFontMetrics metrics(summary->font());
  // Two lines of text, with 2 pixels allowed for rounding; a third line would exceed this.
  EXPECT_LE(summary->height(), 2 * metrics.lineSpacing() + 2);
  // The part before the break must fit on one line, or the text would be cut off.
  EXPECT_LE(metrics.horizontalAdvance(text.left(text.indexOf(QLatin1Char(' ')))), summary->width());
  // The first button found must start to the right of the summary, so the two do not overlap.
  EXPECT_LE(summary->geometry().right(), in.list->findChild<QPushButton*>()->x());

  // Where the line fits, it is one line.
  InCard wide(700, 900);
  wide.list->set_videos(clips(VideoList::MAX_THUMBS));
  wide.card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide.card));
  QCoreApplication::processEvents();
  // Less than two line heights means that the text did not wrap at 900 pixels.
  EXPECT_LT(wide.list->findChild<QLabel*>(QStringLiteral("videoSummary"))->height(),
            2 * metrics.lineSpacing());
}

TEST(VideoList, Screenshots) {
  QTemporaryDir dir;
  test::use_dark_theme();
  {
    // As wide as the videos card of the window, as tall as its contents.
    InCard in(1, 470);
    const QStringList videos = {
        QStringLiteral("/v/tiktok_@ana/7301234567890123456.mp4"),
        QStringLiteral("/v/tiktok_@ana/receita_de_bolo.mp4"),
        QStringLiteral("/v/tiktok_@ana/a.mp4"),
        QStringLiteral("/v/tiktok_@ana/dança_na_praia.mov"),
        QStringLiteral("/v/tiktok_@bruno/clipe1.mkv"),
        QStringLiteral("/v/tiktok_@bruno/clipe2.mkv"),
        QStringLiteral("/v/tiktok_@bruno/sem_miniatura.webm"),
    };
    in.list->set_videos(videos);
    const QColor colours[][2] = {
        {QColor(230, 80, 60), QColor(40, 20, 90)},   {QColor(40, 160, 220), QColor(10, 40, 60)},
        {QColor(250, 200, 60), QColor(180, 60, 20)}, {QColor(90, 200, 120), QColor(20, 70, 50)},
        {QColor(200, 90, 210), QColor(40, 10, 60)},  {QColor(240, 240, 240), QColor(90, 90, 100)}};
    // Six of the seven videos get a picture; the last keeps its ellipsis, so the screenshot shows
    // both kinds of slot.
    for (int i = 0; i < 6; ++i) {
      in.list->set_thumb(videos[i], picture(dir.filePath(QStringLiteral("t%1.png").arg(i)),
                                            colours[i][0], colours[i][1]));
    }
    // Unticks the second video, so the picture contains a cleared box among ticked ones.
    in.list->findChildren<QCheckBox*>()[1]->click();
    EXPECT_FALSE(test::save_screenshot(in.card, QStringLiteral("videolist_grid")).isEmpty());
    // Position 5 marks the sixth video as skipped. With the calls below, jobs 2 and 7 stay
    // waiting, so the picture holds each state the batch can show.
    in.list->begin_batch(batch_of(videos, {5}));
    in.list->set_job_status(1, JobStatus::DONE);
    in.list->set_job_status(3, JobStatus::RUNNING);
    in.list->set_job_fraction(3, 0.62);
    in.list->set_job_status(4, JobStatus::FAILED, kInvalid);
    in.list->set_job_status(5, JobStatus::CANCELLED);
    EXPECT_FALSE(test::save_screenshot(in.card, QStringLiteral("videolist_status")).isEmpty());
  }
  {
    InCard in(1, 470);
    in.list->set_videos(clips(250));
    // The lines stop at 200 for 250 videos, so waiting for 250 would never succeed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return in.list->findChildren<QLabel*>(QStringLiteral("videoName")).size() == 200; }));
    EXPECT_FALSE(test::save_screenshot(in.card, QStringLiteral("videolist_plain")).isEmpty());
    // The batch covers all 250 videos, including the 50 that have no line. The first three jobs
    // get states because their lines are at the top of the picture.
    in.list->begin_batch(batch_of(clips(250)));
    in.list->set_job_status(1, JobStatus::DONE);
    in.list->set_job_status(2, JobStatus::FAILED, kInvalid);
    in.list->set_job_status(3, JobStatus::RUNNING);
    in.list->set_job_fraction(3, 0.3);
    EXPECT_FALSE(
        test::save_screenshot(in.card, QStringLiteral("videolist_plain_status")).isEmpty());
  }
  {
    // No list is ever loaded here, so the picture shows the placeholder.
    InCard in(1, 470);
    EXPECT_FALSE(test::save_screenshot(in.card, QStringLiteral("videolist_empty")).isEmpty());
  }
}

}  // namespace
}  // namespace cadrilumen::ui
