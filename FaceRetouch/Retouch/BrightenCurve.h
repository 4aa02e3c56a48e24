#pragma once

#include <cstdint>

class B3RetouchWorkspace;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// The 24 parameters of the brightening tone curve, in their fixed order. The defaults are
// the neutral values: every shape parameter 0, gains 1, power 1, no soft clip.
struct BrightenCurveParameters {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, l = 0, m = 0, o = 0, t = 0, u = 0;
    double gain_red = 1, gain_green = 1, gain_blue = 1;
    double power = 1, knee = 0, hardness = 0;
    double A = 0, B = 0, C = 0, D = 0;
    double black = 0;

    bool operator==(const BrightenCurveParameters&) const = default;
};

// The soft highlight clip: x unchanged when knee is 0, k <= 1 or x <= q = 1 - knee / 2;
// above q, 1 - (1 - q) / (k - q)^p x (k - x)^p with p = k (hardness + 1), which maps
// [q, k] onto [q, 1] and is continuous at q.
double soft_clip(double x, double k, double knee, double hardness);

// One table entry: level i of 0 .. full through the curve of channel j (0 blue, 1 green,
// 2 red); `reference` (blue, green, red in the channel range) bends the curve through its
// white point when given.
int brighten_curve_entry(const BrightenCurveParameters& p, int i, int full, int j, const int* reference);

// Fills per-channel tables of full + 1 entries: tables[0] red, tables[1] green, tables[2]
// blue (the order of the brightening operation's tables).
void build_brighten_tables(const BrightenCurveParameters& p, int full, const int* reference, uint8_t* const tables[3]);
void build_brighten_tables(const BrightenCurveParameters& p, int full, const int* reference, uint16_t* const tables[3]);
// The interleaved form: three entries per level, blue, green, red.
void build_brighten_tables_interleaved(const BrightenCurveParameters& p, int full, const int* reference,
                                       uint16_t* out);

// The values the engine's callers pass to the brightening driver (p1 .. p14).
struct BrightenValues {
    double p[14] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
};

// The curve parameters of the driver's values: a = p1, c = p2, e = p3, g = p4, h = p5,
// l = p6, u = p7, gains red, green, blue = p8, p9, p10, power 1, knee 0.5, hardness 0.5,
// A .. D = p11 .. p14, everything else neutral.
BrightenCurveParameters brighten_parameters_of(const BrightenValues& values);

// Runs the workspace's cached brightening operation (the masked one when a mask is given)
// over the area moved by minus the origin, in place on the image, the mask read at the
// same tile coordinates. The cached operation is made anew for a missing object or a
// change of depth, and rebuilt when `changed` is set and its values or reference differ
// from those it was built with; a rebuilt operation is a new object, so workers still
// mapping with the previous one are not disturbed. The worker index is not used.
void brighten_tile(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask,
                   const ZIntRect& area, const ZIntPoint& origin, const BrightenValues& values,
                   const uint8_t reference[3], bool changed, int worker);
