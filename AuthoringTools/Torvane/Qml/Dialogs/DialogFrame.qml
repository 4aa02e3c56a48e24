import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// A box in the middle of the window over a shade that takes all input meant for the
// interface underneath, with a title, a text, optional controls below the text and a row
// of buttons given by the user of the frame. A question about the picture puts its box
// over the control column instead, so that the picture stays in sight.
Item {
    id: frame

    property string title: ""
    property string text: ""
    property int boxWidth: properties.table.DIALOG_WIDTH
    default property alias buttons: button_row.data
    property alias controls: control_column.data
    // False hides the controls (and the room they take) for the present use of the frame.
    property bool controlsShown: true
    // The shade over the interface underneath; a question about the picture shades it less.
    property color shade: "#a0000000"
    // True puts the box over the control column at the window's right, clear of the canvas.
    property bool boxOverControls: false
    // Text.PlainText for a text that holds names from outside (a file's name may look like
    // a tag); questions written here may use a few tags.
    property int textFormat: Text.AutoText

    anchors.fill: parent
    visible: false
    z: 900

    // A box that goes keeps no keyboard: a hidden button with the focus would still take
    // Return (and choose again what was chosen), and the keys meant for the picture's mode
    // would never reach it. The keyboard goes back to the window's workspace.
    onVisibleChanged: {
        if (visible)
            return;
        var focused = frame.Window.activeFocusItem;
        for (var item = focused; item !== null; item = item.parent) {
            if (item === frame) {
                var window = frame.Window.window;
                if (window && typeof window.focus_workspace === "function")
                    window.focus_workspace();
                else
                    focused.focus = false;
                return;
            }
        }
    }

    // A new text is shown from its start; the arrow and page keys scroll a text longer than
    // the box (the buttons keep Return, Enter and Escape).
    onTextChanged: scroller.contentY = 0
    Keys.onPressed: function(event) {
        var step = event.key === Qt.Key_Down ? 40 : event.key === Qt.Key_Up ? -40
                 : event.key === Qt.Key_PageDown ? scroller.height : event.key === Qt.Key_PageUp ? -scroller.height : 0;
        if (step === 0 || !scroller.interactive)
            return;
        scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY + step));
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: frame.shade
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true; }
        }
    }

    Rectangle {
        id: box
        objectName: "dialog_box"
        // Never wider or taller than the window: a text taller than the room left scrolls,
        // and the buttons stay in sight below it.
        readonly property int margin: 10
        anchors.centerIn: frame.boxOverControls ? undefined : parent
        anchors.right: frame.boxOverControls ? parent.right : undefined
        anchors.rightMargin: margin
        anchors.verticalCenter: frame.boxOverControls ? parent.verticalCenter : undefined
        width: Math.min(frame.boxOverControls ? properties.table.CONTROL_COLUMN_WIDTH - 20 : frame.boxWidth,
                        frame.width - 2 * margin)
        height: Math.min(column.implicitHeight + column.spacing + button_row.height + 40, frame.height - 2 * margin)
        radius: 6
        color: "#3a3a3a"
        border.color: "#555555"

        Flickable {
            id: scroller
            objectName: "dialog_scroller"
            x: 24
            y: 20
            width: parent.width - 48
            height: Math.max(0, button_row.y - column.spacing - y)
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            // In the box's margin beside the text, shown only while the text scrolls.
            ScrollBar.vertical: ScrollBar {
                parent: scroller.parent
                anchors.top: scroller.top
                anchors.bottom: scroller.bottom
                anchors.left: scroller.right
                anchors.leftMargin: 6
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: column
                width: scroller.width
                spacing: 14

                Text {
                    width: parent.width
                    text: frame.title
                    visible: text !== ""
                    color: "#ffffff"
                    font.pixelSize: properties.table.FONT_SIZE_DIALOG_TITLE
                    font.bold: true
                    // A name without spaces (a long file name) breaks where it must.
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "dialog_text"
                    width: parent.width
                    text: frame.text
                    textFormat: frame.textFormat
                    color: "#dddddd"
                    font.pixelSize: properties.table.FONT_SIZE_LARGE
                    wrapMode: Text.Wrap
                    lineHeight: 1.2
                }
                Column {
                    id: control_column
                    width: parent.width
                    spacing: 6
                    visible: children.length > 0 && frame.controlsShown
                }
            }
        }
        Row {
            id: button_row
            objectName: "dialog_buttons"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            spacing: 10
        }
    }
}
