#pragma once

#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"

#include <string>
#include <vector>

namespace OrvixFaceLib {
class VFeaturesResultBase;
} // namespace OrvixFaceLib

namespace BodySculpting {

// The point-attribute network: from a face rectangle it predicts 49 facial
// landmarks with a per-point variance and occlusion value, and seven face
// attributes. It serves the face library's landmark fitter as its
// initialiser. Two networks exist: the tracking one with a 48 x 48 input
// patch ("/track/tf_track.zsd" in the model folder) and the full one with an
// 80 x 80 patch ("/cr/ff.zsd").
//
// The network takes "ip_image", float [1, size, size, 3] with pixel values
// mapped to [-1, 1], and gives, in this order: "pred_pts" (x0, y0, x1, ... in
// units of the input size), "pred_var" (per-point log-variances in those
// units squared), "pred_occs" (per-point occlusion values) and the attribute
// outputs "pred_ethnicity", "pred_glasses", "pred_ethnicity" (asked for twice;
// the second answer is kept), "pred_mouth_open", "pred_hat", "pred_fringe",
// "pred_sex".
class VPointAttrPredictionTF : public VTensorflowModelBase, public OrvixFaceLib::VFFInitBase
{
public:
    // No session is opened here: prepare() opens it.
    VPointAttrPredictionTF(const OrvixVisionLib::VString& model_folder, bool tracking);
    ~VPointAttrPredictionTF() override;

    // Opens the session on the graph; throws std::runtime_error when the
    // graph cannot be loaded ("Failed to load compute graph at ...").
    void prepare() override;

    // Runs the network on a patch of input size x input size (one layer is
    // taken as grey and run as three equal layers). The result's points
    // become the 49 predicted points in patch pixels, its variances and
    // occlusions the network's arrays, and the seven attribute outputs are
    // stored under their output names (six names). Throws std::runtime_error without a session
    // or when the run fails (after "Not okay!" on standard output). A patch
    // of another size, or a point output of other than 98 values, is
    // reported and leaves the result as it was.
    void predict(OrvixFaceLib::VFeaturesResultBase& result, const OrvixVisionLib::VImage& patch);

    // The face rectangle grown by the patch scale about its centre is
    // resampled into the input patch (the face library's anti-aliased
    // sampler), the network run on it, and the points mapped back into the
    // image through the inverse of the rectangle-to-patch similarity; the
    // log-variances v become variances in squared image pixels,
    // exp(v + 2 ln(input size x s)) with s the image pixels per patch pixel.
    // A rectangle that gives no patch is reported: empty result.
    OrvixFaceLib::VFeaturesResultBase init_from_face_rect(const OrvixVisionLib::VImage& image,
                                                          const OrvixVisionLib::VRect& face_rect) override;

    unsigned inq_input_size() const { return input_size; }
    double inq_patch_scale() const { return patch_scale; }

private:
    std::string input_name = "ip_image";
    std::vector<std::string> output_names = {"pred_pts",       "pred_var",        "pred_occs",      "pred_ethnicity",
                                             "pred_glasses",   "pred_ethnicity",  "pred_mouth_open", "pred_hat",
                                             "pred_fringe",    "pred_sex"};
    double patch_scale = 1.4;
    unsigned input_size = 80;
};

// Lets the face library's landmark fitter make this network as its starting
// shape source: called once at program start, before any face finder
// initialises. Without it the fitter starts every fit from its cascade's
// mean shape.
void install_point_attr_prediction();

} // namespace BodySculpting
