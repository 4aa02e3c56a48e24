// The skeleton overlay painted by a canvas at 100 DPI, against an oracle that draws the
// expected lines, circles and label boxes with QPainter from geometry worked out here:
// bones cut at the photograph's outline by their own parametric crossings, radii and
// colours from the literal joint table, label boxes at the stated pixel offset.
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineF>
#include <QPen>
#include <QScreen>
#include <QTextDocument>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using BodySculpting::Skeleton;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

constexpr int canvas_w = 400;
constexpr int canvas_h = 320;
const VQCanvasView view{1.2, 0.0, QPointF(200, 160)};

// The joint table: colour, radius scale and placing rank by joint index (16 the belly button).
const char* const joint_hex[17] = {"#ffffff", "#ffffff", "#ffffff", "#ff7f00", "#e88815", "#e8c558",
                                   "#056300", "#1c8e04", "#7fe25a", "#ffffff", "#c91172", "#d84c99",
                                   "#e77bdb", "#153dbc", "#1585ca", "#5bd1ec", "#ffffff"};
const double joint_scale[17] = {1, 1, 1, 1, 0.85, 0.7, 1, 0.85, 0.7, 1, 1, 0.85, 0.7, 1, 0.85, 0.7, 1};
const int rank[17] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 14, 15, 16, 11, 12, 13, 10};

QVariantMap limb_colour_table()
{
    return {{"LEFT_UPPER_ARM_COLOR", "#e88815"}, {"LEFT_LOWER_ARM_COLOR", "#e8c558"},
            {"RIGHT_UPPER_ARM_COLOR", "#1c8e04"}, {"RIGHT_LOWER_ARM_COLOR", "#7fe25a"},
            {"LEFT_UPPER_LEG_COLOR", "#d84c99"}, {"LEFT_LOWER_LEG_COLOR", "#e77bdb"},
            {"RIGHT_UPPER_LEG_COLOR", "#1585ca"}, {"RIGHT_LOWER_LEG_COLOR", "#5bd1ec"}};
}

// A person facing the camera: the right shoulder on the image's left.
std::array<QPointF, 17> facing_camera()
{
    return {QPointF(200, 40),  QPointF(200, 70),  QPointF(200, 95),  QPointF(240, 100), QPointF(258, 150),
            QPointF(268, 195), QPointF(160, 100), QPointF(142, 150), QPointF(132, 195), QPointF(200, 190),
            QPointF(225, 200), QPointF(230, 250), QPointF(233, 290), QPointF(175, 200), QPointF(170, 250),
            QPointF(167, 290), QPointF(200, 165)};
}

struct Scene
{
    std::array<QPointF, 17> joints = facing_camera();
    QRectF photo = QRectF(0, 0, 400, 320);
    std::array<bool, 15> valid = {true, true, true, true, true, true, true, true,
                                  true, true, true, true, true, true, true};
    double size_factor = 0.5;
    int active = -1;
    bool hovered = false;
    bool dragging = false;
    bool placing = false;
    int current = 0;
    int previous = -1;
    bool skipped = false;
};

Skeleton make_skeleton(const Scene& s)
{
    VPoint2DVec points;
    for (int j = 0; j < 16; ++j)
        points.append_point(VPoint2D(s.joints[j].x(), s.joints[j].y()));
    Skeleton skeleton = Skeleton::build_from_points(points);
    for (int e = 0; e < 15; ++e)
        skeleton.inq_edge(static_cast<unsigned>(e))->set_valid(s.valid[e]);
    return skeleton;
}

QPointF map(const QPointF& p)
{
    return view_map(view, p, canvas_w, canvas_h);
}

QPoint map_rounded(const QPointF& p)
{
    return map(QPointF(p.toPoint())).toPoint();
}

QPointF shortened(const QPointF& p, const QPointF& q, double d)
{
    const QPointF v = q - p;
    return p + v * (d / std::hypot(v.x(), v.y()));
}

