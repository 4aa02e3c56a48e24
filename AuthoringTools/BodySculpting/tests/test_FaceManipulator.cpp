// The face manipulator: without a face editor (one report, empty answers, no
// signals) and against a small editor of the test's own installed through
// the host factory (visible-point positions, the y flip, controls, renders,
// the face mask, set-up from stored data and the lock under three threads).

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace OrvixVisionLib;
using namespace BodySculpting;

namespace {

constexpr int W = 120;
constexpr int H = 90;

// Everything the test editor holds and records; shared with the test, which
// reads it once the manipulator is done.
struct EditorState {
    // Editor coordinates (y up).
    VPoint2DVec original;
    VPoint2DVec warped[2];
    std::vector<int> visibility;
    std::vector<int> regions;
    std::vector<int> outline;
    std::vector<FaceEditorHost::MarkupPoint> markup;
    std::map<int, int> controls;
    std::map<int, FaceEditorHost::SliderNode> sliders;
    double special = 0.0;
    int faces = 1;
    bool face_at_point = true;
    bool finder_result = true;
    bool load_result = true;
    bool finder_starts = true;
    bool place_result = true;
    // Renders in a colour of the face selected last (the x of its point), as a face
    // editor draws the face it has selected.
    bool colour_by_selection = false;
    // The index of the face the editor edits: set by index, or by a point at the centre
    // of person i's face box (x 60 - 30 i in photo_project).
    int current = -1;
    // The boxes and genders of the faces placed by hand.
    std::vector<VRect> placed;
    std::vector<int> placed_genders;

    // Records.
    std::vector<std::string> calls;
    std::vector<VPoint2D> selections;
    std::vector<ZIntRect> render_boxes;
    std::vector<bool> render_full;
    int moves = 0;
    bool finder_first_flag = true;
    bool finder_second_flag = false;
    int gender = 0;
    // The face edited was placed by hand.
    bool hand = false;

    std::shared_ptr<ZGeneralPixelMap> mask;
    // Raised when two calls run inside the editor at once.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

// The landmark fit of the test editor: records the options and answers as set.
class TestAnalysis : public FaceFindingDriver::Analysis
{
public:
    explicit TestAnalysis(std::shared_ptr<EditorState> state_in) : state(std::move(state_in)) {}
    void set_options(bool one, bool two) override
    {
        state->finder_first_flag = one;
        state->finder_second_flag = two;
    }
    bool check_models_ready(AutoMarkupDlgBase*) override { return true; }
    bool fit_landmarks(AutoMarkupDlgBase*, const OrvixFaceLib::VFaceDetection&, int) override
    {
        state->calls.emplace_back("finder");
        return state->finder_result;
    }
    bool find_faces(AutoMarkupDlgBase*) override { return false; }
    bool find_face_from_points(AutoMarkupDlgBase*, const VPoint2D&, ZDoubleRect&, double&, bool, bool,
                               const VPoint2D&) override
    {
        return false;
    }
    bool fit_landmarks_with_progress(AutoMarkupDlgBase*, int) override { return false; }

private:
    std::shared_ptr<EditorState> state;
};

class TestEditor : public FaceEditorHost
{
public:
    TestEditor(int mode, std::shared_ptr<EditorState> state_in) : FaceEditorHost(mode), state(std::move(state_in)) {}

