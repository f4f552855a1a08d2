/*
 * Checks how one render runs, from the job's source to its finished output file. Most cases call
 * render_job with fake ffmpeg and ffprobe programs that print, write, hang or crash on demand,
 * then look at the returned status and error, the progress fractions, the logged command lines and
 * what is left in the output folder. Another group renders small generated clips with the
 * machine's ffmpeg and samples pixels of the result. The remaining cases call helpers directly:
 * the progress parser, the temporary-name check and the mark that keeps a source's name with its
 * output. Tools, job and settings must be set before the render call.
 */
#include "core/renderer.h"

#include "core/volume.h"
#include "fixtures.h"
#include "media/filters.h"
#include "media/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

using namespace std::chrono_literals;

// In a fake tool's texts: the last argument, ffmpeg's output.
const QString LAST_ARG = QStringLiteral("{out}");

// Expected when ffmpeg exits with code 0 but its output is missing or too small, for instance 500
// bytes or a single byte.
const QString kEmptyOutput = QStringLiteral("ffmpeg terminou sem erro mas o arquivo saiu vazio");

using fixtures::example_frame;

// A file that cannot be opened reads as empty, so a call log that was never written counts as no
// calls at all.
QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two kinds of odd value must stay apart: a negative time is a real report from before the start
// and becomes 0, while text that is no time gives nullopt and so no progress step. The key
// out_time_ms holds microseconds just like out_time_us, so 2500000 means 2.5 s. The clock form
// 00:01:02.500000 is 62.5 s, or 62500000.
TEST(ProgressStream, ParseOutTime) {
  const std::vector<std::pair<const char*, std::optional<qint64>>> cases{
      {"out_time_us=1500000", 1500000},
      {"  out_time_ms=2500000 \r", 2500000},
      {"out_time_us=-77", 0},
      {"out_time_us=N/A", std::nullopt},
      {"out_time_us=1.5", std::nullopt},
      {"out_time=00:01:02.500000", 62500000},
      {"out_time=-577014:32:22.775808", 0},
      {"out_time=01:02", std::nullopt},
      {"out_time=N/A", std::nullopt},
      {"progress=continue", std::nullopt},
      {"frame=12", std::nullopt},
      {"out_time_usx=5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    // The line is streamed into the message because a failure inside the loop would not tell which
    // entry it came from.
    EXPECT_EQ(_parse_out_time(QString::fromLatin1(line)), expected) << line;
  }
}

// Brazilian Portuguese writes decimals with a comma, while ffmpeg writes a point whatever the
// locale. The parser must therefore ignore the locale: 0:1:2.5 is 60 + 2.5 s, or 62500000
// microseconds.
TEST(ProgressStream, HmsToMicrosUnderBrazilianLocale) {
  fixtures::BrazilianLocale locale;
  EXPECT_EQ(_hms_to_micros(QStringLiteral("0:1:2.5")), 62500000);
  EXPECT_EQ(_hms_to_micros(QStringLiteral("1:00:00.000001")), 3600000001LL);
  // A fraction that binary floating point cannot hold exactly must still come out to the
  // microsecond, not one below it.
  EXPECT_EQ(_hms_to_micros(QStringLiteral("00:00:02.050022")), 2050022);
  // Digits past the sixth decimal are cut and not rounded: 2.0500229 s gives 2050022, not 2050023.
  EXPECT_EQ(_hms_to_micros(QStringLiteral("00:00:02.0500229")), 2050022);
  EXPECT_EQ(_hms_to_micros(QStringLiteral("0:0:0,5")), std::nullopt);
  EXPECT_EQ(_hms_to_micros(QStringLiteral("a:0:1")), std::nullopt);
  EXPECT_EQ(_hms_to_micros(QStringLiteral("0:0:0:1")), std::nullopt);
  EXPECT_EQ(_hms_to_micros(QStringLiteral("0:0:inf")), std::nullopt);
}

// Renders with fake ffmpeg/ffprobe scripts: every failure path without real media.
class FakeRender : public ::testing::Test {
 protected:
  // The probed duration of 2 s is the base of the progress fractions in these tests: a reported
  // 1000000 microseconds is 0.5. Neither the source file nor the output folder is created here.
  // The fakes need no source, and render_job has to make the folder itself.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    out_dir_ = dir_.filePath(QStringLiteral("saida/perfil"));
    job_.index = 1;
    job_.src = dir_.filePath(QStringLiteral("clip01.mp4"));
    job_.dst = QDir(out_dir_).filePath(QStringLiteral("clip01.mp4"));
    settings_.frame = example_frame(dir_.filePath(QStringLiteral("t.png")));
    probe_with_duration(QStringLiteral("\"2.000000\""));
  }

  // The text goes into the JSON as it stands, so a caller that wants a string value brings the
  // quotes along, as in "N/A".
  void probe_with_duration(const QString& duration) {
    tools_.ffprobe = fixtures::fake_tool(
        dir_.path(), QStringLiteral("ffprobe"),
        QStringLiteral("{\"format\":{\"duration\":%1},\"streams\":[{\"codec_type\":\"video\","
                       "\"width\":720,\"height\":1280},{\"codec_type\":\"audio\","
                       "\"codec_name\":\"aac\"}]}")
            .arg(duration));
  }

  // A fake ffmpeg that logs its arguments as one line, then does what `fake` says.
  void fake_ffmpeg(fixtures::FakeTool fake) {
    // The log step is added under always(), outside the branches that when() and otherwise() open,
    // so a run is counted whichever branch it takes. Calling this again replaces the tool that the
    // next render starts.
    tools_.ffmpeg = fake.always()
                        .append(calls_path(), QStringLiteral("{args}\n"))
                        .install(dir_.path(), QStringLiteral("ffmpeg"));
  }
  // Running instances of the fake ffmpeg.
  int ffmpeg_processes() const { return fixtures::count_processes(tools_.ffmpeg); }

  QString calls_path() const { return dir_.filePath(QStringLiteral("calls.log")); }
  // One entry for each start of the fake ffmpeg, in order, with its arguments as one text. The log
  // grows over several renders of a test unless the test removes it.
  QStringList calls() const {
    return QString::fromUtf8(read_all(calls_path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Everything in the output folder: no output, no partial file.
  QStringList output_files() const {
    // Partial files have names that start with a dot, which entryList leaves out unless Hidden is
    // asked for. A folder that does not exist gives an empty list.
    return QDir(out_dir_).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }

  // Fractions are appended to progress_, so a test that renders more than once and compares them
  // must clear the list in between.
  RenderResult render(std::chrono::seconds timeout = JOB_TIMEOUT, const Signal* cancel = nullptr) {
    return render_job(
        tools_, job_, settings_, [this](double f) { progress_.push_back(f); }, cancel, timeout);
  }

  // Holds the fake programs, their logs and the output folder, and is deleted with the fixture, so
  // no test sees another's files.
  QTemporaryDir dir_;
  QString out_dir_;
  FFmpegTools tools_;
  Job job_;
  RenderSettings settings_;
  // Fractions of the duration in the order in which render_job reported them.
  std::vector<double> progress_;
};

// Each text line has 54 characters, so the last 25 of them joined make 25 x 54 + 24 = 1374. That
// is more than 800, which means both limits apply: first the lines, then the characters.
TEST_F(FakeRender, ExitCodeFailureKeepsTheLast800CharactersOfThe25LineTail) {
  QString err;
  QStringList lines;
  for (int i = 1; i <= 40; ++i) {
    const QString line = QStringLiteral("linha %1 do erro do ffmpeg com texto bem comprido ....")
                             .arg(i, 2, 10, QLatin1Char('0'));
    lines << line;
    // The trailing spaces and the blank line after each text must be dropped before the 25 lines
    // are counted. If blank lines counted, the tail would hold at most 13 texts, too few to reach
    // 800 characters.
    err += line + QStringLiteral("   \n\n");
  }
  fake_ffmpeg(fixtures::FakeTool().print_error(err).exit(1));
  const RenderResult result = render();
  ASSERT_EQ(result.status, JobStatus::FAILED);
  const QString tail = lines.mid(15).join(QLatin1Char('\n'));
  EXPECT_EQ(result.error, tail.right(800));
  EXPECT_EQ(result.error->size(), 800);
  EXPECT_FALSE(result.fell_back);
  EXPECT_TRUE(output_files().isEmpty()) << output_files().join(u' ').toStdString();
}

// File names in ffmpeg's messages often hold emoji: the cut counts each as one character and
// never splits one.
TEST_F(FakeRender, ErrorTextIsCutAtWholeCharacters) {
  QStringList lines;
  for (int i = 1; i <= 30; ++i) {
    lines
        << QStringLiteral("%1 🎬 o vídeo 🎞️ de @perfil_exemplo não abriu 🎬🎬").arg(i);
  }
  fake_ffmpeg(
      fixtures::FakeTool().print_error(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).exit(1));
  const RenderResult result = render();
  ASSERT_EQ(result.status, JobStatus::FAILED);
  // Compared as code points: one emoji outside the basic plane is two UTF-16 units in a QString,
  // so counting units would give a shorter text and could cut a pair in half.
  const QList<uint> tail = lines.mid(5).join(QLatin1Char('\n')).toUcs4();
  // Without more than 800 code points there would be no cut, and the comparison below would prove
  // nothing.
  ASSERT_GT(tail.size(), 800);
  EXPECT_EQ(result.error->toUcs4(), tail.mid(tail.size() - 800));
}

// With nothing on standard error there is no tail to show, so the exit code itself becomes the
// message.
TEST_F(FakeRender, ExitCodeWithoutErrorText) {
  fake_ffmpeg(fixtures::FakeTool().exit(3));
  const RenderResult result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error, QStringLiteral("ffmpeg terminou com código 3"));
}

TEST_F(FakeRender, OutputSizeIsCheckedAt1024Bytes) {
  struct Case {
    int written;  // bytes ffmpeg writes, or none
    JobStatus status;
  };
  // ffmpeg exits with code 0 in all three cases, so only the size decides: 500 bytes fails, no
  // file at all fails, and exactly 1024 bytes is enough.
  for (const Case& item :
       {Case{500, JobStatus::FAILED}, Case{-1, JobStatus::FAILED}, Case{1024, JobStatus::DONE}}) {
    SCOPED_TRACE(item.written);
    QFile::remove(calls_path());
    progress_.clear();
    fixtures::FakeTool fake;
    // With -1 the fake gets no fill step and ends successfully without creating its output.
    if (item.written >= 0) {
      fake.fill(LAST_ARG, item.written);
    }
    fake_ffmpeg(fake);
    const RenderResult result = render();
    EXPECT_EQ(result.status, item.status);
    if (item.status == JobStatus::DONE) {
      EXPECT_EQ(result.error, std::nullopt);
      EXPECT_EQ(QFileInfo(job_.dst).size(), 1024);
      EXPECT_EQ(output_files(), QStringList{QStringLiteral("clip01.mp4")});
      // The fake prints no progress, so the single 1.0 is the report that render_job makes itself
      // when the file is in place.
      EXPECT_EQ(progress_, std::vector<double>{1.0});
    } else {
      EXPECT_EQ(result.error, kEmptyOutput);
      EXPECT_TRUE(output_files().isEmpty());
    }
  }
}

TEST_F(FakeRender, FfmpegWritesATemporarySiblingThatReplacesTheDestination) {
  QDir().mkpath(out_dir_);
  QFile old(job_.dst);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("versão antiga");
  old.close();
  const QString written_log = dir_.filePath(QStringLiteral("written.txt"));
  // The fake logs the path it was told to write, then adds a second line only if the old
  // destination still exists at that moment, and then writes its output.
  fake_ffmpeg(fixtures::FakeTool()
                  .write(written_log, LAST_ARG + QStringLiteral("\n"))
                  .append_if_exists(written_log, QStringLiteral("antigo\n"), job_.dst)
                  .fill(LAST_ARG, 4096));
  ASSERT_EQ(render().status, JobStatus::DONE);
  const QStringList written =
      QString::fromUtf8(read_all(dir_.filePath(QStringLiteral("written.txt"))))
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Two lines prove that the old output was still there while ffmpeg ran. One line would mean it
  // had been removed too early.
  ASSERT_EQ(written.size(), 2);
  const QFileInfo partial(written[0]);
  // The temporary file must be in the destination's own folder: a rename replaces a file in one
  // step only within one volume.
  EXPECT_EQ(partial.absolutePath(), QFileInfo(job_.dst).absolutePath());
  EXPECT_NE(partial.fileName(), QStringLiteral("clip01.mp4"));
  // ffmpeg picks the container from the file extension, so the temporary name has to keep it.
  EXPECT_TRUE(partial.fileName().endsWith(QStringLiteral(".mp4")));
  EXPECT_FALSE(partial.exists());
  EXPECT_EQ(QFileInfo(job_.dst).size(), 4096);
  EXPECT_EQ(output_files(), QStringList{QStringLiteral("clip01.mp4")});
}

// A destination name near the file system's 255-byte limit is valid; the temporary name that
// ffmpeg writes first must stay valid too.
TEST_F(FakeRender, DestinationNameNearTheLengthLimit) {
  // The letter é takes two bytes in UTF-8, so the name has 125 x 2 + 4 = 254 bytes. Putting a dot
  // in front and a part suffix behind the whole stem would pass 255, so the temporary name has to
  // use less of it.
  const QString name = QString(125, QChar(u'é')) + QStringLiteral(".mp4");
  ASSERT_EQ(name.toUtf8().size(), 254);
  job_.dst = QDir(out_dir_).filePath(name);
  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2048));
  const RenderResult result = render();
  ASSERT_EQ(result.status, JobStatus::DONE) << result.error.value_or(QString()).toStdString();
  EXPECT_EQ(output_files(), QStringList{name});
  EXPECT_EQ(QFileInfo(job_.dst).size(), 2048);
}

