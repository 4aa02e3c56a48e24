/*
 * Maps just the corner point through the view and leaves the painter's transform alone, so the
 * picture's size does not follow the zoom.
 */
#include "AuthoringTools/Torvane/Draw/VQImageRegionDraw.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

void VQImageRegionDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!visible || image == nullptr)
        return;
    const QPointF corner = view.map(position);
    painter.save();
    const QPainter::CompositionMode previous = painter.compositionMode();
    // Blends by alpha whatever mode the painter arrived with, so transparent pixels leave the
    // background visible.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(corner, *image);
    painter.setCompositionMode(previous);
    painter.restore();
}
