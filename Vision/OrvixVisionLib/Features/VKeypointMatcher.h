#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptor.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <vector>

namespace OrvixVisionLib {

class VTransform2DBase;

// Pairs the keypoints of two images by their descriptors. For each record of
// the first list, a transform predicts its position in the second image; the
// second list's records inside the tolerance window around the prediction
// are scored (Hamming or L1 similarity, never positive), and the best one is
// kept when it passes a ratio test against the candidate that led the scan
// before it. The first list is scanned on all OpenMP threads. The results
// (matched positions and weights, in the first list's order) stay until the
// next match; one matcher serves one match at a time.
class VKeypointMatcher : public VPipelineComponentBase
{
public:
    VKeypointMatcher();
    ~VKeypointMatcher() override;

    VString inq_component_name() const override { return "VKeypointMatcher"; }
    VString inq_component_sub_type() const override { return "VKeypointMatcher"; }
    // "x_tolerance" and "y_tolerance", each from 50, 100, 200, 300, 400.
    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "VKeypointMatcher" with "x_tolerance" and "y_tolerance".
    VXmlNode write_config_to_xml() const override;
    // Tolerances that are negative or not finite are refused (reported,
    // kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // Fills matched_points_1, matched_points_2 and match_weights. A candidate
    // j of set 2 is scored for record i of set 1 when |x_j - p.x| <
    // x_tolerance and |y_j - p.y| < y_tolerance, p the transform's mapping of
    // record i, and when the two descriptors can be compared (see
    // inq_similarity). Scanning the candidates in order, a candidate that
    // scores strictly above the leader so far takes the lead. The final
    // leader b is accepted when it had no earlier leader, or when its score
    // is above ratio_threshold times the score of the leader it displaced.
    // The weight is exp(score / (L x score_scale)), L the partner's
    // descriptor length (bytes for binary descriptors).
    void match(const std::vector<VKeypointDescriptor>& set_1, const std::vector<VKeypointDescriptor>& set_2,
               const VTransform2DBase& transform);
    // The same with the identity.
    void match(const std::vector<VKeypointDescriptor>& set_1, const std::vector<VKeypointDescriptor>& set_2);

    // Hamming similarity when a is binary, else L1 similarity. Descriptors
    // that cannot be compared (a missing one, different lengths, byte and
    // double descriptors mixed, or a binary record without bytes) give
    // minus infinity.
    static double inq_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b);
    // Minus the number of differing bits over the whole 64-bit words of the
    // two byte descriptors (the bytes after the last whole word are not
    // compared).
    static double inq_hamming_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b);
    // Minus the sum of absolute differences of two double descriptors.
    static double inq_l1_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b);
    // Whether inq_similarity can compare the two.
    static bool inq_comparable(const VKeypointDescriptor& a, const VKeypointDescriptor& b);

    void set_tolerances(double x, double y);

    // Serial below this many first-list records.
    static constexpr int parallel_threshold = 64;

    double x_tolerance = 50.0;
    double y_tolerance = 50.0;
    VPoint2DVec matched_points_1;
    VPoint2DVec matched_points_2;
    VArray match_weights;
    double score_scale = 1.0;
    double ratio_threshold = 0.8;
};

} // namespace OrvixVisionLib
