/*
 * Turns an aligned face image into the probability of class 1. Loading sets the factors, the
 * classifier, the pre-processing chain and the descriptor, in that order, and stops at the first
 * failure. Classifying runs the image through resize, crop, grey conversion, pre-processing and
 * descriptor, then gives the feature vector to the classifier. Trouble on the way shows as an
 * empty feature vector, which classify turns into not a number.
 */
#include "Vision/OrvixFaceLib/Analysis/FaceClassification.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrUChar.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"

#include <cmath>
#include <limits>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

FaceClassification::FaceClassification() = default;

FaceClassification::~FaceClassification() = default;

void FaceClassification::reset()
{
    classifier.reset();
    preprocessing.reset();
    descriptor.reset();
    resize_factor = 1.0;
    crop_fraction = 1.0;
}

std::shared_ptr<VClassifyBase> FaceClassification::create_classifier(const VString& type_name)
{
    classifier = VClassifyBase::new_instance(type_name);
    return classifier;
}

bool FaceClassification::load_classifier(const VString& file_name)
{
    // The cast gives null both for a missing classifier and for one of another type, so a single
    // test covers both.
    auto* rbf = dynamic_cast<VClassifyLogBoostRBFProj*>(classifier.get());
    if (rbf == nullptr) {
        report_diagnostic("FaceClassification::load_classifier -- no classifier that reads a model file\n");
        return false;
    }
    return rbf->load(file_name);
}

bool FaceClassification::set_preprocessing(const VString& steps)
{
    // The chain object is made on first use and kept, so later calls set new steps on the same
    // object.
    if (!preprocessing)
        preprocessing = std::make_shared<VPreProcChain>();
    return preprocessing->set_chain(steps);
}

bool FaceClassification::load_descriptor(const VString& file_name)
{
    // A descriptor already of this type is reused and reads the new file; any other kind, or none,
    // is replaced first.
    if (!descriptor || !dynamic_cast<VRegionDescriptorCrossCorr*>(descriptor.get()))
        descriptor = std::make_shared<VRegionDescriptorCrossCorr>();
    return descriptor->load(file_name);
}

bool FaceClassification::load_uchar_descriptor(const VString& file_name)
{
    if (!descriptor || !dynamic_cast<VRegionDescriptorCrossCorrUChar*>(descriptor.get()))
        descriptor = std::make_shared<VRegionDescriptorCrossCorrUChar>();
    return descriptor->load(file_name);
}

bool FaceClassification::load_model(const VString& classifier_file, const VString& steps, const VString& descriptor_file,
                                    double crop, double resize)
{
    // The factors are stored before anything can fail. A later failure leaves them and the parts
    // loaded so far in place, so the caller has to go by the returned value.
    crop_fraction = crop;
    resize_factor = resize;
    if (!create_classifier("VClassifyLogBoostRBFProj"))
        return false;
    if (!load_classifier(classifier_file))
        return false;
    if (!set_preprocessing(steps))
        return false;
    // For example, "fc3_uchar.bin" selects the 8-bit descriptor, while "fc3_cc.bin" in a plainly
    // named folder would select the floating-point one.
    if (descriptor_file.contains("uchar"))
        return load_uchar_descriptor(descriptor_file);
    return load_descriptor(descriptor_file);
}

VArray& FaceClassification::compute_features(VArray& output, const VArray& input)
{
    // Cleared first, so that each early return hands back an empty vector and not features from a
    // previous image.
    output = VArray();
    if (!descriptor || input.is_empty())
        return output;
    VArray image = input;
    if (resize_factor != 1.0)
        image.resize(resize_factor);
    // The crop is measured on the image after resizing: 100 by 100 pixels at a fraction of 0.85
    // keep an 85 by 85 rectangle centred on (50, 50).
    if (crop_fraction != 1.0) {
        const VRect centred(VPoint2D(image.inq_no_cols() / 2, image.inq_no_rows() / 2),
                            image.inq_no_cols() * crop_fraction, image.inq_no_rows() * crop_fraction, 0.0);
        image = image.inq_sub_image(centred);
    }
    // Images with another number of layers, such as those already grey, go on unchanged.
    if (image.inq_no_layers() == 3)
        image.rgb_to_gray();
    if (preprocessing)
        image = preprocessing->apply(image);
    output = descriptor->compute(image);
    return output;
}

double FaceClassification::classify(const VArray& aligned_image)
{
    constexpr double no_decision = std::numeric_limits<double>::quiet_NaN();
    if (!classifier || aligned_image.is_empty())
        return no_decision;
    VArray features;
    // This call is virtual, so a derived class can supply other features and still keep the checks
    // here.
    compute_features(features, aligned_image);
    if (features.is_empty())
        return no_decision;
    const VArray probabilities = classifier->classify_one(features);
    // Index 1 is the second entry, so at least two are needed. An infinite value is also reported
    // as not a number, which leaves callers one kind of refusal to handle.
    if (probabilities.inq_length() < 2 || !std::isfinite(probabilities(1)))
        return no_decision;
    return probabilities(1);
}

} // namespace OrvixFaceLib
