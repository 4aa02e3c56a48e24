#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {
class VAnnotatedImageSet;
class VString;
class VStringVector;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VFaceFinderBase;

// A principal-component model of one point layout: mean shape m (2n x 1,
// x0, y0, x1, ...), modes P (one per row, by decreasing eigenvalue) and their
// eigenvalues. A pose (t, s, a) places the model frame in the image:
// p -> s R(a) p + t. Operations asked for more modes than stored use all
// stored modes; a shape whose point count differs from the model's is
// reported and left as it is.
class VFaceShapeModelLinear : public VFaceShapeModelBase
{
public:
    // Point layout and purpose of a model.
    enum Kind : int { kind_77 = 0, kind_49 = 1, kind_error_a = 2, kind_error_b = 3, kind_51 = 4 };

    VFaceShapeModelLinear() = default;
    VFaceShapeModelLinear(const VFaceShapeModelLinear&) = default;
    VFaceShapeModelLinear& operator=(const VFaceShapeModelLinear&) = default;
    VFaceShapeModelLinear(VFaceShapeModelLinear&&) = default;
    VFaceShapeModelLinear& operator=(VFaceShapeModelLinear&&) = default;
    ~VFaceShapeModelLinear() = default;

    OrvixVisionLib::VPoint2DVec fill_missing_points(const OrvixVisionLib::VPoint2DVec& shape,
                                                    int no_modes) const override;
    OrvixVisionLib::VPoint2DVec constrain_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                double limit) const override;
    bool write(OrvixVisionLib::VFile& file) const override;
    // mean, covariance, modes, eigenvalues, no_training, kind: refused unless
    // the sizes agree (2n x 1, 2n x 2n, k x 2n with k <= 2n, k x 1), every
    // value is finite, the eigenvalues are not negative and kind is 0-4.
    bool read(OrvixVisionLib::VFile& file) override;
    int inq_model_type() const override { return linear; }
    OrvixVisionLib::VPoint2DVec inq_perturbed_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                    double shape_sd, double translation_sd, double log_scale_sd,
                                                    double angle_sd) const override;
    int inq_no_points() const override { return mean.inq_no_elements() / 2; }
    int inq_no_modes() const { return eigenvalues.inq_no_elements(); }

    // Model data set directly (by the builder and the tests): refused, with
    // a report, unless the sizes and values are those read accepts.
    bool set_model(const OrvixVisionLib::VArray& mean_in, const OrvixVisionLib::VArray& covariance_in,
                   const OrvixVisionLib::VArray& modes_in, const OrvixVisionLib::VArray& eigenvalues_in,
                   int no_training_in, int kind_in);

    // Estimates the pose of the shape relative to the mean by the alignment
    // mode (3: the stored mode); any other mode leaves the pose as passed.
    void compute_pose(const OrvixVisionLib::VPoint2DVec& shape, int mode, OrvixVisionLib::VTransform2DSim& pose) const;
    // The projection: the pose by compute_pose, then the first k parameters
    // of the shape's residual over its valid points. distances, when given,
    // receives each point's distance (model units) to its reconstruction, 0
    // at missing points.
    OrvixVisionLib::VArray inq_parameters(const OrvixVisionLib::VPoint2DVec& shape,
                                          OrvixVisionLib::VTransform2DSim& pose, int k,
                                          OrvixVisionLib::VArray* distances, int mode) const;
    OrvixVisionLib::VArray inq_mean_transformed(const OrvixVisionLib::VTransform2DSim& pose) const;
    // Rows first to last (-1: the last) of the modes, each pair turned by the
    // angle and scaled.
    OrvixVisionLib::VArray inq_modes_transformed(double angle, double scale, int first, int last) const;
    // The mean placed by the pose plus the first k modes weighted by b.
    OrvixVisionLib::VArray inq_shape_array(double x_offset, double y_offset, double scale, double angle,
                                           const double* b, int k) const;
    OrvixVisionLib::VArray inq_shape_array(const OrvixVisionLib::VTransform2DSim& pose,
                                           const OrvixVisionLib::VArray& b) const;
    // x_offset, y_offset, scale, then the angle (angle_given) or a pair
    // (c, d) with angle atan2(d, c), then k parameters.
    OrvixVisionLib::VArray inq_shape_array_from_packed(const OrvixVisionLib::VArray& packed, int k,
                                                       bool angle_given) const;
    OrvixVisionLib::VPoint2DVec inq_mean_shape() const;
    double inq_eigenvalue(int j) const;
    OrvixVisionLib::VPoint2DVec inq_mode_shape(int j) const;
    // -1/2 sum b_j^2 / (x lambda_j) over the first k parameters.
    double inq_parameter_log_term(const OrvixVisionLib::VPoint2DVec& shape, int k, double x) const;
    // The log term plus -1/2 sum ln(x lambda_j).
    double inq_log_likelihood(const OrvixVisionLib::VPoint2DVec& shape, int k, double x) const;
    // Each b_j into [-limit sqrt(lambda_j), limit sqrt(lambda_j)].
    void clamp_parameters(OrvixVisionLib::VArray& b, double limit) const;
    // Raw sums for a builder: v added to mean and v v^T to covariance (the
    // first shape sets the sizes; another size is reported and ignored).
    void add_training_shape(const OrvixVisionLib::VPoint2DVec& shape);
    void fill_missing_points_in_place(OrvixVisionLib::VPoint2DVec& shape, int no_modes) const;

    // ---- building from annotated sets ---------------------------------------------
    // Training sets carry their landmarks as point annotations "point_1",
    // "point_2", ... (77-point layout when the set or image has "point_77",
    // else 49). Shape models (kinds 0, 1, 4) come from generalised Procrustes
    // alignment: an initial mean from the shapes placed in the unit square by
    // their face boxes, then five passes aligning every shape to the current
    // mean by a least-squares similarity; the last pass's sums give the mean,
    // covariance, modes and eigenvalues, each coordinate divided by the number
    // of shapes in which it was valid. Error models (kinds 2, 3) are the mean
    // and covariance of the difference between annotated landmarks and those
    // the face finder fits, both normalised by the annotated face box. Every
    // builder reports and returns false instead of leaving a model with values
    // that are not numbers; shapes are visited in a random order (the vision
    // library's generator), which does not change the sums.
    //
    // The sets read from the files (pooled into the first; error kinds want
    // them under one image root), trained on the first max_images images (-1:
    // all). Kinds 2 and 3 build the error model, kind 3 with the face finder
    // of data_folder when none is set.
    bool create_from_xml(const OrvixVisionLib::VStringVector& file_names, int kind_in, int max_images,
                         const OrvixVisionLib::VString& data_folder);
    bool create_from_set(const OrvixVisionLib::VAnnotatedImageSet& set, int kind_in, int max_images,
                         const OrvixVisionLib::VString& data_folder);
    bool create_from_file(const OrvixVisionLib::VString& file_name, int kind_in, int max_images,
                          const OrvixVisionLib::VString& data_folder);
    // The shape-model build over the first no_training images, for kind 0
    // (77 points), 1 (49; 77-point images reduced) or 4 (51).
    bool build_from_set(const OrvixVisionLib::VAnnotatedImageSet& set);
    // The sums of the last pass into mean, covariance, modes and eigenvalues
    // (eigenvalues below 0, from missing points or rounding, become 0). Each
    // covariance entry is divided by the number of shapes in which both its
    // coordinates were valid (the square root of the product of the two
    // coordinates' counts when no pair counts were kept; the same when no
    // point is missing). Refused when a coordinate was valid in no shape.
    bool finalise_statistics();
    // The 49-point error model of the face finder (made for kind 3 from
    // data_folder and initialised when none is set) over the first no_training
    // images; images with a missing point, without a picture file or without
    // a fit are skipped ("Skip point %d").
    bool build_error_model(const OrvixVisionLib::VAnnotatedImageSet& set, const OrvixVisionLib::VString& data_folder);
    // A model trained on the set (77 or 49 points) whose fits fill the set's
    // missing points (10 modes): every missing point without indices; with
    // internal-layout indices only those points, and only where their
    // annotation is not set. Null when the build is refused.
    static std::shared_ptr<VFaceShapeModelLinear> create_and_complete_points(
        OrvixVisionLib::VAnnotatedImageSet& set, const std::vector<int>* indices = nullptr);
    // This model trained on a copy of the set whose six face-box anchors
    // (34, 44, 52, 59, 65, 62) were completed first.
    bool complete_face_rect_points(const OrvixVisionLib::VAnnotatedImageSet& set);
    // The shape mapped into the unit rectangle (corners (0, 0) and (1, 1)) by
    // its face box (77-point rule for kind 0); unchanged when it has none.
    void normalise_shape(OrvixVisionLib::VPoint2DVec& shape) const;
    // Both shapes mapped into the unit rectangle by the true shape's face box
    // (49/51-point rule), true minus fitted; empty (reported) when the shapes
    // differ in size or the true shape has no face box.
    static OrvixVisionLib::VPoint2DVec inq_normalised_difference(const OrvixVisionLib::VPoint2DVec& truth,
                                                                 const OrvixVisionLib::VPoint2DVec& fitted);
    // 77, 49 or 51 points for kinds 0, 1 and 4; 49 for the error kinds.
    static int inq_no_points_of_kind(int kind_in);

    const OrvixVisionLib::VArray& inq_mean() const { return mean; }
    const OrvixVisionLib::VArray& inq_modes() const { return modes; }
    const OrvixVisionLib::VArray& inq_eigenvalues() const { return eigenvalues; }
    const OrvixVisionLib::VArray& inq_covariance() const { return covariance; }

    OrvixVisionLib::VArray covariance;
    OrvixVisionLib::VArray mean;
    OrvixVisionLib::VArray modes;
    OrvixVisionLib::VArray eigenvalues;
    int no_training = 0;
    int kind = kind_77;
    // Used only while an error model is built; not stored.
    std::shared_ptr<VFaceFinderBase> face_finder;
    // Per point or coordinate, the training shapes in which it was valid;
    // filled while building; not stored.
    OrvixVisionLib::VArray valid_counts;

private:
    // The shape has the model's point count (else reported with the caller's
    // name).
    bool accepts(const OrvixVisionLib::VPoint2DVec& shape, const char* operation) const;
    int clamped_modes(int k) const;
    // The covariance sums are d x d.
    bool is_usable_square(int d) const;

    // While building: per pair of coordinates, the training shapes in which
    // both were valid (the covariance's divisor); not stored.
    OrvixVisionLib::VArray pair_counts;
};

} // namespace OrvixFaceLib
