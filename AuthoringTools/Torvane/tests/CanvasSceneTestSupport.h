#pragma once

#include "AuthoringTools/Torvane/tests/WindowRestTestSupport.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

// Where a canvas scene puts its three canvas places.
struct CanvasSceneLayout {
    QSize size{720, 400};
    QRect left{0, 0, 280, 400};
    QRect right{280, 0, 280, 400};
    QRect navigator{560, 0, 160, 120};
    // An item named "drag_drop" over the whole scene, as the main window has.
    bool drop_target = true;
};

// The three canvas places of the main window (left, right or main, navigator) as QML
// items in a window of their own, each an image canvas under its overlay canvas, named
// as the main window names them, with a main object connected to them as the start-up
// connects the real window. The main object keeps its data (the autosave file) under the
// fixture's temporary folder.
class CanvasSceneFixture : public ::testing::Test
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

    static QString scene_qml(const CanvasSceneLayout& layout)
    {
        const auto place = [](const QRect& r, const char* name) {
            return QStringLiteral("    Item {\n"
                                  "        x: %1; y: %2; width: %3; height: %4\n"
                                  "        TorvaneImageCanvas { objectName: \"%5_image_canvas\"; anchors.fill: parent }\n"
                                  "        TorvaneCanvas { objectName: \"%5_canvas\"; anchors.fill: parent }\n"
                                  "    }\n")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(QString::fromLatin1(name));
        };
        return QStringLiteral("import QtQuick 2.15\nimport com.korvalin.torvane 1.0\nItem {\n"
                              "    width: %1; height: %2\n")
                   .arg(layout.size.width())
                   .arg(layout.size.height()) +
               (layout.drop_target ? QStringLiteral("    Item { objectName: \"drag_drop\"; anchors.fill: parent }\n")
                                   : QString()) +
               place(layout.left, "left") + place(layout.right, "right") + place(layout.navigator, "navigator") +
               QStringLiteral("}\n");
    }

    // Shows the scene (active when asked, for tests that need keyboard focus) and connects
    // a new main object to it; call with ASSERT_NO_FATAL_FAILURE.
    void load_scene(const CanvasSceneLayout& layout = CanvasSceneLayout(), bool activate = false)
    {
        ASSERT_TRUE(folder.isValid());
        data_home_env.emplace("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
        QQmlComponent component(&engine);
        component.setData(scene_qml(layout).toUtf8(), QUrl(QStringLiteral("qrc:/scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.resize(static_cast<int>(root->width()), static_cast<int>(root->height()));
        root->setParentItem(window.contentItem());
        window.show();
        if (activate) {
            window.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        } else {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        main->connect_qml(root.get());
        // As the deferred start-up does once the items have their sizes.
        for (const char* name : {"left_canvas", "right_canvas"})
            qobject_cast<TorvaneCanvas*>(item(name))->sync_size_from_qml();
    }

    void TearDown() override
    {
        main.reset();
        root.reset();
        data_home_env.reset();
    }

    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // The scene as shown (grab_window_picture).
    QImage scene_picture() { return grab_window_picture(&window); }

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
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<TorvaneMain> main;
};
