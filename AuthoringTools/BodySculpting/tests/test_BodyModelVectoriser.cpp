#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "BodyModelTestSupport.h"

#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// The default layout: per curve set, the first and last rows of its distance
// and spacing blocks, and the first distance row of each of its curves.
struct SetBlocks {
    int distance_first, distance_last, spacing_first, spacing_last;
    std::vector<int> curve_rows;
};
const std::vector<SetBlocks> default_blocks = {
    {32, 95, 96, 159, {32, 48, 64, 80}},        // right arm
    {160, 223, 224, 287, {160, 176, 192, 208}}, // left arm
    {288, 339, 340, 391, {288, 314}},           // torso
    {392, 455, 456, 519, {392, 408, 424, 440}}, // right leg
    {520, 583, 584, 647, {520, 536, 552, 568}}, // left leg
};
constexpr int default_length = 648;

// A column of the given length with ones on the inclusive row ranges.
VArray ones_on(int length, const std::vector<std::pair<int, int>>& ranges)
{
    VArray a(length, 1);
    for (const auto& [first, last] : ranges)
        for (int i = first; i <= last; ++i)
            a(i) = 1.0;
    return a;
}

void expect_mask(const VArray& actual, const VArray& expected, const char* what)
{
    ASSERT_EQ(actual.inq_no_elements(), expected.inq_no_elements()) << what;
    EXPECT_EQ(actual.inq_no_cols(), 1) << what;
    for (int i = 0; i < expected.inq_no_elements(); ++i)
        EXPECT_EQ(actual(i), expected(i)) << what << " row " << i;
}

// A fitted model whose priors have distinct means and whose knots are moved
// along their curves, so that every row of its vector differs from the
// neutral one.
std::unique_ptr<BodyModel> varied_model(unsigned seed)
{
    auto model = fitted_model();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    for (BodyCurveSet* set : model->inq_curve_sets()) {
        set->inq_positioner()->set_gaussian(distinct_prior(set->inq_no_knots(), seed++));
        for (BodyCurve* c : set->inq_curves()) {
            VArray d(c->inq_no_splines() + 1, 1);
            for (int k = 1; k < c->inq_no_splines(); ++k)
                d(k) = u(rng);
            c->set_offset_deviations(d);
        }
        set->inq_positioner()->update_curves();
    }
    return model;
}

// The pieces of a model a vector is read from, gathered independently.
struct ModelState {
    explicit ModelState(const BodyModel& m)
    {
        for (int j = 0; j < 16; ++j)
            joints.append_point(m.inq_skeleton().inq_vertex_position(static_cast<unsigned>(j)));
        for (BodyCurveSet* set : m.inq_curve_sets())
            means.push_back(set->inq_positioner()->inq_gaussian().inq_mean());
        for (BodyCurve* c : m.collect_curves())
            offsets.push_back(c->inq_offsets());
    }
    VPoint2DVec joints;
    std::vector<VArray> means;
    std::vector<VArray> offsets;
};

void expect_same_state(const ModelState& a, const ModelState& b, double tolerance)
{
    ASSERT_EQ(a.joints.size(), b.joints.size());
    for (int j = 0; j < a.joints.size(); ++j) {
        EXPECT_NEAR(a.joints[j].x, b.joints[j].x, tolerance) << "joint " << j;
        EXPECT_NEAR(a.joints[j].y, b.joints[j].y, tolerance) << "joint " << j;
        EXPECT_EQ(a.joints[j].valid, b.joints[j].valid) << "joint " << j;
    }
    ASSERT_EQ(a.means.size(), b.means.size());
    for (std::size_t s = 0; s < a.means.size(); ++s)
        expect_same_array(a.means[s], b.means[s], tolerance);
    ASSERT_EQ(a.offsets.size(), b.offsets.size());
    for (std::size_t c = 0; c < a.offsets.size(); ++c)
        expect_same_array(a.offsets[c], b.offsets[c], tolerance);
}

} // namespace

