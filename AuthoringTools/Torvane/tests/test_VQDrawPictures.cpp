/*
 * Paints colour, image, image region, SVG and HTML label drawers on a small canvas and checks the
 * resulting pixels. Plain pictures are compared with a rectangle worked out by hand; the SVG and
 * the label are compared with the same content drawn directly by Qt. Where a drawer can be picked
 * or dragged, the test calls those methods on it directly, with the canvas transform and pointer
 * positions in image coordinates. Several checks depend on the view set just before them, as it
 * decides where an image point lands on the widget.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQColorDraw.h"
#include "AuthoringTools/Torvane/Draw/VQImageDraw.h"
#include "AuthoringTools/Torvane/Draw/VQImageRegionDraw.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Draw/VQSVGDraw.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>
#include <string>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

constexpr double pi = 3.14159265358979323846;

class PictureDrawerTest : public ::testing::Test
{
protected:
    void SetUp() override { canvas.resize(200, 150); }

    TestApplicationMember application;
    VQCanvas canvas;
};

// Counts the pixels of each colour class: inside the rectangle, the picture's colour;
// outside, the border's.
void expect_framed(const QImage& picture, const QRect& inside, QRgb image_colour, QRgb border_colour)
{
    // Mismatches are counted and checked once, so a wrong picture gives one failure with its size
    // and not one for each pixel.
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // An empty rectangle contains no pixel, so everything is then compared with the border
            // colour. A border colour of 0 stands for fully transparent, that is, unpainted.
            const QRgb want = inside.contains(x, y) ? image_colour : border_colour;
            wrong += picture.pixel(x, y) != want ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

TEST_F(PictureDrawerTest, ColourFillsTheWidget)
{
    // A scale and a rotation that would leave corners bare if the fill followed the view.
    canvas.set_view(VQCanvasView{3.0, 45.0, QPointF(0, 0)});
    canvas.add_draw(new VQColorDraw(QColor(45, 45, 45, 255)));
    const QImage picture = paint_canvas(canvas);
    expect_framed(picture, QRect(), 0, qRgb(45, 45, 45));
    EXPECT_DOUBLE_EQ(canvas.inq_draws().front()->inq_pick_distance(QPointF(0, 0)), -1.0);

    // The widget rendered into an 8-bit image: the same grey everywhere.
    const OrvixVisionLib::VImage rendered = canvas.render_to_image();
    ASSERT_EQ(rendered.inq_no_cols(), 200);
    ASSERT_EQ(rendered.inq_no_rows(), 150);
    // Looks at no more than the first three layers, so a fourth one, if present, is not held to
    // the grey value.
    for (int layer = 0; layer < std::min(3, rendered.inq_no_layers()); ++layer) {
        EXPECT_EQ(*rendered.inq_ptr(0, 0, layer), 45);
        // The row comes before the column, so (149, 199) is the corner opposite to (0, 0) on the
        // 200 x 150 canvas.
        EXPECT_EQ(*rendered.inq_ptr(149, 199, layer), 45);
    }
}

// The four border bands frame the picture exactly, also for a picture of device pixel
// ratio 2 (framed by its logical size).
TEST_F(PictureDrawerTest, ImageBordersFrameThePicture)
{
    for (int ratio : {1, 2}) {
        // Both rounds have a logical size of 40 x 30; at ratio 2 the image holds 80 x 60 pixels
        // for it. The expected rectangles are therefore the same for both.
        QImage photo(40 * ratio, 30 * ratio, QImage::Format_ARGB32_Premultiplied);
        photo.fill(qRgb(0, 0, 255));
        photo.setDevicePixelRatio(ratio);
        // Removes the previous round's drawer, whose photo went out of scope with that round,
        // before anything is painted again.
        canvas.delete_all_draws();
        canvas.add_draw(new VQImageDraw(&photo, QColor(255, 0, 0), false));

        // Scale 2 about the picture's centre: it covers (60, 45) to (140, 105).
        canvas.set_view(VQCanvasView{2.0, 0.0, QPointF(20, 15)});
        const QImage framed = paint_canvas(canvas);
        save_test_picture(framed, ("image_framed_" + std::to_string(ratio)).c_str());
        expect_framed(framed, QRect(60, 45, 80, 60), qRgb(0, 0, 255), qRgb(255, 0, 0));

        // Touching the top and left edges: only the bottom and right bands.
        canvas.set_view(VQCanvasView{2.0, 0.0, QPointF(50, 37.5)});
        // The picture's origin lands at 100 - 2 * 50 = 0 and 75 - 2 * 37.5 = 0, and its far corner
        // at (80, 60).
        expect_framed(paint_canvas(canvas), QRect(0, 0, 80, 60), qRgb(0, 0, 255), qRgb(255, 0, 0));

        // Covering the widget: no band at all, whatever was below.
        canvas.set_view(VQCanvasView{10.0, 0.0, QPointF(20, 15)});
        // At scale 10 the picture is 400 x 300 and hides the whole widget. The green painted
        // beforehand would show through any gap.
        const QImage covered = paint_canvas(canvas, [](QPainter& p) { p.fillRect(0, 0, 200, 150, Qt::green); });
        expect_framed(covered, QRect(0, 0, 200, 150), qRgb(0, 0, 255), 0);
    }
}

TEST_F(PictureDrawerTest, CentredImageIgnoresTheView)
{
    QImage photo(40, 30, QImage::Format_ARGB32_Premultiplied);
    photo.fill(qRgb(0, 128, 0));
    canvas.add_draw(new VQImageDraw(&photo, QColor(20, 20, 20), true));
    for (const VQCanvasView& v : {VQCanvasView{1.0, 0.0, QPointF(0, 0)}, VQCanvasView{4.0, 30.0, QPointF(300, -20)}}) {
        canvas.set_view(v);
        // The rectangle follows from the widget alone: (200 - 40) / 2 = 80 and (150 - 30) / 2 =
        // 60, for both views.
        expect_framed(paint_canvas(canvas), QRect(80, 60, 40, 30), qRgb(0, 128, 0), qRgb(20, 20, 20));
    }
}

TEST_F(PictureDrawerTest, ImageRegionKeepsItsPixelSize)
{
    QImage patch(10, 6, QImage::Format_ARGB32_Premultiplied);
    patch.fill(qRgb(200, 100, 0));
    auto* region = new VQImageRegionDraw(&patch, QPointF(30, 20));
    EXPECT_FALSE(region->pickable);
    canvas.add_draw(region);
    for (double scale : {1.0, 3.0}) {
        const VQCanvasView v{scale, 0.0, QPointF(40, 30)};
        canvas.set_view(v);
        // Only the corner follows the view: it is at (90, 65) for scale 1 and at (70, 45) for
        // scale 3, while the patch stays 10 x 6 pixels.
        const QPointF corner = view_map(v, QPointF(30, 20), 200, 150);
        const QImage picture = paint_canvas(canvas);
        expect_framed(picture, QRect(corner.toPoint(), QSize(10, 6)), qRgb(200, 100, 0), 0);
    }
    region->visible = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

TEST_F(PictureDrawerTest, SvgPaintDragAndCancel)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("arrow.svg"));
    {
        // The inner block closes the file at its end, which writes out the buffered data before
        // the drawer and the renderer read it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20' viewBox='0 0 40 20'>"
                  "<rect x='0' y='0' width='40' height='20' fill='#3080ff'/>"
                  "<polygon points='20,2 38,10 20,18' fill='#ffffff'/></svg>");
    }

    VQSVGDraw empty;
    canvas.add_draw(&empty);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    // This drawer lives on the stack, so it is taken off the canvas again before the rest of the
    // test goes on.
    canvas.remove_draw(&empty);

    auto* svg = new VQSVGDraw(file);
    // Centre, width, height and angle in radians.
    svg->set_placement(VRect(VPoint2D(50, 40), 40, 20, 0.5));
    canvas.add_draw(svg);
    const VQCanvasView v{2.0, 0.0, QPointF(50, 40)};
    canvas.set_view(v);

    // The placement transform written out: rotation by the angle, then the view's scale
    // and translation.
    const double a = 0.5;
    const QPointF centre = view_map(v, QPointF(50, 40), 200, 150);
    // QTransform takes the images of the x and y axes row by row: the x axis goes to 2 * (cos a,
    // sin a) and the y axis to 2 * (-sin a, cos a). The rectangle drawn below is centred on the
    // origin, so the rotation turns it about its own centre.
    const QTransform placement(std::cos(a) * 2, std::sin(a) * 2, -std::sin(a) * 2, std::cos(a) * 2, centre.x(),
                               centre.y());
    QSvgRenderer renderer(file);
    const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
        p.setTransform(placement);
        renderer.render(&p, QRectF(-20, -10, 40, 20));
    });
    const QImage ours = paint_canvas(canvas);
    save_test_picture(ours, "svg_ours");
    // Two blank pictures would also agree with each other. At scale 2 the SVG covers about 80 x 40
    // = 3200 pixels, so 1000 proves that something was drawn.
    EXPECT_GT(count_painted_pixels(ours), 1000);
    EXPECT_LE(max_channel_difference(ours, oracle), 2);

    // Picking: inside 0, outside the square of the distance.
    svg->set_angle(0.0);
    EXPECT_DOUBLE_EQ(svg->inq_pick_distance(QPointF(50, 40)), 0.0);
    // The right edge is at 50 + 20 = 70, so x = 73 is 3 outside and the result is 3 * 3 = 9.
    EXPECT_NEAR(svg->inq_pick_distance(QPointF(73, 40)), 9.0, 1e-9);

    // Dragging turns the picture's axis towards the pointer; cancelling restores it.
    svg->set_angle(0.25);
    const QTransform t = canvas.inq_transform();
    svg->drag_start(t);
    struct Case
    {
        QPointF pointer;
        double angle;
    };
    // The angle is the direction from the centre (50, 40) to the pointer, with y pointing down:
    // (50, 80) is straight below and gives pi / 2, (50, 0) straight above and gives -pi / 2. It
    // does not depend on the angle at the start of the drag.
    for (const Case& c : {Case{{90, 40}, 0.0}, Case{{50, 80}, pi / 2}, Case{{10, 40}, pi}, Case{{50, 0}, -pi / 2}}) {
        svg->drag_to(t, c.pointer, true);
        EXPECT_NEAR(svg->inq_angle(), c.angle, 1e-12);
    }
    // Switches the highlight on during the drag, so that the cancel can be seen to clear it.
    svg->hover_enter(t);
    EXPECT_TRUE(svg->highlighted);
    svg->drag_cancel(t);
    EXPECT_DOUBLE_EQ(svg->inq_angle(), 0.25);
    EXPECT_EQ(svg->inq_placement().centre, VPoint2D(50, 40));
    EXPECT_FALSE(svg->highlighted);

    // A picture that is not rotatable keeps its angle.
    svg->rotatable = false;
    svg->drag_start(t);
    svg->drag_to(t, QPointF(50, 80), true);
    EXPECT_DOUBLE_EQ(svg->inq_angle(), 0.25);
}

TEST_F(PictureDrawerTest, LabelKeepsItsPixelSize)
{
    auto* label = new VQLabelHTMLDraw(true, 255, 20, 20, 20);
    canvas.add_draw(label);
    label->set_html(VString("click on nose<br/>to choose subject"));
    // The address is remembered to show that setting the same text again does not build a second
    // document.
    const QTextDocument* first = label->document.get();
    ASSERT_NE(first, nullptr);
    label->set_html(VString("click on nose<br/>to choose subject"));
    EXPECT_EQ(label->document.get(), first);
    EXPECT_GT(label->inq_width(), 20.0);
    EXPECT_GT(label->inq_height(), 10.0);
    label->set_anchor(VPoint2D(40, 30));

    QImage crops[2];
    const double scales[2] = {1.0, 3.0};
    for (int i = 0; i < 2; ++i) {
        const VQCanvasView v{scales[i], 0.0, QPointF(40, 30)};
        canvas.set_view(v);
        // The label's offset is scaled by the dpi over 100, so it is halved here, while the view's
        // scale does not touch it.
        canvas.set_screen_dpi(50.0);
        const QImage picture = paint_canvas(canvas);
        save_test_picture(picture, ("label_" + std::to_string(i)).c_str());
        // Top-left: the anchor's pixel plus the offset (10, -22) at 50 / 100.
        const QPoint anchor_pixel = view_map(v, QPointF(40, 30), 200, 150).toPoint();
        const QRect rect = label->inq_painted_rect();
        // The view is centred on the anchor, so the anchor is at pixel (100, 75) and the box
        // starts at (105, 64) at both scales.
        EXPECT_EQ(rect.topLeft(), anchor_pixel + QPoint(5, -11));
        EXPECT_EQ(rect.size(), QSize(int(label->inq_width()), int(label->inq_height())));
        EXPECT_EQ(label->inq_area(canvas.inq_transform()).topLeft(), rect.topLeft());
        // Cut out by the painted rectangle, so that the two zoom levels can be compared after the
        // loop.
        crops[i] = picture.copy(rect);
        // The box is filled with the background.
        EXPECT_EQ(picture.pixel(rect.topLeft()), qRgb(20, 20, 20));
        // One pixel outside the corner is still transparent, so the box does not spill over its
        // rectangle.
        EXPECT_EQ(picture.pixel(rect.topLeft() - QPoint(1, 1)), 0u);

        // The oracle: the document drawn directly at that rectangle.
        const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
            p.fillRect(rect, QColor(20, 20, 20));
            p.translate(rect.topLeft());
            label->document->drawContents(&p);
        });
        EXPECT_LE(max_channel_difference(picture, oracle), 2);
        // Offsets in widget pixels are divided by the scale to become image units. The point
        // tested is 2 pixels inside the box's top-left corner.
        EXPECT_DOUBLE_EQ(label->inq_pick_distance(QPointF(40, 30) + QPointF(5, -11) / scales[i] +
                                                  QPointF(2, 2) / scales[i]),
                         0.0);
    }
    // The same pixels whatever the zoom.
    EXPECT_EQ(max_channel_difference(crops[0], crops[1]), 0);
    // The distance of a point left of the box, in image units at scale 3.
    const QPointF left_of_box = QPointF(40, 30) + QPointF(5 - 6, -11 + 3) / 3.0;
    // The view is still the last round's. The point is 6 pixels left of the box and within its
    // height, so the distance is 6 / 3 = 2.
    EXPECT_NEAR(label->inq_pick_distance(left_of_box), 2.0, 1e-9);

    // A movable label follows the drag and goes back on cancel; the highlight clears.
    const QTransform t = canvas.inq_transform();
    label->hover_enter(t);
    label->drag_start(t);
    label->drag_to(t, QPointF(70, 60), true);
    // The anchor itself goes to the pointer, without an offset from where the drag began.
    EXPECT_EQ(label->anchor, VPoint2D(70, 60));
    label->drag_cancel(t);
    EXPECT_EQ(label->anchor, VPoint2D(40, 30));
    EXPECT_FALSE(label->highlighted);
    label->movable = false;
    label->hover_enter(t);
    label->drag_start(t);
    label->drag_to(t, QPointF(70, 60), true);
    EXPECT_EQ(label->anchor, VPoint2D(40, 30));
    // A label that cannot be moved still reacts to hovering, and the refused drag leaves the
    // highlight on.
    EXPECT_TRUE(label->highlighted);

    // Hidden: −1 and nothing painted. Empty text: no document, sizes 0.
    label->set_shown(false);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_DOUBLE_EQ(label->inq_pick_distance(QPointF(40, 30)), -1.0);
    // Shown again first, so that the checks after it depend on the text and not on the hidden
    // state.
    label->set_shown(true);
    label->set_html(VString(""));
    EXPECT_EQ(label->document, nullptr);
    EXPECT_DOUBLE_EQ(label->inq_width(), 0.0);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_DOUBLE_EQ(label->inq_pick_distance(QPointF(40, 30)), -1.0);
}

TEST_F(PictureDrawerTest, LabelAlignmentRebuildsTheDocument)
{
    // Not added to a canvas: the document is built without any painting.
    VQLabelHTMLDraw label(false, 128, 0, 0, 0);
    label.set_html(VString("<p>one</p><p>a longer line</p>"));
    label.set_alignment(Qt::AlignLeft);
    const QTextDocument* left = label.document.get();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->begin().blockFormat().alignment(), Qt::AlignLeft);
    // The same text again keeps the document, built with the current alignment.
    label.set_html(VString("<p>one</p><p>a longer line</p>"));
    EXPECT_EQ(label.document.get(), left);
    label.set_alignment(Qt::AlignRight);
    // Read through the label again and not through left, which may no longer point to a live
    // document after a rebuild. The first and the last block are both checked, as alignment
    // belongs to each paragraph separately.
    EXPECT_EQ(label.document->begin().blockFormat().alignment(), Qt::AlignRight);
    EXPECT_EQ(label.document->lastBlock().blockFormat().alignment(), Qt::AlignRight);
}
