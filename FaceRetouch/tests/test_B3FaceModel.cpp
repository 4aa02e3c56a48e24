// The face model: completion of a partial markup by the face kind's sample shapes (against
// the exact shape the markup was made from and against Eigen's pseudo-inverse), reuse of
// the fit, the outline drag, the mouth state and scale unit, the landmarks, the point
// tables with their fills, gap flags and side selector, and the per-point frames.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"

namespace {

// Drives the face model through whole sequences and checks what it reports: a face kind is built,
// handed to the model, points are placed and marked set or unset, then regularise_markup,
// apply_landmarks or update_mouth_state runs before positions, tables and flags are read back.
// Installed takes the full route, with sample matrix and shape vectors, while kind_with_points and
// kind_of_all_but build bare markup for the mouth and table tests. The outline drag and hair
// switches are set without a model, so the tests that change them put them back. Automatic mouth
// detection is turned off before each direct regularise_markup call.
std::string name_of(int number) { return "##00" + std::to_string(number); }

// A face model installed from the exact fixture face.
struct Installed
{
    // The kind goes through take_model_tables before set_markup, so the shape tables are in place
    // when the points arrive.
    Installed(int samples = 64)
    {
        m = FaceModelFixture::exact_face(samples);
        data = FaceModelFixture::read_model(m);
        model.take_model_tables(*data);
        model.set_markup(*data);
    }
    // The mean shape moved by a similarity: scale s, angle a, then translation (tx, ty).
    ZVector moved_mean(double s, double a, double tx, double ty) const
    {
        // Shapes are interleaved x, y vectors, so point i sits at entries 2i and 2i + 1 and the
        // count is twice the number of points.
        const ZVector& mean = data->further_vectors[4];
        ZVector out(mean.inq_count());
        for (int i = 0; i < mean.inq_count() / 2; ++i) {
            const double x = mean[2 * i];
            const double y = mean[2 * i + 1];
            // With s = 1, a = 90 degrees and no translation, the point (1, 0) lands on (0, 1): a
            // positive angle turns x towards y.
            out[2 * i] = s * (std::cos(a) * x - std::sin(a) * y) + tx;
            out[2 * i + 1] = s * (std::sin(a) * x + std::cos(a) * y) + ty;
        }
        return out;
    }
    // Writes one set state per point index straight into the markup. Nothing is refitted here, so
    // a test must call regularise_markup afterwards to see the effect.
    void set_states(const std::function<int(int)>& state)
    {
        ZIntVector states(model.inq_point_count());
        for (int i = 0; i < states.inq_count(); ++i)
            states[i] = state(i);
        model.inq_markup()->set_are_set(states);
    }

    ZbTestWriter::Model m;
    // Declared before the model, so it is destroyed after it and outlives anything the model may
    // still refer to.
    std::unique_ptr<ZbData> data;
    B3FaceModel model;
};

// A face kind of the given markup points only, for queries and tables.
std::unique_ptr<ZbData> kind_with_points(const std::vector<std::pair<int, ZDoublePoint>>& points, int side = 0)
{
    auto z = std::make_unique<ZbData>();
    z->markup = std::make_unique<MarkupData>();
    for (const auto& [number, p] : points)
        z->markup->add_point(MarkupPoint(ZString(name_of(number).c_str()), p));
    z->mesh = std::make_unique<MeshData>();
    z->side_selector = side;
    return z;
}

// Builds the kind from the fixture's complete name list without the given numbers. The name at
// place k gets the position (k, 2k), so the third name lies at (2, 4) and no two points coincide;
// a test can therefore tell from a position alone which point it came from.
std::unique_ptr<ZbData> kind_of_all_but(std::initializer_list<int> missing, int side = 0)
{
    std::vector<std::pair<int, ZDoublePoint>> points;
    int k = 0;
    for (const std::string& n : ZbTestWriter::face_point_names()) {
        // Drops the four characters "##00", so "##00345" gives 345.
        const int number = std::stoi(n.substr(4));
        if (std::find(missing.begin(), missing.end(), number) == missing.end())
            points.push_back({number, ZDoublePoint(k, 2 * k)});
        // Counts the left-out names as well, so removing one point does not shift the positions of
        // those after it.
        ++k;
    }
    return kind_with_points(points, side);
}

} // namespace

