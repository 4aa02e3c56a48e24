/*
 * Keeps a label map together with no_segments and answers questions about the segments, such as
 * masks, sizes, boxes, colour statistics and neighbours. Labels serve directly as array indices,
 * so they must lie in 0 ... no_segments - 1; the constructors establish this, though a number in
 * that range may have no pixels. Bounding boxes can be stored in bbox_min and bbox_max, and a
 * change of labels has to refresh them or the box queries return old values. The merge methods
 * choose target labels, rewrite the map in rounds and close the gaps in the numbering.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VPalette.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace OrvixVisionLib {

VSegmentation::VSegmentation(VArrayInt seg)
{
    // The repair has to come before the count is taken. The count is the largest label plus one,
    // so a map with labels 0 and 3 has four segments, 1 and 2 being empty. An empty map counts as
    // one segment.
    repair_map(seg, "VSegmentation::VSegmentation(seg) -- constructor from VArrayInt, negative values found, cliping\n",
               "VSegmentation::VSegmentation(seg) -- constructor from VArrayInt, more than one layer found, taking "
               "first layer\n");
    segment_map = std::move(seg);
    no_segments = segment_map.is_empty() ? 1 : segment_map.inq_max() + 1;
}

VSegmentation::VSegmentation(VArrayInt seg, int no_segments_in)
{
    repair_map(seg, "VSegmentation::VSegmentation(seg) -- constructor from VArray, negative values found, cliping\n",
               "VSegmentation::VSegmentation(seg) -- constructor from VArray, more than one layer found, taking first "
               "layer\n");
    segment_map = std::move(seg);
    const int from_map = segment_map.is_empty() ? 1 : segment_map.inq_max() + 1;
    // A larger count is kept and adds empty segments at the end: with labels up to 4, a count of 8
    // gives 8 and a count of 3 gives 5, both after a report.
    if (no_segments_in != from_map)
        report_diagnostic(
            "VSegmentation::VSegmentation(seg) -- constructor from VArrayInt, no_segments different from maximum "
            "value\n");
    // A count below the labels in use would index past every per-segment
    // array: the map's own count is the least kept.
    no_segments = std::max(no_segments_in, from_map);
}

void VSegmentation::repair_map(VArrayInt& seg, const char* negative_message, const char* layer_message)
{
    if (seg.is_empty())
        return;
    if (seg.inq_min() < 0) {
        report_diagnostic("%s", negative_message);
        // Negative labels join segment 0, since they would index before the start of the
        // per-segment arrays.
        for (int n = 0; n < seg.inq_length(); ++n)
            if (*seg.inq_ptr(n) < 0)
                *seg.inq_ptr(n) = 0;
    }
    if (seg.inq_no_layers() > 1) {
        report_diagnostic("%s", layer_message);
        VArrayInt first(seg.inq_no_rows(), seg.inq_no_cols());
        std::copy(seg.inq_ptr(0), seg.inq_ptr(0) + seg.inq_layer_size(), first.inq_ptr(0));
        seg = std::move(first);
    }
}

// The result holds 1 for the segment and 0 elsewhere. If no pixel has label i, the new map is all
// zeros and counts one segment, so inq_bounding_rect(1) on it returns a default rectangle.
VSegmentation VSegmentation::inq_segment_mask(int i) const
{
    VArrayInt mask(segment_map.inq_no_rows(), segment_map.inq_no_cols());
    const int n = segment_map.inq_layer_size();
    const int* labels = segment_map.inq_ptr(0);
    int* out = mask.inq_ptr(0);
    for (int p = 0; p < n; ++p)
        out[p] = labels[p] == i ? 1 : 0;
    return VSegmentation(std::move(mask));
}

VArrayInt VSegmentation::inq_label_row() const
{
    const int n = segment_map.inq_layer_size();
    VArrayInt row(1, n);
    if (n > 0)
        std::copy(segment_map.inq_ptr(0), segment_map.inq_ptr(0) + n, row.inq_ptr(0));
    return row;
}

VArrayInt VSegmentation::inq_segment_sizes() const
{
    VArrayInt sizes(no_segments, 1);
    const int n = segment_map.inq_layer_size();
    const int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < n; ++p)
        ++*sizes.inq_ptr(labels[p]);
    return sizes;
}

int VSegmentation::inq_label_at(const VPoint2D& point) const
{
    const double x = point.x;
    const double y = point.y;
    // The negated test refuses NaN as well. The lower limit is -1 because the casts below cut
    // towards zero: (-0.5, 2.9) reads column 0, row 2.
    if (!(x > -1.0 && y > -1.0 && x < segment_map.inq_no_cols() && y < segment_map.inq_no_rows())) {
        report_diagnostic("VSegmentation::inq_label_at -- point outside the segment map\n");
        return -1;
    }
    return segment_map.inq(static_cast<int>(y), static_cast<int>(x));
}

void VSegmentation::extremes(std::vector<int>& min_x, std::vector<int>& min_y, std::vector<int>& max_x,
                             std::vector<int>& max_y) const
{
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    const auto count = static_cast<std::size_t>(no_segments);
    // Stored boxes are used only if they cover every segment. A label added since they were filled
    // makes them too narrow, and the map is scanned instead.
    if (is_cache_filled() && bbox_min.inq_no_cols() >= no_segments && bbox_max.inq_no_cols() >= no_segments) {
        min_x.resize(count), min_y.resize(count), max_x.resize(count), max_y.resize(count);
        for (int s = 0; s < no_segments; ++s) {
            min_x[s] = bbox_min.inq(0, s), min_y[s] = bbox_min.inq(1, s);
            max_x[s] = bbox_max.inq(0, s), max_y[s] = bbox_max.inq(1, s);
        }
        return;
    }
    // The start lies beyond the last row and column, so a segment without pixels ends with a
    // minimum above its maximum, which inq_bounding_rect tests.
    const int start = std::max(cols, rows);
    min_x.assign(count, start), min_y.assign(count, start), max_x.assign(count, 0), max_y.assign(count, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int s = segment_map.inq(y, x);
            min_x[s] = std::min(min_x[s], x), min_y[s] = std::min(min_y[s], y);
            max_x[s] = std::max(max_x[s], x), max_y[s] = std::max(max_y[s], y);
        }
}

VRect VSegmentation::inq_bounding_rect(int i) const
{
    if (i < 0 || i >= no_segments)
        return VRect();
    std::vector<int> min_x, min_y, max_x, max_y;
    extremes(min_x, min_y, max_x, max_y);
    if (max_x[i] < min_x[i] || max_y[i] < min_y[i])
        return VRect();
    VRect rect;
    // The extremes are inclusive, hence the + 1: columns 3 to 7 make a width of 5.
    rect.set_from_top_left(VPoint2D(min_x[i], min_y[i]), max_x[i] - min_x[i] + 1, max_y[i] - min_y[i] + 1, 0.0);
    return rect;
}

VArray VSegmentation::inq_segment_top_left() const
{
    std::vector<int> min_x, min_y, max_x, max_y;
    extremes(min_x, min_y, max_x, max_y);
    VArray out(2, no_segments);
    for (int s = 0; s < no_segments; ++s)
        out(0, s) = min_x[s], out(1, s) = min_y[s];
    return out;
}

// Gives the middle of the box, not the mean pixel position: columns 3 to 6 give 4.5. A segment
// without pixels gets half the larger map side, so its centre carries no meaning.
VArray VSegmentation::inq_segment_centres() const
{
    std::vector<int> min_x, min_y, max_x, max_y;
    extremes(min_x, min_y, max_x, max_y);
    VArray out(2, no_segments);
    for (int s = 0; s < no_segments; ++s) {
        out(0, s) = (min_x[s] + max_x[s]) / 2.0;
        out(1, s) = (min_y[s] + max_y[s]) / 2.0;
    }
    return out;
}

VArray VSegmentation::inq_segment_centres_normalised() const
{
    VArray out = inq_segment_centres();
    const int cols = segment_map.inq_no_cols();
    const int rows = segment_map.inq_no_rows();
    for (int s = 0; s < no_segments; ++s) {
        out(0, s) = cols > 0 ? out(0, s) / cols : 0.0;
        out(1, s) = rows > 0 ? out(1, s) / rows : 0.0;
    }
    return out;
}

VArray VSegmentation::inq_mask_of_segments(std::set<int> set) const
{
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    VArray mask(rows, cols);
    const int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < rows * cols; ++p)
        mask(p) = set.count(labels[p]) != 0 ? 1.0 : 0.0;
    return mask;
}

// Accepts two layouts and returns one column per pixel. For a 4 x 5 map, a 4 x 5 x 3 image becomes
// 3 x 20, while a 3 x 20 matrix goes through as it is. A single-layer 4 x 5 image is refused,
// because input with fewer than two layers is read as a matrix and 5 columns are not 20. who names
// the calling method in the report.
VArray VSegmentation::features_as_columns(const VArray& features, const char* who) const
{
    const int n = segment_map.inq_layer_size();
    if (features.inq_no_layers() >= 2) {
        if (features.inq_no_rows() != segment_map.inq_no_rows() ||
            features.inq_no_cols() != segment_map.inq_no_cols()) {
            report_diagnostic("VSegmentation::%s -- features do not cover the segment map\n", who);
            return VArray();
        }
        const int f = features.inq_no_layers();
        VArray out(f, n);
        for (int l = 0; l < f; ++l)
            for (int p = 0; p < n; ++p)
                out(l, p) = features(p + n * l);
        return out;
    }
    if (features.inq_no_cols() != n || features.inq_no_rows() < 1 || n == 0) {
        report_diagnostic("VSegmentation::%s -- features do not cover the segment map\n", who);
        return VArray();
    }
    return features;
}

VArray VSegmentation::inq_mean_color(const VArray& features) const
{
    const VArray columns = features_as_columns(features, "inq_mean_color");
    if (columns.is_empty())
        return VArray();
    const int f = columns.inq_no_rows();
    const int n = columns.inq_no_cols();
    VArray sums(f, no_segments);
    std::vector<int> counts(static_cast<std::size_t>(no_segments), 0);
    const int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < n; ++p) {
        ++counts[labels[p]];
        for (int r = 0; r < f; ++r)
            sums(r, labels[p]) += columns(r, p);
    }
    // Segments without pixels get 0 instead of 0 / 0, so a mean of 0 alone does not tell whether a
    // segment is black or empty.
    for (int s = 0; s < no_segments; ++s)
        for (int r = 0; r < f; ++r)
            sums(r, s) = counts[s] > 0 ? sums(r, s) / counts[s] : 0.0;
    return sums;
}

VArray VSegmentation::inq_std_color(const VArray& features, const VArray& means) const
{
    const VArray columns = features_as_columns(features, "inq_std_color");
    if (columns.is_empty())
        return VArray();
    const int f = columns.inq_no_rows();
    // The means have to come from the same features and the same numbering; only their shape can
    // be checked here.
    if (means.is_empty() || means.inq_no_cols() != no_segments || means.inq_no_rows() != f) {
        report_diagnostic("VSegmentation::inq_std_color -- input mean has wrong format\n");
        return VArray();
    }
    const int n = columns.inq_no_cols();
    VArray sums(f, no_segments);
    std::vector<int> counts(static_cast<std::size_t>(no_segments), 0);
    const int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < n; ++p) {
        const int s = labels[p];
        ++counts[s];
        for (int r = 0; r < f; ++r) {
            const double d = columns(r, p) - means(r, s);
            sums(r, s) += d * d;
        }
    }
    // Divides by the pixel count, not the count less one: values 2 and 4 around a mean of 3 give
    // 1.
    for (int s = 0; s < no_segments; ++s)
        for (int r = 0; r < f; ++r)
            sums(r, s) = counts[s] > 0 ? std::sqrt(sums(r, s) / counts[s]) : 0.0;
    return sums;
}

VArray VSegmentation::inq_histogram_color(const VArray& image, int channel) const
{
    if (channel < 0 || channel >= image.inq_no_layers()) {
        report_diagnostic("VSegmentation::inq_histogram_color -- chosen channel is outside range");
        return VArray();
    }
    const int n = segment_map.inq_layer_size();
    if (image.inq_no_rows() != segment_map.inq_no_rows() || image.inq_no_cols() != segment_map.inq_no_cols()) {
        report_diagnostic("VSegmentation::inq_histogram_color -- image and segment map have different sizes\n");
        return VArray();
    }
    VArray hist(256, no_segments);
    const int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < n; ++p) {
        const double v = image(p + n * channel);
        // Bins are one unit wide, so 255.9 falls into bin 255. Values outside the range and NaN
        // are left out, and a column can then sum to less than the segment's size.
        if (!(v >= 0.0 && v < 256.0))
            continue;
        hist(static_cast<int>(v), labels[p]) += 1.0;
    }
    return hist;
}

// Rows are label values, columns are segments. It reads as many labels as the map has pixels, so
// both callers compare the sizes first. Negative and NaN labels are not counted.
VArray VSegmentation::count_matrix(const VArray& labels) const
{
    const int n = segment_map.inq_layer_size();
    // The largest label sets the row count. std::max returns its first argument when the
    // comparison fails, so with 0.0 in front a NaN counts as 0 and does not reach the cast.
    int largest = 0;
    for (int p = 0; p < n; ++p)
        largest = std::max(largest, static_cast<int>(std::max(0.0, labels(p))));
    VArray counts(largest + 1, no_segments);
    const int* segment = segment_map.inq_ptr(0);
    for (int p = 0; p < n; ++p) {
        const double v = labels(p);
        if (!(v >= 0.0))
            continue;
        counts(static_cast<int>(v), segment[p]) += 1.0;
    }
    return counts;
}

VArray VSegmentation::inq_label_assignment(const VArray& labels) const
{
    if (labels.inq_no_rows() != segment_map.inq_no_rows() || labels.inq_no_cols() != segment_map.inq_no_cols() ||
        segment_map.is_empty()) {
        report_diagnostic("VSegmentBase::inq_label_assignment - segment map and label map have different sizes.\n");
        return VArray();
    }
    const VArray counts = count_matrix(labels);
    VArray out(1, no_segments);
    for (int s = 0; s < no_segments; ++s) {
        // Only a strictly larger count replaces best, so the smaller label wins a tie: counts 3,
        // 5, 5 give 1. A segment with no counted pixel gets 0.
        int best = 0;
        for (int r = 1; r < counts.inq_no_rows(); ++r)
            if (counts(r, s) > counts(best, s))
                best = r;
        out(0, s) = best;
    }
    return out;
}

VArray VSegmentation::inq_label_assignment_percentage(const VArray& labels) const
{
    if (labels.inq_no_rows() != segment_map.inq_no_rows() || labels.inq_no_cols() != segment_map.inq_no_cols() ||
        segment_map.is_empty()) {
        report_diagnostic(
            "VSegmentBase::inq_label_assignment_percentage - segment map and label map have different sizes.\n");
        return VArray();
    }
    VArray counts = count_matrix(labels);
    for (int s = 0; s < no_segments; ++s) {
        double sum = 0.0;
        for (int r = 0; r < counts.inq_no_rows(); ++r)
            sum += counts(r, s);
        // Counts 3 and 1 become 0.75 and 0.25. A column without counts stays zero.
        if (sum > 0.0)
            for (int r = 0; r < counts.inq_no_rows(); ++r)
                counts(r, s) /= sum;
    }
    return counts;
}

// Gives the mean squared colour difference over the pixel pairs along the border of two segments.
// The matrix is symmetric; -1 marks segments that do not touch and also fills the diagonal. Its
// size is no_segments squared, so memory grows quickly with the number of segments.
VArray VSegmentation::inq_boundary_differences(const VArray& image) const
{
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    if (image.inq_no_rows() != rows || image.inq_no_cols() != cols) {
        report_diagnostic("VSegmentation::inq_boundary_differences -- image and segment map have different sizes\n");
        return VArray();
    }
    const int layers = image.inq_no_layers();
    const int n = rows * cols;
    VArray sum(no_segments, no_segments);
    VArray count(no_segments, no_segments);
    const int* labels = segment_map.inq_ptr(0);
    auto visit = [&](int p, int q) {
        const int a = labels[p];
        const int b = labels[q];
        if (a == b)
            return;
        double d = 0.0;
        for (int l = 0; l < layers; ++l) {
            const double e = image(p + n * l) - image(q + n * l);
            d += e * e;
        }
        sum(a, b) += d;
        count(a, b) += 1.0;
    };
    // Looking right and down visits each pair of 4-neighbours once. The direction decides whether
    // a pair is booked under (a, b) or (b, a), so the two are joined below: one pair with 16 and
    // one with 4 give 10.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int p = x + cols * y;
            if (x + 1 < cols)
                visit(p, p + 1);
            if (y + 1 < rows)
                visit(p, p + cols);
        }
    VArray out(no_segments, no_segments);
    for (int a = 0; a < no_segments; ++a)
        for (int b = 0; b < no_segments; ++b) {
            const double c = count(a, b) + count(b, a);
            out(a, b) = c > 0.0 ? (sum(a, b) + sum(b, a)) / c : -1.0;
        }
    return out;
}

VArray VSegmentation::inq_mean_image(const VArray& image) const
{
    const VArray means = inq_mean_color(image);
    // With fewer than two layers inq_mean_color reads the input as a feature matrix, so there is
    // no image shape to rebuild.
    if (means.is_empty() || image.inq_no_layers() < 2)
        return VArray();
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    const int layers = image.inq_no_layers();
    const int n = rows * cols;
    VArray out(rows, cols, layers);
    const int* labels = segment_map.inq_ptr(0);
    for (int l = 0; l < layers; ++l)
        for (int p = 0; p < n; ++p)
            out(p + n * l) = means(l, labels[p]);
    return out;
}

std::vector<std::set<int>> VSegmentation::inq_neighbours(int order) const
{
    std::vector<std::set<int>> sets(static_cast<std::size_t>(std::max(0, no_segments)));
    // A set starts with the segment itself, so it is never empty and merge_small_segments can
    // dereference begin().
    for (int s = 0; s < no_segments; ++s)
        sets[s].insert(s);
    if (order <= 0)
        return sets;
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    // The pairs to the right and below, over rows 0 ... rows - 2 and columns
    // 0 ... cols - 2: pairs along the last row or column are not visited.
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < cols; ++x) {
            const int a = segment_map.inq(y, x);
            const int right = segment_map.inq(y, x + 1);
            const int below = segment_map.inq(y + 1, x);
            if (a != right)
                sets[a].insert(right), sets[right].insert(a);
            if (a != below)
                sets[a].insert(below), sets[below].insert(a);
        }
    // first stays at the direct neighbours, so each round extends the sets by one step. For a
    // chain 0, 1, 2, 3, order 1 gives segment 0 the set {0, 1} and order 2 gives {0, 1, 2}.
    // members is a copy, as inserting while iterating could walk into the new entries.
    const std::vector<std::set<int>> first = sets;
    for (int k = 1; k < order; ++k)
        for (auto& set : sets) {
            const std::set<int> members = set;
            for (int m : members)
                set.insert(first[m].begin(), first[m].end());
        }
    return sets;
}

VArray VSegmentation::inq_random_color_image() const
{
    set_random_seed(1);
    VArray colours = VArray::rand_array(3, std::max(0, no_segments), 1);
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    const int n = rows * cols;
    VArray out(rows, cols, 3);
    const int* labels = segment_map.inq_ptr(0);
    // Keeps the colours off black: a random value of 0 gives 51 and a value of 1 gives 255.
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < n; ++p)
            out(p + n * c) = (0.8 * colours(c, labels[p]) + 0.2) * 255.0;
    return out;
}

// Gives each 4-connected patch of equal labels its own number, in row order of its first pixel: a
// row 0 0 1 0 becomes 0 0 1 2. The numbers go into a separate map, with -1 for pixels not reached
// yet, because the old labels are compared until the end. An explicit stack avoids deep recursion
// in large segments. An empty map ends with no_segments at 0, which merge_small_segments checks
// for.
void VSegmentation::relabel_connected_components()
{
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    const int n = rows * cols;
    VArrayInt result(rows, cols);
    int* out = result.inq_ptr(0);
    std::fill(out, out + n, -1);
    const int* labels = segment_map.inq_ptr(0);
    std::vector<int> stack;
    int c = 0;
    for (int start = 0; start < n; ++start) {
        if (out[start] != -1)
            continue;
        const int label = labels[start];
        stack.push_back(start);
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            // A pixel can be pushed by several neighbours before its turn comes; the later copies
            // are dropped here.
            if (out[p] != -1)
                continue;
            out[p] = c;
            const int x = p % cols;
            const int y = p / cols;
            if (y > 0 && labels[p - cols] == label && out[p - cols] == -1)
                stack.push_back(p - cols);
            if (x > 0 && labels[p - 1] == label && out[p - 1] == -1)
                stack.push_back(p - 1);
            if (x + 1 < cols && labels[p + 1] == label && out[p + 1] == -1)
                stack.push_back(p + 1);
            if (y + 1 < rows && labels[p + cols] == label && out[p + cols] == -1)
                stack.push_back(p + cols);
        }
        ++c;
    }
    segment_map = std::move(result);
    no_segments = c;
    if (is_cache_filled())
        update_bounding_boxes();
}

// Joins small segments to their largest neighbour, round after round, until the smallest one
// reaches min_size or a round changes nothing, as when one small segment fills the whole image.
void VSegmentation::merge_small_segments(int min_size)
{
    if (segment_map.is_empty() || no_segments <= 0)
        return;
    VArrayInt sizes = inq_segment_sizes();
    while (sizes.inq_min() < min_size) {
        const std::vector<std::set<int>> neighbours = inq_neighbours(1);
        std::vector<int> target(static_cast<std::size_t>(no_segments));
        for (int i = 0; i < no_segments; ++i) {
            // A segment of exactly min_size does not start a round, but within one it is given a
            // target as well.
            if (sizes.inq(i) > min_size) {
                target[i] = i;
                continue;
            }
            // The set includes i, so a segment that is larger than its neighbours keeps its own
            // label.
            int best = *neighbours[i].begin();
            for (int m : neighbours[i])
                if (sizes.inq(m) > sizes.inq(best))
                    best = m;
            target[i] = best;
        }
        // Follows chains to a segment that maps to itself; a cycle (two small
        // segments of equal size naming each other cannot occur, as the
        // smaller index wins ties) is cut after no_segments steps.
        bool merged = false;
        // Sizes 5, 8 and 100 in a row with min_size 10 give the targets 1, 2, 2; following the
        // chain sends segment 0 straight to 2.
        for (int i = 0; i < no_segments; ++i) {
            int t = target[i];
            for (int step = 0; step < no_segments && target[t] != t; ++step)
                t = target[t];
            target[i] = t;
            if (t != i)
                merged = true;
        }
        if (!merged)
            break;
        int* labels = segment_map.inq_ptr(0);
        for (int p = 0; p < segment_map.inq_layer_size(); ++p)
            labels[p] = target[labels[p]];
        // Closes the gaps before the sizes are taken again; an emptied label would count as a
        // segment of size 0 and hold the minimum down.
        remove_empty_segments();
        if (is_cache_filled())
            update_bounding_boxes();
        sizes = inq_segment_sizes();
    }
}

// Joins touching segments whose border difference and squared distance of mean colours are both at
// most 50. The means are computed once and not updated as segments grow, so their columns stay
// bound to the starting labels. This is why the numbering is compacted only after the loop.
void VSegmentation::merge_similar_segments(const VArray& image)
{
    const VArray means = inq_mean_color(image);
    if (means.is_empty())
        return;
    const int f = means.inq_no_rows();
    while (true) {
        const VArray d = inq_boundary_differences(image);
        // Empty when the image does not have the map's rows and columns, as with a feature matrix
        // that inq_mean_color accepts; the map is then left unchanged.
        if (d.is_empty())
            return;
        std::vector<int> parent(static_cast<std::size_t>(no_segments), -1);
        bool merged = false;
        for (int i = 0; i < no_segments; ++i)
            for (int j = i + 1; j < no_segments; ++j) {
                // The lower bound excludes the -1 of segments that do not touch.
                if (!(d(i, j) >= 0.0 && d(i, j) <= 50.0))
                    continue;
                double distance = 0.0;
                for (int r = 0; r < f; ++r) {
                    const double e = means(r, i) - means(r, j);
                    distance += e * e;
                }
                // Mean differences of 4, 4 and 4 give 48 and pass; 5, 5 and 1 give 51 and do not.
                if (distance > 50.0)
                    continue;
                int root = i;
                for (int step = 0; step <= no_segments && parent[root] != -1; ++step)
                    root = parent[root];
                if (root == j)
                    continue;
                // root is at most i, and i is below j, so links lead to smaller labels. This rules
                // out cycles, and since a merging round can only lower labels, the loop ends.
                parent[j] = root;
                merged = true;
            }
        if (!merged)
            break;
        int* labels = segment_map.inq_ptr(0);
        for (int p = 0; p < segment_map.inq_layer_size(); ++p)
            if (parent[labels[p]] != -1)
                labels[p] = parent[labels[p]];
    }
    remove_empty_segments();
    if (is_cache_filled())
        update_bounding_boxes();
}

// Numbers the segments that have pixels without gaps and in the same order: sizes 4, 0, 3 turn
// labels 0 and 2 into 0 and 1. Returns true if the count changed. Stored boxes are not touched, so
// the merge methods refresh them afterwards.
bool VSegmentation::remove_empty_segments()
{
    const VArrayInt sizes = inq_segment_sizes();
    std::vector<int> renumber(static_cast<std::size_t>(no_segments), -1);
    int used = 0;
    for (int s = 0; s < no_segments; ++s)
        if (sizes.inq(s) > 0)
            renumber[s] = used++;
    if (used == no_segments)
        return false;
    int* labels = segment_map.inq_ptr(0);
    for (int p = 0; p < segment_map.inq_layer_size(); ++p)
        labels[p] = renumber[labels[p]];
    no_segments = used;
    return true;
}

// Row 0 holds x and row 1 holds y, with one column per segment. The minima start past the map's
// edge as in extremes, while the maxima start from the zeros of the new array.
void VSegmentation::update_bounding_boxes()
{
    const int rows = segment_map.inq_no_rows();
    const int cols = segment_map.inq_no_cols();
    const int start = std::max(cols, rows);
    bbox_min = VArrayInt(2, no_segments);
    bbox_max = VArrayInt(2, no_segments);
    for (int s = 0; s < no_segments; ++s)
        bbox_min.set(0, s, start), bbox_min.set(1, s, start);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int s = segment_map.inq(y, x);
            *bbox_min.inq_ptr(0, s) = std::min(*bbox_min.inq_ptr(0, s), x);
            *bbox_min.inq_ptr(1, s) = std::min(*bbox_min.inq_ptr(1, s), y);
            *bbox_max.inq_ptr(0, s) = std::max(*bbox_max.inq_ptr(0, s), x);
            *bbox_max.inq_ptr(1, s) = std::max(*bbox_max.inq_ptr(1, s), y);
        }
}

// Refreshes the boxes after part of segment a was relabelled b. It scans just a's old box, so b's
// pixels must lie inside it, and no_segments must already include b. Without stored boxes or with
// an index out of range it returns false and changes nothing.
bool VSegmentation::update_bounding_boxes_after_split(int a, int b)
{
    if (!is_cache_filled() || a < 0 || a >= bbox_min.inq_no_cols() || b < 0 || b >= no_segments)
        return false;
    const int x0 = std::max(0, bbox_min.inq(0, a));
    const int y0 = std::max(0, bbox_min.inq(1, a));
    const int x1 = std::min(segment_map.inq_no_cols() - 1, bbox_max.inq(0, a));
    const int y1 = std::min(segment_map.inq_no_rows() - 1, bbox_max.inq(1, a));
    // The bounds start at the opposite corners so that pixels can pull them outwards. If a covered
    // columns 2 to 9 and b takes 6 to 9, a_min goes from 9 to 2 and a_max from 2 to 5.
    int a_min[2] = {x1, y1}, a_max[2] = {x0, y0};
    int b_min[2] = {x1, y1}, b_max[2] = {x0, y0};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int s = segment_map.inq(y, x);
            int* lo = s == a ? a_min : s == b ? b_min : nullptr;
            int* hi = s == a ? a_max : s == b ? b_max : nullptr;
            if (lo == nullptr)
                continue;
            lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y);
            hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
        }
    bbox_min.set(0, a, a_min[0]), bbox_min.set(1, a, a_min[1]);
    bbox_max.set(0, a, a_max[0]), bbox_max.set(1, a, a_max[1]);
    // b may be a new label without a column. The old boxes move into wider arrays and just b's
    // column is filled below, so labels added together need one call each.
    if (bbox_min.inq_no_cols() < no_segments) {
        VArrayInt grown_min(2, no_segments), grown_max(2, no_segments);
        for (int s = 0; s < bbox_min.inq_no_cols(); ++s)
            for (int r = 0; r < 2; ++r)
                grown_min.set(r, s, bbox_min.inq(r, s)), grown_max.set(r, s, bbox_max.inq(r, s));
        bbox_min = std::move(grown_min);
        bbox_max = std::move(grown_max);
    }
    bbox_min.set(0, b, b_min[0]), bbox_min.set(1, b, b_min[1]);
    bbox_max.set(0, b, b_max[0]);
    return bbox_max.set(1, b, b_max[1]);
}

VImage inq_palette_color_image(const VImage& label_image)
{
    const VArray labels(label_image);
    const int rows = labels.inq_no_rows();
    const int cols = labels.inq_no_cols();
    const int n = rows * cols;
    const VPalette palette = VPalette::distinct_palette();
    VArray out(rows, cols, 3);
    for (int p = 0; p < n; ++p) {
        // Label 300 takes the colour of entry 255 and a negative label that of entry 0.
        const int index = std::clamp(static_cast<int>(labels(p)), 0, 255);
        const VColorRGB colour = palette.inq(index);
        out(p) = colour.inq_red();
        out(p + n) = colour.inq_green();
        out(p + 2 * n) = colour.inq_blue();
    }
    return VImage(out);
}

} // namespace OrvixVisionLib
