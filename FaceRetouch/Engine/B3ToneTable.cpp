/*
 * Measures the channel sums of a region's masked pixels, turns them into one gain per sum, and
 * multiplies destination pixels by it. begin_pass comes first in a pass; each job then goes
 * through tone_stretch_tile, which builds the table if allowed, waits for it and applies it to its
 * tile. Since no job writes before the table is built, the measurement sees a destination these
 * jobs have not altered. The gains are read without the mutex while tiles are processed, so a
 * table must not be restored or assigned during a pass.
 */
#include "FaceRetouch/Engine/B3ToneTable.h"

#include <algorithm>
#include <vector>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

template <class T>
const T* pixel_at(const ZGeneralPixelMap& map, int x, int y)
{
    // Steps in units of T: a BGRA16 pixel of 8 bytes read as uint16_t is 4 elements, an Alpha8
    // pixel read as bytes is 1.
    return reinterpret_cast<const T*>(map.row(y)) + static_cast<ptrdiff_t>(x) * (map.bytes_per_pixel / sizeof(T));
}

template <class T>
T* pixel_at(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<T*>(map.row(y)) + static_cast<ptrdiff_t>(x) * (map.bytes_per_pixel / sizeof(T));
}

int mask_value(const ZGeneralPixelMap& mask, int x, int y)
{
    return mask.type == ZGeneralPixelMap::Alpha16 ? *pixel_at<uint16_t>(mask, x, y)
                                                   : *pixel_at<uint8_t>(mask, x, y);
}

// The part of `rect` that lies inside the source, the mask and (moved by minus the
// region's corner) the destination.
ZIntRect usable(const ZIntRect& rect, const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination,
                const ZGeneralPixelMap& mask, const ZIntRect& region)
{
    ZIntRect r = rect;
    r.intersect(ZIntRect(0, 0, source.width, source.height));
    r.intersect(ZIntRect(0, 0, mask.width, mask.height));
    r.intersect(ZIntRect(region.left, region.top, region.left + destination.width,
                         region.top + destination.height));
    return r;
}

// Channel-sum histograms of the qualifying pixels, both starting at 1 per bin.
template <class T>
void measure(const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination, const ZGeneralPixelMap& mask,
             const ZIntRect& area, const ZIntRect& region, std::vector<int64_t>& histogram, int64_t& n,
             int64_t& sum)
{
    // A third of the mask's full scale; a pixel right at the threshold is left out.
    const int threshold = mask.type == ZGeneralPixelMap::Alpha16 ? 21845 : 85;
    const int divisor = sizeof(T) == 2 ? 257 : 1;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (mask_value(mask, x, y) <= threshold)
                continue;
            const T* s = pixel_at<T>(source, x, y);
            const T* d = pixel_at<T>(destination, x - region.left, y - region.top);
            // Leaves out pixels whose first channel fell to two thirds of the source or lower: for
            // a source of 90 the destination must be at least 61.
            if (int64_t(d[0]) <= (2 * int64_t(s[0])) / 3)
                continue;
            // 257 maps 16-bit sums onto the 8-bit ones, 196605 / 257 = 765, so k stays within the
            // 766 bins.
            const int k = static_cast<int>((int64_t(s[0]) + s[1] + s[2]) / divisor);
            histogram[k] += 1;
            n += 1;
            sum += k;
        }
    }
}

template <class T>
void apply(const int32_t* gains, ZGeneralPixelMap& destination, const ZGeneralPixelMap& mask, const ZIntRect& area,
           const ZIntRect& region)
{
    const int64_t top = sizeof(T) == 2 ? 65535 : 255;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            // The mask is a plain switch here: any value above 0 gets the full gain.
            if (mask_value(mask, x, y) == 0)
                continue;
            T* d = pixel_at<T>(destination, x - region.left, y - region.top);
            const int64_t u = int64_t(d[0]) + d[1] + d[2];
            int64_t g;
            if constexpr (sizeof(T) == 2) {
                // Interpolates between neighbouring gains, as a 16-bit sum falls between table
                // entries. u = 1000 gives q = 3 and r = 229, so g is (gains[3] * 28 + gains[4] *
                // 229) / 257. At q = 765 the next index is held at the last entry.
                const int64_t q = u / 257;
                const int64_t r = u % 257;
                const int64_t next = q < 764 ? q + 1 : 765;
                g = (int64_t(gains[q]) * (257 - r) + r * int64_t(gains[next])) / 257;
            } else {
                g = gains[u];
            }
            // One gain for all three channels keeps their proportions, apart from rounding, until
            // the clamp cuts in. The shift takes out the 1024.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<T>(std::clamp<int64_t>((int64_t(d[c]) * g) >> 10, 0, top));
        }
    }
}

}  // namespace

