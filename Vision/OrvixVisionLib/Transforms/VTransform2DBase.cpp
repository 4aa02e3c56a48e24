/*
 * Supplies the shared behaviour of the plane transforms by reducing most operations to two virtual
 * primitives: the mapping of one point and the fit on two 2 x N arrays. Lists, contours, quads and
 * meshes pass through the point mapping, while images are resampled by mapping a grid or mesh and
 * handing the positions before and after to VWarpImage. The point-vector and rectangle fits funnel
 * into the array fit, which a concrete transform must override to get a result. No state is kept
 * here; refusals are reported, and the two accept_fit helpers also reset the transform through
 * set_identity.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {

const char* const empty_image_message = "VTransform2DBase::apply to image -- image is empty\n";

// One row pairs a type number with its display name and the same name in lower case.
// string_to_type compares against the lower-case one, so both spellings must be changed together.
struct TypeName
{
    int type;
    const char* name;
    const char* lower;
};

// In the order in which names are matched.
const TypeName type_names[] = {
    {0, "Euclidean", "euclidean"},          {1, "Similarity", "similarity"},
    {2, "Affine", "affine"},                {3, "Projective", "projective"},
    {4, "MLS_Euclidean", "mls_euclidean"},  {6, "MLS_Similarity", "mls_similarity"},
    {5, "MLS_Affine", "mls_affine"},
};

// The nx x ny grid over the image's rectangle, corners first.
VPoint2DVec grid_points(const VArrayBase& image, unsigned nx, unsigned ny)
{
    return VPoint2D::grid_vector(VRect(image), nx, ny);
}

} // namespace

VTransform2DBase::~VTransform2DBase() = default;

bool VTransform2DBase::is_identity() const
{
    return false;
}

VArray VTransform2DBase::apply(const VArrayBase& points) const
{
    // Both tests are needed: an array with two rows may still have further dimensions, while the
    // loop below reads exactly two rows of n values.
    if (points.inq_no_rows() != 2 || !points.is_2d()) {
        report_diagnostic("VTransform2DBase::apply -- data must be 2xN");
        return VArray();
    }
    const VArray in(points);
    const int n = in.inq_no_cols();
    VArray result(2, n);
    const double* xs = in.inq_data_ptr();
    // Rows lie one after the other, so y starts n values after x. With n = 3, column 1 is read
    // from indices 1 and 4 and written back to the same two.
    const double* ys = xs + n;
    double* out = result.inq_data_ptr();
    for (int i = 0; i < n; ++i) {
        const VPoint2D q = apply(VPoint2D(xs[i], ys[i]));
        out[i] = q.x;
        out[n + i] = q.y;
    }
    return result;
}

std::vector<VPoint2D> VTransform2DBase::apply(const std::vector<VPoint2D>& points) const
{
    std::vector<VPoint2D> result;
    result.reserve(points.size());
    // An invalid point still takes a slot, so entry i of the result belongs to entry i of the
    // input. The warps, which pair positions by index, depend on this.
    for (const VPoint2D& p : points)
        result.push_back(p.valid ? apply(p) : VPoint2D());
    return result;
}

VPoint2DVec VTransform2DBase::apply(const VPoint2DVec& points) const
{
    if (points.empty())
        return VPoint2DVec();
    VPoint2DVec result;
    // inq_points yields a std::vector, which selects the list overload above; passing the
    // VPoint2DVec itself would call this method again without end.
    result.assign(apply(points.inq_points()));
    return result;
}

VContourVec VTransform2DBase::apply(const VContourVec& contours) const
{
    VContourVec result;
    for (int i = 0; i < contours.size(); ++i)
        result.append_contour(apply(contours[i]));
    return result;
}

VContour VTransform2DBase::apply(const VContour& contour) const
{
    return VContour(apply(contour.inq_points()), false);
}

VArray VTransform2DBase::apply(const VArrayBase& image, const VRect& output, unsigned nx, unsigned ny,
                               VPoint2DVec extra_points) const
{
    if (refuse_empty(image))
        return VArray();
    // The extra points are joined on before mapping, so that both lists given to the warp have the
    // same length and order, entry i being one point before and after the move.
    const VPoint2DVec grid = grid_points(image, nx, ny).inq_concatenated(extra_points);
    return VWarpImage::non_linear_warp(image, grid, apply(grid), output);
}

VImage VTransform2DBase::apply(const VImage& image, const VRect& output) const
{
    // Tested before the grid is laid, since the grid is spread over the image's own rectangle.
    if (refuse_empty(image))
        return VImage();
    const VPoint2DVec grid = grid_points(image, 20, 20);
    return VWarpImage::non_linear_warp(image, grid, apply(grid), output);
}

VImage VTransform2DBase::apply(const VArrayBase& image, const VMesh& mesh, const VPoint2DVec& points_after,
                               const VRect& output) const
{
    if (refuse_empty(image))
        return VImage();
    VMesh updated(mesh);
    // The mesh argument is const, so a copy is updated, and this must happen before its vertices
    // are counted or paired.
    updated.update();
    // Vertex i moves to points_after[i], so a differing count would leave vertices without a
    // destination or points without a vertex.
    if (updated.inq_vertex_vector().size() != points_after.size()) {
        report_diagnostic("VTransform2DBase::apply to image -- number of points in mesh and in vector points_after "
                          "doesn't match\n");
        return VImage();
    }
    return VWarpImage::non_linear_warp(image, updated, points_after, output);
}

VImage VTransform2DBase::apply(const VArrayBase& image, const VMesh& before, const VMesh& after,
                               const VRect& output) const
{
    if (refuse_empty(image))
        return VImage();
    // Here the destination comes entirely from the second mesh: this transform's own mapping takes
    // no part. Both copies are updated before their vertices are used.
    VMesh moved(after);
    moved.update();
    VMesh updated(before);
    updated.update();
    return VWarpImage::non_linear_warp(image, updated, moved.inq_vertex_vector(), output);
}

VImage VTransform2DBase::apply(const VArrayBase& image, const VMesh& mesh, const VRect& output) const
{
    if (refuse_empty(image))
        return VImage();
    VMesh updated(mesh);
    updated.update();
    // The vertices are mapped after the update, so the source mesh and its destinations describe
    // the same vertex list.
    return VWarpImage::non_linear_warp(image, updated, apply(updated.inq_vertex_vector()), output);
}

VArray VTransform2DBase::apply(const VArrayBase& image, const VRect& output) const
{
    if (refuse_empty(image))
        return VArray();
    const VPoint2DVec grid = grid_points(image, 20, 20);
    return VWarpImage::non_linear_warp(image, grid, apply(grid), output);
}

// True means the caller has to stop. Each caller then returns an empty object of its own result
// type, which is why this gives a flag and not a result.
bool VTransform2DBase::refuse_empty(const VArrayBase& image)
{
    if (image.inq_no_elements() != 0)
        return false;
    // The text goes through "%s" so that a percent sign in a message can't be taken for a format
    // directive.
    report_diagnostic("%s", empty_image_message);
    return true;
}

VArray VTransform2DBase::apply(const VArrayBase& image, int clipping) const
{
    if (clipping == 2) {
        report_diagnostic("VTrannsform2DAff::apply to image - internal clipping not yet implemented");
        return VArray();
    }
    // Both remaining modes end in the virtual rectangle overload, so a transform that overrides it
    // with its own resampling is used here too.
    if (clipping == 1)
        return apply(image, mapped_bounding_rect(image));
    return apply(image, VRect(image));
}

// Call this before reading the weights by index: a fit loops over source.size() and takes target
// and weight at the same index. After a refusal the old parameters are gone, as set_identity has
// run.
bool VTransform2DBase::accept_fit_weights(const VPoint2DVec& source, const VPoint2DVec& target,
                                          const VArray& weights, const char* message)
{
    const int n = source.size();
    if (target.size() == n && weights.inq_no_elements() == n)
        return true;
    report_diagnostic("%s", message);
    set_identity();
    return false;
}

VXmlNode VTransform2DBase::params_to_xml(VXmlDoc& doc, const char* node_name,
                                         std::initializer_list<std::pair<const char*, double>> params)
{
    VXmlNode node(doc, node_name);
    for (const auto& [key, value] : params)
        node.add_property(key, value);
    return node;
}

void VTransform2DBase::params_from_xml(const VXmlNode& node,
                                       std::initializer_list<std::pair<const char*, double*>> params)
{
    // Here value is the address of the caller's number, so an attribute that is found is written
    // straight into the transform.
    for (const auto& [key, value] : params)
        node.inq_prop_val(key, *value);
}

// Maps the four corners and takes their extremes. For corners (0, 0), (4, 0), (4, 2), (0, 2) and a
// quarter turn x' = -y, y' = x, x runs from -2 to 0 and y from 0 to 4, giving width 2 and height 4
// with top-left (-2, 0).
VRect VTransform2DBase::mapped_bounding_rect(const VArrayBase& image) const
{
    const std::vector<VPoint2D> corners = apply(VRect(image).inq_corners().inq_points());
    // The extremes start from a real corner and not from zero, which would wrongly stretch the
    // rectangle to the origin when all corners lie to one side of it.
    double min_x = corners[0].x;
    double max_x = corners[0].x;
    double min_y = corners[0].y;
    double max_y = corners[0].y;
    for (const VPoint2D& p : corners) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    VRect rect;
    rect.set_from_top_left(VPoint2D(min_x, min_y), max_x - min_x, max_y - min_y, 0.0);
    return rect;
}

// Corners are paired by the order in which inq_corners lists them. The two named locals are
// non-const, so the call goes to the non-const overload and from there to the const one.
bool VTransform2DBase::compute(const VRect& from, const VRect& to)
{
    VPoint2DVec source = from.inq_corners();
    VPoint2DVec target = to.inq_corners();
    return compute(source, target);
}

// The casts choose the const overload; without them this call would resolve to itself and recurse
// forever.
bool VTransform2DBase::compute(VPoint2DVec& source, VPoint2DVec& target)
{
    return compute(static_cast<const VPoint2DVec&>(source), static_cast<const VPoint2DVec&>(target));
}

bool VTransform2DBase::compute(const VPoint2DVec& source, const VPoint2DVec& target)
{
    if (source.size() != target.size()) {
        report_diagnostic("VTransform2DBase::compute -- the two points vectors must be the same size\n");
        return false;
    }
    // With every point valid the vectors are converted directly, without building a mask or
    // selecting.
    if (source.inq_all_valid() && target.inq_all_valid())
        return compute(VPoint2D::point_vector_to_array(source), VPoint2D::point_vector_to_array(target));
    // One mask is applied to both sides to keep the pairs aligned. Of 5 pairs with source 2 and
    // target 4 invalid, 3 remain, and the array fit judges its minimum count on those 3.
    const VArray mask = VPoint2DVec::inq_common_valid_mask(source, target);
    return compute(VPoint2D::point_vector_to_array(source.inq_selected(mask)),
                   VPoint2D::point_vector_to_array(target.inq_selected(mask)));
}

bool VTransform2DBase::compute(const VArrayBase&, const VArrayBase&)
{
    return false;
}

bool VTransform2DBase::compute(const VPoint2DVec& source, VPoint2DVec& target)
{
    return compute(source, static_cast<const VPoint2DVec&>(target));
}

bool VTransform2DBase::compute(VPoint2DVec& source, const VPoint2DVec& target)
{
    return compute(static_cast<const VPoint2DVec&>(source), target);
}

// A transform without a weighted fit of its own lands here and gets the unweighted result. The
// copies are non-const, so the call passes through the forwarding overload.
bool VTransform2DBase::compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray&)
{
    VPoint2DVec s = source;
    VPoint2DVec t = target;
    return compute(s, t);
}

int VTransform2DBase::inq_min_no_points() const
{
    return 0;
}

VArray VTransform2DBase::operator*(const VArray& point) const
{
    const VPoint2D q = apply(VPoint2D(point));
    const double xy[2] = {q.x, q.y};
    return VArray(xy, 2);
}

// The update has to precede the mapping, because the new points replace the vertex list that was
// just read.
VMesh VTransform2DBase::operator*(const VMesh& mesh) const
{
    VMesh moved(mesh);
    moved.update();
    moved.set_points(apply(moved.inq_vertex_vector()));
    return moved;
}

VQuad VTransform2DBase::operator*(const VQuad& quad) const
{
    return VQuad(apply(quad.inq_point_1()), apply(quad.inq_point_2()), apply(quad.inq_point_3()),
                 apply(quad.inq_point_4()));
}

VPoint2DVec VTransform2DBase::operator*(const VPoint2DVec& points) const
{
    return apply(points);
}

// The curve does the work: it receives this transform, while the copy keeps the argument
// untouched.
VBezierCurve2D VTransform2DBase::operator*(const VBezierCurve2D& curve) const
{
    VBezierCurve2D copy = curve;
    copy.apply_transform(*this);
    return copy;
}

VString VTransform2DBase::type_to_string(int type)
{
    for (const TypeName& t : type_names)
        if (t.type == type)
            return VString(t.name);
    return VString("Unknown");
}

// Since 0 is also the number of "Euclidean", the answer can't tell an unmatched name from that
// one. Even "Unknown", as given by type_to_string, comes back as 0.
int VTransform2DBase::string_to_type(const VString& name)
{
    const VString lower = name.inq_lower();
    for (const TypeName& t : type_names)
        if (lower == t.lower)
            return t.type;
    return 0;
}

bool VTransform2DBase::accept_fit_arrays(const VArrayBase& source, const VArrayBase& target, int min_points,
                                         const char* shape_message, const char* count_message)
{
    const char* refusal = nullptr;
    // Shape is judged before the count, because the number of columns equals the number of points
    // only once both arrays are known to be 2 x N.
    if (source.inq_no_rows() != 2 || !source.is_2d() || !target.is_2d() || target.inq_no_rows() != 2 ||
        source.inq_no_cols() != target.inq_no_cols())
        refusal = shape_message;
    else if (source.inq_no_cols() < min_points)
        refusal = count_message;
    if (refusal == nullptr)
        return true;
    report_diagnostic("%s", refusal);
    set_identity();
    return false;
}

} // namespace OrvixVisionLib
