// The watermark section's card and its handlers. The previews draw the mark with the render's
// own geometry from _watermark_preview.
#include "ui/sections/watermark_section.h"

#include "media/composition.h"
#include "media/template.h"
#include "media/textmark.h"
#include "run/run_plan.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSize>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace cadrilumen::ui {

namespace {

// These captions double as the kind's in-memory values: _wm_kind_label returns one and callers
// compare against it. The settings record holds "text" or "image" instead, so rewording a caption
// leaves saved settings readable.
const QString KIND_IMAGE = QStringLiteral("Imagem");
const QString KIND_TEXT = QStringLiteral("Texto");

// An on/off switch: a rounded track in `on_colour` when on (SURFACE_3 when off) with the knob in
// TEXT, the label to its right. A check box underneath, so clicked/toggled/setChecked behave as
// for any check box (setChecked never emits clicked).
class Switch : public QCheckBox {
 public:
  // Sizes in pixels. The knob is centred in the track's height, leaving (18 - 12) / 2 = 3 around
  // it, and paintEvent uses the same 3 as its distance from either end.
  static constexpr int TRACK_W = 36;
  static constexpr int TRACK_H = 18;
  static constexpr int KNOB = 12;
  static constexpr int LABEL_GAP = 8;

  Switch(QWidget* parent, const QString& text, QLatin1String on_colour, int points,
         QLatin1String text_colour)
      : QCheckBox(text, parent), on_colour_(on_colour), text_colour_(text_colour) {
    setFont(ui::font(points));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
  }

