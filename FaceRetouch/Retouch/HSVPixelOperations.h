#pragma once

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Retouch/PixelOperation.h"

// Members of the pixel operation family that work on the HSV working image: hue turn,
// saturation scale, value curve, value sharpening against a blurred copy and the iris
// brightening. Tag is Z8_PixelHSV_tag (value in byte 2) or Z16_PixelHSV_tag (16-bit value
// in bytes 2-3); the formulas are the same, with the value maximum M handed in `extra`.

namespace hsv_operation_detail {

template <typename Tag>
typename Tag::value_type& value_of(ZGeneralPixelMap& image, int x, int y)
{
    return reinterpret_cast<typename Tag::value_type*>(pixel_operation_detail::pixel_at(image, x, y))
        [Tag::value_channel];
}

// 0 below 0, else min(M, v), truncated.
template <typename V>
V clamp_value(double v, double m)
{
    if (v < 0)
        return 0;
    return static_cast<V>(std::min(m, v));
}

// Byte 0 of the reference map's pixel as the form's value type, or false when the
// reference pixel lies outside it (or the map is not a one-channel map of that type).
template <typename V>
bool read_reference(const ZGeneralPixelMap* reference, int x, int y, V& out)
{
    if (reference == nullptr || !reference->has_pixels() || reference->bytes_per_pixel != static_cast<int>(sizeof(V)))
        return false;
    if (x < 0 || y < 0 || x >= reference->width || y >= reference->height)
        return false;
    out = *reinterpret_cast<const V*>(pixel_operation_detail::pixel_at(*reference, x, y));
    return true;
}

}  // namespace hsv_operation_detail

// Turns the hue by up to param_b steps of the 252-step circle, less for greys.
template <typename Tag>
class HueOperation : public PixelOperation<uint8_t, 1, 0>
{
public:
    HueOperation() : PixelOperation(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        uint8_t* p = pixel_operation_detail::pixel_at(image, x, y);
        const double q = 0.0078125 * p[1];
        const double k = (q < 1 ? weight * q : weight) * scan.param_b;
        // A negative left side keeps a negative remainder, as signed division does.
        p[0] = static_cast<uint8_t>((p[0] + 252 + static_cast<int>(k)) % 252);
    }
};

// Scales the saturation by param_a at full weight.
template <typename Tag>
class SaturationOperation : public PixelOperation<uint8_t, 1, 1>
{
public:
    SaturationOperation() : PixelOperation(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        uint8_t* p = pixel_operation_detail::pixel_at(image, x, y);
        const double s = p[1];
        const double v = s * scan.param_a * weight + (1.0 - weight) * s;
        p[1] = v < 0 ? 0 : (v > 255 ? 255 : static_cast<uint8_t>(v));
    }
};

// A power curve of exponent param_a through mid-grey, lowered by param_b half ranges.
template <typename Tag>
class ValueOperation : public PixelOperation<typename Tag::value_type, 1, Tag::value_channel>
{
public:
    using V = typename Tag::value_type;
    ValueOperation() : PixelOperation<V, 1, Tag::value_channel>(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        V& value = hsv_operation_detail::value_of<Tag>(image, x, y);
        const double m = static_cast<double>(scan.extra);
        const double h = m * 0.5;
        const double a = scan.param_a, b = scan.param_b;
        const double v = value;
        const double out = (std::pow(v / h, a) / (0.4 * a + 0.6) - b) * h * weight + (1.0 - weight) * v;
        value = hsv_operation_detail::clamp_value<V>(out, m);
    }
};

// Radial unsharp mask of the value against a blurred copy, strongest at the centre.
template <typename Tag>
class SharpenOperation : public PixelOperation<typename Tag::value_type, 1, Tag::value_channel>
{
public:
    using V = typename Tag::value_type;
    SharpenOperation() : PixelOperation<V, 1, Tag::value_channel>(4) {}
    int weight_mode() const override { return 0; }
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double, double, const PixelScan& scan) override
    {
        V ref;
        if (!hsv_operation_detail::read_reference<V>(reference, x - reference_x, y - reference_y, ref))
            return;
        V& value = hsv_operation_detail::value_of<Tag>(image, x, y);
        const int32_t ddx = x - centre_x, ddy = y - centre_y;
        const double r = radius_sq / (static_cast<double>(ddy * ddy + ddx * ddx) + radius_sq);
        const double k = r * scan.param_a;
        const double out = ref * (-k) + (1.0 + k) * value;
        value = hsv_operation_detail::clamp_value<V>(out, static_cast<double>(scan.extra));
    }

    // Blurred copy of the value channel: a one-channel map of the form's value type.
    const ZGeneralPixelMap* reference = nullptr;
    int reference_x = 0;
    int reference_y = 0;
    int centre_x = 0;
    int centre_y = 0;
    double radius_sq = 0;
};

