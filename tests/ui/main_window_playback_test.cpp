// The live preview of a run, offscreen with the real ffmpeg: the clip follows the batch's
// completions and stops after the last video, the sample still returns at the end, the tick box
// stops it at once; one extraction at a time; the enlarged preview opened once and raised.
#include "ui/main_window.h"
#include "window_probe.h"

#include "fixtures.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/preview_window.h"
#include "ui/widgets/videolist.h"
#include "ui/window_timing.h"
#include "window_checks.h"
#include "window_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace cadrilumen::ui {
namespace {

// The window with a record of the clips it was handed while the batch ran.
class RecordingWindow : public MainWindow {
 public:
  RecordingWindow() {
    connect(test::probe(*this).run().get(), &RunController::clipReady, this,
            [this](const PreviewClip& clip) {
              if (clip.name != QLatin1String("__ref__") && _running()) {
                played.append(clip.name);
              }
            });
    connect(test::probe(*this).run().get(), &RunController::jobFinished, this,
            [this](const JobFinished&) { finished += 1; });
    // Connected after the window's own handler: what the batch's end left behind.
    connect(test::probe(*this).run().get(), &RunController::batchFinished, this,
            [this](const BatchFinished&) {
              clip_at_end = test::probe(*this).clip();
              timer_at_end = test::probe(*this).clip_after() != nullptr &&
                             test::probe(*this).clip_after()->isActive();
            });
  }
  QStringList played;
  int finished = 0;
  QStringList clip_at_end{QStringLiteral("unset")};
  bool timer_at_end = true;
};

class MainWindowPlaybackTest : public test::WindowFixture<RecordingWindow> {
 protected:
  // ffmpeg and ffprobe of the system; every render waits `delay` seconds first, so a video's
  // clip is extracted well before its render ends.
  QString slow_render_tools(double delay) {
    const QString dir = path(QStringLiteral("tools"));
    fixtures::FakeTool()
        .when({QStringLiteral("-progress")})
        .sleep(delay)
        .exec(fixtures::system_ffmpeg())
        .otherwise()
        .exec(fixtures::system_ffmpeg())
        .install(dir, QStringLiteral("ffmpeg"));
    fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(dir, QStringLiteral("ffprobe"));
    return dir;
  }

  RecordingWindow& open(const QString& tools) {
    AppSettings s;
    s.ffmpeg_dir = tools;
    s.output_dir = path(QStringLiteral("saida"));
    s.session_folder = false;
    s.encoder = QStringLiteral("libx264");
    s.workers = 1;
    s.template_path = fixtures::make_frame_png(path(QStringLiteral("moldura.png")), 360, 640,
                                               QRect(30, 100, 300, 420));
    save(s);
    window_ = std::make_unique<RecordingWindow>();
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(test::encoder_test_done(*window_));
    return *window_;
  }

  // Three clips loaded, and the sample still of the first shown.
  QStringList load_three(MainWindow& w) {
    fixtures::ClipOptions clip;
    clip.width = 180;
    clip.height = 320;
    clip.seconds = 1.0;
    QStringList clips;
    for (int i = 1; i <= 3; ++i) {
      clips.append(fixtures::make_clip(path(QStringLiteral("entrada/v%1.mp4").arg(i)), clip));
    }
    test::load_folder(w, path(QStringLiteral("entrada")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::probe(w).sample_frame().has_value(); }, 20000));
    return clips;
  }
};

TEST_F(MainWindowPlaybackTest, TheClipsOfTheThreeVideosPlayInTurnAndTheStillReturns) {
  RecordingWindow& w = open(slow_render_tools(1.5));
  const QStringList clips = load_three(w);
  const std::optional<QString> still = test::probe(w).sample_frame();
  w._start();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  EXPECT_EQ(test::probe(w).preview_seq(), clips);
  EXPECT_EQ(test::probe(w).restore_frame(), still);

  // The first video's clip plays and its frames cycle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::probe(w).clip().isEmpty(); }, 30000));
  EXPECT_EQ(test::probe(w).clip().size(), CLIP_FRAMES);
  const QString folder = MainWindow::_clip_folder(clips.at(0));
  for (const QString& frame : test::probe(w).clip()) {
    EXPECT_EQ(QFileInfo(frame).path(), folder);
  }
  EXPECT_TRUE(folder.startsWith(QDir(config_.path()).filePath(QStringLiteral("clips/c"))));
  const int ticks = test::probe(w).clip_i();
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::probe(w).clip_i() >= ticks + 3; }, 5000));
  EXPECT_TRUE(test::probe(w).clip_after()->isActive());

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w._running() && test::probe(w).btn_start()->isEnabled(); }, 120000));
  EXPECT_EQ(w.played, (QStringList{QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4"),
                                   QStringLiteral("v3.mp4")}));
  EXPECT_EQ(w.finished, 3);
  // Stopped after the third completion, nothing pending at the end.
  EXPECT_TRUE(w.clip_at_end.isEmpty());
  EXPECT_FALSE(w.timer_at_end);
  EXPECT_TRUE(test::probe(w).preview_seq().isEmpty());
  EXPECT_FALSE(test::probe(w).clip_busy().load());
  // Each video kept its own folder.
  EXPECT_NE(MainWindow::_clip_folder(clips.at(1)), folder);
  EXPECT_EQ(MainWindow::_clip_folder(clips.at(0)), folder);
}

