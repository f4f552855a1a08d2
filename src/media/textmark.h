// A text watermark drawn once to a transparent PNG, so that the encode and the preview treat a
// text mark exactly like an image mark.
#pragma once

#include "media/user_error.h"

#include <QFont>
#include <QString>

#include <optional>

namespace cadrilumen {

// The text cannot be turned into a picture; message() is the Portuguese text for the user.
class TextWatermarkError : public UserError<> {
 public:
  using UserError::UserError;
};

namespace detail {
// The mark's final size is set by watermark_width at render time.
inline constexpr int BASE_FONT_SIZE = 96;
inline constexpr int TEXT_MARGIN_X = 40;
inline constexpr int TEXT_MARGIN_Y = 24;
inline constexpr int SHADOW_OFFSET = 3;
inline constexpr int SHADOW_ALPHA = 190;
}  // namespace detail

// The file the text is cached in: cadrilumen_wm_<first 12 hex digits of a SHA-1>.png in the
// temporary folder. The digest covers everything that shapes the picture: the trimmed UTF-8
// text, the font size, the text and shadow colours, the shadow offset and the typeface file's
// identity (typeface_identity), so a picture drawn with other fonts is never taken for it.
QString text_watermark_cache_path(const QString& text);

// Draws the trimmed `text` white with a soft shadow on a transparent PNG and returns its path.
// Without `out_path` the cache file is used and an existing one is returned without drawing; an
// explicit `out_path` is always drawn anew. Throws TextWatermarkError for a blank text or when
// the file cannot be written.
QString render_text_png(const QString& text, const std::optional<QString>& out_path = {});

// The program's bold typeface at `size` pixels.
QFont _load_font(int size);

}  // namespace cadrilumen
