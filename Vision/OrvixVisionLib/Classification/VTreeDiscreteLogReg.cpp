/*
 * Fits, applies and stores the linear gate that sends a sample to one child of a tree node or the
 * other. train_split scales the node's samples, runs the optimiser over weights and converts the
 * result back to raw units. In between, inq_cost and compute_gradient both evaluate split_cost on
 * the current weights, samples and labels. The gate's arithmetic and file record come from
 * VTreeLogisticGate, so fitting, routing and loading share one definition. The samples are changed
 * in place during a fit, so they hold raw values again only once train_split has returned. The
 * remaining methods move the settings and the tree file to and from XML.
 */
#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteLogReg.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VTreeLogisticGate.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <stdexcept>

namespace OrvixVisionLib {

VTreeDiscreteLogReg::VTreeDiscreteLogReg(uint32_t no_categories_in, uint32_t no_data_to_split_in)
    : VTreeDiscreteBase(no_categories_in, no_data_to_split_in)
{
    // The gate has no separate offset: weights(0) plays that part by multiplying the leading 1 of
    // each sample, which the root adds only when this is set.
    add_bias = true;
}

VTreeDiscreteLogReg::~VTreeDiscreteLogReg() = default;

std::shared_ptr<VClassifyBase> VTreeDiscreteLogReg::clone() const
{
    throw std::logic_error("VTreeDiscreteLogReg::clone. The method or operation is not implemented.");
}

VXmlNode VTreeDiscreteLogReg::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VTreeDiscreteLogRegConfig");
    write_tree_config(node);
    node.add_property("reg_value", reg_value);
    node.add_property("max_iterations", max_iterations);
    node.add_property("caching_directory", caching_directory);
    return node;
}

bool VTreeDiscreteLogReg::read_config_from_xml(const VXmlNode& node)
{
    // Starting from the current value keeps it when the key is absent, and a NaN or infinite value
    // is dropped, since it would spoil every split cost.
    double value = reg_value;
    if (node.inq_prop_val("reg_value", value) && std::isfinite(value))
        reg_value = value;
    node.inq_prop_val("max_iterations", max_iterations);
    // Only the shared keys decide the result; reg_value and max_iterations have already been taken
    // when this returns false.
    return read_tree_config(node);
}

VXmlNode VTreeDiscreteLogReg::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VTreeDiscreteLogRegParam");
    const VString src = side_file_name(xml_file_name, "LR.bin");
    // For readers of the XML only: read_params_from_xml takes nothing but the file name from the
    // node.
    node.add_property("total_data_in_tree", total_data_in_tree);
    node.add_property("data_filename", src);
    VFile file(src, VFile::binary_write);
    // Writing brings leaf caches back and refits the leaf distributions that
    // samples changed since they were fitted: the tree's own state, not its
    // configuration. A leaf read from its file is written as it was read.
    if (!const_cast<VTreeDiscreteLogReg*>(this)->write_tree(file))
        report_diagnostic("VTreeDiscreteLogReg::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    // The node is returned even after a failed write, so the diagnostic is the only sign of it
    // here.
    return node;
}

bool VTreeDiscreteLogReg::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    if (!node.inq_prop_val("data_filename", src)) {
        report_diagnostic("VTreeDiscreteLogReg::read_params_from_xml -- there is no tree file name\n");
        return false;
    }
    // Opened before the counter is touched, so an open that throws leaves the numbering as it was.
    VFile file(src, VFile::binary_read);
    const uint32_t counter = node_counter();
    // The tree is read with numbering restarted at 0. A failed read puts the saved counter back; a
    // good one leaves it where reading ended.
    node_counter() = 0;
    const bool ok = read_tree(file, true);
    file.close();
    if (!ok) {
        node_counter() = counter;
        report_diagnostic("VTreeDiscreteLogReg::read_params_from_xml -- %s is not a consistent tree file\n",
                          src.c_str());
    }
    return ok;
}

// Copies the settings but not the weights, because a child fits its own gate to the samples that
// reach it.
std::unique_ptr<VTreeDiscreteBase> VTreeDiscreteLogReg::create_child() const
{
    auto child = std::make_unique<VTreeDiscreteLogReg>(no_categories, no_data_to_split);
    child->max_prob_threshold = max_prob_threshold;
    child->reg_value = reg_value;
    child->max_iterations = max_iterations;
    return child;
}

