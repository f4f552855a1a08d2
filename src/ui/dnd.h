// Dropping files and folders from the file manager onto a window: the drop becomes a list of
// video paths (folders scanned with their sub-folders) and the base folder the output mirrors.
// A convenience beside the buttons of the videos card, so every failure is silent.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace cadrilumen::ui {

// The video extensions a drop accepts, lower case with the dot (the scanner's list).
extern const QStringList EXTENSOES;

// Called on the UI thread after a drop that yielded at least one video: the videos (absolute,
// never empty) and the base folder.
using AoSoltar = std::function<void(const QStringList& videos, const QString& base)>;

// Makes `widget` and everything inside it accept drops of files and folders ("file://localhost/"
// URLs name local files too); each drop is
// expanded on a worker thread and handed to `ao_soltar` on the UI thread, so neither the file
// manager that sent it nor the window is held up by the folder walk; a drop still being expanded
// when a newer one arrives is never handed on. A drop of text in the brace-list form
// ("{C:/a b.mp4} C:/c.mp4") is read as paths too. A drop without videos does nothing, and
// anything `ao_soltar` throws is swallowed. Returns false (and changes nothing) for a null
// widget.
bool ativar(QWidget* widget, AoSoltar ao_soltar);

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
// drives).
Soltura expandir(const QStringList& caminhos);

// The paths of a dropped list in the toolkit's list syntax: items separated by single spaces,
// an item with spaces in braces. Empty items are dropped; text gathered before a "{" is
// discarded; braces do not nest and nothing is escaped.
QStringList _lista_para_caminhos(const QString& text);

}  // namespace cadrilumen::ui
