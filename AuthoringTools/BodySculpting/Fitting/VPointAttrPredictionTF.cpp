/*
 * Predicts facial landmarks, their uncertainties and face attributes with a network that sees a
 * fixed-size square patch. init_from_face_rect enlarges the face rectangle, samples the patch,
 * calls predict and carries points and variances back into image pixels; predict alone leaves them
 * in patch terms. prepare has to open the session before either is used. The installer at the end
 * registers a creator with the landmark fitter, which is how the fitter obtains this class without
 * naming it.
 */
#include "AuthoringTools/BodySculpting/Fitting/VPointAttrPredictionTF.h"

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegression.h"

#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"
#include "Vision/OrvixFaceLib/Landmarks/VFeaturesResultBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VNormalisedPatch.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace BodySculpting {

using OrvixFaceLib::VFeaturesResultBase;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayF;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using OrvixVisionLib::VTransform2DSim;

namespace {

constexpr int no_points = 49;
// The anti-aliasing ratio of the face patch: a Gaussian whose full width at
// half maximum is one sampling step.
constexpr double patch_smoothing = 2.355;

// The patch's values as floats in [-1, 1]: v / 127.5 - 1, in single precision.
VArrayF network_input(const VImage& patch)
{
    // A byte of 0 becomes -1, 51 becomes -0.6 and 255 becomes 1. The flat copy relies on both
    // arrays storing their elements in the same order.
    VArrayF input(patch.inq_no_rows(), patch.inq_no_cols(), patch.inq_no_layers());
    const unsigned char* from = patch.inq_data_ptr();
    float* to = input.inq_data_ptr();
    for (int i = 0; i < patch.inq_no_elements(); ++i)
        to[i] = static_cast<float>(from[i]) / 127.5f - 1.0f;
    return input;
}

} // namespace

VPointAttrPredictionTF::VPointAttrPredictionTF(const VString& model_folder, bool tracking)
    : input_size(tracking ? 48u : 80u)
{
    // The same flag picks the graph and the input size, and the two must stay matched: predict
    // accepts only patches of input_size, which is what the chosen graph expects.
    set_graph_path(model_folder + VString(tracking ? "/track/tf_track.zsd" : "/cr/ff.zsd"));
}

VPointAttrPredictionTF::~VPointAttrPredictionTF() = default;

void VPointAttrPredictionTF::prepare()
{
    allocate_session();
}

void VPointAttrPredictionTF::predict(VFeaturesResultBase& result, const VImage& patch)
{
    require_session();
    const int size = static_cast<int>(input_size);
    if (patch.inq_no_rows() != size || patch.inq_no_cols() != size ||
        (patch.inq_no_layers() != 1 && patch.inq_no_layers() != 3)) {
        OrvixVisionLib::report_diagnostic(
            "VPointAttrPredictionTF::predict -- the patch is %d x %d x %d, not %d x %d with one or three layers\n",
            patch.inq_no_rows(), patch.inq_no_cols(), patch.inq_no_layers(), size, size);
        return;
    }
    const VImage colour = patch.inq_no_layers() == 1 ? patch.gray_to_rgb() : patch;
    std::vector<GraphTensor> outputs;
    const GraphRunStatus status =
        run_session({{input_name, tensor_from_array(network_input(colour))}}, output_names, outputs);
    if (!status.ok) {
        std::printf("Not okay!\n");
        std::fflush(stdout);
        throw std::runtime_error(status.message);
    }
    // Passing this check makes the fixed indices 0 to 2 valid and lets output k be paired with
    // name k further down.
    if (outputs.size() != output_names.size()) {
        OrvixVisionLib::report_diagnostic("VPointAttrPredictionTF::predict -- the network gave %d outputs, not %d\n",
                                          static_cast<int>(outputs.size()), static_cast<int>(output_names.size()));
        return;
    }
    // This is the last check before the result is written, so each early return above and here
    // leaves it untouched.
    if (outputs[0].inq_no_elements() != 2 * no_points) {
        OrvixVisionLib::report_diagnostic(
            "VPointAttrPredictionTF::predict -- the point output holds %d values, not %d\n",
            static_cast<int>(outputs[0].inq_no_elements()), 2 * no_points);
        return;
    }
    // Coordinates alternate x and y as fractions of the input size: with an 80-pixel patch, a
    // value of 0.25 lands at pixel 20.
    VPoint2DVec points;
    for (int p = 0; p < no_points; ++p)
        points.push_back(VPoint2D(outputs[0].inq_value(static_cast<std::size_t>(2 * p)) * input_size,
                                  outputs[0].inq_value(static_cast<std::size_t>(2 * p + 1)) * input_size));
    result.points = points;
    result.point_log_variances = array_from_tensor(outputs[1]);
    result.network_output = array_from_tensor(outputs[2]);
    // A name given twice keeps the later answer.
    for (std::size_t k = 3; k < outputs.size(); ++k)
        result.attributes[output_names[k]] = array_from_tensor(outputs[k]);
}

VFeaturesResultBase VPointAttrPredictionTF::init_from_face_rect(const VImage& image, const VRect& face_rect)
{
    VFeaturesResultBase result;
    const double size = input_size;
    // The network sees some surroundings of the face: at the patch scale of 1.4, a face 100 pixels
    // wide is sampled from a square 140 pixels wide. The grown rectangle, not the original, must
    // also define the transform below, or the points would land in the wrong place.
    const VRect grown = face_rect.inq_scaled_size(patch_scale);
    const VImage patch = OrvixFaceLib::extract_normalised_patch(image, grown, static_cast<int>(input_size),
                                                                patch_smoothing);
    if (patch.inq_no_elements() == 0) {
        OrvixVisionLib::report_diagnostic("VPointAttrPredictionTF::init_from_face_rect -- no face patch\n");
        return result;
    }
    const VTransform2DSim to_patch(grown, VRect(size, size));
    predict(result, patch);
    // For that 140-pixel square and an 80-pixel patch the inverse has scale 1.75, so patch pixel
    // 40 lies 70 image pixels from the square's edge.
    const VTransform2DSim to_image = to_patch.inq_inverse();
    result.points = to_image * result.points;
    // Log-variances in input-size units squared to variances in image pixels squared.
    const double log_scale = 2.0 * std::log(size * to_image.scale);
    // Adding the logarithm of the squared factor multiplies the variance by it. With size 80 and
    // scale 1.75 the factor is 140 squared, 19600, so a variance of 0.0001 in input-size units
    // becomes 1.96 square pixels. From here on the field holds plain variances despite its name,
    // whereas after predict alone it holds logarithms.
    for (int i = 0; i < result.point_log_variances.inq_no_elements(); ++i)
        result.point_log_variances(i) = std::exp(result.point_log_variances(i) + log_scale);
    return result;
}

void install_point_attr_prediction()
{
    // The creator only constructs the object, with no session open; prepare must still be called
    // on what it returns. The tracking flag passes straight through and decides which of the two
    // networks is made.
    OrvixFaceLib::VCascadedRegression::install_point_predictor_creator(
        [](const OrvixVisionLib::VString& folder, bool tracking) -> std::shared_ptr<OrvixFaceLib::VFFInitBase> {
            return std::make_shared<VPointAttrPredictionTF>(folder, tracking);
        });
}

} // namespace BodySculpting
