#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>

// Fills the whole canvas widget with one colour, whatever the view; the empty canvas
// is shown in dark grey with it. Not pickable by distance.
class VQColorDraw : public VQDraw
{
public:
    explicit VQColorDraw(const QColor& colour_in) : colour(colour_in) {}

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 3; }

    QColor colour;
};
