#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayInt;
class VLineSegment2D;
class VProjLineSegment2D;

// The settings of the line detection.
struct VLineDetectionParams {
    // Orientation bins of the edge pixels (neighbouring bins are grouped).
    std::int32_t no_orientation_bins = 8;
    // The smallest region kept; -1: 2% of the image diagonal, computed on the
    // first detection and written back.
    std::int32_t min_region_pixels = -1;
    // The smallest ratio of the larger to the smaller eigenvalue of a
    // region's pixel scatter.
    double min_eigen_ratio = 400.0;
    // The Gaussian blur before the gradients (border replicated).
    double smoothing_sigma = 1.5;
    std::int32_t smoothing_size = 7;
    // Canny thresholds low and low x ratio (aperture 3, L1 norm).
    std::int32_t canny_low = 30;
    std::int32_t canny_ratio = 3;
    // Non-zero: edge pixels are those whose gradient magnitude exceeds it,
    // and Canny is not used.
    double magnitude_threshold = 0.0;
};

// Straight line structures of an image: edge pixels of similar gradient
// orientation grouped into 8-connected regions, kept when they are large and
// elongated enough.
class VLineDetection
{
public:
    // Fills label_image (rows x cols: 0 no line, k pixel of line k from 1)
    // and, when given, the segments (first end to second along the region's
    // main axis, as long as its bounding box's diagonal) and their projective
    // forms. Vectors that are not empty are reported and emptied first.
    static VArrayInt& detect_lines(VLineDetectionParams& params, VArrayInt& label_image, const VArray& image,
                                   std::vector<VLineSegment2D>* lines,
                                   std::vector<VProjLineSegment2D>* projective_lines);
    // The orientation bin of an angle in [0, 2 pi): ceil(n theta / (2 pi) +
    // 0.5) mod n.
    static int inq_orientation_bin(double theta, int no_bins);
};

// Nearly collinear segments (angle below max_angle radians) whose nearest
// ends lie closer than max_gap, joined into one segment each.
std::vector<VLineSegment2D> merge_line_segments(const std::vector<VLineSegment2D>& segments, double max_gap,
                                                double max_angle);

} // namespace OrvixVisionLib
