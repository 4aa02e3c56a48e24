/*
 * Checks pixel for pixel what VDisplay paints on its canvas. Most drawing tests build a display
 * over a black image, copy its QImage into a Reference before anything is drawn, then draw the
 * same shape through both and compare the pictures with same_pixels. A call that must leave no
 * trace is compared with a copy of the canvas taken beforehand. Canvas size, confidence maps,
 * saved PNG files and Gaussian ellipses are checked against values worked out from the numbers in
 * the test.
 */
#include "Vision/OrvixVisionDisplay/VDisplay.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"

#include "DisplayTestSupport.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace OrvixVisionLib;

namespace {

VImage black(int rows, int cols)
{
    VImage im(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < 3; ++l)
                im.set(r, c, l, 0);
    return im;
}

// The same shapes drawn directly with QPainter: the black 4-pixel stroke,
// then the colour at 2 pixels, antialiased.
class Reference
{
public:
    // The deep copy keeps the reference's painting off the display's own canvas. Build it before
    // the display draws, or the shape under test would already be in the reference.
    explicit Reference(const QImage& like) : image(like.copy()) {}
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
    // Both passes follow the same path, so 1 pixel of black, (4 - 2) / 2, stays visible on either
    // side of the colour. The order matters: black drawn second would cover the colour completely.
    void stroke(const QPainterPath& path, QColor colour)
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        // A square cap runs past the end of an open line by half the pen width, 2 pixels for black
        // and 1 for the colour, so cap and join style are part of the expected picture.
        painter.setPen(QPen(QBrush(Qt::black), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
        painter.setPen(QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }
    QImage image;
};

const QColor qgreen(0, 255, 0), qred(255, 0, 0), qblue(0, 0, 255), qmagenta(255, 0, 255), qcyan(0, 255, 255);

// A map over a rectangle, highest (value 2) at its centre.
class ConeMap : public VConfidenceMapBase
{
public:
    ConeMap(const VRect& r, double peak_in) : peak(peak_in) { region = r; }
    bool compute(const VArrayBase&, const VTransform2DSim&, int) override { return true; }
    void inq_best_position(VPoint2D& position, int, int) const override { position = region.centre; }
    double inq_confidence(const VPoint2D& p, int) const override
    {
        // The value drops by 0.1 per pixel of distance, so a peak of 2.0 gives 1.5 five pixels
        // away. With a peak of 0 no point is above zero, which the empty-map check below uses.
        return peak - 0.1 * std::hypot(p.x - region.centre.x, p.y - region.centre.y);
    }
    void begin_spread(double, int, int) override {}
    void apply_estimate(const VProbModelMVarGauss&) override {}
    double peak;
};

} // namespace

TEST(VDebugDisplayCanvas, BuildsTheCanvasFromImagesSideBySideAtTheScale)
{
    // Rows come first in VImage but width comes first in QSize: 10 rows by 8 columns at scale 2 is
    // 16 wide and 20 high.
    VImage grey(10, 8, 1);
    VDisplay one(grey, 2.0);
    EXPECT_EQ(one.inq_qimage().size(), QSize(16, 20));
    VDisplay three(black(10, 8), black(10, 4), black(10, 3), 1.0);
    EXPECT_EQ(three.inq_qimage().size(), QSize(15, 10));
    const VArray a = three.inq_image();
    EXPECT_EQ(a.inq_no_rows(), 10);
    EXPECT_EQ(a.inq_no_cols(), 15);
    EXPECT_EQ(three.last_key_press, Qt::Key_Space);
    EXPECT_FALSE(three.mouse_click_posn.valid);
}

TEST(VDebugDisplayCanvas, PointsAndLinesAreScaledLikeQPainterDrawsThem)
{
    VDisplay d(black(30, 30), 2.0);
    Reference ref(d.inq_qimage());
    // Only positions are scaled: (10, 20) lands on (20, 40) at scale 2, while circle radius and
    // pen widths stay in display pixels.
    d.draw_point(VPoint2D(10, 20));
    ref.point(QPointF(20, 40), qgreen);
    d.draw_line(VPoint2D(0, 0), VPoint2D(5, 5));
    ref.line(QPointF(0, 0), QPointF(10, 10), qgreen);
    EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image));
    // The circle's rim passes 4 display pixels from the centre.
    EXPECT_NE(d.inq_qimage().pixel(24, 40) & 0xFFFFFF, 0u);
    // The 4-pixel black stroke around a radius of 4 reaches inwards to radius 2, so the centre
    // stays as the image left it. The mask drops the alpha byte.
    EXPECT_EQ(d.inq_qimage().pixel(20, 40) & 0xFFFFFF, 0u);
    // Invalid points and lines with an invalid end draw nothing.
    const QImage before = d.inq_qimage().copy();
    d.draw_point(VPoint2D());
    d.draw_line(VPoint2D(1, 1), VPoint2D());
    EXPECT_TRUE(same_pixels(d.inq_qimage(), before));
}

