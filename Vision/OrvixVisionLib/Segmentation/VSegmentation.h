#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"

#include <cstdint>
#include <set>
#include <vector>

namespace OrvixVisionLib {

class VImage;
class VPoint2D;
class VRect;

// A segmentation of an image into segments (superpixels or mask regions):
// a one-layer label map giving every pixel the index of its segment (0 ...
// no_segments - 1) and an optional cache of each segment's bounding box
// (row 0 x, row 1 y of bbox_min and bbox_max, empty until
// update_bounding_boxes). On top of the map: per-segment colour statistics,
// boxes, centres and adjacency, display images and label clean-up.
class VSegmentation
{
public:
    VSegmentation() = default;
    // Negative labels are reported and raised to 0, extra layers reported and
    // dropped; no_segments is the largest label + 1 (1 for an empty map).
    explicit VSegmentation(VArrayInt seg);
    // The same repairs; a count different from largest label + 1 is reported
    // and kept.
    VSegmentation(VArrayInt seg, int no_segments_in);
    ~VSegmentation() = default;
    VSegmentation(const VSegmentation&) = default;
    VSegmentation& operator=(const VSegmentation&) = default;
    VSegmentation(VSegmentation&&) = default;
    VSegmentation& operator=(VSegmentation&&) = default;

    virtual int inq_segment_index(int i) const { return i; }

    int inq_no_segments() const { return no_segments; }
    const VArrayInt& inq_segment_map() const { return segment_map; }
    int inq_no_rows() const { return segment_map.inq_no_rows(); }
    int inq_no_cols() const { return segment_map.inq_no_cols(); }
    const VArrayInt& inq_bbox_min() const { return bbox_min; }
    const VArrayInt& inq_bbox_max() const { return bbox_max; }

    // 1 where the label is i, 0 elsewhere (2 segments when i has pixels).
    VSegmentation inq_segment_mask(int i) const;
    // The labels as a 1 x (rows x cols) row in row-major pixel order.
    VArrayInt inq_label_row() const;
    // no_segments x 1 pixel counts.
    VArrayInt inq_segment_sizes() const;
    // The label at (trunc x, trunc y); a point outside the map is reported
    // and gives -1.
    int inq_label_at(const VPoint2D& point) const;
    // The axis-aligned box of segment i; the empty rectangle for an index
    // outside the segments and for a segment without pixels.
    VRect inq_bounding_rect(int i) const;
    // 2 x no_segments (smallest x; smallest y), max(cols, rows) for empty
    // segments.
    VArray inq_segment_top_left() const;
    // 2 x no_segments box centres, in pixels or divided by cols and rows.
    VArray inq_segment_centres() const;
    VArray inq_segment_centres_normalised() const;
    // rows x cols, 1 where the label is in the set.
    VArray inq_mask_of_segments(std::set<int> set) const;

    // F x no_segments means of an F-layer image (F >= 2) or an F x N array
    // whose columns are the pixels in row-major order. Empty (reported) when
    // the features do not cover the map's pixels.
    VArray inq_mean_color(const VArray& features) const;
    // F x no_segments population deviations about the given means.
    VArray inq_std_color(const VArray& features, const VArray& means) const;
    // 256 x no_segments counts of the truncated values of one layer (values
    // outside 0 ... 255 are not counted).
    VArray inq_histogram_color(const VArray& image, int channel) const;
    // 1 x no_segments: the most frequent class label of each segment.
    VArray inq_label_assignment(const VArray& labels) const;
    // (largest label + 1) x no_segments shares of each class label.
    VArray inq_label_assignment_percentage(const VArray& labels) const;
    // no_segments x no_segments mean squared difference across the
    // boundary of each touching pair, -1 for pairs that do not touch.
    VArray inq_boundary_differences(const VArray& image) const;
    // The image with every pixel carrying its segment's means.
    VArray inq_mean_image(const VArray& image) const;

    // Each segment's set of segments within `order` adjacency steps (itself
    // included).
    std::vector<std::set<int>> inq_neighbours(int order) const;

    // rows x cols x 3 of fixed pseudo-random colours per segment (reseeds
    // the calling thread's generator with 1).
    VArray inq_random_color_image() const;

    // Every 4-connected region of equal labels becomes its own segment,
    // numbered in the raster order of its first pixel.
    void relabel_connected_components();
    // Merges segments of at most min_size pixels into their largest
    // neighbour until every segment has at least min_size pixels or a pass
    // merges nothing.
    void merge_small_segments(int min_size);
    // Merges touching segments whose boundary difference and mean colour
    // distance are both small.
    void merge_similar_segments(const VArray& image);
    // Renumbers the used labels densely; true when labels changed.
    bool remove_empty_segments();
    void update_bounding_boxes();
    bool update_bounding_boxes_after_split(int a, int b);

private:
    void repair_map(VArrayInt& seg, const char* negative_message, const char* layer_message);
    bool is_cache_filled() const { return !bbox_min.is_empty() && !bbox_max.is_empty(); }
    // The features as F x N (a multi-layer image viewed pixel by pixel);
    // empty when they do not cover the map.
    VArray features_as_columns(const VArray& features, const char* who) const;
    // Smallest and largest x, y per segment from the cache or a scan.
    void extremes(std::vector<int>& min_x, std::vector<int>& min_y, std::vector<int>& max_x,
                  std::vector<int>& max_y) const;
    VArray count_matrix(const VArray& labels) const;

    int32_t no_segments = 0;
    VArrayInt segment_map;
    VArrayInt bbox_min;
    VArrayInt bbox_max;
};

// A three-layer 8-bit image in which every pixel carries the display
// palette's colour of its label byte (an 8-bit one-layer image).
VImage inq_palette_color_image(const VImage& label_image);

} // namespace OrvixVisionLib
