#include "ui/taskbar.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shobjidl.h>
#endif

namespace cadrilumen::ui {

namespace {

class NoTaskbar : public TaskbarProgress {
 public:
  void set_state(State /*state*/) override {}
  void set_fraction(double /*fraction*/) override {}
};

#ifdef Q_OS_WIN

// The steps the button's bar is given in: fine enough for a 4K-wide taskbar.
constexpr ULONGLONG STEPS = 1000;

class WindowsTaskbar : public TaskbarProgress {
 public:
  explicit WindowsTaskbar(QWidget* window) : window_(window) {
    // The UI thread's COM apartment is Qt's (OleInitialize at start); this only adds a use.
    initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    void* list = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList3, &list))) {
      list_ = static_cast<ITaskbarList3*>(list);
      if (FAILED(list_->HrInit())) {
        list_->Release();
        list_ = nullptr;
      }
    }
  }
  // The button goes with the window, and its bar with it.
  ~WindowsTaskbar() override {
    if (list_ != nullptr) {
      list_->Release();
    }
    if (initialised_) {
      CoUninitialize();
    }
  }
  WindowsTaskbar(const WindowsTaskbar&) = delete;
  WindowsTaskbar& operator=(const WindowsTaskbar&) = delete;

  void set_state(State state) override {
    state_ = state;
    _apply();
  }
  void set_fraction(double fraction) override {
    fraction_ = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    _apply();
  }

 private:
  HWND _hwnd() const { return reinterpret_cast<HWND>(window_->window()->winId()); }

  void _apply() {
    if (list_ == nullptr) {
      return;
    }
    const HWND hwnd = _hwnd();
    switch (state_) {
      case State::None:
        list_->SetProgressState(hwnd, TBPF_NOPROGRESS);
        return;
      case State::Normal:
        list_->SetProgressState(hwnd, TBPF_NORMAL);
        break;
      case State::Paused:
        list_->SetProgressState(hwnd, TBPF_PAUSED);
        break;
      case State::Error:
        list_->SetProgressState(hwnd, TBPF_ERROR);
        break;
    }
    list_->SetProgressValue(hwnd, static_cast<ULONGLONG>(std::lround(fraction_ * STEPS)), STEPS);
  }

  QWidget* window_;
  ITaskbarList3* list_ = nullptr;
  bool initialised_ = false;
  State state_ = State::None;
  double fraction_ = 0.0;
};

#endif

}  // namespace

std::unique_ptr<TaskbarProgress> platform_taskbar(QWidget* widget) {
#ifdef Q_OS_WIN
  if (widget != nullptr) {
    return std::make_unique<WindowsTaskbar>(widget);
  }
#else
  (void)widget;
#endif
  return std::make_unique<NoTaskbar>();
}

}  // namespace cadrilumen::ui
