/*
 * Searches three pyramid levels, coarse to fine, for small patches whose blue is darker than their
 * surround while red stays closer to it. Each hit is measured on the full-size photograph, and the
 * mask is flooded there with raised values if the pixels around its rim agree with the estimated
 * skin colour. After the last level the marks are scaled back against a copy of the mask from
 * before the run. find_skin_spots checks the formats and picks the 8-bit or 16-bit form.
 */
#include "FaceRetouch/Retouch/SkinSpotFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "FaceRetouch/Retouch/SkinColourEstimate.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

constexpr const char* kSource = "SkinSpotFinder";

// The ring of eight samples around a 2 x 2 block and the twelve outer samples.
constexpr int ring[8][2] = {{0, -1}, {1, -1}, {-1, 0}, {2, 0}, {-1, 1}, {2, 1}, {0, 2}, {1, 2}};
constexpr int outer[12][2] = {{-3, -3}, {0, -3}, {2, -3}, {4, -3}, {-3, 0}, {4, 0},
                              {-3, 2},  {4, 2},  {-3, 4}, {0, 4},  {2, 4}, {4, 4}};
constexpr int cross[4][2] = {{0, -1}, {-1, 0}, {2, 0}, {0, 1}};

// The numbers of the two forms: T is the sample type of mask and photograph.
template <class T>
struct Form;

template <>
struct Form<uint8_t>
{
    static constexpr int64_t full = 255;
    static constexpr int64_t weight_top = 127;
    static constexpr int64_t contrast_scale = 1;
    static constexpr int64_t margin = 31;
    static constexpr int64_t threshold_step = 15;
    static constexpr int64_t stop_margin = 3;
    // Five times full: a mark of 254 over a weight of 100 ends at 100 + 127 * 100 / 1275 = 109.
    static constexpr int64_t blend_divisor = 1275;
    static bool searched(int64_t g) { return g >= 114; }
};

template <>
struct Form<uint16_t>
{
    static constexpr int64_t full = 65535;
    static constexpr int64_t weight_top = 32767;
    static constexpr int64_t contrast_scale = 256;
    static constexpr int64_t margin = 8191;
    static constexpr int64_t threshold_step = 4095;
    static constexpr int64_t stop_margin = 1023;
    static constexpr int64_t blend_divisor = 327675;
    static bool searched(int64_t g) { return g > 29489; }
};

// x counts samples of T, not bytes, so T has to match the map's type; find_skin_spots checks that
// before a SpotFinder is made.
template <class T>
T& sample(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<T*>(map.row(y))[x];
}

template <class T>
T sample(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const T*>(map.row(y))[x];
}

// Channel `c` of pixel (x, y) of a four-channel map of sample type T.
template <class T>
int64_t channel(const ZGeneralPixelMap& map, int x, int y, int c)
{
    return reinterpret_cast<const T*>(map.row(y))[static_cast<ptrdiff_t>(x) * 4 + c];
}

struct Candidate
{
    ZIntRect rect;  // at level 0
    int level;
};

// Serves one run over one mask. Mask and pyramid are held by reference and must outlive the
// object; the weight table and the flood limit are shared between its methods.
template <class T>
class SpotFinder
{
public:
    SpotFinder(ZGeneralPixelMap& mask, ZPixelMapPyramid& photo, double face_unit, int contrast)
        : mask(mask), photo(photo), radius(0.8 * face_unit), contrast(contrast)
    {
        const ZGeneralPixelMap& base = photo.inq_level(0);
        if (base.type == ZGeneralPixelMap::BGRA8) {
            eight_bit = &base;
        } else {
            // The rim test works in 8-bit levels, so a 16-bit photograph is converted once for the
            // whole run.
            eight_bit_copy = std::make_unique<ZGeneralPixelMap>(base, int(ZGeneralPixelMap::BGRA8));
            eight_bit = eight_bit_copy.get();
        }
        const int c = skin_spot_base_level(face_unit);
        base_level = c;
        // The side of the flood square doubles with each level: 64 pixels for base level 0, 256
        // for level 2. The cap keeps the shift inside an int.
        scratch_side = 1 << std::min(c + 6, 30);
    }

