/*
 * Moves pixels between bottom-up pixel maps and top-down QImages, by copying, by wrapping memory
 * or by viewing it. The format tables at the top decide which pairs go together, and copying,
 * image preparation and viewing rest on them. Copying and alpha setting clip their rectangle with
 * the same helper and turn the rows, while wraps and views keep the stored order. File reading
 * chains the pieces: decode, reduce to 8-bit colour, copy into an image, then colour-convert that
 * image. Nothing is kept between calls, so the lifetime of shared pixels is the caller's concern.
 */
#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The 8-bit pixel type that a QImage format maps to, or -1.
int pixel_type_of(QImage::Format format)
{
    // Yields 8-bit types alone, since a view must describe the bytes as they lie in the image. The
    // negative result is what view_of tests before it touches the pixels.
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return ZGeneralPixelMap::Alpha8;
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        return ZGeneralPixelMap::BGRA8;
    default:
        return -1;
    }
}

// True when the map's type and the image's format form a compatible pair.
bool compatible(int type, QImage::Format format)
{
    const bool grey_format = format == QImage::Format_Grayscale8 || format == QImage::Format_Alpha8;
    const bool colour_format = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32;
    switch (type) {
    case ZGeneralPixelMap::Alpha8:
    case ZGeneralPixelMap::Alpha16:
        return grey_format;
    case ZGeneralPixelMap::BGRA8:
    case ZGeneralPixelMap::BGRA16:
        return colour_format;
    default:
        return false;
    }
}

// The first compatible format of a type, or Format_Invalid.
QImage::Format first_format(int type)
{
    // What is chosen here must also pass compatible() for the same type, or copy would reject an
    // image that prepare_image had just made.
    switch (type) {
    case ZGeneralPixelMap::Alpha8:
    case ZGeneralPixelMap::Alpha16:
        return QImage::Format_Grayscale8;
    case ZGeneralPixelMap::BGRA8:
    case ZGeneralPixelMap::BGRA16:
        return QImage::Format_ARGB32;
    default:
        return QImage::Format_Invalid;
    }
}

// The rectangle of the map that an operation covers: all of it for an empty rectangle,
// else the rectangle's intersection with the map; false when nothing is left.
bool covered_rect(int width, int height, const ZIntRect& rect, ZIntRect& out)
{
    // Clipping can leave right at or below left, which the return test catches. For a map 8 wide,
    // left -5 and right 10 become 0 and 8, while left 9 and right 12 become 9 and 8: nothing to
    // do.
    out = rect.is_empty() ? ZIntRect(0, 0, width, height)
                          : ZIntRect(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
                                     std::min(rect.bottom, height));
    return out.right > out.left && out.bottom > out.top;
}

}  // namespace

void ZQImageFuncs::copy(const ZGeneralPixelMap& map, QImage& image, const ZIntRect& rect)
{
    // The sizes must match exactly because the rectangle is clipped against the map alone and then
    // used to address the image.
    if (map.width != image.width() || map.height != image.height() || !compatible(map.type, image.format()) ||
        !map.has_pixels()) {
        report_program_error("ZQImageFuncs::copy() called with incompatible images", "ZQImageFuncs", 110);
        return;
    }
    ZIntRect r;
    if (!covered_rect(map.width, map.height, rect, r))
        return;
    const int n = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* out = image.scanLine(map.height - 1 - y);
        const uint8_t* in = map.row(y) + static_cast<ptrdiff_t>(r.left) * map.bytes_per_pixel;
        switch (map.type) {
        case ZGeneralPixelMap::Alpha8:
            std::memcpy(out + r.left, in, static_cast<size_t>(n));
            break;
        case ZGeneralPixelMap::BGRA8:
            std::memcpy(out + 4 * static_cast<ptrdiff_t>(r.left), in, 4 * static_cast<size_t>(n));
            break;
        case ZGeneralPixelMap::Alpha16:
            // The high byte of a little-endian sample is its second one, so 0x12FF is stored as FF
            // 12 and gives 0x12. The low byte is cut off, not rounded.
            for (int i = 0; i < n; ++i)
                out[r.left + i] = in[2 * i + 1];
            break;
        default:  // BGRA16: the high byte of each sample
            for (int i = 0; i < 4 * n; ++i)
                out[4 * r.left + i] = in[2 * i + 1];
            break;
        }
    }
}

