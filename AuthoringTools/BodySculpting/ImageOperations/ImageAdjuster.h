#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

#include <vector>

class ZGeneralPixelMap;

namespace BodySculpting {

// The picture section's global adjustments of the whole photograph: the
// twelve parameter descriptors and the queries the picture mode uses. The
// adjustment of pixels itself is not built yet.
class ImageAdjuster
{
public:
    // original: the photograph the adjustments apply to; not owned.
    explicit ImageAdjuster(const ZGeneralPixelMap* original);

    std::vector<PictureAdjustmentParameter> parameters;

    double inq_parameter_value(int index) const;
    double inq_normalised_value(int index) const;
    double inq_normalised_neutral(int index) const;
    bool is_all_neutral() const;
    bool is_neutral_except_7_8() const;

private:
    const ZGeneralPixelMap* original;
};

} // namespace BodySculpting
