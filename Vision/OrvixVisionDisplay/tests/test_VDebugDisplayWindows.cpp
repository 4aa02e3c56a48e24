/*
 * Drives the display's blocking waits from inside their own event loop. A window test first starts
 * a polling timer with when_window_shown and then calls the wait; once the window is up the
 * callback sends a key, a click or a close, and the test checks the result. The order matters,
 * since nothing after the wait runs until it ends. Other tests cover a wait on a worker thread,
 * the mask views and the debug hook, which an environment variable switches on.
 */
#include "Vision/OrvixVisionDisplay/DisplayWindow.h"
#include "Vision/OrvixVisionDisplay/VDisplay.h"
#include "Vision/OrvixVisionDisplay/VDisplayViews.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDebugDisplayHook.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

#include "DisplayTestSupport.h"

#include <QApplication>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace OrvixVisionLib;

namespace {

// One QApplication for the whole program.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!QApplication::instance())
            app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }
    // QApplication refers to argc and argv for its whole life, so they are members here and not
    // locals of SetUp.
    int argc = 1;
    char name[16] = "DisplayTests";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the environment.
const auto* environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

DisplayWindow* find_window()
{
    // Visibility counts as well as the name, so a null answer after a wait means its window is no
    // longer on screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "DisplayWindow" && w->isVisible())
            if (auto* window = qobject_cast<DisplayWindow*>(w))
                return window;
    return nullptr;
}

