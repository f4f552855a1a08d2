// The run planner in process, as each door calls it: the window with the frame it analysed when
// the frame was picked, the command with the picture analysed here, its window refitted or given.

#include "run/planner.h"

#include "fixtures.h"
#include "media/filters.h"
#include "media/library.h"
#include "media/probe.h"
#include "media/template.h"
#include "run/run_inputs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cadrilumen;

namespace {

// Makes a fresh set of small pictures for each test: a frame with a usable window, one whose
// window is too small, an opaque one, a mark, and a file that only looks like a PNG by name.
class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // 360×640 with its transparent window at (30, 100), 300×420.
    frame_ = fixtures::make_frame_png(path(u"moldura.png"_s), 360, 640, QRect(30, 100, 300, 420));
    // The 20×20 window is large enough to be detected but too small to be accepted when the frame
    // is refitted to it.
    tiny_ = fixtures::make_frame_png(path(u"janelinha.png"_s), 360, 640, QRect(30, 100, 20, 20));
    opaque_ = fixtures::make_picture(path(u"opaca.png"_s), 360, 640, QColor(20, 60, 90));
    mark_ = fixtures::make_picture(path(u"marca.png"_s), 120, 40, QColor(240, 240, 240));
    QFile broken(path(u"quebrada.png"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
  }

  QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // A picture frame as the window hands it over: analysed already, never refitted.
  static PictureFrame analysed(const QString& picture) {
    const TemplateInfo info = analyze(picture);
    return {picture, FrameShape{QSize(info.width, info.height), info.has_alpha}, false};
  }

  QTemporaryDir dir_;
  QString frame_;
  QString tiny_;
  QString opaque_;
  QString mark_;
};

AppSettings with_image_mark(const QString& image) {
  AppSettings s;
  s.wm_enabled = true;
  s.wm_kind = u"image"_s;
  s.wm_image = image;
  return s;
}

// Gives the absent window a name and a definite type, so the rows of the tables below read
// clearly.
std::optional<WindowRect> no_window() {
  return std::nullopt;
}

// Runs each combination of settings, frame and window through resolve_pictures and compares the
// kind of refusal, or its absence. The row with an opaque frame and a missing mark fixes the
// order: both are wrong, and the frame is the one reported.
TEST_F(PlannerTest, RefusesByKindFrameBeforeWatermark) {
  AppSettings cut;
  // With the cut switched on, an opaque frame is acceptable; the same frame is refused without it.
  cut.cut_window = true;
  AppSettings blank_text;
  blank_text.wm_enabled = true;
  blank_text.wm_kind = u"text"_s;
  blank_text.wm_text = u"   "_s;
  // A reference and not a copy, because the library frame below keeps a pointer to the recipe.
  const library::Recipe& recipe = library::TEMPLATES.front();

  struct Case {
    const char* name;
    AppSettings settings;
    FrameChoice frame;
    std::optional<WindowRect> window;
    std::optional<RunInputError::Kind> refusal;
    // For a window that is too small this is the size found, 20×20; for one that leaves the frame
    // it is the size of the frame. The other refusals carry a default QSize.
    QSize size;  // of the refusal
  };
  // Two of the rectangles sit right at a limit. 100 + 541 is 641, one row beyond the frame's 640.
  // 2147483600 + 100 exceeds the largest 32-bit int, 2147483647, so a plain sum of x and width
  // could wrap to a negative number and seem to fit.
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, no_window(), RunInputError::Kind::NothingToDo, {}},
      {"a mark alone", with_image_mark(mark_), {}, no_window(), std::nullopt, {}},
      // The window door: what it analysed decides, the picture is not read again.
      {"window: opaque frame",
       {},
       analysed(opaque_),
       no_window(),
       RunInputError::Kind::FrameOpaque,
       {}},
      {"window: opaque frame with the cut", cut, analysed(opaque_), no_window(), std::nullopt, {}},
      {"window: opaque frame before a missing mark",
       with_image_mark(path(u"nao.png"_s)),
       analysed(opaque_),
       no_window(),
       RunInputError::Kind::FrameOpaque,
       {}},
      // The command door: read here.
      {"command: undecodable frame",
       {},
       PictureFrame{path(u"quebrada.png"_s), {}, true},
       no_window(),
       RunInputError::Kind::FrameUndecodable,
       {}},
      {"command: opaque frame",
       {},
       PictureFrame{opaque_, {}, true},
       no_window(),
       RunInputError::Kind::FrameOpaque,
       {}},
      {"command: refitted window too small",
       {},
       PictureFrame{tiny_, {}, true},
       no_window(),
       RunInputError::Kind::WindowTooSmall,
       QSize(20, 20)},
      {"command: a remembered frame keeps its rectangle",
       {},
       PictureFrame{tiny_, {}, false},
       no_window(),
       std::nullopt,
       {}},
      {"command: a window given on a small window",
       {},
       PictureFrame{tiny_, {}, false},
       WindowRect{0, 0, 100, 100},
       std::nullopt,
       {}},
      {"command: window off the frame",
       {},
       PictureFrame{frame_, {}, false},
       WindowRect{100, 100, 100, 541},
       RunInputError::Kind::WindowOutside,
       QSize(360, 640)},
      {"command: window wrapping round",
       {},
       PictureFrame{frame_, {}, false},
       WindowRect{2147483600, 0, 100, 100},
       RunInputError::Kind::WindowOutside,
       QSize(360, 640)},
      {"command: window off a library frame",
       {},
       LibraryFrame{&recipe, library::defaults(recipe), false},
       WindowRect{0, 0, 50, 5000},
       RunInputError::Kind::WindowOutside,
       recipe.size},
      {"blank text mark", blank_text, {}, no_window(), RunInputError::Kind::MarkTextEmpty, {}},
      {"missing image mark",
       with_image_mark(path(u"nao.png"_s)),
       PictureFrame{frame_, {}, true},
       no_window(),
       RunInputError::Kind::MarkImageMissing,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The door is left empty, so the planner also has to work with neither callback set.
    RunPlanner planner({c.settings, c.frame, c.window}, {});
    std::optional<RunInputError> refused;
    try {
      planner.resolve_pictures();
    } catch (const RunInputError& error) {
      // Kept for after the try block, so that refused and accepted cases go through the same
      // comparison.
      refused = error;
    }
    // Fatal, because the next lines read c.refusal, which must hold a value whenever something was
    // refused.
    ASSERT_EQ(refused.has_value(), c.refusal.has_value());
    if (refused) {
      EXPECT_EQ(refused->kind(), *c.refusal);
      EXPECT_EQ(refused->size(), c.size);
    }
  }
}

