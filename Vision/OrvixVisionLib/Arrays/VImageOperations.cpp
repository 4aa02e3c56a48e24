/*
 * Computes new images, masks, statistics and colour lists from byte images whose layers lie one
 * after another, so that layer l starts at l * plane(). Scalar operations go through a 256-entry
 * table, two-image masks through an index predicate or a direct loop, and arithmetic with other
 * array types, reductions and grey conversion through the shared array function templates. Masks
 * hold 0 or 1, so they can be summed to count elements. The two-image masks report a diagnostic
 * and return an empty image when the operands do not fit, so callers should test the result for
 * emptiness.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstring>

// The value operations of the byte image: saturating arithmetic, masks from
// comparisons, logical and pointwise combinations, blends, statistics and
// the grey and colour conversions.
//
// Every operation that maps a byte to a byte by a fixed rule computes the
// rule once for the 256 possible bytes and then runs a table look-up over
// the buffer: the results are exactly those of the rule applied element by
// element.

namespace OrvixVisionLib {

namespace {

using Table = std::array<unsigned char, 256>;

// v > 255 gives 255, 0 <= v <= 255 gives v truncated, anything else (NaN
// included) gives 0.
unsigned char saturate(double v)
{
    // The range tests must come before the cast, since converting a double outside the range of
    // int is undefined. NaN fails both comparisons and falls through to 0. Examples: 260.0 gives
    // 255, 10.7 gives 10 and -2.5 gives 0.
    if (v > 255.0)
        return 255;
    if (v >= 0.0)
        return static_cast<unsigned char>(static_cast<int>(v));
    return 0;
}

template <class F>
Table make_table(F f)
{
    Table table {};
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int e = 0; e < 256; ++e)
        table[static_cast<std::size_t>(e)] = f(static_cast<unsigned char>(e));
    return table;
}

void apply_table(const Table& table, unsigned char* p, int n)
{
    // Works in place: each byte is read as an index before it is overwritten. The range may be a
    // whole buffer, as in mapped, or a single layer, as in set_mean.
    for (int i = 0; i < n; ++i)
        p[i] = table[p[i]];
}

bool same_dims(const VImage& a, const VImage& b)
{
    // Compares the shape and not just the element count: 2 by 6 and 3 by 4 both hold 12 elements
    // but do not match. The colour format plays no part.
    return a.inq_no_cols() == b.inq_no_cols() && a.inq_no_rows() == b.inq_no_rows() &&
           a.inq_no_layers() == b.inq_no_layers();
}

// The two-image comparisons read other at every index of this image.
bool covers(const VImage& self, const VImage& other, const char* operation)
{
    // Only the count matters here, so a larger or differently shaped image passes and is then
    // compared by flat index. Callers that need equal shapes use same_dims instead.
    if (other.inq_no_elements() >= self.inq_no_elements())
        return true;
    report_diagnostic("VImage::%s -- the other image holds fewer elements than this one\n", operation);
    return false;
}

} // namespace

template <class F>
VImage VImage::mapped(F f) const
{
    // The table is applied to a copy, so this image stays unchanged. f is called 256 times
    // whatever the image size, and must depend on nothing but the byte it is given.
    VImage result(*this);
    apply_table(make_table(f), result.data.get(), result.len);
    return result;
}

template <class P>
VImage VImage::mask_where(P pred) const
{
    // pred receives a flat element index, not a value, which lets one helper serve predicates that
    // read two images. Those predicates capture raw buffer pointers, so neither operand may be
    // resized while the loop runs.
    VImage result;
    if (!result.resize(inq_no_rows(), inq_no_cols(), inq_no_layers()))
        return VImage();
    result.colour_format = colour_format;
    unsigned char* out = result.data.get();
    for (int i = 0; i < len; ++i)
        out[i] = pred(i) ? 1 : 0;
    return result;
}

// ---- arithmetic -----------------------------------------------------------------

VImage VImage::operator+(double v) const
{
    // Fractions are cut off after the sum and not rounded: 10 + 0.7 gives 10. 250 + 10 stops at
    // 255.
    return mapped([v](unsigned char e) { return saturate(e + v); });
}

VImage VImage::operator-(double v) const
{
    // Results below zero stop at 0: 5 - 7.5 gives 0. A negative v brightens and stops at 255.
    return mapped([v](unsigned char e) { return saturate(e - v); });
}

VImage VImage::operator*(double f) const
{
    // A negative factor sends every nonzero byte to 0, and a fractional product is truncated: 5 *
    // 0.5 is 2.5 and gives 2.
    return mapped([f](unsigned char e) { return saturate(e * f); });
}

VImage VImage::operator/(double d) const
{
    // A whole divisor from 1 to 255 divides exactly in integers (6 / 3 is 2,
    // where 6 * (1 / 3) would truncate to 1). Every other divisor, 0
    // included, multiplies by its reciprocal and saturates.
    if (d >= 1.0 && d <= 255.0 && saturate(d) == d) {
        // saturate(d) == d doubles as the whole-number test, because saturate truncates: 2.5
        // becomes 2 and does not match. The range check keeps k at 1 or more, so the integer
        // division cannot divide by zero.
        const int k = static_cast<int>(d);
        return mapped([k](unsigned char e) { return static_cast<unsigned char>(e / k); });
    }
    // For 2.5 the factor is 0.4, so 6 becomes 2.4 and is stored as 2. A divisor of positive 0
    // makes r infinite: nonzero bytes then give 255, while 0 times infinity is NaN and gives 0.
    const double r = 1.0 / d;
    return mapped([r](unsigned char e) { return saturate(e * r); });
}

VImage VImage::operator+(unsigned char v) const
{
    // The cast keeps the low eight bits, so this overload wraps where the double one saturates:
    // 250 + 10 gives 4 here and 255 there. The argument's type alone picks the overload, so
    // changing a caller's variable from unsigned char to double changes the result.
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e + v); });
}

VImage VImage::operator+(const VArrayBase& other) const
{
    VImage result;
    // The result starts empty and is filled in by the array template, which also has to deal with
    // the element type of other.
    VArrayBinaryFunctions<unsigned char>::add(*this, other, result);
    return result;
}

VImage VImage::operator-(const VArrayBase& other) const
{
    VImage result;
    VArrayBinaryFunctions<unsigned char>::subtract(*this, other, result);
    return result;
}

VImage& VImage::operator+=(const VArrayBase& other)
{
    VArrayBinaryFunctions<unsigned char>::add_in_place(*this, other);
    return *this;
}

VImage& VImage::operator-=(const VArrayBase& other)
{
    VArrayBinaryFunctions<unsigned char>::subtract_in_place(*this, other);
    return *this;
}

bool VImage::add(int n, double v)
{
    // The unsigned cast folds two checks into one: a negative n turns into a huge value, so -1
    // fails the same comparison as an index past the end.
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(len)) {
        report_diagnostic("VImage::add -- element exceeds size of array\n");
        return false;
    }
    data[static_cast<std::size_t>(n)] = saturate(data[static_cast<std::size_t>(n)] + v);
    return true;
}

bool VImage::add(int row, int col, double v)
{
    // The layer count is tested as well because the write goes to layer 0, which must exist even
    // when row and col are in range.
    if (static_cast<unsigned>(col) >= static_cast<unsigned>(inq_no_cols()) ||
        static_cast<unsigned>(row) >= static_cast<unsigned>(inq_no_rows()) || inq_no_layers() < 1) {
        report_diagnostic("VImage::add(r,c) - element exceeds size of array\n");
        return false;
    }
    unsigned char& e = data[offset(row, col, 0)];
    e = saturate(e + v);
    return true;
}

bool VImage::add(int row, int col, int layer, double v)
{
    // All three indices are checked separately, since a bad column could otherwise still land on a
    // valid offset in a neighbouring row.
    if (static_cast<unsigned>(col) >= static_cast<unsigned>(inq_no_cols()) ||
        static_cast<unsigned>(row) >= static_cast<unsigned>(inq_no_rows()) ||
        static_cast<unsigned>(layer) >= static_cast<unsigned>(inq_no_layers())) {
        report_diagnostic("VImage::add(r,c,l) - element exceeds size of array\n");
        return false;
    }
    unsigned char& e = data[offset(row, col, layer)];
    e = saturate(e + v);
    return true;
}

VImage VImage::inq_clamped_below(unsigned char v) const
{
    // Taking the maximum raises low values to the bound: with v = 10, 3 becomes 10 and 40 stays
    // 40.
    return mapped([v](unsigned char e) { return std::max(e, v); });
}

VImage VImage::inq_clamped_above(unsigned char v) const
{
    return mapped([v](unsigned char e) { return std::min(e, v); });
}

VImage VImage::inq_clamped(unsigned char low, unsigned char high) const
{
    VImage result(*this);
    result.clamp_below(low);
    result.clamp_above(high);
    return result;
}

VImage VImage::inq_inverted() const
{
    return mapped([](unsigned char e) { return static_cast<unsigned char>(255 - e); });
}

void VImage::invert()
{
    // Changes the buffer directly without the copy that inq_inverted makes. 255 - (255 - e) is e,
    // so a second call restores the image.
    apply_table(make_table([](unsigned char e) { return static_cast<unsigned char>(255 - e); }), data.get(), len);
}

VImage VImage::inq_flipped_x() const
{
    VImage result(*this);
    result.flip_x();
    return result;
}

VImage VImage::inq_flipped_y() const
{
    VImage result(*this);
    result.flip_y();
    return result;
}

VImage VImage::inq_pointwise_product(const VArrayBase& other) const
{
    VImage result(*this);
    result.pointwise_multiply(other);
    return result;
}

VImage VImage::inq_blend(const VImage& other, double alpha) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("Can only blend images of same size\n");
        return VImage();
    }
    if (!(alpha > 0.0))
        return *this;
    if (alpha >= 1.0)
        return other;
    VImage result = zeros_image(*this);
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    unsigned char* out = result.data.get();
    const double beta = 1.0 - alpha;
    for (int i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(static_cast<int>(b[i] * beta + a[i] * alpha));
    return result;
}

void VImage::blend(const VImage& other, double alpha)
{
    *this = inq_blend(other, alpha);
}

// ---- comparisons -----------------------------------------------------------------

VImage VImage::inq_equal(double v) const
{
    // The byte is compared as a double and v is not rounded first, so v = 10.5 matches nothing.
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e == v); });
}

VImage VImage::inq_not_equal(double v) const
{
    // NaN differs from every byte, so it gives a mask of all ones here, while the other scalar
    // comparisons give all zeros for it.
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e != v); });
}

VImage VImage::inq_less_than(double v) const
{
    // A fractional limit works as written: v = 2.5 selects 0, 1 and 2.
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e < v); });
}

VImage VImage::inq_less_equal(double v) const
{
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e <= v); });
}

VImage VImage::inq_greater_than(double v) const
{
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e > v); });
}

VImage VImage::inq_greater_equal(double v) const
{
    return mapped([v](unsigned char e) { return static_cast<unsigned char>(e >= v); });
}

VImage VImage::inq_less_than(const VImage& other) const
{
    // Needed before the loop, which runs over this image's length and would read past the end of a
    // shorter other.
    if (!covers(*this, other, "inq_less_than"))
        return VImage();
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    return mask_where([a, b](int i) { return a[i] < b[i]; });
}

VImage VImage::inq_greater_than(const VImage& other) const
{
    if (!covers(*this, other, "inq_greater_than"))
        return VImage();
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    return mask_where([a, b](int i) { return a[i] > b[i]; });
}

VImage VImage::inq_equals(const VImage& other) const
{
    if (!covers(*this, other, "inq_equals"))
        return VImage();
    // The mask takes its shape from this image. When other is longer, its extra elements are
    // ignored, so a mask of all ones does not prove that the two images are equal; operator== does
    // that.
    VImage result = zeros_image(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i)] == other.data[static_cast<std::size_t>(i)];
    return result;
}

VImage VImage::inq_differs(const VImage& other) const
{
    if (!covers(*this, other, "inq_differs"))
        return VImage();
    VImage result = zeros_image(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i)] != other.data[static_cast<std::size_t>(i)];
    return result;
}

VImage VImage::inq_logical_not() const
{
    VImage result = zeros_image(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i)] == 0;
    return result;
}

VImage VImage::inq_logical_and(const VImage& other) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage::inq_logical_and -- arrays not the same size\n");
        return VImage();
    }
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    // Any nonzero byte counts as true, so 2 and 4 give 1, where a bitwise and would give 0.
    return mask_where([a, b](int i) { return a[i] != 0 && b[i] != 0; });
}

VImage VImage::inq_logical_or(const VImage& other) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage::inq_logical_or -- arrays not the same size\n");
        return VImage();
    }
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    return mask_where([a, b](int i) { return a[i] != 0 || b[i] != 0; });
}

VImage VImage::inq_pointwise_compare(const VImage& other) const
{
    // Stricter than inq_equals: rows, columns and layers must all agree, so each index refers to
    // the same position in both images.
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage:: inq_pointwise_compare -- dimensions are not compatible\n");
        return VImage();
    }
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    return mask_where([a, b](int i) { return a[i] == b[i]; });
}

VImage VImage::inq_pointwise_diff(const VImage& other) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage:: inq_pointwise_diff -- dimensions are not compatible\n");
        return VImage();
    }
    const unsigned char* a = data.get();
    const unsigned char* b = other.data.get();
    return mask_where([a, b](int i) { return a[i] != b[i]; });
}

VImage VImage::inq_pointwise_maximum(const VImage& other) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage:: inq_pointwise_maximum -- dimensions are not compatible\n");
        return VImage();
    }
    // The copy supplies the shape and the loop then overwrites every element with the larger of
    // the two.
    VImage result(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = std::max(data[static_cast<std::size_t>(i)], other.data[static_cast<std::size_t>(i)]);
    return result;
}

VImage VImage::inq_pointwise_minimum(const VImage& other) const
{
    if (!same_dims(*this, other)) {
        report_diagnostic("VImage:: inq_pointwise_minimum -- dimensions are not compatible\n");
        return VImage();
    }
    VImage result(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = std::min(data[static_cast<std::size_t>(i)], other.data[static_cast<std::size_t>(i)]);
    return result;
}

bool VImage::operator==(const VImage& other) const
{
    // Images of different shape are unequal even if their bytes agree. The colour format is not
    // compared.
    if (len != other.len || !same_dims(*this, other))
        return false;
    // Two empty images of the same shape are equal, and testing len first keeps memcmp from being
    // handed pointers to no data.
    return len == 0 || std::memcmp(data.get(), other.data.get(), static_cast<std::size_t>(len)) == 0;
}

// ---- statistics and positions ---------------------------------------------------------

unsigned char VImage::inq_max() const
{
    return VArrayUnaryFunctions<unsigned char>::inq_max(*this);
}

unsigned char VImage::inq_min() const
{
    return VArrayUnaryFunctions<unsigned char>::inq_min(*this);
}

VImage VImage::inq_max(int dim) const
{
    VImage result;
    VArrayUnaryFunctions<unsigned char>::inq_max_along(*this, dim, result);
    return result;
}

VImage VImage::inq_min(int dim) const
{
    VImage result;
    VArrayUnaryFunctions<unsigned char>::inq_min_along(*this, dim, result);
    return result;
}

int VImage::inq_sum() const
{
    return static_cast<int>(VArrayUnaryFunctions<unsigned char>::inq_sum(*this));
}

VArrayInt VImage::inq_sum(int dim) const
{
    VArrayInt result;
    VArrayUnaryFunctions<unsigned char>::inq_sum_along(*this, dim, result);
    return result;
}

VPoint2D VImage::inq_max_position() const
{
    // The search runs over the flat buffer, with the column count passed along so that an index
    // can be turned into a position. The flag chooses between maximum and minimum.
    return detail::extreme_position(data.get(), len, inq_no_cols(), true,
                                    "VImage::inq_max_position -- no data to take max of\n");
}

VPoint2D VImage::inq_min_position() const
{
    return detail::extreme_position(data.get(), len, inq_no_cols(), false,
                                    "VImage::inq_min_position -- no data to take min of\n");
}

VRect VImage::inq_bounding_rect() const
{
    // The limits start inverted, with the first beyond the end and the last at -1, so the first
    // nonzero element sets all four. Extents are differences between indices: nonzero elements in
    // columns 2 to 5 and rows 1 to 3 give the centre (3.5, 2) and extents 3 and 2.
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    int first_row = rows;
    int last_row = -1;
    int first_col = cols;
    int last_col = -1;
    // All layers feed the same limits, so the rectangle encloses the nonzero elements of every
    // layer together.
    for (int l = 0; l < inq_no_layers(); ++l) {
        for (int r = 0; r < rows; ++r) {
            const unsigned char* row = data.get() + offset(r, 0, l);
            for (int c = 0; c < cols; ++c) {
                if (row[c] != 0) {
                    first_row = std::min(first_row, r);
                    last_row = std::max(last_row, r);
                    first_col = std::min(first_col, c);
                    last_col = std::max(last_col, c);
                }
            }
        }
    }
    // last_row is still -1 only if no nonzero element was found, which also covers an image
    // without elements.
    if (last_row < 0)
        return VRect(VPoint2D(0.0, 0.0), 0.0, 0.0, 0.0);
    // The rectangle spanned by the two extreme corners.
    return VRect(VPoint2D(0.5 * first_col + 0.5 * last_col, 0.5 * first_row + 0.5 * last_row), last_col - first_col,
                 last_row - first_row, 0.0);
}

bool VImage::is_colour() const
{
    if (inq_no_layers() != 3)
        return false;
    // An empty plane has to leave here, because the means and the covariance are divided by n.
    const std::size_t n = plane();
    if (n == 0)
        return false;
    double mean[3] = {0.0, 0.0, 0.0};
    // The means need a full pass of their own before the covariance loop can measure deviations
    // from them.
    for (int k = 0; k < 3; ++k) {
        const unsigned char* p = data.get() + k * n;
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            s += p[i];
        mean[k] = s / static_cast<double>(n);
    }
    // The colour covariance: a grey picture stored in three layers has
    // nearly all its variance along one direction.
    cv::Matx33d covariance = cv::Matx33d::zeros();
    // i, i + n and i + 2 * n address the same pixel in the three layers.
    for (std::size_t i = 0; i < n; ++i) {
        const double x[3] = {data[i] - mean[0], data[i + n] - mean[1], data[i + 2 * n] - mean[2]};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                covariance(a, b) += x[a] * x[b];
    }
    covariance *= 1.0 / static_cast<double>(n);
    cv::Mat eigenvalues;
    cv::eigen(cv::Mat(covariance), eigenvalues);
    // cv::eigen sorts the eigenvalues in descending order, so index 1 is the second largest. Three
    // identical layers of variance s give 3s, 0 and 0, hence not colour. The test measures spread
    // and not hue: a uniformly red image has no variance and gives false as well.
    return eigenvalues.at<double>(1) > 5.0;
}

VImage VImage::inq_max_layer_index() const
{
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    // The zeros already name layer 0 as the winner, so an image with a single layer needs no
    // further work.
    VImage result = zeros_image(rows, cols, 1);
    if (inq_no_layers() <= 1)
        return result;
    const std::size_t n = plane();
    // best begins as a copy of layer 0, in step with the zeroed index, which is why the loop can
    // start at layer 1.
    std::vector<unsigned char> best(data.get(), data.get() + n);
    unsigned char* index = result.data.get();
    for (int l = 1; l < inq_no_layers(); ++l) {
        const unsigned char* p = data.get() + n * static_cast<std::size_t>(l);
        for (std::size_t i = 0; i < n; ++i) {
            // The strict comparison lets the lowest layer win a tie: values 9, 9, 4 give index 0.
            // best and index must be updated together, or later layers would be compared with the
            // wrong value.
            if (p[i] > best[i]) {
                best[i] = p[i];
                index[i] = static_cast<unsigned char>(l);
            }
        }
    }
    return result;
}

VImage VImage::inq_unique_values() const
{
    std::array<bool, 256> seen {};
    for (int i = 0; i < len; ++i)
        seen[data[static_cast<std::size_t>(i)]] = true;
    // Counting first gives the exact number of rows, at most 256, so k below stays within the
    // result.
    const int count = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    VImage result = zeros_image(count, 1, 1);
    int k = 0;
    // Walking v upwards makes the output sorted without a sort: bytes 7, 3, 7 give 3, 7.
    for (int v = 0; v < 256; ++v)
        if (seen[static_cast<std::size_t>(v)])
            result.data[static_cast<std::size_t>(k++)] = static_cast<unsigned char>(v);
    return result;
}

// ---- grey and colour ------------------------------------------------------------------

VImage VImage::gray_to_rgb() const
{
    // Three layers are taken to be colour already and returned as a copy. Other layouts must pass
    // is_2d.
    if (inq_no_layers() == 3)
        return *this;
    if (!is_2d()) {
        report_diagnostic("VImage::gray to rgb - can only convert grayscale arrays\n");
        return VImage();
    }
    VImage result(inq_no_rows(), inq_no_cols(), 3);
    const std::size_t n = plane();
    // Each layer receives the same grey plane. The n > 0 condition skips the copy when there is no
    // data to point at.
    for (int k = 0; k < 3 && n > 0; ++k)
        std::memcpy(result.data.get() + k * n, data.get(), n);
    return result;
}

bool VImage::convert_gray_to_rgb()
{
    *this = gray_to_rgb();
    return is_empty();
}

VImage VImage::inq_gray() const
{
    // Differs from inq_gray_simple only in the flag given to rgb_to_gray. The colour format is set
    // after the call, so it is 1 whatever the template left there.
    VImage result;
    VArrayUnaryFunctions<unsigned char>::rgb_to_gray(*this, result, true);
    result.colour_format = 1;
    return result;
}

VImage VImage::inq_gray_simple() const
{
    VImage result;
    VArrayUnaryFunctions<unsigned char>::rgb_to_gray(*this, result, false);
    result.colour_format = 1;
    return result;
}

bool VImage::to_gray()
{
    *this = inq_gray();
    // Success is judged by the shape of the result, since inq_gray itself returns no status.
    return is_2d();
}

bool VImage::to_gray_simple()
{
    *this = inq_gray_simple();
    return is_2d();
}

void VImage::set_mean(const VColorRGB& mean)
{
    if (inq_no_layers() != 3) {
        report_diagnostic("VImage::set_mean -- image must be rgb");
        return;
    }
    const std::size_t n = plane();
    if (n == 0)
        return;
    // Each layer is shifted on its own, so the balance between the channels changes to match the
    // requested colour.
    for (int k = 0; k < 3; ++k) {
        unsigned char* p = data.get() + n * static_cast<std::size_t>(k);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += p[i];
        // A layer mean of 100.5 and a target of 120 give a shift of 19.5, which turns 100 into
        // 119.5 and stores 119. Truncation and clipping at 0 and 255 can therefore leave the final
        // mean a little off the target.
        const double shift = mean.inq_channel(k) - sum / static_cast<double>(n);
        apply_table(make_table([shift](unsigned char e) { return saturate(e + shift); }), p, static_cast<int>(n));
    }
}

void VImage::fill_colour(const VColorRGB& colour)
{
    // More than three layers are accepted; those after the third keep their contents.
    if (inq_no_layers() < 3) {
        report_diagnostic("VImage::fill_colour -- image must have three layers\n");
        return;
    }
    const std::size_t n = plane();
    for (int k = 0; k < 3 && n > 0; ++k)
        std::memset(data.get() + n * static_cast<std::size_t>(k), colour.inq_channel(k), n);
}

std::vector<VColorRGB> VImage::inq_colours() const
{
    std::vector<VColorRGB> colours;
    if (inq_no_layers() < 3)
        return colours;
    // The list has one entry per pixel in buffer order, so an entry's position is also the pixel's
    // index within a plane.
    const int n = static_cast<int>(plane());
    colours.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        colours.push_back(inq_colour(i));
    return colours;
}

std::vector<VColorRGB> VImage::inq_colours(const VArray& weights) const
{
    std::vector<VColorRGB> colours;
    if (inq_no_layers() < 3)
        return colours;
    const int stride = weights.inq_no_cols();
    for (int r = 0; r < inq_no_rows(); ++r) {
        for (int c = 0; c < inq_no_cols(); ++c) {
            // The index follows the column count of weights, not that of the image, so the two
            // line up by row and column when their widths agree.
            const int w = c + r * stride;
            // The bound check must precede the read: pixels beyond the end of weights are skipped.
            // Zero, negative and NaN weights also leave a pixel out.
            if (w < weights.inq_no_elements() && weights(w) > 0)
                colours.push_back(inq_colour(r, c));
        }
    }
    return colours;
}

VArray VImage::inq_colours_array(const VImage& mask) const
{
    const int n = static_cast<int>(plane());
    // The mask may be longer than a plane, in which case only its first n elements are used. A
    // shorter one is refused because the loops below read n of them.
    if (inq_no_layers() < 3 || mask.inq_no_elements() < n) {
        report_diagnostic("VImage::inq_colours_array -- the image needs three layers and a mask of its size\n");
        return VArray();
    }
    // Reduces the mask to 0 and 1, so that adding its elements counts the selected pixels; a raw
    // mask value of 255 would count as 255.
    const VImage selected = mask.inq_greater_than(0.0);
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += selected.data[static_cast<std::size_t>(i)];
    // One column per selected pixel, with red, green and blue in rows 0, 1 and 2. The width must
    // be known beforehand, hence the separate counting pass.
    VArray colours(3, count);
    int j = 0;
    for (int i = 0; i < n; ++i) {
        if (selected.data[static_cast<std::size_t>(i)]) {
            colours(0, j) = inq_red(i);
            colours(1, j) = inq_green(i);
            colours(2, j) = inq_blue(i);
            ++j;
        }
    }
    return colours;
}

VArray VImage::inq_values_under_mask(const VArrayBase& mask) const
{
    const int n = static_cast<int>(plane());
    // The mask covers one plane and must match it exactly, unlike in inq_colours_array. The same
    // selection is then applied to every layer.
    if (mask.inq_no_elements() != n) {
        report_diagnostic("VArrayShapeFunctions::inq_cols -- input matrix is not appropriate size\n");
        return VArray();
    }
    std::vector<int> picked;
    // The generic lambda is compiled for each element type the mask can have. m[i] == m[i] is
    // false only for NaN, which would otherwise pass as nonzero. Negative values do select: a mask
    // of 0, 2, NaN, -1 picks indices 1 and 3.
    detail::visit(mask, [&](const auto* m) {
        for (int i = 0; i < n; ++i)
            if (m[i] != 0 && m[i] == m[i])
                picked.push_back(i);
    });
    const int layers = inq_no_layers();
    VArray values(layers, static_cast<int>(picked.size()));
    // Row l holds layer l and column j the j-th picked pixel, in ascending index order, so a
    // column gathers all layer values of one pixel.
    for (int l = 0; l < layers; ++l)
        for (std::size_t j = 0; j < picked.size(); ++j)
            values(l, static_cast<int>(j)) = data[static_cast<std::size_t>(picked[j]) + plane() * static_cast<std::size_t>(l)];
    return values;
}

} // namespace OrvixVisionLib
