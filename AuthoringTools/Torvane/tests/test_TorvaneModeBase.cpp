/*
 * Exercises the behaviour that canvas modes share: muting of colours, zoom keys, starting and
 * ending with a companion, remembered canvas visibility, the view to restore, and the navigator's
 * rectangle. Small subclasses let a test choose what a mode reports as visible, attach it to a
 * canvas directly, or count its view_changed calls. A fresh main object is built for each test,
 * and the modes are then driven by hand through run_initialiser or start_mode, input events and
 * end_mode. Order matters: end_mode takes full effect only on a mode that is attached to a canvas.
 */
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWheelEvent>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// A mode whose visible image rectangle the test chooses, and whose default canvas
// visibility may be set.
class ViewMode : public TorvaneModeBase
{
public:
    // The name is a parameter because tests need modes that differ by name, for instance where a
    // message is expected once for each mode.
    explicit ViewMode(TorvaneMain* main_in, QString name_in = QStringLiteral("MARKUP_SKELETON"))
        : TorvaneModeBase(main_in), name(std::move(name_in))
    {
    }
    QString inq_name() const override { return name; }
    VRect inq_visible_image_rect() const override { return visible; }
    VString inq_default_canvas_visibility() const override
    {
        // An empty string means the test has set nothing, so the base class's own default applies.
        return default_visibility.is_empty() ? TorvaneModeBase::inq_default_canvas_visibility() : default_visibility;
    }
    // Attaches the mode to a canvas item the test made.
    void attach(TorvaneCanvas* item) { canvas = item; }

    QString name;
    // Stays a default-constructed rectangle until a test sets it; the muting tests must set it
    // before each apply_muted_colours call, as it decides which part of the map is changed.
    VRect visible;
    VString default_visibility;
};

// Counts view_changed calls of any mode class.
template <class Mode>
class Counting : public Mode
{
public:
    // Arguments are taken by value and passed on as they are, which is enough for the pointer and
    // the integer given here.
    template <typename... Args>
    explicit Counting(Args... args) : Mode(args...)
    {
    }
    // The count goes up before the mode's own handling runs, which still takes place, so the mode
    // under test behaves as it would without the counter.
    void view_changed() override
    {
        ++view_changes;
        Mode::view_changed();
    }
    int view_changes = 0;
};

// Sets the drawing canvas directly, so the navigator can be tested on a bare VQCanvas without a
// canvas item around it.
class TestNavigator : public TorvaneModeNavigator
{
public:
    using TorvaneModeNavigator::TorvaneModeNavigator;
    void attach(VQCanvas* drawing) { draw_canvas = drawing; }
};

// Holds the main object that the modes are constructed with.
class TorvaneModeBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before the main object is built.
        test_application();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, VString(), false, false);
    }

    // A fixture member outlives the locals of a test body, so modes declared in a test are
    // destroyed before the main object they point to.
    std::unique_ptr<TorvaneMain> main;
};

// The washed-out value of one channel, as the display's muting defines it.
int muted_channel(int c, int b, int g, int r)
{
    // The weights add up to 256 and 65280 is 256 * 255, so 8-bit white gives a grey of exactly
    // 200. The muted white is then 0.2 * 255 + 0.8 * 200 = 211. The small addend keeps a sum that
    // rounding left just under a whole number from being cut to the one below.
    const double grey = std::floor((25.0 * b + 154.0 * g + 77.0 * r) * 200.0 / 65280.0);
    return static_cast<int>(std::trunc(0.2 * c + 0.8 * grey + 1e-9));
}

// The offset counts channels, not bytes, so Channel must match the map's depth: std::uint8_t for
// BGRA8, std::uint16_t for BGRA16. Channels lie in the order blue, green, red, alpha.
template <typename Channel>
Channel* pixel_at(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<Channel*>(map.row(y)) + 4 * x;
}

} // namespace