// A re-render that does not finish (ffmpeg fails, crashes, hangs past the time-out, or the user
// cancels) removes its partial file and leaves the earlier output byte for byte: only a complete
// new file ever replaces it.
TEST_F(FakeRender, UnfinishedReRenderKeepsTheEarlierOutputByteForByte) {
  // One way in which a re-render can end early, and the status it must return. The field cancel
  // asks for a second thread that cancels while ffmpeg hangs.
  struct Case {
    const char* name;
    fixtures::FakeTool ffmpeg;
    bool cancel;
    JobStatus status;
  };
  const Case cases[] = {
      {"exit code",
       fixtures::FakeTool().fill(LAST_ARG, 2000).print_error(QStringLiteral("quebrou\n")).exit(1),
       false, JobStatus::FAILED},
      {"crash", fixtures::FakeTool().fill(LAST_ARG, 2000).crash(SIGSEGV), false, JobStatus::FAILED},
      {"empty output", fixtures::FakeTool().write(LAST_ARG, QStringLiteral("x")), false,
       JobStatus::FAILED},
      {"time-out", fixtures::FakeTool().fill(LAST_ARG, 2000).hang(), false, JobStatus::FAILED},
      {"cancel", fixtures::FakeTool().fill(LAST_ARG, 2000).hang(), true, JobStatus::CANCELLED},
  };
  QDir().mkpath(out_dir_);
  // Longer than the 2000 bytes a fake writes and with different content, so even a partly
  // overwritten file changes the checksum.
  const QByteArray earlier = QByteArray(4096, 'x') + "saída anterior";
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Written anew for each case, so a case that damaged the file cannot spoil the ones after it.
    QFile old(job_.dst);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write(earlier);
    old.close();
    const QByteArray before = fixtures::checksum(job_.dst);
    fake_ffmpeg(item.ffmpeg);
    Signal cancel;
    std::thread canceller;
    if (item.cancel) {
      // Waits until the partial file is visible before it cancels. A cancel that came earlier
      // could end the render before there was anything to clean up.
      canceller = std::thread([this, &cancel] {
        while (!std::ranges::any_of(output_files(), [](const QString& name) {
          return name.contains(QStringLiteral(".part-"));
        })) {
          std::this_thread::sleep_for(20ms);
        }
        cancel.set();
      });
    }
    // The 1 s limit is what ends the time-out case. The cases that exit by themselves finish long
    // before it, and the cancelled one is stopped as soon as its partial file appears.
    const RenderResult result = render(1s, &cancel);
    // The thread uses the local cancel signal and lists the output folder, so it must end before
    // the signal goes out of scope.
    if (canceller.joinable()) {
      canceller.join();
    }
    EXPECT_EQ(result.status, item.status);
    EXPECT_EQ(fixtures::checksum(job_.dst), before);
    EXPECT_EQ(output_files(), QStringList{QStringLiteral("clip01.mp4")});
  }
}

