// The skin section's brush cursors and face boxes in the real window (offscreen), driven
// with mouse events on both canvases: the markup tools' cursor shows on the left canvas
// only and the touch-up tools' on the right only, each following the pointer in image
// coordinates; leaving a canvas hides its cursor and entering shows it again; an add-skin
// stroke painted on the right moves the left cursor along; the red face box stands on
// the face ellipse on both canvases and lets strokes through the face paint.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/tests/SkinWindowTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The person's face: an ellipse turned by 0.3 radians above the belly button.
const VPoint2D face_centre(600, 560);
constexpr double face_width = 90.0;
constexpr double face_height = 130.0;
constexpr double face_angle = 0.3;

class SkinCursorWindowTest : public SkinWindowFixture
{
protected:
    void SetUp() override
    {
        SkinWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        wait_for_settled_right_canvas(window, *main);
    }
    void prepare_skin_map(BodySculpting::SkinMap& map) override
    {
        map.set_exclusion_ellipse(OrvixVisionLib::VEllipse(face_centre, face_width, face_height, face_angle));
    }

    void hover_left(const VPoint2D& p)
    {
        send(QEvent::MouseMove, VPoint2D(p.x - 10, p.y), Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }
    void hover_right(const VPoint2D& p)
    {
        send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(p.x - 10, p.y), Qt::NoButton, Qt::NoButton);
        send_to_right_canvas(window, *main, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }
    // A cursor the user sees: its drawer shown with a ring of some size.
    static bool shows(const TorvaneDrawCircleCursor& cursor)
    {
        return cursor.is_visible() && cursor.inq_drawer_radius() > 0.0;
    }
    // The cursor at the image point the pointer was sent to on that canvas, within the
    // image size of one pixel of the window (the window delivers hover at whole pixels).
    static void expect_at(const TorvaneDrawCircleCursor& cursor, const VPoint2D& p, const TorvaneCanvas* canvas,
                          const char* what)
    {
        const double pixel = 1.0 / std::abs(canvas->inq_canvas()->inq_transform().m11());
        EXPECT_NEAR(cursor.inq_centre().x, p.x, pixel) << what;
        EXPECT_NEAR(cursor.inq_centre().y, p.y, pixel) << what;
    }
    // Whether the grab shows the face box's pure red line within 3 pixels of the image
    // point of that canvas.
    static bool red_line_near(const QImage& grab, const TorvaneCanvas* canvas, const VPoint2D& p)
    {
        const QPointF at = canvas->mapToScene(canvas->inq_canvas()->inq_transform().map(QPointF(p.x, p.y)));
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint q(static_cast<int>(std::lround(at.x())) + dx, static_cast<int>(std::lround(at.y())) + dy);
                if (!grab.rect().contains(q))
                    continue;
                const QColor c = grab.pixelColor(q);
                if (c.red() > 200 && c.green() < 50 && c.blue() < 50)
                    return true;
            }
        return false;
    }
    // The four midpoints of the box's sides show its line, the centre does not.
    static void expect_box_drawn(const QImage& grab, const TorvaneCanvas* canvas, const VRect& box, const char* what)
    {
        const QPolygonF corners = box.to_q_polygon_f();
        for (int i = 0; i < 4; ++i) {
            const QPointF mid = (corners[i] + corners[(i + 1) % 4]) / 2.0;
            EXPECT_TRUE(red_line_near(grab, canvas, VPoint2D(mid.x(), mid.y()))) << what << " side " << i;
        }
        EXPECT_FALSE(red_line_near(grab, canvas, box.centre)) << what << " centre";
    }
    static VRect expected_face_box() { return VRect(face_centre, face_height, face_height, face_angle); }
};

} // namespace

