// The face editor's photograph, working images, listeners and renders; the warped subject
// mask; the engine's region render; the automatic markup listener.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/FaceProcessorPhoto.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "FaceRetouch/tests/DrawnFaceFixture.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/PixelMapTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

namespace {

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

// Each callback appends one line to a log owned by the test, so listeners that share a log also
// record the order they were called in. The log is held by reference and has to outlive the
// listener.
struct OrderListener : QZFaceEditor::ChangeListener {
    OrderListener(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void about_to_change() override { log.push_back(name + " before"); }
    void changed() override { log.push_back(name + " after"); }
    std::vector<std::string>& log;
    std::string name;
};

// A processor that counts its activations and hands out one fixed image.
class FixedProcessor : public FaceProcessorPhoto
{
public:
    using FaceProcessorPhoto::FaceProcessorPhoto;
    // The same string serves as the registration key and as the argument of set_processor_by_name
    // in the tests below.
    std::string name() const override { return "TEST-FIXED"; }
    void activate() override { ++activations(); }
    // Hands out the shared pointer itself and no copy, so a test can tell by comparing pointers
    // whether the editor passed the image through or made another.
    std::shared_ptr<ZGeneralPixelMap> render_result() override { return output(); }
    // The processor is made by a factory inside the editor and the test never holds a
    // FixedProcessor, so the counter and the image are class-wide statics. They survive from one
    // case to the next: a case sets the counter to 0 before it counts, and releases the image when
    // it is done.
    static int& activations()
    {
        static int n = 0;
        return n;
    }
    static std::shared_ptr<ZGeneralPixelMap>& output()
    {
        static std::shared_ptr<ZGeneralPixelMap> image;
        return image;
    }
};

// The photograph's size and the drawn face's place on it (a plain margin all round, so
// that the face's box leaves most of the photograph outside).
constexpr int PW = 300;
constexpr int PH = 320;
// This offset places both the drawn pixels in face_photograph and the face's points in
// add_drawn_face. If the two used different offsets, the points would no longer lie on the drawn
// features.
constexpr int FACE_DX = 70;
constexpr int FACE_DY = 60;

// The drawn face on a plain photograph.
std::shared_ptr<ZGeneralPixelMap> face_photograph()
{
    auto map = std::make_shared<ZGeneralPixelMap>(PW, PH, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            uint8_t* p = map->row(y) + 4 * x;
            // Bytes are in B, G, R, A order. Blue runs from 90 to 127 across the width (299 / 8 =
            // 37) and green from 110 to 145 down the height (319 / 9 = 35), so neither wraps in a
            // byte.
            p[0] = uint8_t(90 + x / 8), p[1] = uint8_t(110 + y / 9), p[2] = 80, p[3] = 255;
        }
    // Copied after the gradient has been filled in, since the loop writes every pixel and would
    // paint over the face.
    map->copy_pixels(DrawnFace::photograph8(), ZIntPoint(FACE_DX, FACE_DY));
    return map;
}

// A photograph, a document around it, resource folders of the test's own and the adult
// female face-kind model (test-written) in the process's model cache.
class FaceEditorPhotoTest : public testing::Test
{
public:
    // Leaves the editor unmade: a test that wants another photograph replaces `pixels` and
    // `document` first and then calls make_editor. Any test that uses `editor` has to make that
    // call itself.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(FaceEditorFixture::write_female_resources(dir.path()));
        folders = std::make_unique<FaceResourceFolders>(ZFilePath(dir.path(), true));
        // The map is shared with the PhotoImage in the document, so tests can compare the editor's
        // images with `pixels` directly, by pointer or by content.
        pixels = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA8);
        fill_random(*pixels, 3);
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
    }

    // The editor is given plain pointers to the document and the folders, so both must be in place
    // beforehand and must not be replaced while the editor is in use. The folders are set before
    // the engine is created, and start comes last, when both are there.
    void make_editor()
    {
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->set_resource_folders(folders.get());
        editor->create_engine(true, true);
        editor->start();
    }

    // An active background whose subject mask is a pattern of the photograph's size.
    std::shared_ptr<QZBackground> active_background()
    {
        // The mask takes its size from `pixels`, so a test that swaps the photograph has to swap
        // `pixels` along with the document for the two sizes to agree.
        std::shared_ptr<QZBackground> background = document->inq_background();
        auto mask = std::make_shared<ZGeneralPixelMap>(pixels->width, pixels->height, ZGeneralPixelMap::Alpha8);
        // The value grows by 6 for each column and by 1 for each row and wraps at 256. In the 40 x
        // 30 photograph only column 39 wraps, from row 22 on: 39 * 6 + 22 = 256 is stored as 0.
        for (int y = 0; y < mask->height; ++y)
            for (int x = 0; x < mask->width; ++x)
                mask->row(y)[x] = uint8_t(x * 6 + y);
        background->set_subject_mask(mask);
        background->reset_images();
        return background;
    }

    // An adult woman's face with the drawn face's points, its masks painted and one slider
    // moved, so that rendering it changes the face.
    FaceEditState* add_drawn_face()
    {
        std::unique_ptr<FaceEditState> state = DrawnFace::face_state(PW, PH, FACE_DX, FACE_DY);
        // The plain pointer is taken before the move, which leaves `state` empty. The document
        // owns the face from then on, so the pointer is good only as long as that document lives.
        FaceEditState* face = state.get();
        document->append_face(std::move(state));
        return face;
    }

    // The box of the face's points, grown by the reach of the effects' feathering.
    static ZIntRect face_box(const FaceEditState& face)
    {
        const ZVector& p = face.inq_points();
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 0; i + 1 < p.inq_count(); i += 2) {
            x0 = std::min(x0, p[i]), x1 = std::max(x1, p[i]);
            y0 = std::min(y0, p[i + 1]), y1 = std::max(y1, p[i + 1]);
        }
        return ZIntRect(int(x0) - 12, int(y0) - 12, int(x1) + 13, int(y1) + 13);
    }

    QTemporaryDir dir;
    std::unique_ptr<FaceResourceFolders> folders;
    std::shared_ptr<ZGeneralPixelMap> pixels;
    std::unique_ptr<FaceEditorDocument> document;
    // Declared last and therefore destroyed first, before the document and the folders whose
    // pointers it was given.
    std::unique_ptr<QZFaceEditor> editor;
};

