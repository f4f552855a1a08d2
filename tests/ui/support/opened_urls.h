// Records the folders a window asks the file manager to open, instead of opening them: the
// handler of file addresses while the recorder lives.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace cadrilumen::test {

class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  OpenedUrls();
  ~OpenedUrls() override;
  QStringList folders;
  // Those that existed when they were asked for.
  QStringList existing;

 public slots:
  void open(const QUrl& url);
};

}  // namespace cadrilumen::test
