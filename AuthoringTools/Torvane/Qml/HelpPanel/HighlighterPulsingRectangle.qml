import QtQuick 2.15

// The frame around a highlighted component: an outline that pulses outwards and back,
// follows its target's rectangle with an animation and fades in and out.
Item {
    id: frame

    // The target rectangle in the parent's coordinates.
    property rect target: Qt.rect(0, 0, 0, 0)
    property bool shown: false
    property real scaling: 1.0
    readonly property real borderWidth: 2 * scaling
    property real pulse: borderWidth

    opacity: shown ? 1.0 : 0.0
    visible: opacity > 0.0
    Behavior on opacity { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "highlight_frame_outline"
        anchors.fill: parent
        color: "transparent"
        border.color: "#E39D45"
        border.width: frame.borderWidth
        radius: 2 * frame.scaling
    }

    // A new target is reached over 500 ms; the pulsing waits while the frame moves.
    property rect shownTarget: target
    Behavior on shownTarget {
        enabled: frame.visible
        PropertyAnimation {
            id: move_animation
            duration: 500
            easing.type: Easing.InOutQuad
        }
    }
    x: shownTarget.x - pulse
    y: shownTarget.y - pulse
    width: shownTarget.width + 2 * pulse
    height: shownTarget.height + 2 * pulse

    SequentialAnimation on pulse {
        running: frame.shown
        paused: move_animation.running
        loops: Animation.Infinite
        NumberAnimation { from: frame.borderWidth; to: frame.borderWidth + 3 * frame.scaling; duration: 500 }
        NumberAnimation { from: frame.borderWidth + 3 * frame.scaling; to: frame.borderWidth; duration: 500 }
    }
}
