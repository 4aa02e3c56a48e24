#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VBezierCurve2D;
class VContour;
class VContourVec;
class VImage;
class VMesh;
class VPoint2DVec;
class VQuad;
class VRect;
class VXmlDoc;
class VXmlNode;

// The plane transform every 2-D transform of the library implements: mapping
// of points, 2 x N point arrays, point vectors and contours; resampling of
// images and arrays into an output rectangle; fitting to corresponding
// points; the parameters as XML. Callers hold transforms through pointers to
// this class and choose the kind by type number or name.
//
// The class holds no data. A 2 x N array holds one point per column, x in row
// 0 and y in row 1. Failures are reported and answered with an empty result or
// false.
//
// Type numbers: 0 "Euclidean", 1 "Similarity", 2 "Affine", 3 "Projective",
// 4 "MLS_Euclidean", 5 "MLS_Affine", 6 "MLS_Similarity"; any other number is
// "Unknown" (7 is the constrained warp of the image warper).
class VTransform2DBase
{
public:
    // ---- the virtual operations, in table order ----------------------------
    virtual ~VTransform2DBase();
    virtual void set_identity() = 0;
    // False here; the concrete transforms compare their parameters exactly.
    virtual bool is_identity() const;
    virtual int inq_type() const = 0;
    // An invalid point is returned unchanged by every linear transform.
    virtual VPoint2D apply(const VPoint2D& p) const = 0;
    // A 2 x N array of at most two dims mapped column by column through the
    // point mapping; any other shape is reported and gives the empty array.
    // (The whole-array resampling without an output rectangle is
    // apply(array, 1), since both would take the same single argument.)
    virtual VArray apply(const VArrayBase& points) const;
    // Valid points mapped, invalid ones replaced by the invalid point (0, 0);
    // the length is kept.
    virtual std::vector<VPoint2D> apply(const std::vector<VPoint2D>& points) const;
    // Empty in, empty out; otherwise the point-list mapping.
    virtual VPoint2DVec apply(const VPoint2DVec& points) const;
    // Contours come out open whatever the input's flag.
    virtual VContourVec apply(const VContourVec& contours) const;
    virtual VContour apply(const VContour& contour) const;
    // Resampling through an nx x ny grid over the input (plus extra points),
    // piecewise-affinely, into the output rectangle.
    virtual VArray apply(const VArrayBase& image, const VRect& output, unsigned nx, unsigned ny,
                         VPoint2DVec extra_points) const;
    // The image resampled into the output rectangle (pixel (0, 0) at its
    // top-left corner); the linear and projective transforms resample
    // exactly, others through a 20 x 20 grid.
    virtual VImage apply(const VImage& image, const VRect& output) const;
    // Resampling through a mesh: to the moved points; to a second mesh's
    // vertices; to the mesh's vertices mapped by this transform.
    virtual VImage apply(const VArrayBase& image, const VMesh& mesh, const VPoint2DVec& points_after,
                         const VRect& output) const;
    virtual VImage apply(const VArrayBase& image, const VMesh& before, const VMesh& after, const VRect& output) const;
    virtual VImage apply(const VArrayBase& image, const VMesh& mesh, const VRect& output) const;
    // The array resampled into the output rectangle, as for images.
    virtual VArray apply(const VArrayBase& image, const VRect& output) const;
    // Output rectangle by mode: 1 the bounding rectangle of the mapped
    // corners; 2 refused (reported, empty); anything else the input's own.
    virtual VArray apply(const VArrayBase& image, int clipping) const;
    // A new node named after the class with the parameters as attributes;
    // the file name is not used by any transform.
    virtual VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const = 0;
    // Missing attributes leave their parameters as they were.
    virtual bool read_params_from_xml(const VXmlNode& node) = 0;
    // The fit that takes each corner of from onto the same corner of to.
    virtual bool compute(const VRect& from, const VRect& to);
    // Forwards to the point-vector fit.
    virtual bool compute(VPoint2DVec& source, VPoint2DVec& target);
    // Equal lengths required (reported, false); pairs with an invalid point
    // are left out; then the array fit.
    virtual bool compute(const VPoint2DVec& source, const VPoint2DVec& target);
    // The fit on two 2 x N arrays; false here (no model).
    virtual bool compute(const VArrayBase& source, const VArrayBase& target);
    // Forward to the point-vector fit.
    virtual bool compute(const VPoint2DVec& source, VPoint2DVec& target);
    virtual bool compute(VPoint2DVec& source, const VPoint2DVec& target);
    // The weighted fit; here the weights are dropped.
    virtual bool compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights);
    // The fewest point pairs a fit needs (0: none declared).
    virtual int inq_min_no_points() const;

    // ---- written once on the interface -------------------------------------
    // A 2 x 1 array read as a point, mapped, written back as 2 x 1.
    VArray operator*(const VArray& point) const;
    // Every corner through the point mapping, order kept.
    VQuad operator*(const VQuad& quad) const;
    // A copy of the mesh (brought up to date) with its vertices mapped.
    VMesh operator*(const VMesh& mesh) const;
    // The point-vector mapping.
    VPoint2DVec operator*(const VPoint2DVec& points) const;
    // A copy of the curve with every control point through the point mapping.
    VBezierCurve2D operator*(const VBezierCurve2D& curve) const;

    static VString type_to_string(int type);
    // Case-insensitive; a name that matches none gives 0.
    static int string_to_type(const VString& name);

    // ---- creation by kind and robust fits ------------------------------------
    // A new identity transform of the type (0-6); null for any other number.
    static std::unique_ptr<VTransform2DBase> new_transform(int type);
    // By name through string_to_type: an unknown name gives a Euclidean one.
    static std::unique_ptr<VTransform2DBase> new_transform(const VString& name);
    static std::vector<std::unique_ptr<VTransform2DBase>> new_transform_array(int type, unsigned count);

    // Random-sample consensus: `iterations` fits on samples of sample_size
    // pairs (0: inq_min_no_points) drawn from the calling thread's generator;
    // the sample whose fit leaves most residuals below the threshold wins
    // (ties keep the earlier), and the transform ends as the fit of that
    // sample's inliers (the identity when it has fewer than three). Pairs
    // with an invalid point are left out; weights, when given, hold one per
    // pair. Returns the inlier fraction, 0 on every refusal (mismatched
    // sizes, no minimum sample, a sample larger than the pairs).
    double compute_robust(const VPoint2DVec& source, const VPoint2DVec& target, double threshold, int iterations,
                          int sample_size, const VArray* weights = nullptr);
    // The same on two matching 2 x N arrays.
    double compute_robust(const VArrayBase& source, const VArrayBase& target, double threshold, int iterations,
                          int sample_size, const VArray* weights = nullptr);
    // Per-coordinate thresholds (2 x N): a pair is an inlier when both of its
    // residuals lie within its thresholds; stops early when all are inliers.
    // The final fit is on the inliers however few they are.
    double compute_robust(const VPoint2DVec& source, const VPoint2DVec& target, const VArrayBase& thresholds,
                          int iterations, int sample_size);
    double compute_robust(const VArrayBase& source, const VArrayBase& target, const VArrayBase& thresholds,
                          int iterations, int sample_size);

