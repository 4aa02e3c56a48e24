#pragma once

#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QObject>
#include <QPointF>

#include <vector>

class QImage;
class QPainter;

namespace OrvixVisionLib {

class VArray;
class VBezier2D;
class VBezierCurve2D;
class VConfidenceMapBase;
class VContour;
class VContourVec;
class VCircle;
class VCubicSplineCurve2D;
class VKeypoint;
class VQuad;
class VEllipse;
class VImage;
class VLine2D;
class VLineSegment2D;
class VLineSegment2DVec;
class VMesh;
class VObjectAnnotationBase;
class VPoint2DVec;
class VRect;

// The debug canvas: one RGB picture made of one to five images side by side,
// each resized by the display scale, on which geometry given in the images'
// coordinates (x column, y row) is drawn scaled. Shapes get a two-pass
// stroke: black at outline_width, then the colour at line_width. The canvas
// can be read back, saved, or shown in a window that waits for a key or a
// click (the waits need the GUI thread; elsewhere they save a PNG instead).
class VDisplay : public QObject
{
    Q_OBJECT

public:
    // A file that cannot be loaded is reported and gives a null canvas.
    VDisplay(const VString& file_name, double scale);
    VDisplay(const VImage& image, double scale);
    VDisplay(const VImage& a, const VImage& b, double scale);
    VDisplay(const VImage& a, const VImage& b, const VImage& c, double scale);
    VDisplay(const VImage& a, const VImage& b, const VImage& c, const VImage& d, double scale);
    VDisplay(const VImage& a, const VImage& b, const VImage& c, const VImage& d, const VImage& e, double scale);
    ~VDisplay() override;
    VDisplay(const VDisplay&) = delete;
    VDisplay& operator=(const VDisplay&) = delete;

    // ---- the canvas -----------------------------------------------------------
    VArray inq_image() const;
    const QImage& inq_qimage() const { return *image; }
    double inq_scale() const { return scale; }
    virtual bool save(const VString& file_name);
    // Saves under the name with suffix inserted before the file name's last
    // extension (folders keep their names).
    bool save_with_suffix(const VString& file_name, const VString& suffix);

    // ---- waiting (GUI thread) ----------------------------------------------------
    // Shows the canvas (cut to region when it has an area, then zoomed) and
    // waits for a key or the window's closing; the last key (Space when none
    // was pressed). region is reduced to the canvas.
    virtual int wait_for_key_press(double zoom, VRect& region);
    // Also ends at a left click, answered in image units (the click divided
    // by zoom x scale); without a click the answer is an invalid point.
    VPoint2D wait_for_mouse_click(double zoom, VRect& region);
    // Makes VDebugDisplayHook show its pictures on a display of their own.
    static void install_debug_hook();

    // ---- points and lines --------------------------------------------------------
    void draw_point(const VPoint2D& p, const VColorRGB& colour);
    void draw_point(const VPoint2D& p) { draw_point(p, green()); }
    void draw_points(const VPoint2DVec& points, const VColorRGB& colour);
    void draw_points(const VPoint2DVec& points);
    void draw_points(const std::vector<VPoint2D>& points, const VColorRGB& colour);
    void draw_points(const std::vector<VPoint2D>& points) { draw_points(points, red()); }
    void draw_points(const std::vector<VPoint2D>& points, const VPoint2D& offset, const VColorRGB& colour);
    void draw_points(const std::vector<VPoint2D>& points, const VPoint2D& offset) { draw_points(points, offset, red()); }
    void draw_point_vectors(const std::vector<VPoint2DVec>& vectors, const VColorRGB& colour);
    void draw_line(const VPoint2D& a, const VPoint2D& b, const VColorRGB& colour);
    void draw_line(const VPoint2D& a, const VPoint2D& b) { draw_line(a, b, green()); }
    void draw_line_segment(const VLineSegment2D& segment, const VColorRGB& colour);
    // Every segment in cyan.
    void draw_line_segments(const std::vector<VLineSegment2D>& segments);
    void draw_line_segments(const VLineSegment2DVec& segments);
    // The part of the line a x + b y + c = 0 inside the images' rectangle.
    void draw_lines(const VLine2D& line, const VColorRGB& colour);
    void draw_lines(const VLine2D& line) { draw_lines(line, blue()); }
    void draw_lines(const std::vector<VLine2D>& lines, const VColorRGB& colour);
    void draw_lines(const std::vector<VLine2D>& lines) { draw_lines(lines, blue()); }
    void draw_crosses(const std::vector<VPoint2D>& points, const VColorRGB& colour);
    void draw_crosses(const std::vector<VPoint2D>& points) { draw_crosses(points, red()); }
    void draw_numbered_points(const std::vector<VPoint2D>& points, const VColorRGB& colour, bool zero_based);
    void draw_numbered_points(const std::vector<VPoint2D>& points) { draw_numbered_points(points, red(), true); }

