// The face renderer with several faces on one photograph (the other faces baked into the
// engine's source, the finished image, single regions) and the face processors (the
// registry by name, the photo processor's operations), on the real face engine.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorPhoto.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/DrawnFaceFixture.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"

namespace {

using pixel_map_test::same_pixels;

// Three drawn faces side by side on a plain photograph, far enough apart that the effects
// of one (its face rectangle grown by the working margin) never reach another.
constexpr int FACES = 3;
constexpr int STEP = 240;
constexpr int LEFT = 30;
constexpr int TOP = 40;
constexpr int PW = LEFT + FACES * STEP;
constexpr int PH = TOP + DrawnFace::HEIGHT + 40;

std::shared_ptr<ZGeneralPixelMap> three_face_photograph()
{
    auto map = std::make_shared<ZGeneralPixelMap>(PW, PH, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            uint8_t* p = map->row(y) + 4 * x;
            p[0] = uint8_t(90 + x / 16), p[1] = uint8_t(110 + y / 9), p[2] = 80, p[3] = 255;
        }
    for (int k = 0; k < FACES; ++k)
        map->copy_pixels(DrawnFace::photograph8(), ZIntPoint(LEFT + k * STEP, TOP));
    return map;
}

// The largest difference of a colour sample between two maps over a rectangle (the
// rectangle in both maps' coordinates, b's moved by `b_at`).
int largest_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b, const ZIntRect& rect,
                       const ZIntPoint& b_at = ZIntPoint(0, 0))
{
    int d = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(a.row(y)[4 * x + c]) -
                                         int(b.row(y - b_at.y)[4 * (x - b_at.x) + c])));
    return d;
}

// Counts the editor's update hooks (one pair per bake of the other faces).
struct UpdateCounter : QZFaceEditor::ChangeListener {
    int begins = 0;
    int ends = 0;
    void about_to_change() override { ++begins; }
    void changed() override { ++ends; }
};

class FaceRendererFaces : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(FaceEditorFixture::write_female_resources(dir.path()));
        folders = std::make_unique<FaceResourceFolders>(ZFilePath(dir.path(), true));
        pixels = three_face_photograph();
        photo_before = std::make_unique<ZGeneralPixelMap>(*pixels);
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
        for (int k = 0; k < FACES; ++k)
            faces[k] = add_drawn_face(k);
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->set_resource_folders(folders.get());
        editor->create_engine(true, true);
        editor->start();
    }

    // An adult woman's face at place k with the drawn face's points, its masks painted and
    // its retouching sliders moved by `step`, so that rendering it changes the face.
    FaceEditState* add_drawn_face(int k, int step = 40)
    {
        std::unique_ptr<FaceEditState> state = DrawnFace::face_state(PW, PH, LEFT + k * STEP, TOP);
        FaceEditState* face = state.get();
        move_sliders(*face, step);
        document->append_face(std::move(state));
        return face;
    }

    // The retouching sliders (not the reshaping ones) and the lighting section's shine,
    // shadow and tint moved by `step`.
    static void move_sliders(FaceEditState& face, int step)
    {
        FaceControlSet& controls = face.inq_controls();
        const std::vector<FaceControlSet::SettingSlot>& bindings = controls.inq_setting_slots();
        for (size_t k = 0; k < bindings.size(); ++k) {
            if (!((k >= 25 && k <= 104) || (k >= 351 && k <= 359)))
                continue;
            ZSliderNode* slider = bindings[k].slider;
            int32_t value = 0;
            if (slider && controls.inq_slider_value(slider->inq_id(), value))
                controls.set_slider_value(slider->inq_id(), value + step);
        }
    }

    // The column band of face k: its place on the photograph with the room up to the
    // neighbours' halfway lines.
    static ZIntRect band_of(int k)
    {
        return ZIntRect(k == 0 ? 0 : LEFT + k * STEP - 20, 0, k == FACES - 1 ? PW : LEFT + (k + 1) * STEP - 20, PH);
    }

    // What the face section shows of the current face: the engine's source with the
    // engine's interactive render of the face's region over it.
    std::shared_ptr<ZGeneralPixelMap> shown_on_the_source()
    {
        Beautifier3* engine = editor->inq_engine();
        auto shown = std::make_shared<ZGeneralPixelMap>(*engine->inq_source_image());
        const ZIntRect region = engine->inq_face_region(1.0);
        EXPECT_FALSE(region.is_empty());
        ZGeneralPixelMap part = ZGeneralPixelMap::view_of(*shown, region);
        editor->render_into(part, region, 0, 1);
        return shown;
    }

    // The finished image with only the listed faces active.
    std::shared_ptr<ZGeneralPixelMap> render_with_active(const std::vector<int>& active)
    {
        for (int k = 0; k < FACES; ++k)
            faces[k]->set_processed(std::find(active.begin(), active.end(), k) != active.end() ? 1 : 0);
        FaceRenderer renderer(editor.get());
        std::shared_ptr<ZGeneralPixelMap> out = renderer.render_output();
        for (int k = 0; k < FACES; ++k)
            faces[k]->set_processed(1);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<FaceResourceFolders> folders;
    std::shared_ptr<ZGeneralPixelMap> pixels;
    std::unique_ptr<ZGeneralPixelMap> photo_before;
    std::unique_ptr<FaceEditorDocument> document;
    FaceEditState* faces[FACES] = {};
    std::unique_ptr<QZFaceEditor> editor;
};

} // namespace

