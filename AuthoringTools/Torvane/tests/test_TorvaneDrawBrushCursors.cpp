// The round and square brush cursors on a drawing canvas of their own, hosted by an
// editing mode that counts its repaints: sizes against the face width of the current
// person, placement at the pointer and in the middle of the view (against the
// canvas's own inverse view transform), and the fade stepped through its time line with
// opacities from Qt's ease-in curve.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSquareCursor.h"
#include "AuthoringTools/Torvane/Draw/VQCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTimeLine>

#include <memory>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// An editing mode attached to a drawing canvas the test owns; it counts its repaints.
class CursorHost : public TorvaneModeEditBase
{
public:
    using TorvaneModeEditBase::TorvaneModeEditBase;
    QString inq_name() const override { return QStringLiteral("EDIT_TEST"); }
    void refresh_overlays() override { ++repaints; }
    void attach(VQCanvas* drawing) { draw_canvas = drawing; }
    int repaints = 0;
};

class BrushCursorTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        host = std::make_unique<CursorHost>(main.get());
        drawing.resize(400, 300);
        drawing.set_view_rect(QRectF(0, 0, 500, 700));
        drawing.apply_view_rect();
    }
    void TearDown() override
    {
        drawing.delete_all_draws();
        host.reset();
    }

    // One person on a plain photograph; the face width of its face box.
    double open_person()
    {
        QImage photo(500, 700, QImage::Format_RGB32);
        photo.fill(qRgb(120, 130, 140));
        EXPECT_TRUE(open_person_on(*session, photo, path("plain.png")));
        return session->inq_project()->inq_body_model(0)->inq_face()->inq_face_rect().width;
    }

    VPoint2D view_centre() const
    {
        return VPoint2D(drawing.inq_transform().inverted().map(QPointF(drawing.rect().center())));
    }
    QMouseEvent move_at(const QPointF& widget_point) const
    {
        return QMouseEvent(QEvent::MouseMove, widget_point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    }
    static int faded_alpha(int msecs)
    {
        return static_cast<int>((1.0 - QEasingCurve(QEasingCurve::InCurve).valueForProgress(msecs / 1000.0)) * 255.0);
    }

    VQCanvas drawing;
    std::unique_ptr<CursorHost> host;
};

} // namespace

// Without a person the cursor is one image unit whatever its relative size, and a size in
// image units is stored as it is; with one it measures in the face width, and a person
// without a face box counts as width 1.
TEST_F(BrushCursorTest, SizesFollowTheFaceWidth)
{
    TorvaneDrawCircleCursor circle(host.get());
    TorvaneDrawSquareCursor square(host.get());
    for (TorvaneDrawBrushCursor* cursor : {static_cast<TorvaneDrawBrushCursor*>(&circle),
                                           static_cast<TorvaneDrawBrushCursor*>(&square)}) {
        EXPECT_DOUBLE_EQ(cursor->inq_relative_radius(), 0.5);
        EXPECT_DOUBLE_EQ(cursor->inq_radius(), 1.0);
        cursor->set_radius(7.0, false);
        EXPECT_DOUBLE_EQ(cursor->inq_relative_radius(), 7.0);
        EXPECT_DOUBLE_EQ(cursor->inq_radius(), 1.0);
    }

    const double width = open_person();
    ASSERT_GT(width, 10.0);
    circle.set_relative_radius(0.8, false);
    EXPECT_DOUBLE_EQ(circle.inq_radius(), 0.8 * width);
    circle.set_radius(30.0, true);
    EXPECT_DOUBLE_EQ(circle.inq_relative_radius(), 30.0 / width);
    EXPECT_DOUBLE_EQ(circle.inq_radius(), 30.0);

    BodySculpting::BodyModelFace* face = session->inq_project()->inq_body_model(0)->inq_face();
    VRect box = face->inq_face_rect();
    box.width = 0.0;
    face->set_face_rect(box);
    circle.set_radius(12.0, true);
    EXPECT_DOUBLE_EQ(circle.inq_relative_radius(), 12.0);
    EXPECT_DOUBLE_EQ(circle.inq_radius(), 12.0);
}

// With two people the sizes follow the face of the person being edited, not the first's.
TEST_F(BrushCursorTest, SizesFollowTheCurrentPersonsFace)
{
    const double first = open_person();
    BodySculpting::BodyModelProject& project = *session->inq_project();
    project.add_body_model_copy(*project.inq_body_model(0));
    ASSERT_EQ(project.inq_no_body_models(), 2);
    BodySculpting::BodyModelFace* face = project.inq_body_model(1)->inq_face();
    VRect box = face->inq_face_rect();
    box.width = 2.5 * first;
    face->set_face_rect(box);
    TorvaneDrawCircleCursor circle(host.get());
    circle.set_relative_radius(0.4, false);
    session->set_current_person(1);
    EXPECT_DOUBLE_EQ(circle.inq_radius(), 0.4 * 2.5 * first);
    session->set_current_person(0);
    EXPECT_DOUBLE_EQ(circle.inq_radius(), 0.4 * first);
}

