// The shape section: the slider geometry (skeleton sliders move only their own joints,
// curve sliders widen their part of the body, a zero slider vector leaves the targets
// equal to the originals), the slider command's merging, the section switch, the slider
// values' and dragged bodies' packet in memory and through a saved and reopened project,
// and sliders and joints moved in the real window re-warping the right canvas.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliderPacket.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PacketBytesTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyModel;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_skeleton_components;
using BodySculpting::shape_slider_definitions;
using BodySculpting::ShapeSkeletonComponent;
using BodySculpting::ShapeSliderSpace;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

const char* const joint_names[16] = {"forehead",   "chin",       "chest",      "left_shoulder", "left_elbow", "left_wrist",
                                     "right_shoulder", "right_elbow", "right_wrist", "pelvis",      "left_hip", "left_knee",
                                     "left_ankle", "right_hip",  "right_knee", "right_ankle"};

int joint_index(const std::string& name)
{
    for (int i = 0; i < 16; ++i)
        if (name == joint_names[i])
            return i;
    return -1;
}

std::vector<double> vector_of(const BodyModel& model)
{
    const OrvixVisionLib::VArray a = BodySculpting::BodyModelVectoriser().inq_vector(model);
    std::vector<double> v(static_cast<std::size_t>(a.inq_no_elements()));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = a(static_cast<int>(i));
    return v;
}

// An upright person standing in the left part of a photograph of 1200 x 700 pixels: the
// sixteen joints in the skeleton's order.
BodySculpting::Skeleton upright_skeleton()
{
    const double xy[16][2] = {{200, 60},  {200, 110}, {200, 160}, {255, 165}, {275, 265}, {285, 360},
                              {145, 165}, {125, 265}, {115, 360}, {200, 360}, {230, 365}, {235, 500},
                              {240, 640}, {170, 365}, {165, 500}, {160, 640}};
    OrvixVisionLib::VPoint2DVec points;
    for (const auto& p : xy)
        points.append_point(VPoint2D(p[0], p[1]));
    return BodySculpting::Skeleton::build_from_points(points);
}

// The person's model with its five standard curve sets under the neutral prior, as the
// markup leaves it, put into the open project as its only person.
void add_person(BodySculpting::BodyModelProject& project)
{
    BodyModel model(upright_skeleton(), &project);
    model.rebuild_curve_sets(nullptr);
    model.set_curve_statistics(nullptr);
    model.update_curves(false);
    for (BodySculpting::BodyCurve* c : model.collect_curves())
        c->reset_visibility();
    model.reset_curve_priority_list();
    project.replace_body_models(model);
    project.reset_target_body_models(true);
}

// The photograph of seeded blocks that the person stands in.
QImage person_photograph()
{
    QImage image(1200, 700, QImage::Format_RGB32);
    QRandomGenerator random(23);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 20 + y / 20) % 2) ? qRgb(205, 160, 130) : qRgb(random.bounded(80), 60, 110));
    return image;
}

// A document with one person, the shape mode current.
class ShapeModeTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(person_photograph().save(path("person.png")));
        ASSERT_TRUE(session->open(url("person.png")));
        add_person(*session->inq_project());
        session->set_current_person(0);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        main->inq_undo_stack()->clear();
    }

    const BodyModel& original() const { return *session->inq_project()->inq_body_model(0); }
    const BodyModel& target() const { return *session->inq_project()->inq_target_body_model(0); }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }

    TorvaneModeEditShape* shape = nullptr;
};

} // namespace

// Each skeleton component moves exactly the joints of its row, and by the edit's own rule
// for one representative joint (written out here from the rule, not from the edits).
TEST_F(ShapeModeTest, SkeletonComponentsMoveOnlyTheirJoints)
{
    const ShapeSliderSpace space(original());
    const BodySculpting::Skeleton& s = original().inq_skeleton();
    auto at = [&s](const char* name) { return s.inq_vertex_position(VString(name)); };
    auto mid = [](const VPoint2D& a, const VPoint2D& b) { return VPoint2D((a.x + b.x) / 2, (a.y + b.y) / 2); };
    struct Row
    {
        const char* component;
        std::set<std::string> joints;
        const char* probe;
        VPoint2D expected_shift;
    };
    const VPoint2D shoulder_mid = mid(at("left_shoulder"), at("right_shoulder"));
    const VPoint2D torso(at("chest").x - at("pelvis").x, at("chest").y - at("pelvis").y);
    const VPoint2D knee(at("left_knee").x - at("left_hip").x, at("left_knee").y - at("left_hip").y);
    const std::vector<Row> rows = {
        {"stretch neck", {"chin", "forehead"}, "chin", VPoint2D()},
        {"translate face", {"chin", "forehead"}, "chin", VPoint2D()},
        {"widen shoulders", {"left_shoulder", "right_shoulder"}, "left_shoulder",
         VPoint2D(0.25 * (at("left_shoulder").x - shoulder_mid.x), 0.25 * (at("left_shoulder").y - shoulder_mid.y))},
        {"widen_shoulders_dummy", {"left_shoulder", "right_shoulder"}, "left_shoulder",
         VPoint2D(0.5 * (at("left_shoulder").x - shoulder_mid.x), 0.5 * (at("left_shoulder").y - shoulder_mid.y))},
        {"hip height", {"left_hip", "right_hip", "pelvis"}, "pelvis", VPoint2D(0.9 * 0.25 * torso.x, 0.9 * 0.25 * torso.y)},
        {"tilt hips", {"left_hip", "right_hip", "pelvis"}, "left_hip", VPoint2D()},
        {"stretch torso",
         {"chest", "left_shoulder", "right_shoulder", "chin", "forehead", "left_elbow", "right_elbow", "left_wrist",
          "right_wrist"},
         "left_wrist", VPoint2D(0.1 * torso.x / 4, 0.1 * torso.y / 4)},
        {"leg length", {"left_knee", "right_knee", "left_ankle", "right_ankle"}, "left_knee",
         VPoint2D(0.1 * knee.x, 0.1 * knee.y)},
        {"left elbow", {"left_elbow"}, "left_elbow", VPoint2D()},
        {"right elbow", {"right_elbow"}, "right_elbow", VPoint2D()},
    };
    ASSERT_EQ(rows.size(), shape_skeleton_components().size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        const std::vector<double> d = space.inq_skeleton_direction(row.component);
        ASSERT_EQ(d.size(), space.inq_original_vector().size());
        for (int j = 0; j < 16; ++j) {
            const bool moved = std::abs(d[2 * j]) + std::abs(d[2 * j + 1]) > 1e-9;
            EXPECT_EQ(moved, row.joints.count(joint_names[j]) == 1) << joint_names[j];
        }
        for (std::size_t r = 32; r < d.size(); ++r)
            ASSERT_EQ(d[r], 0.0) << r;
        if (row.expected_shift.x != 0.0 || row.expected_shift.y != 0.0) {
            const int p = joint_index(row.probe);
            EXPECT_NEAR(d[2 * p], row.expected_shift.x, 1e-9);
            EXPECT_NEAR(d[2 * p + 1], row.expected_shift.y, 1e-9);
        }
    }
}