// Each case pairs a VDisplay call with the strokes it must equal, in the same order, since later
// strokes cover earlier ones. For a VLine2D the three numbers are the coefficients of ax + by + c
// = 0: (1, 0, -10) is x = 10, drawn from the top edge to y = 40, and (1, 0, 100) is x = -100,
// which never meets the canvas.
TEST(VDebugDisplayCanvas, ShapesMatchQPainter)
{
    struct Case {
        const char* name;
        std::function<void(VDisplay&)> draw;
        std::function<void(Reference&)> reference;
    } cases[] = {
        {"empty polygon", [](VDisplay& d) { d.draw_polygon({}); }, [](Reference&) {}},
        {"one-point polygon", [](VDisplay& d) { d.draw_polygon({VPoint2D(5, 6)}); },
         [](Reference& r) { r.point(QPointF(5, 6), qmagenta); }},
        {"triangle",
         [](VDisplay& d) { d.draw_polygon({VPoint2D(5, 5), VPoint2D(30, 8), VPoint2D(12, 25)}); },
         [](Reference& r) {
             // Each edge gets both its black and its coloured pass before the next edge begins,
             // and the corner circles come last, on top of all three edges.
             r.line({5, 5}, {30, 8}, qmagenta);
             r.line({30, 8}, {12, 25}, qmagenta);
             r.line({12, 25}, {5, 5}, qmagenta);
             for (QPointF p : {QPointF(5, 5), QPointF(30, 8), QPointF(12, 25)})
                 r.point(p, qmagenta);
         }},
        {"one-point contour", [](VDisplay& d) { d.draw_contour(VContour(VPoint2DVec(VPoint2D(4, 4)), true), VColorRGB(0, 0, 255)); },
         [](Reference&) {}},
        {"one-point contour with points",
         [](VDisplay& d) { d.draw_contour_with_points(VContour(VPoint2DVec(VPoint2D(4, 4)), true), VColorRGB(0, 0, 255)); },
         [](Reference& r) { r.point({4, 4}, qblue); }},
        {"open contour",
         [](VDisplay& d) {
             d.draw_contour(VContour(VPoint2DVec(VPoint2D(2, 2), VPoint2D(20, 2), VPoint2D(20, 20)), false),
                            VColorRGB(0, 0, 255));
         },
         [](Reference& r) {
             r.line({2, 2}, {20, 2}, qblue);
             r.line({20, 2}, {20, 20}, qblue);
         }},
        {"closed contour",
         [](VDisplay& d) {
             d.draw_contour(VContour(VPoint2DVec(VPoint2D(2, 2), VPoint2D(20, 2), VPoint2D(20, 20)), true),
                            VColorRGB(0, 0, 255));
         },
         [](Reference& r) {
             r.line({2, 2}, {20, 2}, qblue);
             r.line({20, 2}, {20, 20}, qblue);
             r.line({20, 20}, {2, 2}, qblue);
         }},
        {"crosses", [](VDisplay& d) { d.draw_crosses({VPoint2D(10, 10)}); },
         [](Reference& r) {
             r.line({10, 7}, {10, 13}, qred);
             r.line({7, 10}, {13, 10}, qred);
             r.point({10, 10}, qgreen);
         }},
        {"trajectories",
         [](VDisplay& d) {
             d.draw_point_trajectories(VPoint2DVec(VPoint2D(1, 1), VPoint2D(30, 30)),
                                       VPoint2DVec(VPoint2D(10, 5), VPoint2D(20, 25)));
         },
         [](Reference& r) {
             // Points are paired by index, and only the end of each pair gets a circle. Line and
             // circle of one pair are finished before the next pair starts.
             r.line({1, 1}, {10, 5}, qgreen);
             r.point({10, 5}, qgreen);
             r.line({30, 30}, {20, 25}, qgreen);
             r.point({20, 25}, qgreen);
         }},
        {"quad",
         [](VDisplay& d) { d.draw_quad(VQuad(VPoint2D(3, 3), VPoint2D(30, 5), VPoint2D(28, 30), VPoint2D(6, 25))); },
         [](Reference& r) {
             // One closed path instead of four lines: the corners are bevelled joins without caps,
             // and the whole black outline lies beneath the whole coloured one.
             QPainterPath p(QPointF(3, 3));
             p.lineTo(30, 5);
             p.lineTo(28, 30);
             p.lineTo(6, 25);
             p.closeSubpath();
             r.stroke(p, qgreen);
         }},
        {"line missing the image", [](VDisplay& d) { d.draw_lines(VLine2D(1, 0, 100)); }, [](Reference&) {}},
        {"vertical line", [](VDisplay& d) { d.draw_lines(VLine2D(1, 0, -10)); },
         [](Reference& r) { r.line({10, 0}, {10, 40}, qblue); }},
        {"line segments",
         [](VDisplay& d) {
             d.draw_line_segments({VLineSegment2D(VPoint2D(3, 4), VPoint2D(30, 9)),
                                   VLineSegment2D(VPoint2D(8, 30), VPoint2D(25, 20))});
         },
         [](Reference& r) {
             r.line({3, 4}, {30, 9}, qcyan);
             r.line({8, 30}, {25, 20}, qcyan);
         }},
        {"line segment list",
         [](VDisplay& d) {
             d.draw_line_segments(VLineSegment2DVec({VLineSegment2D(VPoint2D(3, 4), VPoint2D(30, 9)),
                                                     VLineSegment2D(VPoint2D(8, 30), VPoint2D(25, 20))}));
         },
         [](Reference& r) {
             r.line({3, 4}, {30, 9}, qcyan);
             r.line({8, 30}, {25, 20}, qcyan);
         }},
    };
    for (const Case& k : cases) {
        VDisplay d(black(40, 40), 1.0);
        Reference ref(d.inq_qimage());
        k.draw(d);
        k.reference(ref);
        EXPECT_TRUE(same_pixels(d.inq_qimage(), ref.image)) << k.name;
    }
}