QImage ZQImageFuncs::to_qimage(const ZGeneralPixelMap& map)
{
    QImage image;
    if (map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16)
        image = QImage(map.width, map.height, QImage::Format_RGB32);
    else if (map.type == ZGeneralPixelMap::Alpha8 || map.type == ZGeneralPixelMap::Alpha16)
        image = QImage(map.width, map.height, QImage::Format_Grayscale8);
    else
        return QImage();
    if (map.has_pixels() && !image.isNull())
        copy(map, image, ZIntRect());
    return image;
}

bool ZQImageFuncs::prepare_image(const ZGeneralPixelMap& map, QImage& image)
{
    // A null image has Format_Invalid, which is compatible with nothing, so it takes the first
    // format of the type.
    const QImage::Format format = compatible(map.type, image.format()) ? image.format() : first_format(map.type);
    if (format == QImage::Format_Invalid)
        return false;
    // A replacement image starts with undefined pixels, and a kept one still shows its old
    // picture, so the caller has to fill it before use.
    if (image.isNull() || image.format() != format || image.width() != map.width || image.height() != map.height)
        image = QImage(map.width, map.height, format);
    return true;
}

QImage ZQImageFuncs::wrap_as_qimage(const ZGeneralPixelMap& map, bool with_alpha)
{
    const QImage::Format format = with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (!map.has_pixels())
        return QImage();
    if (map.type == ZGeneralPixelMap::BGRA8)
        return QImage(map.data, map.width, map.height, map.stride, format);
    if (map.type == ZGeneralPixelMap::BGRA16) {
        // The 8-bit map is local and its pixels go with it on return. The copy() gives the result
        // its own memory; without it the image would point at freed pixels.
        const ZGeneralPixelMap eight(map, ZGeneralPixelMap::BGRA8);
        return QImage(eight.data, eight.width, eight.height, eight.stride, format).copy();
    }
    return QImage();
}

void ZQImageFuncs::set_alpha(const ZGeneralPixelMap& grey, QImage& image, double opacity, bool invert,
                             const ZIntRect& rect)
{
    if (image.format() != QImage::Format_ARGB32 || !grey.is_grey() || grey.width != image.width() ||
        grey.height != image.height() || !grey.has_pixels())
        return;
    ZIntRect r;
    if (!covered_rect(grey.width, grey.height, rect, r))
        return;
    // A negative opacity wraps to a large unsigned value, which counts as full.
    const uint32_t g = static_cast<uint32_t>(round_half_down(256 * opacity));
    // Opacity 1 gives g = 256, which skips the scaling and passes samples through unchanged; g = 0
    // leaves alpha at 0 even when inverting.
    const bool wide = grey.type == ZGeneralPixelMap::Alpha16;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* out = image.scanLine(grey.height - 1 - y);
        for (int x = r.left; x < r.right; ++x) {
            uint32_t a = 0;
            if (wide) {
                uint16_t s;
                // memcpy reads the sample from a byte pointer without relying on its alignment.
                std::memcpy(&s, grey.row(y) + 2 * x, 2);
                // Flipping the high byte equals inverting all 16 bits and then taking the high
                // byte. Below full opacity the product stays within 32 bits, as g is at most 255:
                // sample 32768 with g = 128 gives 4194304, shifted by 16 to 64.
                if (g > 255)
                    a = invert ? (uint32_t(s >> 8) ^ 255u) : uint32_t(s >> 8);
                else if (g > 0)
                    a = ((invert ? 65535u - s : uint32_t(s)) * g) >> 16;
            } else {
                const uint32_t s = grey.row(y)[x];
                // Inversion comes before scaling. With g = 128, sample 200 gives 100, and inverted
                // it is 55, giving 27.
                if (g > 255)
                    a = invert ? 255 - s : s;
                else if (g > 0)
                    a = ((invert ? 255 - s : s) * g) >> 8;
            }
            out[4 * x + 3] = static_cast<uint8_t>(a);
        }
    }
}

