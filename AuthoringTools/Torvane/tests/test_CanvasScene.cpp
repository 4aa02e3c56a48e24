// The program's canvases in a real Qt Quick scene: the six canvas items and the drop
// target declared in QML the way the main window declares them, a main object made by
// the test and connected to the scene, and the scene grabbed to pictures.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The three canvas places as the main window lays them out: each an image item with the
// overlay item above it, both filling a frame. The drop target is a plain item.
const char* const scene_qml = R"(
import QtQuick 2.15
import com.korvalin.torvane 1.0
Item {
    width: 720; height: 400
    Item {
        objectName: "drag_drop"
        anchors.fill: parent
    }
    Item {
        x: 0; y: 0; width: 280; height: 400
        TorvaneImageCanvas { objectName: "left_image_canvas"; anchors.fill: parent }
        TorvaneCanvas { objectName: "left_canvas"; anchors.fill: parent }
    }
    Item {
        x: 280; y: 0; width: 280; height: 400
        TorvaneImageCanvas { objectName: "right_image_canvas"; anchors.fill: parent }
        TorvaneCanvas { objectName: "right_canvas"; anchors.fill: parent }
    }
    Item {
        x: 560; y: 0; width: 160; height: 120
        TorvaneImageCanvas { objectName: "navigator_image_canvas"; anchors.fill: parent }
        TorvaneCanvas { objectName: "navigator_canvas"; anchors.fill: parent }
    }
}
)";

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

class CanvasSceneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test_application();
        // The test machines have no OpenGL; Qt Quick's software renderer paints the same
        // items (an image item's framebuffer-object target is then a plain image).
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qmlRegisterType<TorvaneCanvas>("com.korvalin.torvane", 1, 0, "TorvaneCanvas");
        qmlRegisterType<TorvaneImageCanvas>("com.korvalin.torvane", 1, 0, "TorvaneImageCanvas");
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        photo_path = folder.filePath(QStringLiteral("portrait.jpg")).toStdString();
        ASSERT_TRUE(cv::imwrite(photo_path, make_photograph(300, 400, 7), {cv::IMWRITE_JPEG_QUALITY, 95}));

        QQmlComponent component(&engine);
        component.setData(scene_qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.resize(static_cast<int>(root->width()), static_cast<int>(root->height()));
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        main->connect_qml(root.get());
    }

    void TearDown() override
    {
        main.reset();
        root.reset();
    }

    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // The scene as shown. The software renderer paints the window into its backing store;
    // where the platform cannot hand that store back through the window's own grab (the
    // offscreen platform), the screen's grab of the window reads it.
    QImage scene_picture()
    {
        QImage picture = window.grabWindow();
        if (picture.isNull())
            picture = window.screen()->grabWindow(window.winId()).toImage();
        return picture.convertToFormat(QImage::Format_RGB32);
    }

    // The scene cut to one item's rectangle (in device pixels).
    QImage grab(const char* name)
    {
        const QImage whole = scene_picture();
        const QQuickItem* it = item(name);
        const QRectF r = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
        const qreal d = window.effectiveDevicePixelRatio();
        return whole.copy(QRect(qRound(r.x() * d), qRound(r.y() * d), qRound(r.width() * d), qRound(r.height() * d)));
    }

    TestApplicationMember application;
    QTemporaryDir folder;
    std::string photo_path;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<TorvaneMain> main;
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