// ---- the finished image ---------------------------------------------------------------------

TEST_F(FaceRendererFaces, TheFinishedImageHoldsEachFacesEditOnceInDocumentOrder)
{
    editor->set_current_face(faces[1]);
    const std::shared_ptr<QZBackground> no_background = editor->inq_background();
    const std::shared_ptr<ZGeneralPixelMap> source_before = editor->inq_engine()->inq_source_image();
    FaceRenderer renderer(editor.get());
    UpdateCounter hooks;
    editor->add_change_listener(&hooks);
    const std::shared_ptr<ZGeneralPixelMap> all = renderer.render_output();
    editor->remove_change_listener(&hooks);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->width, PW);
    ASSERT_EQ(all->height, PH);
    // The first two faces baked inside the finished image's one pair of update hooks.
    EXPECT_EQ(hooks.begins, 1);
    EXPECT_EQ(hooks.ends, 1);
    EXPECT_EQ(renderer.inq_faces(), (std::vector<FaceEditState*> {faces[0], faces[1]}));
    EXPECT_TRUE(same_pixels(*pixels, *photo_before)) << "the photograph itself is untouched";
    // The engine is back on its interactive source and on the current face.
    EXPECT_EQ(editor->inq_engine()->inq_source_image(), source_before);
    EXPECT_EQ(editor->inq_current_face(), faces[1]);

    // Each face's band of the finished image is that face rendered alone: its edit is
    // there, and only once.
    for (int k = 0; k < FACES; ++k) {
        SCOPED_TRACE(k);
        const std::shared_ptr<ZGeneralPixelMap> alone = render_with_active({k});
        ASSERT_NE(alone, nullptr);
        EXPECT_GT(largest_difference(*alone, *photo_before, band_of(k)), 2) << "the face's edit shows";
        EXPECT_LE(largest_difference(*all, *alone, band_of(k)), 1);
        for (int other = 0; other < FACES; ++other)
            if (other != k)
                EXPECT_EQ(largest_difference(*alone, *photo_before, band_of(other)), 0);
    }
    for (int y = 0; y < PH; y += 23)
        EXPECT_EQ(all->row(y)[4 * ((7 * y) % PW) + 3], 255) << "full alpha";
}

