/*
 * Builds the form parts of the user interface: cards, path rows, number sliders, wrapped hints and
 * tick boxes. In the two input fields, an edit by the user goes through a commit step that first
 * updates the stored value and then emits a signal, while values set by the program stay silent
 * unless notification is asked for. A slider field keeps value_ as the truth and derives both the
 * knob's whole-number position and the entry's text from it. Wheel events over a slider are turned
 * into scrolling of the page around it, so that passing over it does not change its value.
 */
#include "ui/widgets/basics.h"

#include "media/filters.h"
#include "run/run_plan.h"
#include "theme/theme.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace cadrilumen::ui {

namespace {

QFont sized(const QString& family, int points, bool bold) {
  QFont chosen(family);
  chosen.setPointSize(points);
  chosen.setBold(bold);
  return chosen;
}

QLabel* role_label(const QString& text, theme::Role role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  theme::set_role(label, role);
  return label;
}

// A wrapped label narrower than its row: layouts ask its height for the row's width, but it
// wraps at its own maximum width, into more lines than the row would give it.
class CappedWrapLabel : public QLabel {
 public:
  CappedWrapLabel(const QString& text, int wrap, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setMaximumWidth(wrap);
  }
  // With a cap of 400 in a row 700 wide, the height returned is the one for 400. The larger width
  // would give too few lines and cut the text off.
  int heightForWidth(int width) const override {
    return QLabel::heightForWidth(std::min(width, maximumWidth()));
  }
};

// Positions of a continuous slider: fine enough that no pixel of the knob is skipped.
constexpr int CONTINUOUS_POSITIONS = 1000;

// Focus that leaves an entry for good: not for the entry's own context menu, after which the
// user goes on editing the same text.
bool leaves_entry(QEvent* event) {
  return event->type() == QEvent::FocusOut &&
         static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

// Emits from a Qt slot or event handler: nothing a receiver throws leaves the widget.
template <class Emit>
void tell(const Emit& emit_signal) {
  try {
    emit_signal();
  } catch (...) {
    // The receiver's failure is its own; the widget keeps its state.
  }
}

}  // namespace

QFont font(int points, bool bold) {
  return sized(theme::ui_family(), points, bold);
}

QFont mono(int points, bool bold) {
  return sized(theme::mono_family(), points, bold);
}

// ---- Card -------------------------------------------------------------------------------------

Card::Card(QWidget* parent, const QString& title, const QString& subtitle, int wrap)
    : QFrame(parent) {
  setObjectName(QStringLiteral("card"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN);
  layout->setSpacing(theme::GAP);

  auto* heading = new QVBoxLayout;
  heading->setContentsMargins(0, 0, 0, 0);
  heading->setSpacing(2);
  auto* title_label = role_label(title, theme::Role::Heading, this);
  title_label->setObjectName(QStringLiteral("card_title"));
  heading->addWidget(title_label);
  // No label is made for an empty subtitle, so the heading keeps no empty line or gap for it.
  if (!subtitle.isEmpty()) {
    auto* subtitle_label = new CappedWrapLabel(subtitle, wrap, this);
    theme::set_role(subtitle_label, theme::Role::Hint);
    subtitle_label->setObjectName(QStringLiteral("card_subtitle"));
    subtitle_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    heading->addWidget(subtitle_label);
  }
  layout->addLayout(heading);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("card_body"));
  body_layout_ = new QVBoxLayout(body_);
  body_layout_->setContentsMargins(0, 0, 0, 0);
  body_layout_->setSpacing(theme::GAP);
  // The body takes the height left over when the card is taller than its contents; the heading
  // keeps its own.
  layout->addWidget(body_, 1);
  setAccessibleName(title);
}

// ---- PathRow ----------------------------------------------------------------------------------

PathRow::PathRow(QWidget* parent, const QString& label, PathMode mode,
                 std::vector<FileType> filetypes)
    : QWidget(parent), mode_(mode), filetypes_(std::move(filetypes)) {
  setObjectName(QStringLiteral("path_row"));
  // Keeps the file dialog's filter from being empty. Folder mode does not use the list.
  if (filetypes_.empty()) {
    filetypes_.push_back({QStringLiteral("Imagem PNG"), QStringLiteral("*.png")});
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  label_ = role_label(label, theme::Role::Secondary, this);
  layout->addWidget(label_);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("path_entry"));
  entry_->setPlaceholderText(QStringLiteral("Nenhum selecionado"));
  entry_->setAccessibleName(label);
  // The focus leaving the entry is seen in eventFilter and commits the text, as Enter does.
  entry_->installEventFilter(this);
  label_->setBuddy(entry_);
  row->addWidget(entry_, 1);
  button_ = new QPushButton(QStringLiteral("Escolher"), this);
  button_->setObjectName(QStringLiteral("path_browse"));
  button_->setFixedSize(92, 30);
  button_->setAccessibleDescription(label);
  row->addWidget(button_);
  layout->addLayout(row);

  // Enter followed by the focus leaving reports one change only: the second _commit finds the text
  // equal to committed_.
  connect(entry_, &QLineEdit::returnPressed, this, [this] { _commit(); });
  connect(button_, &QPushButton::clicked, this, [this] { _browse(); });
}

QString PathRow::get() const {
  return entry_->text().trimmed();
}

void PathRow::set(const QString& text) {
  // Remembered as already committed, so that a text set by the program is not reported as the
  // user's when the focus next leaves the entry.
  committed_ = text;
  entry_->setText(text);
}

bool PathRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entry_ && leaves_entry(event)) {
    _commit();
  }
  // The event is only observed; the entry still handles its own loss of focus.
  return QWidget::eventFilter(watched, event);
}

