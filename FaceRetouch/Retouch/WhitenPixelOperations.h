/*
 * Measures the brightness and colour of eyes and teeth and whitens them, one pixel per
 * process_pixel call. The measuring operations leave the image alone and write to a record the
 * caller holds; the whitening ones rewrite blue, green and red in place. On the teeth path both
 * operations reach one WhitePoint through the address in scan.extra, so the search has to finish
 * before WhitenPixelOperation reads it. The eye path takes its white level, tints and iris from
 * fields set before the scan. Each whitening step first desaturates a pixel, then blends in a tint
 * chosen by its distance from the centroid.
 */
#pragma once

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"
#include "FaceRetouch/Retouch/EyePixelOperations.h"
#include "FaceRetouch/Retouch/PixelOperation.h"

// Members of the pixel operation family that whiten the whites of the eyes and the
// teeth: two measure (the eye-whitening sums and the teeth's white point), two change
// pixels (desaturation and a radial tint). T is the BGRA channel type.

// The brightest small window found so far: its mean blue, green and red and their sum.
struct WhitePoint {
    int32_t blue = 0;
    int32_t green = 0;
    int32_t red = 0;
    int32_t sum = 0;
};

// Adds one pixel's share to an eye-whitening record: iris disc, iris ring or sclera.
template <typename T>
class CalcWhitenDataPixelOperation : public PixelOperation<T, 0, 0>
{
public:
    CalcWhitenDataPixelOperation() : PixelOperation<T, 0, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        // Pixels below 0.3 of the weight stay out of the sums. No lock guards the sums, so two
        // threads must not feed one record.
        if (weight < 0.3 || iris == nullptr || record == nullptr)
            return;
        const int dx = static_cast<int>(x - iris->centre_x), dy = static_cast<int>(y - iris->centre_y);
        const double r2 = eye_operation_detail::unit_radius_sq(*iris, dx, dy);
        const T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const int64_t c[3] = {p[0], p[1], p[2]};
        const int64_t mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
        constexpr int64_t max = channel_max<T>();
        B3EyeWhitenRecord& rec = *record;
        if (r2 < 0.81) {
            int64_t n;
            if constexpr (sizeof(T) == 1) {
                // The weight runs from 1 to 5 and falls for very dark and very light pixels: mn =
                // 200 with mx = 220 gives 55 / 31 + 1 = 2, a mid-tone 127 / 31 + 1 = 5.
                n = std::min(std::min<int64_t>(127, 255 - mn), std::min<int64_t>(127, 3 * mx)) / 31 + 1;
                rec.disc_level += mx * n;
            } else {
                n = std::min(std::min<int64_t>(32767, 65535 - mn), std::min<int64_t>(32767, 3 * mx)) / 8191 + 1;
                // Dividing by 257 puts 16-bit levels on the 8-bit scale, as 65535 / 257 = 255.
                rec.disc_level += (n * mx) / 257;
            }
            rec.disc_weight += n;
            if (r2 > iris->inner_ratio_sq) {
                // Saturated, bright pixels dominate the ring's colour: mx = 200 and mn = 100 give
                // 78 + 1 = 79, a grey pixel only 1. The added 1 keeps the weight from being zero.
                const int64_t w = (mx - mn) * mx / max + 1;
                for (int k = 0; k < 3; ++k)
                    rec.iris_colour[k] += c[k] * w;
                rec.iris_weight += w;
            }
        } else {
            constexpr int64_t d = sizeof(T) == 1 ? 765 : 67042305;
            rec.sclera_level += mx;
            const int64_t q = mx * mx / max;
            // Grows with about the fourth power of brightness, so highlights steer the sclera
            // colour: in 8 bits mx = 255 weighs 86, mx = 128 only 6.
            const int64_t w = q * q / d + 1;
            for (int k = 0; k < 3; ++k)
                rec.sclera_colour[k] += c[k] * w;
            rec.sclera_weight += w;
            rec.sclera_sq_sum += mx * mx;
            rec.sclera_count += 1;
        }
    }

    const B3EllipseRegion* iris = nullptr;
    B3EyeWhitenRecord* record = nullptr;
};