// The fake writes a partial output first, so the kill has something to clean up. Besides the
// message, the test asks that the child is gone by the time render_job returns and that the
// reported duration covers the whole limit.
TEST_F(FakeRender, HangIsKilledAtTheTimeOut) {
  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2000).hang());
  const RenderResult result = render(1s);
  ASSERT_EQ(result.status, JobStatus::FAILED);
  EXPECT_TRUE(result.error->contains(QStringLiteral("tempo limite de 1s excedido")))
      << result.error->toStdString();
  EXPECT_EQ(ffmpeg_processes(), 0);
  EXPECT_TRUE(output_files().isEmpty());
  EXPECT_GE(result.duration, 1.0);
}

// The child prints nothing at all, so the cancel must be noticed without waiting for a line of
// output. A cancelled render carries no error text.
TEST_F(FakeRender, CancelStopsASilentChild) {
  fake_ffmpeg(fixtures::FakeTool().hang());
  Signal cancel;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(300ms);
    cancel.set();
  });
  const RenderResult result = render(JOB_TIMEOUT, &cancel);
  canceller.join();
  EXPECT_EQ(result.status, JobStatus::CANCELLED);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(ffmpeg_processes(), 0);
  EXPECT_TRUE(output_files().isEmpty());
}

using Steps = std::function<void(fixtures::FakeTool&)>;

// The hardware encoder fails or succeeds as `nvenc` says; libx264 as `cpu` says.
fixtures::FakeTool encoder_fake(const Steps& nvenc, const Steps& cpu) {
  // The branch is chosen by the command line: a run whose arguments hold h264_nvenc follows the
  // first steps and any other run the second. One installed program can thus play both attempts of
  // a render.
  fixtures::FakeTool fake;
  nvenc(fake.when({QStringLiteral("h264_nvenc")}));
  cpu(fake.otherwise());
  return fake;
}

// Reports 1.5 s of the 2 s clip, or 0.75, before it fails, so the progress of the failed attempt
// can be told from that of the retry.
const Steps kHardwareFails = [](fixtures::FakeTool& fake) {
  fake.print(QStringLiteral("out_time_us=1500000\n"))
      .print_error(QStringLiteral("Erro: nvenc falhou\n"))
      .exit(1);
};
// Reports 0.5 s by one key and 1 s by the other, or 0.25 and 0.5, and writes enough bytes to pass
// the size check.
const Steps kCpuSucceeds = [](fixtures::FakeTool& fake) {
  fake.print(QStringLiteral("out_time_us=500000\nout_time=00:00:01.000000\n")).fill(LAST_ARG, 2048);
};
const Steps kCpuFails = [](fixtures::FakeTool& fake) {
  fake.print_error(QStringLiteral("x264 falhou\n")).exit(1);
};

TEST_F(FakeRender, HardwareFailureFallsBackToLibx264) {
  settings_.encode.encoder = QStringLiteral("h264_nvenc");
  fake_ffmpeg(encoder_fake(kHardwareFails, kCpuSucceeds));
  const RenderResult result = render();
  EXPECT_EQ(result.status, JobStatus::DONE);
  EXPECT_TRUE(result.fell_back);
  EXPECT_EQ(result.error, std::nullopt);
  // 0.75 comes from the hardware attempt, 0.25 and 0.5 from the libx264 retry, and 1.0 from the
  // finished file. Progress therefore goes back when the encoder changes, and a callback must not
  // expect it only to rise.
  EXPECT_EQ(progress_, (std::vector<double>{0.75, 0.25, 0.5, 1.0}));
  const QStringList invocations = calls();
  ASSERT_EQ(invocations.size(), 2);
  EXPECT_TRUE(invocations[0].contains(QStringLiteral("h264_nvenc")));
  EXPECT_TRUE(invocations[1].contains(QStringLiteral("-c:v libx264 -preset fast -crf 23")));
  EXPECT_EQ(output_files(), QStringList{QStringLiteral("clip01.mp4")});
}

// When both attempts fail, the first error is returned, not the one from libx264. fell_back stays
// false because it tells that the output came from the fallback, not that a fallback was tried.
TEST_F(FakeRender, BothEncodersFailingReturnTheHardwareError) {
  settings_.encode.encoder = QStringLiteral("h264_nvenc");
  fake_ffmpeg(encoder_fake(kHardwareFails, kCpuFails));
  const RenderResult result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_FALSE(result.fell_back);
  EXPECT_EQ(result.error, QStringLiteral("Erro: nvenc falhou"));
  EXPECT_EQ(calls().size(), 2);
  EXPECT_TRUE(output_files().isEmpty());
}

// The settings keep their default encoder, so the fake takes its libx264 branch at once. The
// single logged call shows that only a hardware encoder gets a second attempt.
TEST_F(FakeRender, CpuEncoderFailureIsNotRetried) {
  fake_ffmpeg(encoder_fake(kHardwareFails, kCpuFails));
  EXPECT_EQ(render().error, QStringLiteral("x264 falhou"));
  EXPECT_EQ(calls().size(), 1);
}

// Repeats the same time, 0.1 s, every 0.05 s and does not end by itself: whoever starts it has to
// stop it.
const Steps kEndlessProgress = [](fixtures::FakeTool& fake) {
  fake.every(0.05, QStringLiteral("out_time_us=100000\n"));
};

TEST_F(FakeRender, CancelDuringTheHardwareAttemptSkipsLibx264) {
  settings_.encode.encoder = QStringLiteral("h264_nvenc");
  fake_ffmpeg(encoder_fake(kEndlessProgress, kCpuSucceeds));
  Signal cancel;
  // The first progress report sets the signal, which puts the cancel inside the hardware attempt
  // without any timing guess.
  const RenderResult result = render_job(
      tools_, job_, settings_, [&cancel](double) { cancel.set(); }, &cancel);
  EXPECT_EQ(result.status, JobStatus::CANCELLED);
  EXPECT_FALSE(result.fell_back);
  // The fake would have succeeded with libx264, so a second call here would mean that the cancel
  // was taken for an encoder failure.
  EXPECT_EQ(calls().size(), 1);
  EXPECT_TRUE(output_files().isEmpty());
}

TEST_F(FakeRender, CancelDuringTheLibx264RetryReturnsTheHardwareFailure) {
  settings_.encode.encoder = QStringLiteral("h264_nvenc");
  fake_ffmpeg(encoder_fake(
      [](fixtures::FakeTool& fake) {
        // Prints no progress, so the callback fires for the first time in the libx264 retry and
        // the cancel lands there.
        fake.print_error(QStringLiteral("Erro: nvenc falhou\n")).exit(1);
      },
      kEndlessProgress));
  Signal cancel;
  const RenderResult result = render_job(
      tools_, job_, settings_, [&cancel](double) { cancel.set(); }, &cancel);
  // The hardware attempt had already failed for a reason of its own, and that result is kept. A
  // cancel of the retry does not turn the job into a cancelled one.
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error, QStringLiteral("Erro: nvenc falhou"));
  EXPECT_EQ(calls().size(), 2);
  EXPECT_TRUE(output_files().isEmpty());
}