TEST_F(FaceRendererFaces, EdgeCasesOfTheFinishedImage)
{
    struct Case {
        const char* name;
        std::vector<int> active;
    };
    const Case cases[] = {
        {"no active face: a copy of the photograph", {}},
        {"one face", {2}},
        {"two faces", {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ZGeneralPixelMap> out = render_with_active(c.active);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, pixels);
        for (int k = 0; k < FACES; ++k) {
            const bool edited = std::find(c.active.begin(), c.active.end(), k) != c.active.end();
            const int d = largest_difference(*out, *photo_before, band_of(k));
            if (edited)
                EXPECT_GT(d, 2) << k;
            else
                EXPECT_EQ(d, 0) << k;
        }
        EXPECT_EQ(out->row(PH - 1)[4 * (PW - 1) + 3], 255);
    }
}

// ---- the baked faces of interactive work ---------------------------------------------------

TEST_F(FaceRendererFaces, UpdatesBakeOnlyWhenTheOtherActiveFacesChange)
{
    FaceRenderer* renderer = editor->inq_renderer();
    UpdateCounter hooks;
    editor->add_change_listener(&hooks);
    struct Step {
        const char* name;
        int current;      // index of the current face
        bool force;
        int deactivate;   // a face whose active flag is cleared first, -1 none
        bool bakes;
        std::vector<int> baked;
    };
    const Step steps[] = {
        {"the first update bakes", 2, false, -1, true, {0, 1}},
        {"the same faces again", 2, false, -1, false, {0, 1}},
        {"a forced update bakes", 2, true, -1, true, {0, 1}},
        {"another current face", 0, false, -1, true, {1, 2}},
        {"unchanged again", 0, false, -1, false, {1, 2}},
        {"a face no longer active", 0, false, 1, true, {2}},
        {"the only other face no longer active", 0, false, 2, true, {}},
        {"still none", 0, false, -1, false, {}},
    };
    int bakes = renderer->inq_bake_count();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.deactivate >= 0)
            faces[s.deactivate]->set_processed(0);
        renderer->update(faces[s.current], s.force);
        const int expected = bakes + (s.bakes ? 1 : 0);
        EXPECT_EQ(renderer->inq_bake_count(), expected);
        EXPECT_EQ(hooks.ends, expected);
        bakes = expected;
        std::vector<FaceEditState*> baked;
        for (int k : s.baked)
            baked.push_back(faces[k]);
        EXPECT_EQ(renderer->inq_faces(), baked);
        EXPECT_FALSE(renderer->differs_from(baked));
    }
    editor->remove_change_listener(&hooks);
    // Without other faces the engine works on the photograph itself.
    EXPECT_EQ(editor->inq_engine()->inq_source_image(), editor->inq_photo_pixels());
}

TEST_F(FaceRendererFaces, ASliderOnTheSecondFaceKeepsTheFirstFacesEdit)
{
    const std::shared_ptr<ZGeneralPixelMap> first_alone = render_with_active({0});
    faces[2]->set_processed(0);
    editor->set_current_face(faces[1]);
    editor->apply_change(false);
    // The first face is baked into the engine's source; the second face's band is the
    // photograph.
    const std::shared_ptr<ZGeneralPixelMap> source = editor->inq_engine()->inq_source_image();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source, editor->inq_photo_pixels());
    EXPECT_LE(largest_difference(*source, *first_alone, band_of(0)), 1);
    EXPECT_EQ(largest_difference(*source, *photo_before, band_of(1)), 0);

    // A slider on the second face: the interactive render shows it over the first face's
    // edit, which stays as it was.
    const int bakes = editor->inq_renderer()->inq_bake_count();
    move_sliders(*faces[1], 30);
    editor->load_current_face();
    editor->apply_change(false);
    EXPECT_EQ(editor->inq_renderer()->inq_bake_count(), bakes) << "the other faces did not change";
    const std::shared_ptr<ZGeneralPixelMap> shown = shown_on_the_source();
    EXPECT_LE(largest_difference(*shown, *first_alone, band_of(0)), 1);
    EXPECT_GT(largest_difference(*shown, *photo_before, band_of(1)), 2);
    EXPECT_EQ(largest_difference(*shown, *photo_before, band_of(2)), 0);
}