// Takes over the split along with the base state. reg_value and max_iterations stay this node's
// own, and a node of another class leaves weights as they are.
void VTreeDiscreteLogReg::adopt(VTreeDiscreteBase& other)
{
    VTreeDiscreteBase::adopt(other);
    if (auto* tree = dynamic_cast<VTreeDiscreteLogReg*>(&other))
        weights = std::move(tree->weights);
}

bool VTreeDiscreteLogReg::write_split(VFile& file) const
{
    return VTreeLogisticGate::write(file, weights);
}

bool VTreeDiscreteLogReg::read_split(VFile& file)
{
    return VTreeLogisticGate::read(file, weights);
}

bool VTreeDiscreteLogReg::split_fits(uint32_t dims, bool required) const
{
    return VTreeLogisticGate::fits(weights, dims, required);
}

bool VTreeDiscreteLogReg::goes_right(const VArray& x) const
{
    return VTreeLogisticGate::goes_right(weights, x);
}

double VTreeDiscreteLogReg::inq_activation(const VArray& x) const
{
    return VTreeLogisticGate::activation(weights, x);
}

double VTreeDiscreteLogReg::inq_probability(double a)
{
    return VTreeLogisticGate::probability(a);
}

void VTreeDiscreteLogReg::scale_samples(const VArray& scales)
{
    VTreeLogisticGate::scale(samples, scales);
}

// Works in passes because each sample's probability depends on the soft counts of all samples,
// which must be complete first. Labels index the count arrays directly, so each must be below
// no_categories, and each sample needs as many elements as weights.
double VTreeDiscreteLogReg::split_cost(VArray* gradient) const
{
    const int n = static_cast<int>(samples.size());
    const int m = weights.inq_no_elements();
    const int k = static_cast<int>(no_categories);
    double cost = 0.0;
    // Starts at 1 so that the offset weights(0) is not penalised and the boundary may lie far from
    // the origin at no cost.
    for (int j = 1; j < m; ++j)
        cost += reg_value * weights(j) * weights(j);
    if (gradient) {
        *gradient = VArray(1, m);
        for (int j = 1; j < m; ++j)
            (*gradient)(j) = 2.0 * reg_value * weights(j);
    }
    // Without samples only the penalty and its gradient remain.
    if (n == 0)
        return cost;
    // Soft side of every sample, soft class counts on each side.
    std::vector<double> f(static_cast<std::size_t>(n));
    std::vector<double> slope(static_cast<std::size_t>(n));
    std::vector<double> r(static_cast<std::size_t>(k), 0.0);
    std::vector<double> l(static_cast<std::size_t>(k), 0.0);
    for (int i = 0; i < n; ++i) {
        const double a = inq_activation(samples[static_cast<std::size_t>(i)]);
        f[static_cast<std::size_t>(i)] = inq_probability(a);
        slope[static_cast<std::size_t>(i)] = VTreeLogisticGate::probability_slope(a);
        r[labels[static_cast<std::size_t>(i)]] += f[static_cast<std::size_t>(i)];
        l[labels[static_cast<std::size_t>(i)]] += 1.0 - f[static_cast<std::size_t>(i)];
    }
    double sum_r = 0.0;
    double sum_l = 0.0;
    for (int c = 0; c < k; ++c) {
        sum_r += r[static_cast<std::size_t>(c)];
        sum_l += l[static_cast<std::size_t>(c)];
    }
    // The added K keeps both norms positive even when one side is empty, so p stays above 0 and
    // its logarithm finite. With K = 2 and a single sample at f = 0.5, both norms are 2.5, p = 0.5
    // * 1.5 / 2.5 + 0.5 * 1.5 / 2.5 = 0.6 and the cost grows by about 0.51.
    const double right_norm = k + sum_r;
    const double left_norm = k + sum_l;
    std::vector<double> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const uint32_t y = labels[u];
        p[u] = (1.0 - f[u]) * (l[y] + 1.0) / left_norm + f[u] * (r[y] + 1.0) / right_norm;
        cost -= std::log(p[u]);
    }
    if (!gradient)
        return cost;
    // d cost / d f_i through the sample's own term and through the soft
    // counts of every class: with g_i = 1 / p_i,
    // d cost / d f_i = -g_i [(R_y + 1)/(K + A) - (L_y + 1)/(K + B)]
    //   - sum_j g_j [f_j d((R_yj + 1)/(K + A))/d f_i + (1 - f_j) d((L_yj + 1)/(K + B))/d f_i],
    // where d R_c / d f_i = [y_i = c], d A / d f_i = 1, d L_c / d f_i = -[y_i = c], d B / d f_i = -1.
    std::vector<double> sum_fg(static_cast<std::size_t>(k), 0.0);
    std::vector<double> sum_lg(static_cast<std::size_t>(k), 0.0);
    double all_fg_r = 0.0;
    double all_lg_l = 0.0;
    // Summing over the samples once, per class and in total, lets the next loop get each
    // derivative without another pass over all samples: 10000 samples take two passes instead of
    // 100 million pairs.
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const uint32_t y = labels[u];
        const double g = 1.0 / p[u];
        sum_fg[y] += f[u] * g;
        sum_lg[y] += (1.0 - f[u]) * g;
        all_fg_r += f[u] * g * (r[y] + 1.0);
        all_lg_l += (1.0 - f[u]) * g * (l[y] + 1.0);
    }
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const uint32_t y = labels[u];
        const double own = (r[y] + 1.0) / right_norm - (l[y] + 1.0) / left_norm;
        // Through the right-hand estimates: d/d f_i of (R_c + 1)/(K + A).
        const double through_right = sum_fg[y] / right_norm - all_fg_r / (right_norm * right_norm);
        // Through the left-hand estimates: d/d f_i of (L_c + 1)/(K + B).
        const double through_left = -sum_lg[y] / left_norm + all_lg_l / (left_norm * left_norm);
        const double d_cost_d_f = -(own / p[u]) - through_right - through_left;
        // Chain rule: slope is the derivative of f by the activation, and x(j) that of the
        // activation by weight j. The result is added to the penalty gradient already stored.
        const double factor = d_cost_d_f * slope[u];
        const VArray& x = samples[u];
        for (int j = 0; j < m; ++j)
            (*gradient)(j) += factor * x(j);
    }
    return cost;
}

