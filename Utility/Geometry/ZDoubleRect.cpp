#include "Utility/Geometry/ZDoubleRect.h"

#include <algorithm>
#include <utility>

ZDoubleRect::ZDoubleRect(const ZDoublePoint& top_left, const ZDoublePoint& bottom_right)
    : empty(false), left(top_left.x), top(top_left.y), right(bottom_right.x), bottom(bottom_right.y)
{
}

ZDoubleRect::ZDoubleRect(const ZDoublePoint& top_left, double width, double height)
    : empty(false), left(top_left.x), top(top_left.y), right(top_left.x + width), bottom(top_left.y + height)
{
}

ZDoubleRect ZDoubleRect::bounding(int n, const ZDoublePoint* points)
{
    ZDoubleRect r;
    for (int i = 0; i < n; ++i)
        r.extend(points[i]);
    return r;
}

bool ZDoubleRect::is_empty() const
{
    return empty || right - left == 0.0 || bottom - top == 0.0;
}

bool ZDoubleRect::contains(const ZDoublePoint& p) const
{
    return !empty && left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
}

bool ZDoubleRect::contains(const ZDoubleRect& other) const
{
    return !empty && !other.empty && contains(other.inq_top_left()) && contains(other.inq_bottom_right());
}

bool ZDoubleRect::intersects(const ZDoubleRect& other) const
{
    return !empty && !other.empty && other.right > left && other.left < right && other.bottom > top
        && other.top < bottom;
}

void ZDoubleRect::extend(const ZDoublePoint& p)
{
    if (empty) {
        *this = ZDoubleRect(p, p);
        return;
    }
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
}

ZDoubleRect ZDoubleRect::extended(const ZDoublePoint& p) const
{
    ZDoubleRect r(*this);
    r.extend(p);
    return r;
}

void ZDoubleRect::unite(const ZDoubleRect& other)
{
    if (other.empty)
        return;
    if (empty) {
        *this = other;
        return;
    }
    extend(other.inq_top_left());
    extend(other.inq_bottom_right());
}

ZDoubleRect ZDoubleRect::united(const ZDoubleRect& other) const
{
    ZDoubleRect r(*this);
    r.unite(other);
    return r;
}

void ZDoubleRect::intersect(const ZDoubleRect& other)
{
    if (other.empty || empty) {
        set_empty();
        return;
    }
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    if (!(right - left > 0.0 && bottom - top > 0.0))
        set_empty();
}

ZDoubleRect ZDoubleRect::intersection(const ZDoubleRect& other) const
{
    ZDoubleRect r(*this);
    r.intersect(other);
    return r;
}

void ZDoubleRect::inflate(double dx, double dy)
{
    if (empty)
        return;
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
    if (right - left < 0.0 || bottom - top < 0.0)
        set_empty();
}

void ZDoubleRect::scale(double f)
{
    if (empty)
        return;
    const ZDoublePoint c = inq_centre();
    const double hw = (right - left) * f / 2, hh = (bottom - top) * f / 2;
    left = c.x - hw;
    right = c.x + hw;
    top = c.y - hh;
    bottom = c.y + hh;
}

ZDoubleRect ZDoubleRect::scaled(double f) const
{
    ZDoubleRect r(*this);
    r.scale(f);
    return r;
}

void ZDoubleRect::translate(const ZDoublePoint& d)
{
    if (empty)
        return;
    left += d.x;
    right += d.x;
    top += d.y;
    bottom += d.y;
}

ZDoubleRect ZDoubleRect::translated(const ZDoublePoint& d) const
{
    ZDoubleRect r(*this);
    r.translate(d);
    return r;
}

void ZDoubleRect::normalise()
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
}

ZDoubleRect ZDoubleRect::fitted_to_aspect(double r) const
{
    ZDoubleRect out(*this);
    out.empty = false;
    if (r <= 0.0)
        return out;
    double w = right - left, h = bottom - top;
    if (w >= h * r)
        h = w / r;
    else
        w = h * r;
    const ZDoublePoint c = inq_centre();
    out.left = c.x - w / 2;
    out.right = c.x + w / 2;
    out.top = c.y - h / 2;
    out.bottom = c.y + h / 2;
    return out;
}

void ZDoubleRect::set_empty()
{
    *this = ZDoubleRect();
}
