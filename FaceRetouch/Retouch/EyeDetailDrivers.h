#pragma once

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <array>
#include <vector>

class ZDoublePoint;
class ZGeneralPixelMap;
struct B3EllipseRegion;
struct PixelOutline;

// Sharpening and brightening of the eyes and the mouth in the value group of the render's
// HSV stage. The working image is an HSV map (type 3: 8-bit value, the 8-bit members
// with extra 255; any other type: the 16-bit members with extra 65535); `area` moved by
// minus `tile_origin` is the clip of the runs on the area, a feature rectangle the clip
// of the runs on a feature. Settings are the engine's s0-s359, read by number.

// A blurred copy of the value channel around a feature: a one-channel map of the working
// image's depth whose pixel (x - origin.x, y - origin.y) lies under working pixel (x, y),
// and the feature's rectangle in working-image coordinates.
struct FeatureCrop {
    const ZGeneralPixelMap* map = nullptr;
    ZIntRect rect;
    ZIntPoint origin;
};

// One eye's outlines: the eye (five points a list), the two eyelid areas (seven) and the
// area below the eye (five).
struct EyeDetailOutlines {
    const PixelOutline* eye = nullptr;
    const PixelOutline* eyelid[2] = {nullptr, nullptr};
    const PixelOutline* lower = nullptr;
};

using RetouchSettings = std::array<double, 360>;

// The iris ring's brightness factor for the eye's setting (71 or 72) and its whitening
// level: setting / 3 + 1 for settings up to 0, else a gain that lifts dark irises more.
double iris_ring_gain(double setting, double whitening_level);

// Per eye: radial sharpening of the eyelids and the eye (settings 57-64), sharpening
// below it (65, 66), and the pupil darkening and iris-ring brightening (67-72), with the
// eye's whitening level (disc level / 255) and its working iris region. `hair_layer` (or
// null; ignored when it holds no pixel) protects hair over the iris. `scale_unit` is in
// photograph pixels.
void eye_detail(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                const std::vector<ZDoublePoint>& points, const std::array<EyeDetailOutlines, 2>& eyes,
                const std::array<FeatureCrop, 4>& crops, const RetouchSettings& settings, const double levels[2],
                const B3EllipseRegion regions[2], const ZGeneralPixelMap* hair_layer, double scale_unit);

// Lip sharpening (53, 55) and value curve (50, 51) per lip outline, then the mouth
// interior's sharpening (54) and the darkening sharpening of the mouth (56). Crop 0 is
// crop 4 of the engine, crop 1 crop 5.
void mouth_detail(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                  const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& lip_outlines,
                  const PixelOutline& interior_outline, const PixelOutline& mouth_outline,
                  const std::array<FeatureCrop, 2>& crops, const RetouchSettings& settings);
