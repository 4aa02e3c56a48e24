#pragma once

namespace OrvixVisionLib {

class VArrayBase;

// Extraction of columns, rows, layers and masked selections, written once
// for every element type T (unsigned char, int, float, double). The source a
// and the output out are arrays whose element type is T; the output is the
// caller's, normally empty, and is reshaped with resize. Indices are not
// checked: the typed classes pass valid ones.
template <class T>
class VArrayShapeFunctions
{
public:
    // Column col of layer 0 as rows x 1.
    static void inq_col(const VArrayBase& a, VArrayBase& out, int col);
    // Row row of layer 0 as 1 x cols.
    static void inq_row(const VArrayBase& a, VArrayBase& out, int row);
    // Layer layer as rows x cols x 1.
    static void inq_layer(const VArrayBase& a, VArrayBase& out, int layer);
    // Columns first..last (inclusive) of every row and layer.
    static void inq_cols(const VArrayBase& a, int first, int last, VArrayBase& out);
    // Rows first..last of every layer.
    static void inq_rows(const VArrayBase& a, int first, int last, VArrayBase& out);
    // Layers first..last.
    static void inq_layers(const VArrayBase& a, int first, int last, VArrayBase& out);
    // The columns (rows) of layer 0 whose mask entry is non-zero, in
    // increasing order; the mask (any element type) is read in storage order
    // and its largest extent must equal the column (row) count, otherwise
    // the report "VArrayShapeFunctions::inq_cols -- input matrix is not
    // appropriate size" and out is cleared. NaN entries select nothing.
    static void inq_cols(const VArrayBase& a, const VArrayBase& mask, VArrayBase& out);
    static void inq_rows(const VArrayBase& a, const VArrayBase& mask, VArrayBase& out);
};

extern template class VArrayShapeFunctions<unsigned char>;
extern template class VArrayShapeFunctions<int>;
extern template class VArrayShapeFunctions<float>;
extern template class VArrayShapeFunctions<double>;

} // namespace OrvixVisionLib
