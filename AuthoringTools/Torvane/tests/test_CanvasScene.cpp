// The program's canvases in a real Qt Quick scene: the six canvas items and the drop
// target declared in QML the way the main window declares them, a main object made by
// the test and connected to the scene, and the scene grabbed to pictures.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QCursor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QTouchDevice>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The three canvas places as the main window lays them out: each an image item with the
// overlay item above it, both filling a frame. The drop target is a plain item.
// A seeded synthetic photograph, 3:4 upright, with smooth ramps and hard-edged blocks so
// that a wrong scale, shift or flip of the shown picture is plain.
cv::Mat make_photograph(int width, int height, unsigned seed)
{
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + 160 * x / width),
                                                  static_cast<uchar>(60 + 150 * y / height), 90);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> place_x(0, width - width / 6);
    std::uniform_int_distribution<int> place_y(0, height - height / 6);
    std::uniform_int_distribution<int> shade(0, 255);
    for (int i = 0; i < 12; ++i) {
        const cv::Rect block(place_x(random), place_y(random), width / 6, height / 6);
        image(block).setTo(cv::Scalar(shade(random), shade(random), shade(random)));
    }
    return image;
}

// The file decoded by libjpeg itself, as an RGB picture.
QImage decode_jpeg(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return QImage();
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    QImage image(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return image;
}

const char* const overlay_names[] = {"right_canvas", "left_canvas", "navigator_canvas"};
const char* const image_names[] = {"right_image_canvas", "left_image_canvas", "navigator_image_canvas"};

class CanvasSceneTest : public CanvasSceneFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        photo_path = folder.filePath(QStringLiteral("portrait.jpg")).toStdString();
        ASSERT_TRUE(cv::imwrite(photo_path, make_photograph(300, 400, 7), {cv::IMWRITE_JPEG_QUALITY, 95}));

        ASSERT_NO_FATAL_FAILURE(load_scene());
    }

    std::string photo_path;
};

} // namespace

