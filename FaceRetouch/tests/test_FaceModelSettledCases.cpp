// The cases the face model and the colour model settle where a division or an inverse is
// missing: a sample matrix without a pseudo-inverse keeps the markup's positions; a
// target pass with no allowed basis column keeps the face; colour-model attributes with
// no sample on a side give zero directions, never NaN.

#include <gtest/gtest.h>

#include <cmath>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceModelFixture.h"

TEST(FaceModelSettledCases, RankDeficientSamplesKeepThePositions)
{
    ZbTestWriter::Model m = FaceModelFixture::exact_face();
    // Every sample the same shape: no pseudo-inverse of the set rows.
    for (ZbTestWriter::Column& c : m.columns)
        c.uv = m.columns[0].uv;
    auto data = FaceModelFixture::read_model(m);
    B3FaceModel model;
    model.take_model_tables(*data);
    model.set_markup(*data);
    model.set_auto_mouth_detection(false);
    ZIntVector states(model.inq_point_count());
    for (int i = 0; i < states.inq_count(); ++i)
        states[i] = i % 2;
    model.inq_markup()->set_are_set(states);
    const ZVector before = model.inq_markup_positions();
    model.regularise_markup(1000, 800);
    EXPECT_EQ(model.inq_fit_inverse().inq_rows(), 0);
    const ZVector after = model.inq_markup_positions();
    for (int i = 0; i < before.inq_count(); ++i)
        ASSERT_EQ(after[i], before[i]);
}

TEST(FaceModelSettledCases, NoAllowedBasisColumnKeepsTheFace)
{
    ZbTestWriter::Model m = FaceModelFixture::exact_face();
    for (int k = 0; k < 2; ++k)
        m.vectors[size_t(ZbTestWriter::BASIS_MASKS + k)].assign(m.columns.size(), 0);
    auto data = FaceModelFixture::read_model(m);
    // No point frames, so that nothing but the passes could move the target.
    data->further_vectors[3] = ZVector();
    B3FaceModel model;
    model.take_model_tables(*data);
    model.set_markup(*data);
    model.set_auto_mouth_detection(false);
    ZVector face(data->further_vectors[4]);
    face *= 2.0;
    model.inq_markup()->set_points(face);
    model.set_current_shape(face, false);
    B3ReshapeSettings s;
    s.entries[9] = 1;
    bool reshaped = false;
    model.reshape(false, s, reshaped, true, false, false);
    const ZVector& target = model.inq_target_shape();
    ASSERT_EQ(target.inq_count(), face.inq_count());
    for (int r = 0; r < face.inq_count(); ++r)
        EXPECT_NEAR(target[r], face[r], 1e-6) << r;
}

TEST(FaceModelSettledCases, ColourDirectionsWithoutSamplesOnASideAreZero)
{
    ZcData z;
    const int n = 3, k = 4;
    z.sample_coefficients = ZMatrix(n, k);
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < k; ++i)
            z.sample_coefficients(r, i) = r + i + 1;
    // Every attribute 0: no sample on any side; attribute 9 sums to 0 (S = 0).
    z.sample_attributes = ZMatrix(k, 14);
    z.mean = ZVector(6);
    z.mean.fill(10);
    z.projection = ZMatrix(n, 6);
    for (int r = 0; r < n; ++r)
        z.projection(r, r) = 1;
    z.derive_directions();
    ASSERT_EQ(z.directions_positive.inq_columns(), 19);
    for (int c = 0; c < 14; ++c)
        for (int r = 0; r < n; ++r) {
            EXPECT_EQ(z.directions_positive(r, c), 0.0) << c;
            EXPECT_EQ(z.directions_negative(r, c), 0.0) << c;
        }
    for (int c = 14; c < 19; ++c)
        for (int r = 0; r < n; ++r)
            EXPECT_TRUE(std::isfinite(z.directions_positive(r, c)));
    const ZVector none = z.inq_attribute_direction(3, false);
    for (int r = 0; r < n; ++r)
        EXPECT_EQ(none[r], 0.0);
}
