#pragma once

#include <memory>

class ZGeneralPixelMap;
class ZRasterHandle;

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

class VArrayBase;

// Conversions between arrays and OpenCV matrices, pixel maps, raster buffers
// and raw channel buffers, written once for every element type T (unsigned
// char, int, float, double). The array argument a (or the output out) has
// element type T; VArrayBase picks the instance by its type letter.
//
// Row order: pixel maps and rasters hold the picture's bottom row first. With
// flip set, array row r is picture row height - 1 - r, so that array row 0 is
// the top of the picture.
//
// Normalisation: v becomes (v - min) * full scale / max over the whole array
// (the divisor is the maximum, as the program's pictures have always been
// stretched). Results are saturated to the target range, and a maximum of 0
// or less gives zeros where the divisor is not floored at 1.
template <class T>
class VArrayIOFunctions
{
public:
    // out = the matrix's channels as layers, converted to T: 8-bit values
    // as they are, 16-bit values times 255 / 65535, 32-bit floats truncated
    // for integer types; byte results saturate. With three channels and
    // reverse_three_channels, channel k goes to layer 2 - k. Accepts 8U C1/C3,
    // 16U C1/C3, 16S C1/C3/C6 and 32F C1/C2/C3; other types are reported and
    // out keeps the matrix's shape with unwritten elements.
    static void convert_from_cv_mat(const cv::Mat& mat, VArrayBase& out, bool reverse_three_channels);
    // Pixel types 3 and 4 give three layers (red, green, blue), 0 and 1 one
    // layer; 16-bit samples become w / 257 (the int instance keeps w). Other
    // types are reported and answered false, out already resized.
    static bool convert_from_z_general_pixel_map(const ZGeneralPixelMap& map, VArrayBase& out, bool flip);
    // out = the raster's pixels: a colour raster (B, G, R, A bytes) gives
    // three layers red, green, blue, a grey raster one layer. False for a
    // null handle.
    static bool convert_from_raster_buffer(const ZRasterHandle& raster, VArrayBase& out, bool flip);
    // A new packed 8-bit raster of the 8-bit samples of convert_to_uchar_data:
    // colour (alpha 255) for an array of three dims and three layers, else
    // grey from the first plane.
    static ZRasterHandle convert_to_raster_buffer(const VArrayBase& a, bool normalise, bool flip);
    // rows x cols x layers bytes, plane after plane. Without normalise values
    // are clamped to 0..255 (floating values truncated); with it stretched by
    // (v - min) * 255 / M, M the maximum floored at 1.
    static std::unique_ptr<unsigned char[]> convert_to_uchar_data(const VArrayBase& a, bool normalise);
    // rows x cols of CV_32FC1 for one layer, CV_32FC3 otherwise (channels
    // blue, green, red from layers 2, 1, 0; zero for other layer counts). A
    // matrix of that size and type is reused.
    static void convert_to_cv_mat(const VArrayBase& a, cv::Mat& mat);
    // A new 8-bit map, type 3 (alpha 255) for a colour array of three dims
    // and three layers, else type 0 from the first plane.
    static std::unique_ptr<ZGeneralPixelMap> convert_to_new_z_general_pixel_map(const VArrayBase& a, bool normalise,
                                                                                 bool flip);
    // A new 16-bit map, type 4 for three layers, 1 for one; other layer
    // counts are reported and give null.
    static std::unique_ptr<ZGeneralPixelMap> convert_to_new_z_general_pixel_map_16(const VArrayBase& a,
                                                                                    bool normalise, bool flip);
    // Fills the caller's 16-bit map, which must have the array's size and
    // type 4 (three layers) or 1 (one layer); otherwise it is not touched.
    static void convert_to_z_general_pixel_map_16(const VArrayBase& a, ZGeneralPixelMap& map, bool normalise,
                                                  bool flip);
    // The fill itself: bytes as v * 257, ints clamped to 0..65535, floating
    // values through VArrayBase::convert_to_ushort_data; colour alpha 65535.
    static void convert_to_z_general_pixel_map_16_internal(const VArrayBase& a, ZGeneralPixelMap& map,
                                                           bool normalise, bool flip);
};

extern template class VArrayIOFunctions<unsigned char>;
extern template class VArrayIOFunctions<int>;
extern template class VArrayIOFunctions<float>;
extern template class VArrayIOFunctions<double>;

} // namespace OrvixVisionLib
