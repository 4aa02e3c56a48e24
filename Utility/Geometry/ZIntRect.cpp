/*
 * Combines, scales, turns, splits and streams integer pixel rectangles whose right and bottom
 * edges are exclusive. Rules shared with double rectangles come from ZRectRules; the code here
 * adds integer rounding and the handling of the empty flag. Inflating and intersecting reset the
 * rectangle when no valid size is left, whereas shifting, mirroring, turning and scaling work on
 * the bare coordinates without looking at the flag.
 */
#include "Utility/Geometry/ZIntRect.h"

#include <algorithm>
#include <utility>

#include "Utility/Geometry/ZRectRules.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

int64_t area(const ZIntRect& r)
{
    // The product is formed in 64 bits, since 100000 x 50000 is already beyond 32.
    return r.empty ? 0 : int64_t(r.right - r.left) * (r.bottom - r.top);
}

} // namespace

ZIntRect ZIntRect::bounding(int n, const ZIntPoint* points)
{
    return ZRectRules::bounding<ZIntRect>(n, points);
}

bool ZIntRect::operator==(const ZIntRect& other) const
{
    // Once either flag is set the coordinates no longer count.
    if (empty || other.empty)
        return empty == other.empty;
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

bool ZIntRect::contains(const ZIntRect& other) const { return ZRectRules::contains_rect(*this, other); }
bool ZIntRect::contains(const ZIntPoint& p) const { return ZRectRules::contains(*this, p); }
bool ZIntRect::intersects(const ZIntRect& other) const { return ZRectRules::intersects(*this, other); }

ZIntVector ZIntRect::inq_corners() const
{
    const int32_t c[8] = {left, top, right, top, right, bottom, left, bottom};
    return ZIntVector(8, c);
}

void ZIntRect::set_empty()
{
    *this = ZIntRect();
}

void ZIntRect::inflate(int32_t n)
{
    inflate(ZIntPoint(n, n));
}

void ZIntRect::inflate(const ZIntPoint& d)
{
    if (empty)
        return;
    left -= d.x;
    right += d.x;
    top -= d.y;
    bottom += d.y;
    // A width or height of exactly 0 is kept with the flag clear; is_empty() still reports it.
    if (right - left < 0 || bottom - top < 0)
        set_empty();
}

void ZIntRect::intersect(const ZIntRect& other)
{
    if (other.empty) {
        set_empty();
        return;
    }
    if (empty)
        return;
    ZRectRules::clamp_edges(*this, other);
    if (right - left <= 0 || bottom - top <= 0)
        set_empty();
}

ZIntRect ZIntRect::intersection(const ZIntRect& other) const
{
    return ZRectRules::edited_copy(*this, &ZIntRect::intersect, other);
}

void ZIntRect::unite(const ZIntRect& other) { ZRectRules::unite(*this, other); }

ZIntRect ZIntRect::united(const ZIntRect& other) const
{
    return ZRectRules::edited_copy(*this, &ZIntRect::unite, other);
}

bool ZIntRect::unite_if_exact(const ZIntRect& other)
{
    const ZIntRect u = united(other);
    const ZIntRect overlap = intersection(other);
    // The overlap is counted in both areas, so it is taken off once; the sum matches the bounding
    // rectangle only if no gap is left. (0, 0, 2, 2) and (2, 0, 5, 2) give 4 + 6 = 10, equal to 5
    // x 2. With the second at (3, 0, 5, 2) it is 8 against 10, and this rectangle stays as it was.
    if (area(*this) + area(other) - area(overlap) != area(u))
        return false;
    *this = u;
    return true;
}

void ZIntRect::extend(const ZIntPoint& p) { ZRectRules::extend(*this, p); }

ZIntRect ZIntRect::extended(const ZIntPoint& p) const
{
    return ZRectRules::edited_copy(*this, &ZIntRect::extend, p);
}

void ZIntRect::translate(const ZIntPoint& d) { ZRectRules::translate(*this, d); }

ZIntRect ZIntRect::translated(const ZIntPoint& d) const
{
    return ZRectRules::edited_copy(*this, &ZIntRect::translate, d);
}

// The count is not masked as it is in ZIntPoint, so n must lie in 0 to 31.
void ZIntRect::shift_down(int n)
{
    left >>= n;
    top >>= n;
    right >>= n;
    bottom >>= n;
}

void ZIntRect::shift_down_outward(int n)
{
    // Adding 2^n - 1 before the shift rounds up, so partly covered cells stay included: with n =
    // 2, a right edge of 9 gives 12 >> 2 = 3, and 8 gives 2. The sum is made in 64 bits so that
    // edges near the 32-bit limit do not overflow.
    const int32_t add = int32_t((int64_t(1) << n) - 1);
    left >>= n;
    top >>= n;
    right = int32_t((int64_t(right) + add) >> n);
    bottom = int32_t((int64_t(bottom) + add) >> n);
}

void ZIntRect::shift_down_within(int n, const ZIntRect& limit)
{
    shift_down_outward(n);
    // Calls clamp_edges() directly, without the flag and size checks that intersect() adds in
    // shift_up_within().
    ZRectRules::clamp_edges(*this, limit);
}

void ZIntRect::shift_up(int n)
{
    left = int32_t(uint32_t(left) << n);
    top = int32_t(uint32_t(top) << n);
    right = int32_t(uint32_t(right) << n);
    bottom = int32_t(uint32_t(bottom) << n);
}

void ZIntRect::shift_up_within(int n, const ZIntRect& limit)
{
    shift_up(n);
    intersect(limit);
}

void ZIntRect::mirror_x(int32_t w)
{
    // The old left is needed after it is overwritten. Exclusive edges need no - 1: with w = 10, 2
    // to 5 becomes 5 to 8.
    const int32_t l = left;
    left = w - right;
    right = w - l;
}

void ZIntRect::mirror_y(int32_t h)
{
    const int32_t t = top;
    top = h - bottom;
    bottom = h - t;
}

void ZIntRect::normalise() { ZRectRules::normalise(*this); }

// Follows the same turns as ZDoublePoint::rotate_in_frame(), choosing the edges so that left <=
// right and top <= bottom are kept. In a 10 x 6 map, turn 1 takes (2, 1, 5, 3) to (1, 5, 3, 8).
void ZIntRect::rotate(int turn, int32_t w, int32_t h)
{
    const int32_t l = left, t = top, r = right, b = bottom;
    switch (turn) {
    case 1: left = t; top = w - r; right = b; bottom = w - l; break;
    case 2: left = w - r; top = h - b; right = w - l; bottom = h - t; break;
    case 3: left = h - b; top = l; right = h - t; bottom = r; break;
    default: break;
    }
}

// Truncation differs from shift_down() below zero: -3 times 0.5 gives -1, while a shift by 1 gives
// -2.
void ZIntRect::scale(double f)
{
    left = truncate_to_int32(left * f);
    top = truncate_to_int32(top * f);
    right = truncate_to_int32(right * f);
    bottom = truncate_to_int32(bottom * f);
}

// Neither this rectangle nor o may be an element of results, because the slots are written while
// both are still being read.
void ZIntRect::subtract(const ZIntRect& o, ZIntRect results[4]) const
{
    for (int i = 1; i < 4; ++i)
        results[i] = ZIntRect();
    // The bands below rely on a real overlap; an o wholly to the right would stretch the left band
    // past this rectangle's own edge. Without overlap the whole rectangle goes to the first slot.
    if (o.empty || empty || right == left || bottom == top || o.right == o.left || o.bottom == o.top
        || !(left < o.right && o.left < right && top < o.bottom && o.top < bottom)) {
        results[0] = *this;
        return;
    }
    // Top and bottom bands take the full width, and the side bands only the rows shared with o, so
    // no corner is covered twice. (0, 0, 10, 10) minus (3, 4, 6, 7) gives areas 40, 9, 12 and 30,
    // together 91 = 100 - 9.
    results[0] = top >= o.top ? ZIntRect() : ZIntRect(left, top, right, std::min(bottom, o.top));
    results[1] = left >= o.left ? ZIntRect()
                                : ZIntRect(left, std::max(top, o.top), o.left, std::min(bottom, o.bottom));
    results[2] = o.right >= right ? ZIntRect()
                                  : ZIntRect(o.right, std::max(top, o.top), right, std::min(bottom, o.bottom));
    results[3] = o.bottom >= bottom ? ZIntRect() : ZIntRect(left, o.bottom, right, bottom);
}

void ZIntRect::write(ZWStream& s) const
{
    s.write_int32(left);
    s.write_int32(top);
    s.write_int32(right);
    s.write_int32(bottom);
}

bool ZIntRect::read(ZRStream& s)
{
    // The order must match write(). An empty rectangle written as four zeros comes back with the
    // flag clear, but is_empty() still holds through its zero width.
    s.read_int32(left);
    s.read_int32(top);
    s.read_int32(right);
    s.read_int32(bottom);
    empty = false;
    return true;
}
