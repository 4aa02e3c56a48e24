#pragma once

#include <cstdint>
#include <span>

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

namespace BodySculpting {

// Base of the typed pixel operations: neighbourhood filters and pixel transforms that run
// over pixel maps in horizontal bands. A driver builds the operation, sets its parameters
// and calls `process` once per band, possibly in parallel, each call with its band's
// rectangles and its own slot index 0 .. 63. An operation that keeps scratch state per
// band holds exactly 64 slots; slot i is touched only by the call given index i.
//
// Each operation is a class template instantiated for 8-bit samples with 32-bit sums and
// for 16-bit samples with 64-bit sums; the untyped class holds the parameters.
class PMOInternal
{
public:
    PMOInternal() = default;
    PMOInternal(const PMOInternal&) = delete;
    PMOInternal& operator=(const PMOInternal&) = delete;

    // One block: inputs in the operation's own order, one rectangle per input (all of one
    // size, possibly at different places), the output maps, the output point of the first
    // rectangle's top-left pixel, a further pointer and the slot. Reads inputs outside the
    // rectangles (neighbourhoods) but writes only its block of the outputs, so calls on
    // disjoint bands may run together as long as no output is also an input.
    virtual void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                         std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot);
    virtual void hook_1() {}
    virtual void hook_2() {}
    virtual void hook_3() {}
    virtual bool hook_4() { return true; }
    virtual int hook_5() { return 1; }
    virtual bool hook_6() { return true; }
    virtual ~PMOInternal() = default;

    static constexpr int slot_count = 64;
};

// The band count of a parallel run: the process-wide worker count of ZRowBands.
int pmo_band_count();

// Runs the operation over the whole size of the first input in `bands` horizontal bands
// (limited to 1 .. 64): band i covers rows i h / n .. (i + 1) h / n of every input, its
// output point is (0, top) and its slot i. More than one band runs as an OpenMP loop with
// a static schedule. Bands of no rows are still called and write nothing.
void run_in_bands(PMOInternal& operation, std::span<const ZGeneralPixelMap* const> inputs,
                  std::span<ZGeneralPixelMap* const> outputs, int bands);

// Runs a set-up operation over `rect` of `source` in pmo_band_count() horizontal bands of
// the rectangle's full width: band i holds rows top + i h / n up to top + (i + 1) h / n,
// is processed with the band as its only input rectangle, the band's top-left corner as
// the output point and slot i. The bands run as an OpenMP loop (static schedule) when the
// rectangle holds more than 16384 pixels, else in turn on the calling thread.
// An empty `rect` stands for the whole source and is written back as such.
// With a null `destination` the operation writes into the source; the bands then read a
// copy of the source taken first, so that no band reads rows another band has written.
void apply_banded(PMOInternal& operation, ZGeneralPixelMap& source, ZGeneralPixelMap* destination, ZIntRect& rect);

// Rectangles of more than this many pixels are processed in parallel by apply_banded.
constexpr int64_t banded_parallel_threshold = 16384;

} // namespace BodySculpting