    bool init_face_finder(std::string&) override { return enter("init_face_finder"), state->finder_starts; }
    bool place_face_in_box(const VRect& box, int gender) override
    {
        enter("place");
        state->placed.push_back(box);
        state->placed_genders.push_back(gender);
        // The placed face is the editor's face at the box from now on.
        if (state->place_result)
            state->hand = state->face_at_point = true;
        return state->place_result;
    }
    void select_last_face() override { enter("select_last_face"); }
    void start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo) override
    {
        enter("start_with_photo");
        FaceEditorHost::start_with_photo(std::move(photo));
    }
    bool attach_photo(std::shared_ptr<ZGeneralPixelMap> photo) override
    {
        enter("attach_photo");
        return FaceEditorHost::attach_photo(std::move(photo));
    }
    bool load_face_editor_data(const ZByteBuffer& data) override
    {
        enter("load");
        return state->load_result && data.size > 0;
    }
    bool write_face_editor_data(ZByteBuffer& data) override
    {
        enter("write");
        data = "!#QZX \n";
        return true;
    }
    int inq_face_count() const override { return enter(nullptr), state->faces; }
    bool is_editor_ready() const override { return enter(nullptr), true; }
    std::vector<int> inq_point_visibility() const override { return enter(nullptr), state->visibility; }
    VPoint2DVec inq_face_points() const override { return enter(nullptr), state->original; }
    VPoint2DVec inq_warped_points(bool side) const override { return enter(nullptr), state->warped[side ? 1 : 0]; }
    VPoint2D inq_named_point(int index) const override
    {
        enter(nullptr);
        return index >= 0 && index < state->original.size() ? state->original[index] : VPoint2D();
    }
    std::vector<int> inq_group_start_indices() const override { return enter(nullptr), state->regions; }
    std::vector<int> inq_feature_point_indices() const override { return enter(nullptr), state->outline; }
    bool set_named_point(int index, const VPoint2D& position, bool) override
    {
        enter("move_point");
        if (index < 0 || index >= state->original.size())
            return false;
        // Both sides move alike.
        state->warped[0].set(index, position);
        state->warped[1].set(index, position);
        ++state->moves;
        return true;
    }
    std::vector<MarkupPoint> inq_markup_data() const override { return enter(nullptr), state->markup; }
    int inq_slider_value(int id) const override
    {
        enter(nullptr);
        const auto it = state->controls.find(id);
        return it == state->controls.end() ? 0 : it->second;
    }
    bool set_slider_value(int id, int value, int) override
    {
        enter("set_control_value");
        state->controls[id] = value;
        return true;
    }
    std::optional<SliderNode> inq_slider_node(int id) const override
    {
        enter(nullptr);
        const auto it = state->sliders.find(id);
        return it == state->sliders.end() ? std::nullopt : std::optional<SliderNode>(it->second);
    }
    void set_special_control(int id, double value) override
    {
        enter("set_special_control");
        if (id == 5000)
            state->special = value;
    }
    bool inq_special_control(int id) const override { return enter(nullptr), id == 5000 && state->special != 0.0; }
    bool select_face_at(const VPoint2D& point) override
    {
        enter(nullptr);
        state->selections.push_back(point);
        for (int i = 0; state->face_at_point && i < state->faces; ++i)
            if (point.x == 60 - 30 * i)
                state->current = i;
        return state->face_at_point;
    }
    int inq_current_face() const override { return enter(nullptr), state->current; }
    void select_face(int index) override
    {
        enter("select_face");
        state->current = index;
    }
    void run_processing_step(int step) override { enter(("processing " + std::to_string(step)).c_str()); }
    void refresh_face() override { enter("refresh"); }
    void set_gender_choice(bool female, bool) override
    {
        enter("gender");
        state->gender = female ? 2 : 1;
    }
    bool is_face_placed_by_hand() const override { return enter(nullptr), state->hand; }
    void update_face(int step) override { enter(("update_face " + std::to_string(step)).c_str()); }
    std::unique_ptr<FaceFindingDriver::Analysis> create_analysis() override
    {
        enter(nullptr);
        return std::make_unique<TestAnalysis>(state);
    }
    void render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect& box, int, bool full, bool, int) override
    {
        enter("render");
        state->render_boxes.push_back(box);
        state->render_full.push_back(full);
        // Transparent, so that the manipulator's opaque paste shows.
        out = std::make_shared<ZGeneralPixelMap>(box.inq_width(), box.inq_height(), ZGeneralPixelMap::BGRA8);
        if (state->colour_by_selection && !state->selections.empty())
            out->fill_pixel(static_cast<uint32_t>(state->selections.back().x) & 0xFFu);
        else
            out->fill_pixel(0x00302010u);
    }
    std::shared_ptr<ZGeneralPixelMap> inq_effect_mask() override { return enter(nullptr), state->mask; }

private:
    // Notes the call (when named) and whether another call is inside; a few
    // yields widen the window in which an unguarded second call would show.
    void enter(const char* name) const
    {
        if (state->inside.fetch_add(1) != 0)
            state->overlapped = true;
        if (name)
            state->calls.emplace_back(name);
        for (int i = 0; i < 3; ++i)
            std::this_thread::yield();
        state->inside.fetch_sub(1);
    }

    std::shared_ptr<EditorState> state;
};

// Installs the test editor for the test's lifetime.
class InstalledEditor
{
public:
    InstalledEditor() : state(std::make_shared<EditorState>())
    {
        std::shared_ptr<EditorState> s = state;
        FaceEditorHost::install_factory([s](int mode) { return std::make_unique<TestEditor>(mode, s); });
    }
    ~InstalledEditor() { FaceEditorHost::install_factory(nullptr); }
    InstalledEditor(const InstalledEditor&) = delete;
    InstalledEditor& operator=(const InstalledEditor&) = delete;

    std::shared_ptr<EditorState> state;
};

// A 120 x 90 photograph with one person whose face box is centred at (60, 40).
std::unique_ptr<BodyModelProject> photo_project(int width = W, int height = H, int people = 1)
{
    ReportCapture quiet;
    VImage photo(height, width, 3);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int l = 0; l < 3; ++l)
                photo.set(r, c, l, static_cast<unsigned char>((r * 7 + c * 3 + l * 50) % 256));
    auto project = std::make_unique<BodyModelProject>(photo);
    for (int i = 0; i < people; ++i) {
        project->add_body_model_copy(*fitted_model());
        project->inq_body_model(static_cast<unsigned>(i))->inq_face()->set_face_rect(
            VRect(VPoint2D(60 - 30 * i, 40), 40, 48, 0));
    }
    return project;
}

// Eight points in editor coordinates; points 2 and 5 hidden.
void eight_points(EditorState& s)
{
    for (int i = 0; i < 8; ++i)
        s.original.append_point(VPoint2D(10 + i, 80 - i));
    s.warped[0] = s.original;
    s.warped[1] = s.original;
    for (int i = 0; i < 8; ++i)
        s.warped[1].set(i, VPoint2D(20 + i, 70 - i));
    s.visibility = {1, 1, 0, 1, 1, 0, 1, 1};
    s.regions = {3, 7, 0, 1, 4};
    s.outline = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 4, 3, 1, 0};
}

// Names the two signals in the order they arrive.
void record_signals(FaceManipulator& fm, std::vector<std::string>& order)
{
    QObject::connect(&fm, &FaceManipulator::original_qz_points_changed, [&order] { order.emplace_back("original"); });
    QObject::connect(&fm, &FaceManipulator::warped_qz_points_changed, [&order] { order.emplace_back("warped"); });
}

