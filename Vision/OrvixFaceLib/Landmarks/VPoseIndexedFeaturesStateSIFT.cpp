/*
 * Builds the dense SIFT map of one image at a chosen width and answers descriptor queries from it.
 * The constructor settles image_width, resamples if needed and computes the map. Lookups are
 * sub-pixel at first, and inq_topo later switches them to whole pixels.
 */
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateSIFT.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"

#include <algorithm>

namespace OrvixFaceLib {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayBase;
using OrvixVisionLib::VImage;

VPoseIndexedFeaturesStateSIFT::VPoseIndexedFeaturesStateSIFT(const VArrayBase& image, int width)
    : topo(std::make_shared<OrvixVisionLib::VTopoScaleSift>())
{
    const int cols = image.inq_no_cols();
    const int rows = image.inq_no_rows();
    image_width = width == -1 ? cols : width;
    VArray described;
    // A width under 1 other than -1 also falls back to the image's own width, but without a
    // report.
    if (cols < image_width || image_width < 1) {
        if (cols < image_width)
            OrvixVisionLib::report_diagnostic("VPoseIndexedFeaturesStateBase: new_image_width greater than original "
                                              "image width - setting new image width to original image width");
        image_width = cols;
        described = VArray(image);
    } else if (cols == image_width) {
        described = VArray(image);
    } else {
        const double factor = static_cast<double>(image_width) / std::max(cols, rows);
        // A VImage is scaled in its own type and converted afterwards; any other array is
        // converted first and resized as a VArray.
        const auto* bytes = dynamic_cast<const VImage*>(&image);
        described = bytes ? VArray(bytes->inq_scaled(factor)) : VArray(image).inq_resize(factor);
    }
    topo->compute(described);
    topo->interpolate = true;
}

VPoseIndexedFeaturesStateSIFT::~VPoseIndexedFeaturesStateSIFT() = default;

OrvixVisionLib::VString VPoseIndexedFeaturesStateSIFT::inq_type_name() const
{
    return "VPoseIndexedFeaturesSIFT";
}

std::shared_ptr<OrvixVisionLib::VTopoScaleBase> VPoseIndexedFeaturesStateSIFT::inq_topo()
{
    // The map is shared, not copied, so lookups through topo and inq_descriptor change along with
    // the returned pointer.
    topo->interpolate = false;
    return topo;
}

VArray VPoseIndexedFeaturesStateSIFT::inq_descriptor(double x, double y, double size) const
{
    return topo->inq_scaled_descriptor(x, y, size);
}

int VPoseIndexedFeaturesStateSIFT::inq_descriptor_length() const
{
    return topo->inq_descriptor_length();
}

} // namespace OrvixFaceLib
