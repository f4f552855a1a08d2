// The frame and the still mark composed once into one picture that each video takes with one
// overlay, and still pictures read once instead of looped: real renders of the command that runs
// now against the layered, looped command they replaced, compared by their decoded frames,
// duration and audio. And pictures whose paths hold '%', which ffmpeg's image reader takes for a
// pattern.
#include "core/paths.h"
#include "core/renderer.h"

#include "fixtures.h"
#include "looped_stills.h"
#include "media/filters.h"
#include "media/probe.h"
#include "media/process.h"
#include "media/still.h"
#include "media/textmark.h"
#include "parallel_runs.h"
#include "run/input_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace cadrilumen {
namespace {

using namespace std::chrono_literals;
using fixtures::example_frame;

constexpr QColor kFrame{200, 30, 60};
constexpr QColor kDecoy{0, 200, 0};
constexpr QColor kMark{20, 60, 230};
constexpr QColor kMarkSecond{240, 220, 20};
constexpr int kTolerance = 40;

// Runs the real ffmpeg with `args`; standard output on success, a test failure otherwise.
QByteArray ffmpeg_output(const QStringList& args) {
  const ProcessResult run = run_process(
      QStringList{fixtures::system_ffmpeg(), QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
          << args,
      120s);
  EXPECT_TRUE(run.succeeded()) << args.join(QLatin1Char(' ')).toStdString() << "\n"
                               << run.err_text().toStdString();
  return run.std_out;
}

// ffmpeg arguments written as one text, split at spaces (none of them holds one).
QStringList words(const char* text) {
  return QString::fromUtf8(text).split(QLatin1Char(' '));
}

// A 200 x 100 GIF animation: `first` for 0.4 s, then `second` for 0.4 s.
QString make_two_colour_gif(const QString& path, QColor first, QColor second) {
  const auto colour = [](QColor c, const char* label) {
    return QStringLiteral("color=c=%1:s=200x100:r=10:d=0.4[%2]")
        .arg(c.name(QColor::HexRgb).replace(QLatin1Char('#'), QLatin1String("0x")),
             QLatin1String(label));
  };
  ffmpeg_output(
      {QStringLiteral("-filter_complex"),
       colour(first, "a") + QLatin1Char(';') + colour(second, "b") +
           QStringLiteral(";[a][b]concat=n=2,split[c][d];[c]palettegen[p];[d][p]paletteuse"),
       path});
  return path;
}

// The table's small canvas: renders of a few frames each, so the whole table stays short.
constexpr int kCanvasW = 360;
constexpr int kCanvasH = 640;
const QRect kWindow(30, 110, 300, 420);

// A source whose video starts 0.5 s after its audio, in a file that starts at 10 s.
QString make_offset_clip(const QString& path) {
  ffmpeg_output(words("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 "
                      "-itsoffset 0.5 -f lavfi -i testsrc2=size=360x640:rate=30:duration=1 "
                      "-map 1:v -map 0:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                      "-c:a aac -output_ts_offset 10")
                << path);
  return path;
}

// A source whose frames come at uneven intervals (every frame, then every third, then every).
QString make_variable_rate_clip(const QString& path) {
  ffmpeg_output(words("-f lavfi -i testsrc2=size=360x640:rate=30:duration=1.5 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 "
                      "-vf select='lt(n\\,10)+gt(n\\,30)+not(mod(n\\,3))' -fps_mode vfr "
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac")
                << path);
  return path;
}

// A frame whose every pixel outside the window has its own colour and partial cover, and
// `inside` in the window: where one overlay of a still rounds differently from the layers laid
// one by one, some pixel shows it.
QString make_graded_frame(const QString& path, int width, int height, QColor inside) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixelColor(x, y,
                          kWindow.contains(x, y)
                              ? inside
                              : QColor((x * 7) % 256, (y * 3) % 256, 100, 110 + (x + y) % 146));
    }
  }
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  return path;
}

// A mark of partial, varying cover.
QString make_graded_mark(const QString& path) {
  QImage image(60, 30, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixelColor(x, y, QColor((x * 5) % 256, 60, (y * 9) % 256, 40 + (x * y) % 216));
    }
  }
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  return path;
}

// "-f framemd5" of the decoded `stream` ("v" or "a") of `path`: one line per frame with its
// time stamps and the digest of its pixels or samples.
QString decoded_digests(const QString& path, const char* stream) {
  return QString::fromUtf8(
      ffmpeg_output({QStringLiteral("-i"), path, QStringLiteral("-map"),
                     QStringLiteral("0:%1").arg(QLatin1String(stream)), QStringLiteral("-f"),
                     QStringLiteral("framemd5"), QStringLiteral("-")}));
}

