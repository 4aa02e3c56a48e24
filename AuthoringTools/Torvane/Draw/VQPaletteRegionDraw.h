#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRgb>
#include <QVector>

class QImage;

namespace OrvixVisionLib {
class VCharCompressedArray;
}

// Shows a finished brush region over the photograph: the compressed 8-bit mask's cropped
// bytes turned into a pixmap through a colour table (a given palette, or one colour
// with an opacity ramp) and drawn at the region's place in image coordinates, so it
// follows zoom and pan. Never picked; no hover or drag.
class VQPaletteRegionDraw : public VQDraw
{
public:
    VQPaletteRegionDraw(const OrvixVisionLib::VCharCompressedArray& region, const QList<QColor>& palette);
    VQPaletteRegionDraw(const OrvixVisionLib::VCharCompressedArray& region, const QColor& colour,
                        unsigned char max_alpha);

    void set_region(const OrvixVisionLib::VCharCompressedArray& region, const QList<QColor>& palette);
    void set_region(const OrvixVisionLib::VCharCompressedArray& region, const QColor& colour,
                    unsigned char max_alpha);
    // Moves the pixmap to the region's top-left corner.
    void set_position_from(const OrvixVisionLib::VCharCompressedArray& region);
    void set_image(const QImage& image);
    const QPixmap& inq_pixmap() const { return pixmap; }
    QPointF inq_position() const { return position; }

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 23; }

    // The 256 colours of a palette: its colours in order (at most 256), then transparent
    // black.
    static QVector<QRgb> palette_table(const QList<QColor>& palette);
    // The opacity ramp: entry i is the colour at alpha trunc(min(max_alpha x i / 255, 255)),
    // so entry 0 is transparent.
    static QVector<QRgb> ramp_table(const QColor& colour, unsigned char max_alpha);

private:
    void build(const OrvixVisionLib::VCharCompressedArray& region, const QVector<QRgb>& table);

    QPixmap pixmap;
    QPointF position;
};
