#pragma once

// Synthetic landmark shapes and Gaussian confidence maps for the shape-model
// tests.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace shape_test {

using namespace OrvixVisionLib;

// An isotropic Gaussian bump of spread sigma at the centre, floored so that
// its logarithm stays finite; the candidate estimates are the listed points.
class GaussianMap : public VConfidenceMapBase
{
public:
    GaussianMap(const VPoint2D& c, double sigma_in) : centre(c), sigma(sigma_in) {}

    bool compute(const VArrayBase&, const VTransform2DSim&, int) override { return true; }
    void inq_best_position(VPoint2D& position, int, int) const override { position = centre; }
    double inq_confidence(const VPoint2D& p, int) const override
    {
        const double d2 = (p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y);
        return std::exp(-d2 / (2.0 * sigma * sigma)) + 1e-12;
    }
    void begin_spread(double, int, int) override {}
    void apply_estimate(const VProbModelMVarGauss&) override {}

    void add_candidate(const VPoint2D& p)
    {
        VArray mean(2, 1);
        mean(0) = p.x;
        mean(1) = p.y;
        estimates.emplace_back(mean, VArray::eye_array(2));
    }

    VPoint2D centre;
    double sigma;
};

// A map whose likelihood is not a number anywhere.
class NanMap : public GaussianMap
{
public:
    using GaussianMap::GaussianMap;
    double inq_prob(const VPoint2D&) const override { return std::nan(""); }
};

// The twelve-point base polygon, about 100 px across.
inline VPoint2DVec base_shape()
{
    VPoint2DVec shape;
    for (int k = 0; k < 12; ++k) {
        const double a = 2.0 * std::numbers::pi * k / 12.0;
        const double r = 50.0 + 12.0 * std::cos(3.0 * a);
        shape.append_point(VPoint2D(r * std::cos(a), 0.8 * r * std::sin(a)));
    }
    return shape;
}

// Shapes of the base polygon deformed along two factors (a horizontal
// stretch of the right half and a raised lower half), placed by a random
// similarity and perturbed by noise.
struct ShapeGenerator
{
    explicit ShapeGenerator(unsigned seed, double noise_in = 0.5) : engine(seed), noise(noise_in) {}

    // The shape in its own frame for factor values f1, f2.
    static VPoint2DVec deformed(double f1, double f2)
    {
        VPoint2DVec shape = base_shape();
        for (int k = 0; k < shape.size(); ++k) {
            if (shape[k].x > 0)
                shape[k].x += f1 * 0.15 * shape[k].x;
            if (shape[k].y > 0)
                shape[k].y -= f2 * 0.12 * shape[k].y;
        }
        return shape;
    }

    VPoint2DVec next()
    {
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        const double f1 = normal(engine);
        const double f2 = normal(engine);
        VPoint2DVec shape = deformed(f1, f2);
        for (int k = 0; k < shape.size(); ++k)
            shape[k].y *= flatten;
        const double angle = 0.3 * uniform(engine);
        const double scale = 1.0 + 0.2 * uniform(engine);
        const double tx = 200.0 + 20.0 * uniform(engine);
        const double ty = 150.0 + 20.0 * uniform(engine);
        VPoint2DVec placed;
        clean.clear();
        for (int k = 0; k < shape.size(); ++k) {
            const double x = scale * (std::cos(angle) * shape[k].x - std::sin(angle) * shape[k].y) + tx;
            const double y = scale * (std::sin(angle) * shape[k].x + std::cos(angle) * shape[k].y) + ty;
            clean.append_point(VPoint2D(x, y));
            placed.append_point(VPoint2D(x + noise * normal(engine), y + noise * normal(engine)));
        }
        return placed;
    }

    // m shapes as a 2N x M training matrix.
    VArray data(int m)
    {
        VArray d(24, m);
        for (int j = 0; j < m; ++j) {
            const VPoint2DVec s = next();
            for (int k = 0; k < 12; ++k) {
                d(2 * k, j) = s[k].x;
                d(2 * k + 1, j) = s[k].y;
            }
        }
        return d;
    }

    // The latest shape before its noise.
    VPoint2DVec clean;
    // A second family: every shape flattened vertically by this factor.
    double flatten = 1.0;
    std::mt19937 engine;
    double noise;
};

// One Gaussian map per landmark; maps_of hands out their pointers.
struct MapSet
{
    MapSet(const VPoint2DVec& centres, double sigma)
    {
        for (int k = 0; k < centres.size(); ++k)
            maps.push_back(std::make_unique<GaussianMap>(centres[k], sigma));
    }
    VConfidenceMaps pointers() const
    {
        VConfidenceMaps list;
        for (const auto& m : maps)
            list.push_back(m.get());
        return list;
    }
    std::vector<std::unique_ptr<GaussianMap>> maps;
};

inline double max_distance(const VPoint2DVec& a, const VPoint2DVec& b)
{
    double worst = 0.0;
    for (int k = 0; k < a.size() && k < b.size(); ++k)
        worst = std::max(worst, std::hypot(a[k].x - b[k].x, a[k].y - b[k].y));
    return a.size() == b.size() ? worst : 1e30;
}

// The component written as an XML file (with its side files beside it) and
// read back through the factory.
inline std::shared_ptr<VPipelineComponentBase> round_trip(const VPipelineComponentBase& component, const VString& xml)
{
    {
        VXmlDoc doc;
        doc.append_node(component.write_component_node(xml));
        doc.save(xml);
    }
    VXmlDoc doc(xml);
    return VPipelineComponentBase::read_component(doc.inq_root(), true);
}

} // namespace shape_test
