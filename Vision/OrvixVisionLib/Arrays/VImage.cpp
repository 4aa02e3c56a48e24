/*
 * Manages the life of a planar 8-bit image and its passage into and out of other representations.
 * The constructors here begin as the empty image through VImage() and then fill it. zeros and ones
 * size the image through resize_filled, where checked_count refuses impossible extents before the
 * base class resizes. dims, len, data and colour_format have to agree: clear() resets them
 * together, while free_data() drops the buffer alone. The OpenCV conversions start from
 * inq_layer_mats, whose headers share the image's bytes, so they give the result pixels of its own
 * before returning.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// The byte image itself: construction, the colour format, element access,
// conversions to and from OpenCV matrices, Qt images and pixel maps, and the
// stream and file forms. Value operations are in VImageOperations.cpp,
// regions and geometry in VImageRegions.cpp, the JPEG and raster conversions
// in VImageCodec.cpp.

namespace OrvixVisionLib {

namespace {

// The element count of rows x cols x layers, or -1 when an extent is
// negative or the count does not fit the 32-bit element count.
std::int64_t checked_count(std::int64_t rows, std::int64_t cols, std::int64_t layers)
{
    // Zero extents are allowed and count as 0 elements; only negative ones are refused here.
    if (rows < 0 || cols < 0 || layers < 0)
        return -1;
    // The product is tested in two steps so that the 64-bit arithmetic cannot overflow for 32-bit
    // extents. For 40000 x 40000 x 3 the plane of 1.6e9 passes, but the total of 4.8e9 is refused.
    // A plane that is too large is refused even when layers is 0.
    const std::int64_t n = rows * cols;
    if (n > std::numeric_limits<std::int32_t>::max())
        return -1;
    const std::int64_t total = n * layers;
    if (total > std::numeric_limits<std::int32_t>::max())
        return -1;
    return total;
}

} // namespace

// ---- construction ------------------------------------------------------------

VImage::VImage() : VArrayBase(3)
{
    dims[1] = 0;
    dims[2] = 0;
}

// Delegating to VImage() first gives this object the empty state, which the swaps then hand to the
// source.
VImage::VImage(VImage&& other) noexcept : VImage()
{
    swap_shape(other);
    data.swap(other.data);
    std::swap(colour_format, other.colour_format);
}

VImage::VImage(const VImage& other) : VImage()
{
    // copy_converting belongs to the base, which does not know the private colour_format, so the
    // format is carried over separately.
    copy_converting(other);
    colour_format = other.colour_format;
}

VImage::VImage(const VArrayBase& other) : VImage()
{
    copy_converting(other);
    set_colour_format_from_layers();
}

VImage::VImage(const cv::Mat& mat, bool reverse_channels) : VImage()
{
    from_cv_mat(mat, reverse_channels);
}

VImage::VImage(const QImage& image) : VImage()
{
    if (convert_from_q_image(image)) {
        set_colour_format_from_layers();
    } else {
        report_diagnostic("VImage::VImage - could not initialize image\n");
        clear();
    }
}

VImage::VImage(const VPoint2D& size) : VImage()
{
    // A point is (x, y), so y supplies the rows and x the columns.
    zeros(truncate_to_int32(size.y), truncate_to_int32(size.x), 1);
}

VImage::VImage(const ZGeneralPixelMap& map) : VImage()
{
    if (!convert_from_z_general_pixel_map(map, true))
        clear();
    // Set after the conversion so that the format ends as 0 whether the conversion succeeded or
    // not.
    colour_format = 0;
}

VImage::VImage(int rows, int cols) : VImage()
{
    zeros(rows, cols, 1);
}

VImage::VImage(int rows, int cols, int layers) : VImage()
{
    zeros(rows, cols, layers);
}

VImage::VImage(const unsigned char* bytes, int rows, int cols, int layers) : VImage()
{
    // Sizing comes first because it sets len. Refused extents leave len at 0 and skip the copy, a
    // null pointer leaves zeros, and otherwise bytes must hold at least len bytes.
    zeros(rows, cols, layers);
    if (bytes && len > 0)
        std::memcpy(data.get(), bytes, static_cast<std::size_t>(len));
}

VImage::~VImage()
{
    clear();
}

VImage& VImage::operator=(VImage&& other) noexcept
{
    // Without this test a self-move would clear the very data it is meant to keep.
    if (&other != this) {
        // Clearing before the swaps means the source receives an empty shape, no buffer and format
        // 0 instead of this image's old contents.
        clear();
        swap_shape(other);
        data.swap(other.data);
        std::swap(colour_format, other.colour_format);
    }
    return *this;
}

VImage& VImage::operator=(const VImage& other)
{
    if (&other != this) {
        assign(other);
        colour_format = other.colour_format;
    }
    return *this;
}

VImage& VImage::operator=(const VArrayBase& other)
{
    assign(other);
    // The source may be an array of another type without a colour format, so the format is derived
    // from the layers. Assigning from a VImage picks the overload above, which copies the format.
    set_colour_format_from_layers();
    return *this;
}

void VImage::set_colour_format_from_layers()
{
    const int layers = inq_no_layers();
    colour_format = layers == 3 ? 2 : (layers == 1 ? 1 : 0);
}

// ---- factories -----------------------------------------------------------------

VImage VImage::zeros_image(int rows, int cols, int layers)
{
    return VImage(rows, cols, layers);
}

VImage VImage::zeros_image(const VArrayBase& like)
{
    return VImage(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VImage VImage::ones_image(int rows, int cols, int layers)
{
    VImage image;
    image.ones(rows, cols, layers);
    return image;
}

VImage VImage::ones_image(const VArrayBase& like)
{
    return ones_image(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VImage VImage::red_image(int rows, int cols)
{
    return colour_image(rows, cols, 255, 0, 0);
}

VImage VImage::red_image(const VArrayBase& like)
{
    return red_image(like.inq_no_rows(), like.inq_no_cols());
}

VImage VImage::green_image(int rows, int cols)
{
    return colour_image(rows, cols, 0, 255, 0);
}

VImage VImage::green_image(const VArrayBase& like)
{
    return green_image(like.inq_no_rows(), like.inq_no_cols());
}

VImage VImage::blue_image(int rows, int cols)
{
    return colour_image(rows, cols, 0, 0, 255);
}

VImage VImage::blue_image(const VArrayBase& like)
{
    return blue_image(like.inq_no_rows(), like.inq_no_cols());
}

VImage VImage::colour_image(int rows, int cols, int r, int g, int b)
{
    VImage image(rows, cols, 3);
    image.fill_colour(VColorRGB(r, g, b));
    return image;
}

VImage VImage::colour_image(const VArrayBase& like, int r, int g, int b)
{
    return colour_image(like.inq_no_rows(), like.inq_no_cols(), r, g, b);
}

VImage VImage::colour_image(int rows, int cols, const VColorRGB& colour)
{
    VImage image(rows, cols, 3);
    image.fill_colour(colour);
    return image;
}

VImage VImage::colour_image(const VArrayBase& like, const VColorRGB& colour)
{
    return colour_image(like.inq_no_rows(), like.inq_no_cols(), colour);
}

// ---- the operations of the base ------------------------------------------------------

bool VImage::zeros(int rows, int cols, int layers)
{
    return resize_filled(rows, cols, layers, 0);
}

bool VImage::ones(int rows, int cols, int layers)
{
    return resize_filled(rows, cols, layers, 1);
}

bool VImage::resize_filled(int rows, int cols, int layers, unsigned char value)
{
    // Extents that are negative or overflow the element count would leave a
    // negative count behind; they give the empty image instead.
    if (checked_count(rows, cols, layers) < 0) {
        clear();
        return false;
    }
    // A resize to another count clears the image, format included; the
    // format then follows the rule below or stays what it was.
    const int format = colour_format;
    // resize may clear the image, so the format saved above is put back right after it.
    const bool ok = resize(rows, cols, layers);
    colour_format = format;
    if (len > 0)
        std::memset(data.get(), value, static_cast<std::size_t>(len));
    // Other layer counts keep the earlier format: a colour image resized to two layers still says
    // 2.
    if (layers == 1 || layers == 3)
        set_colour_format_from_layers();
    return ok;
}

// The old buffer is released before the new one is requested, so the two are not held at once, and
// the old contents are lost even when allocation fails. A count of 0 or less leaves no buffer and
// answers false. len and dims are not touched; the caller must bring them into line.
bool VImage::allocate(int n)
{
    free_data();
    if (n > 0)
        data = allocate_elements<unsigned char>(n);
    return data != nullptr;
}

// Leaves len and dims as they were, so element access is invalid until a new buffer is set;
// clear() resets the whole state.
void VImage::free_data()
{
    data.reset();
}

void VImage::clear()
{
    free_data();
    len = 0;
    colour_format = 0;
    // The dims are zeroed in place, so their number stays the same and dims[0] to dims[2] remain
    // addressable.
    std::fill(dims.begin(), dims.end(), 0);
}

void VImage::convert_from_cv_mat(const cv::Mat& mat)
{
    from_cv_mat(mat, true);
}

void VImage::from_cv_mat(const cv::Mat& mat, bool reverse_channels)
{
    const int channels = mat.channels();
    // OpenCV sets rows and cols to -1 for matrices of more than two dimensions, so these are
    // refused here as well as oversized ones, before the pixel conversion starts.
    if (checked_count(mat.rows, mat.cols, channels) < 0) {
        clear();
        return;
    }
    VArrayIOFunctions<unsigned char>::convert_from_cv_mat(mat, *this, reverse_channels);
    // Taken from the channel count after the conversion, so a two-channel matrix gives 0 and does
    // not keep the previous format.
    colour_format = channels == 1 ? 1 : (channels == 3 ? 2 : 0);
}

// ---- element access -------------------------------------------------------------------

void VImage::set_colour(int n, const VColorRGB& colour)
{
    // The three bytes of a pixel lie one plane apart: in an image of 4 columns and 2 rows the
    // plane is 8, and pixel 3 writes bytes 3, 11 and 19. The image must therefore have three
    // layers, which is not checked.
    const std::size_t i = static_cast<std::size_t>(n);
    data[i] = colour.inq_red();
    data[i + plane()] = colour.inq_green();
    data[i + 2 * plane()] = colour.inq_blue();
}

VArray VImage::inq_pixel_values(int row, int col) const
{
    const int layers = inq_no_layers();
    VArray values(layers, 1);
    for (int l = 0; l < layers; ++l)
        values(l) = inq(row, col, l);
    return values;
}

double VImage::inq_value(const VPoint2D& p) const
{
    return inq_bilinear_value(p.y, p.x, 0);
}

double VImage::inq_value_clamped(const VPoint2D& p) const
{
    return inq_value_clamped(p.y, p.x);
}

double VImage::inq_value_clamped(double row, double col) const
{
    // An empty image would make the upper limit -1, below the lower limit 0, which std::clamp does
    // not allow.
    if (len == 0)
        return 0.0;
    // With 3 rows the limits are 0 and 2, so row 5.7 reads at 2.0 and row -0.4 at 0.0.
    const double r = std::clamp(row, 0.0, static_cast<double>(inq_no_rows() - 1));
    const double c = std::clamp(col, 0.0, static_cast<double>(inq_no_cols() - 1));
    // NaN positions fall through clamp unchanged; read the first pixel then.
    return inq_bilinear_value(r == r ? r : 0.0, c == c ? c : 0.0, 0);
}

VPoint2D VImage::inq_ind_to_point(int n) const
{
    return detail::index_to_point(n, inq_no_cols());
}

std::vector<int> VImage::inq_ind_to_sub(int n) const
{
    return detail::index_to_subscripts(n, inq_no_dims(), inq_no_rows(), inq_no_cols());
}

int VImage::inq_sub_to_ind(const std::vector<int>& sub) const
{
    return detail::subscripts_to_index(sub, inq_no_rows(), inq_no_cols(),
                                       "VImage::inq_sub_to_ind -- images cannot be more than three dimensions\n");
}

bool VImage::copy_data(unsigned char* dst) const
{
    return detail::copy_elements_out(data.get(), len, dst, "VImage::copy_data -- array to copy to is nullptr\n",
                                     "VImage::copy_data -- this array is empty\n");
}

bool VImage::set_data(const unsigned char* src)
{
    // The count handed over is len itself, so src must hold at least len bytes.
    return detail::copy_elements_in(data.get(), len, src, len, "VImage::set_data -- pointer is nullptr\n", "");
}

bool VImage::set_data(const unsigned char* src, int n)
{
    return detail::copy_elements_in(data.get(), len, src, n, "VImage::set_data -- pointer is nullptr\n",
                                    "VImage::set_data -- too much data to fit in array\n");
}

// ---- conversions ------------------------------------------------------------------------

std::vector<cv::Mat> VImage::inq_layer_mats() const
{
    std::vector<cv::Mat> mats;
    const int layers = inq_no_layers();
    // A negative count cast to size_t would ask for an enormous reservation.
    mats.reserve(static_cast<std::size_t>(std::max(layers, 0)));
    // The headers view this image's bytes; OpenCV's matrix type has no
    // read-only form, so the constness is the caller's to keep.
    unsigned char* bytes = const_cast<unsigned char*>(data.get());
    // Layer l starts l planes into the buffer, and its rows follow each other without padding, so
    // the default step of the matrix fits.
    for (int l = 0; l < layers; ++l)
        mats.emplace_back(inq_no_rows(), inq_no_cols(), CV_8UC1, bytes + plane() * static_cast<std::size_t>(l));
    return mats;
}

cv::Mat VImage::to_cv_mat_uchar(bool reverse_channels) const
{
    const int layers = inq_no_layers();
    if (inq_no_dims() > 3 || (layers != 1 && layers != 3)) {
        report_diagnostic("VImage::to_cv_mat_uchar -- size of the image is not appropriate\n");
        return cv::Mat();
    }
    // There are no bytes to view, so a matrix with the image's extents and the matching type is
    // returned directly.
    if (len == 0)
        return cv::Mat(inq_no_rows(), inq_no_cols(), layers == 1 ? CV_8UC1 : CV_8UC3);
    std::vector<cv::Mat> planes = inq_layer_mats();
    cv::Mat result;
    if (layers == 1) {
        // planes[0] only points at this image's bytes; the clone lets the result outlive the image
        // and be changed without altering it.
        result = planes[0].clone();
    } else {
        // Only the matrix headers change places, so the image's own layers keep their order.
        // cv::merge then interleaves the planes into a newly allocated matrix.
        if (reverse_channels)
            std::swap(planes[0], planes[2]);
        cv::merge(planes, result);
    }
    return result;
}

cv::Mat VImage::to_cv_mat_ushort() const
{
    const int layers = inq_no_layers();
    if (inq_no_dims() > 3 || (layers != 1 && layers != 3)) {
        report_diagnostic("VImage::to_cv_mat_uchar -- size of the image is not appropriate\n");
        return cv::Mat();
    }
    if (len == 0)
        return cv::Mat(inq_no_rows(), inq_no_cols(), layers == 1 ? CV_16UC1 : CV_16UC3);
    // These headers view the image's bytes at first. convertTo changes the depth and so allocates
    // a new matrix for each plane, which leaves the image untouched and lets the one-layer case
    // return its plane without a clone.
    std::vector<cv::Mat> planes = inq_layer_mats();
    // 257 maps 0..255 exactly onto 0..65535.
    for (cv::Mat& p : planes)
        p.convertTo(p, CV_16U, 257.0);
    if (layers == 1)
        return planes[0];
    // Layers are red, green, blue, while OpenCV's usual order is blue, green, red; this form has
    // no switch and swaps in all three-layer cases.
    std::swap(planes[0], planes[2]);
    cv::Mat result;
    cv::merge(planes, result);
    return result;
}

cv::Mat VImage::z_general_pixel_map_to_cv_mat_uchar(const ZGeneralPixelMap& map)
{
    if (map.type != ZGeneralPixelMap::Alpha8 && map.type != ZGeneralPixelMap::BGRA8) {
        report_diagnostic("VImage::z_general_pixel_map_to_cv_mat_uchar -- size of the image is not appropriate\n");
        return cv::Mat();
    }
    const int width = map.width;
    const int height = map.height;
    if (width <= 0 || height <= 0 || !map.data)
        return cv::Mat();
    const bool colour = map.type == ZGeneralPixelMap::BGRA8;
    cv::Mat result(height, width, colour ? CV_8UC3 : CV_8UC1);
    for (int i = 0; i < height; ++i) {
        // Row 0 of the result comes from the last stored row: with height 4, i = 0 reads row 3 and
        // i = 3 reads row 0. The offset is widened to ptrdiff_t before multiplying by the stride
        // so that large maps do not overflow int.
        const unsigned char* src = map.data + static_cast<std::ptrdiff_t>(height - 1 - i) * map.stride;
        unsigned char* dst = result.ptr<unsigned char>(i);
        if (!colour) {
            std::memcpy(dst, src, static_cast<std::size_t>(width));
        } else {
            for (int j = 0; j < width; ++j) {
                // The first three of four bytes are kept in place, which already is OpenCV's blue,
                // green, red order; the fourth, alpha, is dropped.
                dst[3 * j] = src[4 * j];
                dst[3 * j + 1] = src[4 * j + 1];
                dst[3 * j + 2] = src[4 * j + 2];
            }
        }
    }
    return result;
}

std::vector<VImage> VImage::inq_layers_vector() const
{
    std::vector<VImage> layers;
    for (int l = 0; l < inq_no_layers(); ++l)
        layers.push_back(inq_layer(l));
    return layers;
}

// ---- stream and file forms ---------------------------------------------------------------

void VImage::write_to_stream(ZWStream& out) const
{
    // The field order has to match read_from_stream: format, columns, rows, layers, then the
    // bytes.
    out.write_uint32(static_cast<unsigned>(colour_format));
    out.write_int32(dims[0]);
    out.write_int32(dims[1]);
    out.write_int32(dims[2]);
    if (len > 0)
        out.write(data.get(), len);
}

bool VImage::read_from_stream(ZRStream& in)
{
    // Clearing first lets each early return below leave an empty image; the members are filled
    // only after all the bytes have arrived.
    clear();
    std::uint32_t format = 0;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::int32_t layers = 0;
    if (!in.read_uint32(format) || !in.read_int32(cols) || !in.read_int32(rows) || !in.read_int32(layers))
        return false;
    // The extents pass as rows, cols, layers here, but the shape array below keeps the stored
    // order with cols first.
    const std::int64_t n = checked_count(rows, cols, layers);
    const std::int32_t stored[3] = {cols, rows, layers};
    if (n < 0 || !is_plausible_shape(stored, 3, n)) {
        report_diagnostic("VImage::read_from_stream -- the image size is not valid\n");
        return false;
    }
    // The stream cannot say how many bytes it still holds, so a size from a
    // damaged stream must not decide an allocation on its own: large images
    // are read in blocks that grow only as the bytes actually arrive.
    constexpr std::int64_t block = 8 << 20;
    std::unique_ptr<unsigned char[]> bytes;
    if (n <= block) {
        bytes = allocate_elements<unsigned char>(n);
        if (!bytes || (n > 0 && !in.read(bytes.get(), static_cast<int>(n))))
            return false;
    } else {
        std::vector<unsigned char> buffer;
        std::int64_t got = 0;
        while (got < n) {
            // The last step takes what remains: 20000000 bytes arrive as 8388608, 8388608 and
            // 3222784. A stream that ends early fails after at most one block more than it
            // delivered.
            const std::int64_t step = std::min(block, n - got);
            buffer.resize(static_cast<std::size_t>(got + step));
            if (!in.read(buffer.data() + got, static_cast<int>(step)))
                return false;
            got += step;
        }
        // The image owns a plain array, so the gathered bytes are copied once more; both buffers
        // exist until this branch ends.
        bytes = allocate_elements<unsigned char>(n);
        if (!bytes)
            return false;
        std::memcpy(bytes.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    dims[0] = cols;
    dims[1] = rows;
    dims[2] = layers;
    len = static_cast<std::int32_t>(n);
    // An image without elements keeps a null buffer, as it does after allocate(0).
    data = n > 0 ? std::move(bytes) : nullptr;
    // The stored format is accepted as read and is not compared with the layer count.
    colour_format = static_cast<int>(format);
    return true;
}

bool VImage::Write(VFile& file) const
{
    // Three dims of 4 bytes go first, so that Read can size the buffer before the pixels. The
    // colour format comes last here, whereas the stream form puts it first.
    if (!file.write(dims.data(), 4, 3))
        return false;
    if (!file.write(data.get(), 1, len))
        return false;
    return file.write(colour_format);
}

bool VImage::Read(VFile& file)
{
    // read_dims refuses dims that are negative, overflow or promise more
    // bytes than the file holds, before anything is allocated.
    if (!read_dims(file, 3)) {
        clear();
        return false;
    }
    int format = 0;
    // read_dims has already set len and provided the buffer, so a failure from here on must clear
    // the image to avoid keeping partly read pixels.
    if (!file.read(data.get(), 1, len) || !file.read(format)) {
        clear();
        return false;
    }
    colour_format = format;
    return true;
}

void VImage::print() const
{
    detail::print_whole_numbers(*this, "Image");
}

void VImage::print_size() const
{
    report_message("Rows: %d, Cols: %d, Layers: %d\n", inq_no_rows(), inq_no_cols(), inq_no_layers());
}

void VImage::print_stats() const
{
    // The test on len keeps an empty image from dividing by zero and gives it a mean of 0.0.
    const double mean = len > 0 ? VArrayUnaryFunctions<unsigned char>::inq_sum(*this) / len : 0.0;
    report_message("Min: %d, Max: %d, Mean: %f\n", inq_min(), inq_max(), mean);
}

void VImage::print_supported_formats()
{
    // Lists the formats Qt can write, which may differ from those it can read.
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    for (const QByteArray& name : formats)
        std::printf("%s\n", name.constData());
    // Flushes the buffered names at once, so they appear even when stdout is redirected and the
    // program runs on.
    std::fflush(stdout);
}

} // namespace OrvixVisionLib
