import QtQuick 2.15
import QtQuick.Controls 2.15

// The picture section's controls: twelve sliders from 0 to 1 that adjust the colours and
// light of the whole photograph through the picture mode. The sliders whose default is
// the middle slide from the centre. A slider's double click puts it back to its default
// position. Only the user's own moves go to the mode; the positions the mode sends back
// (setSlider) are shown without being sent again.
Column {
    id: picture_section

    readonly property var mode: typeof picture_mode !== "undefined" ? picture_mode : null
    readonly property var table: mode ? mode.inq_slider_table() : []
    property bool sectionOn: true
    // What the program last said of each slider's position, by name.
    property var positions: ({})

    signal positionSet(string name, real position)

    spacing: 2

    function position_of(name, fallback) {
        var p = positions[name];
        return p === undefined ? fallback : p;
    }

    Connections {
        target: picture_section.mode
        ignoreUnknownSignals: true
        function onSetSlider(slider_name_from_cpp, slider_value_from_cpp) {
            picture_section.positions[slider_name_from_cpp] = slider_value_from_cpp;
            picture_section.positionSet(slider_name_from_cpp, slider_value_from_cpp);
        }
    }
    Connections {
        target: qz_signals
        function onSetSectionOn(section_name_from_cpp, section_on_from_cpp) {
            if (section_name_from_cpp === "picture")
                picture_section.sectionOn = section_on_from_cpp;
        }
    }

    Component.onCompleted: {
        if (mode)
            for (var i = 0; i < table.length; ++i)
                positions[table[i].name] = mode.inq_slider_position(table[i].name);
    }

    Repeater {
        model: picture_section.table
        delegate: Item {
            id: row
            readonly property var entry: modelData
            readonly property bool centred: entry.position === 0.5
            width: picture_section.width
            height: 38

            Text {
                text: qsTr(row.entry.label)
                color: slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: 12
            }
            Text {
                objectName: "picture_value_" + row.entry.name
                anchors.right: parent.right
                anchors.rightMargin: 4
                readonly property int percent: Math.round((slider.value - row.entry.position) * 100)
                text: !row.centred ? String(percent)
                      : percent === 0 ? "0" : (percent > 0 ? "+" : "\u2212") + Math.abs(percent)
                color: percent === 0 || !picture_section.sectionOn ? "#777777" : "#e0a040"
                font.pixelSize: 12
            }
            Slider {
                id: slider
                objectName: "picture_slider_" + row.entry.name
                y: 14
                width: row.width
                height: 24
                from: 0.0
                to: 1.0
                // Tab reaches it, the arrow keys move it one percent (one undo step a key).
                focusPolicy: Qt.TabFocus
                stepSize: 0.01
                Accessible.name: qsTr(row.entry.label)
                value: picture_section.position_of(row.entry.name, row.entry.position)
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: "#4a4a4a"
                    // A tick at the centre of the sliders that slide from it.
                    Rectangle {
                        visible: row.centred
                        x: parent.width / 2 - 1
                        y: -3
                        width: 2
                        height: 10
                        color: "#6a6a6a"
                    }
                    // Filled from the default position (no change) to the value.
                    Rectangle {
                        x: Math.min(slider.visualPosition, row.entry.position) * parent.width
                        width: Math.abs(slider.visualPosition - row.entry.position) * parent.width
                        height: parent.height
                        radius: 2
                        color: picture_section.sectionOn ? "#e0a040" : "#777777"
                    }
                }
                onMoved: {
                    if (picture_section.mode)
                        picture_section.mode.slider_changed(row.entry.name, value);
                }
                // Two presses within the double-click time put the slider back to its
                // default position when the second is let go; QML reports it like a drag,
                // so it merges into the same undo step as the press's own move.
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
                    if (picture_section.mode)
                        picture_section.mode.slider_changed(row.entry.name, row.entry.position);
                }
            }
            Connections {
                target: picture_section
                function onPositionSet(name, position) {
                    if (name === row.entry.name)
                        slider.value = position;
                }
            }
        }
    }
}
