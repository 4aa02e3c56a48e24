#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VFile;

// A byte mask (or a byte image of several layers) over a large image area
// that is non-zero only in a small part of it: the rectangle of the whole
// area (the original box), the axis-aligned region of interest (ROI) inside
// it, and the bytes of the ROI only (the cropped data). Every position of
// the original box outside the ROI reads 0. Warping constraints and the
// editing tools keep their masks in this form; only decompress and
// decompress_to_image build a full-size array.
//
// Image position (row, col) is cropped position (row - top, col - left) with
// top and left the ROI's topmost and leftmost coordinates, the difference
// truncated toward zero. Every access is also checked against the cropped
// data's own extents, so a damaged mask whose ROI and data disagree reads 0
// and writes nothing outside its data.
//
// Messages go through report_diagnostic without a line end; nothing throws
// except a failed allocation.
class VCharCompressedArray
{
public:
    // Original box and ROI 0 x 0 at the origin, no data.
    VCharCompressedArray();
    // The given original box, an empty ROI and no data.
    explicit VCharCompressedArray(const VRect& original_box);
    VCharCompressedArray(const VCharCompressedArray& other) = default;
    VCharCompressedArray(VCharCompressedArray&& other) noexcept = default;
    // The three fields as given; a ROI outside the original box, a rotated
    // rectangle and a ROI whose size differs from the data's are reported
    // but accepted.
    VCharCompressedArray(const VImage& cropped_data, const VRect& roi, const VRect& original_box);
    // Compresses a full-size mask: the original box is the image's
    // rectangle, the ROI the box of the non-zero bytes grown by one pixel on
    // every side, rounded and clipped to the image (so the last non-zero row
    // and column are kept). An all-zero image keeps a 1 x 1 ROI at the
    // origin.
    explicit VCharCompressedArray(const VImage& mask);
    // The image's sub-image under the (axis-aligned) ROI.
    VCharCompressedArray(const VImage& image, const VRect& roi);
    // As the image forms, for a double array: non-zero means unequal to 0
    // and not NaN; values are rounded and saturated to bytes.
    explicit VCharCompressedArray(const VArray& mask);
    VCharCompressedArray(const VArray& array, const VRect& roi);
    ~VCharCompressedArray();

    VCharCompressedArray& assign(const VCharCompressedArray& other);
    VCharCompressedArray& operator=(const VCharCompressedArray& other) { return assign(other); }
    VCharCompressedArray& operator=(VCharCompressedArray&& other) noexcept = default;

    // ---- queries -----------------------------------------------------------
    // The value at image position (row, col) of a layer; 0 outside the ROI
    // (and for a layer the data does not have).
    unsigned char inq(unsigned row, unsigned col, int layer) const;
    const VRect& inq_roi() const { return roi; }
    const VRect& inq_original_box() const { return original_box; }
    const VImage& inq_cropped_data() const { return cropped_data; }
    VImage& inq_cropped_data() { return cropped_data; }
    const unsigned char* inq_data() const { return cropped_data.inq_data_ptr(); }
    unsigned char* inq_data() { return cropped_data.inq_data_ptr(); }
    int inq_no_layers() const { return cropped_data.inq_no_layers(); }
    // (left, top) of the ROI, valid.
    VPoint2D inq_roi_top_left() const;
    // Width x height of the original box, truncated.
    int inq_original_area() const;
    bool is_original_size(const VArrayBase& array) const;
    // Pointer into the cropped data at image position (row, col), without a
    // range test: the caller keeps the position inside the ROI.
    const unsigned char* inq_ptr(unsigned row, unsigned col, int layer) const;
    unsigned char* inq_ptr(unsigned row, unsigned col, int layer);
    // Pointer to cropped position (row, col) of layer 0, unchecked.
    const unsigned char* inq_cropped_ptr(int row, int col) const { return cropped_data.inq_ptr(row, col); }
    unsigned char* inq_cropped_ptr(int row, int col) { return cropped_data.inq_ptr(row, col); }
    // Equal ROIs, original boxes and cropped data.
    bool operator==(const VCharCompressedArray& other) const;
    bool operator!=(const VCharCompressedArray& other) const { return !(*this == other); }

    // ---- changes -----------------------------------------------------------
    // Sets one position; outside the ROI nothing changes and, with report,
    // "VCharCompressedArray::set: Point outside of image" is reported.
    void set(unsigned row, unsigned col, unsigned char value, bool report);
    void set(unsigned row, unsigned col, int layer, unsigned char value, bool report);
    // Copies the other's layer-0 values where the two ROIs overlap.
    void set(const VCharCompressedArray& other);
    // add(other, true).
    VCharCompressedArray& operator+=(const VCharCompressedArray& other);
    // The saturating sum over the union of the ROIs (clipped to this
    // original box unless extend_original, which unites the boxes too).
    // Layer counts that differ are reported; missing layers count as 0.
    void add(const VCharCompressedArray& other, bool extend_original);
    // The saturating difference where the ROIs overlap (a - b, 0 below).
    VCharCompressedArray& operator-=(const VCharCompressedArray& other);
    // Grows the ROI to cover the rounded rectangle, clipped to the original
    // box; the new positions read 0.
    void extend_roi(const VRect& rect);
    // Shrinks the ROI to the rows and columns that hold non-zero bytes, from
    // the first to the last inclusive (an all-zero mask keeps no data).
    void fit_roi_to_content();
    // The data become zeros of one layer and the same rows and columns.
    void zero_data();
    // Full-size arrays of the original box (empty for a box without width).
    VArray decompress() const;
    VImage decompress_to_image() const;
    // A compressed array over the same original box whose ROI is box.
    VCharCompressedArray inq_with_roi(const VRect& box) const;

    // ---- forms -------------------------------------------------------------
    // File form, host byte order: original box and ROI (five doubles each:
    // centre x, centre y, width, height, angle), then the cropped data in
    // the image's file form. Reading refuses rectangles that no photograph
    // has (values not finite, negative sizes, sides beyond 2^20 or areas
    // beyond 2^30 pixels, positions beyond 2^30), and data the file does not
    // hold or with implausible extents, before allocating.
    bool write(VFile& file) const;
    bool read(VFile& file);
    // Stream form: original box and ROI in the rectangle's stream form, then
    // the cropped data in the image's stream form. Reading checks as above;
    // a failure leaves the empty compressed array.
    void write(ZWStream& out) const;
    bool read(ZRStream& in);

private:
    // The cropped position of image position (row, col) in a layer the data
    // hold; false outside the ROI or the data.
    bool to_cropped(unsigned row, unsigned col, int layer, int& r, int& c) const;
    // Values a file or stream may hold without breaking the arithmetic.
    bool has_sound_boxes() const;

    VRect original_box;
    VRect roi;
    VImage cropped_data;
};

} // namespace OrvixVisionLib
