// A text watermark drawn once to a transparent PNG, so that the encode and the preview treat a
// text mark exactly like an image mark.
#pragma once

#include "media/user_error.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace cadrilumen {

// The text cannot be turned into a picture; message() is the Portuguese text for the user.
class TextWatermarkError : public UserError<> {
 public:
  using UserError::UserError;
};

namespace detail {
// Bold fonts, in order of preference.
inline const QStringList FONT_CANDIDATES = {
    QStringLiteral("segoeuib.ttf"), QStringLiteral("arialbd.ttf"), QStringLiteral("calibrib.ttf"),
    QStringLiteral("DejaVuSans-Bold.ttf")};
// The mark's final size is set by watermark_width at render time.
inline constexpr int BASE_FONT_SIZE = 96;
inline constexpr int TEXT_MARGIN_X = 40;
inline constexpr int TEXT_MARGIN_Y = 24;
inline constexpr int SHADOW_OFFSET = 3;
inline constexpr int SHADOW_ALPHA = 190;
}  // namespace detail

// The file the text is cached in: cadrilumen_wm_<first 12 hex digits of the SHA-1 of the trimmed
// UTF-8 text>.png in the temporary folder.
QString text_watermark_cache_path(const QString& text);

// Draws the trimmed `text` white with a soft shadow on a transparent PNG and returns its path.
// Without `out_path` the cache file is used and an existing one is returned without drawing; an
// explicit `out_path` is always drawn anew. Throws TextWatermarkError for a blank text or when
// the file cannot be written.
QString render_text_png(const QString& text, const std::optional<QString>& out_path = {});

// The first bold candidate font that loads at `size` pixels, else the default font.
QFont _load_font(int size);

}  // namespace cadrilumen
