// The curves the program fits to the photograph, in the real window with an empty data
// folder (no statistics: every curve set starts from the neutral prior): a figure is
// marked up by hand up to the curve stage, and the curves laid out there are measured
// against the figure's drawn edge; the football player of opencv-doc's messi5.jpg is
// fitted the same way and grabbed for a look.
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

// The distances, in pixels, from every knot of the person's valid curves to the drawn
// figure's edge across it, where the figure shows its edge there.
std::vector<double> distances_to_drawn_edge(const BodySculpting::BodyModel& person)
{
    std::vector<double> distances;
    for (const BodySculpting::BodyCurveSet* set : person.inq_curve_sets())
        for (const BodySculpting::BodyCurve* curve : set->inq_curves()) {
            if (!curve->is_valid())
                continue;
            for (int k = 0; k <= curve->inq_no_splines(); ++k) {
                const std::optional<VPoint2D> edge = figure_edge_across(*curve, k);
                if (!edge)
                    continue;
                const VPoint2D at = curve->inq_spline_position(k);
                distances.push_back(std::hypot(edge->x - at.x, edge->y - at.y));
            }
        }
    std::sort(distances.begin(), distances.end());
    return distances;
}

// The photograph with the person's valid curves drawn over it, kept for a look by eye.
void save_curves_picture(const QImage& photograph, const BodySculpting::BodyModel& person, const char* name)
{
    QImage picture = photograph.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(255, 220, 0), 1.5));
    for (const BodySculpting::BodyCurve* curve : person.collect_curves()) {
        if (!curve->is_valid())
            continue;
        const int n = curve->inq_no_splines();
        QPolygonF line;
        for (int i = 0; i <= 8 * n; ++i) {
            const VPoint2D p = curve->inq_spline_position(i / 8.0);
            line << QPointF(p.x, p.y);
        }
        painter.drawPolyline(line);
        for (int k = 0; k <= n; ++k) {
            const VPoint2D p = curve->inq_spline_position(k);
            painter.drawEllipse(QPointF(p.x, p.y), 2.0, 2.0);
        }
    }
    painter.end();
    save_test_picture(picture, name);
}

