#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The joints an edit may move: shoulders, elbows, wrists, hips, knees, ankles.
const int limb_joints[] = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};

} // namespace

TorvaneDrawSkeletonEdit::TorvaneDrawSkeletonEdit()
{
    // The markup's "drag ... to the correct position" prompts and its chest/back names do
    // not apply to reshaping.
    markup_prompts = false;
}

TorvaneDrawSkeletonEdit::~TorvaneDrawSkeletonEdit() = default;

double TorvaneDrawSkeletonEdit::inq_pick_distance(const QPointF& point)
{
    // The markup drawer's answer for no skeleton or a passive drawer.
    const double markup_distance = TorvaneDrawSkeleton::inq_pick_distance(point);
    if (!interactive || markup_distance == std::numeric_limits<double>::max())
        return markup_distance;
    active_joint = -1;
    double best = std::numeric_limits<double>::max();
    for (int j : limb_joints) {
        const OrvixVisionLib::VPoint2D p = inq_joint_position(j);
        if (!p.valid)
            continue;
        const double d = std::max(0.0, std::hypot(point.x() - p.x, point.y() - p.y) - inq_full_radius(j));
        if (d < best) {
            best = d;
            active_joint = j;
        }
    }
    return best;
}
