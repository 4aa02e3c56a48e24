// The application canvases: the image item's picture conversion and painting, and the
// overlay item's input forwarding, mouse-move guard and touch gestures, observed through
// a recording controller attached to the overlay's drawing canvas.

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <gtest/gtest.h>

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeLine>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

using OrvixVisionLib::VPoint2D;

namespace {

// ---- picture conversion ------------------------------------------------------------

struct ConversionCase
{
    // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* name;
    int type;
    int stride_padding;  // extra bytes at the end of each row of the map
};

// Runs the one conversion test below for each pixel type and row padding listed in the
// instantiation.
class ImageCanvasConversion : public ::testing::TestWithParam<ConversionCase>
{
protected:
    // Qt needs a GUI application before a QPixmap is made. As a fixture member it exists before
    // the test body starts and outlives the item created there.
    TestApplicationMember app;
};

// The colour the picture must show at (x, y), read straight from the map's bytes: row
// H - 1 - y of the map, high bytes of 16-bit samples, one grey channel for grey maps.
QRgb expected_colour(const ZGeneralPixelMap& map, int x, int y)
{
    // Row 0 of the map is the bottom of the picture: with height 7, picture row 0 reads map row 6
    // and picture row 6 reads map row 0.
    const uint8_t* row = map.row(map.height - 1 - y);
    const int bytes_per_channel = ZGeneralPixelMap::inq_bytes_per_channel(map.type);
    const int channels = ZGeneralPixelMap::inq_channel_count(map.type);
    // Takes the last byte of a sample, which is the high one in little-endian order. For four
    // 16-bit channels, x = 2 and c = 1 give (2 * 4 + 1) * 2 + 1 = byte 19. For 8-bit samples the
    // added term is zero.
    auto sample = [&](int c) { return row[(x * channels + c) * bytes_per_channel + bytes_per_channel - 1]; };
    if (channels == 1)
        return qRgb(sample(0), sample(0), sample(0));
    // Samples lie in the order blue, green, red, alpha, while qRgba takes red first, hence the
    // indices 2, 1, 0, 3.
    return qRgba(sample(2), sample(1), sample(0), sample(3));
}

TEST_P(ImageCanvasConversion, PictureIsTheMapTurnedTopToBottomWithHighBytes)
{
    const ConversionCase c = GetParam();
    // An odd width leaves a pixel over after groups of four, and unequal width and height expose
    // swapped axes.
    const int width = 13;
    const int height = 7;
    const int row_bytes = width * ZGeneralPixelMap::inq_bytes_per_pixel(c.type);
    // The padded BGRA8 case has rows of 13 * 4 = 52 bytes and a stride of 64, so code that took
    // the rows as packed would read the wrong pixels from the second row on.
    const int stride = row_bytes + c.stride_padding;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The padding
    // is filled with random bytes too, which makes reading it as pixels visible.
    std::mt19937 random(1234);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    ZGeneralPixelMap map(width, height, c.type, stride, bytes.data(), false);
    // Opaque pixels, so that the pixmap's premultiplied storage keeps the colours exact;
    // one grey sample is full scale (white) and one zero.
    if (map.has_four_channels()) {
        // Alpha is the fourth channel, and all its bytes are set: with two bytes per channel,
        // pixel 2 gets bytes 22 and 23. Random alpha would lose colour precision when
        // premultiplied, and the exact comparison below would fail.
        const int bpc = map.inq_bytes_per_channel();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memset(map.row(y) + (4 * x + 3) * bpc, 0xff, static_cast<size_t>(bpc));
    } else {
        // The first sample of map row 0 lands at the bottom left of the picture and that of the
        // last map row at the top left, which is where the final checks look.
        std::memset(map.row(0), 0xff, static_cast<size_t>(map.inq_bytes_per_channel()));
        std::memset(map.row(height - 1), 0x00, static_cast<size_t>(map.inq_bytes_per_channel()));
    }

    TorvaneImageCanvas item;
    // The ratio only marks the pixmap as high density. It does not scale it, so the size checked
    // below is still 13 by 7 pixels.
    item.set_image(&map, 2.0);
    const QPixmap& pixmap = item.inq_pixmap();
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    // Brings whatever format the pixmap uses to plain ARGB, so that grey and colour pictures
    // compare with the same qRgb values.
    const QImage picture = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(width, height));
    // Mismatches are counted, so a broken conversion gives one failure with a total rather than up
    // to 91 separate ones.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            wrong += picture.pixel(x, y) != expected_colour(map, x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    if (!map.has_four_channels()) {
        EXPECT_EQ(picture.pixel(0, height - 1), qRgb(255, 255, 255));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0));
    }
}

