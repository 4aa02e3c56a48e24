/*
 * Turns a photograph and a head rectangle into a body model by way of the pose network.
 * normalise_image, called directly or through prepare_image, stores the network input, the search
 * and head rectangles and the transform back to the photograph. estimate then runs the network on
 * that input and hands its maps to estimate_from_heat_maps, which fills the shared model in
 * heat-map cells and at the end carries it to photograph pixels. Both depend on the stored state,
 * so a successful normalisation must come first; the flag normalised guards this.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"
#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"
#include "AuthoringTools/BodySculpting/Fitting/OcclusionEstimator.h"
#include "AuthoringTools/BodySculpting/Fitting/SkeletonEstimator.h"
#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"
#include "AuthoringTools/BodySculpting/Fitting/VHeadDetect.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The window around the head: its side, and how far its top-left corner lies
// left of and above the head's centre.
constexpr double window_side = 640.0;
constexpr double window_left = 320.0;
// With window_left at half the side the head is centred sideways; 100 of the 640 pixels lie above
// its centre and 540 below, where an upright body is.
constexpr double window_above = 100.0;
// Height caps of the network input with and without the window.
constexpr int window_cap = 640;
constexpr int whole_image_cap = 10000;
// Rows the network input gets below the cut's whole cells.
constexpr int extra_rows = 48;
// The plain image that warms the network up: side and colour.
constexpr int warm_up_side = 192;
// The largest scaled photograph the normalisation makes (a head a few pixels
// high in a large photograph would otherwise ask for gigabytes).
constexpr double max_scaled_pixels = 134217728.0;
// The shortest visible stretch of a curve, as a fraction of its segments.
constexpr double min_visible_fraction = 0.3;

// The session's settings.
constexpr int session_stride = 8;
constexpr double session_face_size = 48.0;
constexpr double session_score_floor = -1.0e10;

// A NaN or infinity in any of the five values would spread through the scale and the window into
// casts to int, which C++ leaves undefined for such values.
bool is_finite_rect(const VRect& r)
{
    return std::isfinite(r.width) && std::isfinite(r.height) && std::isfinite(r.angle) && std::isfinite(r.centre.x) &&
           std::isfinite(r.centre.y);
}

} // namespace

BodyModelEstimator::BodyModelEstimator(const VString& models_folder, const VString& network_file, bool option_in,
                                       int stride_in, double face_size_in)
    : BodyModelEstimator(std::make_shared<HeatMapComputer>(models_folder + network_file), models_folder, option_in,
                         stride_in, face_size_in)
{
}

BodyModelEstimator::BodyModelEstimator(std::shared_ptr<HeatMapComputer> computer, const VString& models_folder,
                                       bool option_in, int stride_in, double face_size_in)
    : model(std::make_shared<BodyModel>(nullptr)),
      heat_map_computer(std::move(computer)),
      option(option_in),
      stride(stride_in),
      face_size(static_cast<int>(face_size_in))
{
    // The members are passed on, not the parameters: face_size is already truncated to whole
    // pixels, and computer is empty after the move above.
    skeleton_estimator = std::make_shared<SkeletonEstimator>(models_folder, stride, face_size);
    curve_estimator = std::make_shared<CurveEstimator>(models_folder, 0u, 0.0);
    occlusion_estimator = std::make_shared<OcclusionEstimator>(0);
    head_detector = std::make_shared<VHeadDetect>(heat_map_computer);
}

BodyModelEstimator::~BodyModelEstimator() = default;

std::shared_ptr<BodyModelEstimator> BodyModelEstimator::create_for_data_folder(const VString& folder)
{
    QString dir = folder.to_qstring();
    if (!dir.endsWith('/'))
        dir += '/';
    // Both files are looked for before anything is reported, so one report can name them both, as
    // "pe.zsd or skeletons.bin".
    QStringList missing;
    if (!graph_file_exists(VString(dir + network_file_name)))
        missing << QString::fromLatin1(network_file_name);
    if (!QFileInfo(dir + skeleton_file_name).isFile())
        missing << QString::fromLatin1(skeleton_file_name);
    if (!missing.isEmpty()) {
        report_diagnostic("BodyModelEstimator::create_for_data_folder() -- no %s in the data folder \"%s\": "
                          "skeleton, curves and overlaps are placed by hand\n",
                          missing.join(" or ").toUtf8().constData(), folder.to_std_string().c_str());
        return nullptr;
    }
    try {
        auto estimator = std::make_shared<BodyModelEstimator>(VString(dir), VString(network_file_name), true,
                                                              session_stride, session_face_size);
        estimator->inq_curve_estimator()->set_score_floor(session_score_floor);
        return estimator;
    } catch (const std::exception& e) {
        report_diagnostic("BodyModelEstimator::create_for_data_folder() -- the estimator for the data folder \"%s\" "
                          "cannot be made: %s\n",
                          folder.to_std_string().c_str(), e.what());
        return nullptr;
    }
}

void BodyModelEstimator::initialise()
{
    if (!heat_map_computer) {
        report_diagnostic("BodyModelEstimator::initialise() -- no pose network\n");
        return;
    }
    // The side of 192 pixels is 24 whole cells at a stride of 8.
    const VImage plain = VImage::colour_image(warm_up_side, warm_up_side, 15, 167, 243);
    heat_map_computer->compute(plain, curve_switch, polygon_switch, priority_switch, false, true);
}

VRect BodyModelEstimator::prepare_image(const VImage& image, const VRect& head, double scale)
{
    if (!normalise_image(head, image, scale, true))
        return VRect();
    return VRect(network_input);
}

double BodyModelEstimator::inq_up_direction(const VRect& head)
{
    // Image rows grow downwards, so an upright head gives d = (0, -h), an angle of -pi/2 and -3 +
    // 3 = 0 hours. The angle lies in [-pi, pi], which maps to [-3, 9], so a single addition of 12
    // is enough: up-left gives -4.5 + 3 = -1.5, hence 10.5.
    const VPoint2D d = head.inq_top_left() - head.inq_bottom_left();
    double hours = std::atan2(d.y, d.x) * 6.0 / std::numbers::pi + 3.0;
    if (hours < 0.0)
        hours += 12.0;
    return hours;
}

// Each range is open below and closed above, so 1.5 still gives 0 and 4.5 still gives 270. A head
// pointing right, at 3 hours, needs a quarter turn anticlockwise, which is 270 because the image
// rotation counts clockwise.
int BodyModelEstimator::inq_quarter_turn(double hours)
{
    if (hours > 1.5 && hours <= 4.5)
        return 270;
    if (hours > 4.5 && hours <= 7.5)
        return 180;
    if (hours > 7.5 && hours <= 10.5)
        return 90;
    return 0;
}

// Run at the start of every normalisation, so a rejected photograph cannot leave the previous
// one's input or transform behind for estimate.
void BodyModelEstimator::clear_working_state()
{
    normalised = false;
    scaled_image = VImage();
    network_input = VImage();
    search_rect = VRect();
    head_rect = VRect();
    photograph_transform = VTransform2DSim();
    photograph_rect = VRect();
}

bool BodyModelEstimator::normalise_image(const VRect& head, const VImage& image, double scale, bool window)
{
    clear_working_state();
    if (stride < 1 || face_size < 1) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- stride %d and head size %d must be positive\n",
                          stride, face_size);
        return false;
    }
    if (!is_finite_rect(head) || head.is_empty() || !(head.height >= 1.0)) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- the head rectangle (%g x %g) is less than a "
                          "pixel high or has no area, no model is estimated\n",
                          head.width, head.height);
        return false;
    }
    // Written as !(scale > 0.0) so that a NaN is refused as well.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- the pyramid scale %g is not positive\n", scale);
        return false;
    }
    if (image.inq_no_rows() < 1 || image.inq_no_cols() < 1 || image.inq_no_layers() != 3) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- the photograph is %d x %d x %d, need a colour "
                          "image\n",
                          image.inq_no_cols(), image.inq_no_rows(), image.inq_no_layers());
        return false;
    }

    // Scaled so that the head has the reference height.
    const double c = head.height / face_size;
    const double scaled_pixels = std::ceil(image.inq_no_cols() / c) * std::ceil(image.inq_no_rows() / c);
    if (scaled_pixels > max_scaled_pixels) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- the head (%g pixels high) is too small for a "
                          "%d x %d photograph, no model is estimated\n",
                          head.height, image.inq_no_cols(), image.inq_no_rows());
        return false;
    }
    VImage scaled = image.inq_scaled(1.0 / c);
    VRect r = head / c;
    // At each stage transform leads from the working image back to the full-size photograph. It
    // starts as a plain factor: c = 2 at a level with scale 4 makes one scaled pixel 8 photograph
    // pixels.
    VTransform2DSim transform(c * scale);

    // Turned upright by quarter turns.
    VImage turned = scaled;
    const int turn = inq_quarter_turn(inq_up_direction(r));
    if (turn != 0) {
        VTransform2DSim quarter;
        if (turn == 90)
            quarter.set_rotation_90_clockwise(scaled);
        else if (turn == 180)
            quarter.set_rotation_180(scaled);
        else
            quarter.set_rotation_90_anticlockwise(scaled);
        turned.rotate_degrees(turn);
        r = quarter * r;
        // The product applies its right factor first: turned pixels go back to scaled ones by the
        // inverse turn, then on to the photograph. Each later step is therefore appended on the
        // right as an inverse.
        transform = transform * quarter.inq_inverse();
    }

    // The window around the head, clipped to the turned image.
    const VRect turned_rect(turned);
    VRect window_rect = turned_rect;
    int cap = whole_image_cap;
    if (window) {
        window_rect.set_from_top_left(r.centre - VPoint2D(window_left, window_above), window_side, window_side, 0.0);
        cap = window_cap;
    }
    const VRect crop = window ? window_rect.inq_intersection(turned_rect) : turned_rect;
    // Example with stride 8: a crop of 420 x 550 gives 52 cells or 416 pixels of width, and 69
    // cells or 552 pixels plus 48, so 600, of height. The width rounds down to stay inside the
    // image, while the height may run past its lower edge. A full 640 x 640 window gains no rows,
    // since the cap holds it at 640.
    const int width = static_cast<int>(std::floor(crop.width / stride)) * stride;
    const int height = std::min(static_cast<int>(std::ceil(crop.height / stride)) * stride + extra_rows, cap);
    // A crop narrower than the stride rounds to width 0, which would leave no cell to read.
    if (crop.is_empty() || width < stride) {
        report_diagnostic("BodyModelEstimator::normalise_image() -- the window around the head (%g x %g) leaves "
                          "less than one heat-map cell of the photograph, no model is estimated\n",
                          crop.width, crop.height);
        return false;
    }

    VRect crop_rect;
    crop_rect.set_from_top_left(crop.inq_top_left(), width, height, 0.0);
    // Only rows that hold photograph count for the search: 550 in the example above, without the
    // rounding and the extra rows.
    search_rect.set_from_top_left(VPoint2D(0.0, 0.0), width, std::trunc(crop.height), 0.0);
    // Where the window starts left of or above the image, the crop starts at the image's edge, so
    // a negative window corner counts as no shift. A window from (80, 50) shifts by (-80, -50).
    const VTransform2DSim to_input(
        VPoint2D(-std::max(window_rect.inq_leftmost(), 0.0), -std::max(window_rect.inq_topmost(), 0.0)));
    transform = transform * to_input.inq_inverse();

    scaled_image = std::move(scaled);
    network_input = turned.inq_sub_image(crop_rect);
    photograph_transform = transform;
    const VTransform2DSim to_network = transform.inq_inverse();
    head_rect = to_network * (head * scale);
    const VRect photograph(image.inq_no_cols() * scale, image.inq_no_rows() * scale);
    // After a quarter turn the photograph's rectangle comes out rotated; its bounding rectangle is
    // axis-aligned again.
    photograph_rect = (to_network * photograph).inq_bounding_rect();
    normalised = true;
    return true;
}

std::shared_ptr<BodyModel> BodyModelEstimator::estimate(int female, int curve_option)
{
    if (!normalised) {
        report_diagnostic("BodyModelEstimator::estimate() -- no photograph was normalised around a head, no model\n");
        return nullptr;
    }
    if (!heat_map_computer) {
        report_diagnostic("BodyModelEstimator::estimate() -- no pose network, no model\n");
        return nullptr;
    }
    heat_map_computer->compute(network_input, curve_switch, polygon_switch, priority_switch, false, true);
    return estimate_from_heat_maps(heat_map_computer->inq_part_heat_maps(), heat_map_computer->inq_curve_heat_maps(),
                                   heat_map_computer->inq_priority_heat_maps(), female, curve_option);
}

std::shared_ptr<BodyModel> BodyModelEstimator::estimate_from_heat_maps(const VArray& part_maps,
                                                                       const VArray& curve_maps,
                                                                       const VArray& priority_maps, int female,
                                                                       int curve_option)
{
    if (!normalised) {
        report_diagnostic("BodyModelEstimator::estimate() -- no photograph was normalised around a head, no model\n");
        return nullptr;
    }
    if (part_maps.inq_no_layers() != part_layers || part_maps.inq_no_rows() < 1 || part_maps.inq_no_cols() < 1) {
        report_diagnostic("BodyModelEstimator::estimate() -- joint heat maps are %d x %d x %d, need %d layers, "
                          "no model\n",
                          part_maps.inq_no_rows(), part_maps.inq_no_cols(), part_maps.inq_no_layers(), part_layers);
        return nullptr;
    }

    const VArray parts = part_maps;
    // The steps share model and keep this order: joints first, then the curves on them, then the
    // curves' priorities, on which the visibility step rests.
    skeleton_estimator->estimate(parts, search_rect, head_rect, model);
    if (BodyModelFace* face = model->inq_face())
        face->set_female(female != 0);
    curve_estimator->set_option(static_cast<unsigned char>(curve_option));
    if (curve_switch)
        curve_estimator->estimate(network_input, curve_maps, search_rect, model);
    else
        curve_estimator->set_statistics(model);
    if (priority_switch)
        occlusion_estimator->estimate(priority_maps, 0, model);
    else
        model->reset_curve_priority_list();

    // Curves hidden behind the parts in front of them and outside the
    // photograph, in heat-map cells like the model.
    model->apply_curve_priorities(photograph_rect / stride, min_visible_fraction, 0.0);
    // Cells become network-input pixels first, because photograph_transform starts from those.
    // Cell (10, 20) at stride 8 is pixel (80, 160); with a window from (80, 50), no turn and 2
    // photograph pixels per input pixel it ends at (320, 420).
    model->scale(static_cast<double>(stride));
    model->transform(photograph_transform);
    return model;
}

OrvixFaceLib::VFaceDetection BodyModelEstimator::detect_head(const VImage& image, VPoint2D point)
{
    return head_detector->detect(image, point);
}

} // namespace BodySculpting
