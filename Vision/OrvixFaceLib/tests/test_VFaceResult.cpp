/*
 * Checks the landmark name lookup, the points of one face result and the slot list that holds such
 * results. The name lookup is tested from a table and then over the key range. The other two tests
 * run as sequences on one object, so later expectations depend on what earlier calls left behind.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"

#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace OrvixFaceLib;

TEST(VFaceResult, NamesFollowTheGroupMask)
{
    struct Case {
        int key, mask;
        const char* name;
    };
    // The mask decides whether a key has a name: 15 has none with mask 0 but gains one with 4,
    // while 51 and -1 give null even with 255.
    const Case cases[] = {{14, 0, "##00450"}, {15, 0, nullptr},    {15, 4, "##00447"}, {51, 255, nullptr},
                          {-1, 255, nullptr}, {29, 3, "##00396"},  {12, 3, nullptr},   {40, 3, nullptr},
                          {40, 8, "##00496"}, {1, 2, "##00423"},   {1, 8, nullptr},    {49, 0, "##00486"}};
    for (const Case& c : cases) {
        const char* name = face_landmark_markup_name(c.key, c.mask);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.key << " " << c.mask;
        else
            EXPECT_EQ(name, nullptr) << c.key << " " << c.mask;
    }
    // Masks 15 and 255 name every landmark, each with its own name.
    for (int mask : {15, 255}) {
        std::set<std::string> names;
        for (int key = 0; key < 51; ++key) {
            ASSERT_NE(face_landmark_markup_name(key, mask), nullptr) << key;
            names.insert(face_landmark_markup_name(key, mask));
        }
        EXPECT_EQ(names.size(), 51u);
    }
}

TEST(VFaceResult, PointsAndNoseShift)
{
    VFaceResult face(ZIntRect(1, 2, 30, 40));
    EXPECT_EQ(face.yaw_class, 9999);
    face.set_point77(77, {5, 5});
    for (bool v : face.point77_valid)
        EXPECT_FALSE(v);
    face.set_point(37, {40, 20});
    face.set_point(40, {22, 2});
    face.set_point(20, {10, 10});
    face.shift_nose_points();
    // Points 37 and 40 differ by 18 on both axes, so the shift is 18 / 18 * 0.6 = 0.6. Point 21
    // was never set, yet its zero coordinates move too and its flag stays false.
    EXPECT_NEAR(face.points[20].x, 10 + 18.0 / 18 * 0.6, 1e-12);
    EXPECT_NEAR(face.points[21].y, 0 + 18.0 / 18 * 0.6, 1e-12);
    EXPECT_FALSE(face.point_valid[21]);
    // Coinciding points 37 and 40 move nothing.
    face.set_point(40, {40, 20});
    face.shift_nose_points();
    EXPECT_NEAR(face.points[20].x, 10.6, 1e-12);
}

TEST(VFaceResult, ListSlots)
{
    VFaceResultList list;
    EXPECT_EQ(list.state, 0);
    list.reset(1);
    list.set_face(0, new VFaceResult(ZIntRect()));
    EXPECT_EQ(list.inq_no_faces(), 1);
    EXPECT_NE(list.inq_face(0), nullptr);
    // A second reset drops the stored face and leaves one empty slot; append goes behind it, at
    // index 1.
    list.reset(1);
    list.append(new VFaceResult(ZIntRect()));
    ASSERT_EQ(list.inq_no_faces(), 2);
    EXPECT_EQ(list.inq_face(0), nullptr);
    EXPECT_NE(list.inq_face(1), nullptr);
    ReportCapture capture;
    EXPECT_EQ(list.inq_face(2), nullptr);
    EXPECT_EQ(list.inq_face(-1), nullptr);
    list.set_face(5, new VFaceResult(ZIntRect()));
    EXPECT_EQ(list.inq_no_faces(), 2);
    list.set_error(ZUString("no cascade"));
    EXPECT_EQ(list.state, 2);
}