// The crossings of segment a-b with the rectangle's sides, in order from a.
std::vector<QPointF> crossings(const QRectF& r, const QPointF& a, const QPointF& b)
{
    std::vector<double> ts;
    auto try_t = [&](double t, bool along_x) {
        if (!(t > 0.0 && t < 1.0))
            return;
        const QPointF p = a + (b - a) * t;
        if (along_x ? (p.x() >= r.left() && p.x() <= r.right()) : (p.y() >= r.top() && p.y() <= r.bottom()))
            ts.push_back(t);
    };
    if (b.x() != a.x()) {
        try_t((r.left() - a.x()) / (b.x() - a.x()), false);
        try_t((r.right() - a.x()) / (b.x() - a.x()), false);
    }
    if (b.y() != a.y()) {
        try_t((r.top() - a.y()) / (b.y() - a.y()), true);
        try_t((r.bottom() - a.y()) / (b.y() - a.y()), true);
    }
    std::sort(ts.begin(), ts.end());
    // A crossing at a corner meets two sides at one point.
    ts.erase(std::unique(ts.begin(), ts.end(), [](double x, double y) { return std::abs(x - y) < 1e-12; }), ts.end());
    std::vector<QPointF> points;
    for (double t : ts)
        points.push_back(a + (b - a) * t);
    return points;
}

// The expected picture, painted step by step from the scene with plain QPainter calls.
class Oracle
{
public:
    Oracle(const Scene& s_in, TorvaneDrawSkeleton& drawer_in) : s(s_in), drawer(drawer_in) {}

    QImage paint()
    {
        return paint_direct(QSize(canvas_w, canvas_h), [&](QPainter& p) {
            torso(p);
            const int bones[8][3] = {{3, 4, 4},    {6, 7, 5},    {4, 5, 6},    {7, 8, 7},
                                     {10, 11, 11}, {13, 14, 12}, {11, 12, 13}, {14, 15, 14}};
            for (const auto& b : bones)
                bone(p, b[0], b[1], b[2]);
            for (int j : {3, 4, 5, 6, 7, 8, 16, 10, 11, 12, 13, 14, 15})
                if (j != s.active)
                    joint(p, j);
            if (s.active >= 0)
                joint(p, s.active);
        });
    }

    // The boxes (the prompt's, "go back"'s, the bone's) and opacities of the placing
    // labels, for the checks of the test.
    std::vector<QRect> boxes;
    std::vector<int> fades;

private:
    double r_full(int j) const { return 100.0 * s.size_factor * 0.28 * joint_scale[j]; }
    double r_dim(int j) const { return 100.0 * s.size_factor * 0.06 * joint_scale[j]; }
    bool reached(int j) const { return !s.placing || rank[s.current] >= rank[j]; }

    void torso(QPainter& p)
    {
        const QPointF r = s.joints[6], l = s.joints[3], b = s.joints[16];
        QVector<QLineF> lines;
        auto add = [&](int from, int to) {
            const QPointF a = map(s.joints[from]), c = map(s.joints[to]);
            lines.append(QLineF(shortened(a, c, r_full(from)), shortened(c, a, r_full(to))));
        };
        if (reached(16)) {
            add(6, 16);
            add(3, 16);
        }
        if (reached(3))
            add(3, 6);
        p.setPen(QPen(QBrush(QColor("#eaeaea")), 4));
        p.drawLines(lines);
        // Only once the belly button is placed (its rank passed in the placing regime).
        if (s.placing && rank[s.current] <= rank[16])
            return;
        const double turn = (l.x() - r.x()) * (l.y() + r.y()) + (b.x() - l.x()) * (b.y() + l.y()) +
                            (r.x() - b.x()) * (r.y() + b.y());
        QTextDocument* label = drawer.torso_labels[turn > 0 ? 1 : 0].get();
        // At its own size, its top edge at the centroid and centred across it.
        const QPoint anchor = map_rounded((r + l + b) / 3.0);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.translate(anchor.x() - int(label->textWidth() / 2.0), anchor.y());
        label->drawContents(&p);
        p.restore();
    }

