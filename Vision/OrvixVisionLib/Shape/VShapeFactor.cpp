/*
 * Fits a landmark shape to confidence maps by minimising one cost with the inherited non-linear
 * optimiser. Training aligns the shapes by Procrustes and learns a factor analyser from them,
 * which acts as the shape prior. A fit stores the maps, starts from the similarity in the
 * transform member, which complete_shape and place_by_pair update, and registers a similarity as
 * parameter 0 and the points or factors as parameter 1. The cost and gradient read both back by
 * those numbers, so the registration order matters and the maps must be stored before optimising.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"

#include "Utility/Core/ZProgressTracker.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeGeometry.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OrvixVisionLib {

namespace {

// The step of the central differences of log inq_prob, in pixels.
constexpr double data_step = 1e-4;

// Flattens N points into a 2N x 1 column with point k at rows 2k and 2k + 1, so point 3 sits at
// rows 6 and 7. inq_mean_shape unpacks the factor analyser's mean in the same order, so the two
// must change together.
VArray interleaved(const VPoint2DVec& points)
{
    VArray v(2 * points.size(), 1);
    for (int k = 0; k < points.size(); ++k) {
        v(2 * k) = points[k].x;
        v(2 * k + 1) = points[k].y;
    }
    return v;
}

// Fills entries 0 to 3 only; the caller must have sized the array for them, and the points or
// factors follow from entry 4.
void set_transform_gradient(VArray& flat, const VTransform2DSim& dt)
{
    flat(0) = dt.angle;
    flat(1) = dt.scale;
    flat(2) = dt.x_offset;
    flat(3) = dt.y_offset;
}

} // namespace

VShapeFactor::~VShapeFactor() = default;

bool VShapeFactor::init_opt_parameters()
{
    // Each ratio is twice the one before, centred on the default of 1.0. Slot 0 is also the one
    // update_fom_opt_parameters reads, so both methods must agree on the index.
    const double values[] = {0.25, 0.5, 1.0, 2.0, 4.0};
    if (opt_parameters.empty())
        opt_parameters.resize(1);
    opt_parameters[0].SetPossibleValues("shape_data_ratio", VArray(values, 5));
    return true;
}

bool VShapeFactor::update_fom_opt_parameters()
{
    if (!opt_parameters.empty())
        opt_parameters[0].GetValue(shape_data_ratio);
    return true;
}

VXmlNode VShapeFactor::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeFactor");
    node.add_property("shape_data_ratio", shape_data_ratio);
    node.add_property("no_factor_analyser_iterations", static_cast<int>(no_factor_analyser_iterations));
    node.add_property("no_factors", static_cast<int>(no_factors));
    node.add_property("max_rand_starts", static_cast<int>(max_rand_starts));
    node.add_property("constrain_to_subspace_flag", constrain_to_subspace_flag);
    node.add_property("show_progress_every_n_iter", static_cast<int>(print_interval));
    node.add_property("use_finite_differences", use_finite_differences);
    node.add_property("project_to_subspace_after", project_to_subspace_after);
    return node;
}

bool VShapeFactor::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("shape_data_ratio", shape_data_ratio);
    node.inq_prop_val("no_factor_analyser_iterations", no_factor_analyser_iterations);
    node.inq_prop_val("no_factors", no_factors);
    node.inq_prop_val("max_rand_starts", max_rand_starts);
    node.inq_prop_val("constrain_to_subspace_flag", constrain_to_subspace_flag);
    // print_interval goes through a local int and is replaced only when the property is found.
    int interval = print_interval;
    if (node.inq_prop_val("show_progress_every_n_iter", interval))
        print_interval = interval;
    node.inq_prop_val("use_finite_differences", use_finite_differences);
    node.inq_prop_val("project_to_subspace_after", project_to_subspace_after);
    return true;
}

VXmlNode VShapeFactor::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeFactorParams");
    const VString src = side_file_name(xml_file_name, "_FA.bin");
    node.add_property("factor_analyser_filename", src);
    // A failed save is reported but does not stop the node from being returned, so the XML can
    // name a side file that was not written.
    try {
        if (!factor_analyser.save(src))
            report_diagnostic("VShapeFactor::write_params_to_xml -- could not write %s\n", src.c_str());
    } catch (const VException& e) {
        report_diagnostic("VShapeFactor::write_params_to_xml -- %s\n", e.what());
    }
    return node;
}

bool VShapeFactor::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    if (!node.inq_prop_val("factor_analyser_filename", src)) {
        report_diagnostic("VShapeFactor::read_params_from_xml -- factor_analyser_filename is missing\n");
        return false;
    }
    // Loading and checking happen in a local model, so a refused file leaves factor_analyser as it
    // was.
    VProbModelFactorAnalyser read;
    try {
        if (!read.load(src)) {
            report_diagnostic("VShapeFactor::read_params_from_xml -- %s does not hold a factor analyser\n", src.c_str());
            return false;
        }
    } catch (const VException& e) {
        report_diagnostic("VShapeFactor::read_params_from_xml -- %s\n", e.what());
        return false;
    }
    // Rows alternate between x and y, so an odd count would leave half a landmark.
    if (read.mean.inq_no_rows() % 2 != 0 || !read.mean.inq_is_finite() || !read.phi.inq_is_finite() ||
        !read.sigma_sq.inq_is_finite()) {
        report_diagnostic("VShapeFactor::read_params_from_xml -- %s holds values that are not finite or an odd "
                          "dimension\n",
                          src.c_str());
        return false;
    }
    factor_analyser = read;
    return true;
}

bool VShapeFactor::train(const VArray& data)
{
    if (data.is_empty())
        return false;
    if (!data.is_2d() || data.inq_no_rows() % 2 != 0) {
        report_diagnostic("VShapeFactor::train -- the data must be a 2N x M matrix\n");
        return false;
    }
    // With the default of 3 factors, 2 landmarks give 4 - 2 = 2 < 3 and are refused, while 3
    // landmarks give 6 - 2 = 4 and pass.
    if (data.inq_no_rows() - 2 < no_factors || no_factors < 1) {
        report_diagnostic("VShapeFactor::train -- the number of factors is too large compared to the data dimensions\n");
        return false;
    }
    no_points = data.inq_no_rows() / 2;
    // The alignment is learnt before it is applied. The factor analyser then describes shapes in
    // the model frame, the frame into which transform maps image points.
    procrustes.train(data);
    const VArray aligned = procrustes.align(data);
    if (aligned.is_empty())
        return false;
    return factor_analyser.train(aligned, no_factors, no_factor_analyser_iterations);
}

VPoint2DVec VShapeFactor::inq_mean_shape() const
{
    VPoint2DVec mean;
    for (int k = 0; 2 * k + 1 < factor_analyser.mean.inq_no_rows(); ++k)
        mean.append_point(VPoint2D(factor_analyser.mean(2 * k), factor_analyser.mean(2 * k + 1)));
    return mean;
}

// Predicts the missing landmarks in the model frame from the valid ones and maps the whole result
// back to the image. As a side effect transform is replaced, even when the shape comes back
// unchanged, and the fits rely on that as their starting similarity.
VPoint2DVec VShapeFactor::complete_shape(const VPoint2DVec& shape)
{
    const int n = inq_model_points();
    VPoint2DVec valid_only = shape;
    // Landmarks beyond the model's count have no partner in the mean shape, so they are cut off
    // before the similarity is found.
    valid_only.resize(std::min(shape.size(), n));
    VTransform2DSim t;
    complete_from_mean(valid_only, inq_mean_shape(), t);
    transform = t;
    VArray x(2 * n, 1);
    VArray missing(2 * n, 1);
    bool any_missing = false;
    for (int j = 0; j < n; ++j) {
        if (j < shape.size() && shape[j].valid) {
            const VPoint2D p = transform.apply(shape[j]);
            x(2 * j) = p.x;
            x(2 * j + 1) = p.y;
        } else {
            // A 1 marks a coordinate to be predicted. Landmarks past the end of a short shape
            // count as missing too: with 5 model landmarks and 3 given, rows 6 to 9 are marked.
            missing(2 * j) = 1.0;
            missing(2 * j + 1) = 1.0;
            any_missing = true;
        }
    }
    if (!any_missing)
        return shape;
    const VArray y = factor_analyser.predict_missing_data(x, missing);
    // A prediction of the wrong length is not indexed; the caller gets the input shape back
    // instead.
    if (y.inq_no_elements() != 2 * n)
        return shape;
    const VTransform2DSim inverse = transform.inq_inverse();
    VPoint2DVec result;
    for (int j = 0; j < n; ++j)
        result.append_point(inverse.apply(VPoint2D(y(2 * j), y(2 * j + 1))));
    return result;
}

// Works on the member transform rather than a local one, so the fit that follows starts from the
// similarity belonging to this pair.
VPoint2DVec VShapeFactor::place_by_pair(const VPoint2DVec& shape, int a, int b)
{
    return place_pair_on_mean(shape, inq_mean_shape(), a, b, transform);
}

// Evaluates the cost at the parameters currently registered with the optimiser, so it can be
// called only between add_parameter and clear_parameters. The ratio r weights the shape term
// alone; the map terms enter with weight 1.
double VShapeFactor::inq_cost()
{
    const double r = shape_data_ratio;
    const int maps = static_cast<int>(confidence_maps.size());
    VTransform2DSim t;
    inq_opt_param(0, t);
    double sum = 0.0;
    if (!constrain_to_subspace_flag) {
        // Here the points are image positions: the maps read them directly, and only the prior
        // needs them moved into the model frame by t.
        VPoint2DVec p;
        inq_opt_param(1, p);
        transform = t;
        VPoint2DVec model;
        for (int i = 0; i < p.size(); ++i)
            model.append_point(t.apply(p[i]));
        // Landmarks without a map add no data term and are held by the prior alone: with 5 points
        // and 3 maps, points 3 and 4 depend only on the factor analyser.
        for (int i = 0; i < std::min(maps, p.size()); ++i)
            sum += std::log(confidence_maps[static_cast<std::size_t>(i)]->inq_prob(p[i]));
        sum += r * factor_analyser.inq_one_log_prob(interleaved(model));
    } else {
        // Here the factors give a shape in the model frame, so the prior reads it directly and the
        // inverse similarity carries each point to the image before its map is read.
        VArray h;
        inq_opt_param(1, h);
        const VArray x = factor_analyser.inq_observed(h);
        const VTransform2DSim inverse = t.inq_inverse();
        for (int i = 0; i < maps && 2 * i + 1 < x.inq_no_rows(); ++i)
            sum += std::log(confidence_maps[static_cast<std::size_t>(i)]->inq_prob(
                inverse.apply(VPoint2D(x(2 * i), x(2 * i + 1)))));
        sum += r * factor_analyser.inq_one_log_prob(x);
    }
    // The optimiser minimises, hence the sign. A map value of 0 gives a log of minus infinity and
    // so a cost that is not finite, which the multi-start fit rejects.
    return -sum;
}

// Differentiates the same minus log term that inq_cost sums, without the ratio r. If the log rises
// by 0.0002 between the two x probes, which lie 0.0002 apart, dx is -1, so moving along +x lowers
// the cost.
VPoint2D VShapeFactor::data_gradient(int i, const VPoint2D& p) const
{
    const VConfidenceMapBase* map = confidence_maps[static_cast<std::size_t>(i)];
    const double h = data_step;
    const double dx = -(std::log(map->inq_prob(VPoint2D(p.x + h, p.y))) - std::log(map->inq_prob(VPoint2D(p.x - h, p.y)))) /
                      (2.0 * h);
    const double dy = -(std::log(map->inq_prob(VPoint2D(p.x, p.y + h))) - std::log(map->inq_prob(VPoint2D(p.x, p.y - h)))) /
                      (2.0 * h);
    return VPoint2D(dx, dy);
}

void VShapeFactor::compute_gradient()
{
    // Emptied first, so after an early return inq_last_gradient gives an empty array and not the
    // values of an earlier step.
    last_gradient = VArray();
    if (use_finite_differences)
        return;
    const double r = shape_data_ratio;
    const int maps = static_cast<int>(confidence_maps.size());
    VTransform2DSim t;
    inq_opt_param(0, t);
    const double c = std::cos(t.angle);
    const double s = std::sin(t.angle);
    const double sc = t.scale;
    VTransform2DSim dt;
    dt.angle = 0.0;
    dt.scale = 0.0;
    dt.x_offset = 0.0;
    dt.y_offset = 0.0;
    if (!constrain_to_subspace_flag) {
        VPoint2DVec p;
        inq_opt_param(1, p);
        VPoint2DVec model;
        for (int i = 0; i < p.size(); ++i)
            model.append_point(t.apply(p[i]));
        const VArray g = factor_analyser.inq_gradient_log_prob(interleaved(model));
        // A gradient of the wrong length is dropped before anything is handed to the optimiser.
        if (g.inq_no_elements() != 2 * p.size())
            return;
        VPoint2DVec dp(p.size());
        for (int i = 0; i < p.size(); ++i) {
            const double gx = g(2 * i);
            const double gy = g(2 * i + 1);
            const double px = p[i].x;
            const double py = p[i].y;
            // Chain rule for model = sc R(a) p + offset: the prior's gradient g is turned back by
            // R(-a), scaled by sc and weighted by -r. With a = 0, sc = 2, r = 1 and g = (1, 0), d
            // becomes (-2, 0).
            VPoint2D d(-r * sc * (c * gx + s * gy), -r * sc * (-s * gx + c * gy));
            if (i < maps) {
                const VPoint2D q = data_gradient(i, p[i]);
                d.x += q.x;
                d.y += q.y;
            }
            dp[i] = d;
            // The similarity moves only the model points here, not the image points the maps see,
            // so its gradient has shape terms only, summed over the landmarks. The constrained
            // branch is the reverse.
            dt.angle += -r * (gx * sc * (-s * px - c * py) + gy * sc * (c * px - s * py));
            dt.scale += -r * (gx * (c * px - s * py) + gy * (s * px + c * py));
            dt.x_offset += -r * gx;
            dt.y_offset += -r * gy;
        }
        set_opt_param_gradient(0, dt);
        set_opt_param_gradient(1, dp);
        // Layout for 3 points: entries 0 to 3 hold the transform, 4 to 6 the x values and 7 to 9
        // the y values. This differs from the interleaved order of the factor analyser's columns.
        last_gradient = VArray(4 + 2 * dp.size(), 1);
        set_transform_gradient(last_gradient, dt);
        for (int i = 0; i < dp.size(); ++i) {
            last_gradient(4 + i) = dp[i].x;
            last_gradient(4 + dp.size() + i) = dp[i].y;
        }
    } else {
        VArray h;
        inq_opt_param(1, h);
        const VArray x = factor_analyser.inq_observed(h);
        const VArray g = factor_analyser.inq_gradient_log_prob(x);
        const int n2 = x.inq_no_rows();
        if (g.inq_no_elements() != n2)
            return;
        // dx collects the gradient with respect to the model-frame shape: first the weighted
        // prior, then each map's share, and only at the end is it reduced to the factors.
        VArray dx = g * (-r);
        for (int i = 0; i < maps && 2 * i + 1 < n2; ++i) {
            const double ux = x(2 * i) - t.x_offset;
            const double uy = x(2 * i + 1) - t.y_offset;
            // P = (1 / sc) R(-a) u.
            const VPoint2D p((c * ux + s * uy) / sc, (-s * ux + c * uy) / sc);
            const VPoint2D q = data_gradient(i, p);
            // dP/dx = (1 / sc) R(-a); its transpose applied to q.
            dx(2 * i) += (c * q.x - s * q.y) / sc;
            dx(2 * i + 1) += (s * q.x + c * q.y) / sc;
            // These are the derivatives of p = (1 / sc) R(-a) u, with u the model point minus the
            // offsets, each multiplied by q. Changing the similarity moves the image points but
            // not the model shape, so the prior adds nothing here.
            dt.angle += q.x * (-s * ux + c * uy) / sc + q.y * (-c * ux - s * uy) / sc;
            dt.scale += -(q.x * p.x + q.y * p.y) / sc;
            dt.x_offset += -(q.x * c - q.y * s) / sc;
            dt.y_offset += -(q.x * s + q.y * c) / sc;
        }
        // The shape is mean + phi h, so a gradient over its 2N values becomes one over the factors
        // through the transpose of phi.
        const VArray dh = factor_analyser.phi.inq_transpose() * dx;
        set_opt_param_gradient(0, dt);
        set_opt_param_gradient(1, dh);
        last_gradient = VArray(4 + dh.inq_no_elements(), 1);
        set_transform_gradient(last_gradient, dt);
        for (int i = 0; i < dh.inq_no_elements(); ++i)
            last_gradient(4 + i) = dh(i);
    }
}

// Optimises the similarity and all landmark positions freely, with the factor analyser as a
// penalty. complete_shape runs first because it sets transform as well as filling gaps. It is
// virtual, so a subclass can also change the factor analyser here, before each optimisation.
VPoint2DVec VShapeFactor::fit_unconstrained(const VPoint2DVec& initial_shape, double* cost)
{
    VPoint2DVec p = complete_shape(initial_shape);
    set_options(500, -1);
    fd_step = 1e-10;
    const VTransform2DSim t0 = transform;
    // The similarity must be registered before the points, since inq_cost and compute_gradient
    // fetch them as 0 and 1. The optimised points are then read from p itself.
    add_parameter(transform);
    add_parameter(p);
    optimise();
    // The cost is read while the parameters are still registered. It belongs to the optimum before
    // any projection to the subspace.
    if (cost)
        *cost = inq_cost();
    clear_parameters();
    if (project_to_subspace_after) {
        VPoint2DVec model;
        for (int i = 0; i < p.size(); ++i)
            model.append_point(t0.apply(p[i]));
        // Going to the factors and back replaces the shape by one of the form mean + loadings x
        // factors.
        const VArray projected = factor_analyser.inq_observed(factor_analyser.inq_hidden(interleaved(model)));
        if (projected.inq_no_elements() == 2 * p.size()) {
            const VTransform2DSim inverse = t0.inq_inverse();
            for (int i = 0; i < p.size(); ++i)
                p[i] = inverse.apply(VPoint2D(projected(2 * i), projected(2 * i + 1)));
        }
    }
    return p;
}

// Optimises the similarity and the factors, so the result stays in the learnt subspace. It does
// not call complete_shape: the start is the transform left by an earlier call, which the
// multi-start sets for each candidate.
VPoint2DVec VShapeFactor::fit_constrained(const VPoint2DVec& initial_shape, double* cost)
{
    set_options(500, -1);
    fd_step = 1e-10;
    // A copy is optimised, so the transform member keeps its starting value.
    VTransform2DSim t = transform;
    const int n = inq_model_points();
    VPoint2DVec model(n);
    for (int i = 0; i < n; ++i) {
        if (i < initial_shape.size())
            model[i] = t.apply(initial_shape[i]);
    }
    // Turns the starting shape into starting factors; when none can be found the fit gives up with
    // an empty shape.
    VArray h = factor_analyser.inq_hidden(interleaved(model));
    if (h.is_empty())
        return VPoint2DVec();
    add_parameter(t);
    add_parameter(h, 0.0);
    optimise();
    if (cost)
        *cost = inq_cost();
    clear_parameters();
    const VArray x = factor_analyser.inq_observed(h);
    const VTransform2DSim inverse = t.inq_inverse();
    VPoint2DVec result;
    for (int i = 0; 2 * i + 1 < x.inq_no_rows(); ++i)
        result.append_point(inverse.apply(VPoint2D(x(2 * i), x(2 * i + 1))));
    return result;
}

VPoint2DVec VShapeFactor::fit_from(const VPoint2DVec& initial_shape, double* cost)
{
    return constrain_to_subspace_flag ? fit_constrained(initial_shape, cost) : fit_unconstrained(initial_shape, cost);
}

VPoint2DVec VShapeFactor::fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps)
{
    if (maps.size() < 2) {
        report_diagnostic("VShapeFactor::fit -- need at least two confidence maps to fit\n");
        return VPoint2DVec();
    }
    if (!accept_maps(maps, "VShapeFactor::fit"))
        return VPoint2DVec();
    // inq_cost and data_gradient read the maps from this member, so it must be set before the
    // optimisation starts.
    confidence_maps = maps;
    return fit_from(initial_shape, nullptr);
}

VPoint2DVec VShapeFactor::fit(const VConfidenceMaps& maps)
{
    no_candidates = 0;
    if (maps.size() < 2) {
        report_diagnostic("VShapeFactor::fit -- need at least two confidence maps to fit\n");
        return VPoint2DVec();
    }
    if (!accept_maps(maps, "VShapeFactor::fit"))
        return VPoint2DVec();
    confidence_maps = maps;
    const VPoint2DVec s0 = inq_max_positions(maps);
    const int m = static_cast<int>(maps.size());
    std::vector<double> confidence(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        confidence[static_cast<std::size_t>(i)] = maps[static_cast<std::size_t>(i)]->inq_confidence(s0[i], 0);
    std::vector<int> order(static_cast<std::size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    // Sorts by falling confidence; the stable sort keeps equally confident landmarks in map order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return confidence[static_cast<std::size_t>(a)] > confidence[static_cast<std::size_t>(b)];
    });
    // Four anchors give 6 pairs, and the 2 maps required above give 1, so the list has at least
    // one pair.
    const int anchors = std::min(4, m);
    std::vector<std::pair<int, int>> pairs;
    for (int b = 0; b < anchors; ++b) {
        for (int c = b + 1; c < anchors; ++c)
            pairs.emplace_back(order[static_cast<std::size_t>(b)], order[static_cast<std::size_t>(c)]);
    }
    // With the default limit of 10 and 6 pairs, n is 6 and 7 candidates are fitted. A negative
    // limit becomes 0, which leaves only the completed maxima.
    const int n = std::max(0, std::min<int>(max_rand_starts, static_cast<int>(pairs.size())));
    const VRandPerm perm(static_cast<int>(pairs.size()));

    std::unique_ptr<ZProgressTrackerStepper> progress;
    if (!constrain_to_subspace_flag)
        progress = std::make_unique<ZProgressTrackerStepper>(n + 1);
    VPoint2DVec best_shape = s0;
    double best = 1e20;
    // Round -1 is the start from the completed maxima; rounds 0 to n - 1 take pairs in shuffled
    // order, so a limit below the pair count picks a random subset.
    for (int i = -1; i < n; ++i) {
        if (progress)
            progress->step();
        const VPoint2DVec candidate =
            i < 0 ? complete_shape(s0)
                  : place_by_pair(s0, pairs[static_cast<std::size_t>(perm.inq(i))].first,
                                  pairs[static_cast<std::size_t>(perm.inq(i))].second);
        double cost = 0.0;
        const VPoint2DVec fitted = fit_from(candidate, &cost);
        ++no_candidates;
        // Each test guards the comparison: a cost that is not finite or a fit that returned no
        // points cannot replace the best so far, and on equal costs the earlier candidate stays.
        if (std::isfinite(cost) && cost < best && !fitted.empty()) {
            best = cost;
            best_shape = fitted;
        }
    }
    return best_shape;
}

void VShapeFactor::copy_factor_settings(const VShapeFactor& other)
{
    shape_data_ratio = other.shape_data_ratio;
    no_factor_analyser_iterations = other.no_factor_analyser_iterations;
    no_factors = other.no_factors;
    max_rand_starts = other.max_rand_starts;
    constrain_to_subspace_flag = other.constrain_to_subspace_flag;
    print_interval = other.print_interval;
    use_finite_differences = other.use_finite_differences;
    project_to_subspace_after = other.project_to_subspace_after;
}

// Copies settings only; the learnt factor analyser and alignment are not touched.
void VShapeFactor::copy_config(const VShapeBase* other)
{
    const auto* source = dynamic_cast<const VShapeFactor*>(other);
    // A null pointer fails the cast first, so other is not used then. The cast alone would also
    // take further subclasses, which the sub type test shuts out.
    if (!source ||
        (other->inq_component_sub_type() != "VShapeFactor" && other->inq_component_sub_type() != "VShapePPCA")) {
        report_diagnostic("VShapeFactor::copy_config -- the pointer is not valid\n");
        return;
    }
    copy_factor_settings(*source);
}

VShapePPCA::~VShapePPCA() = default;

// Checks and aligns like VShapeFactor::train, but calls the factor analyser's training without an
// iteration count, so no_factor_analyser_iterations has no effect here.
bool VShapePPCA::train(const VArray& data)
{
    if (data.is_empty())
        return false;
    if (!data.is_2d() || data.inq_no_rows() % 2 != 0) {
        report_diagnostic("VShapePPCA::train -- the data must be a 2N x M matrix\n");
        return false;
    }
    if (data.inq_no_rows() - 2 < no_factors || no_factors < 1) {
        report_diagnostic("VShapeFacor::train -- the number of factors is too large compared to the data dimensions\n");
        return false;
    }
    no_points = data.inq_no_rows() / 2;
    procrustes.train(data);
    const VArray aligned = procrustes.align(data);
    if (aligned.is_empty())
        return false;
    // Training into a local model keeps the previous factor analyser when it fails, though
    // no_points and procrustes have been replaced by then.
    VProbModelFactorAnalyser trained;
    if (!trained.train(aligned, no_factors))
        return false;
    factor_analyser = trained;
    return true;
}

} // namespace OrvixVisionLib