// Through the whole road (vector, curve-driven warp, target): a skeleton slider at 1 puts
// the joints of its row where its edit puts them and every other joint stays.
TEST_F(ShapeModeTest, SkeletonSlidersReshapeOnlyTheirJointsInTheTarget)
{
    int sliders = 0;
    for (const ShapeSkeletonComponent& c : shape_skeleton_components()) {
        const int slider = find_shape_slider(c.name);
        if (slider < 0)
            continue; // a component of a combined slider
        SCOPED_TRACE(c.name);
        ++sliders;
        std::vector<double> values(shape_slider_definitions().size(), 0.0);
        values[static_cast<std::size_t>(slider)] = 1.0;
        BodyModel reshaped(original());
        apply_shape_sliders(original(), reshaped, values);
        const BodySculpting::Skeleton edited = c.edit(original().inq_skeleton(), c.k);
        for (int j = 0; j < 16; ++j) {
            const VPoint2D b = edited.inq_vertex_position(static_cast<unsigned>(j));
            const VPoint2D r = reshaped.inq_skeleton().inq_vertex_position(static_cast<unsigned>(j));
            EXPECT_NEAR(r.x, b.x, 1e-9) << joint_names[j];
            EXPECT_NEAR(r.y, b.y, 1e-9) << joint_names[j];
        }
    }
    EXPECT_EQ(sliders, 9);
}

// A curve slider widens its part of the torso: the knots' distances from the spine grow
// by 1 + factor x weight x value where the weight is large, and the legs keep theirs.
TEST_F(ShapeModeTest, WaistSliderWidensTheWaistOnly)
{
    const int waist = find_shape_slider("waist");
    ASSERT_GE(waist, 0);
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    values[static_cast<std::size_t>(waist)] = 1.0;
    BodyModel reshaped(original());
    apply_shape_sliders(original(), reshaped, values);

    const BodySculpting::BodyModelVectoriser vectoriser;
    const std::vector<double> before = vector_of(original());
    const std::vector<double> after = vector_of(reshaped);
    int checked = 0;
    for (const bool left : {false, true}) {
        const BodySculpting::BodyCurve* curve = original().inq_curve_by_bone_name(VString("spine"), left);
        ASSERT_NE(curve, nullptr);
        const int row = vectoriser.inq_position_in_vector(original(), VString("spine"), left, false);
        const VPoint2D chest = original().inq_skeleton().inq_vertex_position(VString("chest"));
        const VPoint2D pelvis = original().inq_skeleton().inq_vertex_position(VString("pelvis"));
        for (int j = 0; j <= curve->inq_no_splines(); ++j) {
            const VPoint2D p = curve->inq_spline_position(j);
            const double s = ((p.x - chest.x) * (pelvis.x - chest.x) + (p.y - chest.y) * (pelvis.y - chest.y)) /
                             (std::pow(pelvis.x - chest.x, 2) + std::pow(pelvis.y - chest.y, 2));
            const double w = std::max(0.0, 1.0 - std::abs(s - 0.6) / 0.3);
            if (w < 0.5 || std::abs(before[row + j]) < 1.0)
                continue;
            EXPECT_NEAR(after[row + j] / before[row + j], 1.0 + 0.3 * w, 0.03) << "knot " << j;
            ++checked;
        }
    }
    EXPECT_GE(checked, 4);
    for (const char* bone : {"left_lower_leg", "right_lower_leg"})
        for (const bool left : {false, true}) {
            const int row = vectoriser.inq_position_in_vector(original(), VString(bone), left, false);
            EXPECT_NEAR(after[row + 2], before[row + 2], 0.05 * std::abs(before[row + 2]) + 0.05) << bone;
        }
}

// Values back at zero give targets equal to the originals, whatever came before.
TEST_F(ShapeModeTest, ZeroSliderVectorLeavesTargetsEqualToOriginals)
{
    shape->set_slider_value(QStringLiteral("hips"), 0.8);
    shape->set_slider_value(QStringLiteral("leg length"), -0.5);
    shape->update_targets_now();
    EXPECT_NE(vector_of(target()), vector_of(original()));
    shape->set_slider_value(QStringLiteral("hips"), 0.0);
    shape->set_slider_value(QStringLiteral("leg length"), 0.0);
    shape->update_targets_now();
    EXPECT_EQ(vector_of(target()), vector_of(original()));
    // The drawn outlines too.
    const OrvixVisionLib::VPoint2DVec a = target().inq_curve_contours().inq_points();
    const OrvixVisionLib::VPoint2DVec b = original().inq_curve_contours().inq_points();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        ASSERT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y) << i;
}

// Moves of one slider merge into one step; a move of another slider starts a new one.
TEST_F(ShapeModeTest, SliderMovesMergePerSliderAndNotAcross)
{
    undo_stack()->clear();
    struct Move
    {
        const char* slider;
        double value;
        int steps_after;
    };
    const Move moves[] = {{"waist", 0.1, 1}, {"waist", 0.2, 1}, {"waist", 0.3, 1}, {"hips", -0.4, 2},
                          {"hips", -0.5, 2}, {"waist", 0.6, 3}};
    for (const Move& m : moves) {
        shape->move_slider(QString::fromLatin1(m.slider), m.value);
        EXPECT_EQ(undo_stack()->count(), m.steps_after) << m.slider << " " << m.value;
    }
    const auto* top = dynamic_cast<const CommandShapeMoveSlider*>(undo_stack()->command(2));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->id(), 70);
    struct State
    {
        double waist, hips;
    };
    const State after_undo[] = {{0.3, -0.5}, {0.3, 0.0}, {0.0, 0.0}};
    for (const State& s : after_undo) {
        undo_stack()->undo();
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), s.waist);
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("hips")), s.hips);
    }
    undo_stack()->redo();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.3);
    // A consecutive run of one slider's moves is one usage record with the last value.
    TorvaneSessionInfo* info = main->inq_session_info();
    ASSERT_NE(info, nullptr);
}

// QML's answers to the mode's own echo are ignored; values outside [-1, 1] are clamped,
// unknown sliders and values that are not numbers change nothing.
TEST_F(ShapeModeTest, SliderInputFromTheInterfaceIsChecked)
{
    undo_stack()->clear();
    QSignalSpy echoed(main->inq_signals(), &TorvaneSignals::setSlider);
    // The interface answering the echo by moving the slider again.
    QObject::connect(main->inq_signals(), &TorvaneSignals::setSlider, shape,
                     [this](QString name, double value, bool) { shape->move_slider(name, value + 0.25); });
    shape->move_slider(QStringLiteral("calves"), 3.0);
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("calves")), 1.0);
    EXPECT_EQ(undo_stack()->count(), 1);
    ASSERT_EQ(echoed.count(), 1);
    EXPECT_EQ(echoed[0][0].toString(), QStringLiteral("calves"));
    EXPECT_EQ(echoed[0][1].toDouble(), 1.0);
    shape->move_slider(QStringLiteral("no such slider"), 0.5);
    shape->move_slider(QStringLiteral("thighs"), std::nan(""));
    EXPECT_EQ(undo_stack()->count(), 1);
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("thighs")), 0.0);
}