TEST_F(FaceRendererFaces, ResetPutsThePhotographBackAndStopsEditing)
{
    editor->set_current_face(faces[2]);
    editor->apply_change(false);
    ASSERT_NE(editor->inq_engine()->inq_source_image(), editor->inq_photo_pixels());
    editor->inq_renderer()->reset();
    EXPECT_EQ(editor->inq_engine()->inq_source_image(), editor->inq_photo_pixels());
    EXPECT_TRUE(editor->inq_renderer()->inq_faces().empty());
}

// ---- single regions --------------------------------------------------------------------------

TEST_F(FaceRendererFaces, RegionsRenderOnlyASingleActiveFace)
{
    const std::shared_ptr<ZGeneralPixelMap> second_alone = render_with_active({1});
    struct Case {
        const char* name;
        std::vector<int> active;
        ZIntRect rect;
        ZIntRect expected;   // empty: no result
        bool rendered;
    };
    const ZIntRect middle = band_of(1);
    const Case cases[] = {
        {"one face: rendered into a new map", {1}, middle, middle, true},
        {"two faces: the base image's rectangle", {0, 1}, middle, middle, false},
        {"no face: the base image's rectangle", {}, middle, middle, false},
        {"clipped to the canvas", {}, ZIntRect(PW - 10, PH - 5, PW + 30, PH + 30), ZIntRect(PW - 10, PH - 5, PW, PH),
         false},
        {"nothing left after clipping", {1}, ZIntRect(PW + 1, 0, PW + 40, 20), ZIntRect(), false},
        {"no size", {}, ZIntRect(10, 10, 10, 30), ZIntRect(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < FACES; ++k)
            faces[k]->set_processed(std::find(c.active.begin(), c.active.end(), k) != c.active.end() ? 1 : 0);
        FaceRenderer renderer(editor.get());
        const std::shared_ptr<ZGeneralPixelMap> out = renderer.render_region(c.rect);
        if (c.expected.is_empty()) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->width, c.expected.inq_width());
        ASSERT_EQ(out->height, c.expected.inq_height());
        const ZIntRect local(0, 0, out->width, out->height);
        const ZIntPoint corner(-c.expected.left, -c.expected.top);
        if (c.rendered) {
            EXPECT_LE(largest_difference(*out, *second_alone, local, corner), 1);
            EXPECT_GT(largest_difference(*out, *photo_before, local, corner), 2);
        } else {
            EXPECT_EQ(largest_difference(*out, *photo_before, local, corner), 0);
            // A view: the photograph's own pixels, not a copy.
            EXPECT_EQ(out->row(0), editor->inq_photo_pixels()->row(c.expected.top) + 4 * c.expected.left);
        }
    }
}

// A region rendered with the one active face while another face is current: the engine
// holds the current face again afterwards, so what follows (an edit, a switch that keeps
// the face left) acts on the current face and not on the one rendered.
TEST_F(FaceRendererFaces, ARegionOfAnotherFaceLeavesTheCurrentFaceInTheEngine)
{
    editor->set_current_face(faces[0]);
    ZVector before;
    editor->inq_markup_data()->inq_points(before);
    ZVector other;
    editor->set_current_face(faces[1]);
    editor->inq_markup_data()->inq_points(other);
    editor->set_current_face(faces[0]);
    ASSERT_TRUE(before != other);
    for (int k = 0; k < FACES; ++k)
        faces[k]->set_processed(k == 1 ? 1 : 0);
    FaceRenderer renderer(editor.get());
    ASSERT_NE(renderer.render_region(band_of(1)), nullptr);
    ZVector after;
    editor->inq_markup_data()->inq_points(after);
    EXPECT_FALSE(after != before) << "the current face's points are in the engine";
}

// ---- processors --------------------------------------------------------------------------------

namespace {

// A photo processor under another name that counts its activations.
class CountingProcessor : public FaceProcessorPhoto
{
public:
    using FaceProcessorPhoto::FaceProcessorPhoto;
    std::string name() const override { return "COUNTED"; }
    void activate() override
    {
        ++activations;
        FaceProcessorPhoto::activate();
    }
    void editing_stopped() override { ++stops; }
    static inline int activations = 0;
    static inline int stops = 0;
};

} // namespace

