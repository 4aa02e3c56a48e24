#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"

#include <cstddef>
#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayInt;
class VCircle;
class VQuad;

// The 8-bit image of the vision library (type letter 'c', at most three dims
// [cols, rows, layers]): photographs, masks of 0 and 1, label maps and JPEG
// byte blocks. Besides the bytes it carries a colour format: 0 not stated,
// 1 grey (one layer), 2 colour (three layers red, green, blue).
//
// The buffer is planar: element (row r, column c, layer l) lies at
// c + cols * (r + rows * l). The empty image has dims [0, 0, 0], no buffer
// and colour format 0. Copies are deep; a move leaves the source empty.
//
// Colour format rules: zeros and ones set 1 for one layer and 2 for three
// layers (other layer counts keep the format); a conversion from a cv::Mat
// sets 1 for one channel, 2 for three, else 0; a conversion from any other
// array sets 2 for three layers, 1 for one, else 0; copies and moves carry
// the source's format; clearing sets 0. The format is informative only.
//
// Operations named inq_... return a new image and leave this one unchanged;
// the same name without the prefix works in place. Refusals are reported
// ("VImage::method -- text") and answered with an empty image, false or an
// invalid point; nothing throws except a failed allocation. Element access
// is unchecked unless the comment says otherwise.
//
// Saturation, wherever the text says saturated: a real value v becomes 255
// when v > 255, v truncated toward zero when 0 <= v <= 255, and 0 otherwise
// (also for NaN).
class VImage : public VArrayBase
{
public:
    // ---- construction ----------------------------------------------------
    VImage();
    VImage(VImage&& other) noexcept;
    VImage(const VImage& other);
    // Same dims; values rounded half away from zero and saturated to 0..255.
    VImage(const VArrayBase& other);
    // The matrix's channels as layers; with reverse_channels a three-channel
    // matrix (blue, green, red) lands in layers 2, 1, 0.
    VImage(const cv::Mat& mat, bool reverse_channels);
    // RGB32, ARGB32 (premultiplied or not) and RGB888 give three layers,
    // Grayscale8 one layer, Indexed8 goes through RGB32. Other formats are
    // reported and leave the image empty.
    explicit VImage(const QImage& image);
    // size.y rows x size.x cols (each truncated), one layer of zeros.
    explicit VImage(const VPoint2D& size);
    // Loads the image file; a failure is reported and leaves the image empty.
    explicit VImage(const VString& file_name);
    // The map's rows taken bottom-up; grey maps give one layer (16-bit
    // samples divided by 257), four-channel maps three layers R, G, B.
    // Colour format 0.
    explicit VImage(const ZGeneralPixelMap& map);
    // The raster's rows taken bottom-up: colour rasters give layers R, G, B
    // from bytes 2, 1, 0 of each pixel, grey ones one layer. Colour format 0.
    explicit VImage(const ZRasterHandle& raster);
    // rows x cols x 1 of zeros (colour format 1).
    VImage(int rows, int cols);
    VImage(int rows, int cols, int layers);
    // rows x cols x layers bytes copied from bytes in planar order.
    VImage(const unsigned char* bytes, int rows, int cols, int layers);
    ~VImage() override;

    VImage& operator=(VImage&& other) noexcept;
    VImage& operator=(const VImage& other);
    // Deep converting copy; the colour format follows the layer count.
    VImage& operator=(const VArrayBase& other);

    // ---- factories -------------------------------------------------------
    // The like forms take rows, cols (and for zeros and ones layers) of like.
    static VImage zeros_image(int rows, int cols, int layers);
    static VImage zeros_image(const VArrayBase& like);
    static VImage ones_image(int rows, int cols, int layers);
    static VImage ones_image(const VArrayBase& like);
    static VImage red_image(int rows, int cols);
    static VImage red_image(const VArrayBase& like);
    static VImage green_image(int rows, int cols);
    static VImage green_image(const VArrayBase& like);
    static VImage blue_image(int rows, int cols);
    static VImage blue_image(const VArrayBase& like);
    // Every pixel (r, g, b), each kept as its low 8 bits.
    static VImage colour_image(int rows, int cols, int r, int g, int b);
    static VImage colour_image(const VArrayBase& like, int r, int g, int b);
    static VImage colour_image(int rows, int cols, const VColorRGB& colour);
    static VImage colour_image(const VArrayBase& like, const VColorRGB& colour);
    // One layer holding, in tenths of an hour (0..119), the clock position
    // of every pixel around the centre of rect: 0 above, 30 to the right, 60
    // below, 90 to the left, in the rectangle's own (possibly rotated) frame.
    // A rectangle without area gives zeros.
    static VImage clock_image(int rows, int cols, const VRect& rect);
    static VImage clock_image(const VArrayBase& like, const VRect& rect);

