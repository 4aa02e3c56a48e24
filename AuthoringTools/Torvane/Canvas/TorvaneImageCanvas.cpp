#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace {

// The 256 grey entries of a one-channel picture: entry i is (i, i, i).
const QVector<QRgb>& grey_colour_table()
{
    static const QVector<QRgb> table = [] {
        QVector<QRgb> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = qRgb(i, i, i);
        return t;
    }();
    return table;
}

// The AND of the alpha bytes (the fourth of each pixel) of `pixels` packed 4-byte
// pixels, four pixels at a time.
unsigned alpha_of_all(const uchar* row, int pixels)
{
    __m128i all = _mm_set1_epi32(-1);
    int i = 0;
    for (; i + 4 <= pixels; i += 4)
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * std::ptrdiff_t(i))));
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    std::uint32_t word = lanes[0] & lanes[1] & lanes[2] & lanes[3];
    for (; i < pixels; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + 4 * std::ptrdiff_t(i), 4);
        word &= pixel;
    }
    return word >> 24;
}

} // namespace

TorvaneImageCanvas::TorvaneImageCanvas(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setFlag(QQuickItem::ItemAcceptsInputMethod, true);
    setFiltersChildMouseEvents(true);
    setOpaquePainting(true);
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
}

TorvaneImageCanvas::~TorvaneImageCanvas() = default;

void TorvaneImageCanvas::set_image(const ZGeneralPixelMap* map, double device_pixel_ratio)
{
    if (map == nullptr || !map->has_pixels())
        return;
    const int type = map->type;
    const bool grey = type == ZGeneralPixelMap::Alpha8 || type == ZGeneralPixelMap::Alpha16;
    const bool colour = type == ZGeneralPixelMap::BGRA8 || type == ZGeneralPixelMap::BGRA16 ||
                        type == ZGeneralPixelMap::BGRX8;
    // Packed and 32/64-bit maps are never display maps; the picture stays.
    if (!grey && !colour)
        return;
    const bool high_byte = type == ZGeneralPixelMap::BGRA16 || type == ZGeneralPixelMap::Alpha16;
    const QImage::Format format = grey ? QImage::Format_Indexed8 : QImage::Format_ARGB32;

    // The pixmap shares the picture's memory. Letting it go first leaves the picture the
    // only owner, so that the next one is written into the same memory without a copy
    // or a fresh allocation (this runs on every view change).
    pixmap = QPixmap();
    if (picture.size() != QSize(map->width, map->height) || picture.depth() != (grey ? 8 : 32))
        picture = QImage(map->width, map->height, format);
    else
        picture.reinterpretAsFormat(format);
    if (picture.isNull())
        return;

    // Row 0 of a pixel map is the bottom row of the picture: rows are turned top to
    // bottom. Of 16-bit (little-endian) samples the high byte, the second of each pair,
    // is kept.
    const int row_bytes = grey ? map->width : 4 * map->width;
    const int height = map->height;
    const auto source_row = [map, height](int y) { return map->row(height - 1 - y); };
    uchar* const bits = picture.bits();
    const std::ptrdiff_t line_bytes = picture.bytesPerLine();
    // Whether every alpha byte is 0xff, over all rows; rows are independent, so large
    // pictures are turned over on the OpenMP workers.
    unsigned all_alpha = 0xff;
    const long long pixels = static_cast<long long>(map->width) * height;
#pragma omp parallel for schedule(static) reduction(& : all_alpha) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = source_row(y);
        uchar* destination = bits + y * line_bytes;
        if (high_byte) {
            for (int i = 0; i < row_bytes; ++i)
                destination[i] = source[2 * i + 1];
        } else {
            std::memcpy(destination, source, static_cast<size_t>(row_bytes));
        }
        if (type == ZGeneralPixelMap::BGRX8) {
            // Byte 3 is no channel: shown opaque.
            for (int i = 3; i < row_bytes; i += 4)
                destination[i] = 0xff;
        } else if (colour) {
            all_alpha &= alpha_of_all(destination, row_bytes / 4);
        }
    }
    const bool opaque = all_alpha == 0xff;
    if (grey)
        picture.setColorTable(grey_colour_table());
    else if (opaque)
        // An opaque picture is shown as it is; the pixmap then takes its memory without
        // converting every pixel to the premultiplied form.
        picture.reinterpretAsFormat(QImage::Format_RGB32);
    else
        // The pixmap would convert it to the premultiplied form on Qt's thread pool, whose
        // last thread may still write into this thread's stack after the conversion has
        // returned: converted here on this thread instead.
        picture = ZQImageFuncs::converted(picture, QImage::Format_ARGB32_Premultiplied);
    pixmap = QPixmap::fromImage(picture);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    ++picture_serial;
}

void TorvaneImageCanvas::clear_image()
{
    pixmap = QPixmap();
    picture = QImage();
    ++picture_serial;
    update();
}

void TorvaneImageCanvas::update_if_active(const QRect& rect)
{
    TorvaneModeBase* mode = main ? main->inq_main_mode() : nullptr;
    if (mode == nullptr || !mode->inq_active())
        return;
    if (shown_key() == painted_key)
        return;
    update(rect);
}

qint64 TorvaneImageCanvas::shown_key() const
{
    if (main == nullptr ||
        !place_shown(main, this == main->inq_left_image_canvas(), this == main->inq_right_image_canvas()) ||
        pixmap.isNull())
        return 0;
    return picture_serial;
}

void TorvaneImageCanvas::set_receive_mouse_events(bool receive_events)
{
    receive_mouse_events = receive_events;
}

bool TorvaneImageCanvas::place_shown(const TorvaneMain* main_object, bool left_place, bool right_place)
{
    const TorvaneCanvasViewManager* view_manager = main_object ? main_object->inq_view_manager() : nullptr;
    if (view_manager == nullptr)
        return true;
    const OrvixVisionLib::VString& visibility = view_manager->inq_canvas_visibility();
    if (left_place)
        return visibility != "RIGHT_CANVAS_ONLY";
    if (right_place)
        return visibility != "LEFT_CANVAS_ONLY";
    return true;
}

void TorvaneImageCanvas::paint(QPainter* painter)
{
    ++paints;
    painted_key = shown_key();
    if (main == nullptr ||
        !place_shown(main, this == main->inq_left_image_canvas(), this == main->inq_right_image_canvas()))
        return;
    const QPainter::CompositionMode saved_mode = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawPixmap(QPointF(0.0, 0.0), pixmap);
    painter->setCompositionMode(saved_mode);
}

void TorvaneImageCanvas::mousePressEvent(QMouseEvent* event)
{
    // Only presses that the overlay above ignores end here (neither the left nor the right
    // button): in an editing mode such a press stops its running before/after animation.
    TorvaneModeBase* mode = main ? main->inq_main_mode() : nullptr;
    auto* edit_mode = receive_mouse_events && mode != nullptr && TorvaneSectionRegistry::is_section_mode(mode->inq_name())
                          ? qobject_cast<TorvaneModeEditBase*>(mode)
                          : nullptr;
    if (edit_mode != nullptr) {
        if (edit_mode->inq_animating())
            edit_mode->stop_animation();
    }
    // The press goes on to the items below.
    event->ignore();
}