TEST_F(FakeRender, TimeOutOnTheHardwareEncoderGivesLibx264ItsOwnTime) {
  settings_.encode.encoder = QStringLiteral("h264_nvenc");
  // The first attempt uses up its whole second. The second sleeps half a second and then succeeds,
  // which it could not do if both attempts shared the 1 s limit.
  fake_ffmpeg(encoder_fake([](fixtures::FakeTool& fake) { fake.hang(); },
                           [](fixtures::FakeTool& fake) { kCpuSucceeds(fake.sleep(0.5)); }));
  const RenderResult result = render(1s);
  EXPECT_EQ(result.status, JobStatus::DONE);
  EXPECT_TRUE(result.fell_back);
  // The duration covers both attempts: 1 s until the time-out plus the 0.5 s sleep.
  EXPECT_GE(result.duration, 1.5);
}

TEST_F(FakeRender, ProgressIsCappedAtOneAndSkippedWithoutADuration) {
  // With 2 s probed, 1000000 gives 0.5 and 3000000 gives 1.5, which is cut to 1.0. The second 1.0
  // is the report for the finished file.
  fake_ffmpeg(fixtures::FakeTool()
                  .print(QStringLiteral("out_time_us=1000000\nout_time_ms=3000000\nprogress=end\n"))
                  .fill(LAST_ARG, 2048));
  ASSERT_EQ(render().status, JobStatus::DONE);
  EXPECT_EQ(progress_, (std::vector<double>{0.5, 1.0, 1.0}));

  progress_.clear();
  // Without a duration there is nothing to divide by, so the same progress lines give no fraction
  // and only the final 1.0 is reported.
  probe_with_duration(QStringLiteral("\"N/A\""));
  ASSERT_EQ(render().status, JobStatus::DONE);
  EXPECT_EQ(progress_, std::vector<double>{1.0});
}

TEST_F(FakeRender, ThrowingCallbackBecomesAFailureAndStopsTheChild) {
  fixtures::FakeTool endless;
  // Writes the partial output before it starts its endless progress, so a file is already there
  // when the callback throws.
  kEndlessProgress(endless.fill(LAST_ARG, 2000));
  fake_ffmpeg(endless);
  // render_job must not let the exception out: it becomes a failed result whose text names the
  // file and carries the exception's message.
  const RenderResult result = render_job(
      tools_, job_, settings_, [](double) { throw std::runtime_error("callback quebrou"); });
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error,
            QStringLiteral("erro inesperado ao renderizar clip01.mp4: callback quebrou"));
  EXPECT_TRUE(output_files().isEmpty());
}

// Each block breaks one thing and puts back what the block before had broken, so each failure has
// a single cause. The call log is read once at the end and must still be empty after all of them.
TEST_F(FakeRender, FailuresBeforeFfmpegRuns) {
  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2048));
  const FFmpegTools good = tools_;

  tools_.ffprobe = fixtures::fake_tool(dir_.path(), QStringLiteral("ffprobe-ruim"), {},
                                       QStringLiteral("moov atom not found"), 1);
  RenderResult result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error, QStringLiteral("ffprobe falhou em clip01.mp4: moov atom not found"));
  EXPECT_TRUE(QFileInfo(out_dir_).isDir()) << "the destination folder is created before probing";

  // A program that cannot be started has a message of its own, different from one that ran and
  // failed as above.
  tools_.ffprobe = dir_.filePath(QStringLiteral("nao-existe/ffprobe"));
  result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_TRUE(result.error->startsWith(QStringLiteral("não foi possível iniciar o ffprobe")))
      << result.error->toStdString();

  tools_ = good;
  tools_.ffmpeg = dir_.filePath(QStringLiteral("nao-existe/ffmpeg"));
  result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_TRUE(result.error->startsWith(QStringLiteral("não foi possível iniciar o ffmpeg")))
      << result.error->toStdString();

  tools_ = good;
  // With neither a frame nor a watermark there is nothing to lay on the video. The message must be
  // the default one of FilterError, which is why it is taken from there and not written out.
  settings_.frame.reset();
  result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error, FilterError().message());

  settings_.frame = example_frame(QStringLiteral("t.png"));
  // An ordinary file stands where a folder of the destination path would have to be, so the path
  // below it cannot be created.
  QFile blocker(dir_.filePath(QStringLiteral("arquivo")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  job_.dst = dir_.filePath(QStringLiteral("arquivo/sub/clip01.mp4"));
  result = render();
  EXPECT_EQ(result.status, JobStatus::FAILED);
  EXPECT_EQ(result.error,
            QStringLiteral("não foi possível criar a pasta de destino ") +
                QDir::toNativeSeparators(dir_.filePath(QStringLiteral("arquivo/sub"))));

  EXPECT_TRUE(calls().isEmpty()) << "ffmpeg never ran";
}

// An ffmpeg that cannot decode an input spins without advancing its progress time: the
// attempt ends after the stall time, whatever else it prints, while one that advances slowly
// is left alone.
TEST_F(FakeRender, StalledProgressEndsTheAttemptAfterTheStallTime) {
  // One behaviour of ffmpeg under a stall time of 1 s, with the status it must lead to.
  struct Case {
    const char* name;
    fixtures::FakeTool fake;
    JobStatus status;
  };
  fixtures::FakeTool slow;
  for (int t = 1; t <= 6; ++t) {
    // Qt reads %10 as the place marker and leaves 0000 behind it, so t = 1 prints 10000 and t = 6
    // prints 60000. Six steps of 0.4 s take 2.4 s in all, well over the stall time, but no pause
    // alone reaches it.
    slow.print(QStringLiteral("out_time_us=%100000\n").arg(t)).sleep(0.4);
  }
  // The second case shows what does not count as progress: repeating the same time and sending
  // other keys. Only a time that moves forward restarts the stall clock.
  const std::vector<Case> cases{
      {"silent child", fixtures::FakeTool().fill(LAST_ARG, 2048).hang(), JobStatus::FAILED},
      {"progress time stuck, other keys still coming",
       fixtures::FakeTool()
           .fill(LAST_ARG, 2048)
           .every(0.1, QStringLiteral("out_time_us=100000\nframe=0\nprogress=continue\n")),
       JobStatus::FAILED},
      {"slow but advancing", slow.fill(LAST_ARG, 2048), JobStatus::DONE},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    fake_ffmpeg(item.fake);
    const auto started = std::chrono::steady_clock::now();
    // The last argument is the stall time. The overall limit keeps its normal value, so the error
    // text tells that the stall check ended the run.
    const RenderResult result =
        render_job(tools_, job_, settings_, {}, nullptr, JOB_TIMEOUT, std::chrono::seconds(1));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.status, item.status) << result.error.value_or(QString()).toStdString();
    if (item.status == JobStatus::FAILED) {
      EXPECT_TRUE(
          result.error->endsWith(QStringLiteral("ffmpeg parou de avançar (1s sem progresso)")))
          << result.error->toStdString();
      // The attempt must not be ended before the stall time has passed.
      EXPECT_GE(seconds, 1.0);
      EXPECT_TRUE(output_files().isEmpty()) << output_files().join(u' ').toStdString();
    }
  }
  EXPECT_EQ(ffmpeg_processes(), 0);
}

