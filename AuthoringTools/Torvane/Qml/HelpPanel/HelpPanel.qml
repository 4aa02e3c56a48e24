import QtQuick 2.15
import "../Controls"

// The panel at the right edge of the window that leads through a running tutorial: its
// title and its steps. It takes width only while a tutorial runs; closed, it waits
// beyond the right edge until the tutorial is shown again.
Rectangle {
    id: help_panel

    // The running tutorial's id (set from the program's setTutorial); empty without one.
    property string tutorial_id: ""
    property var highlight_panel: null
    property real scaling: 1.0
    // The user closed the steps; the tool bar's help button opens them again.
    property bool shown: true
    readonly property var tutorial: typeof tutorial_manager !== "undefined" && tutorial_manager && tutorial_id !== ""
                                    ? tutorial_manager.inq_tutorial(tutorial_id) : null
    readonly property bool show_tutorial_steps: tutorial_id !== ""
    // The width it takes from the window: none while invisible.
    readonly property real takenWidth: state === "ON_SCREEN" ? panelWidth : 0
    readonly property real panelWidth: 300 * scaling

    property var component_map: ({ TutorialSteps: steps })

    width: panelWidth
    color: "#262626"
    border.color: "#3a3a3a"

    state: !show_tutorial_steps ? "INVISIBLE" : shown ? "ON_SCREEN" : "OFF_SCREEN"
    states: [
        State { name: "ON_SCREEN"; PropertyChanges { target: help_panel; x: help_panel.parent.width - help_panel.panelWidth; visible: true } },
        State { name: "OFF_SCREEN"; PropertyChanges { target: help_panel; x: help_panel.parent.width; visible: true } },
        State { name: "INVISIBLE"; PropertyChanges { target: help_panel; x: help_panel.parent.width; visible: false } }
    ]
    transitions: Transition {
        from: "ON_SCREEN,OFF_SCREEN"
        to: "ON_SCREEN,OFF_SCREEN"
        NumberAnimation { property: "x"; duration: 200; easing.type: Easing.InOutQuad }
    }
    // Shown again: the steps slide in again.
    onStateChanged: if (state === "ON_SCREEN") steps.replay()
    onTutorial_idChanged: {
        shown = true;
        if (highlight_panel)
            highlight_panel.clear_highlight();
    }

    // Clicks and the wheel stay on the panel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true; }
    }

    Item {
        id: title_bar
        width: parent.width
        height: 44 * help_panel.scaling
        Text {
            objectName: "tutorial_title"
            x: 12 * help_panel.scaling
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 60 * help_panel.scaling
            elide: Text.ElideRight
            text: help_panel.tutorial ? help_panel.tutorial.inq_title() : ""
            color: "#ffffff"
            font.pixelSize: 16 * help_panel.scaling
            font.bold: true
        }
        TvButton {
            objectName: "tutorial_panel_close"
            anchors.right: parent.right
            anchors.rightMargin: 8 * help_panel.scaling
            anchors.verticalCenter: parent.verticalCenter
            text: "\u00d7"
            implicitWidth: 26
            implicitHeight: 22
            onClicked: help_panel.shown = false
        }
    }

    Flickable {
        anchors.top: title_bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: steps.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        TutorialStepsPanel {
            id: steps
            objectName: "tutorial_steps"
            width: parent.width
            visible: help_panel.show_tutorial_steps
            tutorial: help_panel.tutorial
            interface_component_manager: help_panel.highlight_panel
            scaling: help_panel.scaling
        }
    }

    Connections {
        target: typeof qz_signals !== "undefined" ? qz_signals : null
        function onSetTutorial(tutorial_id_from_cpp) { help_panel.tutorial_id = tutorial_id_from_cpp; }
    }
}
