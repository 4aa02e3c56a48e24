// Skin smoothing at its strongest in the real window on a real photograph (the football
// player of the opencv-doc package, as it is and enlarged, laid on his joints): the skin the
// section finds is smoothed without merging the fingers of his outstretched hand or drawing
// a ragged bright rim along his forearm, in the exported picture.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class SkinSmoothingWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }
    void TearDown() override { engine.reset(); }

    void settle() { wait_for_window_at_rest(window, main.get()); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

// How many pixels of the box (in the photograph's pixels at scale 1) differ between the
// two pictures by `levels` or more in some colour channel.
int changed_pixels(const QImage& a, const QImage& b, const QRectF& box, double scale, int levels)
{
    const QRect r(QPoint(int(box.left() * scale), int(box.top() * scale)),
                  QPoint(int(box.right() * scale), int(box.bottom() * scale)));
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            n += d >= levels ? 1 : 0;
        }
    return n;
}

} // namespace

// The smooth-skin slider at its right end, on the photograph as it is
// and enlarged 2.2 times: in the exported picture the smoothing changes no more than a few
// pixels of the outstretched forearm and hand by 30 levels or more. The smoothed layer was
// the half-size level blurred and enlarged: the dark gaps between the fingers were filled
// in, and the forearm's bright edge spread over the crowd behind it in a ragged rim where
// the skin selection ends (46 of the 3,750 pixels at scale 1).
TEST_F(SkinSmoothingWindow, StrongestSmoothingKeepsTheFingersAndTheForearmsEdge)
{
    std::string reason;
    const QString file = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (file.isEmpty())
        GTEST_SKIP() << reason;
    const QImage original(file);
    ASSERT_FALSE(original.isNull());
    // The forearm and hand on the picture's right, in messi5.jpg's pixels.
    const QRectF arm(300, 130, 75, 50);
    for (const double scale : {1.0, 2.2}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const QImage photo =
            (scale == 1.0 ? original : scaled_smoothly(original, original.size() * scale)).convertToFormat(QImage::Format_RGB888);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(open_football_player_on(*session, photo, scale, path(QStringLiteral("player.png"))));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        auto* skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return skin->inq_skin_ready(); }, 120000));
        settle();

        // The section's slider, at the foot of the column below the window's fold, reports
        // its right end as the section does.
        ASSERT_NE(find_window_item(window, QStringLiteral("smooth_skin")), nullptr);
        skin->slider_changed(QStringLiteral("smooth_skin"), 1.0);
        settle();
        ASSERT_GE(session->inq_current_body_model()->inq_photometric_parameters().skin_smooth_weight, 0.99);

        main->inq_view_manager()->animate_to(
            OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(345 * scale, 155 * scale), 50 * scale, 34 * scale, 0.0),
            false, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->inq_view_manager()->is_animating(); }, 30000));
        settle();
        save_test_picture(grab_window_picture(window), scale == 1.0 ? "skin_smoothing_hand" : "skin_smoothing_hand_enlarged");

        QVariant ok;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, ok),
                                              Q_ARG(QVariant, url(QStringLiteral("smoothed.png")))));
        ASSERT_TRUE(ok.toBool());
        ASSERT_TRUE(wait_for_window_work(session));
        const QImage exported = QImage(path(QStringLiteral("smoothed.png"))).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(exported.size(), photo.size());
        const int area = int(arm.width() * scale) * int(arm.height() * scale);
        EXPECT_LE(changed_pixels(exported, photo, arm, scale, 30), area / 500)
            << "of " << area << " pixels of the forearm and hand";
        // The next photograph in a program started afresh.
        engine.reset();
        main = make_main();
        session = main->inq_session();
    }
}
