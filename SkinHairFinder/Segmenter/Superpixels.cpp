/*
 * Splits a four-channel image into compact superpixels by iterated nearest-seed clustering in
 * colour and position, then tidies the label image and offers helpers that read it.
 * compute_superpixels runs the whole chain in place on one caller-owned row-major label buffer:
 * hexagonal seeds, alternating assignment and seed update, absorption of single pixels,
 * relabelling by connected component and merging of small regions. Merging indexes its regions by
 * label, so it depends on the relabelling before it. The rectangle, painting and boundary
 * functions take finished labels and leave them unchanged.
 */
#include "SkinHairFinder/Segmenter/Superpixels.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <iostream>

namespace {

struct SuperpixelSeed
{
    // Fresh seeds all start with zero colour, so in the first assignment a pixel's colour adds the
    // same amount to its distance from every seed and position alone decides.
    float colour[4] = {0, 0, 0, 0};
    float x = 0;
    float y = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // search window, inclusive corners
};

struct RegionNeighbour
{
    int label;
    // Number of 4-neighbour pixel pairs that straddle the border between the two regions. The
    // region on the other side holds the same figure for this one, and merging keeps the two
    // equal.
    unsigned length;
};

struct SuperpixelRegion
{
    float colour[4] = {0, 0, 0, 0};
    // Sums while the graph is being built, means afterwards; the same holds for colour.
    double x = 0;
    double y = 0;
    // Zero marks a label without pixels or a region already absorbed by another; such regions are
    // passed over and get no final number.
    unsigned count = 0;
    std::vector<RegionNeighbour> neighbours;
    // Equals the sum of the neighbour lengths. Pixel edges on the image border are not counted, so
    // a region filling the whole image has perimeter 0.
    int perimeter = 0;
    // Inclusive bounding box; -1 in the minima means that no pixel has been seen yet.
    int min_x = -1, min_y = -1, max_x = -1, max_y = -1;
};

// Rows handed to one iteration of the parallel seed assignment; below two bands the loop
// stays on the calling thread.
constexpr unsigned assignment_band_rows = 8;

// Holds the state of one clustering run and writes labels straight into the caller's buffer, which
// must have rows x columns elements and outlive the object. init_hex_seeds comes first; then
// assign_pixels_to_seeds and update_seeds alternate, because each assignment reads the seed
// windows left by the step before it.
class SuperpixelClustering
{
public:
    SuperpixelClustering(const SuperpixelImageView& image, unsigned S, double m, int* labels)
        : image_(image), S_(S), labels_(labels), pixels_(std::size_t(image.rows) * image.columns)
    {
        const unsigned SS = S * S;
        // Weight of squared pixel distance against squared colour distance. With S = 10 and m = 20
        // it is 400 / 100 = 4, so a pixel 5 away from a seed adds 25 x 4 = 100 to the colour term.
        // A larger m gives more compact superpixels.
        w_ = m * m / static_cast<double>(SS);
        distances_.assign(pixels_, DBL_MAX);
    }

    void init_hex_seeds()
    {
        std::fill(distances_.begin(), distances_.end(), DBL_MAX);
        // When no iteration follows, these zeros are the clustering result: one label for the
        // whole image.
        std::fill(labels_, labels_ + pixels_, 0);
        // Centres of a hexagonal grid with side S: rows lie 1.5 S apart, centres within a row
        // sqrt(3) S apart, and every other row is shifted by half that distance.
        const double V = 1.5 * S_;
        const double hx = S_ * 0.8660254037844386;
        const double y_first = static_cast<double>(S_ - S_ / 2);
        // For S = 10 and 100 image rows this gives 2 x 95 / 30 + 1 = 7.33, hence 7 seed rows at y
        // = 5, 20, ..., 95. An image that is very low compared with S can give no seed row at all.
        const double rows_raw
            = 2.0 * (static_cast<double>(image_.rows) - S_ + S_ / 2) / (3.0 * S_) + 1.0;
        const long R = rows_raw > 0 ? static_cast<long>(std::trunc(rows_raw)) : 0;
        seeds_.clear();
        for (long r = 0; r < R; ++r) {
            const double y = y_first + r * V;
            for (double x = (r % 2 == 0) ? 2 * hx : hx; x < image_.columns; x += 2 * hx) {
                SuperpixelSeed seed;
                seed.x = static_cast<float>(x);
                seed.y = static_cast<float>(y);
                seed_search_window(seed);
                seeds_.push_back(seed);
            }
        }
    }

