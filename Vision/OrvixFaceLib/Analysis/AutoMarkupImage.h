#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <memory>

class ZGeneralPixelMap;

namespace OrvixVisionLib {
class VImage;
}

namespace OrvixFaceLib {

// The analysis copy of a photograph that the face, eye and classification finders work
// on: the photograph itself when neither side exceeds 8000 pixels, otherwise a level of
// its pyramid reduced by whole halvings until the longer side is at most 8000 (the
// level rounds up, so a side can be one pixel over). `scale` is the size of the copy
// relative to the photograph, 1 / 2^k.
class AutoMarkupImage
{
public:
    static constexpr int MAX_SIDE = 8000;

    explicit AutoMarkupImage(std::shared_ptr<ZGeneralPixelMap> photo);

    // The analysis image (shared, not copied); null for an empty photograph.
    std::shared_ptr<OrvixVisionLib::VImage> inq_analysis_image() const { return analysis_image; }
    const std::shared_ptr<ZGeneralPixelMap>& inq_photo() const { return photo; }
    const std::shared_ptr<ZGeneralPixelMap>& inq_working_map() const { return working_map; }
    double inq_scale() const { return scale; }

    OrvixVisionLib::VPoint2D to_photo_frame(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VPoint2D to_analysis_frame(const OrvixVisionLib::VPoint2D& p) const;

private:
    std::shared_ptr<ZGeneralPixelMap> photo;
    std::shared_ptr<ZGeneralPixelMap> working_map;
    std::shared_ptr<OrvixVisionLib::VImage> analysis_image;
    double scale = 1.0;
};

} // namespace OrvixFaceLib