TEST(BodyModelVectoriser, DefaultLayoutPositionsAndBlockMasks)
{
    const auto model = fitted_model();
    const BodyModelVectoriser v;
    EXPECT_EQ(v.inq_vector_length(*model), static_cast<unsigned>(default_length));

    std::vector<std::pair<int, int>> distance, spacing;
    for (std::size_t s = 0; s < default_blocks.size(); ++s) {
        const SetBlocks& b = default_blocks[s];
        distance.emplace_back(b.distance_first, b.distance_last);
        spacing.emplace_back(b.spacing_first, b.spacing_last);
        for (std::size_t c = 0; c < b.curve_rows.size(); ++c)
            EXPECT_EQ(v.inq_position_in_vector(*model, static_cast<int>(s), static_cast<int>(c)), b.curve_rows[c])
                << "set " << s << " curve " << c;
    }
    expect_mask(v.inq_skeleton_mask(*model), ones_on(default_length, {{0, 31}}), "skeleton");
    expect_mask(v.inq_distance_mask(*model), ones_on(default_length, distance), "distance");
    expect_mask(v.inq_spacing_mask(*model), ones_on(default_length, spacing), "spacing");

    // By bone name and side: the first curve on that bone and side.
    struct ByName {
        const char* bone;
        bool left;
        bool spacing;
        int row;
    };
    const ByName by_name[] = {
        {"right_lower_arm", true, false, 32},  {"right_lower_arm", false, false, 48},
        {"right_upper_arm", true, false, 64},  {"right_upper_arm", false, true, 144},
        {"left_lower_arm", true, true, 224},   {"left_upper_arm", false, false, 208},
        {"spine", true, false, 288},           {"spine", false, false, 314},
        {"spine", true, true, 340},            {"spine", false, true, 366},
        {"right_lower_leg", true, false, 392}, {"right_upper_leg", false, true, 504},
        {"left_lower_leg", false, false, 536}, {"left_upper_leg", true, true, 616},
    };
    for (const ByName& c : by_name)
        EXPECT_EQ(v.inq_position_in_vector(*model, VString(c.bone), c.left, c.spacing), c.row)
            << c.bone << " " << c.left << " " << c.spacing;
    // The spine's spacing rows lie one torso knot count (52) below its
    // distance rows.
    for (bool side : {false, true})
        EXPECT_EQ(v.inq_position_in_vector(*model, VString("spine"), side, true) -
                      v.inq_position_in_vector(*model, VString("spine"), side, false),
                  model->inq_curve(2)->inq_no_knots());
}

TEST(BodyModelVectoriser, VectorHoldsJointsPriorMeansAndSpacing)
{
    const auto model = varied_model(11);
    const BodyModelVectoriser v;
    const VArray x = v.inq_vector(*model);
    ASSERT_EQ(x.inq_no_elements(), default_length);
    ASSERT_EQ(x.inq_no_cols(), 1);

    // The upright skeleton's joints, as placed in BodyCurveTestSupport.h.
    const double joints[16][2] = {{200, 50},  {200, 100}, {200, 150}, {260, 150}, {260, 250}, {260, 350},
                                  {140, 150}, {140, 250}, {140, 350}, {200, 350}, {230, 350}, {230, 500},
                                  {230, 650}, {170, 350}, {170, 500}, {170, 650}};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(x(2 * j), joints[j][0]) << j;
        EXPECT_EQ(x(2 * j + 1), joints[j][1]) << j;
    }
    for (std::size_t s = 0; s < default_blocks.size(); ++s) {
        const BodyCurveSet* set = model->inq_curve(static_cast<unsigned>(s));
        const VArray mean = distinct_prior(set->inq_no_knots(), 11 + static_cast<unsigned>(s)).inq_mean();
        for (int k = 0; k < mean.inq_no_elements(); ++k)
            EXPECT_EQ(x(default_blocks[s].distance_first + k), mean(k)) << "set " << s << " knot " << k;
        for (std::size_t c = 0; c < default_blocks[s].curve_rows.size(); ++c) {
            const BodyCurve* curve = set->inq_curve(static_cast<unsigned>(c));
            const int first = default_blocks[s].curve_rows[c] - default_blocks[s].distance_first +
                              default_blocks[s].spacing_first;
            for (int k = 0; k <= curve->inq_no_splines(); ++k)
                EXPECT_DOUBLE_EQ(x(first + k), curve->inq_offsets()(k) - k) << "set " << s << " curve " << c;
        }
    }
}

