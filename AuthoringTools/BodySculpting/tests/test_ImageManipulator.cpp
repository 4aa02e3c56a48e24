// The image manipulator on a real project: a synthetic photograph with one
// fitted person. Engines made on first use or reported, the working image
// reset from the original, the display, result and animation renderers, and
// face points from the face editor carried into the warp mesh.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyCurveTestSupport.h"
#include "BodyModelTestSupport.h"
#include "WarpTestSupport.h"

#include <QSignalSpy>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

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

// Largest distance, rounded up, of the frame's B, G, R samples from the mean
// of the two maps' samples.
int max_difference_to_mean(const ZGeneralPixelMap& frame, const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int worst = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double mean = 0.5 * (a.row(y)[4 * x + c] + b.row(y)[4 * x + c]);
                worst = std::max(worst, int(std::ceil(std::abs(frame.row(y)[4 * x + c] - mean))));
            }
    return worst;
}

// B, G, R of the picture at image pixel (x, y) of a bottom-up map.
const uint8_t* at(const ZGeneralPixelMap& map, int x, int y)
{
    return map.row(map.height - 1 - y) + 4 * x;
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

    // The target person stands dx pixels to the right of the original one.
    void move_target_person(double dx)
    {
        Skeleton moved = upright_skeleton();
        moved.translate_positions(VPoint2D(dx, 0));
        BodyModels targets;
        targets.add_body_model(fitted_model(moved));
        project->set_target_body_models(targets);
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

    // The skin layers are made once, for the person's scale unit (0.05 x the face height).
    {
        ReportCapture reports;
        EXPECT_FALSE(manipulator.has_image_retexturer());
        EXPECT_TRUE(manipulator.create_image_retexturer(0));
        ImageRetexturer* retexturer = manipulator.inq_image_retexturer();
        ASSERT_NE(retexturer, nullptr);
        EXPECT_EQ(manipulator.inq_image_retexturer(), retexturer);
        const BodyModelFace* face = project->inq_body_model(0)->inq_face();
        ASSERT_NE(face, nullptr);
        EXPECT_DOUBLE_EQ(retexturer->inq_scale(), 0.05 * face->inq_face_rect().height);
        EXPECT_EQ(retexturer->is_female(), face->is_female());
        for (const QString& m : reports.inq_messages())
            EXPECT_FALSE(m.startsWith("ImageManipulator")) << m.toStdString();
    }

    // The picture adjustments are made once, from the project's photograph.
    {
        ReportCapture reports;
        EXPECT_TRUE(manipulator.create_image_global_effects());
        ImageAdjuster* effects = manipulator.inq_image_global_effects();
        ASSERT_NE(effects, nullptr);
        EXPECT_EQ(manipulator.inq_image_global_effects(), effects);
        EXPECT_EQ(reports.count(), 0);
    }

    // Without a project there is no face manipulator, retexturer or picture adjustment either.
    ImageManipulator detached(nullptr);
    ReportCapture reports;
    EXPECT_EQ(detached.inq_image_warper(), nullptr);
    EXPECT_EQ(detached.inq_face_manipulator(), nullptr);
    EXPECT_EQ(detached.inq_image_retexturer(), nullptr);
    EXPECT_FALSE(detached.create_image_global_effects());
    EXPECT_EQ(detached.inq_image_global_effects(), nullptr);
    EXPECT_EQ(reports.inq_messages(),
              (QStringList{"ImageManipulator::inq_face_manipulator(): Face manipulator initialisation failed\n",
                           "ImageManipulator::inq_image_retexturer(): Image retexturer initialisation failed\n",
                           "ImageManipulator::inq_image_global_effects(): Image global effects initialisation failed\n"}));
}

TEST_F(ManipulatorProject, WorkingImageStartsAgainFromTheOriginal)
{
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;

    // Nothing changes the photograph, whatever the flags: no working copy is made.
    ASSERT_EQ(image->inq_adjusted_image(), nullptr);
    manipulator.update_working_image(true, true, true, 0);
    EXPECT_EQ(image->inq_adjusted_image(), nullptr);
    EXPECT_EQ(image->inq_adjusted_pyramid(), nullptr);

    // An edited working image (darkened, pyramid rebuilt) starts again from the
    // original's pixels, in its own buffer, and takes the picture adjustment; its
    // coarser levels follow.
    ZGeneralPixelMap darker(*original);
    darker.scale_values(0.5);
    image->set_adjusted_image(darker);
    ZGeneralPixelMap* working = image->inq_adjusted_image();
    ImageAdjuster* effects = manipulator.inq_image_global_effects();
    ASSERT_NE(effects, nullptr);
    effects->set_slider_position(0, 0.7);
    ASSERT_FALSE(effects->is_all_neutral());
    manipulator.update_working_image(false, false, true, 0);
    EXPECT_EQ(image->inq_adjusted_image(), working);  // refilled in place
    ZGeneralPixelMap expected(*original);
    effects->adjust_image(expected, expected, VRect(expected));
    EXPECT_FALSE(same_pixels(expected, *original));
    EXPECT_TRUE(same_pixels(*working, expected));
    ZPixelMapPyramid expected_levels(expected, true, false);
    expected_levels.build_all_levels();
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(same_pixels(image->inq_adjusted_pyramid()->inq_level(level), expected_levels.inq_level(level)));
    }

    // The effect taken out again: the copy is released, and the face editor is handed
    // the photograph itself.
    manipulator.inq_face_manipulator();
    manipulator.update_working_image(false, false, false, 0);
    EXPECT_EQ(image->inq_adjusted_image(), nullptr);
    EXPECT_EQ(image->inq_adjusted_pyramid(), nullptr);
    EXPECT_EQ(manipulator.inq_face_manipulator()->inq_face_editor_host()->inq_photo().get(), original);
}