TEST_F(PlannerTest, TheCommandRefitsToTheDetectedWindowAndAGivenWindowWins) {
  AppSettings s;
  // The remembered rectangle differs from both the detected and the given window, so the result
  // shows which of the three was used.
  s.video_x = 1;
  s.video_y = 2;
  s.video_w = 100;
  s.video_h = 100;
  struct Case {
    // `video` is the rectangle the video should get; `notes` are the lines about a detected window
    // that should be reported.
    const char* name;
    bool refit;
    std::optional<WindowRect> window;
    QRect video;
    QStringList notes;
  };
  const std::vector<Case> cases = {
      {"refitted",
       true,
       no_window(),
       QRect(30, 100, 300, 420),
       {u"janela detectada: 300×420 em (30, 100)"_s}},
      {"remembered", false, no_window(), QRect(1, 2, 100, 100), {}},
      {"given", false, WindowRect{10, 20, 200, 300}, QRect(10, 20, 200, 300), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList notes;
    PlanningDoor door;
    // The note is written straight into the local list, which therefore has to outlive the
    // planner.
    door.note = [&notes](const LogEntry& line) { notes.append(line.text); };
    RunPlanner planner({s, PictureFrame{frame_, {}, c.refit}, c.window}, std::move(door));
    planner.resolve_pictures();
    // Fatal, as the frame is dereferenced on the next line.
    ASSERT_TRUE(planner.frame());
    const FrameConfig& frame = *planner.frame();
    EXPECT_EQ(QRect(frame.x, frame.y, frame.w, frame.h), c.video);
    // The canvas keeps the picture's own size, whichever rectangle the video gets.
    EXPECT_EQ(QSize(frame.canvas_w, frame.canvas_h), QSize(360, 640));
    EXPECT_EQ(frame.template_path, frame_);
    // The frame's own warnings (not 1080×1920) come first.
    EXPECT_EQ(notes.filter(u"janela detectada"_s), c.notes);
  }
}

// The command sends standard error nowhere while pictures are decoded: a note given meanwhile
// would be lost with it.
TEST_F(PlannerTest, NotesAreNeverGivenWhilePicturesAreDecoded) {
  bool decoding = false;
  int decoded = 0;
  std::vector<bool> noted_while_decoding;
  PlanningDoor door;
  // Wraps every decoding step the planner makes. The flag is up exactly while `decode` runs, and
  // the counter shows how many steps passed through here.
  door.decoding = [&](const std::function<void()>& decode) {
    decoding = true;
    ++decoded;
    try {
      decode();
    } catch (...) {
      // The flag is lowered on an error too, or later notes would be marked as given during
      // decoding. Rethrowing leaves the error for the planner to handle.
      decoding = false;
      throw;
    }
    decoding = false;
  };
  // Stores the state of the flag at the moment of each note; the text does not matter here.
  door.note = [&](const LogEntry&) { noted_while_decoding.push_back(decoding); };
  // A GIF mark is looped by ffmpeg and so probed: the check decodes too.
  const QString gif = fixtures::make_animation(path(u"marca.gif"_s), 60, 20);
  // The frame is passed unanalysed and with refitting on, so the planner has to decode it itself
  // and has a detected window to report.
  RunPlanner planner({with_image_mark(gif), PictureFrame{frame_, {}, true}, no_window()},
                     std::move(door));
  // Must come before batch_settings, which builds on the pictures resolved here.
  planner.resolve_pictures();
  planner.batch_settings(fixtures::system_tools(), {}, [] { return u"libx264"_s; });
  EXPECT_EQ(decoded, 3);                       // the frame, the mark, the check
  // Without a single note the loop below would pass without checking anything.
  ASSERT_FALSE(noted_while_decoding.empty());  // the detected window at least
  for (const bool inside : noted_while_decoding) {
    EXPECT_FALSE(inside);
  }
}

TEST_F(PlannerTest, TheBatchTakesThePlaceTheEncoderAndTheClampedQuality) {
  // Every value is set apart from the others, so that a mix-up of folders, flag or worker count
  // would show in the settings.
  const BatchPlace place{u"/entrada"_s, u"/saida"_s, false, 3};
  AppSettings s = with_image_mark(mark_);
  // Out of range on purpose: the quality comes out as 32. The preset set on the next line comes
  // out as `fast`.
  s.crf = 99;
  s.preset = u"veryslow"_s;
  RunPlanner planner({s, analysed(frame_), no_window()}, {});
  planner.resolve_pictures();
  const RenderSettings settings =
      planner.batch_settings(std::nullopt, place, [] { return u"h264_nvenc"_s; });
  EXPECT_EQ(settings.input_dir, place.input_dir);
  EXPECT_EQ(settings.output_dir, place.output_dir);
  EXPECT_FALSE(settings.skip_existing);
  EXPECT_EQ(settings.workers, 3);
  // Nothing above sets this, so it is the value the batch gets by itself.
  EXPECT_TRUE(settings.recursive);
  EXPECT_EQ(settings.encode.encoder, u"h264_nvenc"_s);
  EXPECT_EQ(settings.encode.crf, 32);
  EXPECT_EQ(settings.encode.preset, u"fast"_s);
  // Guards the dereferences below; the && chain stops before it reads an empty optional.
  ASSERT_TRUE(settings.frame && settings.watermark && settings.watermark->image);
  EXPECT_EQ(settings.frame->template_path, frame_);
  EXPECT_EQ(*settings.watermark->image, mark_);
}

// With an ffprobe that reads no picture, as on a machine whose ffmpeg lacks the decoder: a
// looped mark is refused by name, an animated WebP is laid still with a note, a picture our
// own code cannot read is refused before ffmpeg is asked.
TEST_F(PlannerTest, ThePicturesAreCheckedAsThisFfmpegReadsThem) {
  FFmpegTools blind = fixtures::system_tools();
  // Only ffprobe is exchanged for a script that prints an empty JSON object. The ffmpeg path
  // remains the real one.
  blind.ffprobe = fixtures::fake_tool(path(u"cego"_s), u"ffprobe"_s, u"{}"_s);
  const QString gif = fixtures::make_animation(path(u"marca.gif"_s), 60, 20);
  const QString webp = fixtures::make_animation(path(u"marca.webp"_s), 60, 20);
  const QString broken = path(u"quebrada.png"_s);
  // A case either goes on to settings or ends in a refusal; `refusal` tells which, and `replaced`
  // matters only when the batch goes on.
  struct Case {
    const char* name;
    QString mark;
    QString refusal;  // its start; empty when the batch goes on
    bool replaced;    // the mark laid from another picture, with a note
  };
  const std::vector<Case> cases = {
      {"looped mark", gif, u"A marca d'água não pode ser usada: o ffmpeg desta máquina"_s, false},
      {"animated WebP", webp, {}, true},
      {"undecodable", broken, u"A marca d'água não pode ser usada: "_s, false},
      {"still PNG, never probed", mark_, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList notes;
    PlanningDoor door;
    door.note = [&notes](const LogEntry& line) { notes.append(line.text); };
    // The frame arrives analysed, and resolving it adds no note of its own. That is what lets the
    // note count below be exactly 0 or 1.
    RunPlanner planner({with_image_mark(c.mark), analysed(frame_), no_window()}, std::move(door));
    planner.resolve_pictures();
    try {
      const RenderSettings settings =
          planner.batch_settings(blind, {}, [] { return u"libx264"_s; });
      // Reached only when nothing was thrown, so a case that names a refusal fails here.
      EXPECT_TRUE(c.refusal.isEmpty()) << "not refused";
      ASSERT_TRUE(settings.watermark && settings.watermark->image);
      // True on the left means that the mark's path was changed, which should happen for the
      // animated WebP alone.
      EXPECT_EQ(*settings.watermark->image != c.mark, c.replaced);
      EXPECT_EQ(notes.size(), c.replaced ? 1 : 0);
    } catch (const RunInputError& error) {
      EXPECT_EQ(error.kind(), RunInputError::Kind::PicturesRefused);
      // The counterpart of the check in the try block: a refusal nobody expected fails and prints
      // its message.
      EXPECT_FALSE(c.refusal.isEmpty()) << error.message().toStdString();
      EXPECT_TRUE(error.message().startsWith(c.refusal)) << error.message().toStdString();
      // The user has to learn which file is meant, written with the separators of the platform.
      EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(c.mark)));
      // A refused mark must not also be announced as replaced.
      EXPECT_TRUE(notes.isEmpty());
    }
  }
}

