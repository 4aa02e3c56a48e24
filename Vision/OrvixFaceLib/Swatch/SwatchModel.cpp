#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"

#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <vector>

void SwatchModel::extract_palette(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, ZShortVector& out,
                                  double threshold, int count) const
{
    // An empty model has no mean palette to take its colour count from.
    const int n = count > 0 ? std::min(count, 2048) : 128;
    std::vector<int32_t> samples(static_cast<std::size_t>(3 * n), 0);
    const bool sixteen = image.type == ZGeneralPixelMap::BGRA16;
    if (sixteen)
        sample_palette_16(image, mask, samples.data(), n, threshold);
    else
        sample_palette_8(image, mask, samples.data(), n, threshold);
    out.resize(3 * n);
    for (int i = 0; i < 3 * n; ++i)
        out[i] = static_cast<int16_t>(sixteen ? samples[static_cast<std::size_t>(i)] / 257
                                              : samples[static_cast<std::size_t>(i)]);
}
