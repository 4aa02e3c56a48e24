#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;

// The skin colour around a point of a BGRA8 photograph: the mean of a sparse window of
// pixels, each weighed by a Gaussian of its distance and by the skin mask there. Mask
// values below 64 (in 8-bit units; a 16-bit mask is read by its high byte) do not count;
// values above 126 (painted marks) weigh 256 - m, so a region filled with 255 counts for
// almost nothing. Within ceil(radius) of the border the pixel itself is the answer, and so
// it is when no window pixel counts.
//
// The weight table depends only on the radius; the caller keeps it between calls (it is
// rebuilt when the radius changes).
struct SkinColourWeights
{
    double radius = -1.0;
    int half = 0;
    int step = 1;
    std::vector<int64_t> weights;  // one per window sample, row by row
};

// `colour` receives blue, green, red.
void estimate_skin_colour(double radius, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask, int x, int y,
                          SkinColourWeights& table, int colour[3]);