// The main object finds every item by the name the main window gives it, each of its
// own type, and the scene shows the three places where QML put them.
TEST_F(CanvasSceneTest, MainObjectFindsTheItemsByName)
{
    EXPECT_EQ(main->inq_root_object(), root.get());
    for (const char* name : overlay_names) {
        QObject* found = main->find_qml_child(OrvixVisionLib::VString(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_NE(qobject_cast<TorvaneCanvas*>(found), nullptr) << name;
    }
    for (const char* name : image_names) {
        QObject* found = main->find_qml_child(OrvixVisionLib::VString(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_NE(qobject_cast<TorvaneImageCanvas*>(found), nullptr) << name;
    }
    EXPECT_NE(main->find_qml_child(OrvixVisionLib::VString("drag_drop")), nullptr);
    EXPECT_EQ(main->find_qml_child(OrvixVisionLib::VString("no_such_item")), nullptr);

    const QImage right = grab("right_image_canvas");
    EXPECT_EQ(right.size(), QSize(280, 400) * window.effectiveDevicePixelRatio());
    const QImage navigator = grab("navigator_canvas");
    EXPECT_EQ(navigator.size(), QSize(160, 120) * window.effectiveDevicePixelRatio());
    save_test_picture(scene_picture(), "canvas_scene_whole");

    // The photograph the session is to open decodes to the size it was written at.
    const QImage photo = decode_jpeg(photo_path);
    EXPECT_EQ(photo.size(), QSize(300, 400));
    save_test_picture(photo, "canvas_scene_photo");
}

namespace {

// A display pixel map written the way modes hand them over: bottom row first, channels
// blue, green, red, alpha (8 bits), or one grey byte; from a top-down picture.
ZGeneralPixelMap to_display_map(const QImage& picture_in, bool grey)
{
    const QImage picture = picture_in.convertToFormat(QImage::Format_RGB32);
    ZGeneralPixelMap map(picture.width(), picture.height(), grey ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(picture.constScanLine(picture.height() - 1 - y));
        uint8_t* row = map.row(y);
        for (int x = 0; x < picture.width(); ++x) {
            if (grey) {
                row[x] = static_cast<uint8_t>(qRed(source[x]));
            } else {
                row[4 * x + 0] = static_cast<uint8_t>(qBlue(source[x]));
                row[4 * x + 1] = static_cast<uint8_t>(qGreen(source[x]));
                row[4 * x + 2] = static_cast<uint8_t>(qRed(source[x]));
                row[4 * x + 3] = 255;
            }
        }
    }
    return map;
}

// The decoded photograph fitted into a place of w x h pixels (the whole picture shown,
// centred) on the navigator's grey, through OpenCV's area resampling.
QImage fitted_photo(const QImage& photo, int w, int h)
{
    const double s = std::min(static_cast<double>(w) / photo.width(), static_cast<double>(h) / photo.height());
    const int pw = static_cast<int>(std::lround(photo.width() * s));
    const int ph = static_cast<int>(std::lround(photo.height() * s));
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    const cv::Mat source(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                         static_cast<size_t>(rgb.bytesPerLine()));
    cv::Mat place(h, w, CV_8UC3, cv::Scalar(61, 61, 61));
    cv::resize(source, place(cv::Rect((w - pw) / 2, (h - ph) / 2, pw, ph)), cv::Size(pw, ph), 0, 0, cv::INTER_AREA);
    return QImage(place.data, w, h, static_cast<int>(place.step), QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The image items show a display map upright, pixel for pixel at the item's size: the
// photograph fitted into the right place, and a grey ramp (255 white) on the left.
TEST_F(CanvasSceneTest, ImageItemsShowDisplayMapsUpright)
{
    const qreal d = window.effectiveDevicePixelRatio();
    auto* right = qobject_cast<TorvaneImageCanvas*>(item("right_image_canvas"));
    auto* left = qobject_cast<TorvaneImageCanvas*>(item("left_image_canvas"));
    // The left place is drawn only while the window shows both canvases.
    main->inq_view_manager()->set_canvas_visibility(QStringLiteral("BOTH_CANVASES"));

    const QImage photo_picture = fitted_photo(decode_jpeg(photo_path), qRound(280 * d), qRound(400 * d));
    const ZGeneralPixelMap photo_map = to_display_map(photo_picture, false);
    right->set_image(&photo_map, d);

    QImage ramp(qRound(280 * d), qRound(400 * d), QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x) {
            const int v = std::min(255, (x + y) * 255 / (ramp.width() + ramp.height() - 40));
            ramp.setPixel(x, y, qRgb(v, v, v));
        }
    const ZGeneralPixelMap ramp_map = to_display_map(ramp, true);
    left->set_image(&ramp_map, d);
    right->update();
    left->update();

    const QImage shown_right = grab("right_image_canvas");
    const QImage shown_left = grab("left_image_canvas");
    save_test_picture(scene_picture(), "canvas_scene_display_maps");
    EXPECT_EQ(max_channel_difference(shown_right, photo_picture), 0);
    EXPECT_EQ(max_channel_difference(shown_left, ramp), 0);
    EXPECT_EQ(shown_left.pixel(shown_left.width() - 1, shown_left.height() - 1), qRgb(255, 255, 255));
}

namespace {

// The 8-bit washing out of a muted canvas, written from its definition: grey =
// floor((25 b + 154 g + 77 r) * 200 / 65280), each colour channel trunc(0.2 c + 0.8 grey).
QRgb muted(QRgb c)
{
    const unsigned grey = (25u * qBlue(c) + 154u * qGreen(c) + 77u * qRed(c)) * 200u / 65280u;
    const auto mix = [grey](int v) { return static_cast<int>(std::trunc(0.2 * v + 0.8 * grey + 1e-9)); };
    return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

// The decoded photograph as a w x h place shows the image rectangle `view` (top-left at
// the place's origin, scaled uniformly), resampled by OpenCV's bilinear warp; pixels
// outside the photograph are left black.
QImage photo_in_view(const QImage& photo, const OrvixVisionLib::VRect& view, int w, int h)
{
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    const cv::Mat source(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                         static_cast<size_t>(rgb.bytesPerLine()));
    const double s = h / view.height;
    // Pixel centres: place pixel (u + 0.5) / s + left = image x + 0.5.
    const cv::Matx23d to_place(s, 0, (0.5 - view.inq_leftmost()) * s - 0.5, 0, s, (0.5 - view.inq_topmost()) * s - 0.5);
    cv::Mat place(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::warpAffine(source, place, to_place, place.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return QImage(place.data, w, h, static_cast<int>(place.step), QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
}


// How closely a grabbed place agrees with the oracle inside a rectangle. Resampling may
// differ from OpenCV's bilinear warp at the test picture's hard block edges (where the
// oracle changes by more than 24 levels within a pixel): those pixels are left out.
struct Agreement
{
    int compared = 0;
    int worst = 0;
    double mean = 0.0;
};

Agreement agreement(const QImage& shown, const QImage& expected, const QRect& inside)
{
    const cv::Mat oracle(expected.height(), expected.width(), CV_8UC4, const_cast<uchar*>(expected.constBits()),
                         static_cast<size_t>(expected.bytesPerLine()));
    cv::Mat gradient;
    cv::morphologyEx(oracle, gradient, cv::MORPH_GRADIENT, cv::Mat::ones(3, 3, CV_8U));
    Agreement a;
    long long total = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const cv::Vec4b g = gradient.at<cv::Vec4b>(y, x);
            if (std::max({g[0], g[1], g[2]}) > 24)
                continue;
            const QRgb p = shown.pixel(x, y), q = expected.pixel(x, y);
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            total += diff;
            a.worst = std::max(a.worst, diff);
            ++a.compared;
        }
    a.mean = a.compared > 0 ? static_cast<double>(total) / a.compared : 0.0;
    return a;
}
} // namespace

// The scene with the test's photograph opened by the session, as the user opens one: the
// face markup on the right canvas, the null mode on the left, the navigator's own mode.
// The right canvas (280 x 400) then shows the whole 300 x 400 photograph, its width
// filling the canvas: a visible rectangle of 300 x 428.57 about (150, 200), scale 14/15.
class CanvasSceneOpenTest : public CanvasSceneTest
{
protected:
    void SetUp() override
    {
        CanvasSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        // A main object that does not make its own modes is given the ones opening needs.
        if (main->inq_modes().empty())
            main->set_modes({new TorvaneModeNull(main.get(), TorvaneModeBase::right_role),
                             new TorvaneModeNull(main.get(), TorvaneModeBase::left_role),
                             new TorvaneModeNull(main.get(), TorvaneModeBase::navigator_role),
                             new TorvaneModeMarkupFace(main.get()), new TorvaneModeMarkupView(main.get()),
                             new TorvaneModeNavigator(main.get())});
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(QString::fromStdString(photo_path)).toString()));
        ASSERT_NE(main->inq_main_mode(), nullptr);
        ASSERT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_FACE"));
        ASSERT_NE(main->inq_navigator_mode(), nullptr);
        expect_views(whole);
    }

    VRect visible(const char* place) const
    {
        return qobject_cast<TorvaneCanvas*>(item(place))->inq_canvas()->inq_visible_image_rect();
    }
    // The right and left canvases show the rectangle, and the navigator outlines it.
    void expect_views(const VRect& expected, double tolerance = 1e-6)
    {
        const VRect navigator = main->inq_navigator_mode()->inq_visible_image_rect();
        const char* const places[] = {"right", "left", "navigator"};
        const VRect shown[] = {visible("right_canvas"), visible("left_canvas"), navigator};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(places[i]);
            const VRect& r = shown[i];
            EXPECT_NEAR(r.centre.x, expected.centre.x, tolerance);
            EXPECT_NEAR(r.centre.y, expected.centre.y, tolerance);
            EXPECT_NEAR(r.width, expected.width, tolerance);
            EXPECT_NEAR(r.height, expected.height, tolerance);
        }
    }
    // Window coordinates of a point of an item.
    QPoint at(const char* name, QPointF local) const { return item(name)->mapToScene(local).toPoint(); }
    bool wait_for_animation()
    {
        return QTest::qWaitFor([this] { return !main->inq_view_manager()->is_animating(); }, 10000);
    }
    void wheel(QPoint where, int delta)
    {
        QWheelEvent e(QPointF(where), QPointF(window.mapToGlobal(where)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &e);
    }

    const VRect whole = VRect(VPoint2D(150, 200), 300, 400 * 15.0 / 14.0, 0);
};

// The opened photograph is shown on the right canvas at the view's scale, washed out in
// the modes that mute it and as it is in the others.
TEST_F(CanvasSceneOpenTest, PhotographIsShownAtTheViewsScaleMutedWhereTheModeMutes)
{
    struct Case
    {
        const char* mode;
        bool muted;
    };
    const Case cases[] = {{"MARKUP_FACE", true}, {"MARKUP_VIEW", false}};
    const qreal d = window.effectiveDevicePixelRatio();
    const QImage photo = decode_jpeg(photo_path);
    const int w = qRound(280 * d), h = qRound(400 * d);
    const QImage expected_plain = photo_in_view(photo, whole, w, h);
    // The photograph covers rows 13.3 ... 386.7 of the place: compare inside, 2 pixels in.
    const QRect inside(2, static_cast<int>(std::ceil(400 / 30.0 * d)) + 2, w - 4, static_cast<int>(std::floor(400 * 28 / 30.0 * d)) - 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(main->set_mode(QString::fromLatin1(c.mode), true));
        EXPECT_EQ(main->inq_main_mode()->inq_mute_colours(), c.muted);
        main->inq_view_manager()->show_picture();
        main->inq_right_canvas()->refresh(QRect());
        const QImage shown = grab("right_image_canvas");
        save_test_picture(shown, c.muted ? "canvas_scene_opened_muted" : "canvas_scene_opened_plain");
        ASSERT_EQ(shown.size(), QSize(w, h));
        QImage expected = expected_plain.copy();
        if (c.muted)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected.setPixel(x, y, muted(expected.pixel(x, y)));
        const Agreement a = agreement(shown, expected, inside);
        EXPECT_GT(a.compared, inside.width() * inside.height() * 9 / 10);
        EXPECT_LE(a.worst, 8);
        EXPECT_LT(a.mean, 1.0);
        // Above and below the photograph the place shows no picture of it.
        EXPECT_EQ(qGray(shown.pixel(w / 2, 2)), qGray(shown.pixel(w / 2, h - 3)));
    }
}

// The picture under an overlay is painted again only when it changed: input over the
// overlay repaints the overlay and leaves the picture as it was painted, on screen as it
// was; a new picture, and the place shown again after being hidden, repaint it.
TEST_F(CanvasSceneOpenTest, OverlayRefreshRepaintsThePictureOnlyWhenItChanged)
{
    ASSERT_TRUE(wait_for_animation());
    auto* image = qobject_cast<TorvaneImageCanvas*>(item("right_image_canvas"));
    TorvaneCanvas* overlay = main->inq_right_canvas();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(overlay, nullptr);
    QSignalSpy frames(&window, &QQuickWindow::afterRendering);
    const auto refresh_and_draw = [&] {
        frames.clear();
        overlay->refresh(QRect());
        return QTest::qWaitFor([&] { return frames.count() > 0; }, 10000);
    };
    ASSERT_TRUE(refresh_and_draw());
    const QImage before = grab("right_image_canvas");
    const int paints = image->inq_paints();
    ASSERT_GT(paints, 0);
    for (int input = 0; input < 3; ++input)
        ASSERT_TRUE(refresh_and_draw());
    EXPECT_EQ(image->inq_paints(), paints) << "the unchanged picture was painted again";
    EXPECT_EQ(max_channel_difference(grab("right_image_canvas"), before), 0);

    // A new picture of the same view.
    main->inq_main_mode()->update_display_image();
    ASSERT_TRUE(refresh_and_draw());
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->inq_paints() > paints; }, 10000));
    // Hidden and shown again.
    main->inq_view_manager()->set_canvas_visibility(QStringLiteral("LEFT_CANVAS_ONLY"));
    ASSERT_TRUE(refresh_and_draw());
    const int hidden = image->inq_paints();
    main->inq_view_manager()->set_canvas_visibility(QStringLiteral("BOTH_CANVASES"));
    ASSERT_TRUE(refresh_and_draw());
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->inq_paints() > hidden; }, 10000));
    EXPECT_EQ(max_channel_difference(grab("right_image_canvas"), before), 0);
}

// The navigator shows the whole photograph, unmuted, fitted into its place on the
// navigator's grey, whatever the main canvases show.
TEST_F(CanvasSceneOpenTest, NavigatorShowsTheWholePhotograph)
{
    const qreal d = window.effectiveDevicePixelRatio();
    const VRect view = visible("navigator_canvas");
    ASSERT_GE(view.width, 300.0 - 1e-6);
    ASSERT_GE(view.height, 400.0 - 1e-6);
    const int w = qRound(160 * d), h = qRound(120 * d);
    const QImage shown = grab("navigator_image_canvas");
    save_test_picture(shown, "canvas_scene_navigator");
    ASSERT_EQ(shown.size(), QSize(w, h));
    const QImage expected = photo_in_view(decode_jpeg(photo_path), view, w, h);
    // The photograph's area in the place, 2 pixels in.
    const double scale = h / view.height;
    const double left = -view.inq_leftmost() * scale, top = -view.inq_topmost() * scale;
    const QRect inside(QPoint(static_cast<int>(std::ceil(left)) + 2, static_cast<int>(std::ceil(top)) + 2),
                       QPoint(static_cast<int>(std::floor(left + 300 * scale)) - 3,
                              static_cast<int>(std::floor(top + 400 * scale)) - 3));
    const Agreement a = agreement(shown, expected, inside);
    EXPECT_GT(a.compared, inside.width() * inside.height() / 2);
    EXPECT_LE(a.worst, 8);
    EXPECT_LT(a.mean, 1.0);
    // Beside the photograph the navigator's own grey.
    EXPECT_EQ(shown.pixel(1, h / 2), qRgb(61, 61, 61));
}

// A wheel notch forward over the right canvas zooms every canvas in by 0.98 about the
// view's centre, three notches back out by 1.06; the zoom slider follows.
TEST_F(CanvasSceneOpenTest, WheelZoomsEveryCanvas)
{
    QSignalSpy slider(main->inq_view_manager(), &TorvaneCanvasViewManager::setZoomSlider);
    const QPoint centre = at("right_canvas", QPointF(140, 200));
    wheel(centre, 120);
    const VRect in(whole.centre, whole.width * 0.98, whole.height * 0.98, 0);
    expect_views(in);
    wheel(centre, -360);
    expect_views(VRect(whole.centre, in.width * 1.06, in.height * 1.06, 0));
    ASSERT_FALSE(slider.isEmpty());
    EXPECT_NEAR(slider.last()[0].toDouble(), 100 * std::log(32 * in.height * 1.06 / 400) / std::log(256.0), 1e-9);
    save_test_picture(scene_picture(), "canvas_scene_wheel");
}

// Ctrl-drag on the right canvas moves the picture with the pointer on every canvas.
TEST_F(CanvasSceneOpenTest, CtrlDragPansEveryCanvas)
{
    main->inq_view_manager()->zoom_by(0.5);
    const VRect start = visible("right_canvas");
    const double scale = 400 / start.height;
    const QPoint from = at("right_canvas", QPointF(140, 200));
    const QPoint to = from + QPoint(28, -14);
    QTest::mouseMove(&window, from);
    QTest::mousePress(&window, Qt::LeftButton, Qt::ControlModifier, from);
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::ClosedHandCursor);
    QTest::mouseMove(&window, from + QPoint(10, 0));
    QTest::mouseMove(&window, to);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::ControlModifier, to);
    expect_views(VRect(VPoint2D(start.centre.x - 28 / scale, start.centre.y + 14 / scale), start.width, start.height, 0));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), 0);
    save_test_picture(scene_picture(), "canvas_scene_ctrl_drag");
}

