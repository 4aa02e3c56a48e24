import QtQuick 2.15

// The body-outline stage's choice of curve set: a small figure, seen from the front, whose
// arms, torso and legs are the five sets (0 right arm, 1 left arm, 2 torso, 3 right leg,
// 4 left leg; the person's right is on the viewer's left). The set the stage shows is
// lit; a click on another part asks for that set. A woman's figure has a narrower waist
// and wider hips than a man's.
Item {
    id: widget

    property bool female: true
    property int currentSet: 0
    signal setChosen(int set)

    implicitWidth: 120
    implicitHeight: 150

    readonly property real u: height / 150
    readonly property color litColour: "#e9a04a"
    readonly property color partColour: "#5a5a5a"

    function part_colour(set, hovered) {
        if (set === currentSet)
            return litColour;
        return hovered ? "#7a7a7a" : partColour;
    }

    // The head: not a set.
    Rectangle {
        x: widget.width / 2 - 9 * widget.u
        y: 2 * widget.u
        width: 18 * widget.u
        height: 20 * widget.u
        radius: width / 2
        color: "#444444"
    }

    readonly property real shoulderHalf: (widget.female ? 20 : 25) * u
    readonly property real waistHalf: (widget.female ? 13 : 20) * u
    readonly property real hipHalf: (widget.female ? 22 : 19) * u
    readonly property real middle: width / 2

    // The figure's parts: {set, part name (empty for the set's own button), x, y, width,
    // height}; the torso is its chest, waist and hips.
    readonly property var parts: [
        { set: 0, part: "", x: middle - shoulderHalf - 12 * u, y: 26 * u, w: 10 * u, h: 58 * u },
        { set: 1, part: "", x: middle + shoulderHalf + 2 * u, y: 26 * u, w: 10 * u, h: 58 * u },
        { set: 2, part: "", x: middle - shoulderHalf, y: 25 * u, w: 2 * shoulderHalf, h: 34 * u },
        { set: 2, part: "_waist", x: middle - waistHalf, y: 55 * u, w: 2 * waistHalf, h: 10 * u },
        { set: 2, part: "_hips", x: middle - hipHalf, y: 63 * u, w: 2 * hipHalf, h: 24 * u },
        { set: 3, part: "", x: middle - hipHalf + 2 * u, y: 89 * u, w: hipHalf - 4 * u, h: 58 * u },
        { set: 4, part: "", x: middle + 2 * u, y: 89 * u, w: hipHalf - 4 * u, h: 58 * u }
    ]
    readonly property var setNames: [qsTr("right arm"), qsTr("left arm"), qsTr("torso"), qsTr("right leg"),
                                     qsTr("left leg")]

    Repeater {
        model: widget.parts
        delegate: Rectangle {
            id: part
            readonly property int set: modelData.set
            readonly property bool own: modelData.part === ""
            objectName: "curve_set_part_" + set + modelData.part
            x: modelData.x
            y: modelData.y
            width: modelData.w
            height: modelData.h
            radius: 4 * widget.u
            color: widget.part_colour(set, part_mouse.containsMouse)
            // Tab reaches each set once (at its own part) and Space chooses it.
            activeFocusOnTab: own
            Accessible.role: Accessible.Button
            Accessible.name: widget.setNames[set]
            Accessible.checkable: true
            Accessible.checked: set === widget.currentSet
            Accessible.onPressAction: widget.setChosen(set)
            Keys.onPressed: function(event) {
                event.accepted = event.key === Qt.Key_Space && !event.isAutoRepeat;
                if (event.accepted)
                    widget.setChosen(part.set);
            }
            Rectangle {
                visible: part.activeFocus
                anchors.fill: parent
                anchors.margins: -2
                radius: part.radius
                color: "transparent"
                border.color: "#ffffff"
            }
            MouseArea {
                id: part_mouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: widget.setChosen(part.set)
            }
        }
    }
}