protected:
    VTransform2DBase() = default;
    VTransform2DBase(const VTransform2DBase&) = default;
    VTransform2DBase& operator=(const VTransform2DBase&) = default;

    // The common refusals of a fit from corresponding points: source and
    // target must be matching 2 x N arrays of at least min_points columns.
    // Otherwise the message is reported, the transform becomes the identity
    // and the answer is false.
    bool accept_fit_arrays(const VArrayBase& source, const VArrayBase& target, int min_points,
                           const char* shape_message, const char* count_message);

    // The bounding rectangle of the corners of the array's rectangle mapped
    // by the point mapping (angle 0).
    VRect mapped_bounding_rect(const VArrayBase& image) const;

    // The sample size to use (0: the minimum); 0 with a report when there is
    // none or when it exceeds the number of pairs.
    int robust_sample_size(int sample_size, int pairs) const;
    double robust_search(const VPoint2DVec& source, const VPoint2DVec& target, double threshold, int iterations,
                         int sample_size, const VArray* weights);

    // The common refusal of a weighted fit: target and weights must match
    // the source's length. Otherwise the message is reported, the transform
    // becomes the identity and the answer is false.
    bool accept_fit_weights(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights,
                            const char* message);

    // An image without elements is reported ("image is empty"): true.
    static bool refuse_empty(const VArrayBase& image);

    // A new node of the given name with each named number as an attribute,
    // in the order given.
    static VXmlNode params_to_xml(VXmlDoc& doc, const char* node_name,
                                  std::initializer_list<std::pair<const char*, double>> params);
    // Each named attribute that is present read into its number; a missing
    // one leaves its number as it was.
    static void params_from_xml(const VXmlNode& node, std::initializer_list<std::pair<const char*, double*>> params);
};

} // namespace OrvixVisionLib