void PathRow::_commit() {
  const QString text = get();
  if (text == committed_) {
    return;
  }
  // Updated before the signal: a receiver that moves the focus, for instance by opening a dialog,
  // causes another _commit, which then finds nothing new.
  committed_ = text;
  tell([&] { emit committed(text); });
}

QString PathRow::_filter() const {
  QStringList filters;
  for (const FileType& type : filetypes_) {
    // A description "Imagem PNG" with patterns "*.png" becomes "Imagem PNG (*.png)". Qt expects
    // ";;" between several filters.
    filters << QStringLiteral("%1 (%2)").arg(type.description, type.patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

void PathRow::_browse() {
  const QString start = committed_.isEmpty() ? QDir::homePath() : committed_;
  QFileDialog dialog(this, label_->text(), start);
  dialog.setObjectName(QStringLiteral("path_dialog"));
  if (mode_ == PathMode::Folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(_filter());
  }
  const QPointer<PathRow> alive(this);
  const bool picked = dialog.exec() == QDialog::Accepted;
  if (!alive || !picked) {
    return;
  }
  const QStringList chosen = dialog.selectedFiles();
  // An empty selection leaves the row as it was.
  if (chosen.isEmpty() || chosen.front().isEmpty()) {
    return;
  }
  const QString& result = chosen.front();
  set(result);
  // Unlike _commit, this reports the choice even when the same path was picked again.
  tell([&] { emit committed(result); });
}

// ---- SliderField ------------------------------------------------------------------------------

namespace {

// The slider of a SliderField as assistive tools see it: its value, bounds and step are the
// field's real numbers rather than the slider's step positions, and setting the value goes
// through the field as a user's change.
class FieldSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit FieldSliderAccessible(QSlider* slider)
      : QAccessibleWidget(slider, QAccessible::Slider) {}

  // The value interface is a second base class, so the cast must yield the address of that part of
  // the object. Other interfaces are left to QAccessibleWidget.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      // Reads the text the user sees, suffix included, rather than formatting the number a second
      // time.
      const auto* entry = field()->findChild<QLineEdit*>(QStringLiteral("slider_entry"));
      return entry != nullptr ? entry->text() : QString();
    }
    return QAccessibleWidget::text(kind);
  }

  QVariant currentValue() const override { return field()->get(); }
  void setCurrentValue(const QVariant& value) override {
    // set() with notification emits directly, outside tell(), so a receiver's exception has to be
    // stopped here before it reaches the accessibility bridge.
    try {
      field()->set(value.toDouble(), true);
    } catch (...) {
      // The field's listener failed; the value is set all the same.
    }
  }
  QVariant maximumValue() const override { return field()->maximum(); }
  QVariant minimumValue() const override { return field()->minimum(); }
  QVariant minimumStepSize() const override {
    const SliderField* owner = field();
    // A range of 0 to 2 in 20 steps reports 0.1; a continuous slider reports 0.
    return owner->steps() > 0 ? (owner->maximum() - owner->minimum()) / owner->steps() : 0.0;
  }

 private:
  // Relies on the factory below, which creates this object only for a slider whose parent is a
  // SliderField. The slider must stay a direct child of the field.
  SliderField* field() const { return static_cast<SliderField*>(widget()->parentWidget()); }
};

QAccessibleInterface* field_slider_accessible(const QString& /*class_name*/, QObject* object) {
  auto* slider = qobject_cast<QSlider*>(object);
  // For any other object the null result lets Qt go on to its other factories.
  if (slider != nullptr && qobject_cast<SliderField*>(slider->parentWidget()) != nullptr) {
    return new FieldSliderAccessible(slider);
  }
  return nullptr;
}

}  // namespace

