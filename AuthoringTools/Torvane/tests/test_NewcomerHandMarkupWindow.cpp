// The football player of the opencv-doc package at the photograph's own size (548 x 342),
// marked up by hand in the real window as a newcomer does it (his left forearm along the
// arm, the wrist at the hand), then reshaped with the body shape sliders dragged by the
// mouse: a project saved and opened again shows and exports the very picture it was saved
// with.
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The player as a newcomer marks him up: the face clicked (no face finder: the window
// asks and the box lands at the click), a man; each joint clicked where the photograph
// shows it, his left arm's wrist (on the picture's right) at the hand; no handle of the
// laid-out outline dragged but the walk's first; the overlaps answered alternately.
MarkupFigure football_player_markup(const QImage& photograph)
{
    MarkupFigure figure;
    figure.photograph = photograph;
    figure.file_name = QStringLiteral("messi5.jpg");
    figure.grab_prefix = "hand_markup";
    figure.face = QPointF(241, 100);
    figure.gender_button = "ButtonMale";
    figure.colour_point = QPointF(262, 170);  // the shirt's red stripe under the badge
    figure.colour = photograph.pixelColor(262, 170);
    figure.joints = {{6, {165, 124}}, {7, {122, 106}}, {8, {80, 95}},   {3, {298, 134}},  {4, {330, 155}},
                     {5, {358, 163}}, {16, {252, 196}}, {13, {245, 235}}, {14, {232, 282}}, {15, {265, 318}},
                     {10, {300, 228}}, {11, {358, 250}}, {12, {425, 268}}};
    return figure;
}

// The same markup with his left forearm's outline (on the picture's right) laid along the
// arm: every handle of the forearm's curves dragged onto the arm's edge across it (the last
// pixel of the arm's own colour), as far as the curve stage lets the handle go.
MarkupFigure football_player_forearm_markup(const QImage& photograph)
{
    MarkupFigure figure = football_player_markup(photograph);
    const QColor skin = photograph.pixelColor(344, 159);
    figure.edge_across = [photograph, skin](const BodySculpting::BodyCurve& curve, int knot) -> std::optional<VPoint2D> {
        if (curve.inq_bone() == nullptr || !(curve.inq_bone()->inq_name() == OrvixVisionLib::VString("left_lower_arm")))
            return std::nullopt;
        const auto shows_arm = [&](const VPoint2D& p) {
            const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
            if (!p.valid || x < 0 || y < 0 || x >= photograph.width() || y >= photograph.height())
                return false;
            const QRgb c = photograph.pixel(x, y);
            return std::max({std::abs(qRed(c) - skin.red()), std::abs(qGreen(c) - skin.green()),
                             std::abs(qBlue(c) - skin.blue())}) < 45;
        };
        const VPoint2D unit = curve.inq_unit_offset_at(knot);
        const double length = std::hypot(unit.x, unit.y);
        if (!(length > 1.0))
            return std::nullopt;
        const double step = 0.25 / length;
        const double reach = 2.5;
        double v = 0.0;
        if (shows_arm(curve.inq_point_at(VPoint2D(knot, 0.0)))) {
            while (v + step < reach && shows_arm(curve.inq_point_at(VPoint2D(knot, v + step))))
                v += step;
        } else {
            while (v > -reach && !shows_arm(curve.inq_point_at(VPoint2D(knot, v))))
                v -= step;
            if (v <= -reach)
                return std::nullopt;
        }
        return curve.inq_point_at(VPoint2D(knot, v));
    };
    figure.handle_tolerance = 12.0;
    return figure;
}

class NewcomerHandMarkupWindow : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        const QString file = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (file.isEmpty())
            GTEST_SKIP() << reason;
        photograph = QImage(file).convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(photograph.isNull());
        ASSERT_NO_FATAL_FAILURE(MarkupWindowFixture::SetUp());
        session = main->inq_session();
    }

    // The markup walked by hand to its Finish; the body shape section open, at rest.
    void mark_up_the_player(const MarkupFigure& figure)
    {
        MarkupWalk walk;
        ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
        ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape("hand_markup"));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        settle_shape();
    }
    void settle_shape()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 30000));
        ASSERT_TRUE(settle());
    }
    // A body shape slider's handle dragged from where it stands by the fraction of the
    // slider's width, as a hand drags it (past an end, to the end).
    void drag_shape_slider(const char* name, double fraction)
    {
        QQuickItem* slider = find_window_item(window, QStringLiteral("shape_slider_") + QLatin1String(name));
        ASSERT_NE(slider, nullptr) << name;
        ASSERT_TRUE(scroll_control_column_to(window, slider)) << name;
        ASSERT_TRUE(slider->isVisible()) << name;
        const double value = shape->inq_slider_value(QString::fromLatin1(name));
        const QPointF from = slider->mapToScene(QPointF(slider->width() * (0.5 + value / 2), slider->height() / 2));
        const QPointF to = from + QPointF(fraction * slider->width(), 0);
        QTest::mouseMove(window, from.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, (from + (to - from) * step / 6).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        settle_shape();
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }
    // The window's export to the file, waited for: the picture written (null when the
    // export did not begin or wrote nothing).
    QImage exported(const QString& name)
    {
        QVariant began;
        EXPECT_TRUE(
            QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, began), Q_ARG(QVariant, url(name))));
        if (!began.toBool())
            return QImage();
        EXPECT_TRUE(wait_for_window_work(session));
        return QImage(path(name)).convertToFormat(QImage::Format_RGB888);
    }

    QImage photograph;
    TorvaneSession* session = nullptr;
    TorvaneModeEditShape* shape = nullptr;
};

