#pragma once

// A face editor of the tests' own for the face section: one face per person, the ten
// slider controls of the section with ranges and neutral values made here (listed and put
// back as a whole for the undo steps), 21 feature points per face, and face effects that fill the face box with a colour made from the
// smile and shape controls. Installed through the face-editor host's factory for the
// lifetime of a FaceEditorInstalled.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A slider control of the test's control tree.
struct TestFaceControl {
    int minimum;
    int maximum;
    int neutral;
};

// The ten controls of the face section: ranges that differ, and neutral values that are
// not 0 where that tells a neutral value from a missing one.
inline const std::map<int, TestFaceControl>& test_face_controls()
{
    static const std::map<int, TestFaceControl> controls = {
        {1961, {0, 100, 0}},   {1257, {0, 100, 0}},  {1258, {0, 100, 0}},  {1259, {-50, 50, 0}},
        {1801, {0, 40, 0}},    {1001, {0, 100, 5}},  {1910, {0, 100, 0}},  {1967, {-100, 100, 0}},
        {1968, {0, 100, 10}},  {1974, {0, 100, 0}},
    };
    return controls;
}

// What the test editor holds; shared with the test.
struct TestFaceEditorState {
    // Face centres in the editor's coordinates (y up from the bottom: height - y).
    std::vector<OrvixVisionLib::VPoint2D> centres;
    // Per face: control values (absent: neutral) and the 21 points (editor coordinates).
    std::vector<std::map<int, double>> controls;
    std::vector<OrvixVisionLib::VPoint2DVec> points;
    int selected = 0;
    int renders = 0;
    // A control set through the host moves another along, as a group slider moves its
    // members: control -> the control it moves.
    std::map<int, int> moves_with;

    // One face per person of the project, centred on its face box, with points laid out
    // in a 7 x 3 grid over the box.
    void take_faces(const BodySculpting::BodyModelProject& project)
    {
        const double height = project.inq_image()->inq_image_height();
        centres.clear();
        points.clear();
        for (int i = 0; i < project.inq_no_body_models(); ++i) {
            const OrvixVisionLib::VRect box =
                project.inq_body_model(static_cast<unsigned>(i))->inq_face()->inq_face_rect();
            centres.emplace_back(box.centre.x, height - box.centre.y);
            OrvixVisionLib::VPoint2DVec p;
            for (int k = 0; k < 21; ++k)
                p.append_point(OrvixVisionLib::VPoint2D(box.centre.x + (k % 7 - 3) * box.width / 8.0,
                                                         height - (box.centre.y + (k / 7 - 1) * box.height / 4.0)));
            points.push_back(p);
        }
        controls.assign(centres.size(), {});
    }
    double value(int face, int id) const
    {
        const auto found = controls[static_cast<std::size_t>(face)].find(id);
        return found != controls[static_cast<std::size_t>(face)].end() ? found->second
                                                                         : test_face_controls().at(id).neutral;
    }
};

class TestFaceEditor : public BodySculpting::FaceEditorHost
{
public:
    TestFaceEditor(int mode, std::shared_ptr<TestFaceEditorState> state_in)
        : FaceEditorHost(mode), state(std::move(state_in))
    {
    }

    bool init_face_finder(std::string&) override { return true; }
    int inq_face_count() const override { return static_cast<int>(state->centres.size()); }
    bool is_editor_ready() const override { return true; }
    std::vector<int> inq_point_visibility() const override { return std::vector<int>(21, 1); }
    OrvixVisionLib::VPoint2DVec inq_face_points() const override { return current_points(); }
    OrvixVisionLib::VPoint2DVec inq_warped_points(bool) const override { return current_points(); }
    OrvixVisionLib::VPoint2D inq_named_point(int index) const override
    {
        const OrvixVisionLib::VPoint2DVec p = current_points();
        return index >= 0 && index < p.size() ? p[index] : OrvixVisionLib::VPoint2D();
    }
    bool set_named_point(int index, const OrvixVisionLib::VPoint2D& position, bool) override
    {
        if (state->centres.empty() || index < 0 || index >= 21)
            return false;
        state->points[static_cast<std::size_t>(state->selected)].set(index, position);
        return true;
    }
    int inq_slider_value(int id) const override
    {
        return state->centres.empty() ? 0 : static_cast<int>(state->value(state->selected, id));
    }
    bool set_slider_value(int id, int value, int) override
    {
        if (state->centres.empty() || test_face_controls().count(id) == 0)
            return false;
        state->controls[static_cast<std::size_t>(state->selected)][id] = value;
        if (const auto moved = state->moves_with.find(id); moved != state->moves_with.end())
            state->controls[static_cast<std::size_t>(state->selected)][moved->second] = value;
        return true;
    }
    std::optional<SliderNode> inq_slider_node(int id) const override
    {
        const auto found = test_face_controls().find(id);
        if (found == test_face_controls().end())
            return std::nullopt;
        SliderNode node;
        node.value = inq_slider_value(id);
        node.minimum = found->second.minimum;
        node.maximum = found->second.maximum;
        node.neutral = found->second.neutral;
        return node;
    }
    std::map<int, int> inq_slider_values() const override
    {
        std::map<int, int> values;
        if (!state->centres.empty())
            for (const auto& [id, control] : test_face_controls())
                values[id] = static_cast<int>(state->value(state->selected, id));
        return values;
    }
    bool restore_slider_values(const std::map<int, int>& values) override
    {
        if (state->centres.empty())
            return false;
        for (const auto& [id, value] : values)
            if (test_face_controls().count(id) != 0)
                state->controls[static_cast<std::size_t>(state->selected)][id] = value;
        return true;
    }
    bool select_face_at(const OrvixVisionLib::VPoint2D& point) override
    {
        if (state->centres.empty())
            return false;
        std::size_t best = 0;
        for (std::size_t i = 1; i < state->centres.size(); ++i)
            if (state->centres[i].inq_dist(point) < state->centres[best].inq_dist(point))
                best = i;
        state->selected = static_cast<int>(best);
        return true;
    }
    std::unique_ptr<BodySculpting::FaceFindingDriver::Analysis> create_analysis() override
    {
        return std::make_unique<FittingAnalysis>();
    }
    void render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect& box, int, bool, bool, int) override
    {
        out = render_box(box);
    }

