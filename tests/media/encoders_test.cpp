/*
 * Checks how encoder settings become ffmpeg arguments, and how the encoders a machine can really
 * use are found and chosen. The table tests are pure data: rows go through `get`, `args` and
 * `resolve` without starting a process. The detection tests install a scripted ffmpeg in a
 * temporary folder, run `listed`, `detect` or `works` against it, and then compare both the result
 * and, where it matters, the recorded calls. Detection runs in two stages, a listing and then a
 * short test encode for each listed hardware encoder, with libx264 as the result when nothing else
 * passes.
 */
#include "media/encoders.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QTemporaryDir>

using namespace cadrilumen;
using namespace std::chrono_literals;

namespace {

// Splits on blanks and drops empty parts, so no expected argument may itself contain a blank. The
// text is read as Latin-1, which is enough for ffmpeg options.
QStringList words(const char* text) {
  return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct ArgsCase {
  const char* id;
  int crf;
  const char* preset;
  const char* expected;
};

struct ResolveCase {
  const char* choice;
  QStringList working;
  const char* expected;
};

TEST(EncoderTable, ArgumentsAndResolution) {
  // Hardware encoders get a quality value 8 above the crf. The crf is raised to at least 0 before
  // the 8 is added, and the sum is then capped at 51: -5 gives 0 + 8 = 8 rather than 3, and 45
  // gives 53, cut to 51. The unknown preset "turbo" is passed on unchanged to libx264, while NVENC
  // falls back to p5 and Quick Sync to medium. AMF uses balanced in each of its rows.
  const ArgsCase args_cases[] = {
      {"libx264", 30, "ultrafast", "-c:v libx264 -preset ultrafast -crf 30"},
      {"h264_nvenc", 30, "ultrafast", "-c:v h264_nvenc -preset p1 -rc vbr -cq 38 -b:v 0"},
      {"h264_qsv", 30, "ultrafast", "-c:v h264_qsv -preset veryfast -global_quality 38"},
      {"h264_amf", 30, "ultrafast", "-c:v h264_amf -quality balanced -rc cqp -qp_i 38 -qp_p 38"},
      {"libx264", -5, "slow", "-c:v libx264 -preset slow -crf 0"},
      {"h264_nvenc", -5, "slow", "-c:v h264_nvenc -preset p6 -rc vbr -cq 8 -b:v 0"},
      {"h264_amf", -5, "slow", "-c:v h264_amf -quality balanced -rc cqp -qp_i 8 -qp_p 8"},
      {"libx264", 60, "veryslow", "-c:v libx264 -preset veryslow -crf 51"},
      {"h264_nvenc", 60, "veryslow", "-c:v h264_nvenc -preset p7 -rc vbr -cq 51 -b:v 0"},
      {"h264_qsv", 60, "veryslow", "-c:v h264_qsv -preset veryslow -global_quality 51"},
      {"h264_qsv", 45, "faster", "-c:v h264_qsv -preset faster -global_quality 51"},
      {"libx264", 23, "turbo", "-c:v libx264 -preset turbo -crf 23"},
      {"h264_nvenc", 23, "turbo", "-c:v h264_nvenc -preset p5 -rc vbr -cq 31 -b:v 0"},
      {"h264_qsv", 23, "turbo", "-c:v h264_qsv -preset medium -global_quality 31"},
  };
  for (const ArgsCase& row : args_cases) {
    SCOPED_TRACE(::testing::Message() << row.id << " crf " << row.crf << " " << row.preset);
    const encoders::Encoder& encoder = encoders::get(QString::fromLatin1(row.id));
    // `get` answers with libx264 for an id it does not know, so without this check a mistyped row
    // would be compared with the wrong encoder's arguments.
    ASSERT_EQ(encoder.id, QString::fromLatin1(row.id));
    EXPECT_EQ(encoder.args(row.crf, QString::fromLatin1(row.preset)), words(row.expected));
  }

  const QStringList nvenc_qsv{QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv"),
                              QStringLiteral("libx264")};
  // A choice is honoured only if it is both in the table and in the working list. h264_amf fails
  // the second condition, and h264_vaapi fails the first even when it is listed as working, so
  // both end at libx264. With "auto" an empty working list gives libx264 as well.
  const ResolveCase resolve_cases[] = {
      {"auto", nvenc_qsv, "h264_nvenc"},
      {"", nvenc_qsv, "h264_nvenc"},
      {"auto", {}, "libx264"},
      {"auto", {QStringLiteral("h264_vaapi")}, "libx264"},
      {"libx264", nvenc_qsv, "libx264"},
      {"h264_qsv", nvenc_qsv, "h264_qsv"},
      {"h264_amf", nvenc_qsv, "libx264"},
      {"h264_vaapi", {QStringLiteral("h264_vaapi"), QStringLiteral("libx264")}, "libx264"},
  };
  for (const ResolveCase& row : resolve_cases) {
    SCOPED_TRACE(::testing::Message() << "choice '" << row.choice << "'");
    EXPECT_EQ(encoders::resolve(QString::fromLatin1(row.choice), row.working).id,
              QString::fromLatin1(row.expected));
  }
  EXPECT_EQ(encoders::get(QStringLiteral("h264_vaapi")).id, QStringLiteral("libx264"));
}

TEST(EncoderTable, RowsInOrderWithTheirMenuLabels) {
  // Id, label and processor kind are joined into one string per row, so a single comparison covers
  // the content and the order together.
  QStringList rows;
  for (const encoders::Encoder& encoder : encoders::ENCODERS()) {
    rows << encoder.id + QLatin1Char('|') + encoder.label +
                (encoder.gpu ? QStringLiteral("|gpu") : QStringLiteral("|cpu"));
  }
  EXPECT_EQ(rows, (QStringList{QStringLiteral("libx264|CPU — libx264 (compatibilidade máxima)|cpu"),
                               QStringLiteral("h264_nvenc|GPU NVIDIA — NVENC|gpu"),
                               QStringLiteral("h264_qsv|GPU Intel — Quick Sync|gpu"),
                               QStringLiteral("h264_amf|GPU AMD — AMF|gpu")}));
  EXPECT_EQ(encoders::CPU().id, QStringLiteral("libx264"));
  // The order of preference differs from the table's order: AMF comes before Quick Sync here but
  // after it in the rows above.
  EXPECT_EQ(encoders::PREFERENCE(),
            (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("h264_amf"),
                         QStringLiteral("h264_qsv"), QStringLiteral("libx264")}));
}

class DetectionTest : public ::testing::Test {
 protected:
  // A fake ffmpeg that appends every call's arguments to `log` (one per line, "--" after each
  // call), prints `listing` for -encoders, passes the test encodes of the `passing` encoders
  // and ends any other call as `other_call` says.
  FFmpegTools fake_ffmpeg(const QString& name, const QString& listing,
                          const std::function<void(fixtures::FakeTool&)>& other_call,
                          const QStringList& passing = {}) {
    fixtures::FakeTool fake;
    // Each branch logs separately, so a call is recorded whichever rule answers it. The listing
    // has its own rule, which keeps it working even when `other_call` makes the remaining calls
    // fail or hang.
    fake.when({QStringLiteral("-encoders")}).log_arguments(log()).print(listing).exit(0);
    for (const QString& id : passing) {
      // A test encode is recognised by the encoder id standing among its arguments, as in "-c:v
      // h264_nvenc".
      fake.when({id}).log_arguments(log()).exit(0);
    }
    other_call(fake.otherwise().log_arguments(log()));
    return FFmpegTools{fake.install(dir.path(), name), QString(), QStringLiteral("test")};
  }

