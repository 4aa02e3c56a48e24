// The face-feature drawer and the movable handle (both draggable handles with a help
// label), and the markup modes' label text.
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFaceFeatures.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QLineF>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTranslator>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

using OrvixVisionLib::VBezierCurve2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

constexpr int canvas_w = 360;
constexpr int canvas_h = 280;

// A face in image coordinates: eyes, nose, mouth and the outline from ear to ear.
const std::map<int, VPoint2D> face_points = {
    {0, {110, 90}},   {1, {210, 90}},   {2, {145, 90}},   {3, {175, 90}},   {4, {127, 80}},   {5, {127, 100}},
    {6, {193, 80}},   {7, {193, 100}},  {8, {160, 125}},  {9, {132, 155}},  {10, {188, 155}}, {11, {160, 146}},
    {12, {160, 170}}, {13, {160, 205}}, {14, {80, 100}},  {15, {240, 100}}, {16, {92, 150}},  {17, {228, 150}},
    {18, {118, 190}}, {19, {202, 190}}, {20, {160, 30}},
};
const int shape_keys[] = {4, 5, 6, 7, 18, 19};

bool is_shape_key(int key)
{
    for (int k : shape_keys)
        if (k == key)
            return true;
    return false;
}

// Paint events reaching a widget, with the region they repaint.
class PaintSpy : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    void reset()
    {
        paints = 0;
        region = QRegion();
    }
    int paints = 0;
    QRegion region;
};

// The help label as the oracle lays it out: the HTML centred in a document of its
// natural width on an opaque (30, 30, 30) box whose top-left corner is given.
QRect paint_label_oracle(QPainter& p, const QPoint& top_left, const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    doc.setTextWidth(doc.documentLayout()->documentSize().width());
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    cursor.mergeBlockFormat(centred);
    const QRect box(top_left, QSize(static_cast<int>(doc.textWidth()), static_cast<int>(doc.size().height())));
    p.fillRect(box, QColor(30, 30, 30, 255));
    p.save();
    p.translate(top_left);
    doc.drawContents(&p);
    p.restore();
    return box;
}

class HandleDrawTest : public ::testing::Test
{
protected:
    void use(const VQCanvasView& view_in, double dpi)
    {
        view = view_in;
        canvas.set_view(view);
        canvas.set_screen_dpi(dpi);
    }
    QPointF map(const VPoint2D& p) const { return view_map(view, QPointF(p.x, p.y), canvas_w, canvas_h); }
    QPointF map(const QPointF& p) const { return view_map(view, p, canvas_w, canvas_h); }
    QTransform transform() const { return canvas.inq_transform(); }

    // Shows the canvas and lets its first paints pass, then watches for repaints.
    void watch_repaints()
    {
        canvas.installEventFilter(&spy);
        canvas.show();
        QCoreApplication::processEvents();
        spy.reset();
    }
    // Lets pending repaints happen; true when one covered the widget rectangle.
    bool repainted(const QRect& rect)
    {
        QCoreApplication::processEvents();
        const QRect visible = rect.intersected(canvas.rect());
        return spy.paints > 0 && !visible.isEmpty() && (QRegion(visible) - spy.region).isEmpty();
    }

    void expect_matches(const QImage& ours, const QImage& oracle, const std::string& name)
    {
        save_test_picture(ours, (name + "_ours").c_str());
        save_test_picture(oracle, (name + "_oracle").c_str());
        EXPECT_GT(count_painted_pixels(oracle), 0) << name;
        EXPECT_LE(max_channel_difference(ours, oracle), 2) << name;
    }

    TestApplicationMember application;
    VQCanvas canvas;
    VQCanvasView view;
    PaintSpy spy;
    void SetUp() override { canvas.resize(canvas_w, canvas_h); }
};

class FaceFeaturesTest : public HandleDrawTest
{
protected:
    void SetUp() override
    {
        HandleDrawTest::SetUp();
        draw = new TorvaneDrawFaceFeatures();
        for (const auto& [key, p] : face_points)
            draw->set_feature_position(key, p);
        canvas.add_draw(draw);
        use(VQCanvasView{1.0, 0.0, QPointF(180, 140)}, 96.0);
    }