qsizetype frame_lines(const QString& digests) {
  qsizetype count = 0;
  for (const QString& line : digests.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    count += line.startsWith(QLatin1Char('#')) ? 0 : 1;
  }
  return count;
}

// Generated media shared by every case, made once.
struct Media {
  QTemporaryDir dir;
  QString clip, clip25, variable_rate, offset, silent;
  QString frame, odd_frame, opaque_frame, veil_frame, logo, logo_jpeg, text_mark, gif;
};

const Media& media() {
  static const std::unique_ptr<Media> made = [] {
    auto m = std::make_unique<Media>();
    const QDir dir(m->dir.path());
    const auto at = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    fixtures::ClipOptions options;
    options.width = 360;
    options.height = 640;
    options.seconds = 1.0;
    m->clip = fixtures::make_clip(at("clip.mp4"), options);
    options.fps = 25;
    m->clip25 = fixtures::make_clip(at("clip25.mp4"), options);
    options.fps = 30;
    options.audio.clear();
    m->silent = fixtures::make_clip(at("silent.mp4"), options);
    m->variable_rate = make_variable_rate_clip(at("vfr.mp4"));
    m->offset = make_offset_clip(at("offset.mkv"));
    m->frame = make_graded_frame(at("frame.png"), kCanvasW, kCanvasH, Qt::transparent);
    m->odd_frame = make_graded_frame(at("odd.png"), kCanvasW + 1, kCanvasH + 1, Qt::transparent);
    m->opaque_frame = fixtures::make_picture(at("opaque.png"), kCanvasW, kCanvasH, kFrame);
    m->veil_frame =
        make_graded_frame(at("veil.png"), kCanvasW, kCanvasH, QColor(255, 255, 255, 70));
    m->logo = make_graded_mark(at("logo.png"));
    m->logo_jpeg = fixtures::make_picture(at("logo.jpg"), 60, 30, kMark);
    m->text_mark = render_text_png(QStringLiteral("@perfil_ção"), at("text.png"));
    m->gif = make_two_colour_gif(at("logo.gif"), kMark, kMarkSecond);
    return m;
  }();
  return *made;
}

WatermarkConfig mark(const QString& image) {
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = image;
  return wm;
}

// Layers that the render lays as one composed still, and layers it keeps apart.
enum class Laid { OneStill, Layers };

struct EquivalenceCase {
  const char* name;
  Laid laid;
  std::function<QString(const Media&)> source;
  std::function<std::optional<FrameConfig>(const Media&)> frame;
  std::function<std::optional<WatermarkConfig>(const Media&)> watermark;
};

FrameConfig small_frame(const QString& path) {
  return FrameConfig{path,        kCanvasW,        kCanvasH,        kWindow.x(),
                     kWindow.y(), kWindow.width(), kWindow.height()};
}

std::optional<FrameConfig> standard_frame(const Media& m) {
  return small_frame(m.frame);
}
std::optional<FrameConfig> veil_frame(const Media& m) {
  return small_frame(m.veil_frame);
}
std::optional<WatermarkConfig> no_mark(const Media&) {
  return std::nullopt;
}
std::optional<WatermarkConfig> logo_under(const Media& m) {
  return mark(m.logo);
}
std::optional<WatermarkConfig> logo_over(const Media& m) {
  WatermarkConfig wm = mark(m.logo);
  wm.over_frame = true;
  wm.opacity = 0.8;
  return wm;
}
std::optional<WatermarkConfig> centred(WatermarkConfig wm) {
  wm.position = QStringLiteral("center");
  return wm;
}
QString main_clip(const Media& m) {
  return m.clip;
}

