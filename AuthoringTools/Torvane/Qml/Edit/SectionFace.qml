import QtQuick 2.15
import QtQuick.Controls 2.15

// The face section's controls: ten sliders from 0 to 1 that change the face through the
// face mode ("jaw" and "forehead" fold under "shape"), the "Face not frontal" box that
// turns the section off for a face turned away, and the note on the feature points of
// the left canvas. A slider's double click puts it back to its default position. Only the
// user's own moves go to the mode; the positions the mode sends back (setSlider) are
// shown without being sent again.
Column {
    id: face_section

    readonly property var mode: typeof face_mode !== "undefined" ? face_mode : null
    readonly property var table: mode ? mode.inq_slider_table() : []
    property bool sectionOn: true
    property bool shapeOpen: false
    property bool notFrontalShown: false
    property string faceMessage: ""
    // What the program last said of each slider's position, by name.
    property var positions: ({})

    signal positionSet(string name, real position)

    spacing: 4

    function position_of(name, fallback) {
        var p = positions[name];
        return p === undefined ? fallback : p;
    }

    Connections {
        target: face_section.mode
        ignoreUnknownSignals: true
        function onSetSlider(slider_name_from_cpp, slider_value_from_cpp) {
            face_section.positions[slider_name_from_cpp] = slider_value_from_cpp;
            face_section.positionSet(slider_name_from_cpp, slider_value_from_cpp);
        }
    }
    Connections {
        target: qz_signals
        function onSetSectionOn(section_name_from_cpp, section_on_from_cpp) {
            if (section_name_from_cpp === "face")
                face_section.sectionOn = section_on_from_cpp;
        }
        function onShowFaceNotFrontalCheckbox(show_dialog_from_cpp) { face_section.notFrontalShown = show_dialog_from_cpp; }
        function onShowFaceMessageDialog(text_from_cpp, visibility_from_cpp) {
            face_section.faceMessage = visibility_from_cpp ? text_from_cpp : "";
        }
    }

    Component.onCompleted: {
        if (mode)
            for (var i = 0; i < table.length; ++i)
                positions[table[i].name] = mode.inq_slider_position(table[i].name);
    }

    Text {
        objectName: "face_section_message"
        visible: face_section.faceMessage !== ""
        width: face_section.width
        wrapMode: Text.WordWrap
        color: "#e0b0c8"
        font.pixelSize: 11
        bottomPadding: 4
        text: face_section.faceMessage
    }

    CheckBox {
        id: not_frontal
        objectName: "face_not_frontal"
        visible: face_section.notFrontalShown
        text: qsTr("Face not frontal")
        font.pixelSize: 12
        focusPolicy: Qt.TabFocus
        checked: !face_section.sectionOn
        onToggled: {
            if (face_section.mode)
                face_section.mode.set_section_on_from_qml(!checked);
            checked = Qt.binding(function() { return !face_section.sectionOn; });
        }
    }

    Repeater {
        model: face_section.table
        delegate: Item {
            id: row
            readonly property var entry: modelData
            readonly property bool child: entry.parent !== ""
            readonly property bool parentRow: entry.name === "shape"
            width: face_section.width
            height: child && !face_section.shapeOpen ? 0 : 40
            visible: height > 0
            clip: true

            Text {
                x: row.child ? 14 : 0
                text: (row.parentRow ? (face_section.shapeOpen ? "\u25be " : "\u25b8 ") : "") + qsTr(row.entry.name)
                color: slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: 12
                MouseArea {
                    anchors.fill: parent
                    enabled: row.parentRow
                    cursorShape: row.parentRow ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: face_section.shapeOpen = !face_section.shapeOpen
                }
            }
            Text {
                objectName: "face_value_" + row.entry.name.replace(/ /g, "_")
                anchors.right: parent.right
                anchors.rightMargin: 4
                readonly property int percent: Math.round((slider.value - row.entry.position) * 100)
                text: percent === 0 ? "0" : (percent > 0 ? "+" : "\u2212") + Math.abs(percent) + " %"
                color: percent === 0 || !face_section.sectionOn ? "#777777" : "#d86fa0"
                font.pixelSize: 12
            }
            Slider {
                id: slider
                objectName: "face_slider_" + row.entry.name.replace(/ /g, "_")
                x: row.child ? 14 : 0
                y: 15
                width: row.width - x
                height: 24
                from: 0.0
                to: 1.0
                // Tab reaches it, the arrow keys move it one percent (one undo step a key).
                focusPolicy: Qt.TabFocus
                stepSize: 0.01
                Accessible.name: qsTr(row.entry.name)
                value: face_section.position_of(row.entry.name, row.entry.position)
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: "#4a4a4a"
                    // Filled from the default position (no change) to the value.
                    Rectangle {
                        x: Math.min(slider.visualPosition, row.entry.position) * parent.width
                        width: Math.abs(slider.visualPosition - row.entry.position) * parent.width
                        height: parent.height
                        radius: 2
                        color: face_section.sectionOn ? "#d86fa0" : "#777777"
                    }
                }
                onMoved: {
                    if (face_section.mode)
                        face_section.mode.slider_changed(row.entry.name, value);
                }
                // Two presses within the double-click time put the slider back to its
                // default position when the second is let go (the press itself moves the
                // handle first); the moves in between merge into the same undo step.
                property double lastPress: 0
                property bool resetOnRelease: false
                // An arrow key presses the slider too: key presses are steps, never a
                // double click.
                property bool keyPressing: false
                Keys.onPressed: function(event) {
                    keyPressing = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down, Qt.Key_Home, Qt.Key_End,
                                   Qt.Key_PageUp, Qt.Key_PageDown].indexOf(event.key) >= 0;
                    event.accepted = false;
                }
                onPressedChanged: {
                    if (keyPressing) {
                        if (!pressed)
                            keyPressing = false;
                        return;
                    }
                    var now = Date.now();
                    if (pressed) {
                        resetOnRelease = now - lastPress < Qt.styleHints.mouseDoubleClickInterval;
                        lastPress = resetOnRelease ? 0 : now;
                        return;
                    }
                    if (!resetOnRelease)
                        return;
                    resetOnRelease = false;
                    value = row.entry.position;
                    if (face_section.mode)
                        face_section.mode.slider_changed(row.entry.name, row.entry.position);
                }
            }
            Connections {
                target: face_section
                function onPositionSet(name, position) {
                    if (name === row.entry.name)
                        slider.value = position;
                }
            }
        }
    }
}