SliderField::SliderField(QWidget* parent, const QString& label, double minimum, double maximum,
                         double value, double step, int decimals, const QString& suffix)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), decimals_(decimals), suffix_(suffix) {
  setObjectName(QStringLiteral("slider_field"));
  // The first field built installs the factory for the whole process, before its own slider
  // exists.
  static const bool accessible_installed = [] {
    QAccessible::installFactory(field_slider_accessible);
    return true;
  }();
  (void)accessible_installed;
  if (step != 0) {
    // The number of steps across the range: 0.5 to 2.0 by 0.05 gives 30. A step far larger than
    // the range still leaves one, so the knob can reach both ends.
    steps_ = std::max(1, nearest((maximum - minimum) / step));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(8);
  label_ = role_label(label, theme::Role::Secondary, this);
  head->addWidget(label_, 1);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("slider_entry"));
  theme::set_role(entry_, theme::Role::Mono);
  entry_->setFixedSize(78, 26);
  entry_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  entry_->setAccessibleName(label);
  entry_->installEventFilter(this);
  head->addWidget(entry_);
  layout->addLayout(head);

  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("slider"));
  slider_->setFixedHeight(16);
  // Position 0 stands for the minimum and the last position for the maximum. The last one is at
  // least 1, which _from_position needs as its divisor.
  slider_->setRange(0, steps_ > 0 ? steps_ : CONTINUOUS_POSITIONS);
  slider_->setSingleStep(1);
  // A page is a tenth of the track: 3 of 30 positions, 100 of 1000, and never less than one.
  slider_->setPageStep(std::max(1, slider_->maximum() / 10));
  slider_->setCursor(Qt::PointingHandCursor);
  slider_->setAccessibleName(label);
  layout->addWidget(slider_);
  redirect_wheel(slider_);

  connect(slider_, &QSlider::valueChanged, this, [this](int position) { _on_slider(position); });
  set(value);
}

void SliderField::set(double value, bool notify) {
  value_ = _clamp(value);
  {
    // Moving the knob here must not count as a drag: _on_slider would replace value_ by the value
    // of the nearest position. In a range of 0 to 1 with 10 steps, 0.27 puts the knob on position
    // 3, yet value_ has to stay 0.27 and not become 0.3.
    const QSignalBlocker quiet(slider_);
    syncing_ = true;
    slider_->setValue(_to_position(value_));
    syncing_ = false;
  }
  entry_->setText(_display(value_));
  if (notify) {
    // Emitted without tell(): a caller that asks for the notification also gets what a receiver
    // throws.
    emit valueCommitted(value_);
  }
}