TEST(BodyModelVectoriser, ReadThenWriteLeavesModelUnchanged)
{
    const auto model = varied_model(3);
    // One joint never placed: its flag survives the round trip.
    VPoint2D unplaced = model->inq_skeleton().inq_vertex_position(15u);
    unplaced.valid = false;
    model->inq_skeleton().update_vertex_position(15u, unplaced);
    const ModelState before(*model);
    const std::vector<VPoint2D> knots_before = knot_points(*model);

    const BodyModelVectoriser v;
    v.apply_vector(*model, v.inq_vector(*model));
    expect_same_state(ModelState(*model), before, 1e-12);
    expect_near_points(knot_points(*model), knots_before, 1e-9);
}

TEST(BodyModelVectoriser, WrittenVectorIsWhatTheModelFollows)
{
    const auto source = varied_model(5);
    const BodyModelVectoriser v;
    VArray x = v.inq_vector(*source);
    // Move forehead and chin, every distance to 1.5 and every spacing to 0.
    const VPoint2D forehead(210, 40), chin(216, 98);
    x(0) = forehead.x;
    x(1) = forehead.y;
    x(2) = chin.x;
    x(3) = chin.y;
    for (const SetBlocks& b : default_blocks) {
        for (int i = b.distance_first; i <= b.distance_last; ++i)
            x(i) = 1.5;
        for (int i = b.spacing_first; i <= b.spacing_last; ++i)
            x(i) = 0.0;
    }

    Skeleton other = upright_skeleton();
    other.scale_positions(1.3);
    const auto target = fitted_model(other);
    v.apply_vector_to_copy(*target, *source, x);

    expect_same_array(v.inq_vector(*target), x, 1e-12);
    // The face box is the unit square carried onto forehead and chin: its top
    // side is centred on the forehead, its bottom side on the chin.
    const VRect face = target->inq_face()->inq_face_rect();
    const VPoint2D top = (face.inq_top_left() + face.inq_top_right()) * 0.5;
    const VPoint2D bottom = (face.inq_bottom_left() + face.inq_bottom_right()) * 0.5;
    EXPECT_NEAR(top.inq_dist(forehead), 0.0, 1e-9);
    EXPECT_NEAR(bottom.inq_dist(chin), 0.0, 1e-9);
    EXPECT_NEAR(face.width, chin.inq_dist(forehead), 1e-9);
    // The curves were rebuilt: every knot lies at the new distance from its
    // bone, measured through the curve's own frame.
    for (const BodyCurve* c : target->collect_curves()) {
        const VArray d = c->inq_knot_distances();
        for (int k = 0; k < d.inq_no_elements(); ++k)
            EXPECT_NEAR(d(k), 1.5, 1e-6) << c->inq_params().bone_name.to_std_string() << " knot " << k;
    }
}

