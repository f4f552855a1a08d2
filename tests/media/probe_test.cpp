/*
 * Checks probe(), image_size() and _as_float() in two ways: on real media made on the spot and
 * read by the system's ffprobe, and on fake ffprobe programs whose output, error text and exit
 * code the test picks. The fixture's temporary folder holds both the tools and the media, so a
 * test first installs a fake, then wraps it in an FFmpegTools, then probes. Tests with a fake
 * often name a clip that was never created, since the fake prints its set answer anyway. Failures
 * are compared by message text, which names the file without its folder.
 */
#include "media/probe.h"

#include "fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iostream>
#include <string_view>

using namespace cadrilumen;
using nlohmann::json;

namespace {

// The message of the ProbeError that probe() throws, or a test failure when it throws none.
QString probe_error(const FFmpegTools& tools, const QString& path, int timeout = 60) {
  try {
    // The result is dropped, since only the throw matters. An exception of another type is not
    // caught here and fails the test through GoogleTest.
    probe(tools, path, timeout);
  } catch (const ProbeError& error) {
    return error.message();
  }
  // ADD_FAILURE records the failure without leaving the function, so the caller still gets a
  // string and goes on.
  ADD_FAILURE() << "no ProbeError for " << path.toStdString();
  return {};
}

// GoogleTest builds a new fixture for each TEST_F, so a fake ffprobe installed by one test is
// never met by another.
class ProbeTest : public ::testing::Test {
 protected:
  // Tools whose ffprobe is a fake printing `out` and `err`, then exiting with `exit_code`.
  FFmpegTools fake_probe(const QString& out, const QString& err = {}, int exit_code = 0) {
    // Each call installs under the same name in the same folder. The table tests rely on the
    // newest fake taking the place of the one before, so the tools of an earlier call must not be
    // used after a later one.
    const QString ffprobe =
        fixtures::fake_tool(dir.path(), QStringLiteral("ffprobe"), out, err, exit_code);
    return FFmpegTools{fixtures::system_ffmpeg(), ffprobe, QStringLiteral("test")};
  }

