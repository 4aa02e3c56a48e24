import QtQuick 2.15
import QtQuick.Controls 2.15

// One slider of the shape section: its title (a parent's title opens and closes its
// sub-sliders), its value, and the slider from -1 to 1 whose groove is filled from the
// middle (no change) to the value. The user's moves go to the shape mode; the section's
// sliderSet signal brings the program's values and disabled state.
Item {
    id: row

    property var section: null
    property string name: ""
    property string title: ""
    property bool parentRow: false
    property bool open: false
    property int indent: 0
    signal toggleOpen()

    width: parent ? parent.width : 200
    height: 44

    Text {
        x: row.indent
        text: (row.parentRow ? (row.open ? "\u25be " : "\u25b8 ") : "") + qsTr(row.title)
        color: slider.enabled ? "#d8d8d8" : "#777777"
        font.pixelSize: 12
        MouseArea {
            anchors.fill: parent
            enabled: row.parentRow
            cursorShape: row.parentRow ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: row.toggleOpen()
        }
    }
    // The value as a signed percentage; "0" in grey while the slider changes nothing.
    Text {
        objectName: "shape_value_" + row.name.replace(/ /g, "_")
        anchors.right: parent.right
        anchors.rightMargin: 4
        readonly property int percent: Math.round(slider.value * 100)
        text: percent === 0 ? "0" : (percent > 0 ? "+" : "\u2212") + Math.abs(percent) + " %"
        color: percent === 0 || !slider.enabled ? "#777777" : "#e9a04a"
        font.pixelSize: 12
    }
    Slider {
        id: slider
        objectName: "shape_slider_" + row.name.replace(/ /g, "_")
        x: row.indent
        y: 16
        width: row.width - row.indent
        height: 26
        from: -1.0
        to: 1.0
        // Tab reaches the slider and the arrow keys move it by one percent, one undo step a
        // key; a click leaves the keyboard with the picture, so that C, S and Return still
        // reach the mode after the slider has been dragged.
        focusPolicy: Qt.TabFocus
        stepSize: 0.01
        Accessible.name: qsTr(row.title)
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: "#4a4a4a"
            Rectangle {
                x: Math.min(slider.visualPosition, 0.5) * parent.width
                width: Math.abs(slider.visualPosition - 0.5) * parent.width
                height: parent.height
                radius: 2
                color: slider.enabled ? "#e9a04a" : "#777777"
            }
            // The middle: no change.
            Rectangle {
                x: parent.width / 2 - 1
                y: -3
                width: 2
                height: parent.height + 6
                color: "#8a8a8a"
            }
        }
        Component.onCompleted: {
            if (row.section) {
                value = row.section.slider_value(row.name);
                enabled = !row.section.slider_disabled(row.name);
            }
        }
        onMoved: shape_mode.move_slider(row.name, value)
    }
    Connections {
        target: row.section
        function onSliderSet(name, value, disabled) {
            if (name !== row.name)
                return;
            slider.value = value;
            slider.enabled = !disabled;
        }
    }
}
