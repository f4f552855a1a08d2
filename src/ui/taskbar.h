// The batch's progress on the window's taskbar button (Windows: ITaskbarList3). Elsewhere the
// desktop has no such place and the default one does nothing; tests put a recording fake in.
#pragma once

#include <memory>

class QWidget;

namespace cadrilumen::ui {

class TaskbarProgress {
 public:
  // What the button shows: nothing, a bar in the normal, paused or error colour.
  enum class State { None, Normal, Paused, Error };

  virtual ~TaskbarProgress() = default;
  virtual void set_state(State state) = 0;
  // The bar's fill, 0..1 (clamped); kept across state changes.
  virtual void set_fraction(double fraction) = 0;
};

// The platform's taskbar progress of the window that holds `widget`: on Windows its taskbar
// button's, elsewhere one that does nothing. `widget` must outlive it.
std::unique_ptr<TaskbarProgress> platform_taskbar(QWidget* widget);

}  // namespace cadrilumen::ui
