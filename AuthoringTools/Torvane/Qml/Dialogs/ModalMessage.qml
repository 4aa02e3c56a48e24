import QtQuick 2.15

// The box that covers the interface while a long step runs: its text and, for a percent
// above 0, a progress bar. The program drives it through the modal-message object.
Item {
    id: modal_message

    property string message: ""
    property real percent: -1

    anchors.fill: parent
    visible: false
    z: 950

    function show(text, percent_complete) {
        message = text;
        percent = percent_complete;
        visible = true;
    }

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true; }
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: properties.table.PROGRESS_BOX_WIDTH
        height: column.implicitHeight + 36
        radius: 6
        color: "#3a3a3a"
        border.color: "#555555"

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 14

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: modal_message.message
                color: "#ffffff"
                font.pixelSize: properties.table.FONT_SIZE_HEADING
                wrapMode: Text.WordWrap
            }
            Rectangle {
                visible: modal_message.percent > 0
                width: parent.width
                height: 8
                radius: 4
                color: "#262626"
                Rectangle {
                    width: parent.width * Math.min(100, Math.max(0, modal_message.percent)) / 100
                    height: parent.height
                    radius: 4
                    color: "#e39d45"
                }
            }
            Text {
                visible: modal_message.percent > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Math.round(modal_message.percent) + " %"
                color: "#aaaaaa"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
        }
    }
}
