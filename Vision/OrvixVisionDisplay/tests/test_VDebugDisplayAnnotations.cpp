// The canvas's mesh, annotation and keypoint-trajectory drawing against
// QPainter and the canvas's own primitives, and the annotation views of a
// small annotated set whose picture the test writes with libpng.

#include "Vision/OrvixVisionDisplay/VDisplay.h"
#include "Vision/OrvixVisionDisplay/VDisplayViews.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "DisplayTestSupport.h"

#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

using namespace OrvixVisionLib;

namespace {

// Rows come first here, the other way round from write_png, which takes the width first: black(20,
// 24) is 24 wide and 20 high.
VImage black(int rows, int cols)
{
    return VImage(rows, cols, 3);
}

// The two-pass strokes drawn directly with QPainter.
class Reference
{
public:
    // The deep copy freezes the canvas as it is now, so a Reference has to be made before the
    // display draws. It also keeps the size and pixel format, which the exact comparison depends
    // on.
    explicit Reference(const QImage& like) : image(like.copy()) {}
    // Takes canvas coordinates, so callers multiply by the display scale themselves. The radius of
    // 4 does not grow with the scale.
    void point(QPointF c, QColor colour)
    {
        QPainterPath p;
        p.addEllipse(c, 4, 4);
        stroke(p, colour);
    }
    void line(QPointF a, QPointF b, QColor colour)
    {
        QPainterPath p(a);
        p.lineTo(b);
        stroke(p, colour);
    }
    // The widths 4 and 2 are the display's default outline_width and line_width, so a black rim of
    // (4 - 2) / 2 = 1 pixel stays on each side of the colour. Black has to go first or it would
    // cover the colour.
    void stroke(const QPainterPath& path, QColor colour)
    {
        QPainter painter(&image);
        // Pixels are compared exactly, so the smoothing and the pen's caps and joins have to match
        // those of the canvas.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        // A square cap reaches half the pen width past the end: 2 pixels for black and 1 for the
        // colour, which leaves the rim at line ends too.
        painter.setPen(QPen(QBrush(Qt::black), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
        painter.setPen(QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }
    QImage image;
};

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList captured_reports;
std::mutex captured_mutex;

void capture_handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Qt may call the handler from any thread that logs, so appending is locked.
    std::lock_guard<std::mutex> lock(captured_mutex);
    captured_reports << message;
}

// A picture written by libpng: grey levels 40 + x.
bool write_png(const QString& path, int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
    // The buffer is row by row, three bytes a pixel without padding: at width 40, pixel (2, 1)
    // starts at byte (40 + 2) * 3 = 126. The grey level changes with x, and the cast would wrap it
    // from x = 216 on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] = static_cast<unsigned char>(40 + x);
    // The braces zero the fields that are not set below; libpng expects that along with the
    // version.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng work it out from the width and format, which fits the unpadded
    // buffer.
    return png_image_write_to_file(&png, path.toUtf8().constData(), 0, pixels.data(), 0, nullptr) != 0;
}

// Shapes are compared first because the loop runs over a flat index: a 2 x 6 and a 3 x 4 array
// have the same element count, and a smaller b would be read past its end.
bool same_arrays(const VArray& a, const VArray& b)
{
    if (a.inq_no_rows() != b.inq_no_rows() || a.inq_no_cols() != b.inq_no_cols() ||
        a.inq_no_layers() != b.inq_no_layers())
        return false;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (a(i) != b(i))
            return false;
    return true;
}

} // namespace

TEST(VDebugDisplayAnnotations, MeshEdgesAreThreeLinesPerTriangle)
{
    VMesh mesh(VRect(VPoint2D(10, 8), 16, 12, 0));
    mesh.add_point(VPoint2D(9, 7));
    mesh.add_point(VPoint2D(13, 10));
    VDisplay d(black(20, 24), 2.0);
    Reference ref(d.inq_qimage());
    d.draw_mesh(mesh);
    // Without triangles the loop below would draw nothing and two untouched pictures would compare
    // equal.
    ASSERT_GT(mesh.inq_no_triangles(), 2);
    // Read after draw_mesh, which brings the mesh up to date, so the corner indices of the
    // triangles fit these vertices.
    const VPoint2DVec& v = mesh.inq_vertex_vector();
    const QColor green(0, 255, 0);
    for (const VMeshTriangle& t : mesh.inq_mesh_triangles()) {
        const QPointF a(v[t.a].x * 2, v[t.a].y * 2), b(v[t.b].x * 2, v[t.b].y * 2), c(v[t.c].x * 2, v[t.c].y * 2);
        // The strokes follow the order of draw_mesh. Edges meet at corners, where the black pass
        // of a later line covers the colour of an earlier one, so another order could change
        // pixels.
        ref.line(a, b, green);
        ref.line(b, c, green);
        ref.line(c, a, green);
    }
    EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image));
    // A mesh without triangles draws nothing.
    VDisplay empty(black(20, 24), 1.0);
    // inq_qimage returns a reference to the live canvas; without the copy the canvas would be
    // compared with itself.
    const QImage before = empty.inq_qimage().copy();
    VMesh none;
    empty.draw_mesh(none, VColorRGB(255, 0, 0));
    EXPECT_TRUE(same_pixels(empty.inq_qimage(), before));
}

