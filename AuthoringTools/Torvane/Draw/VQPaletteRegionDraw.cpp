/*
 * Turns a region of bytes into a coloured pixmap when the region is set, so that painting is just
 * one pixmap draw. Both forms of set_region prepare a 256-entry colour table, one entry for each
 * byte value, and pass it to build, which also takes the position from the region. Later changes
 * to the region's bytes do not show until it is set again.
 */
#include "AuthoringTools/Torvane/Draw/VQPaletteRegionDraw.h"

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;

VQPaletteRegionDraw::VQPaletteRegionDraw(const VCharCompressedArray& region, const QList<QColor>& palette)
{
    pickable = false;
    set_region(region, palette);
}

VQPaletteRegionDraw::VQPaletteRegionDraw(const VCharCompressedArray& region, const QColor& colour,
                                         unsigned char max_alpha)
{
    pickable = false;
    set_region(region, colour, max_alpha);
}

void VQPaletteRegionDraw::set_region(const VCharCompressedArray& region, const QList<QColor>& palette)
{
    build(region, palette_table(palette));
}

void VQPaletteRegionDraw::set_region(const VCharCompressedArray& region, const QColor& colour,
                                     unsigned char max_alpha)
{
    build(region, ramp_table(colour, max_alpha));
}

void VQPaletteRegionDraw::set_position_from(const VCharCompressedArray& region)
{
    const VPoint2D corner = region.inq_roi_top_left();
    position = QPointF(corner.x, corner.y);
}

void VQPaletteRegionDraw::set_image(const QImage& image)
{
    // Replaces the pixels only; the position stays as it was, so a caller with a new place must
    // set that too.
    pixmap = QPixmap::fromImage(image);
}

QVector<QRgb> VQPaletteRegionDraw::palette_table(const QList<QColor>& palette)
{
    // Entries beyond the palette stay fully transparent: with three colours, bytes 0 to 2 are
    // painted and 3 to 255 leave the background visible. Colours past the 256th are ignored, as no
    // byte can select them.
    QVector<QRgb> table(256, qRgba(0, 0, 0, 0));
    const int n = std::min(256, static_cast<int>(palette.size()));
    for (int i = 0; i < n; ++i)
        table[i] = palette[i].rgba();
    return table;
}

QVector<QRgb> VQPaletteRegionDraw::ramp_table(const QColor& colour, unsigned char max_alpha)
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        // Byte 0 is transparent and byte 255 gets max_alpha; with max_alpha 200, byte 128 gives
        // 100.39 and so 100. The alpha of the colour itself is not used.
        const int alpha = static_cast<int>(std::trunc(std::min(max_alpha * i / 255.0, 255.0)));
        table[i] = qRgba(colour.red(), colour.green(), colour.blue(), alpha);
    }
    return table;
}

void VQPaletteRegionDraw::build(const VCharCompressedArray& region, const QVector<QRgb>& table)
{
    set_position_from(region);
    // The cropped bytes' first layer, one row after another: an indexed image as it stands.
    const VImage& data = region.inq_cropped_data();
    const int cols = data.inq_no_cols();
    const int rows = data.inq_no_rows();
    if (cols <= 0 || rows <= 0 || data.inq_no_layers() < 1) {
        // An empty region drops the previous pixmap, so paint draws nothing instead of old content
        // at the new position.
        pixmap = QPixmap();
        return;
    }
    // The row stride is passed as cols because QImage would otherwise expect rows padded to four
    // bytes, and a width such as 5 would come out skewed.
    QImage wrapped(data.inq_ptr(0, 0), cols, rows, cols, QImage::Format_Indexed8);
    wrapped.setColorTable(table);
    // The pixmap gets its own converted pixels, so the region need not outlive this call.
    pixmap = QPixmap::fromImage(wrapped);
}

void VQPaletteRegionDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!visible || pixmap.isNull())
        return;
    begin_paint(painter, view);
    const QPainter::CompositionMode previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Drawn under the view transform, so each region byte covers one image unit and scales with
    // the zoom.
    painter.drawPixmap(position, pixmap);
    painter.setCompositionMode(previous);
    end_paint(painter);
}