    void assign_pixels_to_seeds()
    {
        // The seeds have moved since the last pass, so old distances must go; a smaller stale
        // value would keep a pixel tied to a seed that is no longer nearest.
        std::fill(distances_.begin(), distances_.end(), DBL_MAX);
        // A pixel that no seed window reaches keeps label 0.
        std::fill(labels_, labels_ + pixels_, 0);
        // Scanned area of every seed, computed in 32-bit unsigned arithmetic: the window of a
        // seed that received no pixels (x0 = y0 = INT_MAX, x1 = y1 = 0) gives negative
        // margins, which make its scanned area cover the whole image.
        struct Scan
        {
            uint32_t c0, c1, r0, r1;
        };
        std::vector<Scan> scans(seeds_.size());
        const uint32_t last_column = image_.columns - 1;
        const uint32_t last_row = image_.rows - 1;
        for (std::size_t k = 0; k < seeds_.size(); ++k) {
            const SuperpixelSeed& s = seeds_[k];
            // Widens the seed's box by 15 % of its extent on each side so that a cluster can grow:
            // a box from 10 to 50 has margin 6 and is scanned from 4 to 56, within the image.
            const auto mx = static_cast<uint32_t>(static_cast<int32_t>(0.15 * (static_cast<double>(s.x1) - s.x0)));
            const auto my = static_cast<uint32_t>(static_cast<int32_t>(0.15 * (static_cast<double>(s.y1) - s.y0)));
            const auto x0 = static_cast<uint32_t>(s.x0);
            const auto y0 = static_cast<uint32_t>(s.y0);
            const auto x1 = static_cast<uint32_t>(s.x1);
            const auto y1 = static_cast<uint32_t>(s.y1);
            scans[k] = {x0 > mx ? x0 - mx : 0u, std::min<uint32_t>(x1 + mx, last_column), y0 > my ? y0 - my : 0u,
                        std::min<uint32_t>(y1 + my, last_row)};
        }
        // The rows are split into bands and every band visits the seeds in ascending order, so
        // each pixel sees the same sequence of comparisons as in a sequential visit.
        const long bands = (image_.rows + assignment_band_rows - 1) / assignment_band_rows;
#pragma omp parallel for schedule(static) if (bands > 1)
        // Bands cover disjoint rows, so no two threads write the same element of distances_ or
        // labels_; seeds and scans are only read here.
        for (long band = 0; band < bands; ++band) {
            const uint32_t band_first = static_cast<uint32_t>(band) * assignment_band_rows;
            const uint32_t band_last = std::min<uint32_t>(band_first + assignment_band_rows - 1, last_row);
            for (std::size_t k = 0; k < seeds_.size(); ++k) {
                const Scan& scan = scans[k];
                const uint32_t r0 = std::max(scan.r0, band_first);
                const uint32_t r1 = std::min(scan.r1, band_last);
                if (r0 > r1)
                    continue;
                const SuperpixelSeed& seed = seeds_[k];
                for (uint32_t row = r0; row <= r1; ++row) {
                    const double dy = static_cast<double>(row) - seed.y;
                    for (uint32_t col = scan.c0; col <= scan.c1; ++col) {
                        const float* p = image_.pixel(row, col);
                        float colour = 0.0f;
                        for (int c = 0; c < 4; ++c) {
                            const float d = p[c] - seed.colour[c];
                            colour += d * d;
                        }
                        const double dx = static_cast<double>(col) - seed.x;
                        const double D = colour + (dy * dy + dx * dx) * w_;
                        const std::size_t index = std::size_t(row) * image_.columns + col;
                        // The strict comparison leaves a tie with the seed of the lower index,
                        // which is why the visiting order of the seeds matters.
                        if (D < distances_[index]) {
                            distances_[index] = D;
                            labels_[index] = static_cast<int>(k);
                        }
                    }
                }
            }
        }
    }

