/*
 * Produces a Canny edge map by checking the settings and the shape, reducing the image to one
 * plane of bytes and passing that to OpenCV. Failures come back as an empty array, so callers must
 * test for it.
 */
#include "Vision/OrvixVisionLib/Features/VCannyEdgeFilter.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <opencv2/imgproc.hpp>

namespace OrvixVisionLib {

VArray VCannyEdgeFilter::apply(const VArray& image) const
{
    if (image.is_empty()) {
        report_diagnostic("VCannyEdgeFilter::apply -- the image is empty\n");
        return VArray();
    }
    // OpenCV throws on an unsupported aperture, so it is refused before the call.
    if (aperture_size != 3 && aperture_size != 5 && aperture_size != 7) {
        report_diagnostic("VCannyEdgeFilter::apply -- aperture size %d is not 3, 5 or 7\n", aperture_size);
        return VArray();
    }
    cv::Mat grey;
    if (image.inq_no_dims() < 3) {
        grey = image.to_cv_mat_uchar();
    } else {
        if (image.inq_no_layers() != 3) {
            report_diagnostic("VCannyEdgeFilter::apply -- a colour image needs three layers, not %d\n",
                              image.inq_no_layers());
            return VArray();
        }
        grey = image.inq_rgb_to_gray().to_cv_mat_uchar();
    }
    if (grey.empty())
        return VArray();
    cv::Mat edges;
    // The default settings give thresholds 30 and 90.
    cv::Canny(grey, edges, low_threshold, static_cast<double>(low_threshold) * threshold_ratio, aperture_size,
              false);
    return VArray(edges);
}

} // namespace OrvixVisionLib
