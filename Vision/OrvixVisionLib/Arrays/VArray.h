#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include <QtContainerFwd>

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

class QImage;
class QPixmap;
class ZGeneralPixelMap;
class ZMatrix;
class ZRasterHandle;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VCharCompressedArray;
class VColorRGB;
class VFile;
class VImage;
class VQuad;
class VSparseMatrix;
class VString;

// The n-dimensional array of doubles (type letter 'd', five stored dims), the
// library's matrix and vector type: parameter vectors, matrices, images of
// doubles and 2 x N point sets. Copies are deep; a move hands the buffer over
// and leaves the source cleared (dims all 0).
//
// Element (row r, column c, layer l) lies at c + cols * (r + rows * l); a
// vector of n values made by the constructors below is a column, n x 1.
class VArray : public VArrayMatrixBase
{
public:
    // ---- construction ----------------------------------------------------
    // The default empty state: dims [0, 1, 1, 1, 1].
    VArray();
    // rows x cols (x layers), zero-filled.
    VArray(int rows, int cols);
    VArray(int rows, int cols, int layers);
    VArray(const VArray& other);
    // A deep copy of an array of any element type, converted to double.
    VArray(const VArrayBase& other);
    VArray(VArray&& other) noexcept;
    // The arrays side by side: their columns one after another, rows and
    // layers those of the first. An empty list or no columns gives the
    // cleared state; arrays whose rows or layers differ from the first's are
    // refused with a report (cleared state).
    explicit VArray(std::vector<VArray> arrays);
    // From raw buffers in storage order; the buffer must hold at least as many
    // values as the array has elements. (count): a column of count values.
    VArray(int rows, int cols, const double* values);
    VArray(const double* values, int count);
    VArray(const double* values, int rows, int cols);
    VArray(const int* values, int count);
    VArray(const int* values, int rows, int cols);
    VArray(const unsigned* values, int count);
    VArray(const unsigned* values, int rows, int cols);
    VArray(const float* values, int count);
    VArray(const float* values, int rows, int cols);
    VArray(const float* values, int rows, int cols, int layers);
    VArray(const unsigned char* values, int count);
    VArray(const unsigned char* values, int rows, int cols);
    // Columns of the container's values (a set in ascending order, bools as
    // 1 and 0); an empty container gives 0 rows x 1 column.
    explicit VArray(const std::vector<int>& values);
    explicit VArray(const std::vector<unsigned>& values);
    explicit VArray(const std::vector<float>& values);
    explicit VArray(const std::vector<double>& values);
    explicit VArray(const std::set<double>& values);
    explicit VArray(const std::vector<bool>& values);
    explicit VArray(QVector<double> values);
    // The matrix's channels as layers, three channels reversed (OpenCV's
    // blue, green, red become red, green, blue).
    explicit VArray(const cv::Mat& mat);
    ~VArray() override;

    // ---- the operations of the base ----------------------------------------
    char inq_type() const override { return 'd'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 5; }
    void sqrt() override;
    void abs() override;
    bool eye(int rows, int cols) override;
    void square() override;

    // ---- factories -------------------------------------------------------
    // The like forms take rows, cols and layers of an array of at most three
    // dims (otherwise reported, empty result). create_array leaves the
    // elements undefined.
    static VArray create_array(const VArrayBase& like);
    static VArray create_array(int n);
    static VArray create_array(int rows, int cols, int layers);
    static VArray zeros_array(const VArrayBase& like);
    static VArray zeros_array(int n);
    static VArray zeros_array(int rows, int cols, int layers);
    static VArray ones_array(const VArrayBase& like);
    static VArray ones_array(int n);
    static VArray ones_array(int rows, int cols, int layers);
    // The identity of a square two-dim array's size; n x n; rows x cols.
    static VArray eye_array(const VArrayBase& like);
    static VArray eye_array(int n);
    static VArray eye_array(int rows, int cols);
    // Uniform draws in [0, 1) and standard normal draws from the calling
    // thread's generator.
    static VArray rand_array(const VArrayBase& like);
    static VArray rand_array(int n);
    static VArray rand_array(int rows, int cols, int layers);
    static VArray randn_array(const VArrayBase& like);
    static VArray randn_array(int n);
    static VArray randn_array(int rows, int cols, int layers);
    // The reproducible sequence of the seed, values in [0, 1).
    static VArray rand_seeded_array(int rows, int cols, double seed);
    // 0, 1, ..., n - 1 as a row (a column).
    static VArray index_array(int n);
    static VArray index_column_array(int n);
    // 2 x (nx * ny): column i + j * nx holds (x0 + i * xstep, y0 + j * ystep);
    // an axis of one point holds x0 (y0). x1 < x0 or y1 < y0 is reported.
    static VArray grid_xy_array(double x0, double x1, double y0, double y1, int nx, int ny);
    // (2 radius + 1) square separable Gaussian of standard deviation
    // radius / ratio, summing to 1.
    static VArray gaussian_array(int radius, double ratio);