TEST(VDebugDisplayAnnotations, AnnotationsDrawAsTheirShapes)
{
    const VColorRGB colour(200, 100, 50);
    VObjectAnnotationPoint point;
    point.point = VPoint2D(5, 6);
    VObjectAnnotationBoundingBox box("b", 12, 10, 8, 0.3);
    VObjectAnnotationEllipse ellipse;
    ellipse.set(VPoint2D(14, 9), 10, 4, 0.4);
    VObjectAnnotationContour contour;
    contour.contour = VContour(VPoint2D(2, 2), VPoint2D(20, 3), VPoint2D(11, 15), true);
    // Pairs each annotation with the direct drawing call it should equal. The lambdas refer to the
    // locals above, which outlive the loop.
    const struct
    {
        const VObjectAnnotationBase* annotation;
        std::function<void(VDisplay&)> direct;
    } cases[] = {
        {&point, [&](VDisplay& d) { d.draw_point(point.point, colour); }},
        {&box, [&](VDisplay& d) { d.draw_rect(box.rect, colour); }},
        {&ellipse, [&](VDisplay& d) { d.draw_ellipse(ellipse.ellipse, colour); }},
        {&contour, [&](VDisplay& d) { d.draw_contour_with_points(contour.contour, colour); }},
    };
    for (const auto& c : cases) {
        // Both canvases start from equal pictures at the same scale, so a difference can come from
        // the drawing calls alone.
        VDisplay drawn(black(20, 24), 2.0), expected(black(20, 24), 2.0);
        drawn.draw_annotation(*c.annotation, colour);
        c.direct(expected);
        EXPECT_TRUE(same_pixels(drawn.inq_qimage(), expected.inq_qimage())) << c.annotation->type;
        // Catches the case where both calls drew nothing and so agreed.
        EXPECT_FALSE(same_pixels(drawn.inq_qimage(), VDisplay(black(20, 24), 2.0).inq_qimage()));
    }
    // The point against QPainter itself.
    VDisplay d(black(20, 24), 2.0);
    // The table above compares the canvas with its own primitives; this part ties the point to
    // QPainter. At scale 2 the point (5, 6) lies at (10, 12).
    Reference ref(d.inq_qimage());
    d.draw_annotation(point, colour);
    ref.point(QPointF(10, 12), QColor(200, 100, 50));
    EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image));
    // Kinds without a shape draw nothing.
    VObjectAnnotationCategory category;
    VObjectAnnotationString text;
    // Both kinds go onto one canvas, so a mark left by either would show.
    VDisplay blank(black(20, 24), 2.0);
    blank.draw_annotation(category, colour);
    blank.draw_annotation(text, colour);
    EXPECT_TRUE(same_pixels(blank.inq_qimage(), VDisplay(black(20, 24), 2.0).inq_qimage()));
}

TEST(VDebugDisplayAnnotations, KeypointTrajectoriesCountAsValid)
{
    std::vector<VKeypoint> before(2), after(2);
    before[0].x = 1;
    before[0].y = 1;
    after[0].x = 8;
    after[0].y = 4;
    before[1].x = 10;
    before[1].y = 2;
    after[1].x = 4;
    after[1].y = 9;
    for (VKeypoint& k : before)
        k.valid = false; // the keypoints' own flags do not matter here
    VDisplay d(black(12, 12), 2.0);
    Reference ref(d.inq_qimage());
    EXPECT_TRUE(d.draw_point_trajectories(before, after));
    for (int i = 0; i < 2; ++i) {
        // The line goes first and the end point over it. At scale 2 the first pair runs from (2,
        // 2) to (16, 8), with the circle around (16, 8).
        ref.line(QPointF(before[i].x * 2, before[i].y * 2), QPointF(after[i].x * 2, after[i].y * 2), QColor(0, 255, 0));
        ref.point(QPointF(after[i].x * 2, after[i].y * 2), QColor(0, 255, 0));
    }
    EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image));

    captured_reports.clear();
    // The previous handler is kept so that it can be put back. While this one is installed,
    // messages are collected and not printed.
    const QtMessageHandler previous = qInstallMessageHandler(capture_handler);
    VDisplay unchanged(black(12, 12), 1.0);
    // Leaves two keypoints before and one after, the mismatch that has to be refused.
    after.pop_back();
    EXPECT_FALSE(unchanged.draw_point_trajectories(before, after, VColorRGB(255, 0, 0)));
    // Put back before the reports are examined. The check in between is an EXPECT, which does not
    // leave the test when it fails, so this line is still reached.
    qInstallMessageHandler(previous);
    // contains compares whole strings, so the text is accepted both with and without a closing
    // line break.
    EXPECT_TRUE(captured_reports.contains(
        "VDisplay::draw_point_trajectories -- before and after vectors are not the same size\n") ||
                captured_reports.contains(
                    "VDisplay::draw_point_trajectories -- before and after vectors are not the same size"));
    EXPECT_TRUE(same_pixels(unchanged.inq_qimage(), VDisplay(black(12, 12), 1.0).inq_qimage()));
}

