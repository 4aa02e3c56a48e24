/*
 * Changes matrices in place, or fills them from other matrices, by checking the arguments and then
 * handing the arithmetic to VArrayMatrixKernels. A failed size check is reported and leaves the
 * target as it was. Where a source is the target itself, the methods that fill from other matrices
 * clone it first, so that the kernel does not read what it has already written. Inversion adds a
 * singularity test before the kernel runs and a finiteness test after it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include "Utility/Maths/ZLUDecomposition.h"
#include "Utility/Maths/ZMatrix.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

VArrayMatrixBase::VArrayMatrixBase(int max_no_dims) : VArrayBase(max_no_dims) {}

VArrayMatrixBase::~VArrayMatrixBase() = default;

// Only the element count is tested, so the orientation of the vector is free and surplus elements
// pass: 5 values cover 3 rows.
bool VArrayMatrixBase::covers_rows(const VArrayBase& vector, int n, const char* operation)
{
    if (vector.inq_no_elements() >= n)
        return true;
    report_diagnostic("VArrayMatrixBase::%s -- the vector holds fewer elements than the matrix has rows\n",
                      operation);
    return false;
}

void VArrayMatrixBase::add_to_rows(const VArrayMatrixBase& v)
{
    if (covers_rows(v, inq_no_rows(), "add_to_rows"))
        VArrayMatrixKernels::add_vector_to_rows(*this, v);
}

void VArrayMatrixBase::multiply_rows(const VArrayMatrixBase& v)
{
    if (covers_rows(v, inq_no_rows(), "multiply_rows"))
        VArrayMatrixKernels::multiply_rows_by_vector(*this, v);
}

void VArrayMatrixBase::subtract_from_rows(const VArrayMatrixBase& v)
{
    if (covers_rows(v, inq_no_rows(), "subtract_from_rows"))
        VArrayMatrixKernels::subtract_vector_from_rows(*this, v);
}

void VArrayMatrixBase::standardise_rows(const VArrayMatrixBase& m, const VArrayMatrixBase& s)
{
    // Both vectors must pass before the first element changes. If m is too short, s is not tested
    // and only m is reported.
    if (covers_rows(m, inq_no_rows(), "standardise_rows") && covers_rows(s, inq_no_rows(), "standardise_rows"))
        VArrayMatrixKernels::standardise_rows(*this, m, s);
}

void VArrayMatrixBase::transpose()
{
    // A single row or column keeps its elements in the same order when transposed, so swapping the
    // extents is enough: 1 x 5 becomes 5 x 1.
    if (inq_no_cols() == 1 || inq_no_rows() == 1) {
        std::swap(dims[0], dims[1]);
        return;
    }
    // The elements go into a second array of the same type, since writing them straight back would
    // overwrite some still to be read.
    std::unique_ptr<VArrayBase> transposed = detail::new_array_of_type(inq_type());
    if (!transposed)
        return;
    VArrayMatrixKernels::transpose_into(*this, *transposed);
    assign(*transposed);
}

namespace {

// Inverts the n x n block in place unless it is singular, exactly or up to rounding, by
// the rule of the LU decomposition, or its inverse would hold an element that is not
// finite: the closed forms and the LU routine would give infinite or huge elements. The
// block is then left as it was and the answer is false.
template <class T>
bool invert_if_regular(T* block, int n)
{
    // An empty block needs no work and counts as success; inverse_sym_def() can get here with n =
    // 0, while inverse() rejects that case itself.
    if (n <= 0)
        return true;
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // This copy feeds the singularity test and also restores the block if the inversion fails.
    // Float values survive the trip through double unchanged.
    const std::vector<double> values(block, block + count);
    if (ZLUDecomposition(ZMatrix(n, n, values.data())).is_singular())
        return false;
    VArrayMatrixKernels::invert_small_matrix(block, n);
    // A block can pass the first test and still overflow in its own type: the inverse of a float
    // 1e-40 would be 1e40, beyond the float limit of about 3.4e38.
    if (std::all_of(block, block + count, [](T x) { return std::isfinite(x); }))
        return true;
    std::copy(values.begin(), values.end(), block);
    return false;
}

// Runs the inversion routine on the n x n block of a float or double matrix, reporting
// a singular one for the named method; other element types are left as they are.
bool invert(VArrayBase& matrix, int n, const char* method)
{
    bool regular = true;
    if (matrix.inq_type() == 'd')
        regular = invert_if_regular(detail::elements<double>(matrix), n);
    else if (matrix.inq_type() == 'f')
        regular = invert_if_regular(detail::elements<float>(matrix), n);
    if (!regular)
        report_diagnostic("VArrayMatrixBase::%s - the matrix is singular\n", method);
    return regular;
}

} // namespace

bool VArrayMatrixBase::inverse()
{
    // A single element is inverted whatever the number of dimensions, so this test must precede
    // the one on dimensions: 4 becomes 0.25.
    if (len == 1)
        return invert(*this, 1, "inverse");
    if (inq_no_dims() != 2) {
        report_diagnostic("VArrayMatrixBase::inverse - can only invert matrices of two dimensions\n");
        return false;
    }
    if (inq_no_cols() != inq_no_rows()) {
        report_diagnostic("VArrayMatrixBase::inverse - matrix must be square\n");
        return false;
    }
    if (inq_no_cols() == 0) {
        report_diagnostic("VArrayMatrixBase::inverse - matrix must not be empty\n");
        return false;
    }
    return invert(*this, inq_no_rows(), "inverse");
}

// Takes the same inversion path as inverse() and does not check symmetry or definiteness.
bool VArrayMatrixBase::inverse_sym_def()
{
    if (inq_no_dims() >= 3) {
        report_diagnostic("VArrayMatrixBase::inverse_sym_def - can only invert matrices of two dimensions\n");
        return false;
    }
    if (inq_no_rows() != inq_no_cols()) {
        report_diagnostic("VArrayMatrixBase::inverse_sym_def - matrix must be square\n");
        return false;
    }
    return invert(*this, inq_no_rows(), "inverse_sym_def");
}

void VArrayMatrixBase::floor()
{
    VArrayMatrixKernels::round_down_elements(*this);
}

void VArrayMatrixBase::ceil()
{
    VArrayMatrixKernels::round_up_elements(*this);
}

void VArrayMatrixBase::round()
{
    VArrayMatrixKernels::round_elements(*this);
}

void VArrayMatrixBase::fit_to_byte_range()
{
    // Rounding comes first, so the clamps see whole numbers: 254.7 becomes 255, and 300.2 becomes
    // 300 and then 255.
    round();
    clamp_below(0);
    clamp_above(255);
}

void VArrayMatrixBase::pointwise_divide(const VArrayMatrixBase& other)
{
    if (other.inq_no_elements() < len) {
        report_diagnostic("VArrayMatrixBase::pointwise_divide -- the divisor holds fewer elements than this array\n");
        return;
    }
    VArrayMatrixKernels::divide_elements(*this, other);
}

void VArrayMatrixBase::set_mean_along(const VArrayMatrixBase& src, int dim)
{
    // Writing the means into the array being averaged would destroy its input, so the kernel reads
    // from a clone in that case.
    if (&src == this) {
        const std::unique_ptr<VArrayBase> copy = clone();
        VArrayMatrixKernels::mean_along_dim(*copy, dim, *this);
        return;
    }
    VArrayMatrixKernels::mean_along_dim(src, dim, *this);
}

void VArrayMatrixBase::set_variance_along(const VArrayMatrixBase& src, int dim)
{
    std::unique_ptr<VArrayBase> means = detail::new_array_of_type(inq_type());
    if (!means || dim < 0 || dim > 2)
        return;
    std::unique_ptr<VArrayBase> copy;
    const VArrayBase* source = &src;
    if (&src == this) {
        copy = clone();
        source = copy.get();
    }
    // The variance kernel takes the means as input, so they must be computed first, along the same
    // dimension and from the same source.
    VArrayMatrixKernels::mean_along_dim(*source, dim, *means);
    VArrayMatrixKernels::variance_along_dim(*source, *means, dim, *this);
}

void VArrayMatrixBase::set_std_along(const VArrayMatrixBase& src, int dim)
{
    // Repeats the range test of set_variance_along(), which returns without writing for a bad dim;
    // sqrt() would then alter the old contents.
    if (dim < 0 || dim > 2)
        return;
    set_variance_along(src, dim);
    sqrt();
}

void VArrayMatrixBase::set_rows_minus(const VArrayMatrixBase& src, const VArrayMatrixBase& v)
{
    if (!covers_rows(v, src.inq_no_rows(), "set_rows_minus"))
        return;
    // If either argument is this array, both are cloned, which leaves one call to cover every
    // overlap.
    if (&src == this || &v == this) {
        const std::unique_ptr<VArrayBase> source = src.clone();
        const std::unique_ptr<VArrayBase> vector = v.clone();
        VArrayMatrixKernels::subtract_vector_from_rows_into(*source, *vector, *this);
        return;
    }
    VArrayMatrixKernels::subtract_vector_from_rows_into(src, v, *this);
}

void VArrayMatrixBase::set_rows_standardised(const VArrayMatrixBase& src, const VArrayMatrixBase& m,
                                             const VArrayMatrixBase& s)
{
    if (!covers_rows(m, src.inq_no_rows(), "set_rows_standardised") ||
        !covers_rows(s, src.inq_no_rows(), "set_rows_standardised"))
        return;
    if (&src == this || &m == this || &s == this) {
        const std::unique_ptr<VArrayBase> source = src.clone();
        const std::unique_ptr<VArrayBase> mean = m.clone();
        const std::unique_ptr<VArrayBase> spread = s.clone();
        VArrayMatrixKernels::standardise_rows_into(*source, *mean, *spread, *this);
        return;
    }
    VArrayMatrixKernels::standardise_rows_into(src, m, s, *this);
}

void VArrayMatrixBase::copy_upper_triangle_to_lower()
{
    if (!is_square()) {
        report_diagnostic("VArrayMatrixBase::copy_upper_triangle_to_lower -- matrix must be square\n");
        return;
    }
    const int n = inq_no_rows();
    auto mirror = [n](auto* m) {
        // j stays above i, so each pair is visited once and the diagonal is not touched. With n =
        // 3, i = 0 and j = 2, element 6 (row 2, column 0) takes the value of element 2 (row 0,
        // column 2).
        for (int i = 0; i + 1 < n; ++i)
            for (int j = i + 1; j < n; ++j)
                m[i + static_cast<std::size_t>(j) * n] = m[j + static_cast<std::size_t>(i) * n];
    };
    if (inq_type() == 'd')
        mirror(detail::elements<double>(*this));
    else if (inq_type() == 'f')
        mirror(detail::elements<float>(*this));
}

void VArrayMatrixBase::sigmoid()
{
    VArrayMatrixKernels::logistic_in_place(*this);
}

std::unique_ptr<VArrayMatrixBase> dynamic_matrix_cast(std::unique_ptr<VArrayBase>&& array)
{
    // Ownership is taken at once, so the caller's pointer is null afterwards even if the cast
    // fails; the object is then destroyed on return.
    std::unique_ptr<VArrayBase> taken = std::move(array);
    if (auto* matrix = dynamic_cast<VArrayMatrixBase*>(taken.get())) {
        // Released only after the cast has succeeded, so that the object has one owner. A null
        // input fails the cast and gives null.
        taken.release();
        return std::unique_ptr<VArrayMatrixBase>(matrix);
    }
    return nullptr;
}

} // namespace OrvixVisionLib
