#pragma once

class QImage;

namespace OrvixVisionLib {

class VArrayBase;

// Reductions, grey conversion and the QImage conversions, written once for
// every element type T (unsigned char, int, float, double). The array
// argument a (or the output out of from_q_image) has element type T.
template <class T>
class VArrayUnaryFunctions
{
public:
    // Indexed images are first converted to RGB32. Grayscale8 gives one layer
    // of (11 R + 16 G + 5 B) >> 5 (the grey value itself); RGB32, ARGB32,
    // ARGB32_Premultiplied (read as stored, as QImage::pixel gives it) and
    // RGB888 give three layers red, green, blue with alpha dropped. Values
    // are 0..255. Other formats are reported and answered false, out
    // untouched.
    static bool from_q_image(const QImage& image, VArrayBase& out);
    // Three layers give RGB32 (opaque), one layer an Indexed8 image with the
    // 256-entry grey palette. Bytes are copied; other types are clamped to
    // 0..255 (floating values truncated) or, with normalise, stretched by
    // (v - min) * 255 / max, saturated, and all 0 when the maximum is 0 or
    // less. An array of more than two dims whose layer count is neither 1 nor
    // 3 is reported and image is left as it was.
    static void convert_to_q_image(const VArrayBase& a, QImage& image, bool normalise);
    // The largest (smallest) element of all layers; 0 for an empty array.
    static T inq_max(const VArrayBase& a);
    static T inq_min(const VArrayBase& a);
    // The sum of all elements, accumulated in double.
    static double inq_sum(const VArrayBase& a);
    // Maxima, minima or sums along dim (0 over the rows: 1 x cols x layers;
    // 1 over the columns: rows x 1 x layers; 2 over the layers: rows x cols x
    // 1) into out, shaped with zeros; any other dim leaves out as it was.
    // Maxima and minima keep the first of equal values and out has type T;
    // sums are accumulated in double and stored in out's own element type
    // (truncated toward zero for integer outputs).
    static void inq_max_along(const VArrayBase& a, int dim, VArrayBase& out);
    static void inq_min_along(const VArrayBase& a, int dim, VArrayBase& out);
    static void inq_sum_along(const VArrayBase& a, int dim, VArrayBase& out);
    // One grey plane from the red, green and blue layers. Bytes use the
    // integer weights (76, 150, 29) or (77, 154, 25) shifted right by 8;
    // other types the weights (0.2989, 0.587, 0.114) or (0.3, 0.6, 0.1),
    // rounded down. A one-layer array is copied; other arrays that are not
    // three-layered are reported and out is left as it was.
    static void rgb_to_gray(const VArrayBase& a, VArrayBase& out, bool standard_weights);
};

extern template class VArrayUnaryFunctions<unsigned char>;
extern template class VArrayUnaryFunctions<int>;
extern template class VArrayUnaryFunctions<float>;
extern template class VArrayUnaryFunctions<double>;

} // namespace OrvixVisionLib
