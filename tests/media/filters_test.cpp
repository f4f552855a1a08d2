/*
 * Pins down, character by character, the FFmpeg filter graph and the argument list that are built
 * from an optional frame, an optional watermark and a probed source, together with the geometry
 * behind them. Small builders make the settings and the expected texts, and table rows change a
 * few fields of them and compare the result. The graph texts near the top are shared: the filter
 * table and the command tests both use them, so changing one affects both groups. In the graphs
 * the video is input 0, the frame comes next and the mark last, so the mark's input number depends
 * on whether a frame is in use. The later tests check sizes, positions, rounding and picture input
 * options directly, with the numbers that also appear in the graphs.
 */
#include "media/filters.h"

#include "fixtures.h"
#include "looped_stills.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

using fixtures::example_frame;

// Sets just the switch and the image, so every other value comes from the defaults of
// WatermarkConfig. The expected graphs depend on those defaults: opacity 0.50, bottom position,
// and a mark 238 wide on a 1080 canvas. Changing a default therefore breaks many rows at once.
WatermarkConfig logo(const QString& path = QStringLiteral("logo.png")) {
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = path;
  return wm;
}

// A null `audio` stands for a source without sound. The default size equals the example frame's
// canvas, so tests that must tell source from canvas pass 720 x 1280 instead.
MediaInfo media(int width = 1080, int height = 1920, const char* audio = "aac") {
  MediaInfo info;
  info.path = QStringLiteral("x.mp4");
  info.width = width;
  info.height = height;
  info.duration = 3.0;
  // Without this check a null pointer would give a set but empty codec name, or none, depending on
  // the type; skipping the assignment leaves the field exactly as MediaInfo creates it.
  if (audio != nullptr) {
    info.audio_codec = QString::fromLatin1(audio);
  }
  return info;
}

// The source is enlarged or shrunk until it covers the 900 x 1240 window, the surplus is cropped,
// and the result is padded onto the canvas at 90,340. A 1080 x 1920 source scales by 900/1080 to
// 900 x 1600 and then loses 360 rows. The constants below append to this one while they are
// initialized, which happens in order of definition, so it has to stay above them.
const QString kBase = QStringLiteral(
    "[0:v]scale=900:1240:force_original_aspect_ratio=increase,crop=900:1240,setsar=1,"
    "pad=1080:1920:90:340:black[base]");
// Still pictures are read once, so no overlay that they feed needs shortest=1.
const QString kUnderFrame =
    kBase + QStringLiteral(
                ";[2:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[base][wm]overlay="
                "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto["
                "marked];[marked][1:v]overlay=0:0:format=auto,format=yuv420p[v]");
// Without a frame the video keeps its own size and the mark moves up to input 1. Its width follows
// the source: 720 x 0.22 = 158.4, which rounds to 158.
const QString kWatermarkOnly720 = QStringLiteral(
    "[1:v]scale=158:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[0:v]setsar=1[base];[base][wm]"
    "overlay=x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto,format=yuv420p[v]");

// Rows are filled by position, so the order of these fields is the order of the values in each
// row. The settings are functions, which lets a row change a few fields in a lambda; they run when
// the row is checked, not when the table is built.
struct FilterCase {
  const char* name;
  std::function<std::optional<FrameConfig>()> frame;
  std::function<std::optional<WatermarkConfig>()> watermark;
  MediaInfo source;
  QString expected;
};

// A plain function converts to the std::function field, so rows without a frame can name it
// instead of repeating a lambda that would need an explicit return type.
std::optional<FrameConfig> no_frame() {
  return std::nullopt;
}
std::optional<WatermarkConfig> no_watermark() {
  return std::nullopt;
}