TEST(BodyModelVectoriser, SkeletonOnlyVectorGivesEvenSpacingAndZeroMeans)
{
    const auto model = varied_model(7);
    const BodyModelVectoriser v;
    const VArray full = v.inq_vector(*model);
    VArray x(default_length, 1);
    for (int i = 0; i < 32; ++i)
        x(i) = full(i);
    v.apply_vector(*model, x);
    for (BodyCurveSet* set : model->inq_curve_sets()) {
        const VArray mean = set->inq_positioner()->inq_gaussian().inq_mean();
        ASSERT_EQ(mean.inq_no_elements(), set->inq_no_knots());
        for (int k = 0; k < mean.inq_no_elements(); ++k)
            EXPECT_EQ(mean(k), 0.0);
    }
    for (const BodyCurve* c : model->collect_curves()) {
        ASSERT_EQ(c->inq_offsets().inq_no_elements(), c->inq_no_splines() + 1);
        for (int k = 0; k <= c->inq_no_splines(); ++k)
            EXPECT_EQ(c->inq_offsets()(k), k);
    }
}

TEST(BodyModelVectoriser, RefusedVectorsChangeNothing)
{
    const auto model = varied_model(9);
    const BodyModelVectoriser v;
    const VArray good = v.inq_vector(*model);
    VArray shorter(default_length - 1, 1);
    VArray shifted = good;
    for (int i = 0; i < 32; ++i)
        shifted(i) += 10.0;

    // A vector of another length.
    {
        const ModelState before(*model);
        ReportCapture capture;
        v.apply_vector(*model, shorter);
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), "BodyModelVectoriser::apply_vector() -- vector has 647 rows, the model needs 648\n");
        expect_same_state(ModelState(*model), before, 0.0);
    }
    // A model whose sets have no prior yet: nothing is written, the vector
    // read from it has zero distance blocks.
    {
        auto bare = std::make_unique<BodyModel>(upright_skeleton(), nullptr);
        bare->rebuild_curve_sets(nullptr);
        ReportCapture capture;
        const VArray read = v.inq_vector(*bare);
        EXPECT_EQ(capture.count(), 5);
        EXPECT_EQ(capture.inq_messages().front(),
                  "BodyModelVectoriser::inq_vector() -- curve set 0 has no prior over its 64 knots\n");
        for (const SetBlocks& b : default_blocks)
            for (int i = b.distance_first; i <= b.distance_last; ++i)
                ASSERT_EQ(read(i), 0.0) << i;
        const ModelState before(*bare);
        v.apply_vector(*bare, shifted);
        EXPECT_EQ(capture.last(),
                  "BodyModelVectoriser::apply_vector() -- curve set 0 has no prior over its 64 knots\n");
        expect_same_state(ModelState(*bare), before, 0.0);
    }
}

TEST(BodyModelVectoriser, NamedMasks)
{
    const auto model = fitted_model();
    const BodyModelVectoriser v;
    const VArray distance = v.inq_distance_mask(*model);
    const VArray spacing = v.inq_spacing_mask(*model);
    struct Case {
        const char* what;
        VStringVector names;
        bool spacing;
        VArray expected;
    };
    const Case cases[] = {
        {"no names, distances", VStringVector(), false, distance},
        {"no names, spacing", VStringVector(), true, spacing},
        {"all_mask", VStringVector("all_mask"), true, ones_on(default_length, {{0, 647}})},
        // Among other names "all_mask" is an unknown bone name, whose empty
        // mask empties the whole OR: the distance mask comes instead.
        {"all_mask among others", VStringVector("all_mask", "spine"), true, distance},
        {"lower right arm distances", VStringVector("right_lower_arm"), false, ones_on(default_length, {{32, 63}})},
        {"two bones' spacing", VStringVector("right_upper_arm", "spine"), true,
         ones_on(default_length, {{128, 159}, {340, 391}})},
        {"legs", VStringVector("left_upper_leg", "right_lower_leg"), false,
         ones_on(default_length, {{392, 423}, {552, 583}})},
        // Names that match nothing fall back to the distance mask whatever
        // the spacing flag says.
        {"unknown name with spacing", VStringVector("no_such_bone"), true, distance},
        {"unknown name", VStringVector("tail"), false, distance},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        expect_mask(v.inq_mask(*model, c.names, c.spacing), c.expected, c.what);
    }

    expect_mask(v.inq_array_mask(*model, VString("left_lower_arm"), false, true), ones_on(default_length, {{240, 255}}),
                "array mask");
    expect_mask(v.inq_bone_mask(*model, VString("left_lower_arm"), true), ones_on(default_length, {{224, 255}}),
                "bone mask");
}

