// The typefaces the program draws its own pictures with (frame texts, text watermarks). They
// come from its resources, not from the machine, so a frame or a text mark is the same picture
// on every machine, with or without fonts of its own; the window's text keeps the platform's
// UI font.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace cadrilumen {

enum class Typeface { Regular, Bold };

// The resource path of the typeface's file (DejaVu Sans, Book or Bold).
QString typeface_file(Typeface typeface);

// The typeface at `pixel_size` pixels. Registered with the application's font database once;
// should the file ever fail to load, the application's default font.
QFont typeface_font(Typeface typeface, int pixel_size);

// What identifies the font file `path` (a resource path too): family, style, the font revision
// of its header and a digest of its bytes, so any other file or version gives another text.
// Empty when the file cannot be read.
QString font_file_identity(const QString& path);

// font_file_identity of the typeface's file, computed once.
QString typeface_identity(Typeface typeface);

// The font in the file `path` (a resource path too) at `pixel_size` pixels, exactly the face of
// that file; absent when the file is missing or is not a font. A file is registered with the
// application's font database only once.
std::optional<QFont> font_from_file(const QString& path, int pixel_size);

}  // namespace cadrilumen