// Dragging the navigator's outline moves the right and left canvases with it, to where it
// is let go: the outline takes each move before the navigator mode reads it (it keeps
// where the first move holds it, one pixel right of its centre).
TEST_F(CanvasSceneOpenTest, NavigatorDragMovesTheMainCanvases)
{
    main->inq_view_manager()->zoom_by(0.5);
    const VRect start = visible("right_canvas");
    // The navigator (160 x 120) shows the photograph's whole height: scale 0.3 about
    // (150, 200), so the outline's centre is at the navigator's centre.
    const QPoint centre = at("navigator_canvas", QPointF(80, 60));
    QTest::mouseMove(&window, centre);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(&window, centre + QPoint(1, 0));
    QTest::mouseMove(&window, centre + QPoint(10, 6));
    QTest::mouseMove(&window, centre + QPoint(20, 12));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(20, 12));
    const VRect moved(VPoint2D(start.centre.x + 19 / 0.3, start.centre.y + 12 / 0.3), start.width, start.height, 0);
    for (const VRect& r : {visible("right_canvas"), visible("left_canvas")}) {
        EXPECT_NEAR(r.centre.x, moved.centre.x, 1e-6);
        EXPECT_NEAR(r.centre.y, moved.centre.y, 1e-6);
        EXPECT_NEAR(r.height, moved.height, 1e-6);
    }
    save_test_picture(scene_picture(), "canvas_scene_navigator_drag");
}

