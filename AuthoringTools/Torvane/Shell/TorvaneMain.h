#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"
#include "AuthoringTools/Torvane/Shell/TorvaneUndoStack.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QUndoCommand;
class TorvaneAnalytics;
class TorvaneCanvas;
class TorvaneCanvasController;
class TorvaneCanvasViewManager;
class TorvaneCursorStack;
class TorvaneFileDragDrop;
class TorvaneImageCanvas;
class TorvaneLaunchHelpWin;
class TorvaneModalDlg;
class TorvaneModeBase;
class TorvaneSession;
class TorvaneSessionInfo;
class TorvaneSettings;
class TorvaneSignals;
class TorvaneSystemInfo;
class TorvaneTutorialManager;
class TorvaneVideoDownloadManager;

namespace BodySculpting {
class CurveSetDragWarp;
class ImageManipulator;
} // namespace BodySculpting
namespace OrvixVisionLib {
class VRect;
}

// The program's central object, published to QML as qz_main. It owns the session and
// the application services, creates the 17 modes in a fixed order, holds the undo stack
// (limit 10) on which edits and section switches are pushed, knows the three canvas
// places once QML is loaded, and keeps one current mode per place.
class TorvaneMain : public QObject
{
    Q_OBJECT

public:
    // The settings are owned from here on; analytics is not owned.
    TorvaneMain(TorvaneSettings* settings_in, TorvaneAnalytics* analytics_in,
                const OrvixVisionLib::VString& command_line_file_in, bool plugin_mode_in, bool plugin_project_in);
    ~TorvaneMain() override;

public slots:
    void update_undo_redo_menu();

public:
    Q_INVOKABLE void setMainWindowPosition(int x, int y);
    Q_INVOKABLE void gotoCPPMarkupStage(int markup_stage);
    // The markup section opened from its header: from an editing section the markup's own
    // mode takes over the canvases, at the skeleton stage when somebody is marked up, else
    // at the first stage; nothing while a markup mode is current.
    Q_INVOKABLE void enterMarkupFromSection();
    // Switches to an editing section's mode as one undo step, once the section can open
    // (askToOpenSection).
    Q_INVOKABLE void gotoRightMode(QString mode_name);
    // Whether the section of that mode can open now: the body shape and face sections edit
    // marked-up people, and open only once every person's markup has reached the body's
    // outline. When not, the user is told why and false comes back; on a photograph nobody
    // is marked up on yet, Body shape also starts the markup.
    Q_INVOKABLE bool askToOpenSection(QString mode_name);
    Q_INVOKABLE void returnToEdit(QString mode_name);
    // What the user is told on opening Body shape before anybody is marked up.
    static QString body_shape_needs_markup_text();
    // What the user is told on opening Body shape or Face while the markup is under way.
    static QString section_needs_finished_markup_text(const QString& section_title);
    Q_INVOKABLE void drawEditModeWarpedImage(bool draw_warped);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void startOrStopAnimation();
    Q_INVOKABLE void exportAnimation();
    // A key typed while the keyboard is with the interface, not a canvas: the current
    // right-canvas mode gets it with the modifiers that were held (Qt::KeyboardModifiers
    // as an int), whether it is a held key's repeat and the text it typed.
    Q_INVOKABLE void passKeyStrokeFromQML(int key, bool pressed, int modifiers = 0, bool auto_repeat = false,
                                          QString text = QString());
    // In plug-in mode and an editing section: writes the edited photograph beside the
    // handed-over file (and, with the plug-in project flag, the project); true when all
    // was written. Failures are shown by the session. A handed-over project that a save
    // would not replace unasked is left as it is: the project goes beside it under the
    // first free name ("<stem>-edited.kzb", "<stem>-edited-2.kzb", ...), never over a file
    // this run did not write, and a message says where. A photograph with a part folded
    // over itself goes back only when fold_accepted says that the user chose so; otherwise
    // the session's export refuses it.
    Q_INVOKABLE bool savePluginImage(bool fold_accepted = false);
    // Where savePluginImage writes the photograph (a URL text); empty outside plug-in mode.
    Q_INVOKABLE QString inqPluginImageUrl();
    // The photograph went back with savePluginImage and nothing was done or undone since.
    Q_INVOKABLE bool inqPluginImageReturned() const;
    // Whether Undo would take the fold away: the last step on the undo stack (the one Undo
    // takes back) reshapes the picture (a shape slider, a drag in Body shape or the shape
    // tools, a stroke or press of the tools, a change of the protection, a reshaping section
    // switched on or off), and the picture showed no fold before it. A section switch,
    // another section's change, a change to a picture folded already and an empty stack do
    // not. The notes about a fold advise undo only then.
    Q_INVOKABLE bool inqUndoTakesFoldAway() const;
    Q_INVOKABLE void launchHelp(QString page_name);
    // The keys of a standard command (a QKeySequence::StandardKey) on this platform, as the
    // menus show them: every binding in the platform's own notation, joined by ", ".
    Q_INVOKABLE QString standardKeysText(int standard_key) const;
    Q_INVOKABLE void nextButtonPressed();
    Q_INVOKABLE void prevButtonPressed();
    Q_INVOKABLE void gotoSkeletonMode();
    Q_INVOKABLE bool loadCommandLineFile();
    Q_INVOKABLE bool inqPluginMode();
    Q_INVOKABLE bool inqCommandLineFile();
    // A file named on the command line that does not exist is not opened: this tells the
    // user so (once); nothing when every named file exists.
    Q_INVOKABLE void reportMissingCommandLineFile();
    Q_INVOKABLE QString inqUpdateVersion();
    Q_INVOKABLE bool inqOSX();
    Q_INVOKABLE void run_plugin_installer();

