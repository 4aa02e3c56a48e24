#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QPointF>

class QImage;

// Draws a picture (not owned) at its own pixel size with its top-left corner at an
// image point: a small preview patch that follows zoom and pan without being scaled.
// Never picked.
class VQImageRegionDraw : public VQDraw
{
public:
    VQImageRegionDraw(const QImage* image_in, const QPointF& position_in) : image(image_in), position(position_in)
    {
        pickable = false;
    }

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 26; }

    const QImage* image = nullptr;
    QPointF position;
};