// The expected texts are literals, while the settings go through the code under test. A change to
// the format of a number, the order of filters or a label shows up as a text difference here, even
// where FFmpeg would treat both graphs alike.
std::vector<FilterCase> filter_cases() {
  return {
      {"frame only", [] { return example_frame(); }, no_watermark, media(),
       kBase + QStringLiteral(";[base][1:v]overlay=0:0:format=auto,format=yuv420p[v]")},
      {"frame only with cut window",
       [] {
         // With cut_window the frame picture gets its own chain first: yuva444p gives it an alpha
         // plane, and drawbox with replace=1 overwrites the window's pixels with fully transparent
         // ones instead of blending over them. Without replace=1, drawing at opacity 0.0 would
         // change nothing and the video would stay covered.
         FrameConfig frame = example_frame();
         frame.cut_window = true;
         return frame;
       },
       no_watermark, media(),
       kBase + QStringLiteral(";[1:v]format=yuva444p,drawbox=x=90:y=340:w=900:h=1240:color=black@"
                              "0.0:t=fill:replace=1[frm];[base][frm]overlay=0:0:format=auto,"
                              "format=yuv420p[v]")},
      {"watermark only, source 720 x 1280", no_frame, [] { return logo(); }, media(720, 1280),
       kWatermarkOnly720},
      {"frame and watermark under the frame", [] { return example_frame(); }, [] { return logo(); },
       media(), kUnderFrame},
      {"frame and watermark over the frame, manual, rotated", [] { return example_frame(); },
       [] {
         // Over the frame the order of overlays turns round: base and frame make [framed], and the
         // mark goes on top. The numbers follow from the fields: 1080 x 0.22 x 0.5 = 118.8 gives
         // width 119, and 15 degrees is 0.261799 radians. rotw and roth enlarge the picture to
         // hold the turned mark, and subtracting half of the overlay's size keeps its centre on
         // the manual point.
         WatermarkConfig wm = logo();
         wm.over_frame = true;
         wm.manual = true;
         wm.rotation = 15.0;
         wm.opacity = 0.8;
         wm.scale = 0.5;
         return wm;
       },
       media(),
       kBase + QStringLiteral(
                   ";[2:v]scale=119:-1,format=rgba,colorchannelmixer=aa=0.80,rotate=0."
                   "261799:c=none:ow=rotw(0.261799):oh=roth(0.261799)[wm];[base][1:v]overlay=0:0:"
                   "format=auto[framed];[framed][wm]overlay=x=main_w*0.50000-"
                   "overlay_w/2:y=main_h*0.92000-overlay_h/2:format=auto,"
                   "format=yuv420p[v]")},
      {"an animated mark under the frame keeps shortest=1 on its own overlay only",
       [] { return example_frame(); }, [] { return logo(QStringLiteral("logo.gif")); }, media(),
       kBase + QStringLiteral(
                   ";[2:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[base][wm]overlay="
                   "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto:shortest=1["
                   "marked];[marked][1:v]overlay=0:0:format=auto,format=yuv420p[v]")},
      {"an animated mark over the frame", [] { return example_frame(); },
       [] {
         // The mixed-case suffix still counts as an animation. Since the mark is now the last
         // overlay, shortest=1 moves there; the looped mark has no end of its own, so its overlay
         // must stop with the video.
         WatermarkConfig wm = logo(QStringLiteral("logo.WebP"));
         wm.over_frame = true;
         return wm;
       },
       media(),
       kBase + QStringLiteral(
                   ";[2:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[base][1:v]"
                   "overlay=0:0:format=auto[framed];[framed][wm]overlay=x=(main_w-overlay_w)/2:y="
                   "main_h-overlay_h-main_h*0.08:format=auto:shortest=1,format=yuv420p[v]")},
      {"an animated mark alone", no_frame, [] { return logo(QStringLiteral("logo.gif")); },
       media(720, 1280),
       QStringLiteral("[1:v]scale=158:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[0:v]setsar=1["
                      "base];[base][wm]overlay=x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0."
                      "08:format=auto:shortest=1,format=yuv420p[v]")},
      {"an animated frame keeps shortest=1 on the frame overlay",
       [] { return example_frame(QStringLiteral("moldura.gif")); }, no_watermark, media(),
       kBase + QStringLiteral(";[base][1:v]overlay=0:0:format=auto:shortest=1,format=yuv420p[v]")},
      {"disabled frame with a watermark is the watermark-only graph",
       [] {
         // A disabled frame takes no input and lends no canvas, so the mark is input 1 and is
         // sized from the 720-wide source, not from the frame's 1080.
         FrameConfig frame = example_frame();
         frame.enabled = false;
         return frame;
       },
       [] { return logo(); }, media(720, 1280), kWatermarkOnly720},
      {"watermark without an image counts as none", [] { return example_frame(); },
       [] {
         // The mark is still enabled here; lacking an image is enough to leave it out, and the
         // graph is the same as for the frame alone.
         WatermarkConfig wm = logo();
         wm.image.reset();
         return wm;
       },
       media(), kBase + QStringLiteral(";[base][1:v]overlay=0:0:format=auto,format=yuv420p[v]")},
      {"odd canvas 1081 x 1921 pads to 1080 x 1920, watermark target 1080",
       [] {
         // yuv420p stores colour once per 2 x 2 pixels, so the canvas is brought down to even
         // sides. The mark is sized from the even width, which makes the whole graph equal to the
         // one for 1080 x 1920.
         FrameConfig frame = example_frame();
         frame.canvas_w = 1081;
         frame.canvas_h = 1921;
         return frame;
       },
       [] { return logo(); }, media(), kUnderFrame},
      {"window beyond the canvas is cut to it",
       [] {
         // The position is limited first and the size after it: x 1080 becomes 1078, the last
         // place that leaves room for a window 2 wide, and w 5000 is then cut to those 2. y -40
         // becomes 0 and h 1241 is lowered to the even 1240.
         FrameConfig frame = example_frame();
         frame.x = 1080;
         frame.y = -40;
         frame.w = 5000;
         frame.h = 1241;
         return frame;
       },
       no_watermark, media(),
       QStringLiteral("[0:v]scale=2:1240:force_original_aspect_ratio=increase,crop=2:1240,setsar=1,"
                      "pad=1080:1920:1078:0:black[base];[base][1:v]overlay=0:0:format=auto,"
                      "format=yuv420p[v]")},
      {"opacity 0 is 0.05, other positions", no_frame,
       [] {
         // Opacity has a lower bound of 0.05, so a mark that is switched on never becomes fully
         // invisible. At "right" the gap is 5 % of the width, and the mark is centred vertically.
         WatermarkConfig wm = logo();
         wm.opacity = 0.0;
         wm.position = QStringLiteral("right");
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.05[wm];[0:v]setsar=1["
                      "base];[base][wm]overlay=x=main_w-overlay_w-main_w*0.05:y=(main_h-overlay_h)"
                      "/2:format=auto,format=yuv420p[v]")},
      {"opacity 2 is 1.00, scale 0 gives nearest(1080 x 0.011)", no_frame,
       [] {
         // Both values lie outside their range: opacity is capped at 1.00, and a scale of 0 is
         // raised so that the width is 11.88, rounded to 12, instead of 0.
         WatermarkConfig wm = logo();
         wm.opacity = 2.0;
         wm.scale = 0.0;
         wm.position = QStringLiteral("top");
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=12:-1,format=rgba,colorchannelmixer=aa=1.00[wm];[0:v]setsar=1["
                      "base];[base][wm]overlay=x=(main_w-overlay_w)/2:y=main_h*0.08:format=auto,"
                      "format=yuv420p[v]")},
      {"rotation 0.01 adds no rotate filter, centre, left", no_frame,
       [] {
         // An angle this small counts as no rotation. The negative value checks that the limit
         // applies to the size of the angle; the clockwise rows further down check the positive
         // side.
         WatermarkConfig wm = logo();
         wm.rotation = -0.01;
         wm.position = QStringLiteral("left");
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[0:v]setsar=1["
                      "base];[base][wm]overlay=x=main_w*0.05:y=(main_h-overlay_h)/2:format=auto,"
                      "format=yuv420p[v]")},
      {"rotation 0.02 adds one; a position name in capitals still names its position", no_frame,
       [] {
         // 0.02 degrees is past the limit and appears as 0.000349 radians with six decimals. The
         // sign has to reach all three places: the angle itself, rotw and roth.
         WatermarkConfig wm = logo();
         wm.rotation = -0.02;
         wm.position = QStringLiteral("Center");
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50,rotate=-0.000349:c="
                      "none:ow=rotw(-0.000349):oh=roth(-0.000349)[wm];[0:v]setsar=1[base];[base]["
                      "wm]overlay=x=("
                      "main_w-overlay_w)/2:y=(main_h-overlay_h)/2:format=auto,"
                      "format=yuv420p[v]")},
      {"rotation 0.01 clockwise adds no rotate filter", no_frame,
       [] {
         WatermarkConfig wm = logo();
         wm.rotation = 0.01;
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[0:v]setsar=1["
                      "base];[base][wm]overlay=x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0."
                      "08:format=auto,format=yuv420p[v]")},
      {"rotation 0.02 clockwise adds one", no_frame,
       [] {
         WatermarkConfig wm = logo();
         wm.rotation = 0.02;
         return wm;
       },
       media(1080, 1920),
       QStringLiteral("[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50,rotate=0.000349:c="
                      "none:ow=rotw(0.000349):oh=roth(0.000349)[wm];[0:v]setsar=1[base];[base][wm]"
                      "overlay=x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto,"
                      "format=yuv420p[v]")},
      {"manual position clamped into 0..1", no_frame,
       [] {
         // The fractions are limited to 0.00000 and 1.00000, and they place the mark's centre, not
         // its corner. The mark here is centred on the lower left corner of the picture, so part
         // of it lies outside.
         WatermarkConfig wm = logo();
         wm.manual = true;
         wm.manual_x = -0.3;
         wm.manual_y = 1.25;
         wm.rotation = -30.0;
         return wm;
       },
       media(1080, 1920),
       QStringLiteral(
           "[1:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50,rotate=-0.523599:c="
           "none:ow=rotw(-0.523599):oh=roth(-0.523599)[wm];[0:v]setsar=1[base];[base][wm]overlay=x="
           "main_w*0.00000-overlay_w/2:y=main_h*1.00000-overlay_h/2:format=auto,"
           "format=yuv420p[v]")},
  };
}

// The table is built anew on each call, so the settings and the graphs are made under whatever
// locale the calling test has set. The trace names the row in a failure, and comparing std::string
// makes the report show the two graphs as text.
void expect_filters() {
  for (const FilterCase& item : filter_cases()) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(build_filter(item.frame(), item.watermark(), item.source).toStdString(),
              item.expected.toStdString());
  }
}

TEST(BuildFilter, WorkedTextsAndEdgeCases) {
  expect_filters();
}

// Brazilian Portuguese writes decimals with a comma, and a comma separates filters in a graph:
// "aa=0,50" would end colorchannelmixer after the 0. The table must therefore come out exactly as
// in the test above. The locale object needs a name, because an unnamed temporary would be gone
// before the check runs.
TEST(BuildFilter, WorkedTextsAndEdgeCasesUnderBrazilianLocale) {
  fixtures::BrazilianLocale locale;
  expect_filters();
}

// Each pair leaves neither picture in use, by a different route: absent, disabled, or enabled with
// no image or with a null path. The graph builder and the command builder both have to refuse it,
// so that no render starts that would change nothing.
TEST(BuildFilter, NothingInUseThrowsFilterError) {
  WatermarkConfig imageless = logo();
  imageless.image.reset();
  WatermarkConfig disabled = logo();
  disabled.enabled = false;
  FrameConfig frame_off = example_frame();
  frame_off.enabled = false;
  const std::vector<std::pair<std::optional<FrameConfig>, std::optional<WatermarkConfig>>> cases{
      {std::nullopt, std::nullopt},
      {std::nullopt, imageless},
      {frame_off, disabled},
      {frame_off, logo(QString())},
  };
  for (const auto& [frame, wm] : cases) {
    try {
      build_filter(frame, wm, media());
      // This does not end the test, so the remaining pairs are still checked. An exception of
      // another type is not caught here and fails the test through GoogleTest.
      ADD_FAILURE() << "no FilterError";
    } catch (const FilterError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Nada a fazer: ative a moldura ou a marca d'água "
                                                "antes de renderizar."));
      // what() has to carry the same sentence as message(), encoded as UTF-8, which matters for
      // the accented letters in it.
      EXPECT_STREQ(error.what(), error.message().toStdString().c_str());
    }
    // EXPECT_THROW also accepts classes derived from the named one, so this asks for a
    // std::invalid_argument or anything below it, not for one exact type.
    EXPECT_THROW(
        build_command({}, QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), frame, wm, media()),
        std::invalid_argument);
  }
}

