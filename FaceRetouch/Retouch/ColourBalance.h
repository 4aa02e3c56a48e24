#pragma once

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// Two effects on the RGB working image (BGRA8 or BGRA16) inside the skin layer (a
// one-channel map of the same depth): the colour balance, which shifts the skin's warmth
// and darkness, and the low-saturation tint, which pulls nearly grey pixels towards the
// reference skin colour. Both work on the area moved by minus the tile origin, addressed
// at the same coordinates in the image and the layer; alpha is never changed; pixels with
// a zero layer value are left alone.

// warmth > 0 removes blue fully and green by how orange the pixel is, in proportion to
// red, most on weakly saturated pixels (< 0 adds them); darkness scales all three
// channels by 1 - darkness / 4; spread moves green away from min(0.8 G, B). The layer
// weighs fully from half its range up.
void balance_colour(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, const ZIntRect& area,
                    const ZIntPoint& origin, double warmth, double darkness, double spread);

// Pixels whose saturation (0 .. 255) is below trunc(reference saturation x strength) move
// by up to 32 thirty-seconds towards the reference colour's hue at their own brightness.
// `reference` is blue, green, red; nothing when its red is 0.
void tint_low_saturation(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, double strength,
                         int reference_saturation, const int reference[3], const ZIntRect& area,
                         const ZIntPoint& origin);
