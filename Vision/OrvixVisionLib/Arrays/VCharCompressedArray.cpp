/*
 * Stores a byte mask as a small crop with two rectangles and converts between that form and
 * full-size arrays. Building from a full mask scans for non-zero elements, derives the ROI from
 * them and copies what lies under it. Reads and single writes pass through to_cropped, which turns
 * an image position into a position in the crop. The methods add and extend_roi fill a new image
 * first and replace data and ROI together at the end, because the two must agree for the mapping
 * to hold. Reading from a file or stream checks the rectangles before it touches the data.
 */
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr double int_limit = 2147483647.0;

// The next whole number for a fractional extent, the extent itself
// otherwise; 0 for a negative or non-finite one.
int round_up_extent(double v)
{
    // The negated comparison also catches NaN, for which a plain v <= 0.0 would be false.
    if (!(v > 0.0))
        return 0;
    // The cap comes before the cast, because converting a double beyond the int range is
    // undefined; positive infinity ends here too.
    if (v >= int_limit)
        return std::numeric_limits<int>::max();
    // Rounding up gives a partly covered last row or column its own place: an extent of 4.5
    // becomes 5.
    return static_cast<int>(std::ceil(v));
}

// The end of a loop over rectangle positions up to bound (exclusive),
// clipped to count positions from first; computed wide so that no sum
// overflows.
int end_within(double bound, int first, int count)
{
    // With bound 12.7, first 5 and count 4 the candidates are 12 and 9, so the loop ends at 9, the
    // end of the data. The smaller value is at most an int32, so the cast back loses nothing.
    return static_cast<int>(std::min<std::int64_t>(truncate_to_int32(bound), static_cast<std::int64_t>(first) + count));
}

// A zero image of rows x cols x layers, or false (with a report) when the
// element count does not fit.
bool make_zeros(int rows, int cols, int layers, VImage& image)
{
    // The first factor is widened before multiplying, so 70000 x 70000 x 1 is seen as 4900000000
    // and refused instead of wrapping in int.
    const std::int64_t n = static_cast<std::int64_t>(rows) * cols * layers;
    // Zero extents pass and give an image without elements; only negative ones and too large a
    // count are refused. The output image is untouched on refusal, and the callers return before
    // changing their own members.
    if (rows < 0 || cols < 0 || layers < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        report_diagnostic("VCharCompressedArray -- the region is too large");
        return false;
    }
    image = VImage::zeros_image(rows, cols, layers);
    return true;
}

bool is_finite_rect(const VRect& r)
{
    return std::isfinite(r.width) && std::isfinite(r.height) && std::isfinite(r.angle) && std::isfinite(r.centre.x) &&
           std::isfinite(r.centre.y);
}

// The box of the non-zero elements (first and last column and row) of an
// array read through nonzero(i); false when there is none.
template <class NonZero>
bool content_box(int rows, int cols, int layers, NonZero nonzero, int& first_row, int& last_row, int& first_col,
                 int& last_col)
{
    // The bounds start inside out, so the first non-zero element sets all four through min and
    // max, and last_row stays -1 if there is none.
    first_row = rows;
    last_row = -1;
    first_col = cols;
    last_col = -1;
    // The loops follow the elements present: extents without elements (0
    // columns under many rows and layers) have nothing to visit.
    if (static_cast<std::int64_t>(rows) * cols * layers == 0)
        return false;
    for (int l = 0; l < layers; ++l) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Elements lie row by row, layer after layer: with 10 columns and 4 rows, column 3
                // of row 2 in layer 1 is 3 + 10 * (2 + 4 * 1) = 63.
                const std::size_t i = static_cast<std::size_t>(c) +
                                      static_cast<std::size_t>(cols) * (static_cast<std::size_t>(r) +
                                                                        static_cast<std::size_t>(rows) * l);
                // All layers feed the same box, so a pixel that is non-zero in a single layer is
                // enough to keep its row and column.
                if (nonzero(i)) {
                    first_row = std::min(first_row, r);
                    last_row = std::max(last_row, r);
                    first_col = std::min(first_col, c);
                    last_col = std::max(last_col, c);
                }
            }
        }
    }
    return last_row >= 0;
}

