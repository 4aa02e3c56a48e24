#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>

// The byte image scaled through the utility library's pixel maps.

namespace OrvixVisionLib {

VImage VImage::inq_resized_pixel_map(int width, int height) const
{
    const int layers = inq_no_layers();
    VImage result = zeros_image(std::max(height, 0), std::max(width, 0), layers);
    if (is_empty() || result.is_empty())
        return result;
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    for (int l = 0; l < layers; ++l) {
        // Each layer is a compact block of rows x cols bytes: an 8-bit grey map over it.
        const ZGeneralPixelMap source(cols, rows, ZGeneralPixelMap::Alpha8, cols,
                                      const_cast<unsigned char*>(inq_ptr(0, 0, l)), false);
        ZGeneralPixelMap target(width, height, ZGeneralPixelMap::Alpha8, width, result.inq_ptr(0, 0, l), false);
        target.resample_from(source, false);
    }
    return result;
}

} // namespace OrvixVisionLib