    // Moves each seed to the mean position and colour of its pixels and sets its window to their
    // bounding box, which the next assignment widens again.
    void update_seeds(unsigned& K)
    {
        std::vector<unsigned> counts(seeds_.size(), 0);
        for (SuperpixelSeed& s : seeds_) {
            s = SuperpixelSeed();
            // Starting from the largest value lets the first pixel set the minima. For a seed that
            // gets no pixels these values stay, and assign_pixels_to_seeds depends on them.
            s.x0 = INT_MAX;
            s.y0 = INT_MAX;
        }
        const auto seed_count = static_cast<int>(seeds_.size());
        for (unsigned row = 0; row < image_.rows; ++row)
            for (unsigned col = 0; col < image_.columns; ++col) {
                const int l = labels_[std::size_t(row) * image_.columns + col];
                // Matters when there are no seeds: the labels are then all 0, which is not a valid
                // index.
                if (l < 0 || l >= seed_count)
                    continue;
                SuperpixelSeed& s = seeds_[static_cast<std::size_t>(l)];
                const float* p = image_.pixel(row, col);
                s.x += static_cast<float>(col);
                s.y += static_cast<float>(row);
                for (int c = 0; c < 4; ++c)
                    s.colour[c] += p[c];
                ++counts[static_cast<std::size_t>(l)];
                s.x0 = std::min(s.x0, static_cast<int>(col));
                s.y0 = std::min(s.y0, static_cast<int>(row));
                s.x1 = std::max(s.x1, static_cast<int>(col));
                s.y1 = std::max(s.y1, static_cast<int>(row));
            }
        for (std::size_t k = 0; k < seeds_.size(); ++k) {
            // Avoids a division by zero. The seed stays in the list with zero position and colour,
            // since removing it would shift the indices that labels_ refers to.
            if (counts[k] == 0)
                continue;
            const auto n = static_cast<float>(counts[k]);
            seeds_[k].x /= n;
            seeds_[k].y /= n;
            for (float& c : seeds_[k].colour)
                c /= n;
        }
        K = static_cast<unsigned>(seeds_.size());
    }

private:
    // First window of a seed, 2 S to each side. An edge that ends up close to the image border is
    // moved onto it, so no strip is left unscanned there: with S = 10, 70 columns and x = 35, the
    // window 15 to 55 becomes 0 to 69.
    void seed_search_window(SuperpixelSeed& s) const
    {
        const double e = 2.0 * S_;
        const double columns = image_.columns;
        const double rows = image_.rows;
        s.x0 = static_cast<int>(std::max(0.0, s.x - e));
        s.y0 = static_cast<int>(std::max(0.0, s.y - e));
        s.x1 = static_cast<int>(std::min(columns, s.x + e));
        s.y1 = static_cast<int>(std::min(rows, s.y + e));
        if (e > s.x0)
            s.x0 = 0;
        if (e > s.y0)
            s.y0 = 0;
        // Also brings a corner that was clamped to the column count back to the last valid column.
        if (e >= columns - s.x1)
            s.x1 = static_cast<int>(image_.columns) - 1;
        if (e >= rows - s.y1)
            s.y1 = static_cast<int>(image_.rows) - 1;
    }

    SuperpixelImageView image_;
    unsigned S_;
    double w_ = 0;
    int* labels_;
    std::size_t pixels_;
    std::vector<double> distances_;
    std::vector<SuperpixelSeed> seeds_;
};

// Keeps one entry per neighbour label, so lengths reaching a region from several sides add up.
void add_neighbour_length(SuperpixelRegion& region, int label, unsigned n)
{
    for (RegionNeighbour& entry : region.neighbours)
        if (entry.label == label) {
            entry.length += n;
            return;
        }
    region.neighbours.push_back({label, n});
}

void remove_neighbour_length(SuperpixelRegion& region, int label, unsigned n)
{
    auto& list = region.neighbours;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].label == label) {
            // An entry that would fall to zero or below is dropped instead, so the unsigned length
            // cannot wrap.
            if (list[i].length > n) {
                list[i].length -= n;
            } else {
                // Filling the gap with the last entry is cheap but changes the list order, which
                // decides ties between equal costs in merge_small_regions.
                list[i] = list.back();
                list.pop_back();
            }
            return;
        }
}