// The ROI of a full-size mask: the content box (spanned by its extreme
// pixels) grown by one on every side, rounded and clipped to the image. The
// growth keeps the last non-zero row and column inside the crop.
template <class NonZero>
VRect mask_roi(const VRect& original, int rows, int cols, int layers, NonZero nonzero)
{
    int r0 = 0;
    int r1 = 0;
    int c0 = 0;
    int c1 = 0;
    // Without non-zero elements this stays 0 x 0 at the origin; growing it to -1..1 and clipping
    // to the image yields the 1 x 1 ROI of an all-zero mask.
    VRect box(0.0, 0.0);
    if (content_box(rows, cols, layers, nonzero, r0, r1, c0, c1))
        box = VRect(VPoint2D(c0, r0), VPoint2D(c1, r1));
    // Non-zero columns 3 to 7 span 3..7 and grow to 2..8; as the right edge is exclusive, the crop
    // holds columns 2 to 7. Clipping comes last, since growth at the border leaves the image.
    return box.inq_expanded(1.0).inq_rounded().inq_intersection(original);
}

} // namespace

// ---- construction ------------------------------------------------------------------

VCharCompressedArray::VCharCompressedArray() : original_box(0.0, 0.0), roi(0.0, 0.0) {}

// Also the answer of inq_with_roi when the requested region is too large.
VCharCompressedArray::VCharCompressedArray(const VRect& original_box_in) : original_box(original_box_in), roi(0.0, 0.0)
{
}

// The checks only report; the members are then set as given. Code that uses such an array has to
// cope with a ROI and data that disagree, which is why to_cropped tests against both.
VCharCompressedArray::VCharCompressedArray(const VImage& cropped_data_in, const VRect& roi_in,
                                           const VRect& original_box_in)
{
    if (!roi_in.inq_is_inside_rect(original_box_in))
        report_diagnostic("VCharCompressedArray::VCharCompressedArray: roi bounding box not included by original box");
    if (roi_in.angle != 0.0 || original_box_in.angle != 0.0)
        report_diagnostic("VCharCompressedArray::VCharCompressedArray: bounding box has a non-zero angle");
    // The sizes are doubles compared exactly with whole counts, so a ROI with a fractional side is
    // always reported here: 4.5 matches neither 4 nor 5 columns.
    if (roi_in.width != cropped_data_in.inq_no_cols() || roi_in.height != cropped_data_in.inq_no_rows())
        report_diagnostic("VCharCompressedArray::VCharCompressedArray: bounding box dimensions from cropped_data "
                          "dimensions");
    cropped_data = cropped_data_in;
    original_box = original_box_in;
    roi = roi_in;
}

// The original box has to be set first, because mask_roi clips against it.
VCharCompressedArray::VCharCompressedArray(const VImage& mask) : original_box(mask.inq_rect())
{
    const unsigned char* p = mask.inq_data_ptr();
    // The index comes from content_box, so this relies on the image's bytes lying without gaps in
    // that row and layer order.
    roi = mask_roi(original_box, mask.inq_no_rows(), mask.inq_no_cols(), mask.inq_no_layers(),
                   [p](std::size_t i) { return p[i] != 0; });
    cropped_data = mask.inq_sub_image(roi);
}

VCharCompressedArray::VCharCompressedArray(const VImage& image, const VRect& roi_in)
    : original_box(image.inq_rect()), roi(roi_in)
{
    if (roi.angle != 0.0)
        report_diagnostic(
            "VCharCompressedArray::VCharCompressedArray: bounding box of compressed array has a non-zero angle");
    cropped_data = image.inq_sub_image(roi);
}

// Only finds the ROI here; the constructor taking an array and a ROI does the conversion to bytes,
// and its result is moved into this object.
VCharCompressedArray::VCharCompressedArray(const VArray& mask) : original_box(mask.inq_rect())
{
    const double* p = mask.inq_data_ptr();
    // The self-comparison is false only for NaN, so NaN elements do not widen the ROI.
    roi = mask_roi(original_box, mask.inq_no_rows(), mask.inq_no_cols(), mask.inq_no_layers(),
                   [p](std::size_t i) { return p[i] != 0.0 && p[i] == p[i]; });
    *this = VCharCompressedArray(mask, roi);
}

