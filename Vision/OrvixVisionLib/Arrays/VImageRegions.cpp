/*
 * Cuts out, warps, resizes, turns, pads, joins and overwrites byte images whose layers are
 * separate row-major planes. The inq_ methods here leave their image alone and return a new one,
 * and the in-place versions mostly assign such a result back to *this. Fractional or rotated
 * geometry is turned into a 2 x 3 source-to-output matrix and ends in warped_affine, whole-pixel
 * regions are copied row by row, and the OpenCV paths write through per-layer matrices into a
 * result allocated beforehand. The bool writers check their arguments before touching a pixel, so
 * a false return means the image is unchanged. Integer ranges include both ends, while the far
 * edge of a VRect is left out when copying or collecting colours but included when filling with a
 * value.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

// The byte image's regions and geometry: sub-arrays and sub-images, the
// resamplers (through affine and projective maps, through OpenCV's resize),
// rotation, padding, concatenation, extraction and the writers into regions.
// The warps go layer by layer through the shared layer warp (bilinear, a
// constant border of 0).

namespace OrvixVisionLib {

namespace {

// The inverse of the 2 x 2 matrix whose columns are w and h; false when it
// is singular.
bool invert_columns(const VPoint2D& w, const VPoint2D& h, double inverse[4])
{
    // The inverse is stored row by row and takes an offset from the shared corner to (u, v), its
    // fractions along w and h. With w = (4, 0) and h = (0, 2), det is 8 and the inverse is {0.25,
    // 0, 0, 0.5}, so the offset (2, 1) becomes (0.5, 0.5).
    const double det = w.x * h.y - h.x * w.y;
    // A region with a zero-length side, or with parallel sides, ends up here, as do NaN or
    // infinite corners. The inverse is then left unset, so callers must not read it after false.
    if (det == 0.0 || !std::isfinite(det))
        return false;
    inverse[0] = h.y / det;
    inverse[1] = -h.x / det;
    inverse[2] = -w.y / det;
    inverse[3] = w.x / det;
    return true;
}


// Truncation toward zero (saturating, NaN gives 0) for rectangle coordinates
// that may come from anywhere, held above the int minimum so that one less
// than the result still fits.
int trunc_int(double v)
{
    // The lowest result is -2147483647, and the rectangle overload of set_sub_array relies on this
    // when it subtracts 1 from the far edges.
    return std::max(truncate_to_int32(v), -std::numeric_limits<int>::max());
}

bool same_rows_cols(const VArrayBase& a, const VArrayBase& b)
{
    return a.inq_no_rows() == b.inq_no_rows() && a.inq_no_cols() == b.inq_no_cols();
}

// A size for the warp's output: ceil of a non-negative extent, 0 otherwise.
int ceil_extent(double v)
{
    // Written as a negated comparison so that NaN also gives 0.
    if (!(v > 0.0))
        return 0;
    // The cap keeps the cast within int even for an infinite extent. An extent of 2.1 gives 3, so
    // a partly covered last row or column still gets its pixel.
    return static_cast<int>(std::min(std::ceil(v), 1.0e9));
}

} // namespace

// ---- warps ----------------------------------------------------------------------

VImage VImage::warped_affine(const double m[6], int rows, int cols) const
{
    // The matrix m holds two rows of three and takes source (x, y) to output (x, y), which is how
    // the callers here build it. An empty source never reaches the warp; it gives a black image of
    // the requested size with the same layer count.
    if (is_empty())
        return zeros_image(rows, cols, inq_no_layers());
    return VLayerWarp::warp_affine(*this, m, rows, cols);
}

// ---- sub-arrays and sub-images -------------------------------------------------------

VImage VImage::inq_sub_array(int row_first, int row_last, int col_first, int col_last) const
{
    // As unsigned numbers, negative indices become huge: -1 turns into 4294967295 and fails the
    // test against rows or cols. The near ends need no test of their own against the size, since
    // they may not exceed the far ends.
    const unsigned rows = static_cast<unsigned>(inq_no_rows());
    const unsigned cols = static_cast<unsigned>(inq_no_cols());
    if (!(static_cast<unsigned>(row_first) <= static_cast<unsigned>(row_last) &&
          static_cast<unsigned>(row_last) < rows && static_cast<unsigned>(col_first) <= static_cast<unsigned>(col_last) &&
          static_cast<unsigned>(col_last) < cols)) {
        report_diagnostic("VImage::inq_sub_array - input arguments are invalid\n");
        return VImage();
    }
    // Both ends are included, so rows 2 to 4 make three rows.
    const int n_rows = row_last - row_first + 1;
    const int n_cols = col_last - col_first + 1;
    VImage result = zeros_image(n_rows, n_cols, inq_no_layers());
    // Columns lie next to each other only within one row of one layer, so a single memcpy can
    // cover no more than one row of the region.
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = 0; r < n_rows; ++r)
            std::memcpy(result.inq_ptr(r, 0, l), inq_ptr(row_first + r, col_first, l), static_cast<std::size_t>(n_cols));
    return result;
}

// Takes the same margin off all four sides: 10 rows x 8 columns with a margin of 2 keeps rows 2 to
// 7 and columns 2 to 5. A negative margin, or one that leaves nothing, is refused by
// inq_sub_array, which reports it and returns an empty image.
VImage VImage::inq_cropped(int margin) const
{
    return inq_sub_array(margin, inq_no_rows() - margin - 1, margin, inq_no_cols() - margin - 1);
}

VImage VImage::inq_sub_image_random(int width, int height) const
{
    if (width > inq_no_cols() || height > inq_no_rows()) {
        report_diagnostic("VImage::inq_sub_image_random -- image not big enought to choose patch\n");
        return VImage();
    }
    // The upper limits are the last positions at which the patch still fits, so a patch as wide as
    // the image can only start at column 0. A width or height of zero or less passes the size
    // check above but is then refused by inq_sub_array.
    const int col = random_int(0, inq_no_cols() - width);
    const int row = random_int(0, inq_no_rows() - height);
    return inq_sub_array(row, row + height - 1, col, col + width - 1);
}

// An upright rectangle is copied pixel for pixel after its edges are truncated, and the parts
// outside the image stay 0. A rotated one has to be resampled through warped_affine. Unlike
// inq_sub_array, a rectangle reaching beyond the image is no error here.
VImage VImage::inq_sub_image(const VRect& rect) const
{
    if (rect.angle != 0.0) {
        // The rotated region comes out upright: its corners go onto those of
        // a rectangle of the same size with its top-left corner at the origin.
        const VRect target(rect.width, rect.height);
        // Turning by the negative angle undoes the rectangle's own rotation.
        const double c = std::cos(-rect.angle);
        const double s = std::sin(-rect.angle);
        // The translation is whatever is left after rotating rect.centre, so that this centre
        // lands exactly on the centre of the target.
        const double tx = target.centre.x - (c * rect.centre.x - s * rect.centre.y);
        const double ty = target.centre.y - (s * rect.centre.x + c * rect.centre.y);
        const double m[6] = {c, -s, tx, s, c, ty};
        return warped_affine(m, ceil_extent(target.height), ceil_extent(target.width));
    }
    // Edges are truncated one by one, not the width: left 2.7 and right 6.2 become 2 and 6, giving
    // four columns. The rectangle overload of set_sub_array truncates the same way, so a region
    // lying inside the image can be written back with the same rectangle.
    const int left = trunc_int(rect.inq_leftmost());
    const int right = trunc_int(rect.inq_rightmost());
    const int top = trunc_int(rect.inq_topmost());
    const int bottom = trunc_int(rect.inq_bottommost());
    // The difference of two int edges can exceed int, hence the 64-bit arithmetic. Reversed edges
    // count as zero rows or columns.
    const long long n_rows = std::max(static_cast<long long>(bottom) - top, 0LL);
    const long long n_cols = std::max(static_cast<long long>(right) - left, 0LL);
    if (n_rows > 2147483647LL || n_cols > 2147483647LL)
        return VImage();
    VImage result = zeros_image(static_cast<int>(n_rows), static_cast<int>(n_cols), inq_no_layers());
    // These limits are in the result's own coordinates and mark the part that overlaps the image.
    // For top = -3 and bottom = 5 on a 10-row image the result has 8 rows, r_first is 3 and r_last
    // is min(8, 13) = 8, so rows 0 to 2 stay black.
    const long long r_first = std::max(0LL, -static_cast<long long>(top));
    const long long r_last = std::min<long long>(result.inq_no_rows(), static_cast<long long>(inq_no_rows()) - top);
    const long long c_first = std::max(0LL, -static_cast<long long>(left));
    const long long c_last = std::min<long long>(result.inq_no_cols(), static_cast<long long>(inq_no_cols()) - left);
    // No overlap at all: the black image of the full requested size is the answer, not an empty
    // one.
    if (r_first >= r_last || c_first >= c_last)
        return result;
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = static_cast<int>(r_first); r < r_last; ++r)
            std::memcpy(result.inq_ptr(r, static_cast<int>(c_first), l),
                        inq_ptr(top + r, static_cast<int>(left + c_first), l), static_cast<std::size_t>(c_last - c_first));
    return result;
}

// The new image is complete before the assignment replaces the old pixels, so reading from *this
// while building it does no harm. The other in-place versions of this form rely on the same order.
void VImage::crop(const VRect& rect)
{
    *this = inq_sub_image(rect);
}

// Unlike inq_sub_image, this keeps a fractional corner position: the aligned rectangle is moved to
// the origin by a pure translation in the warp, which resamples instead of truncating the edges.
// Type 0 stands for the unaligned rectangle and is refused.
VImage VImage::inq_clip_to_rect(const VRect& rect, int type) const
{
    if (type == 0) {
        report_diagnostic("VImage::inq_clip_to_rect -- makes no sense to clip to the original\n");
        return VImage();
    }
    const VRect aligned = rect.inq_aligned_rect(type);
    const double m[6] = {1.0, 0.0, -aligned.inq_leftmost(), 0.0, 1.0, -aligned.inq_topmost()};
    return warped_affine(m, ceil_extent(aligned.height), ceil_extent(aligned.width));
}

// Like the upright inq_sub_image, but positions outside the image are filled from mirrored pixels
// instead of black. An empty image has nothing to mirror and gives a black result.
VImage VImage::inq_sub_image_reflected(const VRect& rect) const
{
    // Only the size comes from the rounded rectangle; the corner further down is computed from the
    // unrounded one.
    const VRect rounded = rect.inq_rounded();
    const int n_rows = std::max(trunc_int(rounded.height), 0);
    const int n_cols = std::max(trunc_int(rounded.width), 0);
    VImage result = zeros_image(n_rows, n_cols, inq_no_layers());
    const long long rows = inq_no_rows();
    const long long cols = inq_no_cols();
    if (rows == 0 || cols == 0 || result.is_empty())
        return result;
    // The top-left corner with the angle ignored.
    const long long x0 = trunc_int(rect.centre.x - rect.width / 2);
    // Truncated toward zero: a centre at 5 with a height of 5 puts the edge at 2.5, so y0 is 2.
    // The values are 64-bit so that adding a row or column number cannot overflow.
    const long long y0 = trunc_int(rect.centre.y - rect.height / 2);
    // The column mapping is the same for every row and layer, so it is worked out once and then
    // used as a lookup table.
    std::vector<int> source_cols(static_cast<std::size_t>(n_cols));
    for (int c = 0; c < n_cols; ++c)
        source_cols[static_cast<std::size_t>(c)] = detail::mirrored_index(x0 + c, cols);
    for (int l = 0; l < inq_no_layers(); ++l) {
        for (int r = 0; r < n_rows; ++r) {
            // The row is mirrored once per output row; src then points to the start of that source
            // row, and the table picks the columns within it.
            const unsigned char* src = inq_ptr(detail::mirrored_index(y0 + r, rows), 0, l);
            unsigned char* dst = result.inq_ptr(r, 0, l);
            for (int c = 0; c < n_cols; ++c)
                dst[c] = src[source_cols[static_cast<std::size_t>(c)]];
        }
    }
    return result;
}



void VImage::crop_reflected(const VRect& rect)
{
    *this = inq_sub_image_reflected(rect);
}

// Stretches the quadrilateral onto a full width x height image. Negative sizes count as 0, and an
// empty source gives a black image.
VImage VImage::inq_rectified(const VQuad& quad, int width, int height) const
{
    VImage result = zeros_image(std::max(height, 0), std::max(width, 0), inq_no_layers());
    if (result.is_empty() || is_empty())
        return result;
    const cv::Point2f from[4] = {
        {static_cast<float>(quad.inq_point_1().x), static_cast<float>(quad.inq_point_1().y)},
        {static_cast<float>(quad.inq_point_2().x), static_cast<float>(quad.inq_point_2().y)},
        {static_cast<float>(quad.inq_point_3().x), static_cast<float>(quad.inq_point_3().y)},
        {static_cast<float>(quad.inq_point_4().x), static_cast<float>(quad.inq_point_4().y)}};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // The order of the corners matters: points 1 to 4 of the quad go to the top left, top right,
    // bottom right and bottom left of the output. A quad numbered from another corner comes out
    // turned, and one numbered the other way round comes out mirrored.
    const cv::Point2f to[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    // OpenCV returns a 3 x 3 matrix of doubles; as a Matx33d its nine values lie in one plain
    // row-major array, which is handed to the warp.
    const cv::Matx33d homography(cv::getPerspectiveTransform(from, to));
    return VLayerWarp::warp_perspective(*this, homography.val, height, width);
}

// ---- resampling ------------------------------------------------------------------------

VImage VImage::inq_resized(double width, double height) const
{
    const int cols = inq_no_cols();
    const int rows = inq_no_rows();
    // Returning here also keeps the scale factors below from dividing by zero.
    if (cols == 0 || rows == 0)
        return zeros_image(ceil_extent(height), ceil_extent(width), inq_no_layers());
    // The corners of this image's rectangle go onto those of width x height.
    const double m[6] = {width / cols, 0.0, 0.0, 0.0, height / rows, 0.0};
    // The scale uses the exact size while the pixel count is rounded up: 100 columns resized to
    // 49.5 are scaled by 0.495 into 50 output columns.
    return warped_affine(m, ceil_extent(height), ceil_extent(width));
}

void VImage::resize_to(double width, double height)
{
    *this = inq_resized(width, height);
}

// Only the row and column counts of the other array matter; the layer count stays that of this
// image.
VImage VImage::inq_resized(const VArrayBase& like) const
{
    return inq_resized(like.inq_no_cols(), like.inq_no_rows());
}

void VImage::resize_to(const VArrayBase& like)
{
    *this = inq_resized(like);
}

VImage VImage::inq_resized(const VPoint2D& size) const
{
    // Rounding down first makes scale and pixel count agree: a width of 100.7 is treated as
    // exactly 100, where the overload taking doubles would give 101 columns.
    return inq_resized(std::floor(size.x), std::floor(size.y));
}

VImage VImage::inq_scaled(double factor) const
{
    // The product may be fractional: 101 columns scaled by 0.5 ask for a width of 50.5, which
    // gives 51 columns at a scale of exactly 0.5.
    return inq_resized(inq_no_cols() * factor, inq_no_rows() * factor);
}

void VImage::scale(double factor)
{
    // Skipping a factor of 1 saves a resampling pass that has nothing to change.
    if (factor != 1.0)
        *this = inq_scaled(factor);
}

VImage VImage::inq_scaled_to_height(double height) const
{
    // One factor serves both directions, so the proportions are kept: 200 columns x 100 rows
    // brought to a height of 50 become 100 x 50.
    return inq_scaled(height / inq_no_rows());
}

void VImage::scale_to_height(double height)
{
    *this = inq_scaled_to_height(height);
}

VImage VImage::inq_scaled_to_size(double size) const
{
    // The longer side gets the requested size: 640 x 480 with size 320 is scaled by 0.5 to 320 x
    // 240.
    return inq_scaled(size / std::max(inq_no_cols(), inq_no_rows()));
}

void VImage::scale_to_size(double size)
{
    *this = inq_scaled_to_size(size);
}

VImage VImage::inq_resized_cv(double width, double height) const
{
    // The size is rounded down here, not up as in inq_resized, so 50.5 gives 50 columns. Zero,
    // negative, NaN and very large sizes become 0 before the cast, and resample_into then has
    // nothing to do.
    const int cols = width > 0 && width < 1.0e9 ? static_cast<int>(width) : 0;
    const int rows = height > 0 && height < 1.0e9 ? static_cast<int>(height) : 0;
    VImage result = zeros_image(rows, cols, inq_no_layers());
    resample_into(result);
    return result;
}

VImage VImage::inq_scaled_cv(double factor) const
{
    return inq_resized_cv(inq_no_cols() * factor, inq_no_rows() * factor);
}

// Stretches this image to whatever size out already has, writing into its pixels. Extra layers in
// out keep their contents, and on an error or an empty image out is not touched.
void VImage::resample_into(VImage& out) const
{
    if (out.inq_no_layers() < inq_no_layers()) {
        report_diagnostic("VImage::resample_into -- the output has fewer layers than this image\n");
        return;
    }
    // OpenCV refuses empty sources and targets; there is nothing to resample.
    if (is_empty() || out.inq_no_rows() == 0 || out.inq_no_cols() == 0)
        return;
    const std::vector<cv::Mat> source = inq_layer_mats();
    // These matrices are views of the pixels of out. Because cv::resize is given a target that
    // already has the right size and type, it writes into that memory instead of allocating its
    // own; a different size would leave out unwritten.
    std::vector<cv::Mat> target = out.inq_layer_mats();
    for (std::size_t l = 0; l < source.size(); ++l)
        cv::resize(source[l], target[l], target[l].size(), 0.0, 0.0, cv::INTER_LINEAR);
}

// Nearest-neighbour resizing only copies existing values and never blends them, which matters for
// images whose bytes are labels rather than brightness.
VImage VImage::inq_resized_nearest(int width, int height) const
{
    VImage result = zeros_image(std::max(height, 0), std::max(width, 0), inq_no_layers());
    if (is_empty() || result.is_empty())
        return result;
    const std::vector<cv::Mat> source = inq_layer_mats();
    std::vector<cv::Mat> target = result.inq_layer_mats();
    for (std::size_t l = 0; l < source.size(); ++l)
        cv::resize(source[l], target[l], target[l].size(), 0.0, 0.0, cv::INTER_NEAREST);
    return result;
}

void VImage::resize_nearest(int width, int height)
{
    *this = inq_resized_nearest(width, height);
}

// ---- rotation ----------------------------------------------------------------------------

VImage VImage::inq_rotated(double angle, int type) const
{
    // With type 0 the result keeps this image's size and the turned corners are cut off. For other
    // types the rotated outline is passed to inq_aligned_rect, and the result takes its size and
    // position.
    const double cx = inq_no_cols() / 2.0;
    const double cy = inq_no_rows() / 2.0;
    const VRect own(VPoint2D(cx, cy), inq_no_cols(), inq_no_rows(), 0.0);
    const VRect target = type == 0 ? own : VRect(own.centre, own.width, own.height, angle).inq_aligned_rect(type);
    // p -> R(angle) (p - c) + c, then into the target's own coordinates.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double left = target.inq_leftmost();
    const double top = target.inq_topmost();
    // Since y points down, a positive angle turns the picture clockwise, which agrees with
    // rotate_degrees. Subtracting left and top moves the target's corner to the origin; without it
    // a target larger than the image would be shifted and cut.
    const double m[6] = {c, -s, cx - (c * cx - s * cy) - left, s, c, cy - (s * cx + c * cy) - top};
    return warped_affine(m, ceil_extent(target.height), ceil_extent(target.width));
}


void VImage::rotate(double angle, int type)
{
    *this = inq_rotated(angle, type);
}

// Exact quarter and half turns go through cv::rotate, which only moves pixels; other angles are
// resampled by rotate() with type 1.
void VImage::rotate_degrees(double degrees)
{
    // Catches NaN, infinite and very large angles, for which the cast to int below would be
    // undefined.
    if (!(std::fabs(degrees) < 2147483647.0)) {
        rotate(degrees * 0.017453292519943295, 1);
        return;
    }
    // The whole degrees alone choose the path: 90.6 becomes 90 and takes the exact turn, 0.9
    // becomes 0 and leaves the image as it is, while 45.5 goes on to rotate() with its fraction
    // intact.
    const int t = static_cast<int>(degrees);
    if (t == 0)
        return;
    int code = -1;
    if (t == 90 || t == -270)
        code = cv::ROTATE_90_CLOCKWISE;
    else if (t == 270 || t == -90)
        code = cv::ROTATE_90_COUNTERCLOCKWISE;
    else if (t == 180 || t == -180)
        code = cv::ROTATE_180;
    if (code < 0) {
        rotate(degrees * 0.017453292519943295, 1);
        return;
    }
    if (is_empty())
        return;
    // Quarter turns exchange rows and columns. The result must already have the turned size,
    // because cv::rotate would otherwise allocate a new matrix and the pixels would never reach
    // it.
    const bool swap = code != cv::ROTATE_180;
    VImage result = zeros_image(swap ? inq_no_cols() : inq_no_rows(), swap ? inq_no_rows() : inq_no_cols(),
                                inq_no_layers());
    const std::vector<cv::Mat> source = inq_layer_mats();
    std::vector<cv::Mat> target = result.inq_layer_mats();
    for (std::size_t l = 0; l < source.size(); ++l)
        cv::rotate(source[l], target[l], code);
    // The result replaces this image as a whole, so the colour format has to be carried over by
    // hand.
    result.colour_format = colour_format;
    *this = std::move(result);
}

VImage VImage::inq_rotated_degrees(double degrees) const
{
    VImage result(*this);
    result.rotate_degrees(degrees);
    return result;
}

// ---- padding and concatenation -----------------------------------------------------------

VImage VImage::inq_padded_cols(int cols, unsigned char value) const
{
    // The number is the total wanted, not the amount to add; an image already that wide is
    // returned as a copy and never cut.
    if (inq_no_cols() >= cols)
        return *this;
    VImage result = ones_image(inq_no_rows(), cols, inq_no_layers()) * static_cast<double>(value);
    // The old pixels go to the left edge and the new columns lie to their right. The last indices
    // are inclusive, hence the - 1; an empty image has none, so the fill alone is its result.
    if (!is_empty())
        result.set_sub_array(0, inq_no_rows() - 1, 0, inq_no_cols() - 1, *this);
    return result;
}

void VImage::pad_cols(int cols, unsigned char value)
{
    *this = inq_padded_cols(cols, value);
}

VImage VImage::inq_padded_rows(int rows, unsigned char value) const
{
    if (inq_no_rows() >= rows)
        return *this;
    // Same scheme as inq_padded_cols, with the old pixels at the top and the added rows below
    // them.
    VImage result = ones_image(rows, inq_no_cols(), inq_no_layers()) * static_cast<double>(value);
    if (!is_empty())
        result.set_sub_array(0, inq_no_rows() - 1, 0, inq_no_cols() - 1, *this);
    return result;
}

void VImage::pad_rows(int rows, unsigned char value)
{
    *this = inq_padded_rows(rows, value);
}

VImage VImage::inq_concat_below(const VArrayBase& other) const
{
    VImage result;
    VArrayBinaryFunctions<unsigned char>::concat_below(*this, other, result);
    return result;
}

void VImage::concat_below(const VArrayBase& other)
{
    *this = inq_concat_below(other);
}

// Putting other above this image is the same as putting this image below other, so the roles are
// simply exchanged. The parameter is a VImage because the call is made on it.
VImage VImage::inq_concat_above(VImage other) const
{
    return other.inq_concat_below(*this);
}

void VImage::concat_above(const VArrayBase& other)
{
    *this = inq_concat_above(VImage(other));
}

VImage VImage::inq_concat_right(const VArrayBase& other) const
{
    VImage result;
    VArrayBinaryFunctions<unsigned char>::concat_right(*this, other, result);
    return result;
}

void VImage::concat_right(const VArrayBase& other)
{
    *this = inq_concat_right(other);
}

// Mirrors inq_concat_above: other comes first and this image is joined to its right.
VImage VImage::inq_concat_left(VImage other) const
{
    return other.inq_concat_right(*this);
}

void VImage::concat_left(const VArrayBase& other)
{
    *this = inq_concat_left(VImage(other));
}

VImage VImage::inq_concat_layers(const VImage& other) const
{
    VImage result;
    VArrayBinaryFunctions<unsigned char>::concat_layers(*this, other, result);
    return result;
}

void VImage::concat_layers(const VImage& other)
{
    *this = inq_concat_layers(other);
}

// ---- extraction ------------------------------------------------------------------------------

VImage VImage::inq_row(int row) const
{
    // The output argument comes before the index here and in inq_col and inq_layer, but last in
    // the calls that take a range or a mask.
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_row(*this, result, row);
    return result;
}

VImage VImage::inq_col(int col) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_col(*this, result, col);
    return result;
}

VImage VImage::inq_rows(int first, int last) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_rows(*this, first, last, result);
    return result;
}

VImage VImage::inq_cols(int first, int last) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_cols(*this, first, last, result);
    return result;
}

// Chooses rows through an array instead of a first and last index; what its elements mean is
// settled by VArrayShapeFunctions.
VImage VImage::inq_rows(const VArrayBase& mask) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_rows(*this, mask, result);
    return result;
}

VImage VImage::inq_cols(const VArrayBase& mask) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_cols(*this, mask, result);
    return result;
}

VImage VImage::inq_layer(int layer) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_layer(*this, result, layer);
    return result;
}

VImage VImage::inq_layers(int first, int last) const
{
    VImage result;
    VArrayShapeFunctions<unsigned char>::inq_layers(*this, first, last, result);
    return result;
}

// Compares the three counts only; neither pixels nor colour_format play a part.
bool VImage::inq_same_dims(const VImage& other) const
{
    return inq_no_cols() == other.inq_no_cols() && inq_no_rows() == other.inq_no_rows() &&
           inq_no_layers() == other.inq_no_layers();
}

// ---- writing into regions ------------------------------------------------------------------------

bool VImage::set_sub_array(int row_first, int row_last, int col_first, int col_last, const VImage& src)
{
    // The far ends are checked against the image as unsigned numbers; the
    // near ends must not be negative either, or the copy would start before
    // the buffer.
    if (static_cast<unsigned>(row_last) > static_cast<unsigned>(inq_no_rows() - 1) ||
        static_cast<unsigned>(col_last) > static_cast<unsigned>(inq_no_cols() - 1) || row_first < 0 ||
        col_first < 0) {
        report_diagnostic("VImage::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    const int n_rows = row_last - row_first + 1;
    const int n_cols = col_last - col_first + 1;
    // The source must match the region exactly, as nothing is stretched or repeated: rows 2 to 4
    // need a source of three rows. A range reversed by two or more gives a negative count, which
    // no source can match.
    if (src.inq_no_rows() != n_rows || src.inq_no_cols() != n_cols || src.inq_no_layers() != inq_no_layers()) {
        report_diagnostic("VImage::set_sub_array -- input must be vector with same number of layers as array or "
                          "matrix the same size as missing region\n");
        return false;
    }
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = 0; r < n_rows; ++r)
            std::memcpy(inq_ptr(row_first + r, col_first, l), src.inq_ptr(r, 0, l), static_cast<std::size_t>(n_cols));
    return true;
}

// The far edges of the rectangle are exclusive and the integer overload takes inclusive ends,
// hence the - 1: top 2 and bottom 5 write rows 2 to 4. Nothing is clipped, so a rectangle reaching
// outside the image is refused as a whole.
bool VImage::set_sub_array(const VRect& rect, const VImage& src)
{
    if (rect.angle != 0.0) {
        report_diagnostic("VImage::set_sub_array -- rectangle is not axis aligned\n");
        return false;
    }
    return set_sub_array(trunc_int(rect.inq_topmost()), trunc_int(rect.inq_bottommost()) - 1,
                         trunc_int(rect.inq_leftmost()), trunc_int(rect.inq_rightmost()) - 1, src);
}

bool VImage::set_sub_array(int row_first, int row_last, int col_first, int col_last, unsigned char value)
{
    // An empty range is an error in this overload, whereas the colour overload accepts one.
    // Checking it first also guarantees that the byte count passed to memset is at least 1.
    if (row_last < row_first || col_last < col_first) {
        report_diagnostic("VImage::set_sub_array - range of arguments is zero\n");
        return false;
    }
    if (static_cast<unsigned>(row_last) > static_cast<unsigned>(inq_no_rows() - 1) ||
        static_cast<unsigned>(col_last) > static_cast<unsigned>(inq_no_cols() - 1) || row_first < 0 ||
        col_first < 0) {
        report_diagnostic("VImage::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = row_first; r <= row_last; ++r)
            std::memset(inq_ptr(r, col_first, l), value, static_cast<std::size_t>(col_last - col_first + 1));
    return true;
}

bool VImage::set_sub_array(int row_first, int row_last, int col_first, int col_last, int r, int g, int b)
{
    return set_sub_array(row_first, row_last, col_first, col_last, VColorRGB(r, g, b));
}

bool VImage::set_sub_array(int row_first, int row_last, int col_first, int col_last, const VColorRGB& colour)
{
    if (static_cast<unsigned>(row_last) > static_cast<unsigned>(inq_no_rows() - 1) ||
        static_cast<unsigned>(col_last) > static_cast<unsigned>(inq_no_cols() - 1) || row_first < 0 ||
        col_first < 0) {
        report_diagnostic("VImage::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    if (inq_no_layers() != 3) {
        report_diagnostic("VImage::set_sub_array -- input array must have three layers\n");
        return false;
    }
    // An empty range counts as success, but only after its far ends have passed the bounds check.
    // Going on would be wrong for columns reversed by two or more, whose negative count would
    // become a huge size in memset.
    if (row_last < row_first || col_last < col_first)
        return true;
    for (int l = 0; l < 3; ++l)
        for (int r = row_first; r <= row_last; ++r)
            std::memset(inq_ptr(r, col_first, l), colour.inq_channel(l),
                        static_cast<std::size_t>(col_last - col_first + 1));
    return true;
}

// Fills the part of the rectangle that lies on the image. Reaching outside is no error here, in
// contrast to the integer overloads, and a rectangle that covers nothing still returns true.
bool VImage::set_sub_array(const VRect& rect, unsigned char value)
{
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    if (rect.angle != 0.0) {
        // A rotated rectangle is described by its top-left corner and the two edges leaving it,
        // and every pixel of the image is tested against these.
        const VPoint2D tl = rect.inq_top_left();
        double inverse[4];
        if (!invert_columns(rect.inq_top_right() - tl, rect.inq_bottom_left() - tl, inverse))
            return true;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                const double dx = j - tl.x;
                const double dy = i - tl.y;
                const double u = inverse[0] * dx + inverse[1] * dy;
                const double v = inverse[2] * dx + inverse[3] * dy;
                // The pixel is inside when both fractions lie between 0 and 1, edges included. For
                // edges (3, 4) and (-4, 3) the offset (1, 2) gives u = 11/25 and v = 2/25 and is
                // painted; the offset (1, 0) gives v = -4/25 and is not.
                if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
                    for (int l = 0; l < inq_no_layers(); ++l)
                        data[offset(i, j, l)] = value;
            }
        }
        return true;
    }
    // Inclusive bounds, clipped to the image; a NaN bound selects nothing.
    const double top = std::max(rect.inq_topmost(), 0.0);
    // The limit is the last row, not the row count, because the bottom edge is painted too: top 2
    // and bottom 5 fill rows 2 to 5, four rows, where copying with the same rectangle takes three.
    const double bottom = std::min(static_cast<double>(rows - 1), rect.inq_bottommost());
    const double left = std::max(rect.inq_leftmost(), 0.0);
    const double right = std::min(static_cast<double>(cols - 1), rect.inq_rightmost());
    if (!(top <= bottom && left <= right))
        return true;
    // The bounds are already clamped to the image, so these casts fit in int, and as none is
    // negative they round down.
    const int r0 = static_cast<int>(top);
    const int r1 = static_cast<int>(bottom);
    const int c0 = static_cast<int>(left);
    const int c1 = static_cast<int>(right);
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = r0; r <= r1; ++r)
            std::memset(inq_ptr(r, c0, l), value, static_cast<std::size_t>(c1 - c0 + 1));
    return true;
}

bool VImage::set_layer(int layer, const VImage& src)
{
    // The unsigned comparison also refuses negative layer numbers. The source must be a single
    // layer of equal size, because a whole plane is copied in one block.
    if (static_cast<unsigned>(layer) >= static_cast<unsigned>(inq_no_layers()) || src.inq_no_layers() != 1 ||
        !same_rows_cols(*this, src)) {
        report_diagnostic("VImage::set_layer -- the input arguments are invalid\n");
        return false;
    }
    if (plane() > 0)
        std::memcpy(inq_ptr(0, 0, layer), src.data.get(), plane());
    return true;
}

bool VImage::set_layer(int layer, unsigned char value)
{
    if (static_cast<unsigned>(layer) >= static_cast<unsigned>(inq_no_layers())) {
        report_diagnostic("VImage::set_layer -- the input argument n_layer is invalid\n");
        return false;
    }
    if (plane() > 0)
        std::memset(inq_ptr(0, 0, layer), value, plane());
    return true;
}

namespace {

// Paints rows first..last (inclusive) and columns first_col..last_col of
// layers 0, 1, 2 with the colour.
void paint(VImage& image, int first, int last, int first_col, int last_col, const VColorRGB& colour)
{
    // Does no checks itself: callers must make sure that there are three layers and that the range
    // lies in the image. A range whose end is before its start paints nothing, and the boundary
    // setters count on this for n = 0.
    for (int l = 0; l < 3; ++l)
        for (int r = first; r <= last; ++r)
            for (int c = first_col; c <= last_col; ++c)
                image.set(r, c, l, static_cast<unsigned char>(colour.inq_channel(l)));
}

} // namespace

bool VImage::set_top_boundary(int n, const VColorRGB& colour)
{
    if (n > inq_no_rows()) {
        report_diagnostic("VImage::set_top_boundary -- image not large enough\n");
        return false;
    }
    if (!is_three_layer()) {
        report_diagnostic("VImage::set_top_boundary -- image must be 3 channel color\n");
        return false;
    }
    // With n of zero or less the last row is negative, so nothing is painted and the call still
    // succeeds.
    paint(*this, 0, n - 1, 0, inq_no_cols() - 1, colour);
    return true;
}

bool VImage::set_bottom_boundary(int n, const VColorRGB& colour)
{
    if (n > inq_no_rows()) {
        report_diagnostic("VImage::set_bottom_boundary -- image not large enough\n");
        return false;
    }
    if (!is_three_layer()) {
        report_diagnostic("VImage::set_bottom_boundary -- image must be 3 channel color\n");
        return false;
    }
    // For 10 rows and n = 3 this paints rows 7 to 9. With n = 0 the first row is 10, past the last
    // one, and nothing is painted.
    paint(*this, inq_no_rows() - std::max(n, 0), inq_no_rows() - 1, 0, inq_no_cols() - 1, colour);
    return true;
}

bool VImage::set_left_boundary(int n, const VColorRGB& colour)
{
    if (n > inq_no_cols()) {
        report_diagnostic("VImage::set_left_boundary -- image not large enough\n");
        return false;
    }
    if (!is_three_layer()) {
        report_diagnostic("VImage::set_left_boundary -- image must be 3 channel color\n");
        return false;
    }
    // The band covers the full height, so after a top or bottom band the corners take the colour
    // of whichever call came last.
    paint(*this, 0, inq_no_rows() - 1, 0, n - 1, colour);
    return true;
}

bool VImage::set_right_boundary(int n, const VColorRGB& colour)
{
    if (n > inq_no_cols()) {
        report_diagnostic("VImage::set_right_boundary -- image not large enough\n");
        return false;
    }
    if (!is_three_layer()) {
        report_diagnostic("VImage::set_right_boundary -- image must be 3 channel color\n");
        return false;
    }
    // The band is counted back from the right edge: 8 columns and n = 2 give columns 6 and 7.
    paint(*this, 0, inq_no_rows() - 1, inq_no_cols() - std::max(n, 0), inq_no_cols() - 1, colour);
    return true;
}

bool VImage::set_boundary(int n, const VColorRGB& colour)
{
    if (n > inq_no_rows() || n > inq_no_cols()) {
        report_diagnostic("VImage::set_boundary -- image not large enough\n");
        return false;
    }
    if (!is_three_layer()) {
        report_diagnostic("VImage::set_boundary -- image must be 3 channel color\n");
        return false;
    }
    if (n <= 0)
        return true;
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    // The top and bottom bands take the corners, and the side bands fill only the rows between
    // them. For 10 rows and n = 2 these are rows 0-1, 8-9 and 2-7. With n = 6 the first two bands
    // overlap and cover everything, and the side range 6 to 3 is empty.
    paint(*this, 0, n - 1, 0, cols - 1, colour);
    paint(*this, rows - n, rows - 1, 0, cols - 1, colour);
    paint(*this, n, rows - n - 1, 0, n - 1, colour);
    paint(*this, n, rows - n - 1, cols - n, cols - 1, colour);
    return true;
}

// The border overwrites the outermost pixels of a copy in all layers, so the size does not grow.
VImage VImage::inq_with_border(unsigned char value) const
{
    VImage result(*this);
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    if (rows == 0 || cols == 0)
        return result;
    for (int l = 0; l < inq_no_layers(); ++l) {
        std::memset(result.inq_ptr(0, 0, l), value, static_cast<std::size_t>(cols));
        std::memset(result.inq_ptr(rows - 1, 0, l), value, static_cast<std::size_t>(cols));
        // The first and last rows are already done. An image of one or two rows has no rows in
        // between and skips this loop.
        for (int r = 1; r < rows - 1; ++r) {
            result.set(r, 0, l, value);
            result.set(r, cols - 1, l, value);
        }
    }
    return result;
}

VImage VImage::inq_with_inserted_image(const VRect& rect, const VArrayBase& picture) const
{
    // The picture is converted to a byte image first, and the combined result comes back as a new
    // image.
    return VWarpImage::insert_quad_into_image(*this, rect, VImage(picture));
}

void VImage::insert_image(const VRect& rect, const VArrayBase& picture)
{
    *this = inq_with_inserted_image(rect, picture);
}

// ---- colours under regions and the clock image --------------------------------------------------

std::vector<VColorRGB> VImage::inq_colours(const VCircle& circle) const
{
    std::vector<VColorRGB> colours;
    // A colour needs three layers; with fewer the list is simply empty and nothing is reported.
    if (inq_no_layers() < 3)
        return colours;
    const VArrayInt indices = circle.inq_pixel_indices(inq_no_rows(), inq_no_cols());
    const int n = static_cast<int>(plane());
    for (int k = 0; k < indices.inq_no_elements(); ++k) {
        const int i = *indices.inq_ptr(k);
        // The indices count pixels within one plane, so those outside 0 to n - 1 are dropped
        // before they are used to read a colour.
        if (i >= 0 && i < n)
            colours.push_back(inq_colour(i));
    }
    return colours;
}

std::vector<VColorRGB> VImage::inq_colours(const VRect& rect) const
{
    // An empty label image switches the filter off, so the label 0 passed here has no effect.
    return inq_colours(rect, VImage(), 0);
}

std::vector<VColorRGB> VImage::inq_colours(const VRect& rect, const VImage& labels, unsigned char label) const
{
    std::vector<VColorRGB> colours;
    const bool use_labels = !labels.is_empty();
    // When labels are used there must be at least one for every pixel of this image, otherwise no
    // colours are returned.
    if (inq_no_layers() < 3 || (use_labels && labels.inq_no_elements() < static_cast<int>(plane())))
        return colours;
    const double top = std::max(rect.inq_topmost(), 0.0);
    // The limit is the row count itself because the far edge is exclusive here: top 2 and bottom 5
    // read rows 2 to 4. Only the rectangle's extremes are used; its angle is not looked at.
    const double bottom = std::min(static_cast<double>(inq_no_rows()), rect.inq_bottommost());
    const double left = std::max(rect.inq_leftmost(), 0.0);
    const double right = std::min(static_cast<double>(inq_no_cols()), rect.inq_rightmost());
    // A rectangle that misses the image (or NaN extremes) gives no pixels.
    if (!(top < bottom && left < right))
        return colours;
    const int r0 = static_cast<int>(top);
    const int r1 = static_cast<int>(bottom);
    const int c0 = static_cast<int>(left);
    const int c1 = static_cast<int>(right);
    // This is the largest possible number of colours; a label filter may leave fewer.
    colours.reserve(static_cast<std::size_t>(std::max(r1 - r0, 0)) * static_cast<std::size_t>(std::max(c1 - c0, 0)));
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            if (!use_labels || labels.inq(r, c) == label)
                colours.push_back(inq_colour(r, c));
    return colours;
}

// Gives each pixel its direction from the centre of the rectangle as a clock reading in tenths of
// an hour. Directions are measured in the rectangle's own frame, so its rotation and proportions
// are taken out, and pixels outside the rectangle get a reading too. A degenerate rectangle gives
// an all-zero image.
VImage VImage::clock_image(int rows, int cols, const VRect& rect)
{
    VImage result = zeros_image(rows, cols, 1);
    const VPoint2D tl = rect.inq_top_left();
    double inverse[4];
    if (!invert_columns(rect.inq_top_right() - tl, rect.inq_bottom_left() - tl, inverse))
        return result;
    // Single precision, as the clock readings have always been computed.
    const float m00 = static_cast<float>(inverse[0]);
    const float m01 = static_cast<float>(inverse[1]);
    const float m10 = static_cast<float>(inverse[2]);
    const float m11 = static_cast<float>(inverse[3]);
    const float x0 = static_cast<float>(tl.x);
    const float y0 = static_cast<float>(tl.y);
    for (int i = 0; i < result.inq_no_rows(); ++i) {
        for (int j = 0; j < result.inq_no_cols(); ++j) {
            const float dx = static_cast<float>(j) - x0;
            const float dy = static_cast<float>(i) - y0;
            // u and v run from 0 to 1 across the rectangle, so its centre is at (0.5, 0.5).
            const float u = m00 * dx + m01 * dy;
            const float v = m10 * dx + m11 * dy;
            // The factor spreads half a turn over 6 hours, and adding 3 puts 12 o'clock at the
            // top. Straight right is angle 0 and reads 3, stored as 30. The top-left corner is at
            // minus three eighths of a turn, so -4.5 + 3 gives -1.5, which is lifted by 12 to
            // 10.5.
            float a = std::atan2(v - 0.5f, u - 0.5f) * 1.9098593f + 3.0f;
            if (a < 0.0f)
                a += 12.0f;
            // Adding 12 to a tiny negative value can round to exactly 12, which is the same
            // direction as 0. NaN also ends up as 0, so the cast below always gets a value that
            // fits in a byte.
            if (!(a >= 0.0f && a < 12.0f))
                a = 0.0f;
            result.set(i, j, static_cast<unsigned char>(static_cast<int>(a * 10.0f)));
        }
    }
    return result;
}

// Only the row and column counts of the array are used, not its contents or layers.
VImage VImage::clock_image(const VArrayBase& like, const VRect& rect)
{
    return clock_image(like.inq_no_rows(), like.inq_no_cols(), rect);
}

} // namespace OrvixVisionLib
