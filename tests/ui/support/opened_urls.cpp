/*
 * Routes the process's QDesktopServices::openUrl() calls for file addresses to open(), which Qt
 * invokes by name.
 */
#include "opened_urls.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace cadrilumen::test {

OpenedUrls::OpenedUrls() {
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

OpenedUrls::~OpenedUrls() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void OpenedUrls::open(const QUrl& url) {
  folders.append(url.toLocalFile());
  // A missing path or a regular file stays in `folders` only.
  if (QFileInfo(url.toLocalFile()).isDir()) {
    existing.append(url.toLocalFile());
  }
}

}  // namespace cadrilumen::test