// With the skin layers asked for, the working image takes the retouched layer where the
// person's skin map says skin (everywhere here, no smoothing).
TEST_F(ManipulatorProject, WorkingImageTakesTheSkinLayers)
{
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    BodyModel& person = *project->inq_body_model(0);
    VImage skin(HEIGHT, WIDTH, 1);
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c)
            skin.set(r, c, 0, 255);
    person.inq_skin_map().set_probability_image(skin);
    ImageRetexturer* retexturer = manipulator.inq_image_retexturer();
    ASSERT_NE(retexturer, nullptr);
    retexturer->reset_layers(false);
    ZGeneralPixelMap patch(40, 30, original->type);
    patch.fill(ZFloatColour(0.2, 0.9, 0.4, 1.0));
    retexturer->paste_patch(patch, ZIntRect(100, 200, 140, 230));

    manipulator.update_working_image(false, false, false, 0);
    EXPECT_EQ(image->inq_adjusted_image(), nullptr);
    manipulator.update_working_image(true, false, false, 0);
    EXPECT_TRUE(same_pixels(*image->inq_adjusted_image(), *retexturer->inq_retextured()));
    EXPECT_FALSE(same_pixels(*image->inq_adjusted_image(), *original));
}

// The finished picture carries the skin work of the person the working image was made
// with, as the section on screen showed it, not always the first person's.
TEST_F(ManipulatorProject, ResultTakesTheSkinLayersOfThePersonShown)
{
    BodyModels people;
    people.add_body_model(fitted_model());
    people.add_body_model(fitted_model());
    project->set_body_models(people);
    project->reset_target_body_models(true);
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    VImage skin(HEIGHT, WIDTH, 1);
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c)
            skin.set(r, c, 0, 255);
    project->inq_body_model(1)->inq_skin_map().set_probability_image(skin);
    ImageRetexturer* retexturer = manipulator.inq_image_retexturer();
    ASSERT_NE(retexturer, nullptr);
    retexturer->reset_layers(false);
    ZGeneralPixelMap patch(40, 30, original->type);
    patch.fill(ZFloatColour(0.2, 0.9, 0.4, 1.0));
    retexturer->paste_patch(patch, ZIntRect(100, 200, 140, 230));

    manipulator.update_working_image(true, true, false, 1);
    const std::unique_ptr<ZGeneralPixelMap> second = manipulator.render_result_image();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manipulator.inq_working_effects().model, 1);
    EXPECT_FALSE(manipulator.inq_working_effects().adjust) << "the shown section's working image comes back";
    manipulator.update_working_image(true, true, false, 0);
    const std::unique_ptr<ZGeneralPixelMap> first = manipulator.render_result_image();
    ASSERT_NE(first, nullptr);
    // The first person has no skin here: the retouched patch is only in the second's picture.
    EXPECT_GT(max_colour_difference(*second, *first), 100);
    EXPECT_LE(max_colour_difference(*first, *original), 2);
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

