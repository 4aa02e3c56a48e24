/*
 * Builds double arrays from colours, quads, matrices, images and text, and turns them into OpenCV,
 * ZMatrix and VImage objects. Storage runs along a row first, then down the rows, then through the
 * layers, with dims[0] holding the columns and dims[1] the rows; the flat copies depend on that
 * order. The image constructors delegate to the conversions and loaders of the base. Write and
 * Read form a pair that must agree on the field order, and Read validates the dimensions and
 * gathers the elements before it allocates the array.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include "Utility/Core/ZException.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <QImage>
#include <QImageWriter>
#include <QString>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <vector>

// The double array's conversions to and from the program's other types, its
// delimited-text reader and its big-endian stream form.

namespace OrvixVisionLib {

// The pointer must give three readable bytes; they become a column of 3 rows.
VArray::VArray(const unsigned char* rgb)
    : VArray()
{
    if (!resize(3, 1, 1))
        return;
    for (int i = 0; i < 3; ++i)
        data[static_cast<std::size_t>(i)] = rgb[i];
}

// Each colour takes one column, with red, green and blue in rows 0, 1 and 2.
VArray::VArray(const std::vector<VColorRGB>& colours)
    : VArray()
{
    const int n = static_cast<int>(colours.size());
    zeros(3, n, 1);
    for (int i = 0; i < n; ++i) {
        (*this)(0, i) = colours[static_cast<std::size_t>(i)].inq_red();
        (*this)(1, i) = colours[static_cast<std::size_t>(i)].inq_green();
        (*this)(2, i) = colours[static_cast<std::size_t>(i)].inq_blue();
    }
}

VArray::VArray(const VQuad& quad)
    : VArray()
{
    zeros(2, 4, 1);
    // Taking these addresses requires the accessors to return references into the quad, which
    // outlives the loop.
    const VPoint2D* corners[4] = {&quad.inq_point_1(), &quad.inq_point_2(), &quad.inq_point_3(),
                                  &quad.inq_point_4()};
    for (int k = 0; k < 4; ++k) {
        (*this)(0, k) = corners[k]->x;
        (*this)(1, k) = corners[k]->y;
    }
}

VArray::VArray(const ZMatrix& matrix)
    : VArray()
{
    const int rows = matrix.inq_rows();
    const int cols = matrix.inq_columns();
    if (!resize(rows, cols, 1))
        return;
    // A flat copy is enough only while ZMatrix stores its elements row by row, as this array does.
    if (len > 0)
        std::copy(matrix.data(), matrix.data() + len, data.get());
}

VArray::VArray(const VSparseMatrix& matrix)
    : VArray()
{
    *this = matrix.to_array();
}

VArray::VArray(const QImage& image)
    : VArray()
{
    // A constructor cannot return false, so a failed conversion shows as an empty array.
    if (!convert_from_q_image(image)) {
        report_diagnostic("VArray::VArray - could not initialize image\n");
        clear();
    }
}

VArray::VArray(const VString& path)
    : VArray()
{
    clear();
    if (!load_image(path))
        clear();
}

VArray::VArray(const ZGeneralPixelMap& map)
    : VArray()
{
    convert_from_z_general_pixel_map(map, true);
}

VArray::VArray(const ZRasterHandle& raster)
    : VArray()
{
    convert_from_raster_buffer(raster, true);
}

namespace {

// The low bits of the value truncated toward zero, as a two's complement
// integer wraps them; values beyond the 64-bit range (and NaN) give 0.
template <class T>
T low_bits_of(double value)
{
    // The comparison is negated so that NaN, for which it is false, also takes this exit. The
    // limit lies just below 2 to the power 63, which keeps the cast to a 64-bit integer defined.
    if (!(std::fabs(value) < 9.2e18))
        return 0;
    // Going through the unsigned type keeps the low bits: as a byte, 300 gives 44 and -1 gives
    // 255.
    return static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// T must be the C++ type of the OpenCV depth passed in, because the row pointers are typed by T
// while the matrix is allocated by depth.
template <class T>
cv::Mat to_cv_mat_typed(const VArray& array, int depth, double scale, const char* name)
{
    const int layers = array.inq_no_layers();
    if (array.inq_no_dims() > 3 || (layers != 1 && layers != 3)) {
        report_diagnostic("VArray::%s -- size of the image is not appropriate\n", name);
        return cv::Mat();
    }
    const int rows = array.inq_no_rows();
    const int cols = array.inq_no_cols();
    cv::Mat mat(rows, cols, CV_MAKETYPE(depth, layers));
    for (int r = 0; r < rows; ++r) {
        T* out = mat.ptr<T>(r);
        // Layers are read in reverse, because OpenCV by convention keeps colour as blue, green,
        // red: channel 0 comes from layer 2 and channel 2 from layer 0. With one layer the index
        // is simply 0.
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < layers; ++k)
                out[c * layers + k] = low_bits_of<T>(array(r, c, layers - 1 - k) * scale);
    }
    return mat;
}

} // namespace

cv::Mat VArray::to_cv_mat_uchar() const
{
    return to_cv_mat_typed<unsigned char>(*this, CV_8U, 1.0, "to_cv_mat_uchar");
}

cv::Mat VArray::to_cv_mat_ushort() const
{
    // The factor 257 stretches the byte range over 16 bits, as 255 * 257 = 65535. Larger values
    // wrap: 256 gives 65792, stored as 256.
    return to_cv_mat_typed<std::uint16_t>(*this, CV_16U, 257.0, "to_cv_mat_ushort");
}

ZMatrix VArray::to_z_mat() const
{
    if (inq_no_dims() != 2) {
        report_diagnostic("VArray::to_z_mat -- the matrix must be two dimensional\n");
        return ZMatrix();
    }
    // The dimensions are swapped because ZMatrix takes the rows first.
    return ZMatrix(dims[1], dims[0], data.get());
}

VImage VArray::to_vimage() const
{
    const int rows = dims[1];
    const int cols = dims[0];
    const int layers = dims[2];
    VImage image;
    image.zeros(rows, cols, layers);
    const int plane = rows * cols;
    // With 1 or 3 layers each is converted from its own data; for other counts every output layer
    // repeats layer 0.
    const bool own_layers = layers == 1 || layers == 3;
    for (int l = 0; l < layers; ++l) {
        const double* in = data.get() + static_cast<std::size_t>(own_layers ? l : 0) * plane;
        unsigned char* out = image.inq_ptr(l * plane);
        for (int i = 0; i < plane; ++i) {
            const double v = in[i];
            // Values are clamped here, not wrapped as in the OpenCV conversions: 300 gives 255, -4
            // gives 0 and 254.9 gives 254. NaN fails both comparisons and gives 0.
            out[i] = v > 255.0 ? 255 : (v >= 0.0 ? static_cast<unsigned char>(v) : 0);
        }
    }
    return image;
}

VArray VArray::dlmread(const VString& path, const VString& separator, bool /*flag*/)
{
    if (!file_exists(path)) {
        report_diagnostic("VArray::dlmread -- the file does not exist\n");
        return VArray();
    }
    const VString text = VString::read_text_file(path);
    if (text.is_empty())
        return VArray();
    // Lines are collected first because the array's width is that of the longest one. With a comma
    // as separator, the lines "1,2" and "3" give a 2 x 2 array whose last element stays 0.
    std::vector<std::vector<VString>> lines;
    int cols = 0;
    for (VString line : text.split("\n")) {
        // A carriage return before the line feed belongs to the line end.
        QString q = line.to_qstring();
        if (q.endsWith(QLatin1Char('\r')))
            q.chop(1);
        // Tested after the carriage return is removed, so a blank line with a Windows ending is
        // skipped too.
        if (q.isEmpty())
            continue;
        std::vector<VString> fields = VString(q.toUtf8().constData()).split(separator);
        cols = std::max(cols, static_cast<int>(fields.size()));
        lines.push_back(std::move(fields));
    }
    VArray result;
    result.zeros(static_cast<int>(lines.size()), cols, 1);
    for (std::size_t r = 0; r < lines.size(); ++r)
        for (std::size_t k = 0; k < lines[r].size(); ++k)
            result(static_cast<int>(r), static_cast<int>(k)) = lines[r][k].to_qstring().toDouble();
    return result;
}

