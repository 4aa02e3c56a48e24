// Which body parts a shape slider reshapes, on a person whose outline lies on the body
// painted in the photograph, the arms hanging close beside the torso: a torso slider widens
// its stretch of the torso outline by its own amount and leaves the arms' shape alone (they
// may swing with the body edge, never bend); a limb slider leaves the torso outline alone.
// The geometry is measured on the outline's own points (distances from the bone line and
// between points), not in the sliders' vector space; the real window shows the torso edge
// moved where the slider says.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyCurve;
using BodySculpting::BodyModel;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// The person: joints in the skeleton's order. The spine runs straight down from the chest
// (200, 160) to the pelvis (200, 360); the arms hang close beside the torso.
const double joints_xy[16][2] = {{200, 60},  {200, 110}, {200, 160}, {255, 165}, {272, 265}, {280, 360},
                                 {145, 165}, {128, 265}, {120, 360}, {200, 360}, {230, 365}, {235, 500},
                                 {240, 640}, {170, 365}, {165, 500}, {160, 640}};
const VPoint2D chest(200, 160);
const VPoint2D pelvis(200, 360);
// Distances of the outline from the bones, in image pixels.
constexpr double torso_half_width = 48.0;
constexpr double arm_half_width = 13.0;
constexpr double leg_half_width = 20.0;
constexpr int photo_width = 420;
constexpr int photo_height = 700;
const QColor wall(120, 130, 150);
const QColor dress(150, 40, 70);
const QColor skin(226, 178, 146);

VPoint2D joint(int j) { return VPoint2D(joints_xy[j][0], joints_xy[j][1]); }

// The photograph: the torso a dress-coloured band along the spine where its outline runs,
// the arms and legs skin-coloured strokes along their bones, the arms in front.
QImage person_photograph()
{
    QImage image(photo_width, photo_height, QImage::Format_RGB32);
    image.fill(wall);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto stroke = [&p](std::initializer_list<int> js, double width) {
        p.setPen(QPen(skin, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF line;
        for (int j : js)
            line << QPointF(joint(j).x, joint(j).y);
        p.drawPolyline(line);
    };
    stroke({10, 11, 12}, 2 * leg_half_width);
    stroke({13, 14, 15}, 2 * leg_half_width);
    p.fillRect(QRectF(chest.x - torso_half_width, chest.y, 2 * torso_half_width, 250), dress);
    stroke({3, 4, 5}, 2 * arm_half_width);
    stroke({6, 7, 8}, 2 * arm_half_width);
    p.setPen(Qt::NoPen);
    p.setBrush(skin);
    p.drawEllipse(QPointF(200, 85), 28, 36);
    return image;
}

// Distance of a point from the line through a and b.
double distance_from_line(const VPoint2D& p, const VPoint2D& a, const VPoint2D& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy);
}

std::vector<VPoint2D> knots_of(const BodyCurve& c)
{
    std::vector<VPoint2D> knots;
    for (int j = 0; j <= c.inq_no_splines(); ++j)
        knots.push_back(c.inq_spline_position(j));
    return knots;
}

// Every knot of the curves on bones whose names contain the part ("arm", "leg", "spine"),
// curve after curve, both sides.
std::vector<VPoint2D> part_knots(const BodyModel& model, const std::string& part, const std::string& side = "")
{
    std::vector<VPoint2D> all;
    for (const BodyCurve* c : model.collect_curves()) {
        const std::string bone = c->inq_bone() != nullptr ? c->inq_bone()->inq_name().to_std_string() : "";
        if (bone.find(part) == std::string::npos || bone.rfind(side, 0) != 0)
            continue;
        const std::vector<VPoint2D> k = knots_of(*c);
        all.insert(all.end(), k.begin(), k.end());
    }
    return all;
}

// The largest change of any distance between two knots of the list (the same knots before
// and after): zero for a part moved as a whole, large for one bent or stretched.
double largest_shape_change(const std::vector<VPoint2D>& before, const std::vector<VPoint2D>& after)
{
    double worst = before.size() == after.size() ? 0.0 : 1e9;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        for (std::size_t j = i + 1; j < before.size() && j < after.size(); ++j) {
            const double b = std::hypot(before[i].x - before[j].x, before[i].y - before[j].y);
            const double a = std::hypot(after[i].x - after[j].x, after[i].y - after[j].y);
            worst = std::max(worst, std::abs(a - b));
        }
    return worst;
}

double largest_move(const std::vector<VPoint2D>& before, const std::vector<VPoint2D>& after)
{
    double worst = before.size() == after.size() ? 0.0 : 1e9;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        worst = std::max(worst, std::hypot(after[i].x - before[i].x, after[i].y - before[i].y));
    return worst;
}

// Puts the person into the open project as its only person: the five standard curve sets
// with every knot at the painted body's edge.
void add_person(BodySculpting::BodyModelProject& project)
{
    OrvixVisionLib::VPoint2DVec points;
    for (int j = 0; j < 16; ++j)
        points.append_point(joint(j));
    BodyModel model(BodySculpting::Skeleton::build_from_points(points), &project);
    model.rebuild_curve_sets(nullptr);
    model.set_curve_statistics(nullptr);
    model.update_curves(false);
    const BodySculpting::BodyModelVectoriser vectoriser;
    OrvixVisionLib::VArray v = vectoriser.inq_vector(model);
    const std::vector<BodySculpting::BodyCurveSet*> sets = model.inq_curve_sets();
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::vector<BodyCurve*> curves = sets[s]->inq_curves();
        for (std::size_t c = 0; c < curves.size(); ++c) {
            const std::string bone = curves[c]->inq_bone()->inq_name().to_std_string();
            const double px = bone == "spine" ? torso_half_width
                              : bone.find("arm") != std::string::npos ? arm_half_width
                                                                      : leg_half_width;
            const int row = vectoriser.inq_position_in_vector(model, static_cast<int>(s), static_cast<int>(c));
            for (int j = 0; j <= curves[c]->inq_no_splines(); ++j)
                v(row + j) = px / curves[c]->inq_unit_distance_from_bone();
        }
    }
    vectoriser.apply_vector(model, v);
    for (BodyCurve* c : model.collect_curves())
        c->reset_visibility();
    model.reset_curve_priority_list();
    project.replace_body_models(model);
    project.reset_target_body_models(true);
}

