import QtQuick 2.15
import com.korvalin.torvane 1.0

// The small overview of the whole photograph with the visible part marked, the three
// zoom buttons and the zoom slider. The slider runs 0 (far out) to 100 (close in); the
// view manager counts the other way round.
Rectangle {
    id: navigator

    property bool zoomToFaceEnabled: false
    property bool documentOpen: false
    // A job's progress is shown: while a document opens, its picture may already be drawn.
    property bool workShown: false
    property real sliderValue: 37.5

    color: "#333333"

    // One press of the zoom-out or zoom-in button: an eighth of the slider, which halves
    // or doubles the zoom.
    readonly property real zoomStep: 12.5

    function set_slider_from_view(value) {
        if (!slider_mouse.pressed)
            sliderValue = 100 - value;
    }

    function zoom_to_slider(value) {
        sliderValue = Math.max(0, Math.min(100, value));
        view_manager.zoom_canvases(100 - sliderValue);
    }

    Text {
        id: caption
        x: 12
        y: 8
        text: qsTr("navigator")
        color: "#bbbbbb"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 1
    }

    Rectangle {
        id: navigator_frame
        x: 10
        anchors.top: caption.bottom
        anchors.topMargin: 6
        width: parent.width - 20
        anchors.bottom: zoom_row.top
        anchors.bottomMargin: 8
        color: "#3d3d3d"
        border.color: "#262626"

        TorvaneImageCanvas {
            objectName: "navigator_image_canvas"
            anchors.fill: parent
            anchors.margins: 1
        }
        TorvaneCanvas {
            objectName: "navigator_canvas"
            anchors.fill: parent
            anchors.margins: 1
        }
        Text {
            objectName: "navigator_no_photograph"
            anchors.centerIn: parent
            visible: !navigator.documentOpen && !navigator.workShown
            text: qsTr("no photograph open")
            color: "#777777"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
    }

    Row {
        id: zoom_row
        x: 10
        anchors.bottom: slider.top
        anchors.bottomMargin: 8
        spacing: 6

        Repeater {
            model: [
                { text: qsTr("picture"), what: "picture" },
                { text: qsTr("body"), what: "body" },
                { text: qsTr("face"), what: "face" }
            ]
            delegate: Rectangle {
                width: (navigator.width - 20 - 12) / 3
                height: 26
                radius: 3
                enabled: navigator.documentOpen && (modelData.what === "picture" || navigator.zoomToFaceEnabled)
                opacity: enabled ? 1.0 : 0.4
                color: zoom_mouse.pressed ? "#5a5a5a" : (zoom_mouse.containsMouse ? "#4a4a4a" : "#3c3c3c")
                border.color: "#505050"
                Text {
                    anchors.centerIn: parent
                    text: modelData.text
                    color: "#dddddd"
                    font.pixelSize: properties.table.FONT_SIZE_NORMAL
                }
                MouseArea {
                    id: zoom_mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (modelData.what === "picture")
                            view_manager.zoom_to_picture();
                        else if (modelData.what === "body")
                            view_manager.zoom_to_body();
                        else
                            view_manager.zoom_to_face();
                    }
                }
            }
        }
    }

    // The zoom slider.
    Item {
        id: slider
        objectName: "navigator_zoom_slider"
        x: 10
        width: parent.width - 20
        height: 22
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        enabled: navigator.documentOpen
        opacity: enabled ? 1.0 : 0.4

        Repeater {
            model: [
                { name: "navigator_zoom_out", text: "\u2212", step: -navigator.zoomStep },
                { name: "navigator_zoom_in", text: "+", step: navigator.zoomStep }
            ]
            delegate: Rectangle {
                objectName: modelData.name
                x: index === 0 ? 0 : slider.width - width
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 3
                color: step_mouse.pressed ? "#5a5a5a" : (step_mouse.containsMouse ? "#4a4a4a" : "transparent")
                Text {
                    anchors.centerIn: parent
                    text: modelData.text
                    color: "#bbbbbb"
                    font.pixelSize: properties.table.FONT_SIZE_HEADING
                }
                MouseArea {
                    id: step_mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: navigator.zoom_to_slider(navigator.sliderValue + modelData.step)
                }
            }
        }
        Rectangle {
            id: track
            anchors.left: parent.left
            anchors.leftMargin: 30
            anchors.right: parent.right
            anchors.rightMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            height: 4
            radius: 2
            color: "#222222"
            Rectangle {
                width: parent.width * Math.max(0, Math.min(100, navigator.sliderValue)) / 100
                height: parent.height
                radius: 2
                color: "#e39d45"
            }
            Rectangle {
                id: handle
                x: parent.width * Math.max(0, Math.min(100, navigator.sliderValue)) / 100 - width / 2
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: slider_mouse.pressed ? "#ffffff" : "#dddddd"
            }
            MouseArea {
                id: slider_mouse
                anchors.fill: parent
                anchors.margins: -9
                function move_to(x) {
                    navigator.zoom_to_slider(100 * (x - 9) / track.width);
                }
                onPressed: function(mouse) { move_to(mouse.x); }
                onPositionChanged: function(mouse) { if (pressed) move_to(mouse.x); }
                onReleased: function(mouse) { move_to(mouse.x); }
            }
        }
    }
}