uint32_t pixel(const ZGeneralPixelMap& map, int x, int y)
{
    uint32_t v = 0;
    std::memcpy(&v, map.row(y) + 4 * x, 4);
    return v;
}

} // namespace

TEST(FaceManipulator, WithoutFaceEditorOneReportEmptyAnswersNoSignals)
{
    const std::unique_ptr<BodyModelProject> project = photo_project();
    BodyModel* person = project->inq_body_model(0);
    const VPoint2DVec own_points(VPoint2D(50, 30), VPoint2D(70, 30), VPoint2D(60, 55));
    person->inq_face()->set_feature_points(own_points);

    FaceManipulator fm(project.get());
    QSignalSpy original(&fm, &FaceManipulator::original_qz_points_changed);
    QSignalSpy warped(&fm, &FaceManipulator::warped_qz_points_changed);
    ReportCapture reports;
    EXPECT_TRUE(fm.init());
    fm.update_faces();
    fm.find_face_features(0, false);
    fm.move_face_point(1, VPoint2D(5, 5), true);
    fm.set_control_value(0, 1254, 0.5);
    fm.set_control_value(0, 1500, 0.5);
    fm.set_special_control(0, 5000, 1.0);
    fm.refresh_face(0);
    fm.update_face_mask(0);
    EXPECT_FALSE(fm.select_face(0));
    ASSERT_EQ(reports.count(), 1) << reports.inq_messages().join("|").toStdString();
    EXPECT_TRUE(reports.last().contains("Failed to initialise in FaceManipulator::init()"));

    // The host says why and reads the photograph itself, not a copy.
    FaceEditorHost* host = fm.inq_face_editor_host();
    ASSERT_NE(host, nullptr);
    std::string why;
    EXPECT_FALSE(host->init_face_finder(why));
    EXPECT_NE(why.find("face editor is not built"), std::string::npos);
    ASSERT_NE(host->inq_photo(), nullptr);
    const ZGeneralPixelMap* photo = project->inq_image()->inq_original_image();
    EXPECT_EQ(host->inq_photo().get(), photo);
    EXPECT_EQ(host->inq_photo()->width, W);
    EXPECT_EQ(host->inq_photo()->height, H);
    EXPECT_EQ(pixel(*host->inq_photo(), 17, 33), pixel(*photo, 17, 33));

    EXPECT_EQ(fm.inq_original_face_points().size(), 0);
    EXPECT_EQ(fm.inq_warped_face_points().size(), 0);
    EXPECT_EQ(fm.inq_markup_points().size(), 0);
    EXPECT_FALSE(fm.inq_face_point(0).valid);
    EXPECT_EQ(fm.inq_face_region_indices().inq_size(), 0);
    EXPECT_EQ(fm.inq_face_outline_indices().inq_size(), 0);
    EXPECT_EQ(fm.inq_control_value(1254), 0.0);
    EXPECT_EQ(fm.inq_slider_value(10), 0);
    EXPECT_EQ(fm.inq_slider_maximum(10), 100);
    EXPECT_EQ(fm.inq_slider_minimum(10), 0);
    EXPECT_FALSE(fm.inq_special_control(5000));
    EXPECT_FALSE(fm.is_editor_ready());
    EXPECT_FALSE(fm.has_all_faces());
    EXPECT_EQ(fm.inq_effect_mask(), nullptr);
    ZByteBuffer out;
    EXPECT_FALSE(fm.write_face_editor_data(out));
    // The person keeps the points it had.
    EXPECT_FALSE(person->inq_face()->inq_feature_points() != own_points);

    // Stored face-editor data cannot be read without the editor.
    ZByteBuffer data("!#QZX \n");
    EXPECT_FALSE(fm.set_qz_face_editor_data(data));
    EXPECT_EQ(fm.inq_face_editor_host(), host);
    EXPECT_TRUE(reports.last().contains("FaceManipulator::set_qz_face_editor_data() -- "));

    EXPECT_EQ(original.count(), 0);
    EXPECT_EQ(warped.count(), 0);
}

// Every photograph opened starts a face manipulator, and every project read hands it the
// stored face-editor data: a finder that cannot start is told once a run (for the data
// folder it looks in), not once a photograph.
TEST(FaceManipulator, AFinderThatCannotStartIsToldOnceARun)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const ScopedDataFolder folder(data.path());
    // Made first: making a project captures its own reports.
    std::unique_ptr<BodyModelProject> photographs[] = {photo_project(), photo_project()};
    ReportCapture reports;
    for (const std::unique_ptr<BodyModelProject>& project : photographs) {
        FaceManipulator opened(project.get());
        EXPECT_TRUE(opened.init());
        FaceManipulator read(project.get());
        EXPECT_FALSE(read.set_qz_face_editor_data(ZByteBuffer("!#QZX \n")));
    }
    const QStringList messages = reports.inq_messages();
    for (const char* told : {"Failed to initialise in FaceManipulator::init()\n",
                             "Failed to initialise in FaceManipulator::set_qz_face_editor_data()\n"})
        EXPECT_EQ(messages.count(QString::fromLatin1(told)), 1) << told << messages.join("|").toStdString();
}

