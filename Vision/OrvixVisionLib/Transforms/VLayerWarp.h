#pragma once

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
class VLayerWarp
{
public:
    static VArray warp_affine(const VArrayBase& source, const double m[6], int rows, int cols);
    static VImage warp_affine(const VImage& source, const double m[6], int rows, int cols);
    static VArray warp_perspective(const VArrayBase& source, const double m[9], int rows, int cols);
    static VImage warp_perspective(const VImage& source, const double m[9], int rows, int cols);
};

} // namespace OrvixVisionLib