std::vector<EquivalenceCase> equivalence_cases() {
  using enum Laid;
  return {
      {"frame only", OneStill, main_clip, standard_frame, no_mark},
      {"mark under the frame, bottom", OneStill, main_clip, standard_frame, logo_under},
      {"mark over the frame, bottom", OneStill, main_clip, standard_frame, logo_over},
      {"mark under the frame, centre", OneStill, main_clip, standard_frame,
       [](const Media& m) { return centred(*logo_under(m)); }},
      {"mark over the frame, centre", OneStill, main_clip, standard_frame,
       [](const Media& m) { return centred(*logo_over(m)); }},
      {"text mark", OneStill, main_clip, standard_frame,
       [](const Media& m) {
         WatermarkConfig wm = mark(m.text_mark);
         wm.over_frame = true;
         return wm;
       }},
      {"cut window", OneStill, main_clip,
       [](const Media& m) {
         FrameConfig frame = small_frame(m.opaque_frame);
         frame.cut_window = true;
         return frame;
       },
       [](const Media& m) { return centred(*logo_under(m)); }},
      {"veil over the window, mark outside it", OneStill, main_clip, veil_frame, logo_over},
      // Frame and mark both partly cover pixels of the window: laid one by one, as before.
      {"veil over the window, mark on it", Layers, main_clip, veil_frame,
       [](const Media& m) { return centred(*logo_over(m)); }},
      {"rotated mark", OneStill, main_clip, standard_frame,
       [](const Media& m) {
         WatermarkConfig wm = mark(m.logo);
         wm.over_frame = true;
         wm.position = QStringLiteral("left");
         wm.rotation = 30.0;
         return wm;
       }},
      {"manual position, JPEG mark", OneStill, main_clip, standard_frame,
       [](const Media& m) {
         WatermarkConfig wm = mark(m.logo_jpeg);
         wm.over_frame = true;
         wm.manual = true;
         wm.manual_x = 0.3;
         wm.manual_y = 0.1;
         wm.scale = 1.5;
         return wm;
       }},
      {"odd 361 x 641 frame", OneStill, main_clip,
       [](const Media& m) {
         FrameConfig frame = small_frame(m.odd_frame);
         frame.canvas_w = kCanvasW + 1;
         frame.canvas_h = kCanvasH + 1;
         frame.w = kWindow.width() - 1;
         frame.h = kWindow.height() - 1;
         return frame;
       },
       logo_under},
      {"mark without a frame", Layers, main_clip, [](const Media&) { return std::nullopt; },
       [](const Media& m) {
         WatermarkConfig wm = mark(m.logo);
         wm.position = QStringLiteral("top");
         return wm;
       }},
      {"animated GIF mark", Layers, main_clip, standard_frame,
       [](const Media& m) {
         WatermarkConfig wm = mark(m.gif);
         wm.over_frame = true;
         return wm;
       }},
      {"25 fps source", OneStill, [](const Media& m) { return m.clip25; }, standard_frame,
       logo_under},
      {"variable frame rate source", OneStill, [](const Media& m) { return m.variable_rate; },
       standard_frame, logo_under},
      {"source whose first time stamp is not 0", OneStill, [](const Media& m) { return m.offset; },
       standard_frame, logo_under},
      {"silent source", OneStill, [](const Media& m) { return m.silent; }, standard_frame,
       logo_under},
  };
}

// What is compared between the two outputs of one case.
struct Rendered {
  QString video;  // framemd5 of the decoded video
  QString audio;  // framemd5 of the decoded audio, empty without audio
  fixtures::MediaFacts facts;
};

Rendered read_rendered(const QString& path) {
  Rendered rendered;
  rendered.facts = fixtures::media_facts(path);
  rendered.video = decoded_digests(path, "v");
  if (rendered.facts.has_audio) {
    rendered.audio = decoded_digests(path, "a");
  }
  return rendered;
}

// One case rendered both ways: now through render_job, before by the layered, looped command.
struct Comparison {
  QString failure;  // why a render failed; empty when both succeeded
  MediaInfo source;
  qsizetype source_frames = 0;
  bool composed = false;  // render_job laid a composed still
  Rendered now;
  Rendered before;
};

Comparison render_both_ways(const EquivalenceCase& item, const QString& out_dir, int n) {
  const Media& m = media();
  const FFmpegTools tools = fixtures::system_tools();
  Comparison compared;
  RenderSettings settings;
  settings.frame = item.frame(m);
  settings.watermark = item.watermark(m);
  settings.encode.preset = QStringLiteral("ultrafast");
  Job job;
  job.index = n;
  job.src = item.source(m);
  job.dst = QDir(out_dir).filePath(QStringLiteral("%1-now.mp4").arg(n));
  const RenderResult result = render_job(tools, job, settings);
  if (result.status != JobStatus::DONE) {
    compared.failure = QStringLiteral("render_job: ") + result.error.value_or(QString());
    return compared;
  }
  compared.source = probe(tools, job.src);
  compared.composed =
      job_command(tools, job.src, job.dst, settings, compared.source, settings.encode)
          .contains(
              paths::native_absolute(composed_still(tools, settings.frame, settings.watermark)));
  const QString looped_dst = QDir(out_dir).filePath(QStringLiteral("%1-looped.mp4").arg(n));
  const QStringList looped =
      fixtures::layered_looped_command(tools, job.src, looped_dst, settings.frame,
                                       settings.watermark, compared.source, settings.encode);
  const ProcessResult run = run_process(looped, 300s);
  if (!looped.contains(QStringLiteral("-loop")) || !run.succeeded()) {
    compared.failure = QStringLiteral("looped command: ") + run.err_text();
    return compared;
  }
  compared.now = read_rendered(job.dst);
  compared.before = read_rendered(looped_dst);
  compared.source_frames = frame_lines(decoded_digests(job.src, "v"));
  return compared;
}