TEST(FaceManipulator, VisiblePointPositionsAndYFlip)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    eight_points(s);
    s.markup = {{VPoint2D(1, 2), false}, {VPoint2D(3, 4), true}, {VPoint2D(5, 6), false}};
    const std::unique_ptr<BodyModelProject> project = photo_project();
    FaceManipulator fm(project.get());
    ReportCapture reports;
    ASSERT_TRUE(fm.init());
    EXPECT_EQ(reports.count(), 0);
    EXPECT_TRUE(fm.is_editor_ready());

    // Index k of the full list less the hidden points before it.
    struct Case {
        int full;
        int visible;
    };
    const Case region_cases[] = {{3, 2}, {7, 5}, {0, 0}, {1, 1}, {4, 3}};
    const VArrayInt regions = fm.inq_face_region_indices();
    ASSERT_EQ(regions.inq_size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(regions.inq(i), region_cases[i].visible) << region_cases[i].full;
    const int outline_expected[14] = {0, 1, 2, 2, 3, 4, 4, 5, 5, 4, 3, 2, 1, 0};
    const VArrayInt outline = fm.inq_face_outline_indices();
    ASSERT_EQ(outline.inq_size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(outline.inq(i), outline_expected[i]) << i;

    // Visible points only, y turned into 90 - y.
    const VPoint2DVec original = fm.inq_original_face_points();
    const int visible[6] = {0, 1, 3, 4, 6, 7};
    ASSERT_EQ(original.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(original[i].x, 10 + visible[i]);
        EXPECT_EQ(original[i].y, H - (80 - visible[i]));
    }
    // A point by its full index, hidden or not.
    EXPECT_EQ(fm.inq_face_point(2).x, 12);
    EXPECT_EQ(fm.inq_face_point(2).y, H - 78);
    EXPECT_FALSE(fm.inq_face_point(8).valid);
    // Hidden markup points come back as the invalid (0, 0).
    const VPoint2DVec markup = fm.inq_markup_points();
    ASSERT_EQ(markup.size(), 3);
    EXPECT_TRUE(markup[0].valid);
    EXPECT_EQ(markup[0].y, H - 2);
    EXPECT_FALSE(markup[1].valid);
    EXPECT_EQ(markup[1].x, 0.0);
    EXPECT_EQ(markup[1].y, 0.0);
    EXPECT_EQ(markup[2].y, H - 6);

    // A move picks the side of the warped points and signals original, then warped.
    EXPECT_EQ(fm.inq_warped_face_points()[2].x, 13);
    std::vector<std::string> order;
    record_signals(fm, order);
    fm.move_face_point(3, VPoint2D(33, 20), true);
    EXPECT_EQ(order, (std::vector<std::string>{"original", "warped"}));
    EXPECT_EQ(s.warped[1][3].y, H - 20);
    const VPoint2DVec warped = fm.inq_warped_face_points();
    ASSERT_EQ(warped.size(), 6);
    EXPECT_EQ(warped[2].x, 33);
    EXPECT_EQ(warped[2].y, 20);
    EXPECT_EQ(warped[0].x, 20);
    // An index the face does not have moves nothing and signals nothing.
    order.clear();
    fm.move_face_point(9, VPoint2D(1, 1), false);
    EXPECT_TRUE(order.empty());

    // The editor's face is chosen at the face box centre, y flipped.
    ASSERT_TRUE(fm.select_face(0));
    EXPECT_EQ(s.selections.back().x, 60);
    EXPECT_EQ(s.selections.back().y, H - 40);
    EXPECT_TRUE(fm.has_all_faces());
}

TEST(FaceManipulator, ControlsSignalsAndFullRenderRule)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    s.controls = {{1254, 25}, {1500, 50}};
    s.sliders = {{10, {30, 80, -20}}};
    const std::unique_ptr<BodyModelProject> project = photo_project();
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    QSignalSpy original(&fm, &FaceManipulator::original_qz_points_changed);
    QSignalSpy warped(&fm, &FaceManipulator::warped_qz_points_changed);

    EXPECT_EQ(fm.inq_slider_value(10), 30);
    EXPECT_EQ(fm.inq_slider_maximum(10), 80);
    EXPECT_EQ(fm.inq_slider_minimum(10), -20);
    EXPECT_EQ(fm.inq_slider_value(11), 0);
    EXPECT_EQ(fm.inq_slider_maximum(11), 100);
    EXPECT_EQ(fm.inq_slider_minimum(11), 0);

    // The current value: nothing.
    fm.set_control_value(0, 1254, 25);
    EXPECT_EQ(warped.count(), 0);

    // Each step, then a render, which reports the flag it was given.
    struct Step {
        int id;
        double value;
        int emitted;
        bool full_render;
    };
    const Step steps[] = {
        {0, 0.0, 0, true},      // fresh: a full render first
        {1254, 50, 1, false},   // point control after a render: stays partial
        {1961, 75, 1, false},   // another point control likewise
        {1500, 70, 1, true},    // any other control needs a full render
        {1500, 70.2, 0, false}, // the same whole value: nothing, and the render cleared the flag
        {-1, 0.0, 2, true},     // a moved point: full render
    };
    int emitted = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        if (step.id > 0)
            fm.set_control_value(0, step.id, step.value);
        if (step.id < 0) {
            s.original = VPoint2DVec(VPoint2D(1, 1));
            s.warped[0] = s.original;
            fm.move_face_point(0, VPoint2D(2, 2), false);
        }
        emitted += step.emitted;
        EXPECT_EQ(original.count() + warped.count(), emitted);
        VRect rect;
        fm.render_face_effects(rect, VRect(), 0);
        ASSERT_FALSE(s.render_full.empty());
        EXPECT_EQ(s.render_full.back(), step.full_render);
    }
    EXPECT_EQ(fm.inq_control_value(1254), 50);
    EXPECT_EQ(s.controls[1500], 70);
    // A point control while a full render is due keeps it due.
    fm.set_control_value(0, 1500, 10);
    fm.set_control_value(0, 1280, 20);
    VRect rect;
    fm.render_face_effects(rect, VRect(), 0);
    EXPECT_TRUE(s.render_full.back());

    // Only control 5000 is special.
    fm.set_special_control(0, 5001, 1.0);
    EXPECT_EQ(s.special, 0.0);
    EXPECT_FALSE(fm.inq_special_control(5000));
    fm.set_special_control(0, 5000, 1.0);
    EXPECT_EQ(s.special, 1.0);
    EXPECT_TRUE(fm.inq_special_control(5000));
    EXPECT_FALSE(fm.inq_special_control(5001));

    const int listed[] = {1254, 1280, 1282, 1284, 1286, 1000, 1961};
    for (int id : listed)
        EXPECT_TRUE(FaceManipulator::is_point_control(id)) << id;
    for (int id : {1255, 1281, 999, 5000, 0})
        EXPECT_FALSE(FaceManipulator::is_point_control(id)) << id;
}