// Copies the part under the ROI into a temporary double block and converts that to bytes in one
// go. The ROI is kept as given, even where it reaches beyond the array.
VCharCompressedArray::VCharCompressedArray(const VArray& array, const VRect& roi_in)
    : original_box(array.inq_rect()), roi(roi_in)
{
    if (roi.angle != 0.0)
        report_diagnostic(
            "VCharCompressedArray::VCharCompressedArray: bounding box of compressed array has a non-zero angle");
    // The array under the ROI (rows top .. bottom - 1, columns left ..
    // right - 1, zero outside the array), rounded into bytes.
    const int top = truncate_to_int32(roi.inq_topmost());
    const int left = truncate_to_int32(roi.inq_leftmost());
    // A ROI with its bottom above its top gives 0 rows instead of a negative count.
    const int rows = std::max(truncate_to_int32(roi.inq_bottommost()) - top, 0);
    const int cols = std::max(truncate_to_int32(roi.inq_rightmost()) - left, 0);
    const int layers = array.inq_no_layers();
    VArray block;
    const std::int64_t n = static_cast<std::int64_t>(rows) * cols * layers;
    // On this early return the box and ROI are already set but there are no data, so inq answers 0
    // everywhere.
    if (n > std::numeric_limits<std::int32_t>::max()) {
        report_diagnostic("VCharCompressedArray -- the region is too large");
        return;
    }
    // The zeros matter: positions of the ROI outside the array are skipped below and keep this
    // value.
    block.zeros(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (array.is_valid_index(top + r, left + c))
                    block(r, c, l) = array(top + r, left + c, l);
    cropped_data = VImage(block);
}

VCharCompressedArray::~VCharCompressedArray() = default;

VCharCompressedArray& VCharCompressedArray::assign(const VCharCompressedArray& other)
{
    if (&other != this) {
        cropped_data = other.cropped_data;
        original_box = other.original_box;
        roi = other.roi;
    }
    return *this;
}

// ---- queries --------------------------------------------------------------------

bool VCharCompressedArray::to_cropped(unsigned row, unsigned col, int layer, int& r, int& c) const
{
    // Computed in double and compared before any conversion, so NaN or huge
    // rectangle values from a damaged file fall outside.
    const double dr = std::trunc(static_cast<double>(row) - roi.inq_topmost());
    // The row must fit both the ROI and the data, as the two can disagree. With top 10, height 5
    // and 4 data rows, row 13 passes as cropped row 3, while row 14 gives 4 and is refused.
    if (!(dr >= 0.0 && dr < roi.height && dr < cropped_data.inq_no_rows()))
        return false;
    const double dc = std::trunc(static_cast<double>(col) - roi.inq_leftmost());
    if (!(dc >= 0.0 && dc < roi.width && dc < cropped_data.inq_no_cols()))
        return false;
    if (layer < 0 || layer >= cropped_data.inq_no_layers())
        return false;
    // Written only on success, so callers must not use r and c after false. Both values are below
    // int extents by now, so the casts are exact.
    r = static_cast<int>(dr);
    c = static_cast<int>(dc);
    return true;
}

unsigned char VCharCompressedArray::inq(unsigned row, unsigned col, int layer) const
{
    int r = 0;
    int c = 0;
    // The loops elsewhere that cast int positions to unsigned lean on this 0: position -1 turns
    // into 4294967295, which lies far beyond the data.
    return to_cropped(row, col, layer, r, c) ? cropped_data.inq(r, c, layer) : 0;
}

VPoint2D VCharCompressedArray::inq_roi_top_left() const
{
    return VPoint2D(roi.inq_leftmost(), roi.inq_topmost());
}

int VCharCompressedArray::inq_original_area() const
{
    return truncate_to_int32(original_box.width * original_box.height);
}

bool VCharCompressedArray::is_original_size(const VArrayBase& array) const
{
    // Only the counts are compared, not the shape: a 20 x 30 box also matches a one-layer array of
    // 30 x 20, both having 600 elements.
    return inq_original_area() == array.inq_no_elements();
}

// Uses the same truncated difference as to_cropped but compares it with nothing. Where the
// position is not known to lie in the data, inq is the method to use.
const unsigned char* VCharCompressedArray::inq_ptr(unsigned row, unsigned col, int layer) const
{
    const int r = static_cast<int>(static_cast<double>(row) - roi.inq_topmost());
    const int c = static_cast<int>(static_cast<double>(col) - roi.inq_leftmost());
    return cropped_data.inq_ptr(r, c, layer);
}

// The pointer belongs to the current cropped data. Methods such as add, extend_roi and zero_data
// replace those data, so it has to be fetched again after them.
unsigned char* VCharCompressedArray::inq_ptr(unsigned row, unsigned col, int layer)
{
    const int r = static_cast<int>(static_cast<double>(row) - roi.inq_topmost());
    const int c = static_cast<int>(static_cast<double>(col) - roi.inq_leftmost());
    return cropped_data.inq_ptr(r, c, layer);
}

// Compares the stored form, not the full-size contents: two masks with the same non-zero pixels
// but different ROIs are unequal.
bool VCharCompressedArray::operator==(const VCharCompressedArray& other) const
{
    return roi == other.roi && original_box == other.original_box && cropped_data == other.cropped_data;
}

// ---- changes ----------------------------------------------------------------------

void VCharCompressedArray::set(unsigned row, unsigned col, unsigned char value, bool report)
{
    set(row, col, 0, value, report);
}

void VCharCompressedArray::set(unsigned row, unsigned col, int layer, unsigned char value, bool report)
{
    int r = 0;
    int c = 0;
    if (to_cropped(row, col, layer, r, c))
        cropped_data.set(r, c, layer, value);
    else if (report)
        report_diagnostic("VCharCompressedArray::set: Point outside of image");
}

// Overwrites rather than merges: zeros of the other array are copied too, and so is the 0 that inq
// gives where the other's data fall short of its ROI.
void VCharCompressedArray::set(const VCharCompressedArray& other)
{
    const double top = std::max(other.roi.inq_topmost(), roi.inq_topmost());
    const double bottom = std::min(other.roi.inq_bottommost(), roi.inq_bottommost());
    const double left = std::max(other.roi.inq_leftmost(), roi.inq_leftmost());
    const double right = std::min(other.roi.inq_rightmost(), roi.inq_rightmost());
    // The overlap runs from the larger top to the smaller bottom, so rows 5..20 and 10..30 share
    // 10..20. ROIs that only touch have equal bounds and share nothing.
    if (!(top < bottom && left < right) || cropped_data.is_empty())
        return;
    // The loops follow this array's data; positions of the overlap beyond
    // them (a ROI larger than its data) are reported once.
    const int data_top = truncate_to_int32(roi.inq_topmost());
    const int data_left = truncate_to_int32(roi.inq_leftmost());
    const int i_end = end_within(bottom, data_top, cropped_data.inq_no_rows());
    const int j_end = end_within(right, data_left, cropped_data.inq_no_cols());
    // An end below the overlap's own end means the data stopped the loop early, so some of the
    // overlap cannot be stored.
    if (i_end < truncate_to_int32(bottom) || j_end < truncate_to_int32(right))
        report_diagnostic("VCharCompressedArray::set: Point outside of image");
    for (int i = std::max(truncate_to_int32(top), data_top); i < i_end; ++i) {
        for (int j = std::max(truncate_to_int32(left), data_left); j < j_end; ++j) {
            const unsigned char value = other.inq(static_cast<unsigned>(i), static_cast<unsigned>(j), 0);
            int r = 0;
            int c = 0;
            // The sign test stands before the casts, which would turn a negative position into a
            // huge unsigned one.
            if (i >= 0 && j >= 0 && to_cropped(static_cast<unsigned>(i), static_cast<unsigned>(j), 0, r, c))
                cropped_data.set(r, c, 0, value);
            else
                report_diagnostic("VCharCompressedArray::set: Point outside of image");
        }
    }
}

VCharCompressedArray& VCharCompressedArray::operator+=(const VCharCompressedArray& other)
{
    add(other, true);
    return *this;
}

// The sum goes into a separate image while both sources stay intact, so a refused size leaves this
// array as it was, and other may be this same array.
void VCharCompressedArray::add(const VCharCompressedArray& other, bool extend_original)
{
    VRect united = roi.inq_union(other.roi);
    VRect box = original_box;
    if (extend_original)
        box = original_box.inq_union(other.original_box);
    else
        united = united.inq_intersection(box);
    const int b = inq_no_layers();
    const int c = other.inq_no_layers();
    // A count of 0 means an array without data, which adds nothing and is no mismatch.
    if (b > 0 && c > 0 && b != c)
        report_diagnostic("VCharCompressedArray::operator+= -- number of layers both positive yet do not match");
    // With 3 layers here and 1 in the other, the result has 3: layer 0 is the sum, layers 1 and 2
    // are this array's alone.
    const int n = std::max(b, c);
    VImage sum;
    if (!make_zeros(round_up_extent(united.height), round_up_extent(united.width), n, sum))
        return;
    // Row 0 and column 0 of the sum lie at image position (t, l); every index into it below
    // subtracts these.
    const int t = truncate_to_int32(united.inq_topmost());
    const int l = truncate_to_int32(united.inq_leftmost());
    const int j_end = end_within(united.inq_bottommost(), t, sum.inq_no_rows());
    const int k_end = end_within(united.inq_rightmost(), l, sum.inq_no_cols());
    // Each source's cropped row and column of every image row and column
    // of the sum (-1 outside its ROI or data), worked out once as to_cropped
    // would per position: the sum is then filled row by row from plain
    // indices instead of a rectangle query per byte and layer.
    const auto cropped_indices = [](int first, int end, double lowest, double extent, int count) {
        // An entry of -1 means that the source has no byte for this row or column.
        std::vector<int> index(static_cast<std::size_t>(std::max(end - first, 0)), -1);
        for (int i = first; i < end; ++i) {
            // The cast through unsigned mirrors the parameters of to_cropped, so negative
            // positions are refused the same way. For lowest 12 and extent and count 3, positions
            // 10 to 15 give -1, -1, 0, 1, 2, -1.
            const double d = std::trunc(static_cast<double>(static_cast<unsigned>(i)) - lowest);
            if (d >= 0.0 && d < extent && d < count)
                index[static_cast<std::size_t>(i - first)] = static_cast<int>(d);
        }
        return index;
    };
    const VCharCompressedArray* sources[2] = {this, &other};
    std::vector<int> rows_of[2], cols_of[2];
    for (int i = 0; i < 2; ++i) {
        const VCharCompressedArray& a = *sources[i];
        rows_of[i] = cropped_indices(t, j_end, a.roi.inq_topmost(), a.roi.height, a.cropped_data.inq_no_rows());
        cols_of[i] = cropped_indices(l, k_end, a.roi.inq_leftmost(), a.roi.width, a.cropped_data.inq_no_cols());
    }
    for (int q = 0; q < n; ++q) {
        for (int j = t; j < j_end; ++j) {
            const unsigned char* row_of[2] = {nullptr, nullptr};
            for (int i = 0; i < 2; ++i) {
                const int r = rows_of[i][static_cast<std::size_t>(j - t)];
                // A source with fewer layers than the sum leaves its pointer null here and so
                // counts as 0.
                if (r >= 0 && q < sources[i]->cropped_data.inq_no_layers())
                    row_of[i] = sources[i]->cropped_data.inq_ptr(r, 0, q);
            }
            // Neither source reaches this row, which can happen between two ROIs that lie apart;
            // the zeros from make_zeros stand.
            if (!row_of[0] && !row_of[1])
                continue;
            unsigned char* out = sum.inq_ptr(j - t, 0, q);
            for (int k = l; k < k_end; ++k) {
                const std::size_t m = static_cast<std::size_t>(k - l);
                // The sum needs int: 200 + 100 is 300 and is capped at 255 below, where byte
                // arithmetic would wrap it to 44.
                int s = 0;
                for (int i = 0; i < 2; ++i)
                    if (row_of[i] && cols_of[i][m] >= 0)
                        s += row_of[i][cols_of[i][m]];
                out[m] = static_cast<unsigned char>(std::min(s, 255));
            }
        }
    }
    // This must wait until the loops are done, because the row pointers of this array point into
    // the old data. The three members change together so that the ROI describes the new data.
    cropped_data = std::move(sum);
    roi = united;
    original_box = box;
}

// Works in place and leaves the ROI as it is, even if everything becomes 0; fit_roi_to_content is
// what shrinks it.
VCharCompressedArray& VCharCompressedArray::operator-=(const VCharCompressedArray& other)
{
    const VRect overlap = other.roi.inq_intersection(roi);
    if (overlap.is_empty() || cropped_data.is_empty())
        return *this;
    // Layers that only this array has stay unchanged, as if 0 were subtracted; extra layers of the
    // other are ignored.
    const int n = std::min(inq_no_layers(), other.inq_no_layers());
    // Only positions this array's data hold can change: the loops run over
    // the overlap clipped to them, however large the rectangles claim to be.
    const int top = truncate_to_int32(roi.inq_topmost());
    const int left = truncate_to_int32(roi.inq_leftmost());
    const int j_first = std::max(truncate_to_int32(overlap.inq_topmost()), top);
    const int k_first = std::max(truncate_to_int32(overlap.inq_leftmost()), left);
    const int j_end = end_within(overlap.inq_bottommost(), top, cropped_data.inq_no_rows());
    const int k_end = end_within(overlap.inq_rightmost(), left, cropped_data.inq_no_cols());
    for (int q = 0; q < n; ++q) {
        for (int j = j_first; j < j_end; ++j) {
            for (int k = k_first; k < k_end; ++k) {
                int r = 0;
                int c = 0;
                if (j < 0 || k < 0 || !to_cropped(static_cast<unsigned>(j), static_cast<unsigned>(k), q, r, c))
                    continue;
                const unsigned char a = cropped_data.inq(r, c, q);
                const unsigned char b = other.inq(static_cast<unsigned>(j), static_cast<unsigned>(k), q);
                // The comparison comes first because the difference is an int: 30 - 10 stores 20,
                // but 10 - 30 would be -20 and wrap to 236 in a byte.
                cropped_data.set(r, c, q, static_cast<unsigned char>(a > b ? a - b : 0));
            }
        }
    }
    return *this;
}

void VCharCompressedArray::extend_roi(const VRect& rect)
{
    // Clipping comes after the union, so the new ROI stays within the original box even when the
    // rectangle does not.
    const VRect grown = roi.inq_union(rect.inq_rounded()).inq_intersection(original_box);
    // A ROI inside the original box is contained in the grown one, so equal areas mean that
    // nothing was added and the copy can be skipped.
    if (grown.width * grown.height == roi.width * roi.height)
        return;
    // An array without data still gets one layer, so the extended ROI has bytes that can be set.
    const int layers = std::max(inq_no_layers(), 1);
    VImage extended;
    if (!make_zeros(round_up_extent(grown.height), round_up_extent(grown.width), layers, extended))
        return;
    const int t = truncate_to_int32(grown.inq_topmost());
    const int l = truncate_to_int32(grown.inq_leftmost());
    const int j_end = end_within(grown.inq_bottommost(), t, extended.inq_no_rows());
    const int k_end = end_within(grown.inq_rightmost(), l, extended.inq_no_cols());
    for (int q = 0; q < layers; ++q)
        for (int j = t; j < j_end; ++j)
            for (int k = l; k < k_end; ++k)
                extended.set(j - t, k - l, q, inq(static_cast<unsigned>(j), static_cast<unsigned>(k), q));
    // Data and ROI are swapped only now, because inq in the loops above maps positions through the
    // old pair.
    cropped_data = std::move(extended);
    roi = grown;
}

void VCharCompressedArray::fit_roi_to_content()
{
    const unsigned char* p = cropped_data.inq_data_ptr();
    int r0 = 0;
    int r1 = 0;
    int c0 = 0;
    int c1 = 0;
    // The old corner is needed below to bring the content box, which is counted from the crop's
    // first pixel, back to image coordinates.
    const VPoint2D top_left = roi.inq_top_left();
    if (!content_box(cropped_data.inq_no_rows(), cropped_data.inq_no_cols(), cropped_data.inq_no_layers(),
                     [p](std::size_t i) { return p[i] != 0; }, r0, r1, c0, c1)) {
        // The ROI shrinks to nothing at its old corner, and the empty image keeps the layer count
        // for later use by add or extend_roi.
        roi.set_from_top_left(top_left, 0.0, 0.0, 0.0);
        cropped_data = VImage::zeros_image(0, 0, cropped_data.inq_no_layers());
        return;
    }
    // The crop runs from the first to the last non-zero row and column
    // inclusive, so the content's last row and column stay in the mask.
    const VRect content(VPoint2D(c0 + 0.5 * (c1 - c0 + 1), r0 + 0.5 * (r1 - r0 + 1)), c1 - c0 + 1, r1 - r0 + 1, 0.0);
    // With the old corner at column 100 and content in columns 2 to 5, the box has centre 4 and
    // width 4, hence left 2, and the new ROI starts at 102.
    roi.set_from_top_left(top_left + content.inq_top_left(), content.width, content.height, 0.0);
    // The crop takes the box in the data's own coordinates; the ROI just set is in image
    // coordinates and would cut the wrong part.
    cropped_data.crop(content);
}

void VCharCompressedArray::zero_data()
{
    // The ROI is untouched and still fits, since rows and columns stay the same; a mask of several
    // layers has one afterwards.
    cropped_data = VImage::zeros_image(cropped_data.inq_no_rows(), cropped_data.inq_no_cols(), 1);
}

VArray VCharCompressedArray::decompress() const
{
    if (!(original_box.width > 0.0))
        return VArray();
    // A mask without data still decompresses to one layer of zeros, the size of the original box.
    const int layers = std::max(inq_no_layers(), 1);
    const int rows = truncate_to_int32(original_box.height);
    const int cols = truncate_to_int32(original_box.width);
    // Counted in 64 bits and tested before the array is built, so an oversized box is refused
    // without the allocation being tried.
    const std::int64_t n = static_cast<std::int64_t>(std::max(rows, 0)) * std::max(cols, 0) * layers;
    if (rows < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        report_diagnostic("VCharCompressedArray::decompress -- the original box is too large");
        return VArray();
    }
    VArray full(rows, cols, layers);
    if (!(roi.width > 0.0) || cropped_data.is_empty() || full.is_empty())
        return full;
    // The ROI's rows and columns, clipped to both the full array and the
    // cropped data.
    const int top = truncate_to_int32(roi.inq_topmost());
    const int left = truncate_to_int32(roi.inq_leftmost());
    // Three limits meet here. With top 95, a ROI bottom of 105, 10 data rows and 100 rows in the
    // full array, the first two give 105 and the last cuts it to 100.
    const int r_end = std::min(end_within(roi.inq_bottommost(), top, cropped_data.inq_no_rows()), rows);
    const int c_end = std::min(end_within(roi.inq_rightmost(), left, cropped_data.inq_no_cols()), cols);
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = std::max(top, 0); r < r_end; ++r)
            for (int c = std::max(left, 0); c < c_end; ++c)
                full(r, c, l) = cropped_data.inq(r - top, c - left, l);
    return full;
}

