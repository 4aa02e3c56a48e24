#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTransform>

#include <cmath>
#include <string>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

const char* const hover_html = "<font color=\"white\">drag me</font>";

class TorvaneDrawFaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        canvas = new VQCanvas();
        canvas->resize(200, 160);
        canvas->set_screen_dpi(100.0);
        draw = new TorvaneDrawFace(QColor(255, 0, 0, 255));
        canvas->add_draw(draw);
    }
    void TearDown() override { delete canvas; }

    static QImage blank() 
    {
        QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    QImage painted(const QTransform& view)
    {
        QImage image = blank();
        QPainter painter(&image);
        draw->paint(painter, view);
        return image;
    }

    VQCanvas* canvas = nullptr;
    TorvaneDrawFace* draw = nullptr;
};

// The corners of a box of centre c, side lengths w x h, turned by a (radians, y down),
// worked out here from the angle: clockwise from the top left.
void corners_of(const VPoint2D& c, double w, double h, double a, QPointF out[4])
{
    const double ux = std::cos(a), uy = std::sin(a);
    const double vx = -std::sin(a), vy = std::cos(a);
    const double su[4] = {-0.5, 0.5, 0.5, -0.5};
    const double sv[4] = {-0.5, -0.5, 0.5, 0.5};
    for (int i = 0; i < 4; ++i)
        out[i] = QPointF(c.x + su[i] * w * ux + sv[i] * h * vx, c.y + su[i] * w * uy + sv[i] * h * vy);
}

// The outline as a plain QPainter draws it: the four sides in black 4 pixels wide, then
// in red 2 pixels wide (DPI 100), through the view.
void paint_outline(QPainter& painter, const QPointF corners[4], const QTransform& view)
{
    QLineF lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = QLineF(view.map(corners[i]), view.map(corners[(i + 1) % 4]));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0), 4));
    painter.drawLines(lines, 4);
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    painter.drawLines(lines, 4);
}

} // namespace

// The outline matches QPainter's drawing of the same box, axis-aligned and turned, at
// several views; with the pointer inside, the hover text is added centred 6 pixels
// under the box's lowest point on a dark box, and nothing else changes.
TEST_F(TorvaneDrawFaceTest, PaintsLikeQPainterWithTheHoverTextWhilePointerInside)
{
    struct Case
    {
        VPoint2D centre;
        double side;
        double angle;
        QTransform view;
    };
    const Case cases[] = {
        {{60, 50}, 40, 0.0, QTransform()},
        {{50, 40}, 30, 0.0, QTransform::fromScale(1.5, 1.5)},
        {{90, 60}, 44, 0.4, QTransform().translate(10, -5)},
    };
    draw->set_hover_text(VString(hover_html));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        draw->set_rect(VRect(c.centre, c.side, c.side, c.angle));
        QPointF corners[4];
        corners_of(c.centre, c.side, c.side, c.angle, corners);

        // Pointer outside: the outline only.
        EXPECT_FALSE(draw->set_pointer(VPoint2D(c.centre.x + c.side, c.centre.y)));
        QImage expected = blank();
        {
            QPainter painter(&expected);
            paint_outline(painter, corners, c.view);
        }
        const QImage outline = painted(c.view);
        EXPECT_EQ(max_channel_difference(outline, expected), 0);

        // Pointer inside: the text box under the lowest corner, centred on the box.
        EXPECT_TRUE(draw->set_pointer(c.centre));
        EXPECT_TRUE(draw->inq_pointer_inside());
        QTextDocument doc;
        doc.setHtml(QString::fromLatin1(hover_html));
        doc.setTextWidth(doc.documentLayout()->documentSize().width());
        QTextCursor cursor(&doc);
        cursor.select(QTextCursor::Document);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        cursor.mergeBlockFormat(centred);
        double bottom = -1e9, left = 1e9, right = -1e9;
        for (const QPointF& p : corners) {
            const QPointF q = c.view.map(p);
            bottom = std::max(bottom, q.y());
            left = std::min(left, q.x());
            right = std::max(right, q.x());
        }
        const int w = static_cast<int>(doc.textWidth());
        const int h = static_cast<int>(doc.size().height());
        const QRect text_rect(static_cast<int>(std::lround((left + right) / 2)) - w / 2,
                              static_cast<int>(std::lround(bottom)) + 6, w, h);
        EXPECT_EQ(draw->inq_text_rect(c.view), text_rect);
        {
            QPainter painter(&expected);
            painter.fillRect(text_rect, QColor(0, 0, 0, 160));
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.translate(text_rect.topLeft());
            doc.drawContents(&painter);
        }
        const QImage with_text = painted(c.view);
        save_test_picture(with_text, ("face_box_" + std::to_string(static_cast<int>(c.angle * 10))).c_str());
        EXPECT_EQ(max_channel_difference(with_text, expected), 0);
        // White text is there.
        int white = 0;
        for (int y = text_rect.top(); y <= text_rect.bottom(); ++y)
            for (int x = text_rect.left(); x <= text_rect.right(); ++x)
                white += with_text.pixel(x, y) == qRgba(255, 255, 255, 255) ? 1 : 0;
        EXPECT_GT(white, 0);
        EXPECT_TRUE(draw->set_pointer(VPoint2D(-100, -100)));
    }

    // Without a box nothing is painted or picked.
    draw->set_rect(VRect());
    EXPECT_EQ(count_painted_pixels(painted(QTransform())), 0);
    EXPECT_EQ(draw->inq_pick_distance(QPointF(60, 50)), -1.0);
}

