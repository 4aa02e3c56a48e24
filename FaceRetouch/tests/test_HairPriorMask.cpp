// The hair prior layer of the hair matte: a finder that cannot be made is reported once and
// leaves the holder empty; a second ensure after a success makes nothing; the face's markup
// becomes the finder's 49 landmarks (scaled, moved, y from the image's height); without a
// finder the map is left as it was.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/HairPriorMask.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/HairPrior/HairPriorFinder.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/tests/HairPriorTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>

using OrvixVisionLib::VImage;
using OrvixVisionLib::VString;

TEST(HairPriorMask, AFinderThatCannotBeMadeIsReportedOnce)
{
    ReportCapture capture;
    HairPriorHolder holder;
    EXPECT_FALSE(ensure_hair_prior_finder(holder, VString("/nonexistent/bgmask/Hair")));
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(ensure_hair_prior_finder(holder, VString("/nonexistent/bgmask/Hair")));
    // The program's own folder holds no finder either.
    EXPECT_FALSE(ensure_hair_prior_finder(holder));
    int reports = 0;
    for (const QString& m : capture.inq_messages())
        reports += m.startsWith(QStringLiteral("Error initializing hair finder\n"));
    EXPECT_EQ(reports, 1) << capture.inq_messages().join('\n').toStdString();
    EXPECT_TRUE(capture.last().contains(QStringLiteral("MultiViewStasmShapeModel.bin")));

    // Without a finder the map is left alone.
    MarkupData markup;
    ZGeneralPixelMap crop(40, 30, ZGeneralPixelMap::BGRA8), hair(2, 2, ZGeneralPixelMap::Alpha8);
    crop.fill_pixel(0xFF646464u);
    hair.fill(7);
    EXPECT_FALSE(compute_hair_prior(holder, crop, markup, 1.0, ZDoublePoint(0, 0), true, hair));
    EXPECT_EQ(hair.width, 2);
    EXPECT_EQ(hair.row(1)[1], 7);
}

TEST(HairPriorMask, ASecondEnsureMakesNothing)
{
    using namespace OrvixFaceLib::test_faces;
    InstalledTemplates templates;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    write_hair_prior_folder(folder, 5.0f, std::vector<VImage>(4, VImage::zeros_image(640, 480, 1)));
    HairPriorHolder holder;
    ASSERT_TRUE(ensure_hair_prior_finder(holder, VString(folder)));
    OrvixFaceLib::HairPriorFinder* made = holder.get();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(ensure_hair_prior_finder(holder, VString("/nonexistent")));
    EXPECT_EQ(holder.get(), made);

    // The finder runs on the crop: with priors that allow no hair, the map becomes a zero map
    // of the crop's size.
    MarkupData markup;
    ZGeneralPixelMap crop(60, 50, ZGeneralPixelMap::BGRA8), hair(3, 3, ZGeneralPixelMap::Alpha8);
    crop.fill_pixel(0xFF5A5A5Au);
    hair.fill(5);
    ASSERT_TRUE(compute_hair_prior(holder, crop, markup, 1.0, ZDoublePoint(0, 0), false, hair));
    EXPECT_EQ(hair.width, 60);
    EXPECT_EQ(hair.height, 50);
    EXPECT_EQ(hair.type, ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(hair.inq_grey_sum(), 0u);
    delete_hair_prior_finder(holder);
    EXPECT_EQ(holder, nullptr);
}

TEST(HairPriorMask, MarkupLandmarks)
{
    MarkupData markup;
    struct Case
    {
        int landmark;
        double x, y;
    };
    const Case cases[] = {{0, 10, 20}, {17, 100, 40}, {48, 55.5, 90}};
    for (const Case& c : cases) {
        const char* name = OrvixFaceLib::face_landmark_markup_name(c.landmark, 255);
        ASSERT_NE(name, nullptr) << c.landmark;
        markup.add_point(MarkupPoint(ZString(name), ZDoublePoint(c.x, c.y)));
    }
    // Scale 1/2, offset (−3, −4), an image 80 rows high: (x / 2 − 3, 80 − (y / 2 − 4)).
    const OrvixVisionLib::VPoint2DVec points = markup_face_landmarks(markup, 0.5, ZDoublePoint(-3, -4), 80);
    ASSERT_EQ(points.size(), 49);
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(points[c.landmark].x, c.x / 2 - 3) << c.landmark;
        EXPECT_DOUBLE_EQ(points[c.landmark].y, 80 - (c.y / 2 - 4)) << c.landmark;
        EXPECT_TRUE(points[c.landmark].valid);
    }
    EXPECT_FALSE(points[5].valid); // no markup point: left at (0, 0)
    EXPECT_EQ(points[5].x, 0.0);
}
