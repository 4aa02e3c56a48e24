/*
 * Chooses the pixel map that analysis runs on, once, in the constructor, and then converts points
 * between that map and the photograph through the one stored scale, so the two conversions undo
 * each other.
 */
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::VPoint2D;

AutoMarkupImage::AutoMarkupImage(std::shared_ptr<ZGeneralPixelMap> photo_in) : photo(std::move(photo_in))
{
    // An empty photograph leaves the working map and analysis image null and the scale at 1, so a
    // caller has to test for null.
    if (!photo || photo->width <= 0 || photo->height <= 0)
        return;
    if (photo->width > MAX_SIDE || photo->height > MAX_SIDE) {
        // With sides 20000 and 12000, a goes 20000, 10000, 5000, so k is 2 and the scale becomes
        // 0.25; photo point (4000, 800) then lies at (1000, 200).
        int a = std::max(photo->width, photo->height);
        int k = 0;
        while (a > MAX_SIDE) {
            a >>= 1;
            ++k;
        }
        ZPixelMapPyramid pyramid(photo, true, false);
        working_map = std::make_shared<ZGeneralPixelMap>(pyramid.inq_level(k));
        scale = std::ldexp(1.0, -k);
    } else {
        working_map = photo;
    }
    analysis_image = std::make_shared<OrvixVisionLib::VImage>(*working_map);
}

VPoint2D AutoMarkupImage::to_photo_frame(const VPoint2D& p) const
{
    return VPoint2D(p.x / scale, p.y / scale);
}

VPoint2D AutoMarkupImage::to_analysis_frame(const VPoint2D& p) const
{
    return VPoint2D(p.x * scale, p.y * scale);
}

} // namespace OrvixFaceLib
