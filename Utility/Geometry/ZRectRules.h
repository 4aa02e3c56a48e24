#pragma once

// Rules shared by the double and the integer rectangles, written once over the rectangle
// type (its public `empty`, `left`, `top`, `right`, `bottom` and its two-corner
// constructor). Included only by ZDoubleRect.cpp and ZIntRect.cpp. What the two types do
// differently with the empty flag (intersecting an empty rectangle, inflating) stays
// in each class.

#include <algorithm>
#include <utility>

namespace ZRectRules {

// Inclusive on every edge; never inside an empty rectangle.
template <typename R, typename P>
bool contains(const R& r, const P& p)
{
    return !r.empty && r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

// Both corners of `inner` inside `outer`; false when either is empty.
template <typename R>
bool contains_rect(const R& outer, const R& inner)
{
    if (outer.empty || inner.empty)
        return false;
    return outer.left <= inner.left && inner.left <= outer.right && outer.left <= inner.right
        && inner.right <= outer.right && outer.top <= inner.top && inner.top <= outer.bottom
        && outer.top <= inner.bottom && inner.bottom <= outer.bottom;
}

// Strict: rectangles that only touch do not intersect.
template <typename R>
bool intersects(const R& a, const R& b)
{
    if (a.empty || b.empty)
        return false;
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Grows to hold p; an empty rectangle becomes the point itself, flag cleared.
template <typename R, typename P>
void extend(R& r, const P& p)
{
    if (r.empty) {
        r = R(p, p);
        return;
    }
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
}

// Grows to hold both corners of `other`; an empty `other` changes nothing and an empty
// rectangle becomes `other`.
template <typename R>
void unite(R& r, const R& other)
{
    if (other.empty)
        return;
    if (r.empty) {
        r = other;
        return;
    }
    r.left = std::min({r.left, other.left, other.right});
    r.right = std::max({r.right, other.left, other.right});
    r.top = std::min({r.top, other.top, other.bottom});
    r.bottom = std::max({r.bottom, other.top, other.bottom});
}

// Each edge moved inward to the limit's where the limit's is tighter (flag untouched).
template <typename R>
void clamp_edges(R& r, const R& limit)
{
    r.left = std::max(r.left, limit.left);
    r.top = std::max(r.top, limit.top);
    r.right = std::min(r.right, limit.right);
    r.bottom = std::min(r.bottom, limit.bottom);
}

// Moves a non-empty rectangle by d.
template <typename R, typename P>
void translate(R& r, const P& d)
{
    if (r.empty)
        return;
    r.left += d.x;
    r.right += d.x;
    r.top += d.y;
    r.bottom += d.y;
}

// Orders left/right and top/bottom, whatever the flag.
template <typename R>
void normalise(R& r)
{
    if (r.right < r.left)
        std::swap(r.left, r.right);
    if (r.bottom < r.top)
        std::swap(r.top, r.bottom);
}

// The smallest rectangle holding n points; empty for n <= 0.
template <typename R, typename P>
R bounding(int n, const P* points)
{
    R r;
    for (int i = 0; i < n; ++i)
        extend(r, points[i]);
    return r;
}

// A copy of r with one of its editing members applied: the inq-style forms.
template <typename R, typename... Params, typename... Args>
R edited_copy(const R& r, void (R::*edit)(Params...), Args&&... args)
{
    R copy(r);
    (copy.*edit)(std::forward<Args>(args)...);
    return copy;
}

} // namespace ZRectRules