// Every slider of the face's controls that drives an engine setting in `first` .. `last`
// moved by `step`.
int move_engine_sliders(FaceEditState& face, int step, size_t first = 0, size_t last = 359)
{
    // Goes through the setting slots by index and raises the bound sliders' present values, so the
    // step is relative. The result counts the slots handled, which lets a caller assert that
    // something really moved; a slider bound to two slots of the range is moved and counted twice.
    FaceControlSet& controls = face.inq_controls();
    int moved = 0;
    const std::vector<FaceControlSet::SettingSlot>& bindings = controls.inq_setting_slots();
    // `last` is included, and the second condition ends the loop early when the face has fewer
    // slots than the range asks for.
    for (size_t k = first; k <= last && k < bindings.size(); ++k) {
        ZSliderNode* slider = bindings[k].slider;
        int32_t value = 0;
        // A slot without a slider, or whose slider has no value in this face's controls, is passed
        // over and not counted.
        if (!slider || !controls.inq_slider_value(slider->inq_id(), value))
            continue;
        controls.set_slider_value(slider->inq_id(), value + step);
        ++moved;
    }
    return moved;
}

}  // namespace

// ---- warped subject mask ----------------------------------------------------------------------

TEST_F(FaceEditorPhotoTest, WarpedMaskEqualsTheSubjectMaskWithoutWarpsIsCachedAndRebuiltAfterAReset)
{
    make_editor();
    const std::shared_ptr<QZBackground> background = active_background();
    // active_background calls neither set_enabled nor set_bt, so the document's own background
    // must already count as active once it has a mask and its images have been reset.
    ASSERT_TRUE(editor->is_background_active());
    const std::shared_ptr<ZGeneralPixelMap> first = editor->inq_warped_background();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(same_pixels(*first, *background->inq_subject_mask()));
    // The same pointer a second time shows that the mask is built once and then kept.
    EXPECT_EQ(editor->inq_warped_background(), first);
    // A warp recorded after the mask was built reaches it only after a reset.
    editor->refresh_view_caches();
    const std::shared_ptr<ZGeneralPixelMap> rebuilt = editor->inq_warped_background();
    ASSERT_NE(rebuilt, nullptr);
    // `first` still holds the old map, so the new one cannot have been allocated at the same
    // address and different pointers really mean a rebuild.
    EXPECT_NE(rebuilt, first);
    EXPECT_TRUE(same_pixels(*rebuilt, *background->inq_subject_mask()));
}

TEST_F(FaceEditorPhotoTest, WarpsCarryTheSubjectMask)
{
    // No face is needed here: the warp is put straight into the editor's warp list, so the
    // expected shift is known exactly.
    make_editor();
    const std::shared_ptr<QZBackground> background = active_background();
    // Two triangles over the whole mask, their target moved 5 pixels to the right.
    const double w = pixels->width, h = pixels->height;
    // Points are stored as x, y pairs, so eight values make the four corners, in the order top
    // left, top right, bottom right, bottom left.
    ZVector from(8), to(8);
    const double corners[8] = {0, 0, w, 0, w, h, 0, h};
    for (int i = 0; i < 8; ++i) {
        from[i] = corners[i];
        // Even indices are x coordinates, so only x is moved: the corner (0, 0) goes to (5, 0) and
        // (40, 30) goes to (45, 30).
        to[i] = corners[i] + (i % 2 == 0 ? 5 : 0);
    }
    ZIntVector triangles(6);
    // The two triangles share the diagonal from corner 0 to corner 2 and together cover the
    // rectangle without a gap.
    const int t[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        triangles[i] = t[i];
    // Appended before the warped mask is first asked for. The mask is cached once built, so a warp
    // added later would not show in it.
    editor->inq_face_warps().append(from, to, triangles);
    const std::shared_ptr<ZGeneralPixelMap> warped = editor->inq_warped_background();
    ASSERT_NE(warped, nullptr);
    const ZGeneralPixelMap& mask = *background->inq_subject_mask();
    // The pixel at x must show what was 5 pixels to its left. At (8, 2) that is mask pixel (3, 2)
    // with 3 * 6 + 2 = 20, whereas an unmoved mask would give 50, far beyond the tolerance of 1.
    // Starting at column 8 and stopping 2 pixels short of the other edges keeps clear of the
    // mesh's border.
    for (int y = 2; y < mask.height - 2; y += 3)
        for (int x = 8; x < mask.width - 2; x += 3)
            ASSERT_NEAR(warped->row(y)[x], mask.row(y)[x - 5], 1) << x << ", " << y;
    // Left of the moved mesh the mask stays as it was.
    EXPECT_EQ(warped->row(10)[2], mask.row(10)[2]);
}

TEST_F(FaceEditorPhotoTest, TheBackgroundIsActiveOnlyEnabledWithAMaskAndReset)
{
    make_editor();
    struct Case {
        bool enabled, mask, bt, active;
    };
    // The first row sets all three conditions, the next three each leave out one, and the last
    // leaves out all, so each condition is shown to be needed by itself.
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false},
                          {false, false, false, false}};
    for (const Case& c : cases) {
        auto background = document->inq_background();
        // Only whether there is a mask matters in this test; its pixels are not looked at.
        background->set_subject_mask(c.mask ? std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8)
                                            : nullptr);
        background->set_enabled(c.enabled);
        background->set_bt(c.bt);
        // The loop changes the background directly and not through the editor, so the cached mask
        // is dropped here; otherwise a mask built for an earlier row could answer for this one.
        editor->refresh_view_caches();
        EXPECT_EQ(editor->is_background_active(), c.active) << c.enabled << c.mask << c.bt;
        // An inactive background must give a null mask and not an empty or unwarped one, so
        // callers have to check the pointer.
        EXPECT_EQ(editor->inq_warped_background() != nullptr, c.active) << c.enabled << c.mask << c.bt;
    }
}

