// The face editor with its document's background: a commit mixes the background's
// working images against the editor's picture, and the background's colour-match gains
// reach the engine.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "AuthoringTools/BodySculpting/FaceSettings/ChannelGains.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"

namespace {

// Checks the traffic between the face editor, its renderer, its engine and the document's
// background on a small random photograph. Each test gets a fresh document, editor and started
// engine, changes the background through the document, then drives the editor by a commit, a
// render or a refresh. Results are read back from the background's working images, its compose
// count, the rendered pixels or the engine's gains. The photograph's pixel map is shared with the
// document, so the tests can compare output with it directly.
class QZFaceEditorBackground : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folders = std::make_unique<FaceResourceFolders>(ZFilePath(dir.path(), true));
        pixels = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA8);
        pixel_map_test::fill_random(*pixels, 5);
        // Full alpha makes the photograph opaque, so the blend sums in the tests need no alpha
        // term for it.
        pixels->fill_alpha_max();
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        // The editor takes raw pointers to the document and the folders, and the folders are set
        // before the engine is created.
        editor->set_resource_folders(folders.get());
        editor->create_engine(true, true);
        editor->start();
    }

    // Members are destroyed in reverse order: the editor goes before the document and folders it
    // was given pointers to, and the temporary directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<FaceResourceFolders> folders;
    std::shared_ptr<ZGeneralPixelMap> pixels;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
};

TEST_F(QZFaceEditorBackground, CommitMixesTheWorkingImagesAgainstThePicture)
{
    QZBackground& background = *document->inq_background();
    ASSERT_EQ(pixels, editor->inq_source_image());
    background.set_mixed(false, pixels, nullptr);
    // The scene behind the person repainted in one corner; the person untouched.
    const std::shared_ptr<ZGeneralPixelMap> scene = background.inq_unmixed_background();
    ASSERT_NE(nullptr, scene);
    // The rectangle covers columns 0 to 3 and rows 0 to 2, so pixel (2, 1) is repainted and pixel
    // (10, 10) still equals the photograph.
    scene->fill_rect(ZFloatColour(0.0, 1.0, 0.0, 1.0), ZIntRect(0, 0, 4, 3));
    editor->commit_edit();
    EXPECT_TRUE(background.inq_mixed_flag());
    EXPECT_EQ(nullptr, background.inq_unmixed_foreground());
    // The same map must come back: the commit mixes in place and does not replace the image.
    ASSERT_EQ(scene, background.inq_unmixed_background());
    // Byte 4 * 2 + 1 is the green of column 2 in BGRA order; a pixel that differs from the picture
    // keeps its colour.
    EXPECT_EQ(255, scene->row(1)[4 * 2 + 1]);
    // A pixel equal to the picture becomes a hole, with all four bytes 0, alpha included.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(0, scene->row(10)[4 * 10 + c]);
    // A second commit finds the images mixed already.
    editor->commit_edit();
    EXPECT_EQ(scene, background.inq_unmixed_background());
}

TEST_F(QZFaceEditorBackground, TheFinishedImageUnmixesTheWorkingImagesFirst)
{
    // A background read from a project: a subject mask (the right half is the person)
    // and, in mixed form, the scene repainted green in one corner; the rest are holes.
    QZBackground& background = *document->inq_background();
    auto mask = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8);
    mask->clear();
    mask->fill_rect_8bit(255, ZIntRect(20, 0, 40, 30));
    background.set_subject_mask(mask);
    auto scene = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA8);
    scene->clear();
    scene->fill_rect(ZFloatColour(0.0, 1.0, 0.0, 1.0), ZIntRect(0, 0, 4, 3));
    background.set_unmixed_background(scene);
    // The flag tells the renderer that the zero pixels are holes to be filled from the photograph,
    // not transparent black.
    background.set_mixed_flag(true);
    background.set_enabled(true);
    // A half-transparent green over the scene: the composite is drawn (not the
    // untouched photograph handed back).
    auto flat = std::dynamic_pointer_cast<BGFlatColorLayer>(background.add_new_layer(0, BGLayer::KIND_FLAT_COLOUR));
    flat->set_colour(ZFloatColour(0.0, 1.0, 0.0, 1.0));
    flat->set_opacity(0.5);

    const std::shared_ptr<ZGeneralPixelMap> out = editor->inq_renderer()->render_output();
    ASSERT_NE(nullptr, out);
    // Rendering unmixed the working images and cleared the flag.
    EXPECT_FALSE(background.inq_mixed_flag());
    ASSERT_EQ(40, out->width);
    // The green corner of the scene; elsewhere the scene's holes were filled from the
    // photograph (half green over it); the person is the photograph.
    const uint8_t* corner = out->row(1) + 4 * 2;
    // Green at half opacity over the green corner stays green: 0.5 * 255 + 0.5 * 255 = 255, with
    // one level allowed for rounding.
    EXPECT_EQ(0, corner[0]);
    EXPECT_NEAR(255, corner[1], 1);
    EXPECT_EQ(0, corner[2]);
    const uint8_t* scene_pixel = out->row(20) + 4 * 10;
    const uint8_t* photo_pixel = pixels->row(20) + 4 * 10;
    // For a photograph pixel with blue 100 and green 100, the half-opaque green gives blue 50 and
    // green (100 + 255) / 2 = 177.
    EXPECT_NEAR(photo_pixel[0] / 2, scene_pixel[0], 1);
    EXPECT_NEAR((photo_pixel[1] + 255) / 2, scene_pixel[1], 1);
    // Column 30 lies in the masked half, so the layer must not touch it and the match is exact.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(pixels->row(20)[4 * 30 + c], out->row(20)[4 * 30 + c]);
}

