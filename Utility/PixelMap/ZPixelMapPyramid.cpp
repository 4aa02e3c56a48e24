#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utility/Core/ZParallelFailure.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

namespace {

// Rows of a rectangle above which the box reduction is split over threads.
constexpr int parallel_row_threshold = 64;

// One reduction of a rectangle of a target level from a source level: factor f = 2^s,
// sample step t, so that each output pixel averages at most 8 x 8 source pixels. The
// mean of every channel is rounded up: (sum + n - 1) / n.
template <typename Sample, int Channels>
class BoxReduction
{
public:
    BoxReduction(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, int factor, int step)
        : source(source), target(target), f(factor), t(step)
    {
    }

    void render(const ZIntRect& r) const
    {
        const int rows = r.bottom - r.top;
        const int columns = r.right - r.left;
        // A thread whose sums cannot be had stops the rows left; the caller gets the
        // exception once the region has ended.
        ZParallelFailure failure;
#pragma omp parallel if (rows > parallel_row_threshold)
        {
            // Per-thread channel sums of one target row.
            std::vector<uint32_t> sums;
            failure.run([&] { sums.resize(static_cast<size_t>(columns) * Channels); });
#pragma omp for schedule(static)
            for (int y = r.top; y < r.bottom; ++y)
                if (!failure.inq_failed())
                    render_row(r, y, sums.data());
        }
        failure.rethrow_if_failed();
    }

private:
    void render_row(const ZIntRect& r, int y, uint32_t* sums) const
    {
        const int row_end = std::min((y + 1) * f, source.height);
        const int last = r.right - 1;
        const int columns_in_box = f / t;
        const int last_end = std::min((last + 1) * f, source.width);
        const int last_columns = (last_end - last * f + t - 1) / t;
        const int columns = r.right - r.left;

        // A level from the one below it, away from the bottom edge: the fast halving, each
        // mean rounded up.
        if (f == 2 && row_end - 2 * y == 2) {
            const ptrdiff_t offset = static_cast<ptrdiff_t>(2 * r.left) * Channels;
            Sample* out = reinterpret_cast<Sample*>(target.row(y)) + static_cast<ptrdiff_t>(r.left) * Channels;
            pixel_rows::halve_rows<Sample, Channels, Channels, 3>(
                reinterpret_cast<const Sample*>(source.row(2 * y)) + offset,
                reinterpret_cast<const Sample*>(source.row(2 * y + 1)) + offset, out, last - r.left);
            render_last_column(r, y, row_end, last_columns, sums);
            return;
        }

        std::fill(sums, sums + static_cast<size_t>(columns) * Channels, 0u);
        int box_rows = 0;
        for (int sy = y * f; sy < row_end; sy += t, ++box_rows) {
            const Sample* s = reinterpret_cast<const Sample*>(source.row(sy));
            if (f == 2 && t == 1)
                add_pairs(s, r.left, last, sums);
            else
                add_boxes(s, r.left, last, columns_in_box, sums);
            // The last column stops at the source's right edge.
            uint32_t* acc = sums + static_cast<size_t>(last - r.left) * Channels;
            for (int k = 0; k < last_columns; ++k) {
                const Sample* p = s + static_cast<ptrdiff_t>(last * f + k * t) * Channels;
                for (int c = 0; c < Channels; ++c)
                    acc[c] += p[c];
            }
        }

        Sample* out = reinterpret_cast<Sample*>(target.row(y)) + static_cast<ptrdiff_t>(r.left) * Channels;
        const uint32_t n = static_cast<uint32_t>(columns_in_box * box_rows);
        const int interior = (columns - 1) * Channels;
        if ((n & (n - 1)) == 0) {
            int shift = 0;
            while ((1u << shift) < n)
                ++shift;
            for (int i = 0; i < interior; ++i)
                out[i] = static_cast<Sample>((sums[i] + n - 1) >> shift);
        } else {
            for (int i = 0; i < interior; ++i)
                out[i] = static_cast<Sample>((sums[i] + n - 1) / n);
        }
        const uint32_t n_last = static_cast<uint32_t>(last_columns * box_rows);
        for (int c = 0; c < Channels; ++c)
            out[interior + c] = static_cast<Sample>((sums[interior + c] + n_last - 1) / n_last);
    }

