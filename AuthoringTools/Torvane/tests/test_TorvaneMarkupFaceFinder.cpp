#include "AuthoringTools/Torvane/Modes/TorvaneMarkupFaceFinder.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using OrvixFaceLib::VFaceDetection;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

// Where the face detectors find nothing, the head detector answers when its head holds
// the click; its box comes back in the photograph's pixels, and without a head detector
// nothing is found.
TEST(TorvaneMarkupFaceFinder, HeadDetectorAnswersWhereNoFaceIsFound)
{
    QTemporaryDir empty_data;
    ASSERT_TRUE(empty_data.isValid());
    // A flat grey photograph large enough to be searched at half size.
    OrvixVisionLib::VArray grey(3000, 4000, 3);
    for (int i = 0; i < grey.inq_no_elements(); ++i)
        grey(i) = 128.0;
    const VImage photograph(grey);
    std::vector<VImage> seen;
    std::vector<VPoint2D> asked;
    const auto heads = [&](const VImage& image, const VPoint2D& at) {
        seen.push_back(image);
        asked.push_back(at);
        // A head beside the point when it lies in the picture's upper half.
        VFaceDetection head;
        if (at.y < image.inq_no_rows() / 2)
            head.rect = VRect(VPoint2D(at.x - 20.0, at.y + 10.0), 200.0, 240.0, 0.0);
        return head;
    };
    TorvaneMarkupFaceFinder with_heads(empty_data.path(), {}, heads);
    const std::vector<VFaceDetection> found = with_heads.search(photograph, VPoint2D(1000.0, 820.0));
    ASSERT_EQ(asked.size(), 1u);
    const double scale = static_cast<double>(photograph.inq_no_cols()) / seen[0].inq_no_cols();
    EXPECT_NEAR(asked[0].x * scale, 1000.0, 1e-9);
    EXPECT_NEAR(asked[0].y * scale, 820.0, 1e-9);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].rect.centre.x, 1000.0 - 20.0 * scale, 1e-9);
    EXPECT_NEAR(found[0].rect.centre.y, 820.0 + 10.0 * scale, 1e-9);
    EXPECT_NEAR(found[0].rect.width, 200.0 * scale, 1e-9);

    // No head there, no answer; nor without a head detector.
    EXPECT_TRUE(with_heads.search(photograph, VPoint2D(3000.0, 2900.0)).empty());
    TorvaneMarkupFaceFinder without(empty_data.path(), {});
    EXPECT_TRUE(without.search(photograph, VPoint2D(1000.0, 820.0)).empty());
}