    // ---- the operations of the base ----------------------------------------
    char inq_type() const override { return 'c'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    [[nodiscard]] bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    // from_cv_mat with the channels reversed.
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 3; }

    int inq_colour_format() const { return colour_format; }
    void set_colour_format(int format) { colour_format = format; }

    // ---- element access (unchecked) ----------------------------------------
    unsigned char inq(int n) const { return data[static_cast<std::size_t>(n)]; }
    unsigned char inq(int row, int col) const { return data[offset(row, col, 0)]; }
    unsigned char inq(int row, int col, int layer) const { return data[offset(row, col, layer)]; }
    unsigned char* inq_ptr(int n) { return data.get() + n; }
    const unsigned char* inq_ptr(int n) const { return data.get() + n; }
    unsigned char* inq_ptr(int row, int col) { return data.get() + offset(row, col, 0); }
    const unsigned char* inq_ptr(int row, int col) const { return data.get() + offset(row, col, 0); }
    unsigned char* inq_ptr(int row, int col, int layer) { return data.get() + offset(row, col, layer); }
    const unsigned char* inq_ptr(int row, int col, int layer) const { return data.get() + offset(row, col, layer); }
    unsigned char* inq_data_ptr() { return data.get(); }
    const unsigned char* inq_data_ptr() const { return data.get(); }
    bool set(int n, unsigned char v)
    {
        data[static_cast<std::size_t>(n)] = v;
        return true;
    }
    bool set(int row, int col, unsigned char v)
    {
        data[offset(row, col, 0)] = v;
        return true;
    }
    bool set(int row, int col, int layer, unsigned char v)
    {
        data[offset(row, col, layer)] = v;
        return true;
    }
    // Layer 0, 1 or 2 at pixel n = col + row * cols.
    unsigned char inq_red(int n) const { return data[static_cast<std::size_t>(n)]; }
    unsigned char inq_green(int n) const { return data[static_cast<std::size_t>(n) + plane()]; }
    unsigned char inq_blue(int n) const { return data[static_cast<std::size_t>(n) + 2 * plane()]; }
    VColorRGB inq_colour(int n) const { return VColorRGB(inq_red(n), inq_green(n), inq_blue(n)); }
    VColorRGB inq_colour(int row, int col) const { return inq_colour(col + row * dims[0]); }
    void set_colour(int n, const VColorRGB& colour);
    void set_colour(int row, int col, const VColorRGB& colour) { set_colour(col + row * dims[0], colour); }
    // layers x 1: the pixel's byte in every layer.
    VArray inq_pixel_values(int row, int col) const;
    // Bilinear value of layer 0 at row p.y, column p.x (unchecked), and the
    // same with the position first clamped into the image.
    double inq_value(const VPoint2D& p) const;
    double inq_value_clamped(const VPoint2D& p) const;
    double inq_value_clamped(double row, double col) const;
    // (n mod cols, n div cols), valid.
    VPoint2D inq_ind_to_point(int n) const;
    // One subscript per dimension in use, in stored order [col, row, layer].
    std::vector<int> inq_ind_to_sub(int n) const;
    // sub[0] + sub[1] * cols + sub[2] * cols * rows; more than three
    // subscripts are reported and give 0.
    int inq_sub_to_ind(const std::vector<int>& sub) const;
    int inq_sub_to_ind(int row, int col, int layer) const { return static_cast<int>(offset(row, col, layer)); }
    // len bytes out of / into the image; null pointers and an empty image
    // are reported and answered false. set_data with n copies the first n
    // bytes and refuses n > len.
    bool copy_data(unsigned char* dst) const;
    bool set_data(const unsigned char* src);
    bool set_data(const unsigned char* src, int n);

