// The building blocks of the window's sections: fonts from the visual tokens, and the common
// widgets every section is made of (a titled card, a path entry with a browse button, a slider
// bound to a number entry, and the wheel guard that keeps the wheel from changing values).
#pragma once

#include "theme/theme.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace cadrilumen::ui {

// A proportional font of the window's family (theme::ui_family(): "Segoe UI", or an installed
// sans serif family where it is missing) at `points`, bold when asked.
QFont font(int points = theme::SIZE_BODY, bool bold = false);

// The monospaced font of numbers in fields, console lines and paths ("Consolas", or the
// platform's monospace family where it is missing).
QFont mono(int points = theme::SIZE_SMALL, bool bold = false);

// The border of a panel (card, console, progress panel) is drawn by the style sheet inside the
// frame and already insets its contents; the layout adds the rest of `PAD`.
inline constexpr int PANEL_BORDER = 1;
inline constexpr int PANEL_MARGIN = theme::PAD - PANEL_BORDER;

// A tick box whose ticked box shows a check mark. The style sheet fills the box in the accent
// colour when ticked; the mark is painted over it in the light text colour (the dark background
// colour on the light hover accent), so a ticked box reads as ticked and not as a mere coloured
// square. A text wider than the box's room is drawn cut short with a closing "…" rather than
// clipped mid-letter; text() keeps the whole text.
class TickBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A titled panel: a heading (title, and a wrapped subtitle when one is given) over a body into
// which the section packs its controls.
class Card : public QFrame {
  Q_OBJECT

 public:
  // `wrap` is the width in pixels at which the subtitle wraps; an empty subtitle shows none.
  Card(QWidget* parent, const QString& title, const QString& subtitle = {}, int wrap = 400);

  // The transparent frame for the card's controls. It already holds a vertical layout with
  // no margins (body_layout()); add widgets there, or nest another layout in it.
  QWidget* body() const { return body_; }
  QVBoxLayout* body_layout() const { return body_layout_; }

 private:
  QWidget* body_ = nullptr;
  QVBoxLayout* body_layout_ = nullptr;
};

// A new card at the end of `section`, a widget holding a column of cards: the column's layout,
// without margins, is made on first use.
Card* add_card(QWidget* section, const QString& title, const QString& subtitle = {});

// What a PathRow's browse button chooses.
enum class PathMode { Folder, File };

// One entry of a file dialog's type list: a description and its patterns ("*.png *.jpg").
struct FileType {
  QString description;
  QString patterns;
};

// A labelled path entry with an "Escolher" button. The row keeps a committed value apart from
// the entry text; only a change of the committed value emits committed.
class PathRow : public QWidget {
  Q_OBJECT

 public:
  // `filetypes` is used in File mode; an empty list offers PNG images ("Imagem PNG", "*.png").
  PathRow(QWidget* parent, const QString& label, PathMode mode = PathMode::Folder,
          std::vector<FileType> filetypes = {
              {QStringLiteral("Imagem PNG"), QStringLiteral("*.png")}});

  // The entry's text without surrounding white space, typed but uncommitted text included.
  QString get() const;
  // Shows `text` (empty clears) and makes it the committed value; never emits committed.
  void set(const QString& text);

 signals:
  // A new committed value: typed and confirmed, or picked in the dialog.
  void committed(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _browse();
  void _commit();
  QString _filter() const;

  PathMode mode_;
  std::vector<FileType> filetypes_;
  QString committed_;
  QLabel* label_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QPushButton* button_ = nullptr;
};

// A slider bound two ways to a number entry: moving the knob rewrites the entry, a typed
// number (Enter or leaving the entry) moves the knob. Values are reals, always clamped to the
// bounds and never rounded; only the entry shows them rounded to `decimals`, exact halves to the
// even neighbour for whole numbers and two decimals (22.5 shows 22, 0.625 shows 0.62), as the
// settings record and the render round them.
class SliderField : public QWidget {
  Q_OBJECT

 public:
  // `step` 0 gives a continuous slider; `suffix` is appended to the shown number ("15°").
  // Construction never emits valueCommitted.
  SliderField(QWidget* parent, const QString& label, double minimum, double maximum, double value,
              double step = 1, int decimals = 0, const QString& suffix = {});

  // The current value, clamped, never rounded.
  double get() const { return value_; }
  // Clamps and shows `value`; emits valueCommitted only when `notify` is true.
  void set(double value, bool notify = false);
  // New bounds; the step count stays as built. The value is re-clamped without a signal.
  void set_range(double minimum, double maximum);
  // From now on the value is truncated toward zero wherever it comes from (slider, entry, set),
  // for a field whose user takes it truncated: the entry then shows the number used.
  void keep_whole();

  // The number of slider steps (0: continuous).
  int steps() const { return steps_; }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }

 signals:
  // The value the user set: the knob moved, a number typed and confirmed, set(…, true).
  void valueCommitted(double value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _on_slider(int position);
  void _commit();
  // `value` within the bounds, truncated when the field keeps whole numbers.
  double _clamp(double value) const;
  int _to_position(double value) const;
  double _from_position(int position) const;
  QString _display(double value) const;

  double minimum_;
  double maximum_;
  double value_ = 0;
  int steps_ = 0;
  int decimals_;
  QString suffix_;
  bool whole_ = false;
  bool syncing_ = false;
  QLabel* label_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QSlider* slider_ = nullptr;
};

// Shows `text` in the word-wrapped `label` and keeps the label at least as tall as the text
// wrapped at `wrap` pixels: a wrapped label's height follows its width, which box layouts do
// not account for, so they would give it too little room or squeeze its neighbours.
void set_wrapped(QLabel* label, const QString& text, int wrap = 400);

// A hint (role "hint") showing `text` wrapped at `wrap` pixels, in the monospaced font when
// asked, added to `layout`.
QLabel* add_hint(QVBoxLayout* layout, QWidget* parent, const QString& text, bool monospaced = false,
                 int wrap = 400);

// An option tick box (role "option") with the pointing-hand cursor, ticked as asked.
QCheckBox* check_box(QWidget* parent, const QString& text, bool checked);

// Makes the mouse wheel over `widget`, and over every widget inside it now, scroll the nearest
// enclosing scroll area instead (delta ÷ 120 units, truncated; a unit is what one wheel notch
// scrolls there). The wheel event never reaches the widget itself, scroll area or not.
void redirect_wheel(QWidget* widget);

}  // namespace cadrilumen::ui