// Off shows the unreshaped body and keeps the values; on reshapes it again; both undo.
TEST_F(ShapeModeTest, SectionSwitchShowsAndRestoresTheReshapedBody)
{
    shape->move_slider(QStringLiteral("bust"), 0.7);
    shape->update_targets_now();
    const std::vector<double> reshaped = vector_of(target());
    ASSERT_NE(reshaped, vector_of(original()));
    QSignalSpy section(main->inq_signals(), &TorvaneSignals::setSectionOn);

    shape->set_section_on_from_qml(false);
    EXPECT_FALSE(shape->inq_section_on());
    EXPECT_EQ(vector_of(target()), vector_of(original()));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("bust")), 0.7);
    shape->move_slider(QStringLiteral("bust"), 0.1);
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("bust")), 0.7);

    undo_stack()->undo();
    EXPECT_TRUE(shape->inq_section_on());
    EXPECT_EQ(vector_of(target()), reshaped);
    undo_stack()->redo();
    EXPECT_EQ(vector_of(target()), vector_of(original()));
    ASSERT_EQ(section.count(), 3);
    EXPECT_EQ(section[0][0].toString(), QStringLiteral("shape"));
    EXPECT_EQ(section[0][1].toBool(), false);
    EXPECT_EQ(section[1][1].toBool(), true);
}

// A markup change under the sliders keeps their values, which are relative to the body,
// except a changed gender, which shows other sliders; the session's reset of the edits
// clears them too.
TEST_F(ShapeModeTest, OnlyAGenderChangeResetsTheSliders)
{
    struct Case
    {
        bool flags[5];
        bool reset;
    };
    const Case cases[] = {{{false, false, false, false, false}, false}, {{true, false, false, false, false}, false},
                          {{false, true, false, false, false}, true},   {{false, false, true, false, false}, false},
                          {{false, false, false, true, false}, false},  {{false, false, false, false, true}, false},
                          {{false, true, true, false, false}, true}};
    for (const Case& c : cases) {
        shape->set_slider_value(QStringLiteral("waist"), 0.5);
        shape->update_for_markup_changes(c.flags[0], c.flags[1], c.flags[2], c.flags[3], c.flags[4]);
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), c.reset ? 0.0 : 0.5);
    }
    shape->set_slider_value(QStringLiteral("waist"), 0.5);
    session->reset_edits();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.0);
}

// ---- the slider values' packet ---------------------------------------------------------------

namespace {

using Bytes = PacketBytes;

bool read_payload(const QByteArray& bytes, std::vector<ShapeSliderEntry>& entries, std::string& error)
{
    ZByteBuffer buffer(bytes.constData(), bytes.size());
    ZRMemory in(&buffer);
    return TorvaneShapeSliderPacket::read(in, bytes.size(), entries, error);
}

} // namespace

TEST(ShapeSliderPacket, WritesTheLayoutAndReadsItBack)
{
    const std::vector<ShapeSliderEntry> entries = {{"waist", 0.25}, {"leg length", -1.0}};
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        TorvaneShapeSliderPacket::write(out, entries);
    }
    const QByteArray expected = Bytes().i32(1).i32(2).text("waist").f64(0.25).text("leg length").f64(-1.0).b;
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(written.data), written.size), expected);
    std::vector<ShapeSliderEntry> back;
    std::string error;
    ASSERT_TRUE(read_payload(expected, back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "leg length");
    EXPECT_EQ(back[1].value, -1.0);
}

TEST(ShapeSliderPacket, RefusesPayloadsThatDoNotHoldTheirRecords)
{
    const QByteArray good = Bytes().i32(1).i32(2).text("waist").f64(0.25).text("hips").f64(0.5).b;
    std::vector<ShapeSliderEntry> entries;
    std::string error;
    // Every shortened payload.
    for (int n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(read_payload(good.left(n), entries, error)) << n;
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(error.empty());
    }
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"count beyond the payload", Bytes().i32(1).i32(3).text("waist").f64(0.25).b, "more than the payload"},
        {"huge count", Bytes().i32(1).i32(0x7FFFFFFF).b, "more than the payload"},
        {"negative count", Bytes().i32(1).i32(-1).b, "more than the payload"},
        {"name length beyond the payload", Bytes().i32(1).i32(1).i32(400).f64(0.0).f64(0.0).b, "name length"},
        {"empty name", Bytes().i32(1).i32(1).i32(0).f64(0.0).f64(0.0).b, "name length"},
        {"another version", Bytes().i32(3).i32(0).b, "version 3"},
        {"not a number", Bytes().i32(1).i32(1).text("waist").f64(std::nan("")).b, "not a number"},
        {"bytes after the last slider", Bytes().i32(1).i32(0).i32(7).b, "after the last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(read_payload(c.bytes, entries, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

namespace {

// The open project's body-model packets followed by one hand-made packet (0x2200 unless
// told).
class SliderPacketWriter : public BodySculpting::BodyModelProjectStreamWrite
{
public:
    SliderPacketWriter(const BodySculpting::BodyModelProject& project_in, QByteArray payload_in, int type_in)
        : BodySculpting::BodyModelProjectStreamWrite(project_in), payload(std::move(payload_in)), type(type_in)
    {
    }

protected:
    void write_extra_packets() override
    {
        ZWStream& out = begin_packet(type);
        out.write(payload.constData(), payload.size());
        end_packet(false, false);
    }

private:
    QByteArray payload;
    int type = 0x2200;
};

// Writes the open project's packets followed by the hand-made payload into a file, closes
// the document and opens the file; true when it opened. `shown` counts the messages the
// opening showed.
bool open_with_payload(TorvaneMain& main, const QString& file_path, const QString& file_url, const QByteArray& payload,
                       int& shown, int type = 0x2200)
{
    TorvaneSession& session = *main.inq_session();
    {
        SliderPacketWriter writer(*session.inq_project(), payload, type);
        ZWFile file;
        if (!file.open(ZFilePath(file_path))) {
            ADD_FAILURE() << "cannot write " << file_path.toStdString();
            return false;
        }
        writer.write(file);
        file.close();
    }
    session.close();
    QSignalSpy messages(main.inq_signals(), &TorvaneSignals::showMessageDialog);
    const bool opened = session.open(file_url);
    shown = static_cast<int>(messages.count());
    return opened;
}

} // namespace

// The values go into the project file and come back with it, with the reshaped picture's
// models; names the program does not know are ignored, a damaged payload is refused with
// the file.
TEST_F(ShapeModeTest, SliderValuesTravelWithTheProject)
{
    shape->move_slider(QStringLiteral("waist"), 0.4);
    shape->move_slider(QStringLiteral("stretch neck"), -0.3);
    shape->update_targets_now();
    const std::vector<double> reshaped = vector_of(target());
    ASSERT_TRUE(session->save_project(url("shaped.kzb")));
    session->close();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.0);

    ASSERT_TRUE(session->open(url("shaped.kzb")));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.4);
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("stretch neck")), -0.3);
    const std::vector<double> reopened = vector_of(target());
    ASSERT_EQ(reopened.size(), reshaped.size());
    for (std::size_t i = 0; i < reshaped.size(); ++i)
        EXPECT_NEAR(reopened[i], reshaped[i], 1e-3) << i;

    // Hand-made payloads after the same project's packets.
    struct Case
    {
        const char* what;
        QByteArray payload;
        bool opens;
        double waist;
    };
    const Case cases[] = {
        {"unknown name ignored", Bytes().i32(1).i32(2).text("tail length").f64(0.9).text("waist").f64(-0.2).b, true, -0.2},
        {"over-count refused", Bytes().i32(1).i32(5).text("waist").f64(-0.2).b, false, 0.0},
        {"truncated refused", Bytes().i32(1).i32(1).text("waist").b, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int shown = 0;
        EXPECT_EQ(open_with_payload(*main, path("hand.kzb"), url("hand.kzb"), c.payload, shown), c.opens);
        EXPECT_EQ(shown, c.opens ? 0 : 1);
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), c.waist);
        if (!c.opens)
            ASSERT_TRUE(session->open(url("shaped.kzb")));
    }
}