    void run()
    {
        using F = Form<T>;
        const ZGeneralPixelMap before(mask);
        ZPixelMapPyramid mask_pyramid(mask, true, false);
        const int64_t a = int64_t(contrast) * F::contrast_scale;
        const int top_level = photo.inq_level_count() - 1;
        for (int i = base_level + 2; i >= base_level; --i) {
            if (i > top_level || i >= mask_pyramid.inq_level_count())
                continue;
            // Levels are taken before painting this level's spots: the search reads the mask
            // as it was when the level began.
            const ZGeneralPixelMap g(mask_pyramid.inq_level(i));
            const ZGeneralPixelMap& l = photo.inq_level(i);
            if (g.height <= 9)
                continue;
            std::vector<Candidate> found;
            // With these bounds the outer samples, -3 to 4 away, stay inside the level; a height
            // of 10 leaves the single row m = 4.
            for (int m = 4; m < g.height - 5; ++m)
                for (int j = 4; j < g.width - 5; ++j)
                    if (F::searched(sample<T>(g, j, m)))
                        test_position(l, j, m, i, a, found);
            for (const Candidate& candidate : found)
                place(candidate);
            // The marks went into level 0, so the smaller mask levels are stale and the next pass
            // must not search them.
            mask_pyramid.invalidate();
        }
        blend_back(before);
    }

private:
    // Both tests run at each position, so one spot can yield two candidates. `a` is the contrast
    // already scaled to the sample type.
    void test_position(const ZGeneralPixelMap& l, int j, int m, int level, int64_t a, std::vector<Candidate>& found)
    {
        using F = Form<T>;
        auto b = [&](int x, int y) { return channel<T>(l, j + x, m + y, 0); };
        auto r = [&](int x, int y) { return channel<T>(l, j + x, m + y, 2); };
        // Block test: a 2 x 2 block darker than its ring by the contrast, in a smooth surround.
        {
            const int64_t K = b(0, 0) + b(1, 0) + b(0, 1) + b(1, 1);
            int64_t n = F::full;
            for (const auto& p : ring)
                n = std::min(n, b(p[0], p[1]));
            // The block's mean has to lie at least a / 4 below the darkest ring sample: with n =
            // 100 and a = 40 the sum K may be at most 360.
            if (4 * n >= K + a) {
                int64_t X = 0;
                for (const auto& p : outer)
                    X = std::max(X, b(p[0], p[1]));
                // The surround may vary by about four times the spot's depth plus the margin. For
                // n = 100 and K = 360 the brightest outer sample must stay below 100 + 40 + 31 =
                // 171 (8-bit).
                if (X - n < 4 * n - 4 * (K / 4) + F::margin) {
                    const int64_t Rq = r(0, 0) + r(1, 0) + r(0, 1) + r(1, 1);
                    int64_t Rx = 0;
                    for (const auto& p : outer)
                        Rx = std::max(Rx, r(p[0], p[1]));
                    if (X > 0 && Rx > 0) {
                        const double t = double(K) / (4.0 * X);
                        // t is the block's blue relative to the surround, and red must have kept
                        // more than a bound that slides from 0.65 to 0.99 with t. At t = 0.75 the
                        // bound is 0.905, so a block that lost as much red as blue fails there.
                        if (double(Rq) / (4.0 * Rx) > (1.0 - t) * 0.65 + t * 0.99)
                            found.push_back({ZIntRect(j << level, m << level, (j + 2) << level, (m + 2) << level),
                                             level});
                    }
                }
            }
        }
        // Pixel test: one pixel darker than its four neighbours.
        {
            int64_t N = F::full;
            for (const auto& p : cross)
                N = std::min(N, b(p[0], p[1]));
            const int64_t centre = b(0, 0);
            // Strict, unlike the block test: with contrast 0 a flat area yields no candidate here.
            if (a / 4 + centre < N) {
                int64_t X2 = 0;
                for (const auto& p : outer)
                    X2 = std::max(X2, b(p[0], p[1]));
                if (X2 - N < 4 * N - 4 * centre + F::margin) {
                    int64_t Rx = 0;
                    for (const auto& p : outer)
                        Rx = std::max(Rx, r(p[0], p[1]));
                    if (X2 > 0 && Rx > 0) {
                        const double t = double(centre) / double(X2);
                        if (double(r(0, 0)) / double(Rx) > (1.0 - t) * 0.65 + t * 0.99)
                            found.push_back({ZIntRect(j << level, m << level, (j + 1) << level, (m + 1) << level),
                                             level});
                    }
                }
            }
        }
    }

    // Up to three attempts, each on the rectangle grown by one more level step.
    void place(const Candidate& candidate)
    {
        ZIntRect rect = candidate.rect;
        const ZIntRect bounds(0, 0, mask.width, mask.height);
        for (int attempt = 0; attempt < 3; ++attempt) {
            rect.inflate(1 << candidate.level);
            rect.intersect(bounds);
            if (rect.is_empty())
                return;
            if (validate_and_paint(rect, candidate.level))
                return;
        }
    }