// The paths of the worked command, in the platform's absolute form.
struct WorkedPaths {
  // worked_paths() fills these by position. All have the same type, so a changed order would still
  // compile and put the wrong path in each place.
  QString ffmpeg, src, frame, logo, dst;
};
// The expected lists use these paths unchanged, while the command builder makes paths absolute and
// native. They must already be in that form, hence a drive and backslashes on Windows and a
// leading slash elsewhere.
WorkedPaths worked_paths() {
#ifdef Q_OS_WIN
  return {QStringLiteral("C:\\ffmpeg\\bin\\ffmpeg.exe"),
          QStringLiteral("D:\\entrada\\perfil_a\\clip01.mp4"),
          QStringLiteral("D:\\molduras\\moldura.png"), QStringLiteral("D:\\marcas\\logo.png"),
          QStringLiteral("D:\\saida\\perfil_a\\clip01.mp4")};
#else
  return {QStringLiteral("/ffmpeg/bin/ffmpeg"), QStringLiteral("/entrada/perfil_a/clip01.mp4"),
          QStringLiteral("/molduras/moldura.png"), QStringLiteral("/marcas/logo.png"),
          QStringLiteral("/saida/perfil_a/clip01.mp4")};
#endif
}

QStringList worked_command(const WorkedPaths& p, const QString& logo_path, const QString& audio,
                           const EncodeConfig& encode = {}) {
  // The source is 720 x 1280, yet the expected mark is 238 wide and not 158: with a frame in use
  // the canvas sets the size. The codec starts out unset and is taken from `audio` below.
  MediaInfo source = media(720, 1280, nullptr);
  source.path = p.src;
  source.audio_codec = audio;
  return build_command(FFmpegTools{p.ffmpeg, {}, {}}, p.src, p.dst, example_frame(p.frame),
                       logo(logo_path), source, encode);
}

