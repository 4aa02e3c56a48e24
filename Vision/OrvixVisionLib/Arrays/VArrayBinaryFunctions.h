#pragma once

namespace OrvixVisionLib {

class VArrayBase;

// Operations on two arrays, written once for every element type T (unsigned
// char, int, float, double) of the first operand a and of the output out.
// The second operand b may have any element type where said.
template <class T>
class VArrayBinaryFunctions
{
public:
    // out = a with b below it (more rows). An empty a gives b converted to
    // out's type. Arrays of more than three dims, different column or layer
    // counts and different element types are reported; out stays as it was.
    static void concat_below(const VArrayBase& a, const VArrayBase& b, VArrayBase& out);
    // out = a with b to its right (more columns); the same rules with the row
    // and layer counts.
    static void concat_right(const VArrayBase& a, const VArrayBase& b, VArrayBase& out);
    // out = the layers of a followed by those of b, which must have a's rows,
    // columns and element type (otherwise reported, out as it was).
    static void concat_layers(const VArrayBase& a, const VArrayBase& b, VArrayBase& out);
    // out = a + b (a - b) element by element in a's shape and type, b of any
    // element type: bytes truncate b and wrap modulo 256, ints truncate b and
    // wrap at 32 bits, floats round b to float, doubles take b exactly. A b
    // with fewer elements than a is reported and out stays as it was.
    static void add(const VArrayBase& a, const VArrayBase& b, VArrayBase& out);
    static void subtract(const VArrayBase& a, const VArrayBase& b, VArrayBase& out);
    // a = a + b (a - b) with the same rules; a is unchanged when refused.
    static void add_in_place(VArrayBase& a, const VArrayBase& b);
    static void subtract_in_place(VArrayBase& a, const VArrayBase& b);
};

extern template class VArrayBinaryFunctions<unsigned char>;
extern template class VArrayBinaryFunctions<int>;
extern template class VArrayBinaryFunctions<float>;
extern template class VArrayBinaryFunctions<double>;

} // namespace OrvixVisionLib