TEST_F(QZFaceEditorBackground, TwoRendersDrawOnceAFaceEditForcesARedraw)
{
    QZBackground& background = *document->inq_background();
    auto mask = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8);
    mask->clear();
    mask->fill_rect_8bit(255, ZIntRect(20, 0, 40, 30));
    background.set_subject_mask(mask);
    background.set_enabled(true);
    auto flat = std::dynamic_pointer_cast<BGFlatColorLayer>(background.add_new_layer(0, BGLayer::KIND_FLAT_COLOUR));
    ASSERT_NE(nullptr, flat);
    flat->set_colour(ZFloatColour(0.0, 0.0, 1.0, 1.0));
    flat->set_opacity(0.5);
    FaceEditState* face = editor->add_face();
    ASSERT_NE(nullptr, face);
    ZBaseNode* section = face->inq_controls().find_control(106);
    ASSERT_NE(nullptr, section);

    editor->inq_renderer()->render_output();
    const int drawn = background.inq_compose_count();
    // Without at least one composition here, the cache check below would pass even if nothing were
    // ever drawn.
    EXPECT_GE(drawn, 1);
    editor->inq_renderer()->render_output();
    EXPECT_EQ(drawn, background.inq_compose_count()) << "the second render takes the cached composite";

    // Each kind of face edit: a control, a section switched, a commit.
    struct Edit {
        const char* name;
        std::function<void()> run;
    };
    // The edits run in this order on one editor and their effects add up: section 106 is already
    // off when the commit runs.
    const Edit edits[] = {
        {"control changed", [&] { editor->control_changed(*section); }},
        {"section switched", [&] { editor->set_section_enabled(106, false); }},
        {"commit", [&] { editor->commit_edit(); }},
    };
    int expected = drawn;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.run();
        editor->inq_renderer()->render_output();
        // Each edit may cost exactly one composition, however many renders follow. Starting from
        // drawn = 1, the counts after the three edits are 2, 3 and 4.
        ++expected;
        EXPECT_EQ(expected, background.inq_compose_count());
        editor->inq_renderer()->render_output();
        EXPECT_EQ(expected, background.inq_compose_count());
    }
}

TEST_F(QZFaceEditorBackground, ColourMatchGainsReachTheEngine)
{
    Beautifier3* engine = editor->inq_engine();
    ASSERT_NE(nullptr, engine);
    // With no colour match set, a refresh must leave the engine's three gains at the neutral 1.0.
    editor->refresh_background();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(1.0, engine->inq_color_match_gain(c));

    QZBackground& background = *document->inq_background();
    ZGeneralPixelMap picture(8, 8, ZGeneralPixelMap::BGRA8);
    picture.fill(ZFloatColour(0.8, 0.5, 0.2, 1.0));
    auto gains = std::make_unique<BodySculpting::ChannelGains>();
    gains->set_mean_colour(picture);
    // Ownership of the gains passes to the background, so the test reads them back through it
    // afterwards.
    background.set_color_match(std::move(gains));
    background.set_parameter(25, 0.75);
    editor->refresh_background();
    double expected[3] = {0, 0, 0};
    background.inq_color_match_gains(expected[0], expected[1], expected[2]);
    // Exact comparison: the engine must hold the very values the background reports, with no
    // rounding on the way.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(expected[c], engine->inq_color_match_gain(c));
    // Guards the loop above, which would also pass if the background reported neutral gains and
    // nothing had reached the engine.
    EXPECT_NE(1.0, engine->inq_color_match_gain(0));
}

}  // namespace
