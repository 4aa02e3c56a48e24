import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 2.15

// The menus of the main window. Each item asks the window to do the work, so the menu,
// the toolbar and the home page take the same roads.
MenuBar {
    id: menu_bar

    property var window
    property bool documentOpen: false
    property bool canUndo: false
    property bool canRedo: false
    property bool bothCanvases: false
    property bool editingShown: false
    property bool animating: false
    // The markup help's switch: checked while it is shown in the markup.
    property bool markupHelpShown: true
    property bool pluginMode: false
    property string supportUrl: ""
    property string forumUrl: ""
    property string updatesUrl: ""
    // A dialog of the window is shown: the menus and their keys wait for it.
    property bool blocked: false

    enabled: !blocked

    // The menus' keys work while the menus are closed: an action's own shortcut is only
    // live while its menu item is shown, so the window holds them. None works while a
    // dialog of the window is shown.
    Shortcut { sequences: [StandardKey.Open]; enabled: !menu_bar.blocked && open_action.enabled; onActivated: open_action.trigger() }
    Shortcut { sequences: [StandardKey.Save]; enabled: !menu_bar.blocked && save_action.enabled; onActivated: save_action.trigger() }
    Shortcut { id: save_as_keys; sequence: "Ctrl+Shift+S"; enabled: !menu_bar.blocked && save_as_action.enabled; onActivated: save_as_action.trigger() }
    Shortcut { id: export_keys; sequence: "Ctrl+E"; enabled: !menu_bar.blocked && export_action.enabled; onActivated: export_action.trigger() }
    Shortcut { sequences: [StandardKey.Print]; enabled: !menu_bar.blocked && print_action.enabled; onActivated: print_action.trigger() }
    Shortcut { id: print_file_keys; sequence: "Ctrl+Shift+P"; enabled: !menu_bar.blocked && print_file_action.enabled; onActivated: print_file_action.trigger() }
    Shortcut { sequences: [StandardKey.Close]; enabled: !menu_bar.blocked && close_action.enabled; onActivated: close_action.trigger() }
    // Quit falls back on Ctrl+Q where the platform names no keys for it.
    readonly property string quitKeys: standard_keys(StandardKey.Quit) !== "" ? standard_keys(StandardKey.Quit) : "Ctrl+Q"
    Shortcut {
        sequences: menu_bar.standard_keys(StandardKey.Quit) !== "" ? [StandardKey.Quit] : ["Ctrl+Q"]
        enabled: !menu_bar.blocked && quit_action.enabled
        onActivated: quit_action.trigger()
    }
    Shortcut { sequences: [StandardKey.Undo]; enabled: !menu_bar.blocked && undo_action.enabled; onActivated: undo_action.trigger() }
    // Redo answers the platform's keys and Ctrl+Y as well. Where the platform's keys
    // include Ctrl+Y the two shortcuts share it and Qt calls each press ambiguous: either
    // way one press redoes one step.
    Shortcut {
        sequences: [StandardKey.Redo]
        enabled: !menu_bar.blocked && redo_action.enabled
        onActivated: redo_action.trigger()
        onActivatedAmbiguously: redo_action.trigger()
    }
    Shortcut {
        sequence: "Ctrl+Y"
        enabled: !menu_bar.blocked && redo_action.enabled
        onActivated: redo_action.trigger()
        onActivatedAmbiguously: redo_action.trigger()
    }
    Shortcut { sequences: [StandardKey.HelpContents]; enabled: !menu_bar.blocked && help_action.enabled; onActivated: help_action.trigger() }
    Shortcut { id: both_canvases_keys; sequence: "Ctrl+B"; enabled: !menu_bar.blocked && both_canvases_action.enabled; onActivated: both_canvases_action.trigger() }
    Shortcut { id: animation_keys; sequence: "A"; enabled: !menu_bar.blocked && animation_action.enabled; onActivated: animation_action.trigger() }

    // Tutorials reach the menus and their items by these names; an item is the menu item
    // that shows its action.
    readonly property var component_map: ({ MenuFile: file_menu, MenuEdit: edit_menu, MenuView: view_menu,
                                            MenuHelp: help_menu })
    // The menu item of `menu` that shows `action` (the action itself while the menu has
    // made no item for it).
    function item_of(menu, action) {
        for (var i = 0; i < menu.count; ++i) {
            var item = menu.itemAt(i);
            if (item && item.action === action)
                return item;
        }
        return action;
    }

    // A title is lit while its menu is open or the pointer is over it: not after its menu
    // was closed with Escape or by a command, as the style would keep it. The keyboard
    // then goes back to the picture, where the window's keys work.
    delegate: MenuBarItem {
        id: bar_item
        objectName: "menu_title_" + text.replace(/&/g, "")
        readonly property bool lit: down || (menu !== null && menu.visible) || (hovered && enabled)
        contentItem: Text {
            text: bar_item.text.replace(/&/g, "")
            font: bar_item.font
            color: bar_item.lit ? bar_item.palette.highlightedText : bar_item.palette.text
            opacity: bar_item.enabled ? 1.0 : 0.5
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 20
            implicitHeight: 20
            color: bar_item.palette.highlight
            visible: bar_item.lit
        }
        Connections {
            target: bar_item.menu
            function onClosed() { Qt.callLater(menu_bar.give_back_keyboard); }
        }
    }
    function give_back_keyboard() {
        for (var i = 0; i < count; ++i) {
            var m = menuAt(i);
            if (m && m.visible)
                return;
        }
        // A command that opened a dialog has given the keyboard to it.
        if (!window || typeof window.focus_workspace !== "function")
            return;
        if (!window.activeFocusItem) {
            window.focus_workspace();
            return;
        }
        for (var item = window.activeFocusItem; item; item = item.parent) {
            if (item === menu_bar) {
                window.focus_workspace();
                return;
            }
        }
    }

    // The width of a menu's widest item.
    function widest_item(menu) {
        var widest = 0;
        for (var i = 0; i < menu.count; ++i) {
            var item = menu.itemAt(i);
            if (item)
                widest = Math.max(widest, item.implicitWidth);
        }
        return widest;
    }

    // What the menus show of a standard command's keys: every binding the platform gives it.
    function standard_keys(key) { return typeof qz_main !== "undefined" && qz_main ? qz_main.standardKeysText(key) : ""; }

    Menu {
        id: file_menu
        title: qsTr("File")
        delegate: KeyMenuItem {}
        // Wide enough for its longest item beside its keys (Print to PDF File...).
        width: Math.max(implicitWidth, menu_bar.widest_item(file_menu) + leftPadding + rightPadding)
        readonly property var component_map: count >= 0 ? {
            MenuItemFileOpen: menu_bar.item_of(file_menu, open_action),
            MenuItemFileSave: menu_bar.item_of(file_menu, save_action),
            MenuItemFileSaveAs: menu_bar.item_of(file_menu, save_as_action),
            MenuFileExportImage: menu_bar.item_of(file_menu, export_action),
            MenuFilePrint: menu_bar.item_of(file_menu, print_action),
            MenuFilePrintToFile: menu_bar.item_of(file_menu, print_file_action),
            MenuFileClose: menu_bar.item_of(file_menu, close_action)
        } : ({})
        Action { id: open_action; property string keys: menu_bar.standard_keys(StandardKey.Open); text: qsTr("&Open..."); onTriggered: menu_bar.window.ask_open_file() }
        Action { id: save_action; property string keys: menu_bar.standard_keys(StandardKey.Save); text: qsTr("&Save"); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.save_project() }
        Action { id: save_as_action; property string keys: save_as_keys.nativeText; text: qsTr("Save &As..."); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.save_project_as() }
        MenuSeparator {}
        Action { id: export_action; property string keys: export_keys.nativeText; text: qsTr("&Export..."); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.export_picture() }
        Action { id: print_action; property string keys: menu_bar.standard_keys(StandardKey.Print); text: qsTr("&Print..."); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.print_picture() }
        Action { id: print_file_action; property string keys: print_file_keys.nativeText; text: qsTr("Print to PDF &File..."); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.print_picture_to_file() }
        MenuItem {
            objectName: "return_photograph_item"
            text: qsTr("&Return the photograph")
            visible: menu_bar.pluginMode
            height: visible ? implicitHeight : 0
            enabled: menu_bar.editingShown
            onTriggered: menu_bar.window.return_photograph()
        }
        MenuSeparator {}
        Action { id: close_action; property string keys: menu_bar.standard_keys(StandardKey.Close); text: qsTr("&Close"); enabled: menu_bar.documentOpen; onTriggered: menu_bar.window.close_document() }
        Action { id: quit_action; property string keys: menu_bar.quitKeys; text: qsTr("&Quit"); onTriggered: menu_bar.window.close() }
    }
    Menu {
        id: edit_menu
        title: qsTr("Edit")
        delegate: KeyMenuItem {}
        readonly property var component_map: count >= 0 ? {
            MenuItemEditUndo: menu_bar.item_of(edit_menu, undo_action),
            MenuItemEditRedo: menu_bar.item_of(edit_menu, redo_action)
        } : ({})
        Action { id: undo_action; property string keys: menu_bar.standard_keys(StandardKey.Undo); text: qsTr("&Undo"); enabled: menu_bar.canUndo; onTriggered: qz_main.undo() }
        Action { id: redo_action; property string keys: {
                var keys = menu_bar.standard_keys(StandardKey.Redo);
                return keys.split(", ").indexOf("Ctrl+Y") >= 0 ? keys : (keys !== "" ? keys + ", " : "") + "Ctrl+Y";
            }
            text: qsTr("&Redo"); enabled: menu_bar.canRedo; onTriggered: qz_main.redo() }
    }
    Menu {
        id: view_menu
        title: qsTr("View")
        delegate: KeyMenuItem {}
        // The home page shows the tips of the home page.
        readonly property var component_map: count >= 0 ? {
            MenuItemViewBeforeAfter: menu_bar.item_of(view_menu, both_canvases_action),
            MenuItemViewMarkupHelp: menu_bar.item_of(view_menu, markup_help_action),
            MenuItemViewAnimate: menu_bar.item_of(view_menu, animation_action),
            MenuItemViewHomepageTips: menu_bar.item_of(view_menu, home_page_action)
        } : ({})
        Action {
            text: qsTr("&Before and after")
            checkable: true
            checked: menu_bar.bothCanvases
            id: both_canvases_action
            property string keys: both_canvases_keys.nativeText
            enabled: menu_bar.documentOpen
            onTriggered: menu_bar.window.toggle_both_canvases()
        }
        Action {
            id: animation_action
            property string keys: animation_keys.nativeText
            objectName: "animation_action"
            text: qsTr("&Play before and after")
            checkable: true
            checked: menu_bar.animating
            enabled: menu_bar.editingShown
            onTriggered: {
                qz_main.startOrStopAnimation();
                // The animation's state decides the mark, not the click.
                checked = Qt.binding(function() { return menu_bar.animating; });
            }
        }
        Action {
            id: markup_help_action
            objectName: "markup_help_action"
            text: qsTr("&Markup help")
            checkable: true
            checked: menu_bar.markupHelpShown
            onTriggered: {
                menu_bar.window.toggle_markup_help();
                // The switch's state decides the mark, not the click.
                checked = Qt.binding(function() { return menu_bar.markupHelpShown; });
            }
        }
        MenuSeparator {}
        Action { text: qsTr("Whole &picture"); enabled: menu_bar.documentOpen; onTriggered: view_manager.zoom_to_picture() }
        Action { text: qsTr("&Body"); enabled: menu_bar.documentOpen; onTriggered: view_manager.zoom_to_body() }
        Action { text: qsTr("&Face"); enabled: menu_bar.documentOpen; onTriggered: view_manager.zoom_to_face() }
        MenuSeparator {}
        Action { id: home_page_action; text: qsTr("&Home page"); onTriggered: menu_bar.window.show_home_page() }
        MenuSeparator {}
        Menu {
            id: language_menu
            objectName: "language_menu"
            title: qsTr("&Language")
            enabled: language_manager !== null

            // The id of the language chosen now; the list marks it.
            property int activeId: language_manager ? language_manager.inq_active_language_id() : -1
            function is_active(language) {
                return language_manager !== null && language !== null
                       && language_manager.inq_language_id(language) === activeId;
            }

            Instantiator {
                model: language_manager ? language_manager.inq_available_language_count() : 0
                delegate: MenuItem {
                    property var language: language_manager ? language_manager.inq_available_language(index) : null
                    text: !language ? "" : (language.inq_language_code() === "" ? language.inq_localised_name()
                                                                                 : language.inq_canonical_name())
                    checkable: true
                    checked: language_menu.is_active(language)
                    onTriggered: {
                        if (language_manager.set_active_language_index(index))
                            menu_bar.window.language_chosen();
                        language_menu.activeId = language_manager.inq_active_language_id();
                        // A click toggles the mark by itself: the chosen language decides it.
                        checked = Qt.binding(function() { return language_menu.is_active(language); });
                    }
                }
                onObjectAdded: function(index, object) { language_menu.insertItem(index, object); }
                onObjectRemoved: function(index, object) { language_menu.removeItem(object); }
            }
        }
    }
    Menu {
        id: help_menu
        objectName: "help_menu"
        title: qsTr("Help")
        delegate: KeyMenuItem {}
        readonly property var component_map: count >= 0 ? {
            MenuItemHelpContents: menu_bar.item_of(help_menu, help_action),
            MenuItemHelpQuickStart: menu_bar.item_of(help_menu, quick_start_action),
            MenuItemHelpShortcuts: menu_bar.item_of(help_menu, shortcuts_action),
            MenuItemHelpSupport: support_item,
            MenuItemHelpForums: forum_item,
            MenuItemHelpUpdates: updates_item,
            MenuItemHelpAbout: menu_bar.item_of(help_menu, about_action)
        } : ({})
        Action { id: help_action; property string keys: menu_bar.standard_keys(StandardKey.HelpContents); text: qsTr("&Help contents"); onTriggered: qz_main.launchHelp("contents") }
        Action { id: quick_start_action; text: qsTr("&Quick start guide"); onTriggered: qz_main.launchHelp("quickstartguide") }
        Action { id: shortcuts_action; text: qsTr("&Keyboard shortcuts"); onTriggered: qz_main.launchHelp("keyboardshortcuts") }
        MenuSeparator { visible: menu_bar.supportUrl !== "" || menu_bar.forumUrl !== "" || menu_bar.updatesUrl !== "" }
        MenuItem { id: support_item; text: qsTr("&Support"); visible: menu_bar.supportUrl !== ""; height: visible ? implicitHeight : 0; onTriggered: Qt.openUrlExternally(menu_bar.supportUrl) }
        MenuItem { id: forum_item; text: qsTr("&Forum"); visible: menu_bar.forumUrl !== ""; height: visible ? implicitHeight : 0; onTriggered: Qt.openUrlExternally(menu_bar.forumUrl) }
        MenuItem { id: updates_item; text: qsTr("Check for &updates"); visible: menu_bar.updatesUrl !== ""; height: visible ? implicitHeight : 0; onTriggered: Qt.openUrlExternally(menu_bar.updatesUrl) }
        MenuSeparator {}
        MenuItem { objectName: "usage_statistics_item"; text: qsTr("Usage s&tatistics..."); onTriggered: menu_bar.window.show_usage_statistics() }
        Action { id: about_action; text: qsTr("&About Torvane"); onTriggered: menu_bar.window.show_about() }
    }
}
