#pragma once

// Loading the main window's QML the way start-up loads it: from the program's resources,
// with the context objects of a real main object.

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneStoredSettings.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "AuthoringTools/Torvane/tests/WindowRestTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QQmlContext>
#include <QStandardPaths>
#include <QString>
#include <QTransform>
#include <QUrl>
#include <QtQml>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <utility>

// The context objects by the names the QML uses, as start-up publishes them.
inline void set_context_objects(QQmlContext* context, TorvaneMain* main)
{
    auto folder_url = [](const QString& path) {
        QString url = QUrl::fromLocalFile(path).toString();
        return url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/');
    };
    auto mode = [main](const char* name) -> QObject* { return main->inq_mode_by_name(QLatin1String(name)); };
    context->setContextProperty(QStringLiteral("APPLICATION_DIRECTORY"),
                                folder_url(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    context->setContextProperty(QStringLiteral("MOVIE_EXTENSION"), QStringLiteral(".wmv"));
    context->setContextProperty(QStringLiteral("WORKING_DIRECTORY"), folder_url(QCoreApplication::applicationDirPath()));
    context->setContextProperty(QStringLiteral("DOCUMENTS_DIRECTORY"),
                                folder_url(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    context->setContextProperty(QStringLiteral("Z_TARGET_OSX"), QStringLiteral("false"));
    context->setContextProperty(QStringLiteral("qz_main"), main);
    context->setContextProperty(QStringLiteral("session"), main->inq_session());
    context->setContextProperty(QStringLiteral("modal"), main->inq_modal());
    context->setContextProperty(QStringLiteral("qz_signals"), main->inq_signals());
    context->setContextProperty(QStringLiteral("qz_settings"), main->inq_settings());
    context->setContextProperty(QStringLiteral("view_manager"), main->inq_view_manager());
    context->setContextProperty(QStringLiteral("progress"), main->inq_session()->inq_progress());
    context->setContextProperty(QStringLiteral("analytics"), static_cast<QObject*>(main->inq_analytics()));
    const char* const modes[][2] = {{"markup_face_mode", "MARKUP_FACE"},
                                    {"markup_skeleton_mode", "MARKUP_SKELETON"},
                                    {"markup_adjust_curve_mode", "MARKUP_ADJUST_CURVE"},
                                    {"shape_mode", "EDIT_SHAPE"},
                                    {"constraints_mode", "EDIT_CONSTRAINTS"},
                                    {"tools_mode", "EDIT_TOOLS"},
                                    {"face_mode", "EDIT_FACE"},
                                    {"skin_mode", "EDIT_SKIN"},
                                    {"picture_mode", "EDIT_PICTURE"},
                                    {"occlusion_mode", "MARKUP_OCCLUSIONS_SINGLE"},
                                    {"view_maybe_adjust_mode", "MARKUP_VIEW_MAYBE_ADJUST"},
                                    {"adjust_curve_mode", "MARKUP_ADJUST_CURVE"},
                                    {"skeleton_mode", "MARKUP_SKELETON"}};
    for (const auto& m : modes)
        context->setContextProperty(QLatin1String(m[0]), mode(m[1]));
    auto* constraints = qobject_cast<TorvaneModeEditConstraints*>(mode("EDIT_CONSTRAINTS"));
    context->setContextProperty(QStringLiteral("constrained_warping_interface"),
                                constraints != nullptr ? constraints->inq_constrained_warping_interface() : nullptr);
    for (const char* name : {"qz_system_info", "skin_markup_mode", "language_manager"})
        context->setContextProperty(QLatin1String(name), static_cast<QObject*>(nullptr));
    context->setContextProperty(QStringLiteral("tutorial_manager"), main->inq_tutorial_manager());
    context->setContextProperty(QStringLiteral("video_download_manager"), main->inq_video_download_manager());
    context->setContextProperty(
        QStringLiteral("section_registry"),
        new TorvaneSectionModel([main](const QString& name) -> QObject* { return main->inq_mode_by_name(name); }, main));
}

// The tutorial objects, which reach QML only as values from the tutorial manager.
template <typename T>
void register_uncreatable_tutorial_type(const char* name)
{
    qmlRegisterUncreatableType<T>("com.korvalin.torvane", 1, 0, name,
                                  QString::fromLatin1(name) + QStringLiteral(" cannot be created"));
}
inline void register_tutorial_qml_types()
{
    register_uncreatable_tutorial_type<TorvaneTutorialGroup>("TorvaneTutorialGroup");
    register_uncreatable_tutorial_type<TorvaneTutorial>("TorvaneTutorial");
    register_uncreatable_tutorial_type<TorvaneTutorialSteps>("TorvaneTutorialSteps");
    register_uncreatable_tutorial_type<TorvaneTutorialStep>("TorvaneTutorialStep");
    register_uncreatable_tutorial_type<TorvaneTutorialAction>("TorvaneTutorialAction");
    register_uncreatable_tutorial_type<TorvaneTutorialActionCondition>("TorvaneTutorialActionCondition");
    register_uncreatable_tutorial_type<TorvaneTutorialProgress>("TorvaneTutorialProgress");
}

// The application object, the software scene graph, the resources and the QML types the
// main window uses; once per test program is enough, more is harmless.
inline void prepare_main_window_types()
{
    test_application();
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    register_torvane_resources();
    qmlRegisterType<TorvaneCanvas>("com.korvalin.torvane", 1, 0, "TorvaneCanvas");
    qmlRegisterType<TorvaneImageCanvas>("com.korvalin.torvane", 1, 0, "TorvaneImageCanvas");
    qmlRegisterType<TorvaneFileDragDrop>("com.korvalin.torvane", 1, 0, "TorvaneFileDragDrop");
    qmlRegisterType<ZQmlFileDialog>("com.korvalin.torvane", 1, 0, "ZQmlFileDialog");
    qmlRegisterType<TorvaneStoredSettings>("com.korvalin.torvane", 1, 0, "TorvaneStoredSettings");
    qmlRegisterUncreatableType<LanguageSpec>("com.korvalin.torvane", 1, 0, "LanguageSpec",
                                             QStringLiteral("LanguageSpecs cannot be created"));
    ConstrainedWarpingInterface::register_qml_types("com.korvalin.torvane");
    register_tutorial_qml_types();
}

// Loads main.qml into the engine with the main object's context objects (and a language
// manager when given); the QML warnings and errors go into `warnings`. Null when the
// window did not load.
inline QQuickWindow* load_main_window(QQmlApplicationEngine& engine, TorvaneMain* main, QStringList& warnings,
                                      QObject* language_manager = nullptr)
{
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            warnings.append(e.toString());
    });
    set_context_objects(engine.rootContext(), main);
    if (language_manager != nullptr)
        engine.rootContext()->setContextProperty(QStringLiteral("language_manager"), language_manager);
    engine.load(QUrl(QStringLiteral("qrc:/Qml/Main/main.qml")));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr)
        return nullptr;
    // As start-up does: the program connects to the items and takes the canvases' sizes.
    window->resize(1280, 800);
    main->connect_qml(window);
    for (TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas()})
        if (canvas != nullptr)
            canvas->sync_size_from_qml();
    return window;
}