private:
    // Every landmark fit succeeds.
    class FittingAnalysis : public BodySculpting::FaceFindingDriver::Analysis
    {
    public:
        void set_options(bool, bool) override {}
        bool check_models_ready(AutoMarkupDlgBase*) override { return true; }
        bool fit_landmarks(AutoMarkupDlgBase*, const OrvixFaceLib::VFaceDetection&, int) override { return true; }
        bool find_faces(AutoMarkupDlgBase*) override { return false; }
        bool find_face_from_points(AutoMarkupDlgBase*, const OrvixVisionLib::VPoint2D&, ZDoubleRect&, double&, bool,
                                   bool, const OrvixVisionLib::VPoint2D&) override
        {
            return false;
        }
        bool fit_landmarks_with_progress(AutoMarkupDlgBase*, int) override { return false; }
    };

    std::shared_ptr<ZGeneralPixelMap> render_box(const ZIntRect& box)
    {
        if (state->centres.empty() || box.inq_width() <= 0 || box.inq_height() <= 0)
            return nullptr;
        ++state->renders;
        const int smile = static_cast<int>(state->value(state->selected, 1801));
        const int shape = static_cast<int>(state->value(state->selected, 1961));
        auto map = std::make_shared<ZGeneralPixelMap>(box.inq_width(), box.inq_height(), ZGeneralPixelMap::BGRA8);
        // B, G, R: red grows with the smile, blue with the shape.
        const uint32_t red = static_cast<uint32_t>(std::clamp(40 + 2 * smile, 0, 255));
        const uint32_t blue = static_cast<uint32_t>(std::clamp(60 + shape, 0, 255));
        map->fill_pixel(0xFF000000u | (red << 16) | (90u << 8) | blue);
        return map;
    }

    OrvixVisionLib::VPoint2DVec current_points() const
    {
        return state->centres.empty() ? OrvixVisionLib::VPoint2DVec()
                                      : state->points[static_cast<std::size_t>(state->selected)];
    }

    std::shared_ptr<TestFaceEditorState> state;
};

// Installs the test editor while it lives.
class FaceEditorInstalled
{
public:
    FaceEditorInstalled() : state(std::make_shared<TestFaceEditorState>())
    {
        std::shared_ptr<TestFaceEditorState> s = state;
        BodySculpting::FaceEditorHost::install_factory(
            [s](int mode) { return std::make_unique<TestFaceEditor>(mode, s); });
    }
    ~FaceEditorInstalled() { BodySculpting::FaceEditorHost::install_factory(nullptr); }
    FaceEditorInstalled(const FaceEditorInstalled&) = delete;
    FaceEditorInstalled& operator=(const FaceEditorInstalled&) = delete;

    std::shared_ptr<TestFaceEditorState> state;
};

// Gives the open document one fitted person per face box (photograph coordinates), each
// with its face-effect ellipse on the box as the face editor's feature pass leaves it,
// makes the targets, and the test editor one face per person.
inline void add_face_people(BodySculpting::BodyModelProject& project, TestFaceEditorState& state,
                            const std::vector<OrvixVisionLib::VRect>& faces)
{
    for (std::size_t i = 0; i < faces.size(); ++i) {
        project.add_body_model_copy(*fitted_model());
        BodySculpting::BodyModel* model = project.inq_body_model(static_cast<unsigned>(i));
        model->inq_face()->set_face_rect(faces[i]);
        model->inq_skin_map().set_exclusion_ellipse(OrvixVisionLib::VEllipse(faces[i]));
    }
    project.reset_target_body_models(true);
    state.take_faces(project);
}