// The positions are random and resemble no face, so they could not survive being replaced by a fit
// to the samples. The exact comparison shows that set points are passed through rather than
// rounded by a fit and its inverse.
TEST(B3FaceModel, AllPointsSetKeepTheirPositions)
{
    Installed f;
    // The fixed seed gives the same positions on every run with the same library.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(-300.0, 900.0);
    ZVector positions(2 * f.model.inq_point_count());
    for (int i = 0; i < positions.inq_count(); ++i)
        positions[i] = u(random);
    f.model.inq_markup()->set_points(positions);
    f.set_states([](int) { return 1; });
    f.model.set_auto_mouth_detection(false);
    f.model.regularise_markup(1000, 800);
    const ZVector after = f.model.inq_markup_positions();
    for (int i = 0; i < positions.inq_count(); ++i)
        ASSERT_EQ(after[i], positions[i]) << i;
    EXPECT_TRUE(f.model.is_shape_changed());
}

// A similarity moves the mean shape without changing its form, so the set half is enough to
// determine the other half. With scale 1.7 and angle 0.4, the fit has to recover the pose as well
// as the shape.
TEST(B3FaceModel, UnsetHalfComesBackFromTheSimilarityMovedMeanShape)
{
    Installed f;
    f.model.set_auto_mouth_detection(false);
    const ZVector truth = f.moved_mean(1.7, 0.4, 312.5, -40.25);
    ZVector start(truth);
    // Odd points are thrown to (0, 9999), far from the truth, so they can only come back through
    // the even points that stay set.
    for (int i = 1; i < start.inq_count() / 2; i += 2) {
        start[2 * i] = 0.0;   // unset points start anywhere
        start[2 * i + 1] = 9999.0;
    }
    f.model.inq_markup()->set_points(start);
    f.set_states([](int i) { return i % 2 == 0 ? 1 : 0; });
    f.model.regularise_markup(1000, 800);
    const ZVector after = f.model.inq_markup_positions();
    for (int i = 0; i < truth.inq_count(); ++i)
        EXPECT_NEAR(after[i], truth[i], 1e-6) << "coordinate " << i;
}

// Rebuilds the matrix of the fit independently and compares the model's inverse with Eigen's. The
// result has one row per sample and one column per coordinate that took part, in rising point
// order.
TEST(B3FaceModel, FitInverseIsEigensPseudoInverseOfTheSetRows)
{
    Installed f;
    f.model.set_auto_mouth_detection(false);
    f.model.inq_markup()->set_points(f.moved_mean(0.9, -0.2, 100, 50));
    // Leaves out every third point starting at 1: points 0, 2, 3 and 5 are set, 1 and 4 are not.
    auto state = [](int i) { return i % 3 != 1 ? 1 : 0; };
    f.set_states(state);
    f.model.regularise_markup(1000, 800);

    const ZMatrix& s = f.data->sample_matrix;
    std::vector<int> rows;
    // A point takes part only if it is set and its exclusion flag is zero. It then brings both its
    // rows: points 0, 2 and 3, if none is excluded, give rows 0, 1, 4, 5, 6 and 7.
    for (int i = 0; i < f.model.inq_point_count(); ++i)
        if (state(i) != 0 && f.data->fit_exclusion_flags[i] == 0) {
            rows.push_back(2 * i);
            rows.push_back(2 * i + 1);
        }
    Eigen::MatrixXd a(int(rows.size()), s.inq_columns());
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < s.inq_columns(); ++c)
            a(int(r), c) = s(rows[r], c);
    // This decomposition also yields the pseudo-inverse when the rows are rank deficient, so the
    // reference holds whatever the rank of the chosen samples.
    const Eigen::MatrixXd want = a.completeOrthogonalDecomposition().pseudoInverse();
    const ZMatrix& got = f.model.inq_fit_inverse();
    ASSERT_EQ(got.inq_rows(), want.rows());
    ASSERT_EQ(got.inq_columns(), want.cols());
    // The tolerance follows the largest entry, because the size of an inverse depends on the units
    // of the samples.
    const double scale = want.cwiseAbs().maxCoeff();
    for (int r = 0; r < want.rows(); ++r)
        for (int c = 0; c < want.cols(); ++c)
            ASSERT_NEAR(got(r, c), want(r, c), 1e-9 * scale) << r << ", " << c;
}