TEST(VDebugDisplayCanvas, TrajectoriesOfDifferentLengthsDrawNothing)
{
    VDisplay d(black(20, 20), 1.0);
    const QImage before = d.inq_qimage().copy();
    VPoint2DVec three(VPoint2D(1, 1), VPoint2D(2, 2), VPoint2D(3, 3));
    VPoint2DVec four(VPoint2D(1, 1), VPoint2D(2, 2), VPoint2D(3, 3), VPoint2D(4, 4));
    // Three starts cannot be paired with four ends, so the call answers false and does not paint
    // even the pairs that exist. Two empty lists do match and answer true, also without painting.
    EXPECT_FALSE(d.draw_point_trajectories(three, four));
    EXPECT_FALSE(d.draw_point_trajectories(three, four, VColorRGB(1, 2, 3), VColorRGB(4, 5, 6)));
    EXPECT_TRUE(d.draw_point_trajectories(VPoint2DVec(), VPoint2DVec()));
    EXPECT_TRUE(same_pixels(d.inq_qimage(), before));
}

TEST(VDebugDisplayCanvas, ConfidenceMapPaintsItsRegionRed)
{
    VDisplay d(black(30, 30), 1.0);
    // The region spans x from 10 to 20 and y from 12 to 18, so (15, 19) lies just below it and
    // (10, 15) on its left edge.
    ConeMap map(VRect(VPoint2D(15, 15), 10, 6, 0.0), 2.0);
    d.draw_confidence_map(&map);
    const QImage& im = d.inq_qimage();
    EXPECT_EQ(im.pixel(15, 15) & 0xFFFFFF, 0xFF0000u); // the maximum is pure red
    EXPECT_EQ(im.pixel(0, 0) & 0xFFFFFF, 0u);          // outside: untouched
    EXPECT_EQ(im.pixel(15, 19) & 0xFFFFFF, 0u);
    // Red is the confidence as a share of the maximum: 1.5 * 255 / 2.0 = 191.25, cut to 191 and
    // shifted into the red byte.
    EXPECT_EQ(im.pixel(10, 15) & 0xFFFFFF, static_cast<unsigned>(static_cast<int>((2.0 - 0.5) * 255 / 2.0)) << 16);

    // A map whose largest value is not positive paints nothing.
    VDisplay e(black(30, 30), 1.0);
    ConeMap flat(VRect(VPoint2D(15, 15), 10, 6, 0.0), 0.0);
    e.draw_confidence_map(&flat);
    e.draw_confidence_map(nullptr);
    EXPECT_TRUE(same_pixels(e.inq_qimage(), VDisplay(black(30, 30), 1.0).inq_qimage()));
}