// The worked command; `frame_loop` and `logo_loop` are the options before each picture's "-i".
QStringList worked_expected(const WorkedPaths& p, const QStringList& frame_loop,
                            const QStringList& logo_loop, const QString& logo_path,
                            const QString& graph, const QStringList& audio_args,
                            const QStringList& extra = {}) {
  // FFmpeg applies options to the next file named after them, so the order is part of the
  // contract. Loop options stand before their own "-i", while encoder, audio and extra options
  // stand after the last input and before the output path. The "?" in "0:a?" lets a source without
  // sound pass.
  return QStringList{p.ffmpeg,      u"-y"_s,        u"-hide_banner"_s, u"-loglevel"_s, u"error"_s,
                     u"-nostats"_s, u"-progress"_s, u"pipe:1"_s,       u"-i"_s,        p.src}
         << frame_loop << u"-i"_s << p.frame << logo_loop << u"-i"_s << logo_path
         << QStringList{u"-filter_complex"_s,
                        graph,
                        u"-map"_s,
                        u"[v]"_s,
                        u"-map"_s,
                        u"0:a?"_s,
                        u"-c:v"_s,
                        u"libx264"_s,
                        u"-preset"_s,
                        u"fast"_s,
                        u"-crf"_s,
                        u"23"_s,
                        u"-pix_fmt"_s,
                        u"yuv420p"_s}
         << audio_args << QStringList{u"-shortest"_s, u"-movflags"_s, u"+faststart"_s} << extra
         << p.dst;
}

// The worked graph of a frame and a mark under it as it was while stills were looped, and the
// same graph fed by an animated mark now.
const QString kUnderFrameLooped =
    kBase + QStringLiteral(
                ";[2:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[base][wm]overlay="
                "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto:shortest=1["
                "marked];[marked][1:v]overlay=0:0:format=auto:shortest=1,format=yuv420p[v]");
// The frame's overlay needs no shortest=1 here, because its main input [marked] already ends with
// the video and the still frame is a single picture.
const QString kUnderFrameAnimated =
    kBase + QStringLiteral(
                ";[2:v]scale=238:-1,format=rgba,colorchannelmixer=aa=0.50[wm];[base][wm]overlay="
                "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08:format=auto:shortest=1["
                "marked];[marked][1:v]overlay=0:0:format=auto,format=yuv420p[v]");