// One record, planned through each door's inputs, gives the same ffmpeg command.
TEST_F(PlannerTest, BothDoorsPlanTheSameCommandForOneRecord) {
  AppSettings s = with_image_mark(mark_);
  // Exactly the window drawn into the frame, (30, 100) with 300×420. Refitting and remembering
  // therefore have to arrive at the same rectangle; any other numbers would make the commands
  // differ.
  s.video_x = 30;
  s.video_y = 100;
  s.video_w = 300;
  s.video_h = 420;
  s.wm_position = u"top"_s;
  s.wm_opacity = 0.625;
  s.crf = 20;
  const FFmpegTools tools = fixtures::system_tools();
  // Plans the same record with the frame passed in and returns the finished argument list, so that
  // whole commands can be compared.
  const auto command = [&](const FrameChoice& frame) {
    RunPlanner planner({s, frame, no_window()}, {});
    planner.resolve_pictures();
    const RenderSettings settings = planner.batch_settings(tools, {}, [] { return u"libx264"_s; });
    // Filled in by hand: building the command needs the facts about a video, not the video itself,
    // so the two paths below are only names.
    MediaInfo media;
    media.width = 180;
    media.height = 320;
    media.duration = 1.0;
    return build_command(tools, u"/v/a.mp4"_s, u"/o/a.mp4"_s, settings.frame, settings.watermark,
                         media, settings.encode, false);
  };
  const QStringList window = command(analysed(frame_));
  EXPECT_EQ(command(PictureFrame{frame_, {}, true}), window);   // refitted to the same window
  EXPECT_EQ(command(PictureFrame{frame_, {}, false}), window);  // the remembered rectangle
  // contains looks for a whole argument, so a 20 inside a longer one, such as a filter expression,
  // would not count.
  EXPECT_TRUE(window.contains(u"20"_s));                        // the record's quality
}

}  // namespace