B3ToneTable::B3ToneTable(const B3ToneTable& other)
{
    std::lock_guard<std::mutex> lock(other.mutex);
    std::copy(other.gains, other.gains + SIZE, gains);
    built = other.built;
}

B3ToneTable& B3ToneTable::operator=(const B3ToneTable& other)
{
    if (this == &other)
        return *this;
    // Goes through a local copy so that the two mutexes are never held together; two tables
    // assigned to each other on different threads can't deadlock.
    int32_t copy[SIZE];
    bool other_built;
    {
        std::lock_guard<std::mutex> lock(other.mutex);
        std::copy(other.gains, other.gains + SIZE, copy);
        other_built = other.built;
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::copy(copy, copy + SIZE, gains);
    built = other_built;
    if (built) {
        builder_pending = false;
        built_changed.notify_all();
    }
    return *this;
}

bool B3ToneTable::is_built() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return built;
}

int B3ToneTable::inq_build_count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return build_count;
}

void B3ToneTable::restore(const B3ToneTable& source)
{
    if (this == &source) {
        std::lock_guard<std::mutex> lock(mutex);
        built = true;
        publish();
        return;
    }
    int32_t copy[SIZE];
    {
        std::lock_guard<std::mutex> lock(source.mutex);
        std::copy(source.gains, source.gains + SIZE, copy);
    }
    // The source's lock has ended by now, and this overload takes this table's own mutex.
    restore(copy, SIZE);
}

bool B3ToneTable::restore(const int32_t* values, int count)
{
    if (!values || count != SIZE)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    std::copy(values, values + SIZE, gains);
    built = true;
    publish();
    return true;
}

bool B3ToneTable::begin_pass(bool has_builder)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (built)
        return true;
    builder_pending = has_builder;
    return has_builder;
}

// The caller must hold the mutex and have set `built`; otherwise a woken job would find neither
// table nor builder and be refused.
void B3ToneTable::publish()
{
    builder_pending = false;
    built_changed.notify_all();
}

bool B3ToneTable::wait_built()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!built && !builder_pending)
        return false;
    // Waiting releases the mutex, which lets the builder in. The condition is tested again after a
    // wake-up, so a spurious one doesn't end the wait.
    built_changed.wait(lock, [this] { return built || !builder_pending; });
    return built;
}

void B3ToneTable::build(const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination,
                        const ZGeneralPixelMap& mask, const ZIntRect& region, bool stretch)
{
    // Held for the whole measurement: a second builder blocks here and then leaves at the `built`
    // test.
    std::lock_guard<std::mutex> lock(mutex);
    if (built)
        return;
    // One count per bin makes the running totals strictly rising, and n = 1 with sum = 128 keeps
    // the mean defined (128) when no pixel qualifies.
    std::vector<int64_t> histogram(SIZE, 1);
    int64_t n = 1;
    int64_t sum = 128;
    const ZIntRect area = usable(region, source, destination, mask, region);
    if (!area.is_empty()) {
        if (source.type == ZGeneralPixelMap::BGRA16)
            measure<uint16_t>(source, destination, mask, area, region, histogram, n, sum);
        else
            measure<uint8_t>(source, destination, mask, area, region, histogram, n, sum);
    }
    // Both histograms hold the same counts; the walk matches each sum's rank in the one to
    // the other, so the count c follows k and the gains stretch the sums about their mean.
    for (int k = 1; k < SIZE; ++k)
        histogram[k] += histogram[k - 1];
    const double mean = double(sum) / double(n);
    const double f = stretch ? 1.1 : 1.0;
    int j = 0;
    int c = 0;
    for (int k = 0; k < SIZE; ++k) {
        while (j < SIZE - 1 && histogram[j] < histogram[k]) {
            ++j;
            ++c;
        }
        // With a mean of 300 and f = 1.1, k = 400 goes to 410 and gets the gain 1049, while k =
        // 200 goes to 190 and gets 972. max(k, 1) avoids dividing by zero for a black pixel's sum.
        const double d = std::clamp((c - mean) * f + mean, 0.0, 765.0);
        gains[k] = static_cast<int32_t>(d * 1024.0 / std::max(k, 1));
    }
    built = true;
    ++build_count;
    publish();
}

bool tone_stretch_tile(B3ToneTable& table, const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                       const ZGeneralPixelMap& mask, const ZIntRect& tile, const ZIntRect& region,
                       bool wait_only, bool stretch)
{
    if (!wait_only)
        table.build(source, destination, mask, region, stretch);
    if (!table.wait_built())
        return false;
    const ZIntRect area = usable(tile, source, destination, mask, region);
    if (area.is_empty())
        return true;
    // The pixel type follows the source, in build as well, so the destination must have the same
    // depth.
    if (source.type == ZGeneralPixelMap::BGRA16)
        apply<uint16_t>(table.inq_gains(), destination, mask, area, region);
    else
        apply<uint8_t>(table.inq_gains(), destination, mask, area, region);
    return true;
}