TEST_F(TorvaneModeBaseTest, MutingWashesOutColourAndKeepsAlpha)
{
    struct Case
    {
        int b, g, r, a;
        int muted_8bit;  // the first channel after muting, written out for the plain cases; -1: formula
    };
    const Case cases[] = {
        {255, 255, 255, 255, 211}, {0, 0, 0, 255, 0},     {0, 0, 0, 17, 0},       {255, 0, 0, 90, -1},
        {0, 255, 0, 0, -1},        {0, 0, 255, 255, -1},   {12, 200, 97, 128, -1}, {254, 1, 128, 3, -1},
    };
    ViewMode mode(main.get());
    for (int sixteen = 0; sixteen < 2; ++sixteen) {
        SCOPED_TRACE(sixteen ? "BGRA16" : "BGRA8");
        // Multiplying by 257 stretches 8-bit values over the full 16-bit range, as 255 * 257 =
        // 65535, so one table of cases serves both depths.
        const int scale = sixteen ? 257 : 1;
        ZGeneralPixelMap map(8, 1, sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        for (int x = 0; x < 8; ++x) {
            const Case& c = cases[x];
            const int v[4] = {c.b * scale, c.g * scale, c.r * scale, c.a * scale};
            for (int k = 0; k < 4; ++k) {
                if (sixteen)
                    pixel_at<std::uint16_t>(map, x, 0)[k] = static_cast<std::uint16_t>(v[k]);
                else
                    pixel_at<std::uint8_t>(map, x, 0)[k] = static_cast<std::uint8_t>(v[k]);
            }
        }
        // The visible rectangle has the map's own 8 to 1 shape, so it fills the map and every
        // pixel is due for muting.
        mode.visible = VRect(VPoint2D(0, 0), VPoint2D(8, 1));
        mode.apply_muted_colours(map);
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(x);
            const Case& c = cases[x];
            const int b = c.b * scale, g = c.g * scale, r = c.r * scale;
            // Each channel is blended with the grey of all three colours, while alpha is expected
            // back unchanged, even where it is 0.
            const int expected[4] = {muted_channel(b, b, g, r), muted_channel(g, b, g, r), muted_channel(r, b, g, r),
                                     c.a * scale};
            // This checks the test's own formula against values worked out by hand, so that an
            // error in muted_channel does not pass unnoticed. It applies to the 8-bit pass alone,
            // since the written values are not scaled.
            if (!sixteen && c.muted_8bit >= 0) {
                EXPECT_EQ(expected[0], c.muted_8bit);
            }
            for (int k = 0; k < 4; ++k) {
                const int got = sixteen ? pixel_at<std::uint16_t>(map, x, 0)[k] : pixel_at<std::uint8_t>(map, x, 0)[k];
                EXPECT_EQ(got, expected[k]) << "channel " << k;
            }
        }
    }
}

TEST_F(TorvaneModeBaseTest, MutingTouchesOnlyTheShownPartOfTheMap)
{
    struct Case
    {
        VRect visible;
        // Right and bottom are exclusive. The first view is 50 x 50, which fits the 200 x 100
        // display as 100 x 100 and leaves 50 columns on either side; the second, 100 x 25, fits as
        // 200 x 50 and leaves 25 rows above and below.
        int left, right, top, bottom;  // the shown block, display rows counted from the top
    };
    // A 200 x 100 display: a square view fills the middle 100 columns, a 4:1 view the
    // middle 50 rows.
    const Case cases[] = {
        {VRect(VPoint2D(10, 20), VPoint2D(60, 70)), 50, 150, 0, 100},
        {VRect(VPoint2D(0, 0), VPoint2D(100, 25)), 0, 200, 25, 75},
        {VRect(VPoint2D(0, 0), VPoint2D(100, 50)), 0, 200, 0, 100},
    };
    ViewMode mode(main.get());
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        ZGeneralPixelMap map(200, 100, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 800; ++x)
                map.row(y)[x] = static_cast<std::uint8_t>(random() & 0xff);
        // Muting writes into the map itself, so the original pixels are needed for both the
        // outside and the inside comparison.
        ZGeneralPixelMap before(map);
        mode.visible = c.visible;
        mode.apply_muted_colours(map);
        // Mismatches are counted and checked once per case, because an expectation for each of the
        // 20000 pixels could flood the output.
        int changed_outside = 0, wrong_inside = 0;
        for (int y = 0; y < 100; ++y) {
            // Row 0 of the map is the bottom row of the display.
            const int display_row = 99 - y;
            for (int x = 0; x < 200; ++x) {
                const std::uint8_t* p = pixel_at<std::uint8_t>(before, x, y);
                const std::uint8_t* q = pixel_at<std::uint8_t>(map, x, y);
                const bool inside = x >= c.left && x < c.right && display_row >= c.top && display_row < c.bottom;
                // Outside the shown block all four bytes must be identical, alpha included.
                if (!inside) {
                    changed_outside += std::memcmp(p, q, 4) != 0;
                    continue;
                }
                // The expected value comes from the pixel as it was before, since the grey depends
                // on all three original colours.
                for (int k = 0; k < 3; ++k)
                    wrong_inside += q[k] != muted_channel(p[k], p[0], p[1], p[2]);
                wrong_inside += q[3] != p[3];
            }
        }
        EXPECT_EQ(changed_outside, 0) << c.left << " " << c.top;
        EXPECT_EQ(wrong_inside, 0) << c.left << " " << c.top;
    }
}

