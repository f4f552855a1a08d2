// The panel of the videos card that shows which videos are loaded: a grid of thumbnails with a
// tick box under each for lists of up to MAX_THUMBS videos, a plain list of names (everything
// rendered, nothing to untick) for longer ones, and a placeholder while nothing is loaded.
//
// The widget makes no thumbnails itself: after each rebuild that produced a grid it hands the
// whole list through thumbsNeeded, and the owner feeds finished thumbnail files back one at a time
// through set_thumb, on the UI thread, as its worker produces them.
#pragma once

#include "core/models.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace cadrilumen::ui {

class VideoList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int COLS = 4;      // columns of the thumbnail grid
  static constexpr int THUMB_W = 92;  // thumbnail display size, pixels
  static constexpr int THUMB_H = 164;
  static constexpr int MAX_THUMBS = 120;  // longest list shown as a grid
  static constexpr int MAX_NAMES = 200;   // names shown by the plain list at most

  // Starts empty: the placeholder panel and "Nenhum vídeo carregado".
  explicit VideoList(QWidget* parent = nullptr);

  // Replaces the list (kept in the given order; every video starts ticked) and rebuilds the
  // display. Emits thumbsNeeded when the list is shown as a grid, then selectionChanged, also
  // for an empty list. base_dir is only stored; empty means none.
  void set_videos(const QStringList& videos, const QString& base_dir = {});

  // Shows the image file `thumb` in the slot of `video`, stretched to THUMB_W × THUMB_H (at the
  // screen's density: twice the pixels on a display scaled by 2). Does nothing when the video has
  // no slot in the current grid (a thumbnail of an earlier list, or the plain list) or when the
  // file is missing or not an image. Emits nothing.
  void set_thumb(const QString& video, const QString& thumb);

  // What the last batch did to each video, shown as a badge on its thumbnail (and a column of
  // the plain list) in the status colours; a new list clears them. `jobs` is the batch as
  // started: its videos show waiting, or skipped.
  void begin_batch(const std::vector<Job>& jobs);
  // Job `index` of that batch has started (RUNNING) or ended; a failure's `error` becomes the
  // video's tooltip and accessible description, as failure_reason gives it.
  void set_job_status(int index, JobStatus status, const std::optional<QString>& error = {});
  // The running job `index` has rendered `fraction`; nothing for a job not running.
  void set_job_fraction(int index, double fraction);
  // The batch ended: its videos still waiting were never rendered, and show cancelled.
  void end_batch();
  // The badge text of `video` ("" when the last batch left it alone), and its full status in
  // words (the accessible description), for the window's tests and the tour.
  QString badge_text(const QString& video) const;
  QString status_description(const QString& video) const;

  // The list last given to set_videos.
  QStringList videos() const { return videos_; }
  // The folder given with it; empty when none.
  QString base_dir() const { return base_dir_; }
  // The videos to render: the ticked ones in list order in grid mode (possibly none), the whole
  // list otherwise.
  QStringList selected() const;

  // The file name of `name` without its last extension, cut to `limit` characters (code points)
  // with a closing "…" when longer.
  static QString _short(const QString& name, int limit = 13);

 signals:
  // After every rebuild, tick-box click and press of "Todos"/"Nenhum".
  void selectionChanged();
  // After every rebuild that produced a grid, with every video in list order.
  void thumbsNeeded(const QStringList& videos);

 private:
  // One grid cell: its frame, thumbnail slot with its status badge, and tick box.
  struct Cell {
    QWidget* frame = nullptr;
    QLabel* slot = nullptr;
    QLabel* badge = nullptr;
    QCheckBox* tick = nullptr;
  };
  // A video's state in the last batch.
  struct Outcome {
    JobStatus status = JobStatus::PENDING;
    double fraction = 0.0;
    QString reason;  // of a failure
  };

  void _rebuild();
  void _fill_cell(int position);
  void _fill_name(int position);
  void _build_step();
  void _notify();
  void _set_all(bool ticked);
  void _set_outcome(const QString& video, const Outcome& outcome);
  // Shows the state of the video at list position `position` on its cell or name line.
  void _show_outcome(int position);

  QStringList videos_;
  QString base_dir_;
  // Tick state of each video, by list position; grid mode only (empty otherwise).
  std::vector<bool> vars_;
  // List positions of each path of the grid (a path listed twice has two cells).
  QHash<QString, std::vector<int>> holders_;
  // The last batch's state of each video it rendered, and its jobs' sources by job index.
  QHash<QString, Outcome> outcomes_;
  std::map<int, QString> job_sources_;
  // The picture of each video, held as long as its slot shows it (or will, once made).
  QHash<QString, QPixmap> photos_;

  // Cells and name lines are made as a list first needs them, a few per event-loop turn so
  // that a full grid never holds the UI thread up for long, and reused by every later list
  // (making and destroying styled widgets is what costs; filling them in is cheap).
  std::vector<Cell> cells_;
  std::vector<QLabel*> names_;
  int filled_ = 0;  // cells or name lines of the current list filled in so far
  QTimer* builder_ = nullptr;

  QLabel* summary_ = nullptr;
  QPushButton* all_ = nullptr;
  QPushButton* none_ = nullptr;
  QScrollArea* grid_ = nullptr;
  QWidget* vazio_ = nullptr;
  QWidget* cell_area_ = nullptr;  // the grid's cells
  QGridLayout* cell_grid_ = nullptr;
  QWidget* name_area_ = nullptr;  // the plain list: warning line and names
  QLabel* warning_ = nullptr;
};

}  // namespace cadrilumen::ui