// A document with that person, the shape mode current.
class ShapeSliderRegions : public SessionFixture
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

    // The original reshaped by one slider at that value.
    BodyModel reshaped_by(const char* slider, double value) const
    {
        std::vector<double> values(shape_slider_definitions().size(), 0.0);
        const int i = find_shape_slider(slider);
        EXPECT_GE(i, 0) << slider;
        if (i >= 0)
            values[static_cast<std::size_t>(i)] = value;
        BodyModel reshaped(original());
        apply_shape_sliders(original(), reshaped, values);
        return reshaped;
    }

    TorvaneModeEditShape* shape = nullptr;
};

// Where each torso slider widens the torso: centre and half width along the spine (0 at the
// chest, 1 at the pelvis) and the widening at the centre for the value 1.
struct TorsoSlider
{
    const char* name;
    double centre, half_width, factor;
};
const TorsoSlider torso_sliders[] = {
    {"bust", 0.2, 0.3, 0.25},  {"waist", 0.6, 0.3, 0.3},         {"hips", 1.0, 0.3, 0.3},
    {"belly", 0.6, 0.3, 0.3}, {"love handles", 0.9, 0.2, 0.3},
};

} // namespace

// The person as set up: every outline knot on the painted body's edge.
TEST_F(ShapeSliderRegions, OutlineLiesOnThePaintedBody)
{
    for (const BodyCurve* c : original().collect_curves()) {
        const BodySculpting::SkeletonEdge* bone = c->inq_bone();
        const std::string name = bone->inq_name().to_std_string();
        const double expected = name == "spine" ? torso_half_width
                                : name.find("arm") != std::string::npos ? arm_half_width
                                                                        : leg_half_width;
        for (const VPoint2D& k : knots_of(*c))
            EXPECT_NEAR(distance_from_line(k, bone->inq_vertex1_position(), bone->inq_vertex2_position()), expected,
                        0.5)
                << name;
    }
}

// Each torso slider at +1 and -0.6: the torso outline's knots move away from (towards) the
// spine by 1 + factor x tent weight x value where the weight is large and stay where it is
// 0; both arms keep their shape (knot-to-knot distances within 0.6 pixel over an arm 200
// pixels long) and the legs' lower halves stay put.
TEST_F(ShapeSliderRegions, TorsoSlidersWidenTheTorsoAndLeaveTheArmsShape)
{
    const std::vector<VPoint2D> torso_before = part_knots(original(), "spine");
    for (const TorsoSlider& t : torso_sliders)
        for (const double value : {1.0, -0.6}) {
            SCOPED_TRACE(std::string(t.name) + " " + std::to_string(value));
            const BodyModel after = reshaped_by(t.name, value);
            const std::vector<VPoint2D> torso_after = part_knots(after, "spine");
            ASSERT_EQ(torso_after.size(), torso_before.size());
            int widened = 0;
            for (std::size_t k = 0; k < torso_before.size(); ++k) {
                const double d0 = distance_from_line(torso_before[k], chest, pelvis);
                const double d1 = distance_from_line(torso_after[k], chest, pelvis);
                const double s = (torso_before[k].y - chest.y) / (pelvis.y - chest.y);
                const double w = std::max(0.0, 1.0 - std::abs(s - t.centre) / t.half_width);
                if (w >= 0.5) {
                    EXPECT_NEAR(d1 / d0, 1.0 + t.factor * w * value, 0.03) << "knot at s = " << s;
                    ++widened;
                } else if (w == 0.0 && std::abs(s - t.centre) > t.half_width + 0.1) {
                    EXPECT_NEAR(d1, d0, 1.0) << "knot at s = " << s;
                }
            }
            EXPECT_GE(widened, 4);
            for (const char* side : {"left", "right"}) {
                SCOPED_TRACE(side);
                EXPECT_LT(largest_shape_change(part_knots(original(), "arm", side), part_knots(after, "arm", side)),
                          0.6);
            }
            EXPECT_LT(largest_move(part_knots(original(), "lower_leg"), part_knots(after, "lower_leg")), 1.0);
        }
}

