/*
 * Cuts, joins, reorders and overwrites parts of a double array. Elements sit in one buffer, row by
 * row within a layer and layer after layer, and dims holds columns first, then rows, then layers;
 * the index arithmetic and the memcpy calls rest on that layout. The inq_ methods are const and
 * return a fresh result, while many in-place partners simply assign that result back. Refused
 * arguments are reported through report_diagnostic rather than thrown, and the call then returns
 * early. Block writes converge on the set_sub_array overload that takes four inclusive bounds and
 * a block.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The double array's structural operations: reading and writing rows,
// columns, layers and blocks, selections, joins, tiling, reshapes, diagonal
// and triangular forms, permutations, decimation, sorting and the search for
// the nearest columns.

namespace OrvixVisionLib {

namespace {

// i lies in 0..n - 1 (a negative i fails as a huge unsigned number).
bool below(int i, int n)
{
    // One comparison covers both ends of the range: -1 becomes 4294967295, which is not below any
    // valid n. With n at 0 nothing passes, so an empty array refuses each index.
    return static_cast<unsigned>(i) < static_cast<unsigned>(n);
}

// Element k of any array as a double.
double element_of(const VArrayBase& a, int k)
{
    // The type letter decides how the raw buffer is read, and anything other than c, i or f is
    // read as double, so a further element type needs its own case here. The index k is not
    // checked; callers keep it below the array's length.
    switch (a.inq_type()) {
    case 'c': return static_cast<const unsigned char*>(a.inq_data())[k];
    case 'i': return static_cast<const int*>(a.inq_data())[k];
    case 'f': return static_cast<const float*>(a.inq_data())[k];
    default: return static_cast<const double*>(a.inq_data())[k];
    }
}

// The values of an index vector truncated to int; false when one lies
// outside 0..n - 1 (NaN included).
bool indices_of(const VArrayBase& index, int n, std::vector<int>& out)
{
    out.resize(static_cast<std::size_t>(index.inq_length()));
    for (int k = 0; k < index.inq_length(); ++k) {
        const double v = element_of(index, k);
        // Truncation goes towards zero, so values just above -1 are accepted: -0.5 becomes 0, and
        // with n = 4 the value 3.9 becomes 3. The negated form makes NaN fail as well. On failure
        // out is left partly filled, and callers drop it.
        if (!(v > -1.0 && v < n))
            return false;
        out[static_cast<std::size_t>(k)] = static_cast<int>(v);
    }
    return true;
}

// The address of element (row, col, layer) of a double array.
const double* address_of(const VArray& a, int row, int col, int layer)
{
    // A step of one row is a whole row of columns, and a step of one layer is rows times columns.
    // In an array of 3 rows and 4 columns, row 1, column 2 of layer 1 is element 2 + (1 + 1 * 3) *
    // 4 = 18.
    return a.inq_data_ptr() + static_cast<std::size_t>(col) +
           static_cast<std::size_t>(row + layer * a.inq_no_rows()) * static_cast<std::size_t>(a.inq_no_cols());
}

// Wraps a number as an array so that the scalar joins run through the same code as the array
// joins.
VArray scalar_array(double value)
{
    return VArray::ones_array(1) * value;
}

} // namespace

// ---- adding into columns, rows, layers, the diagonal and the border -------

void VArray::add_to_col(int col, const VArrayBase& vector)
{
    // A column holds one value per row, so the vector's length is compared with dims[1], the row
    // count, and not with dims[0].
    if (!vector.is_col_vector() || vector.inq_length() != dims[1]) {
        report_diagnostic("VArray::add_to_col -- input is not vector of valid size\n");
        return;
    }
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::add_to_col -- only valid for 2D arrays\n");
        return;
    }
    if (!below(col, dims[0])) {
        report_diagnostic("VArray::add_to_col -- column requested is invalid\n");
        return;
    }
    for (int i = 0; i < dims[1]; ++i)
        (*this)(i, col) += element_of(vector, i);
}

// Unlike the vector form, which accepts two-dimensional arrays only, this one adds the value to
// the column in every layer.
void VArray::add_to_col(int col, double value)
{
    if (!below(col, dims[0])) {
        report_diagnostic("VArray::add_to_col -- column requested is invalid\n");
        return;
    }
    for (int l = 0; l < dims[2]; ++l)
        for (int i = 0; i < dims[1]; ++i)
            (*this)(i, col, l) += value;
}

void VArray::add_to_row(int row, const VArrayBase& vector)
{
    // The mirror image of add_to_col: a row has one value per column, so the length must equal
    // dims[0].
    if (!vector.is_row_vector() || vector.inq_length() != dims[0]) {
        report_diagnostic("VArray::add_to_row -- input is not vector of valid size\n");
        return;
    }
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::add_to_row -- only valid for 2D arrays\n");
        return;
    }
    if (!below(row, dims[1])) {
        report_diagnostic("VArray::add_to_row -- row requested is invalid\n");
        return;
    }
    for (int j = 0; j < dims[0]; ++j)
        (*this)(row, j) += element_of(vector, j);
}

void VArray::add_to_row(int row, double value)
{
    if (!below(row, dims[1])) {
        report_diagnostic("VArray::add_to_row -- row requested is invalid\n");
        return;
    }
    for (int l = 0; l < dims[2]; ++l)
        for (int j = 0; j < dims[0]; ++j)
            (*this)(row, j, l) += value;
}

void VArray::add_to_layer(int layer, const VArrayBase& plane)
{
    // The shape is checked as well as the total length, because the loop below walks both buffers
    // by one linear index and a plane of 2 x 6 would otherwise be added to a layer of 3 x 4
    // without complaint.
    if (plane.inq_no_rows() != dims[1] || plane.inq_no_cols() != dims[0] || plane.inq_no_layers() != 1 ||
        plane.inq_length() != dims[0] * dims[1] || !below(layer, dims[2])) {
        report_diagnostic("VArray::add_to_layer -- inputs invalid size\n");
        return;
    }
    // Layers follow one another in the buffer, so layer 2 of a 3 x 4 array starts at element 24.
    double* out = data.get() + static_cast<std::size_t>(layer) * static_cast<std::size_t>(dims[0] * dims[1]);
    for (int k = 0; k < dims[0] * dims[1]; ++k)
        out[k] += element_of(plane, k);
}

void VArray::add_to_diagonal(double value)
{
    // Stops at the shorter side, so a 2 x 5 array has two diagonal elements changed.
    for (int i = 0; i < std::min(dims[0], dims[1]); ++i)
        (*this)(i, i) += value;
}

void VArray::set_border(double value)
{
    const int rows = dims[1];
    const int cols = dims[0];
    if (len == 0)
        return;
    for (int l = 0; l < dims[2]; ++l) {
        for (int i = 0; i < rows; ++i) {
            (*this)(i, 0, l) = value;
            (*this)(i, cols - 1, l) = value;
        }
        // With one or two columns the left and right edges already cover the whole layer, so the
        // top and bottom rows need no pass of their own.
        if (cols < 3)
            continue;
        for (int j = 0; j < cols; ++j) {
            (*this)(0, j, l) = value;
            (*this)(rows - 1, j, l) = value;
        }
    }
}

// ---- reading --------------------------------------------------------------

double VArray::inq(int row, int col) const
{
    // The 0.0 returned for a bad index looks the same as a stored zero; only the diagnostic tells
    // them apart.
    if (!below(row, dims[1]) || !below(col, dims[0])) {
        report_diagnostic("VArray::inq -- index out of range\n");
        return 0.0;
    }
    return (*this)(row, col);
}

VArray VArray::inq_col(int col) const
{
    VArray out;
    if (!below(col, dims[0])) {
        report_diagnostic("VArray::inq_col -- column is out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_col(*this, out, col);
    return out;
}

VArray VArray::inq_cols(int first, int last) const
{
    VArray out;
    // Both ends are inclusive and an inverted range is refused, so a successful call asks for at
    // least one column. The row and layer versions follow the same rule.
    if (!below(first, dims[0]) || !below(last, dims[0]) || last < first) {
        report_diagnostic("VArray::inq_cols -- columns out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_cols(*this, first, last, out);
    return out;
}

VArray VArray::inq_row(int row) const
{
    VArray out;
    if (!below(row, dims[1])) {
        report_diagnostic("VArray::inq_row -- row is out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_row(*this, out, row);
    return out;
}

VArray VArray::inq_rows(int first, int last) const
{
    VArray out;
    if (!below(first, dims[1]) || !below(last, dims[1]) || last < first) {
        report_diagnostic("VArray::inq_rows -- rows out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_rows(*this, first, last, out);
    return out;
}

VArray VArray::inq_layer(int layer) const
{
    VArray out;
    if (!below(layer, dims[2])) {
        report_diagnostic("VArray::inq_layer -- layer is out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_layer(*this, out, layer);
    return out;
}

VArray VArray::inq_layers(int first, int last) const
{
    VArray out;
    if (!below(first, dims[2]) || !below(last, dims[2]) || last < first) {
        report_diagnostic("VArray::inq_layers -- layers out of range\n");
        return out;
    }
    VArrayShapeFunctions<double>::inq_layers(*this, first, last, out);
    return out;
}

// Gathers one value per layer into a column vector, so a pixel of a three-layer picture comes back
// as 3 x 1.
VArray VArray::inq_pixel(int row, int col) const
{
    VArray out;
    if (!below(row, dims[1]) || !below(col, dims[0])) {
        report_diagnostic("VArray::inq_pixel -- index out of range\n");
        return out;
    }
    if (!out.resize(dims[2], 1, 1))
        return VArray();
    for (int l = 0; l < dims[2]; ++l)
        out(l) = (*this)(row, col, l);
    return out;
}

VArray VArray::inq_sub_array(int r0, int r1, int c0, int c1) const
{
    // The short form reads layer 0 only; a picture with more layers needs the overload with l0 and
    // l1.
    return inq_sub_array(r0, r1, c0, c1, 0, 0);
}

VArray VArray::inq_sub_array(int r0, int r1, int c0, int c1, int l0, int l1) const
{
    VArray out;
    if (!below(r0, dims[1]) || !below(r1, dims[1]) || r1 < r0 || !below(c0, dims[0]) || !below(c1, dims[0]) ||
        c1 < c0 || !below(l0, dims[2]) || !below(l1, dims[2]) || l1 < l0) {
        report_diagnostic("VArray::inq_sub_array - input arguments are invalid\n");
        return out;
    }
    const int rows = r1 - r0 + 1;
    const int cols = c1 - c0 + 1;
    if (!out.resize(rows, cols, l1 - l0 + 1))
        return VArray();
    // The columns of one row are adjacent in memory, so each row of the block is copied in one go,
    // while a new row or layer needs a fresh source address. The bounds checks above are what keep
    // these copies inside the buffer.
    for (int l = l0; l <= l1; ++l)
        for (int i = 0; i < rows; ++i)
            std::memcpy(&out(i, 0, l - l0), address_of(*this, r0 + i, c0, l), sizeof(double) * static_cast<std::size_t>(cols));
    return out;
}

VArray VArray::inq_sub_array(const VArrayBase& row_mask, const VArrayBase& col_mask) const
{
    // Rows are chosen first, and the column mask is then applied to that smaller array. Its length
    // still has to suit the original column count, which choosing rows leaves unchanged.
    return inq_rows(row_mask).inq_cols(col_mask);
}

VArray VArray::inq_masked_pixels(const VArrayBase& mask) const
{
    VArray pixels(*this);
    const int n = dims[0] * dims[1];
    // Relabels the copy as one row per layer and one column per pixel without moving an element,
    // which works because each layer is stored as one run. A 2 x 3 picture with three layers
    // becomes 3 x 6, and choosing columns then chooses pixels.
    pixels.resize(dims[2], n, 1, 1, 1);
    // A rows x cols mask of the image's own shape selects by linear index
    // just as a 1 x (rows cols) row does.
    if (mask.inq_no_elements() == n && mask.inq_largest_dim() != n) {
        // The mask arrives as const, so a copy is relabelled as a row and the caller's mask keeps
        // its shape.
        VArray as_row(mask);
        as_row.resize(1, n, 1, 1, 1);
        return pixels.inq_cols(as_row);
    }
    return pixels.inq_cols(mask);
}

// ---- choosing columns and rows --------------------------------------------

VArray VArray::inq_cols(const VArrayBase& mask) const
{
    VArray out;
    VArrayShapeFunctions<double>::inq_cols(*this, mask, out);
    return out;
}

VArray VArray::inq_rows(const VArrayBase& mask) const
{
    VArray out;
    VArrayShapeFunctions<double>::inq_rows(*this, mask, out);
    return out;
}

// Columns come out in the order of the index vector, and a number may be repeated: indices 2, 0, 2
// give column 2, column 0 and column 2 again. One bad index refuses the whole request. The result
// has a single layer.
VArray VArray::inq_cols_by_index(const VArrayBase& index) const
{
    std::vector<int> picks;
    if (!index.is_vector() || !indices_of(index, dims[0], picks)) {
        report_diagnostic("VArray::inq_cols_by_index -- input vector is not of appropriate form\n");
        return VArray();
    }
    const int n = static_cast<int>(picks.size());
    VArray out;
    if (!out.resize(dims[1], n, 1))
        return VArray();
    for (int i = 0; i < dims[1]; ++i)
        for (int k = 0; k < n; ++k)
            out(i, k) = (*this)(i, picks[static_cast<std::size_t>(k)]);
    return out;
}

VArray VArray::inq_rows_by_index(const VArrayBase& index) const
{
    std::vector<int> picks;
    if (!index.is_vector() || !indices_of(index, dims[1], picks)) {
        report_diagnostic("VArray::inq_rows_by_index -- input vector is not of appropriate form\n");
        return VArray();
    }
    const int n = static_cast<int>(picks.size());
    VArray out;
    if (!out.resize(n, dims[0], 1))
        return VArray();
    // Rows are contiguous, so each pick is a single memcpy, where the column version has to copy
    // element by element. Repeated picks are allowed here too.
    for (int k = 0; k < n; ++k)
        std::memcpy(&out(k, 0), address_of(*this, picks[static_cast<std::size_t>(k)], 0, 0),
                    sizeof(double) * static_cast<std::size_t>(dims[0]));
    return out;
}

VArray VArray::inq_random_cols(int n) const
{
    if (n < 1) {
        report_diagnostic("VArray::inq_random_cols -- at least one column must be asked for\n");
        return VArray();
    }
    // Asking for all columns or more returns them in their original order, with no shuffling.
    if (n >= dims[0])
        return *this;
    const VRandPerm perm(dims[0]);
    // The first n entries of one permutation serve as indices, so no column is picked twice.
    return inq_cols_by_index(perm.inq(0, n - 1));
}

VArray VArray::inq_random_col_subset(int n) const
{
    // Here n above the column count is refused, whereas inq_random_cols returns the whole array.
    // With n equal to the count the columns still come back shuffled.
    if (n < 1 || n > dims[0]) {
        report_diagnostic("VArray::inq_random_col_subset -- number of columns is out of range\n");
        return VArray();
    }
    return inq_shuffle_cols().inq_cols(0, n - 1);
}

namespace {

// The nearest-columns search: the slots' column numbers, or an empty list
// when the vector does not fit (reported); all columns when n >= cols.
bool closest_columns(const VArray& a, const VArrayBase& vector, int n, std::vector<int>& slots)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    if (!vector.is_col_vector() || vector.inq_length() != rows || a.inq_no_layers() != 1) {
        report_diagnostic("VArray::inq_closest_columns -- vector and matrix sizes are incompatible\n");
        return false;
    }
    if (n > cols)
        report_diagnostic("VArray::inq_closest_columns -- more columns required than are present\n");
    slots.clear();
    // When all columns are wanted, their numbers are listed in order and no distance is computed.
    // Asking for more than exist is reported but still succeeds with what there is.
    if (n >= cols) {
        for (int j = 0; j < cols; ++j)
            slots.push_back(j);
        return true;
    }
    std::vector<double> v(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        v[static_cast<std::size_t>(i)] = element_of(vector, i);
    // Squared distance from the vector to column j, with no root taken since only the order
    // matters. The terms are never negative, so once the running sum passes limit the column has
    // lost and the rest is skipped; the value returned may then be a partial sum, good only for
    // the comparison with limit.
    const auto distance = [&](int j, double limit) {
        double s = 0.0;
        for (int i = 0; i < rows && !(s > limit); ++i) {
            const double d = v[static_cast<std::size_t>(i)] - a(i, j);
            s += d * d;
        }
        return s;
    };
    std::vector<double> d(static_cast<std::size_t>(n));
    double worst = -1.0;
    // The first n columns fill the slots, whatever their distance. They are measured with an
    // infinite limit because their full sums are kept for later comparisons.
    for (int k = 0; k < n; ++k) {
        slots.push_back(k);
        d[static_cast<std::size_t>(k)] = distance(k, std::numeric_limits<double>::infinity());
        worst = std::max(worst, d[static_cast<std::size_t>(k)]);
    }
    // Each further column has to match or beat the worst one kept, whose slot it then takes. With
    // n = 2 and kept distances 9 and 4, a column at distance 1 replaces the 9 and worst drops to
    // 4. A tie with worst also replaces. The slots are not sorted, so callers must not read their
    // order as nearest first.
    for (int j = n; j < cols; ++j) {
        const double s = distance(j, worst);
        if (s > worst)
            continue;
        const auto k = static_cast<std::size_t>(std::find(d.begin(), d.end(), worst) - d.begin());
        d[k] = s;
        slots[k] = j;
        worst = *std::max_element(d.begin(), d.end());
    }
    return true;
}

} // namespace

VArray VArray::inq_closest_columns(const VArrayBase& vector, int n) const
{
    std::vector<int> slots;
    if (!closest_columns(*this, vector, n, slots))
        return VArray();
    // For this case the columns are already in order, so the array itself is returned instead of
    // being rebuilt column by column.
    if (n >= dims[0])
        return *this;
    std::vector<VArray> columns;
    for (int j : slots)
        columns.push_back(inq_col(j));
    return VArray(std::move(columns));
}

VArray VArray::inq_closest_column_indices(const VArrayBase& vector, int n) const
{
    std::vector<int> slots;
    if (!closest_columns(*this, vector, n, slots))
        return VArray();
    // The numbers refer to columns of this array and follow the same slot order as the columns
    // that inq_closest_columns returns.
    return VArray(slots).inq_reshape_to_row();
}

// ---- joining --------------------------------------------------------------

VArray VArray::inq_concat_below(const VArrayBase& other) const
{
    VArray out;
    VArrayBinaryFunctions<double>::concat_below(*this, other, out);
    return out;
}

VArray VArray::inq_concat_below(double value) const
{
    return inq_concat_below(scalar_array(value));
}

// Joining above is joining below with the operands exchanged. The first operand must be a VArray
// to call the member, which is why other is taken as one and not as a VArrayBase.
VArray VArray::inq_concat_above(VArray other) const
{
    return other.inq_concat_below(*this);
}

VArray VArray::inq_concat_above(double value) const
{
    return scalar_array(value).inq_concat_below(*this);
}

VArray VArray::inq_concat_right(const VArrayBase& other) const
{
    VArray out;
    VArrayBinaryFunctions<double>::concat_right(*this, other, out);
    return out;
}

VArray VArray::inq_concat_right(double value) const
{
    return inq_concat_right(scalar_array(value));
}

// The same exchange as in inq_concat_above, this time through inq_concat_right.
VArray VArray::inq_concat_left(VArray other) const
{
    return other.inq_concat_right(*this);
}

VArray VArray::inq_concat_left(double value) const
{
    return scalar_array(value).inq_concat_right(*this);
}

VArray VArray::inq_concat_layers(const VArrayBase& other) const
{
    VArray out;
    VArrayBinaryFunctions<double>::concat_layers(*this, other, out);
    return out;
}

// Places the two arrays corner to corner and fills the other two corners with zeros. A 2 x 3 array
// with a 1 x 2 array gives a 2 x 5 upper part and a 1 x 5 lower part, 3 x 5 in all. If either one
// is empty, the other is returned alone.
VArray VArray::inq_concat_diagonal(const VArrayBase& other) const
{
    if (is_empty())
        return VArray(other);
    if (other.is_empty())
        return *this;
    const VArray top = inq_concat_right(zeros_array(dims[1], other.inq_no_cols(), other.inq_no_layers()));
    const VArray bottom = zeros_array(other.inq_no_rows(), dims[0], other.inq_no_layers()).inq_concat_right(other);
    return top.inq_concat_below(bottom);
}

// The joined array is complete before it is assigned, so other may be this very array.
void VArray::concat_below(const VArrayBase& other) { *this = inq_concat_below(other); }
void VArray::concat_below(double value) { *this = inq_concat_below(value); }
void VArray::concat_above(VArray other) { *this = inq_concat_above(std::move(other)); }
void VArray::concat_above(double value) { *this = inq_concat_above(value); }
void VArray::concat_right(const VArrayBase& other) { *this = inq_concat_right(other); }
void VArray::concat_right(double value) { *this = inq_concat_right(value); }
void VArray::concat_left(VArray other) { *this = inq_concat_left(std::move(other)); }
void VArray::concat_left(double value) { *this = inq_concat_left(value); }
void VArray::concat_layers(const VArrayBase& other) { *this = inq_concat_layers(other); }
void VArray::concat_diagonal(const VArrayBase& other) { *this = inq_concat_diagonal(other); }

// ---- tiling and padding ---------------------------------------------------

VArray VArray::inq_repmat(int m, int n) const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_repmat -- input array must be two dimensional\n");
        return VArray();
    }
    // Tile (i, j) starts at row i * dims[1] and column j * dims[0]. For a 2 x 3 array repeated 2
    // by 2 the result is 4 x 6, and the last tile starts at row 2, column 3.
    VArray out(m * dims[1], n * dims[0]);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            out.set_sub_array(i * dims[1], j * dims[0], *this);
    return out;
}

VArray VArray::inq_block_diagonal(int n) const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_block_diagonal -- input array must be two dimensional\n");
        return VArray();
    }
    // Only the tiles with equal row and column numbers are written: a 2 x 3 array with n = 2 gives
    // 4 x 6, with copies starting at (0, 0) and (2, 3).
    VArray out(n * dims[1], n * dims[0]);
    for (int i = 0; i < n; ++i)
        out.set_sub_array(i * dims[1], i * dims[0], *this);
    return out;
}

// The argument n is the final number of columns, not the number to add: padding 3 columns to 5
// adds two on the right. An array that is already wide enough comes back unchanged and is not cut.
VArray VArray::inq_pad_cols(int n, double value) const
{
    if (n <= dims[0])
        return *this;
    VArray out = ones_array(dims[1], n, dims[2]) * value;
    out.set_sub_array(0, 0, *this);
    return out;
}

VArray VArray::inq_pad_rows(int n, double value) const
{
    if (n <= dims[1])
        return *this;
    // The whole target is filled with value first and the original is then written over its top
    // rows, so the padding ends up below.
    VArray out = ones_array(n, dims[0], dims[2]) * value;
    out.set_sub_array(0, 0, *this);
    return out;
}

void VArray::repmat(int m, int n) { *this = inq_repmat(m, n); }
void VArray::block_diagonal(int n) { *this = inq_block_diagonal(n); }
void VArray::pad_cols(int n, double value) { *this = inq_pad_cols(n, value); }
void VArray::pad_rows(int n, double value) { *this = inq_pad_rows(n, value); }

// ---- reshaping ------------------------------------------------------------

namespace {

// The product of five extents, or -1 when one is negative or it overflows.
std::int64_t product_of(const int* e)
{
    std::int64_t p = 1;
    for (int i = 0; i < 5; ++i) {
        if (e[i] < 0)
            return -1;
        // Testing after each factor keeps p within the 32-bit range before the next
        // multiplication, so a product of two such numbers cannot overflow the 64-bit type.
        p *= e[i];
        if (p > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return p;
}

} // namespace

VArray VArray::reshape(int rows, int cols, int layers, int d4, int d5) const
{
    // The extents are listed in the order of dims, columns before rows, so that the copy below can
    // go straight across.
    const int wanted[5] = {cols, rows, layers, d4, d5};
    const int current[5] = {dims[0], dims[1], dims[2], dims[3], dims[4]};
    const std::int64_t p = product_of(wanted);
    if (p < 0 || p != product_of(current)) {
        report_diagnostic("VArray::reshape - new dimensions are not compatible\n");
        return VArray();
    }
    // The elements keep their order in the buffer and only the extents change: a 2 x 6 array
    // reshaped to 3 x 4 has its old element (0, 4) at (1, 0).
    VArray out(*this);
    std::copy(wanted, wanted + 5, out.dims.begin());
    return out;
}

// Changes the extents in place under the same rule as reshape, which is that the element count has
// to stay the same. On a mismatch the array keeps its old shape, whereas reshape returns an empty
// array.
void VArray::resize(int rows, int cols, int layers, int d4, int d5)
{
    const int wanted[5] = {cols, rows, layers, d4, d5};
    const int current[5] = {dims[0], dims[1], dims[2], dims[3], dims[4]};
    const std::int64_t p = product_of(wanted);
    if (p < 0 || p != product_of(current)) {
        report_diagnostic("VArray::resize - new dimensions are not compatible\n");
        return;
    }
    std::copy(wanted, wanted + 5, dims.begin());
}

VArray VArray::inq_reshape_to_column() const
{
    VArray out(*this);
    out.reshape_to_column();
    return out;
}

VArray VArray::inq_reshape_to_row() const
{
    VArray out(*this);
    out.reshape_to_row();
    return out;
}

void VArray::reshape_to_column()
{
    // Setting all extents to 1 first leaves len as the only other factor, so the product of the
    // extents still equals the element count. The elements then read in storage order: row by row,
    // layer after layer.
    std::fill(dims.begin(), dims.end(), 1);
    dims[1] = len;
}

void VArray::reshape_to_row()
{
    std::fill(dims.begin(), dims.end(), 1);
    dims[0] = len;
}

// ---- diagonals and triangles ----------------------------------------------

VArray VArray::diag() const
{
    // A square matrix gives its diagonal as a column, and a vector gives a square matrix with the
    // vector on the diagonal. The square test comes first, so a 1 x 1 array takes this branch and
    // gives its single element.
    if (is_square() && len > 0) {
        VArray out;
        if (!out.resize(dims[1], 1, 1))
            return VArray();
        for (int i = 0; i < dims[1]; ++i)
            out(i) = (*this)(i, i);
        return out;
    }
    if (is_vector() && len > 0) {
        VArray out(len, len);
        for (int i = 0; i < len; ++i)
            out(i, i) = (*this)(i);
        return out;
    }
    report_diagnostic("VArray::diag - must be either square matrix or vector\n");
    return VArray();
}

VArray VArray::inq_diag(int rows, int cols) const
{
    // The vector has to fill the diagonal exactly, so three values suit 3 x 5 or 5 x 3 but not 4 x
    // 4.
    if (!is_vector() || rows < 0 || cols < 0 || len != std::min(rows, cols)) {
        report_diagnostic("VArray::inq_diag(r,c) -- input must be a vector of correct size\n");
        return VArray();
    }
    VArray out(rows, cols);
    for (int i = 0; i < len; ++i)
        out(i, i) = (*this)(i);
    return out;
}

void VArray::to_diag() { *this = diag(); }
void VArray::to_diag(int rows, int cols) { *this = inq_diag(rows, cols); }

VArray VArray::inq_upper_triangle() const
{
    if (!is_square()) {
        report_diagnostic("VArray::inq_upper_triangle - must be a square matrix\n");
        return VArray();
    }
    const int n = dims[0];
    VArray out;
    // Row i contributes n - i elements, which adds up to n(n + 1)/2: six for a 3 x 3 matrix.
    if (!out.resize(n * (n + 1) / 2, 1, 1))
        return VArray();
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            out(k++) = (*this)(i, j);
    return out;
}

// Reads the lower triangle row by row, j being the row here. For a symmetric matrix the order
// still differs from inq_upper_triangle: in the 3 x 3 case the third entry is (1, 1) here and (0,
// 2) there. inq_reshape_to_lower_triangular undoes this order.
VArray VArray::inq_reshape_lower_triangular_to_column() const
{
    if (!is_square()) {
        report_diagnostic("VArray::inq_reshape_lower_triangular_to_column - matrix must be square\n");
        return VArray();
    }
    const int n = dims[0];
    VArray out;
    if (!out.resize(n * (n + 1) / 2, 1, 1))
        return VArray();
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i)
            out(k++) = (*this)(j, i);
    return out;
}

VArray VArray::inq_reshape_to_lower_triangular() const
{
    // Solves d(d + 1)/2 = len for d. Six entries give (7 - 1)/2 = 3, a whole number; five give
    // about 2.7 and are refused.
    const double x = (std::sqrt(8.0 * len + 1.0) - 1.0) * 0.5;
    if (x != round_to_int(x) || !is_vector()) {
        report_diagnostic("VArray::inq_reshape_to_lower_triangular -- expects vector containsin d(d+1)/2 entries\n");
        return VArray();
    }
    const int d = static_cast<int>(x);
    VArray out(d, d);
    int k = 0;
    // The loop order must stay the same as in inq_reshape_lower_triangular_to_column, or a round
    // trip would misplace elements. Nothing is written above the diagonal.
    for (int j = 0; j < d; ++j)
        for (int i = 0; i <= j; ++i)
            out(j, i) = (*this)(k++);
    return out;
}

// ---- permuting, shuffling and decimating ----------------------------------

VArray VArray::inq_permute(const VArrayBase& perm) const
{
    std::vector<int> p;
    if (!is_vector() || !perm.is_vector() || perm.inq_length() != len) {
        report_diagnostic("VArray::inq_permute -- both arrays must be vectors of same size\n");
        return VArray();
    }
    if (!indices_of(perm, len, p)) {
        report_diagnostic("VArray::inq_permute -- permutation values out of range\n");
        return VArray();
    }
    VArray out = zeros_array(*this);
    // Sends element i to position p[i]: with p = 2, 0, 1 the values a, b, c become b, c, a. Only
    // the range of the indices is checked, so with a repeated index the later element wins and a
    // position that is not named keeps its zero.
    for (int i = 0; i < len; ++i)
        out(p[static_cast<std::size_t>(i)]) = (*this)(i);
    return out;
}

VArray VArray::inq_permute_inverse(const VArrayBase& perm) const
{
    std::vector<int> p;
    if (!is_vector() || !perm.is_vector() || perm.inq_length() != len) {
        report_diagnostic("VArray::inq_permute_inverse -- both arrays must be vectors of same size\n");
        return VArray();
    }
    if (!indices_of(perm, len, p)) {
        report_diagnostic("VArray::inq_permute_inverse -- permutation values out of range\n");
        return VArray();
    }
    VArray out = zeros_array(*this);
    // Fetches element p[i] into position i, which undoes inq_permute for the same p: b, c, a with
    // p = 2, 0, 1 gives a, b, c again.
    for (int i = 0; i < len; ++i)
        out(i) = (*this)(p[static_cast<std::size_t>(i)]);
    return out;
}

VArray VArray::inq_shuffle_rows() const
{
    VArray out = zeros_array(*this);
    // Leaves before a permutation of the rows is asked for, and before the address of a first
    // element is taken.
    if (out.is_empty())
        return out;
    const VRandPerm perm(dims[1]);
    for (int i = 0; i < dims[1]; ++i)
        std::memcpy(&out(i, 0), address_of(*this, perm.inq(i), 0, 0), sizeof(double) * static_cast<std::size_t>(dims[0]));
    return out;
}

VArray VArray::inq_shuffle_cols() const
{
    // Transposing makes each column a contiguous row, so the row shuffle can do the work; the
    // second transpose restores the orientation.
    VArray out(*this);
    out.transpose();
    out = out.inq_shuffle_rows();
    out.transpose();
    return out;
}

void VArray::permute(const VArrayBase& perm) { *this = inq_permute(perm); }
void VArray::permute_inverse(const VArrayBase& perm) { *this = inq_permute_inverse(perm); }
void VArray::shuffle_rows() { *this = inq_shuffle_rows(); }
void VArray::shuffle_cols() { *this = inq_shuffle_cols(); }

VArray VArray::inq_decimate(double factor) const
{
    // The negated test also refuses NaN. A refused factor returns an unchanged copy, while a
    // factor so large that no row or column remains returns an empty array.
    if (!(factor > 1.0)) {
        report_diagnostic("VArray::inq_decimate -- decimation factor should be greater than 1\n");
        return *this;
    }
    const double r = 1.0 / factor;
    const int rows = static_cast<int>(dims[1] * r);
    const int cols = static_cast<int>(dims[0] * r);
    if (rows == 0 || cols == 0)
        return VArray();
    VArray out;
    if (!out.resize(rows, cols, dims[2]))
        return VArray();
    // Takes single samples at truncated positions, with no averaging. Ten rows with a factor of
    // 2.5 give four rows, read from rows 0, 2, 5 and 7.
    for (int l = 0; l < dims[2]; ++l)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                out(i, j, l) = (*this)(static_cast<int>(i * factor), static_cast<int>(j * factor), l);
    return out;
}

void VArray::decimate(double factor)
{
    // Tested here again so that a refused factor leaves the array alone without copying it onto
    // itself, and so that the report names this method.
    if (!(factor > 1.0)) {
        report_diagnostic("VArray::decimate -- decimation factor should be greater than 1\n");
        return;
    }
    *this = inq_decimate(factor);
}

// ---- sorting --------------------------------------------------------------

bool VArray::sort_col(int col)
{
    if (!data) {
        report_diagnostic("VArray::sort_col - array is empty\n");
        return false;
    }
    if (!below(col, dims[0])) {
        report_diagnostic("VArray::sort_col - column is out of range\n");
        return false;
    }
    if (dims[1] == 1)
        return true;
    // The elements of a column lie a whole row apart in the buffer, so they are gathered into a
    // contiguous vector, sorted in ascending order and written back.
    std::vector<double> column(static_cast<std::size_t>(dims[1]));
    for (int i = 0; i < dims[1]; ++i)
        column[static_cast<std::size_t>(i)] = (*this)(i, col);
    std::sort(column.begin(), column.end());
    for (int i = 0; i < dims[1]; ++i)
        (*this)(i, col) = column[static_cast<std::size_t>(i)];
    return true;
}

bool VArray::sort_cols(int first, int last)
{
    if (!below(first, dims[0]) || !below(last, dims[0])) {
        report_diagnostic("VArray::sort_cols(b,e) - columns out of range\n");
        return false;
    }
    bool ok = true;
    // Each column is sorted on its own, so values that shared a row do not stay together. The call
    // stands before the && so that the remaining columns are still sorted after one has failed.
    for (int c = first; c <= last; ++c)
        ok = sort_col(c) && ok;
    return ok;
}

bool VArray::sort_cols()
{
    // With no columns the last index is -1, which the range check refuses, so the call reports and
    // returns false.
    return sort_cols(0, dims[0] - 1);
}

bool VArray::sort_row(int row)
{
    if (!data) {
        report_diagnostic("VArray::sort_col - array is empty\n");
        return false;
    }
    if (!below(row, dims[1])) {
        report_diagnostic("VArray::sort_col - column is out of range\n");
        return false;
    }
    // A row is contiguous, so it can be sorted in place with no temporary copy.
    double* start = &(*this)(row, 0);
    std::sort(start, start + dims[0]);
    return true;
}

bool VArray::sort_rows(int first, int last)
{
    // Once transposed, the row numbers first and last are column numbers and sort_cols can check
    // and use them. The second transpose runs whether or not the sort succeeded, so the
    // orientation is restored after a refusal too.
    transpose();
    const bool ok = sort_cols(first, last);
    transpose();
    return ok;
}

bool VArray::sort_rows()
{
    transpose();
    const bool ok = sort_cols();
    transpose();
    return ok;
}

// ---- writing blocks, colours, layers and pixels ---------------------------

bool VArray::set_sub_array(int r0, int r1, int c0, int c1, const VArrayBase& block)
{
    // Both ends of the region are checked so that no index reaches outside
    // the buffer, whatever the caller passes.
    if (!below(r1, dims[1]) || !below(c1, dims[0]) || !below(r0, dims[1]) || !below(c0, dims[0])) {
        report_diagnostic("VArray::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    const int rows = r1 - r0 + 1;
    const int cols = c1 - c0 + 1;
    // A block of exactly the region's shape is copied element by element. This is tested before
    // the vector form, so a vector that fits the region in both senses is treated as a block.
    if (block.inq_no_rows() == rows && block.inq_no_cols() == cols && block.inq_no_layers() == dims[2] &&
        block.inq_length() == rows * cols * dims[2]) {
        // The linear index repeats the storage order of address_of within the block, and
        // element_of turns each value into a double, so blocks of other element types can be
        // written as well.
        for (int l = 0; l < dims[2]; ++l)
            for (int j = 0; j < rows; ++j)
                for (int k = 0; k < cols; ++k)
                    (*this)(r0 + j, c0 + k, l) = element_of(block, k + cols * (j + rows * l));
        return true;
    }
    // A vector with one value per layer is used as a colour: value l fills the whole region in
    // layer l. For a one-layer array this means that a single value fills the region.
    if (block.is_vector() && block.inq_largest_dim() == dims[2] && block.inq_length() == dims[2]) {
        for (int l = 0; l < dims[2]; ++l)
            for (int j = r0; j <= r1; ++j)
                for (int k = c0; k <= c1; ++k)
                    (*this)(j, k, l) = element_of(block, l);
        return true;
    }
    report_diagnostic("VArray::set_sub_array -- input must be vector with same number of layers as array or matrix "
                      "the same size as missing region\n");
    return false;
}

bool VArray::set_sub_array(int r0, int r1, int c0, int c1, double value)
{
    // An inverted range is reported on its own before the bounds are tested. Both ends are
    // inclusive, so r0 equal to r1 writes one row.
    if (r1 < r0 || c1 < c0) {
        report_diagnostic("VArray::set_sub_array - range of arguments is zero\n");
        return false;
    }
    if (!below(r1, dims[1]) || !below(c1, dims[0]) || !below(r0, dims[1]) || !below(c0, dims[0])) {
        report_diagnostic("VArray::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    for (int l = 0; l < dims[2]; ++l)
        for (int j = r0; j <= r1; ++j)
            for (int k = c0; k <= c1; ++k)
                (*this)(j, k, l) = value;
    return true;
}

bool VArray::set_sub_array(int r0, int r1, int c0, int c1, double value0, double value1, double value2)
{
    if (dims[2] != 3) {
        report_diagnostic("VArray::set_sub_array -- input array must have three layers\n");
        return false;
    }
    if (!below(r1, dims[1]) || !below(c1, dims[0]) || !below(r0, dims[1]) || !below(c0, dims[0])) {
        report_diagnostic("VArray::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    // Lines the three arguments up with the layer numbers, so that one loop can fill each layer
    // with its own value.
    const double values[3] = {value0, value1, value2};
    for (int l = 0; l < 3; ++l)
        for (int j = r0; j <= r1; ++j)
            for (int k = c0; k <= c1; ++k)
                (*this)(j, k, l) = values[l];
    return true;
}

bool VArray::set_sub_array(int r0, int r1, int c0, int c1, const unsigned char colour[3])
{
    // The bytes are widened to double unscaled, so 255 is stored as 255.0.
    return set_sub_array(r0, r1, c0, c1, colour[0], colour[1], colour[2]);
}

bool VArray::set_sub_array(int row, int col, const VArrayBase& block)
{
    // The far corner follows from the block's extents: a 2 x 3 block at row 4, column 1 covers
    // rows 4 to 5 and columns 1 to 3. A block that would stick out is refused whole, not cut to
    // fit.
    return set_sub_array(row, row + block.inq_no_rows() - 1, col, col + block.inq_no_cols() - 1, block);
}

VArray VArray::inq_set_sub_array(int row, int col, const VArrayBase& block) const
{
    VArray out(*this);
    // The returned flag is not used, so a refused write shows only in the diagnostic and the copy
    // comes back unchanged.
    out.set_sub_array(row, col, block);
    return out;
}

bool VArray::set_cols(int first, int last, const VArrayBase& block)
{
    // Spans all rows, so block is either as high as the array or a vector with one value per
    // layer.
    return set_sub_array(0, dims[1] - 1, first, last, block);
}

bool VArray::set_rows(int first, int last, const VArrayBase& block)
{
    return set_sub_array(first, last, 0, dims[0] - 1, block);
}

// Taking plane as a VArray means its elements are doubles, which the raw memcpy below depends on.
bool VArray::set_layer(int layer, VArray plane)
{
    if (!below(layer, dims[2]) || plane.dims[2] != 1 || plane.dims[0] != dims[0] || plane.dims[1] != dims[1] ||
        plane.len != dims[0] * dims[1]) {
        report_diagnostic("VArray::set_layer -- the input arguments are invalid\n");
        return false;
    }
    std::memcpy(&(*this)(0, 0, layer), plane.data.get(), sizeof(double) * static_cast<std::size_t>(plane.len));
    return true;
}

void VArray::set_pixel(int row, int col, const VArrayBase& values)
{
    // Only the length of values matters, not its orientation, and entries beyond the number of
    // layers are ignored.
    if (!below(row, dims[1]) || !below(col, dims[0]) || values.inq_length() < dims[2]) {
        report_diagnostic("VArray::set_pixel -- the input arguments are invalid\n");
        return;
    }
    for (int l = 0; l < dims[2]; ++l)
        (*this)(row, col, l) = element_of(values, l);
}

namespace {

// Every element 0 or 1, and their sum.
bool binary_sum(const VArrayBase& mask, double& sum)
{
    sum = 0.0;
    for (int k = 0; k < mask.inq_length(); ++k) {
        const double v = element_of(mask, k);
        if (v != 0.0 && v != 1.0)
            return false;
        sum += v;
    }
    return true;
}

} // namespace

// Scatters a small matrix over the crossings of the chosen rows and columns. The mask sums must
// equal the extents of values, which keeps i and k inside it.
void VArray::set_rows_cols(const VArrayBase& row_mask, const VArrayBase& col_mask, const VArray& values)
{
    double row_sum = 0.0;
    double col_sum = 0.0;
    if (!row_mask.is_vector() || row_mask.inq_length() != dims[1] || !col_mask.is_vector() ||
        col_mask.inq_length() != dims[0] || !binary_sum(row_mask, row_sum) || !binary_sum(col_mask, col_sum) ||
        col_sum != values.dims[0] || row_sum != values.dims[1]) {
        report_diagnostic("VArray::set_rows_cols -- input arguments are not valid\n");
        return;
    }
    // i counts the chosen rows and k the chosen columns. With row mask 1, 0, 1 and column mask 0,
    // 1, 1 the element values(1, 0) goes to row 2, column 1.
    int i = 0;
    for (int j = 0; j < dims[1]; ++j) {
        if (element_of(row_mask, j) == 0.0)
            continue;
        int k = 0;
        for (int l = 0; l < dims[0]; ++l) {
            if (element_of(col_mask, l) == 0.0)
                continue;
            (*this)(j, l) = values(i, k);
            ++k;
        }
        // Reached only for a chosen row, since the continue above skips it otherwise; that keeps i
        // in step with the rows of values.
        ++i;
    }
}

void VArray::select_cols(const VArrayBase& mask) { *this = inq_cols(mask); }
void VArray::select_rows(const VArrayBase& mask) { *this = inq_rows(mask); }
void VArray::select_rows(int first, int last) { *this = inq_rows(first, last); }

void VArray::select_sub_array(const VArrayBase& row_mask, const VArrayBase& col_mask)
{
    *this = inq_sub_array(row_mask, col_mask);
}

void VArray::atan()
{
    // The shape plays no part, so the loop runs over the flat buffer. Results are angles in
    // radians between -pi/2 and pi/2.
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::atan(data[static_cast<std::size_t>(i)]);
}

} // namespace OrvixVisionLib
