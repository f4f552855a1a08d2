// The built-in frames of the frame card: a gallery with one thumbnail per recipe and, for the
// selected recipe, one editor per field (a text entry, or a button that picks an image). Every
// choice or edit draws the recipe into a PNG and hands its path and window on through applied,
// whose receiver uses it like any frame the user picked. The field values travel to and from
// the settings as a JSON text (dump, parse).
//
// Frames and gallery thumbnails are drawn on a worker thread of the widget; the newest request
// wins: a draw that a later edit or selection superseded is never applied. The worker also
// decodes a drawn frame into the preview's image caches (prepare_template) before handing it
// over, so the UI thread that shows it does not decode it. Gallery thumbnails
// are kept as lib_<id>.png in the cache folder, drawn once and reused on every later start.
// Drawing failures are silent: a missing thumbnail, or the previous frame stays in use.
#pragma once

#include "media/library.h"
#include "media/template.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace cadrilumen::ui {

class DrawingThread;

class FrameLibrary : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize THUMB{66, 117};  // gallery thumbnail, pixels
  static constexpr int REDRAW_MS = 350;   // pause after the last key before the redraw

  // Picks an image for a field: the chosen path, empty when cancelled.
  using ImagePicker = std::function<QString(QWidget* parent, const QString& current)>;

  // Nothing selected; the gallery thumbnails load 80 ms later. `cache_dir` holds them (created
  // when missing).
  FrameLibrary(QWidget* parent, const QString& cache_dir);
  // Waits for a draw in progress to end; nothing is emitted afterwards.
  ~FrameLibrary() override;

  // Selects the recipe `template_id`: its defaults overlaid by `values` (entries that are no
  // field stay in the map), its editors shown, and, when `apply`, the frame drawn and handed on
  // through applied. An unknown id changes nothing. An empty id clears the selection, keeps the
  // values and emits cleared. Never emits applied before the draw has finished.
  void select(const QString& template_id, const library::Values& values = {}, bool apply = true);

  // The selected recipe's id; empty when none.
  QString selected() const { return selected_; }
  // The field values, also after the selection was cleared.
  library::Values values() const { return values_; }
  // The values as stored under library_values: the last recipe's fields in order, then the
  // other keys.
  QString dump() const;
  // The values from that text; empty text, broken JSON or anything but an object give none.
  static library::Values parse(const QString& raw);

  // Replaces the "Escolher imagem" dialog (tests, or a window with its own dialogs).
  void set_image_picker(ImagePicker picker);

 signals:
  // The PNG just drawn and the recipe's window in template pixels.
  void applied(const QString& png, const Rect& janela);
  // The selection was cleared.
  void cleared();

 private:
  friend struct FrameLibraryProbe;

  void _load_thumbs();
  void _show_thumb(const QString& id, const QImage& image);
  void _update_borders();
  void _build_editors(const library::Recipe& recipe);
  void _pick_image(const QString& field_id, QPushButton* button);
  void _record(const QString& field_id, const QString& text);
  void _draw_and_apply();
  void _on_drawn(quint64 generation, const QString& png, const Rect& janela);
  // A frame draw or the gallery pass is waiting or running on the worker.
  bool _drawing() const;

  QString cache_dir_;
  ImagePicker pick_image_;

  QString selected_;
  library::Values values_;
  QStringList field_order_;  // fields of the last selected recipe, for dump()
  QHash<QString, QWidget*> editors_;
  QHash<QString, QImage> thumbnails_;
  QHash<QString, QPushButton*> buttons_;

  QLabel* caption_ = nullptr;
  QWidget* fields_ = nullptr;
  QTimer* redraw_ = nullptr;

  // Generations of draw requests: results of requests up to stale_ (superseded by a selection)
  // or up to shown_ (older than the frame already applied) are dropped.
  quint64 requested_ = 0;
  quint64 stale_ = 0;
  quint64 shown_ = 0;
  std::unique_ptr<DrawingThread> drawer_;  // last: stopped first
};

}  // namespace cadrilumen::ui
