#pragma once

#include "Utility/Geometry/ZDoublePoint.h"

class QRectF;
class ZIntRect;

// A rectangle of double coordinates with an explicit empty state. Right and bottom are
// the far coordinates themselves: a point on them is inside. An empty rectangle has all
// coordinates 0; most operations leave it unchanged.
class ZDoubleRect
{
public:
    ZDoubleRect() = default;
    // From the top-left and bottom-right corners; not empty.
    ZDoubleRect(const ZDoublePoint& top_left, const ZDoublePoint& bottom_right);
    // From the top-left corner, width and height; not empty.
    ZDoubleRect(const ZDoublePoint& top_left, double width, double height);
    // From a Qt rectangle: empty when it is null (width and height both 0), else from its
    // top-left to its bottom-right corner (x + width, y + height).
    explicit ZDoubleRect(const QRectF& r);
    // The same with the vertical axis flipped within `height`: (left, height - bottom) to
    // (right, height - top).
    ZDoubleRect(const QRectF& r, int height);
    // The integer rectangle's flag and corners.
    explicit ZDoubleRect(const ZIntRect& r);
    // The smallest rectangle holding n points; empty when n <= 0.
    static ZDoubleRect bounding(int n, const ZDoublePoint* points);

    double inq_width() const { return right - left; }
    double inq_height() const { return bottom - top; }
    // Flagged empty, or a width or height of exactly 0 (a negative size counts as not empty).
    bool is_empty() const;
    ZDoublePoint inq_centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
    ZDoublePoint inq_top_left() const { return {left, top}; }
    ZDoublePoint inq_top_right() const { return {right, top}; }
    ZDoublePoint inq_bottom_left() const { return {left, bottom}; }
    ZDoublePoint inq_bottom_right() const { return {right, bottom}; }

    // Inclusive on every edge.
    bool contains(const ZDoublePoint& p) const;
    bool contains(const ZDoubleRect& other) const;
    // Strict: rectangles that only touch do not intersect.
    bool intersects(const ZDoubleRect& other) const;

    void extend(const ZDoublePoint& p);
    ZDoubleRect extended(const ZDoublePoint& p) const;
    void unite(const ZDoubleRect& other);
    ZDoubleRect united(const ZDoubleRect& other) const;
    void intersect(const ZDoubleRect& other);
    ZDoubleRect intersection(const ZDoubleRect& other) const;
    // Left and top decrease, right and bottom increase; empty when a side falls below 0.
    void inflate(double dx, double dy);
    void inflate(double d) { inflate(d, d); }
    // Width and height times f about the centre.
    void scale(double f);
    ZDoubleRect scaled(double f) const;
    void translate(const ZDoublePoint& d);
    ZDoubleRect translated(const ZDoublePoint& d) const;
    // Orders left/right and top/bottom; applies to an empty rectangle too.
    void normalise();
    // The smallest rectangle of width-to-height ratio r holding this one, on the same
    // centre; never empty. With r <= 0 the rectangle itself, its flag cleared.
    ZDoubleRect fitted_to_aspect(double r) const;
    void set_empty();

    // Pixel rectangles from this one; each is empty when this one is flagged empty.
    // Inner: from the top-left rounded up to the bottom-right rounded down, empty when
    // those cross (a rectangle of no area when they meet). Outer: from the top-left rounded
    // down to the bottom-right rounded up. Nearest: both corners rounded to the nearest
    // integer, halves going down.
    ZIntRect inq_inner_int_rect() const;
    ZIntRect inq_outer_int_rect() const;
    ZIntRect inq_nearest_int_rect() const;

    bool operator==(const ZDoubleRect&) const = default;

    bool empty = true;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};