TEST(VDebugDisplayCanvas, SavedPicturesDecodeWithLibpng)
{
    QTemporaryDir dir;
    // The directory also ends in .png, so a suffix put in at the first .png of the path, not the
    // last, would show up.
    ASSERT_TRUE(QDir(dir.path()).mkdir("set.png"));
    VDisplay d(black(20, 24), 1.0);
    // Three different channel values reveal swapped colour channels after decoding.
    d.draw_point(VPoint2D(10, 10), VColorRGB(200, 30, 40));
    const QString file = dir.filePath("set.png/a.png");
    ASSERT_TRUE(d.save(VString(file)));
    EXPECT_TRUE(same_pixels(decode_png(file), d.inq_qimage()));
    // Only the file name's extension takes the suffix.
    ASSERT_TRUE(d.save_with_suffix(VString(file), "_x"));
    EXPECT_TRUE(same_pixels(decode_png(dir.filePath("set.png/a_x.png")), d.inq_qimage()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("set_x.png")));
}

TEST(VDebugDisplayCanvas, GaussianEllipsesWithoutAColourAreMagenta)
{
    const std::vector<VPoint2D> centres = {VPoint2D(12, 14), VPoint2D(28, 26)};
    VArray wide(2, 2), tilted(2, 2);
    // Variances of 9 and 4 are standard deviations of 3 and 2, so at a factor of 2 the half axes
    // are 6 and 4 and the rim passes 12 + 6 = 18 in x.
    wide(0, 0) = 9.0;
    wide(1, 1) = 4.0;
    tilted(0, 0) = 5.0;
    tilted(0, 1) = tilted(1, 0) = 2.0;
    tilted(1, 1) = 3.0;
    const std::vector<VArray> covariances = {wide, tilted};
    VDisplay plain(black(40, 40), 1.0), coloured(black(40, 40), 1.0);
    plain.draw_gaussian_ellipses(centres, covariances, 2);
    coloured.draw_gaussian_ellipses(centres, covariances, 2, VColorRGB(255, 0, 255));
    EXPECT_TRUE(same_pixels(plain.inq_qimage(), coloured.inq_qimage()));
    // The ellipse two standard deviations out: 6 pixels right of the first
    // centre lies on its rim, drawn in magenta (antialiased).
    const QRgb rim = plain.inq_qimage().pixel(18, 14);
    EXPECT_GT(qRed(rim), 200);
    EXPECT_EQ(qBlue(rim), qRed(rim));
    EXPECT_LT(qGreen(rim), 20);
}