// Keeps the brightest small window of the band in the WhitePoint handed in `extra`.
template <typename T>
class FindWhitePointPixelOperation : public PixelOperation<T, 0, 0>
{
public:
    FindWhitePointPixelOperation() : PixelOperation<T, 0, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        // The scan carries the address of the caller's WhitePoint, which must stay alive for the
        // whole scan; 0 turns the operation off.
        auto* record = reinterpret_cast<WhitePoint*>(static_cast<uintptr_t>(scan.extra));
        if (weight < 0.3 || record == nullptr)
            return;
        // The window reaches an eighth of the half height to each side: 40 gives r = 5, an 11 x 11
        // window. Clipping to the scan box makes it smaller at the edges.
        const int r = std::max(1, scan.half_height / 8);
        const int x0 = std::max(scan.box_left, x - r), x1 = std::min(scan.box_right - 1, x + r);
        const int y0 = std::max(scan.box_top, y - r), y1 = std::min(scan.box_bottom - 1, y + r);
        // An empty window would leave n at 0 and make the means below divide by zero.
        if (x1 < x0 || y1 < y0)
            return;
        int64_t sum[3] = {0, 0, 0};
        int64_t n = 0;
        for (int yy = y0; yy <= y1; ++yy) {
            const T* p = eye_operation_detail::channels_at<T>(image, x0, yy);
            for (int xx = x0; xx <= x1; ++xx, p += 4) {
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                ++n;
            }
        }
        const int32_t b = static_cast<int32_t>(sum[0] / n), g = static_cast<int32_t>(sum[1] / n),
                      red = static_cast<int32_t>(sum[2] / n);
        const int32_t s = b + g + red;
        // The first of equally bright windows stays. A record that is not reset also keeps its
        // best from an earlier scan.
        if (s > record->sum)
            *record = WhitePoint{b, g, red, s};
    }
};

namespace whiten_operation_detail {

// Every colour channel moves towards the largest by D.
template <typename T>
void desaturate(T* p, double d)
{
    // Taken before the loop overwrites anything, so all three channels share one target. With d =
    // 0.5, (100, 150, 200) becomes (150, 175, 200); d above 1 would overshoot, so both callers cap
    // it.
    const T mx = std::max({p[0], p[1], p[2]});
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<T>(p[k] * (1 - d) + mx * d);
}

// Squared distance from the centroid over the squared half width; no tint (a value
// above 1) for a width below 2.
inline double radial_position(int cx, int cy, int x, int y, int full_width)
{
    const int64_t h = full_width / 2;
    if (h <= 0)
        return 2.0;
    const int64_t ddx = cx - x, ddy = cy - y;
    return static_cast<double>(ddy * ddy + ddx * ddx) / static_cast<double>(h * h);
}

}  // namespace whiten_operation_detail

// Desaturates the white of the eye and tints it with a radial colour ramp; the iris is
// left out. Answers weight mode 1: the weight is the signed position across the band.
template <typename T>
class WhitenEyePixelOperation : public PixelOperation<T, 3, 0>
{
public:
    WhitenEyePixelOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    int weight_mode() const override { return 1; }
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double along_weight,
                       const PixelScan& scan) override
    {
        constexpr double max = channel_max<T>();
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const double d = std::max(0, 3 * white_level - p[0] - p[1] - p[2]);
        double o = centre_tint, m = edge_tint;
        double k;
        if (iris != nullptr) {
            const int dx = static_cast<int>(x - iris->centre_x), dy = static_cast<int>(y - iris->centre_y);
            const double r2 = eye_operation_detail::unit_radius_sq(*iris, dx, dy);
            double c;
            // Both sides fade towards the edge of the band, the negative one much later. At 0.8 c
            // is 0.41 and 0.59 of the effect remains; at -0.8 c is 0.03 and 0.97 remains. The
            // positive side also dims both tints, here to 0.83.
            if (weight >= 0) {
                c = pixel_operation_detail::pow4(weight);
                const double dim = 1 - c * c;
                o *= dim;
                m *= dim;
            } else {
                const double w4 = pixel_operation_detail::pow4(weight);
                c = w4 * w4 * w4 * w4;
            }
            k = (1 - c) * along_weight;
            if (!(r2 >= 1))
                return;
            // Just outside the iris the effect ramps up instead of starting at a hard line: r2 =
            // 1.15 keeps about half, and 1.3 would give 0.99.
            if (r2 < 1.3)
                k = k * (r2 - 1) * 3.3;
        } else {
            k = weight;
        }
        // The darker a pixel is than the white level, the less it is whitened. With param_b = 0.5
        // in 8 bits, a shortfall of 255 gives 1 - 1 / 3.01 = 0.67. The 0.01 keeps the divisor
        // above zero when param_b is 0.
        const double a = 1 - (d / max) / (scan.param_b * 6 + 0.01);
        double b = std::max(0.0, a) * k;
        if (b < 0)
            return;
        const int mask = eye_operation_detail::mask_value<T>(protect_mask, x, y);
        double dd = std::min(1.0, b * gain);
        if (dd != 0) {
            if (protect_mask != nullptr)
                dd = (max - mask) * dd / max;
            whiten_operation_detail::desaturate(p, dd);
        }
        b = b * scan.param_a;
        if (b == 0)
            return;
        if (protect_mask != nullptr)
            b = (max - mask) * b / max;
        const double f_all = whiten_operation_detail::radial_position(scan.centroid_x, scan.centroid_y, x, y, eye_width);
        if (f_all > 1 || tint_table == nullptr)
            return;
        const int* t = tint_table;
        double tint[3];  // red, green, blue
        // The ramp runs over the squared distance, inner to middle colour up to 0.7, then middle
        // to outer. At 0.35 f is 0.5, an even mix; at 0.7 both branches give the middle colour
        // times edge_tint, so there is no jump.
        if (f_all < 0.7) {
            const double f = f_all * 1.4285714285714286, i = 1 - f;
            for (int c = 0; c < 3; ++c)
                tint[c] = t[c] * o * i + t[3 + c] * m * f;
        } else {
            const double f = (f_all - 0.7) / 0.3, i = 1 - f;
            for (int c = 0; c < 3; ++c)
                tint[c] = (t[3 + c] * i + t[6 + c] * f) * m;
        }
        for (int c = 0; c < 3; ++c) {
            // Channel c is blue, green, red; the table is red, green, blue.
            const double tv = std::min(max, tint[2 - c]);
            p[c] = eye_operation_detail::clamp_channel<T>(tv * b + p[c] * (1 - b));
        }
    }

    const B3EllipseRegion* iris = nullptr;
    const ZGeneralPixelMap* protect_mask = nullptr;
    double gain = 0;
    int eye_width = 0;
    int white_level = 0;
    // Scales the inner colour alone; edge_tint scales the middle and outer ones. No depth factor
    // is applied here, so the scale for 16-bit channels must already be in these values or in the
    // table.
    double centre_tint = 0;
    double edge_tint = 0;
    const int* tint_table = nullptr;  // inner, middle, outer colour; red, green, blue each
};

