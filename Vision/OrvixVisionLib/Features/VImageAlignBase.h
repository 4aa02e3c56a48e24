#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VPoint2DVec;
class VRect;
class VTransform2DBase;

// The family of image aligners: each estimates a plane transform that takes
// points of a source image onto matching points of a destination image,
// applies it to images and scores how well a transformed source agrees with
// the destination. The base owns the transform (none until a member makes
// one) and provides the image operations and the scores; the members
// estimate.
//
// Images are arrays of any element type with dims [cols, rows, layers]; the
// scores read them as doubles. A weight map has one layer and the
// destination's rows and columns.
//
// The scores never fail silently: 1e30 marks a refused call (weight map of
// the wrong size, layer counts that differ, no transform; checked in that
// order), 1e300 an overlap below a third of the destination's elements.
class VImageAlignBase : public VPipelineComponentBase
{
public:
    VImageAlignBase();
    ~VImageAlignBase() override;

    VString inq_component_name() const override { return "VImageAlignBase"; }
    // The transform's own parameter node, or "Transform:empty" without one.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Into the existing transform; without one, reported and false.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Estimation from matched point sets: all valid pairs, or robustly by
    // RANSAC (the inlier fraction, 0 when refused); the prior, when given,
    // moves the source points first.
    virtual void compute(VPoint2DVec source, VPoint2DVec destination) = 0;
    virtual double compute_ransac(const VPoint2DVec& source, const VPoint2DVec& destination,
                                  const VTransform2DBase* prior = nullptr) = 0;
    // The matched pairs of the last estimation.
    virtual VPoint2DVec inq_source_points() const = 0;
    virtual VPoint2DVec inq_destination_points() const = 0;

    // The transform's image apply: clip mode 0 keeps the image's frame, 1
    // takes the bounding box of the transformed corners, 2 is refused by the
    // transform. Without a transform a double copy, after a report.
    virtual VArray apply(const VArrayBase& image, int clip_mode);
    // Into the bounding box of the four transformed corners.
    VArray apply_to_bounding_box(const VArrayBase& image);
    // Resampled inside the rectangle (the result has its frame).
    VArray apply_in_rect(const VArrayBase& image, const VRect& rect);
    // The transform, when there is one, becomes the identity.
    void set_identity();

    // Normalised cross-correlation of the transformed source and the
    // destination over their overlap, layers pooled around their own means.
    double compute_cross_corr(const VArrayBase& source, const VArrayBase& destination);
    double compute_cross_corr(const VArrayBase& source, const VArrayBase& destination, const VArrayBase& weights);
    // Mean squared difference over the overlap (weighted: divided by the
    // summed weights).
    double compute_mean_sq_diff(const VArrayBase& source, const VArrayBase& destination);
    double compute_mean_sq_diff(const VArrayBase& source, const VArrayBase& destination, const VArrayBase& weights);
    // For a source already in the destination's frame (same rows and
    // columns, else refused): over the elements where both are above 0.
    double compute_mean_sq_diff_warped(const VArrayBase& warped, const VArrayBase& destination);
    double compute_mean_sq_diff_warped(const VArrayBase& warped, const VArrayBase& destination,
                                       const VArrayBase& weights);

    // The transform, or null.
    const VTransform2DBase* inq_transform() const { return m_transform.get(); }

    // "VImageAlignRigid", "VImageAlignNonRigid".
    static std::vector<VString> inq_valid_sub_types();
    // A new default aligner of the class named exactly (letter case
    // included); other names are reported and give null.
    static std::shared_ptr<VImageAlignBase> new_instance(const VString& sub_type);

    static constexpr double refused_score = 1e30;
    static constexpr double small_overlap_score = 1e300;

protected:
    // Reports and answers true when no transform exists (the identity copy
    // follows), with or without the line end.
    bool refuse_without_transform(bool line_end) const;

    // The RANSAC estimation both members share: a new transform of the type
    // fitted robustly (the transform family's rule: the largest inlier set,
    // the identity below three inliers), then the pairs with both points
    // valid whose destination lies closer than the distance to the moved
    // source become the matched pairs. With a prior the robust fit runs on
    // the prior-moved source points and the transform is then refitted on
    // the matched pairs of the given points, so it maps the given source
    // points. The new transform replaces the old one; the answer is the
    // robust fit's inlier fraction.
    double estimate_robustly(const VPoint2DVec& source, const VPoint2DVec& destination,
                             const VTransform2DBase* prior, int type, double distance, int iterations,
                             int sample_size, VPoint2DVec& matched_source, VPoint2DVec& matched_destination);
    // The three settings both members tune, declared into entries 0 to 2
    // with the member's type names.
    void declare_common_opt_parameters(const std::vector<VString>& type_names);

    std::unique_ptr<VTransform2DBase> m_transform;

private:
    // The two score families over the overlap of the transformed source
    // with the destination; weights may be null.
    double overlap_score(const VArrayBase& source, const VArrayBase& destination, const VArrayBase* weights,
                         bool correlation);
    double warped_score(const VArrayBase& warped, const VArrayBase& destination, const VArrayBase* weights);
};

} // namespace OrvixVisionLib
