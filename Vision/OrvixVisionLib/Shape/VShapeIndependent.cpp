/*
 * Models an aligned shape as one Gaussian per coordinate and fits it by repeated non-linear
 * optimisation. Training aligns the shapes and turns each matrix row into a Gaussian, so entries
 * 2k and 2k+1 of prob_dists are x and y of landmark k. A fit builds several starting shapes, and
 * building each one also sets the transform member that its optimisation starts from. The cost
 * function reads the stored maps and the registered parameters, so both must be in place before an
 * optimisation runs.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeIndependent.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeGeometry.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VShapeIndependent::~VShapeIndependent() = default;

VXmlNode VShapeIndependent::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeIndependent");
    node.add_property("shape_data_ratio", shape_data_ratio);
    return node;
}

VXmlNode VShapeIndependent::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeIndependentParams");
    node.add_property("prob_dists", prob_dists, doc);
    return node;
}

bool VShapeIndependent::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("shape_data_ratio", shape_data_ratio);
    return true;
}

bool VShapeIndependent::read_params_from_xml(const VXmlNode& node)
{
    // An absent element counts as success and keeps the current Gaussians; an element that is
    // present but unreadable is a failure.
    if (!node.has_child("prob_dists"))
        return true;
    std::vector<VProbModelGauss> read;
    if (!node.inq_prop_val("prob_dists", read))
        return false;
    // The checks run on a local list, so a refusal leaves prob_dists as it was. An empty list
    // passes.
    bool sound = read.size() % 2 == 0;
    for (const VProbModelGauss& g : read)
        sound = sound && std::isfinite(g.inq_mean()) && std::isfinite(g.inq_variance()) && g.inq_variance() > 0.0;
    if (!sound) {
        report_diagnostic("VShapeIndependent::read_params_from_xml -- prob_dists must be pairs of finite Gaussians "
                          "with positive spread\n");
        return false;
    }
    prob_dists = std::move(read);
    return true;
}

bool VShapeIndependent::train(const VArray& data)
{
    // Empty data is refused silently; only a matrix of the wrong shape is reported.
    if (data.is_empty() || !data.is_2d() || data.inq_no_rows() % 2 != 0) {
        if (!data.is_empty())
            report_diagnostic("VShapeIndependent::train -- the data must be a 2N x M matrix\n");
        return false;
    }
    no_points = data.inq_no_rows() / 2;
    procrustes.train(data);
    const VArray aligned = procrustes.align(data);
    if (aligned.is_empty())
        return false;
    prob_dists.clear();
    // Row i holds one coordinate over all training shapes: with 3 landmarks there are 6 rows, and
    // rows 4 and 5 are x and y of landmark 2.
    for (int i = 0; i < aligned.inq_no_rows(); ++i) {
        VProbModelGauss g;
        g.fit_ml(aligned.inq_row(i));
        prob_dists.push_back(g);
    }
    return true;
}

VPoint2DVec VShapeIndependent::inq_mean_shape() const
{
    VPoint2DVec mean;
    // Testing k + 1 avoids subtracting from an unsigned size, so an untrained model gives an empty
    // mean.
    for (std::size_t k = 0; k + 1 < prob_dists.size(); k += 2)
        mean.append_point(VPoint2D(prob_dists[k].inq_mean(), prob_dists[k + 1].inq_mean()));
    return mean;
}

VPoint2DVec VShapeIndependent::complete_shape(const VPoint2DVec& shape)
{
    return complete_from_mean(shape, inq_mean_shape(), transform);
}

VPoint2DVec VShapeIndependent::place_by_pair(const VPoint2DVec& shape, int a, int b)
{
    return place_pair_on_mean(shape, inq_mean_shape(), a, b, transform);
}

double VShapeIndependent::inq_cost()
{
    VTransform2DSim t;
    VPoint2DVec p;
    // The indices follow the order of the add_parameter calls in fit: the transform first, then
    // the points.
    inq_opt_param(0, t);
    inq_opt_param(1, p);
    transform = t;
    const double r = shape_data_ratio;
    double sum = 0.0;
    const int n = std::min<int>(p.size(), static_cast<int>(confidence_maps.size()));
    for (int i = 0; i < n && 2 * i + 1 < static_cast<int>(prob_dists.size()); ++i) {
        // The confidence is read at the image position p[i], but the Gaussians describe the
        // aligned frame, so the point is mapped before its densities are taken.
        const VPoint2D model = t.apply(p[i]);
        sum += std::log(confidence_maps[static_cast<std::size_t>(i)]->inq_prob(p[i])) +
               r * prob_dists[static_cast<std::size_t>(2 * i)].inq_one_log_prob(model.x) +
               r * prob_dists[static_cast<std::size_t>(2 * i + 1)].inq_one_log_prob(model.y);
    }
    // The log terms are rewards, so the sum is negated for minimising. A confidence of zero gives
    // log 0, an infinite cost that fit passes over.
    return -sum;
}

VPoint2DVec VShapeIndependent::fit(const VConfidenceMaps& maps)
{
    no_optimisations = 0;
    // A similarity has four unknowns and each point fixes two coordinates, so two landmarks are
    // the fewest that determine it.
    if (maps.size() < 2) {
        report_diagnostic("VShapeIndependent::fit -- need at least two confidence maps to fit\n");
        return VPoint2DVec();
    }
    if (!accept_maps(maps, "VShapeIndependent::fit"))
        return VPoint2DVec();
    const VPoint2DVec s0 = inq_max_positions(maps);
    confidence_maps = maps;
    const int n = static_cast<int>(maps.size());

    VPoint2DVec best_shape = s0;
    double best = 1e20;
    // The argument is evaluated before the body, so transform already holds the placement that
    // belongs to this candidate.
    auto run = [&](const VPoint2DVec& candidate) {
        set_options(500, -1);
        fd_step = 1e-10;
        VTransform2DSim t = transform;
        VPoint2DVec p = candidate;
        add_parameter(t);
        add_parameter(p);
        optimise();
        ++no_optimisations;
        // The cost must be taken before clear_parameters, because inq_cost reads the registered
        // parameters.
        const double cost = inq_cost();
        // The finite test matters for minus infinity, which would otherwise win and shut out every
        // later candidate.
        if (std::isfinite(cost) && cost < best) {
            best = cost;
            best_shape = p;
        }
        clear_parameters();
    };
    run(complete_shape(s0));
    // All pairs are tried, so the work grows with the square of the landmarks: 5 maps give 1 + 10
    // = 11 optimisations.
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b)
            run(place_by_pair(s0, a, b));
    }
    return best_shape;
}

void VShapeIndependent::copy_config(const VShapeBase* other)
{
    const auto* source = dynamic_cast<const VShapeIndependent*>(other);
    // The null test comes first, so other is not dereferenced when the cast fails. The name test
    // also turns away a derived model that reports another type.
    if (!source || other->inq_component_sub_type() != "VShapeIndependent") {
        report_diagnostic("VShapeIndependent::copy_config -- the pointer is not valid\n");
        return;
    }
    shape_data_ratio = source->shape_data_ratio;
}

} // namespace OrvixVisionLib