TEST(BuildCommand, WorkedCommandAndVariants) {
  fixtures::BrazilianLocale locale;
  const WorkedPaths p = worked_paths();
  // The animated marks sit beside the still logo, so the paths keep the platform's form and the
  // rows differ in the suffix alone.
  const QString gif = QDir::toNativeSeparators(
      QDir(QFileInfo(p.logo).absolutePath()).filePath(QStringLiteral("logo.gif")));
  const QString webp = QDir::toNativeSeparators(
      QDir(QFileInfo(p.logo).absolutePath()).filePath(QStringLiteral("logo.WEBP")));
  const QStringList still;
  // -1 repeats the input without end; the graph's shortest=1 is what ends it with the video.
  const QStringList stream_loop{u"-stream_loop"_s, u"-1"_s};
  const QStringList copy{u"-c:a"_s, u"copy"_s};
  const QStringList reencode{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"192k"_s, u"-ar"_s, u"48000"_s};
  EncodeConfig extra;
  extra.extra_args = QStringList{u"-metadata"_s, u"title=x"_s};

  struct Case {
    const char* name;
    QStringList command;
    QStringList expected;
  };
  // AAC and MP3 sound is copied as it is, while Opus is encoded to AAC with a fixed bit rate and
  // sample rate. In the looped rows, with_looped_stills() puts "-loop 1" before each still and
  // shortest=1 on both overlays; a GIF mark keeps its own "-stream_loop -1", so there the frame
  // alone gains the option.
  const Case cases[] = {
      {"worked command", worked_command(p, p.logo, u"aac"_s),
       worked_expected(p, still, still, p.logo, kUnderFrame, copy)},
      {"GIF mark", worked_command(p, gif, u"aac"_s),
       worked_expected(p, still, stream_loop, gif, kUnderFrameAnimated, copy)},
      {"WebP mark", worked_command(p, webp, u"aac"_s),
       worked_expected(p, still, stream_loop, webp, kUnderFrameAnimated, copy)},
      {"MP3 audio is copied", worked_command(p, p.logo, u"mp3"_s),
       worked_expected(p, still, still, p.logo, kUnderFrame, copy)},
      {"Opus audio is encoded", worked_command(p, p.logo, u"opus"_s),
       worked_expected(p, still, still, p.logo, kUnderFrame, reencode)},
      {"extra arguments", worked_command(p, p.logo, u"aac"_s, extra),
       worked_expected(p, still, still, p.logo, kUnderFrame, copy, extra.extra_args)},
      // The comparison form of the tests and the benchmark rebuilds the looped command exactly.
      {"looped form of the worked command",
       fixtures::with_looped_stills(worked_command(p, p.logo, u"aac"_s)),
       worked_expected(p, {u"-loop"_s, u"1"_s}, {u"-loop"_s, u"1"_s}, p.logo, kUnderFrameLooped,
                       copy)},
      {"looped form with a GIF mark",
       fixtures::with_looped_stills(worked_command(p, gif, u"opus"_s)),
       worked_expected(p, {u"-loop"_s, u"1"_s}, stream_loop, gif, kUnderFrameLooped, reencode)},
  };
  // The lists are compared argument by argument, so a path or graph split in two, or two options
  // joined in one, counts as a difference.
  for (const Case& item : cases) {
    EXPECT_EQ(item.command, item.expected) << item.name;
  }
}

// With the composed still, the frame and a still mark are one picture input and one overlay;
// an animated mark keeps its own input and overlay, so the still is not taken.
TEST(BuildCommand, ComposedStillIsTheOnePictureInputAndOverlay) {
  const WorkedPaths p = worked_paths();
  const QString still = QDir::toNativeSeparators(
      QDir(QFileInfo(p.frame).absolutePath()).filePath(QStringLiteral("cadrilumen_layers_a.png")));
  const QString gif = QDir::toNativeSeparators(
      QDir(QFileInfo(p.logo).absolutePath()).filePath(QStringLiteral("logo.gif")));
  // source.path stays "x.mp4" while the expected command reads p.src, so the input file comes from
  // the argument and not from the probed data.
  MediaInfo source = media(720, 1280, nullptr);
  source.audio_codec = QStringLiteral("aac");
  EncodeConfig threaded;
  // A set thread count adds "-filter_complex_threads 3" just before the graph. The worked commands
  // leave it at its default and have no such option.
  threaded.filter_threads = 3;
  const FFmpegTools tools{p.ffmpeg, {}, {}};
  // The composed picture takes the frame's place as input 1. The graph is then the frame-only one:
  // no mark is scaled or faded in it, and neither p.frame nor p.logo appears among the arguments.
  const QStringList composed = build_command(tools, p.src, p.dst, example_frame(p.frame),
                                             logo(p.logo), source, threaded, true, still);
  const QStringList expected =
      QStringList{p.ffmpeg,
                  u"-y"_s,
                  u"-hide_banner"_s,
                  u"-loglevel"_s,
                  u"error"_s,
                  u"-nostats"_s,
                  u"-progress"_s,
                  u"pipe:1"_s,
                  u"-i"_s,
                  p.src,
                  u"-i"_s,
                  still,
                  u"-filter_complex_threads"_s,
                  u"3"_s,
                  u"-filter_complex"_s,
                  kBase + QStringLiteral(";[base][1:v]overlay=0:0:format=auto,format=yuv420p[v]")}
      << QStringList{u"-map"_s,      u"[v]"_s,        u"-map"_s, u"0:a?"_s, u"-c:v"_s,
                     u"libx264"_s,   u"-preset"_s,    u"fast"_s, u"-crf"_s, u"23"_s,
                     u"-pix_fmt"_s,  u"yuv420p"_s,    u"-c:a"_s, u"copy"_s, u"-shortest"_s,
                     u"-movflags"_s, u"+faststart"_s, p.dst};
  EXPECT_EQ(composed, expected);

  // A still is composed when a frame is in use and nothing in the layers is animated. A still mark
  // on its own does not qualify, and a GIF mark rules it out even with a frame.
  EXPECT_TRUE(composes_still(example_frame(p.frame), logo(p.logo)));
  EXPECT_TRUE(composes_still(example_frame(p.frame), std::nullopt));
  EXPECT_FALSE(composes_still(example_frame(p.frame), logo(gif)));
  EXPECT_FALSE(composes_still(std::nullopt, logo(p.logo)));
  // The still's path is passed here too, but the GIF mark makes the builder ignore it: the result
  // is the ordinary command with two picture inputs.
  EXPECT_EQ(build_command(tools, p.src, p.dst, example_frame(p.frame), logo(gif), source, {}, true,
                          still),
            worked_expected(p, {}, {u"-stream_loop"_s, u"-1"_s}, gif, kUnderFrameAnimated,
                            {u"-c:a"_s, u"copy"_s}));
}

