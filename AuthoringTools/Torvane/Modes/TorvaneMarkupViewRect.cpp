#include "AuthoringTools/Torvane/Modes/TorvaneMarkupViewRect.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <algorithm>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The centre along one side: the view's span moved inside the picture's when it fits,
// else centred on it.
double centre_on(double centre, double span, double low, double high)
{
    if (span >= high - low)
        return (low + high) / 2.0;
    return std::clamp(centre, low + span / 2.0, high - span / 2.0);
}

} // namespace

VRect markup_view_rect(const VRect& part, double margin_factor, const VRect& picture, const VQCanvas* canvas)
{
    if (part.is_empty())
        return VRect();
    VRect target = part.inq_scaled_size(margin_factor);
    const bool on_picture = !picture.is_empty();
    if (on_picture) {
        const VRect inside = part.inq_intersection(picture);
        const bool mostly_on = inside.width * inside.height >= 0.5 * part.width * part.height;
        target = mostly_on ? target.inq_intersection(picture) : picture;
        if (target.is_empty())
            target = picture;
    }
    if (canvas != nullptr && canvas->width() > 0 && canvas->height() > 0) {
        target = canvas->inq_view_rect_fitting(target);
        // A small part of a small photograph is not blown up until it is a blur: the view
        // shows the part with its surroundings at no more than the largest zoom.
        const double least_width = canvas->width() / markup_view_max_zoom;
        if (target.width < least_width) {
            const double grow = least_width / target.width;
            target = VRect(target.centre, target.width * grow, target.height * grow, 0.0);
        }
    }
    if (on_picture) {
        target.centre = VPoint2D(centre_on(target.centre.x, target.width, picture.inq_leftmost(), picture.inq_rightmost()),
                                 centre_on(target.centre.y, target.height, picture.inq_topmost(), picture.inq_bottommost()));
    }
    return target;
}
