// The X server's pixels for the window tests, on the server named by DISPLAY:
//   cl_xshot OUT.png [WINDOW]   saves a window (decimal or 0x… id; the whole screen without
//                               one) as PNG; status 1 when it cannot.
//   cl_xshot --wait X Y #RRGGBB TIMEOUT_MS [TOLERANCE]
//                               polls the screen pixel at (X, Y) until it has that colour
//                               (each channel within TOLERANCE, default 2); status 0 when it
//                               did, 1 at the time-out.
//   cl_xshot --close WINDOW     asks the window to close as a window manager's close button
//                               does (WM_DELETE_WINDOW); status 0 once the server took it.
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int usage() {
  std::fprintf(
      stderr,
      "uso: cl_xshot SAIDA.png [JANELA] | cl_xshot --wait X Y #RRGGBB TEMPO_MS [TOLERANCIA] | "
      "cl_xshot --close JANELA\n");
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

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

int close_request(const QStringList& args) {
  bool ok = false;
  const auto window = static_cast<xcb_window_t>(args.value(0).toULongLong(&ok, 0));
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!ok || x11 == nullptr) {
    return usage();
  }
  xcb_connection_t* connection = x11->connection();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Sent to the client that made the window, as a window manager sends it.
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // A round trip before this client goes away: the X server drops the last requests of a client
  // that disconnects before it read them (about one close in ten, more on a loaded machine).
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return xcb_connection_has_error(connection) == 0 ? 0 : 1;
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
  if (args.front() == QLatin1String("--close")) {
    return close_request(args.mid(1));
  }
  bool ok = true;
  const WId window = args.size() > 1 ? args[1].toULongLong(&ok, 0) : 0;
  if (!ok) {
    return usage();
  }
  // Written whole under another name, then renamed: a reader that cannot wait for this process
  // (a Windows one under Wine) takes the file once it is there.
  const QPixmap shot = screen->grabWindow(window);
  const QString part = args[0] + QStringLiteral(".part");
  return !shot.isNull() && shot.save(part, "PNG") &&
                 std::rename(QFile::encodeName(part).constData(),
                             QFile::encodeName(args[0]).constData()) == 0
             ? 0
             : 1;
}
