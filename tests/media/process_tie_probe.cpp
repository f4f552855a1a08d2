// Starts one child through run_process and one through ChildProcess, each on a worker thread of
// its own as the encoder test, the extraction workers and the batch workers start theirs, prints
// "started" and waits for them:
//   process_tie_probe <arguments of the first child> -- <arguments of the second child>
#include "media/process.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const qsizetype split = args.indexOf(QStringLiteral("--"));
  if (split <= 0 || split == args.size() - 1) {
    return 2;
  }
  const QStringList first = args.mid(0, split);
  const QStringList second = args.mid(split + 1);
  std::thread once([first] { cadrilumen::run_process(first, std::chrono::hours(1)); });
  std::thread reading([second] {
    cadrilumen::ChildProcess child;
    if (!child.start(second)) {
      return;
    }
    QString line;
    while (child.read_line(line, std::chrono::seconds(1)) != cadrilumen::ChildProcess::Read::End) {
    }
  });
  std::puts("started");
  std::fflush(stdout);
  once.join();
  reading.join();
  return 0;
}
