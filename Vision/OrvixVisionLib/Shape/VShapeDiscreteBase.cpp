/*
 * Fits a shape by choosing one candidate position from each confidence map, leaving the pair
 * statistics and the search to the subclass through train_pairs, write_pairs, read_pairs and
 * choose. Training aligns the shapes, stores their mean and passes the aligned matrix on for the
 * pairs. A fit alternates between aligning the current shape to the mean and choosing candidates
 * under that alignment until the score stops rising or the iterations run out. mean_shape,
 * no_points and the pair statistics describe the same landmarks and have to change together.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeDiscreteBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeGeometry.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

VShapeDiscreteBase::~VShapeDiscreteBase() = default;

VXmlNode VShapeDiscreteBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("shape_data_ratio", shape_data_ratio);
    node.add_property("no_shape_fit_iterations", static_cast<int>(no_shape_fit_iterations));
    return node;
}

// Always returns true: the results of the two lookups are not checked, so a node without these
// properties is accepted.
bool VShapeDiscreteBase::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("shape_data_ratio", shape_data_ratio);
    node.inq_prop_val("no_shape_fit_iterations", no_shape_fit_iterations);
    return true;
}

VXmlNode VShapeDiscreteBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "Params");
    node.add_property("mean_shape", mean_shape, doc);
    const VString src = side_file_name(xml_file_name, "_probs.bin");
    node.add_property("src", src);
    // A failed write is reported but the node is still returned, so the report is the only sign of
    // it.
    try {
        if (!write_pairs(src))
            report_diagnostic("%s::write_params_to_xml -- could not write %s\n", inq_component_sub_type().c_str(),
                              src.c_str());
    } catch (const VException& e) {
        report_diagnostic("%s::write_params_to_xml -- %s\n", inq_component_sub_type().c_str(), e.what());
    }
    return node;
}

bool VShapeDiscreteBase::read_params_from_xml(const VXmlNode& node)
{
    const VString who = inq_component_sub_type() + "::read_params_from_xml";
    // Everything is read into locals and checked first. read_pairs comes last because it replaces
    // the subclass's statistics; once it succeeds no check remains that could fail, so the members
    // change together.
    VPoint2DVec mean;
    VString src;
    if (!node.inq_prop_val("mean_shape", mean) || !node.inq_prop_val("src", src)) {
        report_diagnostic("%s -- mean_shape or src is missing\n", who.c_str());
        return false;
    }
    if (mean.empty() || !VProcrustes::points_to_array(mean).inq_is_finite()) {
        report_diagnostic("%s -- the mean shape is empty or not finite\n", who.c_str());
        return false;
    }
    try {
        if (!read_pairs(src, mean.size())) {
            report_diagnostic("%s -- %s does not hold the pair statistics of %d landmarks\n", who.c_str(), src.c_str(),
                              mean.size());
            return false;
        }
    } catch (const VException& e) {
        report_diagnostic("%s -- %s\n", who.c_str(), e.what());
        return false;
    }
    mean_shape = mean;
    no_points = mean.size();
    return true;
}

bool VShapeDiscreteBase::train(const VArray& data)
{
    if (data.is_empty())
        return false;
    if (!data.is_2d() || data.inq_no_rows() % 2 != 0) {
        report_diagnostic("%s::train -- the data must be a 2N x M matrix\n", inq_component_sub_type().c_str());
        return false;
    }
    // Set before train_pairs, which may loop over it: 10 rows mean 5 landmarks.
    no_points = data.inq_no_rows() / 2;
    procrustes.train(data);
    const VArray aligned = procrustes.align(data);
    if (aligned.is_empty())
        return false;
    // Averages over the shapes, which are the columns, and leaves one value per row in the same x,
    // y order.
    const VArray mean = aligned.inq_mean(1);
    mean_shape.clear();
    for (int k = 0; k < no_points; ++k)
        mean_shape.append_point(VPoint2D(mean(2 * k), mean(2 * k + 1)));
    train_pairs(aligned);
    return true;
}

// Uses the mean shape alone; the pair statistics play no part.
VPoint2DVec VShapeDiscreteBase::complete_shape(const VPoint2DVec& shape)
{
    VTransform2DSim t;
    return complete_from_mean(shape, mean_shape, t);
}

double VShapeDiscreteBase::pair_log_density(const VProbModelMVarGauss& gauss, const VConfidenceMapBase* a, int j,
                                            const VConfidenceMapBase* b, int k, const VTransform2DSim& t)
{
    // The Gaussians were learnt on aligned shapes, so map positions are first carried into that
    // frame by t. The order x, y of a, then x, y of b must match the rows taken in training.
    const VPoint2D pa = t.apply(a->inq_estimate_position(j));
    const VPoint2D pb = t.apply(b->inq_estimate_position(k));
    VArray x(4, 1);
    x(0) = pa.x;
    x(1) = pa.y;
    x(2) = pb.x;
    x(3) = pb.y;
    return gauss.inq_one_log_prob(x);
}

std::vector<double> VShapeDiscreteBase::unary_terms(const VConfidenceMapBase* map)
{
    std::vector<double> u;
    // Confidence 1 gives 0, 0.5 gives about -0.69 and 0 gives minus infinity, which cannot win
    // against a finite alternative.
    for (int j = 0; j < map->inq_no_estimates(); ++j)
        u.push_back(std::log(map->inq_estimate_confidence(j)));
    return u;
}

VPoint2DVec VShapeDiscreteBase::fit(const VConfidenceMaps& maps)
{
    const VString who = inq_component_sub_type() + "::fit";
    // Cleared before the checks, so that a refused fit does not show the scores of an earlier one.
    step_log_probs.clear();
    if (!accept_maps(maps, who.c_str()))
        return VPoint2DVec();
    // choose returns one candidate index per map, so a map without candidates has to be refused
    // here.
    for (const VConfidenceMapBase* map : maps) {
        if (map->inq_no_estimates() == 0) {
            report_diagnostic("%s -- a confidence map has no candidate estimates\n", who.c_str());
            return VPoint2DVec();
        }
    }
    VPoint2DVec s = inq_max_positions(maps);
    // Stays empty when the first step has no finite score or the iteration count is 0.
    VPoint2DVec result;
    double best = -1e30;
    for (int step = 0; step < no_shape_fit_iterations; ++step) {
        VTransform2DSim t;
        VPoint2DVec model_points = mean_shape;
        // With 8 maps for 10 landmarks only the first 8 mean points take part in the alignment.
        model_points.resize(std::min(mean_shape.size(), s.size()));
        // A single point cannot fix rotation and scale, so t then stays as constructed.
        if (s.size() == model_points.size() && s.size() >= 2)
            t.compute(s, model_points);
        double after = 0.0;
        double before = 0.0;
        const std::vector<int> choice = choose(maps, t, after, before);
        std::printf("Log prob before = %f, after = %f\n", before, after);
        // The step that ends the fit is recorded too: scores -12, -9.5, -9.5 give three entries,
        // and the result is the shape of the second step.
        step_log_probs.push_back(after);
        VPoint2DVec chosen;
        for (std::size_t i = 0; i < maps.size(); ++i)
            chosen.append_point(maps[i]->inq_estimate_position(choice[i]));
        // Only a finite improvement is taken; anything else ends the fit.
        if (!(std::isfinite(after) && after > best))
            break;
        result = chosen;
        best = after;
        s = chosen;
    }
    return result;
}

void VShapeDiscreteBase::copy_config(const VShapeBase* other)
{
    // The cast gives null for a null pointer as well, so other is dereferenced only when it is
    // valid. The name test keeps one kind of discrete model from taking another's settings.
    const auto* source = dynamic_cast<const VShapeDiscreteBase*>(other);
    if (!source || other->inq_component_sub_type() != inq_component_sub_type()) {
        report_diagnostic("%s::copy_config -- the pointer is not valid\n", inq_component_sub_type().c_str());
        return;
    }
    // Only settings are copied; the learnt mean and pair statistics stay with their own model.
    shape_data_ratio = source->shape_data_ratio;
    no_shape_fit_iterations = source->no_shape_fit_iterations;
}

} // namespace OrvixVisionLib