    void bone(QPainter& p, int a, int b, int edge)
    {
        if (!reached(a) || !reached(b))
            return;
        const QPointF pa = s.joints[a], pb = s.joints[b];
        std::vector<QPointF> points{pa};
        if (s.valid[edge] && !(s.photo.contains(pa) && s.photo.contains(pb))) {
            const std::vector<QPointF> cut = crossings(s.photo, pa, pb);
            if (s.photo.contains(pa) || s.photo.contains(pb) || cut.size() == 2)
                points.insert(points.end(), cut.begin(), cut.end());
        }
        points.push_back(pb);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            QPointF from = map(points[i]), to = map(points[i + 1]);
            const QPointF mid = (points[i] + points[i + 1]) / 2.0;
            if (i == 0)
                from = shortened(from, to, r_full(a));
            if (i + 2 == points.size())
                to = shortened(to, from, r_full(b));
            const bool solid = s.valid[edge] && s.photo.contains(mid);
            p.setPen(QPen(QBrush(QColor(joint_hex[b])), 4, solid ? Qt::SolidLine : Qt::DotLine));
            p.drawLine(from, to);
        }
    }

    void joint(QPainter& p, int j)
    {
        if (!reached(j))
            return;
        const bool dimmed = s.dragging && j != s.active;
        const bool hollow = s.hovered && j == s.active;
        QColor outline(joint_hex[j]), fill(joint_hex[j]);
        outline.setAlpha(dimmed ? 0 : 255);
        fill.setAlpha(hollow ? 0 : dimmed ? 128 : 255);
        p.setPen(QPen(QBrush(outline), 6));
        p.setBrush(QBrush(fill));
        const double radius = dimmed ? r_dim(j) : r_full(j);
        p.drawEllipse(map(s.joints[j]), radius, radius);
        if (!hollow)
            return;
        // The labels keep off the joint's circle (and the previous one's), pen included.
        const auto ring = [&](int k) {
            const double r = r_full(k) + 3.0;
            return QRectF(map(s.joints[k]) - QPointF(r, r), QSizeF(2 * r, 2 * r)).toAlignedRect();
        };
        if (!s.placing) {
            box(p, drawer.drag_labels[j].get(), box_rect(drawer.drag_labels[j].get(), s.joints[j], {ring(j)}, true),
                QColor(30, 30, 30));
            return;
        }
        const QPointF previous = s.joints[s.previous];
        const QPointF middle = (previous + s.joints[j]) / 2.0;
        QTextDocument* back = (s.skipped ? drawer.skipped_back_labels : drawer.back_labels)[s.previous].get();
        const QRect place_box = box_rect(drawer.place_labels[j].get(), s.joints[j], {ring(j), ring(s.previous)}, true);
        const QRect back_box = box_rect(back, previous, {ring(j), ring(s.previous), place_box}, false);
        const QRect bone_box =
            box_rect(drawer.hidden_bone_labels[j].get(), middle, {ring(j), ring(s.previous), place_box, back_box}, false);
        boxes = {place_box, back_box, bone_box};
        fades = {fade(place_box, back_box), back_box.isNull() ? 255 : fade(back_box, bone_box)};
        box(p, back, back_box, QColor(90, 90, 90, fades[0]));
        // The bone ending at the hovered joint; the placing test hovers the left wrist.
        const bool bone_valid = s.valid[6];
        box(p, (bone_valid ? drawer.hidden_bone_labels : drawer.visible_bone_labels)[j].get(), bone_box,
            QColor(90, 90, 90, fades[1]));
        box(p, drawer.place_labels[j].get(), place_box, QColor(30, 30, 30));
    }

    // The label's box: right of and above the anchor, else left above, right below, left
    // below, right higher up or left higher up, the first that, pushed onto the canvas
    // below the step banner's band at its top (52 pixels), keeps two pixels from every
    // box taken; with none, the first (`always`) or none. A label that is not the prompt
    // (not `always`) takes no side that would have to be pushed.
    static QRect box_rect(QTextDocument* doc, const QPointF& anchor, const std::vector<QRect>& taken, bool always)
    {
        QRect first;
        const int banner = canvas_h > 2 * 52 ? 52 : 0;
        const QRect bounds(0, banner, canvas_w, canvas_h - banner);
        const QSize size(int(doc->textWidth()), int(doc->size().height()));
        const QPoint a = map_rounded(anchor);
        const int higher = -32 - size.height() - 4;
        for (const QPoint& offset : {QPoint(14, -32), QPoint(-14 - size.width(), -32), QPoint(14, 14),
                                     QPoint(-14 - size.width(), 14), QPoint(14, higher),
                                     QPoint(-14 - size.width(), higher)}) {
            const QPoint corner = a + offset;
            if (!always && !bounds.contains(QRect(corner, size)))
                continue;
            const QRect r(QPoint(std::clamp(corner.x(), 0, canvas_w - size.width()),
                                 std::clamp(corner.y(), banner, canvas_h - size.height())),
                          size);
            bool free = true;
            for (const QRect& t : taken)
                free = free && !(r.right() + 2 >= t.left() && t.right() + 2 >= r.left() && r.bottom() + 2 >= t.top() &&
                                 t.bottom() + 2 >= r.top());
            if (free)
                return r;
            if (first.isNull())
                first = r;
        }
        return always ? first : QRect();
    }

    static void box(QPainter& p, QTextDocument* doc, const QRect& r, const QColor& background)
    {
        if (r.isNull() || background.alpha() <= 20)
            return;
        p.fillRect(r, background);
        p.save();
        p.translate(r.topLeft());
        doc->drawContents(&p);
        p.restore();
    }

    static int fade(const QRect& x, const QRect& y)
    {
        auto corners = [](const QRect& r) {
            return std::array<QPointF, 4>{QPointF(r.x(), r.y()), QPointF(r.x() + r.width(), r.y()),
                                          QPointF(r.x(), r.y() + r.height()),
                                          QPointF(r.x() + r.width(), r.y() + r.height())};
        };
        double t = std::numeric_limits<double>::max();
        for (const QPointF& a : corners(x))
            for (const QPointF& b : corners(y))
                t = std::min(t, std::hypot(a.x() - b.x(), a.y() - b.y()));
        const double h = QGuiApplication::primaryScreen()->availableGeometry().height();
        return int(255.0 * std::clamp(10.0 * t / h - 0.2, 0.0, 1.0));
    }

    const Scene& s;
    TorvaneDrawSkeleton& drawer;
};

class SkeletonDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(canvas_w, canvas_h);
        canvas.set_view(view);
        canvas.set_screen_dpi(100.0);
        drawer = new TorvaneDrawSkeleton();
        drawer->colour_table = &colours;
        canvas.add_draw(drawer);
    }

    // The drawer set up as the scene says, the way the skeleton mode and the controller
    // would: skeleton, belly button, photograph, then hover, pick and drag calls.
    void load(const Scene& s)
    {
        drawer->set_skeleton(make_skeleton(s));
        drawer->belly_button = VPoint2D(s.joints[16].x(), s.joints[16].y());
        drawer->image_rect = OrvixVisionLib::VRect(s.photo);
        drawer->size_factor = s.size_factor;
        drawer->placing = s.placing;
        drawer->current_joint = s.current;
        drawer->previous_joint = s.previous;
        drawer->previous_skipped = s.skipped;
    }

    void expect_picture(const Scene& s, const std::string& name, std::vector<int>* fades = nullptr)
    {
        // The oracle draws the drawer's own label documents.
        drawer->make_labels();
        Oracle oracle(s, *drawer);
        const QImage expected = oracle.paint();
        const QImage ours = paint_canvas(canvas);
        // Kept on a dark ground, as over a photograph, for a look by eye.
        QImage shown(ours.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(QColor(60, 64, 70));
        QPainter(&shown).drawImage(0, 0, ours);
        save_test_picture(shown, ("skeleton_" + name).c_str());
        EXPECT_GT(count_painted_pixels(ours), 1000) << name;
        EXPECT_LE(max_channel_difference(ours, expected), 2) << name;
        if (fades != nullptr)
            *fades = oracle.fades;
    }

    TestApplicationMember application;
    QVariantMap colours = limb_colour_table();
    VQCanvas canvas;
    TorvaneDrawSkeleton* drawer = nullptr;
};

} // namespace