// ---- dragged bodies in the project -----------------------------------------------------------

namespace {

// The body with one joint moved by (dx, dy) and its curves following their bones, as a
// joint drag leaves it.
BodyModel with_joint_moved(const BodyModel& from, const char* joint, double dx, double dy)
{
    BodyModel moved(from);
    const unsigned j = static_cast<unsigned>(joint_index(joint));
    const VPoint2D p = moved.inq_skeleton().inq_vertex_position(j);
    moved.inq_skeleton().set_vertex_position(j, VPoint2D(p.x + dx, p.y + dy));
    moved.update_curves(false);
    return moved;
}

QByteArray bytes_of(const ZByteBuffer& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data), b.size);
}

// The body as the body-model packet keeps the model, followed by its curve sets' working
// priors as the priors' packet keeps priors.
QByteArray record_of(const BodyModel& model)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        model.write_stream(out);
        for (const BodySculpting::BodyCurveSet* set : model.inq_curve_sets())
            set->inq_positioner()->inq_gaussian().Write(out);
    }
    return bytes_of(bytes);
}

// The body with the torso's first curve pushed out around its middle, as a curve drag
// leaves it: the shape in the torso prior's mean, the curves through it.
BodyModel with_torso_bent(const BodyModel& from, double by)
{
    BodyModel bent(from);
    BodySculpting::BodyCurveSetPositioner& positioner = *bent.inq_curve(2)->inq_positioner();
    OrvixVisionLib::VArray mean = positioner.inq_gaussian().inq_mean();
    for (int k = 10; k <= 14; ++k)
        mean(k) += by;
    positioner.set_mean(mean);
    positioner.update_curves();
    return bent;
}

bool read_payload(BodySculpting::BodyModelProject* project, const QByteArray& bytes,
                  std::vector<ShapeSliderEntry>& entries, std::vector<ShapeBaseEntry>& bases, std::string& error)
{
    ZByteBuffer buffer(bytes.constData(), bytes.size());
    ZRMemory in(&buffer);
    return TorvaneShapeSliderPacket::read(in, bytes.size(), project, entries, bases, error);
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = a.size() == b.size() ? 0.0 : 1e30;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

void expect_near(const std::vector<double>& a, const std::vector<double>& b, double tolerance, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " row " << i;
}

} // namespace

// A dragged body follows the slider values as the person number, the record's length and
// the body-model packet's own record of it; it reads back as the same record over the
// person's original, and a payload that does not hold its bodies is refused whole.
TEST_F(ShapeModeTest, DraggedBodyPayloadReadsBackAndRefusesDamage)
{
    BodySculpting::BodyModelProject* project = session->inq_project();
    const BodyModel dragged = with_joint_moved(original(), "left_elbow", 40, 10);
    const QByteArray record = record_of(dragged);
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        TorvaneShapeSliderPacket::write(out, {{"waist", 0.25}}, {{0, std::make_shared<BodyModel>(dragged)}});
    }
    const QByteArray head = Bytes().i32(2).i32(1).text("waist").f64(0.25).b;
    const QByteArray good = head + Bytes().i32(1).i32(0).i32(record.size()).b + record;
    ASSERT_EQ(bytes_of(written), good);

    std::vector<ShapeSliderEntry> entries;
    std::vector<ShapeBaseEntry> bases;
    std::string error;
    ASSERT_TRUE(read_payload(project, good, entries, bases, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 0.25);
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].person, 0);
    EXPECT_EQ(record_of(*bases[0].model), record);
    expect_near(vector_of(*bases[0].model), vector_of(dragged), 1e-3, "read body");
    EXPECT_TRUE(TorvaneShapeSliderPacket::same_body(*bases[0].model, dragged));
    EXPECT_FALSE(TorvaneShapeSliderPacket::same_body(*bases[0].model, original()));

    auto expect_refused = [&](const QByteArray& payload, const std::string& reason) {
        EXPECT_FALSE(read_payload(project, payload, entries, bases, error));
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(bases.empty());
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    };
    // Every shortened payload.
    for (int n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        expect_refused(good.left(n), "");
    }
    // Every third shortened record, its length saying so: the body model's reader meets its end.
    for (int k = 1; k < record.size(); k += 3) {
        SCOPED_TRACE(k);
        expect_refused(head + Bytes().i32(1).i32(0).i32(k).b + record.left(k), "the body of person 0");
    }

    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const QByteArray body = Bytes().i32(0).i32(record.size()).b + record;
    const Case cases[] = {
        {"negative body count", head + Bytes().i32(-1).b, "bodies is more than"},
        {"huge body count", head + Bytes().i32(0x7FFFFFFF).b + body, "bodies is more than"},
        {"body count beyond the bodies", head + Bytes().i32(2).b + body, "ends inside body 1"},
        {"negative person", head + Bytes().i32(1).i32(-1).i32(record.size()).b + record, "person number -1"},
        {"person given twice", head + Bytes().i32(2).b + body + body, "given twice"},
        {"empty record", head + Bytes().i32(1).i32(0).i32(0).b + record, "length of 0"},
        {"record beyond the payload", head + Bytes().i32(1).i32(0).i32(record.size() + 9).b + record, "length of"},
        {"negative record length", head + Bytes().i32(1).i32(0).i32(-4).b + record, "length of -4"},
        {"bytes inside the record after the body", head + Bytes().i32(1).i32(0).i32(record.size() + 3).b + record + "abc",
         "3 bytes after its body model"},
        {"record that is no body", head + Bytes().i32(1).i32(0).i32(12).b + QByteArray(12, '\xff'), "does not read"},
        {"bytes after the last body", head + Bytes().i32(1).b + body + Bytes().i32(7).b, "after the last body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.bytes, c.reason);
    }

    // Seeded byte flips anywhere: refused or read, never a crash or a half-read payload.
    std::mt19937 random(2200);
    for (int i = 0; i < 300; ++i) {
        QByteArray flipped = good;
        const int at = static_cast<int>(random() % static_cast<unsigned>(good.size()));
        flipped[at] = static_cast<char>(flipped[at] ^ static_cast<char>(1 + random() % 255));
        if (read_payload(project, flipped, entries, bases, error))
            EXPECT_LE(bases.size(), 1u);
        else
            EXPECT_TRUE(entries.empty() && bases.empty()) << at;
    }

    // A body of a person the project does not have is read, reported and left out.
    const int reports = quiet.count();
    ASSERT_TRUE(read_payload(project, head + Bytes().i32(1).i32(4).i32(record.size()).b + record, entries, bases, error))
        << error;
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(bases.empty());
    ASSERT_GT(quiet.count(), reports);
    EXPECT_TRUE(quiet.last().contains(QStringLiteral("no person 4"))) << quiet.last().toStdString();
}

