#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace OrvixVisionLib {
class VArray;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;
class BodyModelProjectImage;

// The outline contour found under the cursor: the original model's index,
// the contour's index in that model's outline, and a copy of the contour.
// Both indices are -1 and the contour is empty when none was found.
struct BulgeOutlineHit {
    int32_t model_index = -1;
    int32_t contour_index = -1;
    OrvixVisionLib::VContour contour{false};
};

// One outline segment's patch: the band of the photograph around the
// segment, resampled so that the segment runs along the patch's middle row
// from column 0 (its first point) to the last column's far edge (its second
// point).
struct BulgePatch {
    OrvixVisionLib::VLineSegment2D segment;
    // The band in image coordinates, turned by the segment's angle and
    // clipped to the photograph; empty when nothing of it lies in the image
    // or the segment has no length.
    OrvixVisionLib::VRect band;
    // Image coordinates into patch coordinates: the band's top-left corner
    // to (0, 0), its bottom-right corner to (patch width, patch height).
    OrvixVisionLib::VTransform2DAff band_to_patch;
    // patch height x patch width pixels of the photograph; empty without a
    // photograph or band.
    OrvixVisionLib::VImage image;
    // The whole outline contour in patch coordinates.
    OrvixVisionLib::VContour outline{false};

    bool is_empty() const { return band.is_empty(); }
};

// What the search found along one outline contour, patch after patch: the
// points on the photograph's edge, the matching outline points, the signed
// distance between each pair (negative where the edge point lies on the
// negative side of its outline segment) and the contour parameter of each
// outline point (segment index plus the fraction along the segment).
struct BulgeContourEstimate {
    OrvixVisionLib::VContour estimated{false};
    OrvixVisionLib::VContour markup{false};
    std::vector<double> distances;
    std::vector<double> parameters;
};

// Finds where the photograph's real body edge runs near the fitted outline
// of every original model of a project, for the bulge tool, and which
// outline contour lies under the cursor.
//
// The edge search walks each outline contour segment by segment: a band of
// the photograph around the segment is resampled into a patch, the most
// likely path of the edge through the patch's columns is inferred from
// colour-edge, pixel and outline costs, its corners are kept and mapped back
// onto the photograph and the outline. The results go into the target
// model's contours record (BodyContours::set_bulges), which derives the warp
// targets. The patch geometry, the path through one patch's costs, the
// corner selection and the mapping back are the public steps below.
//
// The project is not owned. Not thread-safe: used by the tools mode on one
// thread.
class BulgeEstimator
{
public:
    explicit BulgeEstimator(BodyModelProject* project_in);

    void set_project(BodyModelProject* project_in) { project = project_in; }
    BodyModelProject* inq_project() const { return project; }

    // For every original model with a target of the same index: when the
    // target's contours record does not hold exactly one estimated contour
    // per outline contour of the original (the model's side outlines for
    // its own skeleton), all of them are estimated again and stored;
    // otherwise nothing changes. A person whose outlines were searched
    // beforehand (set_outline_searches) takes what that search found.
    void estimate_contours();

    // One person's side outlines, which estimate_contours searches along,
    // and what the search found along each (once search_outlines ran).
    struct OutlineSearch {
        int32_t person = -1;
        OrvixVisionLib::VContourVec outlines;
        std::vector<BulgeContourEstimate> estimates;
    };
    // The searches estimate_contours would make now, person by person with
    // the person's outlines; with `all`, every person's, as after the
    // targets' contours were cleared. For running the searches elsewhere
    // (search_outlines) before estimate_contours.
    std::vector<OutlineSearch> inq_outline_searches(bool all) const;
    // Runs the searches. Reads only the outlines, the parameters and the
    // photograph: any thread may run it while the photograph stays as it is.
    // keep_going, when given, is called after each outline with the share of
    // the outlines done, from several threads at once; once it answers
    // false the outlines left are not searched and the searches stay
    // unfinished. What a search or keep_going throws (std::bad_alloc) stops
    // the outlines left and is thrown here once the others have ended; the
    // searches then stay unfinished too.
    void search_outlines(std::vector<OutlineSearch>& searches, const BodyModelProjectImage& image,
                         const std::function<bool(double)>& keep_going = {}) const;
    // Searches run beforehand, for the next estimate_contours: a person's is
    // taken when it is finished and the person's outlines are still exactly
    // the ones searched; the next estimate_contours lets go of them all.
    void set_outline_searches(std::vector<OutlineSearch> searches) { searched = std::move(searches); }