TEST(FaceManipulator, RendersIntoTheFaceBox)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    struct Case {
        int width;
        int height;
        bool drawn;
    };
    const Case cases[] = {{W, H, true}, {50, 50, false}, {40, 30, false}, {51, 51, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        s.render_boxes.clear();
        const std::unique_ptr<BodyModelProject> project = photo_project(c.width, c.height);
        // Face ellipse centred at (20, 15), 12 x 10: the box x 14 .. 26, y 10 .. 20.
        project->inq_body_model(0)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(20, 15), 12, 10, 0));
        FaceManipulator fm(project.get());
        ASSERT_TRUE(fm.init());
        BodyModelProjectImage* image = project->inq_image();
        EXPECT_EQ(image->inq_adjusted_image(), nullptr);
        VRect rect;
        const VRect result = fm.render_face_effects(rect, VRect(1, 1), 0);
        // The box comes back in image coordinates whether drawn or not.
        EXPECT_EQ(result.centre.x, 20);
        EXPECT_EQ(result.centre.y, 15);
        EXPECT_EQ(result.width, 12);
        EXPECT_EQ(result.height, 10);
        EXPECT_EQ(rect.centre.x, 20);
        ASSERT_EQ(s.render_boxes.size(), c.drawn ? 1u : 0u);
        // The adjusted image is made for a drawn effect only.
        if (!c.drawn) {
            EXPECT_EQ(image->inq_adjusted_image(), nullptr);
            continue;
        }
        ASSERT_NE(image->inq_adjusted_image(), nullptr);
        const ZGeneralPixelMap& level = image->inq_adjusted_pyramid()->inq_level(0);
        const ZGeneralPixelMap& photo = *image->inq_original_image();
        // Pixel-map rows count from the bottom: image rows 10 .. 20 are
        // rows height - 20 .. height - 10.
        const int top = c.height - 20;
        EXPECT_EQ(s.render_boxes[0], ZIntRect(14, top, 26, c.height - 10));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= 14 && x < 26 && y >= top && y < c.height - 10;
                const uint32_t expected = inside ? 0xFF302010u : pixel(photo, x, y);
                ASSERT_EQ(pixel(level, x, y), expected) << x << ", " << y;
            }
    }
}

TEST(FaceManipulator, RendersEveryFaceIntoTheWorkingMapFully)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    const std::unique_ptr<BodyModelProject> project = photo_project(W, H, 2);
    project->inq_body_model(0)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(20, 15), 12, 10, 0));
    project->inq_body_model(1)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(80, 60), 20, 16, 0));
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    VRect rect;
    fm.render_face_effects(rect, VRect(), 0);
    ASSERT_EQ(s.render_full, std::vector<bool>{true});

    ZGeneralPixelMap working(W, H, ZGeneralPixelMap::BGRA8);
    working.fill_pixel(0xFF000000u);
    int asked = 0;
    fm.render_face_effects_all([&]() -> ZGeneralPixelMap& {
        ++asked;
        return working;
    });
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(s.render_boxes.size(), 3u);
    EXPECT_EQ(s.render_boxes[1], ZIntRect(14, H - 20, 26, H - 10));
    EXPECT_EQ(s.render_boxes[2], ZIntRect(70, H - 68, 90, H - 52));
    EXPECT_EQ(s.render_full, (std::vector<bool>{true, true, true}));
    int drawn = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            drawn += pixel(working, x, y) == 0xFF302010u ? 1 : 0;
    EXPECT_EQ(drawn, 12 * 10 + 20 * 16);
    // The all-faces render leaves the flag as the last single render left it.
    fm.render_face_effects(rect, VRect(), 0);
    EXPECT_FALSE(s.render_full.back());
}