VImage VCharCompressedArray::decompress_to_image() const
{
    if (!(original_box.width > 0.0))
        return VImage();
    // Unlike decompress, the layer count is taken as it is, so a mask with 0 layers gives an image
    // without elements.
    const int layers = inq_no_layers();
    VImage full;
    // The height is raised to at least 0 because make_zeros refuses negative extents; the width is
    // known to be positive from the test above.
    if (!make_zeros(std::max(truncate_to_int32(original_box.height), 0), truncate_to_int32(original_box.width), layers, full))
        return VImage();
    if (roi.width > 0.0)
        full.set_sub_array(roi, cropped_data);
    return full;
}

// Copies layer 0 only, into a one-layer crop the size of box. The loops cover just the part shared
// with this ROI, so the rest of the new crop stays 0.
VCharCompressedArray VCharCompressedArray::inq_with_roi(const VRect& box) const
{
    VImage cropped;
    // Fractional sides are truncated: a height of 4.5 gives 4 rows, and the constructor at the end
    // then reports that the sizes differ.
    if (!make_zeros(std::max(truncate_to_int32(box.height), 0), std::max(truncate_to_int32(box.width), 0), 1, cropped))
        return VCharCompressedArray(original_box);
    const int box_top = truncate_to_int32(box.inq_topmost());
    const int box_left = truncate_to_int32(box.inq_leftmost());
    const int i_first = std::max(box_top, truncate_to_int32(roi.inq_topmost()));
    // The end is the smallest of the box's bottom, the ROI's bottom and the crop's last row, so
    // the index i - box_top stays within the new crop.
    const int i_end = std::min({truncate_to_int32(box.inq_bottommost()), truncate_to_int32(roi.inq_bottommost()),
                                box_top + cropped.inq_no_rows()});
    const int j_first = std::max(box_left, truncate_to_int32(roi.inq_leftmost()));
    const int j_end = std::min({truncate_to_int32(box.inq_rightmost()), truncate_to_int32(roi.inq_rightmost()),
                                box_left + cropped.inq_no_cols()});
    for (int i = i_first; i < i_end; ++i)
        for (int j = j_first; j < j_end; ++j)
            cropped.set(i - box_top, j - box_left, inq(static_cast<unsigned>(i), static_cast<unsigned>(j), 0));
    return VCharCompressedArray(cropped, box, original_box);
}

