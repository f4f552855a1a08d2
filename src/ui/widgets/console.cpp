/*
 * Builds two panels and keeps their contents current: a log whose entries are appended to a text
 * document, and a batch display that rewrites its labels and bar on each call. The log puts a time
 * prefix before each entry and takes the entry's colour from a table of levels. In the batch
 * display, begin stores the start instant and the total that later progress calls measure against,
 * and finish replaces the running texts with the outcome. Its colours travel as a "status"
 * property on the label and the bar, which the style sheet reads once the widget is repolished.
 * Both panels take an optional clock and fall back to a real one.
 */
#include "ui/widgets/console.h"

#include "core/log_text.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace cadrilumen::ui {

// The first entry doubles as the fallback of level_format, so "info" has to stay at the front.
const std::array<LevelColor, 5> LEVEL_COLORS = {{
    {QLatin1String("info"), theme::TEXT_2},
    {QLatin1String("ok"), theme::SUCCESS},
    {QLatin1String("warn"), theme::WARN},
    {QLatin1String("error"), theme::DANGER},
    {QLatin1String("accent"), theme::ACCENT_2},
}};

namespace {

// The text style of `level`; unknown levels take the "info" one.
QTextCharFormat level_format(const QString& level) {
  QLatin1String color = LEVEL_COLORS.front().color;
  for (const LevelColor& entry : LEVEL_COLORS) {
    // The comparison is case-sensitive: "WARN" matches no entry and keeps the fallback colour.
    if (level == entry.level) {
      color = entry.color;
    }
  }
  QTextCharFormat format;
  format.setForeground(QColor(color));
  return format;
}

// The epoch of this clock is arbitrary, so only differences between two readings mean anything;
// changes to the system time do not disturb them.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The property has to be set before the repolish, because a style sheet does not re-evaluate its
// property selectors when a dynamic property changes.
void set_status_property(QWidget* widget, const QString& status) {
  widget->setProperty("status", status);
  theme::repolish(widget);
}

// Bar positions: a fraction in thousandths.
constexpr int BAR_RANGE = 1000;

}  // namespace

// ---- LogConsole -------------------------------------------------------------------------------

LogConsole::LogConsole(QWidget* parent, int text_height, Clock clock)
    : QFrame(parent), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("console"));
  // Calling an empty std::function throws, so a missing clock is replaced here, before write can
  // use it.
  if (!clock_) {
    clock_ = [] { return QTime::currentTime(); };
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN);
  layout->setSpacing(theme::GAP);

  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Console"), this);
  theme::set_role(heading, theme::Role::Heading);
  head->addWidget(heading, 1);
  clear_button_ = new QPushButton(QStringLiteral("Limpar"), this);
  clear_button_->setObjectName(QStringLiteral("console_clear"));
  clear_button_->setFixedSize(64, 24);
  clear_button_->setCursor(Qt::PointingHandCursor);
  head->addWidget(clear_button_);
  layout->addLayout(head);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("console_text"));
  // Read-only stops the user's typing only; write still edits the document through its own cursor.
  text_->setReadOnly(true);
  text_->setFixedHeight(text_height);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setWordWrapMode(QTextOption::WordWrap);
  // Otherwise every appended entry would also be recorded in the undo history.
  text_->setUndoRedoEnabled(false);
  text_->setAccessibleName(QStringLiteral("Console"));
  layout->addWidget(text_);

  connect(clear_button_, &QPushButton::clicked, this, [this] { clear(); });
}

