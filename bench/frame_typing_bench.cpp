// Typing into a field of a built-in frame in the whole main window: ten characters, one every
// 90 ms as a quick typist gives them, then the pause after which the frame is drawn again and
// applied (analysis, preview). The figures are the UI thread's stalls, the largest gaps between
// the ticks of a 10 ms timer: while typing (first key to 300 ms after the last, before the
// redraw is due) and over the whole session, until the redrawn frame is in the preview.
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "stall_meter.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/framelib.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace cadrilumen;

// The first text entry of the library's field editors.
QLineEdit* field_entry(ui::FrameLibrary& library) {
  for (QLineEdit* entry : library.findChildren<QLineEdit*>()) {
    if (entry->isVisible()) {
      return entry;
    }
  }
  return nullptr;
}

void type_into_library_field(benchmark::State& state) {
  const QTemporaryDir appdata;
  qputenv("APPDATA", appdata.path().toUtf8());
  marcar_visto();
  theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  auto window = std::make_unique<ui::MainWindow>();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) {
    state.SkipWithError("the window was never shown");
    return;
  }
  window->_show_section(QStringLiteral("moldura"));
  ui::FrameLibrary& library = *test::frame_controls(*window).library;
  library.select(library::TEMPLATES.front().id);
  if (!QTest::qWaitFor([&] { return !test::frame_controls(*window).frame->get().isEmpty(); },
                       20000)) {
    state.SkipWithError("the first recipe was never drawn");
    return;
  }
  QLineEdit* entry = field_entry(library);
  if (entry == nullptr) {
    state.SkipWithError("no text field in the first recipe");
    return;
  }
  entry->setFocus();

  std::vector<double> stalls;
  std::vector<double> typing_stalls;
  int round = 0;
  for (auto _ : state) {
    const QString applied = test::frame_controls(*window).frame->get();
    QElapsedTimer clock;
    clock.start();
    bench::StallMeter meter;
    const QString typed = QStringLiteral("abcdefghij");
    for (int i = 0; i < typed.size(); ++i) {
      QTest::keyClick(entry, typed.at(i).toLatin1());
      const qint64 next = clock.elapsed() + (i + 1 < typed.size() ? 90 : 300);
      while (clock.elapsed() < next) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
    }
    const double worst_typing = meter.worst_ms();
    // The redrawn frame (a new file for the new values) reaches the frame row, then the preview.
    if (!QTest::qWaitFor([&] { return test::frame_controls(*window).frame->get() != applied; },
                         20000)) {
      state.SkipWithError("the typed values were never drawn");
      return;
    }
    const qint64 settle = clock.elapsed() + 100;
    while (clock.elapsed() < settle) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    stalls.push_back(meter.worst_ms());
    typing_stalls.push_back(worst_typing);
    state.SetIterationTime(double(clock.elapsed()) / 1000.0);
    // Back to a text of the same length for the next round.
    entry->selectAll();
    QTest::keyClicks(entry, QStringLiteral("r%1").arg(++round));
    QTest::qWait(600);
  }
  state.counters["typing_worst_stall_ms"] =
      *std::max_element(typing_stalls.begin(), typing_stalls.end());
  state.counters["session_worst_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
  std::sort(stalls.begin(), stalls.end());
  state.counters["session_median_stall_ms"] = stalls[stalls.size() / 2];
}

BENCHMARK(type_into_library_field)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