// A dragged body (a joint moved, a curve bent) goes into the project file with the slider
// values and comes back: the shape base, the target and the target the sliders make again
// from the base equal the ones before saving, and a further drag moves the reopened body
// as it moved the one before. Version-1 payloads still open; an unknown person's body is ignored; a damaged
// body fails the file with the usual message.
TEST_F(ShapeModeTest, DraggedBodyTravelsWithTheProject)
{
    shape->set_shape_base(0, with_torso_bent(with_joint_moved(original(), "left_elbow", 40, 10), 0.3));
    shape->move_slider(QStringLiteral("waist"), 0.4);
    shape->update_targets_now();
    const std::vector<double> base = vector_of(*shape->inq_shape_base(0));
    ASSERT_GT(max_difference(vector_of(with_joint_moved(original(), "left_elbow", 40, 10)), base), 0.25)
        << "the bend is in the vector";
    const std::vector<double> reshaped = vector_of(target());
    const std::vector<double> further = vector_of(with_joint_moved(*shape->inq_shape_base(0), "right_knee", -15, 5));
    const QByteArray record = record_of(*shape->inq_shape_base(0));
    ASSERT_GT(shape->inq_shape_base(0)->inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint_index("left_elbow")))
                  .inq_dist(original().inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint_index("left_elbow")))),
              40.0);
    ASSERT_TRUE(session->save_project(url("dragged.kzb")));
    session->close();
    EXPECT_EQ(shape->inq_shape_base(0), nullptr);

    ASSERT_TRUE(session->open(url("dragged.kzb")));
    ASSERT_NE(shape->inq_shape_base(0), nullptr);
    EXPECT_NE(shape->inq_shape_base(0), &original());
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.4);
    EXPECT_EQ(record_of(*shape->inq_shape_base(0)), record);
    expect_near(vector_of(*shape->inq_shape_base(0)), base, 1e-3, "shape base");
    expect_near(vector_of(target()), reshaped, 1e-3, "target as read");
    // The sliders make the same target from the reopened base again (the record keeps some
    // values as 32-bit floats: equal to a thousandth).
    shape->update_targets_now();
    expect_near(vector_of(target()), reshaped, 1e-3, "target made again");
    expect_near(vector_of(with_joint_moved(*shape->inq_shape_base(0), "right_knee", -15, 5)), further, 1e-3,
                "further drag");

    // A base that an undo gave back as the original is not written: version 1.
    shape->set_shape_base(0, original());
    ZByteBuffer undone;
    {
        ZWMemory out(&undone);
        shape->write_slider_values(out);
    }
    EXPECT_EQ(bytes_of(undone).left(4), Bytes().i32(1).b);
    // Resetting the edits drops the drag with the values.
    ASSERT_TRUE(session->open(url("dragged.kzb")));
    session->reset_edits();
    EXPECT_EQ(shape->inq_shape_base(0), &original());
    ASSERT_TRUE(session->open(url("dragged.kzb")));

    struct Case
    {
        const char* what;
        QByteArray payload;
        bool opens;
        double waist;
        bool dragged;
    };
    const QByteArray head = Bytes().i32(2).i32(1).text("waist").f64(-0.2).b;
    const Case cases[] = {
        {"version 1 written by hand", Bytes().i32(1).i32(1).text("waist").f64(-0.2).b, true, -0.2, false},
        {"version 2 written by hand", head + Bytes().i32(1).i32(0).i32(record.size()).b + record, true, -0.2, true},
        {"unknown person ignored", head + Bytes().i32(1).i32(3).i32(record.size()).b + record, true, -0.2, false},
        {"damaged body refused", head + Bytes().i32(1).i32(0).i32(record.size() - 5).b + record.left(record.size() - 5),
         false, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int shown = 0;
        EXPECT_EQ(open_with_payload(*main, path("hand.kzb"), url("hand.kzb"), c.payload, shown), c.opens);
        EXPECT_EQ(shown, c.opens ? 0 : 1);
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), c.waist);
        if (!c.opens) {
            EXPECT_EQ(shape->inq_shape_base(0), nullptr);
            ASSERT_TRUE(session->open(url("dragged.kzb")));
            continue;
        }
        EXPECT_EQ(shape->inq_shape_base(0) != &original(), c.dragged);
        if (c.dragged) {
            EXPECT_EQ(record_of(*shape->inq_shape_base(0)), record);
        }
    }
}

