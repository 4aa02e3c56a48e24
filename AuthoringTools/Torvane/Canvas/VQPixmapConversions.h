#pragma once

// Pixmap and clipboard conveniences for the vision library's arrays, images and strings.
// They need a running QGuiApplication, so they live in the program rather than in the
// engines, which build and run without one.

class QPixmap;

namespace OrvixVisionLib {
class VArray;
class VImage;
class VString;
}

// The image as a pixmap (the QImage conversion without normalising).
QPixmap to_q_pixmap(const OrvixVisionLib::VImage& image);
// Replaces the image's pixels with the pixmap's; false when the pixmap cannot be converted.
bool set_from_q_pixmap(OrvixVisionLib::VImage& image, const QPixmap& pixmap);
// The array as an 8-bit pixmap, its values stretched to 0..255 when stretch is non-zero.
QPixmap to_qpixmap(const OrvixVisionLib::VArray& array, int stretch);
// Puts the text on the system clipboard; reported and skipped without a QGuiApplication.
void copy_to_clipboard(const OrvixVisionLib::VString& text);