// Time in which this process did not run is no stall of ffmpeg's: a program stopped with Ctrl-Z
// and resumed minutes later, or a machine that slept, finds ffmpeg's progress waiting in the pipe.
// Here the render thread is held by its progress callback for longer than the stall time while
// ffmpeg keeps advancing.
TEST_F(FakeRender, TimeTheRenderThreadWasHeldIsNoStall) {
  fixtures::FakeTool advancing;
  // Twelve steps of 0.25 s keep the child busy for about 3 s, and each prints a larger time than
  // the one before.
  for (int t = 1; t <= 12; ++t) {
    advancing.print(QStringLiteral("out_time_us=%100000\n").arg(t)).sleep(0.25);
  }
  fake_ffmpeg(advancing.fill(LAST_ARG, 2048));
  bool held = false;
  const RenderResult result = render_job(
      tools_, job_, settings_,
      [&held](double) {
        // Holds the render thread only at the first report. The 3.5 s are longer than the 2 s
        // stall time and than the child's whole run, so the remaining reports are waiting in the
        // pipe when the thread goes on.
        if (!held) {
          held = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        }
      },
      nullptr, JOB_TIMEOUT, std::chrono::seconds(2));
  EXPECT_TRUE(held);
  EXPECT_EQ(result.status, JobStatus::DONE) << result.error.value_or(QString()).toStdString();
}

// A crashed ffmpeg is named by what ended it: the signal on POSIX, the exception's status code
// on Windows (where the exit code carries it).
TEST_F(FakeRender, FfmpegThatCrashedNamesWhatEndedIt) {
  // A crash and the complete error text it must give, including whatever ffmpeg had printed before
  // it.
  struct Case {
    const char* name;
    fixtures::FakeTool fake;
    QString error;
  };
#if defined(Q_OS_WIN)
  // The second argument of crash is the status code the process ends with. A code that has no
  // known name is given as the number alone, without brackets.
  const std::vector<Case> cases{
      {"access violation", fixtures::FakeTool().fill(LAST_ARG, 2048).crash(SIGSEGV, 0xC0000005u),
       QStringLiteral("ffmpeg foi encerrado pela exceção 0xC0000005 (STATUS_ACCESS_VIOLATION)")},
      {"stack buffer overrun after a line",
       fixtures::FakeTool()
           .fill(LAST_ARG, 2048)
           .print_error(QStringLiteral("Decodificando...\n"))
           .crash(SIGABRT, 0xC0000409u),
       QStringLiteral("Decodificando...\nffmpeg foi encerrado pela exceção 0xC0000409 "
                      "(STATUS_STACK_BUFFER_OVERRUN)")},
      {"unnamed status", fixtures::FakeTool().crash(SIGSEGV, 0xC00000AAu),
       QStringLiteral("ffmpeg foi encerrado pela exceção 0xC00000AA")},
  };
#else
  // Lines printed before the crash stay above the sentence that names the signal. SIGUSR1 has
  // different numbers on different systems, so its expected text is built from the constant and
  // not written out.
  const std::vector<Case> cases{
      {"killed", fixtures::FakeTool().fill(LAST_ARG, 2048).crash(SIGKILL),
       QStringLiteral("ffmpeg foi encerrado pelo sinal 9 (SIGKILL)")},
      {"segmentation fault after a line",
       fixtures::FakeTool()
           .fill(LAST_ARG, 2048)
           .print_error(QStringLiteral("Decodificando...\n"))
           .crash(SIGSEGV),
       QStringLiteral("Decodificando...\nffmpeg foi encerrado pelo sinal 11 (SIGSEGV)")},
      {"unnamed signal", fixtures::FakeTool().crash(SIGUSR1),
       QStringLiteral("ffmpeg foi encerrado pelo sinal %1").arg(SIGUSR1)},
  };
#endif
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    fake_ffmpeg(item.fake);
    const RenderResult result = render();
    EXPECT_EQ(result.status, JobStatus::FAILED);
    EXPECT_EQ(result.error, item.error);
    EXPECT_TRUE(output_files().isEmpty());
  }
}

// Temporary files of this destination left by a render that died are removed on the next
// render of it; one whose lock a live render holds (here: this process) stays, and so do the
// temporary files of other destinations.
TEST_F(FakeRender, AbandonedTemporaryFilesAreRemovedLiveOnesKept) {
  QDir().mkpath(out_dir_);
  // ASSERT_TRUE needs a function that returns void and leaves only that function, so a failure
  // here ends the lambda and not the test.
  const auto touch = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'p'));
  };
  // The names follow the pattern of a render's temporary file: a dot, the stem of the destination,
  // .part- with hexadecimal digits, and the extension. Only the last of the four belongs to
  // another destination.
  const QString abandoned = QDir(out_dir_).filePath(QStringLiteral(".clip01.part-1a2b.mp4"));
  const QString abandoned_locked = QDir(out_dir_).filePath(QStringLiteral(".clip01.part-ff.mp4"));
  const QString live = QDir(out_dir_).filePath(QStringLiteral(".clip01.part-c0de.mp4"));
  const QString other = QDir(out_dir_).filePath(QStringLiteral(".outro.part-1a2b.mp4"));
  for (const QString& path : {abandoned, abandoned_locked, live, other}) {
    touch(path);
  }
  // A lock file that nobody holds any more, as a killed render leaves it.
  touch(abandoned_locked + QStringLiteral(".lock"));
  // Stands in for a running render: the lock is held until the end of the test, so the clean-up
  // finds it taken.
  const fixtures::HeldLock held(live + QStringLiteral(".lock"));
  ASSERT_TRUE(held.held());

  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2048));
  ASSERT_EQ(render().status, JobStatus::DONE);
  // Both abandoned files are gone, and so is the lock file that lay beside one of them. The live
  // file keeps its lock file.
  QStringList expected{QStringLiteral("clip01.mp4"), QFileInfo(live).fileName(),
                       QFileInfo(live).fileName() + QStringLiteral(".lock"),
                       QFileInfo(other).fileName()};
  QStringList left = output_files();
  // Sorted on both sides, because which files remain matters here and not the order in which the
  // folder lists them.
  expected.sort();
  left.sort();
  EXPECT_EQ(left, expected);
}

// Whatever the file system's locks do (NFS emulates them per process) and even with its lock
// file gone, a render of this process is live: the clean-up of another destination whose name
// starts alike never removes its temporary file.
TEST_F(FakeRender, CleanUpNeverTakesALiveRenderOfThisProcess) {
  // The two destinations differ only in the last character of their stems, so their temporary
  // names start alike.
  const QString shared = QStringLiteral("viagem de ferias no litoral com a familia parte ");
  // Both runs write their output at once. The one whose command names primeiro.mp4 then prints a
  // time and waits for the file go, which keeps its temporary file in use while the second render
  // starts.
  fake_ffmpeg(fixtures::FakeTool()
                  .always()
                  .fill(LAST_ARG, 2048)
                  .when_text(QStringLiteral("/primeiro.mp4"))
                  .print(QStringLiteral("out_time_us=1000\n"))
                  .wait_for(dir_.filePath(QStringLiteral("go"))));
  Job first = job_;
  first.src = dir_.filePath(QStringLiteral("primeiro.mp4"));
  first.dst = QDir(out_dir_).filePath(shared + QStringLiteral("1.mp4"));
  Job second = job_;
  second.src = dir_.filePath(QStringLiteral("segundo.mp4"));
  second.dst = QDir(out_dir_).filePath(shared + QStringLiteral("2.mp4"));

  // Fulfilled when the first render reports progress, which its fake does only after it has
  // written the temporary file.
  std::promise<void> writing;
  // The callback runs more than once, and setting a promise a second time throws, so only the
  // first call may do it.
  std::once_flag once;
  RenderResult first_result;
  std::thread live([&] {
    first_result = render_job(tools_, first, settings_,
                              [&](double) { std::call_once(once, [&] { writing.set_value(); }); });
    std::call_once(once, [&] { writing.set_value(); });  // ended before writing: no wait
  });
  writing.get_future().wait();
  // Removes the lock files, so that the only thing left to protect the first render's file is what
  // the process knows about its own renders.
  for (const QString& name : output_files()) {
    if (name.endsWith(QStringLiteral(".lock"))) {
      ASSERT_TRUE(QFile::remove(QDir(out_dir_).filePath(name)));
    }
  }
  // Runs in full, clean-up included, while the first render is still waiting.
  const RenderResult second_result = render_job(tools_, second, settings_);
  // Lets the first render go on. It must come before the join, which would otherwise wait for a
  // child that is itself waiting for this file.
  QFile go(dir_.filePath(QStringLiteral("go")));
  ASSERT_TRUE(go.open(QIODevice::WriteOnly));
  go.close();
  live.join();
  EXPECT_EQ(second_result.status, JobStatus::DONE);
  // The first render can only finish if its temporary file was still there to become the output.
  EXPECT_EQ(first_result.status, JobStatus::DONE)
      << first_result.error.value_or(QString()).toStdString();
  EXPECT_TRUE(QFileInfo(first.dst).isFile());
}