TEST(BodyModelVectoriser, MissingCurvesAreReported)
{
    const auto model = fitted_model();
    // Both torso curves on the bone's left: "spine" has no right-side curve.
    BodyCurve* right_spine = model->inq_curve(2)->inq_curve(1);
    BodyCurveParams params = right_spine->inq_params();
    params.left_of_bone = true;
    right_spine->init(right_spine->inq_bone(), params);
    // The first curve on the right lower arm's left side loses its bone; its
    // bone name is still in its parameters, yet it no longer matches.
    BodyCurve* lower_arm = model->inq_curve(0)->inq_curve(0);
    lower_arm->init(nullptr, lower_arm->inq_params());
    const BodyModelVectoriser v;

    const char* position_message = "BodyModelVectoriser::inq_position_in_vector() -- could not find body curve\n";
    const std::pair<int, int> bad_indices[] = {{5, 0}, {-1, 0}, {2, 2}, {0, -1}, {0, 4}};
    for (const auto& [s, c] : bad_indices) {
        ReportCapture capture;
        EXPECT_EQ(v.inq_position_in_vector(*model, s, c), -1) << s << " " << c;
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), position_message);
    }
    const std::pair<const char*, bool> bad_names[] = {{"spine", false}, {"right_lower_arm", true}, {"", true}};
    for (const auto& [name, left] : bad_names) {
        ReportCapture capture;
        EXPECT_EQ(v.inq_position_in_vector(*model, VString(name), left, false), -1) << name;
        EXPECT_EQ(capture.last(), position_message);
    }
    // The spine's first left curve is still found.
    EXPECT_EQ(v.inq_position_in_vector(*model, VString("spine"), true, false), 288);

    {
        ReportCapture capture;
        EXPECT_TRUE(v.inq_array_mask(*model, VString("spine"), false, false).is_empty());
        EXPECT_EQ(capture.last(), "BodyModelVectoriser::inq_array_mask() -- could not find body curve\n");
    }
    {
        // One side missing: the OR of arrays of different sizes.
        ReportCapture capture;
        EXPECT_TRUE(v.inq_bone_mask(*model, VString("spine"), false).is_empty());
        ASSERT_EQ(capture.count(), 2);
        EXPECT_EQ(capture.inq_messages()[0], "BodyModelVectoriser::inq_array_mask() -- could not find body curve\n");
        EXPECT_EQ(capture.inq_messages()[1], "VArray::operator || -- arrays not the same size\n");
    }
    {
        ReportCapture capture;
        expect_mask(v.inq_mask(*model, VStringVector("spine"), true), v.inq_distance_mask(*model),
                    "mask falls back");
    }
}

TEST(BodyModelVectoriser, RegionMaskOverWholeImage)
{
    const auto model = fitted_model();
    // The right lower arm is not valid: the right wrist has no other bone.
    model->inq_skeleton().find_edge("right_lower_arm")->set_valid(false);
    // The first torso curve is hidden over [10, 12.5) and just short of its
    // end, where its last knot is looked up (25 - 0.01).
    BodyCurve* spine = model->inq_curve(2)->inq_curve(0);
    VPartition hidden = spine->inq_visibility();
    hidden.set_negative_region(10.0, 12.5);
    hidden.set_negative_region(24.98, 24.995);
    spine->set_visibility(hidden);
    ASSERT_TRUE(spine->inq_visibility().inq_value(25.0));

    const BodyModelVectoriser v;
    const VArray mask = v.inq_region_mask(*model, VRect(VPoint2D(-1000, -1000), VPoint2D(2000, 2000)));
    VArray expected = ones_on(default_length, {{0, 15}, {18, 647}});
    for (int i : {16, 17})
        ASSERT_EQ(mask(i), 0.0) << "right wrist";
    for (int i = 32; i < 64; ++i)
        expected(i) = expected(i + 64) = 0.0;
    for (int k : {10, 11, 12, 25})
        expected(288 + k) = expected(340 + k) = 0.0;
    expect_mask(mask, expected, "whole image");
}

