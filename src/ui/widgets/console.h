// The two widgets that report what the window is doing: LogConsole, the program's timestamped,
// colour-coded log, and ProgressPanel, a batch at a glance (status, counter, bar, current file,
// time left). Both only display; the event pump and the sections write them on the UI thread.
#pragma once

#include <QFrame>
#include <QString>
#include <QTime>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace cadrilumen::ui {

// The log levels and the colour token each is written in, in this order.
struct LevelColor {
  QLatin1String level;
  QLatin1String color;
};
extern const std::array<LevelColor, 5> LEVEL_COLORS;

// A read-only log, "Console" with a "Limpar" button over the text area. Lines are never
// dropped; the log grows until cleared.
class LogConsole : public QFrame {
  Q_OBJECT

 public:
  // The local time of a line; tests pass a fixed one.
  using Clock = std::function<QTime()>;

  explicit LogConsole(QWidget* parent, int text_height = 150, Clock clock = {});

  // Appends `text` (several lines when it holds line breaks; only the first gets the time) in
  // the colour of `level`, the time prefix in the "info" colour, and scrolls to the end. A level
  // that is not one of LEVEL_COLORS writes in the "info" colour.
  void write(const QString& text, const QString& level = QStringLiteral("info"));
  // Empties the log.
  void clear();

  // The whole log as plain text, one line per written line.
  QString text() const;
  // The text area, for the window's layout and for tests.
  QPlainTextEdit* text_area() const { return text_; }

 private:
  Clock clock_;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* clear_button_ = nullptr;
};

// A batch at a glance. Idle: "Pronto para começar" and an empty counter.
class ProgressPanel : public QFrame {
  Q_OBJECT

 public:
  // A monotonic clock in seconds; tests pass their own.
  using Clock = std::function<double()>;

  explicit ProgressPanel(QWidget* parent, Clock clock = {});

  // A batch of `total` jobs starts: the start instant is taken, the bar empties.
  void begin(int total);
  // Job number `index` (1-based position in the job list) named `name` has started, or has
  // ended: the current line lists every file rendering now ("[2] a.mp4 · [3] b.mp4").
  void job_started(int index, const QString& name);
  void job_ended(int index);
  // `overall` is the batch fraction (clamped into 0..1 on the bar), `finished` the jobs ended
  // so far; the time-left estimate is recomputed here only.
  void set_progress(double overall, int finished);
  // The batch's queue was paused (title "Pausado") or resumed; the counts and bar stay.
  void set_paused(bool paused);
  // The batch ended: full bar coloured by the outcome, counts and the total time (seconds).
  void finish(int done, int failed, int cancelled, double elapsed);
  // Back to the idle look.
  void reset();

  // The display elements, for the window's layout, the tour and tests.
  QLabel* status_label() const { return status_; }
  QLabel* counter_label() const { return counter_; }
  QLabel* current_label() const { return current_; }
  QLabel* estimate_label() const { return estimate_; }
  QProgressBar* bar() const { return bar_; }
  // "running" (accent), "ok", "warn" or "error": the status of the bar's fill and status text.
  QString bar_status() const;

 private:
  void _show_status(const QString& text, const QString& status);
  void _show_running();

  Clock clock_;
  std::optional<double> started_;
  int total_ = 0;
  int finished_ = 0;
  std::map<int, QString> running_;  // index -> name of each file rendering now
  QLabel* status_ = nullptr;
  QLabel* counter_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* current_ = nullptr;
  QLabel* estimate_ = nullptr;
};

}  // namespace cadrilumen::ui