// Two fingers spreading to twice their distance halve the view about the image point
// under their midpoint, on every canvas.
TEST_F(CanvasSceneOpenTest, PinchHalvesTheViewAboutTheFingers)
{
    QTouchDevice* device = QTest::createTouchDevice();
    const QPointF mid_local(100, 150);
    const VRect start = visible("right_canvas");
    const double scale = 400 / start.height;
    const VPoint2D fixed(start.inq_leftmost() + mid_local.x() / scale, start.inq_topmost() + mid_local.y() / scale);
    const QPoint a = at("right_canvas", mid_local - QPointF(20, 0));
    const QPoint b = at("right_canvas", mid_local + QPointF(20, 0));
    QWindow* const w = &window;
    QTest::touchEvent(w, device).press(0, a, w).press(1, b, w);
    QTest::touchEvent(w, device).move(0, a - QPoint(20, 0), w).move(1, b + QPoint(20, 0), w);
    QTest::touchEvent(w, device).release(0, a - QPoint(20, 0), w).release(1, b + QPoint(20, 0), w);
    const VRect zoomed = visible("right_canvas");
    const VRect expected(VPoint2D(fixed.x + (start.centre.x - fixed.x) / 2, fixed.y + (start.centre.y - fixed.y) / 2),
                         start.width / 2, start.height / 2, 0);
    expect_views(expected);
    EXPECT_NEAR(zoomed.inq_leftmost() + mid_local.x() / (2 * scale), fixed.x, 1e-6);
    save_test_picture(scene_picture(), "canvas_scene_pinch");
}