TEST(RenderEquivalence, OneStillOverlayGivesTheFramesAndAudioOfTheLayeredLoopedCommand) {
  const Media& m = media();
  // The offset source really starts late: its video's first time stamp is 10.5 s.
  const ProcessResult start = run_process(
      QStringList{fixtures::system_ffprobe()}
          << words("-v error -select_streams v -show_entries stream=start_time -of csv=p=0")
          << m.offset,
      60s);
  ASSERT_NEAR(start.out_text().trimmed().toDouble(), 10.5, 0.05) << start.out_text().toStdString();

  const QTemporaryDir out;
  const std::vector<EquivalenceCase> cases = equivalence_cases();
  // Four cases at a time, each render an ffmpeg child of its own; the checks follow on this
  // thread.
  std::vector<Comparison> compared(cases.size());
  fixtures::run_in_parallel(cases.size(), 4, [&](std::size_t i) {
    compared[i] = render_both_ways(cases[i], out.path(), static_cast<int>(i) + 1);
    return true;
  });

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Comparison& c = compared[i];
    ASSERT_TRUE(c.failure.isEmpty()) << c.failure.toStdString();
    EXPECT_EQ(c.composed, cases[i].laid == Laid::OneStill);
    EXPECT_EQ(c.now.video, c.before.video);
    EXPECT_EQ(c.now.audio, c.before.audio);
    EXPECT_EQ(c.now.facts.duration, c.before.facts.duration);
    EXPECT_EQ(c.now.facts.has_audio, c.before.facts.has_audio);

    // Not two equally broken files: at the frame's size, with the source's audio, and every
    // source frame there (a variable-rate source gains repeated frames in the MP4).
    const bool framed = cases[i].frame(m).has_value();
    EXPECT_EQ(c.now.facts.width, framed ? kCanvasW : c.source.width);
    EXPECT_EQ(c.now.facts.height, framed ? kCanvasH : c.source.height);
    EXPECT_EQ(c.now.facts.has_audio, c.source.has_audio());
    EXPECT_GE(frame_lines(c.now.video), c.source_frames);
    EXPECT_GE(c.source_frames, 20);
    EXPECT_GE(c.now.facts.duration, 0.95);
  }
}

// A path with '%' is read as the one file it is, with sequence-looking files beside it that the
// image reader would otherwise take instead (frame%d.png reads frame1.png).
class PercentInNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A second '%' anywhere in the path hides the fault (ffmpeg then takes the name as it is),
    // so the folder has none.
    use_folder(QStringLiteral("perfil"), QStringLiteral("frame%d.png"));
    for (const char* decoy :
         {"frame0.png", "frame1.png", "mark000.png", "mark001.png", "mark1.jpg", "mark1.webp"}) {
      fixtures::make_picture(at(decoy), 1080, 1920, kDecoy);
    }
    settings_.encode.preset = QStringLiteral("ultrafast");
  }

  // Source, destination and frame in `folder`, the names with '%' but for the frame's.
  void use_folder(const QString& folder, const QString& frame_name) {
    folder_ = QDir(dir_.path()).filePath(folder);
    QDir().mkpath(folder_);
    fixtures::ClipOptions options;
    options.seconds = 1.2;
    options.fps = 10;
    job_.index = 1;
    job_.src = fixtures::make_clip(at("clip%d.mp4"), options);
    job_.dst = at("saida/clip%03d.mp4");
    settings_.frame = example_frame(fixtures::make_frame_png(
        QDir(folder_).filePath(frame_name), 1080, 1920, QRect(90, 340, 900, 1240), kFrame));
  }

  QString at(const char* name) const { return QDir(folder_).filePath(QString::fromUtf8(name)); }

  // Renders with `image` as the mark over the frame, in the window's centre.
  QImage render_with_mark(const QString& image, double seconds = 0.5) {
    WatermarkConfig wm = mark(image);
    wm.opacity = 1.0;
    wm.over_frame = true;
    wm.manual = true;
    wm.manual_y = 0.5;
    settings_.watermark = wm;
    const RenderResult result = render_job(fixtures::system_tools(), job_, settings_);
    EXPECT_EQ(result.status, JobStatus::DONE) << result.error.value_or(QString()).toStdString();
    const fixtures::MediaFacts facts = fixtures::media_facts(job_.dst);
    EXPECT_EQ(facts.width, 1080);
    EXPECT_EQ(facts.height, 1920);
    EXPECT_NEAR(facts.duration, 1.2, 0.15);
    EXPECT_TRUE(facts.has_audio);
    return fixtures::frame_at(job_.dst, seconds);
  }

  void expect_frame_and_mark(const QImage& image, QColor mark_colour) {
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(fixtures::near_colour(image.pixelColor(40, 40), kFrame, kTolerance));
    EXPECT_TRUE(fixtures::near_colour(image.pixelColor(540, 960), mark_colour, kTolerance))
        << image.pixelColor(540, 960).name().toStdString();
    // The window shows the video, not a decoy picture.
    EXPECT_FALSE(fixtures::near_colour(image.pixelColor(200, 500), kDecoy, 20));
    EXPECT_FALSE(fixtures::near_colour(image.pixelColor(200, 500), kFrame, kTolerance));
  }

  QTemporaryDir dir_;
  QString folder_;
  Job job_;
  RenderSettings settings_;
};