  QString log() const { return dir.filePath(QStringLiteral("calls.txt")); }

  // The argument lists of the recorded calls, in order.
  QList<QStringList> calls() const { return fixtures::recorded_calls(log()); }

  // Each test gets a new fixture object and so a new folder, which keeps the recorded calls of one
  // test out of another's counts.
  QTemporaryDir dir;
};

const auto EXIT_0 = [](fixtures::FakeTool& fake) { fake.exit(0); };

// AMF is listed before NVENC here on purpose for the order checks: results that start with NVENC
// cannot simply have copied the listing's order.
const QString ALL_ENCODERS = QStringLiteral(
    "Encoders:\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\n"
    " V....D h264_amf             AMD AMF H.264 Encoder (codec h264)\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " V..... h264_qsv             H.264 / AVC / MPEG-4 AVC (Intel Quick Sync Video) (codec "
    "h264)\n");

// The complete command of one test encode: 0.3 s of black at 30 frames per second, about 9 frames,
// encoded and then thrown away by the null output, so no file is left behind.
QStringList test_encode(const char* encoder_args) {
  return words("-hide_banner -loglevel error -y -f lavfi -i color=c=black:s=320x240:r=30:d=0.3") +
         words(encoder_args) + words("-pix_fmt yuv420p -f null -");
}

TEST_F(DetectionTest, OnlyEncodersWhoseTestEncodePassesAreDetected) {
  const FFmpegTools tools =
      fake_ffmpeg(QStringLiteral("ffmpeg"), ALL_ENCODERS,
                  [](fixtures::FakeTool& fake) {
                    // Only the AMF test encode gets here, because the listing and the two passing
                    // encoders have rules of their own.
                    fake.print_error(QStringLiteral("Cannot load amfrt64.dll\n")).exit(1);
                  },
                  {QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv")});

  const QStringList working = encoders::detect(tools);
  EXPECT_EQ(working, (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv"),
                                  QStringLiteral("libx264")}));
  EXPECT_EQ(encoders::resolve(QStringLiteral("auto"), working).id, QStringLiteral("h264_nvenc"));

  // One listing, then one test encode per hardware encoder, one after another in order of
  // preference; libx264 is never tested.
  const QList<QStringList> expected{
      words("-hide_banner -encoders"),
      test_encode("-c:v h264_nvenc -preset p4 -rc vbr -cq 31 -b:v 0"),
      test_encode("-c:v h264_amf -quality balanced -rc cqp -qp_i 31 -qp_p 31"),
      test_encode("-c:v h264_qsv -preset fast -global_quality 31"),
  };
  EXPECT_EQ(calls(), expected);
}

TEST_F(DetectionTest, ListingNeedsTheIdBetweenBlanks) {
  // The three lines cover a longer name that starts with an id, one that ends with an id, and an
  // id followed directly by the line end. None of them counts. Since this fake lets every test
  // encode succeed, `detect` can return libx264 alone only because the listing has already ruled
  // the others out.
  const FFmpegTools tools = fake_ffmpeg(
      QStringLiteral("ffmpeg"),
      QStringLiteral(" V....D h264_nvenc_custom  x\n V....D xh264_amf x\n V....D h264_qsv\n"),
      EXIT_0);
  EXPECT_EQ(encoders::listed(tools), QSet<QString>{QStringLiteral("libx264")});
  EXPECT_EQ(encoders::detect(tools), QStringList{QStringLiteral("libx264")});
}

TEST_F(DetectionTest, ListingIsReadWhateverTheExitCode) {
  const QString ffmpeg =
      fixtures::fake_tool(dir.path(), QStringLiteral("ffmpeg"),
                          QStringLiteral(" V..... h264_amf  AMF\n"), QStringLiteral("warning"), 1);
  // The fake exits with 1 after printing its listing, yet AMF is still found. libx264 is in the
  // set although the listing does not name it.
  EXPECT_EQ(encoders::listed(FFmpegTools{ffmpeg, {}, {}}),
            (QSet<QString>{QStringLiteral("h264_amf"), QStringLiteral("libx264")}));
}

TEST_F(DetectionTest, HangingTestEncodeIsKilledAndDoesNotWork) {
  // The marker becomes the fake's file name, so that leftover processes can be counted by it at
  // the end.
  const QString marker = QStringLiteral("cl-encode-hang-marker");
  const FFmpegTools tools =
      fake_ffmpeg(marker, ALL_ENCODERS, [](fixtures::FakeTool& fake) { fake.hang(); });
  EXPECT_EQ(encoders::detect(tools, encoders::LISTING_TIMEOUT, 300ms),
            QStringList{QStringLiteral("libx264")});
  // Four calls are the listing plus three test encodes: one time-out must not end the detection of
  // the encoders that follow.
  EXPECT_EQ(calls().size(), 4) << "each hardware encoder gets its own test and time-out";
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST_F(DetectionTest, HangingListingFallsBackToTheCpuEncoder) {
  const QString marker = QStringLiteral("cl-listing-hang-marker");
  const QString ffmpeg = fixtures::hanging_tool(dir.path(), marker);
  EXPECT_EQ(encoders::listed(FFmpegTools{ffmpeg, {}, {}}, 300ms),
            QSet<QString>{QStringLiteral("libx264")});
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST_F(DetectionTest, FfmpegThatCannotStartMeansOnlyTheCpuEncoder) {
  const FFmpegTools tools{dir.filePath(QStringLiteral("missing/ffmpeg")), {}, {}};
  EXPECT_EQ(encoders::listed(tools), QSet<QString>{QStringLiteral("libx264")});
  EXPECT_EQ(encoders::detect(tools), QStringList{QStringLiteral("libx264")});
  EXPECT_FALSE(encoders::works(tools, QStringLiteral("h264_nvenc")));
  // The program does not exist, so a true result here shows that libx264 is accepted without
  // starting anything.
  EXPECT_TRUE(encoders::works(tools, QStringLiteral("libx264"))) << "libx264 needs no test";
}

TEST_F(DetectionTest, IdOutsideTheTableIsNeverTested) {
  const FFmpegTools tools = fake_ffmpeg(QStringLiteral("ffmpeg"), {}, EXIT_0);
  // The fake would exit with 0 for this id, so the refusal has to come from the table lookup, and
  // the empty call record confirms that ffmpeg was not started.
  EXPECT_FALSE(encoders::works(tools, QStringLiteral("h264_vaapi")));
  EXPECT_TRUE(calls().isEmpty());
}

TEST(RealFfmpeg, MachineWithoutHardwareEncodersGivesOnlyLibx264) {
  const FFmpegTools tools = fixtures::system_tools();
  EXPECT_TRUE(encoders::listed(tools).contains(QStringLiteral("libx264")));
  // This holds only on a machine where no hardware encoder passes its test encode; a working GPU
  // encoder would add its id to the list.
  EXPECT_EQ(encoders::detect(tools), QStringList{QStringLiteral("libx264")});
}

}  // namespace