// The inverse depends on which rows of the sample matrix take part, not on where the points lie.
// Moving a set point must therefore keep it, and changing the set of points must rebuild it; the
// build counter makes the difference visible.
TEST(B3FaceModel, UnchangedSetStatesReuseTheInverse)
{
    Installed f;
    f.model.set_auto_mouth_detection(false);
    f.model.inq_markup()->set_points(f.moved_mean(1.0, 0.0, 10, 10));
    f.set_states([](int i) { return i % 2 == 0 ? 1 : 0; });
    f.model.regularise_markup(1000, 800);
    EXPECT_EQ(f.model.inq_fit_inverse_builds(), 1);
    // A set point moved: the same points take part, only the similarity changes.
    MarkupPoint* p = f.model.inq_markup()->find_point(ZString("##00345"));
    ASSERT_NE(p, nullptr);
    p->set_position(p->inq_position() + ZDoublePoint(3, -2));
    f.model.regularise_markup(1000, 800);
    // Still the first build: the move altered positions but no set state.
    EXPECT_EQ(f.model.inq_fit_inverse_builds(), 1);
    // Another point set: a new inverse.
    f.model.inq_markup()->find_point(ZString("##00344"))->set_set_state(1);
    f.model.regularise_markup(1000, 800);
    EXPECT_EQ(f.model.inq_fit_inverse_builds(), 2);
}

// A similarity has four unknowns: scale, angle and two shifts. One point gives only two equations,
// so with none or one set there is no pose to fit and the markup must come through bit for bit.
TEST(B3FaceModel, FewerThanTwoSetPointsLeaveThePositionsAlone)
{
    for (int set_count : {0, 1}) {
        SCOPED_TRACE(set_count);
        Installed f;
        f.model.set_auto_mouth_detection(false);
        const ZVector before = f.model.inq_markup_positions();
        // For a count of 0 no point is set; for 1 only point 0 is.
        f.set_states([&](int i) { return i < set_count ? 1 : 0; });
        f.model.regularise_markup(1000, 800);
        const ZVector after = f.model.inq_markup_positions();
        for (int i = 0; i < before.inq_count(); ++i)
            ASSERT_EQ(after[i], before[i]);
    }
}

TEST(B3FaceModel, DraggedOutlinePointSlidesAlongItsRayOnly)
{
    Installed f;
    f.model.set_auto_mouth_detection(false);
    f.model.inq_markup()->set_points(f.moved_mean(2.0, 0.1, 300, 200));
    f.set_states([](int) { return 1; });
    // This first pass runs with the drag switch off and leaves the positions that the second pass
    // takes as the points' previous places.
    f.model.regularise_markup(1000, 800);
    set_constrain_outline_drag(true);

    MarkupData& markup = *f.model.inq_markup();
    const ZDoublePoint before = markup.find_point(ZString("##00496"))->inq_position();
    const ZDoublePoint free_before = markup.find_point(ZString("##00398"))->inq_position();
    markup.find_point(ZString("##00496"))->set_position(before + ZDoublePoint(40, 25));
    markup.find_point(ZString("##00398"))->set_position(free_before + ZDoublePoint(7, 9));
    // Taken after both moves and before the second pass, since the ray starts at the centroid of
    // the new positions, not of the old ones.
    const ZDoublePoint centroid = markup.inq_centroid();
    f.model.regularise_markup(1000, 800);
    // Turned off before the checks, so that later tests drag freely.
    set_constrain_outline_drag(false);

    const ZDoublePoint dragged = markup.find_point(ZString("##00496"))->inq_position();
    const ZDoublePoint d = (before - centroid).normalized();
    const ZDoublePoint moved = before + ZDoublePoint(40, 25) - centroid;
    // The length of the new offset's projection on the ray. With the centroid at (0, 0), the old
    // place at (10, 0) and the new one at (14, 3), d is (1, 0), along is 14 and the point ends at
    // (14, 0). The absolute value keeps it on the old place's side of the centroid even when it is
    // dragged past it.
    const double along = std::fabs(d.x * moved.x + d.y * moved.y);
    EXPECT_NEAR(dragged.x, centroid.x + along * d.x, 1e-9);
    EXPECT_NEAR(dragged.y, centroid.y + along * d.y, 1e-9);
    // On the ray: no sideways component.
    const ZDoublePoint r = dragged - centroid;
    EXPECT_NEAR(r.x * d.y - r.y * d.x, 0.0, 1e-9);
    // A point outside the list moves freely.
    EXPECT_EQ(markup.find_point(ZString("##00398"))->inq_position(), free_before + ZDoublePoint(7, 9));
}