// With several people each face box shows its own person's face, whichever face was
// selected before; that face is selected again afterwards.
TEST(FaceManipulator, RendersEachFaceBoxWithItsOwnFace)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    s.colour_by_selection = true;
    s.faces = 2;
    const std::unique_ptr<BodyModelProject> project = photo_project(W, H, 2);
    project->inq_body_model(0)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(20, 15), 12, 10, 0));
    project->inq_body_model(1)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(80, 60), 20, 16, 0));
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    // The second person's face is the one edited; their face boxes centre at x 30 and 60.
    ASSERT_TRUE(fm.select_face(1));
    ASSERT_EQ(s.selections.back().x, 30);

    ZGeneralPixelMap working(W, H, ZGeneralPixelMap::BGRA8);
    working.fill_pixel(0xFF000000u);
    fm.render_face_effects_all([&]() -> ZGeneralPixelMap& { return working; });
    EXPECT_EQ(pixel(working, 20, H - 15), 0xFF00003Cu) << "the first person's box, their face";
    EXPECT_EQ(pixel(working, 80, H - 60), 0xFF00001Eu) << "the second person's box, their face";
    EXPECT_EQ(s.current, 1) << "the face edited before is selected again";
}

// The all-faces render leaves the selection as it found it, also on a fresh manipulator
// whose editor edits its first face and no person was selected yet.
TEST(FaceManipulator, RenderingEveryFaceLeavesTheSelectionAsItFoundIt)
{
    struct Case {
        const char* name;
        int person;  // selected before the render; -1 none
        int face;    // the face the editor edits then
    };
    const Case cases[] = {{"fresh, the editor on its first face", -1, 0},
                          {"fresh, the editor on its second face", -1, 1},
                          {"the first person selected", 0, 0},
                          {"the second person selected", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledEditor editor;
        EditorState& s = *editor.state;
        s.faces = 2;
        const std::unique_ptr<BodyModelProject> project = photo_project(W, H, 2);
        project->inq_body_model(0)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(20, 15), 12, 10, 0));
        project->inq_body_model(1)->inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(80, 60), 20, 16, 0));
        FaceManipulator fm(project.get());
        ASSERT_TRUE(fm.init());
        s.current = c.person < 0 ? c.face : -1;
        if (c.person >= 0)
            ASSERT_TRUE(fm.select_face(c.person));
        ASSERT_EQ(s.current, c.face);

        ZGeneralPixelMap working(W, H, ZGeneralPixelMap::BGRA8);
        working.fill_pixel(0xFF000000u);
        fm.render_face_effects_all([&]() -> ZGeneralPixelMap& { return working; });
        EXPECT_EQ(s.render_boxes.size(), 2u);
        EXPECT_EQ(s.current, c.face);
    }
}

TEST(FaceManipulator, FaceMaskFadesOutsideTheFaceEllipse)
{
    struct Case {
        const char* name;
        double far_point_dx; // x offset of point 13 from the face centre
        double width;        // the widened box's width before the 1.2 scalings
        double height;
    };
    // Face box 40 x 48 at (60, 40): narrowed to 30. A point 24 from the
    // centre line gives t = 48 / 30 = 1.6.
    const Case cases[] = {{"inside", 10.0, 30.0, 48.0}, {"widened", 24.0, 48.0, 76.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledEditor editor;
        EditorState& s = *editor.state;
        for (int i = 0; i < 21; ++i)
            s.original.append_point(VPoint2D(60 + (i % 3) - 1, H - 40));
        s.original.set(13, VPoint2D(60 + c.far_point_dx, H - 40));
        s.mask = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
        s.mask->fill(200);
        const std::unique_ptr<BodyModelProject> project = photo_project();
        FaceManipulator fm(project.get());
        ASSERT_TRUE(fm.init());
        fm.update_face_mask(0);

        const double ew = 1.2 * c.width, eh = 1.2 * c.height;
        const double left = std::round(60 - 0.72 * c.width), right = std::round(60 + 0.72 * c.width);
        const double top = std::round(40 - 0.72 * c.height), bottom = std::round(40 + 0.72 * c.height);
        int faded = 0;
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) {
                const double y = H - i - 1;
                const double r = std::hypot((j - 60) / ew, (y - 40) / eh);
                double expected = 200;
                if (j < left || j > right || y < top || y > bottom || r > 0.6)
                    expected = 0;
                else if (r > 0.5)
                    expected = 200 * (1 - 10 * (r - 0.5)), ++faded;
                ASSERT_NEAR(s.mask->row(i)[j], expected, 1.0) << j << ", " << i;
            }
        EXPECT_GT(faded, 0);
        const VEllipse e = project->inq_body_model(0)->inq_skin_map().inq_exclusion_ellipse();
        EXPECT_NEAR(e.centre.x, 60, 1e-9);
        EXPECT_NEAR(e.centre.y, 40, 1e-9);
        EXPECT_NEAR(e.width, ew, 1e-9);
        EXPECT_NEAR(e.height, eh, 1e-9);
    }
}