// The idle skeleton of a person facing the camera: every bone solid, the torso outline
// with "chest", every joint in its colour and size.
TEST_F(SkeletonDrawTest, WholeSkeletonFacingTheCamera)
{
    // Nothing before the skeleton arrives; a pick is never a candidate.
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_EQ(drawer->inq_pick_distance(QPointF(200, 165)), std::numeric_limits<double>::max());
    EXPECT_EQ(drawer->inq_type(), 19);
    EXPECT_NE(qobject_cast<TorvaneDrawSkeleton*>(static_cast<QObject*>(drawer)), nullptr);
    EXPECT_EQ(drawer->qt_metacast("VQDraw"), static_cast<void*>(static_cast<VQDraw*>(drawer)));

    Scene s;
    load(s);
    expect_picture(s, "whole");
    drawer->visible = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

// Bones inside, leaving, crossing and missing the photograph, and a hidden bone.
TEST_F(SkeletonDrawTest, BoneStylesAgainstThePhotograph)
{
    struct Case
    {
        const char* name;
        QRectF photo;
        std::vector<std::pair<int, QPointF>> moved;
        int hidden_edge;
    };
    const Case cases[] = {
        // Ankles below the photograph: the lower legs leave it.
        {"leaving", QRectF(0, 0, 400, 270), {}, -1},
        // Elbow left of the photograph and wrist below it: the right lower arm crosses it.
        {"crossing", QRectF(140, 0, 260, 270), {{7, QPointF(130, 120)}, {8, QPointF(150, 290)}}, -1},
        // The right arm wholly left of the photograph, the left upper arm hidden.
        {"outside_and_hidden", QRectF(150, 0, 250, 320), {{7, QPointF(130, 150)}, {8, QPointF(120, 195)}}, 4},
        // The right shoulder on the photograph's left side, and the right lower leg
        // leaving through its bottom-left corner.
        {"edge_and_corner", QRectF(160, 0, 240, 270), {{15, QPointF(150, 290)}}, -1},
    };
    for (const Case& c : cases) {
        Scene s;
        s.photo = c.photo;
        for (const auto& [j, p] : c.moved)
            s.joints[j] = p;
        if (c.hidden_edge >= 0)
            s.valid[c.hidden_edge] = false;
        load(s);
        expect_picture(s, c.name);
    }
    // The crossing case really was cut twice; the leaving one once.
    EXPECT_EQ(crossings(QRectF(140, 0, 260, 270), QPointF(130, 120), QPointF(150, 290)).size(), 2u);
    EXPECT_EQ(crossings(QRectF(0, 0, 400, 270), QPointF(230, 250), QPointF(233, 290)).size(), 1u);
    EXPECT_EQ(crossings(QRectF(160, 0, 240, 270), QPointF(170, 250), QPointF(150, 290)).size(), 1u);
}

// Picking walks the limb joints, then the belly button; inside a circle the distance is
// 0, so the joint earlier in that order wins where circles overlap.
TEST_F(SkeletonDrawTest, PickOrderAndDistances)
{
    Scene s;
    s.joints[5] = s.joints[10]; // the left wrist resting on the left hip
    load(s);
    const double r_shoulder = 100.0 * 0.5 * 0.28;
    struct Case
    {
        QPointF point;
        int joint;
        double distance;
    };
    const Case cases[] = {
        {QPointF(226, 201), 5, 0.0},                      // wrist and hip overlap: wrist
        {QPointF(240, 100 - r_shoulder - 5), 3, 5.0},     // above the left shoulder
        {QPointF(200, 165), 16, 0.0},                     // the belly button
        {QPointF(160 - r_shoulder - 30, 100), 6, 30.0},   // far left of the right shoulder
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(drawer->inq_pick_distance(c.point), c.distance, 1e-9);
        EXPECT_EQ(drawer->active_joint, c.joint);
    }
    // Not interactive: -1, the active joint kept; set_interactive forgets it.
    drawer->interactive = false;
    EXPECT_EQ(drawer->inq_pick_distance(QPointF(240, 100)), -1.0);
    EXPECT_EQ(drawer->active_joint, 6);
    drawer->set_interactive(false);
    EXPECT_EQ(drawer->active_joint, -1);
    drawer->set_interactive(true);
    EXPECT_EQ(drawer->inq_pick_distance(QPointF(240, 100)), 0.0);
    EXPECT_EQ(drawer->active_joint, 3);

    // The bounding box: the joints' box grown by the shoulder's full radius.
    load(Scene());
    const QRect box = drawer->inq_bounding_rect();
    EXPECT_EQ(box, QRect(int(132 - r_shoulder), int(40 - r_shoulder), int(268 - 132 + 2 * r_shoulder),
                         int(290 - 40 + 2 * r_shoulder)));
}

// A drawer lays out its prompts' documents the first time it paints, not when it is made:
// a mode's drawer is made again at every opening and often never shows them. Painted, it
// shows the same prompts; the editing drawer never makes the markup's drag and torso ones.
TEST_F(SkeletonDrawTest, LabelsAreLaidOutWhenFirstPainted)
{
    const auto no_label = [](const TorvaneDrawSkeleton& d) {
        for (const auto* labels : {&d.place_labels, &d.back_labels, &d.skipped_back_labels, &d.hidden_bone_labels,
                                   &d.visible_bone_labels, &d.drag_labels})
            for (const auto& label : *labels)
                if (label != nullptr)
                    return false;
        return d.torso_labels[0] == nullptr && d.torso_labels[1] == nullptr;
    };
    EXPECT_FALSE(drawer->inq_labels_made());
    EXPECT_TRUE(no_label(*drawer));
    // The wrist hovered: its drag prompt shows.
    Scene s;
    load(s);
    drawer->inq_pick_distance(QPointF(268, 195));
    ASSERT_EQ(drawer->active_joint, 5);
    drawer->hover_enter(canvas.inq_transform());
    s.active = 5;
    s.hovered = true;
    const QImage first = paint_canvas(canvas);
    ASSERT_TRUE(drawer->inq_labels_made());
    EXPECT_FALSE(drawer->inq_label_boxes().empty());
    expect_picture(s, "labels_first_painted");
    EXPECT_EQ(max_channel_difference(first, paint_canvas(canvas)), 0);
    ASSERT_NE(drawer->place_labels[5], nullptr);
    EXPECT_EQ(drawer->place_labels[5]->toPlainText(),
              QStringLiteral("click to place subject's") + QLatin1Char('\n') + QStringLiteral("left wrist joint"));
    ASSERT_NE(drawer->torso_labels[0], nullptr);
    EXPECT_EQ(drawer->torso_labels[0]->toPlainText(), QStringLiteral("chest"));

    TorvaneDrawSkeletonEdit edit;
    EXPECT_FALSE(edit.inq_labels_made());
    EXPECT_TRUE(no_label(edit));
    edit.make_labels();
    ASSERT_NE(edit.place_labels[5], nullptr);
    EXPECT_EQ(edit.place_labels[5]->toPlainText(), drawer->place_labels[5]->toPlainText());
    for (const auto& label : edit.drag_labels)
        EXPECT_EQ(label, nullptr);
    EXPECT_EQ(edit.torso_labels[0], nullptr);
    EXPECT_EQ(edit.torso_labels[1], nullptr);
}

// Seen from behind (the right shoulder on the image's right) the torso reads "back".
TEST_F(SkeletonDrawTest, ChestAndBack)
{
    drawer->make_labels();
    EXPECT_EQ(drawer->torso_labels[0]->toPlainText(), QStringLiteral("chest"));
    EXPECT_EQ(drawer->torso_labels[1]->toPlainText(), QStringLiteral("back"));
    EXPECT_TRUE(drawer->torso_labels[1]->toHtml().contains(QStringLiteral("color:#ffffff")));
    Scene s;
    const std::array<QPointF, 17> front = s.joints;
    // Mirror left and right about x = 200.
    const int twin[17] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 13, 14, 15, 10, 11, 12, 16};
    for (int j = 0; j < 17; ++j)
        s.joints[j] = QPointF(400 - front[twin[j]].x(), front[twin[j]].y());
    load(s);
    expect_picture(s, "back");
}

