// The videos section's card, its folder scans and the two background jobs that feed the list:
// the thumbnails of the listed videos and the sample still of the first selected one, which the
// preview shows.
#include "ui/sections/videos_section.h"

#include "core/latest_worker.h"
#include "core/models.h"
#include "core/paths.h"
#include "core/scanner.h"
#include "media/extract.h"
#include "media/process.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/videolist.h"
#include "ui/worker_threads.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace cadrilumen::ui {

namespace {

const QString SAMPLE_CLIP = QStringLiteral("__ref__");
constexpr int SAMPLE_WIDTH = 640;

QString folder_name(const QString& folder) {
  return QFileInfo(QDir::cleanPath(folder)).fileName();
}

QPushButton* pick_button(QWidget* parent, const QString& text) {
  auto* button = new QPushButton(text, parent);
  theme::set_role(button, theme::Role::Pick);
  button->setFixedHeight(34);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Makes the thumbnail of `video` under a name of its own and renames it to `target` once it is
// whole, so a file at `target` is always a finished picture. Another worker may have finished
// the same target meanwhile; its file is as good. `width`: the picture's width in pixels.
std::optional<QString> make_thumb(const FFmpegTools& tools, const QString& video,
                                  const QString& target, int generation, int width) {
  const QFileInfo info(target);
  const QString part = info.dir().filePath(QStringLiteral("%1.part-%2-%3.jpg")
                                               .arg(info.completeBaseName())
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(generation));
  const std::optional<QString> made = extract_thumb(tools, video, part, width);
  const bool whole = made && QImageReader(part).canRead();
  if (whole && QFile::rename(part, target)) {
    return target;
  }
  QFile::remove(part);
  if (whole && QFileInfo::exists(target)) {
    return target;
  }
  return std::nullopt;
}

}  // namespace

// The section's threads. Each thumbnail request gets its own worker, which stops before its
// next video once a newer request exists; sample stills are taken one at a time into the one
// `ref` folder, with only the newest request kept waiting. Workers read only what they were
// given and put events on the window's queue; thumbnail workers are joined as they finish (at
// the next request). Stopping kills the ffmpeg they wait for and joins them all.
struct VideosSection::VideoWorkers {
  using Worker = WorkerThread;

  ~VideoWorkers() { stop(); }

  // UI thread.
  void spawn(std::function<void()> work) {
    reap_ended(workers);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, work = std::move(work), done] {
      const ChildStop::Scope scope(children);
      try {
        work();
      } catch (...) {
        // A convenience picture that could not be made: nothing to report.
      }
      done->store(true);
    });
    workers.push_back({std::move(thread), std::move(done)});
  }

  void stop() {
    children.stop();
    for (Worker& worker : workers) {
      worker.thread.join();
    }
    workers.clear();
    sample.stop();
  }

  // UI thread: a sample still of `video` into `ref_dir`, after the one being taken, if any.
  void request_sample(const FFmpegTools& tools, EventQueue& events, const QString& video,
                      const QString& ref_dir) {
    sample.submit([tools, &events, video, ref_dir] {
      const QStringList frames = extract_frames(tools, video, ref_dir, 1, 0.0, SAMPLE_WIDTH);
      if (!frames.isEmpty()) {
        events.put(PreviewClip{frames, SAMPLE_CLIP});
      }
    });
  }

  std::vector<Worker> workers;  // UI thread only
  ChildStop children;           // of the thumbnail workers
  LatestWorker sample;
};

VideosSection::VideosSection(QWidget* parent, EventQueue& events)
    : QWidget(parent), events_(events), video_workers_(std::make_unique<VideoWorkers>()) {
  Card* card = add_card(this, QStringLiteral("Vídeos"));
  QVBoxLayout* body = card->body_layout();
  body->setSpacing(0);

  auto* buttons = new QWidget(card->body());
  theme::set_role(buttons, theme::Role::Row);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  btn_pick_files_ = pick_button(buttons, QStringLiteral("Escolher arquivos"));
  connect(btn_pick_files_, &QPushButton::clicked, this, [this] { _pick_files(); });
  row->addWidget(btn_pick_files_, 1);
  btn_pick_folder_ = pick_button(buttons, QStringLiteral("Carregar pasta"));
  connect(btn_pick_folder_, &QPushButton::clicked, this, [this] { _pick_folder(); });
  row->addWidget(btn_pick_folder_, 1);
  body->addWidget(buttons);
  body->addSpacing(theme::GAP);

  video_list_ = new VideoList(card->body());
  connect(video_list_, &VideoList::selectionChanged, this, [this] { _on_selection_change(); });
  connect(video_list_, &VideoList::thumbsNeeded, this,
          [this](const QStringList& videos) { _request_thumbs(videos); });
  body->addWidget(video_list_, 1);
}