// The item of that object name at or below `root` (the window's content item when null),
// searched through the item tree, where the items of repeaters and loaders are; null when
// there is none.
inline QQuickItem* find_window_item(QQuickWindow* window, const QString& name, QQuickItem* root = nullptr)
{
    if (root == nullptr)
        root = window->contentItem();
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_window_item(window, name, child))
            return found;
    return nullptr;
}

// Until the gender panel, which slides in from below the picture, lies whole in the window:
// its buttons are where a click finds them only then. False when that does not come within
// `ms` milliseconds or the panel is not there.
inline bool wait_for_gender_panel_in_place(QQuickWindow* window, int ms = 60000)
{
    const QQuickItem* gender = find_window_item(window, QStringLiteral("MaleFemaleDialog"));
    return gender != nullptr && QTest::qWaitFor(
                                    [gender] {
                                        return gender->isVisible() &&
                                               gender->y() + gender->height() <= gender->parentItem()->height() + 0.5;
                                    },
                                    ms);
}

// Until the window has drawn a frame after this call: the layouts an item's change leaves
// pending (a column's positions, a height bound to them, what is anchored to that) are
// made before a frame is drawn, so an item's place read afterwards is where it shows and
// where a click reaches it. False when no frame comes within ten seconds.
inline bool wait_for_laid_out(QQuickWindow* window)
{
    auto drawn = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, [drawn] { *drawn = true; });
    window->update();
    const bool laid_out = QTest::qWaitFor([&] { return drawn->load(); }, 10000);
    QObject::disconnect(counting);
    return laid_out;
}

// A click at a point of the item given as fractions of its width and height (its middle
// by default), read once the window is laid out, with the pointer moved there first.
inline void click_window_item(QQuickWindow* window, QQuickItem* item, double across = 0.5, double down = 0.5)
{
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(wait_for_laid_out(window));
    const QPoint at = item->mapToScene(QPointF(item->width() * across, item->height() * down)).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// A slider's handle pressed in the slider's middle (where it sits at value 0) and dragged by
// the fraction of the slider's width, in four moves, as a hand drags it.
inline void drag_slider_from_middle(QQuickWindow* window, const QQuickItem* slider, double fraction)
{
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    const QPointF to = middle + QPointF(fraction * slider->width(), 0);
    QTest::mouseMove(window, middle.toPoint());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, (middle + (to - middle) * step / 4).toPoint());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
}

// Until the control column's sections have stopped opening and closing, the pause after
// that is over and the column has scrolled to the open section's header; false when that
// does not come within ten seconds or the column is not there.
inline bool wait_for_control_column_at_rest(QQuickWindow* window)
{
    const QQuickItem* column = find_window_item(window, QStringLiteral("sections_view"));
    const QObject* settling = column ? column->findChild<QObject*>(QStringLiteral("open_section_settled")) : nullptr;
    const QObject* scrolling = column ? column->findChild<QObject*>(QStringLiteral("scroll_to_section")) : nullptr;
    if (settling == nullptr || scrolling == nullptr)
        return false;
    return QTest::qWaitFor(
        [&] {
            return !settling->property("running").toBool() && !scrolling->property("running").toBool() &&
                   !column->property("bringing_open_section").toBool();
        },
        10000);
}