TEST_F(FaceEditorPhotoTest, RenderWarpedMaskScalesTheRectangleOntoTheTarget)
{
    // The fixture's small photograph is replaced by the one with the face, in both `pixels` and
    // the document, before make_editor hands the document to the editor.
    pixels = face_photograph();
    document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
    FaceEditState* face = add_drawn_face();
    make_editor();
    editor->set_current_face(face);
    // A render gives the engine its face mesh (not reshaped: the identity).
    ZGeneralPixelMap drawn(PW, PH, ZGeneralPixelMap::BGRA8);
    // This render is made only for its effect on the engine; what it draws is not checked.
    editor->render_into(drawn, ZIntRect(0, 0, PW, PH), 0, 1);
    const B3FaceModel& model = editor->inq_engine()->inq_face_model();
    ASSERT_GT(model.inq_mesh_triangles().inq_count(), 0);
    const std::shared_ptr<QZBackground> background = active_background();
    // A rectangle 100 pixels high drawn into a target 300 pixels high.
    const ZIntRect rect(50, 60, 150, 160);
    ZGeneralPixelMap target(300, 300, ZGeneralPixelMap::Alpha8);
    // The target starts with random values, so a part that render_warped_mask leaves unwritten
    // would not match the pattern.
    fill_random(target, 1);
    editor->render_warped_mask(target, rect);
    const ZGeneralPixelMap& mask = *background->inq_subject_mask();
    int compared = 0;
    // One mask pixel covers a block of 3 x 3 target pixels, and 3 * x + 1, 3 * y + 1 is the middle
    // of that block. For x = y = 1 the mask pixel is (51, 61), with 51 * 6 + 61 = 367 stored as
    // 111, and it is compared with target pixel (4, 4).
    for (int y = 1; y < 99; y += 7)
        for (int x = 1; x < 99; x += 5) {
            // Where the pattern wraps, neighbours differ by a whole step: skip those.
            const int v = mask.row(rect.top + y)[rect.left + x];
            if (v < 8 || v > 247)
                continue;
            // The tolerance of 8 allows for blending with neighbours, which differ by 6 in x and
            // by 1 in y where the pattern does not wrap.
            ASSERT_NEAR(target.row(3 * y + 1)[3 * x + 1], v, 8) << x << ", " << y;
            ++compared;
        }
    // The loops visit 14 * 20 = 280 points; this makes sure that skipping the wrapped ones has not
    // left the test with almost nothing to compare.
    EXPECT_GT(compared, 100);
}

TEST_F(FaceEditorPhotoTest, BackgroundMaskFromThePhotographsTransparency)
{
    make_editor();
    auto alpha = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8);
    fill_random(*alpha, 5);
    // The fixture's photograph is a pixel map made in memory, so the test supplies the
    // transparency itself, at the photograph's size.
    editor->inq_working_images().set_alpha(alpha);
    const std::shared_ptr<QZBackground> background = document->inq_background();
    // Switched off first, so that finding it enabled afterwards proves that set_background_mask
    // does the switching on.
    background->set_enabled(false);
    ASSERT_FALSE(editor->has_background_mask());
    editor->set_background_mask();
    ASSERT_TRUE(editor->has_background_mask());
    EXPECT_TRUE(same_pixels(*background->inq_subject_mask(), *alpha));
    EXPECT_TRUE(background->is_enabled());
    EXPECT_TRUE(background->inq_bt());
    // A background that has a mask keeps it.
    const std::shared_ptr<ZGeneralPixelMap> kept = background->inq_subject_mask();
    // Filled from another seed and set as the new transparency, so a second call that replaced the
    // mask would change the pointer compared below.
    auto other = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8);
    fill_random(*other, 6);
    editor->inq_working_images().set_alpha(other);
    editor->set_background_mask();
    EXPECT_EQ(background->inq_subject_mask(), kept);
}

TEST_F(FaceEditorPhotoTest, BackgroundImagesFollowThePhotographsDepth)
{
    make_editor();
    const std::shared_ptr<QZBackground> background = document->inq_background();
    auto mask = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha16);
    fill_random(*mask, 2);
    auto fore = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA16);
    fill_random(*fore, 4);
    // This image already has the photograph's 8 bits, unlike the mask and the foreground, which
    // have 16.
    auto back = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA8);
    fill_random(*back, 7);
    background->set_subject_mask(mask);
    background->set_unmixed_foreground(fore);
    background->set_unmixed_background(back);
    // The photograph has 8 bits per channel, so the two deep images have to be replaced by 8-bit
    // ones, while the one that already fits must stay the very same object.
    editor->fit_background_depth();
    EXPECT_EQ(background->inq_subject_mask()->type, ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(background->inq_unmixed_foreground()->type, ZGeneralPixelMap::BGRA8);
    EXPECT_EQ(background->inq_unmixed_background(), back);
    // Pixel 4 of the 16-bit mask lies in bytes 8 and 9 of its row, and on a little-endian machine
    // byte 9 is the high one. The conversion must therefore keep the high byte and drop the low
    // one without rounding.
    EXPECT_EQ(background->inq_subject_mask()->row(3)[4], mask->row(3)[9]);
    // The images others hold stay as they were.
    EXPECT_EQ(mask->type, ZGeneralPixelMap::Alpha16);
}

TEST_F(FaceEditorPhotoTest, BackgroundExtentAndLayersOfAnEnabledBackgroundOnly)
{
    make_editor();
    const std::shared_ptr<QZBackground> background = document->inq_background();
    background->set_enabled(false);
    // While the background is disabled the extent is just the photograph's own rectangle.
    EXPECT_EQ(editor->inq_background_extent(), ZIntRect(0, 0, 40, 30));
    EXPECT_TRUE(editor->inq_background_layers_rect().is_empty());
    background->set_enabled(true);
    // An enabled background reaches half the photograph's size beyond each edge: 40 / 2 = 20 to
    // the left and right and 30 / 2 = 15 above and below.
    EXPECT_EQ(editor->inq_background_extent(), ZIntRect(-20, -15, 60, 45));
}

// ---- photo, listeners, processor --------------------------------------------------------------

