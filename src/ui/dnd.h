// Dropping files and folders from the file manager onto a window: the drop becomes a list of
// video paths (folders scanned with their sub-folders) and the base folder the output mirrors.
// A convenience beside the buttons of the videos card, so every failure is silent.
#pragma once

#include "ui/tree_walks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace cadrilumen::ui {

// The video extensions a drop accepts, lower case with the dot (the scanner's list).
extern const QStringList EXTENSOES;

// Watches the drag events of the application for the target widget and its descendants. Drags
// of local files are taken wherever they land inside the target, text fields included; text
// drags only where no descendant wants them itself. Parented to the target: the filter leaves
// the application when the target goes.
class DropTarget : public QObject {
  Q_OBJECT

 public:
  explicit DropTarget(QWidget* target);

 signals:
  // As a drop of files arrives, before its folders are walked: the list shown then is what the
  // drop's answer replaces.
  void dropStarted();
  // On the UI thread after a drop that yielded at least one video: the videos (absolute, never
  // empty) and the base folder.
  void dropped(const QStringList& videos, const QString& base);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _deliver(const QStringList& paths);

  QPointer<QWidget> target_;
  int drop_gen_ = 0;
  TreeWalks walks_;  // last: stopped before the rest goes
};

// Makes `widget` and everything inside it accept drops of files and folders ("file://localhost/"
// URLs name local files too); each drop is expanded on a worker thread and reported through the
// returned target's dropped on the UI thread, so neither the file manager that sent it nor the
// window is held up by the folder walk; a drop still being expanded when a newer one arrives is
// never reported. A drop of text in the brace-list form ("{C:/a b.mp4} C:/c.mp4") is
// read as paths too. A drop without videos reports nothing, and anything a receiver throws is
// swallowed. Returns null (and changes nothing) for a null widget.
DropTarget* ativar(QWidget* widget);

// What a drop gave: the videos in drop order without repeats (paths compared case-insensitively,
// the first kept), and the base folder; both empty when nothing was usable.
struct Soltura {
  QStringList videos;
  QString base;
};

// Expands dropped paths in order: a folder adds the videos below it, at any depth, sorted by path
// component by component (case ignored on Windows only); a video file adds itself; anything else
// is ignored. The base is the deepest folder holding every dropped folder and the folder of every
// dropped video that is not a repeat (the first of them when they share no root, as on two
// drives). Gives up with what it has once `stopped` says so.
Soltura expandir(const QStringList& caminhos, const std::function<bool()>& stopped = {});

// The paths of a dropped list in the toolkit's list syntax: items separated by single spaces,
// an item with spaces in braces. Empty items are dropped; text gathered before a "{" is
// discarded; braces do not nest and nothing is escaped.
QStringList _lista_para_caminhos(const QString& text);

}  // namespace cadrilumen::ui