using FaceProcessors = FaceRendererFaces;

TEST_F(FaceProcessors, TheRegistryMakesProcessorsByTheirExactName)
{
    register_photo_processor();
    int made = 0;
    register_face_processor("COUNTED", [&made](QZFaceEditor* e) {
        ++made;
        return std::make_unique<CountingProcessor>(e);
    });
    struct Case {
        const char* name;
        const char* made_name;   // null: no processor
    };
    const Case cases[] = {
        {"PHOTO", "PHOTO"}, {"COUNTED", "COUNTED"}, {"photo", nullptr}, {"PHOTO ", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FaceProcessorBase> p = create_face_processor(c.name, editor.get());
        if (!c.made_name) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name(), c.made_name);
    }
    EXPECT_EQ(made, 1);
    // Registering a name again replaces its factory.
    register_face_processor("COUNTED", [](QZFaceEditor*) { return nullptr; });
    EXPECT_EQ(create_face_processor("COUNTED", editor.get()), nullptr);
}

TEST_F(FaceProcessors, TheEditorExchangesItsProcessorByName)
{
    int made = 0;
    register_face_processor("PHOTO", [&made](QZFaceEditor* e) {
        ++made;
        return std::make_unique<FaceProcessorPhoto>(e);
    });
    register_face_processor("COUNTED", [](QZFaceEditor* e) { return std::make_unique<CountingProcessor>(e); });
    FaceProcessorBase* const first = editor->inq_processor();
    ASSERT_EQ(first->name(), "PHOTO") << "the editor makes its photo processor itself";
    CountingProcessor::activations = 0;
    struct Case {
        const char* name;
        const char* current;
        int activations;
        int made;
    };
    const Case cases[] = {
        {"PHOTO", "PHOTO", 0, 0},           // the current one: nothing made, no activation
        {"NO-SUCH", "PHOTO", 0, 0},         // unregistered: the processor stays
        {"COUNTED", "COUNTED", 1, 0},
        {"COUNTED", "COUNTED", 1, 0},
        {"PHOTO", "PHOTO", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->set_processor_by_name(ZString(c.name));
        EXPECT_EQ(editor->inq_processor()->name(), c.current);
        EXPECT_EQ(CountingProcessor::activations, c.activations);
        EXPECT_EQ(made, c.made);
    }
    register_photo_processor();
}

TEST_F(FaceProcessors, ActivationAppliesAPendingBackgroundRefresh)
{
    register_face_processor("COUNTED", [](QZFaceEditor* e) { return std::make_unique<CountingProcessor>(e); });
    const std::shared_ptr<QZBackground> background = document->inq_background();
    ASSERT_NE(background, nullptr);
    editor->set_current_face(faces[0]);
    editor->apply_change(false);
    const int bakes = editor->inq_renderer()->inq_bake_count();
    background->set_option_flag(true);
    ASSERT_TRUE(background->is_refresh_pending());
    editor->set_processor_by_name(ZString("COUNTED"));
    EXPECT_FALSE(background->is_refresh_pending());
    EXPECT_EQ(editor->inq_renderer()->inq_bake_count(), bakes + 1) << "the change applied with force";
    // Nothing pending: activation applies nothing.
    editor->set_processor_by_name(ZString("PHOTO"));
    register_photo_processor();
    editor->set_processor_by_name(ZString("PHOTO"));
    EXPECT_EQ(editor->inq_renderer()->inq_bake_count(), bakes + 1);
}

TEST_F(FaceProcessors, UpdatesApplyTheChangeWithAndWithoutForce)
{
    editor->set_current_face(faces[0]);
    FaceProcessorBase* processor = editor->inq_processor();
    FaceRenderer* renderer = editor->inq_renderer();
    editor->inq_engine()->set_sp_value(5);
    processor->update();
    EXPECT_EQ(faces[0]->inq_sp_value(), 5) << "the engine's settings went into the face";
    const int bakes = renderer->inq_bake_count();
    processor->update();
    EXPECT_EQ(renderer->inq_bake_count(), bakes);
    processor->update_with_background();
    EXPECT_EQ(renderer->inq_bake_count(), bakes + 1);
    EXPECT_TRUE(processor->is_idle());
    EXPECT_EQ(processor->inq_background(), document->inq_background());
}

TEST_F(FaceProcessors, RenderKindsChooseTheEnginesPassOptions)
{
    for (int k = 1; k < FACES; ++k)
        faces[k]->set_processed(0);
    editor->set_current_face(faces[0]);
    editor->apply_change(false);
    Beautifier3* engine = editor->inq_engine();
    struct Case {
        int kind;
        bool finish;
        int pass_option;
        bool bands;
        double pass_value;
    };
    const Case cases[] = {
        {1, true, 0, true, 1.0}, {2, false, 1, false, 0.5}, {3, false, 0, false, 0.5}, {4, false, 2, false, 0.5},
        {0, false, 0, false, 0.5},
    };
    const ZIntRect rect = band_of(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ZGeneralPixelMap through(rect.inq_width(), rect.inq_height(), ZGeneralPixelMap::BGRA8);
        ZGeneralPixelMap direct(rect.inq_width(), rect.inq_height(), ZGeneralPixelMap::BGRA8);
        through.clear();
        direct.clear();
        editor->inq_processor()->render_face(through, rect, 0, c.kind);
        engine->restart();
        ZIntRect region = rect;
        engine->render_region(&direct, region, 0, c.finish, c.pass_option, c.bands, c.pass_value, -1);
        engine->restart();
        EXPECT_TRUE(same_pixels(through, direct));
    }
}

TEST_F(FaceProcessors, TheFinishedResultEqualsTheInteractiveRender)
{
    // The current face last: the interactive render bakes the two before it and renders
    // it on them, as the finished image does.
    editor->set_current_face(faces[2]);
    editor->apply_change(false);
    const std::shared_ptr<ZGeneralPixelMap> shown = shown_on_the_source();
    const std::shared_ptr<ZGeneralPixelMap> result = editor->inq_processor()->render_result();
    ASSERT_NE(result, nullptr);
    EXPECT_LE(largest_difference(*result, *shown, ZIntRect(0, 0, PW, PH)), 1);
    // The interactive renderer kept its faces.
    EXPECT_EQ(editor->inq_renderer()->inq_faces(), (std::vector<FaceEditState*> {faces[0], faces[1]}));
    EXPECT_TRUE(editor->inq_processor()->is_idle());
}

// Each face's lighting-section tint (its section 106) shows on that face in the finished
// image, the first face as the last, and within its own rectangle: the engine lays the tint
// over the rendered face's rectangle alone, so the last face's pass cannot give it to the
// faces before it; these are rendered with their tint too.
TEST_F(FaceRendererFaces, EveryFaceOfTheFinishedImageCarriesItsTint)
{
    for (int k = 0; k < FACES; ++k) {
        const std::vector<FaceControlSet::SettingSlot>& bindings = faces[k]->inq_controls().inq_setting_slots();
        for (size_t i = 0; i < bindings.size(); ++i)
            if (ZSliderNode* slider = bindings[i].slider)
                slider->store_value(i >= 351 && i <= 359 ? std::min(slider->inq_default() + 40, 100)
                                                         : slider->inq_default());
    }
    const std::shared_ptr<ZGeneralPixelMap> both = render_with_active({0, 2});
    ASSERT_NE(both, nullptr);
    for (const int k : {0, 2}) {
        SCOPED_TRACE(k);
        EXPECT_GT(largest_difference(*both, *photo_before, band_of(k)), 2) << "the tint shows";
        const std::shared_ptr<ZGeneralPixelMap> alone = render_with_active({k});
        ASSERT_NE(alone, nullptr);
        EXPECT_LE(largest_difference(*both, *alone, band_of(k)), 1);
    }
    EXPECT_EQ(largest_difference(*both, *photo_before, band_of(1)), 0) << "nothing outside the faces";
}