TEST_F(TorvaneModeBaseTest, ZoomKeysPerMode)
{
    struct Key
    {
        int code;
        // The key '1' is accepted as well but makes no view_changed call, so it is false here.
        bool zooms_by_factor;  // '+', '=', '-', '_' call view_changed after the zoom
        // These keys are told apart because the face mode leaves them unaccepted while the other
        // modes with zoom keys take them.
        bool body_or_face;     // '2', '3'
        bool known;
    };
    const Key keys[] = {{'+', true, false, true},  {'=', true, false, true},  {'-', true, false, true},
                        {'_', true, false, true},  {'1', false, false, true}, {'2', false, true, true},
                        {'3', false, true, true},  {'A', false, false, false}, {Qt::Key_Escape, false, false, false}};
    struct ModeCase
    {
        const char* name;
        TorvaneModeBase* mode;
        // The counter belongs to the Counting template and not to TorvaneModeBase, so the table
        // carries a pointer to it beside the mode.
        int* view_changes;
        bool has_keys;
    };
    auto* null_mode = new Counting<TorvaneModeNull>(main.get(), 2);
    auto* navigator = new Counting<TorvaneModeNavigator>(main.get());
    auto* face = new Counting<TorvaneModeMarkupFace>(main.get());
    auto* view = new Counting<TorvaneModeMarkupView>(main.get());
    auto* shape = new Counting<TorvaneModeEditShape>(main.get());
    auto* edit_view = new Counting<TorvaneModeEditView>(main.get());
    const ModeCase modes[] = {
        {"NULL", null_mode, &null_mode->view_changes, false},
        {"NAVIGATOR", navigator, &navigator->view_changes, false},
        {"MARKUP_FACE", face, &face->view_changes, true},
        {"MARKUP_VIEW", view, &view->view_changes, true},
        {"EDIT_SHAPE", shape, &shape->view_changes, true},
        {"EDIT_VIEW", edit_view, &edit_view->view_changes, true},
    };
    for (const ModeCase& m : modes) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(m.name) + " key " + std::to_string(k.code));
            QKeyEvent event(QEvent::KeyPress, k.code, Qt::NoModifier, QString(QChar(k.code)));
            // Marked ignored first: a mode without zoom keys leaves it so.
            event.ignore();
            *m.view_changes = 0;
            m.mode->key_press_event(&event);
            // A key should be taken only if the mode has zoom keys and the key is one of them; 'A'
            // and Escape must stay ignored so that other handlers can have them.
            bool consumed = m.has_keys && k.known;
            if (k.body_or_face && std::string(m.name) == "MARKUP_FACE")
                consumed = false;
            EXPECT_EQ(event.isAccepted(), consumed);
            // The condition reads as (has_keys and zooms_by_factor) ? 1 : 0, so a factor key must
            // cause exactly one call, not one from the zoom and another from the key handler.
            EXPECT_EQ(*m.view_changes, m.has_keys && k.zooms_by_factor ? 1 : 0);
        }
    }
}

