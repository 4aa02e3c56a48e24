#pragma once

namespace OrvixVisionLib {

class VArray;
class VArrayBase;

// Filtering of a multi-layer array with a small 2-D kernel: a true
// convolution (the kernel mirrored left-right and top-bottom), the mirrored
// kernel's element (rows / 2, cols / 2) over the output element, samples
// outside the array left out of the sum (no padding, no rescaling). Sources
// and destinations may hold bytes ('c'), ints ('i'), floats ('f') or doubles
// ('d'); the kernel ('f' or 'd') sets the precision of the sums, the
// destination how they are stored (bytes saturate, ints truncate). The
// destination is written in place and must have the source's columns and
// rows; min(source, destination) layers are filtered. Other element types
// leave the destination untouched. Nothing is reported.
class VPreProcConvolver
{
public:
    static void convolve(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
    static void convolve_from_uchar(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
    static void convolve_from_int(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
    static void convolve_from_float(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
    static void convolve_from_double(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
    // A rows x cols double kernel of the values given row by row.
    static VArray make_kernel(const double* data, int cols, int rows);
    static void convolve_with_kernel_data(const VArrayBase& source, VArrayBase& destination, const double* data,
                                          int cols, int rows);
    // A zero double array of the source's rows, columns and layers.
    static VArray create_array_same_size(const VArrayBase& source);
    // The source filtered (as convolve does) with the rows x cols kernel of
    // the values given row by row, into a double array of the source's shape.
    static VArray convolve_same_size(const VArrayBase& source, const double* data, int cols, int rows);

    // The filter for one combination of element types: S of the source, D of
    // the destination, K of the kernel (unsigned char, int32_t, float or
    // double; K float or double). Every product and sum is formed in K, the
    // kernel rows top to bottom and each row left to right. Arrays whose
    // element types are not S, D and K, or a destination whose columns and
    // rows differ from the source's, are left alone. The 32 combinations are
    // built in the library.
    template <typename S, typename D, typename K>
    static void convolve_typed(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel);
};

} // namespace OrvixVisionLib