    // ---- conversions -------------------------------------------------------
    // rows x cols CV_8UC1 (one layer) or CV_8UC3 (three layers; with
    // reverse_channels channel k = layer 2 - k, else layer k). Other shapes
    // are reported and give an empty matrix.
    cv::Mat to_cv_mat_uchar(bool reverse_channels) const;
    // CV_16UC1 or CV_16UC3 of every byte times 257, channels reversed.
    cv::Mat to_cv_mat_ushort() const;
    // Pixel type 0 gives CV_8UC1, type 3 CV_8UC3 of the first three bytes of
    // every pixel in stored order; the map's rows are read bottom-up. Other
    // types are reported and give an empty matrix.
    static cv::Mat z_general_pixel_map_to_cv_mat_uchar(const ZGeneralPixelMap& map);
    // One CV_8UC1 header per layer over this image's own bytes (no copy):
    // valid while the image keeps its buffer.
    std::vector<cv::Mat> inq_layer_mats() const;
    std::vector<VImage> inq_layers_vector() const;
    // The image as JPEG file bytes, held as len rows x 1 x 1 (format 1);
    // the empty image when encoding fails.
    VImage inq_jpeg_data(int quality) const;
    void from_cv_mat(const cv::Mat& mat, bool reverse_channels);
    // Decodes JPEG bytes (all len bytes of the argument, any shape). Data
    // that cannot be decoded are reported; the image is then left empty.
    bool set_from_jpeg_data(const VImage& bytes);

    // ---- files and streams -------------------------------------------------
    // The stream form of the project files, numbers big-endian: colour
    // format (uint32), cols, rows, layers (int32 each), then the bytes in
    // planar order. Nothing else: the byte count follows from the dims.
    void write_to_stream(ZWStream& out) const;
    // Reads that form. Dims that are negative, overflow or promise more
    // bytes than the stream holds are refused before anything is allocated;
    // any failure leaves the image empty and answers false.
    bool read_from_stream(ZRStream& in);
    // The VFile form: cols, rows, layers (int32, host order), the bytes, the
    // colour format (int32). Read checks the dims against the file first.
    bool Write(VFile& file) const override;
    bool Read(VFile& file) override;
    bool load(const VString& file_name);
    bool save(const VString& file_name) const;
    void print() const;
    void print_size() const;
    void print_stats() const;
    static void print_supported_formats();

    // ---- arithmetic (saturated unless said) --------------------------------
    VImage operator+(double v) const;
    VImage operator-(double v) const;
    VImage operator*(double f) const;
    // Integer division for a divisor that is a whole number 1..255;
    // otherwise e * (1 / d) saturated (so 0 gives 255 for non-zero bytes and
    // 0 for zero bytes).
    VImage operator/(double d) const;
    // (e + v) mod 256.
    VImage operator+(unsigned char v) const;
    // Element by element with an array of any type (its values truncated),
    // modulo 256; colour format 0. The other array must hold at least len
    // elements (otherwise reported, empty result).
    VImage operator+(const VArrayBase& other) const;
    VImage operator-(const VArrayBase& other) const;
    VImage& operator+=(const VArrayBase& other);
    VImage& operator-=(const VArrayBase& other);
    // One element plus v, saturated; positions outside the image are
    // reported and answered false.
    bool add(int n, double v);
    bool add(int row, int col, double v);
    bool add(int row, int col, int layer, double v);
    VImage inq_clamped_below(unsigned char v) const;
    VImage inq_clamped_above(unsigned char v) const;
    VImage inq_clamped(unsigned char low, unsigned char high) const;
    // 255 - e.
    VImage inq_inverted() const;
    void invert();
    VImage inq_flipped_x() const;
    VImage inq_flipped_y() const;
    VImage inq_pointwise_product(const VArrayBase& other) const;
    // other * (1 - alpha) + this * alpha, truncated; alpha <= 0 (or NaN)
    // gives a copy of this image, alpha >= 1 a copy of other. Different dims
    // are reported and give the empty image.
    VImage inq_blend(const VImage& other, double alpha) const;
    void blend(const VImage& other, double alpha);