// Gathers the statistics and border lengths of all regions in one raster pass. Labels index the
// regions unchecked, so each must lie in 0 to K - 1.
std::vector<SuperpixelRegion> build_region_graph(const SuperpixelImageView& image, const int* labels, unsigned K)
{
    std::vector<SuperpixelRegion> regions(K);
    const unsigned columns = image.columns;
    for (unsigned row = 0; row < image.rows; ++row)
        for (unsigned col = 0; col < columns; ++col) {
            const std::size_t index = std::size_t(row) * columns + col;
            const int l = labels[index];
            SuperpixelRegion& r = regions[static_cast<std::size_t>(l)];
            ++r.count;
            r.x += col;
            r.y += row;
            const float* p = image.pixel(row, col);
            for (int c = 0; c < 4; ++c)
                r.colour[c] += p[c];
            const int x = static_cast<int>(col);
            const int y = static_cast<int>(row);
            if (r.min_x < 0 || x < r.min_x)
                r.min_x = x;
            if (r.min_y < 0 || y < r.min_y)
                r.min_y = y;
            r.max_x = std::max(r.max_x, x);
            r.max_y = std::max(r.max_y, y);
            // Records one pixel edge between two regions on both sides at once. As it is called
            // only for the right and lower neighbour, no edge is counted twice.
            const auto join = [&](std::size_t other_index) {
                const int o = labels[other_index];
                if (o == l)
                    return;
                SuperpixelRegion& other = regions[static_cast<std::size_t>(o)];
                ++r.perimeter;
                ++other.perimeter;
                add_neighbour_length(r, o, 1);
                add_neighbour_length(other, l, 1);
            };
            if (col + 1 < columns)
                join(index + 1);
            if (row + 1 < image.rows)
                join(index + columns);
        }
    for (SuperpixelRegion& r : regions) {
        if (r.count == 0)
            continue;
        r.x /= r.count;
        r.y /= r.count;
        for (float& c : r.colour)
            c /= static_cast<float>(r.count);
    }
    return regions;
}

} // namespace

// Gives an inner pixel the label of its four direct neighbours when these agree. The outermost
// rows and columns lack a full set of neighbours and are left alone, as is an image with no inner
// pixel.
void absorb_isolated_pixels(int* labels, unsigned columns, unsigned rows)
{
    if (rows <= 2 || columns <= 2)
        return;
    for (unsigned row = 1; row + 1 < rows; ++row)
        for (unsigned col = 1; col + 1 < columns; ++col) {
            const std::size_t i = std::size_t(row) * columns + col;
            const int up = labels[i - columns];
            if (labels[i + columns] == up && labels[i - 1] == up && labels[i + 1] == up)
                labels[i] = up;
        }
}

// Gives each 4-connected component of equal labels its own number, counted from 0 in raster order
// of its first pixel, and returns how many there are. A cluster in two separate pieces becomes two
// labels: a single row 5 5 2 5 turns into 0 0 1 2.
unsigned relabel_connected_components(int* labels, unsigned columns, unsigned rows)
{
    const std::size_t n = std::size_t(rows) * columns;
    // New numbers go into a separate array because the flood fill still compares old labels; -1
    // means not visited.
    std::vector<int> fresh(n, -1);
    std::vector<std::size_t> queue;
    int counter = 0;
    for (std::size_t start = 0; start < n; ++start) {
        if (fresh[start] != -1)
            continue;
        const int old = labels[start];
        fresh[start] = counter;
        queue.clear();
        queue.push_back(start);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t p = queue[head];
            const std::size_t col = p % columns;
            const auto visit = [&](std::size_t q) {
                if (fresh[q] == -1 && labels[q] == old) {
                    // Marking a pixel when it is queued, not when it is taken out, keeps it from
                    // being queued twice.
                    fresh[q] = counter;
                    queue.push_back(q);
                }
            };
            if (col > 0)
                visit(p - 1);
            if (col + 1 < columns)
                visit(p + 1);
            if (p >= columns)
                visit(p - columns);
            if (p + columns < n)
                visit(p + columns);
        }
        ++counter;
    }
    std::copy(fresh.begin(), fresh.end(), labels);
    return static_cast<unsigned>(counter);
}