TEST_F(PercentInNames, StillMarksPngJpegWebp) {
  for (const char* name : {"mark%03d.png", "mark%d.jpg", "mark%d.webp"}) {
    SCOPED_TRACE(name);
    expect_frame_and_mark(render_with_mark(fixtures::make_picture(at(name), 200, 100, kMark)),
                          kMark);
  }
}

TEST_F(PercentInNames, AnimatedGifMarkKeepsItsAnimation) {
  const QString gif = make_two_colour_gif(at("mark%d.gif"), kMark, kMarkSecond);
  make_two_colour_gif(at("mark1.gif"), kDecoy, kDecoy);
  expect_frame_and_mark(render_with_mark(gif, 0.2), kMark);
  expect_frame_and_mark(fixtures::frame_at(job_.dst, 0.6), kMarkSecond);
  expect_frame_and_mark(fixtures::frame_at(job_.dst, 1.0), kMark);  // looped
}

TEST_F(PercentInNames, FolderNameWithPercent) {
  use_folder(QStringLiteral("perfil%d"), QStringLiteral("frame.png"));
  const QString logo = fixtures::make_picture(at("logo.png"), 200, 100, kMark);
  const QString decoys = QDir(dir_.path()).filePath(QStringLiteral("perfil1"));
  fixtures::make_picture(QDir(decoys).filePath(QStringLiteral("frame.png")), 1080, 1920, kDecoy);
  fixtures::make_picture(QDir(decoys).filePath(QStringLiteral("logo.png")), 200, 100, kDecoy);
  expect_frame_and_mark(render_with_mark(logo), kMark);
}

// The check before a batch reads the pictures as the render does. A WebP mark is probed by
// ffprobe (it is looped), which otherwise found no file for logo%d.webp: the mark was taken for
// an animation this ffmpeg cannot decode and replaced by its first picture, with a warning.
TEST_F(PercentInNames, PreBatchCheckAcceptsThem) {
  std::optional<FrameConfig> frame = settings_.frame;
  for (const char* name : {"logo%d.webp", "logo%03d.png"}) {
    SCOPED_TRACE(name);
    std::optional<WatermarkConfig> wm = mark(fixtures::make_picture(at(name), 200, 100, kMark));
    const InputCheck check = check_render_inputs(fixtures::system_tools(), frame, wm);
    EXPECT_EQ(check.refusal, std::nullopt) << check.refusal.value_or(QString()).toStdString();
    EXPECT_TRUE(check.warnings.isEmpty()) << check.warnings.join(QLatin1Char('\n')).toStdString();
  }
  std::optional<WatermarkConfig> gif =
      mark(make_two_colour_gif(at("mark%d.gif"), kMark, kMarkSecond));
  const InputCheck check = check_render_inputs(fixtures::system_tools(), frame, gif);
  EXPECT_EQ(check.refusal, std::nullopt) << check.refusal.value_or(QString()).toStdString();
}

}  // namespace
}  // namespace cadrilumen