    // ---- shapes --------------------------------------------------------------------
    void draw_rect(const VRect& rect, const VColorRGB& colour);
    void draw_rect(const VRect& rect);
    void draw_rects(const std::vector<VRect>& rects, const VColorRGB& colour);
    void draw_rects(const std::vector<VRect>& rects) { draw_rects(rects, red()); }
    // The rectangle and a line from its top edge's middle a quarter of its
    // height beyond it, both green.
    void draw_rect_with_direction(const VRect& rect);
    void draw_quad(const VQuad& quad, const VColorRGB& colour);
    void draw_quad(const VQuad& quad) { draw_quad(quad, green()); }
    void draw_quads(const std::vector<VQuad>& quads, const VColorRGB& colour);
    void draw_quads(const std::vector<VQuad>& quads) { draw_quads(quads, green()); }
    // The circle as an ellipse of width and height 2 radius.
    // The three edges of every triangle (corners 0 -> 1, 1 -> 2, 2 -> 0),
    // after the mesh is brought up to date.
    void draw_mesh(VMesh& mesh, const VColorRGB& colour);
    void draw_mesh(VMesh& mesh) { draw_mesh(mesh, green()); }
    // A set point as a point, a box as its rectangle, an ellipse, a contour
    // with its points; other kinds draw nothing.
    void draw_annotation(const VObjectAnnotationBase& annotation, const VColorRGB& colour);
    void draw_circle(const VCircle& circle, const VColorRGB& colour);
    void draw_circle(const VCircle& circle) { draw_circle(circle, green()); }
    void draw_keypoints(const std::vector<VKeypoint>& keypoints, const VColorRGB& colour);
    void draw_keypoints(const std::vector<VKeypoint>& keypoints) { draw_keypoints(keypoints, red()); }
    // The points, then for every 2 x 2 covariance the ellipse k standard
    // deviations out around its point.
    void draw_gaussian_ellipses(const std::vector<VPoint2D>& points, const std::vector<VArray>& covariances, int k,
                                const VColorRGB& colour);
    void draw_gaussian_ellipses(const std::vector<VPoint2D>& points, const std::vector<VArray>& covariances, int k)
    {
        draw_gaussian_ellipses(points, covariances, k, magenta());
    }
    void draw_spline_curve(const VCubicSplineCurve2D& curve, const VColorRGB& colour);
    void draw_ellipse(const VEllipse& ellipse, const VColorRGB& colour);
    void draw_ellipse(const VEllipse& ellipse) { draw_ellipse(ellipse, green()); }
    void draw_polygon(const std::vector<VPoint2D>& points, const VColorRGB& colour);
    void draw_polygon(const std::vector<VPoint2D>& points) { draw_polygon(points, magenta()); }
    void draw_contour(const VContour& contour, const VColorRGB& colour);
    void draw_contour_with_points(const VContour& contour, const VColorRGB& colour);
    void draw_contours(const VContourVec& contours, const VColorRGB& colour);
    void draw_contour_outlines(const VContourVec& contours, const VColorRGB& colour);
    void draw_bezier(const VBezier2D& bezier, const VColorRGB& colour, bool handles);
    void draw_bezier_curve(const VBezierCurve2D& curve, const VColorRGB& colour);
    void draw_bezier_curve_with_handles(const VBezierCurve2D& curve, const VColorRGB& colour);
    void draw_filled_rect(const VRect& rect, const VColorRGB& colour, int alpha);
    void fill_rect(const VRect& rect, const VColorRGB& colour, int alpha);
    void draw_labelled_rect(const VRect& rect, const VColorRGB& colour, const VString& text,
                            const VColorRGB& text_colour, double size, int alpha);

