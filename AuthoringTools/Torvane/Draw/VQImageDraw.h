#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>

class QImage;

// Draws a picture (not owned) in image coordinates and fills the parts of the widget
// that it does not cover with a border colour; or, when centred, shows it at its own
// logical size in the middle of the widget whatever the view. A picture with a device
// pixel ratio r covers its pixel size / r.
class VQImageDraw : public VQDraw
{
public:
    VQImageDraw(const QImage* image_in, const QColor& border_colour_in, bool centred_in)
        : image(image_in), border_colour(border_colour_in), centred(centred_in)
    {
    }

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 7; }

    const QImage* image = nullptr;
    QColor border_colour;
    bool centred = false;
};
