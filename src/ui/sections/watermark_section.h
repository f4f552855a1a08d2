// The main window's "Marca d'água" section: an image or text mark over the video, its place (one
// of five positions, or wherever it was dragged in the preview), opacity, scale, rotation and
// whether it lies over the frame art. It owns its thirteen controls and the manual point; the
// window reads and writes them only through load and store, and hears of every change the user
// makes through watermarkChanged.
#pragma once

#include "ui/sections/remembered_section.h"

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSize;

namespace cadrilumen {
struct AppSettings;
struct Rect;
struct WatermarkDescription;
}  // namespace cadrilumen

namespace cadrilumen::ui {

// The position menu's last entry, after the positions: the place the mark was dragged to.
inline const QString MANUAL_LABEL = QStringLiteral("Manual (arraste no preview)");

class PathRow;
class SliderField;

class WatermarkSection : public QWidget, public RememberedSection {
  Q_OBJECT

 public:
  // Builds the card, switched off, image kind, default values.
  explicit WatermarkSection(QWidget* parent);

  // Writes the remembered watermark (switch, kind, image, text, position, the three sliders,
  // over-frame option, manual point, coordinate version) into the controls and shows the body
  // and the kind's row to match. Never emits watermarkChanged.
  void load(const AppSettings& settings) override;
  // Writes the controls' watermark fields into `settings`; the others stay.
  void store(AppSettings& settings) const override;

  // The watermark as the previews must draw it; absent when the switch is off, the text is
  // blank or cannot be drawn, or the image file is missing.
  std::optional<WatermarkDescription> _watermark_preview() const;
  // The watermark dragged in a preview, at fractions of the frame: manual placement there
  // (4 decimals), the menu switched to manual; emits watermarkChanged.
  void _on_wm_drag(double fx, double fy);
  // Converts manual coordinates stored before the canvas-wide model, once: `canvas` is the
  // frame's size and `video` the rectangle the old fractions were taken in. True when the
  // record must be saved (no emit: the caller saves).
  bool _migrar_coords_marca(const QSize& canvas, const Rect& video);
  // The kind selector: "Imagem" or "Texto".
  QString _wm_kind_label() const;
  // Shows (or hides) in the card that the frame hides the whole mark. Never emits.
  void set_hidden_warning(bool hidden);
  // The warning's text, for the console too.
  static QString hidden_warning_text();

 signals:
  // The user changed the watermark (any control, or a drag in a preview).
  void watermarkChanged();

 private:
  void _on_wm_param_change();
  // Shows or hides the card's body after the switch.
  void _on_wm_toggle();
  // Shows the image row or the text entry after the kind.
  void _on_wm_kind();
  void _set_wm_kind_label(const QString& label);

  bool syncing_ = false;
  double manual_x_ = 0.5;
  double manual_y_ = 0.92;
  int coords_v_ = 1;

  QCheckBox* wm_switch_ = nullptr;  // "Aplicar marca d'água"
  QWidget* wm_body_ = nullptr;
  QWidget* wm_kind_ = nullptr;
  QPushButton* wm_kind_image_ = nullptr;  // the two halves of the kind selector
  QPushButton* wm_kind_text_ = nullptr;
  PathRow* wm_image_row_ = nullptr;
  QWidget* wm_text_wrap_ = nullptr;
  QLineEdit* wm_text_ = nullptr;
  QComboBox* wm_pos_ = nullptr;  // POSITION_LABELS then MANUAL_LABEL
  SliderField* wm_opacity_ = nullptr;
  SliderField* wm_scale_ = nullptr;
  SliderField* wm_rotation_ = nullptr;
  QCheckBox* wm_over_ = nullptr;  // "Deixar a marca por cima da moldura"
  QLabel* wm_hidden_ = nullptr;   // the warning that the frame hides the mark
};

}  // namespace cadrilumen::ui