TEST(FaceManipulator, FindingFaceFeatures)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    eight_points(s);
    s.mask = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    s.mask->fill(100);
    const std::unique_ptr<BodyModelProject> project = photo_project();
    BodyModel* person = project->inq_body_model(0);
    person->inq_face()->set_female(false);
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    std::vector<std::string> order;
    record_signals(fm, order);

    // A face already at the box: nothing more.
    s.calls.clear();
    fm.find_face_features(0, false);
    EXPECT_TRUE(s.calls.empty());
    EXPECT_TRUE(order.empty());

    // Found by the finder: gender, update, signals, mask and ellipse.
    s.face_at_point = false;
    fm.find_face_features(0, false);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"finder", "select_last_face", "gender", "update_face 0"}));
    EXPECT_FALSE(s.finder_first_flag);
    EXPECT_TRUE(s.finder_second_flag);
    EXPECT_EQ(s.gender, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"original", "warped"}));
    EXPECT_LT(s.mask->row(0)[0], 100);
    EXPECT_GT(person->inq_skin_map().inq_exclusion_ellipse().width, 0.0);

    // Quiet: no signals.
    order.clear();
    fm.find_face_features(0, true);
    EXPECT_TRUE(order.empty());

    // A failing finder is reported and changes nothing.
    s.finder_result = false;
    s.calls.clear();
    ReportCapture reports;
    s.place_result = false;
    fm.find_face_features(0, false);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"finder", "place"}));
    EXPECT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports.last().contains("Feature finder failed"));
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(fm.is_face_placed_by_hand(0));
    s.place_result = true;

    // Every face in the photograph gets the editor's visible points.
    s.finder_result = true;
    s.calls.clear();
    fm.update_faces();
    EXPECT_EQ(s.calls.back(), "processing 1");
    EXPECT_EQ(person->inq_face()->inq_feature_points().size(), 6);
    EXPECT_EQ(person->inq_face()->inq_feature_points()[2].y, H - 77);
    EXPECT_EQ(order, (std::vector<std::string>{"original", "warped"}));
}

TEST(FaceManipulator, StoredFaceEditorData)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    const std::unique_ptr<BodyModelProject> project = photo_project();
    FaceManipulator fm(project.get());
    std::vector<std::string> order;
    record_signals(fm, order);

    // Read, attached without starting, face 0 selected, then both signals.
    EXPECT_TRUE(fm.set_qz_face_editor_data(ZByteBuffer("!#QZX \n")));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"init_face_finder", "load", "attach_photo"}));
    EXPECT_EQ(s.selections.size(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"original", "warped"}));
    FaceEditorHost* host = fm.inq_face_editor_host();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->inq_refresh_before_use());
    ASSERT_NE(host->inq_photo(), nullptr);
    ZByteBuffer written;
    EXPECT_TRUE(fm.write_face_editor_data(written));
    EXPECT_EQ(written.size, 7);

    // Unreadable data: false, reported, the editor in place kept, no signals.
    order.clear();
    s.load_result = false;
    ReportCapture reports;
    EXPECT_FALSE(fm.set_qz_face_editor_data(ZByteBuffer("garbage")));
    EXPECT_EQ(fm.inq_face_editor_host(), host);
    EXPECT_TRUE(order.empty());
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports.last().contains("FaceManipulator::set_qz_face_editor_data() -- "));
}

// Two threads query while a third moves points: every call into the editor
// runs alone, nothing deadlocks, and every move and signal is counted.
TEST(FaceManipulator, OneCallInsideTheEditorAtATime)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    eight_points(s);
    s.controls = {{1500, 50}};
    const std::unique_ptr<BodyModelProject> project = photo_project();
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    QSignalSpy original(&fm, &FaceManipulator::original_qz_points_changed);
    QSignalSpy warped(&fm, &FaceManipulator::warped_qz_points_changed);

    constexpr int rounds = 300;
    std::atomic<int> bad_answers{0};
    auto query = [&] {
        for (int k = 0; k < rounds; ++k) {
            if (fm.inq_original_face_points().size() != 6 || fm.inq_warped_face_points().size() != 6)
                ++bad_answers;
            if (fm.inq_face_region_indices().inq(1) != 5 || fm.inq_control_value(1500) != 50)
                ++bad_answers;
            fm.inq_markup_points();
            fm.inq_face_point(k % 8);
        }
    };
    std::thread a(query);
    std::thread b(query);
    std::thread mover([&] {
        for (int k = 0; k < rounds; ++k)
            fm.move_face_point(k % 8, VPoint2D(k, k), true);
    });
    a.join();
    b.join();
    mover.join();

    EXPECT_FALSE(s.overlapped);
    EXPECT_EQ(bad_answers, 0);
    EXPECT_EQ(s.moves, rounds);
    EXPECT_EQ(original.count(), rounds);
    EXPECT_EQ(warped.count(), rounds);
    // The last move of point 3 was the last round (299 % 8 == 3).
    EXPECT_EQ(s.warped[1][3].x, 299);
    EXPECT_EQ(s.warped[1][3].y, H - 299);
}

// The editor reads the photograph itself until other pixels arrive; those go into a map
// of its own and the photograph keeps every pixel, through any number of source changes.
TEST(FaceManipulator, SourcePixelsNeverWriteIntoTheSharedPhotograph)
{
    InstalledEditor editor;
    const std::unique_ptr<BodyModelProject> project = photo_project();
    const ZGeneralPixelMap& photo = *project->inq_image()->inq_original_image();
    const ZGeneralPixelMap before(photo);
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    FaceEditorHost* host = fm.inq_face_editor_host();
    ASSERT_EQ(host->inq_photo().get(), &photo);

    ZGeneralPixelMap edited(photo);
    edited.fill_pixel(0xFF112233u);
    for (int round = 0; round < 2; ++round) {
        fm.set_source_image(edited);
        const std::shared_ptr<ZGeneralPixelMap> own = host->inq_photo();
        ASSERT_NE(own.get(), &photo);
        EXPECT_EQ(pixel(*own, 5, 7), 0xFF112233u);
        // A second edit goes into the same map.
        edited.fill_pixel(0xFF445566u);
        fm.set_source_image(edited);
        EXPECT_EQ(host->inq_photo().get(), own.get());
        EXPECT_EQ(pixel(*own, 5, 7), 0xFF445566u);
        // The photograph's own pixels are shared again.
        fm.set_source_image(photo);
        EXPECT_EQ(host->inq_photo().get(), &photo);
        edited.fill_pixel(0xFF112233u);
    }
    ASSERT_EQ(std::memcmp(photo.data, before.data, size_t(photo.stride) * size_t(photo.height)), 0);
}

