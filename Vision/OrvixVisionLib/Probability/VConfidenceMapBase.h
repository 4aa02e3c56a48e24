#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <vector>

namespace OrvixVisionLib {

class VArrayBase;

// The base of the landmark confidence maps: a map scores how likely a
// landmark is at each image position and keeps a short list of candidate
// positions, its estimates, each a 2-D Gaussian whose mean is the position
// and whose covariance is its spread. The shape models turn a map into one
// discrete variable whose states are its estimates.
//
// Concrete maps supply the virtual operations and fill the estimates, the
// region they cover and the similarity that takes the region into image
// coordinates. The option arguments are passed through unchanged to the
// concrete map, which gives them their meaning.
class VConfidenceMapBase
{
public:
    VConfidenceMapBase() = default;
    VConfidenceMapBase(const VConfidenceMapBase&) = default;
    VConfidenceMapBase& operator=(const VConfidenceMapBase&) = default;
    virtual ~VConfidenceMapBase();

    // ---- supplied by the concrete maps -----------------------------------------
    // Builds the map for an input under a similarity transform.
    virtual bool compute(const VArrayBase& input, const VTransform2DSim& transform, int option) = 0;
    // The map's best position.
    virtual void inq_best_position(VPoint2D& position, int option_a, int option_b) const = 0;
    // The confidence at a point; the base always passes flag 0.
    virtual double inq_confidence(const VPoint2D& point, int flag) const = 0;
    // Called first by set_estimate_spread, then apply_estimate once per
    // estimate; apply_estimate must not change the list of estimates.
    virtual void begin_spread(double sigma, int option_a, int option_b) = 0;
    virtual void apply_estimate(const VProbModelMVarGauss& estimate) = 0;
    // A positive likelihood of the landmark at a point, whose logarithm the
    // shape models add to their costs; here the confidence (flag 0).
    virtual double inq_prob(const VPoint2D& point) const;

    // ---- queries of the base -------------------------------------------------------
    // compute under the identity similarity.
    bool compute(const VArrayBase& input, int option);
    int inq_no_estimates() const { return static_cast<int>(estimates.size()); }
    // A copy of estimate i; out of range: reported, the empty Gaussian.
    VProbModelMVarGauss inq_estimate(int i) const;
    // The confidence at estimate i's position; out of range: reported, 1e-20.
    double inq_estimate_confidence(int i) const;
    // Estimate i's mean as a point; out of range: reported, (0, 0) invalid.
    VPoint2D inq_estimate_position(int i) const;
    // The position of the estimate nearest to p (the first among equals); a
    // map without estimates is reported and gives (0, 0) invalid.
    VPoint2D inq_nearest_estimate_position(const VPoint2D& p) const;
    // The best position with both options 0.
    VPoint2D inq_max_position() const;
    // The confidence at the best position.
    double inq_best_confidence(int option_a, int option_b) const;
    // The region mapped into image coordinates.
    VRect inq_region() const;
    const VTransform2DSim& inq_transform() const { return transform; }
    // Calls begin_spread, then hands apply_estimate, for every estimate in
    // order, a Gaussian with the estimate's mean and covariance sigma^2 I.
    void set_estimate_spread(double sigma, int option_a, int option_b);

protected:
    std::vector<VProbModelMVarGauss> estimates;
    VRect region;
    VTransform2DSim transform;
};

} // namespace OrvixVisionLib
