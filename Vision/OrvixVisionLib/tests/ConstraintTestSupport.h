#pragma once

// Masks shared by the constraint tests.

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

// A brush mask painted over columns c0..c1 and rows r0..r1 of a w x h image.
inline OrvixVisionLib::VCharCompressedArray block_mask(int w, int h, int c0, int r0, int c1, int r1)
{
    OrvixVisionLib::VImage image(h, w);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            image.set(r, c, 255);
    return OrvixVisionLib::VCharCompressedArray(image);
}
