#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VAnnotatedImage;
class VArray;
class VFile;
class VProbModelCat;
class VString;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// A statistical model of the 2-D landmark positions of a face: completes
// shapes with missing points, pulls shapes back into the range of plausible
// faces and weighs how well a shape fits each head-pose view.
//
// Model file: an optional header (int32 -999, int32 model type), then the
// kind's body. Readers check every value they take from the file against
// the body's own sizes and against the bytes left, and read all or nothing:
// a refused read leaves the model as it was.
class VFaceShapeModelBase
{
public:
    enum ModelType : int { linear = 0, multi_view = 1 };
    // How the pose of a shape relative to the mean is estimated: least
    // squares, RANSAC, weighted least squares when few points are valid, or
    // the model's stored mode.
    enum AlignmentMode : int { align_least_squares = 0, align_ransac = 1, align_weighted = 2, align_stored = 3 };

    // A new empty model of the type; any other type is reported and gives an
    // empty pointer.
    static std::shared_ptr<VFaceShapeModelBase> create_shape_mode(int model_type);
    static int inq_file_magic() { return -999; }

    // The missing points of the shape placed where the first no_modes modes
    // put them; valid points stay where they are.
    virtual OrvixVisionLib::VPoint2DVec fill_missing_points(const OrvixVisionLib::VPoint2DVec& shape,
                                                            int no_modes) const = 0;
    // The shape rebuilt from its first no_modes parameters, each clamped to
    // limit standard deviations; every point valid.
    virtual OrvixVisionLib::VPoint2DVec constrain_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                        double limit) const = 0;
    // Opening a file that cannot be opened throws VException (not caught).
    bool save(const OrvixVisionLib::VString& file_name, bool write_header) const;
    bool load(const OrvixVisionLib::VString& file_name);
    virtual bool write(OrvixVisionLib::VFile& file) const = 0;
    virtual bool read(OrvixVisionLib::VFile& file) = 0;
    // One category of probability 1.
    virtual OrvixVisionLib::VProbModelCat inq_view_probabilities(const OrvixVisionLib::VPoint2DVec& shape,
                                                                 int no_modes) const;
    virtual int inq_model_type() const = 0;
    // A random plausible shape about the shape's fit (draws from the vision
    // library's generator).
    virtual OrvixVisionLib::VPoint2DVec inq_perturbed_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                            double shape_sd, double translation_sd,
                                                            double log_scale_sd, double angle_sd) const = 0;
    virtual int inq_no_views() const { return 1; }
    virtual void set_alignment_mode(int mode) { alignment_mode = mode; }
    int inq_alignment_mode() const { return alignment_mode; }
    virtual int inq_no_points() const = 0;

    // Per landmark of the image's annotated face (points "point_1", ...),
    // the distance between it and its constrained fit (k modes, limit 2),
    // divided by the fit's face-box height. A 77-point annotation is reduced
    // to 49 points unless the model has 77. Empty for a face of another
    // layout than the model's, with more than two points missing, or whose
    // fit has no face box. fit and truth, when given, receive both shapes.
    OrvixVisionLib::VArray inq_normalised_fit_errors(const OrvixVisionLib::VAnnotatedImage& image, int k,
                                                     OrvixVisionLib::VPoint2DVec* fit = nullptr,
                                                     OrvixVisionLib::VPoint2DVec* truth = nullptr) const;
    // The image's missing face points filled from 30 modes and written back;
    // each filled point's annotation gets the occluded value (points without
    // a point annotation of their name are skipped).
    void complete_annotated_points(OrvixVisionLib::VAnnotatedImage& image, bool occluded) const;

    // -999 and the model type; true when the magic was written.
    bool write_header(OrvixVisionLib::VFile& file) const;
    // A -999 header must name this model's type ("Shape model has wrong
    // type"); a file without one is read from its start.
    bool read_header(OrvixVisionLib::VFile& file);

    int alignment_mode = align_least_squares;

protected:
    VFaceShapeModelBase() = default;
    VFaceShapeModelBase(const VFaceShapeModelBase&) = default;
    VFaceShapeModelBase& operator=(const VFaceShapeModelBase&) = default;
    VFaceShapeModelBase(VFaceShapeModelBase&&) = default;
    VFaceShapeModelBase& operator=(VFaceShapeModelBase&&) = default;
    ~VFaceShapeModelBase() = default;
};

// A model file that starts with the header: the model of the stored type,
// read all or nothing; an empty pointer when the header is missing (reported)
// or the body is refused. A file that cannot be opened throws VException.
std::shared_ptr<VFaceShapeModelBase> load_face_shape_model(const OrvixVisionLib::VString& file_name);

// Spread of a set of m fitted shapes of n points (positions as stored,
// validity ignored): the sum over the points of ln det of each point's 2 x 2
// covariance about the mean shape (minus infinity when a point does not
// move). mean, when given, receives the mean shape. Shapes of different sizes
// or an empty set are reported and give NaN.
double inq_shape_spread(const std::vector<OrvixVisionLib::VPoint2DVec>& shapes,
                        OrvixVisionLib::VPoint2DVec* mean = nullptr);
// ln det of the full 2n x 2n covariance of the shapes' coordinate vectors.
double inq_shape_spread_full(const std::vector<OrvixVisionLib::VPoint2DVec>& shapes,
                             OrvixVisionLib::VPoint2DVec* mean = nullptr);

} // namespace OrvixFaceLib
