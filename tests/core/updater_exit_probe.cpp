// Starts a background update check against the address given and leaves while it runs:
//   updater_exit_probe return|quit <delay ms> <url>
// Prints "callback" if the check's callback ever runs.
#include "core/updater.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    return 2;
  }
  const cadrilumen::UpdateSource source{args[3], {}, std::chrono::minutes(10)};
  cadrilumen::checar_async(
      [](std::optional<cadrilumen::Atualizacao>) {
        std::puts("callback");
        std::fflush(stdout);
      },
      source);
  const int delay = args[2].toInt();
  if (args[1] == QLatin1String("quit")) {
    QTimer::singleShot(delay, &app, &QCoreApplication::quit);
    return app.exec();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return 0;
}