TEST_F(TorvaneDrawFaceTest, PickDistanceAndCanvasPick)
{
    draw->set_rect(VRect(VPoint2D(60, 50), 40, 40, 0.0));
    struct Case
    {
        QPointF point;
        double distance;
    };
    const Case cases[] = {{{60, 50}, 0.0}, {{41, 31}, 0.0}, {{35, 50}, 5.0}, {{60, 77}, 7.0}, {{83, 74}, 5.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(draw->inq_pick_distance(c.point), c.distance, 1e-9) << c.point.x() << "," << c.point.y();
    // Picked within 8 widget pixels, hidden boxes never.
    EXPECT_EQ(canvas->pick_draw(QPointF(60, 77)), draw);
    draw->visible = false;
    EXPECT_EQ(canvas->pick_draw(QPointF(60, 50)), nullptr);
}

// A drag from inside moves the box by the pointer's travel; a drag from near a corner
// keeps the opposite corner and gives a square reaching the pointer along the farther
// axis, never smaller than 8 pixels and never turned inside out; the release point
// given twice changes nothing; cancel puts the box back.
TEST_F(TorvaneDrawFaceTest, DragsMoveOrResizeAndCancelRestores)
{
    struct Case
    {
        double angle;
        VPoint2D grab;
        VPoint2D to;
        bool resizing;
        // The box after the drag.
        VPoint2D expected_centre;
        double expected_side;
    };
    // The box: centre (100, 80), side 40: corners (80, 60) to (120, 100).
    const Case cases[] = {
        {0.0, {105, 82}, {125, 70}, false, {120, 68}, 40},
        {0.0, {118, 98}, {140, 110}, true, {110, 90}, 60},   // bottom right: top left fixed
        {0.0, {82, 62}, {70, 75}, true, {95, 75}, 50},       // top left: bottom right fixed, x reaches farther
        {0.0, {119, 61}, {60, 130}, true, {84, 96}, 8},      // top right dragged through: smallest square
        {0.0, {81, 99}, {50, 95}, true, {85, 95}, 70},       // bottom left
    };
    const QTransform view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grab.x);
        const VRect start(VPoint2D(100, 80), 40, 40, c.angle);
        draw->set_rect(start);
        ASSERT_GE(draw->inq_pick_distance(QPointF(c.grab.x, c.grab.y)), 0.0);
        draw->drag_start(view);
        EXPECT_TRUE(draw->dragging);
        EXPECT_EQ(draw->resizing, c.resizing);
        draw->drag_to(view, QPointF(c.to.x, c.to.y), true);
        draw->drag_to(view, QPointF(c.to.x, c.to.y), true);
        EXPECT_NEAR(draw->rect.centre.x, c.expected_centre.x, 1e-9);
        EXPECT_NEAR(draw->rect.centre.y, c.expected_centre.y, 1e-9);
        EXPECT_NEAR(draw->rect.width, c.expected_side, 1e-9);
        EXPECT_NEAR(draw->rect.height, c.expected_side, 1e-9);
        draw->drag_cancel(view);
        EXPECT_FALSE(draw->dragging);
        EXPECT_EQ(draw->rect, start);
    }

    // A turned box resized from its bottom-right corner keeps its top-left corner.
    const VRect turned(VPoint2D(100, 80), 40, 40, 0.5);
    draw->set_rect(turned);
    QPointF c[4];
    corners_of(turned.centre, 40, 40, 0.5, c);
    const VPoint2D grab(c[2].x() - 1, c[2].y());
    ASSERT_GE(draw->inq_pick_distance(QPointF(grab.x, grab.y)), 0.0);
    draw->drag_start(view);
    EXPECT_TRUE(draw->resizing);
    // Twice as far from the fixed corner along the diagonal.
    draw->drag_to(view, QPointF(2 * c[2].x() - c[0].x(), 2 * c[2].y() - c[0].y()), true);
    draw->drag_end(view);
    EXPECT_FALSE(draw->dragging);
    QPointF after[4];
    corners_of(draw->rect.centre, draw->rect.width, draw->rect.height, draw->rect.angle, after);
    EXPECT_NEAR(after[0].x(), c[0].x(), 1e-9);
    EXPECT_NEAR(after[0].y(), c[0].y(), 1e-9);
    EXPECT_NEAR(draw->rect.width, 80.0, 1e-9);
    EXPECT_DOUBLE_EQ(draw->rect.angle, 0.5);
}
