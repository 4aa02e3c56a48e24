#pragma once

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoubleRect.h"

class ZIntRect;
class ZMatrix33;
class ZVector;

// A quadrilateral of four corners with an explicit empty state. From a rectangle the
// corners are top-left, top-right, bottom-right, bottom-left.
class ZQuad
{
public:
    ZQuad() = default;
    ZQuad(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2, const ZDoublePoint& c3);
    explicit ZQuad(const ZDoubleRect& r);     // the empty flag is copied
    explicit ZQuad(const ZIntRect& r);        // coordinates as they are; the empty flag is copied

    // The four corners through a transform; an empty quad gives an empty quad.
    ZQuad transformed(const ZMatrix33& m) const;
    // The corners of a rectangle through a transform; an empty rectangle gives an empty quad.
    static ZQuad from_transformed_rect(const ZDoubleRect& r, const ZMatrix33& m);

    // Bounding rectangle of the four corners (the empty flag is not consulted).
    ZDoubleRect inq_bounding_rect() const;
    // x0, y0, x1, y1, x2, y2, x3, y3.
    ZVector to_vector() const;

    // Sets corner i (0..3); any other index is a program error and changes nothing.
    void set_corner(int i, const ZDoublePoint& p);
    void set_empty();

    bool operator==(const ZQuad&) const = default;

    bool empty = true;
    ZDoublePoint corners[4];
};
