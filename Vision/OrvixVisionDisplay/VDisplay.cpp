/*
 * Keeps a picture as a canvas, draws geometry, text and maps on it, and shows it in a window that
 * blocks until a key, a click or closing. Constructors pass their images to build, which scales
 * and joins them into the QImage that later calls share. Shape coordinates are in unscaled image
 * units and are multiplied by scale when drawn; regions for the waiting calls are in canvas
 * pixels. Most shapes go through stroke_path, which lays colour over a wider black line. Waiting
 * runs a local event loop on the GUI thread; elsewhere the canvas is saved to a file instead.
 */
#include "Vision/OrvixVisionDisplay/VDisplay.h"

#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Vision/OrvixVisionDisplay/DisplayWindow.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDebugDisplayHook.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// In canvas pixels, and not multiplied by the display scale, so a point marker keeps its size
// however much the picture is enlarged.
constexpr double point_radius = 4.0;

// Drops any transparency. Callers that want a translucent fill set the alpha on the result
// themselves.
QColor opaque(const VColorRGB& c)
{
    return QColor(c.inq_red(), c.inq_green(), c.inq_blue());
}

// The one step from image units to canvas pixels for path points: with s = 2 the point (10, 7)
// lands on (20, 14). The valid flag is lost here, so callers that care must test it first.
QPointF scaled(const VPoint2D& p, double s)
{
    return QPointF(p.x * s, p.y * s);
}

