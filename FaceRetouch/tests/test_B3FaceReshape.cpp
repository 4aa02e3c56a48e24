// Face reshaping on the exact fixture face: zero settings keep the shape and the mouth
// offset; one group at weight 1 takes the target except where a higher group holds it
// back; the exaggeration at -1 and 1; away from the inner lips the shape is the current
// one plus the fields scaled by their gains (against the sum made here); the optional
// fields 22 and 23 absent and present; the sample count never exceeds the samples.

#include <gtest/gtest.h>

#include <cmath>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceModelFixture.h"

namespace {

// Sets up a face whose points are all known, makes it the model's current shape, and runs reshape
// with chosen settings so that the deformed shape can be compared with sums made in the tests. The
// order matters: tables, markup, points and states, regularising, mouth state, and only then
// set_current_shape, which fixes what reshape starts from. Of the settings entries, those at 4, 7
// and 9 weight point groups, 21 exaggerates the target, and 10 to 20, 22 and 23 are gains of
// displacement fields.
struct Face
{
    explicit Face(int samples = 64, bool with_optional = true)
    {
        m = FaceModelFixture::exact_face(samples);
        if (with_optional) {
            // Two values per point name, running through -100 to 99 so that the optional data
            // varies from point to point: entry 0 is -100, entry 6 is 222 % 200 - 100 = -78.
            m.section20.assign(2 * m.names.size(), 0);
            for (size_t i = 0; i < m.section20.size(); ++i)
                m.section20[i] = int16_t((int(i) * 37) % 200 - 100);
        }
        data = FaceModelFixture::read_model(m);
        // Emptied before the model takes its tables, so the model never sees these sources.
        if (!with_optional) {
            data->further_vectors[0] = ZVector();   // the field-23 source
            data->extra_vectors[1] = ZVector();     // field 22
        }
        model.take_model_tables(*data);
        model.set_markup(*data);
        model.set_auto_mouth_detection(false);
        // The face: the mean shape scaled and moved, every point set.
        const ZVector& mean = data->further_vectors[4];
        ZVector face(mean.inq_count());
        // Even entries are x and odd ones y: a mean point (10, 20) becomes (135, 110).
        for (int i = 0; i < face.inq_count(); ++i)
            face[i] = mean[i] * 1.5 + (i % 2 ? 80 : 120);
        model.inq_markup()->set_points(face);
        ZIntVector states(model.inq_point_count());
        states.fill(1);
        model.inq_markup()->set_are_set(states);
        model.regularise_markup(1000, 800);
        model.update_mouth_state(false);
        model.set_current_shape(model.inq_markup_positions(), true);
    }
    // Runs reshape with its enabling argument true and returns the deformed shape by value, so a
    // result stays valid after a later reshape.
    ZVector reshape(const B3ReshapeSettings& s, bool* reshaped_out = nullptr)
    {
        bool reshaped = false;
        model.reshape(false, s, reshaped, true, false, false);
        if (reshaped_out)
            *reshaped_out = reshaped;
        return model.inq_deformed_shape();
    }

    ZbTestWriter::Model m;
    std::unique_ptr<ZbData> data;
    B3FaceModel model;
};

// A point may belong to several groups at once; any nonzero mask value counts as membership.
bool in_group(const ZbData& z, int g, int i) { return z.group_masks[g][i] != 0; }

} // namespace

