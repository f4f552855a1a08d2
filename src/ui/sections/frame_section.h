// The main window's "Moldura" section: the frame (a built-in recipe drawn by the library panel, or
// the user's own picture, whose transparent window is found by analysis), the video rectangle
// held by four sliders, and the option that cuts the window into an opaque frame. The window
// reads and writes it through load and store, mirrors the rectangle in the previews, and hears
// of every change through the signals below.
#pragma once

#include "ui/sections/remembered_section.h"

#include "media/template.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace cadrilumen {
struct AppSettings;
}  // namespace cadrilumen

namespace cadrilumen::ui {

class FrameLibrary;
class PathRow;
class SliderField;

class FrameSection : public QWidget, public RememberedSection {
  Q_OBJECT

 public:
  // Builds the card with no frame, the rectangle 900 × 1240 at (90, 340) on a 1080 × 1920
  // canvas and the cut option off; the library keeps its thumbnails in `thumbs_dir`.
  FrameSection(QWidget* parent, const QString& thumbs_dir);

  // Writes the remembered frame file, rectangle and cut option into the controls; the sliders'
  // ranges follow the remembered frame's size first, so that a rectangle on a frame larger than
  // the current one comes back whole. Emits nothing.
  void load(const AppSettings& settings) override;
  // Writes the frame in use, the library's recipe and values, the rectangle and the cut option
  // into `settings`; the other fields stay.
  void store(AppSettings& settings) const override;
  // After a load: the remembered recipe drawn again by the library, or the user's own frame
  // analysed without refitting the rectangle.
  void _reopen(const AppSettings& settings);

  // The frame in use (what the render and the enlarged preview use): the library's drawn picture
  // while a recipe is chosen, else the frame row's path; empty without one.
  QString frame_path() const;
  // The current frame's size; 1080 × 1920 until a frame has been analysed.
  QSize canvas_size() const { return canvas_size_; }
  // Whether the current frame has transparency; absent until the first analysis.
  std::optional<bool> has_alpha() const { return has_alpha_; }
  // "Recortar a janela na moldura".
  bool cut() const;
  // The rectangle the sliders hold, truncated to whole numbers.
  Rect _current_rect() const;
  // Writes `rect` into the sliders (each clamps) and emits rectChanged.
  void _apply_rect(const Rect& rect);
  // Writes a rectangle dragged in a preview into the sliders; emits nothing (the window saves
  // and mirrors it).
  void _show_rect(const Rect& rect);

  // Analyses the frame in use and updates canvas size, slider ranges, cut option, warnings
  // and (with `refresh_fit`) the rectangle from the detected window, then shows the frame. A
  // missing file shows the preview's illustration; an unreadable one logs an error and changes
  // nothing. `known`: the analysis' result when it is known beforehand (a library frame).
  void _on_template_change(bool refresh_fit = true,
                           const std::optional<TemplateInfo>& known = std::nullopt);
  // "Detectar janela": detection again on the frame in use.
  void _detect_window();
  // "Centralizar": the rectangle centred on the canvas (floor division).
  void _center_window();

 signals:
  // The frame changed in a way to be saved (the frame row, the library's recipe).
  void frameChanged();
  // The rectangle or the cut option changed: to be saved and drawn.
  void rectChanged();
  // A frame of `canvas`'s size was analysed (before the rectangle follows it).
  void canvasChanged(const QSize& canvas);
  // The frame to show: `path`, or the illustration when `path` is empty.
  void templateShown(const QString& path, const QSize& canvas);
  void logged(const QString& text, const QString& level);

 private:
  // The user's own frame was picked: leaves the library, then analyses it with refitting.
  void _on_manual_template();
  // The library drew its frame into `png`; `janela` is the recipe's window.
  void _on_library_apply(const QString& png, const Rect& janela);
  // A slider moved or a value was typed.
  void _on_fit_change();
  void _on_cut_change();
  void _set_sliders(const Rect& rect);

  bool syncing_ = false;
  QSize canvas_size_{1080, 1920};
  std::optional<bool> has_alpha_;
  FrameLibrary* library_ = nullptr;
  PathRow* tpl_row_ = nullptr;
  // The library's drawn picture while one of its recipes is the frame, empty otherwise.
  QString library_frame_;
  QLabel* tpl_warning_ = nullptr;
  SliderField* sl_w_ = nullptr;
  SliderField* sl_h_ = nullptr;
  SliderField* sl_x_ = nullptr;
  SliderField* sl_y_ = nullptr;
  QCheckBox* chk_cut_ = nullptr;
  QPushButton* btn_detect_ = nullptr;
  QPushButton* btn_center_ = nullptr;
};

}  // namespace cadrilumen::ui