// Covers the command for a mark alone with the hardware encoder. With no sound there are no "-c:a"
// arguments, though the optional "0:a?" mapping stays, and the last argument `false` leaves out
// "-progress pipe:1".
TEST(BuildCommand, SilentSourceGetsNoAudioArgumentsAndWatermarkIsInputOne) {
  const WorkedPaths p = worked_paths();
  FrameConfig frame_off = example_frame(p.frame);
  frame_off.enabled = false;
  EncodeConfig encode;
  // The encoder's name changes the quality options as well: preset "ultrafast" turns into p1, and
  // crf 30 is written as "-cq 38" under variable bit rate. "-b:v 0" keeps a default bit rate from
  // limiting that quality.
  encode.encoder = QStringLiteral("h264_nvenc");
  encode.crf = 30;
  encode.preset = QStringLiteral("ultrafast");
  const QStringList args = build_command(FFmpegTools{p.ffmpeg, {}, {}}, p.src, p.dst, frame_off,
                                         logo(p.logo), media(720, 1280, nullptr), encode, false);
  // The graph is taken from build_filter(), with no frame and with a source that has sound. The
  // test thereby also requires that a disabled frame equals none and that sound does not change
  // the graph.
  const QStringList expected =
      QStringList{
          p.ffmpeg, u"-y"_s, u"-hide_banner"_s, u"-loglevel"_s, u"error"_s,          u"-nostats"_s,
          u"-i"_s,  p.src,   u"-i"_s,           p.logo,         u"-filter_complex"_s}
      << build_filter(std::nullopt, logo(), media(720, 1280))
      << QStringList{u"-map"_s,      u"[v]"_s,        u"-map"_s,       u"0:a?"_s,
                     u"-c:v"_s,      u"h264_nvenc"_s, u"-preset"_s,    u"p1"_s,
                     u"-rc"_s,       u"vbr"_s,        u"-cq"_s,        u"38"_s,
                     u"-b:v"_s,      u"0"_s,          u"-pix_fmt"_s,   u"yuv420p"_s,
                     u"-shortest"_s, u"-movflags"_s,  u"+faststart"_s, p.dst};
  EXPECT_EQ(args, expected);
}

// FFmpeg reads an argument that starts with "-" as an option and a prefix such as "http:" or
// "file:" as a protocol. An absolute path begins with neither, so odd file names remain file
// names.
TEST(BuildCommand, RelativeAndOptionLikePathsAreMadeAbsolute) {
  const QStringList args =
      build_command(FFmpegTools{QStringLiteral("ffmpeg"), {}, {}}, QStringLiteral("-i.mp4"),
                    QStringLiteral("http:saida.mp4"), example_frame(QStringLiteral("-t.png")),
                    logo(QStringLiteral("file:logo.png")), media());
  // The expected paths are built from the current directory at run time, so the test does not
  // depend on where it is started.
  const QDir here = QDir::current();
  for (const char* name : {"-i.mp4", "http:saida.mp4", "-t.png", "file:logo.png"}) {
    EXPECT_TRUE(
        args.contains(QDir::toNativeSeparators(here.absoluteFilePath(QString::fromUtf8(name)))))
        << name;
  }
  EXPECT_EQ(args.last(), QDir::toNativeSeparators(here.absoluteFilePath(u"http:saida.mp4"_s)));
}

// The canvas becomes 1080 x 1918, then x is limited to 1078 and y to 0. The size is cut to what
// remains from there: 1080 - 1078 = 2 wide, and the full 1918 high.
TEST(Geometry, NormalizeViewport) {
  FrameConfig frame = example_frame();
  frame.canvas_w = 1081;
  frame.canvas_h = 1919;
  frame.x = 1100;
  frame.y = -5;
  frame.w = 901;
  frame.h = 5000;
  EXPECT_EQ(normalize_viewport(frame), (PixelBox{1078, 0, 2, 1918}));

  // A window that starts exactly on the right edge moves back by 2, so it keeps a visible strip; y
  // and the height are untouched.
  FrameConfig at_edge = example_frame();
  at_edge.x = 1080;
  EXPECT_EQ(normalize_viewport(at_edge), (PixelBox{1078, 340, 2, 1240}));

  // The smallest result is a canvas and a window of 2 x 2. Zero, one and negative sizes all end
  // there, so the scale and crop filters never receive a size of 0.
  FrameConfig tiny = example_frame();
  tiny.canvas_w = 0;
  tiny.canvas_h = 1;
  tiny.w = 1;
  tiny.h = -4;
  EXPECT_EQ(normalize_viewport(tiny), (PixelBox{0, 0, 2, 2}));
  EXPECT_EQ(normalize_viewport(example_frame()), (PixelBox{90, 340, 900, 1240}));
}

