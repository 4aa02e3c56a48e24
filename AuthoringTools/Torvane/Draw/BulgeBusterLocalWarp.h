#pragma once

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VTransform2DConstrainedMLSAff;
class VWarpConstraintManager;
} // namespace OrvixVisionLib

// The local warp the bulge buster's preview plays inside its magnified crop: a square
// picture of N x N pixels in which a stretch of body outline (the current contour B)
// slides towards its corrected place (the target contour A), each point at its own pace.
//
// Everything is in crop pixel coordinates: (0, 0) is the crop's top-left corner, x to
// the right and y down the picture, as the canvas shows it. The warp is a constrained
// moving-least-squares transform over a mesh of the crop: its control points are B, A
// and the crop's corners; the mesh has B, A and an outer contour U (B pushed 2M pixels
// away from A) as edges, plus a 10-step grid whose points near the contours are left
// out, so the frame and the picture away from the outline stay pinned. The transform is
// built once (prepare) and each frame only moves B's control points (warp).
//
// Not thread-safe; the transform's own loops run on OpenMP workers.
class BulgeBusterLocalWarp
{
public:
    static constexpr unsigned grid_steps = 10;
    // The borders region's strength and stickiness: the crop's frame never moves.
    static constexpr double border_strength = 1000.0;
    static constexpr double border_stickiness = 1e-20;

    BulgeBusterLocalWarp();
    ~BulgeBusterLocalWarp();
    BulgeBusterLocalWarp(const BulgeBusterLocalWarp&) = delete;
    BulgeBusterLocalWarp& operator=(const BulgeBusterLocalWarp&) = delete;

    // Takes a copy of the crop (square, at least 1 pixel) and builds the mesh and the
    // transform for current and target contours of the same length (at least 2 points),
    // in crop pixels; magnification is the crop's zoom, which sets how far the outer
    // contour lies from the current one. False, and nothing to warp, otherwise.
    bool prepare(const ZGeneralPixelMap& crop, const OrvixVisionLib::VContour& current,
                 const OrvixVisionLib::VContour& target, double magnification);
    bool is_prepared() const { return prepared; }
    void clear();

    // One frame: point i of the current contour moves to a_i A_i + (1 - a_i) B_i (one
    // amount per point, each clamped to [0, 1]), the target and the corners stay; the
    // crop is drawn through the moved mesh into the output. False (output untouched) when
    // not prepared or the amounts do not number one per point.
    bool warp(const std::vector<double>& amounts);

    const ZGeneralPixelMap& inq_crop() const { return crop; }
    const ZGeneralPixelMap& inq_output() const { return output; }
    const OrvixVisionLib::VMesh& inq_mesh() const { return mesh; }
    const OrvixVisionLib::VPoint2DVec& inq_output_mesh() const { return output_mesh; }
    const OrvixVisionLib::VContour& inq_outer_contour() const { return outer; }

    // U_i = B_i + offset x unit(B_i - A_i); a point where B and A meet stays on B.
    static OrvixVisionLib::VContour outer_contour(const OrvixVisionLib::VContour& current,
                                                  const OrvixVisionLib::VContour& target, double offset);
    // The segments between consecutive points of each contour, contour after contour.
    static std::vector<OrvixVisionLib::VLineSegment2D> contour_segments(
        const std::vector<const OrvixVisionLib::VContour*>& contours);
    // The grid points of the n x n square grid of an N-pixel crop that stay pinned: the
    // border points always; an inner point q is left out when for some segment
    // 1/|q - e1|^2 + 1/|q - e2|^2 < 1/s^2, s being q's distance to the segment (so every
    // point lying on a segment, its ends included). Grid order is kept.
    static OrvixVisionLib::VPoint2DVec fixed_points(const std::vector<OrvixVisionLib::VLineSegment2D>& segments,
                                                    double side, unsigned n);

private:
    bool prepared = false;
    ZGeneralPixelMap crop;
    ZGeneralPixelMap output;
    OrvixVisionLib::VMesh mesh;
    OrvixVisionLib::VContour current{false};
    OrvixVisionLib::VContour target{false};
    OrvixVisionLib::VContour outer{false};
    OrvixVisionLib::VPoint2DVec corners;
    OrvixVisionLib::VPoint2DVec output_mesh;
    std::shared_ptr<OrvixVisionLib::VWarpConstraintManager> manager;
    std::unique_ptr<OrvixVisionLib::VTransform2DConstrainedMLSAff> transform;
};
