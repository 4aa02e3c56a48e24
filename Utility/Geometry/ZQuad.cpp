/*
 * Turns rectangles or loose points into four corners and carries them through a matrix. Corners
 * keep their order throughout, so corner i of a transformed quad comes from corner i of the
 * source, and a rotated rectangle stays a quad until its bounding rectangle is asked for.
 */
#include "Utility/Geometry/ZQuad.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZMatrix33.h"
#include "Utility/Maths/ZVector.h"

ZQuad::ZQuad(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2, const ZDoublePoint& c3)
    : empty(false), corners{c0, c1, c2, c3}
{
}

ZQuad::ZQuad(const ZDoubleRect& r)
    : empty(r.empty),
      corners{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}
{
}

ZQuad::ZQuad(const ZIntRect& r)
    : empty(r.empty),
      corners{{double(r.left), double(r.top)}, {double(r.right), double(r.top)},
              {double(r.right), double(r.bottom)}, {double(r.left), double(r.bottom)}}
{
}

ZQuad ZQuad::transformed(const ZMatrix33& m) const
{
    // Needed because the four-corner constructor below clears the empty flag.
    if (empty)
        return ZQuad();
    return ZQuad(m.transform(corners[0]), m.transform(corners[1]), m.transform(corners[2]),
                 m.transform(corners[3]));
}

ZQuad ZQuad::from_transformed_rect(const ZDoubleRect& r, const ZMatrix33& m)
{
    return ZQuad(r).transformed(m);
}

ZDoubleRect ZQuad::inq_bounding_rect() const
{
    return ZDoubleRect::bounding(4, corners);
}

ZVector ZQuad::to_vector() const
{
    ZVector v(8);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = corners[i].x;
        v[2 * i + 1] = corners[i].y;
    }
    return v;
}

void ZQuad::set_corner(int i, const ZDoublePoint& p)
{
    if (i < 0 || i > 3) {
        report_program_error("Program error.\n", "ZQuad", 124);
        return;
    }
    // The empty flag is left alone: placing corners in an empty quad does not make it non-empty.
    corners[i] = p;
}

void ZQuad::set_empty()
{
    *this = ZQuad();
}