// Fits the current value into the new range without a signal. The number of slider steps stays, so
// their size changes: 10 steps over 0 to 10 are 1 each, and over 0 to 5 they are 0.5 each.
void SliderField::set_range(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  set(value_);
}

// From here on _clamp drops the fraction of each value, beginning with the current one, which
// changes without a signal.
void SliderField::keep_whole() {
  whole_ = true;
  set(value_);
}

double SliderField::_clamp(double value) const {
  const double clamped = std::max(minimum_, std::min(maximum_, value));
  // The fraction is cut off, not rounded: 7.9 becomes 7.
  return whole_ ? std::trunc(clamped) : clamped;
}

bool SliderField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entry_) {
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (enter || leaves_entry(event)) {
      // Runs on each Enter and each loss of focus, and emits valueCommitted even when the number
      // is unchanged, unlike PathRow's commit.
      _commit();
      if (enter) {
        // Consumes the key, so that it does not go on to a surrounding dialog and press its
        // default button.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SliderField::_on_slider(int position) {
  if (syncing_) {
    return;
  }
  // The knob stays where the user put it even if the value is cut to a whole number. On a
  // continuous slider from 0 to 3, position 500 means 1.5, which a whole-number field stores and
  // shows as 1.
  value_ = _clamp(_from_position(position));
  entry_->setText(_display(value_));
  tell([this] { emit valueCommitted(value_); });
}

void SliderField::_commit() {
  // Accepts the text as displayed or as typed: with the suffix "x", "1,25x" becomes "1.25". The
  // suffix goes first, since replacing commas could alter it. A text such as "1.000,5" turns into
  // "1.000.5", which is no number, so the old value is kept and its text written back.
  QString text = entry_->text().trimmed();
  if (!suffix_.isEmpty()) {
    text.remove(suffix_);
  }
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  // The C locale always reads a dot as the decimal separator, whatever the system's language.
  const double typed = QLocale::c().toDouble(text.trimmed(), &ok);
  // "inf" and "nan" are words, not numbers: they keep the value like any other letters.
  set(ok && std::isfinite(typed) ? typed : value_);
  tell([this] { emit valueCommitted(value_); });
}

int SliderField::_to_position(double value) const {
  const double span = maximum_ - minimum_;
  // An empty or reversed range puts the knob at the start; the division below needs a positive
  // span. Written as a negation, the test also catches a span that is not a number.
  if (!(span > 0)) {
    return 0;
  }
  return nearest((value - minimum_) / span * slider_->maximum());
}

double SliderField::_from_position(int position) const {
  // The inverse of _to_position: in a range of 0.5 to 2.0 with 30 positions, position 12 gives 0.5
  // + 1.5 * 12 / 30 = 1.1.
  return minimum_ + (maximum_ - minimum_) * position / slider_->maximum();
}

QString SliderField::_display(double value) const {
  // Qt's fixed notation rounds exact halves away from zero (0.625 would read "0.63"); the text
  // is read back on every commit, so it shows the value as the settings record and the render
  // round it, halves to the even neighbour.
  QString number;
  if (decimals_ == 2) {
    number = QString::number(_two_decimals(value), 'f', 2);
  } else if (decimals_ > 0) {
    // Other numbers of decimals use Qt's own rounding.
    number = QString::number(value, 'f', decimals_);
  } else {
    number = QString::number(nearest(value));
  }
  return number + suffix_;
}

// ---- redirect_wheel ---------------------------------------------------------------------------

namespace {

// Turns wheel events on the watched widgets into scrolling of the scroll area around `root`.
class WheelRedirect : public QObject {
 public:
  // Owned by `root`, so it goes together with the widget it was made for and its pointer stays
  // valid as long as it runs.
  explicit WheelRedirect(QWidget* root) : QObject(root), root_(root) {}

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::Wheel) {
      return false;
    }
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // The search begins at `root` itself and ends at the nearest scroll area.
    for (QWidget* widget = root_; widget != nullptr; widget = widget->parentWidget()) {
      if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        QScrollBar* bar = area->verticalScrollBar();
        // One notch of a usual wheel is 120, positive when turned away from the user, hence the
        // sign. A delta of -240 with 3 lines per notch and a single step of 20 moves the bar down
        // by 2 * 3 * 20 = 120.
        const int units = -(delta / 120);
        bar->setValue(bar->value() + units * QApplication::wheelScrollLines() * bar->singleStep());
        break;
      }
    }
    // Consumed even when no scroll area was found, so the watched widget never handles the wheel
    // itself.
    return true;
  }

 private:
  QWidget* root_;
};

