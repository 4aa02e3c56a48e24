/*
 * Fits and stores the logistic gates of a regression tree, leaving growth and the tree records to
 * the base class. optimise_split works on the node's samples in place: it scales them, has the
 * optimiser minimise gate_cost over gate_weights, then brings weights and samples back to raw
 * units. inq_cost and compute_gradient both go through gate_cost, so the value and its gradient
 * rest on the same side statistics. All of them share node_data and gate_weights, so a cost only
 * makes sense while both are in the same units.
 */
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogReg.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VTreeLogisticGate.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double unit_density = 0.3989422804014327;
// The smallest side variance a mixture component is given.
constexpr double variance_floor = 1e-12;

} // namespace

VTreeContinuousLogReg::VTreeContinuousLogReg(double min_variance_in, uint32_t no_data_to_split_in)
{
    init_node(min_variance_in, no_data_to_split_in);
    // The gate's first weight is a bias, so the samples need the leading 1 that this flag makes
    // the root add.
    bias_input_flag = true;
}

VTreeContinuousLogReg::~VTreeContinuousLogReg() = default;

VXmlNode VTreeContinuousLogReg::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("reg_value", VString::format("%f", reg_value));
    node.add_property("max_iterations", VString::format("%d", static_cast<int>(max_iterations)));
    write_tree_config(node);
    return node;
}

bool VTreeContinuousLogReg::read_config_from_xml(const VXmlNode& node)
{
    // Read into a copy so that a value that is not finite leaves reg_value alone. Both gate
    // settings stay taken even when the base class then returns false.
    double value = reg_value;
    if (node.inq_prop_val("reg_value", value) && std::isfinite(value))
        reg_value = value;
    node.inq_prop_val("max_iterations", max_iterations);
    return VTreeContinuousBase::read_config_from_xml(node);
}

VXmlNode VTreeContinuousLogReg::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    const VString src = side_file_name(xml_file_name, "LR.bin");
    node.add_property("total_data_in_tree", VString::format("%d", static_cast<int>(total_data)));
    node.add_property("data_filename", src);
    VFile file(src, VFile::binary_write);
    // Writing brings leaf caches back and fits the leaf models that samples
    // changed since their fit: the tree's own state, not its configuration. A
    // tree read from its file is written as it was read.
    if (!const_cast<VTreeContinuousLogReg*>(this)->write_node(file))
        report_diagnostic("VTreeContinuousLogReg::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VTreeContinuousLogReg::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    node.inq_prop_val("data_filename", src);
    VFile file(src, VFile::binary_read);
    // The counter is process-wide: it restarts at 0 only once the file is open, and a failed read
    // puts the old value back, so that later nodes do not repeat ids already given out.
    const uint32_t counter = node_counter();
    node_counter() = 0;
    const bool ok = read_node(file, true);
    file.close();
    if (!ok) {
        node_counter() = counter;
        report_diagnostic("VTreeContinuousLogReg::read_params_from_xml -- %s is not a consistent tree file\n",
                          src.c_str());
    }
    return ok;
}

// reg_value and max_iterations are not part of the node records, so this tree keeps its own. A
// node of another type hands over its base state only.
void VTreeContinuousLogReg::adopt(VTreeContinuousBase& other)
{
    VTreeContinuousBase::adopt(other);
    if (auto* gate = dynamic_cast<VTreeContinuousLogReg*>(&other))
        gate_weights = std::move(gate->gate_weights);
}

std::unique_ptr<VTreeContinuousBase> VTreeContinuousLogReg::create_child() const
{
    // The constructor carries only the two base settings; the gate settings are copied so that
    // children are fitted under the same penalty and iteration limit.
    auto child = std::make_unique<VTreeContinuousLogReg>(min_variance, no_data_to_split);
    child->reg_value = reg_value;
    child->max_iterations = max_iterations;
    return child;
}

bool VTreeContinuousLogReg::write_gate(VFile& file) const
{
    return VTreeLogisticGate::write(file, gate_weights);
}

bool VTreeContinuousLogReg::read_gate(VFile& file)
{
    return VTreeLogisticGate::read(file, gate_weights);
}

bool VTreeContinuousLogReg::gate_fits(uint32_t dims, bool required) const
{
    return VTreeLogisticGate::fits(gate_weights, dims, required);
}