double VTreeDiscreteLogReg::inq_cost()
{
    return split_cost(nullptr);
}

// Index 0 is the one parameter, weights, that train_split registers.
void VTreeDiscreteLogReg::compute_gradient()
{
    VArray gradient;
    split_cost(&gradient);
    set_opt_param_gradient(0, gradient);
}

bool VTreeDiscreteLogReg::train_split()
{
    const int n = static_cast<int>(samples.size());
    // One weight for each input and one for the leading 1.
    const int m = static_cast<int>(no_dimensions) + 1;
    if (n == 0)
        return false;
    // Measured on the raw samples, so this has to come before they are scaled. The scales are kept
    // to convert the weights and restore the samples after the fit.
    scale = VTreeLogisticGate::input_scales(samples, m);
    scale_samples(scale);
    // A progress line at every iteration: a split's fit shows how it goes.
    set_options(static_cast<int>(max_iterations), 1);
    fd_step = 0.000001;
    weights = VArray(1, m);
    // Small random values instead of zeros: with all weights 0 every f would be 0.5, both sides
    // would have equal soft counts and the gradient would vanish, leaving the optimiser nowhere to
    // go.
    for (int j = 0; j < m; ++j)
        weights(j) = random_unit() * 0.004 - 0.002;
    add_parameter(weights, 0.0);
    optimise();
    // Unregisters weights so that a later fit of this node does not add it a second time.
    clear_parameters();
    VArray inverse(m, 1);
    for (int j = 0; j < m; ++j) {
        // Moves the scale from the samples into the weights, which leaves the activation
        // unchanged: a fitted weight of 4 at scale 0.5 becomes 2, as 4 * (0.5 x) = 2 x. The
        // reciprocals then undo the scaling of the samples, up to rounding.
        weights(j) *= scale(j);
        inverse(j) = 1.0 / scale(j);
    }
    scale_samples(inverse);
    // Reports that a gate was fitted, not that it separates the samples; the caller has to check
    // that both sides receive some.
    return true;
}

} // namespace OrvixVisionLib