    // ---- for the other parts of the program ---------------------------------
    // The open document's (TorvaneDocument), made on first use; null while no project is
    // open. Released, the next use makes a new one.
    BodySculpting::ImageManipulator* inq_image_manipulator();
    void release_image_manipulator();
    // The first mode of the list with that identifier, or null.
    TorvaneModeBase* inq_mode_by_name(const QString& name) const;
    TorvaneModeBase* inq_mode(TorvaneModeId id) const { return inq_mode_by_name(inq_mode_name(id)); }
    // The current mode of the place whose canvas has that controller, or null.
    TorvaneModeBase* inq_mode_for_controller(const TorvaneCanvasController* controller) const;
    QObject* find_qml_child(const OrvixVisionLib::VString& name) const;
    // Once, after the main QML is loaded: finds the six canvas items and the drop
    // target by object name and connects them.
    void connect_qml(QObject* root);
    // Stores the path when the file exists.
    void set_command_line_file(const OrvixVisionLib::VString& path);

    // Where the edited image goes back to the image-editor plug-in: the image is exported
    // to export_path and, when project_path is not empty, the project is saved there.
    // The handed-over file is never written over by the image. Handed a project file (kzb
    // in any case), the image goes beside it as a TIFF of the same name, and with the
    // plug-in project flag the project is saved back to the same file. Any other file
    // gets its edited image beside it, named with "-edited" after the stem, in the file's
    // own type when that is JPEG, TIFF or PNG, else as TIFF; with the flag the project
    // goes beside it as kzb.
    struct PluginImagePaths
    {
        QString export_path;
        QString project_path;
    };
    static PluginImagePaths plugin_image_paths(const QString& command_line_url, bool plugin_project_in);
    // The plug-in installer beside the executable.
    static QString plugin_installer_path();

    // ---- mode switching -----------------------------------------------------
    // Replaces the ordered mode list and clears the current modes (the modes stay
    // children of this object); for a main object run with modes of its own.
    void set_modes(const std::vector<TorvaneModeBase*>& modes_in);
    // Ends the current right-canvas mode and starts the named one. A call made while a
    // switch is under way (from within a mode's start or end) is refused: false.
    bool set_mode(const QString& name, bool reshow);
    bool set_mode(TorvaneModeId id, bool reshow) { return set_mode(inq_mode_name(id), reshow); }
    bool inq_switching_mode() const { return switching_mode; }
    bool set_left_mode(const QString& name);
    bool set_left_mode(TorvaneModeId id) { return set_left_mode(inq_mode_name(id)); }
    bool set_navigator_mode(const QString& name);
    bool set_navigator_mode(TorvaneModeId id) { return set_navigator_mode(inq_mode_name(id)); }
    void init_modes_for_project();
    // The same beside the window: what of the modes' preparation needs no GUI thread
    // (TorvaneModeBase::prepare_for_project_off_gui) runs first on the session's
    // preparation job under `title`, the window showing its progress; then, on the GUI
    // thread, init_modes_for_project, which finds that work done, and then(true). With
    // nothing to run beside the window, both happen before this returns. then(false), the
    // modes left as they were, when the work failed (the user is told why) or the
    // document went meanwhile. Refused (false, then not called) while a preparation runs.
    bool start_init_modes_for_project(const QString& title, std::function<void(bool prepared)> then);
    void reset_modes_after_close();
    // Shows the rectangle on that canvas (the whole photograph when it is empty).
    void set_canvas_view_rect(TorvaneCanvas* canvas, const OrvixVisionLib::VRect& rect);