// A size set before the drawer exists is only stored; attaching uses it. The drawers are
// black, on layer 10, unplaced; the square one is faint while no curve is highlighted.
TEST_F(BrushCursorTest, AttachingMakesTheDrawerFromTheStoredSize)
{
    const double width = open_person();
    TorvaneDrawCircleCursor circle(host.get());
    TorvaneDrawSquareCursor square(host.get());
    circle.set_relative_radius(0.3, false);
    square.set_relative_radius(0.6, false);
    EXPECT_EQ(host->repaints, 0);
    host->attach(&drawing);
    circle.attach_to_canvas();
    square.attach_to_canvas();
    ASSERT_TRUE(drawing.contains_draw(circle.inq_drawer()));
    ASSERT_TRUE(drawing.contains_draw(square.inq_drawer()));
    const VQCircleCursor& c = *circle.inq_drawer();
    const VQSquareCornerCursor& s = *square.inq_drawer();
    EXPECT_DOUBLE_EQ(c.radius, 0.3 * width);
    EXPECT_DOUBLE_EQ(s.half_size, 0.6 * width);
    EXPECT_EQ(c.z_order, 10);
    EXPECT_EQ(s.z_order, 10);
    EXPECT_EQ(c.colour[0] + c.colour[1] + c.colour[2], 0);
    EXPECT_EQ(s.colour[0] + s.colour[1] + s.colour[2], 0);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(s.alpha, TorvaneDrawSquareCursor::faint_alpha);
    EXPECT_DOUBLE_EQ(c.width, 1.0);
    EXPECT_FALSE(c.centre.valid);
    EXPECT_FALSE(s.centre.valid);
    // Forgotten, the drawer stays with the canvas that owns it.
    VQCircleCursor* drawer = circle.inq_drawer();
    circle.forget_drawer();
    EXPECT_FALSE(circle.has_drawer());
    EXPECT_TRUE(drawing.contains_draw(drawer));
}

// A size change while hidden shows the cursor opaque in the middle of the view and fades
// it out: each tick of the time line sets the ease-in opacity and repaints, the end hides
// it. A pointer move during the fade stops it and shows the cursor opaque at the pointer.
TEST_F(BrushCursorTest, HiddenSizeChangeFadesOutInTheMiddleOfTheView)
{
    open_person();
    host->attach(&drawing);
    TorvaneDrawCircleCursor circle(host.get());
    circle.attach_to_canvas();
    circle.hide();
    circle.set_relative_radius(0.4, false);
    QTimeLine* fade = circle.inq_fade();
    EXPECT_EQ(fade->state(), QTimeLine::Running);
    EXPECT_EQ(fade->duration(), 1000);
    EXPECT_EQ(fade->updateInterval(), 20);
    EXPECT_TRUE(circle.is_visible());
    EXPECT_EQ(circle.inq_alpha(), 255);
    EXPECT_NEAR(circle.inq_centre().x, view_centre().x, 1e-9);
    EXPECT_NEAR(circle.inq_centre().y, view_centre().y, 1e-9);
    EXPECT_TRUE(circle.inq_centre().valid);

    fade->setPaused(true);
    for (int ms : {100, 500, 900}) {
        const int before = host->repaints;
        fade->setCurrentTime(ms);
        EXPECT_EQ(circle.inq_alpha(), faded_alpha(ms)) << ms << " ms";
        EXPECT_EQ(host->repaints, before + 1);
    }
    EXPECT_GT(faded_alpha(100), 245) << "nearly opaque at first";
    EXPECT_LT(faded_alpha(900), 60) << "gone quickly at the end";

    // The pointer arrives: the fade stops, opaque at the pointer.
    const QMouseEvent move = move_at(QPointF(80, 60));
    circle.update_at_mouse(const_cast<QMouseEvent*>(&move));
    EXPECT_NE(fade->state(), QTimeLine::Running);
    EXPECT_EQ(circle.inq_alpha(), 255);
    const VPoint2D at(drawing.map_to_image(move));
    EXPECT_DOUBLE_EQ(circle.inq_centre().x, at.x);
    EXPECT_DOUBLE_EQ(circle.inq_centre().y, at.y);

    // A complete fade hides it and repaints; showing it again keeps the alpha the fade left.
    circle.hide();
    circle.set_relative_radius(0.5, false);
    const int before = host->repaints;
    QSignalSpy finished(fade, &QTimeLine::finished);
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_FALSE(circle.is_visible());
    EXPECT_GT(host->repaints, before);
    EXPECT_EQ(circle.inq_alpha(), 0);
    const VPoint2D last = circle.inq_centre();
    circle.show_cursor();
    EXPECT_TRUE(circle.is_visible());
    EXPECT_EQ(circle.inq_alpha(), 0);
    EXPECT_DOUBLE_EQ(circle.inq_centre().x, last.x);
    // set_visible(true) neither restarts the fade nor changes the opacity.
    circle.set_visible(true);
    EXPECT_NE(fade->state(), QTimeLine::Running);
    EXPECT_EQ(circle.inq_alpha(), 0);
}