TEST_F(FaceEditorPhotoTest, EditorOperationsAroundThePhotograph)
{
    make_editor();
    struct Case {
        const char* name;
        std::function<void(FaceEditorPhotoTest&)> run;
    };
    // The cases run in this order on one editor and one document, and what they change stays. The
    // first leaves TEST-FIXED selected, the case without a stored layer image has to come before
    // the one that stores it, and the last swaps the photograph for a smaller one. A new case has
    // to be placed with this in mind.
    const Case cases[] = {
        {"selecting the running processor by name does not restart it",
         [](FaceEditorPhotoTest& t) {
             register_face_processor("TEST-FIXED",
                                     [](QZFaceEditor* e) { return std::make_unique<FixedProcessor>(e); });
             // The counter is shared by the whole process, so it is set back before the one
             // expected activation is counted.
             FixedProcessor::activations() = 0;
             t.editor->set_processor_by_name(ZString("TEST-FIXED"));
             FaceProcessorBase* running = t.editor->inq_processor();
             EXPECT_EQ(FixedProcessor::activations(), 1);
             t.editor->set_processor_by_name(ZString("TEST-FIXED"));
             EXPECT_EQ(FixedProcessor::activations(), 1);
             EXPECT_EQ(t.editor->inq_processor(), running);
         }},
        {"an unknown processor name keeps the old processor",
         [](FaceEditorPhotoTest& t) {
             FaceProcessorBase* running = t.editor->inq_processor();
             // The name is copied before the call. Should the processor be destroyed and another
             // made at the same address, the pointers would match but the names would not.
             const std::string name = running->name();
             t.editor->set_processor_by_name(ZString("NO-SUCH-PROCESSOR"));
             EXPECT_EQ(t.editor->inq_processor(), running);
             EXPECT_EQ(t.editor->inq_processor()->name(), name);
         }},
        {"no stored layer image leaves the engine untouched",
         [](FaceEditorPhotoTest& t) {
             // An ASSERT inside these lambdas returns from the lambda only: the test is marked as
             // failed, but the cases after this one still run.
             ASSERT_EQ(t.document->inq_layer_image(), nullptr);
             // The pointer may well be null here; the call must leave it as it is either way.
             const ZGeneralPixelMap* before = t.editor->inq_engine()->inq_image(2);
             t.editor->load_document_layer_image();
             EXPECT_EQ(t.editor->inq_engine()->inq_image(2), before);
         }},
        {"a stored layer image reaches engine image 2",
         [](FaceEditorPhotoTest& t) {
             auto layer = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::Alpha8);
             fill_random(*layer, 9);
             t.document->set_layer_image(layer);
             t.editor->load_document_layer_image();
             ASSERT_NE(t.editor->inq_engine()->inq_image(2), nullptr);
             // The pixels are compared and not the pointers, so the engine is free to hold a copy
             // of its own.
             EXPECT_TRUE(same_pixels(*t.editor->inq_engine()->inq_image(2), *layer));
         }},
        {"a background without overlay layers gives the processor's output itself",
         [](FaceEditorPhotoTest& t) {
             register_face_processor("TEST-FIXED",
                                     [](QZFaceEditor* e) { return std::make_unique<FixedProcessor>(e); });
             // The image has to be set before render_output is called, since the processor hands
             // out whatever the static holds at that moment, null included.
             FixedProcessor::output() = std::make_shared<ZGeneralPixelMap>(40, 30, ZGeneralPixelMap::BGRA8);
             t.editor->set_processor_by_name(ZString("TEST-FIXED"));
             EXPECT_EQ(t.editor->render_output(), FixedProcessor::output());
             // Overlay layers are drawn into a copy.
             auto background = t.document->inq_background();
             // The new layer stays on the document's background, so it is also there in the cases
             // that follow.
             background->insert_layer(background->create_layer(1), 2, -1);
             const std::shared_ptr<ZGeneralPixelMap> out = t.editor->render_output();
             ASSERT_NE(out, nullptr);
             EXPECT_NE(out, FixedProcessor::output());
             // Frees the shared image at the end of the case. TEST-FIXED remains the selected
             // processor, so a later case that renders through it would have to set an image again
             // or it would get null.
             FixedProcessor::output().reset();
         }},
        {"a listener added twice is removed twice",
         [](FaceEditorPhotoTest& t) {
             std::vector<std::string> log;
             OrderListener a(log, "a"), b(log, "b");
             t.editor->add_change_listener(&a);
             t.editor->add_change_listener(&b);
             t.editor->add_change_listener(&a);
             t.editor->notify_update_begin();
             t.editor->notify_update_end();
             // Both notifications go through the listeners in the order they were added, and a
             // listener entered twice is told twice each time.
             EXPECT_EQ(log, (std::vector<std::string>{"a before", "b before", "a before", "a after", "b after",
                                                      "a after"}));
             log.clear();
             // A single call takes out both entries of `a`, which is why the next notification
             // reaches only `b`.
             t.editor->remove_change_listener(&a);
             t.editor->notify_update_end();
             EXPECT_EQ(log, (std::vector<std::string>{"b after"}));
             // `b` is a local variable while the editor lives on, so it has to leave the list
             // before the lambda returns.
             t.editor->remove_change_listener(&b);
         }},
        {"the first profile slot wins over the second",
         [](FaceEditorPhotoTest& t) {
             EXPECT_EQ(t.editor->inq_profile_bytes(), nullptr);
             // Empty profile objects are enough, as the test only compares pointers.
             auto second = std::make_shared<ZICC>();
             t.editor->set_profile_bytes(1, second);
             EXPECT_EQ(t.editor->inq_profile_bytes(), second);
             auto first = std::make_shared<ZICC>();
             // Slot 0 is filled after slot 1 and still wins, so it is the slot number that decides
             // and not the order of setting.
             t.editor->set_profile_bytes(0, first);
             EXPECT_EQ(t.editor->inq_profile_bytes(), first);
             // Both slots are emptied again, which brings back the null result this case started
             // from.
             t.editor->set_profile_bytes(0, nullptr);
             t.editor->set_profile_bytes(1, nullptr);
         }},
        {"the working state comes back as it was saved",
         [](FaceEditorPhotoTest& t) {
             t.active_background();
             // The mask is built before the warp is added and kept by pointer, so the check after
             // the restore can tell the saved mask from one built anew.
             const std::shared_ptr<ZGeneralPixelMap> warped = t.editor->inq_warped_background();
             ZVector p(6);
             ZIntVector tri(3);
             for (int i = 0; i < 3; ++i)
                 tri[i] = i;
             // Source and target are the same points, so the warp moves nothing; it is there to be
             // counted. No earlier case adds a warp, hence the expected count of 1 after the
             // restore.
             t.editor->inq_face_warps().append(p, p, tri);
             const QZFaceEditor::RenderSnapshot saved = t.editor->take_render_snapshot();
             const std::shared_ptr<ZGeneralPixelMap> source = t.editor->inq_engine()->inq_source_image();
             ASSERT_NE(source, nullptr);
             t.editor->refresh_view_caches();
             // The replacement has the same pixels but is another object, so only a real restore
             // makes the pointer comparison below succeed.
             t.editor->set_engine_source_image(std::make_shared<ZGeneralPixelMap>(*source));
             t.editor->restore_render_snapshot(saved);
             EXPECT_EQ(t.editor->inq_engine()->inq_source_image(), source);
             EXPECT_EQ(t.editor->inq_warped_background(), warped);
             EXPECT_EQ(t.editor->inq_face_warps().inq_count(), 1);
             t.editor->refresh_view_caches();
         }},
        {"a new photograph releases the working images",
         [](FaceEditorPhotoTest& t) {
             // Checked first, because the later expectation that the images are gone would prove
             // nothing if they had never been loaded.
             ASSERT_TRUE(t.editor->inq_working_images().is_loaded());
             auto other = std::make_shared<ZGeneralPixelMap>(20, 10, ZGeneralPixelMap::BGRA8);
             fill_random(*other, 12);
             auto photo = std::make_shared<PhotoImage>(other);
             // The editor has to pass the new photograph on to the document as well, and both must
             // then refer to the same object.
             t.editor->set_photo(photo);
             EXPECT_EQ(t.document->inq_photo(), photo);
             EXPECT_EQ(t.editor->inq_photo(), photo.get());
             EXPECT_FALSE(t.editor->inq_working_images().is_loaded());
             // The new photograph is an 8-bit map, and it is expected to be used as it is, without
             // a copy.
             EXPECT_EQ(t.editor->inq_photo_pixels(), other);
             EXPECT_EQ(t.editor->inq_photo_rect(), ZIntRect(0, 0, 20, 10));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
    }
}

// ---- start on a read project ---------------------------------------------------------------------

TEST_F(FaceEditorPhotoTest, StartOnAReadProjectDecodesThePhotographAndLoadsItsFaces)
{
    // A project whose photograph is a PNG file, with one face, written and read back: the
    // read photograph is a file of its own and no pixel map.
    const std::shared_ptr<ZGeneralPixelMap> drawn = face_photograph();
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    {
        ZPngImageWriter writer;
        write_pixel_map(writer, ZFilePath(png), *drawn);
    }
    // The photograph is given by its path and not as pixels, so the project refers to a file.
    document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(ZFilePath(png)));
    FaceEditState* written_face = add_drawn_face();
    ZByteBuffer buffer;
    {
        // The scope ends the stream and the writer before the buffer is read below.
        ZWMemory out(&buffer);
        QZSuperProjectWriter writer(document.get(), true);
        writer.write(out);
    }
    auto read = std::make_unique<FaceEditorDocument>();
    {
        ZRMemory in(&buffer);
        QZSuperProjectReader reader(read.get());
        ASSERT_EQ(reader.read(in, true), 0);
    }
    ASSERT_NE(read->inq_photo(), nullptr);
    // Without this the test would not reach the case it is about: start has to decode the
    // photograph only when the document does not already hold its pixels.
    ASSERT_EQ(read->inq_photo()->inq_pixel_map(), nullptr);
    ASSERT_EQ(read->inq_face_count(), 1);
    // The points are copied because the face belongs to the written document, which the next
    // statement destroys along with `written_face`.
    const ZVector points = written_face->inq_points();
    document = std::move(read);

    make_editor();
    const std::shared_ptr<ZGeneralPixelMap> source = editor->inq_engine()->inq_source_image();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type, ZGeneralPixelMap::BGRA8);
    // PNG is lossless, so the decoded photograph has to match the drawn one exactly.
    EXPECT_TRUE(same_pixels(*source, *drawn));
    EXPECT_EQ(editor->inq_photo_rect(), ZIntRect(0, 0, PW, PH));
    // An 8-bit file is recorded as 1, while the 16-bit file in the depth mode test below is
    // recorded as 2.
    EXPECT_EQ(document->inq_photo()->inq_depth_mode(), 1);
    // The face was loaded: its set states come from its model.
    FaceEditState* face = document->inq_faces().front().get();
    EXPECT_EQ(face->inq_kept(), 1);
    EXPECT_NE(face->inq_point_set_flags().inq_count(), 0);
    editor->set_current_face(face);
    ASSERT_NE(editor->inq_markup_data(), nullptr);
    ZVector engine_points;
    editor->inq_markup_data()->inq_points(engine_points);
    // Only the number of coordinates is compared; their values may differ from those written.
    ASSERT_EQ(engine_points.inq_count(), points.inq_count());
}