TEST_F(MainWindowPlaybackTest, TheTickBoxOffStopsTheClipAtOnceAndLaterClipsAreNotPlayed) {
  RecordingWindow& w = open(slow_render_tools(3));
  load_three(w);
  w._start();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::probe(w).clip().isEmpty(); }, 30000));

  test::config_controls(w).live->click();
  EXPECT_FALSE(test::probe(w).live_preview());
  EXPECT_TRUE(test::probe(w).clip().isEmpty());
  EXPECT_FALSE(test::probe(w).clip_after()->isActive());
  EXPECT_FALSE(test::saved_settings(w).live_preview);
  const int ticks = test::probe(w).clip_i();

  // A clip handed over now is not played, and the next completion asks for none.
  w._play_clip(QStringList{path(QStringLiteral("x.jpg"))});
  EXPECT_TRUE(test::probe(w).clip().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.finished >= 1; }, 60000));
  EXPECT_FALSE(test::probe(w).clip_busy().load());
  EXPECT_TRUE(test::probe(w).clip().isEmpty());
  EXPECT_EQ(test::probe(w).clip_i(), ticks);
  EXPECT_EQ(w.played.size(), 1);
  test::answer_next_box(QMessageBox::Yes);
  w._cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w._running(); }, 30000));
}

TEST_F(MainWindowPlaybackTest, OneExtractionAtATimeAndNoneForAMissingVideoOrWithoutTheFeature) {
  RecordingWindow& w = open(QFileInfo(fixtures::system_ffmpeg()).path());
  const QStringList clips = load_three(w);
  const auto started = [&] {
    return !test::probe(w).clip_worker().idle() || test::probe(w).clip_busy().load();
  };
  test::probe(w).clip_worker().wait_idle();

  // A busy extraction: the request is dropped.
  test::probe(w).clip_busy().store(true);
  w._queue_preview_frame(clips.at(0));
  EXPECT_TRUE(test::probe(w).clip_worker().idle());
  test::probe(w).clip_busy().store(false);

  w._queue_preview_frame(path(QStringLiteral("entrada/sumiu.mp4")));
  EXPECT_FALSE(started());
  test::config_controls(w).live->click();
  w._queue_preview_frame(clips.at(0));
  EXPECT_FALSE(started());
  test::config_controls(w).live->click();

  // One extraction: its clip is queued (and ignored by the pump outside a batch).
  w._queue_preview_frame(clips.at(1));
  EXPECT_TRUE(test::probe(w).clip_busy().load());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::probe(w).clip_busy().load(); }, 30000));
  const QDir folder(MainWindow::_clip_folder(clips.at(1)));
  EXPECT_EQ(folder.entryList({QStringLiteral("f_*.jpg")}, QDir::Files).size(), CLIP_FRAMES);
  EXPECT_TRUE(w.played.isEmpty());
  EXPECT_TRUE(test::probe(w).clip().isEmpty());
}

TEST_F(MainWindowPlaybackTest, AmpliarOpensOneWindowRaisedAgainAndANewOneAfterClosing) {
  RecordingWindow& w = open(test::fake_ffmpeg_tools(path(QStringLiteral("tools"))));
  const auto windows = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      count += qobject_cast<PreviewWindow*>(widget) != nullptr && widget->isVisible();
    }
    return count;
  };
  auto* expand = test::probe(w).preview()->findChild<QPushButton*>();
  ASSERT_NE(expand, nullptr);
  expand->click();
  auto* first = qobject_cast<PreviewWindow*>(test::probe(w).preview_win().data());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  ASSERT_TRUE(test::previews_settled(w));
  EXPECT_FALSE(first->info().isEmpty());  // filled by the sync
  w._open_preview_window();
  EXPECT_EQ(test::probe(w).preview_win().data(), first);
  EXPECT_EQ(windows(), 1);

  // A drag in the enlarged window reaches the sliders.
  first->canvas->set_rect(Rect{10, 20, 200, 300});
  w._on_enlarged_rect_drag(Rect{10, 20, 200, 300});
  EXPECT_EQ(test::frame_section(w)._current_rect().w, 200);

  first->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::probe(w).preview_win().isNull(); }, 5000));
  w._open_preview_window();
  ASSERT_FALSE(test::probe(w).preview_win().isNull());
  EXPECT_NE(test::probe(w).preview_win().data(), nullptr);
  EXPECT_EQ(windows(), 1);
}

}  // namespace
}  // namespace cadrilumen::ui