    // ---- comparisons: masks of 0 and 1 -------------------------------------
    VImage inq_equal(double v) const;
    VImage inq_not_equal(double v) const;
    VImage inq_less_than(double v) const;
    VImage inq_less_equal(double v) const;
    VImage inq_greater_than(double v) const;
    VImage inq_greater_equal(double v) const;
    // Against another image element by element over this image's len; the
    // other image must hold at least as many elements (otherwise reported,
    // empty result).
    VImage inq_less_than(const VImage& other) const;
    VImage inq_greater_than(const VImage& other) const;
    VImage inq_equals(const VImage& other) const;
    VImage inq_differs(const VImage& other) const;
    VImage inq_logical_not() const;
    // These need equal dims (otherwise reported, empty result).
    VImage inq_logical_and(const VImage& other) const;
    VImage inq_logical_or(const VImage& other) const;
    VImage inq_pointwise_compare(const VImage& other) const;
    VImage inq_pointwise_diff(const VImage& other) const;
    VImage inq_pointwise_maximum(const VImage& other) const;
    VImage inq_pointwise_minimum(const VImage& other) const;
    // Equal len, dims and bytes.
    bool operator==(const VImage& other) const;
    bool operator!=(const VImage& other) const { return !(*this == other); }
    bool is_equal(const VImage& other) const { return *this == other; }

    // ---- statistics and positions ------------------------------------------
    unsigned char inq_max() const;
    unsigned char inq_min() const;
    // Along dim 0 (over rows), 1 (over columns) or 2 (over layers); another
    // dim gives the empty image.
    VImage inq_max(int dim) const;
    VImage inq_min(int dim) const;
    int inq_sum() const;
    VArrayInt inq_sum(int dim) const;
    // (n mod cols, n div cols) of the first largest (smallest) byte over the
    // whole buffer (later layers give y >= rows); an empty image is reported
    // and gives the invalid point.
    VPoint2D inq_max_position() const;
    VPoint2D inq_min_position() const;
    // The axis-aligned rectangle spanned by the smallest and largest column
    // and row of the non-zero bytes of all layers (a single pixel gives a
    // rectangle of no size there); VRect(0, 0) sized at the origin when
    // there are none.
    VRect inq_bounding_rect() const;
    // Three layers whose colours spread in more than one direction (the
    // second eigenvalue of the colour covariance above 5).
    bool is_colour() const;
    // One layer holding for every pixel the index of the layer with the
    // largest byte (ties keep the lower layer).
    VImage inq_max_layer_index() const;
    // The distinct byte values in ascending order as n x 1 x 1.
    VImage inq_unique_values() const;

    // ---- grey and colour ---------------------------------------------------
    // Three layers: a copy of a three-layer image, the layer repeated for a
    // one-layer image; anything else reported, empty.
    VImage gray_to_rgb() const;
    // In place; true when the conversion failed (the image is then empty).
    bool convert_gray_to_rgb();
    // (76 r + 150 g + 29 b) >> 8, or (77 r + 154 g + 25 b) >> 8 for the
    // simple form; a one-layer image is copied; colour format 1.
    VImage inq_gray() const;
    VImage inq_gray_simple() const;
    // In place; true when the result has at most two dims in use.
    bool to_gray();
    bool to_gray_simple();
    // Shifts every layer so that its mean becomes the colour's channel,
    // saturated; an image without three layers is reported and unchanged.
    void set_mean(const VColorRGB& mean);
    // Layers 0, 1, 2 filled with r, g, b (three layers expected).
    void fill_colour(const VColorRGB& colour);
    // Colours of every pixel in row-major order (three layers expected).
    std::vector<VColorRGB> inq_colours() const;
    // The pixels whose weight (element col + row * weights' cols) is > 0.
    std::vector<VColorRGB> inq_colours(const VArray& weights) const;
    // The pixels inside the circle, in the order of its pixel list.
    std::vector<VColorRGB> inq_colours(const VCircle& circle) const;
    // The pixels of the rectangle's extremes (truncated) clipped to the
    // image, row by row; a rectangle that misses the image gives none.
    std::vector<VColorRGB> inq_colours(const VRect& rect) const;
    // The same, only where labels (this image's size) holds label.
    std::vector<VColorRGB> inq_colours(const VRect& rect, const VImage& labels, unsigned char label) const;
    // 3 x N: the colours of the pixels whose mask byte is non-zero.
    VArray inq_colours_array(const VImage& mask) const;
    // layers x N: the pixels whose mask element is non-zero, one column each.
    // A mask with fewer elements than pixels is reported, empty result.
    VArray inq_values_under_mask(const VArrayBase& mask) const;

