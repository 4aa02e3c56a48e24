// The markup as face landmarks: scaled and flipped points, missing points left at the
// list's default, the roll of the eye-corner line, and the face rectangle measured in the
// face's own frame (against the rectangle the test rotated the points from).

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Retouch/MarkupLandmarks.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

ZString landmark_name(int i) { return ZString(OrvixFaceLib::face_landmark_markup_name(i, 255)); }

} // namespace

TEST(MarkupLandmarks, ScaledFlippedAndMissingPoints)
{
    MarkupData markup;
    markup.add_point(MarkupPoint(landmark_name(0), ZDoublePoint(10, 20)));
    VPoint2DVec out;
    VRect rect;
    markup_landmarks(out, markup, 100, 0.5, &rect);
    ASSERT_EQ(out.size(), 51);
    EXPECT_EQ(out[0].x, 5.0);
    EXPECT_EQ(out[0].y, 90.0);
    EXPECT_TRUE(out[0].valid);
    for (int i = 1; i < 51; ++i)
        EXPECT_FALSE(out[i].valid) << i;
    // One point: a box of no size at the point (flipped), no roll.
    EXPECT_EQ(rect.width, 0.0);
    EXPECT_EQ(rect.height, 0.0);
    EXPECT_EQ(rect.angle, 0.0);
    EXPECT_EQ(rect.centre.x, 5.0);
    EXPECT_EQ(rect.centre.y, 90.0);

    // No landmark point at all: zero size centred at (0, height); the list is refilled.
    MarkupData empty;
    markup_landmarks(out, empty, 100, 1.0, &rect);
    ASSERT_EQ(out.size(), 51);
    EXPECT_FALSE(out[0].valid);
    EXPECT_EQ(rect.width, 0.0);
    EXPECT_EQ(rect.height, 0.0);
    EXPECT_EQ(rect.centre.x, 0.0);
    EXPECT_EQ(rect.centre.y, 100.0);
}

TEST(MarkupLandmarks, RollAngleCases)
{
    MarkupData markup;
    EXPECT_EQ(markup.inq_roll_angle(), 0.0);
    markup.add_point(MarkupPoint(ZString("##00426"), ZDoublePoint(10, 10)));
    EXPECT_EQ(markup.inq_roll_angle(), 0.0) << "one corner only";
    markup.add_point(MarkupPoint(ZString("##00438"), ZDoublePoint(10, 10)));
    EXPECT_EQ(markup.inq_roll_angle(), 0.0) << "coincident corners";
    markup.find_point(ZString("##00438"))->set_position(ZDoublePoint(20, 20));
    EXPECT_DOUBLE_EQ(markup.inq_roll_angle(), std::atan2(10.0, 10.0));
}

TEST(MarkupLandmarks, FaceRectangleInTheFacesOwnFrame)
{
    for (double roll : {0.0, 0.3, -1.1}) {
        SCOPED_TRACE(roll);
        // Points of an upright face (eye corners on a level line), turned by the roll
        // about the origin and moved.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> u(-80, 80);
        const double c = std::cos(roll), s = std::sin(roll);
        auto place = [&](double fx, double fy) { return ZDoublePoint(300 + c * fx - s * fy, 250 + s * fx + c * fy); };
        MarkupData markup;
        double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
        for (int i = 0; i < 51; ++i) {
            const ZString name = landmark_name(i);
            if (markup.find_point(name))
                continue;
            double fx = u(random), fy = u(random);
            if (name.compare_equal(ZString("##00426"))) {
                fx = -50;
                fy = 0;
            } else if (name.compare_equal(ZString("##00438"))) {
                fx = 50;
                fy = 0;
            }
            markup.add_point(MarkupPoint(name, place(fx, fy)));
            // The face frame of the scaled points: (fx, fy) plus the turned offset.
            const double ox = 2 * (c * 300 + s * 250) + 2 * fx;
            const double oy = 2 * (-s * 300 + c * 250) + 2 * fy;
            min_x = std::min(min_x, ox);
            max_x = std::max(max_x, ox);
            min_y = std::min(min_y, oy);
            max_y = std::max(max_y, oy);
        }
        if (!markup.find_point(ZString("##00426")))
            markup.add_point(MarkupPoint(ZString("##00426"), place(-50, 0)));
        if (!markup.find_point(ZString("##00438")))
            markup.add_point(MarkupPoint(ZString("##00438"), place(50, 0)));
        VPoint2DVec out;
        VRect rect;
        markup_landmarks(out, markup, 1000, 2.0, &rect);
        EXPECT_NEAR(rect.angle, roll, 1e-12);
        EXPECT_NEAR(rect.width, max_x - min_x, 1e-9);
        EXPECT_NEAR(rect.height, max_y - min_y, 1e-9);
        const double mx = (min_x + max_x) / 2, my = (min_y + max_y) / 2;
        EXPECT_NEAR(rect.centre.x, c * mx - s * my, 1e-9);
        EXPECT_NEAR(rect.centre.y, 1000 - (s * mx + c * my), 1e-9);
        for (int i = 0; i < 51; ++i) {
            const MarkupPoint* p = markup.find_point(landmark_name(i));
            ASSERT_NE(p, nullptr);
            EXPECT_NEAR(out[i].x, 2 * p->inq_position().x, 1e-12);
            EXPECT_NEAR(out[i].y, 1000 - 2 * p->inq_position().y, 1e-12);
        }
    }
}

TEST(MarkupLandmarks, FortyNinePointsAtTheMarkupsOwnResolution)
{
    struct Case {
        const char* what;
        double height;
        std::set<int> missing;
    };
    std::set<int> every;
    for (int i = 0; i < 51; ++i)
        every.insert(i);
    const Case cases[] = {{"every point", 600.0, {}},
                          {"an eye corner, the last landmark and the two beyond it missing", 480.0, {0, 48, 49, 50}},
                          {"no landmark point", 100.0, every}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupData markup;
        for (int i = 0; i < 51; ++i)
            if (!c.missing.count(i))
                markup.add_point(MarkupPoint(landmark_name(i), ZDoublePoint(3.25 * i + 1.5, 410.75 - 7.5 * i)));
        // A point that is no landmark is not read.
        markup.add_point(MarkupPoint(ZString("##00001"), ZDoublePoint(5, 5)));
        const VPoint2DVec out = markup_landmarks_49(markup, c.height);
        ASSERT_EQ(out.size(), 49);
        for (int i = 0; i < 49; ++i) {
            EXPECT_EQ(out[i].valid, !c.missing.count(i)) << i;
            if (!out[i].valid)
                continue;
            EXPECT_EQ(out[i].x, 3.25 * i + 1.5) << i;
            EXPECT_EQ(out[i].y, c.height - (410.75 - 7.5 * i)) << i;
        }
    }
}