TEST(B3FaceModel, DraggedOutlinePointFromTheCentroidIsAMathsError)
{
    // The dragged point's previous place is exactly the centroid of the new positions:
    // its ray has no direction.
    Installed f;
    f.model.set_auto_mouth_detection(false);
    MarkupData& markup = *f.model.inq_markup();
    const int p = f.model.inq_point_count();
    ZVector positions(2 * p);
    // Whole numbers from 100 to 299, so their sums carry no rounding and the centroid can be hit
    // exactly.
    for (int i = 0; i < p; ++i) {
        positions[2 * i] = 100 + (i * 7) % 200;
        positions[2 * i + 1] = 100 + (i * 13) % 200;
    }
    const int32_t top = markup.inq_point_index(ZString("##00496"));
    positions[2 * top] = 200;
    positions[2 * top + 1] = 200;
    markup.set_points(positions);
    f.set_states([](int) { return 1; });
    // Records (200, 200) as the previous place of the outline point.
    f.model.regularise_markup(1000, 800);

    set_constrain_outline_drag(true);
    // Moves the outline point by 10 in x; without a move there would be no drag to constrain.
    positions[2 * top] = 210;
    // Point 0 ("##00343", free) takes whatever makes the integer sums p x 200.
    double sx = 0, sy = 0;
    for (int i = 1; i < p; ++i) {
        sx += positions[2 * i];
        sy += positions[2 * i + 1];
    }
    // With p = 3 and the other x values 210 and 150, point 0 gets 600 - 360 = 240, and the mean is
    // exactly 200.
    positions[0] = 200.0 * p - sx;
    positions[1] = 200.0 * p - sy;
    markup.set_points(positions);
    EXPECT_THROW(f.model.regularise_markup(1000, 800), ZException);
    // Reached even though the call above throws, because EXPECT_THROW catches the exception.
    set_constrain_outline_drag(false);
}

