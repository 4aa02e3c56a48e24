#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"

#include <vector>

namespace OrvixVisionLib {
class VStringVector;
}

namespace OrvixFaceLib {

// One linear model per head-pose view, sharing one point layout. Answers are
// blended by how well each view's reconstruction explains the shape.
class VFaceShapeModelMultiView : public VFaceShapeModelBase
{
public:
    VFaceShapeModelMultiView() = default;
    // One view per file name, each filled by load; after a failed load the
    // remaining views stay empty. A name that cannot be opened throws
    // VException.
    explicit VFaceShapeModelMultiView(const OrvixVisionLib::VStringVector& file_names);

    OrvixVisionLib::VPoint2DVec fill_missing_points(const OrvixVisionLib::VPoint2DVec& shape,
                                                    int no_modes) const override;
    OrvixVisionLib::VPoint2DVec constrain_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                double limit) const override;
    bool write(OrvixVisionLib::VFile& file) const override;
    // The view count, then each view's body. All or nothing: a count the
    // bytes left cannot hold, a refused view or views of different point
    // counts leave the model as it was.
    bool read(OrvixVisionLib::VFile& file) override;
    OrvixVisionLib::VProbModelCat inq_view_probabilities(const OrvixVisionLib::VPoint2DVec& shape,
                                                         int no_modes) const override;
    int inq_model_type() const override { return multi_view; }
    OrvixVisionLib::VPoint2DVec inq_perturbed_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                    double shape_sd, double translation_sd, double log_scale_sd,
                                                    double angle_sd) const override;
    int inq_no_views() const override { return static_cast<int>(views.size()); }
    void set_alignment_mode(int mode) override;
    int inq_no_points() const override { return views.empty() ? 0 : views.front().inq_no_points(); }

    // Each view's constrained shape (limit 2) weighed against the shape.
    OrvixVisionLib::VProbModelCat inq_view_probabilities(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                         double noise) const;
    // The shape aligned to each view's mean and compared with it.
    OrvixVisionLib::VProbModelCat inq_view_probabilities_from_means(const OrvixVisionLib::VPoint2DVec& shape) const;
    // 1 / (noise spread)^2, spread the RMS distance of the valid points from
    // their mean per coordinate.
    static double inq_noise_precision(const OrvixVisionLib::VPoint2DVec& shape, double noise);
    // Coordinates of c minus those of q, 0 where q's point is missing.
    static OrvixVisionLib::VArray inq_masked_difference(const OrvixVisionLib::VPoint2DVec& q,
                                                        const OrvixVisionLib::VPoint2DVec& c);
    static double inq_view_log_weight(const OrvixVisionLib::VPoint2DVec& q, const OrvixVisionLib::VPoint2DVec& c,
                                      double precision);

    double noise_level = 0.1;
    std::vector<VFaceShapeModelLinear> views;

private:
    // Normalised weights from log weights; an empty column without views.
    static OrvixVisionLib::VProbModelCat probabilities_from_log_weights(const std::vector<double>& log_weights);
};

} // namespace OrvixFaceLib
