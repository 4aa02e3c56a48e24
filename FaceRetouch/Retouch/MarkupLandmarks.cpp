/*
 * Turns named markup points into an indexed landmark list and, on request, measures the face's
 * tilted bounding box in the same pass. Each point found is scaled, stored flipped, and separately
 * turned upright to grow the box. The list keeps its length whatever is missing, so an index means
 * the same landmark in each result.
 */
#include "FaceRetouch/Retouch/MarkupLandmarks.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/Markup/MarkupData.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

constexpr int LANDMARK_COUNT = 51;
// Every pose: each landmark has a markup point.
constexpr int ANY_POSE = 255;

} // namespace

VPoint2DVec& markup_landmarks(VPoint2DVec& out, const MarkupData& markup, double height, double scale, VRect* rect)
{
    out.clear();
    out.resize(LANDMARK_COUNT);
    const double angle = markup.inq_roll_angle();
    const double c = std::cos(-angle);
    const double s = std::sin(-angle);
    double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
    bool first = true;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const char* name = OrvixFaceLib::face_landmark_markup_name(i, ANY_POSE);
        const MarkupPoint* point = name ? markup.find_point(ZString(name)) : nullptr;
        if (!point)
            continue;
        const double x = point->inq_position().x * scale;
        const double y = point->inq_position().y * scale;
        // The box below is measured on the unflipped x and y, so only its centre needs flipping at
        // the end.
        out[i] = VPoint2D(x, y).inq_flipped_y(height);
        // The face's own frame: the point turned by minus the roll.
        const double rx = c * x - s * y;
        // With a roll of 90 degrees c is 0 and s is -1, so (0, 10) becomes (10, 0).
        const double ry = s * x + c * y;
        // The first point found sets all four limits, since growing from the initial zeros would
        // pull the origin into the box. With no point found the box has zero size.
        if (first) {
            min_x = max_x = rx;
            min_y = max_y = ry;
            first = false;
        } else {
            min_x = std::min(min_x, rx);
            max_x = std::max(max_x, rx);
            min_y = std::min(min_y, ry);
            max_y = std::max(max_y, ry);
        }
    }
    if (rect) {
        // The box's middle turned back by the roll, then flipped.
        const double mx = (min_x + max_x) / 2;
        const double my = (min_y + max_y) / 2;
        const double cx = std::cos(angle) * mx - std::sin(angle) * my;
        const double cy = std::sin(angle) * mx + std::cos(angle) * my;
        *rect = VRect(VPoint2D(cx, height - cy), max_x - min_x, max_y - min_y, angle);
    }
    return out;
}

VPoint2DVec markup_landmarks_49(const MarkupData& markup, double height)
{
    VPoint2DVec out;
    markup_landmarks(out, markup, height, 1.0, nullptr);
    // Drops entries 49 and 50; the others keep their index.
    out.resize(49);
    return out;
}
