#pragma once

#include "Vision/OrvixVisionLib/Shape/VShapeDiscreteBase.h"

#include <utility>
#include <vector>

namespace OrvixVisionLib {

// Landmarks linked along the edges of a Delaunay triangulation of the mean
// shape; the choice is the least-energy state of the undirected model.
class VShapeTriangulate : public VShapeDiscreteBase
{
public:
    VShapeTriangulate() = default;
    ~VShapeTriangulate() override;

    VString inq_component_sub_type() const override { return "VShapeTriangulate"; }

    std::vector<std::vector<VProbModelMVarGauss>> pair_dists;

protected:
    void train_pairs(const VArray& aligned) override;
    bool write_pairs(const VString& file_name) const override;
    bool read_pairs(const VString& file_name, int no_landmarks) override;
    std::vector<int> choose(const VConfidenceMaps& maps, const VTransform2DSim& t, double& log_prob,
                            double& before) override;

private:
    // The landmark pairs joined by an edge of the mean shape's triangulation.
    std::vector<std::pair<int, int>> inq_links() const;
};

} // namespace OrvixVisionLib
