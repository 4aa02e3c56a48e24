#pragma once

// Mouths drawn along known curves, for the lip finder and mouth classifier
// tests: the four lip lines are parabolas between the two corners, the
// landmarks lie on them, and every pixel is skin, lip or mouth opening by
// where it lies against the curves.

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace mouth_test {

using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

// A mouth centred at (cx, cy), corners half_width to either side; the outer
// upper line rises upper above the corner line in the middle, the outer lower
// one sinks lower below it, the inner lines open gap / 2 each way (gap 0:
// closed).
struct Mouth {
    double cx = 100.0, cy = 90.0, half_width = 40.0;
    double upper = 14.0, lower = 16.0, gap = 0.0;

    double u(double x) const { return (x - cx) / half_width; }
    double bulge(double x) const { return std::max(0.0, 1.0 - u(x) * u(x)); }
    double outer_upper(double x) const { return cy - upper * bulge(x); }
    double inner_upper(double x) const { return cy - 0.5 * gap * bulge(x); }
    double inner_lower(double x) const { return cy + 0.5 * gap * bulge(x); }
    double outer_lower(double x) const { return cy + lower * bulge(x); }
    double x_at(double uu) const { return cx + uu * half_width; }

    // 77 points: the mouth's on the curves, the rest spread around the face.
    VPoint2DVec landmarks() const
    {
        VPoint2DVec p(77);
        for (int i = 0; i < 77; ++i)
            p[i] = VPoint2D(cx + 60.0 * std::cos(i * 0.1), cy - 80.0 + 30.0 * std::sin(i * 0.1));
        p[59] = VPoint2D(x_at(-1.0), cy);
        p[65] = VPoint2D(x_at(1.0), cy);
        const std::array<double, 5> outer_u = {-2.0 / 3, -1.0 / 3, 0.0, 1.0 / 3, 2.0 / 3};
        for (int k = 0; k < 5; ++k) {
            const double x = x_at(outer_u[k]);
            p[60 + k] = VPoint2D(x, outer_upper(x));
            p[76 - k] = VPoint2D(x, outer_lower(x));
        }
        const std::array<double, 3> inner_u = {-0.5, 0.0, 0.5};
        for (int k = 0; k < 3; ++k) {
            const double x = x_at(inner_u[k]);
            p[68 - k] = VPoint2D(x, inner_upper(x));
            p[69 + k] = VPoint2D(x, inner_lower(x));
        }
        return p;
    }
};

struct Colours {
    std::array<unsigned char, 3> skin = {205, 160, 135};
    std::array<unsigned char, 3> lip = {170, 70, 80};
    std::array<unsigned char, 3> opening = {40, 20, 25};
};

// rows x cols, three layers (RGB) or one (grey = (76 r + 150 g + 29 b) >> 8),
// with Gaussian noise of the given deviation (seeded, so the same every run)
// as a photograph has.
inline VImage draw(const Mouth& m, int rows, int cols, bool colour, const Colours& c = Colours(), double noise = 0.0)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> grain(0.0, noise > 0.0 ? noise : 1.0);
    auto noisy = [&](double v) {
        return static_cast<unsigned char>(std::clamp(std::lround(v + (noise > 0.0 ? grain(rng) : 0.0)), 0L, 255L));
    };
    VImage image(rows, cols, colour ? 3 : 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double px = x, py = y;
            const bool inside = std::abs(m.u(px)) < 1.0;
            const std::array<unsigned char, 3>* v = &c.skin;
            if (inside && py > m.outer_upper(px) && py < m.outer_lower(px))
                // Closed lips meet along a dark crease one pixel wide.
                v = (py > m.inner_upper(px) && py < m.inner_lower(px)) || (m.gap <= 0.0 && std::abs(py - m.cy) < 0.5)
                        ? &c.opening
                        : &c.lip;
            if (colour) {
                for (int l = 0; l < 3; ++l)
                    *image.inq_ptr(y, x, l) = noisy((*v)[static_cast<std::size_t>(l)]);
            } else {
                *image.inq_ptr(y, x, 0) = noisy((76 * (*v)[0] + 150 * (*v)[1] + 29 * (*v)[2]) >> 8);
            }
        }
    return image;
}

} // namespace mouth_test
