#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <QImage>
#include <QRect>

#include "Utility/Colour/ZICC.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The 8-bit pixel type that a QImage format maps to, or -1.
int pixel_type_of(QImage::Format format)
{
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

}  // namespace

ZGeneralPixelMap ZQImageFuncs::view_of(QImage& image)
{
    return view_of(image, QRect());
}

ZGeneralPixelMap ZQImageFuncs::view_of(QImage& image, const QRect& rect)
{
    const int type = pixel_type_of(image.format());
    if (type < 0 || image.isNull())
        return ZGeneralPixelMap();
    const QRect area = rect.isNull() ? image.rect() : rect.intersected(image.rect());
    if (area.isEmpty())
        return ZGeneralPixelMap();
    const int bytes_per_line = static_cast<int>(image.bytesPerLine());
    uint8_t* bits = image.bits();
    const int bytes_per_pixel = type == ZGeneralPixelMap::BGRA8 ? 4 : 1;
    uint8_t* first = bits + static_cast<ptrdiff_t>(area.top()) * bytes_per_line +
                     static_cast<ptrdiff_t>(area.left()) * bytes_per_pixel;
    return ZGeneralPixelMap(area.width(), area.height(), type, bytes_per_line, first, false);
}

std::shared_ptr<ZICC> ZQImageFuncs::load_monitor_profile()
{
    return make_empty_profile();
}
