// Fakes of the end-of-batch notifier and the taskbar progress that record what the user would
// have been shown (header only).
#pragma once

#include "ui/notifier.h"
#include "ui/taskbar.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace cadrilumen::test {

struct Notice {
  QWidget* window;
  QString title;
  QString text;
  ui::Outcome outcome;
};

class FakeNotifier : public ui::Notifier {
 public:
  explicit FakeNotifier(std::vector<Notice>& seen) : seen_(seen) {}
  void notify(QWidget* window, const QString& title, const QString& text,
              ui::Outcome outcome) override {
    seen_.push_back({window, title, text, outcome});
  }

 private:
  std::vector<Notice>& seen_;
};

// What the taskbar button would show after each call: its state and its fill.
struct Shown {
  ui::TaskbarProgress::State state;
  double fraction;
  bool operator==(const Shown&) const = default;
};

class FakeTaskbar : public ui::TaskbarProgress {
 public:
  explicit FakeTaskbar(std::vector<Shown>& seen) : seen_(seen) {}
  void set_state(State state) override {
    state_ = state;
    seen_.push_back({state_, fraction_});
  }
  void set_fraction(double fraction) override {
    fraction_ = fraction;
    seen_.push_back({state_, fraction_});
  }

 private:
  std::vector<Shown>& seen_;
  State state_ = State::None;
  double fraction_ = 0.0;
};

}  // namespace cadrilumen::test
