#pragma once

#include <cstdint>

class ZGeneralPixelMap;

// 4-connected scanline flood fills over pixel maps, all on one scheme: seeds wait in a
// first-in first-out queue; from the oldest seed a span is filled leftwards and rightwards,
// and the first fillable pixel of every run of fillable pixels beside the span, in the rows
// `step` above and below, becomes a new seed. The queue holds 9,998 seeds on the stack and
// spills any further seeds, in the same order, into a growing queue on the heap: a fill
// always covers its whole region, whatever its shape or size.

// Decides pixel by pixel whether the predicate fill may fill a pixel.
class FloodFillTest
{
public:
    virtual ~FloodFillTest() = default;
    // `destination` and `source` point at the pixel (x, y) of the two maps; `source_stride`
    // is the source's row stride in bytes; `near_border` is true within the fill's border
    // of any edge of the destination.
    virtual bool accept(const uint8_t* destination, const uint8_t* source, int x, int y, int source_stride,
                        bool near_border) = 0;
};

// Replaces the 4-connected area of `old_value` around (x, y) in an 8-bit grey map by
// `new_value`. The seed is clamped into the map. Nothing happens when the values are equal
// or the map is not 8-bit grey.
void fill_value(ZGeneralPixelMap& map, int x, int y, int new_value, int old_value);

// Fills with `value` the pixels of the 8-bit grey destination, connected to (x, y) on the
// grid of every `step`-th column and row through that seed, where the destination is
// below `value` and the source (8-bit or 16-bit grey, the destination's size) is below
// `limit`. Answers the number of pixels filled: 0 when the seed lies outside either map or
// is not fillable, the maps do not fit or `value` exceeds 255. A step below 1 counts as 1.
int64_t fill_below(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, int x, int y, int limit, int value,
                   int step);

// Fills with `value` the 4-connected pixels around (x, y) of the 8-bit or 16-bit grey
// destination that do not already hold `value` and that `test` accepts; the source (any
// pixel type, the destination's size) is addressed by its bytes per pixel. The seed is
// clamped into the map less `border` on every side (into the map when that leaves nothing).
// Nothing happens when `value` does not fit the destination's samples.
void fill_where(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, int x, int y, int value,
                FloodFillTest& test, int border);