// The control column, once at rest, scrolled as a user scrolls it until the item (a
// section or a control in one) shows at its top, or as near as the column goes; false
// when the column is not there or does not come to rest.
inline bool scroll_control_column_to(QQuickWindow* window, const QQuickItem* item)
{
    QQuickItem* column = find_window_item(window, QStringLiteral("sections_view"));
    if (column == nullptr || item == nullptr || !wait_for_control_column_at_rest(window))
        return false;
    QQuickItem* content = column->property("contentItem").value<QQuickItem*>();
    if (content == nullptr)
        return false;
    const double top = item->mapToItem(content, QPointF(0, 0)).y();
    const double last = std::max(0.0, column->property("contentHeight").toDouble() - column->height());
    column->setProperty("contentY", std::clamp(top, 0.0, last));
    return wait_for_control_column_at_rest(window);
}

// Loads the main window, tells it the start-up is over and shows it; null (with the
// warnings) when it does not load or never shows.
inline QQuickWindow* open_main_window(QQmlApplicationEngine& engine, TorvaneMain* main, QStringList& warnings)
{
    QQuickWindow* window = load_main_window(engine, main, warnings);
    if (window == nullptr)
        return nullptr;
    emit main->inq_signals()->initialisationCompleted();
    window->show();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

// The right canvas as the window shows it.
inline QImage right_canvas_picture(QQuickWindow* window)
{
    const QQuickItem* canvas = find_window_item(window, QStringLiteral("right_canvas"));
    const QRectF r = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
    return grab_window_picture(window).copy(r.toAlignedRect());
}

// The window opens, saves and exports on threads of their own: waits until the work it
// began has ended and its outcome is in (the document installed, the notice given).
inline bool wait_for_window_work(TorvaneSession* session, int timeout_ms = 60000)
{
    return QTest::qWaitFor(
        [session] { return !session->inq_opening() && !session->inq_saving() && !session->inq_save_looking() &&
                                 !session->inq_dialog_looking() && !session->inq_exporting(); },
        timeout_ms);
}

// Waits until the right canvas is laid out and the window is at rest (the shared wait:
// nothing left to redraw, no view moving, two grabs agree); a test whose window never
// settles fails here.
inline void wait_for_settled_right_canvas(QQuickWindow* window, const TorvaneMain& main)
{
    const QQuickItem* right = find_window_item(window, QStringLiteral("right_canvas"));
    ASSERT_NE(right, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return right->width() > 0; }, 30000));
    ASSERT_TRUE(wait_for_window_at_rest(window, &main));
}

// The right canvas's pixels that show an image rectangle (within the canvas).
inline QRect right_canvas_rect_of(QQuickWindow* window, const TorvaneMain& main, const QRectF& image)
{
    const QQuickItem* canvas = find_window_item(window, QStringLiteral("right_canvas"));
    const QTransform t = main.inq_right_canvas()->inq_canvas()->inq_transform();
    return t.mapRect(image).toAlignedRect().intersected(QRect(0, 0, int(canvas->width()), int(canvas->height())));
}

// The image x of the ends of the run of pixels of about that colour (no channel more than
// `tolerance` off) that a right canvas picture shows along its row through the image
// point; (x, x) when the point itself does not show the colour.
inline std::pair<double, double> right_canvas_colour_run(const QImage& picture, const TorvaneMain& main,
                                                         const QPointF& image_point, const QColor& colour,
                                                         int tolerance = 40)
{
    const QTransform t = main.inq_right_canvas()->inq_canvas()->inq_transform();
    const QPointF c = t.map(image_point);
    const int y = int(std::lround(c.y()));
    const auto like = [&](int x) {
        if (x < 0 || x >= picture.width() || y < 0 || y >= picture.height())
            return false;
        const QRgb p = picture.pixel(x, y);
        return std::max({std::abs(qRed(p) - colour.red()), std::abs(qGreen(p) - colour.green()),
                         std::abs(qBlue(p) - colour.blue())}) <= tolerance;
    };
    int left = int(std::lround(c.x()));
    if (!like(left))
        return {image_point.x(), image_point.x()};
    int right = left;
    while (like(left - 1))
        --left;
    while (like(right + 1))
        ++right;
    const QTransform back = t.inverted();
    return {back.map(QPointF(left, c.y())).x(), back.map(QPointF(right + 1, c.y())).x()};
}

// The fraction of the rectangle's pixels whose colour differs visibly (by more than 8
// levels in a channel) between two pictures; 0 for an empty rectangle.
inline double changed_fraction(const QImage& a, const QImage& b, const QRect& r)
{
    if (r.isEmpty())
        return 0.0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 8;
        }
    return double(n) / (double(r.width()) * r.height());
}
