// What the window tests and benchmarks read of the main window beyond its sections (header only;
// link cl_ui): the shell's widgets, found by object name as in the running program, and the
// state of a run and its preview, which only the window holds. The sections themselves are
// reached as the user reaches them (section_controls.h).
#pragma once

#include "ui/drop_outline.h"
#include "ui/main_window.h"
#include "ui/run_outcome.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/sidebar.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QTest>

namespace cadrilumen::test {

// `probe(window).console()` is the window's console, and so on for each member below.
struct WindowProbe {
  ui::MainWindow& w;

  template <class T>
  T* widget(const char* name) const {
    return w.findChild<T*>(QString::fromLatin1(name));
  }

  // The shell's widgets.
  ui::Sidebar* sidebar() const { return widget<ui::Sidebar>("sidebar"); }
  QLabel* titulo_secao() const { return widget<QLabel>("section_title"); }
  QLabel* ffmpeg_label() const { return widget<QLabel>("ffmpeg_status"); }
  QScrollArea* section_panel() const { return widget<QScrollArea>("section_panel"); }
  ui::LogConsole* console() const { return widget<ui::LogConsole>("console"); }
  QWidget* console_wrap() const { return widget<QWidget>("console_wrap"); }
  QPushButton* console_toggle() const { return widget<QPushButton>("console_toggle"); }
  ui::ProgressPanel* progress() const { return widget<ui::ProgressPanel>("progress_panel"); }
  ui::RunOutcome* run_outcome() const { return widget<ui::RunOutcome>("run_outcome"); }
  ui::DropOutline* drop_outline() const { return widget<ui::DropOutline>("dropOutline"); }
  QScrollArea* work_scroll() const { return widget<QScrollArea>("work_scroll"); }
  // The main preview (the work column's one canvas), not the enlarged one's.
  ui::PreviewCanvas* preview() const { return work_scroll()->findChild<ui::PreviewCanvas*>(); }
  QPushButton* btn_start() const { return widget<QPushButton>("run_start"); }
  QPushButton* btn_pause() const { return widget<QPushButton>("run_pause"); }
  QPushButton* btn_cancel() const { return widget<QPushButton>("run_cancel"); }

  // The window's own state.
  auto& run() const { return w.run_; }
  auto& settings() const { return w.settings_; }
  auto& settings_writer() const { return w.settings_writer_; }
  auto& closing() const { return w.closing_; }
  auto& starting() const { return w.starting_; }
  auto& restore_frame() const { return w.restore_frame_; }
  auto& secoes() const { return w.shell_.secoes; }
  auto& sample_frame() const { return w.live_.sample_frame; }
  auto& clip() const { return w.live_.clip; }
  auto& clip_i() const { return w.live_.clip_i; }
  auto& clip_busy() const { return w.live_.clip_busy; }
  auto& clip_after() const { return w.live_.clip_after; }
  auto& clip_worker() const { return w.live_.clip_worker; }
  auto& preview_seq() const { return w.live_.preview_seq; }
  auto& preview_i() const { return w.live_.preview_i; }
  auto& live_preview() const { return w.live_.live_preview; }
  auto& preview_win() const { return w.live_.preview_win; }
};

inline WindowProbe probe(ui::MainWindow& window) {
  return {window};
}
// A check that only reads reaches a const window the same way.
inline WindowProbe probe(const ui::MainWindow& window) {
  return {const_cast<ui::MainWindow&>(window)};
}

// Returns once the start under way is over: its planning done off the UI thread, its questions
// answered, the batch begun if it was to; false when that takes longer than `ms`.
inline bool start_over(const ui::MainWindow& window, int ms = 120000) {
  return QTest::qWaitFor([&window] { return !probe(window).starting(); }, ms);
}

}  // namespace cadrilumen::test
