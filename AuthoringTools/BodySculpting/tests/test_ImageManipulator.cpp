// The image manipulator on a real project: a synthetic photograph with one
// fitted person. Engines made on first use or reported, the working image
// reset from the original, and the display, result and animation renderers.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int WIDTH = 400;
constexpr int HEIGHT = 720;

// A smooth colour pattern (a few grey levels per pixel at most), so that
// sampling a fraction of a pixel off changes little.
VImage photograph()
{
    VImage image(HEIGHT, WIDTH, 3);
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c) {
            image.set(r, c, 0, static_cast<unsigned char>(128 + 90 * std::sin(c / 23.0)));
            image.set(r, c, 1, static_cast<unsigned char>(128 + 90 * std::cos(r / 31.0)));
            image.set(r, c, 2, static_cast<unsigned char>(128 + 60 * std::sin((r + c) / 41.0)));
        }
    return image;
}

// Largest difference of the B, G, R bytes of two BGRA8 maps of one size.
int max_colour_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    int worst = 0;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.row(y)[4 * x + c]) - int(b.row(y)[4 * x + c])));
    return worst;
}

bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width * a.bytes_per_pixel, b.row(y)))
            return false;
    return true;
}

class ManipulatorProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ReportCapture quiet;  // the data folder's statistics may be missing
        project = std::make_unique<BodyModelProject>(photograph());
        ASSERT_EQ(project->inq_status(), 0);
        image = project->inq_image();
        original = image->inq_original_image();
        ASSERT_NE(original, nullptr);
        ASSERT_EQ(original->type, ZGeneralPixelMap::BGRA8);
    }

    void add_person()
    {
        BodyModels people;
        people.add_body_model(fitted_model());
        project->set_body_models(people);
        project->reset_target_body_models(true);
    }

    // The whole picture one to one on a display of its size.
    VRect whole() const { return image->inq_image_size(); }

    std::unique_ptr<BodyModelProject> project;
    BodyModelProjectImage* image = nullptr;
    ZGeneralPixelMap* original = nullptr;
};

} // namespace

TEST_F(ManipulatorProject, EnginesAreMadeOnFirstUseOrReported)
{
    ImageManipulator manipulator(project.get());
    {
        // No person: no warper, and nothing to report.
        ReportCapture reports;
        EXPECT_FALSE(manipulator.create_image_warper());
        EXPECT_EQ(manipulator.inq_image_warper(), nullptr);
        manipulator.reset_image_warper();
        EXPECT_EQ(manipulator.inq_image_warper(), nullptr);
        EXPECT_EQ(reports.count(), 0) << reports.inq_messages().join("|").toStdString();
    }
    add_person();
    {
        ReportCapture reports;
        ImageWarper* warper = manipulator.inq_image_warper();
        ASSERT_NE(warper, nullptr);
        EXPECT_EQ(warper->inq_project(), project.get());
        EXPECT_EQ(manipulator.inq_image_warper(), warper);
        EXPECT_TRUE(manipulator.create_image_warper());
        manipulator.reset_image_warper();
        EXPECT_NE(manipulator.inq_image_warper(), nullptr);

        // The face manipulator exists even when the face editor cannot start;
        // it is made once and made again after being deleted.
        FaceManipulator* faces = manipulator.inq_face_manipulator();
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(faces->inq_project(), project.get());
        EXPECT_EQ(manipulator.inq_face_manipulator(), faces);
        manipulator.delete_face_manipulator();
        EXPECT_TRUE(manipulator.create_face_manipulator());
        EXPECT_NE(manipulator.inq_face_manipulator(), nullptr);
        for (const QString& m : reports.inq_messages())
            EXPECT_FALSE(m.startsWith("ImageManipulator")) << m.toStdString();
    }

    // The engines this program does not have yet: each accessor reports.
    struct Case
    {
        bool (*create)(ImageManipulator&);
        bool (*accessor_gives_one)(ImageManipulator&);
        const char* message;
    };
    const Case cases[] = {
        {[](ImageManipulator& m) { return m.create_image_retexturer(0); },
         [](ImageManipulator& m) { return m.inq_image_retexturer() != nullptr; },
         "ImageManipulator::inq_image_retexturer(): Image retexturer initialisation failed\n"},
        {[](ImageManipulator& m) { return m.create_image_global_effects(); },
         [](ImageManipulator& m) { return m.inq_image_global_effects() != nullptr; },
         "ImageManipulator::inq_image_global_effects(): Image global effects initialisation failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ReportCapture reports;
        EXPECT_FALSE(c.create(manipulator));
        EXPECT_EQ(reports.count(), 0);
        EXPECT_FALSE(c.accessor_gives_one(manipulator));
        EXPECT_EQ(reports.inq_messages(), QStringList{c.message});
    }

    // Without a project there is no face manipulator either.
    ImageManipulator detached(nullptr);
    ReportCapture reports;
    EXPECT_EQ(detached.inq_image_warper(), nullptr);
    EXPECT_EQ(detached.inq_face_manipulator(), nullptr);
    EXPECT_EQ(reports.inq_messages(),
              QStringList{"ImageManipulator::inq_face_manipulator(): Face manipulator initialisation failed\n"});
}

TEST_F(ManipulatorProject, WorkingImageStartsAgainFromTheOriginal)
{
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;

    // Made as a copy when there is none, whatever the flags.
    ASSERT_EQ(image->inq_adjusted_image(), nullptr);
    manipulator.update_working_image(true, true, true, 0);
    ASSERT_NE(image->inq_adjusted_image(), nullptr);
    EXPECT_TRUE(same_pixels(*image->inq_adjusted_image(), *original));

    // An edited working image (darkened, pyramid rebuilt) goes back to the
    // original pixels, and so do its coarser levels.
    ZGeneralPixelMap darker(*original);
    darker.scale_values(0.5);
    image->set_adjusted_image(darker);
    ZGeneralPixelMap* working = image->inq_adjusted_image();
    ASSERT_FALSE(same_pixels(*working, *original));
    manipulator.inq_face_manipulator();  // takes the working image as its source
    manipulator.update_working_image(false, false, false, 0);
    EXPECT_EQ(image->inq_adjusted_image(), working);  // refilled in place
    EXPECT_TRUE(same_pixels(*working, *original));
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        ZGeneralPixelMap expected(image->inq_image_pyramid()->inq_level(level));
        EXPECT_TRUE(same_pixels(image->inq_adjusted_pyramid()->inq_level(level), expected));
    }
}

