#pragma once

#include <vector>

#include "Utility/Geometry/ZDoublePoint.h"

class ZDoubleRect;
class ZQuad;

// A similarity transform: p goes to scale R(angle) p + (x, y), where R(a) turns
// (px, py) into (px cos a - py sin a, px sin a + py cos a).
class ZSimilarity
{
public:
    ZSimilarity() = default;                      // identity
    ZSimilarity(const ZDoublePoint& translation, double angle, double scale)
        : x(translation.x), y(translation.y), angle(angle), scale(scale) {}

    static ZSimilarity translation(const ZDoublePoint& t);
    static ZSimilarity rotation(double angle);
    static ZSimilarity scaling(double factor);
    // Maps rectangle a onto b: angle 0, scale from the heights only, centre onto centre.
    static ZSimilarity from_rects(const ZDoubleRect& a, const ZDoubleRect& b);

    ZDoublePoint map(const ZDoublePoint& p) const;
    void map(const ZDoublePoint& p, ZDoublePoint& out) const { out = map(p); }
    std::vector<ZDoublePoint> map_points(int n, const ZDoublePoint* points) const;
    void map_points_in_place(int n, ZDoublePoint* points) const;
    // The four corners mapped; the result is never empty.
    ZQuad map_quad(const ZQuad& q) const;
    void map_quad_in_place(ZQuad& q) const;
    // The rectangle's corners (top-left, top-right, bottom-right, bottom-left) mapped; never empty.
    ZQuad map_rect(const ZDoubleRect& r) const;

    // Composition: (a * b) applies b first, then a.
    ZSimilarity operator*(const ZSimilarity& b) const;
    ZSimilarity& operator*=(const ZSimilarity& b);
    // Replaces b by this * b.
    void apply_to(ZSimilarity& b) const { b = *this * b; }
    void invert();
    ZSimilarity inverted() const;

    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    double scale = 1.0;
};
