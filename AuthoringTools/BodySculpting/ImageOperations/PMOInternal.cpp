#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

#include <algorithm>
#include <vector>

#include <omp.h>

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
    return std::clamp(omp_get_max_threads(), 1, PMOInternal::slot_count);
}

void run_in_bands(PMOInternal& operation, std::span<const ZGeneralPixelMap* const> inputs,
                  std::span<ZGeneralPixelMap* const> outputs, int bands)
{
    if (inputs.empty() || inputs[0] == nullptr)
        return;
    const int n = std::clamp(bands, 1, PMOInternal::slot_count);
    const int w = inputs[0]->width, h = inputs[0]->height;
    const size_t count = inputs.size();
#pragma omp parallel for schedule(static) if (n > 1)
    for (int i = 0; i < n; ++i) {
        const int top = static_cast<int>(static_cast<int64_t>(i) * h / n);
        const int bottom = static_cast<int>(static_cast<int64_t>(i + 1) * h / n);
        // At most four inputs in this family; a small fixed table keeps the loop free of
        // allocation.
        ZIntRect rects[8];
        for (size_t k = 0; k < count && k < 8; ++k)
            rects[k] = ZIntRect(0, top, w, bottom);
        operation.process(inputs, std::span<const ZIntRect>(rects, std::min<size_t>(count, 8)), outputs,
                          ZIntPoint(0, top), nullptr, i);
    }
}

} // namespace BodySculpting
