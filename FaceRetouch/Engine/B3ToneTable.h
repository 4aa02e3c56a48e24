#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ZGeneralPixelMap;
class ZIntRect;

// The gains of the tone stretch: one gain per sum of the three 8-bit colour channels
// (0 .. 765), in 1/1024 units (1024 leaves a pixel unchanged). The table is measured
// once from a region of the photograph and then applied tile by tile by the render
// workers; a document stores the gains and brings them back with `restore`.
//
// Threads: the jobs of one pass may run at once. The first job allowed to build measures
// the table under the table's mutex (so a table is built once, whatever the number of
// builders); jobs that may not build wait on a condition variable until it is there. A
// pass must say beforehand whether it has a builder (`begin_pass`): a waiting job in a
// pass that has none, on a table that is not built, is refused instead of waiting for
// ever.
class B3ToneTable
{
public:
    static constexpr int SIZE = 766;

    B3ToneTable() = default;
    // Copies the gains and the built state (not the pass bookkeeping).
    B3ToneTable(const B3ToneTable& other);
    B3ToneTable& operator=(const B3ToneTable& other);

    bool is_built() const;
    // Takes the 766 gains of another table; the table counts as built.
    void restore(const B3ToneTable& source);
    // Takes 766 stored gains (a document's list); false and nothing changed for another
    // count.
    bool restore(const int32_t* values, int count);
    // The gains; valid when is_built.
    const int32_t* inq_gains() const { return gains; }
    // How often the table was measured (restores do not count).
    int inq_build_count() const;

    // Called before the jobs of a pass start: true when the table is built or one job of
    // the pass will build it; false when neither (the pass must not run its jobs).
    bool begin_pass(bool has_builder);

    // Measures the table from `region` of the photograph (the destination covering the
    // region) when it is not built yet; does nothing when it is. Runs under the mutex.
    void build(const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination,
               const ZGeneralPixelMap& mask, const ZIntRect& region, bool stretch);
    // Waits until the table is built; false at once when it is not built and no builder
    // was announced by begin_pass.
    bool wait_built();

private:
    void publish();

    int32_t gains[SIZE] = {};
    bool built = false;
    bool builder_pending = false;
    int build_count = 0;
    mutable std::mutex mutex;
    std::condition_variable built_changed;
};

// One job of a tiled tone-stretch pass. `source` and `mask` are in photograph coordinates;
// `destination` covers `region` (its pixel (0, 0) is the region's top-left corner); `tile`
// lies inside the region. A job with `wait_only` clear may measure the table from the
// region first; every job then applies the table to its tile of the destination where the
// mask is non-zero. `stretch` stretches the channel sums away from their mean by 1.1
// instead of keeping them. BGRA16 sources take the 16-bit form, others the 8-bit form; the
// mask is Alpha8 or Alpha16. False when the job was refused (no table and no builder) and
// nothing was changed.
bool tone_stretch_tile(B3ToneTable& table, const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                       const ZGeneralPixelMap& mask, const ZIntRect& tile, const ZIntRect& region,
                       bool wait_only, bool stretch);
