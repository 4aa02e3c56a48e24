import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.korvalin.torvane 1.0
import com.korvalin.torvane.answers 1.0
import "../Controls"
import "../Dialogs"
import "../HomePage"
import "../HelpPanel" as Tutorials
import "../Markup"
import "../Menus"
import "../../JavaScript/Files.js" as Files

// The main window. It stays hidden until the program has finished starting
// (initialisationCompleted), then opens the file named on the command line or shows the
// home page, offering an autosaved session first when there is one.
ApplicationWindow {
    id: main_window
    objectName: "main_window"

    property bool documentOpen: false
    property bool homeShown: true
    property bool canUndo: false
    property bool canRedo: false
    property string titleFileName: ""
    property bool titleModified: false
    property string openFolder: DOCUMENTS_DIRECTORY
    property bool quitting: false
    property bool lastSaveOk: false
    // Runs with whether the file was written once the save being written has ended.
    property var afterSave: null
    // Runs with the outcome of a save as project started from the save dialog.
    property var afterSaveAs: null
    // The window was asked to close while a save was written, or while the look at a save's
    // file or at a dialog's folder had not answered: it closes once the save ends, or the
    // look answers.
    property bool closeAfterSave: false
    // The window closes once the message shown (where the returned project went) is read.
    property bool closeAfterMessage: false
    // The question whether to leave during a save is shown (or answered and acted on).
    property bool leaveDuringSaveAsked: false
    // The work went to the autosave while a save was still written: the window closes
    // without waiting for the save, and the autosave stays to be offered at the next start.
    property bool leftDuringSave: false
    // The save waiting for the look at the file it replaces (session.start_save_look): the
    // look's number, the URL and what runs after the save; null while none waits.
    property var saveLook: null
    // The user chose to export the picture with a part of it folded over itself: the export
    // the export dialog starts writes it so.
    property bool exportFoldAccepted: false
    // The same for a print to a PDF file: the print the print file dialog starts.
    property bool printFoldAccepted: false
    // The Save As, export or print file dialog waiting for the look at the file it proposes
    // (session.start_dialog_look): the look's number and the dialog; null while none waits.
    property var dialogLook: null
    // An editing section (not the markup) is shown, and its before/after animation plays.
    readonly property bool editingShown: documentOpen && !homeShown && workspace.openSection !== ""
                                         && workspace.openSection !== "markup"
    property bool animating: false
    // One of the window's own dialogs is shown: the menus, the tool bar and the window's
    // keys wait for it, and files asked to be opened meanwhile are opened after it.
    readonly property bool dialogShown: modal_message.visible || (job_progress.visible && job_progress.blocking)
                                        || question_box.visible || message_box.visible
                                        || usage_statistics_dialog.visible || about_box.visible
    // Started by the image editor's plug-in.
    readonly property bool pluginMode: qz_main ? qz_main.inqPluginMode() : false
    // A file asked to be opened while a dialog was shown (a local path or URL text).
    property string openAfterDialog: ""
    // Thumbnails being written for the recent-files list: the project URL of each file name.
    property var pendingThumbnails: ({})
    // The window's parts that tutorials name (their paths start here).
    readonly property var component_map: ({ MenuBar: main_menu_bar, MainUI: workspace })

    onDialogShownChanged: {
        if (!dialogShown && openAfterDialog !== "")
            Qt.callLater(open_file_after_dialog);
    }

    width: properties.table.WINDOW_WIDTH
    height: properties.table.WINDOW_HEIGHT
    minimumWidth: properties.table.WINDOW_MINIMUM_WIDTH
    minimumHeight: properties.table.WINDOW_MINIMUM_HEIGHT
    visible: false
    color: properties.table.BACKGROUND_COLOR
    // The modified mark shows for any open document, one without a name too.
    title: (titleFileName === "" ? "Torvane" : "Torvane - " + titleFileName)
           + (documentOpen && titleModified ? " *" : "")

    palette.window: "#2d2d2d"
    palette.windowText: "#e6e6e6"
    palette.base: "#262626"
    palette.alternateBase: "#333333"
    palette.text: "#e6e6e6"
    palette.button: "#3c3c3c"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#e39d45"
    palette.highlightedText: "#1e1e1e"
    palette.mid: "#444444"
    palette.dark: "#202020"
    palette.light: "#5a5a5a"
    palette.shadow: "#000000"
    palette.toolTipBase: "#3a3a3a"
    palette.toolTipText: "#e6e6e6"

    ApplicationProperties {
        id: properties
        objectName: "properties"
    }

    // The window's last geometry, read through the settings object, which checks what the
    // settings file holds; kept half a second after the window last moved or changed size.
    Component.onCompleted: {
        var geometry = qz_settings.inq_window_geometry(width, height, minimumWidth, minimumHeight);
        if (geometry.x !== undefined) {
            x = geometry.x;
            y = geometry.y;
        }
        width = geometry.width;
        height = geometry.height;
    }
    Timer {
        id: geometry_keeper
        interval: 500
        onTriggered: qz_settings.set_window_geometry(main_window.x, main_window.y, main_window.width,
                                                     main_window.height)
    }
    onWidthChanged: geometry_keeper.restart()
    onHeightChanged: geometry_keeper.restart()
    TorvaneStoredSettings {
        id: recent_settings
        category: "RecentFiles"
        property var files: []
        property var thumbnails: []
    }
    TorvaneStoredSettings {
        id: export_settings
        category: "Export"
        property int jpeg_quality: 90
    }
    TorvaneStoredSettings {
        id: first_markup_settings
        category: "FirstMarkup"
        property bool congratulated: false
    }

    onXChanged: {
        qz_main.setMainWindowPosition(x, y);
        geometry_keeper.restart();
    }
    onYChanged: {
        qz_main.setMainWindowPosition(x, y);
        geometry_keeper.restart();
    }

    // Quitting after the changes were saved or given up (or without changes) leaves no
    // autosave behind to be offered at the next start.
    onClosing: function(close) {
        qz_settings.set_window_geometry(x, y, width, height);
        if (leftDuringSave)
            return;
        // A project being written, or whose file is being looked at before it is written, is
        // written whole first; the close is asked again then, as it is once the folder a
        // file dialog waits for answers, or once an export or print has ended. That folder or
        // file may not answer for long (a network share): the user is told what is waiting
        // and may leave once the work is in the autosave.
        if (session.inq_saving() || session.inq_save_looking() || session.inq_dialog_looking()
                || session.inq_exporting()) {
            close.accepted = false;
            closeAfterSave = true;
            ask_leave_during_save();
            return;
        }
        // In plug-in mode the question is whether the edit goes back to the image editor;
        // the project, when there is one, goes back with it.
        if (!quitting && pluginMode && editingShown && !qz_main.inqPluginImageReturned()) {
            close.accepted = false;
            question_box.ask("plugin_return", qsTr("Return the photograph?"),
                             qsTr("Do you want to return the edited photograph to the image editor before closing?"),
                             true, "no",
                             function(answer) {
                                 if (answer === "cancel")
                                     return;
                                 var leave = function() {
                                     quitting = true;
                                     // A message the return showed is read before the window goes.
                                     if (message_box.visible) {
                                         closeAfterMessage = true;
                                         return;
                                     }
                                     main_window.close();
                                 };
                                 if (answer === "yes")
                                     return_photograph(function(ok) { if (ok) leave(); });
                                 else
                                     leave();
                             });
            return;
        }
        if (quitting || !session.inq_file_is_open() || !session.inq_modified()
                || (pluginMode && qz_main.inqPluginImageReturned())) {
            session.delete_autosave_file();
            return;
        }
        close.accepted = false;
        maybe_save_then(function() {
            quitting = true;
            main_window.close();
        });
    }

    // A close asked while a save is written or looked for, or while a dialog's folder is
    // looked at: says which file or folder is waiting and offers to close now, the work kept
    // in the autosave (Yes); No waits for the save, which closes the window, or for the
    // folder, after which the close goes on without the dialog. A tutorial's work not yet
    // saved under a name of the user's own is not autosaved: closing now gives it up.
    function ask_leave_during_save() {
        if (leaveDuringSaveAsked)
            return;
        leaveDuringSaveAsked = true;
        var text = session.inq_saving()
                ? qsTr("The project is still being written to %1, and Torvane closes once it is written. Do you want to close now?")
                      .arg(session.inq_saving_file())
                : session.inq_save_looking()
                ? qsTr("Torvane is waiting for the folder of %1 to answer before it saves the project there, and closes once it is written. Do you want to close now?")
                      .arg(saveLook !== null ? session.url_to_local_path(saveLook.url) : "")
                : session.inq_exporting() && session.inq_exporting_file() !== ""
                ? qsTr("Torvane is waiting for the picture to be written to %1, and goes on closing once it is written. Do you want to close now?")
                      .arg(session.inq_exporting_file())
                : session.inq_exporting()
                ? qsTr("Torvane is waiting for the print to end, and goes on closing once it has ended. Do you want to close now?")
                : dialogLook !== null && dialogLook.open
                ? qsTr("Torvane is waiting for the folder %1 to answer before it opens the file dialog there, and goes on closing once it answers. Do you want to close now?")
                      .arg(session.inq_dialog_look_folder())
                : qsTr("Torvane is waiting for the folder of %1 to answer before it opens the file dialog there, and goes on closing once it answers. Do you want to close now?")
                      .arg(session.inq_project_filepath());
        text += " " + (!session.inq_work_autosaved()
                       ? qsTr("Tutorial work is not autosaved: if you close now, the changes not yet saved are lost.")
                       : qsTr("Your changes are kept in the autosave, which is offered at the next start."));
        question_box.ask("leave_during_save", qsTr("Saving"), text,
                         false, "no",
                         function(answer) {
                             leaveDuringSaveAsked = false;
                             // The save ended meanwhile: the window closes as after any save.
                             if (answer !== "yes" || !closeAfterSave)
                                 return;
                             if (!session.leave_during_save())
                                 return;
                             leftDuringSave = true;
                             main_window.close();
                         },
                         { plainText: true, returnAnswer: "no" });
    }

    // ---- start-up ---------------------------------------------------------------
    // The question after the skeleton's last joint when its shoulders (legs false) or
    // hips (legs true) lie the other way round from a front view.
    function ask_sides_flipped(legs) {
        var text = legs
                ? qsTr("The hips lie the other way round from a front view: the left hip is on the picture's left. Is the person seen from behind?\n\nAnswer No if the legs were clicked the wrong way round: they change places.")
                : qsTr("The shoulders lie the other way round from a front view: the left shoulder is on the picture's left. Is the person seen from behind?\n\nAnswer No if the arms were clicked the wrong way round: they change places.");
        question_box.ask(legs ? "hips_flipped" : "shoulders_flipped", qsTr("Seen from behind?"), text, false, "yes",
                         function(answer) {
                             if (answer === "no" && typeof skeleton_mode !== "undefined" && skeleton_mode)
                                 skeleton_mode.swap_sides(legs);
                         });
    }

    function start_up() {
        usage_statistics_dialog.count_run();
        visible = true;
        workspace.forceActiveFocus();
        homeShown = true;
        offer_autosaves(function() {
            if (qz_main.inqCommandLineFile())
                open_command_line_file();
            else
                qz_main.reportMissingCommandLineFile();
        });
    }

    // Autosaved work left by an instance that ended without saving it is offered, newest
    // first, before anything else is opened; then runs next unless the user recovers one.
    // Work not recovered is kept and offered again at the next start, unless the user
    // discards it.
    function offer_autosaves(next) {
        if (!session.autosave_file_exists()) {
            next();
            return;
        }
        // Named after the photograph the work was opened from, when that is known. The file
        // name goes in last, so that a "%" in it is never taken for a place to fill.
        var work = session.inq_autosave_offer_file_name();
        var offer = work !== ""
                ? qsTr("Work on %2, autosaved on %1, was not saved. Do you want to open it?")
                      .arg(session.inq_autosave_offer_date()).arg(work)
                : qsTr("Work autosaved on %1 was not saved. Do you want to open it?")
                      .arg(session.inq_autosave_offer_date());
        question_box.ask("autosave_offer", qsTr("Recover your work"), offer, true, "cancel",
                         function(answer) {
                             if (answer === "yes") {
                                 // A document opened meanwhile is not given up unasked.
                                 maybe_save_then(function() {
                                     homeShown = false;
                                     session.open_autosaved_project();
                                 });
                                 return;
                             }
                             if (answer !== "no") {
                                 session.decline_autosave(false);
                                 offer_autosaves(next);
                                 return;
                             }
                             question_box.ask("discard_autosave", qsTr("Discard the autosaved work?"),
                                              qsTr("Do you want to delete the autosaved work for good? Answer No to keep it and have it offered again at the next start."),
                                              false, "no", function(discard) {
                                                  session.decline_autosave(discard === "yes");
                                                  offer_autosaves(next);
                                              },
                                              { returnAnswer: "no" });
                         },
                         { plainText: true });
    }

    function open_command_line_file() {
        homeShown = false;
        qz_main.loadCommandLineFile();
    }

    // ---- opening ------------------------------------------------------------------
    // Opens a file given as a URL text or a local path, after the open project's changes
    // have been saved or given up.
    function open_file(text) {
        var url = Files.toFileUrl(text);
        if (url === "")
            return;
        if (dialogShown) {
            // The question shown may be about the document this would replace.
            openAfterDialog = url;
            return;
        }
        maybe_save_then(function() {
            // Read while the window shows the progress; open_ended follows.
            if (session.start_open(url))
                homeShown = false;
        });
    }

    // An opening begun by open_file has ended (the session's fileOpened).
    function open_ended(ok, url, cancelled) {
        if (ok)
            name_untitled_document(url);
        if (ok && Files.isProject(url))
            add_recent_file(url);
        // A project that cannot be read is no recent project.
        if (!ok && !cancelled && Files.isProject(url))
            forget_recent_file(url);
        if (!ok && !session.inq_file_is_open())
            homeShown = true;
    }

    function open_file_after_dialog() {
        if (dialogShown || openAfterDialog === "")
            return;
        var url = openAfterDialog;
        openAfterDialog = "";
        open_file(url);
    }

    // A document made from a photograph has no project name until it is saved: the title
    // names the photograph meanwhile.
    function name_untitled_document(url) {
        if (titleFileName === "" && session.inq_file_is_open())
            titleFileName = Files.fileName(url);
    }

    function ask_open_file() {
        open_dialog.title = qsTr("Open a photograph or project");
        open_dialog.nameFilters = Files.translatedFilters(Files.openFilters);
        // Each entry starts at its own first filter, not at the one an earlier entry's
        // dialog was left with (the projects' filter would hide every photograph).
        open_dialog.selectedNameFilter = open_dialog.nameFilters[0];
        open_after_folder_look(open_dialog);
    }

    // Asked once a run: a newcomer who has not finished the first tutorials is pointed to
    // them before opening a photograph of their own.
    property bool askedAboutTutorials: false
    function ask_open_file_from_home() {
        var group = typeof tutorial_manager !== "undefined" && tutorial_manager
                    ? tutorial_manager.inq_tutorial_group(0) : null;
        if (group === null || group.completed || askedAboutTutorials) {
            ask_open_file();
            return;
        }
        askedAboutTutorials = true;
        question_box.ask("tutorials_first", qsTr("Are you sure?"),
                         qsTr("We would <i>really</i> encourage you to work through the '%1' tutorials before trying to edit your own image.")
                             .arg(group.inq_title()),
                         false, "no", function(answer) {
                             if (answer === "yes")
                                 ask_open_file();
                         },
                         { note: qsTr("Yes opens your own photograph now. No keeps you on the home page, where the tutorials start.") });
    }

    // The keyboard back with the workspace, whose keys go to the picture's mode.
    function focus_workspace() {
        workspace.forceActiveFocus();
    }

    function toggle_tutorial_steps() {
        tutorial_help_panel.shown = !tutorial_help_panel.shown;
    }

    // The View menu's switch of the markup help (the help's close button hides one stage's).
    function toggle_markup_help() {
        workspace.helpPanel.toggle_from_menu();
    }

    // Opens a tutorial's sample session after the open document's changes were saved or
    // given up.
    function open_tutorial(tutorial_id) {
        maybe_save_then(function() {
            if (session.open_tutorial(tutorial_id))
                homeShown = false;
        });
    }

    // Lite mode: a photograph opened for the quick tools only, without the markup.
    function ask_open_lite() {
        lite_dialog.title = qsTr("Open a photograph in lite mode");
        lite_dialog.nameFilters = Files.translatedFilters(Files.photographFilters);
        lite_dialog.selectedNameFilter = lite_dialog.nameFilters[0];
        open_after_folder_look(lite_dialog);
    }
    function open_lite(url) {
        maybe_save_then(function() {
            if (session.open_lite(url))
                homeShown = false;
        });
    }

    function ask_open_project() {
        open_dialog.title = qsTr("Open a project");
        open_dialog.nameFilters = Files.translatedFilters(Files.openProjectFilters);
        open_dialog.selectedNameFilter = open_dialog.nameFilters[0];
        open_after_folder_look(open_dialog);
    }

    // Puts the project first in the recent-files list, with a small picture of it when the
    // project is the open one: the picture is listed once its file has been written
    // (thumbnail_saved).
    function add_recent_file(url) {
        recent_settings.files = Files.withRecent(Files.recentList(recent_settings.files, 8), url, 8);
        if (session.inq_file_is_open()) {
            var name = Files.thumbnailName(url);
            pendingThumbnails[name] = url;
            session.save_thumbnail(name);
        }
    }

    // A thumbnail asked for by add_recent_file has been written, or could not be.
    function thumbnail_saved(name, ok) {
        var url = pendingThumbnails[name];
        delete pendingThumbnails[name];
        if (url !== undefined && ok)
            recent_settings.thumbnails = Files.withRecent(Files.recentList(recent_settings.thumbnails, 8), url, 8);
    }

    function forget_recent_file(url) {
        recent_settings.files = Files.withoutEntry(Files.recentList(recent_settings.files, 8), url);
        recent_settings.thumbnails = Files.withoutEntry(Files.recentList(recent_settings.thumbnails, 8), url);
    }

    // ---- saving, export, print ----------------------------------------------------
    // Saves the project, asking for a name when it has none. The file is written while the
    // window goes on. True when a save started.
    function save_project() {
        return save_project_then(null);
    }

    // The same; then (when given) runs with whether the file was written, not at all when
    // the user cancels the name.
    function save_project_then(then) {
        var url = session.inq_filename();
        if (url === "")
            return save_project_as_then(then);
        return save_to_then(url, then);
    }

    function save_to(url) {
        return save_to_then(url, null);
    }

    // A project file that changed on disk since it was opened or saved here, or that a later
    // version wrote, is replaced only when the user says so: "no" saves under another name
    // instead, "cancel" saves nothing. The file is looked at off the window thread (its share
    // may not answer); the save goes on once the look has answered (save_looked). A save
    // asked for meanwhile replaces the one waiting, which then runs its then with false.
    function save_to_then(url, then) {
        var waiting = saveLook;
        saveLook = { look: session.start_save_look(url), url: url, then: then ? then : null };
        if (waiting !== null && waiting.then)
            waiting.then(false);
        return true;
    }

    // The look begun by save_to_then has answered (the session's saveLooked); answered is
    // false when it was given up or the document went meanwhile: nothing is saved.
    function save_looked(look, url, question, answered) {
        if (saveLook === null || saveLook.look !== look)
            return;
        var then = saveLook.then;
        saveLook = null;
        // The window closed while the file was looked at: the user chose not to wait for it.
        if (!answered || quitting || leftDuringSave) {
            close_after_unsaved();
            if (then)
                then(false);
            return;
        }
        if (question.text === undefined) {
            write_to_then(url, then);
            return;
        }
        question_box.ask(question.key, question.title, question.text, true, "cancel",
                         function(answer) {
                             if (answer === "yes")
                                 write_to_then(url, then);
                             else if (answer === "no")
                                 save_project_as_then(then);
                             else
                                 close_after_unsaved();
                         },
                         { plainText: true, note: question.note, returnAnswer: "cancel" });
    }

    // The window asked to close waited for a save that did not start (its look given up, or
    // its question cancelled): the close goes on, asking again about the changes.
    function close_after_unsaved() {
        if (!closeAfterSave || leftDuringSave)
            return;
        closeAfterSave = false;
        Qt.callLater(main_window.close);
    }

    function write_to_then(url, then) {
        if (!session.start_save_project(url)) {
            close_after_unsaved();
            if (then)
                then(false);
            return false;
        }
        afterSave = then ? then : null;
        return true;
    }

    // The save being written has ended (the session's projectSaved).
    function save_ended(ok, written) {
        var then = afterSave;
        afterSave = null;
        lastSaveOk = ok;
        if (ok) {
            // The file written, which has the project extension whatever name was asked.
            add_recent_file(written);
            show_notice(qsTr("Saved %1").arg(Files.fileName(written)));
        }
        if (closeAfterSave) {
            closeAfterSave = false;
            Qt.callLater(main_window.close);
        }
        if (then)
            then(ok);
    }

    // Writes the edited picture to the file of the URL (JPEG when its extension names no
    // picture type) while the window goes on, and says so once it is written; a failure is
    // told by the session. True when the export started.
    function export_to(url) {
        var e = Files.extension(url);
        if (["jpg", "jpeg", "jpe", "tif", "tiff", "png"].indexOf(e) < 0)
            url = url + ".jpg";
        return session.start_export(url, export_settings.jpeg_quality, true, exportFoldAccepted);
    }

    // An export begun by export_to has ended (the session's pictureExported); a close
    // asked meanwhile goes on.
    function export_ended(ok, url) {
        if (ok)
            show_notice(qsTr("Exported %1").arg(Files.fileName(url)));
        close_after_unsaved();
    }

    // A short line in the tool bar that goes by itself: what a save or an export has just
    // written.
    function show_notice(text) { main_tool_bar.show_notice(text); }
    // At once: the notice told of the document that was open.
    function hide_notice() { main_tool_bar.hide_notice(); }

    function save_project_as() {
        return save_project_as_then(null);
    }

    // Asks for the project's name in the save dialog, once the file it proposes has been
    // looked at; true: the name is being asked for.
    function save_project_as_then(then) {
        lastSaveOk = false;
        afterSaveAs = then ? then : null;
        save_dialog.title = qsTr("Save the project as");
        save_dialog.nameFilters = Files.translatedFilters(Files.projectFilters);
        open_after_look(save_dialog, "");
        return true;
    }

    // A picture with a part folded over itself (the fold note shows) is asked about before
    // going on: go_on(true) runs when the user chooses to go on with it so, go_on(false) at
    // once when nothing folds; going back (No, the default, also Return and Escape) leaves
    // the picture to be mended. `action` is the question's last sentence.
    function ask_past_fold(key, title, action, go_on) {
        if (!session.inq_folds_visibly()) {
            go_on(false);
            return;
        }
        question_box.ask(key, title,
                         qsTr("Part of the picture is folded over itself: a body shape change creases the outline where the red ring shows, and the crease shows in the finished picture too. %1").arg(action),
                         false, "no",
                         function(answer) {
                             if (answer === "yes")
                                 go_on(true);
                         },
                         { returnAnswer: "no",
                           // Undo is advised only where it would take the fold away: its
                           // last step changed the shape and brought the fold (not a section
                           // switch, not a change to a picture folded already, not nothing).
                           note: qz_main.inqUndoTakesFoldAway()
                                 ? qsTr("No goes back to the picture: move the slider back a little in Body shape or the shape tools, or undo the change, until the note goes away.")
                                 : qsTr("No goes back to the picture: move the slider back a little in Body shape or the shape tools until the note goes away.") });
    }

    function export_picture() {
        ask_past_fold("export_folded", qsTr("Export"), qsTr("Export anyway?"), function(fold_accepted) {
            exportFoldAccepted = fold_accepted;
            ask_export_name();
        });
    }

    // Asks for the export's name in the export dialog, once the file it proposes has been
    // looked at; the dialog starts the export with the name chosen.
    function ask_export_name() {
        export_dialog.title = qsTr("Export the picture");
        export_dialog.nameFilters = Files.translatedFilters(Files.exportFilters);
        open_after_look(export_dialog, "jpg");
    }

    // The dialog opens at the file the session proposes once it has been looked at off the
    // window thread (its share may not answer): dialog_looked. A dialog asked for meanwhile
    // replaces the one waiting.
    function open_after_look(dialog, extension) {
        dialogLook = { look: session.start_dialog_look(extension), dialog: dialog, open: false };
    }

    // The same for an Open dialog, which opens in the folder of the project last opened or
    // saved (openFolder) once that folder has been looked at.
    function open_after_folder_look(dialog) {
        dialogLook = { look: session.start_open_dialog_look(openFolder), dialog: dialog, open: true };
    }

    // The look begun by open_after_look has answered (the session's dialogLooked); an empty
    // URL opens no dialog.
    function dialog_looked(look, url) {
        if (dialogLook === null || dialogLook.look !== look)
            return;
        var look_asked = dialogLook;
        var dialog = dialogLook.dialog;
        dialogLook = null;
        // The window was asked to close while the folder was looked at: no dialog opens, and
        // the close goes on (asking about the changes) unless a save still holds it.
        if (closeAfterSave) {
            if (!session.inq_saving() && !session.inq_save_looking())
                close_after_unsaved();
            return;
        }
        if (url === "" || quitting)
            return;
        if (look_asked.open)
            dialog.folder = url;
        else
            dialog.fileUrl = url;
        dialog.open();
    }

    // Plug-in mode: writes the edited photograph beside the handed-over file (and the
    // project with it, when the plug-in asked for that) and says so; a folded photograph is
    // asked about first. Then then(ok), when given, runs with whether it was written, unless
    // the user went back from the fold.
    function return_photograph(then) {
        ask_past_fold("plugin_return_folded", qsTr("Return the photograph"), qsTr("Return it anyway?"),
                      function(fold_accepted) {
                          var ok = qz_main.savePluginImage(fold_accepted);
                          if (ok)
                              show_notice(qsTr("Returned %1 to the image editor")
                                              .arg(Files.fileName(qz_main.inqPluginImageUrl())));
                          if (then)
                              then(ok);
                      });
    }

    // Prints on a printer chosen in the print dialog, which offers printers only.
    function print_picture() {
        ask_past_fold("print_folded", qsTr("Print"), qsTr("Print anyway?"), function(fold_accepted) {
            session.print_image(fold_accepted);
        });
    }

    // Prints to a PDF file whose name is asked in the print file dialog, once the file it
    // proposes has been looked at off the window thread; the file is written on the print's
    // thread, so a share that stopped answering holds the print and not the window.
    function print_picture_to_file() {
        ask_past_fold("print_folded", qsTr("Print"), qsTr("Print anyway?"), function(fold_accepted) {
            printFoldAccepted = fold_accepted;
            print_file_dialog.title = qsTr("Print the picture to a PDF file");
            print_file_dialog.nameFilters = Files.translatedFilters(Files.printFilters);
            open_after_look(print_file_dialog, "pdf");
        });
    }

    function close_document() {
        maybe_save_then(function() {
            session.close();
            homeShown = true;
        });
    }

    // Runs next once the open project's changes are saved or given up; not at all when
    // the user cancels or the save fails.
    function maybe_save_then(next) {
        if (!session.inq_file_is_open() || !session.inq_modified()) {
            next();
            return;
        }
        // Work never saved as a project (a photograph opened, a tutorial, recovered work) is
        // the photograph's: there is no project of it yet.
        question_box.ask("save_changes", qsTr("Save changes?"),
                         session.inq_filename() !== ""
                             ? qsTr("The open project has changes that are not saved. Do you want to save them first?")
                             : qsTr("The photograph has changes that are not saved in a project. Do you want to save them first?"),
                         true, "no",
                         function(answer) {
                             if (answer === "cancel")
                                 return;
                             if (answer === "yes") {
                                 save_project_then(function(ok) {
                                     if (ok)
                                         next();
                                 });
                                 return;
                             }
                             next();
                         });
    }

    // ---- views ---------------------------------------------------------------------
    function show_home_page() {
        homeShown = true;
    }

    function toggle_home_page() {
        homeShown = !homeShown || !documentOpen;
    }

    function toggle_both_canvases() {
        var v = workspace.canvasVisibility === "BOTH_CANVASES" ? "RIGHT_CANVAS_ONLY" : "BOTH_CANVASES";
        workspace.canvasVisibility = v;
        view_manager.set_canvas_visibility(v);
    }

    // Tells what the choice changes: without an installed translation of that language
    // nothing does (the tutorials' own translations follow the interface's), nor does the
    // language the interface shows already.
    function language_chosen() {
        var language = language_manager ? language_manager.inq_active_language() : null;
        if (!language) {
            message_box.show(qsTr("Language"), qsTr("The interface changes to the chosen language the next time Torvane starts."));
            return;
        }
        var name = language.inq_language_code() === "" ? qsTr("the system's language") : language.inq_localised_name();
        if (!language_manager.inq_translation_installed(language)) {
            message_box.show(qsTr("Language"),
                             qsTr("No translation of the interface into %1 is installed: menus, sections, messages and tutorials stay in English.")
                             .arg(name));
            return;
        }
        if (language_manager.inq_shown_now(language)) {
            message_box.show(qsTr("Language"), qsTr("The interface is in %1 already; nothing changes.").arg(name));
            return;
        }
        message_box.show(qsTr("Language"), qsTr("The interface changes to the chosen language the next time Torvane starts."));
    }

    function show_usage_statistics() {
        usage_statistics_dialog.show();
    }

    function show_about() {
        about_box.show(qz_system_info ? qz_system_info.inq_system_info() : "");
    }

    // A web address of the product; empty (and its menu item hidden) while no addresses
    // are configured.
    function web_address(method) {
        if (!qz_system_info || !qz_system_info.inq_web_addresses_configured())
            return "";
        return qz_system_info[method]();
    }

    menuBar: MainMenuBar {
        id: main_menu_bar
        window: main_window
        blocked: main_window.dialogShown
        pluginMode: main_window.pluginMode
        documentOpen: main_window.documentOpen
        // The home page hides the document: nothing there is undone unseen.
        canUndo: main_window.canUndo && !main_window.homeShown
        canRedo: main_window.canRedo && !main_window.homeShown
        bothCanvases: workspace.canvasVisibility === "BOTH_CANVASES"
        editingShown: main_window.editingShown
        animating: main_window.animating
        markupHelpShown: workspace.helpPanel.show_in_markup_mode
        supportUrl: main_window.web_address("inq_support_url")
        forumUrl: main_window.web_address("inq_forum_url")
        updatesUrl: main_window.web_address("inq_updates_url")
    }

    header: MainToolBar {
        id: main_tool_bar
        tutorialRunning: tutorial_help_panel.show_tutorial_steps
        tutorialShown: tutorial_help_panel.shown
        objectName: "Toolbar"
        window: main_window
        blocked: main_window.dialogShown
        pluginMode: main_window.pluginMode
        documentOpen: main_window.documentOpen
        // The home page hides the document: nothing there is undone unseen.
        canUndo: main_window.canUndo && !main_window.homeShown
        canRedo: main_window.canRedo && !main_window.homeShown
        bothCanvases: workspace.canvasVisibility === "BOTH_CANVASES"
        homeShown: main_window.homeShown
        editingShown: main_window.editingShown
        animating: main_window.animating
    }

    Workspace {
        id: workspace
        objectName: "workspace"
        anchors.fill: parent
        animating: main_window.animating
        markupFinishAsked: finish_markup_dialog.visible
        // A running tutorial's steps take the right edge.
        anchors.rightMargin: tutorial_help_panel.takenWidth
        toolbar: main_tool_bar
        component_map: ({ ControlColumn: workspace.controlColumn, HelpPanel: tutorial_help_panel,
                          MaleFemaleDialog: male_female_dialog, FinishMarkupDialog: finish_markup_dialog,
                          TorvaneSignals: qz_signals, ButtonPrevCurveSet: next_prev_buttons.prevButton,
                          ButtonNextCurveSet: next_prev_buttons.nextButton })
        appProperties: properties.table
        documentOpen: main_window.documentOpen
        workShown: job_progress.visible
    }

    HomePage {
        id: home_page
        objectName: "home_page"
        anchors.fill: parent
        visible: main_window.homeShown
        documentOpen: main_window.documentOpen
        // Every entry shows until its look has found its file missing.
        recentFiles: {
            var missing = recent_files_check.missing;
            return Files.recentList(recent_settings.files, 8).filter(function(url) {
                return missing.indexOf(url) < 0;
            });
        }
        thumbnailed: Files.recentList(recent_settings.thumbnails, 8)
        thumbnailFolder: APPLICATION_DIRECTORY
        onOpenPhotograph: main_window.ask_open_file_from_home()
        onOpenTutorial: function(tutorial_id) { main_window.open_tutorial(tutorial_id); }
        onOpenLiteMode: main_window.ask_open_lite()
        onVideoFailed: function(title, text) { message_box.show(title, text); }
        onUpdateRequested: {
            var url = main_window.web_address("inq_updates_url");
            if (url !== "")
                Qt.openUrlExternally(url);
        }
        onOpenProject: main_window.ask_open_project()
        onOpenRecent: function(url) { main_window.open_file(url); }
        onReturnToDocument: main_window.homeShown = false
        onHelpRequested: function(page) { qz_main.launchHelp(page); }
    }

    // The recent projects' files are looked for off the window thread, each file apart (a
    // network share that stopped answering holds only the look of its own file), whenever
    // the home page shows and the list changes; an entry goes once its look says that its
    // file is missing.
    QtObject {
        id: recent_files_check
        // The listed files last found not to be there.
        property var missing: []
        function start() {
            // The session is gone at the program's end.
            if (session)
                session.start_files_check(Files.recentList(recent_settings.files, 8));
        }
        readonly property var files: recent_settings.files
        readonly property bool shown: main_window.homeShown
        // The list's first entry was just opened or written here: it is there.
        onFilesChanged: {
            var list = Files.recentList(recent_settings.files, 8);
            if (list.length > 0 && missing.indexOf(list[0]) >= 0)
                missing = missing.filter(function(url) { return url !== list[0]; });
            start();
        }
        onShownChanged: if (shown) start()
        Component.onCompleted: start()
    }
    Connections {
        target: session
        function onFilesChecked(urls, missing) {
            recent_files_check.missing = recent_files_check.missing.filter(function(url) {
                return urls.indexOf(url) < 0;
            }).concat(missing);
        }
    }

    // The gender stage's choice, over the bottom of the picture (left of the control column).
    MaleFemaleDialog {
        id: male_female_dialog
        objectName: "MaleFemaleDialog"
        areaWidth: workspace.x + workspace.controlColumn.x
        markupMode: markup_face_mode
        shown: false
    }
    Connections {
        target: qz_signals
        function onShowMaleFemaleDialog(male_female_visible) { male_female_dialog.shown = male_female_visible; }
        function onProjectOpenedOrClosed() { male_female_dialog.shown = false; }
        function onProjectReplaced() { male_female_dialog.shown = false; }
    }

    // After the fitting: finish the markup through the markup view, or adjust it from
    // the skeleton stage on.
    FinishMarkupDialog {
        id: finish_markup_dialog
        objectName: "finish_markup_dialog"
        onFinishChosen: qz_main.returnToEdit(section_registry.modeOf("shape"))
        onAdjustChosen: {
            qz_signals.gotoQMLMarkupStage(3);
            qz_main.gotoSkeletonMode();
        }
    }
    Connections {
        target: qz_signals
        // The program names the finished markup's help for the current person as it asks
        // (TorvaneSignals::ask_to_finish_markup).
        function onShowFinishMarkupDialog(show_dialog_from_cpp) { finish_markup_dialog.visible = show_dialog_from_cpp; }
        function onProjectOpenedOrClosed() { finish_markup_dialog.visible = false; }
        function onProjectReplaced() { finish_markup_dialog.visible = false; }
    }

    // What to do in the current markup stage, at the foot of the control column; not
    // over the home page.
    Binding {
        target: workspace.helpPanel
        property: "suppressed"
        value: main_window.homeShown
    }
    // A running tutorial's own help pictures, and only the first page of each help.
    Binding {
        target: workspace.helpPanel
        property: "tutorial"
        value: tutorial_help_panel.tutorial
    }
    Binding {
        target: workspace.helpPanel
        property: "tutorial_id"
        value: tutorial_help_panel.tutorial_id
    }
    // Next and Prev of the skeleton and curve stages, over the bottom-right corner of the
    // picture.
    NextPrevButtons {
        id: next_prev_buttons
        objectName: "next_prev_buttons"
        suppressed: main_window.homeShown
        anchors.right: workspace.right
        anchors.rightMargin: properties.table.CONTROL_COLUMN_WIDTH + 14
        anchors.bottom: workspace.bottom
        anchors.bottomMargin: 14
        onNextPressed: qz_main.nextButtonPressed()
        onPrevPressed: qz_main.prevButtonPressed()
    }
    Connections {
        target: qz_signals
        function onSetHelpPanel(help_panel_name, isFemale, reset_panel_index) {
            workspace.helpPanel.show_panel(help_panel_name, isFemale, reset_panel_index);
        }
        function onHideHelpPanel() { workspace.helpPanel.hide_panel(); }
        function onGotoQMLEditMode(section_name_from_cpp) {
            workspace.helpPanel.hide_panel();
            next_prev_buttons.nextShown = false;
            next_prev_buttons.prevShown = false;
        }
        function onSetNextPrevArrowsVisible(next_visible_from_cpp, prev_visible_from_cpp) {
            next_prev_buttons.nextShown = next_visible_from_cpp;
            next_prev_buttons.prevShown = prev_visible_from_cpp;
        }
        function onProjectOpenedOrClosed() {
            if (!session.inq_file_is_open())
                onProjectReplaced();
        }
        function onProjectReplaced() {
            workspace.helpPanel.hide_panel();
            next_prev_buttons.nextShown = false;
            next_prev_buttons.prevShown = false;
        }
    }

    // A running tutorial's steps, at the right edge of the window.
    Tutorials.HelpPanel {
        id: tutorial_help_panel
        objectName: "tutorial_help_panel"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        highlight_panel: highlight_panel
    }

    ModalMessage {
        id: modal_message
        objectName: "modal_message"
    }
    JobProgress {
        id: job_progress
        objectName: "job_progress"
        onCancelClicked: session.cancel_job()
    }
    MessageBox {
        id: message_box
        objectName: "message_box"
        onVisibleChanged: {
            if (!visible && main_window.closeAfterMessage) {
                main_window.closeAfterMessage = false;
                Qt.callLater(function() { main_window.close(); });
            }
        }
    }
    // Above the progress display, which may cover the window: a question asked while work
    // runs (the close during an export) takes its answer.
    QuestionBox {
        id: question_box
        objectName: "question_box"
        z: 945
    }
    UsageStatisticsDialog {
        id: usage_statistics_dialog
        objectName: "usage_statistics_dialog"
    }
    AboutBox {
        id: about_box
        objectName: "about_box"
        onCopyRequested: qz_system_info.copy_to_clipboard()
    }

    // The frame around the component a tutorial step's link points at, over everything.
    Tutorials.HighlightPanel {
        id: highlight_panel
        objectName: "highlight_panel"
        anchors.fill: parent
        z: 900
        base_component: main_window
    }

    // Files dropped anywhere on the window; also the files the system asks the program
    // to open while it runs.
    TorvaneFileDragDrop {
        id: drag_drop
        objectName: "drag_drop"
        anchors.fill: parent
        z: 1000
        acceptingDrops: !modal_message.visible && !question_box.visible && !message_box.visible
                        && !usage_statistics_dialog.visible
        onDropped: function(filename) { main_window.open_file(filename); }
    }

    ZQmlFileDialog {
        id: open_dialog
        objectName: "open_dialog"
        onAccepted: main_window.open_file(fileUrl)
    }
    ZQmlFileDialog {
        id: lite_dialog
        objectName: "lite_dialog"
        onAccepted: main_window.open_lite(fileUrl)
    }
    ZQmlFileDialog {
        id: save_dialog
        objectName: "save_dialog"
        selectExisting: false
        onAccepted: {
            var then = main_window.afterSaveAs;
            main_window.afterSaveAs = null;
            main_window.lastSaveOk = main_window.save_to_then(fileUrl, then);
        }
    }
    ZQmlFileDialog {
        id: export_dialog
        objectName: "export_dialog"
        selectExisting: false
        // The photograph being edited is refused in the dialog, before it asks to replace it.
        property bool refusesEditedPhotograph: true
        onAccepted: main_window.export_to(fileUrl)
    }
    ZQmlFileDialog {
        id: print_file_dialog
        objectName: "print_file_dialog"
        selectExisting: false
        onAccepted: session.start_print_to_file(fileUrl, main_window.printFoldAccepted)
    }

    // ---- what the program tells the interface -------------------------------------
    Connections {
        target: qz_signals
        function onInitialisationCompleted() { main_window.start_up(); }
        function onShowMessageDialog(message_title, message_text) { message_box.show(message_title, message_text); }
        function onShowHomePage() { main_window.homeShown = true; }
        function onProjectOpenedOrClosed() {
            main_window.hide_notice();
            main_window.documentOpen = session.inq_file_is_open();
            if (main_window.documentOpen)
                main_window.homeShown = false;
            else
                workspace.markup.reset_visits();
        }
        // The window keeps its document (documentOpen) while another replaces it.
        function onProjectReplaced() {
            main_window.hide_notice();
            workspace.markup.reset_visits();
        }
        function onUpdateUndoRedo(can_undo, can_redo) {
            main_window.canUndo = can_undo;
            main_window.canRedo = can_redo;
        }
        function onUpdateTitleBarFilename(filenameString) { main_window.titleFileName = Files.fileName(filenameString); }
        function onUpdateTitleBarModified(modified) { main_window.titleModified = modified; }
        function onAddRecentFile(file_url) {
            main_window.name_untitled_document(file_url);
            if (Files.isProject(file_url))
                main_window.add_recent_file(file_url);
        }
        function onSetFilePath(file_path_from_cpp) { main_window.openFolder = session.local_path_to_url(file_path_from_cpp); }
        function onSessionStarted() {
            var dir = session.inq_dir_url().toString();
            if (!session.using_tutorial() && dir !== "")
                main_window.openFolder = dir;
        }
        function onSetLeftRightCanvasTitleText(new_left_text, new_right_text) {
            workspace.leftTitle = new_left_text;
            workspace.rightTitle = new_right_text;
        }
        function onSetLeftRightCanvasTitleBackgroundColor(new_color) { workspace.titleColor = new_color; }
        function onGotoQMLEditMode(section_name_from_cpp) { workspace.open_edit_section(section_name_from_cpp); }
        function onSetSectionOn(section_name_from_cpp, section_on_from_cpp) {
            workspace.set_section_on(section_name_from_cpp, section_on_from_cpp);
        }
        function onSetSectionEnabled(section_name_from_cpp, section_enabled_from_cpp) {
            workspace.set_section_enabled(section_name_from_cpp, section_enabled_from_cpp);
        }
        function onCloseAllEditSections() { workspace.openSection = ""; }
        function onShowMessageAfterFirstMarkup() {
            if (first_markup_settings.congratulated)
                return;
            first_markup_settings.congratulated = true;
            message_box.show(qsTr("Markup finished"),
                             qsTr("Well done: the body is marked up. Reshape it now with the sliders of the body shape section."));
        }
        function onResetQMLAfterProjectClose() {
            workspace.reset_sections();
            main_window.animating = false;
        }
        function onSetAnimating(selected_from_cpp) { main_window.animating = selected_from_cpp; }
        function onGotoQMLMarkupStage(new_markup_stage) {
            workspace.openSection = "markup";
            workspace.markup.stage = new_markup_stage;
            workspace.markup.cumulativeStage = Math.max(workspace.markup.cumulativeStage, new_markup_stage);
            workspace.markup.visit_before(new_markup_stage);
        }
        function onSetStage2ControlsBeenOn() { workspace.markup.set_visited(2, 2, true); }
        function onSetAlreadyEditedFlag(already_edited_flag) { workspace.markup.set_already_edited(already_edited_flag); }
        function onSetCurveWidgetFemale(female) { workspace.markup.curveFemale = female; }
        function onSetCurveWidgetSet(curve_set) { workspace.markup.curveSet = curve_set; }
        function onAllowQMLMarkupStage(new_markup_stage) {
            workspace.markup.cumulativeStage = Math.max(workspace.markup.cumulativeStage, new_markup_stage);
        }
        function onResetQMLCumulativeMarkupStage(new_cumulative_markup_stage) {
            workspace.markup.cumulativeStage = new_cumulative_markup_stage;
            workspace.markup.stage = Math.min(workspace.markup.stage, new_cumulative_markup_stage);
            workspace.markup.clamp_visited(new_cumulative_markup_stage);
        }
        function onEnableZoomToFace(zoom_to_face_enabled) { workspace.navigator.zoomToFaceEnabled = zoom_to_face_enabled; }
        function onReturnKeyboardFocusToQML() { workspace.take_keys_from_canvas(); }
        // A skeleton whose shoulders or hips lie the other way round from a front view is
        // either seen from behind or was clicked with its sides swapped: "no" swaps them.
        function onShowShouldersFlippedDialog() { main_window.ask_sides_flipped(false); }
        function onShowHipsFlippedDialog() { main_window.ask_sides_flipped(true); }
        function onShowMissedFaceBox() {
            question_box.ask("missed_face", qsTr("Are you sure?"),
                             qsTr("No face was found where you clicked. Do you want to mark a face there anyway?"),
                             false, "no", function(answer) {
                                 if (answer === "yes" && markup_face_mode
                                         && typeof markup_face_mode.missed_face_and_confirmed === "function")
                                     markup_face_mode.missed_face_and_confirmed();
                             });
        }
    }

    Connections {
        target: view_manager
        function onSetZoomSlider(slider_value) { workspace.navigator.set_slider_from_view(slider_value); }
        function onChangeCanvasVisibility(canvasVisibility) {
            view_manager.set_canvas_visibility(canvasVisibility);
            workspace.canvasVisibility = canvasVisibility;
        }
    }

    Connections {
        target: modal
        function onShowModalMessage(modalText, modalWidth, modalHeight, percentComplete) {
            modal_message.show(modalText, percentComplete);
        }
        function onClose() { modal_message.visible = false; }
        function onShowJobProgress(title, percent, blocking, cancellable, others) {
            job_progress.show(title, percent, blocking, cancellable, others);
        }
        function onHideJobProgress() { job_progress.visible = false; }
    }

    Connections {
        target: session
        function onProjectSaved(ok, url) { main_window.save_ended(ok, url); }
        function onSaveLooked(look, url, question, answered) { main_window.save_looked(look, url, question, answered); }
        function onDialogLooked(look, url) { main_window.dialog_looked(look, url); }
        function onFileOpened(ok, url, cancelled) { main_window.open_ended(ok, url, cancelled); }
        function onPictureExported(ok, url) { main_window.export_ended(ok, url); }
        function onPicturePrinted(ok) { main_window.close_after_unsaved(); }
        function onThumbnailSaved(q_filename, ok) { main_window.thumbnail_saved(q_filename, ok); }
    }
}