double VTreeContinuousLogReg::inq_gate_activation(const VArray& x) const
{
    return VTreeLogisticGate::activation(gate_weights, x);
}

double VTreeContinuousLogReg::inq_gate_probability(double a)
{
    return VTreeLogisticGate::probability(a);
}

bool VTreeContinuousLogReg::goes_right(const VArray& x) const
{
    return VTreeLogisticGate::goes_right(gate_weights, x);
}

void VTreeContinuousLogReg::scale_node_data(const VArray& scales)
{
    VTreeLogisticGate::scale(node_data, scales);
}

// Returns the penalty minus the summed log likelihood of the targets. The first pass turns the
// weights into soft assignments p and weighted sums per side, the second evaluates the mixture,
// and the third, run only for a gradient, applies the chain rule from p back to the weights. The
// bias weight is not penalised, and a node without samples costs just the penalty.
double VTreeContinuousLogReg::gate_cost(VArray* gradient) const
{
    const int n = static_cast<int>(node_data.size());
    const int k = gate_weights.inq_no_elements();
    double penalty = 0.0;
    for (int i = 1; i < k; ++i)
        penalty += gate_weights(i) * gate_weights(i);
    penalty *= reg_value;
    if (gradient) {
        *gradient = VArray(k, 1);
        for (int i = 1; i < k; ++i)
            (*gradient)(i) = 2.0 * reg_value * gate_weights(i);
    }
    if (n == 0)
        return penalty;
    std::vector<double> p(static_cast<std::size_t>(n));
    std::vector<double> dp_scale(static_cast<std::size_t>(n));
    double s1 = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;
    double sum_t = 0.0;
    double sum_t2 = 0.0;
    for (int j = 0; j < n; ++j) {
        const double a = inq_gate_activation(node_data[static_cast<std::size_t>(j)]);
        const double pj = inq_gate_probability(a);
        const double t = node_targets[static_cast<std::size_t>(j)];
        p[static_cast<std::size_t>(j)] = pj;
        dp_scale[static_cast<std::size_t>(j)] = VTreeLogisticGate::probability_slope(a);
        s1 += pj;
        a1 += pj * t;
        b1 += pj * t * t;
        sum_t += t;
        sum_t2 += t * t;
    }
    // The clamp in probability keeps each p strictly between 0 and 1, so neither s0 nor s1 can
    // reach zero as a divisor below.
    double s0 = 0.0;
    for (double pj : p)
        s0 += 1.0 - pj;
    const double a0 = sum_t - a1;
    const double b0 = sum_t2 - b1;
    // Weighted mean and variance per side. Targets 1 and 3 with p near 1 give s1 = 2, a1 = 4, b1 =
    // 10, so mu1 = 2 and v1 = 10 / 2 - 4 = 1. Equal targets would give 0, which the floor keeps
    // out of the divisions by v.
    const double mu1 = a1 / s1;
    const double mu0 = a0 / s0;
    const double v1 = fixed_variance ? 1.0 : std::max(b1 / s1 - mu1 * mu1, variance_floor);
    const double v0 = fixed_variance ? 1.0 : std::max(b0 / s0 - mu0 * mu0, variance_floor);
    auto density = [&](double t, double mu, double v) {
        return fixed_variance ? unit_density * std::exp(-0.5 * (t - mu) * (t - mu))
                              : std::exp(-0.5 * (t - mu) * (t - mu) / v) / std::sqrt(two_pi * v);
    };
    double cost = penalty;
    std::vector<double> n0(static_cast<std::size_t>(n));
    std::vector<double> n1(static_cast<std::size_t>(n));
    std::vector<double> like(static_cast<std::size_t>(n));
    // Derivatives of the summed log likelihood, not of the cost, by each side's mean and variance;
    // the sign is turned in the last loop.
    double g_mu1 = 0.0;
    double g_mu0 = 0.0;
    double g_v1 = 0.0;
    double g_v0 = 0.0;
    for (int j = 0; j < n; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        const double t = node_targets[u];
        n0[u] = density(t, mu0, v0);
        n1[u] = density(t, mu1, v1);
        like[u] = (1.0 - p[u]) * n0[u] + p[u] * n1[u];
        cost -= std::log(like[u]);
        // d like / d mu and d like / d v through each side's density.
        g_mu1 += p[u] * n1[u] * (t - mu1) / v1 / like[u];
        g_mu0 += (1.0 - p[u]) * n0[u] * (t - mu0) / v0 / like[u];
        g_v1 += p[u] * n1[u] * (-0.5 / v1 + 0.5 * (t - mu1) * (t - mu1) / (v1 * v1)) / like[u];
        g_v0 += (1.0 - p[u]) * n0[u] * (-0.5 / v0 + 0.5 * (t - mu0) * (t - mu0) / (v0 * v0)) / like[u];
    }
    if (!gradient)
        return cost;
    // Second moments of the sides. Moving p_j shifts v1 by (t * t - m1 - 2 mu1 (t - mu1)) / s1,
    // and the left side by the same form with opposite sign, since its weight is 1 - p_j.
    const double m1 = b1 / s1;
    const double m0 = b0 / s0;
    for (int j = 0; j < n; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        const double t = node_targets[u];
        // d cost / d p_j, the side statistics included.
        double coefficient = (n1[u] - n0[u]) / like[u] + g_mu1 * (t - mu1) / s1 - g_mu0 * (t - mu0) / s0;
        if (!fixed_variance)
            coefficient += g_v1 * (t * t - m1 - 2.0 * mu1 * (t - mu1)) / s1 -
                           g_v0 * (t * t - m0 - 2.0 * mu0 * (t - mu0)) / s0;
        // Minus for the negative log likelihood, dp_scale for the step from p to the activation;
        // the activation's own derivative by weight i is x(i).
        const double factor = -coefficient * dp_scale[u];
        const VArray& x = node_data[u];
        for (int i = 0; i < k; ++i)
            (*gradient)(i) += factor * x(i);
    }
    return cost;
}

