// The main window's "Vídeos" section: the two ways of picking videos, the video list, the input
// root (the folder whose tree a run mirrors) and the background jobs that feed the list: folder
// scans, the thumbnails of the listed videos and the sample still of the first selected one.
// Thumbnails and sample stills arrive on the window's event queue (ThumbReady, and a PreviewClip
// named "__ref__"); a folder scan answers the section itself.
#pragma once

#include "ui/sections/remembered_section.h"

#include "media/extract.h"
#include "media/locator.h"
#include "ui/shortcuts.h"
#include "ui/tree_walks.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace cadrilumen {
struct AppSettings;
class EventQueue;
}  // namespace cadrilumen

namespace cadrilumen::ui {

class VideoList;

class VideosSection : public QWidget, public RememberedSection {
  Q_OBJECT

 public:
  // The card with an empty list; workers report into `events`, which outlives the section.
  VideosSection(QWidget* parent, EventQueue& events);
  // Stops the workers first (_stop_video_workers).
  ~VideosSection() override;

  // The remembered input folder, when it is not the current input root and still exists, becomes
  // the input root and is listed again without a console line; a folder gone meanwhile is left
  // out, and the next save forgets it. Emits nothing until the scan answers. Remembered picked
  // or dropped videos are listed again instead, those still there, at once (inputChanged).
  void load(const AppSettings& settings) override;
  // The input root (empty without one) and the picked or dropped videos into `settings`.
  void store(AppSettings& settings) const override;

  // The tools thumbnails and sample stills are made with; none: neither is made.
  void set_tools(const std::optional<FFmpegTools>& tools);
  // The tools have just become known: the videos already listed get their thumbnails and the
  // sample still.
  void _on_tools_arrived();

  // Ctrl+O "Carregar pasta" and Ctrl+Shift+O "Escolher arquivos".
  std::vector<Shortcut> shortcuts() const;

  VideoList& list() const { return *video_list_; }
  const std::optional<QString>& input_root() const { return input_root_; }
  // True while the newest folder scan has not answered.
  bool scanning() const { return scanning_; }
  // The video the newest sample still was asked for.
  const std::optional<QString>& sample_source() const { return sample_frame_src_; }

  // Makes `folder` the input root, saves, and lists the videos of it and its sub-folders once a
  // worker has scanned them (the UI thread never waits for a large tree); the console says what
  // was found when `log`. A newer load, pick or drop supersedes a scan still running.
  void _load_folder(const QString& folder, bool log = true);
  // A drop arrived: its answer replaces the list unless a pick or load comes first.
  void _on_drop_started();
  // A drop that yielded videos; `base` is their common folder. False when they are not listed:
  // none, or a pick or load made after the drop began is newer than them.
  bool _on_arquivos_soltos(const QStringList& videos, const QString& base);
  void _on_thumb_ready(const QString& video, const QString& thumb);
  // Stops the workers before their next step and waits for the step they are in (they report
  // into the event queue); a folder scan still running is let go, its answer dropped.
  void _stop_video_workers();
  // Where the thumbnail of a video file is kept: `thumbs_dir`/t<SHA-1 of its absolute path,
  // size and modification time, in hex>.jpg, so a replaced video gets a new one; empty when
  // the video is not a file. A picture wider than THUMB_WIDTH (for a scaled display) has its
  // width in the digest too, so a narrower one made earlier is not taken for it.
  static QString _thumb_target(const QString& thumbs_dir, const QString& video,
                               int width = THUMB_WIDTH);

 signals:
  // The input root changed: to be saved.
  void inputChanged();
  void logged(const QString& text, const QString& level);

 private:
  friend struct VideosProbe;

  // "Carregar pasta": a folder dialog; a folder without videos is refused with "Pasta vazia".
  void _pick_folder();
  // "Escolher arquivos": a multi-file dialog; the files' common root becomes the input root.
  void _pick_files();
  // Scans `folder` on a worker for `_on_folder_scanned`; returns the scan's generation.
  // `picked`: a folder chosen in the dialog, which becomes the input root only if it holds videos.
  int _scan_folder(const QString& folder, bool log, bool picked);
  // The answer of scan `generation`, ignored when a newer one has started.
  void _on_folder_scanned(int generation, const QString& folder, const QStringList& videos,
                          int undecodable, bool log, bool picked);
  // Lists picked, dropped or remembered `files` under the input root `root`, remembered as
  // files (not as their folder); a folder scan still running answers too late. Emits
  // inputChanged.
  void _show_files(const QStringList& files, const QString& root);
  // The remembered picked or dropped files that still exist, listed again under `root` (their
  // common root when empty); nothing changes when none is left.
  void _restore_files(const QStringList& files, const QString& root);
  // Asks for the sample still of the first selected video when it is a new one.
  void _on_selection_change();
  // Starts a thumbnail worker for `videos`, superseding the previous one at its next video.
  void _request_thumbs(const QStringList& videos);

  EventQueue& events_;
  std::optional<FFmpegTools> tools_;
  VideoList* video_list_ = nullptr;
  QPushButton* btn_pick_files_ = nullptr;
  QPushButton* btn_pick_folder_ = nullptr;
  // The thumbnail and sample-still threads.
  struct VideoWorkers;
  std::unique_ptr<VideoWorkers> video_workers_;
  // Folder scans: a tree as large as "/" holds neither the UI thread nor the window's close.
  TreeWalks folder_scans_;
  int scan_gen_ = 0;  // of the list shown: every pick, load or listed drop moves it on
  std::optional<int> drop_list_gen_;  // scan_gen_ when the drop being walked began
  bool scanning_ = false;
  std::optional<QString> input_root_;
  QStringList input_files_;  // the videos when picked or dropped; empty for a folder
  std::optional<QString> sample_frame_src_;
  std::atomic<int> thumb_gen_{0};  // read by the thumbnail worker
};

}  // namespace cadrilumen::ui