TEST(VDebugDisplayAnnotations, PointVectorsDrawEveryValidPointOfEveryVector)
{
    VPoint2DVec first;
    first.append_point(VPoint2D(2, 3));
    VPoint2D hidden(5, 5);
    // An invalid point between valid ones: it has to be skipped without ending the drawing of the
    // rest.
    hidden.valid = false;
    first.append_point(hidden);
    VPoint2DVec second;
    second.append_point(VPoint2D(9, 4));
    second.append_point(VPoint2D(6, 10));
    const VColorRGB colour(10, 20, 250);
    VDisplay d(black(14, 14), 2.0);
    Reference ref(d.inq_qimage());
    d.draw_point_vectors({first, second}, colour);
    // Three of the four points are expected; a mark around (10, 10), where the hidden one would
    // fall, fails the comparison. The circles lie at least 13 pixels apart and reach 6 outwards,
    // so they do not touch and their order is free.
    for (const VPoint2D& p : {VPoint2D(2, 3), VPoint2D(9, 4), VPoint2D(6, 10)})
        ref.point(QPointF(p.x * 2, p.y * 2), QColor(10, 20, 250));
    EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image));

    // Keypoints drawn as points count their own valid flag.
    std::vector<VKeypoint> keypoints(2);
    keypoints[0].x = 3;
    keypoints[0].y = 3;
    keypoints[0].valid = true;
    keypoints[1].x = 8;
    keypoints[1].y = 8;
    // Here the flag does count, unlike in the trajectories, so the reference below holds just the
    // first keypoint, at (3, 3) x 2 = (6, 6).
    keypoints[1].valid = false;
    VDisplay k(black(14, 14), 2.0);
    Reference kref(k.inq_qimage());
    k.draw_keypoints(keypoints);
    kref.point(QPointF(6, 6), QColor(255, 0, 0));
    EXPECT_TRUE(same_pixels(k.inq_qimage(), kref.image));
}

namespace {

// A 40 x 30 picture with two faces: f1 has a box, a nose and an unset eye,
// f2 a nose and an ellipse.
struct SmallSet
{
    SmallSet()
    {
        // A constructor cannot return the result, so it is kept in ok, and the tests assert it
        // before they use the set.
        ok = write_png(dir.filePath("face.png"), 40, 30);
        // The image is added below by its bare file name, which is relative to this folder.
        set.set_image_root_path(VString(dir.path()));
        set.add_object_type("face");
        // The order of these four descriptions is the order in which every face's annotations are
        // counted: box 0, nose 1, eye 2, cheek 3. Moving one changes the palette colours the tests
        // expect.
        set.add_bounding_box_info("face", "box");
        set.add_point_info("face", "nose");
        set.add_point_info("face", "eye");
        set.add_ellipse_info("face", "cheek");
        set.add_image("face.png");
        // The eye and cheek of f1 are left unset on purpose: they draw nothing but still use up a
        // colour number.
        VAnnotatedObject* f1 = set.add_object_instance("face", "f1");
        f1->add_bounding_box("box", VRect(VPoint2D(12, 12), 10, 8, 0));
        f1->add_point("nose", VPoint2D(12, 13));
        VAnnotatedObject* f2 = set.add_object_instance("face", "f2");
        f2->add_point("nose", VPoint2D(30, 20));
        f2->add_ellipse("cheek", VEllipse(VPoint2D(28, 10), 8, 5, 0.2));
    }
    // Declared before the set, so it is destroyed after it; the folder and its picture last as
    // long as the set does.
    QTemporaryDir dir;
    VAnnotatedImageSet set;
    bool ok = false;
};

} // namespace