    bool rand(int rows, int cols, int layers);
    bool randn(int rows, int cols, int layers);
    bool rand_seeded(int rows, int cols, double seed);

    // ---- element access (unchecked unless said) ----------------------------
    const double* inq_data_ptr() const { return data.get(); }
    double* inq_data_ptr() { return data.get(); }
    double& operator()(int index) { return data[static_cast<std::size_t>(index)]; }
    double operator()(int index) const { return data[static_cast<std::size_t>(index)]; }
    double& operator()(int row, int col) { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double operator()(int row, int col) const { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double& operator()(int row, int col, int layer)
    {
        return data[static_cast<std::size_t>(col) +
                    static_cast<std::size_t>(row + layer * dims[1]) * static_cast<std::size_t>(dims[0])];
    }
    double operator()(int row, int col, int layer) const
    {
        return data[static_cast<std::size_t>(col) +
                    static_cast<std::size_t>(row + layer * dims[1]) * static_cast<std::size_t>(dims[0])];
    }
    double inq_value(int row, int col) const;
    // Row (column) start of a two-dim array; other arrays are reported and
    // give null. A column's elements are cols apart.
    double* inq_row_ptr(int row);
    const double* inq_row_ptr(int row) const;
    double* inq_col_ptr(int col);
    const double* inq_col_ptr(int col) const;
    // The last element; reports and answers -1 for an empty array.
    double inq_last() const;
    // The first index whose element equals value (a NaN on either side also
    // matches); -1 when there is none.
    int find(double value) const;
    // Linear interpolation along the linear index. Positions outside
    // 0..len - 1 are reported and answered 0; the clamped form first clamps
    // the position into that range.
    double inq_lin(double x) const;
    double inq_lin_clamped(double x) const;
    // The bilinear value at (row, col) clamped into the array.
    double inq_bilinear_clamped(double row, double col, int layer) const;
    // A column of the five stored dims (cols, rows, layers, 1, 1).
    VArray inq_dims() const;
    // The array as an 8-bit QImage, values clamped to 0..255.
    QImage inq_q_image() const;

    // ---- linear indices and subscripts -------------------------------------
    int inq_sub2ind(int row, int col, int layer) const;
    int inq_sub2ind(int row, int col, int layer, int d3) const;
    int inq_sub2ind(int row, int col, int layer, int d3, int d4) const;
    // Subscripts given row first (row, col, layer, ...).
    int inq_sub2ind(std::vector<int> subs) const;
    // The subscripts of a linear index, row first, at least two of them.
    std::vector<int> inq_ind2sub(int index) const;

    // ---- bulk copies -------------------------------------------------------
    bool copy_data(double* destination) const;
    bool set_data(const double* source);
    // The first count elements; more than len is reported and refused.
    bool set_data(const double* source, int count);
    bool set_col_data(const double* source, int col);
    bool set_row_data(const double* source, int row);
    // n x 1 of the values.
    void from_qvector(QVector<double> values);
    QVector<double> to_qvector() const;

    // ---- debug output ------------------------------------------------------
    void print() const;
    void print(const VString& header) const;
    void print_size() const;

    // ---- statistics and element maths used across the library ---------------
    double inq_sum() const;
    double inq_mean() const;
    void exp_elements();
    // The indices (as doubles) that put the elements in ascending order, in
    // an array of the same shape.
    VArray inq_sort_index() const;
    // The transpose, layer by layer.
    VArray inq_transpose() const;
    // The means along dim (0 over the rows, 1 over the columns, 2 over the
    // layers); another dim gives the empty array.
    VArray inq_mean(int dim) const;
    // (x(i, j) - mean[i]) / std[i] over the first layer, as set_rows_standardised.
    VArray inq_standardised(const VArray& mean, const VArray& std) const;

    // ---- conversions, files and streams -------------------------------------
    // 3 x 1 of the three bytes.
    explicit VArray(const unsigned char* rgb);
    // 3 x N: rows red, green, blue, column i = colour i; no colours gives
    // 3 rows x 0 columns.
    explicit VArray(const std::vector<VColorRGB>& colours);
    // 2 x 4: column k holds corner k + 1 (x in row 0, y in row 1).
    explicit VArray(const VQuad& quad);
    // The matrix's rows x columns, elements in the same (row-major) order.
    explicit VArray(const ZMatrix& matrix);
    // rows x cols of zeros with every stored entry written in the order the
    // entries were added (a later entry for the same place wins).
    explicit VArray(const VSparseMatrix& matrix);
    // Pictures: three layers red, green, blue or one grey layer. A format the
    // conversion refuses is reported and leaves the cleared state.
    explicit VArray(const QImage& image);
    explicit VArray(const QPixmap& pixmap);
    // The image file at the path (load_image); the cleared state when it
    // cannot be read.
    explicit VArray(const VString& path);
    // Row i from row height - 1 - i of the map (maps hold the bottom row first).
    explicit VArray(const ZGeneralPixelMap& map);
    // An image reader's raster, rows taken bottom-up as for pixel maps; the
    // handle is not released.
    explicit VArray(const ZRasterHandle& raster);

    // rows x cols of CV_8UC1 (one layer) or CV_8UC3 (three layers, blue,
    // green, red from layers 2, 1, 0): each value truncated toward zero and
    // its low 8 bits kept (no clamping). Other shapes are reported and give
    // an empty matrix.
    cv::Mat to_cv_mat_uchar() const;
    // The same with 16-bit channels holding value * 257, truncated, low 16
    // bits kept.
    cv::Mat to_cv_mat_ushort() const;
    // rows x cols of the first layer; only for exactly two dims (otherwise
    // reported, an empty matrix).
    ZMatrix to_z_mat() const;
    // Bytes saturated: above 255 gives 255, below 0 or NaN gives 0, else the
    // value truncated. Arrays of a layer count other than 1 or 3 fill every
    // image layer from their first layer.
    VImage to_vimage() const;
    // convert_to_q_image (stretching the values when stretch is non-zero) as
    // a pixmap; needs a running QGuiApplication.
    QPixmap to_qpixmap(int stretch) const;

    // Delimited text: one row per non-empty line, as many columns as the
    // longest line has fields (missing fields 0), each field read as a C-locale
    // number (0 when it is not one). Empty fields are dropped whatever the
    // flag. A missing file is reported; missing or empty files give the
    // default empty array.
    static VArray dlmread(const VString& path, const VString& separator, bool flag);
    // A .jpg or .jpeg file (extension in any case) through the JPEG reader,
    // row 0 the picture's top row; false otherwise (a file that cannot be
    // decoded gives false without a report).
    bool load_jpg_image_z(VString path);
    // The big-endian stream form: 5, the five dims as int32, then every
    // element as the nearest 32-bit float, 24 + 4 * len bytes.
    void Write(ZWStream& stream) const;
    // Reads the stream form. A first word other than 5 is reported and the
    // array is unchanged (false); negative or overflowing dims and a stream
    // that ends early are reported, leave the array cleared and give false.
    bool Read(ZRStream& stream);
    using VArrayBase::Read;
    using VArrayBase::Write;
    // The names of the image formats Qt can write, one a line, on stdout.
    static void print_supported_formats();

    // ---- shape and structure ------------------------------------------------
    // Ranges given by a first and a last index include both ends. Where an
    // index is checked it is compared as unsigned, so negative ones fail.
    // Operations speak of the first layer unless said otherwise; the in-place
    // forms replace this array by their inq_ form, so a refused one leaves it
    // empty unless said otherwise.
    using VArrayBase::resize;

    // Adding into a column, row, layer or the diagonal. The vector forms
    // check sizes and indices (reported, nothing changes); the scalar forms
    // add to every layer and are refused (reported) outside the array.
    void add_to_col(int col, const VArrayBase& vector);
    void add_to_col(int col, double value);
    void add_to_row(int row, const VArrayBase& vector);
    void add_to_row(int row, double value);
    void add_to_layer(int layer, const VArrayBase& plane);
    void add_to_diagonal(double value);
    // The first and last rows and columns of every layer.
    void set_border(double value);

    // Reading. Indices outside the array are reported and give the empty
    // array (inq gives 0).
    double inq(int row, int col) const;
    VArray inq_col(int col) const;
    VArray inq_cols(int first, int last) const;
    VArray inq_row(int row) const;
    VArray inq_rows(int first, int last) const;
    VArray inq_layer(int layer) const;
    VArray inq_layers(int first, int last) const;
    // layers x 1: the pixel's value in every layer.
    VArray inq_pixel(int row, int col) const;
    VArray inq_sub_array(int r0, int r1, int c0, int c1) const;
    VArray inq_sub_array(int r0, int r1, int c0, int c1, int l0, int l1) const;
    VArray inq_sub_array(const VArrayBase& row_mask, const VArrayBase& col_mask) const;
    // layers x N: one column per non-zero mask element, in linear order.
    VArray inq_masked_pixels(const VArrayBase& mask) const;

    // Choosing columns and rows: by masks of any element type, by index
    // vectors (values truncated; repeats allowed), at random.
    VArray inq_cols(const VArrayBase& mask) const;
    VArray inq_rows(const VArrayBase& mask) const;
    VArray inq_cols_by_index(const VArrayBase& index) const;
    VArray inq_rows_by_index(const VArrayBase& index) const;
    VArray inq_random_cols(int n) const;
    VArray inq_random_col_subset(int n) const;
    // The n columns nearest to the column vector in squared distance, in the
    // search's slot order (not sorted); n of cols or more gives all columns.
    VArray inq_closest_columns(const VArrayBase& vector, int n) const;
    VArray inq_closest_column_indices(const VArrayBase& vector, int n) const;

    // Joining. An empty upper (left) operand gives a copy of the other; a
    // refused join is reported and gives the empty array.
    VArray inq_concat_below(const VArrayBase& other) const;
    VArray inq_concat_below(double value) const;
    VArray inq_concat_above(VArray other) const;
    VArray inq_concat_above(double value) const;
    VArray inq_concat_right(const VArrayBase& other) const;
    VArray inq_concat_right(double value) const;
    VArray inq_concat_left(VArray other) const;
    VArray inq_concat_left(double value) const;
    // Other must have this array's rows and cols (otherwise reported).
    VArray inq_concat_layers(const VArrayBase& other) const;
    // [this, 0; 0, other].
    VArray inq_concat_diagonal(const VArrayBase& other) const;
    void concat_below(const VArrayBase& other);
    void concat_below(double value);
    void concat_above(VArray other);
    void concat_above(double value);
    void concat_right(const VArrayBase& other);
    void concat_right(double value);
    void concat_left(VArray other);
    void concat_left(double value);
    void concat_layers(const VArrayBase& other);
    void concat_diagonal(const VArrayBase& other);

    // Tiling and padding (pads never narrow the array).
    VArray inq_repmat(int m, int n) const;
    VArray inq_block_diagonal(int n) const;
    VArray inq_pad_cols(int n, double value) const;
    VArray inq_pad_rows(int n, double value) const;
    void repmat(int m, int n);
    void block_diagonal(int n);
    void pad_cols(int n, double value);
    void pad_rows(int n, double value);

    // Reshaping: the elements keep their linear order; the product of the
    // new extents must equal the old one (reshape: the empty array; resize:
    // nothing changes).
    VArray reshape(int rows, int cols, int layers, int d4, int d5) const;
    void resize(int rows, int cols, int layers, int d4, int d5);
    VArray inq_reshape_to_column() const;
    VArray inq_reshape_to_row() const;
    void reshape_to_column();
    void reshape_to_row();

    // Diagonals and triangles.
    VArray diag() const;
    VArray inq_diag(int rows, int cols) const;
    void to_diag();
    void to_diag(int rows, int cols);
    VArray inq_upper_triangle() const;
    VArray inq_reshape_lower_triangular_to_column() const;
    VArray inq_reshape_to_lower_triangular() const;

    // Permuting (the vector's values are checked to lie in 0..len - 1),
    // shuffling and decimating.
    VArray inq_permute(const VArrayBase& perm) const;
    VArray inq_permute_inverse(const VArrayBase& perm) const;
    VArray inq_shuffle_rows() const;
    VArray inq_shuffle_cols() const;
    void permute(const VArrayBase& perm);
    void permute_inverse(const VArrayBase& perm);
    void shuffle_rows();
    void shuffle_cols();
    // Every factor-th row and column (factor > 1; otherwise reported: the
    // inq_ form gives a copy, the in-place form changes nothing).
    VArray inq_decimate(double factor) const;
    void decimate(double factor);

    // Ascending sorts in place.
    bool sort_col(int col);
    bool sort_cols(int first, int last);
    bool sort_cols();
    bool sort_row(int row);
    bool sort_rows(int first, int last);
    bool sort_rows();

    // Writing blocks, colours, layers and pixels.
    bool set_sub_array(int r0, int r1, int c0, int c1, const VArrayBase& block);
    bool set_sub_array(int r0, int r1, int c0, int c1, double value);
    bool set_sub_array(int r0, int r1, int c0, int c1, double value0, double value1, double value2);
    bool set_sub_array(int r0, int r1, int c0, int c1, const unsigned char colour[3]);
    bool set_sub_array(int row, int col, const VArrayBase& block);
    VArray inq_set_sub_array(int row, int col, const VArrayBase& block) const;
    bool set_cols(int first, int last, const VArrayBase& block);
    bool set_rows(int first, int last, const VArrayBase& block);
    bool set_layer(int layer, VArray plane);
    void set_pixel(int row, int col, const VArrayBase& values);
    void set_rows_cols(const VArrayBase& row_mask, const VArrayBase& col_mask, const VArray& values);
    void select_cols(const VArrayBase& mask);
    void select_rows(const VArrayBase& mask);
    void select_rows(int first, int last);
    void select_sub_array(const VArrayBase& row_mask, const VArrayBase& col_mask);

    // Every element replaced by its arc tangent.
    void atan();

    // ---- operators ---------------------------------------------------------
    VArray& operator=(const VArray& other);
    // Deep copy of any element type converted to double.
    VArray& operator=(const VArrayBase& other);
    VArray& operator=(VArray&& other) noexcept;

    VArray operator+(double x) const;
    VArray operator-(double x) const;
    VArray operator*(double x) const;
    // Multiplies by 1 / x.
    VArray operator/(double x) const;
    VArray& operator+=(double x);
    VArray& operator-=(double x);
    VArray& operator*=(double x);
    VArray& operator/=(double x);

    // Element by element in this array's shape with any element type; the
    // other array must hold at least len elements (otherwise reported: the
    // copying forms give the empty array, the compound forms change nothing).
    VArray operator+(const VArrayBase& b) const;
    VArray operator-(const VArrayBase& b) const;
    VArray& operator+=(const VArrayBase& b);
    VArray& operator-=(const VArrayBase& b);
    // Adds the mask's values inside its region of interest.
    VArray& operator+=(const VCharCompressedArray& mask);
    // Element-wise quotient of arrays with all five extents equal; otherwise
    // reported, the empty array (the compound form clears this array).
    VArray operator/(const VArray& b) const;
    VArray& operator/=(const VArray& b);
    // this += factor * b.
    VArray& add_scaled(const VArray& b, double factor);
    // The matrix product rows x b.cols; b must have this array's column
    // count as its rows (otherwise reported, empty result; the compound form
    // leaves this array empty).
    VArray operator*(const VArrayMatrixBase& b) const;
    VArray& operator*=(const VArrayMatrixBase& b);

    // Masks of 1.0 where the relation holds and 0.0 elsewhere. The array forms
    // need arrays of the same size (otherwise reported, empty result).
    VArray operator<(const VArray& b) const;
    VArray operator<=(const VArray& b) const;
    VArray operator>(const VArray& b) const;
    VArray operator>=(const VArray& b) const;
    VArray operator&&(const VArray& b) const;
    VArray operator||(const VArray& b) const;
    VArray operator<(double x) const;
    VArray operator<=(double x) const;
    VArray operator>(double x) const;
    VArray operator>=(double x) const;
    VArray operator==(double x) const;
    VArray operator!=(double x) const;

    // Equal counts, equal five extents and equal elements.
    bool operator==(const VArray& b) const;
    bool operator!=(const VArray& b) const;
    // Same size and every difference at most tolerance.
    bool is_equal_within(const VArray& b, double tolerance) const;

    // ---- the float form ----------------------------------------------------
    // 5, the five dims, then every element as a 32-bit float.
    bool read_as_float(VFile& file);
    bool write_as_float(VFile& file) const;

private:
    // A new array of this array's shape with every element f(element).
    template <class F>
    VArray mapped(F f) const;
    // The shape of the constructors from buffers: rows x cols x layers,
    // elements converted from the values.
    template <class S>
    void fill_from(const S* values, int rows, int cols, int layers);

    std::unique_ptr<double[]> data;
};

} // namespace OrvixVisionLib