TEST_F(ManipulatorProject, UnchangedTargetsShowThePictureUnwarped)
{
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ASSERT_NE(manipulator.inq_image_warper(), nullptr);
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    manipulator.render_unwarped_display_image(whole(), 1.0, whole(), false);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), *image->inq_display_image2()), 1);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), *original), 2);
}

TEST_F(ManipulatorProject, MovedPersonIsWarpedIntoTheFullSizeResult)
{
    // The target person stands 12 pixels to the right: inside the body the
    // picture moves with it, at the image border it stays.
    add_person();
    move_target_person(12);

    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ASSERT_NE(manipulator.inq_image_warper(), nullptr);
    const std::unique_ptr<ZGeneralPixelMap> result = manipulator.render_result_image();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->width, WIDTH);
    ASSERT_EQ(result->height, HEIGHT);
    ASSERT_EQ(result->type, original->type);

    int moved_count = 0, compared = 0;
    for (int y = 200; y <= 300; y += 10)
        for (int x = 190; x <= 210; x += 5) {
            ++compared;
            bool follows = true;
            for (int c = 0; c < 3; ++c)
                follows = follows && std::abs(int(at(*result, x + 12, y)[c]) - int(at(*original, x, y)[c])) <= 3;
            moved_count += follows;
        }
    EXPECT_EQ(moved_count, compared);
    for (const VPoint2D corner : {VPoint2D(2, 2), VPoint2D(WIDTH - 3, 2), VPoint2D(2, HEIGHT - 3),
                                  VPoint2D(WIDTH - 3, HEIGHT - 3)})
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(at(*result, int(corner.x), int(corner.y))[c]) -
                               int(at(*original, int(corner.x), int(corner.y))[c])),
                      2);
}

TEST_F(ManipulatorProject, AnimationRunsFromTheOriginalToTheEditedPicture)
{
    add_person();
    move_target_person(12);
    // A darker working image tells the edited picture from the original.
    ZGeneralPixelMap darker(*original);
    darker.scale_values(0.5);
    image->set_adjusted_image(darker);

    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ImageWarper* warper = manipulator.inq_image_warper();
    ASSERT_NE(warper, nullptr);
    manipulator.render_warped_display_image(whole(), 1.0, whole(), true);
    const ZGeneralPixelMap edited(*image->inq_display_image());
    manipulator.render_unwarped_display_image(whole(), 1.0, whole(), false);
    const ZGeneralPixelMap before(*image->inq_display_image2());
    ASSERT_GT(max_colour_difference(edited, before), 40);

    // The canvas's redraw after a face change draws the same edited picture
    // (there are no face effects without a face editor).
    image->inq_display_image()->fill_pixel(0xFF000000u);
    manipulator.render_display_image(whole(), 0);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), edited), 1);

    manipulator.render_animation_frame(whole(), 1.0, whole(), 1.0);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), edited), 1);
    manipulator.render_animation_frame(whole(), 1.0, whole(), 0.0);
    EXPECT_LE(max_colour_difference(*image->inq_display_image(), before), 1);

    // Half-way: both pictures on the half-way meshes, mixed half and half.
    ZGeneralPixelMap half_edited(WIDTH, HEIGHT, ZGeneralPixelMap::BGRA8), half_before(half_edited);
    warper->render_interpolated_warp(*image->inq_adjusted_pyramid(), half_edited, whole(), 0.5);
    warper->render_interpolated_warp(*image->inq_image_pyramid(), half_before, whole(), 0.5);
    manipulator.render_animation_frame(whole(), 1.0, whole(), 0.5);
    const ZGeneralPixelMap& frame = *image->inq_display_image();
    EXPECT_LE(max_difference_to_mean(frame, half_edited, half_before), 1);
    for (int y = 0; y < frame.height; y += 97)
        EXPECT_EQ(frame.row(y)[3], 255);
}

