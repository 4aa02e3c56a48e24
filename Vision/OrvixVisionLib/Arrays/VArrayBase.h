#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class ZGeneralPixelMap;
class ZRasterHandle;

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

class VFile;
class VImage;
class VString;

// The abstract base of the n-dimensional arrays: VImage (type letter 'c',
// unsigned bytes, 3 dims), VArrayInt ('i', 32-bit ints, 3 dims), and the
// matrix arrays VArrayF ('f', floats, 5 dims) and VArray ('d', doubles, 5
// dims). The base holds the shape; each subclass owns its element buffer and
// hands it out through inq_data.
//
// dims are stored columns first: [cols, rows, layers, 1, 1]. The buffer is
// planar: element (row r, column c, layer l) lies at c + cols * (r + rows * l).
// Row 0 of a picture array is the picture's top row; a colour array has three
// layers red, green, blue.
//
// Empty states: a new array has len 0, no buffer and dims [0, 1, 1, ...];
// clear leaves len 0, no buffer and every dim 0. Copies are deep.
//
// Operations written once for all element types read the type letter and run
// the code for that element type. Failures are reported through
// report_diagnostic ("Class::method - text") and answered with a neutral
// value; nothing here throws except allocation failure and the VException of
// a file that cannot be opened.
class VArrayBase
{
public:
    virtual ~VArrayBase();

    // 'c', 'i', 'f' or 'd'.
    virtual char inq_type() const = 0;
    // The first element; null when there is no buffer.
    virtual const void* inq_data() const = 0;
    virtual void* inq_data() = 0;

    // ---- shape queries ---------------------------------------------------
    int inq_no_cols() const { return dims[0]; }
    int inq_no_rows() const { return dims[1]; }
    int inq_no_layers() const { return dims[2]; }
    // At most two dims and rows == cols.
    bool is_square() const;
    // Exactly two dims and cols < rows.
    bool is_tall() const;
    // Exactly two dims and rows < cols.
    bool is_wide() const;
    // At most two dims and cols == 1.
    bool is_col_vector() const;
    // At most two dims and rows == 1.
    bool is_row_vector() const;
    bool is_vector() const { return is_col_vector() || is_row_vector(); }
    // The largest of all stored dims.
    int inq_largest_dim() const;
    int inq_no_elements() const { return len; }
    int inq_no_pixels() const { return dims[0] * dims[1]; }
    int inq_length() const { return len; }
    int inq_size() const { return len; }
    int inq_width() const { return dims[0]; }
    int inq_layer_size() const { return dims[0] * dims[1]; }
    // The cols x rows rectangle with its top-left corner at the origin.
    VRect inq_rect() const;
    // The rectangle spanned by (0, 0) and (cols - 1, rows - 1).
    VRect inq_bounding_rect() const;
    // (cols / 2, rows / 2), rounded down.
    VPoint2D inq_centre() const;
    // One more than the index of the last dim above 1; 0 when empty. A row of
    // values has 1, a column or a matrix 2, a colour picture 3.
    int inq_no_dims() const;
    // dims[i] in storage order (0 is cols); 1 beyond the stored dims.
    int inq_dim(int i) const;
    // The extent counted rows first: 0 rows, 1 cols, then dims[i]; 1 beyond
    // the stored dims.
    int inq_extent(int i) const;
    int inq_size_of_dim(int i) const { return inq_extent(i); }
    // Largest and smallest of cols, rows and layers.
    int inq_largest_extent() const;
    int inq_smallest_extent() const;
    // Elements equal to zero (both zeros of floating types), over all layers.
    int inq_no_zeros() const;
    int inq_no_non_zeros() const { return len - inq_no_zeros(); }
    // Exactly three dims and three layers.
    bool is_three_layer() const;
    bool is_2d() const { return inq_no_dims() < 3; }
    bool is_empty() const { return len == 0; }
    // Buffer index of the first smallest (largest) element; 0 when empty.
    int inq_arg_min_index() const;
    int inq_arg_max_index() const;
    int inq_index(int row, int col) const { return col + row * dims[0]; }