// Polls until the wait's window is up, then acts on it once.
void when_window_shown(std::function<void(DisplayWindow*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (DisplayWindow* w = find_window()) {
            // Stopping comes before the callback, which may process events and would otherwise let
            // the timer fire again. Until a window appears the timer keeps polling, even past the
            // call it was started for.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(5);
}

// Each plane gets its own gradient: with value 10, row 2 and column 3 hold 12, 15 and 18, so
// mixed-up planes or axes change the picture. Sums above 255 wrap in the cast.
VImage filled(int rows, int cols, int value)
{
    VImage im(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < 3; ++l)
                im.set(r, c, l, static_cast<unsigned char>(value + r + c * l));
    return im;
}

void click(DisplayWindow* w, QPointF scene_point, Qt::MouseButton button)
{
    // Mouse events go to the viewport, in whole view pixels, so the scene point is converted
    // first.
    QGraphicsView* view = w->inq_view();
    QTest::mouseClick(view->viewport(), button, Qt::NoModifier, view->mapFromScene(scene_point));
}

} // namespace

TEST(VDebugDisplayWindows, KeyWaitReturnsTheKeyPressed)
{
    VDisplay d(filled(40, 60, 10), 1.0);
    QImage shown;
    when_window_shown([&](DisplayWindow* w) {
        EXPECT_EQ(w->windowTitle(), "DisplayWindow");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    VRect region;
    EXPECT_EQ(d.wait_for_key_press(1.0, region), Qt::Key_Escape);
    EXPECT_EQ(find_window(), nullptr);
}

TEST(VDebugDisplayWindows, ClosingReturnsThePreviousKey)
{
    VDisplay d(filled(40, 60, 10), 1.0);
    when_window_shown([](DisplayWindow* w) { w->close(); });
    VRect region;
    EXPECT_EQ(d.wait_for_key_press(1.0, region), Qt::Key_Space);
}

TEST(VDebugDisplayWindows, RegionIsReducedToTheCanvas)
{
    VDisplay d(filled(40, 60, 10), 1.0);
    when_window_shown([](DisplayWindow* w) { QTest::keyClick(w, Qt::Key_A); });
    // The region spans x from 30 to 70 on a canvas 60 wide, so it is cut to 30 to 60: width 30,
    // centre 45. Its rows, 10 to 30, fit and stay.
    VRect region(VPoint2D(50, 20), 40, 20, 0.0); // runs 20 columns past the right edge
    EXPECT_EQ(d.wait_for_key_press(1.0, region), Qt::Key_A);
    EXPECT_DOUBLE_EQ(region.width, 30.0);
    EXPECT_DOUBLE_EQ(region.height, 20.0);
    EXPECT_DOUBLE_EQ(region.centre.x, 45.0);
}

TEST(VDebugDisplayWindows, LeftClickIsAnsweredInImageUnitsAndRightClicksAreIgnored)
{
    VDisplay d(filled(100, 150, 0), 1.0);
    bool right_click_kept_the_window = false;
    when_window_shown([&](DisplayWindow* w) {
        click(w, QPointF(30, 30), Qt::RightButton);
        right_click_kept_the_window = find_window() == w && !d.mouse_click_posn.valid;
        // At a wait scale of 2.0 the scene point (100, 50) is (50, 25) in image units.
        click(w, QPointF(100, 50), Qt::LeftButton);
    });
    VRect region;
    const VPoint2D p = d.wait_for_mouse_click(2.0, region);
    EXPECT_TRUE(right_click_kept_the_window);
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(p.x, 50.0, 0.5);
    EXPECT_NEAR(p.y, 25.0, 0.5);
    EXPECT_DOUBLE_EQ(region.width, 150.0); // an empty region becomes the whole canvas
    EXPECT_DOUBLE_EQ(region.height, 100.0);
}

TEST(VDebugDisplayWindows, ClickWaitEndedByAKeyAnswersAnInvalidPoint)
{
    VDisplay d(filled(20, 20, 0), 1.0);
    when_window_shown([](DisplayWindow* w) { QTest::keyClick(w, Qt::Key_Q); });
    VRect region;
    EXPECT_FALSE(d.wait_for_mouse_click(1.0, region).valid);
    EXPECT_EQ(d.last_key_press, Qt::Key_Q);
}

TEST(VDebugDisplayWindows, ACanvasLargerThanTheScreenOpensASmallerWindow)
{
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    VDisplay d(filled(desktop.height() + 100, desktop.width() + 100, 0), 1.0);
    QSize size;
    when_window_shown([&](DisplayWindow* w) {
        // Read here because the window is gone once the wait returns.
        size = w->size();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    VRect region;
    d.wait_for_key_press(1.0, region);
    EXPECT_EQ(size, QSize(desktop.width() - 20, desktop.height() - 60));
}

std::mutex messages_mutex;
QStringList messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(messages_mutex);
    messages << text;
}

TEST(VDebugDisplayWindows, AWaitOffTheGuiThreadSavesAPicture)
{
    VDisplay d(filled(12, 16, 50), 1.0);
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    int key = 0;
    // Starts out valid, and key starts at 0, so the expected answers can only come from the waits.
    VPoint2D click_answer(1, 1);
    std::thread worker([&] {
        VRect region;
        key = d.wait_for_key_press(1.0, region);
        click_answer = d.wait_for_mouse_click(1.0, region);
    });
    // Join before restoring the handler, so that messages from both waits reach collect; the list
    // is then read without the lock.
    worker.join();
    qInstallMessageHandler(previous);
    ASSERT_GE(messages.size(), 1);
    const QRegularExpressionMatch saved = QRegularExpression("saved as (/.*\\.png)").match(messages[0]);
    ASSERT_TRUE(saved.hasMatch()) << messages[0].toStdString();
    EXPECT_TRUE(same_pixels(decode_png(saved.captured(1)), d.inq_qimage()));
    EXPECT_EQ(key, Qt::Key_Space);
    EXPECT_FALSE(click_answer.valid);
    EXPECT_EQ(find_window(), nullptr);
}

TEST(VDebugDisplayWindows, MaskViewsEqualTheMaskOperations)
{
    const VImage image = filled(6, 5, 20);
    VImage mask(6, 5, 1);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c)
            mask.set(r, c, static_cast<unsigned char>(c < 2 ? 255 : (c == 2 ? 0 : 128)));
    const VImage view = VDisplayViews::inq_mask_view(image, mask);
    const VArray expected(std::vector<VArray>{VArray(VMaskImage::highlight_green(image, mask)),
                                              VArray(VMaskImage::cut_out(image, mask, VColorRGB(0, 0, 0)))});
    EXPECT_TRUE(VArray(view) == expected);

    const VImage split = VDisplayViews::inq_mask_split_view(image, mask);
    ASSERT_EQ(split.inq_no_cols(), 15);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) {
            const int m = mask.inq(r, c, 0);
            for (int part = 0; part < 3; ++part) {
                // The three conditions exclude each other, so each pixel keeps its image colour in
                // exactly one part and is pure green in the other two. Columns 0 and 1 (255) show
                // in part 0, columns 3 and 4 (128) in part 1, column 2 (0) in part 2.
                const bool mine = (part == 0 && m == 255) || (part == 1 && m > 0 && m < 255) || (part == 2 && m == 0);
                for (int l = 0; l < 3; ++l) {
                    const int expected_value = mine ? image.inq(r, c, l) : (l == 1 ? 255 : 0);
                    EXPECT_EQ(split.inq(r, c + 5 * part, l), expected_value) << r << " " << c << " " << part;
                }
            }
        }
}

TEST(VDebugDisplayWindows, HookShowsNothingUnlessSwitchedOn)
{
    VDisplay::install_debug_hook();
    unsetenv("TORVANE_DEBUG_DISPLAY");
    EXPECT_TRUE(VDebugDisplayHook::is_installed());
    EXPECT_FALSE(VDebugDisplayHook::is_active());
    bool window_seen = false;
    // One timer serves both calls: the first show opens no window, so the timer goes on polling
    // and answers the second.
    when_window_shown([&](DisplayWindow* w) {
        window_seen = true;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(VDebugDisplayHook::show(filled(10, 10, 0), 1.0), Qt::Key_Space);
    EXPECT_FALSE(window_seen);

    setenv("TORVANE_DEBUG_DISPLAY", "1", 1);
    EXPECT_EQ(VDebugDisplayHook::show(filled(10, 10, 0), 2.0), Qt::Key_Escape);
    EXPECT_TRUE(window_seen);
    unsetenv("TORVANE_DEBUG_DISPLAY");
    // Leaves no hook behind for tests that run later in the same process.
    VDebugDisplayHook::install(nullptr);
    EXPECT_FALSE(VDebugDisplayHook::is_installed());
}