// The width is 0.22 of the target width times the scale, rounded: 1080 x 0.22 x 2 = 475.2 gives
// 475. Two lower bounds apply in turn: scale 0 still gives 12 on 1080, and on 100 pixels, where
// that would be about 1, the width is held at 8.
TEST(Geometry, WatermarkWidth) {
  EXPECT_EQ(watermark_width(1080, 1.0), 238);
  EXPECT_EQ(watermark_width(1080, 0.5), 119);
  EXPECT_EQ(watermark_width(1080, 2.0), 475);
  EXPECT_EQ(watermark_width(720, 1.0), 158);
  EXPECT_EQ(watermark_width(1080, 0.0), 12);
  EXPECT_EQ(watermark_width(100, 0.0), 8);
  EXPECT_EQ(watermark_width(0, 1.0), 8);
}

// Checks the preview's counterpart to the overlay expressions, for a 238 x 80 mark on 1080 x 1920.
// At the bottom y is 1920 - 80 - 153.6 = 1686.4, cut to 1686. With `manual` set the named position
// is ignored: the default fractions 0.5 and 0.92 give 540 - 119 = 421 and 1766.4 - 40 = 1726.
TEST(Geometry, WatermarkBox) {
  struct Case {
    const char* position;
    bool manual;
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      // 1920 x 0.08 = 153.6: the overlay truncates to 153.
      {"bottom", false, {421, 1686}}, {"top", false, {421, 153}},        {"left", false, {54, 920}},
      {"right", false, {788, 920}},   {"center", false, {421, 920}},     {"", false, {421, 1686}},
      {"TOP", false, {421, 153}},     {"elsewhere", false, {421, 1686}}, {"top", true, {421, 1726}},
  };
  for (const Case& item : cases) {
    WatermarkConfig wm = logo();
    wm.position = QString::fromLatin1(item.position);
    wm.manual = item.manual;
    EXPECT_EQ(watermark_box(1080, 1920, 238, 80, wm), item.expected) << item.position;
  }
  WatermarkConfig corner = logo();
  // Fractions of 0 put the mark's centre on the corner, so half of it lies at negative
  // coordinates. With odd sizes this shows which way the halves go.
  corner.manual = true;
  corner.manual_x = 0.0;
  corner.manual_y = 0.0;
  // Negative places truncate toward zero as well: -119.5 → -119, and (100 - 103) / 2 → -1.
  EXPECT_EQ(watermark_box(1080, 1920, 239, 81, corner), std::make_pair(-119, -40));
  EXPECT_EQ(watermark_box(100, 100, 103, 101, logo()), std::make_pair(-1, -9));
  // A manual fraction counts with the five decimals the overlay expression is written with.
  corner.manual_x = 0.123996;  // written 0.12400: 124 - 50, where the raw value gives 73
  // The vertical centre is 1920 x 0.5 = 960, less half of the height 80, which gives 920.
  corner.manual_y = 0.5;
  EXPECT_EQ(watermark_box(1000, 1920, 100, 80, corner), std::make_pair(74, 920));
}

// The filter text and the preview's box read the position alike: whatever spelling the
// settings or a preset hand in, the overlay expressions are those of the position watermark_box
// places at ("TOP" once previewed at the top and rendered at the bottom).
TEST(Geometry, PositionIsReadAlikeByTheFilterAndTheBox) {
  struct Case {
    const char* spelling;
    const char* position;
    const char* overlay;  // the x and y of the watermark overlay
    std::pair<int, int> box;
  };
  // Letter case alone is forgiven. A leading space or a near miss such as "topo" is not repaired
  // and falls back to the bottom, in the filter and in the box alike.
  const Case cases[] = {
      {"TOP", "top", "x=(main_w-overlay_w)/2:y=main_h*0.08", {421, 153}},
      {"Top", "top", "x=(main_w-overlay_w)/2:y=main_h*0.08", {421, 153}},
      {"CENTER", "center", "x=(main_w-overlay_w)/2:y=(main_h-overlay_h)/2", {421, 920}},
      {"Left", "left", "x=main_w*0.05:y=(main_h-overlay_h)/2", {54, 920}},
      {"rIGHT", "right", "x=main_w-overlay_w-main_w*0.05:y=(main_h-overlay_h)/2", {788, 920}},
      {"BOTTOM", "bottom", "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08", {421, 1686}},
      {"", "bottom", "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08", {421, 1686}},
      {" top", "bottom", "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08", {421, 1686}},
      {"topo", "bottom", "x=(main_w-overlay_w)/2:y=main_h-overlay_h-main_h*0.08", {421, 1686}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.spelling);
    WatermarkConfig wm = logo();
    wm.position = QString::fromLatin1(item.spelling);
    EXPECT_EQ(normalize_position(wm.position), QString::fromLatin1(item.position));
    // With no frame the 1080 x 1920 source is itself the target, the same size that is passed to
    // watermark_box below, so the expression and the pixel pair describe one placement.
    const QString filter = build_filter(std::nullopt, wm, media(1080, 1920));
    EXPECT_TRUE(filter.contains(
        QStringLiteral("[base][wm]overlay=%1:format=auto").arg(QString::fromLatin1(item.overlay))))
        << filter.toStdString();
    EXPECT_EQ(watermark_box(1080, 1920, 238, 80, wm), item.box);
  }
}