    // The open spline through the keys, as the oracle builds the path.
    void add_curve(QPainterPath& path, std::initializer_list<int> keys) const
    {
        VPoint2DVec points;
        for (int k : keys)
            points.push_back(face_points.at(k));
        const VBezierCurve2D curve(points, false);
        for (int i = 0; i < curve.inq_no_beziers(); ++i) {
            const auto b = curve.inq_bezier(static_cast<unsigned>(i));
            if (i == 0)
                path.moveTo(map(b.inq_point(0)));
            path.cubicTo(map(b.inq_point(1)), map(b.inq_point(2)), map(b.inq_point(3)));
        }
    }

    // The markers' size: full size (radius dpi x 0.07 and a pen as wide, truncated) while
    // the named points' box on the screen is at least 25 times the full outer edge
    // (radius and half the pen), else shrunk in proportion, to an outer edge of 3 pixels
    // at 96 DPI at the least.
    double marker_scale(double dpi) const
    {
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const auto& [key, point] : face_points) {
            if (is_shape_key(key))
                continue;
            const QPointF at = map(point);
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
        const double full = dpi * 0.07 + 0.5 * static_cast<int>(dpi * 0.07);
        const double wanted = std::max(right - left, bottom - top) / 25.0;
        return std::max(std::min(wanted, full), 3.0 * dpi / 96.0) / full;
    }

    // Eyes and mouth shaded, the outline traced, every named point a circle (the ring key
    // hollow), and the label when one is given.
    QImage oracle(double dpi, int ring_key, const QString& label_html, QRect* label_box = nullptr, int label_key = 13)
    {
        return paint_direct(canvas.size(), [&](QPainter& p) {
            const QColor blue(3, 63, 247);
            const double k = marker_scale(dpi);
            const double radius = k * dpi * 0.07;
            const double width = k * static_cast<int>(dpi * 0.07);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(3, 63, 247, 100));
            for (int shape = 0; shape < 3; ++shape) {
                QPainterPath path;
                if (shape == 0) {
                    add_curve(path, {0, 4, 2});
                    add_curve(path, {2, 5, 0});
                } else if (shape == 1) {
                    add_curve(path, {1, 6, 3});
                    add_curve(path, {3, 7, 1});
                } else {
                    add_curve(path, {9, 11, 10});
                    add_curve(path, {10, 12, 9});
                }
                p.drawPath(path);
            }
            QPainterPath outline;
            add_curve(outline, {14, 16, 18, 13, 19, 17, 15});
            p.setPen(QPen(QBrush(QColor(255, 255, 255, 190)), width));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outline);
            for (const auto& [key, point] : face_points) {
                if (is_shape_key(key))
                    continue;
                const QColor colour = key >= 13 ? QColor(255, 255, 255) : blue;
                p.setPen(QPen(QBrush(colour), width));
                p.setBrush(key == ring_key ? QBrush(Qt::NoBrush) : QBrush(colour));
                p.drawEllipse(map(point), radius, radius);
            }
            if (!label_html.isEmpty()) {
                const QRect box = paint_label_oracle(p, map(face_points.at(label_key)).toPoint(), label_html);
                if (label_box != nullptr)
                    *label_box = box;
            }
        });
    }

    TorvaneDrawFaceFeatures* draw = nullptr;
};

