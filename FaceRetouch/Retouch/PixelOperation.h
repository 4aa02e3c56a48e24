#pragma once

#include "Utility/Core/ZRandom.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The per-pixel operations that retouch the eyes, brows and mouth: a member's
// process_pixel changes (or measures) one pixel, and the family's apply loop walks the
// band of the image between two point outlines (an upper and a lower eyelid, the outer
// and inner contour of a lip), tells every pixel where it lies in the band and feathers
// the changed channels back into the unchanged pixel near the band's edges.

// Distance in pixels over which edge feathering fades an effect in. Process-wide, 1.0
// at start; the engine's pass preparation sets it while no pass runs, apply only reads it.
extern double feather_width;

// An outline index that stands for a missing feature (-1 as unsigned).
constexpr uint32_t kMissingOutlinePoint = 0xFFFFFFFFu;
// The loop keeps each curve in a fixed array of this many points.
constexpr int kMaxOutlinePoints = 20;

// One band of the face: two lists of indices into a point array (first curve, second
// curve), each read for `count` entries.
struct PixelOutline {
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;

    bool is_missing() const { return first.empty() || first[0] == kMissingOutlinePoint; }
};

// What apply computes once per call and hands to every process_pixel: the outline's
// centroid and half height, the caller's pass-through values and the clipped extent of
// the scan (right and bottom exclusive).
struct PixelScan {
    int centroid_x = 0;
    int centroid_y = 0;
    int half_height = 1;
    uint64_t extra = 0;
    double param_a = 0;
    double param_b = 0;
    int box_left = 0;
    int box_right = 0;
    int box_top = 0;
    int box_bottom = 0;
};

class PixelOperationBase
{
public:
    // `pixel_bytes`: the bytes per pixel of the maps the member works on; apply leaves
    // any other map alone.
    explicit PixelOperationBase(int pixel_bytes) : pixel_bytes(pixel_bytes) {}
    virtual ~PixelOperationBase() = default;

    // Runs the member over the band of `outline` inside the clip rectangle (left, top,
    // right, bottom; right and bottom exclusive, either pair may come reversed; clipped
    // to the image). `count` indices are used from each list (1..20; any other count does
    // nothing). `extra`, `param_a` and `param_b` reach every process_pixel unchanged.
    // `subdivisions` 0 visits every pixel; otherwise about that many columns and rows.
    virtual void apply(ZGeneralPixelMap& image, int left, int top, int right, int bottom,
                       const std::vector<ZDoublePoint>& points, const PixelOutline& outline, int count,
                       uint64_t extra, double param_a, double param_b, int subdivisions) = 0;
    // True: a horizontal scan processes the whole clip range across the band.
    virtual bool uses_full_span() const { return false; }
    // The cross-band weight handed to process_pixel: 1 the signed position across the
    // band (-1 .. 1), 2 (1 - u^4) times the along weight, anything else 0.
    virtual int weight_mode() const { return 2; }
    virtual void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double along_weight,
                               const PixelScan& scan) = 0;

protected:
    int pixel_bytes;
};

namespace pixel_operation_detail {

inline uint8_t* pixel_at(ZGeneralPixelMap& image, int x, int y)
{
    return image.data + static_cast<ptrdiff_t>(y) * image.stride + static_cast<ptrdiff_t>(x) * image.bytes_per_pixel;
}

inline const uint8_t* pixel_at(const ZGeneralPixelMap& image, int x, int y)
{
    return image.data + static_cast<ptrdiff_t>(y) * image.stride + static_cast<ptrdiff_t>(x) * image.bytes_per_pixel;
}

inline double pow4(double v)
{
    const double s = v * v;
    return s * s;
}

// A point coordinate rounded down; false for coordinates that are not numbers or that
// lie so far out that the loop's integer arithmetic could overflow. Rounding down (not
// toward zero), like every division of the loop, keeps its results the same when the
// points and the image are moved by whole pixels: the engine hands the loop points
// relative to the corner of the part of the photograph a render covers, and a point
// above or left of that corner must land where it lands in a render of all of it.
inline bool floor_coordinate(double v, int& out)
{
    if (!(std::fabs(v) < 1073741824.0))
        return false;
    out = static_cast<int>(std::floor(v));
    return true;
}

// a / b rounded down (b > 0).
inline int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace pixel_operation_detail

// The apply loop. T is the channel type of the feathered channels, N their number (0:
// no feathering) and C the index of the first, at byte offset C x sizeof(T) of the pixel;
// so the 16-bit value of the HSV pixel with a 16-bit value (bytes 2-3) is channel 1 of
// unsigned short.
template <typename T, int N, int C>
class PixelOperation : public PixelOperationBase
{
public:
    using PixelOperationBase::PixelOperationBase;