    // Compares the photograph just outside a circle, as wide as the rectangle's shorter side, with
    // the skin estimate on it. On false the mask is as it was before the call.
    bool validate_and_paint(const ZIntRect& rect, int level)
    {
        using F = Form<T>;
        const ZGeneralPixelMap& y0 = *eight_bit;
        // The spot itself must not colour the skin estimate: fill it with the mark value
        // (which weighs almost nothing) while the rim is measured.
        ZGeneralPixelMap saved(mask, rect);
        mask.fill_rect_8bit(255, rect);
        const int e = std::min(rect.inq_width(), rect.inq_height());
        const int g = e / 2;
        const int cx = rect.left + g;
        // For e = 24 the rows are 5, 10, 15 and 20, and the first has half-width 9, the root of
        // 144 - 49 cut to an integer. A side of 1 gives no row, and count = 0 then rejects it.
        const int h0 = e / 6 + 1;
        int64_t sr = 0, sg = 0, count = 0;
        for (int h = h0; h < e; h += h0) {
            const int v = static_cast<int>(std::sqrt(double(std::max(0, g * g - (h - g) * (h - g)))));
            // The margin of one pixel leaves room for the neighbours read at y + dy and x + dx.
            const int y = std::clamp(rect.top + h, 1, y0.height - 2);
            const int ends[2] = {std::clamp(cx - v, 1, y0.width - 2), std::clamp(cx + v, 1, y0.width - 2)};
            const int dy = h < g ? -1 : 1;
            for (int side = 0; side < 2; ++side) {
                const int x = ends[side];
                const int dx = side == 0 ? -1 : 1;
                int estimate[3];
                estimate_skin_colour(radius, y0, mask, x, y, weights, estimate);
                const int64_t outside[2][2] = {{channel<uint8_t>(y0, x, y + dy, 2), channel<uint8_t>(y0, x, y + dy, 1)},
                                               {channel<uint8_t>(y0, x + dx, y, 2), channel<uint8_t>(y0, x + dx, y, 1)}};
                for (const auto& o : outside) {
                    sr += (estimate[2] - o[0]) * (estimate[2] - o[0]);
                    sg += (estimate[1] - o[1]) * (estimate[1] - o[1]);
                }
                count += 2;
            }
        }
        // Put back before the verdict, so a rejected attempt leaves no trace and the flood starts
        // from the true weights.
        mask.copy_region(saved, ZIntRect(0, 0, saved.width, saved.height), rect.inq_top_left(), false);
        // These are mean squares, so red may be off by about 5 levels and green by about 8; blue
        // is not tested.
        if (count == 0 || sr / count > 25 || sg / count > 64)
            return false;

        // Paint from the darkest surround found one level up.
        const int k = std::min(level + 1, photo.inq_level_count() - 1);
        const ZGeneralPixelMap& lk = photo.inq_level(k);
        const int centre_x = rect.left + rect.inq_width() / 2;
        const int centre_y = rect.top + rect.inq_height() / 2;
        // L becomes the brightest blue of a 4 x 4 window one level up, or on the top level if
        // there is none above.
        int64_t L = 0;
        for (int yy = (centre_y >> k) - 2; yy <= (centre_y >> k) + 1; ++yy)
            for (int xx = (centre_x >> k) - 2; xx <= (centre_x >> k) + 1; ++xx)
                if (xx >= 0 && yy >= 0 && xx < lk.width && yy < lk.height)
                    L = std::max(L, channel<T>(lk, xx, yy, 0));
        const int64_t threshold = (L + F::threshold_step) % (F::full + 1);
        const int w = rect.inq_width(), hgt = rect.inq_height();
        // Where the mask is wide enough the seed keeps more than w pixels from the border, so the
        // circle of radius w fits: with w = 16 a centre at 5 moves to 17.
        const int ox = std::max(w + 1, std::min(centre_x, mask.width - w - 1));
        const int oy = std::max(hgt + 1, std::min(centre_y, mask.height - hgt - 1));
        const int half = scratch_side / 2;
        flood_limit = ZIntRect(ox - half, oy - half, ox + half, oy + half);
        flood_limit.intersect(ZIntRect(0, 0, mask.width, mask.height));
        flood(ox, oy, ox, oy, int64_t(w) * w, threshold, 0);
        return true;
    }