// ---- forms ----------------------------------------------------------------------------

bool VCharCompressedArray::has_sound_boxes() const
{
    // The boxes are those of a photograph: sides up to 2^20 pixels, areas up
    // to 2^30 pixels (the limits of OpenCV's image readers), positions well
    // inside the int range. Anything else comes from a damaged file and would
    // make decompress allocate gigabytes for a few bytes of input.
    constexpr double max_side = 1048576.0;
    // The area needs its own limit, since two sides of 2^20 would already make 2^40 pixels; at the
    // full side length the other side can be at most 1024.
    constexpr double max_area = 1073741824.0;
    constexpr double max_position = 1073741824.0;
    const auto plausible = [&](const VRect& r) {
        // The angle only has to be finite; a rotated rectangle passes.
        return is_finite_rect(r) && r.width >= 0.0 && r.height >= 0.0 && r.width <= max_side && r.height <= max_side &&
               r.width * r.height <= max_area && std::fabs(r.centre.x) <= max_position &&
               std::fabs(r.centre.y) <= max_position;
    };
    // Each rectangle is judged alone. Whether the ROI lies in the original box or fits the data is
    // not tested here; inq and the loops of decompress clip for that.
    return plausible(original_box) && plausible(roi);
}

bool VCharCompressedArray::write(VFile& file) const
{
    // The order is the file form that read expects. The first failure stops the chain, so a false
    // answer can leave part of a record in the file.
    return file.write(original_box) && file.write(roi) && cropped_data.Write(file);
}

