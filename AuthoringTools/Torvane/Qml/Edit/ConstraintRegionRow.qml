import QtQuick 2.15
import QtQuick.Controls 2.15

// One protected area of the constraint section's list: its title and kind; a click selects
// it (Shift-click adds it to the selection). A selected area shows its kind to choose and
// its strength and stickiness sliders. The values shown are the program's (the list's
// roles); the user's changes go to the constrained-warping interface, which answers with
// the new values.
Rectangle {
    id: region_row

    property var section: null
    property int row: -1
    readonly property var cwi: section ? section.cwi : null

    objectName: "constraint_region_" + row
    height: column.implicitHeight + 10
    radius: 3
    color: model.selected ? "#3f5a3f" : (row_mouse.containsMouse ? "#3a3a3a" : "#333333")
    border.color: model.selected ? "#00ff00" : "#444444"
    border.width: 1

    MouseArea {
        id: row_mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (region_row.cwi) region_row.cwi.select_row(region_row.row, (mouse.modifiers & Qt.ShiftModifier) !== 0)
    }

    Column {
        id: column
        x: 8
        y: 5
        width: parent.width - 16
        spacing: 2
        Text {
            width: parent.width
            elide: Text.ElideRight
            color: "#ffffff"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
            text: model.title + "  \u2013  " + (region_row.section ? region_row.section.kindTitles[model.kind] || model.kind : model.kind)
        }
        ComboBox {
            objectName: "constraint_kind_" + region_row.row
            visible: region_row.selectedValue
            width: parent.width
            height: visible ? 28 : 0
            enabled: region_row.section !== null && region_row.section.editable
            model: region_row.cwi ? region_row.cwi.kinds : []
            displayText: region_row.section ? region_row.section.kindTitles[currentText] || currentText : currentText
            currentIndex: region_row.cwi ? region_row.cwi.kinds.indexOf(region_row.kindName) : -1
            delegate: ItemDelegate {
                width: parent ? parent.width : 200
                text: region_row.section ? region_row.section.kindTitles[modelData] || modelData : modelData
            }
            onActivated: {
                region_row.cwi.set_row_kind(region_row.row, region_row.cwi.kinds[index]);
                currentIndex = Qt.binding(function() { return region_row.cwi ? region_row.cwi.kinds.indexOf(region_row.kindName) : -1; });
            }
        }
        Item {
            visible: region_row.selectedValue
            width: parent.width
            height: visible ? 36 : 0
            Text { text: qsTr("strength"); color: "#d8d8d8"; font.pixelSize: properties.table.FONT_SIZE_SMALL }
            Text {
                objectName: "constraint_strength_value_" + region_row.row
                anchors.right: parent.right
                anchors.rightMargin: 4
                text: Math.round(strength_slider.value * 100) + " %"
                color: "#999999"
                font.pixelSize: properties.table.FONT_SIZE_SMALL
            }
            Slider {
                id: strength_slider
                objectName: "constraint_strength_" + region_row.row
                Accessible.name: qsTr("strength")
                y: 12
                width: parent.width
                height: 24
                from: 0.0
                to: 1.0
                enabled: region_row.section !== null && region_row.section.editable
                value: region_row.strengthValue
                onMoved: {
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used("constraint_strength");
                    region_row.cwi.set_row_strength(region_row.row, value);
                    value = Qt.binding(function() { return region_row.strengthValue; });
                }
            }
        }
        Item {
            visible: region_row.selectedValue
            width: parent.width
            height: visible ? 36 : 0
            Text { text: qsTr("stickiness"); color: "#d8d8d8"; font.pixelSize: properties.table.FONT_SIZE_SMALL }
            Text {
                objectName: "constraint_stickiness_value_" + region_row.row
                anchors.right: parent.right
                anchors.rightMargin: 4
                text: Math.round(stickiness_slider.value * 100) + " %"
                color: "#999999"
                font.pixelSize: properties.table.FONT_SIZE_SMALL
            }
            Slider {
                id: stickiness_slider
                objectName: "constraint_stickiness_" + region_row.row
                Accessible.name: qsTr("stickiness")
                y: 12
                width: parent.width
                height: 24
                from: 0.0
                to: 1.0
                enabled: region_row.section !== null && region_row.section.editable
                value: region_row.stickinessValue
                onMoved: {
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used("constraint_stickiness");
                    region_row.cwi.set_row_stickiness(region_row.row, value);
                    value = Qt.binding(function() { return region_row.stickinessValue; });
                }
            }
        }
    }

    // The roles, under names the inner controls (whose own `model` hides the row's) read.
    readonly property bool selectedValue: model.selected
    readonly property string kindName: model.kind
    readonly property real strengthValue: model.strength
    readonly property real stickinessValue: model.stickiness
}