bool VArray::load_jpg_image_z(VString path)
{
    if (!is_jpeg_file(path)) {
        // The path goes out verbatim, never as a format.
        const VString text = VString("VArray::load_jpg_image_z -- failed to load image. ") + path +
                             VString(" is not a .jpg file\n");
        report_diagnostic("%s", text.c_str());
        return false;
    }
    if (!file_exists(path)) {
        const VString text = VString("VArray::load_jpg_image_z -- failed to load image ") + path;
        report_diagnostic("%s", text.c_str());
        return false;
    }
    try {
        ZJpgImageReader reader(path.to_z_path());
        ZRasterHandle raster = reader.read_raster(0, 0);
        if (raster.is_null()) {
            report_diagnostic("VArray::load_jpg_image_z -- could not load image\n");
            return false;
        }
        // The result is kept so that the raster can be released before returning.
        const bool ok = convert_from_raster_buffer(raster, true);
        release_raster_buffer(raster);
        return ok;
    } catch (const std::exception&) {
        // The reader's own errors (ZException: a damaged or truncated file) are a
        // failed load like any other.
        return false;
    }
}

void VArray::Write(ZWStream& stream) const
{
    // The dimension count leads the stream because Read refuses any value but 5.
    stream.write_uint32(5);
    for (int i = 0; i < 5; ++i)
        stream.write_int32(dims[static_cast<std::size_t>(i)]);
    // Elements are narrowed to float, so a written and reread array keeps only float precision.
    for (int i = 0; i < len; ++i)
        stream.write_float(static_cast<float>(data[static_cast<std::size_t>(i)]));
}

