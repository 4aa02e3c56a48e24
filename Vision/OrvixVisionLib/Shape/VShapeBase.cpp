/*
 * Supplies the parts shared by the shape models: creation by name, packing of training shapes,
 * checks on confidence maps and read-out of confidences. Both list forms of train check their
 * input, build one 2N x M matrix and hand it to the virtual train of the concrete model. The fits
 * with a confidences pointer run the concrete model's fit first and then sample the maps at the
 * fitted points. accept_maps has to run before a concrete fit indexes the maps, as it turns away
 * empty lists and null entries.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeChain.h"
#include "Vision/OrvixVisionLib/Shape/VShapeClusteredBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactorClosest.h"
#include "Vision/OrvixVisionLib/Shape/VShapeIndependent.h"
#include "Vision/OrvixVisionLib/Shape/VShapeNone.h"
#include "Vision/OrvixVisionLib/Shape/VShapeTriangulate.h"

#include <algorithm>

namespace OrvixVisionLib {

VShapeBase::~VShapeBase() = default;

// A model that can use a starting shape overrides this one; the others need only supply fit(maps).
VPoint2DVec VShapeBase::fit(const VPoint2DVec&, const VConfidenceMaps& maps)
{
    return fit(maps);
}

void VShapeBase::copy_config(const VShapeBase*) {}

// new_instance tests against this list before its own branches, so a new model needs both an entry
// here and a branch there. With an entry alone it would fall through to the last return and come
// out as a VShapeClusteredTriangulate.
std::vector<VString> VShapeBase::inq_valid_types()
{
    return {"VShapeNone",
            "VShapeIndependent",
            "VShapeFactor",
            "VShapePPCA",
            "VShapeFactorClosest",
            "VShapeChain",
            "VShapeTriangulate",
            "VShapeClusteredIndependent",
            "VShapeClusteredFactor",
            "VShapeClusteredPPCA",
            "VShapeClusteredFactorClosest",
            "VShapeClusteredChain",
            "VShapeClusteredTriangulate"};
}

std::shared_ptr<VShapeBase> VShapeBase::new_instance(const VString& sub_type)
{
    const std::vector<VString> types = inq_valid_types();
    // The match is on exact case: "vshapechain" is refused here although the branches below
    // compare lower-case text.
    if (std::find(types.begin(), types.end(), sub_type) == types.end()) {
        report_diagnostic("VShapeBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    // The names are matched in lower case, as stored models name them.
    const VString name = sub_type.inq_lower();
    if (name == "vshapenone")
        return std::make_shared<VShapeNone>();
    if (name == "vshapeindependent")
        return std::make_shared<VShapeIndependent>();
    if (name == "vshapefactor")
        return std::make_shared<VShapeFactor>();
    if (name == "vshapeppca")
        return std::make_shared<VShapePPCA>();
    if (name == "vshapefactorclosest")
        return std::make_shared<VShapeFactorClosest>();
    if (name == "vshapechain")
        return std::make_shared<VShapeChain>();
    if (name == "vshapetriangulate")
        return std::make_shared<VShapeTriangulate>();
    if (name == "vshapeclusteredindependent")
        return std::make_shared<VShapeClusteredIndependent>();
    if (name == "vshapeclusteredfactor")
        return std::make_shared<VShapeClusteredFactor>();
    if (name == "vshapeclusteredppca")
        return std::make_shared<VShapeClusteredPPCA>();
    if (name == "vshapeclusteredfactorclosest")
        return std::make_shared<VShapeClusteredFactorClosest>();
    if (name == "vshapeclusteredchain")
        return std::make_shared<VShapeClusteredChain>();
    return std::make_shared<VShapeClusteredTriangulate>();
}

bool VShapeBase::train(const std::vector<VArray>& shapes)
{
    if (shapes.empty())
        return false;
    // The first shape sets N for the whole set; an empty set has already returned false without a
    // report.
    const int n = shapes.front().inq_no_cols();
    for (const VArray& shape : shapes) {
        if (shape.inq_no_rows() != 2 || shape.inq_no_cols() != n || !shape.is_2d()) {
            report_diagnostic("VShapeBase::train -- data must all be the same size and of format 2xN\n");
            return false;
        }
    }
    const int m = static_cast<int>(shapes.size());
    // Each shape becomes one column with x and y interleaved: landmark 2 of shape 3 lands in
    // data(4, 3) and data(5, 3).
    VArray data(2 * n, m);
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k < n; ++k) {
            data(2 * k, j) = shapes[static_cast<std::size_t>(j)](0, k);
            data(2 * k + 1, j) = shapes[static_cast<std::size_t>(j)](1, k);
        }
    }
    return train(data);
}

bool VShapeBase::train(const std::vector<VPoint2DVec>& shapes)
{
    if (shapes.empty())
        return false;
    const int n = shapes.front().size();
    // A size mismatch has to stop here, since the copy below indexes every shape up to the first
    // one's length.
    for (const VPoint2DVec& shape : shapes) {
        if (shape.size() != n) {
            report_diagnostic("VShapeBase::train -- all data vectors must be the same size\n");
            return false;
        }
    }
    const int m = static_cast<int>(shapes.size());
    VArray data(2 * n, m);
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k < n; ++k) {
            data(2 * k, j) = shapes[static_cast<std::size_t>(j)][k].x;
            data(2 * k + 1, j) = shapes[static_cast<std::size_t>(j)][k].y;
        }
    }
    return train(data);
}

std::vector<double> VShapeBase::inq_confidences(const VConfidenceMaps& maps, const VPoint2DVec& shape)
{
    std::vector<double> result;
    // Maps and points pair up by index and the longer list is cut off: 5 maps with an empty shape
    // give no values.
    const int n = std::min<int>(shape.size(), static_cast<int>(maps.size()));
    for (int i = 0; i < n; ++i) {
        const VConfidenceMapBase* map = maps[static_cast<std::size_t>(i)];
        // A null map scores 0.0 rather than being skipped, which keeps result i tied to landmark
        // i.
        result.push_back(map ? map->inq_prob(shape[i]) : 0.0);
    }
    return result;
}

VPoint2DVec VShapeBase::fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps,
                            std::vector<double>* confidences)
{
    const VPoint2DVec shape = fit(initial_shape, maps);
    // The old contents of confidences are replaced even when the fit was refused; the empty shape
    // then leaves an empty vector.
    if (confidences)
        *confidences = inq_confidences(maps, shape);
    return shape;
}

VPoint2DVec VShapeBase::fit(const VConfidenceMaps& maps, std::vector<double>* confidences)
{
    const VPoint2DVec shape = fit(maps);
    if (confidences)
        *confidences = inq_confidences(maps, shape);
    return shape;
}

VPoint2DVec VShapeBase::inq_max_positions(const VConfidenceMaps& maps)
{
    VPoint2DVec positions;
    // A default point holds the place of a null map, so that later points keep their landmark
    // index.
    for (const VConfidenceMapBase* map : maps)
        positions.append_point(map ? map->inq_max_position() : VPoint2D());
    return positions;
}

bool VShapeBase::accept_maps(const VConfidenceMaps& maps, const char* who) const
{
    // Zero points marks an untrained model and is tested first, so that case gets its own report
    // instead of a count mismatch.
    if (inq_model_points() == 0) {
        report_diagnostic("%s -- the model is not trained\n", who);
        return false;
    }
    // Fewer maps than landmarks are accepted: a model of 10 landmarks takes 1 to 10 maps and
    // refuses 0 or 11. Code that runs after this check must not assume a map for each landmark.
    if (maps.empty() || static_cast<int>(maps.size()) > inq_model_points()) {
        report_diagnostic("%s -- %d confidence maps for a model of %d landmarks\n", who, static_cast<int>(maps.size()),
                          inq_model_points());
        return false;
    }
    for (const VConfidenceMapBase* map : maps) {
        if (!map) {
            report_diagnostic("%s -- a confidence map is missing\n", who);
            return false;
        }
    }
    return true;
}

} // namespace OrvixVisionLib