// Answers the drawer's texts in German, but only for the right context and disambiguation.
class GermanFaceTexts : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int) const override
    {
        if (std::strcmp(context, "TorvaneDrawFaceFeatures") == 0 && std::strcmp(source, "chin") == 0)
            return QStringLiteral("Kinn");
        if (std::strcmp(context, "QObject") == 0 && std::strcmp(source, "drag %1<br/>to correct position") == 0 &&
            disambiguation != nullptr &&
            std::strcmp(disambiguation, "a point on the face such as 'chin' or 'left ear'") == 0)
            return QStringLiteral("%1 ziehen");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(TorvaneMarkupText, WrapInFont)
{
    const struct
    {
        const char* text;
        int size;
        const char* expected;
    } cases[] = {
        {"drag chin", 0, "<font color=\"white\">drag chin</font>"},
        {"a<br/>b", 3, "<font color=\"white\" size=\"3\">a<br/>b</font>"},
        {"", -2, "<font color=\"white\" size=\"-2\"></font>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_in_font(QString::fromUtf8(c.text), c.size), QString::fromUtf8(c.expected)) << c.text;
}

TEST_F(FaceFeaturesTest, TableAndDefaults)
{
    TorvaneDrawFaceFeatures fresh;
    EXPECT_EQ(fresh.inq_type(), 24);
    EXPECT_EQ(fresh.active_feature, -1);
    EXPECT_FALSE(fresh.is_hovered());
    EXPECT_TRUE(fresh.editable);
    EXPECT_EQ(fresh.feature_colour, QColor(3, 63, 247, 255));
    EXPECT_EQ(fresh.outline_colour, QColor(255, 255, 255, 255));
    ASSERT_EQ(fresh.features.size(), 21u);
    const std::map<int, QString> names = {
        {0, "outer corner of right eye"}, {1, "outer corner of left eye"}, {2, "inner corner of right eye"},
        {3, "inner corner of left eye"}, {8, "nose tip"}, {9, "right corner of mouth"}, {10, "left corner of mouth"},
        {11, "top of upper lip"}, {12, "bottom of lower lip"}, {13, "chin"}, {14, "left ear"}, {15, "right ear"},
        {16, "right cheek"}, {17, "left cheek"}, {20, "forehead"}};
    for (const auto& [key, f] : fresh.features) {
        SCOPED_TRACE(key);
        EXPECT_EQ(f.shown, !is_shape_key(key));
        EXPECT_EQ(f.outline, key >= 13);
        EXPECT_EQ(f.name.to_qstring(), names.count(key) ? names.at(key) : QString());
        EXPECT_FALSE(f.position.valid);
    }

    // Both bases answer a cast by name.
    EXPECT_EQ(fresh.qt_metacast("VQDraw"), static_cast<void*>(static_cast<VQDraw*>(&fresh)));
    EXPECT_EQ(qobject_cast<TorvaneDrawFaceFeatures*>(static_cast<QObject*>(&fresh)), &fresh);

    // An unknown key gets a default record: not drawn, not picked, but in the update area.
    EXPECT_FALSE(fresh.inq_feature_position(40).valid);
    EXPECT_EQ(fresh.features.size(), 22u);
    fresh.set_feature_position(41, VPoint2D(500, 400));
    EXPECT_FALSE(fresh.features.at(41).shown);
    EXPECT_EQ(fresh.inq_feature_position(41), VPoint2D(500, 400));
    EXPECT_TRUE(fresh.inq_feature_position(41).valid);
    EXPECT_DOUBLE_EQ(fresh.inq_pick_distance(QPointF(500, 400)), std::hypot(500.0, 400.0));
    EXPECT_EQ(fresh.inq_active_feature(), 0);
}

TEST_F(FaceFeaturesTest, Picking)
{
    const VPoint2D nose = face_points.at(8);
    const struct
    {
        double dx;
        double dy;
        double expected;
    } cases[] = {{6.9, 0, 0.0}, {0, -7.0, 7.0}, {0, 3, 0.0}};
    for (const auto& c : cases) {
        draw->active_feature = -1;
        EXPECT_DOUBLE_EQ(draw->inq_pick_distance(QPointF(nose.x + c.dx, nose.y + c.dy)), c.expected);
        EXPECT_EQ(draw->inq_active_feature(), 8);
    }

    // The lower key wins a tie: halfway between the inner eye corners.
    EXPECT_DOUBLE_EQ(draw->inq_pick_distance(QPointF(160, 90)), 15.0);
    EXPECT_EQ(draw->inq_active_feature(), 2);

    // Shape points are never picked, even under the pointer.
    for (int key : shape_keys) {
        const VPoint2D p = face_points.at(key);
        const double d = draw->inq_pick_distance(QPointF(p.x, p.y));
        EXPECT_NE(draw->inq_active_feature(), key);
        EXPECT_FALSE(is_shape_key(draw->inq_active_feature()));
        EXPECT_GE(d, 0.0);
        double nearest = std::numeric_limits<double>::max();
        for (const auto& [k, q] : face_points)
            if (!is_shape_key(k))
                nearest = std::min(nearest, p.inq_dist(q));
        EXPECT_DOUBLE_EQ(d, nearest < 7.0 ? 0.0 : nearest);
    }

    // Not editable or hidden: -1 and the active point stays.
    draw->inq_pick_distance(QPointF(160, 205));
    ASSERT_EQ(draw->inq_active_feature(), 13);
    draw->editable = false;
    EXPECT_EQ(draw->inq_pick_distance(QPointF(160, 125)), -1.0);
    EXPECT_EQ(draw->inq_active_feature(), 13);
    draw->editable = true;
    draw->visible = false;
    EXPECT_EQ(draw->inq_pick_distance(QPointF(160, 125)), -1.0);
    EXPECT_EQ(draw->inq_active_feature(), 13);
    draw->visible = true;

    // The canvas picks the drawer under a point and not between points.
    EXPECT_EQ(canvas.pick_draw(QPointF(161, 206)), draw);
    EXPECT_EQ(canvas.pick_draw(QPointF(160, 60)), nullptr);

    draw->features.clear();
    EXPECT_EQ(draw->inq_pick_distance(QPointF(0, 0)), std::numeric_limits<double>::max());
    EXPECT_EQ(draw->inq_active_feature(), -1);
}

TEST_F(FaceFeaturesTest, PaintMatchesOracle)
{
    const VQCanvasView views[] = {VQCanvasView{1.0, 0.0, QPointF(180, 140)}, VQCanvasView{1.2, 25.0, QPointF(170, 130)}};
    for (const VQCanvasView& v : views) {
        for (double dpi : {96.0, 150.0}) {
            use(v, dpi);
            const std::string name = "face_features_" + std::to_string(int(dpi)) + (v.angle != 0 ? "_turned" : "");
            draw->hover_leave(transform());
            expect_matches(paint_canvas(canvas), oracle(dpi, -1, QString()), name);

            // Hovering the chin: a white ring and the label box at the chin point.
            ASSERT_EQ(draw->inq_pick_distance(QPointF(162, 204)), 0.0);
            draw->hover_enter(transform());
            const QString html = QStringLiteral("<font color=\"white\">drag chin<br/>to correct position</font>");
            EXPECT_EQ(draw->inq_label_html(), html);
            QRect box;
            const QImage ours = paint_canvas(canvas);
            expect_matches(ours, oracle(dpi, 13, html, &box), name + "_chin");
            EXPECT_EQ(box.topLeft(), map(face_points.at(13)).toPoint());
            EXPECT_GT(box.width(), 40);
            ASSERT_TRUE(canvas.rect().contains(box)) << name;
            for (const QPoint& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                EXPECT_EQ(ours.pixel(corner), qRgba(30, 30, 30, 255));
            // The filled chin would not match the ring (whose hole shows the outline
            // through it, not the opaque point).
            EXPECT_GT(max_channel_difference(ours, oracle(dpi, -1, html, nullptr, 13)), 40);
        }
    }

    // A point without a name shows no label; hidden, nothing is painted.
    draw->active_feature = 5;
    EXPECT_TRUE(draw->inq_label_html().isEmpty());
    draw->visible = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    draw->hover_leave(transform());
    EXPECT_TRUE(draw->is_hovered());
}

// The markers keep their size while the face is large on the screen and shrink with it
// when it is small, so that the nearest points' markers stay apart (down to the
// smallest marker); each still picks its own point under the pointer.
TEST_F(FaceFeaturesTest, MarkersShrinkWithASmallFaceAndStayApart)
{
    const double full = 96.0 * 0.07 + 0.5 * 6;
    double last = std::numeric_limits<double>::max();
    for (const double scale : {3.0, 1.5, 1.0, 0.5, 0.25, 0.1}) {
        SCOPED_TRACE(scale);
        use(VQCanvasView{scale, 0.0, QPointF(160, 120)}, 96.0);
        const double extent = draw->inq_marker_extent(transform());
        EXPECT_NEAR(draw->inq_marker_scale(transform()), marker_scale(96.0), 1e-12);
        EXPECT_LE(extent, full + 1e-9);
        EXPECT_GE(extent, 3.0 - 1e-9);
        EXPECT_LE(extent, last);
        last = extent;
        if (scale >= 1.5)
            EXPECT_DOUBLE_EQ(extent, full);
        // Any two named points' markers apart, unless the markers are at their smallest.
        for (const auto& [a, pa] : face_points)
            for (const auto& [b, pb] : face_points) {
                if (a >= b || is_shape_key(a) || is_shape_key(b))
                    continue;
                const double apart = QLineF(map(pa), map(pb)).length();
                if (extent > 3.0 + 1e-9)
                    EXPECT_GT(apart, 2.0 * extent) << a << " and " << b;
            }
        // Painted: nothing between the nose tip and the upper lip where their markers
        // are apart; the whole drawing inside the area repainted.
        draw->hover_leave(transform());
        const QImage ours = paint_canvas(canvas);
        save_test_picture(ours, ("face_features_scale_" + std::to_string(int(scale * 100))).c_str());
        const QPointF between = map(QPointF(160, (125 + 146) / 2.0));
        const double gap = QLineF(map(face_points.at(8)), map(face_points.at(11))).length() - 2.0 * extent;
        if (gap > 2.0 && canvas.rect().contains(between.toPoint()))
            EXPECT_EQ(qAlpha(ours.pixel(between.toPoint())), 0);
        const QRect repainted = draw->inq_update_rect(transform());
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (qAlpha(ours.pixel(x, y)) != 0 && !repainted.contains(x, y)) {
                    ADD_FAILURE() << "painted outside the repainted area at " << x << "," << y;
                    y = ours.height();
                    break;
                }
        // Each of the two nearest points is picked from its marker's centre.
        for (const int key : {8, 11}) {
            const VPoint2D p = face_points.at(key);
            EXPECT_EQ(canvas.pick_draw(QPointF(p.x, p.y)), draw);
            EXPECT_EQ(draw->inq_active_feature(), key);
        }
    }
    // Fewer than two points placed: full size.
    TorvaneDrawFaceFeatures lone;
    lone.set_feature_position(8, VPoint2D(10, 10));
    EXPECT_EQ(lone.inq_marker_scale(QTransform::fromScale(0.01, 0.01)), 1.0);
}

TEST_F(FaceFeaturesTest, TranslatedNamesAndLabel)
{
    GermanFaceTexts german;
    QCoreApplication::installTranslator(&german);
    TorvaneDrawFaceFeatures translated;
    translated.set_feature_position(13, VPoint2D(10, 10));
    translated.inq_pick_distance(QPointF(10, 10));
    translated.hover_enter(QTransform());
    const QString label = translated.inq_label_html();
    const QString forehead = translated.features.at(20).name.to_qstring();
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(translated.features.at(13).name.to_qstring(), QStringLiteral("Kinn"));
    EXPECT_EQ(forehead, QStringLiteral("forehead"));
    EXPECT_EQ(label, QStringLiteral("<font color=\"white\">Kinn ziehen</font>"));
}

TEST_F(FaceFeaturesTest, DragAndRepaintArea)
{
    use(VQCanvasView{1.0, 0.0, QPointF(170, 130)}, 96.0);
    // The points' box (every record, each a 1 x 1 square) grown by a tenth about its
    // centre, corners rounded.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const auto& [key, p] : face_points) {
        left = std::min(left, p.x - 0.5);
        right = std::max(right, p.x + 0.5);
        top = std::min(top, p.y - 0.5);
        bottom = std::max(bottom, p.y + 0.5);
    }
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hw = (right - left) * 1.1 / 2, hh = (bottom - top) * 1.1 / 2;
    const QRect grown(map(QPointF(QPointF(cx - hw, cy - hh).toPoint())).toPoint(),
                      map(QPointF(QPointF(cx + hw, cy + hh).toPoint())).toPoint());
    // With every marker whole (its outer edge and a pixel or two to spare).
    QRect expected = grown;
    const double reach = draw->inq_marker_extent(transform()) + 2.0;
    for (const auto& [key, p] : face_points)
        if (!is_shape_key(key))
            expected |= QRectF(map(p) - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)).toAlignedRect();
    EXPECT_EQ(draw->inq_update_rect(transform()), expected);
    ASSERT_TRUE(canvas.rect().contains(expected));

    watch_repaints();
    // Not hovered: nothing moves, but the area is repainted.
    draw->inq_pick_distance(QPointF(160, 125));
    draw->drag_to(transform(), QPointF(150, 130), true);
    EXPECT_EQ(draw->inq_feature_position(8), face_points.at(8));
    EXPECT_TRUE(repainted(expected));
    EXPECT_FALSE((QRegion(canvas.rect()) - spy.region).isEmpty());

    // Hovered: the active point follows the pointer; a cancel leaves it there.
    draw->hover_enter(transform());
    EXPECT_TRUE(draw->is_hovered());
    draw->drag_start(transform());
    draw->drag_to(transform(), QPointF(157.5, 128.25), false);
    draw->drag_cancel(transform());
    EXPECT_EQ(draw->inq_feature_position(8), VPoint2D(157.5, 128.25));
    EXPECT_TRUE(draw->inq_feature_position(8).valid);
    draw->hover_leave(transform());
    EXPECT_FALSE(draw->is_hovered());

    // Hidden: hover calls change nothing and nothing is repainted.
    QCoreApplication::processEvents();
    spy.reset();
    draw->visible = false;
    draw->hover_enter(transform());
    EXPECT_FALSE(draw->is_hovered());
    draw->drag_to(transform(), QPointF(10, 10), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.paints, 0);
}

class MovablePointTest : public HandleDrawTest
{
protected:
    void SetUp() override
    {
        HandleDrawTest::SetUp();
        draw = new TorvaneDrawMovablePoint(QColor(255, 255, 255, 255), 10.0);
        draw->set_position(QPointF(60.25, 50.5));
        canvas.add_draw(draw);
        use(VQCanvasView{2.0, 0.0, QPointF(80, 60)}, 96.0);
    }
    TorvaneDrawMovablePoint* draw = nullptr;
};

TEST_F(MovablePointTest, SizePickAndDrag)
{
    EXPECT_EQ(draw->inq_type(), 11);
    EXPECT_EQ(TorvaneDrawMovablePoint(Qt::red, 2.9).size, 2);
    EXPECT_TRUE(draw->show_label);
    EXPECT_TRUE(draw->label.is_empty());

    const struct
    {
        double d;
        double expected;
    } cases[] = {{9.5, 0.0}, {10.0, 10.0}, {0.0, 0.0}, {15.0, 15.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(draw->inq_pick_distance(QPointF(60.25 + c.d * 0.6, 50.5 - c.d * 0.8)), c.expected) << c.d;
    draw->visible = false;
    EXPECT_EQ(draw->inq_pick_distance(QPointF(60, 50)), -1.0);
    draw->visible = true;

    const QTransform t = transform();
    draw->drag_to(t, QPointF(1, 1), true);
    EXPECT_EQ(draw->position, QPointF(60.25, 50.5));
    draw->drag_start(t);
    EXPECT_TRUE(draw->dragging);
    draw->drag_to(t, QPointF(70, 40), true);
    draw->drag_to(t, QPointF(72, 41), true);
    draw->drag_cancel(t);
    EXPECT_FALSE(draw->dragging);
    EXPECT_EQ(draw->position, QPointF(60.25, 50.5));

    draw->drag_start(t);
    draw->drag_to(t, QPointF(72, 41), true);
    draw->drag_end(t);
    EXPECT_FALSE(draw->dragging);
    EXPECT_EQ(draw->position, QPointF(72, 41));
    EXPECT_EQ(draw->saved_position, QPointF(60.25, 50.5));
    // A cancel outside a drag leaves the position.
    draw->drag_cancel(t);
    EXPECT_EQ(draw->position, QPointF(72, 41));
}

TEST_F(MovablePointTest, PaintMatchesOracle)
{
    const QString html = wrap_in_font(QStringLiteral("drag belly button<br/>to correct position"), 0);
    // The handle at (60, 62) upright and at (58, 60) turned, its label inside the canvas.
    const VQCanvasView views[] = {VQCanvasView{2.0, 0.0, QPointF(80, 60)}, VQCanvasView{2.0, 90.0, QPointF(70, 30)}};
    draw->set_position(QPointF(60, 51));
    for (const VQCanvasView& v : views) {
        for (bool hovered : {false, true}) {
            for (bool labelled : {false, true}) {
                use(v, 150.0);
                draw->hovered = hovered;
                draw->label = labelled ? html : QString();
                const QPointF centre = map(draw->position);
                QRect box;
                const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                    p.setPen(QPen(QBrush(Qt::white), 4));
                    p.setBrush(hovered ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
                    // Radius 10 image units at scale 2, also in the turned view.
                    p.drawEllipse(centre, 20.0, 20.0);
                    if (labelled)
                        box = paint_label_oracle(p, (centre + QPointF(24.0, 0.0)).toPoint(), html);
                });
                const QImage ours = paint_canvas(canvas);
                const std::string name = std::string("movable_point") + (hovered ? "_hovered" : "") +
                                         (labelled ? "_label" : "") + (v.angle != 0 ? "_turned" : "");
                expect_matches(ours, oracle, name);

                // The pen is 4 pixels wide about the radius of 20, whatever the DPI.
                const int cx = qRound(centre.x()), cy = qRound(centre.y());
                for (int dx : {19, 20, 21})
                    EXPECT_EQ(qAlpha(ours.pixel(cx - dx, cy)), 255) << name << " " << dx;
                EXPECT_EQ(qAlpha(ours.pixel(cx - 24, cy)), 0) << name;
                EXPECT_EQ(qAlpha(ours.pixel(cx - 16, cy)), hovered ? 0 : 255) << name;
                // The label box starts beside the handle's ring (radius and pen width to
                // the right of its centre) and extends right and down.
                if (labelled) {
                    EXPECT_EQ(box.topLeft(), (centre + QPointF(24.0, 0.0)).toPoint()) << name;
                    EXPECT_GT(box.width(), 40);
                    ASSERT_TRUE(canvas.rect().contains(box)) << name;
                    for (const QPoint& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                        EXPECT_EQ(ours.pixel(corner), qRgba(30, 30, 30, 255)) << name;
                    EXPECT_NE(ours.pixel(box.topLeft() - QPoint(2, 2)), qRgba(30, 30, 30, 255)) << name;
                }
            }
        }
    }
    // Without the label flag, no box.
    use(views[0], 96.0);
    draw->hovered = false;
    draw->label = html;
    draw->show_label = false;
    const QImage ours = paint_canvas(canvas);
    EXPECT_EQ(max_channel_difference(ours, paint_direct(canvas.size(), [&](QPainter& p) {
                  p.setPen(QPen(QBrush(Qt::white), 4));
                  p.setBrush(Qt::white);
                  p.drawEllipse(map(draw->position), 20.0, 20.0);
              })),
              0);
    draw->visible = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

TEST_F(MovablePointTest, RepaintCoversTheHandle)
{
    const QPointF c = map(draw->position);
    // Radius 20 and half the pen, with a pixel to spare.
    const QRect expected(QPoint(int(std::floor(c.x() - 22)) - 1, int(std::floor(c.y() - 22)) - 1),
                         QPoint(int(std::ceil(c.x() + 22)) + 1, int(std::ceil(c.y() + 22)) + 1));
    EXPECT_EQ(draw->inq_update_rect(transform()), expected);

    watch_repaints();
    draw->hover_enter(transform());
    EXPECT_TRUE(draw->hovered);
    EXPECT_TRUE(repainted(expected));

    // A drag repaints where the handle was and where it goes.
    spy.reset();
    draw->drag_start(transform());
    draw->drag_to(transform(), QPointF(90, 70), true);
    EXPECT_TRUE(repainted(expected));
    EXPECT_TRUE(repainted(draw->inq_update_rect(transform())));
    draw->drag_end(transform());
    draw->hover_leave(transform());
    EXPECT_FALSE(draw->hovered);
}