double quantile(const std::vector<double>& sorted, double q)
{
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// The x at which the curve first crosses the row y, if it does.
std::optional<double> crossing_at(const BodySculpting::BodyCurve& curve, double y)
{
    const int n = curve.inq_no_splines();
    VPoint2D previous = curve.inq_spline_position(0);
    for (int i = 1; i <= 32 * n; ++i) {
        const VPoint2D p = curve.inq_spline_position(i / 32.0);
        if ((previous.y - y) * (p.y - y) <= 0.0 && p.y != previous.y)
            return previous.x + (p.x - previous.x) * (y - previous.y) / (p.y - previous.y);
        previous = p;
    }
    return std::nullopt;
}

// The torso's sides of the football player in messi5.jpg, enlarged by the scale, against
// the shirt's sides marked by hand from the photograph's pixels, where its blue or red
// meets the background: within 3.5 pixels of the photograph on the right and 3 on the left.
void expect_torso_on_the_shirts_sides(const BodySculpting::BodyModel& person, double scale)
{
    // The shirt's sides on a row (the outline's left side starts below the first row: the
    // spine leans).
    struct Row {
        double y, left, right;
    };
    const Row shirt[] = {{150, std::nan(""), 278.5}, {160, 193.0, 282.5}, {170, 195.5, 284.5}, {180, 199.0, 287.5},
                         {190, 203.5, 293.5},        {200, 207.0, 295.5}, {210, 211.5, 298.5}};
    const BodySculpting::BodyCurveSet* torso = person.inq_curve(2u);
    ASSERT_EQ(torso->inq_no_curves(), 2);
    // The curve left of the spine (seen from the spine's top) lies on the picture's right.
    const BodySculpting::BodyCurve* right = torso->inq_curve(0u);
    const BodySculpting::BodyCurve* left = torso->inq_curve(1u);
    ASSERT_TRUE(right->is_left_of_bone() && !left->is_left_of_bone());
    for (const Row& row : shirt) {
        const double y = row.y * scale;
        const std::optional<double> right_x = crossing_at(*right, y);
        ASSERT_TRUE(right_x.has_value()) << y;
        std::printf("y %.0f: right side %.1f (shirt %.1f)", y, *right_x, row.right * scale);
        EXPECT_NEAR(*right_x, row.right * scale, 3.5 * scale) << y;
        if (!std::isnan(row.left)) {
            const std::optional<double> left_x = crossing_at(*left, y);
            ASSERT_TRUE(left_x.has_value()) << y;
            std::printf(", left side %.1f (shirt %.1f)", *left_x, row.left * scale);
            EXPECT_NEAR(*left_x, row.left * scale, 3.0 * scale) << y;
        }
        std::printf("\n");
    }
}

class CurveFitEndToEnd : public MarkupWindowFixture
{
protected:
    // Opens the photograph, marks the face by a click, chooses the gender by its button and places
    // the joints by clicks, then goes on to the curve stage, where the curves have been
    // laid out and fitted.
    void walk_to_curve_stage(const QImage& image, const QPointF& face, const std::map<int, QPointF>& joints,
                             const char* gender_button, const std::string& name)
    {
        const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(image.save(photo, "JPEG", 95));
        TorvaneSession* session = main->inq_session();
        ASSERT_TRUE(
            QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString())));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
        ASSERT_TRUE(settle());
        // The face finder looks at the click; where it finds no face the face is marked there.
        mark_face_at(window_point(face), (name + "_no_face_found").c_str());
        ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
        ASSERT_TRUE(wait_for_gender_panel_in_place(window));
        ASSERT_TRUE(settle());
        click_item(item(gender_button));
        ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
        close_message_box((name + "_fitting_message").c_str());
        auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
        ASSERT_NE(skeleton, nullptr);
        for (int turn = 0; skeleton->inq_placing() && turn < 30; ++turn) {
            ASSERT_TRUE(settle());
            const int joint = skeleton->inq_current_joint();
            ASSERT_EQ(joints.count(joint), 1u) << joint;
            click_at(window_point(joints.at(joint)));
        }
        ASSERT_FALSE(skeleton->inq_placing());
        ASSERT_TRUE(settle());
        click_item(item("markup_next_button"));
        ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
        ASSERT_TRUE(settle());
        if (item("help_panel")->isVisible())
            click_item(item("help_panel_close"));
        ASSERT_TRUE(settle());
    }

    BodySculpting::BodyModel* person() const { return main->inq_session()->inq_project()->inq_body_model(0); }

    // The football player (opencv-doc's messi5.jpg at its own size) marked up by hand up to
    // the curve stage; false with a reason when the photograph is not at hand.
    bool walk_football_player_to_curve_stage(std::string& reason)
    {
        const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (path.isEmpty())
            return false;
        photograph = ZQImageFuncs::converted(QImage(path), QImage::Format_RGB32);
        std::map<int, QPointF> joints;
        for (int j = 3; j < 16; ++j)
            if (j != 9)
                joints[j] = QPointF(football_player_joints[j][0], football_player_joints[j][1]);
        joints[16] = QPointF(248, 190);
        walk_to_curve_stage(photograph, QPointF(football_player_joints[0][0], football_player_joints[0][1]), joints,
                            "ButtonMale", "curvefit_messi");
        return true;
    }

    // The set's outline stage, shown as the user steps to it, grabbed for a look.
    void show_set(int set, const char* name)
    {
        auto* stage = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
        ASSERT_NE(stage, nullptr);
        stage->setCurrentCurveSet(set);
        grab_stage(name);
    }

    QImage photograph;
};

// The turn, in degrees, of the path a -> b -> c at b.
double turn_at(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    const double in = std::atan2(b.y - a.y, b.x - a.x), out = std::atan2(c.y - b.y, c.x - b.x);
    double turn = std::abs(out - in) * 180.0 / std::numbers::pi;
    return turn > 180.0 ? 360.0 - turn : turn;
}

} // namespace

