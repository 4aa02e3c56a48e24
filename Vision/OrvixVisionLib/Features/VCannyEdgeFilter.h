#pragma once

namespace OrvixVisionLib {

class VArray;

// The Canny edge detector with its three settings: the lower hysteresis
// threshold, the ratio of the upper to the lower threshold and the Sobel
// aperture. The gradient norm is L1.
class VCannyEdgeFilter
{
public:
    VCannyEdgeFilter() = default;
    explicit VCannyEdgeFilter(int threshold) : low_threshold(threshold) {}
    VCannyEdgeFilter(int threshold, int ratio, int aperture)
        : low_threshold(threshold), threshold_ratio(ratio), aperture_size(aperture)
    {
    }

    // The 0/255 edge map (rows x cols) of a one-layer array, or of the grey
    // conversion of a three-layer one. Values are taken to bytes as
    // VArray::to_cv_mat_uchar does. An array of another shape, or an aperture
    // the detector does not accept (3, 5 or 7), is reported and gives an
    // empty array.
    VArray apply(const VArray& image) const;

    int low_threshold = 30;
    int threshold_ratio = 3;
    int aperture_size = 3;
};

} // namespace OrvixVisionLib