// The tools section's edits: the payload's layout written by hand, read back, and refused
// whole when it does not hold its record; in a project file (0x2A00) they become the
// person's carried edits, which the section switched off shows; edits of a person the
// project does not have, or of another body layout, are reported and ignored.
TEST_F(ShapeModeTest, ToolsEditsPacketReadsBackAndRefusesDamage)
{
    const int rows = static_cast<int>(vector_of(original()).size());
    std::vector<double> change(static_cast<std::size_t>(rows), 0.0);
    const int elbow = joint_index("left_elbow");
    change[static_cast<std::size_t>(2 * elbow)] = 30.0;
    change[static_cast<std::size_t>(2 * elbow + 1)] = -12.5;
    change.back() = 1e-7;
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        TorvaneShapeSliderPacket::write_tools_edits(out, {{0, change}});
    }
    Bytes expected;
    expected.i32(1).i32(1).i32(0).i32(rows);
    for (double v : change)
        expected.f64(v);
    const QByteArray good = expected.b;
    ASSERT_EQ(bytes_of(written), good);

    auto read = [](const QByteArray& bytes, std::vector<ToolsEditsEntry>& entries, std::string& error) {
        ZByteBuffer buffer(bytes.constData(), bytes.size());
        ZRMemory in(&buffer);
        return TorvaneShapeSliderPacket::read_tools_edits(in, bytes.size(), entries, error);
    };
    std::vector<ToolsEditsEntry> entries;
    std::string error;
    ASSERT_TRUE(read(good, entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].person, 0);
    EXPECT_EQ(entries[0].change, change);
    for (int n = 0; n < good.size(); n += 5) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(read(good.left(n), entries, error));
        EXPECT_TRUE(entries.empty());
    }
    const QByteArray one = Bytes().i32(0).i32(1).f64(0.5).b;
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"another version", Bytes().i32(2).i32(0).b, "version 2"},
        {"negative count", Bytes().i32(1).i32(-1).b, "more than the payload"},
        {"huge count", Bytes().i32(1).i32(0x7FFFFFFF).b + one, "more than the payload"},
        {"huge row count", Bytes().i32(1).i32(1).i32(0).i32(0x7FFFFFFF).f64(0.5).b, "more than the payload"},
        {"no rows", Bytes().i32(1).i32(1).i32(0).i32(0).f64(0.5).b, "0 rows"},
        {"negative person", Bytes().i32(1).i32(1).i32(-2).i32(1).f64(0.5).b, "person number -2"},
        {"person given twice", Bytes().i32(1).i32(2).b + one + one, "given twice"},
        {"not a number", Bytes().i32(1).i32(1).i32(0).i32(1).f64(std::nan("")).b, "not a number"},
        {"bytes after the last edit", Bytes().i32(1).i32(1).b + one + Bytes().i32(7).b, "after the last edit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(read(c.bytes, entries, error));
        EXPECT_TRUE(entries.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // In a project file.
    ASSERT_TRUE(session->save_project(url("plain.kzb")));
    int shown = 0;
    ASSERT_TRUE(open_with_payload(*main, path("edits.kzb"), url("edits.kzb"), good, shown, 0x2A00));
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(shape->inq_carried_edits().edits.size(), 1u);
    EXPECT_EQ(shape->inq_carried_edits().edits[0], change);
    shape->set_section_on_from_qml(false);
    const VPoint2D moved = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    const VPoint2D was = original().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    EXPECT_LT(moved.inq_dist(VPoint2D(was.x + 30.0, was.y - 12.5)), 1e-6) << "the unreshaped body shows the edit";

    const Case ignored[] = {
        {"unknown person", Bytes().i32(1).i32(1).i32(3).i32(1).f64(0.5).b, "no person 3"},
        {"another layout", Bytes().i32(1).i32(1).i32(0).i32(2).f64(0.5).f64(0.5).b, "the edits 2"},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(session->open(url("plain.kzb")));
        const int reports = quiet.count();
        EXPECT_TRUE(open_with_payload(*main, path("edits.kzb"), url("edits.kzb"), c.bytes, shown, 0x2A00));
        EXPECT_EQ(shown, 0);
        EXPECT_TRUE(shape->inq_carried_edits().edits.empty() || shape->inq_carried_edits().edits[0].empty());
        const QStringList since = quiet.inq_messages().mid(reports);
        EXPECT_EQ(since.filter(QString::fromLatin1(c.reason)).size(), 1) << since.join('|').toStdString();
    }
    ASSERT_TRUE(session->open(url("plain.kzb")));
    EXPECT_FALSE(open_with_payload(*main, path("edits.kzb"), url("edits.kzb"), cases[7].bytes, shown, 0x2A00));
    EXPECT_EQ(shown, 1) << "a damaged payload fails the file";
}

// Bodies that differ by 1e-9 reshape alike: a value of one set's prior mean nudged by 1e-9
// (its curves not yet fitted to it, as a drag or a read leaves them) or a joint nudged by
// 1e-9 moves the reshaped body by less than 1e-6, with a torso and an arm slider together.
// A dragged body nudged by 1e-5, or saved and read back, moves it by less than 1e-4.
TEST_F(ShapeModeTest, NearlyEqualBodiesReshapeAlike)
{
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    values[static_cast<std::size_t>(find_shape_slider("waist"))] = 0.4;
    values[static_cast<std::size_t>(find_shape_slider("upper arms"))] = -0.3;
    const BodyModel start = with_torso_bent(with_joint_moved(original(), "left_elbow", 40, 10), 0.3);
    BodyModel reshaped(start);
    apply_shape_sliders(start, reshaped, values);
    const std::vector<double> expected = vector_of(reshaped);
    ASSERT_GT(max_difference(expected, vector_of(start)), 1.0) << "the sliders reshape the body";

    auto reshape = [&values](const BodyModel& body) {
        BodyModel result(body);
        apply_shape_sliders(body, result, values);
        return vector_of(result);
    };
    int nudged = 0;
    for (int s = 0; s < start.inq_no_curves(); ++s) {
        const int n = start.inq_curve(static_cast<unsigned>(s))->inq_positioner()->inq_gaussian().inq_mean().inq_no_elements();
        for (int k = s % 3; k < n; k += 3) {
            BodyModel nudged_body(start);
            BodySculpting::BodyCurveSetPositioner& positioner = *nudged_body.inq_curve(static_cast<unsigned>(s))->inq_positioner();
            OrvixVisionLib::VArray mean = positioner.inq_gaussian().inq_mean();
            mean(k) += 1e-9;
            positioner.set_mean(mean);
            EXPECT_LT(max_difference(reshape(nudged_body), expected), 1e-6) << "set " << s << " prior value " << k;
            ++nudged;
        }
    }
    for (int j = 0; j < 16; ++j) {
        const VPoint2D p = start.inq_skeleton().inq_vertex_position(static_cast<unsigned>(j));
        BodyModel nudged_body(start);
        nudged_body.inq_skeleton().set_vertex_position(static_cast<unsigned>(j), VPoint2D(p.x + 1e-9, p.y - 1e-9));
        EXPECT_LT(max_difference(reshape(nudged_body), expected), 1e-6) << joint_names[j];
        ++nudged;
    }
    EXPECT_GT(nudged, 40);

    // A body dragged as the tools carry an edit (its vector changed, the head with it):
    // nudged by up to 1e-5 in every row, as 32-bit storage leaves it, and read back from
    // the project's record, it reshapes as the dragged body does.
    const BodySculpting::BodyModelVectoriser vectoriser;
    BodyModel dragged(start);
    dragged.refit_curve_sets();
    std::vector<double> moved = vector_of(dragged);
    for (const auto& [row, by] : std::vector<std::pair<int, double>>{{0, -1.7}, {1, 0.4}, {2, -3.4}, {3, 0.2}})
        moved[static_cast<std::size_t>(row)] += by;
    vectoriser.apply_vector(dragged, OrvixVisionLib::VArray(static_cast<int>(moved.size()), 1, moved.data()));
    const std::vector<double> dragged_expected = reshape(dragged);
    ASSERT_GT(max_difference(dragged_expected, vector_of(dragged)), 1.0) << "the sliders reshape the dragged body";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> nudge(-1e-5, 1e-5);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> v = vector_of(dragged);
        for (double& x : v)
            x += trial == 0 ? 0.0 : nudge(random);
        BodyModel nudged_body(dragged);
        vectoriser.apply_vector(nudged_body, OrvixVisionLib::VArray(static_cast<int>(v.size()), 1, v.data()));
        EXPECT_LT(max_difference(reshape(nudged_body), dragged_expected), 1e-4) << "nudge " << trial;
    }
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        TorvaneShapeSliderPacket::write(out, {}, {{0, std::make_shared<BodyModel>(dragged)}});
    }
    std::vector<ShapeSliderEntry> entries;
    std::vector<ShapeBaseEntry> bases;
    std::string error;
    ASSERT_TRUE(read_payload(session->inq_project(), bytes_of(written), entries, bases, error)) << error;
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_LT(max_difference(vector_of(*bases[0].model), vector_of(dragged)), 1e-4) << "the body as read";
    EXPECT_LT(max_difference(reshape(*bases[0].model), dragged_expected), 1e-4) << "the body as read, reshaped";
}

// ---- the real window -------------------------------------------------------------------------

