// What the window tests and benchmarks read of the main window beyond its sections: the shell's
// widgets and the state of a run and its preview (header only; link cl_ui). The sections
// themselves are reached as the user reaches them (section_controls.h).
#pragma once

#include "ui/main_window.h"

namespace cadrilumen::test {

// `probe(window).console()` is the window's console, and so on for each member below.
struct WindowProbe {
  ui::MainWindow& w;

  auto& console() const { return w.shell_.console; }
  auto& run() const { return w.run_; }
  auto& preview() const { return w.shell_.preview; }
  auto& btn_start() const { return w.shell_.btn_start; }
  auto& sidebar() const { return w.shell_.sidebar; }
  auto& console_toggle() const { return w.shell_.console_toggle; }
  auto& btn_pause() const { return w.shell_.btn_pause; }
  auto& settings() const { return w.settings_; }
  auto& ffmpeg_label() const { return w.shell_.ffmpeg_label; }
  auto& sample_frame() const { return w.live_.sample_frame; }
  auto& titulo_secao() const { return w.shell_.titulo_secao; }
  auto& progress() const { return w.shell_.progress; }
  auto& clip() const { return w.live_.clip; }
  auto& preview_win() const { return w.live_.preview_win; }
  auto& drop_outline() const { return w.shell_.drop_outline; }
  auto& clip_busy() const { return w.live_.clip_busy; }
  auto& btn_cancel() const { return w.shell_.btn_cancel; }
  auto& run_outcome() const { return w.shell_.run_outcome; }
  auto& secoes() const { return w.shell_.secoes; }
  auto& preview_seq() const { return w.live_.preview_seq; }
  auto& clip_i() const { return w.live_.clip_i; }
  auto& section_panel() const { return w.shell_.section_panel; }
  auto& restore_frame() const { return w.restore_frame_; }
  auto& live_preview() const { return w.live_.live_preview; }
  auto& closing() const { return w.closing_; }
  auto& clip_worker() const { return w.live_.clip_worker; }
  auto& clip_after() const { return w.live_.clip_after; }
  auto& console_wrap() const { return w.shell_.console_wrap; }
  auto& work_scroll() const { return w.shell_.work_scroll; }
  auto& settings_writer() const { return w.settings_writer_; }
  auto& preview_i() const { return w.live_.preview_i; }
};

inline WindowProbe probe(ui::MainWindow& window) {
  return {window};
}
// A check that only reads reaches a const window the same way.
inline WindowProbe probe(const ui::MainWindow& window) {
  return {const_cast<ui::MainWindow&>(window)};
}

}  // namespace cadrilumen::test
