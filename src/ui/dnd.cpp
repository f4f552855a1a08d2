#include "ui/dnd.h"

#include "core/paths.h"
#include "core/scanner.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace cadrilumen::ui {

const QStringList EXTENSOES = VIDEO_EXTS;

namespace {

bool is_video_file(const QFileInfo& info) {
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 && EXTENSOES.contains(name.mid(dot).toLower());
}

// The local path of a file URL. "file://localhost/…" names this machine, which Qt would read as
// a network share ("//localhost/…").
QString local_path(const QUrl& url) {
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    QUrl here(url);
    here.setHost(QString());
    return here.toLocalFile();
  }
  return url.toLocalFile();
}

// The folder a drop's output mirrors from: the deepest one holding every dropped folder and the
// folder of every dropped file, as for picked files, so that videos dropped from two profile
// folders keep their sub-folders.
QString drop_base(const QStringList& holders) {
  QStringList children;
  for (const QString& folder : holders) {
    // A stand-in child: the common root is taken over the files' folders.
    children.append(QDir(folder).filePath(QStringLiteral("_")));
  }
  return paths::common_root(children);
}

// The dropped paths: the local files of the URLs, or else the text read as a brace list.
QStringList dropped_paths(const QMimeData* data) {
  if (data == nullptr) {
    return {};
  }
  if (data->hasUrls()) {
    QStringList paths;
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) {
        paths.append(local_path(url));
      }
    }
    return paths;
  }
  return _lista_para_caminhos(data->hasText() ? data->text() : QString());
}

// The videos below `folder` at any depth, in the one listing order of the program.
QStringList videos_below(const QString& folder, const std::function<bool()>& stopped) {
  QStringList videos = find_videos(folder, /*recursive=*/true, nullptr, stopped);
  std::stable_sort(videos.begin(), videos.end(), paths::listed_before);
  return videos;
}

bool has_local_files(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) {
    return false;
  }
  const QList<QUrl> urls = data->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

DropTarget::DropTarget(QWidget* target) : QObject(target), target_(target) {}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return false;
  }
  if (!watched->isWidgetType()) {
    return false;
  }
  auto* widget = static_cast<QWidget*>(watched);
  if (widget != target_ && !target_->isAncestorOf(widget)) {
    return false;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  const bool files = has_local_files(data);
  const bool text = data != nullptr && !data->hasUrls() && data->hasText();
  if (!files && !(text && widget == target_)) {
    return false;  // left to the widget under the pointer
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    _deliver(dropped_paths(data));
  }
  return true;
}

// The folders are walked on a worker once the drop event has returned: the file manager waits
// for the drop to end, and a drop of "/" must not freeze the window. Only the newest drop's answer
// is reported, so a large folder dropped first never replaces a later drop.
void DropTarget::_deliver(const QStringList& paths) {
  const int generation = ++drop_gen_;
  emit dropStarted();
  walks_.run(
      this,
      [paths](const TreeWalks::Stopped& stopped) {
        try {
          return expandir(paths, stopped);
        } catch (...) {
          return Soltura{};  // a drop that fails does nothing
        }
      },
      [this, generation](const Soltura& soltura) {
        if (generation != drop_gen_ || soltura.videos.isEmpty()) {
          return;
        }
        try {
          emit dropped(soltura.videos, soltura.base);
        } catch (...) {
          // A drop that fails does nothing.
        }
      });
}

DropTarget* ativar(QWidget* widget) {
  if (widget == nullptr || QCoreApplication::instance() == nullptr) {
    return nullptr;
  }
  widget->setAcceptDrops(true);
  auto* target = new DropTarget(widget);
  QCoreApplication::instance()->installEventFilter(target);
  return target;
}

Soltura expandir(const QStringList& caminhos, const std::function<bool()>& stopped) {
  Soltura result;
  QStringList holders;
  QSet<QString> seen;
  // Kept unless a video of that spelling, case aside, came first.
  const auto add = [&](const QString& video) {
    const QString key = video.toLower();
    if (seen.contains(key)) {
      return false;
    }
    seen.insert(key);
    result.videos.append(video);
    return true;
  };
  for (const QString& caminho : caminhos) {
    if (caminho.isEmpty()) {
      continue;
    }
    const QFileInfo info(caminho);
    if (info.isDir()) {
      const QString folder = paths::absolute(caminho);
      holders.append(folder);
      for (const QString& video : videos_below(folder, stopped)) {
        add(video);
      }
    } else if (info.isFile() && is_video_file(info) && add(paths::absolute(caminho))) {
      // A repeat adds nothing, its folder included.
      holders.append(paths::absolute(info.absolutePath()));
    }
  }
  if (!holders.isEmpty()) {
    result.base = drop_base(holders);
  }
  return result;
}

QStringList _lista_para_caminhos(const QString& text) {
  QStringList paths;
  QString item;
  bool braced = false;
  const auto flush = [&] {
    if (!item.isEmpty()) {
      paths.append(item);
    }
    item.clear();
  };
  for (const QChar c : text) {
    if (c == QLatin1Char('{')) {
      braced = true;
      item.clear();
    } else if (c == QLatin1Char('}')) {
      braced = false;
      flush();
    } else if (c == QLatin1Char(' ') && !braced) {
      flush();
    } else {
      item.append(c);
    }
  }
  flush();
  return paths;
}

}  // namespace cadrilumen::ui