// Visits the regions in index order and joins each one below the threshold to its cheapest
// neighbour, updating the graph as it goes, then closes the gaps in the numbering and returns the
// new count. Afterwards only a region without neighbours can still be below the threshold.
unsigned merge_small_regions(const SuperpixelImageView& image, int* labels, unsigned K, unsigned threshold)
{
    std::vector<SuperpixelRegion> regions = build_region_graph(image, labels, K);
    const unsigned columns = image.columns;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        SuperpixelRegion& small = regions[i];
        // The count includes regions absorbed earlier in the loop, so a region that started small
        // may have grown enough by its turn to stay.
        if (small.count == 0 || small.count >= threshold || small.neighbours.empty())
            continue;
        std::size_t best = 0;
        double best_cost = 0;
        for (std::size_t e = 0; e < small.neighbours.size(); ++e) {
            const SuperpixelRegion& other = regions[static_cast<std::size_t>(small.neighbours[e].label)];
            float colour = 0.0f;
            for (int c = 0; c < 4; ++c) {
                const float d = small.colour[c] - other.colour[c];
                colour += d * d;
            }
            // The perimeter is at least as large as any single shared length, so the integer ratio
            // is 1 or more and ratio - 1u cannot wrap. Perimeter 20 with 5 shared gives ratio 4
            // and adds 0.0003 to the cost, favouring the longer contact when colours are nearly
            // equal.
            const unsigned ratio = static_cast<unsigned>(small.perimeter) / small.neighbours[e].length;
            const double cost = colour + static_cast<double>(ratio - 1u) * 0.0001;
            if (e == 0 || cost < best_cost) {
                best = e;
                best_cost = cost;
            }
        }
        const int r_label = small.neighbours[best].label;
        const unsigned shared = small.neighbours[best].length;
        SuperpixelRegion& r = regions[static_cast<std::size_t>(r_label)];
        remove_neighbour_length(r, static_cast<int>(i), shared);
        // The shared border vanishes from both outlines: perimeters 12 and 8 with 3 edges in
        // common give 12 + 8 - 6 = 14.
        r.perimeter += small.perimeter - 2 * static_cast<int>(shared);
        // The remaining neighbours of the absorbed region now touch r. Both directions are updated
        // and the old label is removed, so no list ever refers to an absorbed region.
        for (const RegionNeighbour& entry : small.neighbours) {
            if (entry.label == r_label)
                continue;
            SuperpixelRegion& g = regions[static_cast<std::size_t>(entry.label)];
            add_neighbour_length(r, entry.label, entry.length);
            add_neighbour_length(g, r_label, entry.length);
            remove_neighbour_length(g, static_cast<int>(i), entry.length);
        }
        // The box also covers regions absorbed earlier, since it is widened with each merge, so
        // every pixel holding this label is found.
        for (int y = small.min_y; y <= small.max_y; ++y)
            for (int x = small.min_x; x <= small.max_x; ++x) {
                int& label = labels[std::size_t(y) * columns + static_cast<std::size_t>(x)];
                if (label == static_cast<int>(i))
                    label = r_label;
            }
        r.count += small.count;
        r.min_x = std::min(r.min_x, small.min_x);
        r.min_y = std::min(r.min_y, small.min_y);
        r.max_x = std::max(r.max_x, small.max_x);
        r.max_y = std::max(r.max_y, small.max_y);
        small.count = 0;
        small.perimeter = 0;
        small.neighbours.clear();
        small.neighbours.shrink_to_fit();
    }
    // Survivors keep their relative order: if regions 1 and 3 of five were absorbed, 0, 2 and 4
    // become 0, 1 and 2.
    std::vector<int> renumber(regions.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (regions[i].count != 0)
            renumber[i] = next++;
    const std::size_t n = std::size_t(image.rows) * columns;
    for (std::size_t p = 0; p < n; ++p)
        labels[p] = renumber[static_cast<std::size_t>(labels[p])];
    return static_cast<unsigned>(next);
}

// Leaves labels 0 to K - 1 in the buffer, each a 4-connected region. An empty image gives K = 0
// and leaves the buffer untouched.
void compute_superpixels(const SuperpixelImageView& image, unsigned S, double m, int* labels, unsigned& K,
                         unsigned iterations)
{
    K = 0;
    if (image.rows == 0 || image.columns == 0)
        return;
    // The seed weight divides by S x S and the seed spacing is a multiple of S, so zero would not
    // work.
    if (S == 0)
        S = 1;
    {
        SuperpixelClustering clustering(image, S, m, labels);
        clustering.init_hex_seeds();
        for (unsigned i = 0; i < iterations; ++i) {
            clustering.assign_pixels_to_seeds();
            clustering.update_seeds(K);
        }
    }
    absorb_isolated_pixels(labels, image.columns, image.rows);
    // Replaces the seed count from update_seeds, which includes seeds without pixels and ignores
    // clusters that are in several pieces.
    K = relabel_connected_components(labels, image.columns, image.rows);
    // A hexagon of side S covers about 2.6 S x S pixels, so for S = 10 regions under 200 pixels
    // are merged while a full cell has about 260.
    K = merge_small_regions(image, labels, K, 2 * S * S);
}