// Desaturates teeth and lips towards the white point handed in `extra` and tints them.
template <typename T>
class WhitenPixelOperation : public PixelOperation<T, 3, 0>
{
public:
    WhitenPixelOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        const auto* r = reinterpret_cast<const WhitePoint*>(static_cast<uintptr_t>(scan.extra));
        if (r == nullptr)
            return;
        constexpr double max = channel_max<T>();
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const double d = std::max<int64_t>(0, static_cast<int64_t>(r->blue) + r->green + r->red - p[0] - p[1] - p[2]);
        const double a = 1 - (d / max) / (scan.param_b * 6 + 0.01);
        double b = std::max(0.0, a) * weight;
        if (b < 0)
            return;
        // Dims the tint to the brightness of the teeth found: red 230 in 8 bits with a gain of 0.5
        // gives 0.902 x 0.99 = 0.89.
        const double g = std::min(1.0, r->red / max * (gain / 10 + 0.94));
        const double dd = std::min(1.0, gain * b);
        if (dd != 0)
            whiten_operation_detail::desaturate(p, dd);
        b = b * scan.param_a;
        if (b == 0)
            return;
        const double f_all =
            whiten_operation_detail::radial_position(scan.centroid_x, scan.centroid_y, x, y, mouth_width);
        if (f_all > 1 || tint_table == nullptr)
            return;
        const int* t = tint_table;
        int colour[3];  // red, green, blue
        if (f_all < 0.7) {
            const double f = f_all / 0.7, i = 1 - f;
            colour[0] = static_cast<int>(t[3] * f + t[0] * i);
            colour[1] = static_cast<int>(t[1] * i + t[4] * f);
            colour[2] = static_cast<int>(t[2] * i + t[5] * f);
        } else {
            const double f = (f_all - 0.7) / 0.3, i = 1 - f;
            for (int c = 0; c < 3; ++c)
                colour[c] = static_cast<int>(t[3 + c] * i + t[6 + c] * f);
        }
        for (int c = 0; c < 3; ++c) {
            // The table is in 8-bit units, so a 16-bit channel needs the factor 257: 200 becomes
            // 51400.
            const double scale = sizeof(T) == 1 ? 1.0 : 257.0;
            const int tv = static_cast<int>(colour[2 - c] * scale * g);
            p[c] = eye_operation_detail::clamp_channel<T>(tv * b + p[c] * (1 - b));
        }
    }

    // Used twice: it scales the desaturation and, through gain / 10 + 0.94, raises the tint's
    // brightness.
    double gain = 0;
    int mouth_width = 0;
    const int* tint_table = nullptr;
};
