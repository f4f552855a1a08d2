// The real program under a real X server, driven by real input events, for window tests and
// the start-up benchmark.
//
//   XServer x;                                  // Xvfb on a free display, 1600 × 1000 × 24
//   ASSERT_TRUE(x.ok()) << x.error();
//   ProgramRun app(x);                          // the built cadrilumen-editor
//   app.write_config("tour.json", R"({"visto": true})");   // optional, before start()
//   ASSERT_TRUE(app.start()) << app.error();    // waits until its main window is mapped
//   x.click(app.window(), QPoint(90, 120));     // a real button press and release (xdotool)
//   QImage shot = x.screenshot(app.window(), "videos.png");
//   // app and x stop everything they started when they go out of scope.
//
// The program gets a throwaway configuration folder (APPDATA points at a temporary folder),
// the test's PATH (so the machine's ffmpeg), and no window manager: its window sits at the
// screen's top-left corner, undecorated, at the size it asks for. Window coordinates are the
// window's own pixels. Needs Xvfb, xdotool and the cl_xshot helper of this folder (the build
// puts it beside this support library; CL_TEST_BUILD_DIR names the build folder, by default
// the one the harness was built in).
//
// The same tests drive the Windows program under Wine when CL_WINDOWS_BUILD_DIR names a Windows
// build folder (scripts/test-windows.sh sets it, with WINEPREFIX naming a prepared prefix and
// what else Wine needs): every program the harness starts from the build folder is then the
// Windows build of it, run by `wine`. Each XServer gets its own copy of that prefix, whose
// wineserver lives as long as the server: a prefix's session belongs to one X display.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace cadrilumen::xvfb {

// The build folder of the running test (CL_TEST_BUILD_DIR) and the files the harness runs.
QString build_dir();
QString program_path();
QString xshot_path();

// The Qt platform a program of this build shows its windows on the X server with: xcb, or a
// Windows build's own under Wine.
QString client_platform();
// Whether the programs started through XServer::start are Windows builds run under Wine.
bool under_wine();
// `path` as the started program spells it: itself, or under Wine its Z: drive form
// ("Z:\\tmp\\x" for "/tmp/x"), for paths written into files the program reads.
QString program_side_path(const QString& path);

// One Xvfb server on the first free display, stopped by the destructor.
class XServer {
 public:
  explicit XServer(int width = 1600, int height = 1000);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.isEmpty(); }
  // Why the server did not start.
  QString error() const { return error_; }
  // ":N"
  QString display() const { return display_; }
  // The environment of a client of this server: the caller's, with DISPLAY set.
  QProcessEnvironment environment() const;

  // Starts `program`, a file of the build folder, with `arguments` in `process` as a client of
  // this server, in environment `env` (from environment()): the file itself, or under Wine the
  // same file of the Windows build. An APPDATA in `env` reaches the program either way.
  void start(QProcess& process, const QString& program, const QStringList& arguments,
             const QProcessEnvironment& env) const;

  // Runs `program` with `arguments` as a client of this server and waits for it; false when it
  // does not end with status 0 within `timeout`. Its standard output goes to `output`.
  bool run(const QString& program, const QStringList& arguments, QString* output = nullptr,
           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The mapped main window ("CadriLumen Editor") of the client with process id `pid`, as the
  // X server knows it (a Windows program's own window ids mean nothing to it); 0 when none
  // appears within `timeout`.
  qulonglong find_window(qint64 pid, std::chrono::milliseconds timeout) const;

  // Where window `window` sits on the screen (its top-left pixel); (-1, -1) when unknown.
  QPoint window_origin(qulonglong window) const;
  // A click at `at` in window `window` (pointer moved there, pressed, released): button 1 is
  // the left one, 3 the right one.
  bool click(qulonglong window, QPoint at, int button = 1) const;
  // Gives window `window` the keyboard focus and presses and releases each of `keys` in turn
  // (X key names: "Tab", "space", "Return").
  bool keys(qulonglong window, const QStringList& keys) const;
  // Asks window `window` to close as a window manager's close button does (a WM_DELETE_WINDOW
  // message); true once the X server has taken the request.
  bool close_request(qulonglong window) const;
  // The window's pixels as the X server shows them; saved as PNG to `save_as` when given
  // (relative names go to screenshot_dir()). Null on failure.
  QImage screenshot(qulonglong window, const QString& save_as = {}) const;
  // Waits until the screen pixel at `at` has `colour` (`tolerance` per channel); false after
  // `timeout`. Runs in one helper process that polls every few milliseconds.
  bool wait_for_pixel(QPoint at, const QColor& colour, std::chrono::milliseconds timeout,
                      int tolerance = 2) const;

 private:
  bool make_wine_prefix();

  QProcess server_;
  QString display_;
  QString error_;
  // Under Wine: the folder holding this server's own prefix.
  std::unique_ptr<QTemporaryDir> wine_;
};

// Where screenshots with relative names go: CL_SCREENSHOT_DIR, or `ui-screenshots` in the
// build folder. Created when missing.
QString screenshot_dir();

// The pixels of top-level window `id` of this very process (a client of the X server DISPLAY
// names) as the server shows them, saved as `name` under screenshot_dir(); `on_screen` is where
// the window sits. A Windows build running under Wine knows its windows by Windows' own ids, so
// there the screen's pixels at `on_screen` stand in. Null on failure.
QImage own_window_screenshot(qulonglong id, const QRect& on_screen, const QString& name);

// One run of the real program on an XServer, stopped by the destructor.
class ProgramRun {
 public:
  explicit ProgramRun(const XServer& server, QStringList arguments = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The throwaway APPDATA folder and the program's configuration folder inside it.
  QString appdata() const { return appdata_.path(); }
  QString config_dir() const;
  // Writes `text` into the configuration folder's file `name` (before start(), e.g. the tour's
  // seen mark or a settings file).
  void write_config(const QString& name, const QByteArray& text) const;
  // Environment additions for the program, before start().
  QProcessEnvironment& environment() { return environment_; }

  // Starts the program without waiting for anything.
  bool launch();
  // Starts the program and waits until its main window is mapped; false (see error()) when it
  // does not appear within `timeout`.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the mapped main window of a launched program; 0 when none appears in time.
  qulonglong find_window(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  qulonglong window() const { return window_; }
  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  QString error() const { return error_; }
  // What the program wrote so far on standard output and standard error, together.
  QString output();
  // Waits until the program ends by itself; true when it did within `timeout` and returned
  // from main() (not killed by a signal), its status in `status` when given.
  bool wait_for_exit(std::chrono::milliseconds timeout, int* status = nullptr);
  // Ends the program (terminate, then kill) and waits for it.
  void stop();

 private:
  const XServer& server_;
  QStringList arguments_;
  QTemporaryDir appdata_;
  QProcessEnvironment environment_;
  QProcess process_;
  qulonglong window_ = 0;
  QString error_;
  QString output_;
};

}  // namespace cadrilumen::xvfb
