#pragma once

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {
class VArray;
class VArrayBase;
class VContourColorModelGlobal;
class VPoint2DVec;
class VProbModelMixGauss;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// How the colours of a mouth-frame image split along the lip lines of the
// current landmarks (77 points in the mouth frame). Four lines (open mouth:
// outer upper, inner upper, inner lower, outer lower) cut the frame into
// five regions: 0 above the upper lip, 1 the upper lip, 2 the mouth opening,
// 3 the lower lip, 4 below the lower lip. Two lines (closed mouth: outer
// upper and outer lower) make three: 0 above the lips, 1 the lips, 2 below.
//
// A thin owner of a contour colour model over the frame, colours in CIE
// L*a*b* for a three-channel frame, a one-channel frame as it is. Regions
// smaller than the minimum size keep no model, and every boundary map that
// involves such a region is all zeros. One observation serves one thread.
class VLipRegionObservation
{
public:
    // Open mouth with given colour mixtures: region 0 skin, 1 lip, 3 lip, 2
    // opening, 4 skin; band width 10; every region's map made.
    VLipRegionObservation(const OrvixVisionLib::VArrayBase& frame, const OrvixVisionLib::VPoint2DVec& landmarks,
                          const OrvixVisionLib::VProbModelMixGauss& lip,
                          const OrvixVisionLib::VProbModelMixGauss& opening,
                          const OrvixVisionLib::VProbModelMixGauss& skin);
    // Closed mouth with given colour mixtures: region 0 skin, 1 lip, 2 skin;
    // band width 10; every region's map made.
    VLipRegionObservation(const OrvixVisionLib::VArrayBase& frame, const OrvixVisionLib::VPoint2DVec& landmarks,
                          const OrvixVisionLib::VProbModelMixGauss& lip,
                          const OrvixVisionLib::VProbModelMixGauss& skin);
    // Models fitted from the frame with the given band width and minimum
    // region size: with maps_now regions 0 and 1 are fitted and mapped at
    // once, otherwise every region is fitted and no map is made. kind 1 is
    // the only kind (colours as above).
    VLipRegionObservation(const OrvixVisionLib::VArrayBase& frame, const OrvixVisionLib::VPoint2DVec& landmarks,
                          std::int32_t margin_in, bool four_lines_in, int kind, int min_region_size, bool maps_now);
    ~VLipRegionObservation();
    VLipRegionObservation(const VLipRegionObservation&) = delete;
    VLipRegionObservation& operator=(const VLipRegionObservation&) = delete;

    // Four lines: the separability of region 2 (how much better its own
    // colour model explains its pixels than its neighbours'); 0 with two.
    double inq_opening_separability() const;
    // Pixel counts: region 2 (0 with two lines); regions 1 and 3 (region 1
    // with two lines).
    double inq_opening_area() const;
    double inq_lip_area() const;
    // Colour statistics (mean per channel, then the square root of the
    // variance per channel) of regions 1, 2 and 3; zeros for a region
    // without a model; empty with two lines.
    OrvixVisionLib::VArray inq_upper_lip_colour() const;
    OrvixVisionLib::VArray inq_opening_colour() const;
    OrvixVisionLib::VArray inq_lower_lip_colour() const;

    // H x W boundary costs, lowest where the colour changes from one region
    // to the next: regions 0/1, 1/2, 2/3 and 3/4 (1/2 for the outer lower
    // boundary with two lines).
    OrvixVisionLib::VArray inq_outer_upper_boundary() const;
    OrvixVisionLib::VArray inq_inner_upper_boundary() const;
    OrvixVisionLib::VArray inq_inner_lower_boundary() const;
    OrvixVisionLib::VArray inq_outer_lower_boundary() const;

    // Line updates (points in frame coordinates). The outer upper line
    // replaces line 0 and maps regions 1 and 2. With four lines, the inner
    // upper line replaces line 1, merges regions 1 and 3 into one lip region
    // and maps regions 2 and 3; the inner lower line replaces line 2, merges
    // regions 0 and 4 into one skin region and maps regions 3 and 4. With two
    // lines the inner updates change nothing. Regions beside a replaced line
    // are fitted again from the frame when their maps are made.
    void update_outer_upper(const OrvixVisionLib::VPoint2DVec& points);
    void update_inner_upper(const OrvixVisionLib::VPoint2DVec& points);
    void update_inner_lower(const OrvixVisionLib::VPoint2DVec& points);

    bool has_four_lines() const { return four_lines; }
    std::int32_t inq_margin() const { return margin; }
    int inq_no_regions() const;
    bool is_region_fitted(int region) const;
    const OrvixVisionLib::VContourColorModelGlobal& inq_model() const { return *model; }

private:
    void build(const OrvixVisionLib::VArrayBase& frame, const OrvixVisionLib::VPoint2DVec& landmarks);
    double region_area(int region) const;
    OrvixVisionLib::VArray region_colour(int region) const;

    bool four_lines = true;
    std::unique_ptr<OrvixVisionLib::VContourColorModelGlobal> model;
    std::int32_t margin = 10;
};

} // namespace OrvixFaceLib