void superpixel_rects(const cv::Mat& labels, unsigned K, std::vector<cv::Rect>& rects)
{
    CV_Assert(labels.type() == CV_32SC1);
    std::vector<int> min_x(K, INT_MAX), min_y(K, INT_MAX), max_x(K, INT_MIN + 1), max_y(K, INT_MIN + 1);
    for (int y = 0; y < labels.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x) {
            const int l = row[x];
            if (l < 0 || static_cast<unsigned>(l) >= K)
                continue;
            const auto k = static_cast<std::size_t>(l);
            min_x[k] = std::min(min_x[k], x);
            min_y[k] = std::min(min_y[k], y);
            max_x[k] = std::max(max_x[k], x);
            max_y[k] = std::max(max_y[k], y);
        }
    }
    rects.resize(K);
    // The maxima are inclusive, hence the + 1: columns 3 to 7 give width 5.
    for (std::size_t k = 0; k < K; ++k)
        rects[k] = cv::Rect(min_x[k], min_y[k], max_x[k] - min_x[k] + 1, max_y[k] - min_y[k] + 1);
}

namespace {

// Calls write on each map pixel whose label is k within rect. T must match the element type of the
// map, which the callers check beforehand.
template <class T, class Write>
void paint_over(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k, bool report, Write write)
{
    CV_Assert(labels.type() == CV_32SC1);
    // Clipping to the label matrix first keeps the row pointers below in range for a rectangle
    // that sticks out.
    const cv::Rect inside = rect & cv::Rect(0, 0, labels.cols, labels.rows);
    for (int y = inside.y; y < inside.y + inside.height; ++y) {
        const int* row = labels.ptr<int>(y);
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            if (row[x] != k)
                continue;
            // The map may be smaller than the label matrix; pixels beyond it are skipped, and
            // printed when report is set.
            if (x >= map.cols || y >= map.rows) {
                if (report)
                    std::cout << "[" << x << ", " << y << "] [" << map.cols << ", " << map.rows << "]" << std::endl;
                continue;
            }
            write(map.ptr<T>(y)[x]);
        }
    }
}

} // namespace

void paint_superpixel(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k, unsigned char value)
{
    CV_Assert(map.type() == CV_8UC1);
    paint_over<unsigned char>(map, labels, rect, k, true, [value](unsigned char& p) { p = value; });
}

void paint_superpixel_float(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k, float value)
{
    CV_Assert(map.type() == CV_32FC1);
    paint_over<float>(map, labels, rect, k, false, [value](float& p) { p = value; });
}

// The three values are stored in the order given, with no channel conversion.
void paint_superpixel_colour(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k,
                             const std::array<unsigned char, 3>& colour)
{
    CV_Assert(map.type() == CV_8UC3);
    paint_over<cv::Vec3b>(map, labels, rect, k, false,
                          [&colour](cv::Vec3b& p) { p = cv::Vec3b(colour[0], colour[1], colour[2]); });
}

// Marks with 255 the pixels that have a differing label among the positions compared, and the rest
// with 0. Both sides of a border are marked, so a line between two regions is at least two pixels
// wide.
void superpixel_boundary_mask(cv::Mat& mask, const int* labels, int columns, int rows)
{
    // Every element is written below, so the mask needs no clearing when its memory is reused.
    mask.create(rows, columns, CV_8UC1);
    static const int dx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static const int dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    const long n = static_cast<long>(rows) * columns;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const long index = static_cast<long>(y) * columns + x;
            unsigned char value = 0;
            for (int j = 0; j < 8 && value == 0; ++j) {
                const long q = index + static_cast<long>(dy[j]) * columns + dx[j];
                if (q >= 0 && q < n && labels[q] != labels[index])
                    value = 255;
            }
            mask.at<unsigned char>(y, x) = value;
        }
}