// Per tool: the left cursor has the brush's radius for add and remove skin and none for
// the touch-up tools, the right cursor the other way round; each sits at the pointer's
// image point, and moving over to the other canvas hides it.
TEST_F(SkinCursorWindowTest, CursorsShowPerToolKindOnTheirCanvas)
{
    const struct {
        const char* tool;
        bool left;
    } cases[] = {{"add skin", true},     {"remove skin", true}, {"smooth skin", false}, {"remove blemish", false},
                 {"restore", false},     {"dodge", false},      {"burn", false}};
    const VPoint2D on_left(420, 300), on_right(780, 260);
    TorvaneDrawCircleCursor& left = *markup->inq_cursor();
    TorvaneDrawCircleCursor& right = *skin->inq_cursor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        skin->set_tool(QString::fromLatin1(c.tool));
        skin->set_tool_radius(QString::fromLatin1(c.tool), c.left ? -0.2 : 0.3);
        const double r = brushes->inq_radius();

        hover_left(on_left);
        EXPECT_TRUE(left.is_visible());
        EXPECT_DOUBLE_EQ(left.inq_drawer_radius(), c.left ? r : 0.0);
        expect_at(left, on_left, main->inq_left_canvas(), "left");

        hover_right(on_right);
        EXPECT_FALSE(left.is_visible()) << "left the left canvas";
        EXPECT_TRUE(right.is_visible());
        EXPECT_DOUBLE_EQ(right.inq_drawer_radius(), c.left ? 0.0 : r);
        expect_at(right, on_right, main->inq_right_canvas(), "right");
        if (std::string(c.tool) == "burn" || std::string(c.tool) == "add skin") {
            settle();
            save_test_picture(grab_window_picture(window),
                              std::string(c.tool) == "burn" ? "skin_cursor_burn_right" : "skin_cursor_add_right");
        }

        hover_left(on_left);
        EXPECT_FALSE(right.is_visible()) << "left the right canvas";
        EXPECT_EQ(shows(left), c.left);
        if (std::string(c.tool) == "add skin") {
            settle();
            save_test_picture(grab_window_picture(window), "skin_cursor_add_left");
        }
    }
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
}

// Leaving a canvas hides its cursor; entering it again shows the cursor where it was,
// at its size, before the pointer moves.
TEST_F(SkinCursorWindowTest, LeavingHidesAndEnteringShowsTheCursor)
{
    skin->set_tool(QStringLiteral("dodge"));
    skin->set_tool_radius(QStringLiteral("dodge"), 0.0);
    const double r = brushes->inq_radius();
    TorvaneDrawCircleCursor& right = *skin->inq_cursor();
    const VPoint2D at(800, 300);
    hover_right(at);
    ASSERT_TRUE(shows(right));
    // Off the right canvas to the window's far left. (The window ignores a move to where
    // the last one of QTest went: the points are this test's own.)
    QTest::mouseMove(window, QPoint(7, window->height() / 2 + 9));
    settle();
    EXPECT_FALSE(right.is_visible());
    skin->enter_event();
    EXPECT_TRUE(shows(right));
    EXPECT_DOUBLE_EQ(right.inq_drawer_radius(), r);
    expect_at(right, at, main->inq_right_canvas(), "right after entering");

    skin->set_tool(QStringLiteral("add skin"));
    skin->set_tool_radius(QStringLiteral("add skin"), 0.0);
    TorvaneDrawCircleCursor& left = *markup->inq_cursor();
    const VPoint2D on_left(380, 250);
    hover_left(on_left);
    ASSERT_TRUE(shows(left));
    QTest::mouseMove(window, QPoint(window->width() - 7, window->height() / 2 + 9));
    settle();
    EXPECT_FALSE(left.is_visible());
    markup->enter_event();
    EXPECT_TRUE(shows(left));
    expect_at(left, on_left, main->inq_left_canvas(), "left after entering");
}