    // ---- sub-images --------------------------------------------------------
    // Rows row_first..row_last and columns col_first..col_last of every
    // layer; a range outside the image (compared unsigned) or reversed is
    // reported and gives the empty image.
    VImage inq_sub_array(int row_first, int row_last, int col_first, int col_last) const;
    VImage inq_cropped(int margin) const;
    // A width x height block at a random place (column start drawn first).
    VImage inq_sub_image_random(int width, int height) const;
    // The picture under the rectangle: for an axis-aligned one rows
    // top..bottom - 1 and columns left..right - 1 (extremes truncated), zero
    // where they run outside; a rotated one comes out upright, resampled.
    VImage inq_sub_image(const VRect& rect) const;
    void crop(const VRect& rect);
    // The part under the aligned rectangle of the given type (1 bounding,
    // 2 inscribed), zero outside the image; type 0 is refused.
    VImage inq_clip_to_rect(const VRect& rect, int type) const;
    // The block under the (rounded, axis-aligned) rectangle with the image
    // mirrored beyond its borders, the edge pixel repeated.
    VImage inq_sub_image_reflected(const VRect& rect) const;
    void crop_reflected(const VRect& rect);
    // The quadrilateral warped onto width x height: its corners in order go
    // to top-left, top-right, bottom-right, bottom-left.
    VImage inq_rectified(const VQuad& quad, int width, int height) const;

    // ---- resampling --------------------------------------------------------
    // Through the affine map of this image's rectangle onto width x height:
    // ceil(width) x ceil(height), bilinear, zero where it maps outside.
    VImage inq_resized(double width, double height) const;
    void resize_to(double width, double height);
    VImage inq_resized(const VArrayBase& like) const;
    void resize_to(const VArrayBase& like);
    VImage inq_resized(const VPoint2D& size) const;
    VImage inq_scaled(double factor) const;
    void scale(double factor);
    VImage inq_scaled_to_height(double height) const;
    void scale_to_height(double height);
    VImage inq_scaled_to_size(double size) const;
    void scale_to_size(double size);
    // trunc(height) x trunc(width), each layer by cv::resize (bilinear).
    VImage inq_resized_cv(double width, double height) const;
    VImage inq_scaled_cv(double factor) const;
    // Every layer resized (bilinear) into the same layer of out at out's
    // size; out needs at least this image's layer count (otherwise
    // reported, out untouched).
    void resample_into(VImage& out) const;
    VImage inq_resized_nearest(int width, int height) const;
    void resize_nearest(int width, int height);
    // height rows x width columns, each layer scaled by the pixel-map
    // library (ZGeneralPixelMap::resample_from without all channels): a
    // reduction copies the nearest pixels of a pyramid level chosen from the
    // height ratio, an enlargement is bilinear. Layer buffers are wrapped,
    // not copied; rows keep their order.
    VImage inq_resized_pixel_map(int width, int height) const;

    // ---- rotation ----------------------------------------------------------
    // Rotated by angle radians (clockwise on screen) about (cols / 2, rows /
    // 2); type 0 keeps the image's rectangle, type 1 takes the bounding
    // rectangle of the rotated picture.
    VImage inq_rotated(double angle, int type) const;
    void rotate(double angle, int type);
    // Whole quarter turns (by the integer part: 90 / -270 clockwise, 270 /
    // -90 counter-clockwise, 180 / -180) exactly by flips and transposes;
    // 0 changes nothing; any other angle through rotate(radians, 1).
    void rotate_degrees(double degrees);
    VImage inq_rotated_degrees(double degrees) const;