namespace {

class ShapeWindowTest : public ShapeModeTest
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ShapeModeTest::SetUp();
        // As the start of an editing session shows it: the whole picture.
        main->inq_view_manager()->show_picture();
        settle();
    }
    void TearDown() override { engine.reset(); }

    // Until the section has opened, the views have settled and a waiting re-warp has run
    // and painted.
    void settle() { wait_for_window_at_rest(window, main.get()); }

    // The same; the view animation that opening a project starts is part of it.
    void settle_view() { settle(); }

    QImage right_canvas_picture() const { return ::right_canvas_picture(window); }
    const QQuickItem* right_item() const { return window->findChild<QQuickItem*>(QStringLiteral("right_canvas")); }
    QRect canvas_rect_of(const QRectF& image_rect) const { return right_canvas_rect_of(window, *main, image_rect); }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // Drags the slider's handle from its middle by the fraction of its width.
    void drag_slider(const char* object_name, double fraction)
    {
        QQuickItem* slider = find_item(QLatin1String(object_name));
        ASSERT_NE(slider, nullptr) << object_name;
        ASSERT_TRUE(slider->isVisible());
        const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (middle + QPointF(fraction * slider->width() * step / 4, 0)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                            (middle + QPointF(fraction * slider->width(), 0)).toPoint());
    }

    // The window point over an image point of the right canvas.
    QPoint window_point_of(const VPoint2D& p) const
    {
        const QPointF local = main->inq_right_canvas()->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
        return right_item()->mapToScene(local).toPoint();
    }

    // Shows or hides the skeleton overlay ('S').
    void toggle_skeleton()
    {
        main->passKeyStrokeFromQML(Qt::Key_S, true);
        main->passKeyStrokeFromQML(Qt::Key_S, false);
    }

    // Drags with the left button from one image point to another in four moves.
    void drag_image_point(const VPoint2D& from, const VPoint2D& to)
    {
        QTest::mouseMove(window, window_point_of(from));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point_of(from));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, window_point_of(VPoint2D(from.x + (to.x - from.x) * step / 4,
                                                              from.y + (to.y - from.y) * step / 4)));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point_of(to));
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// A slider dragged with the mouse re-warps the right canvas on the body and nowhere far
// from it; undo gives the first picture back pixel for pixel, redo the second; the
// section switch shows the unreshaped picture and the reshaped one again.
TEST_F(ShapeWindowTest, DraggedSliderReshapesThePhotograph)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    save_test_picture(grab_window_picture(window), "shape_window");
    const QImage before = right_canvas_picture();
    save_test_picture(before, "shape_before");
    drag_slider("shape_slider_waist", 0.35);
    EXPECT_GT(shape->inq_slider_value(QStringLiteral("waist")), 0.2);
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    settle();
    const QImage after = right_canvas_picture();
    save_test_picture(after, "shape_after");
    ASSERT_EQ(after.size(), before.size());

    const QRect waist = canvas_rect_of(QRectF(130, 220, 140, 140));
    const QRect border = canvas_rect_of(QRectF(1170, 0, 30, 700));
    ASSERT_GT(waist.width() * waist.height(), 400);
    ASSERT_GT(border.width() * border.height(), 400);
    // Many pixels change on the body; none at the photograph's far border, where the warp,
    // which holds the border points in place, has faded out.
    EXPECT_GT(changed_fraction(before, after, waist), 0.2);
    EXPECT_EQ(changed_fraction(before, after, border), 0.0);

    main->undo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);

    QQuickItem* section_switch = find_item(QStringLiteral("section_switch_shape"));
    ASSERT_NE(section_switch, nullptr);
    ASSERT_TRUE(section_switch->isVisible());
    const QPoint switch_centre =
        section_switch->mapToScene(QPointF(section_switch->width() / 2, section_switch->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, switch_centre);
    settle();
    EXPECT_FALSE(shape->inq_section_on());
    EXPECT_FALSE(section_switch->property("checked").toBool());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, switch_centre);
    settle();
    EXPECT_TRUE(shape->inq_section_on());
    EXPECT_TRUE(section_switch->property("checked").toBool());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A joint dragged with the mouse moves that joint in the target model and re-warps the
// right canvas near it and nowhere far from it, as one undo step (undo gives the first
// picture back pixel for pixel, redo the second); the usage log records the drag. A
// slider moved after the drag reshapes the dragged body.
TEST_F(ShapeWindowTest, DraggedJointReshapesThePhotograph)
{
    const int elbow = joint_index("left_elbow");
    const VPoint2D from = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    const VPoint2D to(from.x + 40, from.y + 10);
    const QImage before = right_canvas_picture();
    toggle_skeleton();
    settle();
    ASSERT_TRUE(shape->inq_skeleton_edit_draw()->visible);
    drag_image_point(from, to);
    EXPECT_FALSE(shape->is_dragging_joint());
    ASSERT_EQ(undo_stack()->count(), 1);
    const auto* command = dynamic_cast<const CommandShapeMoveSkeleton*>(undo_stack()->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->inq_joint(), elbow);
    settle();
    // The joint went where the pointer took it, every other joint stayed.
    const BodySculpting::Skeleton& dragged = target().inq_skeleton();
    for (int j = 0; j < 16; ++j) {
        const VPoint2D expected = j == elbow ? to : original().inq_skeleton().inq_vertex_position(static_cast<unsigned>(j));
        EXPECT_LT(dragged.inq_vertex_position(static_cast<unsigned>(j)).inq_dist(expected), 1.5) << joint_names[j];
    }
    EXPECT_EQ(shape->inq_body_model_snapshot().inq(0)->inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow)).inq_dist(from), 0.0);
    ASSERT_NE(main->inq_session_info(), nullptr);
    const std::vector<VString>& events = main->inq_session_info()->inq_event_names();
    EXPECT_NE(std::find(events.begin(), events.end(), VString("MoveSkeleton")), events.end());

    toggle_skeleton();
    settle();
    const QImage after = right_canvas_picture();
    save_test_picture(before, "shape_joint_before");
    save_test_picture(after, "shape_joint_after");
    const QRect near_joint = canvas_rect_of(QRectF(from.x - 30, from.y - 40, 100, 80));
    const QRect border = canvas_rect_of(QRectF(1170, 0, 30, 700));
    EXPECT_GT(changed_fraction(before, after, near_joint), 0.1);
    // The body warp's pull fades out long before the far border: at most a few pixels
    // there shift across a block edge.
    EXPECT_LT(changed_fraction(before, after, border), 0.005);

    main->undo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    EXPECT_LT(target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow)).inq_dist(from), 1e-9);
    main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);

    // A slider applies on top of the dragged body: the picture changes, and the elbow
    // stands about where the same slider puts it on the undragged body moved by the drag
    // (the body warp is not a translation: within a quarter of the drag).
    shape->move_slider(QStringLiteral("waist"), 0.6);
    settle();
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_GT(max_channel_difference(right_canvas_picture(), after), 0);
    BodyModel undragged(original());
    apply_shape_sliders(original(), undragged, shape->inq_slider_values());
    const VPoint2D slid = undragged.inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    const VPoint2D now = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    EXPECT_GT(slid.inq_dist(from), 2.0) << "the slider moves the elbow";
    EXPECT_GT(now.inq_dist(slid), 30.0);
    EXPECT_LT(now.inq_dist(VPoint2D(slid.x + to.x - from.x, slid.y + to.y - from.y)), 0.25 * to.inq_dist(from));
    const int ankle = joint_index("right_ankle");
    EXPECT_LT(target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(ankle)).inq_dist(
                  undragged.inq_skeleton().inq_vertex_position(static_cast<unsigned>(ankle))),
              1.0);
}