  // The width is track, gap and text plus 2 spare pixels. The height is at least 18 + 4 = 22 and
  // grows with a taller font, so neither track nor label is cut.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {TRACK_W + LABEL_GAP + metrics.horizontalAdvance(text()) + 2,
            std::max(TRACK_H + 4, metrics.height() + 4)};
  }
  // The same as the hint, so a layout does not squeeze the label below the width its text needs.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The whole widget takes the click. The base class would ask the style where its own indicator
  // and label lie, and paintEvent draws neither of them there.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Starting at 0.5, the track ends at 36.5. The knob's left edge is then 0.5 + 3 = 3.5 when off
    // and 36.5 - 3 - 12 = 21.5 when on.
    const QRectF track(0.5, (height() - TRACK_H) / 2.0, TRACK_W, TRACK_H);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(isChecked() ? on_colour_ : theme::SURFACE_3));
    painter.drawRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);
    const double margin = (TRACK_H - KNOB) / 2.0;
    const double knob_x = isChecked() ? track.right() - margin - KNOB : track.left() + margin;
    painter.setBrush(QColor(theme::TEXT));
    painter.drawEllipse(QRectF(knob_x, track.top() + margin, KNOB, KNOB));
    painter.setPen(QColor(text_colour_));
    painter.setFont(font());
    painter.drawText(QRect(TRACK_W + LABEL_GAP, 0, width() - TRACK_W - LABEL_GAP, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  // Views, not copies: the characters passed to the constructor must outlive the switch, as every
  // repaint reads them again.
  QLatin1String on_colour_;
  QLatin1String text_colour_;
};

QLabel* secondary_label(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  theme::set_role(label, theme::Role::Secondary);
  return label;
}

// Rounds by way of the printed text, so the result is the double nearest to a four-decimal number:
// 0.123456 prints as "0.1235" and comes back as 0.1235.
double four_decimals(double value) {
  return QString::number(value, 'f', 4).toDouble();
}

// A real rounded to one decimal, exact halves to the even neighbour, as its one-decimal text
// shows it (the binary value itself is rounded, not its shortest decimal form).
double one_decimal(double value) {
  // NaN and the infinities have no decimal digits to round and go back unchanged.
  if (!std::isfinite(value)) {
    return value;
  }
  char text[64];
  // With an explicit precision to_chars rounds the exact binary value: 0.25 is a true half and
  // gives "0.2", 0.75 gives "0.8", and 0.35, stored slightly below its decimal form, gives "0.3".
  // Neither this call nor from_chars depends on the locale.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

// The position menu's label for the remembered placement.
QString position_label(bool manual, const QString& position) {
  // The manual flag wins over `position`, which a manual record carries as well.
  if (manual) {
    return MANUAL_LABEL;
  }
  for (const auto& [label, value] : POSITION_LABELS) {
    if (value == position) {
      return label;
    }
  }
  // An id that no entry has falls back to the first label, the one the constructor also starts
  // with, so the menu always gets a text to look for.
  return POSITION_LABELS.front().first;
}

}  // namespace

// Builds the rows from top to bottom and connects each control as it is made. The handlers touch
// several rows at once, so a signal fired before its rows exist would reach null pointers; a new
// control belongs before anything that can trigger a handler using it.
WatermarkSection::WatermarkSection(QWidget* parent) : QWidget(parent) {
  // Filling the menu moves its index: nothing the user did.
  const QScopedValueRollback building(syncing_, true);
  Card* card = add_card(this, QStringLiteral("Marca d'água"));
  QVBoxLayout* layout = card->body_layout();
  layout->setSpacing(0);

  wm_switch_ = new Switch(card->body(), QStringLiteral("Aplicar marca d'água"), theme::SUCCESS,
                          theme::SIZE_SMALL, theme::TEXT);
  wm_switch_->setObjectName(QStringLiteral("wm_switch"));
  // toggled also fires for setChecked, so a switch set by code shows or hides the body just as a
  // click does.
  connect(wm_switch_, &QCheckBox::toggled, this, [this] { _on_wm_toggle(); });
  layout->addWidget(wm_switch_);

  wm_body_ = new QWidget(card->body());
  wm_body_->setObjectName(QStringLiteral("wm_body"));
  auto* body = new QVBoxLayout(wm_body_);
  body->setContentsMargins(0, 10, 0, 0);
  body->setSpacing(0);
  layout->addWidget(wm_body_);
  // The switch starts unchecked, so the body starts hidden to match it.
  wm_body_->hide();

  // The kind: two halves of one segmented choice.
  wm_kind_ = new QWidget(wm_body_);
  wm_kind_->setObjectName(QStringLiteral("wm_kind"));
  wm_kind_->setAccessibleName(QStringLiteral("Tipo da marca"));
  auto* kind_row = new QHBoxLayout(wm_kind_);
  kind_row->setContentsMargins(0, 0, 0, 0);
  kind_row->setSpacing(0);
  auto* kinds = new QButtonGroup(wm_kind_);
  kinds->setExclusive(true);
  const auto segment = [&](const QString& text, const char* side) {
    auto* button = new QPushButton(text, wm_kind_);
    theme::set_role(button, theme::Role::Segment);
    button->setProperty("side", QLatin1String(side));
    button->setCheckable(true);
    button->setFixedHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    kinds->addButton(button);
    kind_row->addWidget(button, 1);
    // The group unchecks one half as it checks the other: only the checked half reports.
    connect(button, &QPushButton::toggled, this, [this](bool checked) {
      if (checked) {
        _on_wm_kind();
      }
    });
    return button;
  };
  wm_kind_image_ = segment(KIND_IMAGE, "left");
  wm_kind_image_->setObjectName(QStringLiteral("wm_kind_image"));
  wm_kind_text_ = segment(KIND_TEXT, "right");
  wm_kind_text_->setObjectName(QStringLiteral("wm_kind_text"));
  {
    const QSignalBlocker quiet(wm_kind_image_);  // the rows it shows are not built yet
    wm_kind_image_->setChecked(true);
  }
  body->addWidget(wm_kind_);
  body->addSpacing(10);

  wm_image_row_ = new PathRow(
      wm_body_, QStringLiteral("Imagem da marca (PNG ou GIF animado)"), PathMode::File,
      {{QStringLiteral("Imagem ou GIF"), QStringLiteral("*.png *.gif *.webp *.jpg *.jpeg")},
       {QStringLiteral("GIF animado"), QStringLiteral("*.gif")}});
  connect(wm_image_row_, &PathRow::committed, this, [this] { _on_wm_param_change(); });
  body->addWidget(wm_image_row_);

  wm_text_wrap_ = new QWidget(wm_body_);
  theme::set_role(wm_text_wrap_, theme::Role::Row);
  wm_text_wrap_->setObjectName(QStringLiteral("wm_text_wrap"));
  auto* text_layout = new QVBoxLayout(wm_text_wrap_);
  text_layout->setContentsMargins(0, 0, 0, 0);
  text_layout->setSpacing(0);
  text_layout->addWidget(secondary_label(wm_text_wrap_, QStringLiteral("Texto da marca")));
  text_layout->addSpacing(4);
  wm_text_ = new QLineEdit(wm_text_wrap_);
  wm_text_->setObjectName(QStringLiteral("wm_text"));
  wm_text_->setAccessibleName(QStringLiteral("Texto da marca"));
  wm_text_->setPlaceholderText(QStringLiteral("@seuperfil"));
  connect(wm_text_, &QLineEdit::textChanged, this,
          [this](const QString&) { _on_wm_param_change(); });
  text_layout->addWidget(wm_text_);
  body->addWidget(wm_text_wrap_);
  // Matches the image half checked above; from here on _on_wm_kind swaps the two rows.
  wm_text_wrap_->hide();

  body->addSpacing(10);
  auto* position = new QWidget(wm_body_);
  theme::set_role(position, theme::Role::Row);  // the card shows through
  auto* position_row = new QHBoxLayout(position);
  position_row->setContentsMargins(0, 0, 0, 0);
  position_row->addWidget(secondary_label(position, QStringLiteral("Posição")), 1);
  wm_pos_ = new QComboBox(position);
  wm_pos_->setObjectName(QStringLiteral("wm_pos"));
  wm_pos_->setAccessibleName(QStringLiteral("Posição"));
  // Only the labels go into the menu; the ids are found again through position_value and
  // position_label, so each label has to stay unique.
  for (const auto& [label, id] : POSITION_LABELS) {
    wm_pos_->addItem(label);
  }
  wm_pos_->addItem(MANUAL_LABEL);
  wm_pos_->setCurrentText(POSITION_LABELS.front().first);
  // As wide as its longest entry ("Manual (arraste no preview)"), never below the design's 190.
  wm_pos_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  wm_pos_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  wm_pos_->setMinimumWidth(190);
  wm_pos_->setFixedHeight(28);
  connect(wm_pos_, &QComboBox::currentIndexChanged, this, [this](int) { _on_wm_param_change(); });
  position_row->addWidget(wm_pos_);
  body->addWidget(position);
  body->addSpacing(10);

  wm_opacity_ = new SliderField(wm_body_, QStringLiteral("Opacidade"), WM_OPACITY_MIN,
                                WM_OPACITY_MAX, 0.6, 0.05, 2);
  wm_scale_ =
      new SliderField(wm_body_, QStringLiteral("Escala"), WM_SCALE_MIN, WM_SCALE_MAX, 1.0, 0.05, 2);
  wm_rotation_ = new SliderField(wm_body_, QStringLiteral("Rotação"), WM_ROTATION_MIN,
                                 WM_ROTATION_MAX, 0, 1, 0, QStringLiteral("°"));
  for (SliderField* field : {wm_opacity_, wm_scale_, wm_rotation_}) {
    connect(field, &SliderField::valueCommitted, this, [this] { _on_wm_param_change(); });
    body->addWidget(field);
    body->addSpacing(10);
  }

  wm_over_ = new Switch(wm_body_, QStringLiteral("Deixar a marca por cima da moldura"),
                        theme::ACCENT, theme::SIZE_TINY, theme::TEXT_2);
  wm_over_->setObjectName(QStringLiteral("wm_over"));
  connect(wm_over_, &QCheckBox::toggled, this, [this] { _on_wm_param_change(); });
  body->addWidget(wm_over_);
  body->addSpacing(6);
  wm_hidden_ = new QLabel(wm_body_);
  wm_hidden_->setObjectName(QStringLiteral("wm_hidden"));
  wm_hidden_->setProperty("status", QStringLiteral("warn"));
  wm_hidden_->setWordWrap(true);
  wm_hidden_->setFixedWidth(400);
  set_wrapped(wm_hidden_, hidden_warning_text());
  wm_hidden_->hide();
  body->addWidget(wm_hidden_);
  auto* note = new QLabel(wm_body_);
  theme::set_role(note, theme::Role::Hint);
  note->setWordWrap(true);
  note->setFixedWidth(400);
  set_wrapped(note, QStringLiteral("Arraste a marca no preview para qualquer ponto — inclusive "
                                   "sobre a moldura. Desligado, a arte da moldura passa na frente "
                                   "dela."));
  body->addWidget(note);

  redirect_wheel(wm_pos_);
  redirect_wheel(wm_kind_);
}

// Puts the record into the controls with syncing_ held to the end, so the many changes made here
// emit no watermarkChanged. A caller that needs the preview redrawn has to ask for it itself.
void WatermarkSection::load(const AppSettings& s) {
  const QScopedValueRollback guard(syncing_, true);
  wm_switch_->setChecked(s.wm_enabled);
  _set_wm_kind_label(s.wm_kind == QLatin1String("text") ? KIND_TEXT : KIND_IMAGE);
  wm_image_row_->set(s.wm_image);
  wm_text_->clear();
  wm_text_->setText(s.wm_text);
  wm_pos_->setCurrentText(position_label(s.wm_manual, s.wm_position));
  wm_opacity_->set(s.wm_opacity);
  wm_scale_->set(s.wm_scale);
  wm_rotation_->set(s.wm_rotation);
  wm_over_->setChecked(s.wm_over_frame);
  // Taken over exactly as recorded, together with the version that says what the fractions refer
  // to. _migrar_coords_marca is what converts older ones, since that needs the canvas and the
  // video rectangle.
  manual_x_ = s.wm_manual_x;
  manual_y_ = s.wm_manual_y;
  coords_v_ = s.wm_coords_v;
  // They show the parts that fit the switch and the kind; no change is reported while syncing_.
  _on_wm_toggle();
  _on_wm_kind();
}

// Saved numbers are rounded here, while _watermark_preview uses the sliders' values as they are.
void WatermarkSection::store(AppSettings& s) const {
  s.wm_image = wm_image_row_->get();
  s.wm_text = wm_text_->text().trimmed();
  s.wm_kind = _wm_kind_label() == KIND_TEXT ? QStringLiteral("text") : QStringLiteral("image");
  const QString position = wm_pos_->currentText();
  s.wm_manual = position == MANUAL_LABEL;
  // Written for the manual entry too; on loading, wm_manual is looked at first, so this value does
  // not move a manual mark.
  s.wm_position = position_value(position);
  s.wm_opacity = _two_decimals(wm_opacity_->get());
  s.wm_scale = _two_decimals(wm_scale_->get());
  s.wm_rotation = one_decimal(wm_rotation_->get());
  s.wm_enabled = wm_switch_->isChecked();
  s.wm_over_frame = wm_over_->isChecked();
  s.wm_manual_x = manual_x_;
  s.wm_manual_y = manual_y_;
  // Saved along with the fractions it describes: converted fractions under an older version number
  // would be converted a second time after the next load.
  s.wm_coords_v = coords_v_;
}

QString WatermarkSection::_wm_kind_label() const {
  return wm_kind_text_->isChecked() ? KIND_TEXT : KIND_IMAGE;
}

// The exclusive group unchecks the other half. Checking a half that is already checked emits
// nothing, which is why load calls _on_wm_kind itself afterwards.
void WatermarkSection::_set_wm_kind_label(const QString& label) {
  (label == KIND_TEXT ? wm_kind_text_ : wm_kind_image_)->setChecked(true);
}

// Describes the mark as the controls stand now, saved or not. There is none when the switch is
// off, the text is blank, the text cannot be rendered or the image path is not an existing file.
std::optional<WatermarkDescription> WatermarkSection::_watermark_preview() const {
  if (!wm_switch_->isChecked()) {
    return std::nullopt;
  }
  QString image;
  if (_wm_kind_label() == KIND_TEXT) {
    // Trimmed as in store, so the preview shows the text that would be saved, and a text of spaces
    // alone counts as empty.
    const QString text = wm_text_->text().trimmed();
    if (text.isEmpty()) {
      return std::nullopt;
    }
    try {
      image = render_text_png(text);
    } catch (const std::exception&) {
      // A failed rendering means a preview without a mark; the exception must not travel on into
      // whoever asked for the description.
      return std::nullopt;
    }
  } else {
    image = wm_image_row_->get();
    // An empty path fails this test too, so an image not yet chosen needs no case of its own.
    if (!QFileInfo(image).isFile()) {
      return std::nullopt;
    }
  }
  const QString label = wm_pos_->currentText();
  WatermarkDescription mark;
  mark.image = image;
  mark.manual = label == MANUAL_LABEL;
  mark.manual_x = manual_x_;
  mark.manual_y = manual_y_;
  mark.position = position_value(label);  // "bottom" for the manual entry
  mark.opacity = wm_opacity_->get();
  mark.scale = wm_scale_->get();
  mark.rotation = wm_rotation_->get();
  mark.over_frame = wm_over_->isChecked();
  return mark;
}

// The common end of the control handlers. While syncing_ is set the change came from code, in the
// constructor, load or a drag, and stays unreported.
void WatermarkSection::_on_wm_param_change() {
  if (!syncing_) {
    emit watermarkChanged();
  }
}

// Reports switching off as well, since the listener then has to drop the mark it was showing.
void WatermarkSection::_on_wm_toggle() {
  wm_body_->setVisible(wm_switch_->isChecked());
  _on_wm_param_change();
}

// Exactly one of the two rows is visible. The hidden one keeps its content, and store saves both,
// so switching the kind back and forth loses nothing.
void WatermarkSection::_on_wm_kind() {
  const bool text = _wm_kind_label() == KIND_TEXT;
  wm_image_row_->setVisible(!text);
  wm_text_wrap_->setVisible(text);
  _on_wm_param_change();
}

// Takes the dragged point as the manual position and turns the menu to the manual entry, whatever
// was chosen there before.
void WatermarkSection::_on_wm_drag(double fx, double fy) {
  manual_x_ = four_decimals(fx);
  manual_y_ = four_decimals(fy);
  {
    // Moving the menu would report the change by itself, but only if it was not on the manual
    // entry yet. Silencing it and emitting below gives exactly one watermarkChanged per call in
    // both cases.
    const QScopedValueRollback guard(syncing_, true);
    wm_pos_->setCurrentText(MANUAL_LABEL);
  }
  emit watermarkChanged();
}

bool WatermarkSection::_migrar_coords_marca(const QSize& canvas, const Rect& video) {
  // Version 2 means fractions of the whole canvas. Such a record is left alone, so repeated calls
  // do not shift the mark again.
  if (coords_v_ >= 2) {
    return false;
  }
  coords_v_ = 2;
  // A menu position does not use the fractions, and a mark above the frame keeps the ones it has;
  // for both only the version moves on.
  if (wm_pos_->currentText() != MANUAL_LABEL || wm_over_->isChecked()) {
    return true;
  }
  if (canvas.width() <= 0 || canvas.height() <= 0) {
    return false;
  }
  // The old model placed a manual mark under the frame in fractions of the video rectangle.
  const auto canvas_fraction = [](double origin, double fraction, double side, double whole) {
    // From video fraction to canvas pixel to canvas fraction: with the video at y 240, 1440 high,
    // on a canvas of 1920, 0.25 becomes (240 + 360) / 1920 = 0.3125. A fraction of 1.5 would give
    // 1.25 and is held at 1, the canvas edge.
    return four_decimals(std::clamp((origin + fraction * side) / whole, 0.0, 1.0));
  };
  manual_x_ = canvas_fraction(video.x, manual_x_, video.w, canvas.width());
  manual_y_ = canvas_fraction(video.y, manual_y_, video.h, canvas.height());
  return true;
}

QString WatermarkSection::hidden_warning_text() {
  return QStringLiteral(
      "a marca ficou escondida atrás da moldura — ligue 'Deixar a marca por "
      "cima da moldura' ou mude a posição");
}

// Only the visibility changes; the text was set once in the constructor. The label sits inside
// wm_body_, so it stays out of sight while the switch is off, even if `hidden` is true.
void WatermarkSection::set_hidden_warning(bool hidden) {
  wm_hidden_->setVisible(hidden);
}

}  // namespace cadrilumen::ui
