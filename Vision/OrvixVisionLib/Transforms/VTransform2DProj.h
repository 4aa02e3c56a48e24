#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include <array>

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

class VTransform2DAff;
class VTransform2DSim;

// The projective transform (homography) H, a 3 x 3 array with element (r, c)
// = h(r+1)(c+1): a valid point (x, y) goes to ((h11 x + h12 y + h13) / w,
// (h21 x + h22 y + h23) / w) with w = h31 x + h32 y + h33 (no guard for w = 0);
// an invalid point is returned unchanged. H is defined up to scale and kept
// as given. Type 3; a fit needs at least four point pairs. A failed fit
// leaves the identity. Fits of five or more pairs refine the linear estimate
// by minimising the squared transfer error with the optimiser base, so a fit
// is not safe for concurrent use of one object.
class VTransform2DProj : public VTransform2DBase, public VOptNonLin
{
public:
    using VTransform2DBase::apply;
    using VTransform2DBase::compute;
    using VTransform2DBase::operator*;

    VTransform2DProj();
    // Fits on 2 x N arrays of corresponding points.
    VTransform2DProj(const VArray& source, const VArray& target);
    // H copied from a square array of three columns; otherwise the identity.
    explicit VTransform2DProj(const VArray& matrix);
    // Both vectors as 2 x N arrays (every point), then the fit.
    VTransform2DProj(const VPoint2DVec& source, const VPoint2DVec& target);
    // Corner to corner.
    VTransform2DProj(const VQuad& source, const VQuad& target);
    // Corners top-left, bottom-left, bottom-right, top-right.
    VTransform2DProj(const VRect& source, const VRect& target);
    explicit VTransform2DProj(const VTransform2DAff& aff);
    explicit VTransform2DProj(const VTransform2DSim& sim);
    // Row by row.
    VTransform2DProj(double h11, double h12, double h13, double h21, double h22, double h23, double h31,
                     double h32, double h33);
    VTransform2DProj(const VTransform2DProj&) = default;
    VTransform2DProj& operator=(const VTransform2DProj&) = default;
    VTransform2DProj& operator=(const VTransform2DAff& aff);
    VTransform2DProj& operator=(const VTransform2DSim& sim);
    ~VTransform2DProj() override;

    void set_identity() override;
    // h11 = h22 = h33 and every other element exactly 0.
    bool is_identity() const override;
    int inq_type() const override { return 3; }
    VPoint2D apply(const VPoint2D& p) const override;
    // Exact perspective resampling into an axis-aligned output rectangle of
    // ceil(width) columns and ceil(height) rows (bilinear, border 0).
    VImage apply(const VImage& image, const VRect& output) const override;
    // The same, with an image-shape check (three layers or at most two dims).
    VArray apply(const VArrayBase& image, const VRect& output) const override;
    // "VTransform2DProj" with "h11" ... "h33".
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    // Four pairs: exact, through the unit square. Five or more: the linear
    // (direct) least-squares estimate, refined by at most 200 L-BFGS
    // iterations on the squared transfer error, in coordinates where each
    // point set has its centroid at the origin and mean distance sqrt(2)
    // (the same optimum, far better conditioned). The result has unit
    // Frobenius norm.
    bool compute(const VArrayBase& source, const VArrayBase& target) override;
    // The squared transfer error of the source work array onto the target
    // work array under the current H (during a refinement: both normalised).
    double inq_cost() override;
    // The analytic gradient of that error with respect to the nine entries,
    // exact where forward differences of a fixed step are not.
    void compute_gradient() override;
    int inq_min_no_points() const override { return 4; }

    // H from the unit-square corners (0,0), (0,1), (1,0), (1,1) onto the
    // columns of a 2 x 4 array; another shape is reported, H unchanged.
    bool compute_from_unit_square(const VArrayBase& corners);
    // The same, then H inverted.
    bool compute_to_unit_square(const VArrayBase& corners);
    // Exact four-pair fit: column i of source onto column i of target.
    bool compute_four_points(const VArrayBase& source, const VArrayBase& target);
    VTransform2DProj inq_inverse() const;
    // H * H_other: the other acts first.
    VTransform2DProj compose(const VTransform2DProj& other) const;
    VTransform2DProj compose(const VTransform2DAff& other) const;
    VTransform2DProj compose(const VTransform2DSim& other) const;
    VPoint2D operator*(const VPoint2D& p) const;
    // (H^-1)^T l.
    std::array<double, 3> apply_to_line(const std::array<double, 3>& line) const;
    // The resampling with OpenCV images on both sides (input element type).
    cv::Mat apply(const cv::Mat& source, const VRect& output) const;
    const VArray& inq_matrix() const { return h; }
    // H = the array when square with three columns, else the identity.
    void set_matrix(const VArray& matrix);
    // H / |H| (Frobenius).
    void normalise();
    // Every element within the tolerance.
    bool is_equal(const VTransform2DProj& other, double tolerance) const;

private:
    // The 3 x 3 matrix of P = T(-origin) H, row by row.
    void shifted_matrix(const VPoint2D& origin, double p[9]) const;

    VArray h;
    // The point pairs of the last refinement (2 x N), normalised.
    VArray source_points;
    VArray target_points;
};

} // namespace OrvixVisionLib
