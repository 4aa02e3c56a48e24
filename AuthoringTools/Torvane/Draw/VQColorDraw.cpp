/*
 * Paints a rectangle of the attached canvas's size, and nothing while no canvas is attached.
 */
#include "AuthoringTools/Torvane/Draw/VQColorDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>

void VQColorDraw::paint(QPainter& painter, const QTransform&)
{
    if (canvas == nullptr)
        return;
    painter.fillRect(QRect(0, 0, canvas->width(), canvas->height()), colour);
}
