#pragma once

// A stand-in for the skin network that records what it is asked and answers
// with known maps.

#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The whole image gives `whole_value` everywhere; a rectangle gives
// `region_value` over the pixels whose centres lie in its part inside the
// image and 0 elsewhere.
class FakeSkinNetwork : public BodySculpting::VBodySkinDetectionTF
{
public:
    static constexpr int whole_value = 200;
    static constexpr int region_value = 120;

    FakeSkinNetwork() : BodySculpting::VBodySkinDetectionTF(OrvixVisionLib::VString()) {}

    OrvixVisionLib::VImage detect_skin(const OrvixVisionLib::VImage& image,
                                       const OrvixVisionLib::VRect& rect) override
    {
        const int rows = image.inq_no_rows();
        const int cols = image.inq_no_cols();
        rects.push_back(rect);
        image_sizes.push_back(OrvixVisionLib::VPoint2D(cols, rows));
        OrvixVisionLib::VImage out(rows, cols);
        const bool whole = rect.is_empty();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const bool inside = whole || (c + 0.5 >= rect.inq_leftmost() && c + 0.5 < rect.inq_rightmost() &&
                                              r + 0.5 >= rect.inq_topmost() && r + 0.5 < rect.inq_bottommost());
                *out.inq_ptr(r, c, 0) = static_cast<unsigned char>(whole ? whole_value : inside ? region_value : 0);
            }
        return out;
    }

    std::vector<OrvixVisionLib::VRect> rects;
    std::vector<OrvixVisionLib::VPoint2D> image_sizes;
};
