#pragma once

// Shared by the body-engine harnesses: what a reader handed on is checked for
// values that are not finite, which count as findings.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "FuzzSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"

namespace fuzz_support {

inline void require_finite(const OrvixVisionLib::VPoint2D& p)
{
    require_finite(p.x);
    require_finite(p.y);
}

// Every joint, every curve knot and the belly button of a model that read.
inline void require_finite_model(const BodySculpting::BodyModel& model)
{
    for (const BodySculpting::SkeletonVertex* v : model.inq_skeleton().inq_vertices())
        require_finite(v->inq_position());
    for (const BodySculpting::BodyCurve* c : model.collect_curves()) {
        const int n = c->inq_spline().inq_no_splines();
        for (int k = 0; k <= n && n > 0; ++k)
            require_finite(c->inq_spline().inq_knot_point(static_cast<unsigned>(k)));
    }
    require_finite(model.inq_belly_button());
}

}  // namespace fuzz_support
