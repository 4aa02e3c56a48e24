/*
 * Paints in two stages: border bands around the place where the picture will land, then the
 * picture itself through the same transform. The bands are measured from the picture's bounding
 * box in widget pixels, so they meet its edges exactly while the view only scales and shifts.
 * Without a canvas there is no widget size to fill, and nothing is drawn.
 */
#include "AuthoringTools/Torvane/Draw/VQImageDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

void VQImageDraw::paint(QPainter& painter, const QTransform& view)
{
    if (image == nullptr || canvas == nullptr)
        return;

    const double ratio = image->devicePixelRatio();
    const double logical_width = image->width() / ratio;
    const double logical_height = image->height() / ratio;
    const QRectF widget(0.0, 0.0, canvas->width(), canvas->height());
    QTransform transform = view;
    if (centred)
        transform = QTransform::fromTranslate((widget.width() - logical_width) * 0.5,
                                              (widget.height() - logical_height) * 0.5);

    const QRectF covered = transform.mapRect(QRectF(0.0, 0.0, logical_width, logical_height));
    if (!covered.contains(widget)) {
        // With antialiasing on, a band ending at a fractional pixel would get a half-blended edge;
        // the caller's hint is put back afterwards.
        const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QBrush brush(border_colour, Qt::SolidPattern);
        double band_top = widget.top();
        double band_bottom = widget.bottom();
        // The top and bottom bands take the full width and the side bands only the height left
        // between them, so a translucent border colour is not laid twice in the corners. With a
        // widget 100 high and a picture covering 20 to 70, the side bands run from 20 to 70.
        if (covered.top() > widget.top()) {
            QRectF band = widget;
            band.setBottom(covered.top());
            painter.fillRect(band, brush);
            band_top = covered.top();
        }
        if (widget.bottom() > covered.bottom()) {
            QRectF band = widget;
            band.setTop(covered.bottom());
            painter.fillRect(band, brush);
            band_bottom = covered.bottom();
        }
        if (covered.left() > widget.left())
            painter.fillRect(QRectF(QPointF(widget.left(), band_top), QPointF(covered.left(), band_bottom)), brush);
        if (widget.right() > covered.right())
            painter.fillRect(QRectF(QPointF(covered.right(), band_top), QPointF(widget.right(), band_bottom)), brush);
        painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    }

    begin_paint(painter, transform);
    painter.drawImage(QPointF(0.0, 0.0), *image);
    end_paint(painter);
}
