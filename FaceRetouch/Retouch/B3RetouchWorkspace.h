#pragma once

#include <QMutex>

#include <cstdint>
#include <memory>
#include <vector>

class BrightenInternal;

// A look-up table of one bit depth (256 or 65536 entries) with the parameters it was
// built for. Never changed once published: a rebuild makes a new table, so workers that
// hold the old one keep reading a complete table.
struct B3CurveTable {
    std::vector<uint16_t> entries;
    double parameters[3] = {0, 0, 0};
};

// What the engine hands to every pixel driver: the hair colour table, the cached
// brightening objects, the value-lift and tone-curve tables with the mutexes that guard
// their rebuilding, and the flag of the blur drivers. One per engine, so two engines
// never share a table or a lock.
class B3RetouchWorkspace
{
public:
    explicit B3RetouchWorkspace(uint8_t flag);
    ~B3RetouchWorkspace();
    B3RetouchWorkspace(const B3RetouchWorkspace&) = delete;
    B3RetouchWorkspace& operator=(const B3RetouchWorkspace&) = delete;

    // The value-lift table of a bit depth (max 255 or 65535) for `level`, built under
    // value_lift_mutex when it is missing or was built for another level. The caller
    // applies it outside the lock.
    std::shared_ptr<const B3CurveTable> value_lift_table(int max, double level);
    // The tone-curve table of a bit depth for the three parameters, likewise under
    // tone_curve_mutex.
    std::shared_ptr<const B3CurveTable> tone_curve_table(int max, double gain, double contrast, double shadows);

    // Part 0 maps red, part 1 green, part 2 blue: entry i is the new 16-bit value for the
    // 16-bit source value i (8-bit values v are looked up at v x 257).
    std::vector<uint16_t> hair_table;
    // Cached brightening objects: empty until the brightening stage fills them.
    std::shared_ptr<BrightenInternal> brighten_unmasked;
    std::shared_ptr<BrightenInternal> brighten_masked;
    QMutex tone_curve_mutex;
    QMutex value_lift_mutex;
    QMutex brighten_mutex;
    // Passed unchanged as the last argument of the blur operations.
    uint8_t blur_flag;

    // How many times a table was built (value lift, tone curve), for the tests of
    // "rebuilt exactly when its parameters change".
    int value_lift_builds = 0;
    int tone_curve_builds = 0;

private:
    std::shared_ptr<const B3CurveTable> value_lift[2];
    std::shared_ptr<const B3CurveTable> tone_curve[2];
};