    void apply(ZGeneralPixelMap& image, int left, int top, int right, int bottom,
               const std::vector<ZDoublePoint>& points, const PixelOutline& outline, int count, uint64_t extra,
               double param_a, double param_b, int subdivisions) override;
};

template <typename T, int N, int C>
void PixelOperation<T, N, C>::apply(ZGeneralPixelMap& image, int left, int top, int right, int bottom,
                                    const std::vector<ZDoublePoint>& points, const PixelOutline& outline,
                                    int count, uint64_t extra, double param_a, double param_b, int subdivisions)
{
    using namespace pixel_operation_detail;
    static_assert(N >= 0 && N <= 4, "at most four feathered channels");
    if (outline.is_missing())
        return;
    // Each curve lives in a fixed array of 20 points.
    if (count < 1 || count > kMaxOutlinePoints)
        return;
    if (outline.first.size() < static_cast<size_t>(count) || outline.second.size() < static_cast<size_t>(count))
        return;
    if (!image.has_pixels() || image.bytes_per_pixel != pixel_bytes ||
        static_cast<int>((C + N) * sizeof(T)) > image.bytes_per_pixel)
        return;

    int ax[kMaxOutlinePoints], ay[kMaxOutlinePoints], bx[kMaxOutlinePoints], by[kMaxOutlinePoints];
    int64_t sum_x = 0, sum_y = 0;
    for (int k = 0; k < count; ++k) {
        const uint32_t ia = outline.first[k], ib = outline.second[k];
        if (ia >= points.size() || ib >= points.size())
            return;
        if (!floor_coordinate(points[ia].x, ax[k]) || !floor_coordinate(points[ia].y, ay[k]) ||
            !floor_coordinate(points[ib].x, bx[k]) || !floor_coordinate(points[ib].y, by[k]))
            return;
        sum_x += static_cast<int64_t>(ax[k]) + bx[k];
        sum_y += static_cast<int64_t>(ay[k]) + by[k];
    }
    PixelScan scan;
    scan.centroid_x = static_cast<int>(floor_div(sum_x, 2 * count));
    scan.centroid_y = static_cast<int>(floor_div(sum_y, 2 * count));
    scan.half_height = std::max(1, (ay[count / 2] - by[count / 2]) / 2);
    scan.extra = extra;
    scan.param_a = param_a;
    scan.param_b = param_b;

    // Main axis from the first curve's ends; both curves run towards larger along
    // coordinates.
    const int64_t end_dx = static_cast<int64_t>(ax[count - 1]) - ax[0];
    const int64_t end_dy = static_cast<int64_t>(ay[count - 1]) - ay[0];
    const bool horizontal = std::llabs(end_dx) > std::llabs(end_dy);
    int as[kMaxOutlinePoints], ac[kMaxOutlinePoints], bs[kMaxOutlinePoints], bc[kMaxOutlinePoints];
    for (int k = 0; k < count; ++k) {
        as[k] = horizontal ? ax[k] : ay[k];
        ac[k] = horizontal ? ay[k] : ax[k];
        bs[k] = horizontal ? bx[k] : by[k];
        bc[k] = horizontal ? by[k] : bx[k];
    }
    if (as[0] > as[count - 1]) {
        std::reverse(as, as + count);
        std::reverse(ac, ac + count);
        std::reverse(bs, bs + count);
        std::reverse(bc, bc + count);
    }
    const int first = as[0], last = as[count - 1];
    const int mid = static_cast<int>(floor_div(int64_t(first) + last, 2));

    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width);
    bottom = std::min(bottom, image.height);

    int step = 1;
    if (subdivisions != 0) {
        const int64_t length_sq = end_dx * end_dx + end_dy * end_dy;
        const int32_t length =
            int_sqrt(static_cast<int32_t>(std::min<int64_t>(length_sq, std::numeric_limits<int32_t>::max())));
        step = std::max(1, length / subdivisions);
    }