TEST_F(ManipulatorProject, FacePointSlotsTouchTheMeshOnlyOnChange)
{
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ImageWarper* warper = manipulator.inq_image_warper();
    ASSERT_NE(warper, nullptr);

    // Before the first warp the base mesh has no vertices: nothing to bring
    // up to date yet.
    ASSERT_TRUE(warper->is_warp_dirty());
    manipulator.warped_qz_points_changed();
    EXPECT_TRUE(warper->is_warp_dirty());
    // Once drawn, a dirty warper is brought up to date before the face points
    // go in.
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    ASSERT_GT(warper->inq_image_meshes()->inq_base_vertices().size(), 4);
    warper->set_mesh_dirty();
    manipulator.warped_qz_points_changed();
    EXPECT_FALSE(warper->is_warp_dirty());

    // The same (here: no) face points leave the mesh flags alone.
    manipulator.original_qz_points_changed();
    EXPECT_FALSE(warper->is_mesh_dirty());
    EXPECT_FALSE(warper->is_constraints_dirty());
}

namespace {

// A face editor with one face: twenty points on a ring about the head (the
// editor's y pointing up), the warped ones wider by a fifth; moving a point
// moves its warped copy.
class RingFaceEditor : public FaceEditorHost
{
public:
    explicit RingFaceEditor(int mode) : FaceEditorHost(mode)
    {
        for (int i = 0; i < 20; ++i) {
            const double a = 2 * std::numbers::pi * i / 20;
            original.append_point(VPoint2D(200 + 18 * std::cos(a), HEIGHT - (75 + 22 * std::sin(a))));
            warped.append_point(VPoint2D(200 + 1.2 * 18 * std::cos(a), HEIGHT - (75 + 22 * std::sin(a))));
        }
    }
    bool init_face_finder(std::string&) override { return true; }
    int inq_face_count() const override { return 1; }
    bool is_editor_ready() const override { return true; }
    std::vector<int> inq_point_visibility() const override { return std::vector<int>(20, 1); }
    VPoint2DVec inq_face_points() const override { return original; }
    VPoint2DVec inq_warped_points(bool) const override { return warped; }
    std::vector<int> inq_group_start_indices() const override { return {0, 5, 10, 15, 19}; }
    std::vector<int> inq_feature_point_indices() const override
    {
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    }
    bool set_named_point(int index, const VPoint2D& position, bool) override
    {
        if (index < 0 || index >= warped.size())
            return false;
        warped[index] = position;
        return true;
    }

    VPoint2DVec original;
    VPoint2DVec warped;
};

// Installs the ring editor for the test's lifetime.
struct RingFaceEditorInstalled
{
    RingFaceEditorInstalled()
    {
        FaceEditorHost::install_factory([](int mode) { return std::make_unique<RingFaceEditor>(mode); });
    }
    ~RingFaceEditorInstalled() { FaceEditorHost::install_factory({}); }
};

} // namespace

TEST_F(ManipulatorProject, FacePointsFromTheEditorCarryTheMesh)
{
    RingFaceEditorInstalled editor;
    add_person();
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ImageWarper* warper = manipulator.inq_image_warper();
    ASSERT_NE(warper, nullptr);
    FaceManipulator* faces = manipulator.inq_face_manipulator();
    ASSERT_NE(faces, nullptr);
    ImageWarperFace* face_warper = warper->inq_image_meshes()->inq_face_warper();
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    ASSERT_FALSE(warper->is_warp_dirty());

    // New original points go to the face warper (y down) and mark the mesh.
    const VPoint2DVec points = faces->inq_original_face_points();
    ASSERT_EQ(points.size(), 20);
    EXPECT_NEAR(points[5].y, 75 + 22, 1e-9);
    manipulator.original_qz_points_changed();
    expect_same_points(face_warper->inq_original_face_points(), points, 0.0);
    EXPECT_EQ(face_warper->inq_face_outline_contours().size(), 2);
    EXPECT_TRUE(warper->is_mesh_dirty());
    // The same points again, once the mesh is rebuilt, leave it alone.
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    ASSERT_FALSE(warper->is_warp_dirty());
    manipulator.original_qz_points_changed();
    EXPECT_FALSE(warper->is_mesh_dirty());
    EXPECT_FALSE(warper->is_constraints_dirty());

    // Moving a face point in the editor reaches the face warper through the
    // signals: its warped points are the editor's, and the final mesh moves
    // off the warp mesh around the face.
    faces->move_face_point(0, VPoint2D(200 + 1.2 * 18 + 4, 75), false);
    const VPoint2DVec warped = faces->inq_warped_face_points();
    expect_same_points(face_warper->inq_warped_face_points(), warped, 0.0);
    EXPECT_NEAR(warped[0].x, 200 + 1.2 * 18 + 4, 1e-9);
    double largest = 0;
    for (int i = 0; i < face_warper->inq_mesh_offsets().size(); ++i)
        largest = std::max(largest, std::hypot(face_warper->inq_mesh_offsets()[i].x, face_warper->inq_mesh_offsets()[i].y));
    EXPECT_GT(largest, 3.0);
}

