/*
 * Treats the skin of a torso in steps that share two stored maps. The constructor loads the
 * templates, prepare_torso turns their blend for one rectangle into a detail layer and a weight
 * map, and smooth_torso and add_torso_detail read those maps to change an image. Until
 * prepare_torso has succeeded, both hand the image back unchanged, and a new call of it replaces
 * or clears the maps. Given the same scale unit, smoothing uses the blur radius that split the
 * exemplar, so the detail added afterwards is of the same fineness as the texture smoothed away.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"

#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricExemplar.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Core/ZUString.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VDistanceTransform.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace BodySculpting {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::report_once_for_file;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VString;

namespace {

// 255 where the weight is positive, else 0.
VImage weight_mask(const VArray& weights)
{
    // Marks the same pixels that the blends below change, those with a weight above zero, however
    // small.
    VImage mask = VImage::zeros_image(weights.inq_no_rows(), weights.inq_no_cols(), 1);
    unsigned char* m = mask.inq_data_ptr();
    const double* w = weights.inq_data_ptr();
    for (int i = 0; i < weights.inq_no_elements(); ++i)
        m[i] = w[i] > 0.0 ? 255 : 0;
    return mask;
}

// Empty weights match no image, which covers both a prepare_torso that failed and one not yet
// called.
bool same_size(const VImage& image, const VArray& weights)
{
    return !weights.is_empty() && image.inq_no_rows() == weights.inq_no_rows() &&
           image.inq_no_cols() == weights.inq_no_cols();
}

} // namespace

PhotometricManipulator::PhotometricManipulator(bool female)
{
    const char* name = female ? "torso_female.bin" : "torso_male.bin";
    load(VString(ZFilePath::data_file(QString::fromLatin1(name)).inq_full_path()));
}

PhotometricManipulator::PhotometricManipulator(const VString& file_name, bool)
{
    load(file_name);
}

// Defined here because the header only declares PhotometricExemplar, and destroying the unique_ptr
// needs the complete type.
PhotometricManipulator::~PhotometricManipulator() = default;

void PhotometricManipulator::load(const VString& file_name)
{
    // Without templates the treatment is unavailable; the program carries on. Every person's
    // skin layers look for the file: what is wrong with it is told once a run.
    try {
        OrvixVisionLib::VFile file(file_name, OrvixVisionLib::VFile::binary_read);
        auto set = std::make_unique<PhotometricExemplar>();
        // PhotometricExemplar::read keeps the parts before the damage, but here the whole set is
        // dropped: torso is set only after a complete read.
        if (!set->read(file)) {
            report_once_for_file(file_name,
                                 "PhotometricManipulator::PhotometricManipulator -- the torso templates in %s are "
                                 "damaged; the torso treatment is unavailable\n",
                                 file_name.c_str());
            return;
        }
        torso = std::move(set);
    } catch (const OrvixVisionLib::VException&) {
        report_once_for_file(file_name,
                             "PhotometricManipulator::PhotometricManipulator -- the torso templates %s are missing; "
                             "the torso treatment is unavailable\n",
                             file_name.c_str());
    }
}

void PhotometricManipulator::prepare_torso(const BodyModel& model, const VImage& labels,
                                           const OrvixVisionLib::VRect& rect, double s)
{
    // Cleared first, so that an early return leaves no maps of an earlier rectangle behind.
    detail = VImage();
    weights = VArray();
    if (!torso)
        return;
    // The negated comparison catches NaN as well. The distances further down are divided by 2s.
    if (!(s > 0.0) || !std::isfinite(s)) {
        report_diagnostic("PhotometricManipulator::prepare_torso -- the scale unit is not positive (no face box); "
                          "the torso treatment is unavailable\n");
        return;
    }
    VArray exemplar_weights;
    VImage target = torso->inq_blended_target(model, rect, 0.0, exemplar_weights);
    const int rows = target.inq_no_rows();
    const int cols = target.inq_no_cols();
    // The loops below use one index for the labels, the weights and the distances, so all must
    // have the target's rows and columns.
    if (labels.inq_no_rows() != rows || labels.inq_no_cols() != cols || exemplar_weights.inq_no_rows() != rows ||
        exemplar_weights.inq_no_cols() != cols || rows == 0 || cols == 0) {
        report_diagnostic("PhotometricManipulator::prepare_torso -- the label map is not the torso rectangle's size\n");
        return;
    }

    // Weight: distance into the torso over 2s, at most 1, and no more than the
    // exemplar's own mask.
    VArray torso_pixels(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        torso_pixels(i) = labels.inq_data_ptr()[i] == 2 ? 1.0 : 0.0;
    VArray distance;
    OrvixVisionLib::VDistanceTransform::calculate_distance_map(distance, torso_pixels);
    VArray w(rows, cols);
    // With s = 10, a pixel at distance 5 gets 5 / 20 = 0.25 and one at 20 or more gets 1; an
    // exemplar weight of 0.6 then cuts the latter to 0.6.
    for (int i = 0; i < rows * cols; ++i)
        w(i) = std::min(std::min(distance(i), 2.0 * s) / (2.0 * s), exemplar_weights(i));

    // The blurred exemplar is the base against which detail is measured. The radius is cut to a
    // whole number: s = 12.34 with a blur_factor of 10 gives 123.
    const VImage base = smart_blur(target, weight_mask(w), std::trunc(s * blur_factor), true);
    unsigned char* d = target.inq_data_ptr();
    const unsigned char* b = base.inq_data_ptr();
    // A pixel equal to its base gives the neutral 127, and 140 over a base of 130 gives 137.
    // Differences below -127 or above 128 are clipped to fit a byte.
    for (int i = 0; i < target.inq_no_elements(); ++i)
        d[i] = static_cast<unsigned char>(std::clamp(std::trunc(double(d[i]) - double(b[i]) + 127.0), 0.0, 255.0));
    // Both maps are stored together, after the last early return, so they are either both set or
    // both empty.
    detail = std::move(target);
    weights = std::move(w);
}

VImage PhotometricManipulator::smooth_torso(const VImage& image, double s) const
{
    if (!same_size(image, weights))
        return image;
    VImage out = smart_blur(image, weight_mask(weights), std::trunc(s * blur_factor), true);
    // The blend below uses one index for the blurred and the original image, so a result of
    // another size cannot be used.
    if (out.inq_no_elements() != image.inq_no_elements())
        return image;
    const int n = weights.inq_no_elements();
    const unsigned char* in = image.inq_data_ptr();
    unsigned char* o = out.inq_data_ptr();
    for (int l = 0; l < image.inq_no_layers(); ++l)
        for (int i = 0; i < n; ++i) {
            const double w = weights(i);
            if (w > 0.0) {
                // One weight map serves all layers, which lie one after another: with n = 100,
                // pixel 5 of layer 2 (counted from 0) is element 205.
                const std::size_t k = std::size_t(i) + std::size_t(l) * std::size_t(n);
                // The weight is the share of the blurred value: blurred 100 and original 200 at w
                // = 0.25 give 25 + 150 = 175.
                o[k] = static_cast<unsigned char>(std::clamp(std::trunc(o[k] * w + in[k] * (1.0 - w)), 0.0, 255.0));
            }
        }
    return out;
}

VImage PhotometricManipulator::add_torso_detail(const VImage& image) const
{
    // Starting from a copy keeps the values of pixels without weight and of layers that the detail
    // does not have.
    VImage out(image);
    if (detail.is_empty() || !same_size(image, weights) || detail.inq_no_rows() != image.inq_no_rows() ||
        detail.inq_no_cols() != image.inq_no_cols())
        return out;
    const int n = weights.inq_no_elements();
    const int layers = std::min(image.inq_no_layers(), detail.inq_no_layers());
    const unsigned char* in = image.inq_data_ptr();
    const unsigned char* d = detail.inq_data_ptr();
    unsigned char* o = out.inq_data_ptr();
    for (int l = 0; l < layers; ++l)
        for (int i = 0; i < n; ++i) {
            const double w = weights(i);
            if (w > 0.0) {
                const std::size_t k = std::size_t(i) + std::size_t(l) * std::size_t(n);
                // A value of 100 with detail 147 at w = 0.5 gives 100 + 20 * 0.5 = 110, while
                // detail of 127 changes nothing.
                o[k] = static_cast<unsigned char>(
                    std::clamp(std::trunc(double(in[k]) + (double(d[k]) - 127.0) * w), 0.0, 255.0));
            }
        }
    return out;
}

} // namespace BodySculpting