// Square caps extend a stroke by half its width beyond its end points, so the wider black pass
// also shows past the ends of a coloured line.
QPen pen_of(const QColor& colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Both passes of a path: black under-stroke, then the colour.
void stroke_path(QPainter& painter, const QPainterPath& path, const QColor& colour, int outline_width, int line_width)
{
    // The path must not be filled, or closed shapes would hide the picture under them. The order
    // matters too: with widths 3 and 1 the colour covers the middle of the black line and leaves
    // one pixel of black on either side, while an outline no wider than the line would disappear.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen_of(Qt::black, outline_width));
    painter.drawPath(path);
    painter.setPen(pen_of(colour, line_width));
    painter.drawPath(path);
}

// The hint has to follow begin, because QPainter::begin resets the painter's settings. The target
// must outlive the painter and have no other active painter.
void open_painter(QPainter& painter, QImage& target)
{
    painter.begin(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
}

} // namespace

// ---- free strokes ----------------------------------------------------------------

void draw_point_on(QImage& target, const VPoint2D& p, const VColorRGB& colour, int outline_width, int line_width,
                   double scale)
{
    // An invalid point or a null image is skipped quietly, so callers can pass whole lists without
    // filtering them.
    if (!p.valid || target.isNull())
        return;
    QPainter painter;
    open_painter(painter, target);
    QPainterPath path;
    path.addEllipse(scaled(p, scale), point_radius, point_radius);
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

// Draws one cubic segment from point 0 to point 3, with points 1 and 2 as its controls. The valid
// flags of the four points are not looked at.
void draw_bezier_on(QImage& target, const VBezier2D& bezier, const VColorRGB& colour, bool handles,
                    int outline_width, int line_width, double scale)
{
    if (target.isNull())
        return;
    QPainter painter;
    open_painter(painter, target);
    const QPointF p0 = scaled(bezier.inq_point(0), scale), p1 = scaled(bezier.inq_point(1), scale),
                  p2 = scaled(bezier.inq_point(2), scale), p3 = scaled(bezier.inq_point(3), scale);
    QPainterPath path(p0);
    path.cubicTo(p1, p2, p3);
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
    if (handles) {
        // The handles join each end to its own control point, without a black under-stroke. The
        // width is halved and truncated: 3 becomes 1, and 1 becomes 0, which Qt draws as a
        // one-pixel cosmetic pen.
        painter.setPen(pen_of(opaque(colour), static_cast<int>(line_width * 0.5)));
        painter.drawLine(p0, p1);
        painter.drawLine(p3, p2);
    }
}

void draw_bezier_curve_on(QImage& target, const VBezierCurve2D& curve, const VColorRGB& colour, bool handles,
                          int outline_width, int line_width, double scale)
{
    // Each segment opens and closes its own painter, and its black under-stroke is laid after the
    // colour of the segment before it, so where segments meet the later one lies on top.
    for (int i = 0; i < curve.inq_no_beziers(); ++i)
        draw_bezier_on(target, curve.inq_bezier(static_cast<unsigned>(i)), colour, handles, outline_width, line_width,
                       scale);
}

// ---- construction ------------------------------------------------------------------

VDisplay::VDisplay(const VString& file_name, double scale_in) : scale(scale_in)
{
    VImage loaded;
    loaded.load(file_name);
    // A failed load is reported but does not stop construction: build then makes a null canvas,
    // and the drawing calls test for that and do nothing.
    if (loaded.is_empty())
        report_diagnostic("VDisplay::VDisplay(str) -- could not load image\n");
    build({loaded}, true);
}

VDisplay::VDisplay(const VImage& a, double scale_in) : scale(scale_in)
{
    // With a single image, grey is decided by the layer count; the constructors for several images
    // pass false and decide by the number of dimensions.
    build({a}, true);
}

VDisplay::VDisplay(const VImage& a, const VImage& b, double scale_in) : scale(scale_in)
{
    build({a, b}, false);
}

VDisplay::VDisplay(const VImage& a, const VImage& b, const VImage& c, double scale_in) : scale(scale_in)
{
    build({a, b, c}, false);
}

VDisplay::VDisplay(const VImage& a, const VImage& b, const VImage& c, const VImage& d, double scale_in)
    : scale(scale_in)
{
    build({a, b, c, d}, false);
}

VDisplay::VDisplay(const VImage& a, const VImage& b, const VImage& c, const VImage& d, const VImage& e,
                   double scale_in)
    : scale(scale_in)
{
    build({a, b, c, d, e}, false);
}

VDisplay::~VDisplay()
{
    // The canvas is owned through a plain pointer that build allocates. build does not free an
    // earlier canvas, so it must run once per object, as each constructor does.
    delete image;
}

// Makes the canvas from copies of the images, so the caller's pictures are not scaled or
// converted. Scaling comes before joining, which means scale holds for the whole canvas and can be
// applied uniformly to later coordinates.
void VDisplay::build(const std::vector<VImage>& images, bool grey_by_layers)
{
    mouse_click_posn = VPoint2D();
    last_key_press = Qt::Key_Space;
    std::vector<VArray> parts;
    for (VImage im : images) {
        if (scale != 1.0 && !im.is_empty())
            im.scale(scale);
        // Grey images become RGB before the join, so that grey and colour inputs can sit side by
        // side with the same layers. An empty image is passed on unconverted.
        const bool grey = grey_by_layers ? im.inq_no_layers() == 1 : im.inq_no_dims() < 3;
        if (grey && !im.is_empty())
            im.convert_gray_to_rgb();
        parts.emplace_back(im);
    }
    const VArray joined = parts.size() == 1 ? parts[0] : VArray(parts);
    // The pointer is set even when there is no picture; it then holds a null QImage. That is why
    // the rest of the class tests image->isNull() and not the pointer.
    image = new QImage(joined.is_empty() ? QImage() : joined.inq_q_image());
    // QPainter cannot paint on indexed images, and draw_confidence_map writes qRgb values straight
    // into pixels, so any format other than the two 32-bit ones is converted first.
    if (!image->isNull() && image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32)
        *image = ZQImageFuncs::converted(*image, QImage::Format_RGB32);
}

// ---- the canvas -----------------------------------------------------------------------

VArray VDisplay::inq_image() const
{
    return VArray(*image);
}

bool VDisplay::save(const VString& file_name)
{
    return VImage(inq_image()).save(file_name);
}

bool VDisplay::save_with_suffix(const VString& file_name, const VString& suffix)
{
    const std::string name = file_name.to_std_string();
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder, not to an extension. With suffix "_1",
    // "out/pic.png" becomes "out/pic_1.png", while "out.d/pic" has its last dot in the folder name
    // and becomes "out.d/pic_1".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return save(VString(name) + suffix);
    return save(VString(name.substr(0, dot)) + suffix + VString(name.substr(dot)));
}

void VDisplay::set_mouse_click_posn(QPointF point)
{
    // Stored as it comes from the window, still zoomed and scaled; wait_for_mouse_click converts
    // it. Building the point from coordinates also replaces the invalid one set before the wait.
    mouse_click_posn = VPoint2D(point.x(), point.y());
}

void VDisplay::set_last_key_press(Qt::Key key)
{
    last_key_press = static_cast<int>(key);
}

// ---- drawing ---------------------------------------------------------------------------

void VDisplay::begin(QPainter& painter)
{
    // Qt allows one active painter per image. A method must therefore let its own painter go out
    // of scope before it calls another drawing method, since those open their own.
    open_painter(painter, *image);
}

void VDisplay::stroke_line(QPainter& painter, const VPoint2D& a, const VPoint2D& b, const VColorRGB& colour) const
{
    // A line needs both ends: one invalid end drops the whole line.
    if (!a.valid || !b.valid)
        return;
    QPainterPath path(scaled(a, scale));
    path.lineTo(scaled(b, scale));
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

void VDisplay::stroke_point(QPainter& painter, const VPoint2D& p, const VColorRGB& colour) const
{
    if (!p.valid)
        return;
    QPainterPath path;
    path.addEllipse(scaled(p, scale), point_radius, point_radius);
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

void VDisplay::draw_point(const VPoint2D& p, const VColorRGB& colour)
{
    // Validity and the null canvas are tested in draw_point_on, so the list versions below need no
    // tests of their own.
    draw_point_on(*image, p, colour, outline_width, line_width, scale);
}

void VDisplay::draw_points(const VPoint2DVec& points, const VColorRGB& colour)
{
    for (int i = 0; i < points.size(); ++i)
        draw_point(points[i], colour);
}

void VDisplay::draw_points(const VPoint2DVec& points)
{
    draw_points(points, red());
}

void VDisplay::draw_points(const std::vector<VPoint2D>& points, const VColorRGB& colour)
{
    for (const VPoint2D& p : points)
        draw_point(p, colour);
}

void VDisplay::draw_points(const std::vector<VPoint2D>& points, const VPoint2D& offset, const VColorRGB& colour)
{
    for (const VPoint2D& p : points) {
        VPoint2D moved(p.x + offset.x, p.y + offset.y);
        // The shifted point is a new object, so the flag has to be carried over by hand; otherwise
        // an invalid input point would be drawn at its offset position.
        moved.valid = p.valid;
        draw_point(moved, colour);
    }
}

void VDisplay::draw_point_vectors(const std::vector<VPoint2DVec>& vectors, const VColorRGB& colour)
{
    for (const VPoint2DVec& v : vectors)
        draw_points(v, colour);
}

void VDisplay::draw_line(const VPoint2D& a, const VPoint2D& b, const VColorRGB& colour)
{
    // Tested before the painter is opened, because beginning a painter on a null image fails with
    // a Qt warning.
    if (!a.valid || !b.valid || image->isNull())
        return;
    QPainter painter;
    begin(painter);
    stroke_line(painter, a, b, colour);
}

void VDisplay::draw_line_segment(const VLineSegment2D& segment, const VColorRGB& colour)
{
    draw_line(segment.inq_point_1(), segment.inq_point_2(), colour);
}

void VDisplay::draw_line_segments(const std::vector<VLineSegment2D>& segments)
{
    for (const VLineSegment2D& s : segments)
        draw_line_segment(s, cyan());
}

void VDisplay::draw_line_segments(const VLineSegment2DVec& segments)
{
    draw_line_segments(segments.inq_segments());
}

void VDisplay::draw_lines(const VLine2D& line, const VColorRGB& colour)
{
    // The canvas outline in unscaled units, given by its centre: a canvas 800 pixels wide at scale
    // 2 gives a width of 400 and a centre at 200. The infinite line is cut to this rectangle so
    // that it has two ends to draw between.
    const VRect bounds(VPoint2D(image->width() / scale / 2.0, image->height() / scale / 2.0), image->width() / scale,
                       image->height() / scale, 0.0);
    const VLineSegment2D clipped = bounds.clip_line(line);
    // A line that misses the canvas has no valid clipped ends and is left out.
    if (clipped.inq_point_1().valid && clipped.inq_point_2().valid)
        draw_line(clipped.inq_point_1(), clipped.inq_point_2(), colour);
}

void VDisplay::draw_lines(const std::vector<VLine2D>& lines, const VColorRGB& colour)
{
    for (const VLine2D& l : lines)
        draw_lines(l, colour);
}

void VDisplay::draw_crosses(const std::vector<VPoint2D>& points, const VColorRGB& colour)
{
    for (const VPoint2D& p : points) {
        // The arms are 3 image units long and grow with scale, reaching 6 pixels at scale 2,
        // whereas the green marker drawn over them keeps its fixed radius.
        draw_line(VPoint2D(p.x, p.y - 3), VPoint2D(p.x, p.y + 3), colour);
        draw_line(VPoint2D(p.x - 3, p.y), VPoint2D(p.x + 3, p.y), colour);
        draw_point(p, green());
    }
}

void VDisplay::draw_numbered_points(const std::vector<VPoint2D>& points, const VColorRGB& colour, bool zero_based)
{
    draw_points(points, colour);
    for (size_t i = 0; i < points.size(); ++i) {
        const int number = static_cast<int>(i) + (zero_based ? 0 : 1);
        // The label is moved 5 units right and 5 up, clear of the marker. The number is the place
        // in the list, so the first point gets 0 or 1 depending on zero_based.
        draw_text(VPoint2D(points[i].x + 5, points[i].y - 5), VString::format("%d", number), colour, 12, 0);
    }
}

void VDisplay::draw_rect(const VRect& rect, const VColorRGB& colour)
{
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    // The outline is built from the rectangle's corner points, so a rotated rectangle needs no
    // painter transform here, unlike in fill_rect.
    QPainterPath path(scaled(rect.inq_top_left(), scale));
    path.lineTo(scaled(rect.inq_bottom_left(), scale));
    path.lineTo(scaled(rect.inq_bottom_right(), scale));
    path.lineTo(scaled(rect.inq_top_right(), scale));
    path.lineTo(scaled(rect.inq_top_left(), scale));
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

void VDisplay::draw_rect(const VRect& rect)
{
    draw_rect(rect, green());
}

void VDisplay::draw_rects(const std::vector<VRect>& rects, const VColorRGB& colour)
{
    for (const VRect& r : rects)
        draw_rect(r, colour);
}

void VDisplay::draw_rect_with_direction(const VRect& rect)
{
    draw_rect(rect, green());
    // The direction mark starts at the middle of the edge where the second unit coordinate is 0
    // and runs outwards by a quarter of the rectangle's extent. Being in unit coordinates, it
    // turns with the rectangle.
    draw_line(rect.inq_point_from_unit_coords(0.5, 0.0), rect.inq_point_from_unit_coords(0.5, -0.25), green());
}

void VDisplay::draw_quad(const VQuad& quad, const VColorRGB& colour)
{
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    QPainterPath path(scaled(quad.inq_point_1(), scale));
    path.lineTo(scaled(quad.inq_point_2(), scale));
    path.lineTo(scaled(quad.inq_point_3(), scale));
    path.lineTo(scaled(quad.inq_point_4(), scale));
    path.closeSubpath();
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

void VDisplay::draw_quads(const std::vector<VQuad>& quads, const VColorRGB& colour)
{
    for (const VQuad& q : quads)
        draw_quad(q, colour);
}

void VDisplay::draw_mesh(VMesh& mesh, const VColorRGB& colour)
{
    // The mesh is updated before its vertices and triangles are read, which is why it is taken by
    // non-const reference.
    mesh.update();
    const VPoint2DVec& vertices = mesh.inq_vertex_vector();
    // Copies out a vertex if the index exists. A triangle with even one index out of range is
    // skipped whole, so no partial triangle appears.
    const auto corner = [&vertices](std::int32_t index, VPoint2D& p) {
        if (index < 0 || index >= vertices.size())
            return false;
        p = vertices[index];
        return true;
    };
    for (const VMeshTriangle& t : mesh.inq_mesh_triangles()) {
        VPoint2D a, b, c;
        if (!corner(t.a, a) || !corner(t.b, b) || !corner(t.c, c))
            continue;
        draw_line(a, b, colour);
        draw_line(b, c, colour);
        draw_line(c, a, colour);
    }
}

void VDisplay::draw_annotation(const VObjectAnnotationBase& annotation, const VColorRGB& colour)
{
    // The type tag decides the static_cast, with no check at run time: an annotation whose tag
    // does not match its real class would be read as the wrong object. Types without a case draw
    // nothing.
    switch (annotation.type) {
    case ANNOTATION_POINT:
        draw_point(static_cast<const VObjectAnnotationPoint&>(annotation).point, colour);
        break;
    case ANNOTATION_BOUNDING_BOX:
        draw_rect(static_cast<const VObjectAnnotationBoundingBox&>(annotation).rect, colour);
        break;
    case ANNOTATION_ELLIPSE:
        draw_ellipse(static_cast<const VObjectAnnotationEllipse&>(annotation).ellipse, colour);
        break;
    case ANNOTATION_CONTOUR:
        draw_contour_with_points(static_cast<const VObjectAnnotationContour&>(annotation).contour, colour);
        break;
    default:
        break;
    }
}

void VDisplay::draw_circle(const VCircle& circle, const VColorRGB& colour)
{
    // Both axes get the diameter and the angle is 0, so circles share the polygon path of
    // draw_ellipse.
    draw_ellipse(VEllipse(circle.centre, 2 * circle.radius, 2 * circle.radius, 0.0), colour);
}

void VDisplay::draw_keypoints(const std::vector<VKeypoint>& keypoints, const VColorRGB& colour)
{
    for (const VKeypoint& k : keypoints)
        draw_point(k, colour);
}

void VDisplay::draw_gaussian_ellipses(const std::vector<VPoint2D>& points, const std::vector<VArray>& covariances,
                                      int k, const VColorRGB& colour)
{
    draw_points(points, colour);
    // Points and covariances are paired by index. Every valid point is marked above, but an
    // ellipse needs a covariance at the same index, and a matrix that is not 2 by 2 is passed
    // over.
    for (size_t i = 0; i < covariances.size() && i < points.size(); ++i) {
        const VArray& sigma = covariances[i];
        if (sigma.inq_no_rows() != 2 || sigma.inq_no_cols() != 2)
            continue;
        // The ellipse is given as the inverse of the covariance times k squared, which puts its
        // edge at k standard deviations. With k = 2 and a variance of 9 along an axis, the entry
        // is 36, its inverse 1/36, and the edge lies at 6.
        draw_ellipse(VEllipse(points[i], (sigma * static_cast<double>(k * k)).inq_inverse()), colour);
    }
}

void VDisplay::draw_spline_curve(const VCubicSplineCurve2D& curve, const VColorRGB& colour)
{
    draw_bezier_curve(VBezierCurve2D(curve), colour);
}

void VDisplay::draw_ellipse(const VEllipse& ellipse, const VColorRGB& colour)
{
    // The ellipse is drawn as a closed polygon of up to 100 points, so very large ones show
    // straight pieces. Fewer than two points give no outline.
    const VPoint2DVec points = ellipse.inq_polygon_points(100);
    if (points.size() < 2 || image->isNull())
        return;
    QPainter painter;
    begin(painter);
    QPainterPath path(scaled(points[0], scale));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(scaled(points[i], scale));
    path.closeSubpath();
    stroke_path(painter, path, opaque(colour), outline_width, line_width);
}

void VDisplay::draw_polygon(const std::vector<VPoint2D>& points, const VColorRGB& colour)
{
    // Guards the front and back calls below. A single point gets its marker but no line; the
    // markers come last and so lie over the lines.
    if (points.empty())
        return;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        draw_line(points[i], points[i + 1], colour);
    if (points.size() > 1)
        draw_line(points.back(), points.front(), colour);
    draw_points(points, colour);
}

void VDisplay::draw_contour(const VContour& contour, const VColorRGB& colour)
{
    if (contour.size() <= 1)
        return;
    for (int i = 0; i + 1 < contour.size(); ++i)
        draw_line(contour.inq_point(static_cast<unsigned>(i)), contour.inq_point(static_cast<unsigned>(i + 1)), colour);
    // Unlike draw_polygon, the last point is joined to the first just when the contour says it is
    // closed.
    if (contour.is_closed())
        draw_line(contour.inq_point(static_cast<unsigned>(contour.size() - 1)), contour.inq_point(0), colour);
}

void VDisplay::draw_contour_with_points(const VContour& contour, const VColorRGB& colour)
{
    draw_contour(contour, colour);
    for (int i = 0; i < contour.size(); ++i)
        draw_point(contour.inq_point(static_cast<unsigned>(i)), colour);
}

void VDisplay::draw_contours(const VContourVec& contours, const VColorRGB& colour)
{
    for (int i = 0; i < contours.size(); ++i)
        draw_contour_with_points(contours[i], colour);
}

void VDisplay::draw_contour_outlines(const VContourVec& contours, const VColorRGB& colour)
{
    for (int i = 0; i < contours.size(); ++i)
        if (!contours[i].empty())
            draw_contour(contours[i], colour);
}

void VDisplay::draw_bezier(const VBezier2D& bezier, const VColorRGB& colour, bool handles)
{
    draw_bezier_on(*image, bezier, colour, handles, outline_width, line_width, scale);
}

void VDisplay::draw_bezier_curve(const VBezierCurve2D& curve, const VColorRGB& colour)
{
    draw_bezier_curve_on(*image, curve, colour, false, outline_width, line_width, scale);
}

void VDisplay::draw_bezier_curve_with_handles(const VBezierCurve2D& curve, const VColorRGB& colour)
{
    draw_bezier_curve_on(*image, curve, colour, true, outline_width, line_width, scale);
}

void VDisplay::fill_rect(const VRect& rect, const VColorRGB& colour, int alpha)
{
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    // The origin moves to the rectangle's centre before the rotation, so the rectangle turns about
    // its own centre. Angles are held in radians and QPainter::rotate takes degrees.
    painter.translate(rect.centre.x * scale, rect.centre.y * scale);
    painter.rotate(rect.angle * 180.0 / M_PI);
    QColor fill = opaque(colour);
    fill.setAlpha(std::clamp(alpha, 0, 255));
    const double w = rect.width * scale, h = rect.height * scale;
    // Casting to int truncates towards zero: a width of 15 starts at -7 and covers -7 to 7.
    painter.fillRect(QRect(static_cast<int>(-w / 2), static_cast<int>(-h / 2), static_cast<int>(w),
                           static_cast<int>(h)),
                     QBrush(fill, Qt::SolidPattern));
}

void VDisplay::draw_filled_rect(const VRect& rect, const VColorRGB& colour, int alpha)
{
    // This call finishes its own painter before the next one begins on the same canvas. The frame
    // is drawn second so that it lies over the fill, and it is opaque whatever alpha is.
    fill_rect(rect, colour, alpha);
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    painter.translate(rect.centre.x * scale, rect.centre.y * scale);
    painter.rotate(rect.angle * 180.0 / M_PI);
    painter.setPen(pen_of(opaque(colour), line_width));
    painter.setBrush(Qt::NoBrush);
    const double w = rect.width * scale, h = rect.height * scale;
    painter.drawRect(QRectF(-w / 2, -h / 2, w, h));
}

void VDisplay::draw_labelled_rect(const VRect& rect, const VColorRGB& colour, const VString& text,
                                  const VColorRGB& text_colour, double size, int alpha)
{
    // The box has its top left at the rectangle's bottom left corner and shares its angle, so the
    // label hangs below the rectangle. The outline comes after it and stays visible where the two
    // touch.
    draw_text_box(rect.inq_bottom_left(), text, text_colour, size, rect.angle, colour, alpha);
    draw_rect(rect, colour);
}

// ---- trajectories -----------------------------------------------------------------------

namespace {

// Works for any container with size(). The callers test this before their first stroke, so a
// mismatch returns false with the canvas unchanged.
template <class Points>
bool same_lengths(const Points& before, const Points& after)
{
    if (before.size() == after.size())
        return true;
    report_diagnostic("VDisplay::draw_point_trajectories -- before and after vectors are not the same size\n");
    return false;
}

} // namespace

void VDisplay::draw_point_trajectory(const VPoint2D& before, const VPoint2D& after, const VColorRGB& colour)
{
    draw_line(before, after, colour);
    // The marker sits at the end point and shows which way the movement went. It is drawn even if
    // the start is invalid and the line is missing.
    draw_point(after, colour);
}

bool VDisplay::draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VColorRGB& colour)
{
    if (!same_lengths(before, after))
        return false;
    for (int i = 0; i < before.size(); ++i)
        draw_point_trajectory(before[i], after[i], colour);
    return true;
}

bool VDisplay::draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after)
{
    return draw_point_trajectories(before, after, green());
}

bool VDisplay::draw_point_trajectories(const std::vector<VKeypoint>& before, const std::vector<VKeypoint>& after,
                                       const VColorRGB& colour)
{
    if (!same_lengths(before, after))
        return false;
    // Fresh points are made from x and y alone, so nothing else held by a keypoint affects the
    // drawing.
    for (std::size_t i = 0; i < before.size(); ++i)
        draw_point_trajectory(VPoint2D(before[i].x, before[i].y), VPoint2D(after[i].x, after[i].y), colour);
    return true;
}

bool VDisplay::draw_point_trajectories(const std::vector<VKeypoint>& before, const std::vector<VKeypoint>& after)
{
    return draw_point_trajectories(before, after, green());
}

bool VDisplay::draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VArray& weights,
                                       const VColorRGB& c1, const VColorRGB& c2)
{
    if (!same_lengths(before, after))
        return false;
    for (int i = 0; i < before.size(); ++i) {
        // A point without a weight counts as weight 0 and takes c1; weights outside 0 to 1 are
        // clamped. If c1 has red 200, c2 has red 100 and the weight is 0.25, the mix is 175.
        const double w = i < weights.inq_no_elements() ? std::clamp(weights(i), 0.0, 1.0) : 0.0;
        const VColorRGB c(static_cast<int>(c1.inq_red() * (1 - w) + c2.inq_red() * w),
                          static_cast<int>(c1.inq_green() * (1 - w) + c2.inq_green() * w),
                          static_cast<int>(c1.inq_blue() * (1 - w) + c2.inq_blue() * w));
        draw_point_trajectory(before[i], after[i], c);
    }
    return true;
}

bool VDisplay::draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VColorRGB& c1,
                                       const VColorRGB& c2)
{
    if (!same_lengths(before, after))
        return false;
    // c1 marks pairs with both ends valid. For the others draw_line draws nothing, so c2 shows up
    // as a marker at the end point when that one is valid.
    for (int i = 0; i < before.size(); ++i)
        draw_point_trajectory(before[i], after[i], before[i].valid && after[i].valid ? c1 : c2);
    return true;
}

void VDisplay::draw_point_flow(const VPoint2DVec& before, const VPoint2DVec& after, double limit)
{
    // Lists of different length are not refused here as they are for trajectories; the extra
    // points of the longer one are ignored.
    const int n = std::min(before.size(), after.size());
    for (int i = 0; i < n; ++i) {
        const double dx = after[i].x - before[i].x, dy = after[i].y - before[i].y;
        // Direction becomes hue as a fraction of a full turn. atan2 gives negative angles for half
        // of the directions: straight up on the screen is -0.25, which is moved to 0.75.
        double hue = std::atan2(dy, dx) / (2 * M_PI);
        if (hue < 0)
            hue += 1;
        // Length becomes saturation: with a limit of 10, a move of 5 gives 0.5 and anything from
        // 10 up gives 1. A limit of zero or less avoids the division and makes the lines white.
        const double saturation = limit > 0 ? std::min(std::hypot(dx, dy), limit) / limit : 0.0;
        const QColor c = QColor::fromHsvF(std::clamp(hue, 0.0, 1.0), std::clamp(saturation, 0.0, 1.0), 1.0);
        draw_line(before[i], after[i], VColorRGB(c.red(), c.green(), c.blue()));
    }
}

// ---- text ------------------------------------------------------------------------------

namespace {

QFont text_font(const VString& family, double size, double scale)
{
    QFont font(family.to_qstring());
    font.setItalic(false);
    font.setStyleStrategy(QFont::PreferAntialias);
    // The size loses its fraction before scaling and the product is truncated again: 12.7 at scale
    // 1.5 gives 18 points. Results below 1 keep the font's default size, since QFont does not
    // accept a point size of zero.
    const int points = static_cast<int>(static_cast<int>(size) * scale);
    if (points >= 1)
        font.setPointSize(points);
    return font;
}

} // namespace

void VDisplay::draw_text(const VPoint2D& position, const VString& text, const VColorRGB& colour, double size,
                         double angle)
{
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // With the origin moved to the position, the text turns about its own start. The position is
    // the left end of the baseline, so the letters stand above it.
    painter.translate(position.x * scale, position.y * scale);
    painter.rotate(angle * 180.0 / M_PI);
    painter.setPen(opaque(colour));
    painter.setFont(text_font(font_name, size, scale));
    painter.drawText(QPointF(0, 0), text.to_qstring());
}

void VDisplay::draw_text_box(const VPoint2D& position, const VString& text, const VColorRGB& text_colour,
                             double size, double angle, const VColorRGB& box_colour, int alpha)
{
    if (image->isNull())
        return;
    QPainter painter;
    begin(painter);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(position.x * scale, position.y * scale);
    painter.rotate(angle * 180.0 / M_PI);
    const QFont font = text_font(font_name, size, scale);
    painter.setFont(font);
    const QRectF bounds = QFontMetricsF(font).boundingRect(text.to_qstring());
    const double height = bounds.height();
    // Leaves a margin of size * scale on both sides of the text. For text 50 pixels wide with size
    // 10 and scale 2 the box is 90 wide and the text starts at 20.
    const double width = bounds.width() + 2 * size * scale;
    QColor fill = opaque(box_colour);
    fill.setAlpha(std::clamp(alpha, 0, 255));
    // The position is the top left corner of the box, unlike in draw_text, where it is on the
    // baseline. Here the baseline is put at 0.8 of the box height, which leaves room below for
    // descenders.
    painter.fillRect(QRect(0, 0, static_cast<int>(width), static_cast<int>(height)), fill);
    painter.setPen(opaque(text_colour));
    painter.drawText(QPoint(static_cast<int>(size * scale), static_cast<int>(height * 0.8)), text.to_qstring());
}

void VDisplay::draw_caption(const VPoint2D& position, const VString& text, double factor, const VColorRGB& colour)
{
    // Makes captions follow the canvas width: factor is the size at 640 pixels, so 10 becomes 20
    // on a canvas 1280 wide, before text_font applies scale.
    draw_text(position, text, colour, image->width() * factor / 640.0, 0.0);
}

// ---- maps --------------------------------------------------------------------------------

void VDisplay::draw_confidence_map(const VConfidenceMapBase* map)
{
    if (!map) {
        report_diagnostic("VDisplay::draw_confidence_map -- pointer is null\n");
        return;
    }
    // The negated comparison also turns away a NaN scale, which matters because pixel positions
    // are divided by scale below.
    if (image->isNull() || !(scale > 0))
        return;
    const double m = map->inq_best_confidence(0, 0);
    // A map without a positive maximum has nothing to scale by.
    if (!(m > 0) || !std::isfinite(m))
        return;
    const VRect region = map->inq_region();
    // Finds the upright box around the region's four corners in canvas pixels. For a rotated
    // region this box is larger than the region, so the loop tests each pixel again.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const VPoint2D& c : {region.inq_top_left(), region.inq_top_right(), region.inq_bottom_left(),
                              region.inq_bottom_right()}) {
        left = std::min(left, c.x * scale);
        right = std::max(right, c.x * scale);
        top = std::min(top, c.y * scale);
        bottom = std::max(bottom, c.y * scale);
    }
    // Rounds inwards to whole pixels and cuts to the canvas, which keeps setPixel in range. A
    // region wholly outside the canvas leaves an end below its start, and the loops do not run.
    const int x0 = std::max(0, static_cast<int>(std::ceil(left)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(top)));
    const int x1 = std::min(image->width() - 1, static_cast<int>(std::floor(right)));
    const int y1 = std::min(image->height() - 1, static_cast<int>(std::floor(bottom)));
    constexpr double tolerance = 1e-9;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const VPoint2D p(x / scale, y / scale);
            const VPoint2D u = region.inq_unit_coords(p);
            // The tolerance keeps pixels on the region's edge that rounding would put just outside
            // 0 to 1.
            if (u.x < -tolerance || u.x > 1 + tolerance || u.y < -tolerance || u.y > 1 + tolerance)
                continue;
            // The map's maximum becomes full red: a confidence of 0.2 with a maximum of 0.8 gives
            // 63.75, stored as 63. The pixel is overwritten, not blended, so the picture under the
            // map is lost.
            const double v = std::clamp(map->inq_confidence(p, 0) * 255.0 / m, 0.0, 255.0);
            image->setPixel(x, y, qRgb(static_cast<int>(v), 0, 0));
        }
    }
}

} // namespace OrvixVisionLib