QImage ZQImageFuncs::converted(const QImage& image, QImage::Format format)
{
    // Formats with a colour table can't be assembled from bands: a band could get a table of its
    // own, and only pixel bytes are taken over below.
    if (image.isNull() || format == QImage::Format_Invalid || format == QImage::Format_Mono ||
        format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8)
        return QImage();
    if (image.format() == format)
        return image;
    QImage result(image.size(), format);
    if (result.isNull())
        return QImage();
    // Qt hands a conversion to its thread pool once the source holds two blocks of 64 KiB:
    // each band holds at most one (of the source and of the result), a single row at least.
    constexpr qsizetype band_bytes = qsizetype(1) << 16;
    // The wider of the two line sizes sets the band height, so neither side exceeds the limit
    // unless a single row does. Lines of 16000 bytes give bands of 4 rows; lines of 80000 bytes
    // divide to 0 and are raised to 1.
    const qsizetype widest = std::max(image.bytesPerLine(), result.bytesPerLine());
    const int band_rows = int(std::clamp<qsizetype>(band_bytes / widest, 1, image.height()));
    const QVector<QRgb> colours = image.colorTable();
    for (int top = 0; top < image.height(); top += band_rows) {
        const int rows = std::min(band_rows, image.height() - top);
        // A read-only view of the source's rows.
        QImage band(image.constScanLine(top), image.width(), rows, image.bytesPerLine(), image.format());
        // An image built over raw memory has no colour table, so indexed source pixels would lose
        // their colours without this.
        if (!colours.isEmpty())
            band.setColorTable(colours);
        const QImage done = band.convertToFormat(format);
        const size_t row_bytes = size_t(std::min(done.bytesPerLine(), result.bytesPerLine()));
        for (int y = 0; y < rows; ++y)
            std::memcpy(result.scanLine(top + y), done.constScanLine(y), row_bytes);
    }
    // The bands are built from bare pixels, so resolution, offset and texts have to be carried
    // over from the source separately.
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    result.setOffset(image.offset());
    for (const QString& key : image.textKeys())
        result.setText(key, image.text(key));
    return result;
}

void ZQImageFuncs::fill_rgb(QImage& image, const QColor& colour)
{
    if (image.format() != QImage::Format_ARGB32)
        return;
    const uint8_t b = static_cast<uint8_t>(colour.blue()), g = static_cast<uint8_t>(colour.green()),
                  r = static_cast<uint8_t>(colour.red());
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

QImage ZQImageFuncs::read_image(const ZFilePath& path)
{
    ZImageReader reader(path);
    std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
    if (map == nullptr || !map->has_pixels())
        return QImage();
    // Colour comes first so that to_qimage picks its four-byte format; a grey map would come out
    // as Format_Grayscale8.
    map->convert_to_colour();
    map->convert_to_8bit();
    QImage image = to_qimage(*map);
    convert_qimage_default_to_display(image);
    return image;
}

ZGeneralPixelMap ZQImageFuncs::view_of(QImage& image)
{
    return view_of(image, QRect());
}

ZGeneralPixelMap ZQImageFuncs::view_of(QImage& image, const QRect& rect)
{
    const int type = pixel_type_of(image.format());
    if (type < 0 || image.isNull())
        return ZGeneralPixelMap();
    // Only a null rectangle means the whole image. One that lies outside it intersects to nothing
    // and gives an empty map, and one starting at column 90 with width 20 keeps 10 columns of an
    // image 100 wide.
    const QRect area = rect.isNull() ? image.rect() : rect.intersected(image.rect());
    if (area.isEmpty())
        return ZGeneralPixelMap();
    const int bytes_per_line = static_cast<int>(image.bytesPerLine());
    // bits() detaches a shared image, so writes through the view reach this image alone. The
    // pointer holds only while the image keeps this pixel memory: the view must not outlive it or
    // be used after it is reassigned.
    uint8_t* bits = image.bits();
    const int bytes_per_pixel = type == ZGeneralPixelMap::BGRA8 ? 4 : 1;
    // The view keeps the full line length as its stride, so stepping a row skips the columns
    // outside the area. With 400 bytes per line, top 2 and left 3 in BGRA8 start at byte 812.
    uint8_t* first = bits + static_cast<ptrdiff_t>(area.top()) * bytes_per_line +
                     static_cast<ptrdiff_t>(area.left()) * bytes_per_pixel;
    return ZGeneralPixelMap(area.width(), area.height(), type, bytes_per_line, first, false);
}

std::shared_ptr<ZICC> ZQImageFuncs::load_monitor_profile()
{
    return make_empty_profile();
}