// ---- renders ----------------------------------------------------------------------------------

TEST_F(FaceEditorPhotoTest, TheFinishedImageChangesOnlyTheFaceRectangle)
{
    pixels = face_photograph();
    document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
    FaceEditState* face = add_drawn_face();
    // The retouching sliders (not the reshaping ones) and the lighting section's shine,
    // shadow and tint, which the engine would otherwise spread over the whole picture.
    ASSERT_GT(move_engine_sliders(*face, 40, 25, 104), 0);
    move_engine_sliders(*face, 40, 351, 359);
    make_editor();
    editor->set_current_face(face);
    editor->set_section_enabled(106, true);
    const ZDoubleRect bounds = editor->inq_face_rect();
    ASSERT_FALSE(bounds.is_empty());
    // The face's rectangle in whole pixels, grown by the engine's working margin (twice
    // the face's scale unit at the finished render's margin factor 1).
    const double unit = editor->inq_engine()->inq_face_model().inq_scale_unit();
    ASSERT_GT(unit, 0.0);
    // Left and top are rounded down, while right and bottom go one past the last whole pixel
    // because those edges lie outside the rectangle: a right edge of 150.2 gives 151.
    ZIntRect face_rect(int32_t(std::floor(bounds.left)), int32_t(std::floor(bounds.top)),
                       int32_t(std::floor(bounds.right)) + 1, int32_t(std::floor(bounds.bottom)) + 1);
    ZIntRect rect = face_rect;
    rect.inflate(int32_t(std::ceil(2.0 * unit)));
    // The margin may reach past the photograph, and the engine clips its region in the same way.
    rect.intersect(ZIntRect(0, 0, PW, PH));
    ASSERT_FALSE(rect == ZIntRect(0, 0, PW, PH)) << "the test needs picture beyond the face's region";
    // The engine's own region is checked against the one worked out here, so the pixel counts
    // below really test the area the engine works in.
    EXPECT_EQ(editor->inq_engine()->inq_face_region(1.0), rect);
    // A copy of the pixels and not a second pointer, so that the photograph can be compared with
    // its earlier content after the render.
    const ZGeneralPixelMap photo_before(*pixels);
    std::vector<std::string> log;
    OrderListener listener(log, "l");
    editor->add_change_listener(&listener);
    const std::shared_ptr<ZGeneralPixelMap> out = editor->render_output();
    editor->remove_change_listener(&listener);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->width, PW);
    ASSERT_EQ(out->height, PH);
    // The whole render is announced as a single change, with one call before it and one after it.
    EXPECT_EQ(log, (std::vector<std::string>{"l before", "l after"}));
    EXPECT_TRUE(same_pixels(*pixels, photo_before)) << "the photograph itself is untouched";
    // Outside the face's region the photograph as it is; inside, the effects.
    int inside = 0, outside = 0;
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            int d = 0;
            // Only the three colour bytes are compared; alpha is checked separately below.
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(out->row(y)[4 * x + c]) - int(pixels->row(y)[4 * x + c])));
            // Inside the region a pixel counts only when it differs by more than 2, so slight
            // deviations are not taken for an effect. Outside it a difference of 1 already counts,
            // and none is accepted.
            if (rect.contains(ZIntPoint(x, y)))
                inside += d > 2 ? 1 : 0;
            else
                outside += d > 0 ? 1 : 0;
        }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    // Samples one pixel in every 17th row. The column follows the row number and starts over at
    // the width: row 289 looks at column 289, row 306 at column 6.
    for (int y = 0; y < PH; y += 17)
        EXPECT_EQ(out->row(y)[4 * (y % PW) + 3], 255);
    // The engine is back on the photograph and on the current face.
    EXPECT_EQ(editor->inq_engine()->inq_source_image(), editor->inq_photo_pixels());
    EXPECT_EQ(editor->inq_current_face(), face);
}