// Each limb slider widens its own limbs and leaves the torso outline where it was (within
// half a pixel); the other limbs keep their shape.
TEST_F(ShapeSliderRegions, LimbSlidersLeaveTheTorsoAlone)
{
    const struct
    {
        const char* slider;
        const char* own;   // bone names of its limbs contain this
        const char* other; // and those of the limbs it leaves
    } rows[] = {{"upper arms", "upper_arm", "leg"},
                {"lower arms", "lower_arm", "leg"},
                {"arms", "arm", "leg"},
                {"thighs", "upper_leg", "arm"},
                {"calves", "lower_leg", "arm"},
                {"legs", "leg", "arm"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slider);
        const BodyModel after = reshaped_by(row.slider, 1.0);
        EXPECT_LT(largest_move(part_knots(original(), "spine"), part_knots(after, "spine")), 0.5);
        EXPECT_GT(largest_move(part_knots(original(), row.own), part_knots(after, row.own)), 3.0);
        for (const char* side : {"left", "right"})
            EXPECT_LT(largest_shape_change(part_knots(original(), row.other, side), part_knots(after, row.other, side)),
                      0.6)
                << side;
    }
}

// ---- the real window -------------------------------------------------------------------------

namespace {

class ShapeSliderRegionsWindow : public ShapeSliderRegions
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ShapeSliderRegions::SetUp();
        main->inq_view_manager()->show_picture();
        settle();
    }
    void TearDown() override { engine.reset(); }

    void settle() { wait_for_window_at_rest(window, main.get()); }

    // The image x of the ends of the run of that colour through the image point.
    std::pair<double, double> run_through(const QImage& picture, const VPoint2D& inside, const QColor& colour) const
    {
        return right_canvas_colour_run(picture, *main, QPointF(inside.x, inside.y), colour);
    }

    void drag_slider(const char* object_name, double fraction)
    {
        QQuickItem* slider = find_window_item(window, QLatin1String(object_name));
        ASSERT_NE(slider, nullptr) << object_name;
        ASSERT_TRUE(slider->isVisible());
        const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
        QTest::mouseMove(window, middle.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (middle + QPointF(fraction * slider->width() * step / 4, 0)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                            (middle + QPointF(fraction * slider->width(), 0)).toPoint());
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// The waist slider dragged in the window: at the waist the dress reaches out on both sides
// by the slider's widening (48 pixels x 0.3 x value), and the arms beside it are as wide
// as before all along.
TEST_F(ShapeSliderRegionsWindow, WaistSliderMovesTheTorsoEdgeInThePicture)
{
    const QImage before = right_canvas_picture(window);
    save_test_picture(before, "regions_before");
    // A widening short of a fold: a told fold is ringed on the canvas, over the edges measured.
    drag_slider("shape_slider_waist", 0.2);
    settle();
    const double value = shape->inq_slider_value(QStringLiteral("waist"));
    ASSERT_GT(value, 0.3);
    const QImage after = right_canvas_picture(window);
    save_test_picture(after, "regions_after");
    save_test_picture(grab_window_picture(window), "regions_window");

    const double scale = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
    ASSERT_GT(scale, 0.5);
    const double tolerance = 1.0 + 1.5 / scale;
    const VPoint2D waist(chest.x, chest.y + 0.6 * (pelvis.y - chest.y));
    const auto [l0, r0] = run_through(before, waist, dress);
    const auto [l1, r1] = run_through(after, waist, dress);
    EXPECT_NEAR(r0 - waist.x, torso_half_width, tolerance);
    EXPECT_NEAR(waist.x - l0, torso_half_width, tolerance);
    const double widening = torso_half_width * 0.3 * value;
    EXPECT_NEAR(r1 - r0, widening, tolerance);
    EXPECT_NEAR(l0 - l1, widening, tolerance);

    // The arms, across their rows from the armpit to the wrist.
    for (const int elbow : {4, 7})
        for (double y = 210; y <= 340; y += 26) {
            SCOPED_TRACE(std::to_string(elbow) + " at " + std::to_string(y));
            const VPoint2D a = joint(elbow == 4 ? 3 : 6), b = joint(elbow), c = joint(elbow + 1);
            const VPoint2D& from = y < b.y ? a : b;
            const VPoint2D& to = y < b.y ? b : c;
            const VPoint2D on_bone(from.x + (to.x - from.x) * (y - from.y) / (to.y - from.y), y);
            const auto [al0, ar0] = run_through(before, on_bone, skin);
            // The arm may have swung outwards: its row through the same height, from the
            // reshaped picture's skin nearest the old bone point.
            VPoint2D found = on_bone;
            for (int dx = 0; dx <= 20 && run_through(after, found, skin).first == found.x; ++dx)
                found = VPoint2D(on_bone.x + (elbow == 4 ? dx : -dx), y);
            const auto [al1, ar1] = run_through(after, found, skin);
            EXPECT_NEAR(ar1 - al1, ar0 - al0, tolerance);
        }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