void LogConsole::write(const QString& text, const QString& level) {
  static const QTextCharFormat info = level_format(QStringLiteral("info"));
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A separate cursor on the document leaves the user's own cursor and selection in the view
  // alone.
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  // The edit block joins the two insertions into one change, so the document is laid out once per
  // entry.
  cursor.beginEditBlock();
  cursor.insertText(console_line({}, clock_()), info);
  cursor.insertText(lines + QLatin1Char('\n'), level_format(level));
  cursor.endEditBlock();
  // The maximum is read after the edit block has closed, so that it covers the new lines. The view
  // jumps to the end even if the reader had scrolled up.
  QScrollBar* bar = text_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void LogConsole::clear() {
  text_->clear();
}

// Each write ends with a line break, which would show as an empty last line. Only one break is
// removed, so an entry written as "a\n" keeps its own blank line.
QString LogConsole::text() const {
  QString all = text_->toPlainText();
  if (all.endsWith(QLatin1Char('\n'))) {
    all.chop(1);
  }
  return all;
}

// ---- ProgressPanel ----------------------------------------------------------------------------

ProgressPanel::ProgressPanel(QWidget* parent, Clock clock)
    : QFrame(parent), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("progress_panel"));
  if (!clock_) {
    clock_ = steady_seconds;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN);
  layout->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("progress_status"));
  top->addWidget(status_, 1);
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("progress_counter"));
  counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(counter_);
  layout->addLayout(top);
  layout->addSpacing(theme::GAP);

  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progress_bar"));
  bar_->setFixedHeight(10);
  bar_->setRange(0, BAR_RANGE);
  bar_->setTextVisible(false);
  bar_->setAccessibleName(QStringLiteral("Progresso"));
  layout->addWidget(bar_);
  layout->addSpacing(6);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  current_ = new QLabel(this);
  current_->setObjectName(QStringLiteral("progress_current"));
  theme::set_role(current_, theme::Role::Hint);
  bottom->addWidget(current_, 1);
  estimate_ = new QLabel(this);
  estimate_->setObjectName(QStringLiteral("progress_estimate"));
  theme::set_role(estimate_, theme::Role::Hint);
  estimate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bottom->addWidget(estimate_);
  layout->addLayout(bottom);

  // The labels show file names as they are spelled, never as markup.
  for (QLabel* label : {status_, counter_, current_, estimate_}) {
    label->setTextFormat(Qt::PlainText);
  }
  // Runs last because it writes to the labels and the bar, which must exist by now; it also gives
  // them their first status.
  reset();
}

void ProgressPanel::begin(int total) {
  started_ = clock_();
  total_ = total;
  finished_ = 0;
  bar_->setValue(0);
  _show_status(QStringLiteral("Renderizando…"), QStringLiteral("running"));
  counter_->setText(QStringLiteral("0 / %1").arg(total));
  current_->clear();
  estimate_->clear();
}

void ProgressPanel::set_current(const QString& name, int index) {
  current_->setText(QStringLiteral("[%1] %2").arg(index).arg(name));
}

void ProgressPanel::set_progress(double overall, int finished) {
  finished_ = finished;
  // Written so that a negative or NaN fraction gives 0 and anything above 1 gives 1. For example,
  // 0.3337 becomes 333.7 and lands on bar position 334.
  const double shown = overall > 0 ? std::min(overall, 1.0) : 0.0;
  bar_->setValue(static_cast<int>(std::lround(shown * BAR_RANGE)));
  counter_->setText(QStringLiteral("%1 / %2").arg(finished).arg(total_));
  // The estimate receives the fraction as passed, not the clamped one, and stays empty until a
  // first begin has set the start instant.
  estimate_->setText(started_ ? time_left_text(clock_() - *started_, overall) : QString());
}

void ProgressPanel::finish(int done, int failed, int cancelled, double elapsed) {
  bar_->setValue(BAR_RANGE);
  // Cancellation outranks failure: 2 failed and 1 cancelled give "warn", 2 failed and none
  // cancelled give "error".
  const QString status = cancelled > 0 ? QStringLiteral("warn")
                         : failed > 0  ? QStringLiteral("error")
                                       : QStringLiteral("ok");
  _show_status(finish_status_text(failed, cancelled), status);
  // The counter now shows the jobs done, not those ended: 5 done and 2 failed out of 7 read "5 /
  // 7".
  counter_->setText(QStringLiteral("%1 / %2").arg(done).arg(total_));
  current_->setText(finish_counts_text(done, failed, cancelled));
  estimate_->setText(QStringLiteral("tempo total ") + _fmt_time(elapsed));
}

// The idle look shares the "running" status. The start instant and total are left as they are,
// since begin sets both anew.
void ProgressPanel::reset() {
  bar_->setValue(0);
  _show_status(QStringLiteral("Pronto para começar"), QStringLiteral("running"));
  counter_->clear();
  current_->clear();
  estimate_->clear();
}

// The property on the bar is the only record of the status; no member mirrors it.
QString ProgressPanel::bar_status() const {
  return bar_->property("status").toString();
}

// Label and bar get the same status here, which keeps their colours in step.
void ProgressPanel::_show_status(const QString& text, const QString& status) {
  status_->setText(text);
  set_status_property(status_, status);
  set_status_property(bar_, status);
}

}  // namespace cadrilumen::ui
