#include "FaceRetouch/Selection/ScanlineFloodFill.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

struct Seed {
    int32_t x, y;
};

// First-in first-out seeds: a ring of 9,998 on the stack, and behind it, once the ring is
// full, a queue on the heap that takes every later seed until it has drained back into the
// ring, so the oldest seed always comes out first.
class SeedQueue
{
public:
    void push(int32_t x, int32_t y)
    {
        if (spill_head < spill.size() || count == capacity) {
            spill.push_back({x, y});
            return;
        }
        ring[(head + count) % ring.size()] = {x, y};
        ++count;
    }
    bool pop(Seed& seed)
    {
        if (count == 0) {
            if (spill_head == spill.size())
                return false;
            while (count < capacity && spill_head < spill.size()) {
                ring[(head + count) % ring.size()] = spill[spill_head++];
                ++count;
            }
            if (spill_head == spill.size()) {
                spill.clear();
                spill_head = 0;
            }
        }
        seed = ring[head];
        head = (head + 1) % ring.size();
        --count;
        return true;
    }

private:
    static constexpr size_t capacity = 9998;
    std::array<Seed, 10000> ring;
    size_t head = 0, count = 0;
    std::vector<Seed> spill;
    size_t spill_head = 0;
};

// The common scheme over a W x H grid with step s: fillable(x, y) tells whether a pixel may
// be filled, fill(x, y) fills it. The seed must lie in the grid.
template <class Fillable, class Fill>
void scan_fill(int W, int H, int x0, int y0, int s, Fillable&& fillable, Fill&& fill)
{
    SeedQueue seeds;
    seeds.push(x0, y0);
    Seed seed;
    while (seeds.pop(seed)) {
        const int y = seed.y;
        // A seed filled since it was pushed lies inside a span already filled to its ends.
        if (!fillable(seed.x, y))
            continue;
        int x = seed.x;
        while (x >= 0 && fillable(x, y))
            x -= s;
        x += s;
        const bool has_above = y >= s, has_below = y < H - s;
        bool above_run = false, below_run = false;
        for (; x < W && fillable(x, y); x += s) {
            fill(x, y);
            if (has_above) {
                const bool f = fillable(x, y - s);
                if (f && !above_run)
                    seeds.push(x, y - s);
                above_run = f;
            }
            if (has_below) {
                const bool f = fillable(x, y + s);
                if (f && !below_run)
                    seeds.push(x, y + s);
                below_run = f;
            }
        }
    }
}

bool is_grey8(const ZGeneralPixelMap& map)
{
    return map.data != nullptr && map.type == ZGeneralPixelMap::Alpha8 && map.width > 0 && map.height > 0;
}

} // namespace

void fill_value(ZGeneralPixelMap& map, int x, int y, int new_value, int old_value)
{
    if (!is_grey8(map) || new_value == old_value)
        return;
    x = std::clamp(x, 0, map.width - 1);
    y = std::clamp(y, 0, map.height - 1);
    const uint8_t old_sample = static_cast<uint8_t>(old_value), new_sample = static_cast<uint8_t>(new_value);
    if (old_sample == new_sample)
        return;
    scan_fill(
        map.width, map.height, x, y, 1, [&](int u, int v) { return map.row(v)[u] == old_sample; },
        [&](int u, int v) { map.row(v)[u] = new_sample; });
}

int64_t fill_below(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, int x, int y, int limit, int value,
                   int step)
{
    if (!is_grey8(destination) || source.data == nullptr || source.width != destination.width ||
        source.height != destination.height)
        return 0;
    const bool sixteen = source.type == ZGeneralPixelMap::Alpha16;
    if (!sixteen && source.type != ZGeneralPixelMap::Alpha8)
        return 0;
    // A value the destination cannot hold would leave filled pixels fillable.
    if (x < 0 || y < 0 || x >= destination.width || y >= destination.height || value > 255)
        return 0;
    const int s = std::max(step, 1);
    auto fillable = [&](int u, int v) {
        if (destination.row(v)[u] >= value)
            return false;
        const int src = sixteen ? reinterpret_cast<const uint16_t*>(source.row(v))[u] : source.row(v)[u];
        return src < limit;
    };
    if (!fillable(x, y))
        return 0;
    const uint8_t sample = static_cast<uint8_t>(value);
    int64_t filled = 0;
    scan_fill(destination.width, destination.height, x, y, s, fillable, [&](int u, int v) {
        destination.row(v)[u] = sample;
        ++filled;
    });
    return filled;
}

void fill_where(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, int x, int y, int value,
                FloodFillTest& test, int border)
{
    if (destination.data == nullptr || source.data == nullptr || destination.width <= 0 || destination.height <= 0 ||
        source.width != destination.width || source.height != destination.height)
        return;
    const bool sixteen = destination.type == ZGeneralPixelMap::Alpha16;
    if (!sixteen && destination.type != ZGeneralPixelMap::Alpha8)
        return;
    // A value the destination cannot hold would leave filled pixels fillable.
    if (value < 0 || value > (sixteen ? 65535 : 255))
        return;
    const int W = destination.width, H = destination.height;
    const int b = std::max(border, 0);
    x = W - 2 * b > 0 ? std::clamp(x, b, W - b - 1) : std::clamp(x, 0, W - 1);
    y = H - 2 * b > 0 ? std::clamp(y, b, H - b - 1) : std::clamp(y, 0, H - 1);
    const int bpp = source.inq_bytes_per_pixel(source.type);
    const int dbpp = sixteen ? 2 : 1;
    auto holds_value = [&](int u, int v) {
        return sixteen ? reinterpret_cast<const uint16_t*>(destination.row(v))[u] == value
                       : destination.row(v)[u] == value;
    };
    auto fillable = [&](int u, int v) {
        if (holds_value(u, v))
            return false;
        const bool near = u < b || u >= W - b || v < b || v >= H - b;
        return test.accept(destination.row(v) + u * dbpp, source.row(v) + u * bpp, u, v, source.stride, near);
    };
    scan_fill(W, H, x, y, 1, fillable, [&](int u, int v) {
        if (sixteen)
            reinterpret_cast<uint16_t*>(destination.row(v))[u] = static_cast<uint16_t>(value);
        else
            destination.row(v)[u] = static_cast<uint8_t>(value);
    });
}