// The torso's label stands at its own size at the torso's centroid however small the
// torso is on the screen; while joints are placed it waits for the belly button, without
// which the shoulders and the belly button's default place tell nothing of chest or back.
TEST_F(SkeletonDrawTest, TorsoLabelAtItsOwnSizeOnceTheBellyButtonIsPlaced)
{
    // A small torso: every joint drawn a quarter as far from the torso's middle.
    std::array<QPointF, 17> small = facing_camera();
    for (QPointF& p : small)
        p = QPointF(200, 130) + (p - QPointF(200, 130)) * 0.25;
    struct Case
    {
        const char* name;
        std::array<QPointF, 17> joints;
        bool placing;
        int current;
        bool labelled;
    };
    const Case cases[] = {
        {"torso_small", small, false, 0, true},
        // Asking for the belly button, then for the right hip just after it.
        {"torso_placing_belly_button", facing_camera(), true, 16, false},
        {"torso_placing_after_belly_button", facing_camera(), true, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.joints = c.joints;
        s.placing = c.placing;
        s.current = c.current;
        load(s);
        expect_picture(s, c.name);
        // The same drawing without the label's documents shows whether a label was drawn.
        const QImage with_label = paint_canvas(canvas);
        std::array<std::unique_ptr<QTextDocument>, 2> kept;
        std::swap(kept, drawer->torso_labels);
        const QImage without_label = paint_canvas(canvas);
        std::swap(kept, drawer->torso_labels);
        EXPECT_EQ(max_channel_difference(with_label, without_label) > 0, c.labelled);
    }
}

// A joint without a position (a wrist or an ankle skipped in the markup, a belly button
// never placed) draws no circle and no bone or torso line to it, and is never picked: its
// position's (0, 0) is no place on the photograph.
TEST_F(SkeletonDrawTest, AJointWithoutAPositionDrawsNothingToIt)
{
    struct Case
    {
        const char* name;
        int joint;
        int hidden_edge;
    };
    const Case cases[] = {
        {"missing_belly_button", 16, -1},
        {"missing_wrist_skipped", 5, 6},
        {"missing_ankle", 15, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        if (c.hidden_edge >= 0)
            s.valid[static_cast<std::size_t>(c.hidden_edge)] = false;
        load(s);
        if (c.joint == TorvaneDrawSkeleton::belly_button_joint) {
            drawer->belly_button = VPoint2D();
        } else {
            Skeleton skeleton = make_skeleton(s);
            skeleton.update_vertex_position(static_cast<unsigned>(c.joint), VPoint2D());
            drawer->set_skeleton(skeleton);
        }
        const QImage ours = paint_canvas(canvas);
        save_test_picture(ours, (std::string("skeleton_") + c.name).c_str());
        EXPECT_GT(count_painted_pixels(ours), 1000);
        // Everything drawn lies around the joints that are there.
        QRectF around;
        for (int j : {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16})
            if (j != c.joint)
                around |= QRectF(map(s.joints[static_cast<std::size_t>(j)]), QSizeF(1, 1));
        const QRect inside = around.adjusted(-20, -20, 20, 20).toAlignedRect();
        int outside = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                outside += !inside.contains(x, y) && qAlpha(ours.pixel(x, y)) != 0;
        EXPECT_EQ(outside, 0) << "pixels drawn away from the joints that are there";
        // A pick at the photograph's corner finds a joint that is there, at a distance.
        EXPECT_GT(drawer->inq_pick_distance(QPointF(0, 0)), 50.0);
        EXPECT_NE(drawer->active_joint, c.joint);
    }
}

// Hovering shows the joint's drag prompt in a box 14 px right of and 32 px above it;
// dragging draws it hollow and last with the others dimmed. Cancelling restores the
// skeleton's joints but not the belly button.
TEST_F(SkeletonDrawTest, HoverDragAndCancel)
{
    drawer->make_labels();
    Scene s;
    load(s);
    const QTransform t = canvas.inq_transform();
    EXPECT_EQ(drawer->drag_labels[5]->toPlainText(),
              QStringLiteral("drag the left wrist joint") + QLatin1Char('\n') + QStringLiteral("to the correct position"));
    EXPECT_TRUE(drawer->drag_labels[5]->toHtml().contains(QStringLiteral("color:#ffffff")));

    drawer->inq_pick_distance(QPointF(268, 195));
    ASSERT_EQ(drawer->active_joint, 5);
    drawer->hover_enter(t);
    s.active = 5;
    s.hovered = true;
    expect_picture(s, "hover");
    const QImage hovered = paint_canvas(canvas);
    // At its usual place, right of and above the joint, the label would leave the canvas;
    // pushed back onto it, or left of the joint, or below, it would touch the joint: it
    // stands higher up, against the canvas's right edge.
    ASSERT_EQ(drawer->inq_label_boxes().size(), 1u);
    const QRect label = drawer->inq_label_boxes().front();
    EXPECT_EQ(label.right(), canvas_w - 1);
    EXPECT_EQ(label.top(), map_rounded(QPointF(268, 195)).y() - 32 - label.height() - 4);
    const QPoint corner = label.topLeft();
    EXPECT_EQ(hovered.pixel(corner), qRgb(30, 30, 30));
    EXPECT_NE(hovered.pixel(corner - QPoint(1, 1)), qRgb(30, 30, 30));

    drawer->drag_start(t);
    drawer->drag_to(t, QPointF(290, 180), true);
    EXPECT_TRUE(drawer->dragging);
    s.dragging = true;
    s.joints[5] = QPointF(290, 180);
    expect_picture(s, "drag");
    drawer->drag_end(t);
    EXPECT_FALSE(drawer->dragging);
    EXPECT_EQ(drawer->inq_joint_position(5), VPoint2D(290, 180));

    // The belly button's drag moves only the belly button; the cancel keeps it there.
    drawer->inq_pick_distance(QPointF(200, 165));
    ASSERT_EQ(drawer->active_joint, 16);
    drawer->drag_start(t);
    drawer->drag_to(t, QPointF(205, 170), true);
    EXPECT_EQ(drawer->inq_joint_position(16), VPoint2D(205, 170));
    EXPECT_EQ(drawer->inq_joint_position(5), VPoint2D(290, 180));
    drawer->drag_cancel(t);
    EXPECT_EQ(drawer->belly_button, VPoint2D(205, 170));
    EXPECT_FALSE(drawer->dragging);
    EXPECT_FALSE(drawer->hovered);

    // A cancelled joint drag puts the skeleton back as it was at the drag's start.
    drawer->inq_pick_distance(QPointF(142, 150));
    ASSERT_EQ(drawer->active_joint, 7);
    drawer->drag_start(t);
    drawer->drag_to(t, QPointF(100, 100), true);
    EXPECT_EQ(drawer->inq_joint_position(7), VPoint2D(100, 100));
    drawer->drag_cancel(t);
    EXPECT_EQ(drawer->inq_joint_position(7), VPoint2D(142, 150));
    EXPECT_EQ(drawer->inq_joint_position(5), VPoint2D(290, 180));
}

// The placing regime: only joints up to the current one's rank are shown and picked, and
// the hovered joint shows its "click to place" prompt, the previous joint's "go back"
// prompt and the bone's visibility prompt, faded by their distance.
TEST_F(SkeletonDrawTest, PlacingRegimeLabels)
{
    drawer->make_labels();
    EXPECT_EQ(drawer->place_labels[5]->toPlainText(),
              QStringLiteral("click to place subject's") + QLatin1Char('\n') + QStringLiteral("left wrist joint"));
    EXPECT_EQ(drawer->place_labels[1]->toPlainText(), QStringLiteral("chin"));
    EXPECT_EQ(drawer->hidden_bone_labels[5]->toPlainText(),
              QStringLiteral("press 'h' if the left") + QLatin1Char('\n') + QStringLiteral("lower arm is hidden"));
    EXPECT_EQ(drawer->visible_bone_labels[14]->toPlainText(),
              QStringLiteral("press 'h' if the right") + QLatin1Char('\n') + QStringLiteral("upper leg is visible"));
    EXPECT_EQ(drawer->hidden_bone_labels[3], nullptr);
    EXPECT_EQ(drawer->hidden_bone_labels[16], nullptr);

    struct Case
    {
        const char* name;
        bool skipped;
        bool bone_valid;
    };
    for (const Case& c : {Case{"placing", false, true}, Case{"placing_skipped_hidden", true, false}}) {
        Scene s;
        s.placing = true;
        s.current = 5;  // the left wrist, rank 8
        s.previous = 4; // after the left elbow
        s.skipped = c.skipped;
        s.joints[4] = QPointF(300, 110); // far enough for the prompts to show
        s.valid[6] = c.bone_valid;
        load(s);
        // Only the current joint is picked, even from nearer another.
        EXPECT_NEAR(drawer->inq_pick_distance(QPointF(160, 100)), std::hypot(108.0, 95.0) - 100 * 0.5 * 0.28 * 0.7,
                    1e-9);
        EXPECT_EQ(drawer->active_joint, 5);
        drawer->hover_enter(canvas.inq_transform());
        s.active = 5;
        s.hovered = true;
        std::vector<int> fades;
        expect_picture(s, c.name, &fades);
        ASSERT_EQ(fades.size(), 2u);
        EXPECT_GT(fades[0], 20) << "the back prompt is shown";
        // Placing changes nothing by dragging.
        const QTransform t = canvas.inq_transform();
        drawer->drag_start(t);
        drawer->drag_to(t, QPointF(10, 10), true);
        drawer->drag_end(t);
        EXPECT_EQ(drawer->inq_joint_position(5), VPoint2D(268, 195));
        drawer->hover_leave(t);
    }

    // Crowded at the canvas's bottom edge, the wrist asked for just beside the elbow
    // placed last: the labels move apart and onto the canvas (or are left out), the
    // prompt at the pointer always shown.
    for (const QPointF& elbow : {QPointF(250, 282), QPointF(280, 292), QPointF(268, 270), QPointF(330, 290)}) {
        SCOPED_TRACE(elbow.x());
        Scene s;
        s.placing = true;
        s.current = 5;
        s.previous = 4;
        s.joints[4] = elbow;
        s.joints[5] = QPointF(268, 292);
        s.active = 5;
        s.hovered = true;
        load(s);
        ASSERT_GE(drawer->inq_pick_distance(QPointF(268, 292)), 0.0);
        ASSERT_EQ(drawer->active_joint, 5);
        drawer->hover_enter(canvas.inq_transform());
        Oracle oracle(s, *drawer);
        expect_picture(s, "placing_crowded_" + std::to_string(int(elbow.x())));
        const std::vector<QRect>& shown = drawer->inq_label_boxes();
        ASSERT_FALSE(shown.empty());
        oracle.paint();
        EXPECT_EQ(shown.front(), oracle.boxes[0]) << "the prompt first";
        for (std::size_t a = 0; a < shown.size(); ++a) {
            EXPECT_TRUE(QRect(0, 0, canvas_w, canvas_h).contains(shown[a])) << a;
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                EXPECT_FALSE(shown[a].intersects(shown[b])) << a << " " << b;
        }
        drawer->hover_leave(canvas.inq_transform());
    }
}