// In both layouts the scale unit is a twenty-fifth of the distance between points 345 and 489: 250
// / 25 = 10 in the table and 500 / 25 = 20 at the end. Lip gaps are judged in this unit, so the
// verdict does not depend on the size of the photograph.
TEST(B3FaceModel, MouthStateAndScaleUnitCases)
{
    struct Case
    {
        const char* what;
        bool with_corners;
        bool with_upper;
        ZDoublePoint upper, lower;
        // Expected answers of is_mouth_closed for false and for true. They differ only at the gap
        // of 4 pixels, 0.4 units, which just the lenient question counts as closed.
        bool strict, lenient;
    };
    // Corners: "##00356" at the right, "##00359" at the left; scale unit 10.
    const Case cases[] = {
        {"wide open", true, true, {50, -10}, {50, 10}, false, false},
        {"lips crossed", true, true, {50, 10}, {50, -10}, true, true},
        {"lips touching", true, true, {50, 0}, {50, 0}, true, true},
        {"0.4 units open", true, true, {50, -2}, {50, 2}, false, true},
        {"0.2 units open, no corners", false, true, {50, -1}, {50, 1}, true, true},
        {"2 units open, no corners", false, true, {50, -10}, {50, 10}, false, false},
        {"no upper middle", true, false, {50, 10}, {50, -10}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, ZDoublePoint>> points = {{345, {50, 300}}, {489, {50, 50}}, {360, c.lower}};
        if (c.with_upper)
            points.push_back({387, c.upper});
        if (c.with_corners) {
            points.push_back({356, {100, 0}});
            points.push_back({359, {0, 0}});
        }
        auto z = kind_with_points(points);
        B3FaceModel model;
        model.set_markup(*z);
        // The unit is the same in every row, since it does not depend on which mouth points exist.
        EXPECT_DOUBLE_EQ(model.inq_scale_unit(), 10.0);
        EXPECT_EQ(model.is_mouth_closed(false), c.strict);
        EXPECT_EQ(model.is_mouth_closed(true), c.lenient);
    }
    auto z = kind_with_points({{345, {0, 500}}, {489, {0, 0}}});
    B3FaceModel model;
    EXPECT_EQ(model.inq_scale_unit(), 0.0) << "no markup";
    model.set_markup(*z);
    EXPECT_DOUBLE_EQ(model.inq_scale_unit(), 20.0);
}

// Once the mouth counts as closed, the model must bring the matching points of both inner lips
// together and report an empty mouth rectangle.
TEST(B3FaceModel, ClosedMouthCollapsesTheInnerLips)
{
    auto z = kind_of_all_but({});
    B3FaceModel model;
    model.set_markup(*z);
    MarkupData& markup = *model.inq_markup();
    // Upper middle at y 10 and lower at -10, with the corners at y 0: the crossed arrangement,
    // closed even for the strict question.
    markup.find_point(ZString("##00387"))->set_position({50, 10});
    markup.find_point(ZString("##00360"))->set_position({50, -10});
    markup.find_point(ZString("##00356"))->set_position({100, 0});
    markup.find_point(ZString("##00359"))->set_position({0, 0});
    model.update_mouth_state(false);
    EXPECT_TRUE(model.inq_mouth_closed());
    const B3FacePointTables& t = *model.inq_point_tables();
    const ZVector pos = model.inq_markup_positions();
    // Covers the inside of the seven-entry lines; the ends 0 and 6 are left out. The five extra
    // points have no ends, so their entry k - 1 belongs to line entry k.
    for (int k = 1; k <= 5; ++k) {
        const int u = t.mouth_inner_lines[0][k];
        for (int other : {t.mouth_inner_lines[1][k], t.five_points[k - 1]}) {
            EXPECT_EQ(pos[2 * other], pos[2 * u]) << k;
            EXPECT_EQ(pos[2 * other + 1], pos[2 * u + 1]) << k;
        }
    }
    EXPECT_TRUE(model.inq_mouth_rect().is_empty());
}

TEST(B3FaceModel, LandmarksEnterAsSetPointsMeasuredFromTheBottom)
{
    Installed f;
    f.model.set_auto_mouth_detection(false);
    // With every point cleared first, a state of 2 can only come from apply_landmarks.
    f.set_states([](int) { return 0; });
    std::vector<ZDoublePoint> landmarks;
    for (int i = 0; i < 51; ++i)
        landmarks.push_back(ZDoublePoint(200 + 3 * i, 100 + (i * 37) % 300 + 0.5));
    ZIntRect bounds;
    f.model.apply_landmarks(bounds, landmarks, 1000, 800);
    int placed = 0;
    for (int i = 0; i < 51; ++i) {
        const char* name = OrvixFaceLib::face_landmark_markup_name(i, 15);
        // Some landmarks may have no markup name, and a named point may be absent from this kind;
        // both are passed over.
        if (!name)
            continue;
        const MarkupPoint* p = f.model.inq_markup()->find_point(ZString(name));
        if (!p)
            continue;
        ++placed;
        // State 2 keeps points placed from landmarks apart from those given state 1.
        EXPECT_EQ(p->inq_set_state(), 2) << name;
        EXPECT_EQ(p->inq_position(), ZDoublePoint(landmarks[size_t(i)].x, 800 - landmarks[size_t(i)].y)) << name;
        EXPECT_TRUE(bounds.contains(p->inq_position().inq_round())) << name;
    }
    // Without this the test would pass if every landmark had been skipped.
    EXPECT_GT(placed, 10);
}

// When a mouth point is missing, its table entry borrows a neighbour from the same line, and the
// flags record that this happened and in which direction. The reported gap point changes with the
// case.
TEST(B3FaceModel, PointTableFillsAndGapFlags)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> missing;
        uint8_t any, forward;
        int gap_point;
    };
    const Case cases[] = {
        {"complete", {}, 0, 0, 404},
        {"no 389: forward fill", {389}, 1, 1, 418},
        {"no 356: backward fill", {356}, 1, 0, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto z = kind_of_all_but(c.missing);
        B3FaceModel model;
        model.set_markup(*z);
        const B3FacePointTables* t = model.inq_point_tables();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(model.inq_any_gap_filled(), c.any);
        EXPECT_EQ(model.inq_forward_gap_filled(), c.forward);
        // Each point has a position of its own, so equal positions mean the same point.
        EXPECT_EQ(model.inq_gap_point(),
                  z->markup->find_point(ZString(name_of(c.gap_point).c_str()))->inq_position());
        const int i356 = model.inq_point_index(ZString("##00356"));
        const int i389 = model.inq_point_index(ZString("##00389"));
        if (c.gap_point == 418) {
            EXPECT_EQ(t->mouth_inner_lines[0][1], i356);
        }
        if (c.gap_point == 420) {
            EXPECT_EQ(t->mouth_inner_lines[0][0], i389);
            EXPECT_EQ(t->mouth_inner_lines[1][0], model.inq_point_index(ZString("##00357")));
        }
        // The outer lines share the inner ones.
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(t->mouth_outlines[0][1][k], t->mouth_inner_lines[0][k]);
            EXPECT_EQ(t->mouth_outlines[1][0][k], t->mouth_inner_lines[1][k]);
        }
        // A filled gap lengthens the outline from 48 entries to 56.
        EXPECT_EQ(model.inq_outline().inq_count(), c.any ? 56 : 48);
    }
    // A table without fill keeps -1.
    auto z = kind_of_all_but({429});
    B3FaceModel model;
    model.set_markup(*z);
    // Code that walks these tables must test for -1 before using an entry as a point index.
    EXPECT_EQ(model.inq_point_tables()->eye_lids[0][0][1], -1);
    EXPECT_EQ(model.inq_eye_group(0), model.inq_point_tables()->eye_lids[0][0]);
    model.free_point_tables();
    // After the tables are freed, the queries that point into them answer null, so callers have to
    // check.
    EXPECT_EQ(model.inq_point_tables(), nullptr);
    EXPECT_EQ(model.inq_eye_group(0), nullptr);
}