bool VArray::Read(ZRStream& stream)
{
    std::uint32_t max_dims = 0;
    // A mismatch here leaves the array as it was, whereas the later failures clear it.
    if (!stream.read_uint32(max_dims) || max_dims != 5) {
        report_diagnostic("VArray::Read - maximum number of dimensions does not agree\n");
        return false;
    }
    // The stream comes from a file: the dims must describe an array that
    // fits, and the elements are collected before the array is allocated so
    // that a short stream cannot make it claim a huge buffer.
    std::int32_t stored[5] = {0, 0, 0, 0, 0};
    bool ok = true;
    std::int64_t count = 1;
    for (std::int32_t& d : stored) {
        ok = ok && stream.read_int32(d);
        // Both factors are at most the 32-bit maximum, so their product fits in 64 bits before it
        // is tested. Dimensions 65536 and 65536 give 4294967296 and are refused; once ok is false,
        // no further dimension is read.
        if (ok && (d < 0 || (count *= d) > std::numeric_limits<std::int32_t>::max()))
            ok = false;
    }
    if (!ok) {
        report_diagnostic("VArray::Read - the dimensions are not valid\n");
        clear();
        return false;
    }
    std::vector<float> values;
    // The reservation stops at 1048576 values whatever the header claims; beyond that the vector
    // grows as elements really arrive.
    values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
    for (std::int64_t i = 0; i < count; ++i) {
        float v = 0.0f;
        if (!stream.read_float(v)) {
            report_diagnostic("VArray::Read - the stream ended before the elements did\n");
            clear();
            return false;
        }
        values.push_back(v);
    }
    std::copy(stored, stored + 5, dims.begin());
    // A false result from allocate is accepted when there are no elements to store.
    if (!allocate(static_cast<int>(count)) && count > 0) {
        report_diagnostic("VArray::Read -- no memory for %lld elements\n", static_cast<long long>(count));
        clear();
        return false;
    }
    len = static_cast<std::int32_t>(count);
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    return true;
}

// Lists the formats Qt can write, which may differ from those it can read.
void VArray::print_supported_formats()
{
    for (const QByteArray& name : QImageWriter::supportedImageFormats())
        std::printf("%s\n", name.constData());
    // Flushes so that the names appear at once even when standard output is buffered.
    std::fflush(stdout);
}

} // namespace OrvixVisionLib
