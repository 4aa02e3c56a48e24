#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <vector>

namespace OrvixVisionLib {
class VRect;
class VString;
class VStringVector;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;

// Turns a body model into one column of doubles and writes such a column back
// into a body model. The shape sliders work in this space: they read the
// original model's vector, transform it and write the result into the target
// model. The curve statistics keep their training data in the same layout.
//
// Layout, top to bottom:
// - rows 0 ... 31: the 16 joint positions x0, y0, x1, y1, ... in the
//   skeleton's vertex order;
// - then per curve set, in the model's order, with K the set's knot count
//   (the sum of n + 1 over its curves):
//   - the distance block, K rows: the mean of the set positioner's prior, the
//     knots' distances from the bone, curve after curve;
//   - the spacing block, K rows: each curve's offsets_1D minus 0, 1, ..., n,
//     how far each knot is moved along the curve from even spacing.
// The five standard curve sets give 648 rows.
//
// Every operation takes the model whose curve-set structure defines the
// layout. The layout is worked out from each model passed (a walk over its
// curves, no more than any operation costs anyway), so a vector is never laid
// out for one structure and filled from another; the length of the last
// model is kept. Misuse is reported and answered with -1 or an empty array.
class BodyModelVectoriser
{
public:
    // Rows of the skeleton block.
    static constexpr int skeleton_rows = 32;

    // 32 + 2 x (the model's knot count).
    unsigned inq_vector_length(const BodyModel& model) const;
    // length x 1: skeleton, then per set the prior mean and the spacing
    // deviations. A set whose prior is not of its knot count is reported
    // and leaves its distance block 0.
    OrvixVisionLib::VArray inq_vector(const BodyModel& model) const;
    // Joint positions (each joint keeps its placed flag), the face box refitted
    // to forehead and chin, every set's prior mean (covariance kept) and every
    // curve's offsets_1D, then each set's curves rebuilt. A vector of another
    // length, or a set whose prior is not of its knot count, is reported and
    // changes nothing.
    void apply_vector(BodyModel& model, const OrvixVisionLib::VArray& vector) const;
    // model = source (the body model's copy), then apply_vector.
    void apply_vector_to_copy(BodyModel& model, const BodyModel& source, const OrvixVisionLib::VArray& vector) const;

    // The row of the first distance value of curve `curve_index` of set
    // `set_index`; -1, reported, when there is no such curve.
    int inq_position_in_vector(const BodyModel& model, int set_index, int curve_index) const;
    // The row of the first value of the first curve (sets and curves in
    // order) on the named bone on the given side, in its spacing block when
    // `spacing`, else in its distance block. Curves without a bone never
    // match. -1, reported, when none matches.
    int inq_position_in_vector(const BodyModel& model, const OrvixVisionLib::VString& bone_name, bool left_of_bone,
                               bool spacing) const;

    // ---- 0/1 masks of the vector's length (length x 1) ----------------------
    // Ones on the n + 1 rows of the curve found as by inq_position_in_vector;
    // empty, reported, when none matches.
    OrvixVisionLib::VArray inq_array_mask(const BodyModel& model, const OrvixVisionLib::VString& bone_name,
                                          bool left_of_bone, bool spacing) const;
    // The OR of the array masks of both sides (empty when a side is missing).
    OrvixVisionLib::VArray inq_bone_mask(const BodyModel& model, const OrvixVisionLib::VString& bone_name,
                                         bool spacing) const;
    // No names: the spacing mask when `spacing`, else the distance mask. The
    // single name "all_mask": all ones. Otherwise the OR of the bone masks,
    // or the distance mask (whatever `spacing` says) when that selects
    // nothing.
    OrvixVisionLib::VArray inq_mask(const BodyModel& model, const OrvixVisionLib::VStringVector& bone_names,
                                    bool spacing) const;
    OrvixVisionLib::VArray inq_skeleton_mask(const BodyModel& model) const;
    OrvixVisionLib::VArray inq_distance_mask(const BodyModel& model) const;
    OrvixVisionLib::VArray inq_spacing_mask(const BodyModel& model) const;
    // Both rows of a joint that lies in the rectangle and has a valid bone;
    // in both blocks of a set, the row of knot k of a curve whose bone is
    // valid, that is visible at min(k, n - 0.01) and whose spline point at k
    // lies in the rectangle.
    OrvixVisionLib::VArray inq_region_mask(const BodyModel& model, const OrvixVisionLib::VRect& rect) const;

    // One array of n values in [0, 1] per curve (sets in order, curves in
    // order): how strongly the vector moves each of the curve's n segments,
    // the larger of its distance and its spacing change, each relative to the
    // largest change of its kind over the whole model. Empty, reported, for a
    // vector of another length.
    std::vector<OrvixVisionLib::VArray> inq_curve_influences(const BodyModel& model,
                                                             const OrvixVisionLib::VArray& vector) const;

private:
    // The length of the last model's structure.
    mutable unsigned vector_length = 0;
};

} // namespace BodySculpting