TEST_F(TorvaneModeBaseTest, CompanionStartsAndEndsWithItsOwner)
{
    ViewMode mode(main.get(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    int owner_starts = 0, companion_starts = 0, owner_ends = 0, companion_ends = 0;
    QObject::connect(&mode, &TorvaneModeBase::modeStarting, [&] { ++owner_starts; });
    QObject::connect(&mode, &TorvaneModeBase::modeEnding, [&] { ++owner_ends; });
    // The owner's signals are connected before this first start and the companion's after it. That
    // is why the counts after the second start are 2 for the owner and 1 for the companion.
    mode.run_initialiser(VString("MARKUP_ADJUST_CURVE"));
    TorvaneModeBase* companion = mode.inq_companion();
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->inq_name(), QStringLiteral("NULL"));
    EXPECT_EQ(companion->inq_canvas_role(), TorvaneModeBase::left_role);
    QObject::connect(companion, &TorvaneModeBase::modeStarting, [&] { ++companion_starts; });
    QObject::connect(companion, &TorvaneModeBase::modeEnding, [&] { ++companion_ends; });
    EXPECT_EQ(owner_starts, 1);

    // Not attached: ending does nothing and succeeds.
    EXPECT_TRUE(mode.end_mode(VString("EDIT_SHAPE")));
    // Without a canvas, end_mode returns true but must not emit modeEnding.
    EXPECT_EQ(owner_ends, 0);

    TorvaneCanvas right_item;
    mode.run_initialiser(VString("MARKUP_ADJUST_CURVE"));
    EXPECT_EQ(owner_starts, 2);
    EXPECT_EQ(companion_starts, 1);
    // A restart has to reuse the same companion; a new one would lose the connections made above.
    EXPECT_EQ(mode.inq_companion(), companion);
    mode.attach(&right_item);
    EXPECT_TRUE(mode.end_mode(VString("EDIT_SHAPE")));
    EXPECT_EQ(owner_ends, 1);
    // Ending lets go of the canvas, so a mode has to be attached again before another end_mode can
    // take full effect.
    EXPECT_EQ(mode.inq_canvas(), nullptr);
    EXPECT_EQ(mode.inq_draw_canvas(), nullptr);
}

TEST_F(TorvaneModeBaseTest, CanvasVisibilityIsRememberedUntilReset)
{
    TorvaneCanvasViewManager* view_manager = main->inq_view_manager();
    ViewMode mode(main.get());
    mode.default_visibility = VString("BOTH_CANVASES");
    QStringList requested;
    QObject::connect(view_manager, &TorvaneCanvasViewManager::changeCanvasVisibility,
                     [&](const QString& v) { requested << v; });

    // The first start asks for the mode's default.
    mode.run_initialiser(VString("MARKUP_SKELETON"));
    EXPECT_EQ(view_manager->inq_canvas_visibility(), VString("BOTH_CANVASES"));

    // The user shows only the right canvas; ending the mode remembers that.
    view_manager->set_canvas_visibility(QStringLiteral("RIGHT_CANVAS_ONLY"));
    TorvaneCanvas item;
    mode.attach(&item);
    EXPECT_TRUE(mode.end_mode(VString("EDIT_SHAPE")));
    EXPECT_EQ(mode.inq_canvas_visibility(), VString("RIGHT_CANVAS_ONLY"));
    // Another value is set between the two starts, so the check after the restart can pass only if
    // the mode itself asks for what it remembered.
    view_manager->set_canvas_visibility(QStringLiteral("LEFT_CANVAS_ONLY"));
    mode.run_initialiser(VString("MARKUP_SKELETON"));
    EXPECT_EQ(view_manager->inq_canvas_visibility(), VString("RIGHT_CANVAS_ONLY"));

    // After a project is closed every mode starts with its default again.
    mode.reset();
    EXPECT_EQ(mode.inq_canvas_visibility(), VString("BOTH_CANVASES"));
    // Two requests, one for each start: neither the direct set_canvas_visibility calls nor the
    // reset may send the signal.
    ASSERT_EQ(requested.size(), 2);
    EXPECT_EQ(requested[0], QStringLiteral("BOTH_CANVASES"));
    EXPECT_EQ(requested[1], QStringLiteral("RIGHT_CANVAS_ONLY"));

    // A left-canvas mode does not touch the canvas visibility.
    requested.clear();
    TorvaneModeEditView left(main.get());
    left.run_initialiser(VString("EDIT_VIEW"));
    EXPECT_TRUE(requested.isEmpty());
}

TEST_F(TorvaneModeBaseTest, AStartOnAWorkerReachesTheGuiThreadInOrder)
{
    TorvaneCanvasViewManager* view_manager = main->inq_view_manager();
    ViewMode mode(main.get());
    mode.default_visibility = VString("BOTH_CANVASES");
    TorvaneModeBase* companion = mode.inq_companion();
    ASSERT_NE(companion, nullptr);
    std::vector<std::string> events;
    std::vector<bool> on_gui;
    QThread* gui = QCoreApplication::instance()->thread();
    // The lambdas are connected without a receiver object, so each runs on whichever thread emits
    // the signal. Recording the current thread therefore shows where the emission took place.
    auto record = [&](const char* what) {
        events.emplace_back(what);
        on_gui.push_back(QThread::currentThread() == gui);
    };
    QObject::connect(&mode, &TorvaneModeBase::modeStarting, [&] { record("owner starting"); });
    QObject::connect(view_manager, &TorvaneCanvasViewManager::changeCanvasVisibility,
                     [&](const QString&) { record("visibility"); });
    QObject::connect(main->inq_signals(), &TorvaneSignals::setLeftRightCanvasTitleText,
                     [&](const QString&, const QString&) { record("titles"); });
    QObject::connect(companion, &TorvaneModeBase::modeStarting, [&] { record("companion starting"); });

    std::thread worker([&mode] { mode.start_mode(VString("MARKUP_SKELETON")); });
    // The GUI thread is blocked here and runs no events, so start_mode must post its work and
    // return; if it waited for the GUI thread, this join would never finish. Joining first also
    // means that the worker has stopped before events is read.
    worker.join();
    // Nothing has reached the GUI thread's objects yet; the waiting loop delivers it.
    EXPECT_TRUE(events.empty());
    QCoreApplication::processEvents();
    // The owner starts first and its companion last, with the visibility and the titles set in
    // between.
    const std::vector<std::string> expected = {"owner starting", "visibility", "titles", "companion starting"};
    EXPECT_EQ(events, expected);
    for (bool b : on_gui)
        EXPECT_TRUE(b);
}

TEST_F(TorvaneModeBaseTest, ViewToRestoreFallsBackToTheCurrentView)
{
    ViewMode mode(main.get());
    // Nothing remembered and no default: the view manager's current view (none here).
    EXPECT_TRUE(mode.inq_view_rect_to_restore().is_empty());
    TorvaneCanvas item;
    mode.attach(&item);
    // Ending an attached mode whose visible rectangle was never set must not leave it with
    // something to restore.
    mode.end_mode(VString("NULL"));
    EXPECT_TRUE(mode.inq_view_rect_to_restore().is_empty());
}

// A mode with neither a remembered view nor a default one says so when a view is asked of
// it, as at each document's first switch to it: once a run for each mode, not once a
// document. (Names of this test's own, which nothing else in the program asks.)
TEST_F(TorvaneModeBaseTest, AModeWithoutAViewToRestoreSaysSoOnceARun)
{
    ViewMode skin(main.get(), QStringLiteral("SKIN_OF_THE_ONCE_TEST"));
    ViewMode picture(main.get(), QStringLiteral("PICTURE_OF_THE_ONCE_TEST"));
    // Capturing has to begin before the first request, as the message is expected only then.
    ReportCapture reports;
    // The second round repeats the request after a reset, which must clear the views without
    // making the message due again.
    for (int document = 0; document < 2; ++document) {
        for (ViewMode* mode : {&skin, &picture}) {
            EXPECT_TRUE(mode->inq_view_rect_to_restore().is_empty());
            // Closing the document forgets the modes' views.
            mode->reset();
        }
    }
    const QStringList messages = reports.inq_messages();
    // The count takes whole list entries equal to the text, line break included, so other reports
    // in the list do no harm.
    for (const char* told : {"SKIN_OF_THE_ONCE_TEST empty\n", "PICTURE_OF_THE_ONCE_TEST empty\n"})
        EXPECT_EQ(messages.count(QString::fromLatin1(told)), 1) << told << messages.join("|").toStdString();
}

TEST_F(TorvaneModeBaseTest, NavigatorFollowsDragAndWheel)
{
    VQCanvas drawing;
    drawing.resize(160, 120);
    TestNavigator navigator(main.get());
    int ends = 0;
    QObject::connect(&navigator, &TorvaneModeBase::modeEnding, [&] { ++ends; });

    // Input before the rectangle exists does nothing.
    navigator.mouse_move_event(nullptr);
    EXPECT_EQ(navigator.inq_rect_draw(), nullptr);

    navigator.attach(&drawing);
    // The view is given before add_draws, so the rectangle drawn there starts with it.
    navigator.show_view_rect(VRect(VPoint2D(100, 80), 60, 40, 0.0));
    navigator.add_draws(nullptr);
    TorvaneDrawNavigatorRect* rect = navigator.inq_rect_draw();
    ASSERT_NE(rect, nullptr);
    EXPECT_TRUE(drawing.contains_draw(rect));
    EXPECT_TRUE(navigator.inq_active());
    EXPECT_EQ(rect->colour, QColor(255, 0, 0, 255));
    EXPECT_EQ(rect->rect, navigator.inq_shown_rect());
    EXPECT_EQ(navigator.inq_visible_image_rect(), navigator.inq_shown_rect());

    // One notch forward shrinks the shown rectangle about its centre by 1/1.02.
    QWheelEvent forward(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    navigator.wheel_event(&forward);
    // The width goes from 60 to about 58.82, and the height changes by the same factor, which
    // keeps the rectangle's shape.
    EXPECT_NEAR(navigator.inq_shown_rect().width, 60.0 / 1.02, 1e-9);
    EXPECT_NEAR(navigator.inq_shown_rect().height, 40.0 / 1.02, 1e-9);
    EXPECT_DOUBLE_EQ(navigator.inq_shown_rect().centre.x, 100.0);
    EXPECT_EQ(rect->rect, navigator.inq_shown_rect());
    // Three back grow it by 1/0.94.
    const VRect before_back = navigator.inq_shown_rect();
    // An angle delta of 120 is one notch, so -360 is three in one event. The divisor 0.94 is 1 - 3
    // * 0.02: the notches of an event add up and are not compounded, which would give 0.98 cubed,
    // about 0.9412.
    QWheelEvent back(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    navigator.wheel_event(&back);
    EXPECT_NEAR(navigator.inq_shown_rect().width, before_back.width / 0.94, 1e-9);

    // A move without a drag changes nothing; during a drag the shown rectangle follows.
    const VRect shown = navigator.inq_shown_rect();
    // The drawn rectangle is shifted by hand to show that the mode reads it back during a drag
    // only; it is put back before the real drag starts.
    rect->rect = rect->rect + VPoint2D(7, 7);
    navigator.mouse_move_event(nullptr);
    EXPECT_EQ(navigator.inq_shown_rect(), shown);
    rect->rect = shown;
    const QTransform identity;
    rect->drag_start(identity);
    // The first point is the rectangle's centre and the next lies (10, -5) further on, so the
    // centre ends at (110, 75). With the identity transform the points count as image coordinates.
    rect->drag_to(identity, QPointF(100, 80), true);
    rect->drag_to(identity, QPointF(110, 75), true);
    // No event is passed, so the new position can come only from the dragged rectangle.
    navigator.mouse_move_event(nullptr);
    EXPECT_DOUBLE_EQ(navigator.inq_shown_rect().centre.x, 110.0);
    EXPECT_DOUBLE_EQ(navigator.inq_shown_rect().centre.y, 75.0);

    // The navigator stays attached and keeps its state when ended.
    EXPECT_TRUE(navigator.end_mode(VString("NAVIGATOR")));
    // Unlike the attached ViewMode above, the navigator returns true without emitting modeEnding.
    EXPECT_EQ(ends, 0);
    EXPECT_DOUBLE_EQ(navigator.inq_shown_rect().centre.x, 110.0);

    // Clearing the canvas deletes the rectangle; the mode forgets it.
    drawing.delete_all_draws();
    // The canvas has already deleted the rectangle, so the mode must drop its pointer without
    // using it; the local rect is dangling from here on as well.
    navigator.remove_draws();
    EXPECT_EQ(navigator.inq_rect_draw(), nullptr);
    // With no rectangle left, a view change must still be handled without one.
    navigator.view_changed();
}
