#pragma once

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

// The map's whole rectangle, (0, 0) to (width, height).
inline ZIntRect whole(const ZGeneralPixelMap& map)
{
    return ZIntRect(0, 0, map.width, map.height);
}
