import QtQuick 2.15
import "../Controls"

// The row of the most used commands above the workspace.
Rectangle {
    id: tool_bar
    // The buttons tutorials point at.
    readonly property var component_map: ({ ButtonHome: home_button, ButtonSave: save_button, ButtonExport: export_button,
                                            ButtonUndo: undo_button, ButtonRedo: redo_button, ButtonHelp: help_button })
    // A tutorial runs, and its steps are shown at the right edge.
    property bool tutorialRunning: false
    property bool tutorialShown: false

    property var window
    property bool documentOpen: false
    property bool canUndo: false
    property bool canRedo: false
    property bool bothCanvases: false
    property bool homeShown: true
    // An editing section is shown, and its before/after animation plays.
    property bool editingShown: false
    property bool animating: false
    // Started by the image editor's plug-in: the edited photograph can be handed back.
    property bool pluginMode: false
    // A dialog of the window is shown: the buttons wait for it.
    property bool blocked: false

    enabled: !blocked
    height: properties.table.TOOL_BAR_HEIGHT
    color: "#262626"

    // What a save or an export has just written, for a moment (main.qml's show_notice).
    function show_notice(text) {
        notice_fade.stop();
        notice.text = text;
        notice.opacity = 1.0;
        notice_timer.restart();
    }
    function hide_notice() {
        notice_timer.stop();
        notice_fade.stop();
        notice.opacity = 0.0;
    }

    Row {
        id: buttons
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        TvButton { id: home_button; objectName: "ButtonHome"; iconSource: "qrc:/Resources/Images/Icons/home.svg"; toolTipText: qsTr("Home page"); checked: tool_bar.homeShown; onClicked: tool_bar.window.toggle_home_page() }
        Item { width: 6; height: 1 }
        TvButton { iconSource: "qrc:/Resources/Images/Icons/open.svg"; text: qsTr("Open"); onClicked: tool_bar.window.ask_open_file() }
        TvButton { id: save_button; iconSource: "qrc:/Resources/Images/Icons/save.svg"; text: qsTr("Save"); enabled: tool_bar.documentOpen; onClicked: tool_bar.window.save_project() }
        TvButton { id: export_button; iconSource: "qrc:/Resources/Images/Icons/export.svg"; text: qsTr("Export"); enabled: tool_bar.documentOpen; onClicked: tool_bar.window.export_picture() }
        Item { width: 6; height: 1 }
        TvButton { id: undo_button; objectName: "ButtonUndo"; iconSource: "qrc:/Resources/Images/Icons/undo.svg"; toolTipText: qsTr("Undo"); enabled: tool_bar.canUndo; onClicked: qz_main.undo() }
        TvButton { id: redo_button; objectName: "ButtonRedo"; iconSource: "qrc:/Resources/Images/Icons/redo.svg"; toolTipText: qsTr("Redo"); enabled: tool_bar.canRedo; onClicked: qz_main.redo() }
        Item { width: 6; height: 1 }
        TvButton {
            text: qsTr("Before / after")
            checked: tool_bar.bothCanvases
            enabled: tool_bar.documentOpen
            onClicked: tool_bar.window.toggle_both_canvases()
        }
        TvButton {
            objectName: "ButtonAnimate"
            text: tool_bar.animating ? qsTr("Stop") : qsTr("Play before/after")
            iconSource: tool_bar.animating ? "qrc:/Resources/Images/Icons/stop.svg" : "qrc:/Resources/Images/Icons/play.svg"
            checked: tool_bar.animating
            enabled: tool_bar.editingShown
            onClicked: qz_main.startOrStopAnimation()
        }
        // Shows or hides the running tutorial's steps.
        TvButton {
            id: help_button
            objectName: "ButtonHelp"
            visible: tool_bar.tutorialRunning
            text: qsTr("Tutorial")
            checked: tool_bar.tutorialShown
            onClicked: tool_bar.window.toggle_tutorial_steps()
        }
        Item { width: 6; height: 1; visible: tool_bar.pluginMode }
        TvButton {
            objectName: "ButtonReturnPhotograph"
            visible: tool_bar.pluginMode
            text: qsTr("Return the photograph")
            accent: true
            enabled: tool_bar.editingShown
            onClicked: tool_bar.window.return_photograph()
        }
    }

    // The notice stands in the bar after its buttons, so that it never covers the
    // photograph, whatever the zoom; a name too long for the room left is shortened in
    // the middle.
    Rectangle {
        id: notice
        objectName: "notice"
        property alias text: notice_text.text
        x: buttons.x + buttons.width + 18
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(notice_text.implicitWidth + 32, tool_bar.width - x - 8))
        height: Math.min(notice_text.implicitHeight + 12, tool_bar.height - 8)
        radius: height / 2
        color: "#e6303030"
        border.color: "#e39d45"
        visible: opacity > 0.0
        opacity: 0.0
        NumberAnimation { id: notice_fade; target: notice; property: "opacity"; to: 0.0; duration: 250 }
        Text {
            id: notice_text
            objectName: "notice_text"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 32)
            elide: Text.ElideMiddle
            color: "#f0f0f0"
            font.pixelSize: properties.table.FONT_SIZE_LARGE
        }
        Timer {
            id: notice_timer
            interval: 2500
            onTriggered: notice_fade.restart()
        }
    }
}
