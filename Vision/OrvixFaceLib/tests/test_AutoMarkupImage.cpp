// The analysis copy's size and scale for photographs around the 8000-pixel limit.

#include <gtest/gtest.h>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

using OrvixFaceLib::AutoMarkupImage;
using OrvixVisionLib::VPoint2D;

// Each test wraps a blank 8-bit map in an AutoMarkupImage and reads back what its constructor
// derived: the table checks the reduced size, scale and working map, and the second test checks
// that points convert between the two frames by that same scale.
TEST(AutoMarkupImage, SizeTable)
{
    struct Case {
        int width, height;
        int analysis_width, analysis_height;
        double scale;
    };
    // Odd sizes round up, so 5 x 8001 becomes 3 x 4001, with the height alone forcing the
    // reduction. A width of 16001 is halved only once although that gives 8001, while 16002 is
    // quartered: 4000.5 becomes 4001.
    const Case cases[] = {
        {12000, 6, 6000, 3, 0.5},      {16001, 4, 8001, 2, 0.5},  {16002, 4, 4001, 1, 0.25},
        {8000, 8000, 8000, 8000, 1.0}, {300, 200, 300, 200, 1.0}, {5, 8001, 3, 4001, 0.5},
    };
    for (const Case& c : cases) {
        auto photo = std::make_shared<ZGeneralPixelMap>(c.width, c.height, ZGeneralPixelMap::Alpha8);
        const AutoMarkupImage image(photo);
        ASSERT_TRUE(image.inq_analysis_image()) << c.width;
        EXPECT_EQ(image.inq_analysis_image()->inq_no_cols(), c.analysis_width) << c.width;
        EXPECT_EQ(image.inq_analysis_image()->inq_no_rows(), c.analysis_height) << c.width;
        EXPECT_EQ(image.inq_scale(), c.scale) << c.width;
        // Compares pointers: at scale 1 the working map must be the caller's own object, otherwise
        // a different one.
        EXPECT_EQ(image.inq_working_map() == photo, c.scale == 1.0);
    }
}

TEST(AutoMarkupImage, FrameConversions)
{
    auto photo = std::make_shared<ZGeneralPixelMap>(12000, 6, ZGeneralPixelMap::Alpha8);
    const AutoMarkupImage image(photo);
    // The scale here is 0.5, so going to the photo divides by it (10 to 20) and going back
    // multiplies, keeping fractions (3 to 1.5).
    const VPoint2D p = image.to_photo_frame(VPoint2D(10, 3));
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 6);
    const VPoint2D q = image.to_analysis_frame(VPoint2D(10, 3));
    EXPECT_EQ(q.x, 5);
    EXPECT_EQ(q.y, 1.5);
    // An empty map leaves the analysis image null.
    const AutoMarkupImage none(std::make_shared<ZGeneralPixelMap>());
    EXPECT_FALSE(none.inq_analysis_image());
}