// A name counts when it has the leading dot, .part- followed by hexadecimal digits, and an
// extension, with .lock allowed after that. The letters xyz are not hexadecimal, and a further
// ending such as .bak makes it some other file.
TEST(RenderTemporaryNames, AreRecognised) {
  const std::vector<std::pair<const char*, bool>> cases{
      {".clip.part-1f3a.mp4", true}, {".clip.part-1f3a.mp4.lock", true}, {".a.b.part-0.mov", true},
      {"clip.part-1f3a.mp4", false}, {".clip.part-xyz.mp4", false},      {"clip.mp4", false},
      {".clip.mp4", false},          {".clip.part-1f3a.mp4.bak", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(_is_render_temporary(QString::fromUtf8(name)), expected) << name;
  }
}

// Whether the platform keeps source marks on the volume of `folder`; says so when it does not,
// for the cases a test then leaves out.
bool volume_keeps_marks(const QString& folder) {
  // Asks whichever volume answer is in force, so a test that wants the platform's own must call
  // this before it puts a FixedVolume in place.
  const bool keeps = volume_info().has_named_streams(folder);
  if (!keeps) {
    std::cout << "[   NOTE   ] the volume of " << folder.toStdString()
              << " keeps no source marks: the cases that need one are left out\n";
  }
  return keeps;
}

TEST_F(FakeRender, FinishedOutputCarriesItsSourceName) {
  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2048));
  ASSERT_EQ(render().status, JobStatus::DONE);
  // Asked after the render, because it is the render that creates the output folder.
  const bool marks = volume_keeps_marks(out_dir_);
  EXPECT_EQ(_rendered_from(job_.dst), marks ? QStringLiteral("clip01.mp4") : QString());
  // A path without a mark gives an empty string and no error.
  EXPECT_EQ(_rendered_from(job_.src), QString());
  // The mark went with the partial file as it became the output: nothing else is left.
  EXPECT_EQ(output_files(), QStringList{QFileInfo(job_.dst).fileName()});
}

// The platform's answer for a real folder: a mark written on a file either goes with it through
// a rename or is not written at all, and the question itself leaves nothing in the folder.
TEST(PlatformVolume, AMarkMovesWithItsFileOrIsNotWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString partial = dir.filePath(QStringLiteral(".clip.part-1f3a.mp4"));
  const QString output = dir.filePath(QStringLiteral("clip.mp4"));
  QFile file(partial);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("video");
  file.close();
  // Asked with the path of a file, not of its folder. The listing that follows shows that finding
  // the answer left no test file behind.
  const bool keeps = volume_info().has_named_streams(partial);
  EXPECT_EQ(QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{QFileInfo(partial).fileName()});
  const bool marked = _mark_rendered_from(partial, QStringLiteral("clip.mov"));
  // Only this direction is certain: no streams means no mark. Where streams exist the write may
  // still fail, so the check after the rename goes by what the write returned.
  if (!keeps) {
    EXPECT_FALSE(marked);
  }
  ASSERT_TRUE(QFile::rename(partial, output));
  EXPECT_EQ(QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("clip.mp4")});
  EXPECT_EQ(_rendered_from(output), marked ? QStringLiteral("clip.mov") : QString());
  // Asked again, the volume gives the same answer.
  EXPECT_EQ(volume_info().has_named_streams(output), keeps);
}

#if defined(Q_OS_WIN)
// The probe behind the platform's answer, on a real folder: it answers what a stream written
// there really does through a rename, and leaves nothing behind.
TEST(PlatformVolume, TheStreamProbeSaysWhatARenameDoesToAStream) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto entries = [&] {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  };
  // The answer is optional because the probe itself can fail, for instance in a folder it cannot
  // write to. Here it must give one.
  const std::optional<bool> kept = _streams_are_kept(dir.path());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(entries(), QStringList());

  // The same by hand: a stream on a file, then the file renamed.
  const QString before = dir.filePath(QStringLiteral("a.mp4"));
  const QString after = dir.filePath(QStringLiteral("b.mp4"));
  QFile file(before);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // On Windows a colon after a file name addresses a named stream of that file.
  const std::wstring stream = L":s";
  ASSERT_TRUE(_write_stream(QDir::toNativeSeparators(before).toStdWString() + stream, "x"));
  ASSERT_TRUE(QFile::rename(before, after));
  // Both halves are needed: the stream's text can be read under the new name, and the folder holds
  // that one file, so the text was not stored as a file of its own.
  const bool moved = entries() == QStringList{QStringLiteral("b.mp4")} &&
                     _read_stream(QDir::toNativeSeparators(after).toStdWString() + stream) == "x";
  // Compares the probe with what really happened and does not expect a certain outcome, so the
  // test holds on volumes of either kind.
  EXPECT_EQ(*kept, moved);
}
#endif

// A volume whose answer the test chooses, in place of the platform's.
class FixedVolume final : public VolumeInfo {
 public:
  // Puts itself in place of the platform's answer for as long as it lives, and the destructor
  // gives the platform's back. The setting is global, so only one instance may exist at a time,
  // and none while another thread renders.
  explicit FixedVolume(bool named_streams) : named_streams_(named_streams) {
    set_volume_info(this);
  }
  ~FixedVolume() override { set_volume_info(nullptr); }
  // A copy would reset the global setting when it is destroyed, while the original still counts on
  // it.
  FixedVolume(const FixedVolume&) = delete;
  FixedVolume& operator=(const FixedVolume&) = delete;
  bool has_named_streams(const QString&) const override { return named_streams_; }

 private:
  bool named_streams_;
};

TEST_F(FakeRender, SourceMarkOnlyWhereTheVolumeKeepsNamedStreams) {
  fake_ffmpeg(fixtures::FakeTool().fill(LAST_ARG, 2048));
  QDir().mkpath(out_dir_);
  // Claiming streams where the platform found none would write the mark as a file of its own.
  const bool real_streams = volume_keeps_marks(out_dir_);
  for (const bool named_streams : {true, false}) {
    if (named_streams && !real_streams) {
      continue;
    }
    SCOPED_TRACE(named_streams ? "named streams" : "no named streams");
    // Removes the output of the pass before, so a mark that it carried cannot be read as one from
    // this pass.
    QFile::remove(job_.dst);
    // Lives for one pass of the loop, so the platform's answer is back before the next pass and
    // after the loop.
    const FixedVolume volume(named_streams);
    ASSERT_EQ(render().status, JobStatus::DONE);
    EXPECT_EQ(_rendered_from(job_.dst), named_streams ? QStringLiteral("clip01.mp4") : QString());
    // Nothing but the video itself lands in the output folder.
    EXPECT_EQ(output_files(), QStringList{QFileInfo(job_.dst).fileName()});
  }
  // No FixedVolume is alive at this point. The last pass rendered without named streams and left
  // no mark, so one is written by hand before streams are denied again.
  if (real_streams) {
    // A mark already on the file is not read back where the volume says it has no streams.
    ASSERT_TRUE(_mark_rendered_from(job_.dst, QStringLiteral("clip01.mp4")));
    const FixedVolume plain(false);
    EXPECT_EQ(_rendered_from(job_.dst), QString());
    EXPECT_FALSE(_mark_rendered_from(job_.dst, QStringLiteral("other.mp4")));
  }
}

