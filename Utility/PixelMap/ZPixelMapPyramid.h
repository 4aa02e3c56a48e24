#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

class ZIntRect;
class ZRasterBuffer;

// A base pixel map and a chain of reduced copies of it, each half the size of the one
// below (rounded up), down to a level with a side of 1. Level k is
// ceil(W / 2^k) x ceil(H / 2^k) and has the base's pixel type.
//
// Levels are made on first use (inq_level) with a box filter that reads at most 8 x 8
// source pixels per output pixel and rounds the mean up. Callers that change the base
// call update_region for the changed rectangle, or invalidate, before sampling again.
//
// Threads: building a level is guarded, so inq_level may be called from several threads;
// but a level built on first use makes the other threads wait for it. Code that samples
// one pyramid from several threads at once (banded or tiled warps) calls prepare_levels
// first with the deepest level it needs, so that inside the parallel part inq_level only
// reads. The level table has room for every level from the start, and add_unit_level,
// invalidate and update_region change it under the same lock as the builders, so none of
// them disturbs a thread asking for a level. The pixels are another matter: a thread that
// samples a level while update_region rewrites it, or after invalidate, sees a mixture.
//
// Revisions: every pyramid has a number, unique among all pyramids of the run, that changes
// with every update_region, invalidate, render_level and add_unit_level. Code that keeps
// something drawn from a pyramid keeps the revision with it; inq_changed_since then tells
// which part of the base the updates since changed (the recent updates are remembered).
class ZPixelMapPyramid
{
public:
    // Around a map that the caller keeps alive (and unchanged in size) as long as the pyramid.
    ZPixelMapPyramid(ZGeneralPixelMap& base, bool multi_level, bool allocate_only);
    // Around a shared map, which the pyramid keeps alive.
    ZPixelMapPyramid(std::shared_ptr<ZGeneralPixelMap> base, bool multi_level, bool allocate_only);
    // Around a non-owning view of a raster's pixels (type 3 for colour, else 0); the
    // raster must outlive the pyramid.
    ZPixelMapPyramid(const ZRasterBuffer& raster, bool multi_level, bool allocate_only);
    ~ZPixelMapPyramid();

    ZPixelMapPyramid(const ZPixelMapPyramid&) = delete;
    ZPixelMapPyramid& operator=(const ZPixelMapPyramid&) = delete;

    int inq_width() const { return base->width; }
    int inq_height() const { return base->height; }
    ZIntRect inq_rect() const;
    // The number of levels: 1 for a single-level pyramid.
    int inq_level_count() const { return level_count.load(std::memory_order_acquire); }
    bool inq_is_multi_level() const { return multi_level; }
    // Level k as it is, without building it: null when not allocated yet (or k out of
    // range); level 0 is the base.
    const ZGeneralPixelMap* inq_allocated_level(int k) const;

    // Level k clamped to [0, level_count - 1], built first when it is not built (which
    // may compute it: a hidden cost on first use).
    ZGeneralPixelMap& inq_level(int k);
    // The smallest level i whose base width >> (i + 1) is below w (at most the last),
    // built when needed.
    ZGeneralPixelMap& inq_level_for_width(int w);
    // True once level k has been made (level 0 always).
    bool inq_is_built(int k) const;

    // Allocates level k when needed and, unless allocate_only, computes it from the
    // nearest allocated level below it (bringing that level up to date first).
    void build_level(int k);
    // build_level with allocate_only treated as clear for this call.
    void build_level_rendered(int k);
    // build_level_rendered of every level from 1 up.
    void build_all_levels();
    // Builds, under the pyramid's lock, every level from 1 to last_level (clamped to the
    // last level) that is not built yet, in increasing order, exactly as inq_level would
    // (allocate_only respected). Safe to call from several threads at once; afterwards
    // inq_level(k) for k <= last_level only reads. Cheap when those levels are built.
    void prepare_levels(int last_level);
    // Builds the last level; unless it is 1 x 1 already, appends a 1 x 1 level (marked
    // built, not computed).
    void add_unit_level();
    // Takes a copy of every built level above 0 of `other`, a pyramid over a base of the
    // same size and type with the same level count (the pixels of each are copied, none is
    // computed); the levels `other` has not built stay as they are here. False, and nothing
    // changed, when the two do not match. For a copy of a pyramid whose base was copied:
    // cheaper than computing the levels again, and the same pixels when `other` is up to date.
    bool copy_levels_from(const ZPixelMapPyramid& other);
    // Marks every level above 0 stale; each is recomputed when next asked for.
    void invalidate();
    // Computes `rect` (in level-k coordinates) of level k from level j by the box
    // reduction, for types 0, 1, 3 and 4; rows are split over threads above 64 rows.
    void render_level(int k, int j, const ZIntRect& rect);
    // Recomputes, in every allocated level, the part that depends on `rect` of the base.
    void update_region(const ZIntRect& rect);

    // The pyramid's current revision (never 0).
    uint64_t inq_revision() const { return revision.load(std::memory_order_acquire); }
    // The box of the base that the updates since `earlier` changed: empty when the pyramid
    // is still at that revision; the whole base when `earlier` is none of its recent
    // revisions (another pyramid's, too old, or from before an invalidate, a render_level
    // or an add_unit_level, which count as changes of everything).
    ZIntRect inq_changed_since(uint64_t earlier) const;

private:
    void init(ZGeneralPixelMap* base, bool multi_level, bool allocate_only);
    ZIntPoint level_size(int k) const;
    ZGeneralPixelMap* level(int k) const { return levels[k].load(std::memory_order_acquire); }
    // Builds level k; the caller holds build_mutex.
    void build_locked(int k, bool compute);
    void render_level_locked(int k, int j, const ZIntRect& rect);
    void set_built(int k, bool value);
    // A new revision after an update of `changed` of the base (the whole base when null);
    // the caller holds build_mutex.
    void advance_revision(const ZIntRect* changed);

    // Each output pixel averages at most this many source pixels along each axis.
    static constexpr int max_samples_per_axis = 8;

    ZGeneralPixelMap* base = nullptr;
    bool multi_level = false;
    bool allocate_only = false;
    std::atomic<int32_t> level_count{1};
    // Room for every level and the unit level add_unit_level may append, so the tables
    // never move. Entry 0 of `levels` is the base; entries above 0 are null until
    // allocated, and owned by `owned_levels`. Written under build_mutex only.
    int32_t capacity = 1;
    std::unique_ptr<std::atomic<ZGeneralPixelMap*>[]> levels;
    std::unique_ptr<std::atomic<bool>[]> built;
    std::vector<std::unique_ptr<ZGeneralPixelMap>> owned_levels;
    // Holds the base when the pyramid keeps it alive; empty otherwise.
    std::shared_ptr<ZGeneralPixelMap> base_holder;
    mutable std::recursive_mutex build_mutex;
    std::atomic<uint64_t> revision{0};
    // The last updates, oldest first: the revision each started from and the box it changed.
    // Written and read under build_mutex.
    struct Change {
        uint64_t from = 0;
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    static constexpr int remembered_changes = 16;
    std::vector<Change> changes;
};