VideosSection::~VideosSection() {
  _stop_video_workers();
}

void VideosSection::load(const AppSettings& s) {
  const QString& folder = s.input_dir;
  if (!s.input_files.isEmpty()) {
    // Picked or dropped videos come back as those videos, not as their whole folder.
    if (s.input_files != input_files_) {
      _restore_files(s.input_files, folder);
    }
  } else if (!folder.isEmpty() && folder != input_root_ && QFileInfo(folder).isDir()) {
    input_root_ = folder;
    _scan_folder(folder, false, false);
  }
}

void VideosSection::store(AppSettings& s) const {
  s.input_dir = input_root_.value_or(QString());
  s.input_files = input_files_;
}

void VideosSection::set_tools(const std::optional<FFmpegTools>& tools) {
  tools_ = tools;
}

void VideosSection::_on_tools_arrived() {
  // Videos listed before the tools were known (the remembered folder at start) still lack
  // their thumbnails and the sample still.
  const QStringList videos = video_list_->videos();
  if (!videos.isEmpty() && videos.size() <= VideoList::MAX_THUMBS) {
    _request_thumbs(videos);
  }
  _on_selection_change();
}

void VideosSection::_pick_folder() {
  QFileDialog dialog(this, QStringLiteral("Escolher pasta com vídeos"),
                     input_root_.value_or(QDir::homePath()));
  dialog.setObjectName(QStringLiteral("videos_dialog"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QStringList picked =
      dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  if (picked.isEmpty() || picked.front().isEmpty()) {
    return;
  }
  _scan_folder(picked.front(), true, true);
}

void VideosSection::_pick_files() {
  QFileDialog dialog(this, QStringLiteral("Escolher vídeos"),
                     input_root_.value_or(QDir::homePath()));
  dialog.setObjectName(QStringLiteral("videos_dialog"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({QStringLiteral("Vídeos (*.mp4 *.mov *.mkv *.webm *.avi *.m4v)"),
                         QStringLiteral("Todos os arquivos (*.*)")});
  QStringList files = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  files.removeAll(QString());
  if (files.isEmpty()) {
    return;
  }
  std::stable_sort(files.begin(), files.end(), paths::listed_before);
  _show_files(files, common_root(files));
  emit logged(QStringLiteral("%1 vídeo(s) escolhido(s).").arg(files.size()), QStringLiteral("ok"));
}

void VideosSection::_show_files(const QStringList& files, const QString& root) {
  ++scan_gen_;  // a folder scan still running answers too late
  scanning_ = false;
  input_root_ = root.isEmpty() ? std::nullopt : std::optional<QString>(root);
  input_files_ = files;
  video_list_->set_videos(files, root);
  emit inputChanged();
}

void VideosSection::_restore_files(const QStringList& files, const QString& root) {
  QStringList existing;
  for (const QString& file : files) {
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
      existing.append(file);
    }
  }
  if (!existing.isEmpty()) {
    _show_files(existing, root.isEmpty() ? common_root(existing) : root);
  }
}

void VideosSection::_load_folder(const QString& folder, bool log) {
  // The input root at once, so that a save while the scan runs keeps the folder remembered.
  input_root_ = folder;
  input_files_.clear();
  emit inputChanged();
  _scan_folder(folder, log, false);
}

int VideosSection::_scan_folder(const QString& folder, bool log, bool picked) {
  const int generation = ++scan_gen_;
  scanning_ = true;
  struct Scan {
    QStringList videos;
    int undecodable = 0;
  };
  folder_scans_.run(
      this,
      [folder](const TreeWalks::Stopped& stopped) {
        Scan scan;
        try {
          scan.videos = find_videos(folder, /*recursive=*/true, &scan.undecodable, stopped);
        } catch (...) {
          // Listed as a folder without videos.
        }
        return scan;
      },
      [this, generation, folder, log, picked](const Scan& scan) {
        _on_folder_scanned(generation, folder, scan.videos, scan.undecodable, log, picked);
      });
  return generation;
}

void VideosSection::_on_folder_scanned(int generation, const QString& folder,
                                       const QStringList& videos, int undecodable, bool log,
                                       bool picked) {
  if (generation != scan_gen_) {
    return;  // a newer load took over
  }
  scanning_ = false;
  if (picked && videos.isEmpty()) {
    info_box(this, QStringLiteral("Pasta vazia"),
             QStringLiteral("Não achei vídeos nessa pasta nem nas subpastas."));
    return;
  }
  input_root_ = folder;
  input_files_.clear();
  video_list_->set_videos(videos, folder);
  emit inputChanged();
  // Said even at start: the videos missing from the list would otherwise go unnoticed.
  if (undecodable > 0) {
    emit logged(undecodable_names_text(undecodable), QStringLiteral("warn"));
  }
  if (!log) {
    return;
  }
  if (videos.isEmpty()) {
    emit logged(QStringLiteral("Nenhum vídeo em %1.").arg(folder_name(folder)),
                QStringLiteral("warn"));
  } else {
    emit logged(QStringLiteral("%1 vídeo(s) carregado(s) de %2.")
                    .arg(videos.size())
                    .arg(folder_name(folder)),
                QStringLiteral("ok"));
  }
}

void VideosSection::_on_drop_started() {
  drop_list_gen_ = scan_gen_;
}

bool VideosSection::_on_arquivos_soltos(const QStringList& videos, const QString& base) {
  const std::optional<int> began = std::exchange(drop_list_gen_, std::nullopt);
  if (videos.isEmpty() || (began && *began != scan_gen_)) {
    return false;
  }
  _show_files(videos, base);
  emit logged(QStringLiteral("%1 vídeo(s) carregado(s) por arraste.").arg(videos.size()),
              QStringLiteral("ok"));
  _on_selection_change();
  return true;
}

std::vector<Shortcut> VideosSection::shortcuts() const {
  const auto click = [](QPushButton* button) { return [button] { button->click(); }; };
  return {{{QKeySequence(Qt::CTRL | Qt::Key_O)},
           QStringLiteral("Ctrl+O"),
           btn_pick_folder_,
           QStringLiteral("Carregar pasta"),
           click(btn_pick_folder_)},
          {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
           QStringLiteral("Ctrl+Shift+O"),
           btn_pick_files_,
           QStringLiteral("Escolher arquivos"),
           click(btn_pick_files_)}};
}

void VideosSection::_on_selection_change() {
  const QStringList marked = video_list_->selected();
  if (marked.isEmpty() || !tools_ || marked.front() == sample_frame_src_) {
    return;
  }
  sample_frame_src_ = marked.front();
  video_workers_->request_sample(*tools_, events_, marked.front(), config_path(REF_DIR));
}

void VideosSection::_request_thumbs(const QStringList& videos) {
  if (!tools_) {
    return;
  }
  const int generation = ++thumb_gen_;
  // Wide enough for the slot in the screen's own pixels (a scaled display has more of them).
  const int width =
      std::max(THUMB_WIDTH, static_cast<int>(std::ceil(VideoList::THUMB_W * devicePixelRatioF())));
  video_workers_->spawn([tools = *tools_, &events = events_, &current = thumb_gen_, generation,
                         videos, width, dir = config_path(THUMBS_DIR)] {
    for (const QString& video : videos) {
      if (current.load() != generation) {
        return;  // a newer list took over
      }
      const QString target = _thumb_target(dir, video, width);
      if (target.isEmpty()) {
        continue;
      }
      const std::optional<QString> thumb =
          QFileInfo(target).isFile() ? std::optional<QString>(target)
                                     : make_thumb(tools, video, target, generation, width);
      if (thumb) {
        events.put(ThumbReady{video, *thumb});
      }
    }
  });
}

void VideosSection::_on_thumb_ready(const QString& video, const QString& thumb) {
  video_list_->set_thumb(video, thumb);
}

void VideosSection::_stop_video_workers() {
  folder_scans_.stop();
  ++thumb_gen_;
  video_workers_->stop();
}

QString VideosSection::_thumb_target(const QString& thumbs_dir, const QString& video, int width) {
  const QFileInfo info(video);
  if (!info.isFile()) {
    return {};
  }
  QString key = QStringLiteral("%1\n%2\n%3")
                    .arg(paths::absolute(video))
                    .arg(info.size())
                    .arg(info.lastModified().toMSecsSinceEpoch());
  if (width > THUMB_WIDTH) {
    key += QStringLiteral("\n%1").arg(width);
  }
  const QByteArray digest =
      QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QDir(thumbs_dir).filePath(QStringLiteral("t%1.jpg").arg(QString::fromLatin1(digest)));
}

}  // namespace cadrilumen::ui
