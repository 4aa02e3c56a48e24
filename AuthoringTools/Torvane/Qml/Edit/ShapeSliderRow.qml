import QtQuick 2.15
import QtQuick.Controls 2.15

// One slider of the shape section: its title (a parent's title opens and closes its
// sub-sliders) and the slider from -1 to 1. The user's moves go to the shape mode; the
// section's sliderSet signal brings the program's values and disabled state.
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
    Slider {
        id: slider
        objectName: "shape_slider_" + row.name.replace(/ /g, "_")
        x: row.indent
        y: 16
        width: row.width - row.indent
        height: 26
        from: -1.0
        to: 1.0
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