    // Computes only the last column of the rectangle in row y.
    void render_last_column(const ZIntRect& r, int y, int row_end, int last_columns, uint32_t* sums) const
    {
        const int last = r.right - 1;
        std::fill(sums, sums + Channels, 0u);
        int box_rows = 0;
        for (int sy = y * f; sy < row_end; sy += t, ++box_rows) {
            const Sample* s = reinterpret_cast<const Sample*>(source.row(sy));
            for (int k = 0; k < last_columns; ++k) {
                const Sample* p = s + static_cast<ptrdiff_t>(last * f + k * t) * Channels;
                for (int c = 0; c < Channels; ++c)
                    sums[c] += p[c];
            }
        }
        Sample* out = reinterpret_cast<Sample*>(target.row(y)) + static_cast<ptrdiff_t>(last) * Channels;
        const uint32_t n = static_cast<uint32_t>(last_columns * box_rows);
        for (int c = 0; c < Channels; ++c)
            out[c] = static_cast<Sample>((sums[c] + n - 1) / n);
    }

    // Adds, for every column before `last`, its two source pixels of row s (f = 2, t = 1).
    static void add_pairs(const Sample* s, int left, int last, uint32_t* sums)
    {
        const Sample* p = s + static_cast<ptrdiff_t>(2 * left) * Channels;
        const int n = (last - left) * Channels;
        for (int i = 0; i < n; i += Channels, p += 2 * Channels)
            for (int c = 0; c < Channels; ++c)
                sums[i + c] += uint32_t(p[c]) + p[Channels + c];
    }

    // Adds, for every column before `last`, the sampled pixels of its box in row s.
    void add_boxes(const Sample* s, int left, int last, int columns_in_box, uint32_t* sums) const
    {
        for (int x = left; x < last; ++x) {
            uint32_t* acc = sums + static_cast<size_t>(x - left) * Channels;
            const Sample* p = s + static_cast<ptrdiff_t>(x * f) * Channels;
            for (int k = 0; k < columns_in_box; ++k, p += static_cast<ptrdiff_t>(t) * Channels)
                for (int c = 0; c < Channels; ++c)
                    acc[c] += p[c];
        }
    }

    const ZGeneralPixelMap& source;
    ZGeneralPixelMap& target;
    const int f;
    const int t;
};

}  // namespace

ZPixelMapPyramid::ZPixelMapPyramid(ZGeneralPixelMap& base, bool multi, bool alloc_only)
{
    init(&base, multi, alloc_only);
}

ZPixelMapPyramid::ZPixelMapPyramid(std::shared_ptr<ZGeneralPixelMap> base, bool multi, bool alloc_only)
    : base_holder(std::move(base))
{
    init(base_holder.get(), multi, alloc_only);
}

ZPixelMapPyramid::ZPixelMapPyramid(const ZRasterBuffer& raster, bool multi, bool alloc_only)
    : base_holder(std::make_shared<ZGeneralPixelMap>(ZGeneralPixelMap::view_of_raster(raster)))
{
    init(base_holder.get(), multi, alloc_only);
}

ZPixelMapPyramid::~ZPixelMapPyramid() = default;

