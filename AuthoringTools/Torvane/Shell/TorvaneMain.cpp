#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QFileInfo>
#include <QUndoStack>

TorvaneMain::TorvaneMain(TorvaneSettings* settings_in, TorvaneAnalytics* analytics_in,
                         const OrvixVisionLib::VString& command_line_file_in, bool plugin_mode_in,
                         bool plugin_project_in)
    : settings(settings_in), main_window_position(0.0, 0.0), plugin_mode(plugin_mode_in),
      plugin_project(plugin_project_in), analytics(analytics_in)
{
    set_command_line_file(command_line_file_in);
    session = new TorvaneSession(this);
    view_manager = new TorvaneCanvasViewManager(this);
    signal_hub = new TorvaneSignals(this);
    cursor_stack = new TorvaneCursorStack(Qt::ArrowCursor);
    modal = new TorvaneModalDlg();
    undo_stack = new QUndoStack();
    undo_stack->setUndoLimit(10);
    curve_warp = new BodySculpting::CurveSetDragWarp(1.0);
}

TorvaneMain::~TorvaneMain()
{
    undo_stack->clear();
    delete undo_stack;
    delete session;
    delete view_manager;
    delete signal_hub;
    delete modal;
    delete cursor_stack;
    delete curve_warp;
    delete image_manipulator;
    delete settings;
}

void TorvaneMain::update_undo_redo_menu() {}

void TorvaneMain::setMainWindowPosition(int x, int y)
{
    main_window_position = OrvixVisionLib::VPoint2D(x, y);
}

void TorvaneMain::gotoCPPMarkupStage(int) {}
void TorvaneMain::gotoRightMode(QString) {}
void TorvaneMain::returnToEdit(QString) {}
void TorvaneMain::drawEditModeWarpedImage(bool) {}

void TorvaneMain::undo()
{
    undo_stack->undo();
}

void TorvaneMain::redo()
{
    undo_stack->redo();
}

void TorvaneMain::startOrStopAnimation() {}
void TorvaneMain::exportAnimation() {}
void TorvaneMain::passKeyStrokeFromQML(int, bool) {}
void TorvaneMain::savePluginImage() {}
void TorvaneMain::launchHelp(QString) {}
void TorvaneMain::nextButtonPressed() {}
void TorvaneMain::prevButtonPressed() {}
void TorvaneMain::gotoSkeletonMode() {}

bool TorvaneMain::loadCommandLineFile()
{
    return false;
}

bool TorvaneMain::inqPluginMode()
{
    return plugin_mode;
}

bool TorvaneMain::inqCommandLineFile()
{
    return !command_line_file.is_empty();
}

QString TorvaneMain::inqUpdateVersion()
{
    return QString();
}

bool TorvaneMain::inqOSX()
{
    return false;
}

void TorvaneMain::run_plugin_installer() {}

BodySculpting::ImageManipulator* TorvaneMain::inq_image_manipulator()
{
    return image_manipulator;
}

void TorvaneMain::release_image_manipulator()
{
    delete image_manipulator;
    image_manipulator = nullptr;
}

TorvaneModeBase* TorvaneMain::inq_mode_by_name(const QString& name) const
{
    for (TorvaneModeBase* mode : modes)
        if (mode->inq_name() == name)
            return mode;
    return nullptr;
}

TorvaneModeBase* TorvaneMain::inq_mode_for_controller(const TorvaneCanvasController* controller) const
{
    if (controller == nullptr)
        return nullptr;
    if (right_canvas && right_canvas->inq_controller() == controller)
        return main_mode;
    if (left_canvas && left_canvas->inq_controller() == controller)
        return left_mode;
    if (navigator_canvas && navigator_canvas->inq_controller() == controller)
        return navigator_mode;
    return nullptr;
}

QObject* TorvaneMain::find_qml_child(const OrvixVisionLib::VString& name) const
{
    return root_object ? root_object->findChild<QObject*>(name.to_qstring()) : nullptr;
}

void TorvaneMain::connect_qml(QObject* root)
{
    root_object = root;
    if (root == nullptr)
        return;
    const auto find = [root](const char* name) { return root->findChild<QObject*>(QString::fromLatin1(name)); };
    right_canvas = qobject_cast<TorvaneCanvas*>(find("right_canvas"));
    left_canvas = qobject_cast<TorvaneCanvas*>(find("left_canvas"));
    navigator_canvas = qobject_cast<TorvaneCanvas*>(find("navigator_canvas"));
    right_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("right_image_canvas"));
    left_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("left_image_canvas"));
    navigator_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("navigator_image_canvas"));
    drop_target = find("drag_drop");

    for (TorvaneImageCanvas* image_canvas : {left_image_canvas, right_image_canvas, navigator_image_canvas})
        if (image_canvas)
            image_canvas->set_main(this);
    if (right_canvas)
        right_canvas->init(this, right_image_canvas);
    if (left_canvas)
        left_canvas->init(this, left_image_canvas);
    if (navigator_canvas) {
        navigator_canvas->init(this, navigator_image_canvas);
        // Ctrl pans the photograph on the two working canvases, never on the navigator.
        if (navigator_canvas->inq_controller())
            navigator_canvas->inq_controller()->set_ctrl_pan_enabled(false);
    }
}

void TorvaneMain::set_command_line_file(const OrvixVisionLib::VString& path)
{
    if (!path.is_empty() && QFileInfo::exists(path.to_qstring()))
        command_line_file = path;
}