// The selector swaps single entries: 414 or 405 as the last point of the first eye region, and 401
// or 398 in the first nose row. The second region and second row are checked to be the same for
// both sides.
TEST(B3FaceModel, SideSelectorPicksTheEyeRegionVariant)
{
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        auto z = kind_of_all_but({}, side);
        B3FaceModel model;
        model.take_model_tables(*z);
        model.set_markup(*z);
        const B3FacePointTables& t = *model.inq_point_tables();
        const int end0 = model.inq_point_index(ZString(side == 0 ? "##00414" : "##00405"));
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                EXPECT_EQ(t.eye_region_lines[0][a][b][6], end0);
                EXPECT_EQ(t.eye_region_lines[1][a][b][6], model.inq_point_index(ZString("##00473")));
            }
        EXPECT_EQ(t.nose_rows[0][1], model.inq_point_index(ZString(side == 0 ? "##00401" : "##00398")));
        EXPECT_EQ(t.nose_rows[1][1], model.inq_point_index(ZString("##00400")));
    }
}

// Frames 0 and 1 hold the two rows of a 2 x 2 matrix for each direction pair, and frames 2 and 3
// the rows of its inverse. The test multiplies them out instead of repeating the formula that
// makes them.
TEST(B3FaceModel, PointFramesAndSpread)
{
    Installed f;
    const ZVector& directions = f.data->further_vectors[3];
    const int pairs = directions.inq_count() / 2;
    ASSERT_GT(pairs, 0);
    for (int i = 0; i < pairs; ++i) {
        const double x = directions[2 * i];
        const double y = directions[2 * i + 1];
        const double a = f.model.inq_point_frame(0)[2 * i], b = f.model.inq_point_frame(0)[2 * i + 1];
        const double c = f.model.inq_point_frame(1)[2 * i], d = f.model.inq_point_frame(1)[2 * i + 1];
        const double ia = f.model.inq_point_frame(2)[2 * i], ib = f.model.inq_point_frame(2)[2 * i + 1];
        const double ic = f.model.inq_point_frame(3)[2 * i], id = f.model.inq_point_frame(3)[2 * i + 1];
        // A zero vector has no direction to build a frame from, so the identity stands in for it.
        if (x == 0 && y == 0) {
            EXPECT_EQ(a, 1);
            EXPECT_EQ(b, 0);
            EXPECT_EQ(c, 0);
            EXPECT_EQ(d, 1);
        }
        // Frame times inverse is the identity.
        EXPECT_NEAR(a * ia + b * ic, 1, 1e-9);
        EXPECT_NEAR(a * ib + b * id, 0, 1e-9);
        EXPECT_NEAR(c * ia + d * ic, 0, 1e-9);
        EXPECT_NEAR(c * ib + d * id, 1, 1e-9);
    }
    // A zero direction gives the identity frame.
    ZbTestWriter::Model m = FaceModelFixture::exact_face();
    // Zeroes the first pair before the kind is read, so the special case occurs whatever
    // directions the fixture holds.
    m.section17[0][0] = m.section17[0][1] = 0;
    auto z = FaceModelFixture::read_model(m);
    B3FaceModel model;
    // Frames and spread come from the model tables alone, so no markup is installed.
    model.take_model_tables(*z);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(model.inq_point_frame(k)[0], k == 0 || k == 2 ? 1.0 : 0.0);
        EXPECT_EQ(model.inq_point_frame(k)[1], k == 1 || k == 3 ? 1.0 : 0.0);
    }
    // Spread: population deviation of the mean shape's y values.
    const ZVector& mean = z->further_vectors[4];
    double s = 0, q = 0;
    const int n = mean.inq_count() / 2;
    for (int i = 0; i < n; ++i) {
        s += mean[2 * i + 1];
        q += mean[2 * i + 1] * mean[2 * i + 1];
    }
    // Mean of the squares less the square of the mean, divided by n and not n - 1. For y values 1
    // and 3: 10 / 2 - 2 x 2 = 1, so the spread is 1.
    EXPECT_NEAR(model.inq_mean_shape_spread(), std::sqrt(q / n - (s / n) * (s / n)), 1e-9);
}

