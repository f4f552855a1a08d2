/*
 * Prepares what tests need around a program and reads back what it left behind. Clips, animations
 * and sound files come from ffmpeg command lines run through run_checked(), while still pictures
 * are drawn with QImage. A FakeTool collects rules and steps as JSON through chained calls, and
 * install() then puts a copy of the prebuilt fake beside a `.fake.json` file holding them.
 * Failures seen by run_checked() and the EXPECT checks are non-fatal, so a helper still returns
 * and the test goes on with its result. Locks, process lookup and executable names take separate
 * paths on Windows and elsewhere.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace cadrilumen::fixtures {
namespace {

// The file need not exist yet. An absolute result stays valid if the test changes its current
// folder later.
QString absolute(const QString& path) {
  return QFileInfo(path).absoluteFilePath();
}

// Runs a command and returns its standard output; records a test failure on error.
QByteArray run_checked(const QString& program, const QStringList& args) {
  QProcess process;
  // ffmpeg reads key presses from standard input, so it gets the null device rather than the input
  // of the test run.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, args);
  // The order matters: the exit status and code mean something only once the process has finished.
  // Starting may take any time, running at most 120 seconds; after that the QProcess destructor
  // kills the child on return.
  if (!process.waitForStarted(-1) || !process.waitForFinished(120000) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // ADD_FAILURE does not leave the function or the test, so the caller carries on with empty
    // output.
    ADD_FAILURE() << "command failed: " << program.toStdString() << ' '
                  << args.join(QLatin1Char(' ')).toStdString() << "\n"
                  << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput();
}

// `source`, a graph of ffmpeg's lavfi device, written to `path` with `output_options`.
QString from_lavfi(const QString& path, const QString& source, const QStringList& output_options) {
  const QString target = absolute(path);
  QDir().mkpath(QFileInfo(target).absolutePath());
  // ffmpeg applies options to the file named next, so `output_options` must stand between the
  // input and the target. `-y` replaces an existing file instead of asking. The path is returned
  // even when the command failed.
  run_checked(system_ffmpeg(),
              QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                  output_options + QStringList{target});
  return target;
}

}  // namespace

QString system_ffmpeg() {
  const QString path = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  // Non-fatal: an empty path is still returned, and run_checked() then records a second failure
  // because nothing can be started.
  EXPECT_FALSE(path.isEmpty()) << "ffmpeg is not on PATH";
  return path;
}

QString system_ffprobe() {
  const QString path = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  EXPECT_FALSE(path.isEmpty()) << "ffprobe is not on PATH";
  return path;
}

bool has_encoder(const QString& name) {
  // "-encoders" lists one encoder a line: " V....D libx264   libx264 H.264 ...".
  static const QStringList encoders = [] {
    // Runs once per test process, at the first call, and the list is kept from then on. If the
    // command fails the list stays empty, so every later question is answered with false without
    // running ffmpeg again.
    QStringList names;
    const QString listing = QString::fromUtf8(run_checked(
        system_ffmpeg(), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
      // simplified() drops the leading space and any trailing carriage return and squeezes the
      // columns, so the example gives "V....D" and "libx264". The flags are six characters wide,
      // which tells encoder lines from headings. A legend line such as " V..... = Video" passes
      // too, but only adds the name "=".
      const QStringList fields = line.simplified().split(QLatin1Char(' '));
      if (fields.size() >= 2 && fields[0].size() == 6) {
        names << fields[1];
      }
    }
    return names;
  }();
  return encoders.contains(name);
}

QProcessEnvironment bare_environment(const QString& path, const QString& home, bool offscreen) {
  // Starts empty, so nothing of the test's own environment reaches the child unless it is inserted
  // below.
  QProcessEnvironment env;
#if defined(Q_OS_WIN)
  Q_UNUSED(offscreen);
#else
  if (offscreen) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
#endif
  QString search = path;
#if defined(Q_OS_WIN)
  const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
  // The comparison ignores case because Windows does so for variable names, which may be spelled
  // `SYSTEMROOT` or `SystemRoot`. The name is passed on as it was found.
  for (const QString& name : own.keys()) {
    // Wine's own variables (WINEPREFIX, WINEDATADIR...) keep a child under the same Wine.
    if (name.startsWith(QLatin1String("WINE"), Qt::CaseInsensitive) ||
        QStringList{QStringLiteral("SystemRoot"), QStringLiteral("WINDIR"), QStringLiteral("TEMP"),
                    QStringLiteral("TMP")}
            .contains(name, Qt::CaseInsensitive)) {
      env.insert(name, own.value(name));
    }
  }
  // A folder is left out whole if it holds either tool, even when it has DLLs too. With
  // `C:\Qt\bin` holding DLLs and `C:\tools` holding DLLs and ffmpeg.exe, only `;C:\Qt\bin` is
  // added. The empty check is needed because QDir("") means the current folder.
  for (const QString& folder : own.value(QStringLiteral("PATH")).split(QLatin1Char(';'))) {
    const QDir dir(folder);
    if (!folder.isEmpty() && !dir.entryList({QStringLiteral("*.dll")}, QDir::Files).isEmpty() &&
        dir.entryList({QStringLiteral("ffmpeg.exe"), QStringLiteral("ffprobe.exe")}, QDir::Files)
            .isEmpty()) {
      search += QLatin1Char(';') + folder;
    }
  }
#endif
  env.insert(QStringLiteral("PATH"), search);
  env.insert(QStringLiteral("HOME"), home);
  return env;
}

QString console_text(const QByteArray& output) {
  QString text = QString::fromUtf8(output);
#if defined(Q_OS_WIN)
  // Only the pair is replaced. A lone carriage return, as ffmpeg uses to redraw its progress line,
  // stays in the text.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
  return text;
}

QString copy_program(const QString& program, const QString& folder) {
  QDir().mkpath(folder);
  const QFileInfo built(program);
  const QString copy = QDir(folder).filePath(built.fileName());
  // QFile::copy never overwrites, so `folder` must not already hold a program of this name or the
  // check fails.
  EXPECT_TRUE(QFile::copy(program, copy)) << copy.toStdString();
  // Without the execute bit the copy could not be started on Linux.
  QFile::setPermissions(copy, QFile::permissions(program));
  // Qt also looks for plugins in folders beside the executable. The subfolder is created inside
  // the inner loop, so a program with no such plugins beside it gets no empty folder.
  for (const QString& plugins : {QStringLiteral("imageformats"), QStringLiteral("platforms")}) {
    const QDir from(built.dir().filePath(plugins));
    for (const QString& name : from.entryList(QDir::Files)) {
      QDir(folder).mkpath(plugins);
      QFile::copy(from.filePath(name), QDir(folder).filePath(plugins + QLatin1Char('/') + name));
    }
  }
  return copy;
}

FFmpegTools system_tools() {
  return FFmpegTools{system_ffmpeg(), system_ffprobe(), QStringLiteral("ffmpeg (sistema)")};
}

QString make_clip(const QString& path, const ClipOptions& options) {
  const QString target = absolute(path);
  QDir().mkpath(QFileInfo(target).absolutePath());
  // QString::number writes a decimal point whatever the locale, so 3.0 becomes "3.000" even while
  // a BrazilianLocale is alive. A decimal comma would break the filter text.
  const QString seconds = QString::number(options.seconds, 'f', 3);
  QStringList args{QStringLiteral("-hide_banner"),
                   QStringLiteral("-loglevel"),
                   QStringLiteral("error"),
                   QStringLiteral("-y"),
                   QStringLiteral("-f"),
                   QStringLiteral("lavfi"),
                   QStringLiteral("-i"),
                   QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                       .arg(options.width)
                       .arg(options.height)
                       .arg(options.fps)
                       .arg(seconds)};
  // The sine tone is a second input. ffmpeg picks one video and one audio stream by default, so
  // both end up in the clip; without this input the file has no audio stream at all.
  if (!options.audio.isEmpty()) {
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds);
  }
  const QString suffix = QFileInfo(target).suffix().toLower();
  // WebM does not take H.264, hence VP8 here. It does not take AAC, MP3 or PCM either, so a caller
  // asking for a .webm must set `audio` to "opus" or to empty rather than leave the default.
  if (suffix == QLatin1String("webm")) {
    args << QStringLiteral("-c:v") << QStringLiteral("libvpx") << QStringLiteral("-deadline")
         << QStringLiteral("realtime") << QStringLiteral("-cpu-used") << QStringLiteral("8");
  } else {
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast");
  }
  // libx264 refuses odd sizes in this pixel format, because its colour planes have half the width
  // and height. `width` and `height` must therefore be even for H.264 clips.
  args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
  // A name that matches no branch adds no codec option, and ffmpeg then uses the container's
  // default audio encoder.
  if (options.audio == QLatin1String("aac")) {
    args << QStringLiteral("-c:a") << QStringLiteral("aac");
  } else if (options.audio == QLatin1String("mp3")) {
    args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
  } else if (options.audio == QLatin1String("opus")) {
    // ffmpeg's own Opus encoder, where libopus is missing, still counts as experimental.
    args << QStringLiteral("-c:a")
         << (has_encoder(QStringLiteral("libopus"))
                 ? QStringList{QStringLiteral("libopus")}
                 : QStringList{QStringLiteral("opus"), QStringLiteral("-strict"),
                               QStringLiteral("experimental")});
  } else if (options.audio == QLatin1String("pcm")) {
    args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
  }
  // Output options apply to the file that follows them, so the target has to come last.
  args << QStringLiteral("-shortest") << target;
  run_checked(system_ffmpeg(), args);
  return target;
}

QString make_animation(const QString& path, int width, int height) {
  // Five frames a second for 0.4 seconds make two frames, the fewest that still count as moving.
  return from_lavfi(path, QStringLiteral("testsrc=s=%1x%2:r=5:d=0.4").arg(width).arg(height), {});
}

QString make_audio_only(const QString& path, double seconds) {
  // The sound is AAC whatever the extension, so `path` must name a container that can hold it.
  // arg() writes the number with a decimal point in every locale.
  return from_lavfi(path, QStringLiteral("sine=frequency=440:duration=%1").arg(seconds, 0, 'f', 3),
                    {QStringLiteral("-c:a"), QStringLiteral("aac")});
}

QString make_frame_png(const QString& path, int width, int height, const QRect& window,
                       const QColor& colour) {
  const QString target = absolute(path);
  QDir().mkpath(QFileInfo(target).absolutePath());
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  // QRect's bottom() and right() are the last rows and columns inside, hence `<=`. The default
  // window at 90, 340 with size 900 x 1240 clears x 90 to 989 and y 340 to 1579. Clamping keeps a
  // window that runs past the image within its memory, and an empty QRect clears nothing.
  for (int y = std::max(0, window.top()); y <= std::min(height - 1, window.bottom()); ++y) {
    // The cast holds only because Format_ARGB32 stores each pixel as one QRgb. Another image
    // format would need another way of writing pixels.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = std::max(0, window.left()); x <= std::min(width - 1, window.right()); ++x) {
      line[x] = qRgba(0, 0, 0, 0);
    }
  }
  // The format is given by name, so the file is a PNG whatever its extension; transparency would
  // be lost in a format such as JPEG.
  EXPECT_TRUE(image.save(target, "PNG")) << target.toStdString();
  return target;
}

QString make_picture(const QString& path, int width, int height, const QColor& colour) {
  const QString target = absolute(path);
  QDir().mkpath(QFileInfo(target).absolutePath());
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(target)) << target.toStdString();
  return target;
}

MediaFacts media_facts(const QString& path) {
  // An early return hands this back with `ok` false and the other fields at their defaults. A file
  // ffprobe rejects does not fail the test here, so callers must check `ok`.
  MediaFacts facts;
  QProcess process;
  process.start(system_ffprobe(),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration:stream=codec_type,codec_name,width,height"),
                 QStringLiteral("-of"), QStringLiteral("json"), absolute(path)});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    return facts;
  }
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, tested
  // next, instead of a throw.
  const auto json =
      nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
  if (json.is_discarded()) {
    return facts;
  }
  facts.ok = true;
  if (json.contains("format") && json["format"].contains("duration")) {
    facts.duration =
        QString::fromStdString(json["format"]["duration"].get<std::string>()).toDouble();
  }
  for (const auto& stream : json.value("streams", nlohmann::json::array())) {
    const std::string type = stream.value("codec_type", "");
    // The first audio stream wins, and so does the first video stream that has a codec name;
    // further streams are ignored.
    if (type == "video" && facts.video_codec.isEmpty()) {
      facts.video_codec = QString::fromStdString(stream.value("codec_name", ""));
      facts.width = stream.value("width", 0);
      facts.height = stream.value("height", 0);
    } else if (type == "audio" && !facts.has_audio) {
      facts.has_audio = true;
      facts.audio_codec = QString::fromStdString(stream.value("codec_name", ""));
    }
  }
  return facts;
}

QImage frame_at(const QString& video, double seconds) {
  // The folder and the PNG in it are deleted on return, by which time the image has been read into
  // memory.
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("frame.png"));
  // `-ss` stands before `-i`, so ffmpeg seeks in the input rather than decoding everything up to
  // that time.
  run_checked(system_ffmpeg(),
              {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
               QStringLiteral("-y"), QStringLiteral("-ss"), QString::number(seconds, 'f', 3),
               QStringLiteral("-i"), absolute(video), QStringLiteral("-frames:v"),
               QStringLiteral("1"), png});
  // Converting gives tests one pixel layout whatever the PNG held. A missing or unreadable PNG
  // gives a null image, and converting that gives a null image again.
  return QImage(png).convertToFormat(QImage::Format_ARGB32);
}

QByteArray checksum(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Reads from the open file up to its end, so a large render need not be loaded whole first.
  hash.addData(&file);
  return hash.result().toHex();
}

bool near_colour(QColor actual, QColor expected, int tolerance) {
  // Each channel is judged on its own and alpha is ignored. With a tolerance of 10, (209, 25, 60)
  // is near (200, 30, 60), since the differences are 9, 5 and 0; a red of 211 is not.
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QString program_name(const QString& name) {
#ifdef Q_OS_WIN
  return name + QStringLiteral(".exe");
#else
  return name;
#endif
}

QString windows_build_dir() {
  return qEnvironmentVariable("CL_WINDOWS_BUILD_DIR");
}

QString windows_build_of(const QString& program, const QString& build) {
  // Both paths must exist, because canonicalFilePath() is empty otherwise. Resolving links on both
  // sides keeps the relative path from climbing out of the build folder. With `build` /b,
  // /b/tests/tool and a Windows build in /w, the result is /w/tests/tool.exe.
  const QString relative = QDir(QFileInfo(build).canonicalFilePath())
                               .relativeFilePath(QFileInfo(program).canonicalFilePath());
  return QDir(windows_build_dir()).filePath(relative + QStringLiteral(".exe"));
}

QString native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

QStringList native(const QStringList& paths) {
  QStringList spelled;
  for (const QString& path : paths) {
    spelled.append(native(path));
  }
  return spelled;
}

FakeTool& FakeTool::rule(nlohmann::json conditions) {
  // Each rule carries its own list of steps beside its conditions. The new rule becomes the
  // target, so the chained calls that follow fill it: the first rule gets index 0.
  conditions["steps"] = nlohmann::json::array();
  rules_.push_back(std::move(conditions));
  target_ = static_cast<int>(rules_.size()) - 1;
  return *this;
}

FakeTool& FakeTool::when(const QStringList& arguments) {
  nlohmann::json args = nlohmann::json::array();
  for (const QString& argument : arguments) {
    args.push_back(argument.toStdString());
  }
  return rule({{"args", args}});
}

FakeTool& FakeTool::answers_version_and_encoders(const QString& encoders) {
  // The target is left on the `-encoders` rule, behind its exit step. Open another rule or call
  // otherwise() before adding further steps. As rules are tried in order, a rule added earlier
  // that matches these calls wins.
  return when({QStringLiteral("-version")})
      .print(QStringLiteral("ffmpeg version 7.1 Copyright (c) the FFmpeg developers\n"))
      .exit(0)
      .when({QStringLiteral("-encoders")})
      .print(encoders)
      .exit(0);
}

FakeTool& FakeTool::when_text(const QString& text) {
  return rule({{"contains", text.toStdString()}});
}

FakeTool& FakeTool::when_last(const QString& text) {
  return rule({{"last_contains", text.toStdString()}});
}

FakeTool& FakeTool::otherwise() {
  // Only moves the target. Calling it again later adds to the steps already there; a rule, by
  // contrast, cannot be chosen again once another target is set.
  target_ = OTHERWISE;
  return *this;
}

FakeTool& FakeTool::always() {
  target_ = ALWAYS;
  return *this;
}

FakeTool& FakeTool::on_terminate() {
  target_ = TERMINATE;
  return *this;
}

FakeTool& FakeTool::step(nlohmann::json step) {
  // The three named targets are negative and must be tested before the index is used, since a
  // negative number cast to size_t would point far outside the list. After two when() calls
  // `target_` is 1 and the step goes to the second rule.
  nlohmann::json& steps = target_ == OTHERWISE   ? otherwise_
                          : target_ == TERMINATE ? terminate_
                          : target_ == ALWAYS    ? first_
                                                 : rules_[static_cast<size_t>(target_)]["steps"];
  steps.push_back(std::move(step));
  return *this;
}

FakeTool& FakeTool::print(const QString& text, int repeat) {
  // These keys and `op` names are what the installed fake reads from its JSON file, so a change
  // here, or in the steps below, needs the same change in that program.
  return step({{"op", "out"}, {"text", text.toStdString()}, {"repeat", repeat}});
}

FakeTool& FakeTool::print_error(const QString& text, int repeat) {
  return step({{"op", "err"}, {"text", text.toStdString()}, {"repeat", repeat}});
}

FakeTool& FakeTool::print_arguments(const QString& before, const QString& after) {
  return step(
      {{"op", "out_args"}, {"before", before.toStdString()}, {"after", after.toStdString()}});
}

FakeTool& FakeTool::append(const QString& file, const QString& text) {
  return step({{"op", "append"}, {"file", file.toStdString()}, {"text", text.toStdString()}});
}

FakeTool& FakeTool::write(const QString& file, const QString& text) {
  return step({{"op", "write"}, {"file", file.toStdString()}, {"text", text.toStdString()}});
}

FakeTool& FakeTool::append_if_exists(const QString& file, const QString& text,
                                     const QString& existing) {
  // The same `append` operation as above; the extra key makes it conditional.
  return step({{"op", "append"},
               {"file", file.toStdString()},
               {"text", text.toStdString()},
               {"if_exists", existing.toStdString()}});
}

FakeTool& FakeTool::fill(const QString& file, int size) {
  return step({{"op", "fill"}, {"file", file.toStdString()}, {"size", size}});
}

FakeTool& FakeTool::log_arguments(const QString& file) {
  return step({{"op", "log_args"}, {"file", file.toStdString()}});
}

FakeTool& FakeTool::sleep(double seconds) {
  return step({{"op", "sleep"}, {"seconds", seconds}});
}

FakeTool& FakeTool::hang() {
  return step({{"op", "hang"}});
}

FakeTool& FakeTool::every(double seconds, const QString& text) {
  return step({{"op", "every"}, {"seconds", seconds}, {"text", text.toStdString()}});
}

FakeTool& FakeTool::wait_for(const QString& file) {
  return step({{"op", "wait_for"}, {"file", file.toStdString()}});
}

FakeTool& FakeTool::exit(int code) {
  return step({{"op", "exit"}, {"code", code}});
}

FakeTool& FakeTool::exit_status() {
  return step({{"op", "exit_status"}});
}

FakeTool& FakeTool::crash(int signal_number, std::uint32_t windows_code) {
  // Both codes are written on every platform, because tests running elsewhere may install the
  // Windows build of the fake.
  return step({{"op", "crash"}, {"signal", signal_number}, {"windows_code", windows_code}});
}

namespace {

nlohmann::json child_step(const char* op, const QString& program,
                          const std::optional<QStringList>& arguments) {
  nlohmann::json step{{"op", op}, {"program", program.toStdString()}};
  // A missing "args" and an empty one differ: without the key the program gets the fake's own
  // arguments, with an empty list it gets none.
  if (arguments) {
    step["args"] = nlohmann::json::array();
    for (const QString& argument : *arguments) {
      step["args"].push_back(argument.toStdString());
    }
  }
  return step;
}

}  // namespace

FakeTool& FakeTool::run(const QString& program, const std::optional<QStringList>& arguments) {
  return step(child_step("run", program, arguments));
}

FakeTool& FakeTool::exec(const QString& program, const std::optional<QStringList>& arguments) {
  return step(child_step("exec", program, arguments));
}

namespace {

// Made absolute while the current folder is still the one the test started in: a Windows test
// run under Wine is given the build tree's path without a drive, which is on Z: only from there.
const QString FAKE_TOOL = QFileInfo(QStringLiteral(CL_FAKE_TOOL)).absoluteFilePath();

}  // namespace

QString FakeTool::install(const QString& dir, const QString& name) const {
  QDir().mkpath(dir);
  // Windows programs may be under test while this code itself runs on Linux. program_name() would
  // add no ".exe" there, so the suffix is added by hand in that case.
  const bool windows = !windows_build_dir().isEmpty();
  const QString path =
      QDir(dir).absoluteFilePath(windows ? name + QStringLiteral(".exe") : program_name(name));
  // QFile::copy does not overwrite, so a tool installed here earlier has to go first.
  QFile::remove(path);
  const QString binary =
      windows ? windows_build_of(FAKE_TOOL, QStringLiteral(CL_BUILD_DIR)) : FAKE_TOOL;
  EXPECT_TRUE(QFile::copy(binary, path)) << "cannot copy the fake tool to " << path.toStdString();
  // Named after the bare `name`, without ".exe": `ffmpeg.exe` goes with `ffmpeg.fake.json`.
  QFile config(QDir(dir).absoluteFilePath(name + QStringLiteral(".fake.json")));
  EXPECT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  const nlohmann::json document{
      {"first", first_}, {"rules", rules_}, {"otherwise", otherwise_}, {"terminate", terminate_}};
  // Writes the rules as they are now; steps added to the object later need another install(). The
  // file is flushed and closed when `config` goes out of scope, before the caller can start the
  // tool.
  config.write(QByteArray::fromStdString(document.dump()));
  return path;
}

QString fake_tool(const QString& dir, const QString& name, const QString& out, const QString& err,
                  int exit_code, double sleep_seconds) {
  // No rule is opened, so the steps land in the default list and run on every call, in the order
  // they are added here.
  FakeTool fake;
  if (!out.isEmpty()) {
    fake.print(out);
  }
  if (!err.isEmpty()) {
    fake.print_error(err);
  }
  if (sleep_seconds > 0) {
    fake.sleep(sleep_seconds);
  }
  return fake.exit(exit_code).install(dir, name);
}

QList<QStringList> recorded_calls(const QString& log) {
  QFile file(log);
  // A log that was never written reads the same as no calls.
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // Begins with one empty list, and every "--" opens the next. A log of `-i`, `a.mp4`, `--`,
  // `-version`, `--` gives two filled lists and an empty third.
  QList<QStringList> calls{{}};
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line == QLatin1String("--")) {
      calls.append(QStringList());
    } else if (!line.isEmpty()) {
      calls.back().append(line);
    }
  }
  // The last list follows the final "--", so it is either empty or a call whose entry is not
  // complete yet; neither is returned.
  calls.removeLast();
  return calls;
}

QString hanging_tool(const QString& dir, const QString& name) {
  return FakeTool().hang().install(dir, name);
}

bool returns_unreleased(const std::function<void()>& action, const std::function<void()>& release,
                        std::chrono::milliseconds patience) {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  bool released = false;
  std::thread helper([&] {
    std::unique_lock lock(mutex);
    // The predicate covers an `action` that returns before this thread starts waiting: the
    // notification would be missed, but `returned` is already true. The wait gives false only when
    // `patience` ran out with `returned` still false.
    if (!changed.wait_for(lock, patience, [&] { return returned; })) {
      released = true;
      // The mutex is dropped before calling out. The main thread needs it as soon as `action`
      // returns, and would be stuck if `release` in turn waited for that thread.
      lock.unlock();
      release();
    }
  });
  action();
  {
    const std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_all();
  // Joining comes before reading `released` and before the locals end, since the helper uses them
  // by reference.
  helper.join();
  return !released;
}

BrazilianLocale::BrazilianLocale() {
  // A null locale only asks for the current one. The answer is copied into a string at once,
  // because the next setlocale call may overwrite the buffer it points to. The setting holds for
  // the whole process, not just this thread.
  const char* current = std::setlocale(LC_ALL, nullptr);
  previous_ = current ? current : "C";
  const char* set = std::setlocale(LC_ALL, "pt_BR.UTF-8");
#if defined(Q_OS_WIN)
  if (set == nullptr) {
    set = std::setlocale(LC_ALL, "Portuguese_Brazil.1252");  // the older C runtime's name
  }
#endif
  EXPECT_NE(set, nullptr) << "the pt_BR.UTF-8 locale is missing (scripts/setup.sh generates it)";
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

BrazilianLocale::~BrazilianLocale() {
  std::setlocale(LC_ALL, previous_.c_str());
  QLocale::setDefault(QLocale::c());
}

#if defined(Q_OS_WIN)
HeldLock::HeldLock(const QString& path) {
  // Share mode 0 makes every other attempt to open the file fail while this handle is open, and
  // OPEN_ALWAYS creates the file if it is missing. If another process already has it open, the
  // call fails and held() is false.
  const HANDLE handle =
      CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
                  0, nullptr, OPEN_ALWAYS, 0, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. Turning it into null lets
  // held() and the destructor rely on one test.
  handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

HeldLock::~HeldLock() {
  if (held()) {
    CloseHandle(handle_);
  }
}

bool HeldLock::held() const {
  return handle_ != nullptr;
}
#else
HeldLock::HeldLock(const QString& path) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile. An inherited copy would keep
  // the lock alive after this object is gone.
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // LOCK_NB fails at once instead of waiting for the other holder. The descriptor is then closed
  // and set to -1, so held() is false and the destructor does nothing. The lock belongs to this
  // one opening of the file, so a second HeldLock on the same path fails even within one process.
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(std::exchange(fd_, -1));
  }
}

// Closing the descriptor gives up the lock; the file stays on disk.
HeldLock::~HeldLock() {
  if (held()) {
    ::close(fd_);
  }
}

bool HeldLock::held() const {
  return fd_ >= 0;
}
#endif

#if defined(Q_OS_WIN)
namespace {

// The command line `process` was started with, as one text (the Windows way: quoted where an
// argument holds a space), read from its process block; empty when it cannot be read.
QString command_line(HANDLE process) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  // void (*)() converts to any function type without a warning.
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  // The addresses belong to the other process and cannot be followed directly. A copy that comes
  // back short counts as a failure.
  const auto read = [process](const void* from, void* to, std::size_t size) {
    SIZE_T done = 0;
    return ReadProcessMemory(process, from, to, size, &done) && done == size;
  };
  // Each step needs the one before it: the query gives the address of the process block, and that
  // block gives the address of the parameters. A negative status means the query failed.
  if (query == nullptr ||
      query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0 ||
      !read(basic.PebBaseAddress, &peb, sizeof peb) ||
      !read(peb.ProcessParameters, &parameters, sizeof parameters)) {
    return {};
  }
  // Length counts bytes, not characters: 40 bytes make 20 wchar_t. The text need not end in a
  // null, so its size is passed along below.
  std::vector<wchar_t> text(parameters.CommandLine.Length / sizeof(wchar_t));
  if (!read(parameters.CommandLine.Buffer, text.data(), text.size() * sizeof(wchar_t))) {
    return {};
  }
  return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The executable's path of `process`; empty when it cannot be read.
QString image_path(HANDLE process) {
  std::vector<wchar_t> image(32768);
  // Goes in as the room in the buffer and comes back as the length of the path without its closing
  // null.
  DWORD size = static_cast<DWORD>(image.size());
  return QueryFullProcessImageNameW(process, 0, image.data(), &size)
             ? QString::fromWCharArray(image.data(), size)
             : QString();
}

}  // namespace

QList<qint64> process_ids(const QString& marker) {
  // Markers are spelled as on a Linux command line: the arguments joined by single spaces,
  // without the quotes Windows puts round them and with '/' for its backslashes.
  const QString wanted = QDir::fromNativeSeparators(marker);
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return {};
  }
  QList<qint64> found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // command_line() needs both rights. A process that refuses them, or has ended since the
    // snapshot, is skipped.
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (process == nullptr) {
      continue;
    }
    QString seen = command_line(process);
    if (seen.isEmpty()) {
      seen = image_path(process);
    }
    // Splitting removes the quotes and joining puts single spaces back: `"C:\a b\ffmpeg.exe" -i x`
    // becomes `C:/a b/ffmpeg.exe -i x`.
    seen = QDir::fromNativeSeparators(QProcess::splitCommand(seen).join(QLatin1Char(' ')));
    if (seen.contains(wanted, Qt::CaseInsensitive)) {
      found.append(entry.th32ProcessID);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

bool process_alive(qint64 pid) {
  const HANDLE process =
      pid > 0 ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))
              : nullptr;
  if (process == nullptr) {
    return false;
  }
  DWORD code = 0;
  // Opening the process is not proof enough: it can still be opened after its end while someone
  // holds a handle to it. The exit code reads STILL_ACTIVE as long as it runs.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}
#else
namespace {

QByteArray proc_file(const QString& pid, const char* name) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
  // A process may end between the listing and this read; its file then reads as empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent's pid from /proc/<pid>/stat; the command name before it may hold spaces and
// brackets, so the fields are read after its last ')'.
QString parent_pid(const QString& pid) {
  const QByteArray stat = proc_file(pid, "stat");
  // For `12 (my app) S 45 ...` the text after the bracket and space is `S 45 ...`, so field 0 is
  // the state and field 1 the parent. An empty stat leaves a single field and gives an empty pid.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
}

}  // namespace

QList<qint64> process_ids(const QString& marker) {
  QList<qint64> found;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // /proc also holds folders that are not processes, and `self`, which would list this process a
    // second time.
    bool numeric = false;
    entry.toInt(&numeric);
    if (!numeric) {
      continue;
    }
    // Kept as raw bytes for the comparison with the parent below; the search works on a copy in
    // which `sleep`, NUL, `60`, NUL reads "sleep 60 ".
    const QByteArray cmdline = proc_file(entry, "cmdline");
    // The arguments are NUL-separated; markers are written as on a command line.
    if (!QString::fromUtf8(QByteArray(cmdline).replace('\0', ' ')).contains(marker)) {
      continue;
    }
    // A shell script forking a command (sleep, head) shows, until the exec, a child with the
    // script's own command line: that is the same process still, not another one.
    if (proc_file(parent_pid(entry), "cmdline") == cmdline) {
      continue;
    }
    found.append(entry.toLongLong());
  }
  return found;
}

bool process_alive(qint64 pid) {
  return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
#endif

int count_processes(const QString& marker) {
  return static_cast<int>(process_ids(marker).size());
}

}  // namespace cadrilumen::fixtures