namespace {

// Revisions of all pyramids come from one counter, so that no two pyramids ever share one.
std::atomic<uint64_t> last_revision{0};

uint64_t next_revision()
{
    return last_revision.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

void ZPixelMapPyramid::init(ZGeneralPixelMap* base_map, bool multi, bool alloc_only)
{
    revision.store(next_revision(), std::memory_order_release);
    base = base_map;
    multi_level = multi;
    allocate_only = alloc_only;
    int count = 1;
    if (multi_level) {
        int w = base->width, h = base->height;
        while (w > 1 && h > 1) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
            ++count;
        }
    }
    capacity = count + 1;
    levels = std::make_unique<std::atomic<ZGeneralPixelMap*>[]>(size_t(capacity));
    built = std::make_unique<std::atomic<bool>[]>(size_t(capacity));
    owned_levels.resize(size_t(capacity));
    for (int k = 0; k < capacity; ++k) {
        levels[k].store(k == 0 ? base : nullptr, std::memory_order_relaxed);
        built[k].store(k == 0, std::memory_order_relaxed);
    }
    level_count.store(count, std::memory_order_release);
}

ZIntRect ZPixelMapPyramid::inq_rect() const
{
    return ZIntRect(0, 0, inq_width(), inq_height());
}

const ZGeneralPixelMap* ZPixelMapPyramid::inq_allocated_level(int k) const
{
    return k >= 0 && k < inq_level_count() ? level(k) : nullptr;
}

ZIntPoint ZPixelMapPyramid::level_size(int k) const
{
    int w = base->width, h = base->height;
    for (int i = 0; i < k; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return ZIntPoint(w, h);
}

bool ZPixelMapPyramid::inq_is_built(int k) const
{
    return k >= 0 && k < inq_level_count() && built[k].load(std::memory_order_acquire);
}

void ZPixelMapPyramid::set_built(int k, bool value)
{
    built[k].store(value, std::memory_order_release);
}

ZGeneralPixelMap& ZPixelMapPyramid::inq_level(int k)
{
    // Without the lock: a level seen built was allocated and computed before its flag
    // was set (release), and the tables never move.
    k = std::clamp(k, 0, inq_level_count() - 1);
    if (!built[k].load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> lock(build_mutex);
        if (!built[k].load(std::memory_order_relaxed))
            build_locked(k, !allocate_only);
    }
    return *level(k);
}

ZGeneralPixelMap& ZPixelMapPyramid::inq_level_for_width(int w)
{
    const int base_width = base->width;
    const int count = inq_level_count();
    int i = 0;
    while (i < count - 1 && (base_width >> (i + 1)) >= w)
        ++i;
    return inq_level(i);
}

void ZPixelMapPyramid::build_level(int k)
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    if (k <= 0 || k >= inq_level_count())
        return;
    build_locked(k, !allocate_only);
}

void ZPixelMapPyramid::build_level_rendered(int k)
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    if (k <= 0 || k >= inq_level_count())
        return;
    build_locked(k, true);
}

void ZPixelMapPyramid::build_locked(int k, bool compute)
{
    int j = k - 1;
    while (j > 0 && level(j) == nullptr)
        --j;
    if (level(k) == nullptr) {
        owned_levels[k] = std::make_unique<ZGeneralPixelMap>(level_size(k), base->type);
        levels[k].store(owned_levels[k].get(), std::memory_order_release);
    }
    if (compute) {
        // A stale source level (after invalidate) is brought up to date first, so that
        // no level is ever computed from outdated pixels.
        if (!built[j].load(std::memory_order_relaxed))
            build_locked(j, compute);
        render_level_locked(k, j, ZIntRect(0, 0, level(k)->width, level(k)->height));
    }
    set_built(k, true);
}

void ZPixelMapPyramid::build_all_levels()
{
    for (int k = 1; k < inq_level_count(); ++k)
        build_level_rendered(k);
}

void ZPixelMapPyramid::prepare_levels(int last_level)
{
    const int last = std::min(last_level, inq_level_count() - 1);
    bool all_built = true;
    for (int k = 1; k <= last && all_built; ++k)
        all_built = built[k].load(std::memory_order_acquire);
    if (all_built)
        return;
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    for (int k = 1; k <= last; ++k)
        if (!built[k].load(std::memory_order_relaxed))
            build_locked(k, !allocate_only);
}

void ZPixelMapPyramid::add_unit_level()
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    const int count = inq_level_count();
    const int last = count - 1;
    if (!built[last].load(std::memory_order_relaxed))
        build_locked(last, !allocate_only);
    if ((level(last)->width == 1 && level(last)->height == 1) || count == capacity)
        return;
    owned_levels[count] = std::make_unique<ZGeneralPixelMap>(1, 1, base->type);
    levels[count].store(owned_levels[count].get(), std::memory_order_release);
    set_built(count, true);
    // Published last: a thread that sees the new count finds the level in place.
    level_count.store(count + 1, std::memory_order_release);
    advance_revision(nullptr);
}