double VTreeContinuousLogReg::inq_cost()
{
    return gate_cost(nullptr);
}

void VTreeContinuousLogReg::compute_gradient()
{
    VArray gradient;
    gate_cost(&gradient);
    // gate_cost builds a column, while fixed-variance weights are a row; the gradient has to take
    // the shape of the parameter.
    if (gate_weights.inq_no_rows() == 1)
        gradient = gradient.inq_transpose();
    set_opt_param_gradient(0, gradient);
}

bool VTreeContinuousLogReg::optimise_split()
{
    const int n = static_cast<int>(node_data.size());
    const int k = static_cast<int>(no_dimensions) + 1;
    if (n == 0)
        return false;
    // Samples must already carry the leading 1, hence k = D + 1. Its scale is 1, so the bias is
    // the same in both units.
    input_scales = VTreeLogisticGate::input_scales(node_data, k);
    scale_node_data(input_scales);
    set_options(static_cast<int>(max_iterations), -1);
    gate_weights = fixed_variance ? VArray(1, k) : VArray(k, 1);
    for (int i = 0; i < k; ++i)
        gate_weights(i) = 0.4 * random_unit() - 0.2;
    add_parameter(gate_weights, 0.0);
    if (fixed_variance)
        fd_step = 0.000001;
    const double before = inq_cost();
    if (fixed_variance)
        std::printf("Log like before optimisation = %f\n", -before);
    optimise();
    const double after = inq_cost();
    if (fixed_variance)
        std::printf("Log like after optimisation = %f\n", -after);
    clear_parameters();
    // w . (s x) equals (w s) . x, so multiplying the weights by the scales makes them fit raw
    // samples. With scale 0.25 and weight 2, a raw 8 contributes 2 * 2 = 4 when scaled, and 0.5 *
    // 8 = 4 afterwards.
    for (int i = 0; i < k; ++i)
        gate_weights(i) *= input_scales(i);
    VArray inverse(k, 1);
    for (int i = 0; i < k; ++i)
        inverse(i) = 1.0 / input_scales(i);
    // The samples outlive the fit, so they go back to raw units, up to rounding, to match the
    // stored gate.
    scale_node_data(inverse);
    // The fit must gain more than 0.01 percent of the starting cost: from 500, more than 0.05. A
    // NaN cost compares false and gives no split.
    return before - after > before * 0.0001;
}

} // namespace OrvixVisionLib
