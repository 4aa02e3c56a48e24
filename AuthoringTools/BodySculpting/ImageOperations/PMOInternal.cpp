/*
 * Runs a pixel operation over horizontal bands, giving each call its band rectangle, the band's
 * output origin and its band number. run_in_bands covers the whole first input with a given number
 * of bands, while apply_banded takes a rectangle, may work in place and uses the process-wide
 * count.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

#include <algorithm>

#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

void PMOInternal::process(std::span<const ZGeneralPixelMap* const>, std::span<const ZIntRect>,
                          std::span<ZGeneralPixelMap* const>, const ZIntPoint&, void*, int)
{
}

int pmo_band_count()
{
    // The band number passed to process must stay below slot_count, so the two limits may not
    // drift apart.
    static_assert(PMOInternal::slot_count == ZRowBands::max_workers);
    return ZRowBands::inq_worker_count();
}

void run_in_bands(PMOInternal& operation, std::span<const ZGeneralPixelMap* const> inputs,
                  std::span<ZGeneralPixelMap* const> outputs, int bands)
{
    if (inputs.empty() || inputs[0] == nullptr)
        return;
    // A count of 0 or less becomes one band, which runs without threads.
    const int n = std::clamp(bands, 1, PMOInternal::slot_count);
    const size_t count = inputs.size();
    ZRowBands::for_each(ZIntRect(0, 0, inputs[0]->width, inputs[0]->height), n, n > 1,
                        [&](const ZIntRect& band, int i) {
                            // At most four inputs in this family; a small fixed table keeps
                            // the loop free of allocation.
                            ZIntRect rects[8];
                            for (size_t k = 0; k < count && k < 8; ++k)
                                rects[k] = band;
                            operation.process(inputs, std::span<const ZIntRect>(rects, std::min<size_t>(count, 8)),
                                              outputs, ZIntPoint(0, band.top), nullptr, i);
                        });
}

void apply_banded(PMOInternal& operation, ZGeneralPixelMap& source, ZGeneralPixelMap* destination, ZIntRect& rect)
{
    // This changes the caller's rectangle, which afterwards tells the area that was processed.
    if (rect.is_empty())
        rect = ZIntRect(0, 0, source.width, source.height);
    // Writing in place: every band reads the source as it was before any band wrote.
    ZGeneralPixelMap before;
    const ZGeneralPixelMap* input = &source;
    ZGeneralPixelMap* output = destination != nullptr ? destination : &source;
    // The copy is made only for in-place work; a separate destination lets the bands read the
    // source directly.
    if (destination == nullptr) {
        before = ZGeneralPixelMap(source);
        input = &before;
    }
    const int n = pmo_band_count();
    // Widened before multiplying so that large areas do not overflow int.
    const int64_t area = static_cast<int64_t>(rect.inq_width()) * rect.inq_height();
    const ZGeneralPixelMap* inputs[1] = {input};
    ZGeneralPixelMap* outputs[1] = {output};
    ZRowBands::for_each(rect, n, area > banded_parallel_threshold, [&](const ZIntRect& band, int i) {
        const ZIntRect rects[1] = {band};
        operation.process(inputs, rects, outputs, band.inq_top_left(), nullptr, i);
    });
}

} // namespace BodySculpting
