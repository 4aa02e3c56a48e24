import QtQuick 2.15

// One action's dot in a tutorial step's row: open (grey) until the action is done, then
// filled; it hops as it fills.
Item {
    id: indicator

    property bool complete: false
    property real diameter: 10

    width: diameter
    height: diameter

    Rectangle {
        id: dot
        objectName: "action_dot"
        width: indicator.diameter
        height: indicator.diameter
        radius: indicator.diameter / 2
        color: indicator.complete ? "#d3842d" : "#666666"
        border.color: indicator.complete ? "#f2f2f2" : "#808080"
        border.width: 1
        Behavior on color { ColorAnimation { duration: 500 } }
        Behavior on border.color { ColorAnimation { duration: 500 } }
    }

    onCompleteChanged: if (complete) hop.restart()

    SequentialAnimation {
        id: hop
        NumberAnimation { target: dot; property: "y"; to: -10; duration: 150; easing.type: Easing.OutExpo }
        NumberAnimation {
            target: dot
            property: "y"
            to: 0
            duration: 800
            easing.type: Easing.OutBounce
            easing.amplitude: 2.0
        }
    }
}
