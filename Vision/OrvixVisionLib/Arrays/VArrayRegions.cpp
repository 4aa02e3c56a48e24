// The double array as a picture: regions cut, read and written through rectangles and
// quads, resampling, rotation and letterboxing through the plane transforms, quarter
// turns, grey conversion and the bounding rectangle of the non-zero pixels.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace OrvixVisionLib {

namespace {

// A coordinate truncated towards zero and held inside the int range (NaN gives
// INT_MIN), so that any rectangle maps to indices the checks can refuse.
int truncated_index(double v)
{
    // The test is written negated so that NaN, which fails every comparison, lands here too. Both
    // ends are tested before the cast because converting a double outside the int range is
    // undefined.
    if (!(v > static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

// A whole-number extent between two truncated edges, never negative.
int extent(int first, int past)
{
    // The subtraction runs in long long since edges at INT_MIN and INT_MAX lie further apart than
    // an int can count. Edges 2 and 7 give 5, while 7 and 2 give -5, which is clamped to 0.
    return static_cast<int>(std::clamp(static_cast<long long>(past) - first, 0LL, static_cast<long long>(INT_MAX)));
}

// Whether an array of these extents can be held (its element count fits an int).
bool holdable(int rows, int cols, int layers)
{
    return static_cast<long long>(rows) * cols * layers <= INT_MAX;
}

VArray grey_of(const VArray& a, bool standard_weights)
{
    VArray grey;
    VArrayUnaryFunctions<double>::rgb_to_gray(a, grey, standard_weights);
    return grey;
}

} // namespace

// Copies a window whose samples beyond the border come from mirrored_index, so the result has the
// full requested size even where the window leaves the array. Only the rounded size and the
// top-left corner of rect are used; its angle is not tested here.
VArray VArray::inq_sub_array_mirrored(const VRect& rect) const
{
    const int rows = inq_no_rows(), cols = inq_no_cols(), layers = inq_no_layers();
    if (len == 0 || rows <= 0 || cols <= 0)
        return VArray();
    const VRect size = rect.inq_rounded();
    const int out_rows = std::max(truncated_index(size.height), 0);
    const int out_cols = std::max(truncated_index(size.width), 0);
    const VPoint2D corner = rect.inq_top_left();
    // Held as long long so that adding an offset to a corner near INT_MAX cannot overflow before
    // mirrored_index folds it back.
    const long long y0 = truncated_index(corner.y), x0 = truncated_index(corner.x);
    if (!holdable(out_rows, out_cols, layers)) {
        report_diagnostic("VArray::inq_sub_array_mirrored -- the region is too large\n");
        return VArray();
    }
    VArray result(out_rows, out_cols, layers);
    // The column mapping is the same for each row and layer, so it is worked out once instead of
    // once per pixel.
    std::vector<int> source_cols(static_cast<std::size_t>(out_cols));
    for (int j = 0; j < out_cols; ++j)
        source_cols[static_cast<std::size_t>(j)] = detail::mirrored_index(x0 + j, cols);
    for (int l = 0; l < layers; ++l)
        for (int i = 0; i < out_rows; ++i) {
            const int r = detail::mirrored_index(y0 + i, rows);
            for (int j = 0; j < out_cols; ++j)
                result(i, j, l) = (*this)(r, source_cols[static_cast<std::size_t>(j)], l);
        }
    return result;
}

void VArray::sub_array_mirrored(const VRect& rect)
{
    *this = inq_sub_array_mirrored(rect);
}

bool VArray::set_sub_array(const VRect& rect, const VArrayBase& block)
{
    if (rect.angle != 0.0) {
        report_diagnostic("VArray::set_sub_array -- rectangle is not axis aligned\n");
        return false;
    }
    // Half-open extents; the block form checks the indices.
    const auto last = [](double edge) {
        // The last index is one before the far edge, so edges 2.0 and 5.0 write indices 2 to 4.
        // INT_MIN is passed through because subtracting 1 from it would overflow; the block form
        // then refuses it as negative.
        const int e = truncated_index(edge);
        return e == INT_MIN ? INT_MIN : e - 1;
    };
    return set_sub_array(truncated_index(rect.inq_topmost()), last(rect.inq_bottommost()),
                         truncated_index(rect.inq_leftmost()), last(rect.inq_rightmost()), block);
}

VArray VArray::inq_clip_to_rect(const VRect& rect, int type) const
{
    if (type == 0) {
        report_diagnostic("VArray::inq_clip_to_rect -- makes no sense to clip to the original\n");
        return VArray();
    }
    return VTransform2DEuc().apply(*this, rect.inq_aligned_rect(type));
}

VArray VArray::inq_sub_image(const VRect& rect) const
{
    if (rect.angle != 0.0) {
        // The rotated region straightened into an upright rectangle at the origin.
        const VRect upright(rect.width, rect.height);
        VTransform2DEuc straighten;
        straighten.compute(rect, upright);
        return straighten.apply(*this, upright);
    }
    const int left = truncated_index(rect.inq_leftmost()), right = truncated_index(rect.inq_rightmost());
    const int top = truncated_index(rect.inq_topmost()), bottom = truncated_index(rect.inq_bottommost());
    const int rows = extent(top, bottom), cols = extent(left, right), layers = inq_no_layers();
    if (!holdable(rows, cols, layers)) {
        report_diagnostic("VArray::inq_sub_image -- the region is too large\n");
        return VArray();
    }
    VArray result(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int i = 0; i < rows; ++i) {
            const long long r = static_cast<long long>(top) + i;
            // Rows and columns outside the source are skipped rather than refused, so the region
            // keeps its requested size and those pixels hold whatever the constructor put there.
            if (r < 0 || r >= inq_no_rows())
                continue;
            for (int j = 0; j < cols; ++j) {
                const long long c = static_cast<long long>(left) + j;
                if (c >= 0 && c < inq_no_cols())
                    result(i, j, l) = (*this)(static_cast<int>(r), static_cast<int>(c), l);
            }
        }
    return result;
}

VArray VArray::inq_sub_image(const VQuad& quad, int width, int height) const
{
    const VQuad upright(VPoint2D(0, 0), VPoint2D(width, 0), VPoint2D(width, height), VPoint2D(0, height));
    return VTransform2DProj(quad, upright).apply(*this, VRect(width, height));
}

VArray VArray::inq_resize(double scale) const
{
    // A scale of exactly 1 returns a plain copy and so skips resampling.
    if (scale == 1.0)
        return *this;
    // The products are doubles, which selects the overload that fits the picture to a width and a
    // height.
    return inq_resize(inq_no_cols() * scale, inq_no_rows() * scale);
}

void VArray::resize(double scale)
{
    if (scale != 1.0)
        *this = inq_resize(scale);
}

VArray VArray::inq_resize(double width, double height) const
{
    const VRect target(width, height);
    VTransform2DAff fit;
    fit.compute(VRect(*this), target);
    return fit.apply(*this, target);
}

void VArray::resize(double width, double height)
{
    *this = inq_resize(width, height);
}

VArray VArray::inq_resize(int width, int height, VColorRGB colour) const
{
    if (!is_three_layer() && !is_2d()) {
        report_diagnostic("VArray::inq_resize -- the input array is not an image");
        return VArray();
    }
    // Three layers are assumed even for a one-layer picture, so both kinds meet the same size
    // limit.
    if (width <= 0 || height <= 0 || !holdable(height, width, 3)) {
        report_diagnostic("VArray::inq_resize -- the output size is not usable\n");
        return VArray();
    }
    VArray background;
    if (is_three_layer()) {
        background = rgb_array(height, width, colour);
    } else {
        background = VArray(height, width);
        // Only channel 0 of colour counts for a one-layer picture; the other channels are ignored.
        background += static_cast<double>(colour.inq_channel(0));
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (len == 0)
        return background;
    // The picture scaled to fill one side and centred along the other.
    const bool full_width = static_cast<double>(cols) / rows >= static_cast<double>(width) / height;
    VArray scaled = inq_resize(full_width ? static_cast<double>(width) / cols : static_cast<double>(height) / rows);
    // The scaled extents are rounded up, so they may pass the background by a pixel:
    // the picture is then cut to the background.
    if (scaled.inq_no_rows() > height || scaled.inq_no_cols() > width)
        scaled = scaled.inq_sub_array(0, std::min(scaled.inq_no_rows(), height) - 1, 0,
                                      std::min(scaled.inq_no_cols(), width) - 1, 0, scaled.inq_no_layers() - 1);
    const int s_rows = scaled.inq_no_rows(), s_cols = scaled.inq_no_cols();
    if (s_rows == 0 || s_cols == 0)
        return background;
    // Integer division puts an odd spare row or column after the picture: 51 rows in a height of
    // 100 leave 24 above and 25 below.
    const int r0 = full_width ? (height - s_rows) / 2 : 0;
    const int c0 = full_width ? 0 : (width - s_cols) / 2;
    background.set_sub_array(r0, r0 + s_rows - 1, c0, c0 + s_cols - 1, scaled);
    return background;
}

void VArray::resize(int width, int height, VColorRGB colour)
{
    *this = inq_resize(width, height, colour);
}

// Turns about the picture's centre by an angle in radians. Type 0 keeps the original frame, so
// corners that swing outside it are lost; other types take the output frame from the rotated
// rectangle.
VArray VArray::inq_rotate(double angle, int type) const
{
    VTransform2DEuc rotation;
    rotation.set_rotation_about(VPoint2D(inq_no_cols() * 0.5, inq_no_rows() * 0.5), angle);
    const VRect own(*this);
    return rotation.apply(*this, type == 0 ? own : (rotation * own).inq_aligned_rect(type));
}

void VArray::rotate(double angle, int type)
{
    *this = inq_rotate(angle, type);
}

VArray VArray::inq_rotate_degrees(double degrees) const
{
    // Only whole quarter values turn exactly; a fraction of a degree is a real rotation.
    const int d = truncated_index(degrees);
    // Comparing degrees with its truncated value rejects fractions: 90.5 truncates to 90 but does
    // not equal it. NaN truncates to INT_MIN and fails the same test.
    const bool quarter =
        degrees == d && (d == 0 || d == 90 || d == 180 || d == -180 || d == 270 || d == -90);
    if (!quarter)
        return inq_rotate(degrees * std::numbers::pi / 180.0, 1);
    if (d == 0 || len == 0)
        return *this;
    // Every layer turned as a double plane, so the values stay exact.
    const int rows = inq_no_rows(), cols = inq_no_cols(), layers = inq_no_layers();
    const bool half = d == 180 || d == -180;
    // A quarter turn swaps the extents, so a 2 x 3 array becomes 3 x 2, while a half turn keeps
    // them.
    VArray result(half ? rows : cols, half ? cols : rows, layers);
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    for (int l = 0; l < layers; ++l) {
        // The Mat constructor takes a non-const pointer, hence the const_cast; source is only
        // read.
        const cv::Mat source(rows, cols, CV_64F, const_cast<double*>(data.get()) + plane * l);
        // Both Mat objects are headers over existing memory, one layer at a time. OpenCV writes
        // into this buffer only while its size and type match the output; a mismatch would make it
        // allocate another one and leave result unfilled.
        cv::Mat target(result.inq_no_rows(), result.inq_no_cols(), CV_64F, result.data.get() + plane * l);
        if (half) {
            cv::flip(source, target, -1);
        } else if (d == 90) {
            // Reversing the rows and then transposing turns clockwise: rows (1 2), (3 4) become (3
            // 4), (1 2) and then (3 1), (4 2).
            cv::Mat flipped;
            cv::flip(source, flipped, 0);
            cv::transpose(flipped, target);
        } else {
            // Reached for 270 and -90. Transposing first and then reversing the rows turns the
            // other way: (1 2), (3 4) ends as (2 4), (1 3).
            cv::Mat turned;
            cv::transpose(source, turned);
            cv::flip(turned, target, 0);
        }
    }
    return result;
}

void VArray::rotate_degrees(double degrees)
{
    *this = inq_rotate_degrees(degrees);
}

VArray VArray::inq_rgb_to_gray() const
{
    return grey_of(*this, true);
}

VArray VArray::inq_rgb_to_gray_approximate() const
{
    return grey_of(*this, false);
}

bool VArray::rgb_to_gray()
{
    *this = inq_rgb_to_gray();
    // The array has already been replaced at this point, so a false return does not mean that the
    // colour picture is still there.
    return is_2d();
}

bool VArray::rgb_to_gray_approximate()
{
    *this = inq_rgb_to_gray_approximate();
    return is_2d();
}

// All layers are scanned together, so a pixel counts when it is non-zero in at least one of them;
// NaN counts too, since it differs from 0. The corners are pixel indices, with the last non-zero
// column and row themselves at the right and bottom: a single hit at row 3, column 5 passes (5, 3)
// for both corners.
VRect VArray::inq_non_zero_rect() const
{
    const int rows = inq_no_rows(), cols = inq_no_cols(), layers = inq_no_layers();
    // The minima start above and the maxima below any real index, so the first hit sets all four.
    // A right still at -1 after the scan means there was no hit.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int l = 0; l < layers && len > 0; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if ((*this)(r, c, l) != 0.0) {
                    left = std::min(left, c);
                    right = std::max(right, c);
                    top = std::min(top, r);
                    bottom = std::max(bottom, r);
                }
    if (right < 0)
        return VRect(0.0, 0.0);
    return VRect(VPoint2D(left, top), VPoint2D(right, bottom));
}

} // namespace OrvixVisionLib
