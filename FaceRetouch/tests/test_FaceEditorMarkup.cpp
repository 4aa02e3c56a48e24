/*
 * Checks the lists of named face points, the free functions that work on them, and the editor
 * operations built on both. The first tests build a small markup or mesh by hand and call the free
 * functions directly. The EditorTest cases add a face, change the markup held by the editor's
 * engine, call one editor operation and read the points back by name. Set states and hidden flags
 * are often given other values beforehand, so that a reset can be told from a value that was there
 * already. The last two cases follow warp records through a geometry update and count the
 * processor updates it causes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/Markup/NamedMarkupConnection.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

using FaceEditorFixture::EditorTest;

namespace {

// Walks to the null pointer that ends a name list, so that end isn't counted. A null list gives 0,
// which keeps the helper usable on lists that don't exist.
int count_names(const char* const* names)
{
    int n = 0;
    while (names && names[n])
        ++n;
    return n;
}

// Holds just the points passed in, so a test decides exactly which names a lookup can find and
// which are missing.
MarkupData markup_of(const std::vector<std::pair<const char*, ZDoublePoint>>& points)
{
    MarkupData markup;
    for (const auto& [name, position] : points)
        markup.add_point(MarkupPoint(ZString(name), position));
    return markup;
}

} // namespace

TEST(FaceMarkupNames, ListsAndAnchors)
{
    EXPECT_EQ(count_names(inq_feature_point_names(0)), 13);
    EXPECT_EQ(count_names(inq_feature_point_names(1)), 13);
    EXPECT_EQ(count_names(inq_feature_point_names(2)), 28);
    EXPECT_EQ(inq_feature_point_names(3), nullptr);
    EXPECT_EQ(inq_feature_point_names(-1), nullptr);
    EXPECT_STREQ(inq_feature_point_names(0)[0], "##00426");
    EXPECT_STREQ(inq_feature_point_names(1)[0], "##00438");
    EXPECT_STREQ(inq_feature_point_names(1)[12], "##00462");
    EXPECT_STREQ(inq_feature_point_names(2)[27], "##00402");
    EXPECT_EQ(count_names(inq_side_contour_names(false)), 8);
    EXPECT_STREQ(inq_side_contour_names(true)[7], "##00436");
    EXPECT_STREQ(inq_pair_c_names()[1], "##00362");
    EXPECT_STREQ(inq_pair_d_names()[0], "##00389");
    EXPECT_EQ(count_names(inq_pair_d_names()), 2);

    // Only the points of anchors 0 and 4 are present. Index 1 is a valid anchor whose point is
    // missing, while 5 and -1 are out of range; all three give null.
    MarkupData markup = markup_of({{"##00426", {1, 2}}, {"##00359", {3, 4}}});
    EXPECT_EQ(inq_anchor_point(markup, 0)->inq_position(), ZDoublePoint(1, 2));
    EXPECT_EQ(inq_anchor_point(markup, 4)->inq_position(), ZDoublePoint(3, 4));
    EXPECT_EQ(inq_anchor_point(markup, 1), nullptr);
    EXPECT_EQ(inq_anchor_point(markup, 5), nullptr);
    EXPECT_EQ(inq_anchor_point(markup, -1), nullptr);
}

TEST(FaceMarkupNames, BoundsOfNamedPoints)
{
    // The first three points belong to side A and the last two don't. With all three counted, x
    // runs from -4 to 30 and y from 5 to 20. Hiding "##00427" moves the left edge to 10 when only
    // visible points are asked for.
    MarkupData markup = markup_of({{"##00426", {10, 20}}, {"##00423", {30, 5}}, {"##00427", {-4, 8}},
                                   {"##00496", {50, 60}}, {"##00999", {500, 500}}});
    markup.find_point(ZString("##00427"))->set_hidden(true);
    const char* const* side_a = inq_side_contour_names(false);
    EXPECT_EQ(named_points_bounds(side_a, &markup, false), ZDoubleRect(ZDoublePoint(-4, 5), ZDoublePoint(30, 20)));
    EXPECT_EQ(named_points_bounds(side_a, &markup, true), ZDoubleRect(ZDoublePoint(10, 5), ZDoublePoint(30, 20)));
    // All missing, a null list or markup: empty. One point: no size, at the point.
    EXPECT_TRUE(named_points_bounds(inq_side_contour_names(true), &markup, false).empty);
    EXPECT_TRUE(named_points_bounds(nullptr, &markup, false).empty);
    EXPECT_TRUE(named_points_bounds(side_a, nullptr, false).empty);
    const char* const one[] = {"##00999", nullptr};
    const ZDoubleRect single = named_points_bounds(one, &markup, true);
    EXPECT_FALSE(single.empty);
    EXPECT_EQ(single, ZDoubleRect(ZDoublePoint(500, 500), ZDoublePoint(500, 500)));
    // The face bounds: the visible points, and the extent point.
    markup.find_point(ZString("##00999"))->set_hidden(true);
    markup.find_point(ZString("##00496"))->set_hidden(true);
    // The extent point "##00496" counts although it is hidden, and so stretches the box to (50,
    // 60). The hidden "##00427" at x = -4 and "##00999" at 500 are left out.
    EXPECT_EQ(markup_face_bounds(&markup), ZDoubleRect(ZDoublePoint(10, 5), ZDoublePoint(50, 60)));
    EXPECT_TRUE(markup_face_bounds(nullptr).empty);

    const MarkupPoint a(ZString("a"), ZDoublePoint(2, 4));
    const MarkupPoint b(ZString("b"), ZDoublePoint(6, 10));
    EXPECT_EQ(midpoint_of_points(&a, &b), ZDoublePoint(4, 7));
    // With one point missing the other stands in for the middle, so callers get a usable position;
    // only two nulls give the origin.
    EXPECT_EQ(midpoint_of_points(nullptr, &b), ZDoublePoint(6, 10));
    EXPECT_EQ(midpoint_of_points(&a, nullptr), ZDoublePoint(2, 4));
    EXPECT_EQ(midpoint_of_points(nullptr, nullptr), ZDoublePoint(0, 0));

    ZVector points(5);
    for (int i = 0; i < 5; ++i)
        points[i] = i;
    // Values are x and y in turn, so even places get 10 and odd places -100: place 1 becomes 1 -
    // 100 = -99. Place 4 would be an x without its y and isn't moved.
    translate_points(points, ZIntPoint(10, -100));
    EXPECT_EQ(points[0], 10);
    EXPECT_EQ(points[1], -99);
    EXPECT_EQ(points[3], -97);
    EXPECT_EQ(points[4], 4) << "an odd last value stays";
}

TEST(FaceMarkupNames, EyeLineHidden)
{
    // The eye line in order from end to end. The two end points are expected to stay visible; it
    // is what lies between them that gets hidden.
    const char* const chain[] = {"##00356", "##00357", "##00362", "##00360", "##00361", "##00358", "##00359"};
    const auto make = [&](bool short_cut, MarkupData& markup, MeshData& mesh) {
        for (const char* name : chain)
            markup.add_point(MarkupPoint(ZString(name), ZDoublePoint(0, 0)));
        // Seven points make six connections, so the loop stops one short of the last point to keep
        // chain[k + 1] inside the array.
        for (int k = 0; k + 1 < 7; ++k)
            mesh.add_connection(ZString(chain[k]), ZString(chain[k + 1]));
        if (short_cut)
            mesh.add_connection(ZString("##00356"), ZString("##00362"));
    };
    for (bool short_cut : {false, true}) {
        MarkupData markup;
        MeshData mesh;
        make(short_cut, markup, mesh);
        set_eye_line_hidden(&markup, &mesh, 1);
        EXPECT_FALSE(markup.find_point(ZString("##00356"))->is_hidden());
        // With a direct connection from "##00356" to "##00362", "##00357" is no longer needed to
        // get along the line and stays visible. Its connections are hidden all the same, as the
        // loop over the mesh checks.
        EXPECT_EQ(markup.find_point(ZString("##00357"))->is_hidden(), !short_cut) << short_cut;
        EXPECT_TRUE(markup.find_point(ZString("##00362"))->is_hidden());
        EXPECT_TRUE(markup.find_point(ZString("##00358"))->is_hidden());
        EXPECT_FALSE(markup.find_point(ZString("##00359"))->is_hidden());
        for (const NamedMarkupConnection& connection : mesh.inq_connections())
            EXPECT_TRUE(connection.hidden);
        set_eye_line_hidden(&markup, &mesh, 0);
        EXPECT_FALSE(markup.find_point(ZString("##00358"))->is_hidden());
        for (const NamedMarkupConnection& connection : mesh.inq_connections())
            EXPECT_FALSE(connection.hidden);
    }
    // Without a mesh only the points change.
    MarkupData markup;
    MeshData unused;
    // The helper needs a mesh to fill, but the call below gets null in its place, so the points
    // must be hidden without any connections to follow.
    make(false, markup, unused);
    set_eye_line_hidden(&markup, nullptr, 1);
    EXPECT_TRUE(markup.find_point(ZString("##00357"))->is_hidden());
}

TEST_F(EditorTest, DefaultMarkupFromThePhotoSizeAndRegularisation)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    // The face's flag and the engine's copy are both raised first, so the zero and false checked
    // later can only come from set_default_markup.
    face->set_found(1);
    editor->inq_engine()->set_found_copy(true);
    MarkupData* markup = editor->inq_markup_data();
    ZVector before;
    markup->inq_points(before);
    EXPECT_EQ(editor->inq_canvas_rect(), ZIntRect(0, 0, 1000, 800)) << "no work rectangle: the photograph";
    editor->set_default_markup();
    // The anchors lie around the photo's centre (500, 400) in steps of an eighth of the height,
    // here 100. The outer pair is one step to either side, "##00398" one step up, and the eye line
    // ends half a step to either side and two steps up.
    const std::pair<const char*, ZDoublePoint> expected[] = {
        {"##00426", {400, 400}}, {"##00438", {600, 400}}, {"##00398", {500, 300}},
        {"##00356", {450, 200}}, {"##00359", {550, 200}},
    };
    for (const auto& [name, position] : expected) {
        EXPECT_EQ(point(name)->inq_position(), position) << name;
        EXPECT_EQ(point(name)->inq_set_state(), 1) << name;
    }
    EXPECT_EQ(face->inq_found(), 0);
    EXPECT_FALSE(editor->inq_engine()->inq_found_copy());
    EXPECT_EQ(markup->inq_set_count(), 5);
    // The unset points were placed by the shape model around the five.
    ZVector after;
    markup->inq_points(after);
    int moved = 0;
    // Counts single coordinates, not points. The five anchors can account for ten at most, so
    // passing half of them all shows that unset points moved too.
    for (int i = 0; i < after.inq_count(); ++i)
        moved += after[i] != before[i];
    EXPECT_GT(moved, after.inq_count() / 2);
    const ZDoubleRect bounds = markup_face_bounds(markup);
    EXPECT_TRUE(bounds.contains(ZDoublePoint(500, 300)));

    // A photograph of another size: the anchors follow it (integer halves).
    make_editor(301, 201);
    add_face_of_kind(4, 1);
    editor->set_default_markup();
    // The centre is (150, 100) and the step 201 / 8 = 25, cut to a whole number. Half a step is
    // then 12, not 12.5, which is why "##00359" is expected at x = 162.
    EXPECT_EQ(point("##00426")->inq_position(), ZDoublePoint(150 - 25, 100));
    EXPECT_EQ(point("##00398")->inq_position(), ZDoublePoint(150, (200 - 50) / 2));
    EXPECT_EQ(point("##00359")->inq_position(), ZDoublePoint(150 + 12, 100 - 50));
}

TEST_F(EditorTest, AnchorsOnAMarkupWithoutTheNose)
{
    // An engine without a face kind: its markup is what the editor is given.
    MarkupData* markup = editor->inq_markup_data();
    for (const char* name : {"##00426", "##00438", "##00356", "##00359", "##00423"})
        markup->add_point(MarkupPoint(ZString(name), ZDoublePoint(0, 0)));
    // State 2 is given so that the return to 0 can be seen; "##00423" is not an anchor and has to
    // lose its state when the anchors are set.
    markup->find_point(ZString("##00423"))->set_set_state(2);
    const ZDoublePoint anchors[5] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    // The third position belongs to "##00398", which this markup lacks. It is passed over: the
    // last two positions still reach their own points, and no point is added for it.
    editor->set_anchor_points(anchors);
    EXPECT_EQ(point("##00426")->inq_position(), ZDoublePoint(1, 1));
    EXPECT_EQ(point("##00438")->inq_position(), ZDoublePoint(2, 2));
    EXPECT_EQ(point("##00356")->inq_position(), ZDoublePoint(4, 4));
    EXPECT_EQ(point("##00359")->inq_position(), ZDoublePoint(5, 5));
    EXPECT_EQ(point("##00423")->inq_set_state(), 0) << "every other point unset";
    EXPECT_EQ(point("##00398"), nullptr);

    // The value (-1, -1) can't come from the markup here, so it shows which entries a call has
    // written.
    ZDoublePoint side[2] = {{-1, -1}, {-1, -1}};
    EXPECT_TRUE(editor->inq_side_anchor_points(false, side));
    EXPECT_EQ(side[1], ZDoublePoint(0, 0));
    markup->remove_point(ZString("##00423"));
    // Only the second entry goes back to the marker value, to show that the missing "##00423"
    // leaves it untouched. The first still holds (1, 1) from the call before.
    side[1] = ZDoublePoint(-1, -1);
    EXPECT_FALSE(editor->inq_side_anchor_points(false, side));
    EXPECT_EQ(side[0], ZDoublePoint(1, 1));
    EXPECT_EQ(side[1], ZDoublePoint(-1, -1));
    EXPECT_FALSE(editor->inq_side_anchor_points(true, side)) << "##00424 missing";

    ZDoublePoint middle;
    editor->inq_anchor_midpoint(middle);
    EXPECT_EQ(middle, ZDoublePoint(1.5, 1.5));
    EXPECT_EQ(editor->inq_eye_line_centre(), ZDoublePoint(4.5, 4.5));
    ZDoublePoint p;
    EXPECT_TRUE(editor->inq_anchor_position_438(p));
    EXPECT_EQ(p, ZDoublePoint(2, 2));
    markup->remove_point(ZString("##00426"));
    EXPECT_FALSE(editor->inq_anchor_position_426(p));
    // With "##00426" gone the midpoint falls back to "##00438" alone, so (1.5, 1.5) becomes (2,
    // 2).
    editor->inq_anchor_midpoint(middle);
    EXPECT_EQ(middle, ZDoublePoint(2, 2));
    EXPECT_TRUE(editor->any_point_set(inq_feature_point_names(2)));
    EXPECT_FALSE(editor->any_point_set(inq_pair_c_names()));
}

TEST_F(EditorTest, FeatureRectanglesOfTheCurrentFace)
{
    add_face_of_kind(1, 2);
    MarkupData* markup = editor->inq_markup_data();
    // Side A from x 100 to 200, side B from 300 to 400, the corners between.
    const char* const* side_a = inq_side_contour_names(false);
    const char* const* side_b = inq_side_contour_names(true);
    for (int k = 0; k < 8; ++k) {
        // Dividing by 7 puts the eighth point exactly at the far edge: k = 7 gives x = 200 for
        // side A, 400 for side B, and y = 170 for both.
        markup->find_point(ZString(side_a[k]))->set_position(ZDoublePoint(100 + k * 100.0 / 7, 100 + k * 10));
        markup->find_point(ZString(side_b[k]))->set_position(ZDoublePoint(300 + k * 100.0 / 7, 100 + k * 10));
    }
    markup->find_point(ZString("##00356"))->set_position(ZDoublePoint(250, 50));
    markup->find_point(ZString("##00359"))->set_position(ZDoublePoint(260, 50));
    // Set, so that a change of kind keeps them where they are.
    for (int k = 0; k < 8; ++k) {
        markup->find_point(ZString(side_a[k]))->set_set_state(1);
        markup->find_point(ZString(side_b[k]))->set_set_state(1);
    }
    markup->find_point(ZString("##00356"))->set_set_state(1);
    markup->find_point(ZString("##00359"))->set_set_state(1);
    EXPECT_EQ(editor->inq_side_bounds(false), ZDoubleRect(ZDoublePoint(100, 100), ZDoublePoint(200, 170)));
    EXPECT_EQ(editor->inq_side_bounds(true), ZDoubleRect(ZDoublePoint(300, 100), ZDoublePoint(400, 170)));
    EXPECT_EQ(editor->inq_both_sides_bounds(), ZDoubleRect(ZDoublePoint(100, 100), ZDoublePoint(400, 170)));
    // Straight: side A, moved halfway towards "##00356".
    EXPECT_EQ(editor->inq_facing_side_bounds(), editor->inq_side_bounds(false));
    // Side A's centre is (150, 135) and "##00356" lies at (250, 50), so half the way is (50,
    // -42.5). The box keeps its size of 100 by 70 and its left edge goes from 100 to 150.
    EXPECT_EQ(editor->inq_facing_side_region(), ZDoubleRect(ZDoublePoint(150, 57.5), ZDoublePoint(250, 127.5)));
    // Turned to the first side: side B, towards "##00359".
    editor->apply_face_kind(2);
    EXPECT_EQ(editor->inq_pose_sign(), -1);
    EXPECT_EQ(editor->inq_facing_side_bounds(), editor->inq_side_bounds(true));
    // Side B's centre (350, 135) moves half the way to (260, 50), which is (-45, -42.5), so the
    // left edge goes from 300 to 255.
    EXPECT_EQ(editor->inq_facing_side_region(), ZDoubleRect(ZDoublePoint(255, 57.5), ZDoublePoint(355, 127.5)));
    EXPECT_EQ(editor->inq_points_bounds_in_photo(side_a), editor->inq_side_bounds(false));
}

TEST_F(EditorTest, OverlappingFaces)
{
    // A face is to be listed when the shared area is more than half of either face, not of both.
    // The face of size 20 covers just 4 % of the current one, but lies on it completely.
    struct Case {
        double left, top, size;
        bool listed;
    };
    // The current face covers 0 .. 100 in both directions.
    const Case cases[] = {
        {40, 0, 100, true},     // 60 % of either face
        {60, 0, 100, false},    // 40 % of either
        {50, 0, 100, false},    // exactly half is not more than half
        {10, 10, 20, true},     // all of a small face lies on the current one
        {-50, -50, 200, true},  // a large face holding all of the current one
        {100, 0, 100, false},   // only touching
        {500, 500, 50, false},
    };
    for (const ZIntRect& work : {ZIntRect(), ZIntRect(-100, -50, 300, 300)}) {
        // The editor holds a plain pointer to the document, so it is destroyed before the document
        // it points to is replaced.
        editor.reset();
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
        document->set_work_rect(work);
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->create_engine(true, true);
        EXPECT_EQ(editor->inq_origin(), work.is_empty() ? ZIntPoint(0, 0) : ZIntPoint(-100, -50));

        FaceEditState* current = add_face_at(0, 0, 100);
        std::vector<FaceEditState*> expected;
        for (const Case& c : cases) {
            FaceEditState* face = add_face_at(c.left, c.top, c.size);
            if (c.listed)
                expected.push_back(face);
        }
        // A face without points has no area to compare; it must not turn up in the result.
        document->append_face(std::make_unique<FaceEditState>());   // no points
        editor->set_current_face(current);
        ZVector points = current->inq_points();
        // The face's points are in photograph coordinates, the engine's markup counts from the
        // editor's origin. With the origin (-100, -50) the point (0, 0) is stored as (100, 50),
        // and inq_face_rect adds the origin back.
        translate_points(points, ZIntPoint(-editor->inq_origin().x, -editor->inq_origin().y));
        editor->inq_markup_data()->set_points(points);
        EXPECT_EQ(editor->inq_face_rect(), ZDoubleRect(ZDoublePoint(0, 0), ZDoublePoint(100, 100)));

        std::vector<FaceEditState*> found;
        editor->find_overlapping_faces(found);
        // Comparing whole vectors also fixes the order, which is that of the document, and shows
        // that the current face doesn't list itself.
        EXPECT_EQ(found, expected) << "origin " << editor->inq_origin().x;
    }
    editor->set_current_face(nullptr);
    std::vector<FaceEditState*> none;
    editor->find_overlapping_faces(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(EditorTest, MarkingResettingAndShowingPoints)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    MarkupData* markup = editor->inq_markup_data();
    markup->set_all_set_states(0);
    const char* const* side_a = inq_side_contour_names(false);
    const char* const* side_b = inq_side_contour_names(true);
    for (int k = 0; k < 8; ++k) {
        // Side A gets both states and side B only 2. Resetting through "##00423", a point of side
        // A, must clear the 2s of that side, keep its 1s and leave side B alone.
        markup->find_point(ZString(side_a[k]))->set_set_state(k < 4 ? 2 : 1);
        markup->find_point(ZString(side_b[k]))->set_set_state(2);
    }
    editor->reset_contour_auto_points(*markup->find_point(ZString("##00423")));
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(point(side_a[k])->inq_set_state(), k < 4 ? 0 : 1) << side_a[k];
        EXPECT_EQ(point(side_b[k])->inq_set_state(), 2) << side_b[k];
    }
    editor->reset_contour_auto_points(*markup->find_point(ZString("##00398")));
    EXPECT_EQ(point(side_b[0])->inq_set_state(), 2);

    markup->find_point(ZString("##00357"))->set_hidden(true);
    // Marking passes over hidden points: "##00357" stays at 0, while the visible "##00362" of the
    // same list becomes 1.
    editor->mark_points_set(inq_pair_c_names());
    EXPECT_EQ(point("##00357")->inq_set_state(), 0) << "hidden";
    EXPECT_EQ(point("##00362")->inq_set_state(), 1);

    // The model's visibility back, nothing else hidden; then only the list shown.
    B3FaceModel& model = editor->inq_engine()->inq_face_model();
    MeshData* mesh = model.inq_mesh().get();
    ASSERT_TRUE(mesh);
    ASSERT_FALSE(mesh->inq_connections().empty());
    // A list with no names doesn't hide everything. It brings back the model's own visibility, so
    // "##00357", hidden above, is visible again with the other 116 points.
    const char* const empty[] = {nullptr};
    editor->show_only_points(empty, mesh, markup);
    EXPECT_FALSE(point("##00357")->is_hidden());
    EXPECT_EQ(markup->inq_point_count(), 117);
    ZShortVector visible;
    markup->inq_points_visible(visible);
    int shown = 0;
    for (int i = 0; i < visible.inq_count(); ++i)
        shown += visible[i] != 0;
    EXPECT_EQ(shown, 117);

    const NamedMarkupConnection& first = mesh->inq_connections().front();
    const char* const list[] = {first.pt0.inq_text(), nullptr};
    // As a std::string the name is compared by its text further down; two plain character pointers
    // would be compared by address.
    const std::string kept = first.pt0.inq_text();
    editor->show_only_points(list, mesh, markup);
    markup->inq_points_visible(visible);
    shown = 0;
    for (int i = 0; i < visible.inq_count(); ++i)
        shown += visible[i] != 0;
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(point(kept.c_str())->is_hidden());
    // One shown end is enough to keep a connection visible, even though the point at its other end
    // is hidden.
    for (const NamedMarkupConnection& connection : mesh->inq_connections())
        EXPECT_EQ(connection.hidden, connection.pt0.inq_text() != kept && connection.pt1.inq_text() != kept);
    editor->reset_point_visibility();
    EXPECT_FALSE(point("##00357")->is_hidden());

    // The face's set flags from its model: the turned model hides one point.
    editor->apply_face_kind(3);
    editor->reset_face_set_flags(*face);
    const ZIntVector& flags = face->inq_point_set_flags();
    ASSERT_EQ(flags.inq_count(), 117);
    for (int i = 0; i < 117; ++i)
        EXPECT_EQ(flags[i], i == FaceEditorFixture::point_index(FaceEditorFixture::turned_hidden_point()) ? 0 : 1) << i;
    EXPECT_TRUE(point(FaceEditorFixture::turned_hidden_point())->is_hidden());
}

TEST_F(EditorTest, TheEyeLineMode)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    B3FaceModel& model = editor->inq_engine()->inq_face_model();
    MeshData* mesh = model.inq_mesh().get();
    const char* const chain[] = {"##00356", "##00357", "##00362", "##00360", "##00361", "##00358", "##00359"};
    // The line is found by following connections, so the mesh gets the whole chain before the mode
    // is switched on.
    for (int k = 0; k + 1 < 7; ++k)
        mesh->add_connection(ZString(chain[k]), ZString(chain[k + 1]));
    editor->set_default_markup();
    // The five points between the ends are marked as set at their present positions, so that
    // switching the mode off has states to clear.
    for (const char* name : {"##00357", "##00362", "##00360", "##00361", "##00358"})
        editor->set_markup_point(ZString(name), point(name)->inq_position(), true);

    editor->set_eye_line_mode(true);
    EXPECT_EQ(face->inq_eye_line_flag(), 1);
    EXPECT_EQ(face->inq_eye_line_mode(), 1);
    EXPECT_EQ(model.inq_eye_line_mode(), 1);
    EXPECT_EQ(point("##00360")->inq_set_state(), 1);
    EXPECT_TRUE(point("##00362")->is_hidden());
    EXPECT_TRUE(point("##00360")->is_hidden()) << "the face's own eye line keeps it hidden";

    editor->set_eye_line_mode(false);
    EXPECT_EQ(face->inq_eye_line_flag(), 0);
    EXPECT_EQ(face->inq_eye_line_mode(), 0);
    for (const char* name : {"##00357", "##00362", "##00360", "##00361", "##00358"}) {
        EXPECT_EQ(point(name)->inq_set_state(), 0) << name;
        EXPECT_FALSE(point(name)->is_hidden()) << name;
    }

    // Here only the face's flag changes. It is markup_edited that has to carry it over to the
    // model's mode and the face's mode.
    face->set_eye_line_flag(1);
    editor->markup_edited();
    EXPECT_EQ(model.inq_eye_line_mode(), 1);
    EXPECT_EQ(face->inq_eye_line_mode(), 1);
}

TEST_F(EditorTest, PointsCarriedThroughFaceWarps)
{
    add_face_of_kind(1, 2);
    editor->set_default_markup();
    ZVector before;
    editor->inq_markup_data()->inq_points(before);
    // One record moves everything inside the square 0 .. 1000 (two triangles) right by
    // 10; a second moves the part right of x = 505 down by 4.
    ZVector source(8), target(8);
    const double corners[8] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    for (int i = 0; i < 8; ++i) {
        source[i] = corners[i];
        target[i] = corners[i] + (i % 2 == 0 ? 10 : 0);
    }
    // The indices count points, not coordinates: the corners 0, 1, 2 and 0, 2, 3 form two
    // triangles that share a diagonal and fill the square. Both records use them.
    ZIntVector triangles(6);
    const int t[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        triangles[i] = t[i];
    editor->inq_face_warps().append(source, target, triangles);
    ZVector right_source(8), right_target(8);
    const double right[8] = {505, 0, 2000, 0, 2000, 1000, 505, 1000};
    for (int i = 0; i < 8; ++i) {
        right_source[i] = right[i];
        right_target[i] = right[i] + (i % 2 == 1 ? 4 : 0);
    }
    editor->inq_face_warps().append(right_source, right_target, triangles);

    // The records apply in the order they were appended, each to the result of the one before.
    // "##00398" starts at x = 500, left of the second record, but the first takes it to 510 and so
    // it also moves down, to (510, 304). In the other order its y would stay 300.
    editor->update_face_geometry(false);
    ZVector after;
    editor->inq_markup_data()->inq_points(after);
    ASSERT_EQ(after.inq_count(), before.inq_count());
    for (int i = 0; i + 1 < before.inq_count(); i += 2) {
        const bool inside = before[i] >= 0 && before[i] <= 1000 && before[i + 1] >= 0 && before[i + 1] <= 1000;
        const double x = inside ? before[i] + 10 : before[i];
        // The second record is tested against the x already moved by the first, but against the
        // old y, since the first record leaves y as it was. Points outside a record's triangles
        // stay where they are.
        const bool right_part = x >= 505 && x <= 2000 && before[i + 1] >= 0 && before[i + 1] <= 1000;
        EXPECT_NEAR(after[i], x, 1e-9) << i / 2;
        EXPECT_NEAR(after[i + 1], right_part ? before[i + 1] + 4 : before[i + 1], 1e-9) << i / 2;
    }
    EXPECT_EQ(point("##00398")->inq_position(), ZDoublePoint(510, 304));
    EXPECT_EQ(point("##00426")->inq_position(), ZDoublePoint(410, 400));
    EXPECT_EQ(editor->inq_engine()->inq_restart_stage(), 0);
    EXPECT_TRUE(editor->inq_engine()->is_dirty());
}

namespace {

// A processor that counts the updates it is asked for.
class UpdateCounter : public FaceProcessorBase
{
public:
    static int updates;
    std::string name() const override { return "COUNTING"; }
    void activate() override {}
    void render_face(ZGeneralPixelMap&, const ZIntRect&, int, int) override {}
    void settings_applied() override {}
    void update() override { ++updates; }
    void update_with_background() override {}
    void region_changed(const ZIntRect&) override {}
    void setting_changed(int) override {}
    void editing_stopped() override {}
    void photo_changing() override {}
    std::shared_ptr<ZGeneralPixelMap> render_result() override { return nullptr; }
    std::shared_ptr<QZBackground> inq_background() const override { return nullptr; }
    bool is_idle() const override { return true; }
};

int UpdateCounter::updates = 0;

} // namespace

TEST_F(EditorTest, GeometryUpdatesUpdateTheProcessorUnlessFlagged)
{
    register_face_processor("COUNTING", [](QZFaceEditor*) { return std::make_unique<UpdateCounter>(); });
    editor->set_processor_by_name(ZString("COUNTING"));
    ASSERT_EQ(editor->inq_processor()->name(), "COUNTING");
    add_face_of_kind(1, 2);
    editor->set_default_markup();
    // Adding the face and placing its markup may already have asked for updates, so counting
    // starts afresh here. The flag true then leaves the count at 0, and false raises it by exactly
    // one.
    UpdateCounter::updates = 0;
    editor->update_face_geometry(true);
    EXPECT_EQ(UpdateCounter::updates, 0);
    editor->update_face_geometry(false);
    EXPECT_EQ(UpdateCounter::updates, 1);
}
