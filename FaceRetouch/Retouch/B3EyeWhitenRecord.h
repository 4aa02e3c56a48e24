#pragma once

#include <array>
#include <cstdint>
#include <vector>

class ZDoublePoint;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
struct B3EllipseRegion;
struct PixelOutline;

// Brightness and colour of the white of one eye (the sclera) and of its iris, measured
// on the full-resolution photograph. While measuring the fields hold sums; `finish`
// turns them into means, a spread and a level. Every sum is 64 bits wide, so that no
// full-resolution eye overflows in either depth. A record whose `sclera_count` is 0
// counts as not measured.
struct B3EyeWhitenRecord {
    int64_t sclera_sq_sum = 0;  // sum of m^2 (m the largest channel); then the spread of m
    int64_t sclera_level = 0;   // sum of m; then the sclera level
    int64_t sclera_count = 0;
    int64_t sclera_colour[3] = {0, 0, 0};  // blue, green, red: weighted sums, then means
    int64_t iris_colour[3] = {0, 0, 0};
    int64_t sclera_weight = 0;
    int64_t iris_weight = 0;
    int64_t disc_level = 128;  // weighted sum of m over the iris disc; then its mean
    int64_t disc_weight = 1;

    bool is_measured() const { return sclera_count != 0; }
    // Every field 0 (the engine's eye-data reset).
    void reset() { *this = B3EyeWhitenRecord{0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0}; }
    // Means from the sums; k is 1 for 8-bit and 257 for 16-bit sources. An eye without a
    // sclera pixel takes the defaults level 200 k, spread 20 k and colour (156, 156, 178) k.
    void finish(int k);
};

// Measures each eye whose record is not measured yet over its eye outline (two lists of
// five point indices) on `source` (BGRA8, or BGRA16 for any other four-channel type),
// inside `area` moved by minus `origin`, then finishes it. A record measured earlier is
// left alone; an unmeasured one starts from empty sums.
void measure_eye_whitening(ZGeneralPixelMap& source, const std::vector<ZDoublePoint>& points,
                           const std::array<PixelOutline, 2>& eye_outlines, const ZIntRect& area,
                           const ZIntPoint& origin, const B3EllipseRegion& iris0, const B3EllipseRegion& iris1,
                           B3EyeWhitenRecord& record0, B3EyeWhitenRecord& record1);