    const int along_start = std::max(horizontal ? left : top, first);
    const int along_end = std::min(horizontal ? right : bottom, last);
    const int across_start = horizontal ? top : left;
    const int across_end = horizontal ? bottom : right;
    if (horizontal) {
        scan.box_left = along_start;
        scan.box_right = along_end;
        scan.box_top = top;
        scan.box_bottom = bottom;
    } else {
        scan.box_left = left;
        scan.box_right = right;
        scan.box_top = along_start;
        scan.box_bottom = along_end;
    }
    const double feather = feather_width;
    const double span = static_cast<double>(last) - first;

    int i = 0, j = 0;
    for (int s = along_start; s < along_end; s += step) {
        while (i < count - 2 && s > as[i + 1])
            ++i;
        while (j < count - 2 && s > bs[j + 1])
            ++j;
        // count >= 2 here: a single point gives first == last and no column.
        const double ta = (s - as[i]) / (as[i + 1] + 0.001 - as[i]);
        const double tb = (s - bs[j]) / (bs[j + 1] + 0.001 - bs[j]);
        // Each curve's crossing: its point plus the rounded-down part of the step to the
        // next, so that moving the points by whole pixels moves the band by as much.
        const int ca = ac[i] + static_cast<int>(std::floor((static_cast<double>(ac[i + 1]) - ac[i]) * ta));
        const int cb = bc[j] + static_cast<int>(std::floor((static_cast<double>(bc[j + 1]) - bc[j]) * tb));
        const int lo = std::min(ca, cb), hi = std::max(ca, cb);
        const double along_weight = 1.0 - pow4(2.0 * (s - mid) / span);

        int c0, c1;
        if (horizontal && uses_full_span()) {
            c0 = across_start;
            c1 = across_end;
        } else {
            c0 = std::max(across_start, lo);
            c1 = std::min(across_end, hi);
        }
        const double middle = (lo + hi) * 0.5;
        const double width = static_cast<double>(hi) - lo;
        for (int c = c0; c < c1; c += step) {
            const int x = horizontal ? s : c;
            const int y = horizontal ? c : s;
            double weight = 0.0;
            // A band of zero width at this column gives its pixels weight 0.
            if (hi > lo) {
                const double u = 2.0 * (c - middle) / width;
                const int mode = weight_mode();
                if (mode == 1)
                    weight = u;
                else if (mode == 2)
                    weight = (1.0 - pow4(u)) * along_weight;
            }
            if constexpr (N > 0) {
                T* channels = reinterpret_cast<T*>(pixel_at(image, x, y)) + C;
                T saved[N];
                for (int k = 0; k < N; ++k)
                    saved[k] = channels[k];
                process_pixel(image, x, y, weight, along_weight, scan);
                const int edge = std::min(std::min(s - first, last - s), std::min(c - lo, hi - c));
                // Outside the band (only a full-span scan gets there) the pixel keeps its
                // old value rather than extrapolating the blend.
                const double alpha = std::max(0, edge) / feather;
                if (alpha < 1.0) {
                    for (int k = 0; k < N; ++k)
                        channels[k] = static_cast<T>(channels[k] * alpha + saved[k] * (1.0 - alpha));
                }
            } else {
                process_pixel(image, x, y, weight, along_weight, scan);
            }
        }
    }
}

// Pixel tags of the members: the colour pixel (BGRA8 or BGRA16) and the two HSV pixels
// (hue byte 0, saturation byte 1; the value a byte at 2, or 16 bits at bytes 2-3).
struct Z8_Pixel_tag {
    using channel_type = uint8_t;
    static constexpr int max = 255;
};
struct Z16_Pixel_tag {
    using channel_type = uint16_t;
    static constexpr int max = 65535;
};
struct Z8_PixelHSV_tag {
    using value_type = uint8_t;
    // The value as a channel of value_type (byte offset 2).
    static constexpr int value_channel = 2;
    static constexpr int max = 255;
};
struct Z16_PixelHSV_tag {
    using value_type = uint16_t;
    static constexpr int value_channel = 1;  // bytes 2-3
    static constexpr int max = 65535;
};

template <typename T>
constexpr int channel_max()
{
    return std::numeric_limits<T>::max();
}