TEST(B3FaceReshape, ZeroSettingsKeepTheShape)
{
    Face f;
    // Starts as true, so the check below proves that reshape clears it.
    bool reshaped = true;
    const ZVector out = f.reshape(B3ReshapeSettings(), &reshaped);
    EXPECT_FALSE(reshaped);
    EXPECT_TRUE(out == f.model.inq_current_shape());
    EXPECT_EQ(out.inq_count(), f.model.inq_current_shape().inq_count());
    // Nonzero beforehand, so that the zeros must have been written by the call.
    int32_t dx = 1, dy = 1;
    f.model.inq_mouth_offset(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // Disabled: the same.
    B3ReshapeSettings s;
    // A weight that would otherwise count; here the enabling argument is false, and that alone has
    // to stop the reshaping.
    s.entries[3] = 1;
    f.model.reshape(false, s, reshaped, false, false, false);
    EXPECT_FALSE(reshaped);
}

// Group 9 has no group above it and takes the target wherever its mask is set. Group 4 lies wholly
// under a higher group and must move nothing, which shows that a higher group holds its points
// back even when its own weight is zero.
TEST(B3FaceReshape, OneGroupTakesTheTargetUnlessAHigherGroupHoldsIt)
{
    for (int group : {9, 4}) {
        SCOPED_TRACE(group);
        Face f;
        // With the clamp on, inner lip points could depart from the plain rule of target or
        // current shape.
        f.model.set_lip_clamp_off(true);
        B3ReshapeSettings s;
        s.entries[group] = 1;
        bool reshaped = false;
        const ZVector out = f.reshape(s, &reshaped);
        EXPECT_TRUE(reshaped);
        const ZVector& target = f.model.inq_target_shape();
        const ZVector& current = f.model.inq_current_shape();
        ASSERT_EQ(target.inq_count(), current.inq_count());
        int moved = 0;
        for (int i = 0; i < f.model.inq_point_count(); ++i) {
            bool held = false;
            // For group 9 this loop does not run, so nothing is held.
            for (int h = group + 1; h < 10; ++h)
                held = held || in_group(*f.data, h, i);
            const bool takes = in_group(*f.data, group, i) && !held;
            for (int r = 2 * i; r <= 2 * i + 1; ++r)
                EXPECT_NEAR(out[r], takes ? target[r] : current[r], 1e-9) << "point " << i;
            // Counts only points whose x really changes, because a target equal to the face would
            // satisfy the comparison above without proving anything.
            moved += takes && (std::fabs(target[2 * i] - current[2 * i]) > 1e-6);
        }
        if (group == 9)
            EXPECT_GT(moved, 5) << "the target differs from the face";
        else
            EXPECT_EQ(moved, 0) << "every group-4 point is also in group 7";
    }
}

// The setting stretches the way from the current shape to the target by 1 + x. With current 10 and
// plain target 13, x = -1 gives 10, so the reshaping vanishes, and x = 1 gives 16, twice the
// change.
TEST(B3FaceReshape, ExaggerationOfTheTarget)
{
    Face plain;
    B3ReshapeSettings s;
    s.entries[9] = 1;
    plain.reshape(s);
    // Two faces built the same way have the same current shape, so the plain target can serve as
    // the reference for both runs.
    const ZVector base = plain.model.inq_target_shape();
    const ZVector& current = plain.model.inq_current_shape();
    for (double x : {-1.0, 1.0}) {
        SCOPED_TRACE(x);
        Face f;
        B3ReshapeSettings t = s;
        t.entries[21] = x;
        f.reshape(t);
        const ZVector& target = f.model.inq_target_shape();
        for (int r = 0; r < current.inq_count(); ++r)
            EXPECT_NEAR(target[r] - current[r], (1 + x) * (base[r] - current[r]), 1e-6) << r;
    }
}

TEST(B3FaceReshape, FieldsAddLinearlyAwayFromTheInnerLips)
{
    for (bool optional : {false, true}) {
        SCOPED_TRACE(optional ? "fields 22 and 23 present" : "absent");
        Face f(64, optional);
        // The displacement fields are made during reshape, so a caller that asks earlier gets an
        // empty vector.
        EXPECT_EQ(f.model.inq_displacement_field(23).inq_count() > 0, false) << "not before the first reshape";
        B3ReshapeSettings s;
        // Entry 21 is left out because it scales the target and adds no field of its own.
        const int numbers[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};
        // Gives every field a different gain with alternating sign, so that a mix-up of two fields
        // shows: entry 10 is -0.1, entry 11 is 0.2 and entry 23 is 1.4.
        for (int k : numbers)
            s.entries[k] = 0.1 * (k - 9) * (k % 2 ? 1 : -1);
        const ZVector out = f.reshape(s);
        const int p = f.model.inq_point_count();
        EXPECT_EQ(f.model.inq_displacement_field(22).inq_count(), optional ? 2 * p : 0);
        EXPECT_EQ(f.model.inq_displacement_field(23).inq_count(), optional ? 2 * p : 0);
        ZVector want(f.model.inq_current_shape());
        for (int k : numbers) {
            const ZVector& field = f.model.inq_displacement_field(k);
            // An absent optional field adds nothing, although its gain is set.
            if (field.inq_count() == 0)
                continue;
            ASSERT_EQ(field.inq_count(), 2 * p) << k;
            // Field 17 enters with minus twice its setting: 0.8 acts as -1.6.
            want.add_scaled(k == 17 ? -2 * s.entries[k] : s.entries[k], field);
        }
        const B3FacePointTables& t = *f.model.inq_point_tables();
        // Marks the points of both inner lip lines. The group test turns the lip clamp off but
        // this one does not, so the linear sum is not expected to hold there.
        std::vector<bool> lip(size_t(p), false);
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 7; ++k)
                lip[size_t(t.mouth_inner_lines[l][k])] = true;
        for (int i = 0; i < p; ++i) {
            if (lip[size_t(i)])
                continue;
            EXPECT_NEAR(out[2 * i], want[2 * i], 1e-9) << i;
            EXPECT_NEAR(out[2 * i + 1], want[2 * i + 1], 1e-9) << i;
        }
        // The mouth offset from field 10 at coordinates 0 and 1 (and 22, 23 at the
        // upper inner-lip middle).
        int32_t dx = 0, dy = 0;
        f.model.inq_mouth_offset(dx, dy);
        // Each product is cut towards zero before it is added, so 1.7 and 1.7 give 2 and not 3.
        // Summing first and converting once would break the match.
        int32_t wx = int32_t(s.entries[10] * f.model.inq_displacement_field(10)[0]);
        int32_t wy = int32_t(s.entries[10] * f.model.inq_displacement_field(10)[1]);
        // Entry 3 is the middle of the seven on the upper inner line.
        const int middle = t.mouth_inner_lines[0][3];
        for (int k : {22, 23})
            if (optional) {
                wx += int32_t(s.entries[k] * f.model.inq_displacement_field(k)[2 * middle]);
                wy += int32_t(s.entries[k] * f.model.inq_displacement_field(k)[2 * middle + 1]);
            }
        EXPECT_EQ(dx, wx);
        EXPECT_EQ(dy, wy);
    }
}

