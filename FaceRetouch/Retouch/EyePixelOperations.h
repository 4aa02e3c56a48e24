#pragma once

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Retouch/PixelOperation.h"

// Members of the pixel operation family that change the colour image around the eyes:
// red-eye correction, iris colour, catch-light and contact-lens pictures and the eyebrow
// pencil. T is the channel type of the BGRA map (unsigned char or unsigned short); blue,
// green and red are channels 0, 1 and 2; alpha is never written.

namespace eye_operation_detail {

template <typename T>
T* channels_at(ZGeneralPixelMap& image, int x, int y)
{
    return reinterpret_cast<T*>(pixel_operation_detail::pixel_at(image, x, y));
}

// The protect mask's value at (x, y) as a one-channel map of T, 0 outside it or for a
// map of another depth.
template <typename T>
int mask_value(const ZGeneralPixelMap* mask, int x, int y)
{
    if (mask == nullptr || mask->bytes_per_pixel != static_cast<int>(sizeof(T)) || x < 0 || y < 0 ||
        x >= mask->width || y >= mask->height)
        return 0;
    return *reinterpret_cast<const T*>(pixel_operation_detail::pixel_at(*mask, x, y));
}

// Unit-circle coordinates of the integer offset (dx, dy) in the region's axis frame.
inline double unit_radius_sq(const B3EllipseRegion& r, double dx, double dy)
{
    const double u = (r.axis2_y * dx - r.axis2_x * dy) / r.det;
    const double v = (r.axis1_x * dy - r.axis1_y * dx) / r.det;
    return u * u + v * v;
}

template <typename T>
T clamp_channel(double v)
{
    if (!(v > 0))
        return 0;
    return static_cast<T>(std::min<double>(v, channel_max<T>()));
}

}  // namespace eye_operation_detail

// Pulls the pupil towards a neutral grey at 80 % of its darkest channel.
template <typename T>
class CorrectRedPixelOperation : public PixelOperation<T, 3, 0>
{
public:
    CorrectRedPixelOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        if (iris == nullptr)
            return;
        const int dx = static_cast<int>(x - iris->centre_x), dy = static_cast<int>(y - iris->centre_y);
        const double e = eye_operation_detail::unit_radius_sq(*iris, dx, dy) * 0.5 / iris->inner_ratio_sq;
        if (!(e < 1))
            return;
        const double w = (1 - e * e) * weight;
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const int l = (8 * std::min({p[0], p[1], p[2]})) / 10;
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<T>(p[k] * (1 - w) + l * w);
    }

    const B3EllipseRegion* iris = nullptr;
};

// Moves the iris ring towards a target colour at the pixel's own value.
template <typename Tag>
class IrisColorOperation : public PixelOperation<typename Tag::channel_type, 3, 0>
{
public:
    using T = typename Tag::channel_type;
    IrisColorOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}

    // Iris, strength and the target colour from the user's colour choice: `position` in
    // [0, 1] runs from blue through violet, reds and amber to green; `saturation` in
    // [0, 1] adds to the position's base saturation.
    void set_colour(const B3EllipseRegion* region, double position, double saturation, double strength_value)
    {
        iris = region;
        strength = strength_value;
        const double p = position;
        double e, h;
        if (p < 0.25) {
            e = p * 4 * 0.2;
            h = p * 4 * 0.33333 + 0.66667;
        } else if (p < 0.75) {
            const double f = (p - 0.25) * 4;
            e = (f > 1 ? 2 - f : f) * 0.3 + 0.2;
            h = (p - 0.25) * 2 * 0.15;
        } else {
            e = 0.2;
            h = (p - 0.75) * 4 * 0.1833 + 0.15;
        }
        const double s = e + 0.5 * saturation;
        if (h >= 1)
            h -= 1;
        const double f = 6 * h;
        const double fi = std::floor(f);
        const double r = f - fi;
        double red = 0, green = 0, blue = 0;
        switch (fi >= 0 && fi < 6 ? static_cast<int>(fi) : -1) {
        case 0: red = 1; green = 1 - (1 - r) * s; blue = 1 - s; break;
        case 1: red = 1 - r * s; green = 1; blue = 1 - s; break;
        case 2: red = 1 - s; green = 1; blue = 1 - (1 - r) * s; break;
        case 3: red = 1 - s; green = 1 - r * s; blue = 1; break;
        case 4: red = 1 - (1 - r) * s; green = 1 - s; blue = 1; break;
        case 5: red = 1; green = 1 - s; blue = 1 - r * s; break;
        default: break;
        }
        const double mx = Tag::max;
        target[0] = eye_operation_detail::clamp_channel<T>(std::ceil(blue * mx - 0.5));
        target[1] = eye_operation_detail::clamp_channel<T>(std::ceil(green * mx - 0.5));
        target[2] = eye_operation_detail::clamp_channel<T>(std::ceil(red * mx - 0.5));
    }

    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        if (iris == nullptr)
            return;
        double e = iris->ring_weight(x, y) * strength * weight;
        if (protect_mask != nullptr)
            e = (Tag::max - eye_operation_detail::mask_value<T>(protect_mask, x, y)) * e / Tag::max;
        if (!(e > 0))
            return;
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const uint32_t m = std::max({p[0], p[1], p[2]});
        for (int k = 0; k < 3; ++k) {
            const uint32_t t = static_cast<uint32_t>(target[k]) * m / Tag::max;
            if (e < 1)
                p[k] = eye_operation_detail::clamp_channel<T>(std::ceil((static_cast<double>(t) - p[k]) * e + p[k] - 0.5));
            else
                p[k] = static_cast<T>(t);
        }
    }

    const B3EllipseRegion* iris = nullptr;
    double strength = 0;
    T target[3] = {0, 0, 0};  // blue, green, red at full value
    const ZGeneralPixelMap* protect_mask = nullptr;
};