// A mesh vertex with no finite place cannot be drawn through: every renderer of the
// warped picture shows the picture unwarped instead, the manipulator says the warp was
// refused (once, when that begins), and the next drawable warp clears it (once).
TEST_F(ManipulatorProject, RefusedWarpsAreToldByEveryRenderer)
{
    add_person();
    move_target_person(12);
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ImageWarper* warper = manipulator.inq_image_warper();
    ASSERT_NE(warper, nullptr);
    manipulator.render_warped_display_image(whole(), 1.0, whole(), false);
    ImageMeshes& meshes = *warper->inq_image_meshes();
    const VPoint2DVec good = meshes.inq_brush_offsets();
    VPoint2DVec bad = good;
    bad[bad.size() / 2] = VPoint2D(std::nan(""), 0.0);
    QSignalSpy changes(&manipulator, &ImageManipulator::warp_refused_changed);

    struct Case
    {
        const char* what;
        void (*render)(ImageManipulator&, const VRect&);
        bool fills_display;
    };
    const Case cases[] = {
        {"display", [](ImageManipulator& m, const VRect& v) { m.render_warped_display_image(v, 1.0, v, true); }, true},
        {"face redraw", [](ImageManipulator& m, const VRect& v) { m.render_display_image(v, 0); }, true},
        {"animation frame", [](ImageManipulator& m, const VRect& v) { m.render_animation_frame(v, 1.0, v, 1.0); },
         true},
        {"result", [](ImageManipulator& m, const VRect&) { m.render_result_image(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        changes.clear();
        meshes.set_brush_offsets(bad, true);
        c.render(manipulator, whole());
        EXPECT_TRUE(manipulator.is_warp_refused());
        ASSERT_EQ(changes.size(), 1);
        EXPECT_TRUE(changes[0][0].toBool());
        if (c.fills_display)
            EXPECT_LE(max_colour_difference(*image->inq_display_image(), *original), 2);
        c.render(manipulator, whole());
        EXPECT_EQ(changes.size(), 1) << "told once while it lasts";

        meshes.set_brush_offsets(good, true);
        c.render(manipulator, whole());
        EXPECT_FALSE(manipulator.is_warp_refused());
        ASSERT_EQ(changes.size(), 2);
        EXPECT_FALSE(changes[1][0].toBool());
        if (c.fills_display)
            EXPECT_GT(max_colour_difference(*image->inq_display_image(), *original), 40);
    }

    // With the person gone there is no warp to refuse: the finished picture is the
    // working image, and the refusal of the last one does not stand against it.
    meshes.set_brush_offsets(bad, true);
    manipulator.render_result_image();
    ASSERT_TRUE(manipulator.is_warp_refused());
    project->inq_target_body_models()->clear();
    project->inq_body_models()->clear();
    manipulator.reset_image_warper();
    EXPECT_NE(manipulator.render_result_image(), nullptr);
    EXPECT_FALSE(manipulator.is_warp_refused());
}

namespace {

// Whether allocated_bytes() sees the program's allocations: AddressSanitizer replaces the
// C library's allocator, and mallinfo2 then reports nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool allocator_counts = false;
#else
constexpr bool allocator_counts = true;
#endif

// Bytes the allocator holds for the program now, in every arena and in mapped blocks.
long long allocated_bytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}

} // namespace

// While no effect changes the photograph, the working image is the photograph itself:
// every reader of the working pyramid draws what it drew from a copy, and the copy is
// never allocated. The first real effect makes it; taking the effect out frees it.
TEST_F(ManipulatorProject, WithoutEffectsTheWorkingImageIsThePhotographItself)
{
    add_person();
    move_target_person(12);
    ImageManipulator manipulator(project.get());
    ReportCapture quiet;
    ASSERT_NE(manipulator.inq_face_manipulator(), nullptr);
    ImageAdjuster* effects = manipulator.inq_image_global_effects();
    ASSERT_NE(effects, nullptr);
    ImageWarper* warper = manipulator.inq_image_warper();
    ASSERT_NE(warper, nullptr);

    struct Reader
    {
        const char* what;
        ZGeneralPixelMap (*draw)(ImageManipulator&, BodyModelProjectImage&, const VRect&);
    };
    const Reader readers[] = {
        {"display",
         [](ImageManipulator& m, BodyModelProjectImage& i, const VRect& v) {
             m.render_warped_display_image(v, 1.0, v, true);
             return ZGeneralPixelMap(*i.inq_display_image());
         }},
        {"face redraw",
         [](ImageManipulator& m, BodyModelProjectImage& i, const VRect& v) {
             m.render_display_image(v, 0);
             return ZGeneralPixelMap(*i.inq_display_image());
         }},
        {"animation frame",
         [](ImageManipulator& m, BodyModelProjectImage& i, const VRect& v) {
             m.render_animation_frame(v, 1.0, v, 0.5);
             return ZGeneralPixelMap(*i.inq_display_image());
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        // As drawn from a working copy of the photograph ...
        image->set_adjusted_image(*original);
        const ZGeneralPixelMap from_copy = r.draw(manipulator, *image, whole());
        // ... and from the photograph itself.
        manipulator.update_working_image(true, true, true, 0);
        ASSERT_EQ(image->inq_adjusted_image(), nullptr);
        EXPECT_TRUE(same_pixels(r.draw(manipulator, *image, whole()), from_copy));
        EXPECT_EQ(image->inq_adjusted_image(), nullptr);
    }
    // The exported picture: the photograph warped at full size.
    const std::unique_ptr<ZGeneralPixelMap> result = manipulator.render_result_image();
    ASSERT_NE(result, nullptr);
    ZGeneralPixelMap expected(*original);
    warper->render_warped_image(*image->inq_image_pyramid(), expected, whole(), 1.0);
    EXPECT_TRUE(same_pixels(*result, expected));
    EXPECT_GT(max_colour_difference(*result, *original), 40);

    // The allocator's count: the refresh and redraw without effects hold no copy; with
    // the picture adjustment they hold at least one photograph's worth more (the copy
    // and its pyramid), which the neutral refresh gives back.
    const long long photo_bytes = static_cast<long long>(original->height) * original->stride;
    const auto refresh = [&] {
        manipulator.update_working_image(true, true, true, 0);
        manipulator.render_warped_display_image(whole(), 1.0, whole(), true);
    };
    ASSERT_EQ(image->inq_adjusted_image(), nullptr);
    const long long plain = allocated_bytes();
    refresh();
    refresh();
    if (allocator_counts)
        EXPECT_LT(allocated_bytes() - plain, photo_bytes / 20);
    const double neutral = effects->inq_parameter_value(0);
    effects->set_slider_position(0, 0.7);
    refresh();
    const long long adjusted = allocated_bytes();
    if (allocator_counts)
        EXPECT_GE(adjusted - plain, photo_bytes);
    ASSERT_NE(image->inq_adjusted_image(), nullptr);
    effects->set_value(0, neutral);
    ASSERT_TRUE(effects->is_all_neutral());
    refresh();
    EXPECT_EQ(image->inq_adjusted_image(), nullptr);
    if (allocator_counts)
        EXPECT_LE(allocated_bytes() - adjusted, -photo_bytes);
}
