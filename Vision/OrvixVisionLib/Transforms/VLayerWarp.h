#pragma once

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VImage;

// The one place where arrays and images are resampled through a plane map
// with OpenCV: every layer on its own, in the input's element type (bytes,
// floats and doubles; integers as doubles), bilinear interpolation with
// outliers filled, constant border 0. The map takes input coordinates to
// output coordinates: six numbers row by row for an affine map, nine for a
// homography. An empty input or an empty output size gives an empty result.
//
// OpenCV's remap takes sources under 32,767 pixels a side. A larger source is
// warped in output tiles, each from the part of the source it samples; a tile
// that still needs a source part past that size (a projective map with its
// horizon inside, or an extreme shrink) is refused. Refusals, outputs that
// cannot be allocated and OpenCV's exceptions are reported
// ("VLayerWarp::warp_affine -- ...") and give an empty result.
class VLayerWarp
{
public:
    static VArray warp_affine(const VArrayBase& source, const double m[6], int rows, int cols);
    static VImage warp_affine(const VImage& source, const double m[6], int rows, int cols);
    static VArray warp_perspective(const VArrayBase& source, const double m[9], int rows, int cols);
    static VImage warp_perspective(const VImage& source, const double m[9], int rows, int cols);

    // The same resampling of any OpenCV matrix into target, which the caller
    // has created at the output size and type (and zeroed). False, after a
    // report naming caller, when the warp is refused or OpenCV fails.
    static bool warp_mat(const cv::Mat& source, cv::Mat& target, const double* m, bool projective,
                         const char* caller);
};

} // namespace OrvixVisionLib
