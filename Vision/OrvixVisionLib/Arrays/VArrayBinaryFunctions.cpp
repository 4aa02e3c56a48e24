/*
 * Adds, subtracts and joins two arrays for one element type T at a time. The arithmetic goes
 * through operands_fit and then combine, which visits the second operand by its own type and
 * converts its values to T. The joins check shapes, then let join_into size the output and call a
 * lambda that copies blocks between raw buffers. Buffers are cast to T without a check, so the
 * caller must choose T to match the first operand and the output. Refused operands leave the
 * output as it was.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <type_traits>

namespace OrvixVisionLib {

using detail::uchar;

namespace {

// The second operand's value in the first operand's arithmetic: bytes and
// ints take it truncated toward zero (a byte sum then wraps modulo 256),
// floats rounded to float, doubles exactly.
template <class T, class S>
T operand(S v)
{
    // Bytes avoid convert_truncated because it would saturate 300 to 255, whereas wrapping needs
    // the low byte, 44. A floating value passes through a 64-bit integer first, since casting an
    // out-of-range double straight to a byte is undefined: -1.5 becomes -1 and then 255, and
    // adding 255 modulo 256 takes away 1.
    if constexpr (std::is_same_v<T, uchar>) {
        if constexpr (std::is_integral_v<S>)
            return static_cast<uchar>(v);
        else
            return static_cast<uchar>(truncate_to_int64(static_cast<double>(v)));
    } else {
        return detail::convert_truncated<T>(v);
    }
}

// Integers are added as unsigned because signed overflow is undefined. With bytes 200 + 100 gives
// 300, stored as 44; with ints the largest value plus 1 gives the smallest.
template <class T>
T sum(T a, T b)
{
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) + static_cast<std::make_unsigned_t<T>>(b));
    else
        return a + b;
}

// Uses the same unsigned detour as sum: with bytes 10 - 20 gives 246.
template <class T>
T difference(T a, T b)
{
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) - static_cast<std::make_unsigned_t<T>>(b));
    else
        return a - b;
}

// True when b may be combined with a: b holds at least a's element count
// (otherwise reported) and has one of the four element types.
bool operands_fit(const VArrayBase& a, const VArrayBase& b, const char* name)
{
    // Counts are compared, not shapes, so a 2 x 6 array accepts a 3 x 4 one and pairs the elements
    // in storage order. Surplus elements of b are ignored.
    if (b.inq_no_elements() < a.inq_no_elements()) {
        report_diagnostic("VArrayBinaryFunctions::%s -- the second array holds fewer elements than the first\n",
                          name);
        return false;
    }
    // This test also guarantees that the visit in combine calls its lambda; otherwise combine_into
    // would resize out and leave it unfilled.
    switch (b.inq_type()) {
    case 'c':
    case 'i':
    case 'f':
    case 'd': return true;
    default: return false;
    }
}

// out[i] = a[i] op b[i] over a's elements; out may be a's own buffer.
template <class T, bool subtracting>
void combine(const VArrayBase& a, const VArrayBase& b, T* out)
{
    // Position i of the output depends on position i of the inputs alone, which is what lets out
    // share a's buffer.
    const int n = a.inq_no_elements();
    const T* in = detail::elements<T>(a);
    detail::visit(b, [&](const auto* q) {
        for (int i = 0; i < n; ++i)
            out[i] = subtracting ? difference(in[i], operand<T>(q[i])) : sum(in[i], operand<T>(q[i]));
    });
}

template <class T, bool subtracting>
void combine_into(const VArrayBase& a, const VArrayBase& b, VArrayBase& out, const char* name)
{
    if (!operands_fit(a, b, name))
        return;
    // When out is a, the shape is already right and the elements are still to be read, so resize
    // is skipped.
    if (&out != &a && !out.resize(a.inq_no_rows(), a.inq_no_cols(), a.inq_no_layers()))
        return;
    combine<T, subtracting>(a, b, detail::elements<T>(out));
}

// The tests shared by concat_below and concat_right; true when the join may go ahead.
bool may_concat(const VArrayBase& a, const VArrayBase& b, bool below, const char* name)
{
    if (a.inq_no_dims() > 3 || b.inq_no_dims() > 3) {
        report_diagnostic("VArrayBinaryFunctions::%s - not yet implemented for arrays of greater than three dimensions\n",
                          name);
        return false;
    }
    // The dimension that grows is left out of the comparison: 2 x 3 above 4 x 3 gives 6 x 3, so
    // the columns must agree, while a join to the right needs equal rows.
    const bool fits = (below ? a.inq_no_cols() == b.inq_no_cols() : a.inq_no_rows() == b.inq_no_rows()) &&
                      a.inq_no_layers() == b.inq_no_layers();
    if (!fits) {
        report_diagnostic("VArrayBinaryFunctions::%s - dimensions not compatible\n", name);
        return false;
    }
    // join_into reads both buffers as the same T, so a different type in b would be misread.
    if (a.inq_type() != b.inq_type()) {
        report_diagnostic("VArrayBinaryFunctions::%s - array type not compatible\n", name);
        return false;
    }
    return true;
}

// Writes the join of a and b into out, resized to rows x cols x layers, by
// write(a's elements, b's elements, out's elements). When out is a or b the
// join goes through a scratch array, so both inputs are read whole first.
template <class T, class Write>
void join_into(const VArrayBase& a, const VArrayBase& b, VArrayBase& out, int rows, int cols, int layers, Write write)
{
    VArrayBase* target = &out;
    std::unique_ptr<VArrayBase> scratch;
    if (&out == &a || &out == &b) {
        scratch = detail::new_array_of_type(out.inq_type());
        target = scratch.get();
    }
    // If this fails while a scratch array is in use, out still holds its old contents.
    if (!target->resize(rows, cols, layers))
        return;
    write(detail::elements<T>(a), detail::elements<T>(b), detail::elements<T>(*target));
    if (scratch)
        out.assign(*scratch);
}

} // namespace

template <class T>
void VArrayBinaryFunctions<T>::concat_below(const VArrayBase& a, const VArrayBase& b, VArrayBase& out)
{
    // This comes before may_concat, so an empty a needs no matching shape or type, and a result
    // can be built up from an empty array.
    if (a.is_empty()) {
        out.copy(b);
        return;
    }
    if (!may_concat(a, b, true, "concat_below"))
        return;
    const int rows_a = a.inq_no_rows();
    const int rows_b = b.inq_no_rows();
    const int cols = a.inq_no_cols();
    const int layers = a.inq_no_layers();
    // The cast comes before the product so that it is computed in std::size_t rather than int.
    const std::size_t plane_a = static_cast<std::size_t>(rows_a) * cols;
    const std::size_t plane_b = static_cast<std::size_t>(rows_b) * cols;
    join_into<T>(a, b, out, rows_a + rows_b, cols, layers, [&](const T* pa, const T* pb, T* o) {
        // Rows lie one after another within a layer, and layers follow each other, so b's rows
        // must be inserted after a's in each layer. For a of 1 x 2 and b of 2 x 2 with two layers,
        // the planes hold 2 and 4 elements; layer 1 of the output starts at 6 and b's part of it
        // at 8.
        for (int l = 0; l < layers; ++l) {
            T* plane = o + (plane_a + plane_b) * l;
            std::copy(pa + plane_a * l, pa + plane_a * (l + 1), plane);
            std::copy(pb + plane_b * l, pb + plane_b * (l + 1), plane + plane_a);
        }
    });
}

template <class T>
void VArrayBinaryFunctions<T>::concat_right(const VArrayBase& a, const VArrayBase& b, VArrayBase& out)
{
    if (a.is_empty()) {
        out.copy(b);
        return;
    }
    if (!may_concat(a, b, false, "concat_right"))
        return;
    const int rows = a.inq_no_rows();
    const int cols_a = a.inq_no_cols();
    const int cols_b = b.inq_no_cols();
    const int layers = a.inq_no_layers();
    join_into<T>(a, b, out, rows, cols_a + cols_b, layers, [&](const T* pa, const T* pb, T* o) {
        for (int line = 0; line < rows * layers; ++line) {
            T* row = o + static_cast<std::size_t>(line) * (cols_a + cols_b);
            std::copy(pa + static_cast<std::size_t>(line) * cols_a, pa + static_cast<std::size_t>(line + 1) * cols_a,
                      row);
            std::copy(pb + static_cast<std::size_t>(line) * cols_b, pb + static_cast<std::size_t>(line + 1) * cols_b,
                      row + cols_a);
        }
    });
}

template <class T>
void VArrayBinaryFunctions<T>::concat_layers(const VArrayBase& a, const VArrayBase& b, VArrayBase& out)
{
    // The layer counts may differ, since they are added together; an empty a gets no special
    // treatment here.
    if (a.inq_no_rows() != b.inq_no_rows() || a.inq_no_cols() != b.inq_no_cols() || a.inq_type() != b.inq_type()) {
        report_diagnostic("VArrayBinaryFunctions::concat_layers - dimensions not compatible\n");
        return;
    }
    const std::size_t len_a = static_cast<std::size_t>(a.inq_no_elements());
    const std::size_t len_b = static_cast<std::size_t>(b.inq_no_elements());
    join_into<T>(a, b, out, a.inq_no_rows(), a.inq_no_cols(), a.inq_no_layers() + b.inq_no_layers(),
                 [&](const T* pa, const T* pb, T* o) {
                     // Layers are contiguous, so two block copies suffice: 2 x 2 x 1 joined with 2
                     // x 2 x 3 puts 4 elements first and 12 after them.
                     std::copy(pa, pa + len_a, o);
                     std::copy(pb, pb + len_b, o + len_a);
                 });
}

template <class T>
void VArrayBinaryFunctions<T>::add(const VArrayBase& a, const VArrayBase& b, VArrayBase& out)
{
    combine_into<T, false>(a, b, out, "add");
}

template <class T>
void VArrayBinaryFunctions<T>::subtract(const VArrayBase& a, const VArrayBase& b, VArrayBase& out)
{
    combine_into<T, true>(a, b, out, "subtract");
}

template <class T>
void VArrayBinaryFunctions<T>::add_in_place(VArrayBase& a, const VArrayBase& b)
{
    // There is no resize, because a's buffer serves as both input and output.
    if (operands_fit(a, b, "add_in_place"))
        combine<T, false>(a, b, detail::elements<T>(a));
}

template <class T>
void VArrayBinaryFunctions<T>::subtract_in_place(VArrayBase& a, const VArrayBase& b)
{
    if (operands_fit(a, b, "subtract_in_place"))
        combine<T, true>(a, b, detail::elements<T>(a));
}

// The member bodies are visible in this source alone, so the header's extern declarations rely on
// these instantiations. Another element type needs a line in both places.
template class VArrayBinaryFunctions<unsigned char>;
template class VArrayBinaryFunctions<int>;
template class VArrayBinaryFunctions<float>;
template class VArrayBinaryFunctions<double>;

} // namespace OrvixVisionLib
