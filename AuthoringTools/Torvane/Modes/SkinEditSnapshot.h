#pragma once

#include "Utility/Geometry/ZIntRect.h"

#include <memory>

class ZGeneralPixelMap;

// The skin edits of one person as the skin section's switch and revert keep them: the
// three skin values, the edit map's bytes under the box of its non-neutral values, and
// the retextured layer's pixels under the box where it differs from the photograph with
// the smoothed torso under that box. An empty rectangle goes with no copy. Copies are
// deep.
struct SkinEditSnapshot
{
    double smooth_weight = 0.0;
    double tuck_amount = 0.0;
    int belly_button = 0;
    ZIntRect markup_rect;
    std::unique_ptr<ZGeneralPixelMap> markup;
    ZIntRect retouched_rect;
    std::unique_ptr<ZGeneralPixelMap> image;
    std::unique_ptr<ZGeneralPixelMap> layer;

    SkinEditSnapshot();
    SkinEditSnapshot(const SkinEditSnapshot& other);
    SkinEditSnapshot& operator=(const SkinEditSnapshot& other);
    ~SkinEditSnapshot();

    bool has_markup() const;
    bool has_image() const;
    // The values to 0 and every copy dropped.
    void clear();
};