// The drawn figure (a dress flaring from the waist over the hips, arms and legs of skin
// on a wall): the fitted curves lie on its edge, a median under a pixel and nine in
// ten knots within 4 pixels (the farthest where the torso's outline kinks at the waist,
// which the search prior's shift, taper and bow of each curve round off); laid out from the neutral prior without the fit they lie
// far off (a median over 8 pixels), so the fit, not the layout, puts them there.
TEST_F(CurveFitEndToEnd, FittedCurvesLieOnTheDrawnFiguresEdge)
{
    ASSERT_NO_FATAL_FAILURE(walk_to_curve_stage(drawn_figure(), face_centre, figure_joints, "ButtonFemale", "curvefit"));
    grab_stage("curvefit_fitted");
    save_curves_picture(drawn_figure(), *person(), "curvefit_fitted_curves");
    const std::vector<double> fitted = distances_to_drawn_edge(*person());
    ASSERT_GT(fitted.size(), 80u);
    const double median = quantile(fitted, 0.5), p90 = quantile(fitted, 0.9);
    EXPECT_LT(median, 1.0);
    EXPECT_LT(p90, 4.0);

    std::unique_ptr<BodySculpting::BodyModel> laid_out = person()->clone();
    laid_out->rebuild_curve_sets(nullptr);
    laid_out->set_curve_statistics(nullptr);
    laid_out->update_curves(false);
    const std::vector<double> unfitted = distances_to_drawn_edge(*laid_out);
    ASSERT_GT(unfitted.size(), 80u);
    EXPECT_GT(quantile(unfitted, 0.5), 8.0);
    std::printf("fitted curves: median %.2f px, 90 %% %.2f px over %zu knots; laid out: median %.2f px\n", median,
                p90, fitted.size(), quantile(unfitted, 0.5));
}

// The football player (opencv-doc's messi5.jpg, enlarged twice) marked up by hand: the
// curves are fitted where the photograph shows the body's edge (a crowd behind him, the
// jersey's stripes and the arms' skin), so the fit moves most of them off their layout at
// one unit distance, every knot stays inside the photograph, and the stage is grabbed for
// a look.
TEST_F(CurveFitEndToEnd, FootballPlayersCurvesAreFitted)
{
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const QImage original(path);
    ASSERT_FALSE(original.isNull());
    const double scale = 2.0;
    const QImage player =
        ZQImageFuncs::converted(scaled_smoothly(original, original.size() * scale), QImage::Format_RGB32);
    const auto at = [scale](double x, double y) { return QPointF(x * scale, y * scale); };
    const std::map<int, QPointF> joints = {{6, at(172, 122)}, {7, at(125, 110)}, {8, at(80, 96)},
                                           {3, at(290, 128)}, {4, at(318, 152)}, {5, at(355, 162)},
                                           {16, at(248, 190)}, {13, at(238, 232)}, {14, at(232, 278)},
                                           {15, at(262, 318)}, {10, at(292, 228)}, {11, at(355, 248)},
                                           {12, at(420, 268)}};
    ASSERT_NO_FATAL_FAILURE(walk_to_curve_stage(player, at(235, 95), joints, "ButtonMale", "curvefit_player"));
    grab_stage("curvefit_player_fitted");
    save_curves_picture(player, *person(), "curvefit_player_fitted_curves");
    // The torso's sides lie on the shirt's: its right side's top once followed a stripe
    // from the badge down, 11 pixels inside the shirt under the sleeve.
    expect_torso_on_the_shirts_sides(*person(), scale);

    std::unique_ptr<BodySculpting::BodyModel> laid_out = person()->clone();
    laid_out->rebuild_curve_sets(nullptr);
    laid_out->set_curve_statistics(nullptr);
    laid_out->update_curves(false);
    int knots = 0, moved = 0;
    const std::vector<BodySculpting::BodyCurve*> fitted_curves = person()->collect_curves();
    const std::vector<BodySculpting::BodyCurve*> laid_curves = laid_out->collect_curves();
    ASSERT_EQ(fitted_curves.size(), laid_curves.size());
    for (std::size_t c = 0; c < fitted_curves.size(); ++c) {
        if (!fitted_curves[c]->is_valid())
            continue;
        for (int k = 0; k <= fitted_curves[c]->inq_no_splines(); ++k, ++knots) {
            const VPoint2D p = fitted_curves[c]->inq_spline_position(k);
            const VPoint2D q = laid_curves[c]->inq_spline_position(k);
            EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < player.width() && p.y < player.height()) << c << " " << k;
            moved += std::hypot(p.x - q.x, p.y - q.y) > 3.0 ? 1 : 0;
        }
    }
    EXPECT_GT(knots, 100);
    EXPECT_GT(moved, knots / 2);
}