constexpr QColor kFrame{200, 30, 60};
constexpr QColor kMark{0, 230, 0};
// Lossy encoding and reduced colour resolution shift the colours a little, so pixels are compared
// within this distance and not for equality.
constexpr int kTolerance = 40;

// A two-frame 200 x 100 GIF animation in the watermark colour.
QString make_animated_gif(const QString& path) {
  // At 5 frames a second, 0.4 s makes two frames. The colour 0x00E600 is (0, 230, 0), the same as
  // kMark, and has to change along with it.
  const ProcessResult made = run_process(
      {fixtures::system_ffmpeg(), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
       QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
       QStringLiteral("-i"), QStringLiteral("color=c=0x00E600:s=200x100:r=5:d=0.4"), path},
      60s);
  EXPECT_TRUE(made.succeeded()) << made.err_text().toStdString();
  return path;
}

// Real renders with the machine's ffmpeg on small generated media.
class RealRender : public ::testing::Test {
 protected:
  // Makes the media once for the whole suite, since each file costs a run of ffmpeg. The same
  // options object is changed from clip to clip, so the order matters: the silent clip is the
  // first one with its audio removed, and the long one sets a new length and an audio codec.
  static void SetUpTestSuite() {
    // Held by pointer so that the folder can be deleted in TearDownTestSuite, which removes the
    // files while the program is still running normally.
    media_dir_ = new QTemporaryDir;
    const QString dir = media_dir_->path();
    fixtures::ClipOptions options;
    options.seconds = 1.0;
    options.fps = 10;
    clip_ = fixtures::make_clip(dir + QStringLiteral("/clip.mp4"), options);
    options.audio.clear();
    silent_clip_ = fixtures::make_clip(dir + QStringLiteral("/silent.mp4"), options);
    options.seconds = 3.0;
    options.audio = QStringLiteral("opus");
    long_clip_ = fixtures::make_clip(dir + QStringLiteral("/long.mkv"), options);
    frame_png_ = fixtures::make_frame_png(dir + QStringLiteral("/frame.png"));
    opaque_png_ = fixtures::make_picture(dir + QStringLiteral("/opaque.png"), 1080, 1920, kFrame);
    logo_png_ = fixtures::make_picture(dir + QStringLiteral("/logo.png"), 200, 100, kMark);
    logo_gif_ = make_animated_gif(dir + QStringLiteral("/logo.gif"));
  }
  static void TearDownTestSuite() { delete media_dir_; }

  void SetUp() override {
    // A quick encode of low quality is enough, because the checks look at flat colours, sizes and
    // durations.
    settings_.encode.crf = 30;
    settings_.encode.preset = QStringLiteral("ultrafast");
  }

  // The folder out does not exist before the first render, so render_job has to create it and
  // expect_output can ask that it holds one file only. A second render in the same test replaces
  // the first output.
  RenderResult render(const QString& src) {
    Job job;
    job.index = 1;
    job.src = src;
    job.dst = out_.filePath(QStringLiteral("out/saida.mp4"));
    dst_ = job.dst;
    return render_job(fixtures::system_tools(), job, settings_,
                      [this](double f) { progress_.push_back(f); });
  }

  WatermarkConfig mark(const QString& image) {
    WatermarkConfig wm;
    wm.enabled = true;
    wm.image = image;
    // Full opacity, so the mark's pixels have its own colour and not a mix with what lies under
    // them.
    wm.opacity = 1.0;
    return wm;
  }

  QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }
  // The centre of the watermark on a target of `tw` x `th` for a 200 x 100 picture.
  QPoint mark_centre(int tw, int th, const WatermarkConfig& wm) {
    // Uses the renderer's own size and position functions, so the tests check that the pixels
    // follow them. For a target 1080 wide the mark is 238 wide, its height is 100 x 238 / 200 =
    // 119, and the centre lies 119 right of and 59 below the box's corner.
    const int width = watermark_width(tw, wm.scale);
    const int height = nearest(100.0 * width / 200.0);
    const auto [x, y] = watermark_box(tw, th, width, height, wm);
    return {x + width / 2, y + height / 2};
  }

  // Checks the file of the latest render. An ASSERT in here leaves only this helper, and the test
  // that called it goes on.
  void expect_output(int width, int height, double seconds, bool audio) {
    const fixtures::MediaFacts facts = fixtures::media_facts(dst_);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.width, width);
    EXPECT_EQ(facts.height, height);
    EXPECT_NEAR(facts.duration, seconds, 0.15);
    EXPECT_EQ(facts.has_audio, audio);
    EXPECT_EQ(facts.video_codec, QStringLiteral("h264"));
    // Hidden files are listed too, so a partial or lock file left behind by the render would fail
    // the check.
    EXPECT_EQ(QDir(QFileInfo(dst_).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("saida.mp4")});
  }

  static inline QTemporaryDir* media_dir_ = nullptr;
  static inline QString clip_, silent_clip_, long_clip_, frame_png_, opaque_png_, logo_png_,
      logo_gif_;
  QTemporaryDir out_;
  QString dst_;
  RenderSettings settings_;
  std::vector<double> progress_;
};

// The window shows the video (neither the frame colour nor the black padding).
void expect_video_at(const QImage& image, int x, int y) {
  // These are checks of what the pixel is not, so the clip itself must not be near the frame
  // colour or black at the chosen point.
  const QColor colour = image.pixelColor(x, y);
  EXPECT_FALSE(fixtures::near_colour(colour, kFrame, kTolerance)) << x << ',' << y;
  EXPECT_FALSE(fixtures::near_colour(colour, Qt::black, 20)) << x << ',' << y;
}

TEST_F(RealRender, FrameOnly) {
  settings_.frame = example_frame(frame_png_);
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  expect_output(1080, 1920, 1.0, true);
  const QImage image = fixtures::frame_at(dst_, 0.5);
  // The middle of the window and a point close to its upper left corner must show the video. The
  // points after them lie on the frame: above and left of the window, below it and to its right.
  expect_video_at(image, 540, 960);
  expect_video_at(image, 100, 350);
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 40, 40), kFrame, kTolerance));
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 540, 1750), kFrame, kTolerance));
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 1040, 960), kFrame, kTolerance));
}

TEST_F(RealRender, CutWindowOnAnOpaqueFrame) {
  // This picture covers the whole canvas, so the centre would show the frame colour if the window
  // were not cut out of it.
  FrameConfig frame = example_frame(opaque_png_);
  frame.cut_window = true;
  settings_.frame = frame;
  const RenderResult result = render(clip_);
  ASSERT_EQ(result.status, JobStatus::DONE) << result.error.value_or(QString()).toStdString();
  expect_output(1080, 1920, 1.0, true);
  const QImage image = fixtures::frame_at(dst_, 0.5);
  expect_video_at(image, 540, 960);
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 40, 40), kFrame, kTolerance));
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 540, 1750), kFrame, kTolerance));
}

TEST_F(RealRender, WatermarkUnderTheFrameShowsOnlyInTheWindow) {
  settings_.frame = example_frame(frame_png_);
  // At its default position the mark falls outside the window, where the frame lies over it. The
  // pixel at its centre must therefore have the frame's colour.
  WatermarkConfig hidden = mark(logo_png_);
  settings_.watermark = hidden;
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  QPoint centre = mark_centre(1080, 1920, hidden);
  EXPECT_TRUE(fixtures::near_colour(pixel(fixtures::frame_at(dst_, 0.5), centre.x(), centre.y()),
                                    kFrame, kTolerance));

  // The same mark moved to half the height is inside the window and must show, so the first result
  // came from the layer order and not from a missing mark.
  WatermarkConfig in_window = mark(logo_png_);
  in_window.manual = true;
  in_window.manual_y = 0.5;
  settings_.watermark = in_window;
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  expect_output(1080, 1920, 1.0, true);
  centre = mark_centre(1080, 1920, in_window);
  EXPECT_TRUE(fixtures::near_colour(pixel(fixtures::frame_at(dst_, 0.5), centre.x(), centre.y()),
                                    kMark, kTolerance));
}