// Without a face finder, or after a failed fit, the face is placed by hand over the
// person's face box (editor coordinates, the model's gender); a face placed by hand
// is noted and sends the point signals. The skin map's face ellipse follows the face
// box in every case: from the box alone while the editor has no face of the person.
TEST(FaceManipulator, FacePlacedByHandAndTheFaceEllipse)
{
    struct Case {
        const char* name;
        bool finder_starts;
        bool finder_result;
        bool place_result;
        std::vector<std::string> calls;
        int reports;
        bool placed;
    };
    const Case cases[] = {
        {"no finder", false, false, true, {"place"}, 0, true},
        {"failed fit", true, false, true, {"finder", "place"}, 1, true},
        {"nothing placed", false, false, false, {"place"}, 0, false},
        {"found", true, true, true, {"finder", "select_last_face", "gender", "update_face 0"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledEditor editor;
        EditorState& s = *editor.state;
        s.finder_starts = c.finder_starts;
        s.finder_result = c.finder_result;
        s.place_result = c.place_result;
        s.face_at_point = false;
        const std::unique_ptr<BodyModelProject> project = photo_project();
        BodyModel* person = project->inq_body_model(0);
        person->inq_face()->set_face_rect(VRect(VPoint2D(60, 30), 40, 48, 0));
        person->inq_face()->set_female(true);
        FaceManipulator fm(project.get());
        {
            ReportCapture quiet;
            ASSERT_TRUE(fm.init());
        }
        // Opened without a face ellipse: one from the face box at once.
        const VEllipse first = person->inq_skin_map().inq_exclusion_ellipse();
        EXPECT_NEAR(first.centre.x, 60, 1e-9);
        EXPECT_NEAR(first.centre.y, 30, 1e-9);
        EXPECT_NEAR(first.width, 0.75 * 40 * 1.2, 1e-9);
        EXPECT_NEAR(first.height, 48 * 1.2, 1e-9);

        std::vector<std::string> order;
        record_signals(fm, order);
        s.calls.clear();
        // The face box moved: the ellipse follows it.
        person->inq_face()->set_face_rect(VRect(VPoint2D(50, 44), 30, 36, 0));
        ReportCapture reports;
        fm.find_face_features(0, false);
        EXPECT_EQ(s.calls, c.calls);
        EXPECT_EQ(reports.count(), c.reports) << reports.inq_messages().join("|").toStdString();
        EXPECT_EQ(fm.is_face_placed_by_hand(0), c.placed);
        if (c.calls.front() == "place") {
            ASSERT_EQ(s.placed.size(), 1u);
            EXPECT_EQ(s.placed_genders[0], 2);
            EXPECT_NEAR(s.placed[0].centre.x, 50, 1e-9);
            EXPECT_NEAR(s.placed[0].centre.y, H - 44, 1e-9);
            EXPECT_NEAR(s.placed[0].width, 30, 1e-9);
            EXPECT_NEAR(s.placed[0].height, 36, 1e-9);
        }
        EXPECT_EQ(order.size(), c.place_result ? 2u : 0u);
        const VEllipse moved = person->inq_skin_map().inq_exclusion_ellipse();
        EXPECT_NEAR(moved.centre.x, 50, 1e-9);
        EXPECT_NEAR(moved.centre.y, 44, 1e-9);
        EXPECT_NEAR(moved.width, 0.75 * 30 * 1.2, 1e-9);
        EXPECT_NEAR(moved.height, 36 * 1.2, 1e-9);
    }
}

// A person who already has a face ellipse keeps it when the manipulator starts; the
// face points of the editor widen it once the editor holds the person's face.
TEST(FaceManipulator, KeptEllipseAndEllipseFromThePoints)
{
    InstalledEditor editor;
    EditorState& s = *editor.state;
    for (int i = 0; i < 21; ++i)
        s.original.append_point(VPoint2D(60, H - 40));
    // Point 13 24 pixels beside the centre line of the 40 x 48 box: t = 48 / 30.
    s.original.set(13, VPoint2D(84, H - 40));
    const std::unique_ptr<BodyModelProject> project = photo_project();
    BodyModel* person = project->inq_body_model(0);
    const VEllipse own(VPoint2D(10, 12), 6, 8, 0);
    person->inq_skin_map().set_exclusion_ellipse(own);
    FaceManipulator fm(project.get());
    ASSERT_TRUE(fm.init());
    EXPECT_EQ(person->inq_skin_map().inq_exclusion_ellipse().centre.x, 10.0);
    fm.find_face_features(0, true);
    const VEllipse e = person->inq_skin_map().inq_exclusion_ellipse();
    EXPECT_NEAR(e.centre.x, 60, 1e-9);
    EXPECT_NEAR(e.centre.y, 40, 1e-9);
    EXPECT_NEAR(e.width, 48 * 1.2, 1e-9);
    EXPECT_NEAR(e.height, 76.8 * 1.2, 1e-9);
}