  // Only builds the path: a test that needs the file itself has to create it.
  QString media(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

// The durations come as json rather than text, so that a case can pass a string, a number or null.
// A null is written out with its key still present, not left out.
QString one_video_stream(const json& format_duration, const json& stream_duration) {
  json document = {{"streams", json::array({{{"codec_type", "video"},
                                             {"codec_name", "h264"},
                                             {"width", 720},
                                             {"height", 1280},
                                             {"duration", stream_duration}}})},
                   {"format", {{"duration", format_duration}}}};
  return QString::fromStdString(document.dump());
}

// One clip to encode and what probe() must say of it. The codec asked for and the one reported can
// differ: "pcm" comes back as "pcm_s16le".
struct RealClip {
  const char* file;
  const char* audio;           // as fixtures::ClipOptions::audio
  const char* expected_codec;  // empty: no audio stream
  bool can_copy;
};

TEST_F(ProbeTest, RealClipsGiveSizeDurationAndAudioCodec) {
  const RealClip clips[] = {
      {"aac.mp4", "aac", "aac", true},     {"mp3.mp4", "mp3", "mp3", true},
      {"opus.mkv", "opus", "opus", false}, {"pcm.mkv", "pcm", "pcm_s16le", false},
      {"silent.mp4", "", "", false},
  };
  for (const RealClip& clip : clips) {
    SCOPED_TRACE(clip.file);
    // Some ffmpeg builds lack this encoder; skipping the row lets the others still count. The
    // string_view compares the characters, where == on two char pointers would compare addresses.
    if (std::string_view(clip.audio) == "mp3" &&
        !fixtures::has_encoder(QStringLiteral("libmp3lame"))) {
      std::cout << "[   NOTE   ] ffmpeg has no MP3 encoder (libmp3lame): " << clip.file
                << " is left out\n";
      continue;
    }
    fixtures::ClipOptions options;
    // Width and height differ, so that a swapped pair would fail.
    options.width = 160;
    options.height = 288;
    options.seconds = 1.0;
    options.audio = QString::fromLatin1(clip.audio);
    const QString path = fixtures::make_clip(media(QString::fromLatin1(clip.file)), options);

    const MediaInfo info = probe(fixtures::system_tools(), path);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 288);
    // Encoded streams end on whole frames and audio packets, so the length may be slightly off one
    // second.
    EXPECT_NEAR(info.duration, 1.0, 0.1);
    const bool has_audio = *clip.expected_codec != '\0';
    EXPECT_EQ(info.has_audio(), has_audio);
    if (has_audio) {
      // value_or turns a missing codec into a plain mismatch here instead of an access to an empty
      // optional.
      EXPECT_EQ(info.audio_codec.value_or(QString()), QString::fromLatin1(clip.expected_codec));
    }
    EXPECT_EQ(info.can_copy_audio(), clip.can_copy);
  }
}

TEST_F(ProbeTest, PictureIsAVideoStreamWithoutDuration) {
  const QString png = fixtures::make_picture(media(QStringLiteral("mark.png")), 40, 30, Qt::red);
  const MediaInfo info = probe(fixtures::system_tools(), png);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  // Exact comparison holds because 0.0 is the fallback for a missing duration, not a computed
  // value.
  EXPECT_EQ(info.duration, 0.0);
  EXPECT_FALSE(info.has_audio());
  EXPECT_EQ(image_size(fixtures::system_tools(), png), std::make_pair(40, 30));
}

TEST_F(ProbeTest, RealFilesThatAreNotVideosAreNamedInTheError) {
  // ffprobe reads this file without trouble; the refusal comes from there being no video stream in
  // its answer.
  const QString audio = fixtures::make_audio_only(media(QStringLiteral("tone.m4a")));
  EXPECT_EQ(probe_error(fixtures::system_tools(), audio),
            QStringLiteral("tone.m4a não tem stream de vídeo"));

  const QString text = media(QStringLiteral("notes.txt"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not a media file\n");
  // Closing flushes QFile's buffer, so that ffprobe finds the text on disk.
  file.close();
  const QString message = probe_error(fixtures::system_tools(), text);
  // What follows the prefix is ffprobe's own wording, which may vary between builds, so the test
  // only asks that there is some.
  const QString prefix = QStringLiteral("ffprobe falhou em notes.txt: ");
  EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
  EXPECT_GT(message.size(), prefix.size()) << "ffprobe's own reason is missing";
}

TEST_F(ProbeTest, RunsFfprobeWithExactArgumentsAndAnAbsolutePath) {
  const QString log = media(QStringLiteral("args.txt"));
  // The fake has to print a usable answer besides logging, or probe() would throw before the log
  // is looked at.
  const QString ffprobe = fixtures::FakeTool()
                              .log_arguments(log)
                              .print(one_video_stream("4.0", "4.0"))
                              .install(dir.path(), QStringLiteral("ffprobe"));
  const QString clip =
      fixtures::make_picture(media(QStringLiteral("sub/clip.png")), 8, 8, Qt::blue);
  // Relative to the current folder, made the clip's own folder's parent: on Windows the folder
  // the test started in may be on another drive, with no relative path to the clip.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(clip).absolutePath() + QStringLiteral("/..")));
  const QString relative = QStringLiteral("sub/clip.png");
  // Both checks guard the set-up: with a path already absolute, the test below would pass without
  // showing that probe() converts it.
  ASSERT_TRUE(QFileInfo(relative).isRelative());
  ASSERT_TRUE(QFileInfo::exists(relative));

  // Only the ffprobe path is filled in, as probing is expected to run nothing else.
  probe(FFmpegTools{QString(), ffprobe, QString()}, relative);
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  QDir::setCurrent(previous);

  const QList<QStringList> calls = fixtures::recorded_calls(log);
  ASSERT_EQ(calls.size(), 1);
  QStringList args = calls.front();
  // Six fixed arguments and the path. Taking the path off the end leaves the fixed ones to be
  // compared as one list, order included.
  ASSERT_EQ(args.size(), 7);
  const QString path = args.takeLast();
  EXPECT_EQ(args, (QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("format=duration:stream=codec_type,codec_name,"
                                              "width,height,duration:stream_side_data=rotation:"
                                              "stream_tags=rotate"),
                               QStringLiteral("-of"), QStringLiteral("json")}));
  EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
  // Canonical paths resolve symbolic links and "..", so two spellings of the same file compare
  // equal.
  EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(clip).canonicalFilePath());
}

// What the fake ffprobe does and the whole message expected for it; `what` only labels the row in
// a failure.
struct FakeFailure {
  const char* what;
  QString out;
  QString err;
  int exit_code;
  QString message;
};

TEST_F(ProbeTest, FfprobeFailuresBecomeProbeErrorsNamingTheFile) {
  // With exit code 0 the output decides, and empty output counts as {}, hence a missing video
  // stream rather than invalid JSON. A non-zero exit code wins over the output: the fifth row
  // prints valid JSON and still fails, its reason stripped of the surrounding spaces and line
  // breaks.
  const FakeFailure cases[] = {
      {"invalid JSON",
       QStringLiteral("{\"streams\": [}"),
       {},
       0,
       QStringLiteral("ffprobe devolveu JSON inválido para clip.mp4")},
      {"empty output is an empty object",
       {},
       {},
       0,
       QStringLiteral("clip.mp4 não tem stream de vídeo")},
      {"streams null",
       QStringLiteral("{\"streams\": null}"),
       {},
       0,
       QStringLiteral("clip.mp4 não tem stream de vídeo")},
      {"only audio",
       QStringLiteral(R"({"streams": [{"codec_type": "audio", "codec_name": "aac"}]})"),
       {},
       0,
       QStringLiteral("clip.mp4 não tem stream de vídeo")},
      {"exit code with reason", QStringLiteral("{}"),
       QStringLiteral("\n  clip.mp4: Invalid data\n\n"), 1,
       QStringLiteral("ffprobe falhou em clip.mp4: clip.mp4: Invalid data")},
      {"exit code without reason", {}, {}, 2, QStringLiteral("ffprobe falhou em clip.mp4: ")},
  };
  for (const FakeFailure& fake : cases) {
    SCOPED_TRACE(fake.what);
    const FFmpegTools tools = fake_probe(fake.out, fake.err, fake.exit_code);
    EXPECT_EQ(probe_error(tools, media(QStringLiteral("clip.mp4"))), fake.message);
  }
}

TEST_F(ProbeTest, LongErrorTextIsCutTo300Characters) {
  // The limit counts characters, not bytes: "é" takes two bytes in UTF-8, so a cut at 300 bytes
  // would leave only 150 of them.
  const QString reason = QStringLiteral("é").repeated(1000) + QStringLiteral("x").repeated(1000);
  // The four leading blank characters must be trimmed before the cut; cutting first would leave
  // 296 characters of the reason.
  const FFmpegTools tools = fake_probe({}, QStringLiteral("\n   ") + reason, 1);
  const QString message = probe_error(tools, media(QStringLiteral("clip.mp4")));
  EXPECT_EQ(message, QStringLiteral("ffprobe falhou em clip.mp4: ") + reason.left(300));
}

TEST_F(ProbeTest, HangingFfprobeTimesOutAndIsKilled) {
  const QString marker = QStringLiteral("cl-probe-hang-marker");
  const QString ffprobe = fixtures::hanging_tool(dir.path(), marker);
  const FFmpegTools tools{QString(), ffprobe, QString()};
  EXPECT_EQ(probe_error(tools, media(QStringLiteral("slow.mp4")), 1),
            QStringLiteral("ffprobe travou lendo slow.mp4"));
  // Counted right after probe() has thrown, so the child must be gone by then and not merely on
  // its way out.
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST_F(ProbeTest, FfprobeThatCannotStartIsNotAProbeError) {
  // The folder "missing" is never created, so the launch itself fails.
  const FFmpegTools tools{QString(), media(QStringLiteral("missing/ffprobe")), QString()};
  // The order of the handlers matters: if ToolStartError were a kind of ProbeError, the first
  // handler would take it and fail the test.
  try {
    probe(tools, media(QStringLiteral("clip.mp4")));
    ADD_FAILURE() << "probe returned";
  } catch (const ProbeError& error) {
    ADD_FAILURE() << "became a ProbeError: " << error.what();
  } catch (const ToolStartError& error) {
    EXPECT_FALSE(error.message().isEmpty());
  }
}

struct DurationCase {
  const char* what;
  json format_duration;
  json stream_duration;
  double expected;
};

TEST_F(ProbeTest, DurationComesFromContainerThenVideoStream) {
  // The container's duration is used when it is finite and above zero, then the video stream's by
  // the same rule, then 0.0. So "-4.0" gives way to the stream's "6" and yields 6.0, while "-4.0"
  // with "-1.5" yields 0.0.
  const DurationCase cases[] = {
      {"container wins", "12.25", "3.0", 12.25},
      {"container N/A", "N/A", "8.5", 8.5},
      {"container missing", nullptr, "8.5", 8.5},
      {"container zero", "0.000000", "2.5", 2.5},
      {"negative everywhere", "-4.0", "-1.5", 0.0},
      {"negative container", "-4.0", "6", 6.0},
      {"NaN text", "nan", "NaN", 0.0},
      {"JSON numbers", 7.75, 1.0, 7.75},
      {"infinite", "inf", "inf", 0.0},
  };
  for (const DurationCase& row : cases) {
    SCOPED_TRACE(row.what);
    const FFmpegTools tools =
        fake_probe(one_video_stream(row.format_duration, row.stream_duration));
    const MediaInfo info = probe(tools, media(QStringLiteral("clip.mp4")));
    // The expected values, such as 12.25 and 8.5, have exact binary forms, so no tolerance is
    // needed.
    EXPECT_EQ(info.duration, row.expected);
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, 1280);
  }
}

TEST_F(ProbeTest, FirstStreamsOfEachKindAreUsedAndOtherKeysIgnored) {
  // The data stream comes first with a width of 5, so taking the first stream blindly would show.
  // The later 64 × 64 video and the aac audio must lose to the earlier ones; picking aac would
  // also turn can_copy_audio() true.
  const FFmpegTools tools = fake_probe(QStringLiteral(R"({
    "programs": [],
    "streams": [
      {"codec_type": "data", "codec_name": "bin_data", "width": 5},
      {"codec_type": "audio", "codec_name": "opus"},
      {"codec_type": "video", "codec_name": "hevc", "width": 1080, "height": 1920},
      {"codec_type": "video", "codec_name": "h264", "width": 64, "height": 64},
      {"codec_type": "audio", "codec_name": "aac"}
    ],
    "format": {"duration": "1.5", "size": "100"}
  })"));
  const MediaInfo info = probe(tools, media(QStringLiteral("clip.mp4")));
  EXPECT_EQ(info.width, 1080);
  EXPECT_EQ(info.height, 1920);
  EXPECT_EQ(info.audio_codec, QStringLiteral("opus"));
  EXPECT_FALSE(info.can_copy_audio());
}

// A video stored sideways with a quarter-turn rotation (a phone's) is shown upright: its size is
// the displayed one, from the display matrix or the older "rotate" tag.
TEST_F(ProbeTest, QuarterTurnedVideosGiveTheirDisplayedSize) {
  struct Case {
    const char* rotation;  // the stream's rotation members, as ffprobe writes them
    int width;
    int height;
  };
  // Turns of 90, -90 and 270 swap 1280 × 720 into 720 × 1280, while 180 leaves it alone. The fifth
  // row has a side data entry without a rotation, which must be passed over, and a rotation
  // written as a decimal; the tag holds its angle as text.
  const Case cases[] = {
      {R"("side_data_list": [{"rotation": 90}])", 720, 1280},
      {R"("side_data_list": [{"rotation": -90}])", 720, 1280},
      {R"("side_data_list": [{"rotation": 270}])", 720, 1280},
      {R"("side_data_list": [{"rotation": 180}])", 1280, 720},
      {R"("side_data_list": [{}, {"rotation": -90.0}])", 720, 1280},
      {R"("tags": {"rotate": "90"})", 720, 1280},
      {R"("tags": {"rotate": "180"})", 1280, 720},
      {R"("tags": {})", 1280, 720},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.rotation);
    // %1 stands inside the stream object after a comma, so each rotation text must be whole JSON
    // members without a trailing comma.
    const FFmpegTools tools = fake_probe(
        QStringLiteral(
            R"({"streams": [{"codec_type": "video", "width": 1280, "height": 720, %1}]})")
            .arg(QString::fromLatin1(item.rotation)));
    const MediaInfo info = probe(tools, media(QStringLiteral("phone.mp4")));
    EXPECT_EQ(info.width, item.width);
    EXPECT_EQ(info.height, item.height);
  }
}

TEST_F(ProbeTest, MissingDimensionsAreZeroAndAnAudioStreamWithoutCodecIsNoAudio) {
  const FFmpegTools tools = fake_probe(QStringLiteral(
      R"({"streams": [{"codec_type": "video", "width": null}, {"codec_type": "audio"}]})"));
  const MediaInfo info = probe(tools, media(QStringLiteral("frame.png")));
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);
  EXPECT_FALSE(info.has_audio());
  // probe() lets the zero size through, and it is image_size() that turns it into an error.
  try {
    image_size(tools, media(QStringLiteral("frame.png")));
    ADD_FAILURE() << "image_size accepted a 0 × 0 picture";
  } catch (const ProbeError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("dimensões inválidas em frame.png"));
  }
}