TEST_F(RealRender, WatermarkOverTheFrame) {
  settings_.frame = example_frame(frame_png_);
  WatermarkConfig wm = mark(logo_png_);
  // The position is the default one that the frame hides in the test above. Here the mark must
  // show there, and a point of the frame beside it must stay unchanged.
  wm.over_frame = true;
  settings_.watermark = wm;
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  expect_output(1080, 1920, 1.0, true);
  const QPoint centre = mark_centre(1080, 1920, wm);
  const QImage image = fixtures::frame_at(dst_, 0.5);
  EXPECT_TRUE(fixtures::near_colour(pixel(image, centre.x(), centre.y()), kMark, kTolerance));
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 40, 1750), kFrame, kTolerance));
}

TEST_F(RealRender, WatermarkOnlyOnASilentSource) {
  WatermarkConfig wm = mark(logo_png_);
  wm.position = QStringLiteral("top");
  settings_.watermark = wm;
  ASSERT_EQ(render(silent_clip_).status, JobStatus::DONE);
  // Without a frame the output keeps the size of the source, and a source without audio must give
  // an output without audio.
  expect_output(720, 1280, 1.0, false);
  const QPoint centre = mark_centre(720, 1280, wm);
  const QImage image = fixtures::frame_at(dst_, 0.5);
  EXPECT_TRUE(fixtures::near_colour(pixel(image, centre.x(), centre.y()), kMark, kTolerance));
  // A point far below the mark must not have its colour, or a picture filled with the mark would
  // pass as well.
  EXPECT_FALSE(fixtures::near_colour(pixel(image, 360, 900), kMark, kTolerance));
}

// A phone video stored sideways (640 x 360 with a quarter-turn rotation) shows upright at
// 360 x 640: without a frame the output has that size, and the mark is sized from the displayed
// width, as the preview shows it, not from the stored one.
TEST_F(RealRender, MarkOnARotatedPhoneVideoIsSizedFromItsDisplayedWidth) {
  fixtures::ClipOptions options;
  options.width = 640;
  options.height = 360;
  options.seconds = 0.6;
  options.fps = 10;
  const QString stored =
      fixtures::make_clip(out_.filePath(QStringLiteral("sideways.mp4")), options);
  const QString phone = out_.filePath(QStringLiteral("phone.mp4"));
  // The streams are copied, so the stored pixels stay 640 x 360 and only the rotation tag is
  // added.
  const ProcessResult turned =
      run_process({fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-y"), QStringLiteral("-i"), stored, QStringLiteral("-c"),
                   QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                   QStringLiteral("rotate=90"), phone},
                  60s);
  ASSERT_TRUE(turned.succeeded()) << turned.err_text().toStdString();
  WatermarkConfig wm = mark(logo_png_);
  wm.position = QStringLiteral("center");
  settings_.watermark = wm;
  ASSERT_EQ(render(phone).status, JobStatus::DONE);
  expect_output(360, 640, 0.6, true);

  const QImage image = fixtures::frame_at(dst_, 0.3);
  const QPoint centre = mark_centre(360, 640, wm);
  // The measurement below starts from this pixel, so it must lie on the mark.
  ASSERT_TRUE(fixtures::near_colour(pixel(image, centre.x(), centre.y()), kMark, kTolerance));
  // Walks left and then right along the middle row while the colour is the mark's, which gives its
  // width in the output as right - left + 1.
  int left = centre.x();
  while (left > 0 && fixtures::near_colour(pixel(image, left - 1, centre.y()), kMark, kTolerance)) {
    --left;
  }
  int right = centre.x();
  while (right + 1 < image.width() &&
         fixtures::near_colour(pixel(image, right + 1, centre.y()), kMark, kTolerance)) {
    ++right;
  }
  // Sized from the stored width of 640, the mark would be about 141 px wide, far outside the
  // tolerance of 3.
  EXPECT_NEAR(right - left + 1, watermark_width(360, wm.scale), 3);  // 79 px, 22 %
}

TEST_F(RealRender, RotatedWatermarkKeepsItsCorners) {
  settings_.frame = example_frame(frame_png_);
  WatermarkConfig wm = mark(logo_png_);
  wm.over_frame = true;
  wm.position = QStringLiteral("center");
  wm.rotation = 30.0;
  settings_.watermark = wm;
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  // The 238 x 119 mark turned 30 degrees clockwise about the canvas centre spans 266 x 222.
  // Its lowest and highest corners reach about 111 px below and above the centre; a canvas
  // smaller than the rotated bounding box cuts them off.
  const QImage image = fixtures::frame_at(dst_, 0.5);
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 540, 960), kMark, kTolerance));
  // The lower corner, half of 238 x 119 turned by 30 degrees, lies at about (73, 111) from the
  // centre. (70, 104) is just inside it, and the next line checks the opposite corner.
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 540 + 70, 960 + 104), kMark, kTolerance));
  EXPECT_TRUE(fixtures::near_colour(pixel(image, 540 - 70, 960 - 104), kMark, kTolerance));
  // (122, -60) is inside the 266 x 222 box but not on the turned mark, so the box's empty corners
  // must let the picture below show through.
  EXPECT_FALSE(fixtures::near_colour(pixel(image, 540 + 122, 960 - 60), kMark, kTolerance));
}

TEST_F(RealRender, GifWatermarkEndsWithTheVideo) {
  settings_.frame = example_frame(frame_png_);
  WatermarkConfig wm = mark(logo_gif_);
  wm.over_frame = true;
  wm.position = QStringLiteral("right");
  settings_.watermark = wm;
  ASSERT_EQ(render(clip_).status, JobStatus::DONE);
  // The animation lasts 0.4 s and has to repeat to cover the video, but the output must still end
  // with the 1 s clip.
  expect_output(1080, 1920, 1.0, true);
  const QPoint centre = mark_centre(1080, 1920, wm);
  // 0.5 s is past the end of the animation's first run, so the mark shows here only if it goes on.
  EXPECT_TRUE(fixtures::near_colour(pixel(fixtures::frame_at(dst_, 0.5), centre.x(), centre.y()),
                                    kMark, kTolerance));
}

TEST_F(RealRender, ProgressOfASeveralSecondClip) {
  settings_.frame = example_frame(frame_png_);
  ASSERT_EQ(render(long_clip_).status, JobStatus::DONE);
  expect_output(1080, 1920, 3.0, true);
  // The source's audio is Opus, so this also shows that it was converted for the MP4.
  EXPECT_EQ(fixtures::media_facts(dst_).audio_codec, QStringLiteral("aac"));
  // Guards the loop and the calls of front and back below, which need a list that is not empty.
  ASSERT_GE(progress_.size(), 3u);
  for (std::size_t i = 0; i < progress_.size(); ++i) {
    EXPECT_GE(progress_[i], 0.0);
    EXPECT_LE(progress_[i], 1.0);
    if (i > 0) {
      // Progress may repeat a value but not go back. That holds here because there is one attempt,
      // while a change of encoder would start again from the beginning.
      EXPECT_GE(progress_[i], progress_[i - 1]);
    }
  }
  EXPECT_EQ(progress_.back(), 1.0);
  // The first report must come while the render is still running, not only when the file is
  // finished.
  EXPECT_LT(progress_.front(), 1.0);
}

}  // namespace
}  // namespace cadrilumen