// ---- waiting --------------------------------------------------------------------------------

namespace OrvixVisionLib {

bool VDisplay::can_show() const
{
    QCoreApplication* app = QCoreApplication::instance();
    // Widgets need a QApplication and its thread. qobject_cast gives null for no application as
    // well as for a plain QCoreApplication, and the && then stops before app->thread() is reached.
    return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

void VDisplay::save_instead_of_showing(const char* who)
{
    try {
        ZTmpFile file(ZUString("debug_display_"), ZUString("png"));
        // The file is closed first because save writes to it by path. Exceptions end in a report,
        // so a debug display on a worker thread does not bring down its caller.
        file.close();
        const VString path(file.inq_path().inq_full_path().to_qstring());
        if (save(path))
            report_diagnostic("%s -- not on the GUI thread of a QApplication: the canvas is saved as %s\n", who,
                              path.c_str());
        else
            report_diagnostic("%s -- not on the GUI thread of a QApplication, and the canvas could not be saved\n",
                              who);
    } catch (const std::exception&) {
        report_diagnostic("%s -- not on the GUI thread of a QApplication, and no temporary file could be made\n", who);
    }
}

QImage VDisplay::picture_for(double zoom, const VRect& region, bool resample_at_one) const
{
    const bool has_region = region.width != 0 && region.height != 0;
    if (zoom == 1.0 && !has_region)
        return *image;
    VImage picture = VImage(VArray(*image));
    if (has_region)
        picture = picture.inq_sub_image(region);
    // At zoom 1 a cut-out region is still resampled if resample_at_one is set. The key wait sets
    // it and the mouse wait does not; the unzoomed whole canvas has already been returned above.
    if ((zoom != 1.0 || resample_at_one) && !picture.is_empty())
        picture = picture.inq_resized(picture.inq_no_cols() * zoom, picture.inq_no_rows() * zoom);
    return picture.is_empty() ? QImage() : VArray(picture).inq_q_image();
}

namespace {

// The window's size: the full canvas zoomed, kept inside the desktop.
QSize window_size(const QImage& canvas, double zoom)
{
    // This size is the fallback without a primary screen. With it, a canvas of 3000 by 1000 at
    // zoom 1 gets a window of 1900 by 1000. The size follows the full canvas even when just a
    // region is shown.
    QRect desktop(0, 0, 1920, 1080);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->availableGeometry();
    return QSize(std::min(desktop.width() - 20, static_cast<int>(canvas.width() * zoom)),
                 std::min(desktop.height() - 60, static_cast<int>(canvas.height() * zoom)));
}

VRect canvas_rect(const QImage& canvas)
{
    VRect r;
    r.set_from_top_left(VPoint2D(0, 0), canvas.width(), canvas.height(), 0.0);
    return r;
}

} // namespace

int VDisplay::wait_for_key_press(double zoom, VRect& region)
{
    // The caller's region is changed in place to the part lying on the canvas.
    if (region.width != 0 && region.height != 0)
        region = region.inq_intersection(canvas_rect(*image));
    if (!can_show()) {
        save_instead_of_showing("VDisplay::wait_for_key_press");
        // Answers at once as if space had been pressed, without changing last_key_press, so that
        // callers on other threads do not hang.
        return Qt::Key_Space;
    }
    // The window is deleted by hand after the loop, so it must not also delete itself on closing.
    auto* window = new DisplayWindow(picture_for(zoom, region, true));
    window->resize(window_size(*image, zoom));
    window->show();
    QEventLoop loop;
    // These connections are matched by their text at run time: renaming a signal or slot still
    // compiles, but the wait would then miss that event.
    connect(window, SIGNAL(window_closed()), &loop, SLOT(quit()));
    connect(window, SIGNAL(key_pressed(Qt::Key)), this, SLOT(set_last_key_press(Qt::Key)));
    connect(window, SIGNAL(key_pressed(Qt::Key)), &loop, SLOT(quit()));
    loop.exec();
    delete window;
    // Both key slots run within the same signal, so the new key is stored before exec returns.
    // Closing the window stores nothing and gives the previous key, or space if there was none.
    return last_key_press;
}

VPoint2D VDisplay::wait_for_mouse_click(double zoom, VRect& region)
{
    // Clears the click of an earlier wait, so that a valid position after the loop can only come
    // from this window.
    mouse_click_posn = VPoint2D();
    if (region.width * region.height == 0)
        region = canvas_rect(*image);
    region = region.inq_intersection(canvas_rect(*image));
    if (!can_show()) {
        save_instead_of_showing("VDisplay::wait_for_mouse_click");
        return VPoint2D();
    }
    auto* window = new DisplayWindow(picture_for(zoom, region, false));
    window->resize(window_size(*image, zoom));
    window->show();
    QEventLoop loop;
    connect(window, SIGNAL(window_closed()), &loop, SLOT(quit()));
    // A key or closing also ends this wait. The key is remembered, but the returned point is then
    // invalid.
    connect(window, SIGNAL(key_pressed(Qt::Key)), this, SLOT(set_last_key_press(Qt::Key)));
    connect(window, SIGNAL(key_pressed(Qt::Key)), &loop, SLOT(quit()));
    connect(window, SIGNAL(mouse_pressed(QPointF)), this, SLOT(set_mouse_click_posn(QPointF)));
    connect(window, SIGNAL(mouse_pressed(QPointF)), &loop, SLOT(quit()));
    loop.exec();
    delete window;
    // Without a click the answer stays invalid.
    if (!mouse_click_posn.valid)
        return VPoint2D();
    // Undoes both enlargements to return to image units: at zoom 2 and scale 1.5, a click at (300,
    // 150) gives (100, 50).
    return mouse_click_posn / (zoom * scale);
}

void VDisplay::install_debug_hook()
{
    // Each call builds its own display, blocks until the wait ends and frees the canvas on return.
    // The lambda captures nothing, so the hook does not depend on the lifetime of any VDisplay.
    VDebugDisplayHook::install([](const VImage& picture, double display_scale) {
        VDisplay display(picture, display_scale);
        VRect region;
        return display.wait_for_key_press(1.0, region);
    });
}

} // namespace OrvixVisionLib
