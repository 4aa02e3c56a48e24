#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include <QtContainerFwd>

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

class QImage;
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
class VTransform2DProj;

// Point, rotation, camera and size types the constructors below convert from.
class VCameraIntrinsic;
class VPoint2DVec;
class VPoint3D;
class VRotation3DQuat;
class VSize2D;
class VTransform3DEuc;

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
    [[nodiscard]] bool allocate(int n) override;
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
    // The image file at the path (load_image); the cleared state when it
    // cannot be read.
    explicit VArray(const VString& path);
    // Row i from row height - 1 - i of the map (maps hold the bottom row first).
    explicit VArray(const ZGeneralPixelMap& map);
    // An image reader's raster, rows taken bottom-up as for pixel maps; the
    // handle is not released.
    explicit VArray(const ZRasterHandle& raster);

    // ---- from transforms ------------------------------------------------------
    // 3 x 3: a copy of the homography.
    explicit VArray(const VTransform2DProj& transform);

    // ---- from points, rotations, transforms, cameras and sizes ---------------
    // 2 x 1: x, y (the flag is not stored).
    explicit VArray(const VPoint2D& point);
    // 2 x N (row 0 x, row 1 y, column k = point k), or stacked the 2N x 1
    // column x0, y0, x1, ...; no points give the cleared state.
    explicit VArray(const VPoint2DVec& points, bool stacked = false);
    // The sets' 2 x N arrays side by side in list order; an empty list gives
    // the default empty state.
    explicit VArray(const std::vector<VPoint2DVec>& sets);
    // 3 x 1: x, y, z.
    explicit VArray(const VPoint3D& point);
    // 3 x N (rows x, y, z, column i = point i); no points give the default
    // empty state.
    explicit VArray(const std::vector<VPoint3D>& points);
    // The sets' 3 x N arrays side by side in list order (column k is the k-th
    // point counting through the sets; empty sets are skipped); an empty list
    // gives the default empty state.
    explicit VArray(const std::vector<std::vector<VPoint3D>>& sets);
    // 4 x 1: w, x, y, z.
    explicit VArray(const VRotation3DQuat& rotation);
    // 3 x 4: [R t].
    explicit VArray(const VTransform3DEuc& transform);
    // 3 x 3: [focal_x skew centre_x; 0 focal_y centre_y; 0 0 1].
    explicit VArray(const VCameraIntrinsic& camera);
    // Zeros, rows = height and cols = width, each truncated toward zero.
    explicit VArray(const VSize2D& size);
    // A point held as the array's first two elements, moved by p: rows x cols
    // of the first layer with p.x added to element 0 and p.y to element 1.
    // An array of fewer than two elements is reported and gives the empty
    // array.
    VArray operator+(const VPoint2D& p) const;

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

    // ---- linear algebra ------------------------------------------------------
    // Failures are reported and answered 0 or the empty array; a singular or
    // non-square matrix is never reported as inverted or solved.
    // The signed determinant of a square matrix (closed form for 2 x 2, LU
    // with partial pivoting otherwise; 0 for a singular one); 0 with a report
    // for other shapes.
    double inq_det() const;
    // log |det| through the singular values (minus infinity when singular or
    // not square); a 1 x 1 array gives the log of its element.
    double inq_log_abs_det() const;
    // log det of a symmetric positive-definite matrix through its Cholesky
    // factor; 0 when there is no factor.
    double inq_log_det() const;
    // Inverses of a square two-dim matrix by the matrix-base routine (the
    // closed forms or LU), the second meant for symmetric positive-definite
    // matrices. Non-square and singular matrices are reported: empty result.
    VArray inq_inverse() const;
    VArray inq_inverse_sym_def() const;
    // The inverse computed by the utility library's LU decomposition; the
    // empty array for other shapes and singular matrices (reported).
    VArray invert() const;
    // This array becomes invert()'s result; true when that is not empty.
    bool try_invert();
    // The first n eigenvectors (all for n = 0) of a symmetric matrix as rows,
    // largest eigenvalue first; the eigenvalues (a column) go to eigenvalues
    // when it is given.
    VArray eigenvectors(VArray* eigenvalues, int n) const;
    VArray eigenvectors(int n) const;
    // A = u * s * v for a two-dim m x n array: u m x n, s m x n with the
    // singular values in descending order on its diagonal, v n x n with the
    // right singular vectors as rows (sorted with them). Arrays of three or
    // more dims are reported and the outputs stay as they were.
    void inq_svd(VArrayBase& u, VArrayBase& s, VArrayMatrixBase& v) const;
    // R with A = R * stretch, R orthogonal and stretch symmetric positive
    // semi-definite (given when stretch is not null).
    VArray inq_polar_decomposition(VArray* stretch) const;
    // Q of A * P = Q * R by Householder QR with full pivoting of a square
    // matrix (R to triangular when given); other shapes are reported: empty.
    VArray inq_qr_decomposition(VArray* triangular) const;
    // other^T * this (other.cols x cols) for a double or float other with
    // this array's row count; otherwise the empty array.
    VArray inq_transposed_product(const VArrayMatrixBase& other) const;
    // The matrix exponential and logarithm of a square matrix (Eigen's matrix
    // functions; a 2 x 2 matrix within 0.4 of the identity takes the series
    // with five further terms for its logarithm). Other shapes, and a matrix
    // holding a value that is not finite, are reported: the returning forms
    // give the empty array, the in-place forms clear.
    VArray inq_matrix_exp() const;
    void matrix_exp();
    VArray inq_matrix_log() const;
    void matrix_log();
    // log(I + X) with X = A - I by its power series up to X^(n + 1) / (n + 1).
    VArray inq_matrix_log_series(int n) const;
    void matrix_log_series(int n);
    // I + A + A^2 / 2 + ... + A^n / n of a square matrix.
    VArray inq_harmonic_power_series(int n) const;
    // (1 / cols) A A^T (rows x rows); empty for an empty array.
    VArray inq_mean_outer_product() const;
    // The rows x rows correlations of the rows with the given row means and
    // deviations (each at least rows values, otherwise reported: empty),
    // divided by cols - 1; the lower triangle mirrors the upper one.
    VArray inq_correlation(const VArrayBase& means, const VArrayBase& deviations) const;
    void inq_correlation(const VArrayBase& means, const VArrayBase& deviations, VArrayBase& out) const;

    // x (cols(a) x 1) minimising |a x - b| for a column b with a's row count:
    // LU for a square a, the normal equations for a taller one. Wide,
    // mismatched and singular systems are reported: empty result.
    static VArray solve_least_squares(const VArrayBase& a, const VArrayBase& b);
    // a x = b through the sparse LU of a's non-zero elements.
    static VArray solve_sparse(const VArray& a, const VArrayBase& b);
    // M (e x d) with after ~ M * before for d x N before and e x N after, one
    // least-squares fit per row; empty (reported) when a fit is refused.
    static VArray solve_linear_mapping(const VArrayBase& before, const VArrayBase& after);
    // The unit column along which a stretches most (least: its null
    // direction; needs rows + 1 >= cols).
    static VArray solve_maximum_direction(const VArrayBase& a);
    static VArray solve_minimum_direction(const VArrayBase& a);
    // U * V of the decomposition of after * before^T: the orthogonal matrix
    // nearest to the mapping (it may be a reflection).
    static VArray solve_orthogonal_mapping(const VArrayBase& before, const VArrayBase& after);
    // 1 x k: element j = x_j^T m y_j over the columns j of x and y (same
    // size, m square with x's row count; otherwise reported: empty).
    static VArray quadratic_product_array(const VArrayBase& x, const VArrayBase& m, const VArrayBase& y);

    // ---- reductions and statistics -------------------------------------------
    // Whole-array reductions in linear order; variances divide by n. An empty
    // array gives 1 for the product and NaN for the extremes, variances,
    // medians and trimmed means.
    double inq_prod() const;
    double inq_max() const;
    double inq_min() const;
    double inq_var() const;
    double inq_std() const;
    // The middle sorted value (mean of the two middle ones for even len); the
    // upper form takes the sorted value at len / 2.
    double inq_median() const;
    double inq_median_upper() const;
    // The mean of the sorted values s..e, s = (int)(c f / 2), e = (int)((1 -
    // f / 2) c), c = len - 1: f is the fraction cut, half at each end, and is
    // clamped into [0, 1].
    double inq_trimmed_mean(double fraction) const;
    // The percentage of elements equal to 0.
    double inq_sparsity() const;
    // 1 x k: the ascending linear indices of the k elements that are not 0.
    VArray inq_non_zero_indices() const;
    // Sum of squares of a vector (of any two-dim matrix); other shapes report 0.
    double inq_norm_squared() const;
    double inq_frobenius_norm() const;
    // The row (dim 0, a 1 x cols row) or column (dim 1, a rows x 1 column)
    // index of the first largest element of each column or row.
    VArray inq_arg_max(int dim) const;

    // Reductions along dim (0 over the rows, 1 over the columns, 2 over the
    // layers); another dim gives the empty array. The in-place forms take the
    // result.
    VArray inq_max(int dim) const;
    void max(int dim);
    VArray inq_min(int dim) const;
    void min(int dim);
    VArray inq_sum(int dim) const;
    void sum(int dim);
    void mean(int dim);
    VArray inq_var(int dim) const;
    VArray inq_var(int dim, const VArray& mean) const;
    VArray inq_std(int dim) const;
    VArray inq_std(int dim, const VArray& mean) const;
    // The same for arrays of at most three dims (otherwise reported, empty).
    VArray max0() const;
    VArray max1() const;
    VArray max2() const;
    VArray min0() const;
    VArray min1() const;
    VArray min2() const;
    VArray sum0() const;
    VArray sum1() const;
    VArray sum2() const;

    // 1 x 101: entry j is the sorted value at (int)(j (len - 1) / 100), all 0
    // for fewer than two values; factor > 1 first decimates the array.
    VArray inq_percentiles(double factor) const;
    // A printable summary: count, mean, deviation, extremes and percentiles.
    VString inq_statistics(const VString& header) const;
    void print_stats() const;

    // Products of vectors (rows or columns).
    double inq_dot_product(const VArray& other) const;
    double inq_dot_product_normalised(const VArray& other) const;
    // Squared distance of two vectors of the same size; 1e30 otherwise.
    double inq_dist_squared(const VArray& other) const;
    double inq_dist(const VArray& other) const;
    // The 3 x 1 cross product of two vectors of length 3.
    VArray inq_cross_product(const VArray& other) const;
    // v v^T (len x len) of a vector.
    VArray inq_outer_product() const;
    // v^T M v (and d^T M d with d = x - y) with M this matrix; the vectors
    // must hold rows (cols) values, otherwise reported and NaN.
    double inq_quadratic_product(const VArray& v) const;
    double inq_quadratic_product(const VArray& x, const VArray& y) const;

    // log(sum e^x) computed without overflow: over all elements, per column,
    // and keeping dimension dim (another dim, or one the array lacks, is
    // reported: empty). The normalised form gives e^x / column sum.
    double inq_exp_sum_log_total() const;
    VArray inq_exp_sum_log_col() const;
    void exp_sum_log_col();
    VArray inq_exp_sum_norm_col() const;
    void exp_sum_norm_col();
    VArray inq_exp_sum_log(int dim) const;
    void exp_sum_log(int dim);

    // Centring and standardising of the rows of a matrix.
    VArray inq_remove_column_mean() const;
    void remove_column_mean();
    VArray inq_subtract_from_rows(const VArray& v) const;
    VArray inq_add_to_rows(const VArray& v) const;
    VArray inq_standardised() const;

    // The distinct values, ascending, as a row; and each element replaced by
    // the position of its value among them (a NaN element by -1).
    VArray inq_unique() const;
    VArray inq_unique_ids() const;
    void unique_ids();

    // ---- element-wise maths ----------------------------------------------------
    // The inq_ forms return a new array and leave this one alone; the plain
    // forms change this array (a refused result leaves it empty unless said).
    VArray inq_exp() const;
    void exp();
    VArray inq_log() const;
    void log();
    // log x for x > 0, the floor value itself otherwise.
    VArray inq_log(double floor_value) const;
    void log(double floor_value);
    VArray inq_atan() const;
    VArray inq_abs() const;
    VArray inq_sqrt() const;
    VArray inq_square() const;
    VArray inq_reciprocal() const;
    void reciprocal();
    VArray inq_power_pointwise(double p) const;
    void power_pointwise(double p);
    VArray inq_floor() const;
    VArray inq_ceil() const;
    VArray inq_round() const;
    // sign(x) |x|^p for 0 < p <= 1 (otherwise reported: empty).
    VArray inq_power_normalization_pointwise(double p) const;

    VArray inq_clamp(double low, double high) const;
    // x_max above x_max and for NaN.
    VArray inq_clamp_above(double x_max) const;
    VArray inq_clamp_below(double x_min) const;
    VArray inq_clamp_to_byte_range() const;
    VArray inq_fit_to_byte_range() const;
    // (x - min) (b - a) / (max - min) + a; a constant array becomes all a.
    VArray inq_rescale(double a, double b) const;
    void rescale(double a, double b);
    // (x - a) * 255 / (b - a) clamped into [0, 255]; without arguments a and
    // b are the array's minimum and maximum.
    VArray inq_rescale_to_byte_range(double a, double b) const;
    void rescale_to_byte_range(double a, double b);
    VArray inq_rescale_to_byte_range() const;
    void rescale_to_byte_range();

    // Element by element with an array of the same size (same dims) of any
    // element type; other sizes are reported (inq_ forms: empty; in-place
    // maximum and minimum: unchanged).
    VArray inq_pointwise_maximum(const VArrayBase& other) const;
    void pointwise_maximum(const VArrayBase& other);
    VArray inq_pointwise_minimum(const VArrayBase& other) const;
    void pointwise_minimum(const VArrayBase& other);
    // 1 where equal (or unordered), else 0; and its opposite for ordered
    // unequal pairs.
    VArray inq_pointwise_compare(const VArrayBase& other) const;
    void pointwise_compare(const VArrayBase& other);
    VArray inq_pointwise_difference(const VArrayBase& other) const;
    void pointwise_difference(const VArrayBase& other);
    VArray inq_pointwise_product(const VArrayBase& other) const;
    // x / y; other must hold at least len elements (otherwise reported: empty).
    VArray inq_pointwise_divide(const VArrayMatrixBase& other) const;
    VArray inq_logical_and(const VArrayBase& other) const;
    VArray inq_logical_or(const VArrayBase& other) const;
    VArray inq_logical_differ(const VArrayBase& other) const;
    VArray inq_logical_same(const VArrayBase& other) const;
    VArray inq_pointwise_maximum(double v) const;
    void pointwise_maximum(double v);
    VArray inq_pointwise_minimum(double v) const;
    void pointwise_minimum(double v);
    // 1 where x is 0 or NaN, else 0.
    VArray inq_logical_not() const;

    // Columns (rows) weighted by a row (column) vector of matching length;
    // other shapes are reported: empty.
    VArray inq_weight_columns(const VArray& v) const;
    void weight_columns(const VArray& v);
    VArray inq_weight_rows(const VArray& v) const;
    void weight_rows(const VArray& v);
    // Row i of the first layer times v[i]; v must hold rows values.
    VArray inq_pointwise_product_rows(const VArray& v) const;
    // this * diag(d) and diag(d) * this; a mismatched d is reported: empty.
    VArray multiply_by_diagonal(const VArray& d) const;
    VArray premultiply_by_diagonal(const VArray& d) const;

    // Columns (rows) divided by their sum (Euclidean norm); a zero sum or norm
    // leaves the column (row). Arrays of more than two dims are reported.
    VArray inq_normalise_columns() const;
    void normalise_columns();
    VArray inq_normalise_columns_l2() const;
    void normalise_columns_l2();
    VArray inq_normalise_rows() const;
    void normalise_rows();
    VArray inq_normalise_rows_l2() const;
    void normalise_rows_l2();

    bool inq_is_binary() const;
    bool inq_is_finite() const;
    bool inq_is_identity() const;
    bool inq_is_image() const;
    bool inq_is_in_range(double low, double high) const;
    // Every element is 0 (true for an empty array).
    bool inq_is_zero() const;
    // The lower-triangular Cholesky factor of a square symmetric
    // positive-definite matrix; empty when there is none.
    VArray inq_is_cholesky() const;
    // This array replaced by its Cholesky factor (empty when there is none).
    void cholesky();

    // ---- image and signal operations -------------------------------------------
    // The array as a picture (pixel (row, col) is element (row, col) of layer
    // 0; x is the column, y the row) or a sampled signal.
    // The first largest (smallest) element as a point (x = i mod cols, y = i
    // div cols); an empty array is reported and gives the invalid point.
    VPoint2D inq_max_position() const;
    VPoint2D inq_min_position() const;
    VPoint2D inq_index_to_point(int index) const;
    // The bilinear value at row p.y, column p.x; the clamped form first
    // clamps the point into the array. A point outside the array, a missing
    // layer or an empty array is reported and answered 0.
    double inq_bilinear(const VPoint2D& p, int layer) const;
    double inq_bilinear_clamped(const VPoint2D& p, int layer) const;
    // The vertex of the parabola through elements i - 1, i, i + 1 (i itself
    // at either end or outside); the extreme of a vector refined the same way
    // (not a vector: reported, -1).
    double inq_peak_sub_pixel(int i) const;
    double inq_arg_max_index_sub_pixel() const;
    double inq_arg_min_index_sub_pixel() const;
    // The extreme's position refined along its row (x) and its column (y).
    VPoint2D inq_max_position_sub_pixel() const;
    VPoint2D inq_min_position_sub_pixel() const;
    // The parabola vertices through pixel (row, col) along its row (x) and its
    // column (y).
    VPoint2D inq_sub_pixel_point(int row, int col) const;
    // The interior pixels above threshold and strictly above their eight
    // neighbours, refined to sub-pixel points, highest interpolated value
    // first. Only for one layer (otherwise reported, empty).
    std::vector<VPoint2D> inq_maxima(double threshold) const;

    // Running sums down the columns (dim 0), along the rows (1) or through the
    // layers (2); another dim is reported and gives the unchanged copy (the
    // in-place form keeps the array). Without a dim: in linear order.
    VArray inq_cumulative_sum(int dim) const;
    void cumulative_sum(int dim);
    VArray inq_cumulative_sum() const;
    void cumulative_sum();
    VArray inq_cumulative_product() const;
    void cumulative_product();
    // Every element of layer 0 becomes the sum of the elements at or above
    // its row and at or left of its column; further layers are kept.
    VArray inq_integral_image() const;
    void integral_image();

    // Counts by nearest of the distinct bin centres (a vector of two or more),
    // as a row ordered by centre; otherwise reported, empty.
    VArray inq_histogram(const VArray& centres) const;
    // Counts of the rounded elements over a..b (swapped when b < a) as a
    // column; values outside land in the end bins.
    VArray inq_integer_histogram(int a, int b) const;
    // Population covariance and correlation coefficient of two arrays of the
    // same size (the coefficient reports other sizes and gives 0).
    double inq_covariance(const VArray& other) const;
    double inq_cross_corr_coeff(const VArray& other) const;
    // The columns grouped by label, one matrix per distinct label in
    // ascending label order, columns in their order; ids must be a vector of
    // cols labels (otherwise reported, empty).
    std::vector<VArray> inq_ids_to_vector(const VArray& ids) const;

    // One grey layer copied into three (others reported, empty); the in-place
    // form answers whether the result is empty.
    VArray inq_gray_to_rgb() const;
    bool gray_to_rgb();
    // rows x cols x 3 with layer k holding colour component k.
    static VArray rgb_array(int rows, int cols, VColorRGB colour);
    VArray inq_flip_x() const;
    VArray inq_flip_y() const;
    // log(1 / (g / (rows cols) + 1)), g the summed squared central
    // differences over the interior of layer 0: 0 for a flat picture.
    double inq_blurriness() const;
    // The axis-aligned rectangle from the smallest to the largest column and
    // row holding a non-zero element in any layer; 0 x 0 at the origin when
    // there is none.
    VRect inq_non_zero_rect() const;
    // One grey layer from red, green and blue with the weights (0.2989, 0.587,
    // 0.114) or (0.3, 0.6, 0.1), rounded down; one layer is copied, other
    // layer counts are reported (empty). The in-place forms answer is_2d.
    VArray inq_rgb_to_gray() const;
    VArray inq_rgb_to_gray_approximate() const;
    bool rgb_to_gray();
    bool rgb_to_gray_approximate();

    // ---- regions, resampling and rotation ----------------------------------------
    // The rectangle's size (rounded to even, as VRect::inq_rounded) read from
    // its top-left corner on, axis aligned, with indices reflected back into
    // the array where they leave it (the edge element repeated). An empty
    // array gives the empty array; a region too large to hold is reported.
    VArray inq_sub_array_mirrored(const VRect& rect) const;
    void sub_array_mirrored(const VRect& rect);
    // The block written over the rectangle's rows top .. bottom - 1 and columns
    // left .. right - 1 (truncated), as set_sub_array(r0, r1, c0, c1, block);
    // a rotated rectangle is reported and refused.
    bool set_sub_array(const VRect& rect, const VArrayBase& block);
    // The array resampled (bilinear, 0 outside) into the axis-aligned form of
    // the rectangle (type 1 its bounding rectangle, 2 the rectangle inside
    // it); type 0 is reported and refused.
    VArray inq_clip_to_rect(const VRect& rect, int type) const;
    // An upright rectangle cut by whole pixels (0 outside the array; a region
    // too large to hold is reported, empty); a rotated one resampled and
    // straightened into width x height.
    VArray inq_sub_image(const VRect& rect) const;
    // The quad (corners in order onto top-left, top-right, bottom-right,
    // bottom-left) resampled through a homography into width x height.
    VArray inq_sub_image(const VQuad& quad, int width, int height) const;
    // Resampled to scale times the size (scale 1: unchanged), or to width x
    // height (fractions rounded up).
    VArray inq_resize(double scale) const;
    void resize(double scale);
    VArray inq_resize(double width, double height) const;
    void resize(double width, double height);
    // Letterboxed: the picture scaled to fill width or height, centred on a
    // background of the colour (its red component for one layer). Only for
    // one layer or three, and a size that is positive and can be held
    // (otherwise reported, empty).
    VArray inq_resize(int width, int height, VColorRGB colour) const;
    void resize(int width, int height, VColorRGB colour);
    // Rotated by angle radians (clockwise on screen) about the centre of the
    // array into its own rectangle (type 0) or into the aligned form of the
    // rotated rectangle (type 1 keeps the whole picture).
    VArray inq_rotate(double angle, int type) const;
    void rotate(double angle, int type);
    // Exact quarter turns for exactly 0, 90 (clockwise on screen), 180, -180,
    // 270 and -90 degrees, every layer alike; any other value rotates by that
    // angle keeping the whole picture (inq_rotate with type 1).
    VArray inq_rotate_degrees(double degrees) const;
    void rotate_degrees(double degrees);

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

// Arrays of zeros of each array's rows x cols (one layer), in the same
// nesting.
std::vector<std::vector<VArray>> zeros_like(const std::vector<std::vector<VArray>>& arrays);

} // namespace OrvixVisionLib