// The navigator's slider at 62.5 shows the photograph's whole height on every canvas.
TEST_F(CanvasSceneOpenTest, SliderAt62_5ShowsThePictureHeight)
{
    QSignalSpy slider(main->inq_view_manager(), &TorvaneCanvasViewManager::setZoomSlider);
    main->inq_view_manager()->zoom_by(0.3);
    main->inq_view_manager()->zoom_canvases(62.5);
    const VRect r = visible("right_canvas");
    EXPECT_NEAR(r.height, 400, 1e-6);
    expect_views(r);
    ASSERT_FALSE(slider.isEmpty());
    EXPECT_NEAR(slider.last()[0].toDouble(), 62.5, 1e-9);
}

// The zoom keys over the right canvas, per mode: '+' and '-' zoom by 1.1 about the centre,
// '1' animates to the whole picture, '2' and '3' to the body and the face (the whole
// picture when nobody is marked up) except in the face markup, which leaves them alone.
TEST_F(CanvasSceneOpenTest, ZoomKeysPerMode)
{
    QTest::mouseMove(&window, at("right_canvas", QPointF(140, 200)));
    ASSERT_TRUE(item("right_canvas")->hasActiveFocus());
    struct Case
    {
        const char* mode;
        char key;
        double factor;  // on the view after one '+'; 0: back to the whole picture
    };
    const Case cases[] = {
        {"MARKUP_FACE", '-', 1.1},  {"MARKUP_FACE", '1', 0}, {"MARKUP_FACE", '2', 1},
        {"MARKUP_FACE", '3', 1},    {"MARKUP_VIEW", '2', 0}, {"MARKUP_VIEW", '3', 0},
        {"MARKUP_VIEW", '=', 1 / 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.key);
        if (main->inq_main_mode()->inq_name() != QLatin1String(c.mode)) {
            ASSERT_TRUE(main->set_mode(QString::fromLatin1(c.mode), true));
            // The finished markup opens on the whole body, animated: a view set while that
            // runs would be taken over by its next steps.
            ASSERT_TRUE(wait_for_animation());
        }
        main->inq_view_manager()->show_picture();
        QTest::keyClick(&window, '+');
        const VRect in(whole.centre, whole.width / 1.1, whole.height / 1.1, 0);
        expect_views(in);
        QTest::keyClick(&window, c.key);
        ASSERT_TRUE(wait_for_animation());
        if (c.factor == 0)
            expect_views(whole);
        else
            expect_views(VRect(in.centre, in.width * c.factor, in.height * c.factor, 0));
    }
}