TEST_F(ManipulatorProject, WithoutAPersonTheDisplaysShowThePicture)
{
    ImageManipulator manipulator(project.get());
    ReportCapture reports;

    manipulator.render_unwarped_display_image(whole(), 1.0, whole(), false);
    ZGeneralPixelMap* second = image->inq_display_image2();
    ASSERT_NE(second, nullptr);
    EXPECT_LE(max_colour_difference(*second, *original), 2);

    // The warped display of a picture without people is the picture; with
    // use_working it shows the working image.
    ZGeneralPixelMap darker(*original);
    darker.scale_values(0.5);
    image->set_adjusted_image(darker);
    manipulator.render_warped_display_image(whole(), 1.0, whole(), true);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), darker), 2);
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), *original), 2);

    // The result is the working image, refreshed from the original.
    const std::unique_ptr<ZGeneralPixelMap> result = manipulator.render_result_image();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(same_pixels(*result, *original));
    EXPECT_EQ(reports.count(), 0) << reports.inq_messages().join("|").toStdString();
}

TEST_F(ManipulatorProject, RenderersWithoutAWarperReportAndDrawNothing)
{
    ImageManipulator manipulator(project.get());
    image->set_display_size(whole(), 1.0);
    ZGeneralPixelMap* display = image->inq_display_image();
    ASSERT_NE(display, nullptr);
    display->fill_pixel(0xFF102030u);
    const ZGeneralPixelMap before(*display);

    struct Case
    {
        void (*render)(ImageManipulator&, const VRect&);
        const char* message;
    };
    const Case cases[] = {
        {[](ImageManipulator& m, const VRect& v) { m.render_display_image(v, 0); },
         "ImageManipulator::render_display_image() -- no image warper or display image\n"},
        {[](ImageManipulator& m, const VRect& v) { m.render_animation_frame(v, 1.0, v, 0.5); },
         "ImageManipulator::render_animation_frame() -- no image warper\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ReportCapture reports;
        c.render(manipulator, whole());
        EXPECT_TRUE(reports.inq_messages().contains(c.message)) << reports.inq_messages().join("|").toStdString();
        EXPECT_TRUE(same_pixels(*image->inq_display_image(), before));
    }
}