    // ---- shape changes ---------------------------------------------------
    // The resizes answer false, with the array left empty, for negative
    // extents, a count beyond the int range, or a buffer that cannot be had
    // (see VAllocation.h); callers must look at the answer before writing.
    // Takes the other array's dims (as many as both hold, the rest 1) and
    // element count with a new buffer; no element is copied.
    [[nodiscard]] bool resize_to_match(const VArrayBase& other);
    // n x n, one layer.
    [[nodiscard]] bool resize(int n);
    // dims [cols, rows, layers, 1, ...]. When the element count changes the
    // buffer is replaced and its contents are undefined; otherwise buffer and
    // contents stay.
    [[nodiscard]] bool resize(int rows, int cols, int layers);
    // resize, then every element 0 (1).
    virtual bool zeros(int rows, int cols, int layers) = 0;
    virtual bool ones(int rows, int cols, int layers) = 0;
    // Frees the buffer and takes one of n elements (contents undefined; none
    // for n <= 0); the shape is not touched. True when a buffer is held.
    [[nodiscard]] virtual bool allocate(int n) = 0;
    // Frees the buffer; the shape is not touched.
    virtual void free_data() = 0;
    // Frees the buffer and sets len and every dim to 0.
    virtual void clear() = 0;
    void reset() { clear(); }
    // Takes the other array's element count and as many dims as both hold
    // (the rest 1). The buffer is not touched: callers allocate first.
    void copy_dims(const VArrayBase& other);
    // Equal dims as far as both hold them, and the larger array's further
    // dims at most 1.
    bool is_same_size(const VArrayBase& other) const;
    // All four corners lie inside (see the point form).
    bool is_inside(const VRect& rect) const;
    // 0 <= x <= cols and 0 <= y <= rows (a NaN coordinate fails).
    bool is_inside(const VPoint2D& point) const;
    bool is_valid_index(int row, int col, int layer) const;
    bool is_valid_index(int row, int col) const;
    // Keeps columns first..last (inclusive) of every row and layer.
    void cols(int first, int last);

    // ---- element values --------------------------------------------------
    // Every element set to the value, truncated toward zero for integer
    // types (bytes saturate to 0..255).
    void fill(double value);
    // Sets every element below the bound to the bound. The bound is first
    // converted to the element type (truncated for integers, bytes saturated).
    void clamp_below(double bound);
    // Sets every element above the bound (and, for floating types, every NaN)
    // to the bound, converted as above.
    void clamp_above(double bound);
    void clamp(double low, double high);
    void clamp_to_byte_range();
    // Element i times element i of the other array (converted to this
    // array's type; bytes saturate). The other array must hold at least as
    // many elements as this one: otherwise the report
    // "VArrayBase::pointwise_multiply -- ..." and nothing changes.
    void pointwise_multiply(const VArrayBase& other);
    // The bilinear interpolation of a layer at a fractional (row, col); an
    // integral coordinate reads no neighbour beyond it. Unchecked: the caller
    // keeps 0 <= row <= rows - 1 and 0 <= col <= cols - 1.
    double inq_bilinear_value(double row, double col, int layer) const;
    // Mirrors every row left-right / the rows top-bottom, in place, within
    // the first rows x cols x layers elements.
    void flip_x();
    void flip_y();
    // Writes the first rows values of the vector into column col of layer 0
    // (converted as the element-wise writers do). A vector of fewer elements
    // is refused with a report.
    void set_col(int col, const VArrayBase& vector);
    // The same for row row with the first cols values; false when refused.
    bool set_row(int row, const VArrayBase& vector);
    // For an array of two rows: (0, col) = x and (1, col) = y. Byte arrays
    // are not changed.
    void set_point(int col, const VPoint2D& point);
    // Copies the image in, each value times scale, at the top-left corner;
    // resizes to the image first when this array is smaller in any extent.
    void set_from_image(const VImage& image, double scale);

    int inq_element_size() const;
    virtual int inq_max_no_dims() const = 0;

    // ---- copies between element types ------------------------------------
    // Deep copy of any array, converted to this array's element type; nothing
    // happens when other is this array.
    VArrayBase& assign(const VArrayBase& other);
    // The same without the test for self-assignment.
    void copy(const VArrayBase& other);
    // The deep converting copy: the source's shape (as far as this class's
    // dims reach) and element count; floating values rounded halves away from
    // zero into integers, bytes saturated to 0..255, nearest float for floats.
    void copy_converting(const VArrayBase& other);
    // A new array of this array's class holding the same values.
    std::unique_ptr<VArrayBase> clone() const;
    // An empty array of the named element type ("double", "float", "int" or
    // "unsigned_char", any case); empty for any other name.
    static std::unique_ptr<VArrayBase> create_array(const VString& type_name);
    // create_array, then a copy of the other array into it.
    static std::unique_ptr<VArrayBase> create_array_copy(const VString& type_name, const VArrayBase& other);