bool ZPixelMapPyramid::copy_levels_from(const ZPixelMapPyramid& other)
{
    if (&other == this)
        return true;
    std::scoped_lock lock(build_mutex, other.build_mutex);
    const int count = inq_level_count();
    if (other.inq_level_count() != count || other.multi_level != multi_level || other.base->width != base->width ||
        other.base->height != base->height || other.base->type != base->type)
        return false;
    for (int k = 1; k < count; ++k) {
        if (!other.built[k].load(std::memory_order_relaxed) || other.level(k) == nullptr)
            continue;
        const ZGeneralPixelMap& source = *other.level(k);
        if (level(k) == nullptr) {
            owned_levels[k] = std::make_unique<ZGeneralPixelMap>(source);
            levels[k].store(owned_levels[k].get(), std::memory_order_release);
        } else {
            ZGeneralPixelMap& target = *level(k);
            for (int i = 0; i < source.height; ++i)
                std::memcpy(target.row(i), source.row(i), size_t(source.width) * size_t(source.bytes_per_pixel));
        }
        set_built(k, true);
    }
    advance_revision(nullptr);
    return true;
}

void ZPixelMapPyramid::invalidate()
{
    // Waits for a level being built, so that it is marked stale after it is done.
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    for (int k = 1; k < inq_level_count(); ++k)
        set_built(k, false);
    advance_revision(nullptr);
}

void ZPixelMapPyramid::render_level(int k, int j, const ZIntRect& rect)
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    render_level_locked(k, j, rect);
    advance_revision(nullptr);
}

void ZPixelMapPyramid::render_level_locked(int k, int j, const ZIntRect& rect)
{
    if (k <= j || j < 0 || k >= inq_level_count() || level(k) == nullptr || level(j) == nullptr)
        return;
    const ZGeneralPixelMap& source = *level(j);
    ZGeneralPixelMap& target = *level(k);
    // Only the part of the rectangle inside the level; an empty rectangle computes nothing.
    const ZIntRect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, target.width),
                     std::min(rect.bottom, target.height));
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const int f = 1 << (k - j);
    const int t = std::max(1, f / max_samples_per_axis);
    switch (target.type) {
    case ZGeneralPixelMap::Alpha8:
        BoxReduction<uint8_t, 1>(source, target, f, t).render(r);
        break;
    case ZGeneralPixelMap::Alpha16:
        BoxReduction<uint16_t, 1>(source, target, f, t).render(r);
        break;
    case ZGeneralPixelMap::BGRA8:
        BoxReduction<uint8_t, 4>(source, target, f, t).render(r);
        break;
    case ZGeneralPixelMap::BGRA16:
        BoxReduction<uint16_t, 4>(source, target, f, t).render(r);
        break;
    default:
        break;
    }
}

void ZPixelMapPyramid::update_region(const ZIntRect& rect)
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    // Level i pixel x averages level i - 1 pixels 2x and 2x + 1, so a changed range
    // [l, r) of one level changes [l >> 1, (r + 1) >> 1) of the next: the left and top
    // edges round down and the right and bottom edges round up.
    advance_revision(&rect);
    int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    int j = 0;
    const int count = inq_level_count();
    for (int i = 1; i < count; ++i) {
        l >>= 1;
        t >>= 1;
        r = (r + 1) >> 1;
        b = (b + 1) >> 1;
        if (level(i) != nullptr) {
            render_level_locked(i, j, ZIntRect(l, t, r, b));
            j = i;
        }
    }
}

void ZPixelMapPyramid::advance_revision(const ZIntRect* changed)
{
    const uint64_t from = revision.load(std::memory_order_relaxed);
    if (changed == nullptr) {
        changes.clear();
    } else {
        const ZIntRect box = changed->intersection(inq_rect());
        if (changes.size() == size_t(remembered_changes))
            changes.erase(changes.begin());
        // An update that changes nothing of the base is remembered as an empty box.
        if (box.is_empty())
            changes.push_back(Change{from, 0, 0, 0, 0});
        else
            changes.push_back(Change{from, box.left, box.top, box.right, box.bottom});
    }
    revision.store(next_revision(), std::memory_order_release);
}

ZIntRect ZPixelMapPyramid::inq_changed_since(uint64_t earlier) const
{
    std::lock_guard<std::recursive_mutex> lock(build_mutex);
    if (earlier == revision.load(std::memory_order_relaxed))
        return ZIntRect();
    ZIntRect changed;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        const ZIntRect box(change->left, change->top, change->right, change->bottom);
        if (!box.is_empty())
            changed = changed.is_empty() ? box : changed.united(box);
        if (change->from == earlier)
            return changed;
    }
    return inq_rect();
}
