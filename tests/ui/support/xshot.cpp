// The X server's pixels for the window tests, on the server named by DISPLAY:
//   cl_xshot OUT.png [WINDOW]   saves a window (decimal or 0x… id; the whole screen without
//                               one) as PNG; status 1 when it cannot.
//   cl_xshot --wait X Y #RRGGBB TIMEOUT_MS [TOLERANCE]
//                               polls the screen pixel at (X, Y) until it has that colour
//                               (each channel within TOLERANCE, default 2); status 0 when it
//                               did, 1 at the time-out.
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int usage() {
  std::fprintf(
      stderr,
      "uso: cl_xshot SAIDA.png [JANELA] | cl_xshot --wait X Y #RRGGBB TEMPO_MS [TOLERANCIA]\n");
  return 2;
}

bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

int wait_for_pixel(QScreen* screen, const QStringList& args) {
  if (args.size() < 4) {
    return usage();
  }
  const int x = args[0].toInt();
  const int y = args[1].toInt();
  const QColor wanted(args[2]);
  const qint64 timeout = args[3].toLongLong();
  const int tolerance = args.size() > 4 ? args[4].toInt() : 2;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeout) {
    const QImage pixel = screen->grabWindow(0, x, y, 1, 1).toImage();
    if (!pixel.isNull() && near(pixel.pixelColor(0, 0), wanted, tolerance)) {
      return 0;
    }
    // A poll every 2 ms at most: keeps the X server free for the client being watched.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QStringList args = QGuiApplication::arguments().mid(1);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (args.isEmpty() || !screen) {
    return usage();
  }
  if (args.front() == QLatin1String("--wait")) {
    return wait_for_pixel(screen, args.mid(1));
  }
  bool ok = true;
  const WId window = args.size() > 1 ? args[1].toULongLong(&ok, 0) : 0;
  if (!ok) {
    return usage();
  }
  const QPixmap shot = screen->grabWindow(window);
  return !shot.isNull() && shot.save(args[0], "PNG") ? 0 : 1;
}