    // ---- padding and concatenation -----------------------------------------
    // With fewer than cols columns (rows): that many, the new ones filled
    // with value; otherwise a copy.
    VImage inq_padded_cols(int cols, unsigned char value) const;
    void pad_cols(int cols, unsigned char value);
    VImage inq_padded_rows(int rows, unsigned char value) const;
    void pad_rows(int rows, unsigned char value);
    VImage inq_concat_below(const VArrayBase& other) const;
    void concat_below(const VArrayBase& other);
    VImage inq_concat_above(VImage other) const;
    void concat_above(const VArrayBase& other);
    VImage inq_concat_right(const VArrayBase& other) const;
    void concat_right(const VArrayBase& other);
    VImage inq_concat_left(VImage other) const;
    void concat_left(const VArrayBase& other);
    // This image's layers, then other's; other needs the same rows and
    // columns (otherwise reported, empty).
    VImage inq_concat_layers(const VImage& other) const;
    void concat_layers(const VImage& other);

    // ---- extraction (colour format 0; indices unchecked) ----------------------
    VImage inq_row(int row) const;
    VImage inq_col(int col) const;
    VImage inq_rows(int first, int last) const;
    VImage inq_cols(int first, int last) const;
    VImage inq_rows(const VArrayBase& mask) const;
    VImage inq_cols(const VArrayBase& mask) const;
    VImage inq_layer(int layer) const;
    VImage inq_layers(int first, int last) const;
    bool inq_same_dims(const VImage& other) const;

    // ---- writing into regions (false with a report when refused) ---------------
    // src must have exactly the block's rows and columns and this image's
    // layers; the block must lie inside the image.
    bool set_sub_array(int row_first, int row_last, int col_first, int col_last, const VImage& src);
    // The axis-aligned block top..bottom - 1, left..right - 1.
    bool set_sub_array(const VRect& rect, const VImage& src);
    bool set_sub_array(int row_first, int row_last, int col_first, int col_last, unsigned char value);
    bool set_sub_array(int row_first, int row_last, int col_first, int col_last, int r, int g, int b);
    bool set_sub_array(int row_first, int row_last, int col_first, int col_last, const VColorRGB& colour);
    // Every pixel under the rectangle, rotated or not (an axis-aligned one
    // includes its right and bottom edge), clipped to the image.
    bool set_sub_array(const VRect& rect, unsigned char value);
    bool set_layer(int layer, const VImage& src);
    bool set_layer(int layer, unsigned char value);
    // Paint the first / last n rows or columns of a three-layer image.
    bool set_top_boundary(int n, const VColorRGB& colour);
    bool set_bottom_boundary(int n, const VColorRGB& colour);
    bool set_left_boundary(int n, const VColorRGB& colour);
    bool set_right_boundary(int n, const VColorRGB& colour);
    bool set_boundary(int n, const VColorRGB& colour);
    // A copy with a one-pixel frame of value in every layer.
    VImage inq_with_border(unsigned char value) const;
    // picture warped into the quadrilateral of rect's corners over a copy of
    // this image; a picture with another layer count is reported and gives
    // a plain copy.
    VImage inq_with_inserted_image(const VRect& rect, const VArrayBase& picture) const;
    void insert_image(const VRect& rect, const VArrayBase& picture);

private:
    std::size_t plane() const { return static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]); }
    std::size_t offset(int row, int col, int layer) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(dims[0]) * (static_cast<std::size_t>(row) +
                                                    static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(layer));
    }
    // The colour format that a conversion from an array of these layers gets.
    void set_colour_format_from_layers();
    // zeros and ones: rows x cols x layers, every byte value.
    bool resize_filled(int rows, int cols, int layers, unsigned char value);
    // A copy with every byte replaced by f(byte).
    template <class F>
    VImage mapped(F f) const;
    // A mask of this image's shape and format: 1 where pred(i) holds.
    template <class P>
    VImage mask_where(P pred) const;
    // Resampled through the 2 x 3 affine map m (source to target
    // coordinates) into a rows x cols image of this image's layers.
    VImage warped_affine(const double m[6], int rows, int cols) const;

    std::unique_ptr<unsigned char[]> data;
    int colour_format = 0;
};

} // namespace OrvixVisionLib