// While shown, a size change resizes in place without a fade; keep_position never moves or
// fades; hiding with set_visible(false) stops a fade under way.
TEST_F(BrushCursorTest, VisibleOrKeptCursorsResizeInPlace)
{
    const double width = open_person();
    host->attach(&drawing);
    TorvaneDrawCircleCursor circle(host.get());
    circle.attach_to_canvas();
    circle.set_centre(VPoint2D(40, 50));
    EXPECT_TRUE(circle.is_visible());
    circle.set_relative_radius(0.9, false);
    EXPECT_NE(circle.inq_fade()->state(), QTimeLine::Running);
    EXPECT_DOUBLE_EQ(circle.inq_centre().x, 40.0);
    EXPECT_DOUBLE_EQ(circle.inq_drawer_radius(), 0.9 * width);

    circle.hide();
    circle.set_relative_radius(0.2, true);
    EXPECT_NE(circle.inq_fade()->state(), QTimeLine::Running);
    EXPECT_DOUBLE_EQ(circle.inq_centre().x, 40.0);
    EXPECT_TRUE(circle.is_visible());

    circle.hide();
    circle.set_relative_radius(0.3, false);
    ASSERT_EQ(circle.inq_fade()->state(), QTimeLine::Running);
    circle.set_visible(false);
    EXPECT_NE(circle.inq_fade()->state(), QTimeLine::Running);
    EXPECT_FALSE(circle.is_visible());

    // The inner ring: shown in the middle of the view when hidden, the radius untouched.
    circle.set_inner_ratio(0.4);
    EXPECT_TRUE(circle.inq_drawer()->inner_ring);
    EXPECT_DOUBLE_EQ(circle.inq_drawer()->inner_fraction, 0.4);
    EXPECT_EQ(circle.inq_fade()->state(), QTimeLine::Running);
    EXPECT_NEAR(circle.inq_centre().x, view_centre().x, 1e-9);
}

// The square cursor is faint away from curves after a pointer move, opaque over one, and
// opaque right after a size change whatever the level. Both cursors painted, looked at.
TEST_F(BrushCursorTest, SquareCursorOpacityFollowsTheHighlight)
{
    const double width = open_person();
    host->attach(&drawing);
    TorvaneDrawSquareCursor square(host.get());
    TorvaneDrawCircleCursor circle(host.get());
    square.attach_to_canvas();
    circle.attach_to_canvas();
    const QMouseEvent move = move_at(QPointF(120, 150));
    square.update_at_mouse(const_cast<QMouseEvent*>(&move));
    EXPECT_EQ(square.inq_alpha(), 80);
    square.highlight_level = 1.0;
    square.update_at_mouse(const_cast<QMouseEvent*>(&move));
    EXPECT_EQ(square.inq_alpha(), 255);
    square.highlight_level = 0.0;
    square.set_relative_radius(0.7, true);
    EXPECT_EQ(square.inq_alpha(), 255);
    EXPECT_DOUBLE_EQ(square.inq_drawer()->half_size, 0.7 * width);
    square.set_centre(VPoint2D(150, 400));
    EXPECT_EQ(square.inq_alpha(), 80);

    circle.set_centre(VPoint2D(330, 300));
    QImage picture(drawing.size(), QImage::Format_ARGB32);
    picture.fill(qRgb(200, 160, 120));
    {
        QPainter painter(&picture);
        drawing.paint_draws(painter);
    }
    // The ring's rightmost point is dark; its middle keeps the background.
    const QPointF centre = drawing.inq_transform().map(QPointF(330, 300));
    const QPointF edge = drawing.inq_transform().map(QPointF(330 + circle.inq_radius(), 300));
    const QRgb inside = picture.pixel(centre.toPoint());
    EXPECT_EQ(inside, qRgb(200, 160, 120));
    int darkest = 255;
    for (int dx = -2; dx <= 2; ++dx)
        darkest = std::min(darkest, qGray(picture.pixel(QPoint(static_cast<int>(edge.x()) + dx, static_cast<int>(edge.y())))));
    EXPECT_LT(darkest, qGray(qRgb(200, 160, 120)) - 50) << "a dark ring on the background";
    save_test_picture(picture, "brush_cursors");
}
