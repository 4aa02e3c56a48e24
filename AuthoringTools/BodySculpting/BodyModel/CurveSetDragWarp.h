#pragma once

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {
class VPoint2DVec;
class VRect;
class VTransform2DMLSAff;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSet;
class BodyModel;

// Carries a person along when one of its curve sets is reshaped: an affine
// moving-least-squares warp takes the dragged set's outline before the edit,
// plus samples on a frame that stay put, onto the outline after it, and moves
// the person's face line and the joints and Bezier points of every other
// curve set with it. The dragged set itself is the input and is not changed.
//
// The points to warp, per person (the model given): the face line (top and
// bottom side midpoints of the face box enlarged by 1.25; two invalid points
// without a face box), then for every set but the dragged one its joints and
// its Bezier points.
//
// Preparation is lazy: propagate prepares when the dragged set's index
// differs from the one last prepared (or nothing is prepared); otherwise it
// warps the points collected at the last preparation, possibly from another
// model of the same structure (the model before the edit), and writes them
// into the model given now.
class CurveSetDragWarp
{
public:
    // alpha: the warp's weight exponent.
    explicit CurveSetDragWarp(double alpha);
    ~CurveSetDragWarp();
    CurveSetDragWarp(const CurveSetDragWarp&) = delete;
    CurveSetDragWarp& operator=(const CurveSetDragWarp&) = delete;

    // The next propagation prepares again.
    void reset();
    // A new weight exponent; the warp is preprocessed again at once when it
    // has control points and points to warp.
    void set_alpha(double alpha);
    // Collects the points to warp and makes the dragged set's current
    // outline and the frame samples the warp's control points.
    void prepare(const OrvixVisionLib::VRect& frame, BodyModel& model, const BodyCurveSet& dragged);
    // Warps the collected points so that the control points go onto the
    // dragged set's current outline (the frame samples staying), and writes
    // them into the model: forehead and chin from the face line (the face box
    // then derived again from them), each other set's joints and Bezier
    // points, after which the set takes its curves' knot distances as its
    // prior mean, its positioner's model is made anew and its curves are
    // rebuilt. An outline whose point count changed since the preparation is
    // reported and changes nothing.
    void propagate(const OrvixVisionLib::VRect& frame, BodyModel& model, const BodyCurveSet& dragged);

    int inq_prepared_set_index() const { return prepared_set_index; }
    const OrvixVisionLib::VTransform2DMLSAff& inq_transform() const { return *mls; }

    // The dragged set's outline (both sides, as one list) followed by the
    // frame's boundary samples (20 per shorter side).
    static OrvixVisionLib::VPoint2DVec inq_control_points(const OrvixVisionLib::VRect& frame,
                                                         const BodyCurveSet& dragged);

private:
    std::unique_ptr<OrvixVisionLib::VTransform2DMLSAff> mls;
    int32_t prepared_set_index = -1;
};

} // namespace BodySculpting