// The pixels of the box in which the two pictures differ by more than `levels` in a channel.
int pixels_apart(const QImage& a, const QImage& b, const QRect& box, int levels)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                           std::abs(qBlue(p) - qBlue(q))}) > levels;
        }
    return n;
}

} // namespace

// The reshaped player saved from the picture section as messi5.kzb, closed and opened
// again through the window (its preparation beside the window): the canvas shows the
// picture it showed before the save, pixel for pixel, and the PNG and JPEG exports are
// the same pixels as those exported before. (The session drew the people with the double
// values it computed, the file keeps them in single precision and the reader computed the
// curves again from those: the warp's mesh moved by up to 3e-5 pixels, and 12 canvas
// pixels, 19 of the PNG export and 185 of the JPEG export differed.)
TEST_F(NewcomerHandMarkupWindow, AReopenedProjectShowsAndExportsTheSavedPicture)
{
    ASSERT_NO_FATAL_FAILURE(mark_up_the_player(football_player_markup(photograph)));
    ASSERT_NO_FATAL_FAILURE(drag_shape_slider("arms", 0.35));
    ASSERT_NO_FATAL_FAILURE(drag_shape_slider("legs", -0.2));
    ASSERT_NO_FATAL_FAILURE(click_section_header("picture", "EDIT_PICTURE"));
    ASSERT_TRUE(settle());
    close_message_box("hand_markup_picture_greeting");
    const auto shown_picture = [this] {
        main->inq_view_manager()->show_picture();
        EXPECT_TRUE(settle());
        return right_canvas_picture(window);
    };
    const QImage before = shown_picture();
    save_test_picture(grab_window_picture(window), "hand_markup_before_save");
    const QImage png = exported(QStringLiteral("before.png"));
    const QImage jpeg = exported(QStringLiteral("before.jpg"));
    ASSERT_FALSE(png.isNull());
    ASSERT_FALSE(jpeg.isNull());

    ASSERT_NO_FATAL_FAILURE(save_and_reopen(path(QStringLiteral("messi5.kzb"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening() && mode_name() == QLatin1String("EDIT_PICTURE"); },
                                120000));
    const QImage after = shown_picture();
    save_test_picture(grab_window_picture(window), "hand_markup_reopened");
    ASSERT_EQ(after.size(), before.size());
    const QRect whole(QPoint(0, 0), before.size());
    EXPECT_EQ(pixels_apart(before, after, whole, 0), 0) << "canvas pixels differ after reopening";
    const QImage png_after = exported(QStringLiteral("after.png"));
    const QImage jpeg_after = exported(QStringLiteral("after.jpg"));
    ASSERT_EQ(png_after.size(), png.size());
    ASSERT_EQ(jpeg_after.size(), jpeg.size());
    EXPECT_EQ(pixels_apart(png, png_after, png.rect(), 0), 0) << "PNG pixels differ after reopening";
    EXPECT_EQ(pixels_apart(jpeg, jpeg_after, jpeg.rect(), 0), 0) << "JPEG pixels differ after reopening";
}

// The forearm laid along the arm, the arms widened to +100 % and the legs slimmed: the
// forearm folds over itself at the wrist in a wedge a few pixels long, which shows at the
// photograph's own size though it covers far less than the whole picture's visible fold
// area. The window tells it and the export refuses it, at every such setting; the arms
// widened alone fold nothing, show no note and export. (The folded area was only measured
// all together, against at least 64 square pixels: the wedge, one fold of 12 to 39 square
// pixels with 17 to 46 folded in all, was drawn and exported without a word.)
TEST_F(NewcomerHandMarkupWindow, AWedgeFoldedIntoTheForearmIsToldAndNotExported)
{
    ASSERT_NO_FATAL_FAILURE(mark_up_the_player(football_player_forearm_markup(photograph)));
    const auto note_shown = [this] {
        const QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
        return note != nullptr && note->isVisible();
    };
    const auto set_sliders = [this](double legs, double build) {
        shape->set_slider_value(QStringLiteral("arms"), 1.0);
        shape->set_slider_value(QStringLiteral("legs"), legs);
        shape->set_slider_value(QStringLiteral("built"), build);
        settle_shape();
    };
    ASSERT_NO_FATAL_FAILURE(set_sliders(0.0, 0.0));
    EXPECT_FALSE(note_shown()) << "the arms widened alone";
    EXPECT_FALSE(exported(QStringLiteral("arms.png")).isNull()) << "the arms widened alone";

    struct Setting
    {
        double legs, build;
    };
    for (const Setting& setting : {Setting{-0.87, 0.0}, Setting{-0.95, 0.0}, Setting{-1.0, 0.0}, Setting{-0.87, 0.73},
                                   Setting{-0.95, 0.73}, Setting{-1.0, 0.73}}) {
        const std::string what =
            "legs " + std::to_string(setting.legs) + ", build " + std::to_string(setting.build);
        ASSERT_NO_FATAL_FAILURE(set_sliders(setting.legs, setting.build));
        EXPECT_TRUE(QTest::qWaitFor(note_shown, 10000)) << what;
        if (setting.legs == -1.0 && setting.build == 0.0)
            save_test_picture(grab_window_picture(window), "hand_markup_forearm_wedge_note");
        messages->clear();
        const QString name = QStringLiteral("wedge.png");
        EXPECT_TRUE(exported(name).isNull()) << what;
        EXPECT_FALSE(QFile::exists(path(name))) << what;
        ASSERT_EQ(messages->count(), 1) << what;
        EXPECT_EQ(messages->at(0).at(1).toString(), TorvaneSession::folded_export_note()) << what;
        close_message_box("hand_markup_forearm_wedge_refused");
    }
}