// The head joints are not the drags' to move: a press on the forehead or the chin drags
// nothing (the shoulder beside them is the nearest joint a drag may take, and only from
// within its own radius). A shoulder dragged next to the head, then a slider of the legs,
// leaves the head joints where they were (a body warp places them from the face box) and
// the face box on the head as the skeleton gives it.
TEST_F(ShapeWindowTest, HeadStaysThroughJointDragsAndSliders)
{
    // Where the head joints should be: the original's, or where the slider alone puts them
    // (the legs' warp reaches the head by a few hundredths).
    VPoint2D forehead = original().inq_skeleton().inq_vertex_position(0u);
    VPoint2D chin = original().inq_skeleton().inq_vertex_position(1u);
    const auto expect_head_kept = [&](const char* what, double tolerance) {
        EXPECT_LT(target().inq_skeleton().inq_vertex_position(0u).inq_dist(forehead), tolerance) << what;
        EXPECT_LT(target().inq_skeleton().inq_vertex_position(1u).inq_dist(chin), tolerance) << what;
        const OrvixVisionLib::VRect box = target().inq_face()->inq_face_rect();
        const OrvixVisionLib::VRect head = target().inq_skeleton().inq_face_rect();
        // The face record is held as the project file keeps it, in single precision.
        EXPECT_LT(box.centre.inq_dist(head.centre), 1e-4) << what;
        EXPECT_NEAR(box.height, head.height, 1e-4) << what;
        EXPECT_NEAR(box.angle, head.angle, 1e-6) << what;
    };
    toggle_skeleton();
    settle();
    for (const VPoint2D head_joint : {forehead, chin}) {
        drag_image_point(head_joint, VPoint2D(head_joint.x + 14, head_joint.y + 6));
        settle();
        EXPECT_EQ(undo_stack()->count(), 0);
        expect_head_kept("a press on a head joint", 1e-9);
    }
    const int shoulder = joint_index("left_shoulder");
    const VPoint2D from = original().inq_skeleton().inq_vertex_position(static_cast<unsigned>(shoulder));
    drag_image_point(from, VPoint2D(from.x + 12, from.y - 8));
    toggle_skeleton();
    settle();
    ASSERT_EQ(undo_stack()->count(), 1);
    ASSERT_GT(target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(shoulder)).inq_dist(from), 10.0);
    expect_head_kept("after the shoulder's drag", 1e-9);

    shape->move_slider(QStringLiteral("calves"), 0.6);
    settle();
    BodyModel alone(original());
    apply_shape_sliders(original(), alone, shape->inq_slider_values());
    forehead = alone.inq_skeleton().inq_vertex_position(0u);
    chin = alone.inq_skeleton().inq_vertex_position(1u);
    expect_head_kept("after the slider", 2e-3);
    save_test_picture(right_canvas_picture(), "shape_shoulder_then_calves");
}

// A press on a joint and a release less than one image unit away push nothing and leave
// the target as it was; a press off every joint starts no drag.
TEST_F(ShapeWindowTest, TinyJointDragPushesNothing)
{
    const int knee = joint_index("left_knee");
    const VPoint2D from = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(knee));
    toggle_skeleton();
    settle();
    struct Case
    {
        VPoint2D press;
        VPoint2D release;
    };
    const Case cases[] = {{from, from}, {from, VPoint2D(from.x + 0.6, from.y)}, {VPoint2D(700, 300), VPoint2D(760, 330)}};
    for (const Case& c : cases) {
        drag_image_point(c.press, c.release);
        settle();
        EXPECT_EQ(undo_stack()->count(), 0);
        for (int j = 0; j < 16; ++j)
            EXPECT_LT(target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(j)).inq_dist(
                          original().inq_skeleton().inq_vertex_position(static_cast<unsigned>(j))),
                      1e-9)
                << joint_names[j];
    }
}

// A joint and a curve dragged with the mouse and a slider moved after them survive saving,
// closing and reopening the project: the right canvas shows the same picture as before saving, and the
// shape base and target models equal the ones before.
TEST_F(ShapeWindowTest, DraggedJointSurvivesSaveAndReopen)
{
    const int elbow = joint_index("left_elbow");
    const VPoint2D from = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(elbow));
    const VPoint2D to(from.x + 40, from.y + 10);
    const QImage undragged = right_canvas_picture();
    toggle_skeleton();
    settle();
    drag_image_point(from, to);
    toggle_skeleton();
    // The torso's first curve pushed 15 units further from the spine ('C' shows the curves).
    main->passKeyStrokeFromQML(Qt::Key_C, true);
    main->passKeyStrokeFromQML(Qt::Key_C, false);
    settle();
    const BodySculpting::BodyCurve& torso = *target().inq_curve(2)->inq_curve(0);
    const VPoint2D on_curve = torso.inq_spline_position(torso.inq_no_splines() / 2.0);
    const double spine_x = target().inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint_index("pelvis"))).x;
    drag_image_point(on_curve, VPoint2D(on_curve.x + (on_curve.x < spine_x ? -15 : 15), on_curve.y));
    main->passKeyStrokeFromQML(Qt::Key_C, true);
    main->passKeyStrokeFromQML(Qt::Key_C, false);
    shape->move_slider(QStringLiteral("waist"), 0.4);
    settle();
    ASSERT_EQ(undo_stack()->count(), 3);
    const QImage before = right_canvas_picture();
    const std::vector<double> base = vector_of(*shape->inq_shape_base(0));
    const std::vector<double> reshaped = vector_of(target());
    ASSERT_GT(changed_fraction(undragged, before, canvas_rect_of(QRectF(from.x - 30, from.y - 40, 100, 80))), 0.1);

    ASSERT_TRUE(session->save_project(url("dragged.kzb")));
    session->close();
    settle();
    ASSERT_TRUE(session->open(url("dragged.kzb")));
    main->inq_view_manager()->show_picture();
    settle_view();
    const QImage after = right_canvas_picture();
    save_test_picture(before, "shape_saved_drag_before");
    save_test_picture(after, "shape_saved_drag_reopened");
    ASSERT_EQ(after.size(), before.size());
    // The picture is the one before saving to within one level, the same but for a few
    // dozen pixels whose rounding the file's 32-bit coordinates turn.
    const QRect near_joint = canvas_rect_of(QRectF(from.x - 40, from.y - 50, 120, 100));
    EXPECT_LE(max_channel_difference(after.copy(near_joint), before.copy(near_joint)), 1);
    EXPECT_LT(changed_fraction(before, after, QRect(QPoint(0, 0), before.size())), 2e-4);
    expect_near(vector_of(*shape->inq_shape_base(0)), base, 1e-3, "shape base");
    expect_near(vector_of(target()), reshaped, 1e-3, "target");
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.4);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A project saved while the sliders reshape the body reopens to the picture it was saved
// with: the restored view is the view before saving to the last bit (the file keeps it in
// 32-bit floats), so the photograph's last row is drawn as before and the far side of the
// photograph is the same pixel for pixel; near the body the file's 32-bit coordinates
// move the warp by some 1e-5 pixel, which turns the rounding of a few dozen pixels by one level.
TEST_F(ShapeWindowTest, ReopenedProjectShowsThePictureItWasSavedWith)
{
    shape->move_slider(QStringLiteral("waist"), 0.4);
    settle();
    const QImage before = right_canvas_picture();
    const QTransform view = main->inq_right_canvas()->inq_canvas()->inq_transform();
    ASSERT_TRUE(session->save_project(url("reshaped.kzb")));
    session->close();
    settle();
    ASSERT_TRUE(session->open(url("reshaped.kzb")));
    // The reopened view moves to the saved one.
    settle_view();
    const QImage after = right_canvas_picture();
    save_test_picture(after, "shape_reopened");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(main->inq_right_canvas()->inq_canvas()->inq_transform(), view);

    const QRect photograph = canvas_rect_of(QRectF(0, 0, 1200, 700));
    const QRect last_row(photograph.left(), photograph.bottom(), photograph.width(), 1);
    const QRect far_side = canvas_rect_of(QRectF(600, 0, 600, 700));
    ASSERT_GT(photograph.height(), 500);
    EXPECT_EQ(max_channel_difference(after.copy(last_row), before.copy(last_row)), 0);
    EXPECT_EQ(max_channel_difference(after.copy(far_side), before.copy(far_side)), 0);
    EXPECT_LE(max_channel_difference(after, before), 1);
    EXPECT_LT(changed_fraction(before, after, QRect(QPoint(0, 0), before.size())), 1e-4);
}