TEST(B3FaceModel, HairFeaturesSwitch)
{
    // The switch belongs to no model, so its value is kept and restored for the tests that follow.
    const uint8_t was = inq_hair_features_enabled();
    set_hair_features_enabled(0);
    EXPECT_EQ(inq_hair_features_enabled(), 0);
    set_hair_features_enabled(1);
    EXPECT_EQ(inq_hair_features_enabled(), 1);
    set_hair_features_enabled(was);
}

// The ratio is the length of pq over the distance from r to the segment pq. Below 1.6 the shape is
// 1, above 60 it is 2, and from 1.6 to 60 inclusive it is 0. A distance of zero gives 2, even when
// pq has no length either.
TEST(B3FaceModel, TriangleShapesAsATable)
{
    struct Case {
        const char* name;
        ZDoublePoint p, q, r;
        int shape;
    };
    // For r at (20, 0.1) the nearest point of the segment is (10, 0), about 10 away, so the ratio
    // is just under 1 and the shape 1; the line distance of 0.1 would make it 100. With p and q
    // together the length is 0, and so is the ratio.
    const Case cases[] = {
        // |pq| = 10; r at distance 10 from the segment: ratio 1.
        {"right isosceles", {0, 0}, {10, 0}, {5, 10}, 1},
        // Ratio exactly 1.6 is not below it.
        {"ratio 1.6", {0, 0}, {16, 0}, {8, 10}, 0},
        {"ratio just under 1.6", {0, 0}, {15.99, 0}, {8, 10}, 1},
        {"ordinary", {0, 0}, {10, 0}, {5, 2}, 0},
        // Ratio exactly 60 is not above it; 61 is.
        {"ratio 60", {0, 0}, {60, 0}, {30, 1}, 0},
        {"ratio 61", {0, 0}, {61, 0}, {30, 1}, 2},
        // Beyond the segment's end the distance is to that end, not to the line: the line
        // distance 0.1 would call this a sliver.
        {"r beyond q", {0, 0}, {10, 0}, {20, 0.1}, 1},
        {"r beyond p", {0, 0}, {10, 0}, {-100, 0}, 1},
        {"r on the segment", {0, 0}, {10, 0}, {4, 0}, 2},
        {"p and q together", {3, 3}, {3, 3}, {5, 5}, 1},
        {"all three together", {3, 3}, {3, 3}, {3, 3}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_triangle_shape(c.p, c.q, c.r), c.shape) << c.name;
}
