/*
 * Converts arrays of unsigned char, int, float and double to and from OpenCV matrices, raster
 * buffers and pixel maps. Arrays keep each colour in a plane of its own, with red in layer 0,
 * green in 1 and blue in 2, while colour pictures interleave blue, green and red, so conversion
 * changes both layout and order. The 8-bit outputs share write_8bit_rows, which works from bytes
 * made by convert_to_uchar_data. The 16-bit outputs share an internal writer that relies on its
 * callers for the right format and size. Picture rows are addressed one at a time, which allows
 * padding between them and lets flip merely choose another row.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayScaling.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Core/VSystem.h"

#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace OrvixVisionLib {

using detail::convert_truncated;
using detail::uchar;

namespace {

// The map row that holds array row r.
inline int map_row(int r, int height, bool flip)
{
    // With height 4 and flip, rows 0, 1, 2, 3 map to 3, 2, 1, 0. The mapping is its own inverse,
    // so readers and writers can share it, and flipping on both ways restores the order.
    return flip ? height - 1 - r : r;
}

// Copies one source row of interleaved channels into the planes of out; the
// channel count is a template argument so that the pixel loop is unrolled.
template <int Channels, class T, class S, class Convert>
void scatter_row(const S* src, int cols, T* const* planes, std::size_t offset, Convert convert)
{
    // Each plane's start for this row is worked out once. The offset counts elements, not bytes,
    // and is the same in every plane.
    T* out[Channels];
    for (int k = 0; k < Channels; ++k)
        out[k] = planes[k] + offset;
    for (int c = 0; c < cols; ++c)
        for (int k = 0; k < Channels; ++k)
            out[k][c] = convert(src[static_cast<std::size_t>(c) * Channels + k]);
}

// Turns the run-time channel count into the template argument. The default branch stands for six
// channels, so callers must let through no counts but 1, 2, 3 and 6. Any other would make it write
// through six plane pointers, and a newly supported count needs its own case.
template <class T, class S, class Convert>
void scatter_row(const S* src, int cols, int channels, T* const* planes, std::size_t offset, Convert convert)
{
    switch (channels) {
    case 1: scatter_row<1>(src, cols, planes, offset, convert); break;
    case 2: scatter_row<2>(src, cols, planes, offset, convert); break;
    case 3: scatter_row<3>(src, cols, planes, offset, convert); break;
    default: scatter_row<6>(src, cols, planes, offset, convert); break;
    }
}

// Writes the array's 8-bit samples into picture rows: colour pixels as
// blue, green, red, alpha 255 from planes 2, 1, 0, grey pixels from plane 0.
// row(y) gives the address of picture row y; array row r goes to picture row
// r, or height - 1 - r with flip.
template <class T, class Row>
void write_8bit_rows(const VArrayBase& a, bool colour, bool normalise, bool flip, Row row)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    // An empty array leaves the picture's pixels as they are.
    if (a.inq_no_elements() == 0 || rows <= 0 || cols <= 0)
        return;
    // The whole array is converted in one go, before any row is placed, so all rows and planes go
    // through the same normalisation.
    const std::unique_ptr<unsigned char[]> bytes = VArrayIOFunctions<T>::convert_to_uchar_data(a, normalise);
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    for (int r = 0; r < rows; ++r) {
        uchar* out = row(map_row(r, rows, flip));
        const uchar* red = bytes.get() + static_cast<std::size_t>(r) * cols;
        // Colour needs three planes in bytes, which the callers ensure by setting it just for
        // three-layer arrays. In the grey branch further layers are left out, so a two-layer array
        // gives a picture of its first layer.
        if (colour) {
            const uchar* green = red + plane;
            const uchar* blue = green + plane;
            for (int c = 0; c < cols; ++c) {
                out[4 * c] = blue[c];
                out[4 * c + 1] = green[c];
                out[4 * c + 2] = red[c];
                out[4 * c + 3] = 255;
            }
        } else {
            std::memcpy(out, red, static_cast<std::size_t>(cols));
        }
    }
}

} // namespace

// Reshapes out to the matrix's rows, columns and channels, then spreads the interleaved samples
// over the layers. There is no return value: an unsupported type is reported, and out then has the
// new shape but no samples from the matrix.
template <class T>
void VArrayIOFunctions<T>::convert_from_cv_mat(const cv::Mat& mat, VArrayBase& out, bool reverse_three_channels)
{
    const int depth = mat.depth();
    const int channels = mat.channels();
    // The channel counts accepted here must stay among those scatter_row can dispatch. Six
    // channels are accepted for signed 16-bit samples alone.
    const bool supported = mat.dims <= 2 && ((depth == CV_8U && (channels == 1 || channels == 3)) ||
                                             (depth == CV_16U && (channels == 1 || channels == 3)) ||
                                             (depth == CV_16S && (channels == 1 || channels == 3 || channels == 6)) ||
                                             (depth == CV_32F && channels >= 1 && channels <= 3));
    if (mat.dims > 2) {
        // A matrix of three or more dims has no rows and columns to take.
        out.clear();
    } else if (!out.resize(mat.rows, mat.cols, channels)) {
        return;
    }
    // A matrix of more than two dims also ends here after out was cleared, because supported
    // requires dims <= 2.
    if (!supported) {
        const VString name = cv_depth_name(mat.type());
        report_diagnostic("VArrayIOFunctions:convert_from_cv_mat -- cannot interpret this type of opencv array:%s\n",
                          name.c_str());
        return;
    }
    if (depth == CV_16U)
        report_diagnostic("VArrayIOFunctions::convert_from_cv_mat_internal_ushort -- May provide inaccurate results!");

    const int rows = mat.rows;
    const int cols = mat.cols;
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    T* o = detail::elements<T>(out);
    std::vector<T*> planes(static_cast<std::size_t>(channels));
    for (int k = 0; k < channels; ++k) {
        // With reversal, source channel 0 goes to layer 2, channel 1 to layer 1 and channel 2 to
        // layer 0, which brings OpenCV's usual blue, green, red into the array's red-first order.
        // Other channel counts keep their order whatever the flag says.
        const int layer = (channels == 3 && reverse_three_channels) ? 2 - k : k;
        planes[static_cast<std::size_t>(k)] = o + plane * layer;
    }
    // 16-bit samples are scaled by 255 / 65535 in double precision.
    const double sixteen_bit_scale = 255.0 / 65535.0;
    // Rows are fetched through mat.ptr because a matrix may have gaps between its rows, for
    // example when it is a view into a larger one. The array's planes have none, so r * cols is
    // enough there.
    for (int r = 0; r < rows; ++r) {
        const std::size_t offset = static_cast<std::size_t>(r) * cols;
        switch (depth) {
        case CV_8U:
            scatter_row(mat.ptr<uchar>(r), cols, channels, planes.data(), offset,
                        [](uchar v) { return convert_truncated<T>(v); });
            break;
        case CV_16U:
            scatter_row(mat.ptr<std::uint16_t>(r), cols, channels, planes.data(), offset,
                        [=](std::uint16_t v) { return convert_truncated<T>(v * sixteen_bit_scale); });
            break;
        case CV_16S:
            // Signed samples use the same factor as unsigned ones, so the largest, 32767, comes to
            // about 127.5, and negative samples are still negative when they reach the conversion.
            scatter_row(mat.ptr<std::int16_t>(r), cols, channels, planes.data(), offset,
                        [=](std::int16_t v) { return convert_truncated<T>(v * sixteen_bit_scale); });
            break;
        // Only CV_32F is left by the supported check. These values are not scaled.
        default:
            scatter_row(mat.ptr<float>(r), cols, channels, planes.data(), offset,
                        [](float v) { return convert_truncated<T>(v); });
            break;
        }
    }
}

// Takes a colour map into three layers, dropping alpha, and a single-channel map into one. The
// resize comes before the format check, so a false result can leave out already reshaped.
template <class T>
bool VArrayIOFunctions<T>::convert_from_z_general_pixel_map(const ZGeneralPixelMap& map, VArrayBase& out, bool flip)
{
    const int width = map.width;
    const int height = map.height;
    const bool colour = map.has_four_channels();
    if (!out.resize(height, width, colour ? 3 : 1))
        return false;
    const int type = map.type;
    if (type != ZGeneralPixelMap::Alpha8 && type != ZGeneralPixelMap::Alpha16 && type != ZGeneralPixelMap::BGRA8 &&
        type != ZGeneralPixelMap::BGRA16) {
        report_diagnostic("VArrayIOFunctions::convert_from_z_general_pixel_map - Unsupported pixel format\n");
        return false;
    }
    // 16-bit samples keep their value in int arrays and become w / 257
    // (integer division) in the others.
    auto from_word = [](std::uint16_t w) -> T {
        // The divisor 257 is 65535 / 255, so 65535 becomes 255 and 514 becomes 2. The remainder is
        // dropped, so 256 gives 0, and float and double arrays receive whole numbers too.
        if constexpr (std::is_same_v<T, std::int32_t>)
            return w;
        else
            return static_cast<T>(w / 257);
    };
    // A map without pixels counts as success: out has the map's shape, but no sample is written to
    // it.
    if (map.data == nullptr || width <= 0 || height <= 0)
        return true;
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    T* o = detail::elements<T>(out);
    for (int r = 0; r < height; ++r) {
        const uchar* row = map.row(map_row(r, height, flip));
        T* red = o + static_cast<std::size_t>(r) * width;
        T* green = red + plane;
        T* blue = green + plane;
        switch (type) {
        case ZGeneralPixelMap::BGRA8:
            for (int c = 0; c < width; ++c) {
                // Pixels are stepped by the map's own bytes_per_pixel, with blue first in memory.
                const uchar* px = row + static_cast<std::size_t>(c) * map.bytes_per_pixel;
                red[c] = px[2];
                green[c] = px[1];
                blue[c] = px[0];
            }
            break;
        case ZGeneralPixelMap::BGRA16:
            for (int c = 0; c < width; ++c) {
                std::uint16_t px[4];
                // The bytes are copied into a local array because a row of uchar need not be
                // aligned for 16-bit reads. The fourth word, alpha, is read and not used.
                std::memcpy(px, row + static_cast<std::size_t>(c) * map.bytes_per_pixel, sizeof px);
                red[c] = from_word(px[2]);
                green[c] = from_word(px[1]);
                blue[c] = from_word(px[0]);
            }
            break;
        case ZGeneralPixelMap::Alpha16:
            for (int c = 0; c < width; ++c) {
                std::uint16_t w;
                std::memcpy(&w, row + static_cast<std::size_t>(c) * map.bytes_per_pixel, sizeof w);
                red[c] = from_word(w);
            }
            break;
        // After the format check above this can only be Alpha8.
        default:
            for (int c = 0; c < width; ++c)
                red[c] = row[static_cast<std::size_t>(c) * map.bytes_per_pixel];
            break;
        }
    }
    return true;
}

template <class T>
bool VArrayIOFunctions<T>::convert_from_raster_buffer(const ZRasterHandle& raster, VArrayBase& out, bool flip)
{
    // A null handle is refused before out is touched, unlike a buffer without data further down,
    // which still reshapes out and returns true.
    if (raster.is_null())
        return false;
    const ZRasterBuffer& buffer = *raster;
    const int width = buffer.format.width;
    const int height = buffer.format.height;
    const bool colour = buffer.format.has_colour != 0;
    if (!out.resize(height, width, colour ? 3 : 1))
        return false;
    if (buffer.data == nullptr || width <= 0 || height <= 0)
        return true;
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    T* o = detail::elements<T>(out);
    for (int r = 0; r < height; ++r) {
        // The stride is widened before the multiplication, so that the byte offset of a late row
        // in a large picture is not computed in int.
        const uchar* row = buffer.data + static_cast<std::ptrdiff_t>(buffer.stride) * map_row(r, height, flip);
        T* red = o + static_cast<std::size_t>(r) * width;
        if (colour) {
            T* green = red + plane;
            T* blue = green + plane;
            for (int c = 0; c < width; ++c) {
                const uchar* px = row + static_cast<std::size_t>(c) * buffer.bytes_per_pixel;
                red[c] = px[2];
                green[c] = px[1];
                blue[c] = px[0];
            }
        } else {
            // Grey rows are read as one byte per pixel, without using bytes_per_pixel as the
            // colour branch does.
            for (int c = 0; c < width; ++c)
                red[c] = row[c];
        }
    }
    return true;
}

template <class T>
ZRasterHandle VArrayIOFunctions<T>::convert_to_raster_buffer(const VArrayBase& a, bool normalise, bool flip)
{
    // Colour needs exactly three dimensions and three layers; any other shape becomes a grey
    // picture of layer 0.
    const bool colour = a.inq_no_dims() == 3 && a.inq_no_layers() == 3;
    ZRasterHandle raster(ZRasterFormat(std::max(a.inq_no_cols(), 0), std::max(a.inq_no_rows(), 0), colour));
    ZRasterBuffer& buffer = *raster;
    // The lambda turns a picture row number into an address by way of the stride, so
    // write_8bit_rows need not know what kind of picture it fills. It holds buffer by reference,
    // which is fine as it is used just during this call.
    write_8bit_rows<T>(a, colour, normalise, flip,
                       [&buffer](int y) { return buffer.data + static_cast<std::ptrdiff_t>(buffer.stride) * y; });
    return raster;
}

// Returns one byte per sample in the array's own order, plane after plane without gaps, which is
// the layout write_8bit_rows steps through. The caller owns the block; the pointer is null if the
// allocation gave none.
template <class T>
std::unique_ptr<unsigned char[]> VArrayIOFunctions<T>::convert_to_uchar_data(const VArrayBase& a, bool normalise)
{
    const std::size_t n = static_cast<std::size_t>(a.inq_no_rows()) * a.inq_no_cols() * a.inq_no_layers();
    std::unique_ptr<unsigned char[]> out = allocate_elements<unsigned char>(static_cast<std::int64_t>(n));
    if (!out)
        return out;
    const T* p = detail::elements<T>(a);
    // The sampler is built once from the complete array, so every sample is mapped in the same way
    // and layers keep their relation to one another.
    const detail::ByteSampler<T> sample(p, a.inq_no_elements(), normalise);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = sample(p[i]);
    return out;
}

// Produces a 32-bit float matrix whatever the element type, with values converted but not
// normalised. One layer gives one channel and three layers give blue, green, red.
template <class T>
void VArrayIOFunctions<T>::convert_to_cv_mat(const VArrayBase& a, cv::Mat& mat)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const int layers = a.inq_no_layers();
    const int wanted = layers == 1 ? CV_32FC1 : CV_32FC3;
    // An empty array still gives a matrix of the wanted type, with negative extents raised to 0.
    if (rows <= 0 || cols <= 0 || a.inq_no_elements() == 0) {
        mat.create(std::max(rows, 0), std::max(cols, 0), wanted);
        return;
    }
    const int own_type = cv::DataType<T>::type;
    // The cv::Mat constructor for existing memory takes a non-const pointer. The cast is
    // acceptable because the headers made from it are only read.
    T* data = const_cast<T*>(detail::elements<T>(a));
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    // Each header refers to the array's memory without copying or owning it, so it must not
    // outlive the array.
    auto layer = [&](int l) { return cv::Mat(rows, cols, own_type, data + plane * l); };
    if (layers == 1) {
        // copyTo and convertTo give mat its own storage, so it does not depend on the array
        // afterwards.
        if constexpr (std::is_same_v<T, float>)
            layer(0).copyTo(mat);
        else
            layer(0).convertTo(mat, CV_32F);
        return;
    }
    // Layer counts other than 1 and 3 have no colour meaning here and give a black three-channel
    // matrix of the array's size, without a report.
    if (layers != 3) {
        mat.create(rows, cols, CV_32FC3);
        mat.setTo(cv::Scalar::all(0));
        return;
    }
    // OpenCV's channel order is blue, green, red: layers 2, 1, 0.
    mat.create(rows, cols, CV_32FC3);
    // Float planes already have the target's depth, so cv::merge can interleave them directly; the
    // other element types need converting as well.
    if constexpr (std::is_same_v<T, float>) {
        const std::vector<cv::Mat> planes {layer(2), layer(1), layer(0)};
        cv::merge(planes, mat);
    } else {
        // Converted and interleaved in one pass, without float planes between.
        for (int r = 0; r < rows; ++r) {
            const T* red = data + static_cast<std::size_t>(r) * cols;
            const T* green = red + plane;
            const T* blue = green + plane;
            float* out = mat.ptr<float>(r);
            for (int c = 0; c < cols; ++c) {
                out[3 * c] = static_cast<float>(blue[c]);
                out[3 * c + 1] = static_cast<float>(green[c]);
                out[3 * c + 2] = static_cast<float>(red[c]);
            }
        }
    }
}

template <class T>
std::unique_ptr<ZGeneralPixelMap> VArrayIOFunctions<T>::convert_to_new_z_general_pixel_map(const VArrayBase& a,
                                                                                           bool normalise, bool flip)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const bool colour = a.inq_no_dims() == 3 && a.inq_no_layers() == 3;
    // Chooses between four-channel and single-channel pixels by the same rule as
    // convert_to_raster_buffer. The caller owns the new map.
    auto map = std::make_unique<ZGeneralPixelMap>(cols, rows, colour ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8);
    if (map->has_pixels()) {
        ZGeneralPixelMap& target = *map;
        // Reached only when the map has pixels; otherwise it is returned unfilled rather than as
        // null.
        write_8bit_rows<T>(a, colour, normalise, flip, [&target](int y) { return target.row(y); });
    }
    return map;
}

template <class T>
std::unique_ptr<ZGeneralPixelMap> VArrayIOFunctions<T>::convert_to_new_z_general_pixel_map_16(const VArrayBase& a,
                                                                                              bool normalise, bool flip)
{
    const int layers = a.inq_no_layers();
    // Other layer counts are refused with nullptr, whereas the 8-bit version falls back to a grey
    // picture of the first layer.
    if (layers != 1 && layers != 3) {
        report_diagnostic(
            "VArrayIOFunctions::convert_to_new_z_general_pixel_map_16 - can only convert arrays with 1 or 3 layers\n");
        return nullptr;
    }
    auto map = std::make_unique<ZGeneralPixelMap>(a.inq_no_cols(), a.inq_no_rows(),
                                                  layers == 3 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::Alpha16);
    // No check is needed before the internal writer, since the map was just made with the array's
    // size and matching format.
    convert_to_z_general_pixel_map_16_internal(a, *map, normalise, flip);
    return map;
}

// Writes into a map the caller already has. A mismatch is reported and leaves the map unchanged,
// but there is no return value to tell the caller.
template <class T>
void VArrayIOFunctions<T>::convert_to_z_general_pixel_map_16(const VArrayBase& a, ZGeneralPixelMap& map,
                                                             bool normalise, bool flip)
{
    const int layers = a.inq_no_layers();
    if (layers != 1 && layers != 3) {
        report_diagnostic(
            "VArrayIOFunctions::convert_to_z_general_pixel_map_16 - can only convert arrays with 1 or 3 layers\n");
        return;
    }
    const int wanted = layers == 3 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::Alpha16;
    // The format must match exactly, but the map may be larger than the array, which then fills
    // its first rows and columns. Missing pixel memory is accepted only for an empty array, as
    // nothing will be written.
    if (map.type != wanted || map.width < a.inq_no_cols() || map.height < a.inq_no_rows() ||
        (a.inq_no_elements() > 0 && map.data == nullptr)) {
        report_diagnostic("VArrayIOFunctions::convert_to_z_general_pixel_map_16 - the pixel map does not fit the "
                          "array\n");
        return;
    }
    convert_to_z_general_pixel_map_16_internal(a, map, normalise, flip);
}

// Writes without checking, so the map must be of the 16-bit format that goes with the layer count
// and at least as large as the array.
template <class T>
void VArrayIOFunctions<T>::convert_to_z_general_pixel_map_16_internal(const VArrayBase& a, ZGeneralPixelMap& map,
                                                                      bool normalise, bool flip)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    if (a.inq_no_elements() == 0 || rows <= 0 || cols <= 0)
        return;
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    const bool colour = a.inq_no_layers() == 3;
    // Samples in plane order: bytes times 257, ints clamped, floating values
    // through the 16-bit channel conversion.
    std::unique_ptr<std::uint16_t[]> converted;
    const T* p = detail::elements<T>(a);
    auto sample = [&](std::size_t i) -> std::uint16_t {
        // 255 * 257 is 65535, so the full byte range covers the full 16-bit range, and the w / 257
        // used when reading a map gives the byte back exactly.
        if constexpr (std::is_same_v<T, uchar>)
            return static_cast<std::uint16_t>(p[i] * 257);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            return detail::saturate_ushort(p[i]);
        else
            return converted[i];
    };
    // The lambda holds converted by reference, so filling it after the lambda's definition works,
    // but it must happen before the first sample is taken. This is also the one place where
    // normalise has an effect: byte and int arrays ignore it.
    if constexpr (std::is_floating_point_v<T>)
        converted = a.convert_to_ushort_data(normalise);
    for (int r = 0; r < rows; ++r) {
        // The flip counts from the array's height, not the map's. A 100-row array in a 120-row map
        // is turned over within rows 0 to 99, and the last 20 rows stay as they were.
        uchar* out = map.row(map_row(r, rows, flip));
        const std::size_t first = static_cast<std::size_t>(r) * cols;
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = first + c;
            if (colour) {
                // Element i is the red sample, with green one plane and blue two planes further
                // on. They are stored as blue, green, red and full alpha, eight bytes per pixel.
                const std::uint16_t px[4] = {sample(i + 2 * plane), sample(i + plane), sample(i), 65535};
                std::memcpy(out + 8 * static_cast<std::size_t>(c), px, sizeof px);
            } else {
                const std::uint16_t w = sample(i);
                std::memcpy(out + 2 * static_cast<std::size_t>(c), &w, sizeof w);
            }
        }
    }
}

// The member templates are defined in this source file, so the element types other sources may
// link against have to be instantiated here. A further type needs its own line.
template class VArrayIOFunctions<unsigned char>;
template class VArrayIOFunctions<int>;
template class VArrayIOFunctions<float>;
template class VArrayIOFunctions<double>;

} // namespace OrvixVisionLib
