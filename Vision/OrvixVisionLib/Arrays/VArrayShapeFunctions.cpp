/*
 * Each extraction works in the same steps: it reads the extents of a, reshapes out, gives up if
 * resize fails, and then copies elements through typed pointers. The offsets rest on one storage
 * layout, in which columns run fastest, then rows, then layers, so element (r, c, l) lies at c +
 * cols * (r + rows * l). Whole rows and layers are therefore contiguous and can be block copied,
 * while single or masked columns are gathered one element at a time. Since out is reshaped before
 * a is read, the two must be different arrays. The masked forms check the mask first and then turn
 * it into a list of positions.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The positions 0..n-1 whose mask entry is non-zero (and not NaN). The
// count and the selection agree, so a masked result is always filled.
std::vector<int> selected_positions(const VArrayBase& mask, int n)
{
    std::vector<int> positions;
    // The generic lambda receives a pointer of the mask's own element type, so the mask need not
    // share T with the data. A mask of 0, 2, NaN, 1 gives positions 1 and 3, because NaN is the
    // one value that differs from itself.
    detail::visit(mask, [&](const auto* m) {
        for (int i = 0; i < n; ++i)
            if (m[i] != 0 && m[i] == m[i])
                positions.push_back(i);
    });
    return positions;
}

// A mask fits an extent n when its largest dim is n and it holds n entries.
bool mask_fits(const VArrayBase& mask, int n)
{
    // The entry count matters because selected_positions reads m[0] to m[n - 1] without further
    // checks. For n = 4, masks of 4 x 1 and 1 x 4 both fit; a 2 x 4 mask fits too, but only its
    // first four entries are read.
    return mask.inq_largest_dim() == n && mask.inq_no_elements() >= n;
}

} // namespace

template <class T>
void VArrayShapeFunctions<T>::inq_col(const VArrayBase& a, VArrayBase& out, int col)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    if (!out.resize(rows, 1, 1))
        return;
    const T* in = detail::elements<T>(a);
    T* o = detail::elements<T>(out);
    // One element is taken from each row, a stride of cols apart. The row is widened to size_t
    // before the multiplication so that a large array does not overflow int.
    for (int r = 0; r < rows; ++r)
        o[r] = in[col + static_cast<std::size_t>(r) * cols];
}

template <class T>
void VArrayShapeFunctions<T>::inq_row(const VArrayBase& a, VArrayBase& out, int row)
{
    const int cols = a.inq_no_cols();
    if (!out.resize(1, cols, 1))
        return;
    const T* in = detail::elements<T>(a) + static_cast<std::size_t>(row) * cols;
    std::copy(in, in + cols, detail::elements<T>(out));
}

template <class T>
void VArrayShapeFunctions<T>::inq_layer(const VArrayBase& a, VArrayBase& out, int layer)
{
    const std::size_t plane = static_cast<std::size_t>(a.inq_layer_size());
    if (!out.resize(a.inq_no_rows(), a.inq_no_cols(), 1))
        return;
    // A layer is one contiguous plane, so skipping the earlier planes and making a single copy is
    // enough.
    const T* in = detail::elements<T>(a) + plane * layer;
    std::copy(in, in + plane, detail::elements<T>(out));
}

template <class T>
void VArrayShapeFunctions<T>::inq_cols(const VArrayBase& a, int first, int last, VArrayBase& out)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const int layers = a.inq_no_layers();
    const int n = last - first + 1;
    if (!out.resize(rows, n, layers))
        return;
    const T* in = detail::elements<T>(a);
    T* o = detail::elements<T>(out);
    for (int line = 0; line < rows * layers; ++line) {
        const T* src = in + static_cast<std::size_t>(line) * cols + first;
        std::copy(src, src + n, o + static_cast<std::size_t>(line) * n);
    }
}

template <class T>
void VArrayShapeFunctions<T>::inq_rows(const VArrayBase& a, int first, int last, VArrayBase& out)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    const int layers = a.inq_no_layers();
    const int n = last - first + 1;
    if (!out.resize(n, cols, layers))
        return;
    const T* in = detail::elements<T>(a);
    T* o = detail::elements<T>(out);
    const std::size_t block = static_cast<std::size_t>(n) * cols;
    for (int l = 0; l < layers; ++l) {
        // The selected rows of one layer form a single block. With rows = 4, cols = 3, first = 1
        // and last = 2, layer 1 starts at (4 + 1) * 3 = 15 in the input and at 6 in the output.
        const T* src = in + (static_cast<std::size_t>(l) * rows + first) * cols;
        std::copy(src, src + block, o + l * block);
    }
}

template <class T>
void VArrayShapeFunctions<T>::inq_layers(const VArrayBase& a, int first, int last, VArrayBase& out)
{
    const std::size_t plane = static_cast<std::size_t>(a.inq_layer_size());
    if (!out.resize(a.inq_no_rows(), a.inq_no_cols(), last - first + 1))
        return;
    const T* in = detail::elements<T>(a) + plane * first;
    std::copy(in, in + plane * (last - first + 1), detail::elements<T>(out));
}

template <class T>
void VArrayShapeFunctions<T>::inq_cols(const VArrayBase& a, const VArrayBase& mask, VArrayBase& out)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    if (!mask_fits(mask, cols)) {
        report_diagnostic("VArrayShapeFunctions::inq_cols -- input matrix is not appropriate size\n");
        out.clear();
        return;
    }
    // The list is built before resize because its length sets the width of the result. A mask that
    // selects nothing asks for a width of zero, and the copy loops then do not run.
    const std::vector<int> chosen = selected_positions(mask, cols);
    const int n = static_cast<int>(chosen.size());
    if (!out.resize(rows, n, 1))
        return;
    const T* in = detail::elements<T>(a);
    T* o = detail::elements<T>(out);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k)
            o[k + static_cast<std::size_t>(r) * n] = in[chosen[k] + static_cast<std::size_t>(r) * cols];
}

template <class T>
void VArrayShapeFunctions<T>::inq_rows(const VArrayBase& a, const VArrayBase& mask, VArrayBase& out)
{
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    if (!mask_fits(mask, rows)) {
        report_diagnostic("VArrayShapeFunctions::inq_rows -- input matrix is not appropriate size\n");
        out.clear();
        return;
    }
    const std::vector<int> chosen = selected_positions(mask, rows);
    const int n = static_cast<int>(chosen.size());
    if (!out.resize(n, cols, 1))
        return;
    const T* in = detail::elements<T>(a);
    T* o = detail::elements<T>(out);
    for (int k = 0; k < n; ++k) {
        // Selected rows need not be neighbours, so each is copied on its own, packed in the order
        // of chosen. Only layer 0 is reached, as the offset has no layer term.
        const T* src = in + static_cast<std::size_t>(chosen[k]) * cols;
        std::copy(src, src + cols, o + static_cast<std::size_t>(k) * cols);
    }
}

// The member definitions are visible only in this source file, and the header declares these
// instantiations extern. A further element type needs a line both here and there, or its users
// fail to link.
template class VArrayShapeFunctions<unsigned char>;
template class VArrayShapeFunctions<int>;
template class VArrayShapeFunctions<float>;
template class VArrayShapeFunctions<double>;

} // namespace OrvixVisionLib
