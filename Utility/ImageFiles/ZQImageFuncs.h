#pragma once

#include <memory>

#include <QImage>

class QColor;
class QRect;
class ZFilePath;
class ZGeneralPixelMap;
class ZICC;
class ZIntRect;

// Moving pixels between pixel maps and QImage.
//
// Row order: a QImage holds the picture top-down, a pixel map bottom-up. `copy` turns the
// rows (map row y is image line height - 1 - y); views and wrapped images share rows in
// their stored order without turning them, so they hold the picture upside down relative
// to a copy. Four-byte pixels are B, G, R, A in both; nothing is premultiplied.
//
// Compatible pairs, in order: Alpha8 with Format_Grayscale8 and Format_Alpha8, BGRA8 with
// Format_ARGB32 and Format_RGB32, Alpha16 with Format_Grayscale8 and Format_Alpha8, BGRA16
// with Format_ARGB32 and Format_RGB32 (16-bit samples give their high bytes).
class ZQImageFuncs
{
public:
    // Copies the rectangle of the map (clipped; the whole map for an empty rectangle) into
    // the same columns of an image of the map's size and a compatible format. Anything else
    // reports "ZQImageFuncs::copy() called with incompatible images" and copies nothing.
    static void copy(const ZGeneralPixelMap& map, QImage& image, const ZIntRect& rect);
    // A new image of the map: Format_RGB32 for BGRA8 and BGRA16, Format_Grayscale8 for the
    // grey types; a null image for other types.
    static QImage to_qimage(const ZGeneralPixelMap& map);
    // Makes the image ready for copy: keeps a compatible format (else takes the first
    // compatible one) and replaces a null image or one of another size or format. False,
    // with the image unchanged, when the map's type has no compatible format.
    static bool prepare_image(const ZGeneralPixelMap& map, QImage& image);
    // An image over the map's own BGRA8 pixels (the map's stride as bytes per line; valid
    // while the map lives), Format_ARGB32 with alpha else Format_RGB32. BGRA16 gives a
    // deep copy of its 8-bit conversion; other types a null image.
    static QImage wrap_as_qimage(const ZGeneralPixelMap& map, bool with_alpha);
    // The alpha byte of each pixel of an ARGB32 image of the grey map's size (rows turned
    // as by copy) from the grey sample, scaled by the opacity and inverted on request.
    static void set_alpha(const ZGeneralPixelMap& grey, QImage& image, double opacity, bool invert,
                          const ZIntRect& rect);
    // B, G, R of every pixel of an ARGB32 image become the colour's; alpha is kept.
    static void fill_rgb(QImage& image, const QColor& colour);
    // The image in the format, as QImage::convertToFormat gives it, converted on the calling
    // thread alone (metadata kept; the image itself when it has the format already; a null
    // image for a null image and for the formats with a colour table, Mono, MonoLSB and
    // Indexed8). Qt converts an image of 128 KiB or more in parts on its global thread pool
    // and waits for them on a semaphore on the caller's stack; the pool thread that releases
    // it last may still be writing to it after the wait has returned, clearing a bit of
    // whatever the caller's stack holds there by then (a canary: "stack smashing
    // detected"). Converted here in bands of at most 64 KiB, which Qt converts on the
    // calling thread.
    static QImage converted(const QImage& image, QImage::Format format);
    // Reads an image file into an image (grey expanded to colour, 16 bits reduced to 8),
    // converted from sRGB to the display; a null image when nothing could be read. The
    // reader's exceptions (an unsupported file type) pass through.
    static QImage read_image(const ZFilePath& path);

    // A pixel map that views, without owning, the pixels of the image (through its writable
    // access, so a shared image is detached first). Format_Grayscale8 and Format_Alpha8 give
    // type 0, Format_ARGB32 and Format_RGB32 type 3; any other format gives an empty map.
    static ZGeneralPixelMap view_of(QImage& image);
    // The same over the rectangle's intersection with the image (the whole image for a
    // null rectangle); an empty intersection gives an empty map.
    static ZGeneralPixelMap view_of(QImage& image, const QRect& rect);

    // The colour profile of the display. No display profile is read on this platform: the
    // result is a shared default (empty) profile, which stands for sRGB.
    static std::shared_ptr<ZICC> load_monitor_profile();
};