TEST(BodyModelVectoriser, RegionMaskOfPartOfTheImage)
{
    const auto model = fitted_model();
    const BodyModelVectoriser v;
    // Everything left of x = 199 and above y = 400: the forehead, chin and
    // chest (x = 200) lie outside, the right arm inside.
    const VRect rect(VPoint2D(-1000, -1000), VPoint2D(199, 400));
    const VArray mask = v.inq_region_mask(*model, rect);
    ASSERT_EQ(mask.inq_no_elements(), default_length);

    VArray expected(default_length, 1);
    for (int j = 0; j < 16; ++j) {
        const VPoint2D p = model->inq_skeleton().inq_vertex_position(static_cast<unsigned>(j));
        if (p.x <= 199 && p.y <= 400)
            expected(2 * j) = expected(2 * j + 1) = 1.0;
    }
    int curve = 0;
    for (std::size_t s = 0; s < default_blocks.size(); ++s)
        for (int first : default_blocks[s].curve_rows) {
            const BodyCurve* c = model->collect_curves()[static_cast<std::size_t>(curve++)];
            const int spacing_first = first - default_blocks[s].distance_first + default_blocks[s].spacing_first;
            for (int k = 0; k <= c->inq_no_splines(); ++k) {
                const VPoint2D p = c->inq_spline_position(k);
                if (p.x <= 199 && p.y <= 400)
                    expected(first + k) = expected(spacing_first + k) = 1.0;
            }
        }
    expect_mask(mask, expected, "left upper part");
    // The right shoulder, elbow and wrist rows, none of the head's.
    for (int i : {12, 13, 14, 15, 16, 17})
        EXPECT_EQ(mask(i), 1.0) << i;
    for (int i : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(mask(i), 0.0) << i;
    EXPECT_GT(mask.inq_sum(), 32.0);
    EXPECT_LT(mask.inq_sum(), 400.0);
}

TEST(BodyModelVectoriser, CurveInfluences)
{
    const auto model = fitted_model();
    const BodyModelVectoriser v;
    // Curves in order: 0-3 right arm, 4-7 left arm, 8-9 torso, 10-13 right
    // leg, 14-17 left leg.
    struct Entry {
        int row;
        double value;
    };
    struct Influence {
        int curve, segment;
        double value;
    };
    struct Case {
        const char* what;
        std::vector<Entry> vector;
        std::vector<Influence> expected;
    };
    const Case cases[] = {
        {"zero vector", {}, {}},
        {"skeleton rows alone move nothing", {{0, 50.0}, {31, -8.0}}, {}},
        // The last knot of a curve has no segment of its own: the 7 at row 47
        // (knot 15 of curve 0) and the 100 at row 313 neither count nor set
        // the maximum.
        {"distances alone",
         {{35, -2.0}, {47, 7.0}, {313, 100.0}, {314, 1.0}, {530, 0.5}},
         {{0, 3, 1.0}, {9, 0, 0.5}, {14, 10, 0.25}}},
        {"distances and spacing",
         {{35, -2.0}, {96, 0.5}, {150, -1.0}, {160, 1.0}, {176, 0.2}, {240, 0.8}},
         {{0, 3, 1.0}, {0, 0, 0.5}, {3, 6, 1.0}, {4, 0, 0.5}, {5, 0, 0.8}}},
    };
    for (const Case& c : cases) {
        VArray x(default_length, 1);
        for (const Entry& e : c.vector)
            x(e.row) = e.value;
        const std::vector<VArray> influences = v.inq_curve_influences(*model, x);
        ASSERT_EQ(influences.size(), 18u) << c.what;
        std::vector<VArray> expected;
        for (const BodyCurve* curve : model->collect_curves())
            expected.emplace_back(curve->inq_no_splines(), 1);
        for (const Influence& i : c.expected)
            expected[static_cast<std::size_t>(i.curve)](i.segment) = i.value;
        for (std::size_t k = 0; k < influences.size(); ++k) {
            ASSERT_EQ(influences[k].inq_no_elements(), k == 8 || k == 9 ? 25 : 15) << c.what << " curve " << k;
            for (int s = 0; s < influences[k].inq_no_elements(); ++s)
                EXPECT_DOUBLE_EQ(influences[k](s), expected[k](s)) << c.what << " curve " << k << " segment " << s;
        }
    }

    ReportCapture capture;
    EXPECT_TRUE(v.inq_curve_influences(*model, VArray(10, 1)).empty());
    EXPECT_EQ(capture.last(),
              "BodyModelVectoriser::inq_curve_influences() -- vector has 10 rows, the model needs 648\n");
    EXPECT_TRUE(v.inq_curve_influences(BodyModel(upright_skeleton(), nullptr), VArray(32, 1)).empty());
}

TEST(BodyModelVectoriser, LayoutFollowsTheModelsStructure)
{
    const BodyModelVectoriser v;
    const auto standard = fitted_model();
    EXPECT_EQ(v.inq_vector_length(*standard), static_cast<unsigned>(default_length));

    // One set of two curves, n = 2 and n = 1: 32 + 2 x (3 + 2) rows.
    BodyModel small(upright_skeleton(), nullptr);
    auto set = std::make_unique<BodyCurveSet>(&small);
    const Skeleton& skeleton = small.inq_skeleton();
    set->inq_positioner()->add_curve(skeleton.find_edge("right_lower_arm"),
                                     curve_params("right_lower_arm", true, 2, BodyCurveParams::end_only_perp));
    set->inq_positioner()->add_curve(skeleton.find_edge("right_upper_arm"),
                                     curve_params("right_upper_arm", false, 1, BodyCurveParams::start_only_perp));
    set->inq_positioner()->set_gaussian(distinct_prior(5, 1));
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    sets.push_back(std::move(set));
    small.set_curve_sets(std::move(sets));

    EXPECT_EQ(v.inq_vector_length(small), 42u);
    EXPECT_EQ(v.inq_position_in_vector(small, 0, 1), 35);
    EXPECT_EQ(v.inq_position_in_vector(small, VString("right_upper_arm"), false, true), 40);
    expect_mask(v.inq_distance_mask(small), ones_on(42, {{32, 36}}), "small distances");
    expect_mask(v.inq_spacing_mask(small), ones_on(42, {{37, 41}}), "small spacing");

    VArray x = v.inq_vector(small);
    ASSERT_EQ(x.inq_no_elements(), 42);
    x(32) = 2.0;  // distance of knot 0 of the first curve
    x(38) = 0.25; // spacing of knot 1 of the first curve
    x(41) = -0.5; // spacing of the last knot of the second curve
    v.apply_vector(small, x);
    expect_same_array(small.inq_curve(0)->inq_curve(0)->inq_offsets(), VArray(std::vector<double> {0, 1.25, 2}), 0.0);
    expect_same_array(small.inq_curve(0)->inq_curve(1)->inq_offsets(), VArray(std::vector<double> {0, 0.5}), 0.0);
    expect_same_array(v.inq_vector(small), x, 1e-12);

    // The standard model still gets its own layout from the same vectoriser.
    EXPECT_EQ(v.inq_vector(*standard).inq_no_elements(), default_length);
    EXPECT_EQ(v.inq_vector_length(*standard), static_cast<unsigned>(default_length));
}
