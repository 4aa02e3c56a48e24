#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VImage;
class VPoint2D;
class VPoint2DVec;
class VRect;

// One connected region of an image: the linear indices (row x width +
// column) of its pixels in the order they were added, and the width of the
// image they index.
class VBlob
{
public:
    explicit VBlob(int width_in = 0) : width(width_in) {}
    // count indices, all 0.
    VBlob(int width_in, int count) : indices(static_cast<std::size_t>(count > 0 ? count : 0), 0), width(width_in) {}

    int size() const { return static_cast<int>(indices.size()); }
    int inq_width() const { return width; }
    const std::vector<std::int32_t>& inq_indices() const { return indices; }
    void append_index(std::int32_t index) { indices.push_back(index); }
    void reserve(int n) { indices.reserve(static_cast<std::size_t>(n > 0 ? n : 0)); }
    // Column and row of pixel i (unchecked).
    int inq_x(int i) const { return indices[static_cast<std::size_t>(i)] % width; }
    int inq_y(int i) const { return indices[static_cast<std::size_t>(i)] / width; }
    VPoint2D inq_point(int i) const;
    bool contains(std::int32_t index) const;
    // Mean of the pixel points, valid (NaN for an empty blob).
    VPoint2D inq_centroid() const;
    // The empty rectangle for an empty blob; otherwise from the top-left
    // pixel with width and height the extents plus 1e-10.
    VRect inq_bounding_rect() const;
    // Sets the blob's pixels in layer 0 to value; pixels outside the image
    // are skipped.
    void paint(int value, VImage& image) const;

    bool operator==(const VBlob& other) const { return width == other.width && indices == other.indices; }

private:
    std::vector<std::int32_t> indices;
    std::int32_t width = 0;
};

// A list of blobs.
class VBlobVec
{
public:
    int size() const { return static_cast<int>(blobs.size()); }
    bool empty() const { return blobs.empty(); }
    void clear() { blobs.clear(); }
    const std::vector<VBlob>& inq_blobs() const { return blobs; }
    // Out of range: reported, an empty blob of width 0.
    VBlob inq(int index) const;
    // Out of range: reported, nothing changes.
    void set(int index, const VBlob& blob);
    void add_blob(const VBlob& blob) { blobs.push_back(blob); }
    VBlob& operator[](int i) { return blobs[static_cast<std::size_t>(i)]; }
    const VBlob& operator[](int i) const { return blobs[static_cast<std::size_t>(i)]; }
    // A zero rows x cols image with every blob painted with value.
    VImage to_image(int rows, int cols, int value) const;
    void paint(int value, VImage& image) const;
    // Keeps, in order, the blobs whose size s has min <= s <= max.
    void remove_by_size(int min, int max);
    // The blobs of more than threshold pixels, in order; entry 0 (the
    // background of a labelling) is considered only with include_background.
    VBlobVec inq_larger_than(int threshold, bool include_background) const;
    // The blobs of fewer than threshold pixels, in order, entry 0 included.
    VBlobVec inq_smaller_than(int threshold) const;
    std::vector<VRect> inq_bounding_rects() const;
    // Mean column as x and mean row as y of every blob.
    VPoint2DVec inq_centroids() const;
    // layers x (all blob pixels): the image's bytes at every blob pixel,
    // blob after blob and pixel after pixel; a pixel outside the image gives
    // 0.
    VArray inq_pixel_values(const VImage& image) const;

    bool operator==(const VBlobVec& other) const { return blobs == other.blobs; }

private:
    std::vector<VBlob> blobs;
};

} // namespace OrvixVisionLib