// Unsharp mask of the value weighted by the square of the cross-band weight.
template <typename Tag>
class SharpenOperation2 : public PixelOperation<typename Tag::value_type, 1, Tag::value_channel>
{
public:
    using V = typename Tag::value_type;
    SharpenOperation2() : PixelOperation<V, 1, Tag::value_channel>(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override
    {
        V ref;
        if (!hsv_operation_detail::read_reference<V>(reference, x - reference_x, y - reference_y, ref))
            return;
        V& value = hsv_operation_detail::value_of<Tag>(image, x, y);
        if (darken_only && value >= ref)
            return;
        const double k = weight * scan.param_a * weight;
        const double v = value;
        value = hsv_operation_detail::clamp_value<V>(v + k * (v - ref), static_cast<double>(scan.extra));
    }

    const ZGeneralPixelMap* reference = nullptr;
    int reference_x = 0;
    int reference_y = 0;

protected:
    bool darken_only = false;
};

// As SharpenOperation2, only where the value is below the blurred value.
template <typename Tag>
class DarkenSharpenOperation2 : public SharpenOperation2<Tag>
{
public:
    DarkenSharpenOperation2() { this->darken_only = true; }
};

// Darkens the pupil and brightens the iris ring of one eye.
template <typename Tag>
class IrisValueOperation : public PixelOperation<typename Tag::value_type, 1, Tag::value_channel>
{
public:
    using V = typename Tag::value_type;
    IrisValueOperation() : PixelOperation<V, 1, Tag::value_channel>(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan& scan) override;

    const B3EllipseRegion* iris = nullptr;
    double pupil_darkening = 0;
    V pupil_level = 0;
    double ring_gain = 1;
    // One-channel map of the form's value type; at maximum the pixel keeps its value.
    const ZGeneralPixelMap* protect_mask = nullptr;
};

template <typename Tag>
void IrisValueOperation<Tag>::process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double,
                                            const PixelScan& scan)
{
    if (iris == nullptr)
        return;
    const B3EllipseRegion& r = *iris;
    V& value = hsv_operation_detail::value_of<Tag>(image, x, y);
    const uint8_t saturation = pixel_operation_detail::pixel_at(image, x, y)[1];
    const double m = static_cast<double>(scan.extra);
    const double f = feather_width;
    const V v0 = value;
    double v = value;

    const double dx = x - r.centre_x, dy = y - r.centre_y;
    const double u = (r.axis2_y * dx - r.axis2_x * dy) / r.det;
    const double w_ = (r.axis1_x * dy - r.axis1_y * dx) / r.det;
    const double r2 = u * u + w_ * w_;
    double p2 = r2;
    if (r.aux_x != 0 || r.aux_y != 0) {
        const double px = dx - r.aux_x, py = dy - r.aux_y;
        const double pu = (r.axis2_y * px - r.axis2_x * py) / r.det;
        const double pv = (r.axis1_x * py - r.axis1_y * px) / r.det;
        p2 = pu * pu + pv * pv;
    }
    const double w = p2 / r.inner_ratio_sq;
    if (w < 1) {
        const double g0 = std::fabs(r.det) * (1 - w) / ((2 * f) * (2 * f));
        const double w8 = pixel_operation_detail::pow4(w * w);
        const double g = (1 - w8) * std::min(g0, 1.0) * weight;
        const double c = std::trunc((1 - (m - v) * pupil_darkening / m * g) * v);
        v = c;
        if (c > pupil_level)
            v = std::trunc((1 - g) * c + pupil_level * g);
    }
    const double t = (r2 - (r.inner_ratio_sq + 1) * 0.5) / (1 - r.inner_ratio_sq);
    if (t * t < 0.25) {
        const double q = (1 - 4 * t * t) * weight;
        const double a = std::max(1 - v / m, saturation / 255.0);
        const double n = std::trunc((1 + q * (ring_gain - 1) * std::min(1.0, 2 * a)) * v);
        v = n < m ? n : m;
    }
    if (protect_mask != nullptr && protect_mask->bytes_per_pixel == static_cast<int>(sizeof(V)) && x >= 0 &&
        y >= 0 && x < protect_mask->width && y < protect_mask->height) {
        const double alpha =
            *reinterpret_cast<const V*>(pixel_operation_detail::pixel_at(*protect_mask, x, y)) /
            static_cast<double>(Tag::max);
        v = std::trunc((1 - alpha) * v + alpha * v0);
    }
    // Values only leave the range through a negative ring gain or pupil level.
    value = hsv_operation_detail::clamp_value<V>(v, m);
}
