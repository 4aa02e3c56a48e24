/*
 * Measures the eyes in two steps: a pixel operation adds its sums into the record of an eye, then
 * finish turns them into means in place and pulls the sclera level and spread a fifth of the way
 * towards fixed defaults. Because the sums are overwritten, finish may run just once per
 * measurement. The pixel depth picks both the operation's type and the scale k of the defaults.
 */
#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"

#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cmath>

void B3EyeWhitenRecord::finish(int k)
{
    if (sclera_count != 0) {
        // A non-zero pixel count does not prove a non-zero weight, so each divisor has its own
        // test.
        if (sclera_weight != 0)
            for (int64_t& c : sclera_colour)
                c /= sclera_weight;
        if (iris_weight != 0)
            for (int64_t& c : iris_colour)
                c /= iris_weight;
        const double x = static_cast<double>(sclera_level) / static_cast<double>(sclera_count);
        // For k = 1 a mean of 150.6 gives 40 + 150 x 0.8 = 160. The unblended mean stays in x
        // because the variance below still needs it.
        sclera_level = static_cast<int64_t>(200.0 * k * 0.2 + std::trunc(x) * 0.8);
        // Rounding can leave the mean square a hair below the squared mean.
        const double variance = static_cast<double>(sclera_sq_sum) / static_cast<double>(sclera_count) - x * x;
        sclera_sq_sum = static_cast<int64_t>(std::trunc(std::sqrt(std::max(0.0, variance))) * 0.8 + 20.0 * k * 0.2);
    } else {
        sclera_level = 200 * k;
        sclera_sq_sum = 20 * k;
        sclera_colour[0] = 156 * k;
        sclera_colour[1] = 156 * k;
        sclera_colour[2] = 178 * k;
    }
    disc_level = disc_weight != 0 ? disc_level / disc_weight : 64;
}

namespace {

template <typename T>
void measure_one(ZGeneralPixelMap& source, const std::vector<ZDoublePoint>& points, const PixelOutline& outline,
                 const ZIntRect& clip, const B3EllipseRegion& iris, B3EyeWhitenRecord& record)
{
    CalcWhitenDataPixelOperation<T> operation;
    operation.iris = &iris;
    operation.record = &record;
    operation.apply(source, clip.left, clip.top, clip.right, clip.bottom, points, outline, 5, 0, 0, 0, 64);
}

}  // namespace

void measure_eye_whitening(ZGeneralPixelMap& source, const std::vector<ZDoublePoint>& points,
                           const std::array<PixelOutline, 2>& eye_outlines, const ZIntRect& area,
                           const ZIntPoint& origin, const B3EllipseRegion& iris0, const B3EllipseRegion& iris1,
                           B3EyeWhitenRecord& record0, B3EyeWhitenRecord& record1)
{
    const ZIntRect clip(area.left - origin.x, area.top - origin.y, area.right - origin.x, area.bottom - origin.y);
    const bool eight_bit = source.type == ZGeneralPixelMap::BGRA8;
    // 257 is 65535 / 255, so the 8-bit default level 200 becomes 51400 in 16 bits.
    const int k = eight_bit ? 1 : 257;
    B3EyeWhitenRecord* records[2] = {&record0, &record1};
    const B3EllipseRegion* irises[2] = {&iris0, &iris1};
    bool measured_now[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (records[i]->is_measured())
            continue;
        // An eye without sclera pixels stays unmeasured and is measured again at the next
        // call: it starts from empty sums, so its finished values are not summed into.
        records[i]->reset();
        if (eight_bit)
            measure_one<uint8_t>(source, points, eye_outlines[i], clip, *irises[i], *records[i]);
        else
            measure_one<uint16_t>(source, points, eye_outlines[i], clip, *irises[i], *records[i]);
        // Finishing leaves sclera_count alone, so a record from an earlier call still reads as
        // measured; this flag keeps it from being finished twice.
        measured_now[i] = true;
    }
    for (int i = 0; i < 2; ++i)
        if (measured_now[i])
            records[i]->finish(k);
}