    // Spreads to the four neighbours while they lie within the circle, are darker than the
    // threshold and gain from the new value. The cap of 1000 bounds the recursion on the stack.
    void flood(int px, int py, int ox, int oy, int64_t rr, int64_t threshold, int depth)
    {
        using F = Form<T>;
        const int64_t d2 = int64_t(px - ox) * (px - ox) + int64_t(py - oy) * (py - oy);
        if (d2 > rr || depth >= 1000)
            return;
        if (!flood_limit.contains(ZIntPoint(px, py)) || px >= flood_limit.right || py >= flood_limit.bottom)
            return;
        const int64_t blue = channel<T>(photo.inq_level(0), px, py, 0);
        if (blue >= threshold)
            return;
        // Strength falls with distance and grows with darkness, reaching full at 8 levels below
        // the threshold (8-bit). At that darkness the seed gets 127 + 127 = 254, and a pixel at
        // distance w gets 127 / 9 + 127 = 141.
        const int64_t v = rr * F::weight_top / (8 * d2 + rr) * std::min((threshold - blue) * 32, F::full) / F::full +
                          F::weight_top;
        T& m = sample<T>(mask, px, py);
        // This also ends the recursion: a pixel just painted fails the test when a neighbour comes
        // back to it.
        if (int64_t(m) + F::stop_margin >= v)
            return;
        m = static_cast<T>(v);
        flood(px, py + 1, ox, oy, rr, threshold, depth + 1);
        flood(px + 1, py, ox, oy, rr, threshold, depth + 1);
        flood(px - 1, py, ox, oy, rr, threshold, depth + 1);
        flood(px, py - 1, ox, oy, rr, threshold, depth + 1);
    }

    // Painted pixels end at most about a tenth above their weight before painting.
    void blend_back(const ZGeneralPixelMap& before)
    {
        using F = Form<T>;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x) {
                T& m = sample<T>(mask, x, y);
                const int64_t h = m;
                const int64_t s = sample<T>(before, x, y);
                // s < h picks out pixels that the floods raised. A weight of 0 stays 0, since the
                // gain is a share of s.
                if (h > 0 && s < F::weight_top && s < h)
                    m = static_cast<T>(s + (h - F::weight_top) * s / F::blend_divisor);
            }
    }

    ZGeneralPixelMap& mask;
    ZPixelMapPyramid& photo;
    const ZGeneralPixelMap* eight_bit = nullptr;
    std::unique_ptr<ZGeneralPixelMap> eight_bit_copy;
    SkinColourWeights weights;
    ZIntRect flood_limit;
    double radius;
    int contrast;
    int base_level = 0;
    int scratch_side = 64;
};

}  // namespace

int skin_spot_base_level(double face_unit)
{
    // Written as a negated comparison so that NaN also ends here.
    if (!(face_unit > 0.0) || !std::isfinite(face_unit))
        return 0;
    // Rounds log2 of the shrink factor to the nearest level: a face unit of 48 makes the face 1200
    // pixels wide, 1200 / 300 = 4, so level 2.
    const double level = -std::ceil(std::log(300.0 / (25.0 * face_unit)) / std::log(2.0) - 0.5);
    return std::max(0, static_cast<int>(level));
}

void find_skin_spots(ZGeneralPixelMap& mask, ZPixelMapPyramid& photo, double face_unit, int contrast)
{
    const ZGeneralPixelMap& base = photo.inq_level(0);
    const bool eight = base.type == ZGeneralPixelMap::BGRA8;
    const int mask_type = eight ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16;
    if (!mask.has_pixels() || mask.type != mask_type || mask.width != base.width || mask.height != base.height ||
        (!eight && base.type != ZGeneralPixelMap::BGRA16) || contrast < 0 || !(face_unit > 0.0) ||
        !std::isfinite(face_unit)) {
        report_program_error(ZUString("find_skin_spots() - invalid call"), kSource, __LINE__);
        return;
    }
    if (eight)
        SpotFinder<uint8_t>(mask, photo, face_unit, contrast).run();
    else
        SpotFinder<uint16_t>(mask, photo, face_unit, contrast).run();
}

void reset_spot_marks(ZGeneralPixelMap& mask)
{
    for (int y = 0; y < mask.height; ++y) {
        if (mask.type == ZGeneralPixelMap::Alpha8) {
            uint8_t* row = mask.row(y);
            for (int x = 0; x < mask.width; ++x)
                if (row[x] & 0x80)
                    row[x] = 127;
        } else if (mask.type == ZGeneralPixelMap::Alpha16) {
            uint16_t* row = reinterpret_cast<uint16_t*>(mask.row(y));
            for (int x = 0; x < mask.width; ++x)
                if (row[x] >= 32768)
                    row[x] = 32767;
        }
    }
}
