/*
 * Keeps the control points, their targets and the mesh of a moving-least-squares warp, and does
 * the numerical work shared by its variants. Results depend on a cache: compute_weights and a
 * preprocess step derive weights, centroids and coefficients from the mesh, the control points and
 * alpha, and preprocessed says whether they still hold. inq_warped_points drives the chain,
 * calling transform, which preprocesses when needed and then combines the cache with the targets.
 * Control points are set before targets, because set_target_points compares the two sizes.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

namespace {

VPoint2DVec from_pairs(const std::vector<std::pair<double, double>>& pairs)
{
    VPoint2DVec points;
    for (const auto& [x, y] : pairs)
        points.append_point(VPoint2D(x, y));
    return points;
}

} // namespace

VTransform2DMLSBase::~VTransform2DMLSBase() = default;

void VTransform2DMLSBase::set_identity()
{
    // Equal control and target points give equal centroids, so the warp leaves mesh points where
    // they are, even when the corners coincide and the degenerate path is taken. The mesh and
    // alpha are not touched.
    set_control_points(VRect().inq_corners());
    set_target_points(VRect().inq_corners());
}

VPoint2D VTransform2DMLSBase::apply(const VPoint2D& p) const
{
    return p;
}

std::vector<VPoint2D> VTransform2DMLSBase::apply(const std::vector<VPoint2D>& points) const
{
    return points;
}

VXmlNode VTransform2DMLSBase::write_params_to_xml(VXmlDoc& doc, VString) const
{
    VXmlNode node(doc, "MLS_Params");
    node.add_property("alpha", alpha);
    node.add_property("control_points", control_points, doc);
    node.add_property("target_points", target_points, doc);
    return node;
}

bool VTransform2DMLSBase::read_params_from_xml(const VXmlNode& node)
{
    double alpha_in = 0.0;
    VPoint2DVec controls, targets;
    if (!node.inq_prop_val("alpha", alpha_in) || !node.inq_prop_val("control_points", controls) ||
        !node.inq_prop_val("target_points", targets)) {
        report_diagnostic("VTransform2DMLSBase::read_params_from_xml -- a property is missing\n");
        return false;
    }
    const auto finite = [](const VPoint2DVec& points) {
        for (int i = 0; i < points.size(); ++i)
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
                return false;
        return true;
    };
    // Everything is read into locals and checked first, so a refused node leaves the current
    // parameters as they were. One NaN coordinate would otherwise spread through the weighted sums
    // to the whole mesh.
    if (!std::isfinite(alpha_in) || controls.size() != targets.size() || !finite(controls) || !finite(targets)) {
        report_diagnostic("VTransform2DMLSBase::read_params_from_xml -- values refused\n");
        return false;
    }
    set_alpha(alpha_in);
    set_control_points(controls);
    set_target_points(targets);
    return true;
}

bool VTransform2DMLSBase::compute(const VPoint2DVec& source, const VPoint2DVec& target)
{
    set_control_points(source);
    set_target_points(target);
    return true;
}

bool VTransform2DMLSBase::compute(const VArrayBase& source, const VArrayBase& target)
{
    return compute(VPoint2D::array_to_point_vector(VArray(source)), VPoint2D::array_to_point_vector(VArray(target)));
}

void VTransform2DMLSBase::set_control_points(const VPoint2DVec& points)
{
    // The cached weights and coefficients are built from the control points, so any change to
    // these has to clear the flag.
    control_points = points;
    preprocessed = false;
}

void VTransform2DMLSBase::set_control_points(const std::vector<std::pair<double, double>>& points)
{
    set_control_points(from_pairs(points));
}

void VTransform2DMLSBase::add_control_points(const std::vector<std::pair<double, double>>& points)
{
    control_points.append(from_pairs(points));
    preprocessed = false;
}

void VTransform2DMLSBase::set_mesh_points(const VPoint2DVec& points, const VRect& region_in)
{
    region = region_in;
    region_points.clear();
    region_inside.clear();
    // A region without area means no clipping. Otherwise only the points inside become mesh
    // points, while region_points and region_inside keep the full list and its order for
    // inq_warped_points to put back together.
    if (region.width * region.height == 0) {
        mesh_points = points;
    } else {
        region_points = points;
        mesh_points.clear();
        for (int i = 0; i < points.size(); ++i) {
            const bool inside = region.inq_contains_point(points[i]);
            region_inside.push_back(inside ? 1 : 0);
            if (inside)
                mesh_points.append_point(points[i]);
        }
    }
    preprocessed = false;
}

void VTransform2DMLSBase::set_target_points(const VPoint2DVec& points)
{
    // The flag is left alone here because no cached value contains a target; a caller can move the
    // targets repeatedly and pay only for transform. A size mismatch is reported but still stored,
    // and targets_match later refuses it.
    target_points = points;
    if (target_points.size() != control_points.size())
        report_diagnostic("VTransform2DMLSBase -- points vectors not the same size\n");
}

void VTransform2DMLSBase::set_target_points(const std::vector<std::pair<double, double>>& points)
{
    set_target_points(from_pairs(points));
}

void VTransform2DMLSBase::add_target_points(const std::vector<std::pair<double, double>>& points)
{
    target_points.append(from_pairs(points));
    preprocessed = false;
}

void VTransform2DMLSBase::set_alpha(double value)
{
    if (value != alpha)
        preprocessed = false;
    alpha = value;
}

VPoint2DVec VTransform2DMLSBase::inq_warped_points()
{
    transform();
    if (region_points.empty() && region_inside.empty())
        return warped_points;
    // Warped points exist only for the inside ones, so k advances separately from i. For points A
    // inside, B outside and C inside, the two warped points go to places 0 and 2, and B keeps its
    // position.
    VPoint2DVec merged = region_points;
    int k = 0;
    for (int i = 0; i < merged.size(); ++i) {
        if (!region_inside[static_cast<std::size_t>(i)])
            continue;
        // After a failed transform there may be fewer warped points than
        // inside points: those keep their own position.
        if (k < warped_points.size())
            merged[i] = warped_points[k];
        ++k;
    }
    return merged;
}

void VTransform2DMLSBase::add_mesh_point(const VPoint2D& p)
{
    mesh_points.append_point(p);
    preprocessed = false;
}

void VTransform2DMLSBase::clear_mesh_points()
{
    mesh_points.clear();
    preprocessed = false;
}

// Pins the image border by adding each mesh point on it as a control point that is its own target.
// The mesh must be set first, and its coordinates must hit the border exactly: for width 10 that
// is x = 0 or x = 9. Calling it twice adds the points twice.
void VTransform2DMLSBase::add_border_points(int width, int height)
{
    for (int i = 0; i < mesh_points.size(); ++i) {
        const VPoint2D& p = mesh_points[i];
        if (p.x == 0 || p.y == 0 || p.x == width - 1 || p.y == height - 1) {
            control_points.append_point(p);
            target_points.append_point(p);
        }
    }
    preprocessed = false;
}

void VTransform2DMLSBase::set_mesh_grid(int width, int height, int nx, int ny)
{
    if (nx < 2 || ny < 2) {
        report_diagnostic("VTransform2DMLSBase::set_mesh_grid -- the grid needs at least 2 x 2 points\n");
        return;
    }
    mesh_points.clear();
    const double r = 1.0 / (ny - 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            // Multiplying before dividing spreads the rounding over the grid and brings the last
            // column to width - 1. For width 11 and nx = 4, the products 0, 10, 20, 30 divided by
            // 3 give 0, 3, 6, 10.
            const std::uint32_t xi = static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(width - 1);
            const std::uint32_t yj = static_cast<std::uint32_t>(j) * static_cast<std::uint32_t>(height - 1);
            mesh_points.append_point(
                VPoint2D(static_cast<double>(xi / static_cast<std::uint32_t>(nx - 1)), std::trunc(yj * r)));
        }
    preprocessed = false;
}

void VTransform2DMLSBase::set_mesh_grid_step(int width, int height, int step)
{
    if (step < 1) {
        report_diagnostic("VTransform2DMLSBase::set_mesh_grid_step -- the step must be at least 1\n");
        return;
    }
    const auto positions = [step](int extent) {
        std::vector<int> v;
        for (int k = 0; k < extent; k += step)
            v.push_back(k);
        // Adds the last pixel when the steps miss it, without repeating it when they do not. With
        // step 4, an extent of 10 gives 0, 4, 8, 9 and an extent of 9 gives 0, 4, 8.
        if (extent > 0 && (extent - 1) % step != 0)
            v.push_back(extent - 1);
        return v;
    };
    const std::vector<int> ys = positions(height);
    mesh_points.clear();
    for (const int x : positions(width))
        for (const int y : ys)
            mesh_points.append_point(VPoint2D(x, y));
    preprocessed = false;
}

// Replaces the stored mesh with this one point, so a mesh set earlier is lost and has to be set
// again. warp_points does the same with its list.
VPoint2D VTransform2DMLSBase::warp_point(const VPoint2D& p)
{
    set_mesh_points(VPoint2DVec(p));
    const VPoint2DVec warped = inq_warped_points();
    return warped.empty() ? VPoint2D() : warped[0];
}

VPoint2DVec VTransform2DMLSBase::warp_points(const VPoint2DVec& points)
{
    set_mesh_points(points);
    return inq_warped_points();
}

VString VTransform2DMLSBase::describe_method(const char* method) const
{
    char alpha_text[64];
    std::snprintf(alpha_text, sizeof alpha_text, "Alpha = %g\n", alpha);
    return VString(method) + VString(alpha_text);
}

bool VTransform2DMLSBase::compute_weights()
{
    const int nc = n_ctrl();
    const int nm = n_mesh();
    // Refusing empty input here keeps the weight sums, which are divisors below, from being sums
    // over nothing.
    if (nc == 0 || nm == 0) {
        report_diagnostic("Size of weight array will be zero");
        return false;
    }
    weights.assign(static_cast<std::size_t>(nm) * static_cast<std::size_t>(nc), 0.0);
    weight_sums.assign(static_cast<std::size_t>(nm), 0.0);
    source_centroids.assign(static_cast<std::size_t>(nm), VPoint2D());
    degenerate.assign(static_cast<std::size_t>(nm), 0);
    const double a = alpha;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < nm; ++i) {
        double* w = weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
        const VPoint2D v = mesh_points[i];
        double sum = 0, sx = 0, sy = 0;
        for (int j = 0; j < nc; ++j) {
            const double d2 = v.inq_squared_dist(control_points[j]);
            // The weight is the inverse squared distance, capped at 100, which also covers a mesh
            // point lying on a control point. The cap is reached at distance 0.1 and below;
            // distance 0.5 gives 4. alpha is applied after the cap, so with alpha 2 the largest
            // weight is 10000.
            double wij = d2 > 0 ? std::min(1.0 / d2, 100.0) : 100.0;
            if (a != 1.0)
                wij = std::pow(wij, a);
            w[j] = wij;
            sum += wij;
            sx += wij * control_points[j].x;
            sy += wij * control_points[j].y;
        }
        weight_sums[static_cast<std::size_t>(i)] = sum;
        // Because of the cap, a control point does not fully take over a mesh point lying on it.
        // With control points (0, 0) and (1, 0) and the mesh point at (0, 0), the weights are 100
        // and 1 and the centroid is (1/101, 0).
        source_centroids[static_cast<std::size_t>(i)] = VPoint2D(sx / sum, sy / sum);
    }
    return true;
}

// Uses the weights of the source centroid, so the two centroids correspond. It is computed on each
// transform since the targets may have changed, and it needs weights and weight_sums from
// compute_weights.
VPoint2D VTransform2DMLSBase::target_centroid(int i) const
{
    const int nc = n_ctrl();
    const double* w = weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
    double sx = 0, sy = 0;
    for (int j = 0; j < nc; ++j) {
        sx += w[j] * target_points[j].x;
        sy += w[j] * target_points[j].y;
    }
    const double sum = weight_sums[static_cast<std::size_t>(i)];
    return VPoint2D(sx / sum, sy / sum);
}

bool VTransform2DMLSBase::targets_match(const char* message) const
{
    // Having no control points counts as a mismatch even when there are no targets either, because
    // a centroid could not be formed.
    if (n_ctrl() != 0 && target_points.size() == n_ctrl())
        return true;
    report_diagnostic("%s", message);
    return false;
}

bool VTransform2DMLSBase::is_negligible(double value, int i) const
{
    // A weighted second moment of the centred control points, against the
    // same moment taken from the origin: centring leaves rounding of about
    // 1e-16 of the coordinates in each term, far below 1e-20 of that sum.
    const int nc = n_ctrl();
    const double* w = weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
    const VPoint2D c = source_centroids[static_cast<std::size_t>(i)];
    double scale = 0;
    for (int j = 0; j < nc; ++j)
        scale += w[j] * (control_points[j].inq_squared_norm() + c.inq_squared_norm());
    // The negated comparison treats NaN as negligible, and also the case where value and scale are
    // both 0, as with all control points at the origin.
    return !(std::fabs(value) > 1e-20 * scale);
}

// Prepares the four coefficients per mesh and control point that transform_rotational sums with
// the targets. scaled divides them by the weighted second moment mu, which makes the sum a
// complete similarity map. Without it the sum keeps the factor mu, and the caller has to use the
// normalised transform to remove it.
bool VTransform2DMLSBase::preprocess_rotational(bool scaled, const char* empty_message)
{
    const int nc = n_ctrl();
    const int nm = n_mesh();
    // Tested before compute_weights so that the caller's own message is reported instead of the
    // general one.
    if (nc == 0 || nm == 0) {
        report_diagnostic("%s", empty_message);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(nm) * static_cast<std::size_t>(nc);
    coeff_11.assign(size, 0.0);
    coeff_12.assign(size, 0.0);
    coeff_21.assign(size, 0.0);
    coeff_22.assign(size, 0.0);
    if (!compute_weights())
        return false;
    for (int i = 0; i < nm; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
        const VPoint2D c = source_centroids[static_cast<std::size_t>(i)];
        const double dx = mesh_points[i].x - c.x;
        const double dy = mesh_points[i].y - c.y;
        double mu = 0;
        for (int j = 0; j < nc; ++j) {
            const double w = weights[row + j];
            const double x = control_points[j].x - c.x;
            const double y = control_points[j].y - c.y;
            // The four terms are chosen so that targets equal to the control points sum to mu
            // times (dx, dy), the cross terms cancelling. Take control points (1, 0) and (-1, 0),
            // mesh point (0, 2) and weights 0.2: mu is 0.4, and targets (0, 1) and (0, -1) sum to
            // (-0.8, 0). Divided by mu that is (-2, 0), the mesh point turned by 90 degrees.
            coeff_11[row + j] = coeff_22[row + j] = w * (x * dx + y * dy);
            coeff_12[row + j] = w * (x * dy - y * dx);
            coeff_21[row + j] = w * (y * dx - x * dy);
            mu += w * (x * x + y * y);
        }
        // A vanishing moment means the control points coincide, so they define no rotation or
        // scale. The flag makes transform_rotational move the point by the centroid shift alone,
        // and leaving here avoids dividing by mu.
        if (is_negligible(mu, i)) {
            degenerate[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        if (scaled)
            for (int j = 0; j < nc; ++j) {
                coeff_11[row + j] /= mu;
                coeff_12[row + j] /= mu;
                coeff_21[row + j] /= mu;
                coeff_22[row + j] /= mu;
            }
    }
    preprocessed = true;
    return true;
}

const VPoint2DVec* VTransform2DMLSBase::transform_rotational(bool normalised, const char* mismatch_message)
{
    if (!targets_match(mismatch_message))
        return nullptr;
    // Runs the subclass's preprocess only when the cache is out of date. It must come before the
    // loop, which reads the centroids, coefficients and degenerate flags.
    if (!preprocessed && !preprocess())
        return nullptr;
    const int nc = n_ctrl();
    warped_points.clear();
    for (int i = 0; i < n_mesh(); ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
        const VPoint2D q = target_centroid(i);
        const VPoint2D d = mesh_points[i] - source_centroids[static_cast<std::size_t>(i)];
        double sx = 0, sy = 0;
        for (int j = 0; j < nc; ++j) {
            const double qx = target_points[j].x;
            const double qy = target_points[j].y;
            // The raw targets can be used without subtracting q, because each coefficient is
            // linear in the centred control points and their weighted sum is 0.
            sx += qx * coeff_11[row + j] + qy * coeff_21[row + j];
            sy += qx * coeff_12[row + j] + qy * coeff_22[row + j];
        }
        VPoint2D s(sx, sy);
        if (normalised) {
            const double norm = s.inq_norm();
            // Rescaling the sum to the length of d keeps only its direction, so the local map is a
            // pure rotation and any factor such as mu drops out. If the targets collapse and the
            // sum has no direction, or its norm is not finite, the offset d is used unrotated.
            s = norm > 0 && std::isfinite(norm) ? s * (d.inq_norm() / norm) : d;
        }
        warped_points.append_point(degenerate[static_cast<std::size_t>(i)] ? q + d : q + s);
    }
    return &warped_points;
}

} // namespace OrvixVisionLib
