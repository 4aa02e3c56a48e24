#pragma once

#include <memory>

namespace OrvixVisionLib {
class VArray;
class VClassifyBase;
class VPreProcChain;
class VRegionDescriptorBase;
class VString;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// One trained two-class classifier of aligned face images: the image is
// resized and cropped about its centre, turned grey, pre-processed and
// described by cross-correlation templates; the classifier gives the
// probability of class 1 for the feature vector.
//
// A model is a pair of files: the classifier's side file and the descriptor's
// side file (an 8-bit descriptor when its name contains "uchar").
class FaceClassification
{
public:
    FaceClassification();
    virtual ~FaceClassification();
    FaceClassification(const FaceClassification&) = delete;
    FaceClassification& operator=(const FaceClassification&) = delete;

    // Releases the three components; both factors back to 1.
    void reset();
    // A new classifier of the named type replaces the present one; null (and
    // no classifier) for an unknown type.
    std::shared_ptr<OrvixVisionLib::VClassifyBase> create_classifier(const OrvixVisionLib::VString& type_name);
    // Reads the classifier's side file; false (reported) without a classifier
    // that reads one, or when the file is refused.
    bool load_classifier(const OrvixVisionLib::VString& file_name);
    // The pre-processing steps, comma-separated; false for an unknown step.
    bool set_preprocessing(const OrvixVisionLib::VString& steps);
    // Reads the floating-point (or the 8-bit) descriptor from its side file.
    bool load_descriptor(const OrvixVisionLib::VString& file_name);
    bool load_uchar_descriptor(const OrvixVisionLib::VString& file_name);

    void set_resize_factor(double f) { resize_factor = f; }
    void set_crop_fraction(double f) { crop_fraction = f; }
    double inq_resize_factor() const { return resize_factor; }
    double inq_crop_fraction() const { return crop_fraction; }

    // The model pair in the order the loaders use: factors, classifier
    // "VClassifyLogBoostRBFProj" from classifier_file, pre-processing, then
    // the descriptor (8-bit when the file name contains "uchar"). Each step
    // only after the previous succeeded.
    bool load_model(const OrvixVisionLib::VString& classifier_file, const OrvixVisionLib::VString& steps,
                    const OrvixVisionLib::VString& descriptor_file, double crop, double resize);

    // The feature vector of an image (copied into output and returned); empty
    // when the descriptor refuses the image or there is no descriptor.
    virtual OrvixVisionLib::VArray& compute_features(OrvixVisionLib::VArray& output,
                                                     const OrvixVisionLib::VArray& image);
    // The probability of class 1 for an aligned face image; not a number when
    // no decision can be made (an empty image, a missing component, an image
    // that gives no features), so that the caller leaves the face
    // unclassified.
    double classify(const OrvixVisionLib::VArray& aligned_image);

    const std::shared_ptr<OrvixVisionLib::VClassifyBase>& inq_classifier() const { return classifier; }
    const std::shared_ptr<OrvixVisionLib::VRegionDescriptorBase>& inq_descriptor() const { return descriptor; }

private:
    std::shared_ptr<OrvixVisionLib::VClassifyBase> classifier;
    std::shared_ptr<OrvixVisionLib::VPreProcChain> preprocessing;
    std::shared_ptr<OrvixVisionLib::VRegionDescriptorBase> descriptor;
    double resize_factor = 1.0;
    double crop_fraction = 1.0;
};

} // namespace OrvixFaceLib