TEST(VDebugDisplayAnnotations, AnnotationViewDrawsSetAnnotationsInPaletteOrder)
{
    SmallSet small;
    ASSERT_TRUE(small.ok);
    const std::vector<VString> names{"box", "nose", "cheek"};
    const VArray view = VDisplayViews::inq_annotation_view(small.set, 0, names);

    // Annotations are counted object by object in descriptor order, drawn or
    // not: f1 box 0, nose 1, eye 2 (unset), cheek 3 (unset); f2 box 4
    // (unset), nose 5, eye 6, cheek 7.
    VDisplay expected(VImage(small.set.inq_image(0)), 1.0);
    // Drawn in the order the view visits them. The nose's circle crosses the edge of the box, so
    // swapping the two would change pixels. Each face takes four numbers, which puts the second
    // nose at 4 + 1 = 5 and its cheek at 4 + 3 = 7.
    expected.draw_rect(VRect(VPoint2D(12, 12), 10, 8, 0), VColorRGB::from_palette(0));
    expected.draw_point(VPoint2D(12, 13), VColorRGB::from_palette(1));
    expected.draw_point(VPoint2D(30, 20), VColorRGB::from_palette(5));
    expected.draw_ellipse(VEllipse(VPoint2D(28, 10), 8, 5, 0.2), VColorRGB::from_palette(7));
    EXPECT_TRUE(same_arrays(view, expected.inq_image()));

    // Only the listed names are drawn.
    VDisplay noses(VImage(small.set.inq_image(0)), 1.0);
    // The colours stay 1 and 5 although the box and cheek are not listed, since skipped
    // annotations are counted too.
    noses.draw_point(VPoint2D(12, 13), VColorRGB::from_palette(1));
    noses.draw_point(VPoint2D(30, 20), VColorRGB::from_palette(5));
    EXPECT_TRUE(same_arrays(VDisplayViews::inq_annotation_view(small.set, 0, {"nose"}), noses.inq_image()));

    // The set holds one picture, so 1 is the first index past the end, and -1 tries the lower side
    // of the same check.
    EXPECT_TRUE(VDisplayViews::inq_annotation_view(small.set, 1, names).is_empty());
    EXPECT_TRUE(VDisplayViews::inq_annotation_view(small.set, -1, names).is_empty());
    EXPECT_TRUE(VDisplayViews::inq_annotation_legend_view(small.set, 1, names).is_empty());
}

TEST(VDebugDisplayAnnotations, LegendViewJoinsColumnsOfLabels)
{
    SmallSet small;
    ASSERT_TRUE(small.ok);
    const std::vector<VString> names{"box", "nose", "cheek"};
    const VArray view = VDisplayViews::inq_annotation_view(small.set, 0, names);
    const VArray legend = VDisplayViews::inq_annotation_legend_view(small.set, 0, names);
    // 30 rows hold two labels a column; four labels need two columns.
    ASSERT_EQ(legend.inq_no_rows(), 30);
    // The picture's 40 columns come first, then label columns at 40 to 539 and 540 to 1039.
    ASSERT_EQ(legend.inq_no_cols(), 40 + 2 * 500);
    ASSERT_EQ(legend.inq_no_layers(), 3);
    // Gathered into one flag so that a mismatch gives one failure, not up to 30 x 40 x 3 = 3600.
    bool same_left = true;
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c)
            for (int l = 0; l < 3; ++l)
                same_left = same_left && legend(r, c, l) == view(r, c, l);
    EXPECT_TRUE(same_left);
    // Each column holds text (the letters are not compared), each label in
    // its annotation's colour: the first column holds f1's box (palette 0,
    // white) and nose (1, red), the second f2's nose (5, cyan) and cheek
    // (7, (128, 50, 50)), so only the first has red above 128 and only the
    // second has cyan ink.
    auto max_red = [&](int c0, int c1) {
        // Layer 0 is red and c1 is not included. An area without red ink gives 0.
        double m = 0;
        for (int r = 0; r < 30; ++r)
            for (int c = c0; c < c1; ++c)
                m = std::max(m, legend(r, c, 0));
        return m;
    };
    // A red value of exactly 0 rules out the white, red and (128, 50, 50) inks; the bounds of 100
    // pass over faint pixels at the edges of letters.
    auto has_cyan = [&](int c0, int c1) {
        for (int r = 0; r < 30; ++r)
            for (int c = c0; c < c1; ++c)
                if (legend(r, c, 0) == 0 && legend(r, c, 1) > 100 && legend(r, c, 2) > 100)
                    return true;
        return false;
    };
    EXPECT_GT(max_red(40, 540), 128);
    // Cyan has no red in it, so red ink here has to come from the cheek's label, and the bound of
    // 128 below shows that no label of the first column strayed over.
    EXPECT_GT(max_red(540, 1040), 0);
    EXPECT_LE(max_red(540, 1040), 128);
    EXPECT_FALSE(has_cyan(40, 540));
    EXPECT_TRUE(has_cyan(540, 1040));
    // Without any label the view comes back with nothing joined.
    EXPECT_TRUE(same_arrays(VDisplayViews::inq_annotation_legend_view(small.set, 0, {"eye"}),
                            VDisplayViews::inq_annotation_view(small.set, 0, {"eye"})));
}