bool VCharCompressedArray::read(VFile& file)
{
    if (!file.read(original_box) || !file.read(roi))
        return false;
    // Tested before the image is read, so implausible rectangles are reset to the empty array and
    // not one byte of the data is consumed.
    if (!has_sound_boxes()) {
        report_diagnostic("VCharCompressedArray::read -- the mask's rectangles are not valid");
        *this = VCharCompressedArray();
        return false;
    }
    return cropped_data.Read(file);
}

void VCharCompressedArray::write(ZWStream& out) const
{
    original_box.write(out);
    roi.write(out);
    cropped_data.write_to_stream(out);
}

bool VCharCompressedArray::read(ZRStream& in)
{
    original_box.read(in);
    roi.read(in);
    // The order of the tests counts: rectangles from a failed stream mean nothing, and the data
    // are read only once both rectangles are plausible.
    if (in.inq_state() != 0 || !has_sound_boxes() || !cropped_data.read_from_stream(in)) {
        // Reports only when the stream itself is in order; otherwise its own state already tells
        // the caller of the failure.
        if (in.inq_state() == 0)
            report_diagnostic("VCharCompressedArray::read -- the mask's rectangles or data are not valid");
        *this = VCharCompressedArray();
        return false;
    }
    return true;
}


// ---- the double array plus a mask -------------------------------------------------------