// Add skin painted on the right canvas: the left cursor follows the stroke at the
// unwarped point and the skin selection shows it; after the release neither cursor is
// left showing, the stroke is one add-skin step, and its undo clears the selection again.
TEST_F(SkinCursorWindowTest, MarkupStrokeOnTheRightMovesTheLeftCursor)
{
    skin->set_tool_radius(QStringLiteral("add skin"), -0.2);
    // The smart add-skin brush follows the squares' colours: the stroke's middle lies on a
    // square of the colour it learns at its start.
    const VPoint2D from(380, 250), to(496, 250), middle(438, 250);
    const int plain = overlay_at(middle);
    TorvaneDrawCircleCursor& left = *markup->inq_cursor();
    TorvaneDrawCircleCursor& right = *skin->inq_cursor();
    send_to_right_canvas(window, *main, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send_to_right_canvas(window, *main, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(shows(right));
    EXPECT_DOUBLE_EQ(right.inq_drawer_radius(), brushes->inq_radius());
    for (int step = 1; step <= 4; ++step) {
        const VPoint2D p(from.x + (to.x - from.x) * step / 4, from.y);
        send_to_right_canvas(window, *main, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(left.is_visible()) << step;
        // No warp in this project: the unwarped point is the displayed one.
        expect_at(left, p, main->inq_right_canvas(), "left cursor during the right stroke");
    }
    EXPECT_GT(overlay_at(middle), plain);
    settle();
    save_test_picture(grab_window_picture(window), "skin_cursor_right_add_stroke");
    send_to_right_canvas(window, *main, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    settle();

    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NE(top_command(), nullptr);
    EXPECT_EQ(top_command()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_GT(edit_at(middle), 64);
    EXPECT_FALSE(left.is_visible());
    EXPECT_FALSE(shows(right));
    EXPECT_EQ(right.inq_relative_radius(), 0.0);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(edit_at(middle), 64);
    EXPECT_EQ(overlay_at(middle), plain) << "the skin selection follows the undo";
}

// The skin map's face ellipse follows the person's face box (narrowed to 0.75 of its
// width, then scaled by 1.2) whenever the face is placed, so these scenes lay the box where
// it gives the turned ellipse above.
class SkinFaceBoxWindowTest : public SkinCursorWindowTest
{
protected:
    void prepare_skin_map(BodySculpting::SkinMap& map) override
    {
        model->inq_face()->set_face_rect(VRect(face_centre, face_width / 0.9, face_height / 1.2, face_angle));
        SkinCursorWindowTest::prepare_skin_map(map);
    }
};

// The red face box: a square about the face ellipse, turned with it, its side the
// ellipse's height, on the left canvas and (unwarped here) on the right one, drawn there.
TEST_F(SkinFaceBoxWindowTest, FaceBoxesStandOnTheFaceEllipse)
{
    const VRect box = expected_face_box();
    for (TorvaneDrawFace* draw : {markup->inq_face_box_draw(), skin->inq_face_box_draw()}) {
        ASSERT_NE(draw, nullptr);
        EXPECT_TRUE(draw->visible);
        EXPECT_FALSE(draw->pickable);
        EXPECT_EQ(draw->colour, QColor(255, 0, 0, 255));
        // The right canvas's box goes through the warp, here one that moves nothing.
        EXPECT_NEAR(draw->rect.centre.x, box.centre.x, 1e-6);
        EXPECT_NEAR(draw->rect.centre.y, box.centre.y, 1e-6);
        // The session holds its people as the project file keeps them, in single precision.
        EXPECT_NEAR(draw->rect.width, face_height, 1e-4);
        EXPECT_NEAR(draw->rect.height, face_height, 1e-4);
        EXPECT_NEAR(draw->rect.angle, face_angle, 1e-6);
        EXPECT_TRUE(draw->inq_hover_text().contains(OrvixVisionLib::VString("use the face section")));
        EXPECT_FALSE(draw->inq_pointer_inside());
    }
    settle();
    const QImage grab = grab_window_picture(window);
    save_test_picture(grab, "skin_face_boxes");
    expect_box_drawn(grab, main->inq_left_canvas(), box, "left");
    expect_box_drawn(grab, main->inq_right_canvas(), box, "right");
}

// A stroke pressed inside the face box paints (the box is not dragged), shows the box's
// text while the pointer is inside, and takes the text away at the end. On the left it
// adds skin where the stroke leaves the face; on the right it is one burn step.
TEST_F(SkinFaceBoxWindowTest, StrokesThroughTheFaceStillPaint)
{
    const VRect box = expected_face_box();
    const VPoint2D along(std::cos(face_angle), std::sin(face_angle));
    const auto on_axis = [&](double d) { return VPoint2D(face_centre.x + along.x * d, face_centre.y + along.y * d); };
    const std::vector<uint8_t> before = edit_bytes_of(*model->inq_skin_map().inq_edit_map());
    TorvaneDrawFace* left_box = markup->inq_face_box_draw();
    ASSERT_NE(left_box, nullptr);
    const VRect held_box = left_box->rect;

    send(QEvent::MouseMove, face_centre, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, face_centre, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, on_axis(20), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(left_box->inq_pointer_inside());
    settle();
    save_test_picture(grab_window_picture(window), "skin_face_box_stroke");
    for (int d = 50; d <= 160; d += 10)
        send(QEvent::MouseMove, on_axis(d), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(left_box->inq_pointer_inside());
    send(QEvent::MouseButtonRelease, on_axis(160), Qt::LeftButton, Qt::NoButton);
    settle();

    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NE(top_command(), nullptr);
    EXPECT_EQ(top_command()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_NE(edit_bytes_of(*model->inq_skin_map().inq_edit_map()), before);
    // Skin is added inside the box where the stroke has left the ellipse, and beyond it.
    EXPECT_GT(edit_at(on_axis(58)), 64);
    EXPECT_GT(edit_at(on_axis(120)), 64);
    EXPECT_EQ(left_box->rect, held_box) << "the stroke must not move the face box";
    EXPECT_FALSE(left_box->inq_pointer_inside());

    skin->set_tool(QStringLiteral("burn"));
    skin->set_tool_strength(QStringLiteral("burn"), 1.0);
    TorvaneDrawFace* right_box = skin->inq_face_box_draw();
    ASSERT_NE(right_box, nullptr);
    send_to_right_canvas(window, *main, QEvent::MouseMove, face_centre, Qt::NoButton, Qt::NoButton);
    send_to_right_canvas(window, *main, QEvent::MouseButtonPress, face_centre, Qt::LeftButton, Qt::LeftButton);
    send_to_right_canvas(window, *main, QEvent::MouseMove, on_axis(20), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(right_box->inq_pointer_inside());
    settle();
    save_test_picture(grab_window_picture(window), "skin_face_box_right_stroke");
    send_to_right_canvas(window, *main, QEvent::MouseMove, on_axis(160), Qt::NoButton, Qt::LeftButton);
    send_to_right_canvas(window, *main, QEvent::MouseButtonRelease, on_axis(160), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    EXPECT_FALSE(right_box->inq_pointer_inside());
    EXPECT_NEAR(right_box->rect.centre.x, box.centre.x, 1e-6);
    EXPECT_NEAR(right_box->rect.centre.y, box.centre.y, 1e-6);
}

// A new document drops the brush engine; the next start makes it at the size the add-skin
// slider shows, never at the right cursor's size 0 for the markup tools.
TEST_F(SkinCursorWindowTest, BrushMadeAgainKeepsItsSize)
{
    // The size as a key gives it: shown on the slider and handed to the brush.
    emit markup->setCurrentToolRadius(-0.2);
    const double r = brushes->inq_radius();
    ASSERT_GT(r, 0.0);
    ASSERT_EQ(skin->inq_cursor()->inq_relative_radius(), 0.0);
    skin->reset();
    ASSERT_EQ(skin->inq_brush_engine(), nullptr);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    settle();
    ASSERT_NE(skin->inq_brush_engine(), nullptr);
    EXPECT_DOUBLE_EQ(skin->inq_brush_engine()->inq_radius(), r);
}
