/*
 * Turns landmark positions into one column of SIFT cell histograms, and stores and restores the
 * settings that shape it. A state from prepare_state holds the dense map of one image at one
 * width; compute_features scales the points to that map's pixels and appends each point's values
 * in turn. The optional mask decides how many values come out, so its size is checked and its
 * entries counted before the column is allocated. The stream functions write and read the settings
 * in one fixed order.
 */
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"

#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateSIFT.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>
#include <cstdint>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

constexpr int descriptor_length = 128;
// Bounds of the stored settings: far beyond any trained model, small enough
// that no product of them overflows.
constexpr int max_image_width = 1 << 14;
constexpr int max_patch_size = 1 << 12;
constexpr int max_descriptors = 64;

} // namespace

std::shared_ptr<VPoseIndexedFeaturesBase> VPoseIndexedFeaturesBase::new_instance(const VString& type_name)
{
    if (type_name == "SIFT")
        return std::make_shared<VPoseIndexedFeaturesSIFT>();
    return {};
}

OrvixVisionLib::VStringVector VPoseIndexedFeaturesBase::inq_type_names()
{
    return OrvixVisionLib::VStringVector("SIFT");
}

std::shared_ptr<VPoseIndexedFeaturesStateBase> VPoseIndexedFeaturesSIFT::prepare_state(
    const OrvixVisionLib::VArrayBase& image, std::shared_ptr<VPoseIndexedFeaturesStateBase> previous) const
{
    // Only the kind and the width are compared, not the pixels, so previous must come from the
    // same image. A state stores the real width and not -1, hence the last test: with -1 set and
    // an image 200 columns wide, a previous state of width 200 is kept.
    if (previous && previous->inq_type_name() == "VPoseIndexedFeaturesSIFT" &&
        (previous->image_width == new_image_width ||
         (new_image_width == -1 && previous->image_width == image.inq_no_cols())))
        return previous;
    return std::make_shared<VPoseIndexedFeaturesStateSIFT>(image, new_image_width);
}

VArray VPoseIndexedFeaturesSIFT::compute_features(std::shared_ptr<VPoseIndexedFeaturesStateBase> state,
                                                  const VPoint2DVec& points, bool mirrored) const
{
    auto* sift = dynamic_cast<VPoseIndexedFeaturesStateSIFT*>(state.get());
    // An empty state also ends here, since dynamic_cast turns a null pointer into a null pointer.
    // The name test turns away a derived state that reports another kind.
    if (!sift || !sift->topo || sift->inq_type_name() != "VPoseIndexedFeaturesSIFT") {
        report_diagnostic("VPoseIndexedFeaturesSIFT::compute_features -- state doesn't have the right type");
        return VArray();
    }
    const int n = points.size();
    const double w = sift->image_width;
    // The scaled products are tested rather than the coordinates, so a finite coordinate that
    // overflows when multiplied by w is caught too.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x * w) || !std::isfinite(points[i].y * w)) {
            report_diagnostic("VPoseIndexedFeaturesSIFT::compute_features -- point %d is not finite\n", i);
            return VArray();
        }
    const std::uint8_t* mask = nullptr;
    int selected = n * descriptor_length;
    if (feature_mask) {
        if (feature_mask->inq_no_elements() != n * descriptor_length) {
            report_diagnostic("VPoseIndexedFeaturesSIFT::compute_features -- the mask has %d entries, %d points "
                              "need %d\n",
                              feature_mask->inq_no_elements(), n, n * descriptor_length);
            return VArray();
        }
        mask = static_cast<const std::uint8_t*>(feature_mask->inq_data());
        selected = 0;
        for (int i = 0; i < feature_mask->inq_no_elements(); ++i)
            selected += mask[i] != 0 ? 1 : 0;
    }
    std::shared_ptr<const OrvixVisionLib::VTopoScaleSift> topo = sift->topo;
    // The mirrored map is a separate object held by the local pointer, so the state keeps its
    // unmirrored map for the next call.
    if (mirrored)
        topo = std::make_shared<OrvixVisionLib::VTopoScaleSift>(*sift->topo, true);
    VArray out = VArray::zeros_array(selected, 1, 1);
    if (selected == 0)
        return out;
    double* values = out.inq_data_ptr();
    int position = 0;
    // The returned count moves position on, so masked descriptors lie packed without gaps: if the
    // first point yields 100 values, the second starts at 100. The mask itself is not packed: the
    // entries of point i begin at i * 128, so at 256 for point 2.
    for (int i = 0; i < n; ++i) {
        const double x = points[i].x * w;
        const double y = points[i].y * w;
        if (mask)
            position += topo->inq_cell_histograms(x, y, patch_size, values + position, 4, 1,
                                                  mask + static_cast<std::ptrdiff_t>(i) * descriptor_length);
        else
            position += topo->inq_cell_histograms(x, y, patch_size, values + position, 4, 1, nullptr);
    }
    // A whole descriptor whose values sum to 1 has unit Euclidean length after this, because the
    // squares of the new values are the old ones.
    if (use_square_root)
        for (int i = 0; i < selected; ++i)
            if (values[i] > 0.0)
                values[i] = std::sqrt(values[i]);
    return out;
}

int VPoseIndexedFeaturesSIFT::inq_feature_dim_per_point() const
{
    report_diagnostic("inq_feature_dim_per_point always returns the same value!");
    return descriptor_length * descriptors_per_point;
}

bool VPoseIndexedFeaturesSIFT::write(VFile& file) const
{
    // The order must match read. The && chain stops at the first failed write, and the mask goes
    // between its flag and use_square_root.
    bool ok = file.write(new_image_width) && file.write(patch_size) && file.write(descriptors_per_point) &&
              file.write(feature_mask ? 1 : 0);
    if (ok && feature_mask)
        ok = feature_mask->Write(file);
    return ok && file.write(use_square_root ? 1 : 0);
}

bool VPoseIndexedFeaturesSIFT::read(VFile& file)
{
    int width = 0, patch = 0, per_point = 0, has_mask = 0, square_root = 0;
    if (!(file.read(width) && file.read(patch) && file.read(per_point) && file.read(has_mask)))
        return false;
    if (!(width == -1 || (width >= 1 && width <= max_image_width)) || patch < 1 || patch > max_patch_size ||
        per_point < 1 || per_point > max_descriptors) {
        report_diagnostic("VPoseIndexedFeaturesSIFT::read -- width %d, patch size %d and %d descriptors a point "
                          "are not usable settings\n",
                          width, patch, per_point);
        return false;
    }
    std::shared_ptr<VImage> mask;
    if (has_mask != 0) {
        mask = std::make_shared<VImage>();
        if (!mask->Read(file))
            return false;
        // The number of points is not known here, so only whole descriptors are asked for: 256
        // entries pass, 200 fail with a remainder of 72. compute_features later checks the exact
        // size.
        if (mask->inq_no_elements() == 0 || mask->inq_no_elements() % descriptor_length != 0) {
            report_diagnostic("VPoseIndexedFeaturesSIFT::read -- a mask of %d entries does not cover whole "
                              "descriptors\n",
                              mask->inq_no_elements());
            return false;
        }
    }
    if (!file.read(square_root))
        return false;
    new_image_width = width;
    patch_size = patch;
    descriptors_per_point = per_point;
    if (mask)
        feature_mask = std::move(mask);
    use_square_root = square_root != 0;
    return true;
}

} // namespace OrvixFaceLib