    // Among the outline contours of all original models that touch the
    // axis-aligned square of side 2 radius centred at the point (a segment
    // inside or crossing it), the one nearest the point
    // (VContour::inq_dist_to_point, negative inside a closed contour); the
    // first in model, then contour order on a tie.
    BulgeOutlineHit find_nearest_outline(const OrvixVisionLib::VPoint2D& point, double radius) const;
    // The same over given outlines, one list per model. A negative radius
    // counts as 0.
    static BulgeOutlineHit find_nearest_outline(const std::vector<OrvixVisionLib::VContourVec>& outlines,
                                                const OrvixVisionLib::VPoint2D& point, double radius);
    // The target model's bulge contour under the cursor: the outline found
    // by find_nearest_outline with the target record's estimated contour,
    // warp target and proportions of that index (pointers into the record,
    // valid while it is not changed). Owner index -1 and no pointers when no
    // outline was found or the target record holds no contour of that index.
    BulgeContourRef find_bulge_at(const OrvixVisionLib::VPoint2D& point, double radius) const;

    // ---- steps of the edge search ------------------------------------------------
    // The whole search along one outline contour: patch after patch, the
    // path through the patch's chain (row changes of 0, 1, 2 rows costing 0,
    // 0.25, 10 times jump cost scale; the photograph's vertical gradient edges
    // times image cost weight; w d^2 / (2 sigma^2) for leaving the outline by
    // d rows, w the outline cost weight and sigma 10 rows; the colour
    // boundary times edge cost weight; the previous patch's last point forced
    // in column 0), its corners, mapped back.
    BulgeContourEstimate estimate_contour(const OrvixVisionLib::VContour& contour,
                                          const BodyModelProjectImage& image) const;
    // patch height x patch width, 0 where the inside/outside colour boundary
    // of the patches k - 1 ... k + 1 is strongest in patch k, up to 10 where
    // there is none (the gradient magnitude of the difference of the colour
    // model's two class maps, scaled by its largest value in the patch).
    OrvixVisionLib::VArray inq_colour_edge_costs(const std::vector<BulgePatch>& patches, int k) const;
    // The outline around segment k (its points and one neighbour each side)
    // in the patch's coordinates.
    OrvixVisionLib::VPoint2DVec inq_outline_points(const OrvixVisionLib::VContour& contour, const BulgePatch& patch,
                                                   int k) const;
    // floor(patch width x patch aspect).
    int inq_patch_height() const;
    // One patch per line segment of the contour (the closing segment of a
    // closed contour included): the band centred on the segment's midpoint,
    // as long as the segment, max(2 s x band factor, 10) high for the
    // contour's average point spacing s, turned by the segment's angle and
    // clipped to the photograph; the photograph resampled over it (when
    // there is one) and the contour mapped into the patch.
    std::vector<BulgePatch> make_patches(const OrvixVisionLib::VContour& contour,
                                         const BodyModelProjectImage& image) const;
    // The row of the patch at which the search must start: the previous
    // estimated point mapped into the patch, rounded to the nearest row;
    // rows past the patch give its last row, negative rows -1 (no start).
    int inq_start_row(const BulgePatch& patch, const OrvixVisionLib::VPoint2D& previous) const;
    // The corners of a path through a patch (path and variances: the mean
    // row and its posterior variance per column). The absolute second
    // derivative of the path ranks the columns; the last column, and in the
    // first patch also column 0, rank above all. Columns are taken from the
    // highest rank down while their variance is below the variance limit,
    // their rank above 0.0001 and no taken column lies within 2 columns, up
    // to the corner limit. The taken columns in order give the points
    // (column, row); between two of them, where the line joining them
    // crosses the patch's middle row (patch height / 2, where the outline
    // runs), that crossing is inserted. Arrays of unequal length give none.
    OrvixVisionLib::VPoint2DVec find_corners(const OrvixVisionLib::VArray& path, const OrvixVisionLib::VArray& variances,
                                             bool first_patch) const;
    // Maps the patch points of patch k back: p gives the outline point at
    // fraction p.x / patch width of the patch's segment and the image point
    // under the inverse patch transform. A point whose image lies more than
    // 1.44 pixels from the last estimated point (or the first point) is
    // appended with its signed distance and the parameter k + p.x / patch
    // width.
    void append_patch_points(const BulgePatch& patch, int k, const OrvixVisionLib::VPoint2DVec& points,
                             BulgeContourEstimate& estimate) const;

    double patch_aspect = 2.9;
    int32_t patch_width = 30;
    double jump_cost_scale = 3350.0;
    double image_cost_weight = 2000.0;
    double edge_cost_weight = 2.0;
    double outline_cost_weight = 1000.0;
    double variance_limit = 2.0;
    double band_factor = 1.0;
    int32_t corner_limit = 4;

private:
    // A patch with a band and an image of the patch size.
    bool is_usable(const BulgePatch& patch) const;

    BodyModelProject* project = nullptr;
    std::vector<OutlineSearch> searched;
};

} // namespace BodySculpting
