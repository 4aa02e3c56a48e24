import QtQuick 2.15
import QtQuick.Controls 2.15

// One tool button of a brush group: an SVG picture in four states, the files of its icon
// path with "_a" (normal), "_b" (pointer over it), "_c" (disabled) and "_d" (pressed or
// selected) before ".svg", and a tool tip. Tab reaches it and Space chooses it; a screen
// reader hears its tool tip.
Item {
    id: button

    // The icon's path without state and extension, e.g. "qrc:/Resources/Images/Icons/Constraints/brush".
    property string iconPath: ""
    property bool selected: false
    property string toolTipText: ""
    property int iconSize: 36
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    // The state suffix the picture shows now.
    readonly property string stateSuffix: !enabled ? "_c" : ((selected || pressed) ? "_d" : (hovered ? "_b" : "_a"))
    signal clicked()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: toolTipText
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onPressed: function(event) {
        event.accepted = event.key === Qt.Key_Space && !event.isAutoRepeat;
        if (event.accepted)
            button.clicked();
    }
    // The keyboard focus shows as a light frame.
    Rectangle {
        z: 1
        anchors.fill: parent
        visible: button.activeFocus
        color: "transparent"
        border.color: "#ffffff"
        border.width: 2
        radius: 3
    }

    implicitWidth: iconSize
    implicitHeight: iconSize

    // Under the pointer the button is lit from behind as well as by its picture.
    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#ffffff"
        opacity: button.enabled && button.hovered && !button.selected ? 0.18 : 0.0
    }

    Image {
        id: picture
        anchors.fill: parent
        source: button.iconPath !== "" ? button.iconPath + button.stateSuffix + ".svg" : ""
        sourceSize.width: button.iconSize
        sourceSize.height: button.iconSize
        smooth: true
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }

    ToolTip.visible: button.toolTipText !== "" && mouse.containsMouse
    ToolTip.delay: 600
    ToolTip.text: button.toolTipText
}