namespace eye_operation_detail {

// The picture's BGRA8 pixel under image pixel (x, y), or null outside it.
inline const uint8_t* picture_pixel(const ZGeneralPixelMap* picture, int px, int py)
{
    if (picture == nullptr || picture->type != ZGeneralPixelMap::BGRA8 || !picture->has_pixels() || px < 0 ||
        py < 0 || px >= picture->width || py >= picture->height)
        return nullptr;
    return pixel_operation_detail::pixel_at(*picture, px, py);
}

// The strength times the weight, keeping the low bits of the channel width.
template <typename T>
uint32_t picture_strength(int strength, double weight)
{
    const uint32_t k = static_cast<uint32_t>(static_cast<int64_t>(strength * weight));
    return sizeof(T) == 1 ? (k & 0xFFu) : (k & 0xFFFFu);
}

}  // namespace eye_operation_detail

// Adds a catch-light picture, saturating at the channel maximum.
template <typename T>
class CatchLightOperation : public PixelOperation<T, 3, 0>
{
public:
    CatchLightOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        const uint8_t* q = eye_operation_detail::picture_pixel(picture, x - picture_x, y - picture_y);
        if (q == nullptr)
            return;
        const uint32_t k = eye_operation_detail::picture_strength<T>(strength, weight);
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<T>(std::min<uint32_t>(channel_max<T>(), p[c] + ((q[c] * k) >> 8)));
    }

    const ZGeneralPixelMap* picture = nullptr;  // BGRA8
    int picture_x = 0;
    int picture_y = 0;
    int strength = 0;
};

// Blends a contact-lens picture over the pixel by the picture's alpha.
template <typename T>
class ContactLensOperation : public PixelOperation<T, 3, 0>
{
public:
    ContactLensOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        const uint8_t* q = eye_operation_detail::picture_pixel(picture, x - picture_x, y - picture_y);
        if (q == nullptr)
            return;
        const uint32_t k = eye_operation_detail::picture_strength<T>(strength, weight);
        const uint32_t e = (k * q[3]) >> 8;
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        if constexpr (sizeof(T) == 1) {
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<T>((q[c] * e + p[c] * (255 - e)) >> 8);
        } else {
            const uint32_t f = (65535 - e) / 257;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<T>((e * q[c] + f * p[c]) >> 8);
        }
    }

    const ZGeneralPixelMap* picture = nullptr;  // BGRA8 with alpha
    int picture_x = 0;
    int picture_y = 0;
    int strength = 0;
};

// Blends a pencil colour, premultiplied by the opacity, into the brow.
template <typename T>
class EyebrowPencilOperation : public PixelOperation<T, 3, 0>
{
public:
    EyebrowPencilOperation() : PixelOperation<T, 3, 0>(4 * sizeof(T)) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override
    {
        const double q = 1 - (1 - weight) * (1 - weight);
        const int64_t e = 256 - static_cast<int64_t>(opacity * q);
        T* p = eye_operation_detail::channels_at<T>(image, x, y);
        const int terms[3] = {blue_term, green_term, red_term};
        for (int c = 0; c < 3; ++c) {
            const int64_t v = (p[c] * e + static_cast<int64_t>(terms[c] * q)) >> 8;
            p[c] = static_cast<T>(std::clamp<int64_t>(v, 0, channel_max<T>()));
        }
    }

    int red_term = 0;
    int green_term = 0;
    int blue_term = 0;
    int opacity = 0;  // opacity x 256
};