    // ---- the owned services and the current state ---------------------------
    TorvaneSession* inq_session() const { return session; }
    TorvaneSignals* inq_signals() const { return signal_hub; }
    TorvaneVideoDownloadManager* inq_video_download_manager() const { return video_download_manager; }
    TorvaneTutorialManager* inq_tutorial_manager() const { return tutorial_manager; }
    TorvaneSettings* inq_settings() const { return settings; }
    TorvaneCanvas* inq_left_canvas() const { return left_canvas; }
    TorvaneCanvas* inq_right_canvas() const { return right_canvas; }
    TorvaneCanvas* inq_navigator_canvas() const { return navigator_canvas; }
    TorvaneImageCanvas* inq_left_image_canvas() const { return left_image_canvas; }
    TorvaneImageCanvas* inq_right_image_canvas() const { return right_image_canvas; }
    TorvaneImageCanvas* inq_navigator_image_canvas() const { return navigator_image_canvas; }
    const std::vector<TorvaneModeBase*>& inq_modes() const { return modes; }
    TorvaneUndoStack* inq_undo_stack() const { return undo_stack; }
    TorvaneModeBase* inq_left_mode() const { return left_mode; }
    TorvaneModeBase* inq_main_mode() const { return main_mode; }
    TorvaneModeBase* inq_navigator_mode() const { return navigator_mode; }
    BodySculpting::CurveSetDragWarp* inq_curve_warp() const { return curve_warp; }
    TorvaneCanvasViewManager* inq_view_manager() const { return view_manager; }
    TorvaneModalDlg* inq_modal() const { return modal; }
    TorvaneSystemInfo* inq_system_info() const { return system_info; }
    QObject* inq_root_object() const { return root_object; }
    const OrvixVisionLib::VPoint2D& inq_main_window_position() const { return main_window_position; }
    TorvaneCursorStack* inq_cursor_stack() const { return cursor_stack; }
    TorvaneFileDragDrop* inq_drop_target() const { return drop_target; }
    const OrvixVisionLib::VString& inq_command_line_file() const { return command_line_file; }
    bool inq_plugin_mode() const { return plugin_mode; }
    bool inq_plugin_project() const { return plugin_project; }
    TorvaneLaunchHelpWin* inq_help_launcher() const { return help_launcher; }
    TorvaneAnalytics* inq_analytics() const { return analytics; }
    TorvaneSessionInfo* inq_session_info() const { return session_info; }

private:
    // The outline stage, from its first part when the skeleton stage is left for it.
    void enter_outline_stage();
    // After an undo or redo: the document is unmodified when the stack is at the state
    // last saved.
    void unmodified_when_clean();
    // After the step was undone or redone: where the section shown draws the photograph
    // unwarped (a markup stage) and the step reshapes, the fold it tells follows the shape
    // the step left, as a section that draws the reshaped picture shows it.
    void follow_shape_after(const QUndoCommand* step);
    TorvaneSession* session = nullptr;
    TorvaneSignals* signal_hub = nullptr;
    TorvaneVideoDownloadManager* video_download_manager = nullptr;
    TorvaneTutorialManager* tutorial_manager = nullptr;
    TorvaneSettings* settings = nullptr;
    TorvaneCanvas* left_canvas = nullptr;
    TorvaneCanvas* right_canvas = nullptr;
    TorvaneCanvas* navigator_canvas = nullptr;
    TorvaneImageCanvas* left_image_canvas = nullptr;
    TorvaneImageCanvas* right_image_canvas = nullptr;
    TorvaneImageCanvas* navigator_image_canvas = nullptr;
    std::vector<TorvaneModeBase*> modes;
    TorvaneUndoStack* undo_stack = nullptr;
    TorvaneModeBase* left_mode = nullptr;
    TorvaneModeBase* main_mode = nullptr;
    TorvaneModeBase* navigator_mode = nullptr;
    BodySculpting::CurveSetDragWarp* curve_warp = nullptr;
    TorvaneCanvasViewManager* view_manager = nullptr;
    TorvaneModalDlg* modal = nullptr;
    TorvaneSystemInfo* system_info = nullptr;
    QObject* root_object = nullptr;
    OrvixVisionLib::VPoint2D main_window_position;
    TorvaneCursorStack* cursor_stack = nullptr;
    TorvaneFileDragDrop* drop_target = nullptr;
    OrvixVisionLib::VString command_line_file;
    // The command line's file when it does not exist, as an absolute path.
    QString missing_command_line_file;
    bool plugin_mode = false;
    bool plugin_project = false;
    TorvaneLaunchHelpWin* help_launcher = nullptr;
    TorvaneAnalytics* analytics = nullptr;
    TorvaneSessionInfo* session_info = nullptr;
    // Ends the current mode and starts the named one; false when there is no such mode
    // or its threaded start failed (fallback_after_failed_start then names where to go).
    bool switch_main_mode(const QString& name, bool reshow);
    // Set while set_mode switches: a switch asked for meanwhile is refused.
    bool switching_mode = false;
    QString switching_to;
    // Counts every change of the undo stack's index (each edit, undo and redo); the count
    // when the photograph last went back to the plug-in (-1: never).
    std::int64_t edit_generation = 0;
    std::int64_t plugin_returned_generation = -1;
    // The project file beside the handed-over one that a return of this run wrote, as it
    // was written, and why the handed-over file was left; empty while the returns go to
    // the handed-over file.
    QString plugin_beside;
    TorvaneFileStamp plugin_beside_stamp;
    QString plugin_beside_reasons;
    // The mode to go back to after a failed threaded start; empty otherwise.
    QString fallback_after_failed_start;
};