TEST(B3FaceReshape, FewerSamplesThanTheSelectionTakesThemAll)
{
    // 40 samples: the selection of max(64, N / 4) columns is cut to the 40 there are.
    Face f(40);
    B3ReshapeSettings s;
    s.entries[9] = 1;
    f.reshape(s);
    // For 40 samples a quarter is 10, so the rule asks for 64 and the limit brings it down to 40.
    // With 400 samples it would ask for 100.
    EXPECT_EQ(f.model.inq_pose_basis().inq_columns(), 40);
    EXPECT_EQ(f.model.inq_target_shape().inq_count(), 2 * f.model.inq_point_count());
    // Catches NaN and infinity, which would otherwise spread into the deformed shape.
    for (int r = 0; r < f.model.inq_target_shape().inq_count(); ++r)
        ASSERT_TRUE(std::isfinite(f.model.inq_target_shape()[r]));
}

// The upright face placed as it is drawn: the jaw's weight pulls the jaw in towards the
// narrower jaws of the samples (both sides, by a few pixels) and leaves the eyes and the
// forehead where they are.
TEST(B3FaceReshape, TheUprightFacesJawNarrows)
{
    const ZbTestWriter::Model m = FaceModelFixture::upright_face();
    const std::unique_ptr<ZbData> data = FaceModelFixture::read_model(m);
    ASSERT_TRUE(data);
    B3FaceModel model;
    model.take_model_tables(*data);
    model.set_markup(*data);
    model.set_auto_mouth_detection(false);
    // Twice the model's size, moved into a photograph of 600 x 500.
    ZVector face;
    model.inq_markup()->inq_points(face);
    // A model point (120, 50) goes to (340, 120).
    for (int i = 0; i < face.inq_count(); ++i)
        face[i] = face[i] * 2.0 + (i % 2 ? 20 : 100);
    model.inq_markup()->set_points(face);
    model.regularise_markup(600, 500);
    model.update_mouth_state(false);
    model.set_current_shape(model.inq_markup_positions(), true);
    B3ReshapeSettings s;
    // The weight of group 7, at full strength; all other settings stay at their defaults.
    s.entries[7] = 1.0;
    bool reshaped = false;
    model.reshape(false, s, reshaped, true, false, false);
    ASSERT_TRUE(reshaped);
    const ZVector& before = model.inq_current_shape();
    const ZVector& after = model.inq_deformed_shape();
    // The face's vertical axis, x = 120 in the model, put through the same scaling and shift: 340.
    const double centre = 2.0 * 120 + 100;
    struct Case { const char* name; bool moves; };
    const Case cases[] = {{"##00416", true}, {"##00422", true}, {"##00372", true}, {"##00371", true},
                          {"##00426", false}, {"##00438", false}, {"##00496", false}, {"##00398", false}};
    for (const Case& c : cases) {
        const int i = model.inq_point_index(ZString(c.name));
        ASSERT_GE(i, 0) << c.name;
        // How much nearer to the axis the point came, so both sides of the jaw share one sign.
        // With the axis at 340, a move from 400 to 395 and one from 280 to 285 both give 5.
        const double inwards = std::fabs(before[2 * i] - centre) - std::fabs(after[2 * i] - centre);
        if (c.moves)
            EXPECT_GT(inwards, 3.0) << c.name;
        else
            EXPECT_NEAR(std::hypot(after[2 * i] - before[2 * i], after[2 * i + 1] - before[2 * i + 1]), 0.0, 1e-9)
                << c.name;
    }
}
