import QtQuick 2.15
import QtQuick.Controls 2.15

// A flat button of the interface: a text, an optional icon to its left, an accented
// variant for the step the user is expected to take next. Tab reaches it and Space
// presses it; a screen reader hears its text, or for a button with only an icon its
// tool tip, which the pointer shows.
Rectangle {
    id: button

    property alias text: label.text
    property string iconSource: ""
    property bool accent: false
    property bool checked: false
    property int fontSize: properties.table.FONT_SIZE_LARGE
    // Shown while the pointer rests on the button; an icon-only button needs one.
    property string toolTipText: ""
    signal clicked()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label.text !== "" ? label.text : toolTipText
    Accessible.description: label.text !== "" ? toolTipText : ""
    Accessible.checkable: checked
    Accessible.checked: checked
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            event.accepted = true;
            button.clicked();
        } else {
            event.accepted = false;
        }
    }

    ToolTip.visible: toolTipText !== "" && mouse.containsMouse
    ToolTip.delay: 600
    ToolTip.text: toolTipText

    implicitWidth: Math.max(row.implicitWidth + 28, 44)
    implicitHeight: properties.table.BUTTON_HEIGHT
    radius: 4
    opacity: enabled ? 1.0 : 0.4
    color: {
        if (accent)
            return mouse.pressed ? "#c9832f" : (mouse.containsMouse ? "#efac58" : "#e39d45");
        if (checked)
            return "#555555";
        return mouse.pressed ? "#5a5a5a" : (mouse.containsMouse ? "#4a4a4a" : "#3c3c3c");
    }
    // The keyboard focus shows as a light frame.
    border.color: activeFocus ? "#ffffff" : (accent ? "#f0b870" : "#505050")
    border.width: activeFocus ? 2 : 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Image {
            id: icon
            visible: button.iconSource !== ""
            source: button.iconSource
            width: properties.table.BUTTON_ICON_SIZE
            height: properties.table.BUTTON_ICON_SIZE
            sourceSize.width: properties.table.BUTTON_ICON_SIZE
            sourceSize.height: properties.table.BUTTON_ICON_SIZE
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            visible: text !== ""
            color: button.accent ? "#1e1e1e" : "#e6e6e6"
            font.pixelSize: button.fontSize
            font.bold: button.accent
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
