import QtQuick 2.15
import QtQuick.Controls 2.15

// The progress of work the program runs on a thread of its own while the window goes on
// (saving, autosaving, opening, exporting, printing): the leading job's title, a bar and,
// where the work can take seconds, a Cancel button; under them a smaller row for each other
// job running at the same time (an autosave during an opening). Blocking, it covers the
// interface and takes the mouse (the work owns the document); otherwise it sits over the
// foot of the window and editing goes on. The program drives it through the modal-message
// object.
Item {
    id: job_progress

    property string title: ""
    property real percent: 0
    property bool blocking: false
    property bool cancellable: false
    // The other running jobs: objects with "title" and "percent".
    property var others: []

    signal cancelClicked()

    anchors.fill: parent
    visible: false
    z: 940

    function show(text, percent_done, blocks, can_cancel, other_jobs) {
        title = text;
        percent = percent_done;
        blocking = blocks;
        cancellable = can_cancel;
        others = other_jobs !== undefined ? other_jobs : [];
        visible = true;
    }

    Rectangle {
        anchors.fill: parent
        visible: job_progress.blocking
        color: "#80000000"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true; }
        }
    }

    Rectangle {
        objectName: "job_progress_box"
        anchors.horizontalCenter: parent.horizontalCenter
        y: job_progress.blocking ? (parent.height - height) / 2 : parent.height - height - 56
        width: properties.table.PROGRESS_BOX_WIDTH
        height: column.implicitHeight + 28
        radius: 6
        color: "#3a3a3a"
        border.color: "#555555"

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 10

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: job_progress.title
                color: "#ffffff"
                font.pixelSize: properties.table.FONT_SIZE_TITLE
                elide: Text.ElideRight
            }
            Rectangle {
                width: parent.width
                height: 8
                radius: 4
                color: "#262626"
                Rectangle {
                    objectName: "job_progress_bar"
                    width: parent.width * Math.min(100, Math.max(0, job_progress.percent)) / 100
                    height: parent.height
                    radius: 4
                    color: "#e39d45"
                }
            }
            Repeater {
                model: job_progress.others
                delegate: Column {
                    objectName: "job_progress_other"
                    property string title: modelData.title
                    width: column.width
                    spacing: 4
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.title
                        color: "#cccccc"
                        font.pixelSize: properties.table.FONT_SIZE_NORMAL
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        width: parent.width
                        height: 4
                        radius: 2
                        color: "#262626"
                        Rectangle {
                            width: parent.width * Math.min(100, Math.max(0, modelData.percent)) / 100
                            height: parent.height
                            radius: 2
                            color: "#a0a0a0"
                        }
                    }
                }
            }
            Button {
                objectName: "job_cancel_button"
                visible: job_progress.cancellable
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Cancel")
                onClicked: job_progress.cancelClicked()
            }
        }
    }
}