    // ---- conversions to and from pictures and matrices ---------------------
    // rows x cols of CV_32FC1 for one layer, of CV_32FC3 (blue, green, red
    // from layers 2, 1, 0) otherwise.
    cv::Mat to_cv_mat() const;
    // The matrix's channels as layers (three channels reversed, so OpenCV's
    // blue, green, red become red, green, blue).
    virtual void convert_from_cv_mat(const cv::Mat& mat) = 0;
    bool convert_from_q_image(const QImage& image);
    // flip: array row r is picture row height - 1 - r (pixel maps hold the
    // bottom row first).
    bool convert_from_z_general_pixel_map(const ZGeneralPixelMap& map, bool flip);
    // From an image reader's 8-bit raster: three layers red, green, blue for a
    // colour raster, one for a grey one. False for a null handle.
    bool convert_from_raster_buffer(const ZRasterHandle& raster, bool flip);
    // rows x cols x layers bytes, plane after plane; null for an unknown type
    // or when the buffer cannot be allocated.
    std::unique_ptr<unsigned char[]> convert_to_uchar_data(bool normalise) const;
    // One 16-bit value per element; null for byte arrays.
    std::unique_ptr<std::uint16_t[]> convert_to_ushort_data(bool normalise) const;
    QImage convert_to_q_image(bool normalise) const;
    // A new 8-bit map: type 3 for a colour array (three dims, three layers),
    // else type 0 from the first layer.
    std::unique_ptr<ZGeneralPixelMap> convert_to_new_z_general_pixel_map(bool normalise, bool flip) const;
    // A new packed 8-bit raster of the same pixels (the caller releases it).
    ZRasterHandle convert_to_raster_buffer(bool normalise, bool flip) const;
    // The same pixels as an 8-bit map in the caller's storage.
    ZGeneralPixelMap convert_to_z_general_pixel_map(bool normalise, bool flip) const;
    // A new 16-bit map (type 4 or 1); null unless the array has 1 or 3 layers.
    std::unique_ptr<ZGeneralPixelMap> convert_to_new_z_general_pixel_map_16(bool normalise, bool flip) const;
    ZGeneralPixelMap convert_to_z_general_pixel_map_16(bool normalise, bool flip) const;

    // ---- files -----------------------------------------------------------
    // The binary form: the maximum number of dims M, the M dims and the
    // elements, little-endian, nothing else.
    virtual bool Write(VFile& file) const;
    // Refuses a form whose M differs from this class's, and dims that are
    // negative, overflow or promise more elements than the file holds.
    virtual bool Read(VFile& file);
    bool save_binary(const VString& path, bool overwrite) const;
    bool load_binary(const VString& path);
    // Image files chosen by the extension: jpg and jpeg (any case) through the
    // JPEG writer at quality 75, png through the PNG writer (8 bits), tiff
    // through the TIFF writer (16 bits, uncompressed), anything else through
    // QImage. Only arrays of 1 or 3 layers are saved; normalise stretches the
    // values by the minimum and maximum instead of clamping them (not on the
    // QImage branch). Row 0 is the picture's top row.
    bool save_image(const VString& path, bool normalise) const;
    // The same extensions through the JPEG, PNG and TIFF readers, "dat",
    // "DAT", "bin" and "BIN" (exactly) as binary array files, anything else
    // through QImage. Every failure, the readers' ZImageRWError of a damaged
    // file included, is reported and answered false.
    bool load_image(const VString& path);

protected:
    explicit VArrayBase(int max_no_dims);
    VArrayBase(const VArrayBase&) = default;
    VArrayBase& operator=(const VArrayBase&) = default;

    // Reads M dims checked against the file; false leaves the array cleared.
    bool read_dims(VFile& file, int max_no_dims);
    // Stored dims with this element count are plausible: an array without
    // elements keeps every extent below 65,536, so extents read from a
    // damaged file or stream cannot drive loops that find no bytes.
    static bool is_plausible_shape(const std::int32_t* stored_dims, int n, std::int64_t count);
    // Takes the other array's dims vector and count and gives it this one's;
    // the buffers are exchanged by the subclass.
    void swap_shape(VArrayBase& other) noexcept;

    std::vector<std::int32_t> dims;
    std::int32_t len = 0;
};

} // namespace OrvixVisionLib
