#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <memory>

namespace OrvixVisionLib {
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class PhotometricExemplar;

// The photometric treatment of the torso: exemplar torsos warped onto the person
// give a detail layer (fine texture around a neutral 127) and a weight map over the
// torso rectangle; the torso can then be smoothed under the weights and the detail
// laid back over it. Sizes are in the body model's scale unit s (0.05 x the face
// rectangle's height). One thread at a time.
class PhotometricManipulator
{
public:
    // Reads "torso_female.bin" or "torso_male.bin" from the data folder. A file that
    // is missing or cannot be read is reported once here and leaves the treatment
    // unavailable: the torso operations then change nothing.
    explicit PhotometricManipulator(bool female);
    // The same from a template file given by its full path (tests, tools).
    PhotometricManipulator(const OrvixVisionLib::VString& file_name, bool);
    ~PhotometricManipulator();
    PhotometricManipulator(const PhotometricManipulator&) = delete;
    PhotometricManipulator& operator=(const PhotometricManipulator&) = delete;

    // The torso templates were read.
    bool is_available() const { return torso != nullptr; }

    // The detail layer and weights of the model's torso over `rect`, from the label
    // map of that rectangle (2 marks torso pixels). A scale unit that is not positive
    // (no face box), labels of another size or missing templates are reported and
    // leave no detail and no weights.
    void prepare_torso(const BodyModel& model, const OrvixVisionLib::VImage& labels, const OrvixVisionLib::VRect& rect,
                       double s);
    // The image (the weights' size) smart-blurred under the torso and blended back by
    // the weights; any other image, or no weights, comes back unchanged.
    OrvixVisionLib::VImage smooth_torso(const OrvixVisionLib::VImage& image, double s) const;
    // The image with the detail layer added under the weights; unchanged without detail
    // or for an image of another size.
    OrvixVisionLib::VImage add_torso_detail(const OrvixVisionLib::VImage& image) const;

    const OrvixVisionLib::VImage& inq_detail() const { return detail; }
    const OrvixVisionLib::VArray& inq_weights() const { return weights; }

    double blur_factor = 10.0;

private:
    void load(const OrvixVisionLib::VString& file_name);

    std::unique_ptr<PhotometricExemplar> torso;
    OrvixVisionLib::VImage detail;
    OrvixVisionLib::VArray weights;
};

} // namespace BodySculpting