TEST_F(FaceEditorPhotoTest, WithoutAnActiveFaceTheFinishedImageIsACopyOfThePhotograph)
{
    make_editor();
    // The renderer is called directly and not through the editor's current processor, and the
    // document holds no face.
    FaceRenderer renderer(editor.get());
    const std::shared_ptr<ZGeneralPixelMap> out = renderer.render_output();
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, pixels);
    ZGeneralPixelMap expected(*pixels);
    // The output has to be fully opaque whatever alpha the photograph carries, so the expected
    // copy is made opaque before the comparison.
    expected.fill_alpha_max();
    EXPECT_TRUE(same_pixels(*out, expected));
}

// ---- the engine's region render -------------------------------------------------------------------

namespace {

// One set of pictures lasts for the whole process and is passed by reference to each engine these
// tests build.
DrawnFace::Pictures& pictures()
{
    static DrawnFace::Pictures p;
    return p;
}

}  // namespace

TEST(Beautifier3RenderRegion, TheFaceRegionIsTheFaceRectangleGrownByTheWorkingMargin)
{
    auto engine = DrawnFace::engine_for(DrawnFace::photograph(false), 1, pictures(), DrawnFace::Placement());
    const int w = engine->inq_source_image()->width, h = engine->inq_source_image()->height;
    const double unit = engine->inq_face_model().inq_scale_unit();
    ASSERT_GT(unit, 0.0);
    // The margin is the scale unit times twice the margin factor, rounded up. With the factor 0.5
    // of most rows this is simply the unit rounded up.
    const int32_t m = int32_t(std::ceil(2.0 * 0.5 * unit));
    struct Case {
        const char* name;
        ZIntRect face;
        double factor;
        ZIntRect expected;
    };
    // The rows without a limit of their own assume that `m` is at most 40 and that the photograph
    // reaches beyond (100 + m, 120 + m). The factor 1.0e12 gives a margin that no 32-bit integer
    // can hold and must end at the photograph's edges, while a negative factor or one that is not
    // a number gives an empty region.
    const Case cases[] = {
        {"no face rectangle", ZIntRect(), 0.5, ZIntRect()},
        {"inside", ZIntRect(40, 50, 100, 120), 0.5, ZIntRect(40 - m, 50 - m, 100 + m, 120 + m)},
        {"no margin", ZIntRect(40, 50, 100, 120), 0.0, ZIntRect(40, 50, 100, 120)},
        {"clipped to the photograph", ZIntRect(-10, -10, 20, 20), 0.5, ZIntRect(0, 0, 20 + m, 20 + m)},
        {"a margin beyond the photograph", ZIntRect(40, 50, 100, 120), 1.0e12, ZIntRect(0, 0, w, h)},
        {"far outside", ZIntRect(2000000000, 2000000000, 2100000000, 2100000000), 0.5, ZIntRect()},
        {"a margin factor not a number", ZIntRect(40, 50, 100, 120), std::nan(""), ZIntRect()},
        {"a negative margin factor", ZIntRect(40, 50, 100, 120), -1.0, ZIntRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same engine serves all rows, and only its face rectangle is replaced, so the scale
        // unit behind `m` stays as measured above.
        engine->set_face_rect(c.face);
        const ZIntRect region = engine->inq_face_region(c.factor);
        // Any empty rectangle is accepted, whatever its coordinates, so the two are not compared
        // for equality.
        if (c.expected.is_empty())
            EXPECT_TRUE(region.is_empty());
        else
            EXPECT_EQ(region, c.expected);
    }
}

TEST(Beautifier3RenderRegion, WorkersGiveTheBytesOfOne)
{
    std::unique_ptr<ZGeneralPixelMap> one;
    // The run with one worker comes first and supplies the bytes that the runs with 2 and 8
    // workers have to repeat exactly.
    for (int workers : {1, 2, 8}) {
        auto engine = DrawnFace::engine(false, workers, pictures());
        // Made anew in each round because render_region takes the rectangle by reference and
        // writes the clipped one back.
        ZIntRect region(10, 20, 150, 190);
        ZGeneralPixelMap target(region.inq_width(), region.inq_height(), ZGeneralPixelMap::BGRA8);
        // Bytes the render leaves alone are then the same in each run and cannot cause a
        // difference by chance.
        target.clear();
        EXPECT_EQ(engine->render_region(&target, region, 0, false, 0, true, 1.0), 1);
        if (!one) {
            one = std::make_unique<ZGeneralPixelMap>(target);
            // Makes sure the first run changed the photograph at all; if no effect were drawn,
            // equal results from all worker counts would mean nothing.
            EXPECT_GT(DrawnFace::differing_bytes(target, ZGeneralPixelMap(*engine->inq_source_image(),
                                                                           ZIntRect(10, 20, 150, 190))),
                      1000);
            continue;
        }
        EXPECT_TRUE(DrawnFace::same_bytes(*one, target)) << workers << ": " << DrawnFace::differing_bytes(*one, target);
    }
}

TEST(Beautifier3RenderRegion, TheRegionIsClippedToThePhotographAndTheTarget)
{
    struct Case {
        ZIntRect region;
        int target_w, target_h, level;
        ZIntRect clipped;
        int bands;
    };
    // The region is cut to the photograph of 60 x 40 and to what the target can hold. At level 1
    // each target pixel stands for 2 x 2 photograph pixels, so a target of 20 x 10 takes in 40 x
    // 20; at level 0 it takes in only 20 x 10.
    const Case cases[] = {
        {ZIntRect(-10, -5, 30, 20), 40, 25, 0, ZIntRect(0, 0, 30, 20), 1},
        {ZIntRect(40, 30, 90, 70), 50, 40, 0, ZIntRect(40, 30, 60, 40), 1},
        {ZIntRect(0, 0, 60, 40), 20, 10, 0, ZIntRect(0, 0, 20, 10), 1},
        {ZIntRect(0, 0, 60, 40), 20, 10, 1, ZIntRect(0, 0, 40, 20), 1},
        // Nothing of the region is left: the empty result, the target untouched.
        {ZIntRect(70, 50, 90, 60), 20, 10, 0, ZIntRect(), 0},
        {ZIntRect(), 20, 10, 0, ZIntRect(), 0},
    };
    for (const Case& c : cases) {
        Beautifier3 engine(false, false);
        auto photo = std::make_shared<ZGeneralPixelMap>(60, 40, ZGeneralPixelMap::BGRA8);
        fill_random(*photo, 4);
        engine.set_source_image(photo);
        ZGeneralPixelMap target(c.target_w, c.target_h, ZGeneralPixelMap::BGRA8);
        // Random content makes any write to the target visible in the rows that expect it to stay
        // untouched.
        fill_random(target, 2);
        const ZGeneralPixelMap before(target);
        // A copy is passed, since the call overwrites its argument with the clipped region, which
        // is checked next.
        ZIntRect region = c.region;
        EXPECT_EQ(engine.render_region(&target, region, c.level, false, 0, true, 0.5), c.bands);
        EXPECT_EQ(region, c.clipped);
        if (c.bands == 0) {
            EXPECT_TRUE(same_pixels(target, before));
            continue;
        }
        // A photograph without a face comes back as it is.
        ZIntRect at_level = c.clipped;
        // Brings the clipped region to the coordinates of the pyramid level: at level 1, (0, 0,
        // 40, 20) becomes (0, 0, 20, 10).
        at_level.shift_down(c.level);
        const ZGeneralPixelMap expected(engine.inq_pyramid()->inq_level(c.level), at_level);
        // The picture starts at the target's top left corner even when the region was cut on the
        // left or at the top. In the first row photograph pixel (0, 0) goes to target pixel (0, 0)
        // and not to (10, 5).
        const ZGeneralPixelMap got(target, ZIntRect(0, 0, at_level.inq_width(), at_level.inq_height()));
        EXPECT_TRUE(same_pixels(got, expected));
    }
}

// ---- working images ---------------------------------------------------------------------------------

TEST(PhotoWorkingImages, OrientationsComposeWithQuarterTurns)
{
    // The row is the number of quarter turns and the column the EXIF orientation code; the unset
    // code 0 is treated like 1. One turn leads through 1, 6, 3, 8 and back to 1, and for the
    // mirrored codes through 2, 7, 4, 5 and back to 2.
    const int table[4][9] = {
        {1, 1, 2, 3, 4, 5, 6, 7, 8},
        {6, 6, 7, 8, 5, 2, 3, 4, 1},
        {3, 3, 4, 1, 2, 7, 8, 5, 6},
        {8, 8, 5, 6, 7, 4, 1, 2, 3},
    };
    for (int turns = 0; turns < 4; ++turns)
        for (int code = 0; code <= 8; ++code)
            EXPECT_EQ(PhotoWorkingImages::compose_orientation(code, turns), table[turns][code]) << code << " " << turns;
    EXPECT_EQ(PhotoWorkingImages::compose_orientation(6, 4), 6);
    // A photograph turned back counts its turns modulo 4.
    EXPECT_EQ(PhotoWorkingImages::compose_orientation(6, -1), 1);
    // Three turns back equal one forward, so the result is table[1][6] = 3. The % operator of C++
    // keeps the sign, -3 % 4 being -3, so negative turns need an adjustment before they can serve
    // as an index.
    EXPECT_EQ(PhotoWorkingImages::compose_orientation(6, -3), 3);
}

namespace {

// A 16-bit PNG of the given alpha (one value for every pixel, or a hole when `hole`).
QString write_png16(const QTemporaryDir& dir, const char* name, bool hole)
{
    ZGeneralPixelMap map(12, 9, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            // Rows are addressed in bytes, so the row pointer is cast to 16-bit values before
            // stepping four channels per pixel.
            uint16_t* p = reinterpret_cast<uint16_t*>(map.row(y)) + 4 * x;
            p[0] = uint16_t(1000 * x + 7), p[1] = uint16_t(3000 * y + 300), p[2] = uint16_t(40000), p[3] = 65535;
            // Multiplying by 257 spreads an 8-bit value exactly over 16 bits: in row 4, 80 * 257 =
            // 20560 comes back as 80 when reduced to 8 bits. The largest, 160 * 257 = 41120 in row
            // 8, still fits.
            if (hole && x < 3)
                p[3] = uint16_t(257 * (20 * y));
        }
    const QString path = dir.filePath(QString::fromUtf8(name));
    ZPngImageWriter writer;
    // Alpha is written only for the picture with the hole, so the other file carries none and
    // loading it must give a null alpha.
    writer.keep_alpha = hole;
    write_pixel_map(writer, ZFilePath(path), map);
    return path;
}

}  // namespace

TEST(PhotoWorkingImages, DepthModesOfASixteenBitFile)
{
    QTemporaryDir dir;
    const QString path = write_png16(dir, "deep.png", false);
    struct Case {
        int mode, type;
    };
    for (const Case& c : {Case{PhotoWorkingImages::DEPTH_8BIT, ZGeneralPixelMap::BGRA8},
                          Case{PhotoWorkingImages::DEPTH_OWN, ZGeneralPixelMap::BGRA16},
                          Case{PhotoWorkingImages::DEPTH_16BIT, ZGeneralPixelMap::BGRA16}}) {
        // A new photograph for each mode, because its depth mode is filled in by loading and would
        // otherwise be left over from the previous round.
        PhotoImage photo{ZFilePath(path)};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        images.load(c.mode);
        ASSERT_TRUE(images.is_loaded()) << c.mode;
        EXPECT_EQ(images.inq_image()->type, c.type) << c.mode;
        // This records the depth of the file and not the depth asked for, so it is 2 even when the
        // image was loaded with 8 bits.
        EXPECT_EQ(photo.inq_depth_mode(), 2);
        EXPECT_EQ(images.inq_size(), ZIntPoint(12, 9));
        EXPECT_EQ(images.inq_alpha(), nullptr);
        EXPECT_TRUE(images.is_current(c.mode, nullptr));
        // Loading again for the same request does not read the file.
        const std::shared_ptr<ZGeneralPixelMap> held = images.inq_image();
        images.load(c.mode);
        EXPECT_EQ(images.inq_image(), held);
    }
}

TEST(PhotoWorkingImages, TransparencyIsKeptAsideAndTheImageMadeOpaque)
{
    QTemporaryDir dir;
    const QString path = write_png16(dir, "hole.png", true);
    PhotoImage photo{ZFilePath(path)};
    PhotoWorkingImages images;
    images.set_photo(&photo);
    images.load(PhotoWorkingImages::DEPTH_8BIT);
    ASSERT_TRUE(images.is_loaded());
    EXPECT_TRUE(images.inq_image()->is_opaque());
    ASSERT_NE(images.inq_alpha(), nullptr);
    EXPECT_EQ(images.inq_alpha()->type, ZGeneralPixelMap::Alpha8);
    // Column 1 lies in the hole, where row 4 has 20 * 4 = 80; column 5 is beyond the three
    // transparent columns and fully opaque.
    EXPECT_EQ(images.inq_alpha()->row(4)[1], 80);
    EXPECT_EQ(images.inq_alpha()->row(4)[5], 255);
}

TEST(PhotoWorkingImages, APixelMapIsSharedOrConvertedIntoACopy)
{
    auto deep = std::make_shared<ZGeneralPixelMap>(6, 4, ZGeneralPixelMap::BGRA16);
    fill_random(*deep, 3);
    PhotoImage photo(deep);
    PhotoWorkingImages images;
    images.set_photo(&photo);
    images.load(PhotoWorkingImages::DEPTH_16BIT);
    // The map already has the requested depth, so it is shared and not copied.
    EXPECT_EQ(images.inq_image(), deep);
    // The reset drops the image but not the photograph, so load works again without another
    // set_photo.
    images.reset();
    images.load(PhotoWorkingImages::DEPTH_8BIT);
    ASSERT_NE(images.inq_image(), nullptr);
    EXPECT_NE(images.inq_image(), deep);
    EXPECT_EQ(images.inq_image()->type, ZGeneralPixelMap::BGRA8);
    // The conversion must not touch the caller's map, which others may be sharing.
    EXPECT_EQ(deep->type, ZGeneralPixelMap::BGRA16);
}

// ---- the automatic markup listener ---------------------------------------------------------------

TEST(AutoMarkupDlgNoUi, EachReportAsATable)
{
    struct Case {
        const char* what;
        std::function<void(AutoMarkupDlgBase&)> call;
        // The complete list of expected messages; an empty one means the call must report nothing.
        QStringList lines;
    };
    // Progress, model state, search and face reports stay silent, and only the four kinds of error
    // write a line. With an empty text the line still ends in the colon and the space after it.
    const Case cases[] = {
        {"progress at 0", [](AutoMarkupDlgBase& l) { l.on_progress(0.0); }, {}},
        {"progress at 0.5", [](AutoMarkupDlgBase& l) { l.on_progress(0.5); }, {}},
        {"progress completed", [](AutoMarkupDlgBase& l) { l.on_completed(1.0); }, {}},
        {"models ready", [](AutoMarkupDlgBase& l) { l.report_models_state(true); }, {}},
        {"models loading", [](AutoMarkupDlgBase& l) { l.report_models_state(false); }, {}},
        {"search started", [](AutoMarkupDlgBase& l) { l.report_search_started(); }, {}},
        {"face done", [](AutoMarkupDlgBase& l) { l.report_face_done(3); }, {}},
        {"reserved", [](AutoMarkupDlgBase& l) { l.report_reserved(); }, {}},
        {"not initialised, empty text", [](AutoMarkupDlgBase& l) { l.report_not_initialised(ZUString("")); },
         {"AutoMarkup error: not initialized: "}},
        {"not initialised with text",
         [](AutoMarkupDlgBase& l) { l.report_not_initialised(ZUString("no models")); },
         {"AutoMarkup error: not initialized: no models"}},
        {"engine failure", [](AutoMarkupDlgBase& l) { l.report_engine_failure(ZUString("bad model data")); },
         {"AutoMarkup error: engine failure: bad model data"}},
        {"unexpected error", [](AutoMarkupDlgBase& l) { l.report_unexpected_error(); },
         {"AutoMarkup error: unexpected error."}},
        {"user cancelled", [](AutoMarkupDlgBase& l) { l.report_user_cancelled(); },
         {"AutoMarkup error: user cancelled."}},
    };
    for (const Case& c : cases) {
        // Made anew for each row and before the listener, so it holds the messages of this one
        // call only.
        ReportCapture capture;
        AutoMarkupDlgNoUi listener;
        c.call(listener);
        // The whole list is compared, so an additional line fails the row just as a missing one
        // does.
        EXPECT_EQ(capture.inq_messages(), c.lines) << c.what;
    }
}