VArray& VArray::operator+=(const VCharCompressedArray& mask)
{
    // The mask's bytes are added inside its ROI; positions outside this
    // array or beyond the mask's data and layers are skipped, so a mask that
    // does not fit cannot write outside the array.
    const VRect& roi = mask.inq_roi();
    const VImage& bytes = mask.inq_cropped_data();
    const double top_d = roi.inq_topmost();
    const double left_d = roi.inq_leftmost();
    // Fields set through the constructors have not passed has_sound_boxes, so non-finite values
    // are turned away here before the conversion to int.
    if (!(std::isfinite(top_d) && std::isfinite(left_d) && std::isfinite(roi.width) && std::isfinite(roi.height)))
        return *this;
    const int top = truncate_to_int32(top_d);
    const int left = truncate_to_int32(left_d);
    const int bottom = truncate_to_int32(roi.inq_bottommost());
    const int right = truncate_to_int32(roi.inq_rightmost());
    // Layers that only one side has are left out: a one-layer mask changes only layer 0 of a
    // three-layer array.
    const int layers = std::min(inq_no_layers(), bytes.inq_no_layers());
    // The sums are doubles and are not capped, unlike those of VCharCompressedArray::add: 250 + 10
    // stays 260.
    for (int l = 0; l < layers; ++l)
        for (int j = std::max(top, 0); j < std::min(bottom, inq_no_rows()); ++j)
            for (int k = std::max(left, 0); k < std::min(right, inq_no_cols()); ++k)
                if (j - top < bytes.inq_no_rows() && k - left < bytes.inq_no_cols())
                    (*this)(j, k, l) += bytes.inq(j - top, k - left, l);
    return *this;
}

} // namespace OrvixVisionLib