// The anchor is the area the mark is sized and placed in: the even canvas while the frame is
// enabled, otherwise the source. With neither a frame nor a source size it is empty instead of a
// guessed default.
TEST(Geometry, WatermarkAnchor) {
  FrameConfig odd = example_frame();
  odd.canvas_w = 1081;
  odd.canvas_h = 1921;
  EXPECT_EQ(watermark_anchor(odd, logo(), 720, 1280), (PixelBox{0, 0, 1080, 1920}));
  odd.enabled = false;
  EXPECT_EQ(watermark_anchor(odd, logo(), 720, 1280), (PixelBox{0, 0, 720, 1280}));
  EXPECT_EQ(watermark_anchor(std::nullopt, logo()), (PixelBox{0, 0, 0, 0}));
}

// Exact halves go to the even neighbour, so 0.5 gives 0 and 2.5 gives 2, where std::round would
// give 1 and 3. Division goes down for negative numbers too: -3 / 2 is -1 in C++, but floor_div
// gives -2. _even(-3) is therefore -4 and not -2.
TEST(Geometry, RoundingHalvesToEvenAndFloorDivision) {
  EXPECT_EQ(nearest(0.5), 0);
  EXPECT_EQ(nearest(1.5), 2);
  EXPECT_EQ(nearest(2.5), 2);
  EXPECT_EQ(nearest(-2.5), -2);
  EXPECT_EQ(nearest(-1.5), -2);
  EXPECT_EQ(nearest(2.4999), 2);
  EXPECT_EQ(nearest(-0.6), -1);
  EXPECT_EQ(floor_div(7, 2), 3);
  EXPECT_EQ(floor_div(-3, 2), -2);
  EXPECT_EQ(floor_div(-4, 2), -2);
  EXPECT_EQ(_even(-3), -4);
  EXPECT_EQ(_even(1921), 1920);
}

// The suffix decides, in any letter case. A file simply called "gif" has no suffix and counts as a
// still, and a still gets no options at all.
TEST(LoopArgs, AnimationsLoopTheStreamStillsAreReadOnce) {
  EXPECT_TRUE(_is_animated(QStringLiteral("a/logo.WEBP")));
  EXPECT_TRUE(_is_animated(QStringLiteral("logo.Gif")));
  EXPECT_FALSE(_is_animated(QStringLiteral("logo.png")));
  EXPECT_FALSE(_is_animated(QStringLiteral("gif")));
  EXPECT_EQ(_loop_args(QStringLiteral("x.webp")), (QStringList{u"-stream_loop"_s, u"-1"_s}));
  EXPECT_EQ(_loop_args(QStringLiteral("x.jpg")), QStringList());
}

// FFmpeg's image2 reader takes a "%d" in a name as a numbered sequence by default. Naming the
// reader with "-pattern_type none" makes it open the file literally. Any "%" in the path triggers
// this, even one that forms no valid pattern, and paths without it get no extra options.
TEST(PictureInput, PercentInThePathNamesTheReader) {
  const QStringList image_reader{u"-f"_s, u"image2"_s, u"-pattern_type"_s, u"none"_s};
  const QStringList gif_reader{u"-f"_s, u"gif"_s};
  struct Case {
    const char* path;
    QStringList expected;
  };
  // The reader follows the file's own suffix: a GIF gets the gif reader, but a folder called
  // "%d.gif" does not turn the PNG inside it into one.
  const Case cases[] = {
      {"frame%d.png", image_reader},
      {"mark%03d.png", image_reader},
      {"100%.png", image_reader},
      {"a%%b.jpg", image_reader},
      {"100%/frame.png", image_reader},  // the folder's name counts too
      {"mark%d.webp", image_reader},
      {"mark%d.GIF", gif_reader},
      {"%d.gif/frame.png", image_reader},
      {"frame.png", {}},
      {"logo.gif", {}},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(_picture_format_args(QString::fromUtf8(item.path)), item.expected) << item.path;
  }
}

TEST(PictureInput, PercentPathsInTheCommand) {
  const WorkedPaths p = worked_paths();
  // Puts a new file name into the folder of an existing worked path, which keeps the result
  // absolute and native.
  const auto beside = [](const QString& path, const char* name) {
    return QDir::toNativeSeparators(
        QDir(QFileInfo(path).absolutePath()).filePath(QString::fromUtf8(name)));
  };
  const QString frame = beside(p.frame, "frame%d.png");
  const QString mark = beside(p.logo, "mark%03d.gif");
  const QStringList args = build_command(FFmpegTools{p.ffmpeg, {}, {}}, p.src, p.dst,
                                         example_frame(frame), logo(mark), media(), {}, false);
  // Cuts out the part from the first "-i" up to the graph, so the check covers the inputs and not
  // the encoder options. indexOf() matches whole arguments, so an option that merely begins with
  // "-filter_complex" would not end the slice.
  const qsizetype first_input = args.indexOf(QStringLiteral("-i"));
  const QStringList inputs =
      args.mid(first_input, args.indexOf(QStringLiteral("-filter_complex")) - first_input);
  // The mark needs both kinds of option, the loop and the named reader, and both have to come
  // before its own "-i"; after it they would apply to whatever file follows.
  EXPECT_EQ(inputs, (QStringList{u"-i"_s, p.src, u"-f"_s, u"image2"_s, u"-pattern_type"_s,
                                 u"none"_s, u"-i"_s, frame, u"-stream_loop"_s, u"-1"_s, u"-f"_s,
                                 u"gif"_s, u"-i"_s, mark}));
}

}  // namespace
}  // namespace cadrilumen
