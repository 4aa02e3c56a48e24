/*
 * Implements the operations on a single array that depend on its element type: exchange with
 * QImage, extremes and sums over the whole array or along a dimension, and reduction of colour to
 * grey. Callers pass arrays as VArrayBase, and each routine obtains a typed pointer to the
 * elements for the T it was instantiated with. Colour is stored as three consecutive planes, red,
 * green, blue, each row by row, so image conversion has to split or interleave the channels. The
 * reductions along a dimension share one helper, which shapes and clears the output and then hands
 * each run of elements to a small visitor. The output must therefore be a different array from the
 * input.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"

#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayScaling.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QImage>
#include <QVector>

#include <cmath>
#include <type_traits>

namespace OrvixVisionLib {

using detail::uchar;

namespace {

// The 8-bit value of an element in a QImage: bytes as they are; ints clamped
// or stretched in double precision; floats and doubles clamped or stretched
// in their own precision. The divisor of the stretch is the maximum itself.
template <class T>
struct QImageSampler {
    // Bytes already fit the image, so a request to normalise is dropped for them. The extremes are
    // searched only when they will be used; otherwise they stay 0 and are not read.
    QImageSampler(const T* p, int n, bool normalise_in) : normalise(normalise_in && !std::is_same_v<T, uchar>)
    {
        if (normalise)
            detail::min_max(p, n, smallest, largest);
    }
    uchar operator()(T v) const
    {
        if constexpr (std::is_same_v<T, uchar>) {
            return v;
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            if (!normalise)
                return static_cast<uchar>(detail::clamp_sample(v, 255));
            return static_cast<uchar>(detail::stretch_sample<double>(v, smallest, largest, 255));
        } else {
            if (!normalise)
                return static_cast<uchar>(detail::clamp_sample(v, 255));
            return static_cast<uchar>(detail::stretch_sample<T>(v, smallest, largest, 255));
        }
    }
    bool normalise;
    T smallest = 0;
    T largest = 0;
};

// Shapes out with zeros for the reduction along dim and visits every run
// (see detail::for_each_run); false for a dim other than 0, 1 or 2.
template <class Visit>
bool for_each_run(const VArrayBase& a, int dim, VArrayBase& out, Visit visit)
{
    int rows, cols, layers;
    // An invalid dim returns before out is touched, so out keeps its old shape and contents.
    if (!detail::reduced_shape(a.inq_no_rows(), a.inq_no_cols(), a.inq_no_layers(), dim, rows, cols, layers))
        return false;
    // Clearing comes before the visits, so an output element whose run is empty stays 0.
    out.zeros(rows, cols, layers);
    detail::for_each_run(a.inq_no_rows(), a.inq_no_cols(), a.inq_no_layers(), dim, visit);
    return true;
}

template <class T, bool largest>
void extreme_along(const VArrayBase& a, int dim, VArrayBase& out)
{
    // The input is read as T and the result is written as T too, so out must hold the same element
    // type as a. The sum below has no such restriction.
    const T* in = detail::elements<T>(a);
    // The visitor gets the output index o and a run of n input elements starting at first and step
    // apart: first = 4, step = 3, n = 2 means elements 4 and 7.
    for_each_run(a, dim, out, [&](std::size_t o, std::size_t first, std::size_t step, int n) {
        if (n <= 0)
            return;
        // Starting from the run's first element instead of 0 gives the right maximum when all
        // values are negative.
        T best = in[first];
        for (int k = 1; k < n; ++k) {
            const T v = in[first + step * k];
            if (largest ? v > best : v < best)
                best = v;
        }
        detail::elements<T>(out)[o] = best;
    });
}

} // namespace

template <class T>
bool VArrayUnaryFunctions<T>::from_q_image(const QImage& image, VArrayBase& out)
{
    // The pixels of an indexed image are positions in a colour table, not colours, so it is
    // converted first and then read by the recursive call. It therefore always arrives as three
    // layers, even when its table is grey, as in the images convert_to_q_image writes for one
    // layer.
    if (image.format() == QImage::Format_Indexed8)
        return from_q_image(ZQImageFuncs::converted(image, QImage::Format_RGB32), out);
    const int width = image.width();
    const int height = image.height();
    const QImage::Format format = image.format();
    if (format == QImage::Format_Grayscale8) {
        // (11 R + 16 G + 5 B) >> 5 of a grey pixel is its grey value.
        if (!out.resize(height, width, 1))
            return false;
        T* o = detail::elements<T>(out);
        for (int r = 0; r < height; ++r) {
            // Each row is fetched through constScanLine because QImage pads its lines to a
            // multiple of four bytes, while the array's rows follow each other without gaps.
            const uchar* line = image.constScanLine(r);
            for (int c = 0; c < width; ++c)
                o[c + static_cast<std::size_t>(r) * width] = line[c];
        }
        return true;
    }
    // Alpha is ignored in the ARGB formats, and premultiplied colours are taken as stored, without
    // dividing by alpha.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB888) {
        report_diagnostic("VArrayUnaryFuntions::from_q_image -- image in unsupported format (must be 8 bit RGB or "
                          "grayscale)\n");
        return false;
    }
    if (!out.resize(height, width, 3))
        return false;
    // The plane size is the distance between the channels of one pixel. In an image 4 wide and 2
    // high it is 8, so the pixel at row 1, column 2 is stored at 6, 14 and 22. The cast makes the
    // multiplication run in size_t rather than int.
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    T* red = detail::elements<T>(out);
    T* green = red + plane;
    T* blue = green + plane;
    for (int r = 0; r < height; ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * width;
        const uchar* line = image.constScanLine(r);
        // This format packs three bytes per pixel in the order red, green, blue. The other
        // accepted formats hold one 32-bit QRgb per pixel and are read below.
        if (format == QImage::Format_RGB888) {
            for (int c = 0; c < width; ++c) {
                red[first + c] = line[3 * c];
                green[first + c] = line[3 * c + 1];
                blue[first + c] = line[3 * c + 2];
            }
            continue;
        }
        const QRgb* px = reinterpret_cast<const QRgb*>(line);
        for (int c = 0; c < width; ++c) {
            const QRgb v = px[c];
            red[first + c] = static_cast<T>(qRed(v));
            green[first + c] = static_cast<T>(qGreen(v));
            blue[first + c] = static_cast<T>(qBlue(v));
        }
    }
    return true;
}

template <class T>
void VArrayUnaryFunctions<T>::convert_to_q_image(const VArrayBase& a, QImage& image, bool normalise)
{
    const int layers = a.inq_no_layers();
    // An unsuitable array is only reported; image keeps whatever it held before.
    if (a.inq_no_dims() > 2 && layers != 1 && layers != 3) {
        report_diagnostic("VArrayUnaryFunctions::convert_to_q_image -- Cannot convert to QImage as format is unsuitable");
        return;
    }
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const T* p = detail::elements<T>(a);
    // The sampler sees all layers at once, so the three channels of a colour image are stretched
    // by the same range and keep their relation to each other.
    const QImageSampler<T> sample(p, a.inq_no_elements(), normalise);
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    if (layers == 3) {
        image = QImage(cols, rows, QImage::Format_RGB32);
        // QImage is null when it could not be allocated or has no area, and a null image has no
        // lines to write to.
        for (int r = 0; r < rows && !image.isNull(); ++r) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            const T* red = p + static_cast<std::size_t>(r) * cols;
            const T* green = red + plane;
            const T* blue = green + plane;
            for (int c = 0; c < cols; ++c)
                line[c] = qRgb(sample(red[c]), sample(green[c]), sample(blue[c]));
        }
        return;
    }
    image = QImage(cols, rows, QImage::Format_Indexed8);
    // The colour table maps index i to grey level i, so the sampled byte can be stored directly as
    // the pixel.
    QVector<QRgb> greys(256);
    for (int i = 0; i < 256; ++i)
        greys[i] = qRgb(i, i, i);
    image.setColorTable(greys);
    for (int r = 0; r < rows && !image.isNull(); ++r) {
        uchar* line = image.scanLine(r);
        const T* grey = p + static_cast<std::size_t>(r) * cols;
        for (int c = 0; c < cols; ++c)
            line[c] = sample(grey[c]);
    }
}

// Both extremes are found in one scan and one is discarded. VArray answers for an empty array
// itself before calling this.
template <class T>
T VArrayUnaryFunctions<T>::inq_max(const VArrayBase& a)
{
    T smallest, largest;
    detail::min_max(detail::elements<T>(a), a.inq_no_elements(), smallest, largest);
    return largest;
}

template <class T>
T VArrayUnaryFunctions<T>::inq_min(const VArrayBase& a)
{
    T smallest, largest;
    detail::min_max(detail::elements<T>(a), a.inq_no_elements(), smallest, largest);
    return smallest;
}

template <class T>
double VArrayUnaryFunctions<T>::inq_sum(const VArrayBase& a)
{
    const T* p = detail::elements<T>(a);
    // Adding up in double keeps small types from overflowing: 300 bytes of 255 make 76500, far
    // beyond a byte.
    double sum = 0.0;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        sum += p[i];
    return sum;
}

template <class T>
void VArrayUnaryFunctions<T>::inq_max_along(const VArrayBase& a, int dim, VArrayBase& out)
{
    extreme_along<T, true>(a, dim, out);
}

template <class T>
void VArrayUnaryFunctions<T>::inq_min_along(const VArrayBase& a, int dim, VArrayBase& out)
{
    extreme_along<T, false>(a, dim, out);
}

template <class T>
void VArrayUnaryFunctions<T>::inq_sum_along(const VArrayBase& a, int dim, VArrayBase& out)
{
    const T* in = detail::elements<T>(a);
    for_each_run(a, dim, out, [&](std::size_t o, std::size_t first, std::size_t step, int n) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += in[first + step * k];
        // The sum is converted to whatever element type out holds, which may differ from T, so the
        // write is dispatched on out.
        detail::visit(out, [&](auto* q) {
            using O = std::remove_pointer_t<decltype(q)>;
            q[o] = detail::convert_truncated<O>(sum);
        });
    });
}

template <class T>
void VArrayUnaryFunctions<T>::rgb_to_gray(const VArrayBase& a, VArrayBase& out, bool standard_weights)
{
    // An array with one layer is already grey and is simply copied. For any other layer count out
    // is left unchanged.
    if (!a.is_three_layer()) {
        if (a.inq_no_layers() == 1)
            out.assign(a);
        else
            report_diagnostic("VArrayUnaryFunctions::rgb_to_gray - can only convert arrays of three dimensions\n");
        return;
    }
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    // The resize comes before any pointer is taken, since it may move the elements of out.
    if (!out.resize(rows, cols, 1))
        return;
    const T* red = detail::elements<T>(a);
    const T* green = red + plane;
    const T* blue = green + plane;
    T* o = detail::elements<T>(out);
    for (std::size_t i = 0; i < plane; ++i) {
        if constexpr (std::is_same_v<T, uchar>) {
            // The weights are in 256ths, so the shift by 8 replaces a division. The standard set
            // adds up to 255 and the other to 256, so white (255, 255, 255) becomes 254 with the
            // first and 255 with the second.
            const int w0 = standard_weights ? 76 : 77;
            const int w1 = standard_weights ? 150 : 154;
            const int w2 = standard_weights ? 29 : 25;
            o[i] = static_cast<uchar>((w0 * red[i] + w1 * green[i] + w2 * blue[i]) >> 8);
        } else {
            const double grey = standard_weights ? 0.2989 * red[i] + 0.587 * green[i] + 0.114 * blue[i]
                                                 : 0.3 * red[i] + 0.6 * green[i] + 0.1 * blue[i];
            // The fraction is dropped for float and double as well. With standard weights (200,
            // 100, 50) gives 124.18 and so 124, while the byte arithmetic above gives 31650 >> 8 =
            // 123.
            o[i] = detail::convert_truncated<T>(std::floor(grey));
        }
    }
}

// The member templates are defined in this source file, so only the element types instantiated
// here can be linked against.
template class VArrayUnaryFunctions<unsigned char>;
template class VArrayUnaryFunctions<int>;
template class VArrayUnaryFunctions<float>;
template class VArrayUnaryFunctions<double>;

} // namespace OrvixVisionLib