TEST(AsFloat, ReadsDecimalTextAndNumbersAndRejectsTheRest) {
  // Text may have spaces around it but must use a decimal point: "8,5" gives 0.0, not 8. Negative
  // numbers and NaN also end as 0.0, and true is not taken for 1.
  const std::pair<json, double> cases[] = {
      {"8.5", 8.5},  {"  3.25 ", 3.25}, {"10", 10.0}, {8.5, 8.5},           {3, 3.0},
      {json(), 0.0}, {"", 0.0},         {"N/A", 0.0}, {"8,5", 0.0},         {"-2.5", 0.0},
      {-2, 0.0},     {"nan", 0.0},      {true, 0.0},  {json::array(), 0.0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(_as_float(value), expected) << value.dump();
  }
}

TEST_F(ProbeTest, ResultsDoNotDependOnTheSystemLocale) {
  fixtures::ClipOptions options;
  options.width = 64;
  options.height = 64;
  options.seconds = 1.5;
  const QString clip = fixtures::make_clip(media(QStringLiteral("clip.mp4")), options);
  // "N/A" for the container forces the stream's text "8.5" to be parsed.
  const FFmpegTools fake = fake_probe(one_video_stream("N/A", "8.5"));

  // Set only after the clip and the fake exist, so that just the probing runs under a decimal
  // comma. A parser bound to the locale, such as strtod, would stop at the point in "8.5" and give
  // 8.
  const fixtures::BrazilianLocale brazil;
  EXPECT_EQ(probe(fake, media(QStringLiteral("fake.mp4"))).duration, 8.5);
  EXPECT_NEAR(probe(fixtures::system_tools(), clip).duration, 1.5, 0.1);
  EXPECT_EQ(_as_float("8.5"), 8.5);
}

}  // namespace