    // ---- trajectories ----------------------------------------------------------------
    // Lines before[i] -> after[i] and the points after[i]; false (reported,
    // nothing drawn) when the lengths differ.
    bool draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VColorRGB& colour);
    bool draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after);
    // Keypoints' positions, each counted valid.
    bool draw_point_trajectories(const std::vector<VKeypoint>& before, const std::vector<VKeypoint>& after,
                                 const VColorRGB& colour);
    bool draw_point_trajectories(const std::vector<VKeypoint>& before, const std::vector<VKeypoint>& after);
    // Colours blended by the weights (clamped to [0, 1]) from c1 to c2.
    bool draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VArray& weights,
                                 const VColorRGB& c1, const VColorRGB& c2);
    // c1 where both ends are valid, c2 otherwise.
    bool draw_point_trajectories(const VPoint2DVec& before, const VPoint2DVec& after, const VColorRGB& c1,
                                 const VColorRGB& c2);
    // Lines coloured by direction (hue) and length up to limit (saturation).
    void draw_point_flow(const VPoint2DVec& before, const VPoint2DVec& after, double limit);
    void draw_point_trajectory(const VPoint2D& before, const VPoint2D& after, const VColorRGB& colour);

    // ---- text ----------------------------------------------------------------------
    void draw_text(const VPoint2D& position, const VString& text, const VColorRGB& colour, double size, double angle);
    void draw_text_box(const VPoint2D& position, const VString& text, const VColorRGB& text_colour, double size,
                       double angle, const VColorRGB& box_colour, int alpha);
    // Text sized by the canvas width: width x factor / 640.
    void draw_caption(const VPoint2D& position, const VString& text, double factor, const VColorRGB& colour);
    void draw_caption(const VPoint2D& position, const VString& text, double factor)
    {
        draw_caption(position, text, factor, green());
    }

    // ---- maps ----------------------------------------------------------------------
    // Paints the map's region red by value / the map's largest value; a map
    // whose largest value is not positive paints nothing.
    void draw_confidence_map(const VConfidenceMapBase* map);

    VPoint2D mouse_click_posn;
    double scale = 1.0;
    int outline_width = 4;
    int line_width = 2;
    VString font_name = "Arial";
    int last_key_press = Qt::Key_Space;

public slots:
    void set_mouse_click_posn(QPointF point);
    void set_last_key_press(Qt::Key key);

private:
    static VColorRGB green() { return VColorRGB(0, 255, 0); }
    static VColorRGB red() { return VColorRGB(255, 0, 0); }
    static VColorRGB blue() { return VColorRGB(0, 0, 255); }
    static VColorRGB magenta() { return VColorRGB(255, 0, 255); }
    static VColorRGB cyan() { return VColorRGB(0, 255, 255); }

    void build(const std::vector<VImage>& images, bool grey_by_layers);
    // The picture a wait shows: the canvas cut to region and zoomed.
    QImage picture_for(double zoom, const VRect& region, bool resample_at_one) const;
    // Off the GUI thread or without a QApplication no window can be made: the
    // canvas is saved in the private temporary folder and the path logged.
    bool can_show() const;
    void save_instead_of_showing(const char* who);
    void stroke_line(QPainter& painter, const VPoint2D& a, const VPoint2D& b, const VColorRGB& colour) const;
    void stroke_point(QPainter& painter, const VPoint2D& p, const VColorRGB& colour) const;
    void begin(QPainter& painter);

    QImage* image = nullptr;
};

// The strokes the display uses, for any target picture: a point is a circle
// of radius 4 around p x scale; both pens as given.
void draw_point_on(QImage& target, const VPoint2D& p, const VColorRGB& colour, int outline_width, int line_width,
                   double scale);
void draw_bezier_on(QImage& target, const VBezier2D& bezier, const VColorRGB& colour, bool handles,
                    int outline_width, int line_width, double scale);
void draw_bezier_curve_on(QImage& target, const VBezierCurve2D& curve, const VColorRGB& colour, bool handles,
                          int outline_width, int line_width, double scale);

} // namespace OrvixVisionLib
