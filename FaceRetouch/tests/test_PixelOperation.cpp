// The apply loop of the pixel operation family: which pixels of the band between two
// outlines are visited with which weights, feathering at the band's edges, thinning by
// subdivisions, and a plain reference loop written here against random outlines.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/PixelOperation.h"

#include <cmath>
#include <map>
#include <random>
#include <tuple>

namespace {

// Holds the arguments of one process_pixel call, so that recorded visits and those worked out by
// reference_loop can be compared field by field.
struct Visit {
    double weight;
    double along_weight;
    PixelScan scan;
};

// Records every visited pixel; N = 0 so nothing is feathered.
class RecordingOperation : public PixelOperation<uint8_t, 0, 0>
{
public:
    RecordingOperation(int mode = 2, bool full_span = false)
        : PixelOperation(4), mode(mode), full_span(full_span) {}
    // Mode 1 asks for a weight that runs linearly from -1 at one curve towards 1 at the other;
    // mode 2 asks for one that falls off towards all the band's edges. reference_loop spells out
    // both formulas.
    int weight_mode() const override { return mode; }
    bool uses_full_span() const override { return full_span; }
    void process_pixel(ZGeneralPixelMap&, int x, int y, double weight, double along_weight,
                       const PixelScan& scan) override
    {
        // A second visit to the same pixel would overwrite the entry but still raise the call
        // count, so equal numbers of calls and entries prove that no pixel was visited twice. The
        // map is ordered by x and then y, which makes begin() the leftmost visited pixel.
        visits[{x, y}] = Visit{weight, along_weight, scan};
        ++calls;
    }
    std::map<std::pair<int, int>, Visit> visits;
    int calls = 0;
    int mode;
    bool full_span;
};

// Sets byte 0 of the pixel to 0; the loop feathers it back near the edges.
class ZeroHueOperation : public PixelOperation<uint8_t, 1, 0>
{
public:
    ZeroHueOperation() : PixelOperation(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double, double, const PixelScan&) override
    {
        // The weights are ignored, so whatever differs from 0 in a visited pixel afterwards comes
        // from the feathering alone.
        pixel_operation_detail::pixel_at(image, x, y)[0] = 0;
    }
};

// feather_width is shared by all operations. The guard saves it on construction and restores it
// when the scope ends, also when a fatal assertion leaves the test early, so it has to be created
// before the value is changed.
struct FeatherGuard {
    double saved = feather_width;
    ~FeatherGuard() { feather_width = saved; }
};

// Points 0-4: curve A at y = 20; points 5-9: curve B at y = 10; x = 0, 10, 20, 30, 40.
std::vector<ZDoublePoint> straight_points(bool right_to_left)
{
    // Running right to left reverses both curves together, so point k of one still faces point k
    // of the other.
    std::vector<ZDoublePoint> p;
    for (const double y : {20.0, 10.0})
        for (int k = 0; k < 5; ++k)
            p.emplace_back(right_to_left ? 40 - 10 * k : 10 * k, y);
    return p;
}

PixelOutline straight_outline()
{
    return PixelOutline{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
}

ZGeneralPixelMap blank(int w, int h, uint8_t value = 90)
{
    ZGeneralPixelMap m(w, h, ZGeneralPixelMap::BGRA8);
    // The fill covers stride times height bytes, so all four channels and any row padding get the
    // value.
    std::fill(m.data, m.data + static_cast<size_t>(m.stride) * h, value);
    return m;
}

// The loop as its description reads, written without cursors: each column looks its
// segments up from the start of the curves.
std::map<std::pair<int, int>, Visit> reference_loop(const std::vector<ZDoublePoint>& pts, const PixelOutline& o,
                                                    int count, int left, int top, int right, int bottom,
                                                    int width, int height, int mode, int subdivisions)
{
    std::map<std::pair<int, int>, Visit> out;
    // Coordinates are rounded down and not towards zero, so -0.5 becomes -1. This keeps the
    // spacing of points even across zero, which clips and outlines with negative coordinates
    // depend on.
    std::vector<int> ax(count), ay(count), bx(count), by(count);
    long sx = 0, sy = 0;
    for (int k = 0; k < count; ++k) {
        ax[k] = static_cast<int>(std::floor(pts[o.first[k]].x));
        ay[k] = static_cast<int>(std::floor(pts[o.first[k]].y));
        bx[k] = static_cast<int>(std::floor(pts[o.second[k]].x));
        by[k] = static_cast<int>(std::floor(pts[o.second[k]].y));
        sx += ax[k] + bx[k];
        sy += ay[k] + by[k];
    }
    PixelScan scan;
    // The centroid is the mean of the rounded points of both curves, itself rounded down. For the
    // straight outline the sums are 200 and 150 over 10 points, giving (20, 15).
    scan.centroid_x = static_cast<int>(std::floor(double(sx) / (2 * count)));
    scan.centroid_y = static_cast<int>(std::floor(double(sy) / (2 * count)));
    // Taken from the middle pair before any reversal, because with an even count the reversal
    // would put another pair at count / 2. Points at y = 20 and y = 10 give 5; exchanged they give
    // -5, which is raised to 1.
    scan.half_height = std::max(1, (ay[count / 2] - by[count / 2]) / 2);
    // The first curve alone decides the direction, by its end points. Equal extents count as
    // vertical and are scanned by rows.
    const bool horizontal = std::abs(ax[count - 1] - ax[0]) > std::abs(ay[count - 1] - ay[0]);
    const int dx = ax[count - 1] - ax[0], dy = ay[count - 1] - ay[0];
    // S picks the coordinate along the scan and Cc the one across it, so that the rest of the loop
    // serves both directions.
    auto S = [&](const std::vector<int>& x, const std::vector<int>& y, int k) { return horizontal ? x[k] : y[k]; };
    auto Cc = [&](const std::vector<int>& x, const std::vector<int>& y, int k) { return horizontal ? y[k] : x[k]; };
    // The scan needs ascending coordinates. Both curves are reversed on the evidence of the first,
    // which keeps their points paired.
    if (S(ax, ay, 0) > S(ax, ay, count - 1)) {
        std::reverse(ax.begin(), ax.end());
        std::reverse(ay.begin(), ay.end());
        std::reverse(bx.begin(), bx.end());
        std::reverse(by.begin(), by.end());
    }
    const int first = S(ax, ay, 0), last = S(ax, ay, count - 1), mid = static_cast<int>(std::floor((first + last) / 2.0));
    // The corners may come in either order; once sorted, they are cut to the image. Right and
    // bottom are exclusive.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    int step = 1;
    // The distance between the first curve's ends is cut to a whole number and divided as
    // integers: 40 / 10 gives step 4, while 40 / 50 gives 0 and is raised to 1, without which the
    // loops would not advance.
    if (subdivisions)
        step = std::max(1, static_cast<int>(std::floor(std::sqrt(double(dx) * dx + double(dy) * dy))) / subdivisions);
    // The range is half open, so the column or row of the outline's last point is not visited.
    // Steps are counted from s0, which means that the clip shifts which pixels a thinned scan
    // meets.
    const int s0 = std::max(horizontal ? left : top, first), s1 = std::min(horizontal ? right : bottom, last);
    for (int s = s0; s < s1; s += step) {
        auto across = [&](const std::vector<int>& x, const std::vector<int>& y) {
            int i = 0;
            // The search stops at the last segment, so i + 1 stays a valid index. A position
            // exactly on a point still belongs to the segment before it.
            while (i < count - 2 && s > S(x, y, i + 1))
                ++i;
            // The added 0.001 keeps the divisor from being zero when two whole coordinates
            // coincide. It also holds t just below 1 at a segment's end: from 0 to 10, s = 10
            // gives about 0.9999, so a rise of 10 is rounded down to 9. Where the second curve
            // does not reach s, t leaves the range 0 to 1 and the end segment is extended.
            const double t = (s - S(x, y, i)) / (S(x, y, i + 1) + 0.001 - S(x, y, i));
            return Cc(x, y, i) + static_cast<int>(std::floor((Cc(x, y, i + 1) - Cc(x, y, i)) * t));
        };
        const int ca = across(ax, ay), cb = across(bx, by);
        // The curves may cross or come in either order, so the band is taken between the smaller
        // and the larger value in each column or row.
        const int lo = std::min(ca, cb), hi = std::max(ca, cb);
        // The weight along the band is 1 at its middle and 0 at its start. For a range of 0 to 40
        // with the middle at 20, s = 30 gives 1 - 0.5^4 = 0.9375.
        const double P = 1 - std::pow(2.0 * (s - mid) / (last - first), 4);
        const int c0 = std::max(horizontal ? top : left, lo), c1 = std::min(horizontal ? bottom : right, hi);
        for (int c = c0; c < c1; c += step) {
            // u runs from -1 at lo towards 1 at hi: for 10 and 20, c = 15 gives 0. An empty band
            // with lo equal to hi never gets here, so the divisor is at least 1.
            const double u = 2.0 * (c - (lo + hi) * 0.5) / (hi - lo);
            const double w = mode == 1 ? u : (1 - std::pow(u, 4)) * P;
            PixelScan sc = scan;
            // The box holds the scanned range in the direction of the outline but the whole clip
            // in the other. The straight outline in a 100 x 100 clip gives 0 to 40 across and 0 to
            // 100 down.
            if (horizontal) {
                sc.box_left = s0; sc.box_right = s1; sc.box_top = top; sc.box_bottom = bottom;
            } else {
                sc.box_left = left; sc.box_right = right; sc.box_top = s0; sc.box_bottom = s1;
            }
            out[horizontal ? std::make_pair(s, c) : std::make_pair(c, s)] = Visit{w, P, sc};
        }
    }
    return out;
}

bool same_scan(const PixelScan& a, const PixelScan& b)
{
    // All seven fields take part in the comparison, so a field added to PixelScan has to be added
    // to both lists here as well.
    return std::tie(a.centroid_x, a.centroid_y, a.half_height, a.box_left, a.box_right, a.box_top, a.box_bottom) ==
           std::tie(b.centroid_x, b.centroid_y, b.half_height, b.box_left, b.box_right, b.box_top, b.box_bottom);
}

}  // namespace

// Columns 0 to 39 and rows 10 to 19 are expected, as the far edges are exclusive. The outline is
// drawn in both directions and has to give the same visits, weights and scan values.
TEST(PixelOperation, StraightBandVisitsColumnsAndRowsWithWeights)
{
    for (const bool reversed : {false, true}) {
        ZGeneralPixelMap image = blank(100, 100);
        RecordingOperation op;
        op.apply(image, 0, 0, 100, 100, straight_points(reversed), straight_outline(), 5, 0, 0, 0, 0);
        EXPECT_EQ(op.calls, 40 * 10) << reversed;
        for (const auto& [xy, v] : op.visits) {
            EXPECT_GE(xy.first, 0);
            EXPECT_LE(xy.first, 39);
            EXPECT_GE(xy.second, 10);
            EXPECT_LE(xy.second, 19);
            EXPECT_EQ(v.scan.half_height, 5);
            EXPECT_EQ(v.scan.centroid_x, 20);
            EXPECT_EQ(v.scan.centroid_y, 15);
        }
        struct Case { int x, y; double weight, along; };
        // The cases separate the two factors of the weight. Row 10 lies on a curve, so its weight
        // is 0 although the weight along is 1; at (30, 15) the factor across is 1, which leaves
        // 0.9375 from the factor along.
        const Case cases[] = {{20, 15, 1.0, 1.0}, {20, 10, 0.0, 1.0}, {0, 15, 0.0, 0.0}, {30, 15, 0.9375, 0.9375}};
        for (const Case& c : cases) {
            ASSERT_TRUE(op.visits.count({c.x, c.y}));
            const Visit& v = op.visits.at(std::make_pair(c.x, c.y));
            EXPECT_NEAR(v.weight, c.weight, 1e-12) << c.x << "," << c.y;
            EXPECT_NEAR(v.along_weight, c.along, 1e-12);
        }
    }
    // With the lists exchanged the first curve lies above the second: half height 1.
    RecordingOperation op;
    ZGeneralPixelMap image = blank(100, 100);
    op.apply(image, 0, 0, 100, 100, straight_points(false), PixelOutline{{5, 6, 7, 8, 9}, {0, 1, 2, 3, 4}}, 5, 0, 0,
             0, 0);
    ASSERT_EQ(op.calls, 400);
    EXPECT_EQ(op.visits.begin()->second.scan.half_height, 1);
}

TEST(PixelOperation, ClipSubdivisionsAndVerticalOutlines)
{
    ZGeneralPixelMap image = blank(100, 100);
    const auto points = straight_points(false);
    RecordingOperation plain, swapped;
    plain.apply(image, 0, 10, 40, 20, points, straight_outline(), 5, 0, 0, 0, 0);
    // The same clip with its opposite corners exchanged has to give identical visits, weights and
    // scan boxes.
    swapped.apply(image, 40, 20, 0, 10, points, straight_outline(), 5, 0, 0, 0, 0);
    EXPECT_EQ(plain.calls, 400);
    EXPECT_EQ(plain.visits.size(), swapped.visits.size());
    for (const auto& [xy, v] : plain.visits) {
        ASSERT_TRUE(swapped.visits.count(xy));
        EXPECT_EQ(swapped.visits[xy].weight, v.weight);
        EXPECT_TRUE(same_scan(swapped.visits[xy].scan, v.scan));
    }
    EXPECT_EQ(plain.visits.begin()->second.scan.box_left, 0);
    EXPECT_EQ(plain.visits.begin()->second.scan.box_right, 40);
    EXPECT_EQ(plain.visits.begin()->second.scan.box_top, 10);
    EXPECT_EQ(plain.visits.begin()->second.scan.box_bottom, 20);

    // Subdivisions 10 over a 40-pixel outline: step 4 in both directions.
    RecordingOperation thin;
    thin.apply(image, 0, 0, 100, 100, points, straight_outline(), 5, 0, 0, 0, 10);
    // Columns 0, 4 and so on up to 36 make ten, and rows 10, 14 and 18 make three.
    EXPECT_EQ(thin.calls, 10 * 3);
    for (const auto& [xy, v] : thin.visits) {
        EXPECT_EQ(xy.first % 4, 0);
        EXPECT_TRUE(xy.second == 10 || xy.second == 14 || xy.second == 18) << xy.second;
    }

    // A vertical outline is scanned by rows; a full-span answer is not consulted there.
    std::vector<ZDoublePoint> vertical;
    for (const double x : {30.0, 20.0})
        for (int k = 0; k < 5; ++k)
            vertical.emplace_back(x, 50 - 10 * k);
    for (const bool full : {false, true}) {
        RecordingOperation op(2, full);
        op.apply(image, 0, 0, 100, 100, vertical, straight_outline(), 5, 0, 0, 0, 0);
        EXPECT_EQ(op.calls, 40 * 10);
        EXPECT_TRUE(op.visits.count({20, 10}));
        // The first curve lies at x = 30, which is the exclusive edge of the band, whereas x = 20
        // on the second curve is included.
        EXPECT_FALSE(op.visits.count({30, 10}));
        EXPECT_EQ(op.visits.begin()->second.scan.box_left, 0);
        EXPECT_EQ(op.visits.begin()->second.scan.box_right, 100);
        EXPECT_EQ(op.visits.begin()->second.scan.box_top, 10);
        EXPECT_EQ(op.visits.begin()->second.scan.box_bottom, 50);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces. The pixel is the centre of the band,
        // so both factors of its weight are 1.
        EXPECT_NEAR((op.visits[{25, 30}].weight), 1.0, 1e-12);
    }
}

TEST(PixelOperation, FeatheringFadesInFromTheEdges)
{
    FeatherGuard guard;
    feather_width = 3;
    ZGeneralPixelMap image = blank(100, 100, 90);
    ZeroHueOperation op;
    op.apply(image, 0, 0, 100, 100, straight_points(false), straight_outline(), 5, 0, 0, 0, 0);
    // The lambda reads the image at the time of each call, after apply has run.
    auto hue = [&](int x, int y) { return pixel_operation_detail::pixel_at(image, x, y)[0]; };
    EXPECT_EQ(hue(20, 10), 90);  // alpha 0
    EXPECT_EQ(hue(20, 11), 60);  // alpha 1/3: trunc(90 x 2/3)
    EXPECT_EQ(hue(20, 12), 30);  // alpha 2/3
    EXPECT_EQ(hue(20, 15), 0);   // alpha 5/3
    EXPECT_EQ(hue(20, 20), 90);  // outside the band
    EXPECT_EQ(hue(1, 15), 60);   // one pixel from the band's start
    // The band ends at 40, exclusive, so column 39 is one pixel away and fades by the same third
    // as column 1 does at the start.
    EXPECT_EQ(hue(39, 15), 60);  // one pixel from its end
    EXPECT_EQ(pixel_operation_detail::pixel_at(image, 20, 15)[1], 90);  // other channels untouched
}

TEST(PixelOperation, DegenerateOutlinesAndCounts)
{
    ZGeneralPixelMap image = blank(60, 60);
    const auto points = straight_points(false);
    struct Case { PixelOutline outline; int count; const char* what; };
    const Case cases[] = {
        {PixelOutline{{kMissingOutlinePoint, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, 5, "missing feature"},
        {straight_outline(), 0, "count 0"},
        {straight_outline(), 21, "count past the 20 slots"},
        {straight_outline(), -3, "negative count"},
        {PixelOutline{{0, 1, 2}, {5, 6, 7}}, 5, "lists shorter than the count"},
        {PixelOutline{{0, 1, 2, 3, 40}, {5, 6, 7, 8, 9}}, 5, "index past the points"},
        {PixelOutline{{0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}}, 5, "a single point: no along range"},
        {straight_outline(), 1, "one point per curve"},
        {PixelOutline{}, 5, "empty lists"},
    };
    // Each of these inputs has to end in no visit at all, without an exception and without
    // touching points that do not exist.
    for (const Case& c : cases) {
        RecordingOperation op;
        op.apply(image, 0, 0, 60, 60, points, c.outline, c.count, 0, 0, 0, 0);
        EXPECT_EQ(op.calls, 0) << c.what;
    }
    // 20 points are accepted.
    std::vector<ZDoublePoint> many;
    PixelOutline o;
    for (int k = 0; k < 20; ++k) {
        // The two curves are interleaved, with even indexes on y = 30 and odd ones on y = 20, so
        // this also shows that the lists and not the order of the points form the curves. The
        // range 0 to 38 gives 38 columns of 10 rows.
        many.emplace_back(2 * k, 30);
        many.emplace_back(2 * k, 20);
        o.first.push_back(2 * k);
        o.second.push_back(2 * k + 1);
    }
    RecordingOperation op;
    op.apply(image, 0, 0, 60, 60, many, o, 20, 0, 0, 0, 0);
    EXPECT_EQ(op.calls, 38 * 10);
    // A point that is not a number refuses the outline.
    std::vector<ZDoublePoint> bad = points;
    // Only the copy is changed, so the grey map below is tried with good points and is refused for
    // its pixel size alone.
    bad[2].x = std::nan("");
    RecordingOperation nan_op;
    nan_op.apply(image, 0, 0, 60, 60, bad, straight_outline(), 5, 0, 0, 0, 0);
    EXPECT_EQ(nan_op.calls, 0);
    // A map of another pixel size is left alone.
    ZGeneralPixelMap grey(60, 60, ZGeneralPixelMap::Alpha8);
    RecordingOperation grey_op;
    grey_op.apply(grey, 0, 0, 60, 60, points, straight_outline(), 5, 0, 0, 0, 0);
    EXPECT_EQ(grey_op.calls, 0);
}

TEST(PixelOperation, ZeroWidthColumnsOfAFullSpanScanWeighZero)
{
    // Both curves on the same line: every column has lo == hi.
    std::vector<ZDoublePoint> p;
    for (int k = 0; k < 5; ++k)
        p.emplace_back(10 * k, 15);
    for (int k = 0; k < 5; ++k)
        p.emplace_back(10 * k, 15);
    ZGeneralPixelMap image = blank(50, 30);
    for (const int mode : {1, 2}) {
        RecordingOperation op(mode, true);
        op.apply(image, 0, 0, 50, 30, p, straight_outline(), 5, 0, 0, 0, 0);
        // With a full span, each of the 40 columns is visited over all 30 rows of the clip. The
        // formula across would divide by zero in such a column, so the weight is required to be
        // exactly 0 in both modes.
        EXPECT_EQ(op.calls, 40 * 30);
        for (const auto& [xy, v] : op.visits)
            EXPECT_EQ(v.weight, 0.0) << xy.first << "," << xy.second;
        RecordingOperation narrow(mode, false);
        narrow.apply(image, 0, 0, 50, 30, p, straight_outline(), 5, 0, 0, 0, 0);
        // Without the full span, the rows from lo up to but excluding hi are none, so nothing is
        // visited.
        EXPECT_EQ(narrow.calls, 0);
    }
}

TEST(PixelOperation, RandomOutlinesMatchAPlainLoop)
{
    // The fixed seed repeats the same outlines on each run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(84);
    std::uniform_real_distribution<double> coord(-20.0, 140.0);
    std::uniform_int_distribution<int> pick(0, 1000);
    const int W = 120, H = 110;
    ZGeneralPixelMap image = blank(W, H);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        const int count = 2 + pick(rng) % 7;
        std::vector<ZDoublePoint> pts;
        PixelOutline o;
        // Roughly ordered curves with random jitter; every third round a vertical one.
        const bool vertical = round % 3 == 0;
        // The second curve starts between 20 below and 20 above the first, so the rounds include
        // narrow bands and curves that cross or change sides.
        const double base_a = coord(rng), base_b = base_a + coord(rng) / 4 - 15;
        for (int k = 0; k < count; ++k) {
            // At most 8 points are spread over 130 units, so neighbours are at least 16.25 apart.
            // The jitter of up to 4 either way cannot change their order along the curve.
            const double along = -10 + k * 130.0 / count + (pick(rng) % 9) - 4;
            const double a = base_a + (pick(rng) % 21) - 10;
            pts.push_back(vertical ? ZDoublePoint(a, along) : ZDoublePoint(along, a));
            o.first.push_back(static_cast<uint32_t>(pts.size() - 1));
        }
        for (int k = 0; k < count; ++k) {
            const double along = -10 + k * 130.0 / count + (pick(rng) % 9) - 4;
            const double b = base_b + (pick(rng) % 21) - 10;
            pts.push_back(vertical ? ZDoublePoint(b, along) : ZDoublePoint(along, b));
            o.second.push_back(static_cast<uint32_t>(pts.size() - 1));
        }
        if (round % 2)
            std::reverse(o.first.begin(), o.first.end()), std::reverse(o.second.begin(), o.second.end());
        // The corners range from -10 to beyond the image and are not sorted, so clips that stick
        // out, are empty or have exchanged corners all occur.
        const int l = pick(rng) % 140 - 10, t = pick(rng) % 130 - 10, r = pick(rng) % 140 - 10,
                  b = pick(rng) % 130 - 10;
        const int mode = 1 + round % 2;
        const int subdivisions = round % 5 == 0 ? 1 + pick(rng) % 30 : 0;
        RecordingOperation op(mode);
        op.apply(image, l, t, r, b, pts, o, count, 0, 0, 0, subdivisions);
        const auto ref = reference_loop(pts, o, count, l, t, r, b, W, H, mode, subdivisions);
        // Equal sizes, together with every reference pixel being found below, mean that the two
        // sets of pixels are the same. The call count then rules out repeated visits.
        ASSERT_EQ(op.visits.size(), ref.size()) << "round " << round;
        EXPECT_EQ(op.calls, static_cast<int>(ref.size()));
        for (const auto& [xy, v] : ref) {
            auto it = op.visits.find(xy);
            ASSERT_NE(it, op.visits.end()) << "round " << round;
            EXPECT_NEAR(it->second.weight, v.weight, 1e-12);
            EXPECT_NEAR(it->second.along_weight, v.along_weight, 1e-12);
            EXPECT_TRUE(same_scan(it->second.scan, v.scan)) << "round " << round;
        }
        compared += static_cast<int>(ref.size());
    }
    // Many rounds may have nothing to visit. This minimum makes sure that the test really compared
    // pixels.
    EXPECT_GT(compared, 10000);
}

// The engine hands the loop points relative to the corner of whatever part of the
// photograph a render covers: outlines and clip moved by whole pixels, also from negative
// coordinates to positive ones, visit the same pixels moved by as much, with the same
// weights and the scan moved alike.
TEST(PixelOperation, MovingOutlinesAndClipByWholePixelsMovesEveryVisit)
{
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> coord(-40.0, 100.0);
    std::uniform_int_distribution<int> pick(0, 1000);
    const int W = 90, H = 80;
    int compared = 0;
    for (int round = 0; round < 200; ++round) {
        const int count = 2 + pick(rng) % 7;
        const bool vertical = round % 3 == 0;
        std::vector<ZDoublePoint> pts;
        PixelOutline o;
        const double base_a = coord(rng), base_b = base_a + coord(rng) / 5;
        for (std::vector<uint32_t>* list : {&o.first, &o.second}) {
            const double base = list == &o.first ? base_a : base_b;
            for (int k = 0; k < count; ++k) {
                // The points have fractions and start at negative positions, where the kind of
                // rounding matters. Rounding down commutes with a whole move: -0.5 gives -1, and
                // moved by 1 both ways give 0. Cutting towards zero would give 0 and then 0 where
                // 1 is due.
                const double along = -30 + k * 130.0 / count + pick(rng) % 1000 / 100.0;
                const double across = base + pick(rng) % 2000 / 100.0 - 10;
                pts.push_back(vertical ? ZDoublePoint(across, along) : ZDoublePoint(along, across));
                list->push_back(static_cast<uint32_t>(pts.size() - 1));
            }
        }
        // This clip is in order and inside the small image, and the large image grows by the same
        // move, so neither run is cut by an image edge that the other lacks.
        const int l = pick(rng) % 30, t = pick(rng) % 30, r = W - pick(rng) % 30, b = H - pick(rng) % 30;
        const int mode = 1 + round % 2;
        RecordingOperation near(mode);
        ZGeneralPixelMap small = blank(W, H);
        near.apply(small, l, t, r, b, pts, o, count, 0, 0, 0, 0);
        const int dx = 1 + pick(rng) % 70, dy = 1 + pick(rng) % 70;
        std::vector<ZDoublePoint> moved = pts;
        for (ZDoublePoint& p : moved)
            p = ZDoublePoint(p.x + dx, p.y + dy);
        RecordingOperation far(mode);
        ZGeneralPixelMap large = blank(W + dx, H + dy);
        far.apply(large, l + dx, t + dy, r + dx, b + dy, moved, o, count, 0, 0, 0, 0);
        ASSERT_EQ(near.visits.size(), far.visits.size()) << "round " << round;
        for (const auto& [xy, v] : near.visits) {
            auto it = far.visits.find({xy.first + dx, xy.second + dy});
            ASSERT_NE(it, far.visits.end()) << "round " << round;
            // The weights are compared exactly and not within a tolerance, because they depend
            // only on differences between whole or half coordinates, from which the move cancels
            // out.
            EXPECT_EQ(it->second.weight, v.weight) << "round " << round;
            EXPECT_EQ(it->second.along_weight, v.along_weight) << "round " << round;
            const PixelScan& s = it->second.scan;
            EXPECT_EQ(s.centroid_x, v.scan.centroid_x + dx);
            EXPECT_EQ(s.centroid_y, v.scan.centroid_y + dy);
            EXPECT_EQ(s.half_height, v.scan.half_height);
            EXPECT_EQ(s.box_left, v.scan.box_left + dx);
            EXPECT_EQ(s.box_top, v.scan.box_top + dy);
        }
        compared += static_cast<int>(near.visits.size());
    }
    EXPECT_GT(compared, 10000);
}
