// The pictures of a run, resolved the one way both the window and `cadrilumen-editor render` use:
// the user's own frame read and analysed, a built-in frame drawn with its field values, the
// text mark drawn to its PNG, and the watermark record of the run. Each door shows the failures
// in its own words (a message box, a command-line error naming the option), so a failure says
// what went wrong by its kind and carries the detail of the underlying error.
#pragma once

#include "media/filters.h"
#include "media/library.h"
#include "media/template.h"
#include "media/user_error.h"
#include "settings/settings.h"

#include <QSize>
#include <QString>

#include <optional>

namespace cadrilumen {

class RunInputError : public UserError<> {
 public:
  enum class Kind {
    NothingToDo,        // neither a frame nor a watermark
    FrameUndecodable,   // the frame picture does not decode
    FrameUnreadable,    // it decodes but cannot be analysed
    FrameOpaque,        // no transparency and the cut option off: the video would be covered
    LibraryDrawFailed,  // a built-in frame could not be drawn
    MarkTextEmpty,      // text mark whose text is blank
    MarkTextFailed,     // text mark that could not be drawn
    MarkImageMissing,   // image mark whose file does not exist
    WindowTooSmall,     // the frame's detected window is narrower or lower than a video may be
    WindowOutside,      // the video rectangle given does not lie on the frame
    PicturesRefused,    // ffmpeg could not read a picture; the detail names it
  };

  // `detail` is the underlying error's text (possibly empty); message() is the same text.
  // `size` is the detected window's (WindowTooSmall) or the frame's (WindowOutside).
  RunInputError(Kind kind, const QString& detail = {}, QSize size = {})
      : UserError(detail), kind_(kind), size_(size) {}
  Kind kind() const { return kind_; }
  QSize size() const { return size_; }

 private:
  Kind kind_;
  QSize size_;
};

// The user's frame picture at `path`, decoded and analysed. Throws FrameUndecodable with the
// reason ("a imagem "/x/f.png" é grande demais para ler (…)"), or FrameUnreadable with the
// analysis error.
TemplateInfo read_frame(const QString& path);

// The frame of a render from the user's picture at `path` of size `canvas`: the settings' video
// rectangle (clamped as the frame sliders clamp it) and cut option. Throws FrameOpaque when the
// picture has no transparency and the cut option is off.
FrameConfig user_frame(const AppSettings& settings, const QString& path, QSize canvas,
                       bool has_alpha);

// The field values a built-in frame is drawn with: its defaults, then the settings' stored
// values when they belong to the same frame.
library::Values library_values(const library::Recipe& recipe, const AppSettings& settings);

// The built-in frame drawn with `values` into its temporary PNG, on its own size, the video in
// the recipe's window (the hole is drawn already, so no cut). Throws LibraryDrawFailed.
FrameConfig library_frame(const library::Recipe& recipe, const library::Values& values);

// Throws NothingToDo unless the run has a frame or the settings' watermark is on.
void require_frame_or_watermark(bool has_frame, const AppSettings& settings);

// The watermark of a render from the settings, absent when it is off: a text mark drawn to its
// PNG first (trimmed text), an image mark by its absolute path. Throws MarkTextEmpty,
// MarkTextFailed (with the drawing error) or MarkImageMissing.
std::optional<WatermarkConfig> run_watermark(const AppSettings& settings);

}  // namespace cadrilumen
