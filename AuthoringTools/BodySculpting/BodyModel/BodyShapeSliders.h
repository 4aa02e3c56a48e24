#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BodySculpting {

class BodyModel;
class CurveWarpTransform;
class Skeleton;

// The body-shape sliders and the geometry behind them. Every slider is a direction in the
// body-model vectoriser's space (joint positions, then per curve set the knots' distances
// from their bones and their spacing along the curves); a slider vector is the sum of
// value x direction over the sliders, and the reshaped person is the original person's
// vector plus that sum.
//
// Two kinds of component make a direction:
// - a skeleton component: one skeleton shape edit with its fixed factor, applied once to
//   the original skeleton; the joints it moves, minus where they were, are the component,
//   which a slider takes whole or (one that also reshapes outlines) a share of;
// - a curve part: the distance rows of the curves on some bones, scaled by a factor and
//   weighted along the bone (a tent of the given half width about the given position,
//   0 at the bone's first joint and 1 at its second; half width 0 weights every knot 1),
//   so the value widens (> 0) or narrows (< 0) that part of the body.
// A slider without components of its own (a parent) moves as the sum of its sub-sliders.
//
// Slider values lie in [-1, 1]; 0 leaves the body as it is.

// One skeleton shape edit bound to a slider, with its fixed factor.
struct ShapeSkeletonComponent
{
    const char* name;
    Skeleton (*edit)(const Skeleton&, double);
    double k;
};

// The distances of some bones' curves, scaled about a place along the bone.
struct ShapeCurvePart
{
    std::vector<const char*> bones;
    double centre = 0.5;
    double half_width = 0.0;
    double factor = 0.0;
};

// Which gender's slider set shows a slider.
enum class ShapeSliderSet { both, female, male };

struct ShapeSliderDefinition
{
    const char* name;     // unique; the slider's identifier in the interface, saved files and events
    const char* parent;   // "" for a top slider
    ShapeSliderSet set;
    const char* skeleton; // the skeleton component's name, or ""
    std::vector<ShapeCurvePart> parts;
    double skeleton_share = 1.0; // the share of the skeleton component the slider moves at 1
};

// The skeleton edits with the factors the sliders use, one row per component.
const std::vector<ShapeSkeletonComponent>& shape_skeleton_components();
// Every slider, parents before their sub-sliders.
const std::vector<ShapeSliderDefinition>& shape_slider_definitions();
// The index of the slider of that name, or -1.
int find_shape_slider(const std::string& name);
// The indices of the slider's sub-sliders, in table order.
std::vector<int> shape_sub_sliders(int slider);

// The vector space of one original person. Directions are worked out from the original
// model each time they are asked for (a few hundred rows; cheap next to the warp).
class ShapeSliderSpace
{
public:
    explicit ShapeSliderSpace(const BodyModel& original_in);

    // The vectoriser's rows of the original person.
    const std::vector<double>& inq_original_vector() const { return original_vector; }
    // The direction of one skeleton component (zero but for the joints it moves); empty for
    // an unknown name.
    std::vector<double> inq_skeleton_direction(const std::string& component) const;
    // The direction of one slider: its components, or the sum of its sub-sliders.
    std::vector<double> inq_direction(int slider) const;
    // Sum of value x direction over the sliders (values by slider index; missing ones 0).
    std::vector<double> inq_slider_vector(const std::vector<double>& values) const;
    // The names of the bones a slider vector moves: the bones of the moved joints and of
    // the scaled curves; with the spine, the lower arms too (they hang beside the torso).
    std::vector<std::string> inq_moved_bones(const std::vector<double>& slider_vector) const;

private:
    void add_curve_part(std::vector<double>& direction, const ShapeCurvePart& part) const;

    const BodyModel& original;
    std::vector<double> original_vector;
};

// True when every value is 0 (or there are none).
bool shape_values_are_zero(const std::vector<double>& values);

// Reshapes people with slider values, keeping between calls what a drag's steps share:
// the last refit of the person's curve sets (BodyCurveSet::apply_positioner reads, per set,
// the positioner's working model and segment layout, and per curve its frame, offsets and
// knot count; every value it reads goes into a key, bit for bit, and while the key is the
// same the refit's results are taken from the last one instead of solved again) and the
// curve-driven body warp (a drag's steps warp the same bones of the same person, whose
// warp weights are then worked out once). One object per caller; calls on one object are
// serialised.
class BodyShapeSliders
{
public:
    BodyShapeSliders();
    ~BodyShapeSliders();
    BodyShapeSliders(const BodyShapeSliders&) = delete;
    BodyShapeSliders& operator=(const BodyShapeSliders&) = delete;

    // Writes the reshaped person into `target`. The sliders work on the original's curves as
    // they lie (points pinned during the markup taken into each set's prior first): that
    // vector plus the slider vector is written into a copy (the edited person); the
    // curve-driven body warp carries the change over to the rest of the body (neighbouring
    // curves and joints, the face); the rows the slider vector sets keep the edited person's
    // values (all the joints when it moves any, so that a skeleton slider moves only its own
    // joints), the others take the warped person's, and that vector is written into a fresh
    // copy. A slider that only reshapes outlines keeps the other body parts' shape: an arm the
    // warp pulls along swings about its shoulder as a whole (by the angle that best follows
    // the warped elbow and wrist) instead of bending; a limb slider leaves the torso and the
    // other limbs as they were. All values 0: the target becomes a plain copy of the original.
    void apply(const BodyModel& original, BodyModel& target, const std::vector<double>& values);

private:
    struct RefitCache;
    // BodyModel::refit_curve_sets on `model`, or its results from the last refit of the
    // same inputs.
    void refit_curve_sets_kept(BodyModel& model);

    std::mutex lock;
    std::unique_ptr<RefitCache> refit;
    std::unique_ptr<CurveWarpTransform> warp;
};

// One reshaping with nothing kept (a BodyShapeSliders of its own).
void apply_shape_sliders(const BodyModel& original, BodyModel& target, const std::vector<double>& values);

} // namespace BodySculpting
