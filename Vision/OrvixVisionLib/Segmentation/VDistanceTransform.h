#pragma once

#include <memory>

namespace OrvixVisionLib {

class VArray;
class VArrayF;
class VArrayInt;
class VImage;

// Distance maps of 8-bit images. An object holds an input image and its map:
// the Euclidean distance (OpenCV's 5 x 5 chamfer approximation, DIST_L2 with
// mask size 5) of every non-zero pixel to the nearest zero pixel, 0 at zero
// pixels; rows x cols of the image, one layer, layer 0 of the image used.
//
// The static operations are the variants of the same family: the exact
// Euclidean transform to a chosen byte value, neighbourhood masks, and the
// exact city-block (L1) transforms with an optional nearest-pixel output.
// Misuse is reported ("VDistanceTransform::method -- text") and answered with
// an empty output.
class VDistanceTransform
{
public:
    VDistanceTransform();
    ~VDistanceTransform();
    VDistanceTransform(const VDistanceTransform&) = delete;
    VDistanceTransform& operator=(const VDistanceTransform&) = delete;

    // The image becomes the array converted to bytes (rounded, saturated),
    // then calculate().
    void set_image(const VArray& array);
    void set_image(const VImage& image);
    // The same without calculate(): the old map stays.
    void replace_image(const VArray& array);
    void replace_image(const VImage& image);
    // Drops the old map; computes the map when an image is present.
    void calculate();
    // Copies; empty arrays when there is none.
    VArray inq_distance_map() const;
    VArray inq_image() const;

    // The distance map of the array (through a temporary object).
    static VArray& calculate_distance_map(VArray& out, const VArray& in);
    // rows x cols x 1 floats: the Euclidean distance (cv::distanceTransform,
    // DIST_L2, mask size 3 or 5, or 0 for the exact transform) of every pixel
    // to the nearest pixel equal to value (to the nearest zero pixel when
    // value is 0).
    static VArrayF& calculate_L2_distance_transform(VArrayF& out, const VImage& image, unsigned char value,
                                                    int mask_size);
    // 1 where the pixel's city-block (Euclidean, mask size 3) distance to the
    // nearest pixel whose value, as a byte, is above 0 is below radius.
    static VImage& calculate_L1_neighbourhood_mask(VImage& out, const VArray& in, int radius);
    static VImage& calculate_L2_neighbourhood_mask(VImage& out, const VArray& in, int radius);
    // The exact city-block distance of every pixel to the nearest pixel equal
    // to value (rows + cols where there is none), by one forward and one
    // backward raster pass. nearest, when given, must be rows x cols x 1 and
    // receives the index row * cols + col of such a nearest pixel; one of
    // another size is reported and the operation returns an empty output
    // without writing either.
    static VArray& calculate_L1_distance_transform(VArray& out, const VImage& image, unsigned char value,
                                                   VArrayInt* nearest = nullptr);
    // Signed city-block distances: non-zero pixels hold their distance to
    // the nearest zero pixel (>= 1), zero pixels minus their distance to the
    // nearest non-zero pixel (<= -1); rows + cols (negated for zero pixels)
    // where there is no pixel of the other kind. nearest as above.
    static VArrayInt& calculate_signed_L1_distance_transform(VArrayInt& out, const VImage& image,
                                                             VArrayInt* nearest = nullptr);

private:
    std::unique_ptr<VImage> image;
    std::unique_ptr<VArray> distance_map;
};

} // namespace OrvixVisionLib