// The padding differs by case: Alpha8 rows are 13 + 3 = 16 bytes and Alpha16 rows 26 + 2 = 28,
// while the cases with 0 have packed rows.
INSTANTIATE_TEST_SUITE_P(
    PixelTypes, ImageCanvasConversion,
    ::testing::Values(ConversionCase{"BGRA8", ZGeneralPixelMap::BGRA8, 0},
                      ConversionCase{"BGRA8Padded", ZGeneralPixelMap::BGRA8, 12},
                      ConversionCase{"BGRA16", ZGeneralPixelMap::BGRA16, 0},
                      ConversionCase{"Alpha8", ZGeneralPixelMap::Alpha8, 3},
                      ConversionCase{"Alpha16", ZGeneralPixelMap::Alpha16, 2}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(ImageCanvas, OnePixelNotOpaqueKeepsThePicturesAlpha)
{
    // A picture is shown without alpha only when every pixel is opaque: one pixel short
    // of it anywhere (a group of four pixels or the row's last pixels, first or last row)
    // keeps the alpha.
    TestApplicationMember app;
    const int width = 13, height = 7;
    struct Case
    {
        int x, y;
    };
    // The case with x = -1 changes no pixel and is the opaque control. The others cover, in a row
    // of 13, the first group of four, the second, the end of the third and the single pixel left
    // over, on the first, middle and last rows.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{5, 3}, Case{11, 6}, Case{12, 0}}) {
        // Fills every byte with 0x40, then the loop makes each fourth byte, the alpha, opaque.
        std::vector<uint8_t> bytes(std::size_t(4) * width * height, 0x40);
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 0xff;
        // For (5, 3) the alpha byte is at 4 * (3 * 13 + 5) + 3 = 179. The value 0xfe is one step
        // below opaque, so a test for nearly opaque pixels would not pass.
        if (c.x >= 0)
            bytes[std::size_t(4) * (c.y * width + c.x) + 3] = 0xfe;
        ZGeneralPixelMap map(width, height, ZGeneralPixelMap::BGRA8, 4 * width, bytes.data(), false);
        TorvaneImageCanvas item;
        item.set_image(&map, 1.0);
        EXPECT_EQ(item.inq_pixmap().hasAlphaChannel(), c.x >= 0) << c.x << "," << c.y;
    }
}

// Checks that a call with nothing to show leaves both the pixmap and its device pixel ratio as the
// last good call set them.
TEST(ImageCanvas, NullOrEmptyMapKeepsThePicture)
{
    test_application();
    TorvaneImageCanvas item;
    ZGeneralPixelMap map(4, 3, ZGeneralPixelMap::BGRA8);
    map.fill_pixel(0xff102030u);
    item.set_image(&map, 1.0);
    // The cache key identifies the pixmap's contents, so an equal key afterwards shows that the
    // pixmap was not rebuilt, even with the same colours.
    const qint64 key = item.inq_pixmap().cacheKey();
    // The ratio differs from the first call's 1.0, so applying it without a picture would show up
    // in the ratio check below.
    item.set_image(nullptr, 3.0);
    ZGeneralPixelMap empty;
    item.set_image(&empty, 3.0);
    EXPECT_EQ(item.inq_pixmap().cacheKey(), key);
    EXPECT_EQ(item.inq_pixmap().devicePixelRatio(), 1.0);
    EXPECT_EQ(item.inq_pixmap().toImage().pixel(1, 1), qRgb(0x10, 0x20, 0x30));
}

// ---- place rules -------------------------------------------------------------------

struct MainObject
{
    // Declared before main, so the application is constructed first and destroyed last.
    TestApplicationMember app;
    TorvaneMain main{new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false};
};

TEST(ImageCanvas, PlaceRuleFollowsTheCanvasVisibility)
{
    MainObject m;
    struct Case
    {
        const char* visibility;
        bool left_shown;
        bool right_shown;
    };
    const Case cases[] = {{"RIGHT_CANVAS_ONLY", false, true},
                          {"LEFT_CANVAS_ONLY", true, false},
                          {"BOTH_CANVASES", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visibility);
        m.main.inq_view_manager()->set_canvas_visibility(QString::fromLatin1(c.visibility));
        // The two flags tie an item to the left or the right canvas. An item tied to neither is
        // shown under all three visibilities.
        EXPECT_EQ(TorvaneImageCanvas::place_shown(&m.main, true, false), c.left_shown);
        EXPECT_EQ(TorvaneImageCanvas::place_shown(&m.main, false, true), c.right_shown);
        EXPECT_TRUE(TorvaneImageCanvas::place_shown(&m.main, false, false));
    }
}

TEST(ImageCanvas, PaintsThePixmapReplacingWhatIsBelowOnlyOnceItHasAMainObject)
{
    MainObject m;
    TorvaneImageCanvas item;
    ZGeneralPixelMap map(6, 4, ZGeneralPixelMap::BGRA8);
    // The alpha of 0x80 is what tells replacing from blending at the end of the test.
    map.fill_pixel(0x80402010u);  // half transparent: the source mode writes it as it is
    item.set_image(&map, 1.0);

    QImage target(6, 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(qRgb(200, 0, 0));
    {
        // The inner scope ends the painter before the target's pixels are read.
        QPainter painter(&target);
        item.paint(&painter);
    }
    EXPECT_EQ(target.pixel(2, 2), qRgb(200, 0, 0)) << "painted before set_main";

    item.set_main(&m.main);
    {
        QPainter painter(&target);
        item.paint(&painter);
        // The item paints in another composition mode and must put the painter's default back, or
        // whatever is drawn next with this painter would replace instead of blend.
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    }
    // Compared in the target's own premultiplied format, so no conversion rounding comes between
    // the two images.
    const QImage expected = item.inq_pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(max_channel_difference(target, expected), 0);
    // Blending over the opaque red would have left an alpha of 0xff. Finding 0x80 shows that the
    // pixels were replaced.
    EXPECT_EQ(qAlpha(target.pixel(0, 0)), 0x80);
}

// ---- input of the overlay item -------------------------------------------------------

// Counts what reaches the drawing canvas's controller.
class RecordingController : public VQCanvasController
{
public:
    void mouse_move_event(QMouseEvent* e) override
    {
        moves.push_back(e->localPos());
        // Only the latest move's buttons are kept, so a check on them speaks of the last move
        // alone.
        move_buttons = e->buttons();
        // Runs after the move is recorded, which lets a test send further input while the overlay
        // is still handling this one.
        if (on_move)
            on_move();
    }
    void mouse_press_event(QMouseEvent* e) override { presses.push_back(e->localPos()); }
    void mouse_release_event(QMouseEvent*) override { ++releases; }
    void mouse_double_click_event(QMouseEvent*) override { ++double_clicks; }
    void wheel_event(QWheelEvent*) override { ++wheels; }
    // The type is stored because an enter can come from a hover or from a touch, and the tests
    // tell the two apart by it. Leaves are kept the same way.
    void enter_event(QEvent* e) override { enters.push_back(e->type()); }
    void leave_event(QEvent* e) override { leaves.push_back(e->type()); }
    void key_press_event(QKeyEvent*) override { ++key_presses; }
    void key_release_event(QKeyEvent*) override { ++key_releases; }
    void drop_event(QDropEvent*) override { ++drops; }
    void touch_pan(const VPoint2D& delta) override { pans.push_back(delta); }
    void touch_zoom(const VPoint2D& centre, double factor) override { zooms.push_back({centre, factor}); }

    // Clears the records between two phases of a test. The last move's buttons and the on_move
    // hook stay as they are.
    void forget()
    {
        moves.clear();
        presses.clear();
        releases = double_clicks = wheels = key_presses = key_releases = drops = 0;
        enters.clear();
        leaves.clear();
        pans.clear();
        zooms.clear();
    }

    std::vector<QPointF> moves;
    Qt::MouseButtons move_buttons;
    std::vector<QPointF> presses;
    int releases = 0;
    int double_clicks = 0;
    int wheels = 0;
    std::vector<QEvent::Type> enters;
    std::vector<QEvent::Type> leaves;
    int key_presses = 0;
    int key_releases = 0;
    int drops = 0;
    std::vector<VPoint2D> pans;
    std::vector<std::pair<VPoint2D, double>> zooms;
    std::function<void()> on_move;
};

// The overlay item with its input handlers callable by the test.
class InputCanvas : public TorvaneCanvas
{
public:
    using TorvaneCanvas::dropEvent;
    using TorvaneCanvas::hoverEnterEvent;
    using TorvaneCanvas::hoverLeaveEvent;
    using TorvaneCanvas::hoverMoveEvent;
    using TorvaneCanvas::keyPressEvent;
    using TorvaneCanvas::keyReleaseEvent;
    using TorvaneCanvas::mouseDoubleClickEvent;
    using TorvaneCanvas::mouseMoveEvent;
    using TorvaneCanvas::mousePressEvent;
    using TorvaneCanvas::mouseReleaseEvent;
    using TorvaneCanvas::touchEvent;
    using TorvaneCanvas::wheelEvent;
};

class OverlayInput : public ::testing::Test
{
protected:
    // Wires the overlay to the main object and the image first, since that is what gives it a
    // drawing canvas. If there is none, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        overlay.init(&m.main, &image);
        ASSERT_NE(overlay.inq_canvas(), nullptr);
        // The recorder takes the application controller's place on the drawing canvas.
        overlay.inq_controller()->detach();
        recorder.attach(overlay.inq_canvas());
    }
    // Undoes SetUp in reverse. The recorder is the last member and so is destroyed before the
    // overlay, and it must be off the canvas by then.
    void TearDown() override
    {
        recorder.detach();
        overlay.inq_controller()->attach(overlay.inq_canvas());
    }

    // The timer is reached as a child object of the overlay, and the result is null when there is
    // none, so callers check it first.
    QTimeLine* leave_timer() { return overlay.findChild<QTimeLine*>(); }

    // A touch event whose points each have a start and a current position.
    void touch(QEvent::Type type, const std::vector<std::pair<QPointF, QPointF>>& points)
    {
        QList<QTouchEvent::TouchPoint> list;
        int id = 0;
        for (const auto& [start, now] : points) {
            // Ids follow the position in the list, so a finger keeps its id between events only if
            // the test lists the fingers in the same order each time.
            QTouchEvent::TouchPoint p(id++);
            p.setStartPos(start);
            p.setPos(now);
            p.setState(type == QEvent::TouchBegin ? Qt::TouchPointPressed
                       : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                  : Qt::TouchPointMoved);
            list.append(p);
        }
        QTouchEvent event(type, nullptr, Qt::ShiftModifier, Qt::TouchPointStates(), list);
        // Cleared beforehand so that the check after the call proves that the overlay itself
        // accepted the event.
        event.setAccepted(false);
        overlay.touchEvent(&event);
        EXPECT_TRUE(event.isAccepted());
    }

    MainObject m;
    TorvaneImageCanvas image;
    InputCanvas overlay;
    RecordingController recorder;
};

TEST_F(OverlayInput, EveryHandlerForwardsWithInputOnAndOnlyHoverEnterWithItOff)
{
    // Sends one event of each kind straight to the handlers, so the same sequence can be run with
    // input on and then off.
    auto send_all = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        overlay.mousePressEvent(&press);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        overlay.mouseMoveEvent(&move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        overlay.mouseReleaseEvent(&release);
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 6), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        overlay.mouseDoubleClickEvent(&twice);
        QWheelEvent wheel(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        overlay.wheelEvent(&wheel);
        QKeyEvent key_down(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
        overlay.keyPressEvent(&key_down);
        QKeyEvent key_up(QEvent::KeyRelease, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
        overlay.keyReleaseEvent(&key_up);
        QHoverEvent enter(QEvent::HoverEnter, QPointF(1, 1), QPointF(0, 0));
        overlay.hoverEnterEvent(&enter);
        // The fractional position shows whether the overlay rounds it when it turns the hover into
        // a mouse move.
        QHoverEvent hover(QEvent::HoverMove, QPointF(7.5, 8.25), QPointF(1, 1), Qt::ControlModifier);
        overlay.hoverMoveEvent(&hover);
        QHoverEvent leave(QEvent::HoverLeave, QPointF(0, 0), QPointF(7, 8));
        overlay.hoverLeaveEvent(&leave);
        QMimeData mime;
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        overlay.dropEvent(&drop);
    };

    send_all();
    EXPECT_EQ(recorder.presses, (std::vector<QPointF>{QPointF(3, 4)}));
    // The hover move arrives as a plain move at the hover position, with no buttons.
    EXPECT_EQ(recorder.moves, (std::vector<QPointF>{QPointF(5, 6), QPointF(7.5, 8.25)}));
    EXPECT_EQ(recorder.move_buttons, Qt::NoButton);
    EXPECT_EQ(recorder.releases, 1);
    EXPECT_EQ(recorder.double_clicks, 1);
    EXPECT_EQ(recorder.wheels, 1);
    EXPECT_EQ(recorder.key_presses, 1);
    EXPECT_EQ(recorder.key_releases, 1);
    EXPECT_EQ(recorder.enters, (std::vector<QEvent::Type>{QEvent::HoverEnter}));
    EXPECT_EQ(recorder.leaves, (std::vector<QEvent::Type>{QEvent::HoverLeave}));
    EXPECT_EQ(recorder.drops, 1);

    // Without this the second pass would be judged on the first pass's records as well.
    recorder.forget();
    overlay.set_receive_mouse_events(false);
    send_all();
    EXPECT_TRUE(recorder.presses.empty());
    EXPECT_TRUE(recorder.moves.empty());
    // The counters only grow from zero, so a zero sum means that each of them is zero.
    EXPECT_EQ(recorder.releases + recorder.double_clicks + recorder.wheels + recorder.key_presses +
                  recorder.key_releases + recorder.drops,
              0);
    EXPECT_EQ(recorder.enters, (std::vector<QEvent::Type>{QEvent::HoverEnter}));
    EXPECT_TRUE(recorder.leaves.empty());
}

TEST_F(OverlayInput, HoverGivesFocusAndLeavingTakesItEvenWithInputOff)
{
    // Focus follows the hover whatever this switch says. The enter still reaches the controller,
    // while the leave is held back although focus is given up.
    overlay.set_receive_mouse_events(false);
    QHoverEvent enter(QEvent::HoverEnter, QPointF(1, 1), QPointF(0, 0));
    overlay.hoverEnterEvent(&enter);
    EXPECT_TRUE(overlay.hasFocus());
    EXPECT_EQ(recorder.enters.size(), 1u);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(0, 0), QPointF(1, 1));
    overlay.hoverLeaveEvent(&leave);
    EXPECT_FALSE(overlay.hasFocus());
    EXPECT_TRUE(recorder.leaves.empty());
}

// A move sent from within the handling of another is dropped, and nothing that waits in
// the event queue runs in its place.
TEST_F(OverlayInput, NestedMoveIsDroppedWithoutRunningTheEventLoop)
{
    bool posted_ran = false;
    bool ran_during_nested_move = false;
    bool nested_sent = false;
    // Runs inside the outer move's handling. The nested_sent flag stops endless recursion should
    // the nested move get through after all.
    recorder.on_move = [&] {
        if (nested_sent)
            return;
        nested_sent = true;
        // Queued, so it can run only when posted events are delivered. If the nested call
        // processed events, posted_ran would already be true when it returns.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { posted_ran = true; }, Qt::QueuedConnection);
        QMouseEvent nested(QEvent::MouseMove, QPointF(9, 9), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        overlay.mouseMoveEvent(&nested);
        ran_during_nested_move = posted_ran;
    };
    QMouseEvent outer(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    overlay.mouseMoveEvent(&outer);
    EXPECT_EQ(recorder.moves, (std::vector<QPointF>{QPointF(1, 1)}));
    EXPECT_FALSE(ran_during_nested_move);
    // Delivers the waiting call, which proves that it was really queued and that the check above
    // was not passed by an event that never existed.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(posted_ran);

    // The guard is released: the next move is forwarded again.
    QMouseEvent next(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    overlay.mouseMoveEvent(&next);
    EXPECT_EQ(recorder.moves.size(), 2u);
}

TEST_F(OverlayInput, TwoFingersZoomByTheRatioToThePreviousRatioAndNeverPan)
{
    const QPointF a(100, 100);
    const QPointF b(200, 100);
    // A single finger landing is passed on as an enter followed through by a press, before the
    // second finger turns the gesture into a zoom.
    touch(QEvent::TouchBegin, {{a, a}});
    EXPECT_EQ(recorder.presses, (std::vector<QPointF>{a}));
    EXPECT_EQ(recorder.enters, (std::vector<QEvent::Type>{QEvent::TouchBegin}));
    // The first two-finger event zooms by nothing, even with the fingers already apart.
    touch(QEvent::TouchUpdate, {{a, a}, {b, QPointF(260, 100)}});
    EXPECT_TRUE(recorder.zooms.empty());
    // Start distance 100: ratios 1.6, then 2 (factor 2 / 1.6), 2 again (no zoom), then 1.5.
    touch(QEvent::TouchUpdate, {{a, a}, {b, QPointF(300, 100)}});
    // Both fingers move down by 40 and stay 200 apart. The ratio is still 2, so there is no zoom,
    // and the moved centre gives no pan.
    touch(QEvent::TouchUpdate, {{a, QPointF(100, 140)}, {b, QPointF(300, 140)}});
    // The distance is now 150, so the factor is 1.5 / 2 = 0.75 about the midpoint x = (100 + 250)
    // / 2 = 175.
    touch(QEvent::TouchUpdate, {{a, QPointF(100, 100)}, {b, QPointF(250, 100)}});
    ASSERT_EQ(recorder.zooms.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder.zooms[0].second, 2.0 / 1.6);
    EXPECT_DOUBLE_EQ(recorder.zooms[0].first.x, 200.0);
    EXPECT_DOUBLE_EQ(recorder.zooms[0].first.y, 100.0);
    EXPECT_DOUBLE_EQ(recorder.zooms[1].second, 0.75);
    EXPECT_DOUBLE_EQ(recorder.zooms[1].first.x, 175.0);
    EXPECT_TRUE(recorder.pans.empty());

    // Two fingers landing together begin a new gesture: no jump from the last ratio, and
    // fingers that started on one spot give nothing to zoom by.
    touch(QEvent::TouchBegin, {{a, a}, {b, QPointF(220, 100)}});
    // Both start positions are the same, so the start distance is zero and no ratio can be formed.
    // The count of zooms must stay at two.
    touch(QEvent::TouchUpdate, {{a, a}, {a, QPointF(130, 100)}});
    EXPECT_EQ(recorder.zooms.size(), 2u);
    EXPECT_TRUE(recorder.pans.empty());
}

TEST_F(OverlayInput, ThreeFingersPanTheCentroidBackwardsAndNeverZoom)
{
    // The centroid starts at (40, 25), the mean of the three points. Landing only sets this
    // reference, so it gives no pan.
    const QPointF p[3] = {QPointF(10, 10), QPointF(70, 10), QPointF(40, 55)};
    touch(QEvent::TouchBegin, {{p[0], p[0]}, {p[1], p[1]}, {p[2], p[2]}});
    EXPECT_TRUE(recorder.pans.empty());
    const QPointF d(30, -12);
    touch(QEvent::TouchUpdate, {{p[0], p[0] + d}, {p[1], p[1] + d}, {p[2], p[2] + d}});
    // The same positions again: the pan is measured from the previous event, not from the start,
    // so the centroid has moved by nothing.
    touch(QEvent::TouchUpdate, {{p[0], p[0] + d}, {p[1], p[1] + d}, {p[2], p[2] + d}});
    // Spread apart about the same centroid: no pan, and still no zoom.
    touch(QEvent::TouchUpdate, {{p[0], p[0] + d + QPointF(-5, 0)}, {p[1], p[1] + d + QPointF(5, 0)}, {p[2], p[2] + d}});
    // Only the first update counts. It takes the centroid from (40, 25) to (70, 13), and the pan
    // is the opposite of that step, (-30, 12).
    ASSERT_EQ(recorder.pans.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.pans[0].x, -30.0);
    EXPECT_DOUBLE_EQ(recorder.pans[0].y, 12.0);
    EXPECT_TRUE(recorder.zooms.empty());
    EXPECT_TRUE(recorder.presses.empty());
}

TEST_F(OverlayInput, OneFingerActsAsTheMouseAndLeavesAfterTheTimerUnlessTouchedAgain)
{
    const QPointF a(20, 30);
    const QPointF b(25, 33);
    touch(QEvent::TouchBegin, {{a, a}});
    touch(QEvent::TouchUpdate, {{a, b}});
    touch(QEvent::TouchEnd, {{a, b}});
    EXPECT_EQ(recorder.presses, (std::vector<QPointF>{a}));
    EXPECT_EQ(recorder.moves, (std::vector<QPointF>{b}));
    // The move made from a touch carries the left button as held, unlike a hover move, so the
    // controller sees it as a drag.
    EXPECT_EQ(recorder.move_buttons, Qt::LeftButton);
    EXPECT_EQ(recorder.releases, 1);

    QTimeLine* timer = leave_timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->duration(), 1000);
    EXPECT_EQ(timer->state(), QTimeLine::Running);
    // Lifting the finger releases the button at once but does not yet send the leave. That waits
    // for the timer.
    EXPECT_TRUE(recorder.leaves.empty());
    // The timer's end, fired here rather than waited for.
    QMetaObject::invokeMethod(timer, "finished", Qt::DirectConnection);
    // The direct call has run the connected handler by now. The leave carries the type of the
    // touch event that ended the gesture.
    EXPECT_EQ(recorder.leaves, (std::vector<QEvent::Type>{QEvent::TouchEnd}));

    // Touching again within the second stops the timer: no leave.
    touch(QEvent::TouchBegin, {{a, a}});
    touch(QEvent::TouchEnd, {{a, a}});
    touch(QEvent::TouchBegin, {{b, b}});
    // The new touch must stop the timer, otherwise the leave due from the earlier lift would
    // arrive while the finger is down again.
    EXPECT_EQ(timer->state(), QTimeLine::NotRunning);
    EXPECT_EQ(recorder.leaves.size(), 1u);
}

} // namespace
