#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <cstdint>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// One contour of a person's bulge record as the tool modes see it. The
// pointers do not own and stay valid while the record is not changed.
struct BulgeContourRef {
    int32_t owner_index = -1;
    int32_t contour_index = -1;
    const OrvixVisionLib::VContour* estimated = nullptr;
    const OrvixVisionLib::VContour* warp_target = nullptr;
    const OrvixVisionLib::VArray* proportions = nullptr;

    // Both indexes set and all three pointers present.
    bool is_usable() const;
};

// The bulge record of one person: for every body contour the smooth
// contour the fitting estimated, the contour found in the photograph (point
// j of both corresponds), the warp target between them that removes the
// bulge, and one warp proportion per point (0 no correction, 1 the full
// correction) that the bulge brush paints. All four lists hold one entry per
// contour once filled.
//
// A segment of contour i is a maximal run of consecutive points whose
// proportion is above 0; segments are open contours.
//
// XML form: element "bulges" with the contour lists "estimated_contours",
// "markup_contours" and "warp_target_contours", the attribute "no_contours"
// (the number of proportion arrays) and the arrays "warp_proportions%d".
// Stream form: the three contour lists, the array count as a big-endian
// uint32 and each array's stream form.
class BodyContours
{
public:
    BodyContours() = default;

    void clear();
    // The number of estimated contours.
    int inq_no_contours() const { return estimated_contours.size(); }
    // A copy; an empty open contour out of range.
    OrvixVisionLib::VContour inq_markup_contour(int i) const;
    // Proportion array i; a shared empty array out of range.
    const OrvixVisionLib::VArray& inq_proportions(int i) const;
    // Replaces array i by a copy converted to doubles; false out of range.
    bool set_proportions(int i, const OrvixVisionLib::VArrayBase& array);

    // Stores both lists, gives every contour zero proportions and computes
    // the warp targets from the raw amounts and positions.
    void set_bulges(const OrvixVisionLib::VContourVec& estimated, const OrvixVisionLib::VContourVec& markup,
                    const std::vector<OrvixVisionLib::VArray>& raw_amounts,
                    const std::vector<OrvixVisionLib::VArray>& positions);
    // Target i, point j, lies on the line from markup point j towards
    // estimated point j: M + t (E - M) with t the smoothed raw amount over
    // the raw amount. A raw amount of 0, an amount or position the lists do
    // not hold, or a ratio that is not finite targets the markup point; a
    // missing markup point targets the estimated point.
    void estimate_warp_targets(const std::vector<OrvixVisionLib::VArray>& raw_amounts,
                               const std::vector<OrvixVisionLib::VArray>& positions);

    // One reference per contour, owner index -1.
    std::vector<BulgeContourRef> inq_contour_refs() const;
    OrvixVisionLib::VContourVec inq_estimated_segments() const;
    OrvixVisionLib::VContourVec inq_estimated_segments(int i) const;
    OrvixVisionLib::VContourVec inq_markup_segments() const;
    OrvixVisionLib::VContourVec inq_markup_segments(int i) const;
    // Segment points blended (1 - x) E + x W between estimated and target.
    OrvixVisionLib::VContourVec inq_warped_segments() const;
    OrvixVisionLib::VContourVec inq_warped_segments(int i) const;
    // Per contour: closed, the estimated points then the target's reversed.
    OrvixVisionLib::VContourVec inq_bulge_regions() const;
    // The reference's proportions after a soft brush stroke at p with radius
    // r and strength b (negative erases), each clamped to [0, 1]; the record
    // is not changed. An unusable reference gives an empty array.
    OrvixVisionLib::VArray inq_brushed_proportions(const OrvixVisionLib::VPoint2D& p, double r, double b,
                                                   const BulgeContourRef& ref) const;
    // Equal proportion arrays (counts included) and equal estimated and
    // markup lists; the warp targets are not compared.
    bool equals(const BodyContours& other) const;

    const OrvixVisionLib::VContourVec& inq_estimated_contours() const { return estimated_contours; }
    const OrvixVisionLib::VContourVec& inq_markup_contours() const { return markup_contours; }
    const OrvixVisionLib::VContourVec& inq_warp_target_contours() const { return warp_target_contours; }

    // The readers replace the record only when every item reads and the four
    // lists hold the same number of entries with one proportion per
    // estimated point; otherwise the record is unchanged and they give false.
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_xml(const OrvixVisionLib::VXmlNode& node);
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream);

private:
    // Checks the list lengths of a record just read; reports for `method`.
    bool has_consistent_lengths(const char* method) const;
    // The segments of contour i cut from `source`, each point j taken by `pick`.
    template <class Pick>
    void append_segments(int i, OrvixVisionLib::VContourVec& out, Pick pick) const;

    OrvixVisionLib::VContourVec estimated_contours;
    OrvixVisionLib::VContourVec markup_contours;
    OrvixVisionLib::VContourVec warp_target_contours;
    std::vector<OrvixVisionLib::VArray> warp_proportions;
};

} // namespace BodySculpting
