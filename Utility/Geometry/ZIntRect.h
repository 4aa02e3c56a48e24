#pragma once

#include "Utility/Geometry/ZIntPoint.h"

class ZIntVector;
class ZRStream;
class ZWStream;

// A rectangle of pixel corners: columns left .. right - 1 and rows top .. bottom - 1
// (right and bottom exclusive), with an explicit empty flag. `top` is the smaller row
// index. Every operation that makes a rectangle empty also zeroes its coordinates; most
// operations look only at the flag, though is_empty also counts zero width or height.
// Testing a point is inclusive on all four edges; testing two rectangles for overlap is
// strict.
class ZIntRect
{
public:
    ZIntRect() = default;                                             // empty
    constexpr ZIntRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : empty(false), left(left), top(top), right(right), bottom(bottom) {}
    // From the top-left and bottom-right corners (no ordering check).
    constexpr ZIntRect(const ZIntPoint& top_left, const ZIntPoint& bottom_right)
        : ZIntRect(top_left.x, top_left.y, bottom_right.x, bottom_right.y) {}
    constexpr ZIntRect(const ZIntPoint& origin, int32_t width, int32_t height)
        : ZIntRect(origin.x, origin.y, origin.x + width, origin.y + height) {}
    // From an origin and a size (x = width, y = height).
    static constexpr ZIntRect from_origin_and_size(const ZIntPoint& origin, const ZIntPoint& size)
    {
        return ZIntRect(origin, size.x, size.y);
    }
    // Left/top the smallest and right/bottom the largest coordinates of the points
    // (inclusive: the largest, not the largest + 1); empty for n <= 0.
    static ZIntRect bounding(int n, const ZIntPoint* points);

    int32_t inq_width() const { return right - left; }
    int32_t inq_height() const { return bottom - top; }
    bool is_empty() const { return empty || right == left || bottom == top; }
    // Two flagged-empty rectangles are equal; otherwise flags and coordinates must match.
    bool operator==(const ZIntRect& other) const;
    bool contains(const ZIntRect& other) const;
    bool contains(const ZIntPoint& p) const;
    bool intersects(const ZIntRect& other) const;
    ZIntPoint inq_top_left() const { return {left, top}; }
    ZIntPoint inq_top_right() const { return {right, top}; }
    ZIntPoint inq_bottom_left() const { return {left, bottom}; }
    ZIntPoint inq_bottom_right() const { return {right, bottom}; }
    ZIntPoint inq_dimensions() const { return {right - left, bottom - top}; }
    // left, top, right, top, right, bottom, left, bottom (clockwise from top-left).
    ZIntVector inq_corners() const;

    void set_empty();
    // Grows every side by n (shrinks for negative n); empty when width or height goes below 0.
    void inflate(int32_t n);
    void inflate(const ZIntPoint& d);
    void intersect(const ZIntRect& other);
    ZIntRect intersection(const ZIntRect& other) const;
    void unite(const ZIntRect& other);
    ZIntRect united(const ZIntRect& other) const;
    // Becomes the union when the two together form exactly a rectangle; true then.
    bool unite_if_exact(const ZIntRect& other);
    // Grows to hold a point (an empty rectangle becomes that point, flag cleared).
    void extend(const ZIntPoint& p);
    ZIntRect extended(const ZIntPoint& p) const;
    void translate(const ZIntPoint& d);
    ZIntRect translated(const ZIntPoint& d) const;

    // Scaling by powers of two for pyramid levels.
    void shift_down(int n);                                 // all four rounded toward -infinity
    void shift_down_outward(int n);                         // right and bottom rounded up
    void shift_down_within(int n, const ZIntRect& limit);  // outward, then clamped to the limit
    void shift_up(int n);
    void shift_up_within(int n, const ZIntRect& limit);    // shifted up, then intersected

    void mirror_x(int32_t w);
    void mirror_y(int32_t h);
    void normalise();
    // The rectangle of a w x h map through a quarter turn (1, 2 or 3) of the map; other
    // values change nothing.
    void rotate(int turn, int32_t w, int32_t h);
    // Each coordinate times f, truncated toward zero.
    void scale(double f);
    // The parts of this rectangle outside `other`: top, left, right and bottom bands,
    // written to results[0..3]; they never overlap and together cover exactly this minus other.
    void subtract(const ZIntRect& other, ZIntRect results[4]) const;

    // Stream form: left, top, right, bottom as 32-bit integers (the flag is not written).
    void write(ZWStream& s) const;
    // Reads the four coordinates and clears the flag; always returns true (the stream's
    // failure state is the caller's to check).
    bool read(ZRStream& s);

    bool empty = true;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