// The football player at the photograph's own size: each side of an arm or a leg runs on
// across its middle joint, the upper bone's curve ending where the lower bone's curve
// starts. Fitted apart, the two curves of the bent right knee's inner side ended at
// different distances from it (the thigh's 24 pixels out, the calf's 11), and the outline
// turned back on itself there by 120 degrees, a spike. The right leg's stage is grabbed
// for a look.
TEST_F(CurveFitEndToEnd, FootballPlayersLimbOutlinesRunOnAcrossTheirMiddleJoints)
{
    std::string reason;
    bool walked = false;
    ASSERT_NO_FATAL_FAILURE(walked = walk_football_player_to_curve_stage(reason));
    if (!walked)
        GTEST_SKIP() << reason;
    ASSERT_NO_FATAL_FAILURE(show_set(3, "curvefit_messi_right_leg"));
    save_curves_picture(photograph, *person(), "curvefit_messi_curves");
    struct Join {
        int set;
        const char* limb;
    };
    const Join joins[] = {{0, "right arm"}, {1, "left arm"}, {3, "right leg"}, {4, "left leg"}};
    for (const Join& join : joins) {
        const BodySculpting::BodyCurveSet* set = person()->inq_curve(static_cast<unsigned>(join.set));
        ASSERT_EQ(set->inq_no_curves(), 4) << join.limb;
        for (const int side : {0, 1}) {
            const BodySculpting::BodyCurve* lower = set->inq_curve(static_cast<unsigned>(side));
            const BodySculpting::BodyCurve* upper = set->inq_curve(static_cast<unsigned>(side + 2));
            ASSERT_TRUE(lower->is_valid() && upper->is_valid()) << join.limb << " " << side;
            // Two knots either side of the join, and the turns at the curves' ends.
            const int n = upper->inq_no_splines();
            const VPoint2D a = upper->inq_spline_position(n - 1), b = upper->inq_spline_position(n);
            const VPoint2D c = lower->inq_spline_position(0), d = lower->inq_spline_position(1);
            const double turn = std::max(turn_at(a, b, c), turn_at(b, c, d));
            std::printf("%s, side %d: turn %.0f degrees across the joint\n", join.limb, side, turn);
            EXPECT_LT(turn, 60.0) << join.limb << ", side " << side;
        }
    }
}

// The football player at the photograph's own size: the torso's outline lies on the sides
// of his loose striped shirt, which lie 0.6 to 0.75 unit distances from the spine, farther
// than a figure's. Searched from 0.55 units only, the outline followed the stripes inside
// the shirt: its left side ended 8 pixels inside. On the right, the raised arm's sleeve, of
// the shirt's own blue, meets the side's top: there the outline followed a stripe from the
// badge down and started 6 pixels inside the shirt, until the armpit held it out. The
// shirt's sides were marked by hand from the photograph's pixels, where its blue or red
// meets the background. The torso's stage is grabbed for a look.
TEST_F(CurveFitEndToEnd, FootballPlayersTorsoOutlineLiesOnTheShirtsSides)
{
    std::string reason;
    bool walked = false;
    ASSERT_NO_FATAL_FAILURE(walked = walk_football_player_to_curve_stage(reason));
    if (!walked)
        GTEST_SKIP() << reason;
    ASSERT_NO_FATAL_FAILURE(show_set(2, "curvefit_messi_torso"));
    expect_torso_on_the_shirts_sides(*person(), 1.0);
}
