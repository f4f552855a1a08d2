// How free the UI thread stays around the video list and the frame library panel. The stall
// figure is the largest gap between the ticks of a 10 ms timer on the UI thread: typing into a
// library field (the frame redrawn on the panel's worker) and filling the video grid.
#include "stall_meter.h"
#include "theme/theme.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/videolist.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

using cadrilumen::bench::StallMeter;
using cadrilumen::ui::FrameLibrary;
using cadrilumen::ui::VideoList;

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

void dark_theme() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (app->styleSheet().isEmpty()) {
      cadrilumen::theme::apply(*app);
    }
  }
}

// Runs the event loop for `ms` milliseconds.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` holds (checked every millisecond), at most `limit_ms`.
template <typename Done>
bool spin_until(Done done, int limit_ms = 30'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms)
      return false;
    spin(1);
  }
  return true;
}

void type_character(QWidget* entry, char c) {
  const QString text(QLatin1Char{c});
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
  QCoreApplication::sendEvent(entry, &press);
  QCoreApplication::sendEvent(entry, &release);
}

// Ten characters typed into the headline field of a library frame, `range(0)` ms apart, until
// the redrawn frame has been applied. Counter stall_ms: the worst tick gap of any run.
void BM_LibraryTypingStall(benchmark::State& state) {
  dark_theme();
  const int spacing = static_cast<int>(state.range(0));
  int applied = 0;
  FrameLibrary lib(nullptr, scratch().filePath(QStringLiteral("libthumbs")));
  QObject::connect(&lib, &FrameLibrary::applied, &lib, [&] { ++applied; });
  lib.show();
  lib.select(QStringLiteral("manchete"));
  spin_until([&] { return applied == 1; });
  spin(1000);  // the gallery pass of the first start
  auto* entry = lib.findChild<QLineEdit*>(QStringLiteral("libraryEntry"));
  double worst = 0;
  for (auto _ : state) {
    const int before = applied;
    StallMeter meter;
    for (int k = 0; k < 10; ++k) {
      type_character(entry, static_cast<char>('a' + k));
      spin(spacing);
    }
    spin_until([&] { return applied > before; });
    spin(50);
    worst = std::max(worst, meter.worst_ms());
  }
  state.counters["stall_ms"] = worst;
}
BENCHMARK(BM_LibraryTypingStall)
    ->Arg(120)  // quick typing: one redraw after the last key
    ->Arg(400)  // slow typing: a redraw after every key, while the next one is typed
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same meter over an idle event loop for as long as a typing run: what the machine itself
// adds to the figures above (a loaded machine delays timer ticks whatever the UI thread does).
void BM_IdleLoopStall(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    StallMeter meter;
    spin(1600);
    worst = std::max(worst, meter.worst_ms());
  }
  state.counters["stall_ms"] = worst;
}
BENCHMARK(BM_IdleLoopStall)->Iterations(3)->Unit(benchmark::kMillisecond);

QStringList clip_names(int count) {
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths.append(QStringLiteral("/videos/perfil/clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
  }
  return paths;
}

QString thumbnail_file() {
  static const QString path = [] {
    QImage thumb(132, 234, QImage::Format_RGB32);
    for (int y = 0; y < thumb.height(); ++y) {
      for (int x = 0; x < thumb.width(); ++x) {
        thumb.setPixel(x, y, qRgb(x * 2, y, (x * y) % 256));
      }
    }
    const QString file = scratch().filePath(QStringLiteral("thumb.jpg"));
    thumb.save(file);
    return file;
  }();
  return path;
}

// A full grid of 120 videos built, then its thumbnails arriving one per event-loop turn, as the
// event pump hands them over. Counters: rebuild_ms, the time of set_videos alone (one piece of
// UI-thread work); stall_ms, the worst tick gap over the whole fill; set_thumb_max_ms and
// set_thumb_mean_ms, one set_thumb call.
void BM_VideoGridFill(benchmark::State& state) {
  dark_theme();
  VideoList list;
  list.resize(480, 420);
  list.show();
  spin(50);
  const QStringList videos = clip_names(VideoList::MAX_THUMBS);
  const QString thumb = thumbnail_file();
  double worst = 0;
  double rebuild = 0;
  double call_worst = 0;  // one set_thumb call
  double call_total = 0;
  for (auto _ : state) {
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    list.set_videos(videos);
    rebuild = std::max(rebuild, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    for (const QString& video : videos) {
      QTimer::singleShot(0, &list, [&list, &call_worst, &call_total, video, thumb] {
        QElapsedTimer call;
        call.start();
        list.set_thumb(video, thumb);
        const double ms = static_cast<double>(call.nsecsElapsed()) / 1e6;
        call_worst = std::max(call_worst, ms);
        call_total += ms;
      });
      spin(1);
    }
    spin(20);
    worst = std::max(worst, meter.worst_ms());
  }
  state.counters["rebuild_ms"] = rebuild;
  state.counters["stall_ms"] = worst;
  state.counters["set_thumb_max_ms"] = call_worst;
  state.counters["set_thumb_mean_ms"] =
      call_total / static_cast<double>(state.iterations() * videos.size());
}
BENCHMARK(BM_VideoGridFill)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
