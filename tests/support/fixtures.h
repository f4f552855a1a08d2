// Test fixtures: small media made with the machine's real ffmpeg, frame images, fake
// ffmpeg/ffprobe programs and checks on what a render wrote.
#pragma once

#include "media/filters.h"
#include "media/locator.h"

#include <QColor>
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cadrilumen::fixtures {

// The real tools found on PATH; tests that need them fail clearly when they are missing.
QString system_ffmpeg();
QString system_ffprobe();
FFmpegTools system_tools();

// Whether the machine's ffmpeg has the encoder `name`, as `ffmpeg -encoders` lists it.
bool has_encoder(const QString& name);

// An environment holding only `path` as PATH and `home` as HOME, as a bare session starts the
// program; with `offscreen`, Qt's offscreen platform where a window needs a display server
// (Windows always has its desktop, and Qt's offscreen platform there finds no fonts). On
// Windows it also keeps what every program needs to start there: SystemRoot, WINDIR, TEMP and
// TMP, Wine's own variables under Wine, and after `path` the folders of this process's PATH
// that hold DLLs (the system's, Qt's, the compiler's runtime) but no ffmpeg or ffprobe.
QProcessEnvironment bare_environment(const QString& path, const QString& home, bool offscreen);

// A program's console output as text, the lines Windows' C runtime ends with CRLF read as
// ending with \n.
QString console_text(const QByteArray& output);

// Copies `program` into `folder` under its own file name, with the Qt plugin folders that lie
// beside it, as an installed program's folder holds them; returns the copy's path.
QString copy_program(const QString& program, const QString& folder);

// The frame every example uses: canvas 1080 x 1920 with the video window at 90, 340, 900 x 1240.
inline FrameConfig example_frame(const QString& template_path = QStringLiteral("t.png")) {
  // template, canvas width and height, window x, y, w, h
  return FrameConfig{template_path, 1080, 1920, 90, 340, 900, 1240};
}

struct ClipOptions {
  int width = 720;
  int height = 1280;
  double seconds = 3.0;
  int fps = 30;
  // "aac", "mp3", "opus", "pcm", or empty for a silent clip.
  QString audio = QStringLiteral("aac");
};

// Writes a test-pattern clip (H.264 unless the extension asks otherwise) and returns its
// absolute path. Fails the current test when ffmpeg fails.
QString make_clip(const QString& path, const ClipOptions& options = {});
// A file holding only an audio stream.
QString make_audio_only(const QString& path, double seconds = 1.0);
// An opaque frame of `colour` with a fully transparent `window`.
QString make_frame_png(const QString& path, int width = 1080, int height = 1920,
                       const QRect& window = QRect(90, 340, 900, 1240),
                       const QColor& colour = QColor(200, 30, 60));
// A solid picture; `path`'s extension picks the format (png, gif, webp, jpg).
QString make_picture(const QString& path, int width, int height, const QColor& colour);
// A short moving picture made by ffmpeg; `path`'s extension picks the format (gif, webp).
QString make_animation(const QString& path, int width, int height);

// What ffprobe says of a rendered file, read independently of the code under test.
struct MediaFacts {
  bool ok = false;
  int width = 0;
  int height = 0;
  double duration = 0.0;
  bool has_audio = false;
  QString video_codec;
  QString audio_codec;
};
MediaFacts media_facts(const QString& path);
// The frame at `seconds`, decoded by ffmpeg (null image on failure).
QImage frame_at(const QString& video, double seconds);
// The SHA-256 of a file's bytes, in hex; empty when it cannot be read.
QByteArray checksum(const QString& path);
// True when two colours differ by at most `tolerance` in each of R, G and B.
bool near_colour(QColor actual, QColor expected, int tolerance);

// `name` as an executable's file name on this platform (`name.exe` on Windows).
QString program_name(const QString& name);

// The Windows build folder (CL_WINDOWS_BUILD_DIR) whose programs the real-window tests run
// under Wine in place of this build's own; empty when they run this build's.
QString windows_build_dir();
// The Windows build of `program`, a file below build folder `build`: the same place below
// windows_build_dir(), with ".exe".
QString windows_build_of(const QString& program, const QString& build);
// `path` in this platform's separators: how the program shows a path to its user and hands
// it to ffmpeg (`C:\videos\a.mp4` on Windows).
QString native(const QString& path);
QStringList native(const QStringList& paths);

// What a fake tool (a copy of the test program cl_fake_tool, see fake_tool.cpp) does when it
// is run: rules tried in order, each with its conditions on the arguments and its steps; the
// steps given before any rule, or after otherwise(), run when no rule matches. After its steps
// the fake exits with 0, or with the exit code of the last program it ran. Texts and file names
// may hold `{out}` (the last argument: an ffmpeg call's output), `{in}` (the argument after
// the last -i), `{args}` (all arguments joined by spaces) and `{pid}` (its process id).
class FakeTool {
 public:
  // A rule for calls having each of `arguments` among theirs.
  FakeTool& when(const QStringList& arguments);
  // A rule for calls whose arguments, joined by spaces, contain `text`.
  FakeTool& when_text(const QString& text);
  // A rule for calls whose last argument contains `text`.
  FakeTool& when_last(const QString& text);
  // Rules answering as ffmpeg 7.1 does `-version`, and `-encoders` with `encoders` (lines such
  // as " V....D libx264  H.264\n"), both exiting 0.
  FakeTool& answers_version_and_encoders(const QString& encoders);
  // The steps that run when no rule matches.
  FakeTool& otherwise();
  // The steps that run on every call, before the rules are tried.
  FakeTool& always();
  // The steps that run when the fake is asked to end (terminate); the step that was waiting
  // then goes on, unless these exit.
  FakeTool& on_terminate();

  FakeTool& print(const QString& text, int repeat = 1);
  FakeTool& print_error(const QString& text, int repeat = 1);
  // Prints every argument between `before` and `after`.
  FakeTool& print_arguments(const QString& before, const QString& after);
  FakeTool& append(const QString& file, const QString& text);
  FakeTool& write(const QString& file, const QString& text);
  // Appends only while `existing` exists.
  FakeTool& append_if_exists(const QString& file, const QString& text, const QString& existing);
  // `size` zero bytes.
  FakeTool& fill(const QString& file, int size);
  // Appends the arguments to `file`, one per line, then a line "--" (see recorded_calls).
  FakeTool& log_arguments(const QString& file);
  FakeTool& sleep(double seconds);
  // Waits until killed.
  FakeTool& hang();
  // Prints `text` every `seconds` until killed.
  FakeTool& every(double seconds, const QString& text);
  FakeTool& wait_for(const QString& file);
  FakeTool& exit(int code);
  // Exits with the exit code of the last program run.
  FakeTool& exit_status();
  // Ends as by the signal `signal_number`; on Windows as by the exception whose status code is
  // `windows_code` (an access violation unless told).
  FakeTool& crash(int signal_number = 9, std::uint32_t windows_code = 0xC0000005u);
  // Runs `program` with the fake's own arguments (or `arguments`) and goes on when it ends.
  FakeTool& run(const QString& program, const std::optional<QStringList>& arguments = {});
  // Becomes `program` with the fake's own arguments (or `arguments`): on Windows the fake waits
  // for it and exits with its exit code.
  FakeTool& exec(const QString& program, const std::optional<QStringList>& arguments = {});

  // Installs the fake as `dir/name` (program_name(name)), replacing one there; returns its path.
  // While the tests run Windows programs under Wine (windows_build_dir()), the Windows build
  // of the fake, as `dir/name.exe`.
  QString install(const QString& dir, const QString& name) const;

 private:
  FakeTool& rule(nlohmann::json conditions);
  FakeTool& step(nlohmann::json step);

  nlohmann::json rules_ = nlohmann::json::array();
  nlohmann::json otherwise_ = nlohmann::json::array();
  nlohmann::json terminate_ = nlohmann::json::array();
  nlohmann::json first_ = nlohmann::json::array();
  // Where steps go: a rule's index, or OTHERWISE, TERMINATE or ALWAYS.
  static constexpr int OTHERWISE = -1;
  static constexpr int TERMINATE = -2;
  static constexpr int ALWAYS = -3;
  int target_ = OTHERWISE;
};

// A fake that prints `out` on standard output and `err` on standard error, optionally
// sleeps, then exits with `exit_code`.
QString fake_tool(const QString& dir, const QString& name, const QString& out,
                  const QString& err = {}, int exit_code = 0, double sleep_seconds = 0);
// The argument lists that FakeTool::log_arguments wrote to `log`, one per call, in call order.
QList<QStringList> recorded_calls(const QString& log);

// A fake that never ends by itself.
QString hanging_tool(const QString& dir, const QString& name);

// Switches the C library and Qt's default locale to pt_BR.UTF-8 (decimal comma) for the
// lifetime of the object, as on our users' machines; restores both afterwards.
class BrazilianLocale {
 public:
  BrazilianLocale();
  ~BrazilianLocale();
  BrazilianLocale(const BrazilianLocale&) = delete;
  BrazilianLocale& operator=(const BrazilianLocale&) = delete;

 private:
  std::string previous_;
};

// Runs `action`, which may block until `release` is called: a helper thread calls `release` if
// `action` has not returned within `patience`. True when `action` returned without it.
bool returns_unreleased(const std::function<void()>& action, const std::function<void()>& release,
                        std::chrono::milliseconds patience);

// A render's lock file held as a running render holds it (locked on Linux, open without
// sharing on Windows) for the lifetime of the object.
class HeldLock {
 public:
  explicit HeldLock(const QString& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const;

 private:
  void* handle_ = nullptr;  // Windows
  int fd_ = -1;             // elsewhere
};

// Processes whose command line contains `marker`, spelled as on Linux (on Windows without the
// quotes round the program, and by the executable's path where the command line cannot be
// read). A child forked but not yet past its exec counts with its parent, as one.
int count_processes(const QString& marker);
// Their process ids.
QList<qint64> process_ids(const QString& marker);
// True while the process `pid` runs (on Linux also while it waits to be reaped).
bool process_alive(qint64 pid);

}  // namespace cadrilumen::fixtures

// Failure messages show a QString as its text, not as its UTF-16 units one by one.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
