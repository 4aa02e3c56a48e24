/*
 * Builds, combines, resizes and rounds rectangles of double coordinates. Emptiness is a flag of
 * its own, which the resizing methods test before they touch the edges, while is_empty() also
 * counts a side of exactly 0. Rules common to double and integer rectangles come from ZRectRules,
 * and the copying forms hand the in-place method to edited_copy(), so both forms follow one rule.
 * Corners are taken as given, and normalise() is there to put them in order.
 */
#include "Utility/Geometry/ZDoubleRect.h"

#include <algorithm>
#include <utility>

#include <QRectF>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZRectRules.h"

ZDoubleRect::ZDoubleRect(const ZDoublePoint& top_left, const ZDoublePoint& bottom_right)
    : empty(false), left(top_left.x), top(top_left.y), right(bottom_right.x), bottom(bottom_right.y)
{
}

ZDoubleRect::ZDoubleRect(const ZDoublePoint& top_left, double width, double height)
    : empty(false), left(top_left.x), top(top_left.y), right(top_left.x + width), bottom(top_left.y + height)
{
}

// A Qt rectangle with only one side of 0 is not null, so its position is kept and the flag stays
// clear, though is_empty() reports true.
ZDoubleRect::ZDoubleRect(const QRectF& r) : empty(r.isNull())
{
    if (!empty) {
        left = r.x();
        top = r.y();
        right = r.x() + r.width();
        bottom = r.y() + r.height();
    }
}

ZDoubleRect::ZDoubleRect(const QRectF& r, int height) : empty(r.isNull())
{
    if (!empty) {
        left = r.x();
        // The lower edge of the source becomes the top, which keeps top <= bottom: with height
        // 100, y 10 and a Qt height of 20 give top 70 and bottom 90.
        top = height - (r.y() + r.height());
        right = r.x() + r.width();
        bottom = height - r.y();
    }
}

ZDoubleRect::ZDoubleRect(const ZIntRect& r)
    : empty(r.empty), left(r.left), top(r.top), right(r.right), bottom(r.bottom)
{
}

ZIntRect ZDoubleRect::inq_inner_int_rect() const
{
    if (empty)
        return ZIntRect();
    const ZIntPoint a = inq_top_left().inq_ceil();
    const ZIntPoint b = inq_bottom_right().inq_floor();
    // From 0.2 to 3.8 the inner range is 1 to 3. From 1.2 to 1.8 it would be 2 to 1, which holds
    // no integer, so the result is empty.
    if (a.x > b.x || a.y > b.y)
        return ZIntRect();
    return ZIntRect(a, b);
}

ZIntRect ZDoubleRect::inq_outer_int_rect() const
{
    if (empty)
        return ZIntRect();
    return ZIntRect(inq_top_left().inq_floor(), inq_bottom_right().inq_ceil());
}

ZIntRect ZDoubleRect::inq_nearest_int_rect() const
{
    if (empty)
        return ZIntRect();
    // Both corners follow the same rounding rule, so rectangles that share an edge still share it
    // afterwards.
    return ZIntRect(inq_top_left().inq_round(), inq_bottom_right().inq_round());
}

ZDoubleRect ZDoubleRect::bounding(int n, const ZDoublePoint* points)
{
    return ZRectRules::bounding<ZDoubleRect>(n, points);
}

bool ZDoubleRect::is_empty() const
{
    return empty || right - left == 0.0 || bottom - top == 0.0;
}

bool ZDoubleRect::contains(const ZDoublePoint& p) const { return ZRectRules::contains(*this, p); }
bool ZDoubleRect::contains(const ZDoubleRect& other) const { return ZRectRules::contains_rect(*this, other); }
bool ZDoubleRect::intersects(const ZDoubleRect& other) const { return ZRectRules::intersects(*this, other); }

void ZDoubleRect::extend(const ZDoublePoint& p) { ZRectRules::extend(*this, p); }

ZDoubleRect ZDoubleRect::extended(const ZDoublePoint& p) const
{
    return ZRectRules::edited_copy(*this, &ZDoubleRect::extend, p);
}

void ZDoubleRect::unite(const ZDoubleRect& other) { ZRectRules::unite(*this, other); }

ZDoubleRect ZDoubleRect::united(const ZDoubleRect& other) const
{
    return ZRectRules::edited_copy(*this, &ZDoubleRect::unite, other);
}

void ZDoubleRect::intersect(const ZDoubleRect& other)
{
    if (other.empty || empty) {
        set_empty();
        return;
    }
    ZRectRules::clamp_edges(*this, other);
    // Written as a negated test so that a NaN side also ends up empty. A side of 0 counts as no
    // overlap.
    if (!(right - left > 0.0 && bottom - top > 0.0))
        set_empty();
}

ZDoubleRect ZDoubleRect::intersection(const ZDoubleRect& other) const
{
    return ZRectRules::edited_copy(*this, &ZDoubleRect::intersect, other);
}

void ZDoubleRect::inflate(double dx, double dy)
{
    if (empty)
        return;
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
    // A side of exactly 0 survives: with width 4, dx = -2 leaves a line with the flag clear, while
    // dx = -3 gives -2 and empties the rectangle.
    if (right - left < 0.0 || bottom - top < 0.0)
        set_empty();
}

void ZDoubleRect::scale(double f)
{
    if (empty)
        return;
    // The centre must be taken before the edges change. For 2 to 6 and f = 0.5 it is 4, with a
    // half width of 1, giving 3 to 5.
    const ZDoublePoint c = inq_centre();
    const double hw = (right - left) * f / 2, hh = (bottom - top) * f / 2;
    left = c.x - hw;
    right = c.x + hw;
    top = c.y - hh;
    bottom = c.y + hh;
}

ZDoubleRect ZDoubleRect::scaled(double f) const { return ZRectRules::edited_copy(*this, &ZDoubleRect::scale, f); }

void ZDoubleRect::translate(const ZDoublePoint& d) { ZRectRules::translate(*this, d); }

ZDoubleRect ZDoubleRect::translated(const ZDoublePoint& d) const
{
    return ZRectRules::edited_copy(*this, &ZDoubleRect::translate, d);
}

void ZDoubleRect::normalise() { ZRectRules::normalise(*this); }

ZDoubleRect ZDoubleRect::fitted_to_aspect(double r) const
{
    ZDoubleRect out(*this);
    out.empty = false;
    if (r <= 0.0)
        return out;
    double w = right - left, h = bottom - top;
    // The side that is already long enough stays and the other grows, so the old rectangle remains
    // inside: 4 x 4 with r = 2 becomes 8 x 4.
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

// Zeroes the coordinates too, because the defaulted operator== compares them along with the flag.
void ZDoubleRect::set_empty()
{
    *this = ZDoubleRect();
}