void watch_wheel(QWidget* widget, WheelRedirect* redirect) {
  widget->installEventFilter(redirect);
  // Direct children only, as the recursion reaches the deeper ones. Widgets added after this call
  // are not watched.
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    watch_wheel(child, redirect);
  }
}

}  // namespace

void set_wrapped(QLabel* label, const QString& text, int wrap) {
  label->setText(text);
  label->ensurePolished();
  // Reserves the height the text needs at `wrap`, so that a tight layout cannot squeeze lines
  // away. It must be computed again for each new text, which is why text and height are set
  // together.
  label->setMinimumHeight(std::max(0, label->heightForWidth(wrap)));
}

Card* add_card(QWidget* section, const QString& title, const QString& subtitle) {
  // The first card gives the section its column; later ones are appended to the layout already
  // there.
  if (section->layout() == nullptr) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
  }
  auto* card = new Card(section, title, subtitle);
  section->layout()->addWidget(card);
  return card;
}

QLabel* add_hint(QVBoxLayout* layout, QWidget* parent, const QString& text, bool monospaced,
                 int wrap) {
  auto* label = new QLabel(parent);
  theme::set_role(label, theme::Role::Hint);
  label->setWordWrap(true);
  // The same width that set_wrapped measures with, so the reserved height fits the lines really
  // drawn.
  label->setFixedWidth(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The font has to be chosen before set_wrapped, which measures the text with it.
  if (monospaced) {
    label->setFont(mono(theme::SIZE_TINY));
  }
  set_wrapped(label, text, wrap);
  layout->addWidget(label);
  return label;
}

QCheckBox* check_box(QWidget* parent, const QString& text, bool checked) {
  auto* box = new TickBox(text, parent);
  theme::set_role(box, theme::Role::Option);
  box->setChecked(checked);
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

void redirect_wheel(QWidget* widget) {
  if (widget == nullptr) {
    return;
  }
  watch_wheel(widget, new WheelRedirect(widget));
}

// Lets the style draw the box and the text, then paints the tick on top when checked.
void TickBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  // A text too long for the widget ends in an ellipsis instead of being cut off.
  option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, contents.width());
  painter.drawControl(QStyle::CE_CheckBox, option);
  if (!isChecked()) {
    return;
  }
  const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke grows with the indicator but stays visible on a small one: 18 px gives about 2.6,
  // and 10 px would give 1.4 and is raised to 1.6. The colour changes while the mouse is over the
  // box.
  QPen pen(QColor(underMouse() ? theme::BG : theme::TEXT), std::max(1.6, box.width() / 7.0));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  // The tick's three corners as fractions of the indicator, so it scales with the box. In a 20 px
  // box at the origin they are (4.8, 10.4), (8.6, 14) and (15.2, 6.4).
  const QPointF mark[] = {
      {box.left() + box.width() * 0.24, box.top() + box.height() * 0.52},
      {box.left() + box.width() * 0.43, box.top() + box.height() * 0.70},
      {box.left() + box.width() * 0.76, box.top() + box.height() * 0.32},
  };
  painter.drawPolyline(mark, 3);
}

}  // namespace cadrilumen::ui
