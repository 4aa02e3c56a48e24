import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Controls"

// The constraint section ("background protection"): the drawing tools with the brush size
// and hardness, the list of protected areas with the selected area's kind, strength and
// stickiness, the picture border's strength, and the automatic line protection, which the
// program cannot offer yet. Everything goes to the constrained-warping interface
// (constrained_warping_interface); the list and the selection follow what it says.
Column {
    id: constraints_section
    objectName: "constraints_section"

    readonly property var cwi: typeof constrained_warping_interface !== "undefined" ? constrained_warping_interface : null
    readonly property bool editable: cwi !== null && cwi.editing_enabled
    readonly property var mode: typeof constraints_mode !== "undefined" ? constraints_mode : null
    // What tutorials point at.
    readonly property var component_map: ({ BrushGroup: brush_group, CppMode: mode,
                                            CWI: typeof constrained_warping_interface !== "undefined"
                                                 ? constrained_warping_interface : null,
                                            ModeSelect: brush_group.brush_count() > 0 ? brush_group.button_of("ButtonSelect") : null,
                                            ButtonDelete: remove_button, ButtonGroup: join_button,
                                            ButtonUngroup: split_button })
    // Counts the mode's changes of its warp settings, so that the controls read them again.
    property int warpSettingsSerial: 0
    Connections {
        target: constraints_section.mode
        function onWarpSettingsChanged() { constraints_section.warpSettingsSerial += 1; }
    }

    // The kinds of area in the user's words, by the program's names.
    readonly property var kindTitles: ({
        "Fixed": qsTr("stays in place"),
        "Translation": qsTr("may shift"),
        "Rigid": qsTr("may shift and turn"),
        "Similarity": qsTr("may shift, turn and scale"),
        "Affine": qsTr("may shift, turn and stretch"),
        "Vector": qsTr("stretches along one direction only"),
        "VectorGlobal": qsTr("stretches along one direction, as a whole")
    })

    spacing: 10

    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        color: "#c8c8c8"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        text: qsTr("Paint on the left picture over what must not move while the body is reshaped: walls, door frames, furniture, the other arm. The right picture shows the result.")
    }

    // Shown for a while when the user presses on the right picture.
    Rectangle {
        id: right_canvas_hint
        objectName: "constraints_right_canvas_hint"
        width: parent.width
        height: hint_text.implicitHeight + 16
        radius: 4
        color: "#3d5a3d"
        visible: false
        Text {
            id: hint_text
            x: 8
            y: 8
            width: parent.width - 16
            wrapMode: Text.WordWrap
            color: "#ffffff"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
            text: qsTr("The right picture shows the result. Draw the areas to protect on the left picture.")
        }
        Timer {
            id: hint_timer
            interval: 5000
            onTriggered: right_canvas_hint.visible = false
        }
    }
    Connections {
        target: qz_signals
        function onShowWarpFixerRightCanvasDialog() {
            right_canvas_hint.visible = true;
            hint_timer.restart();
        }
    }

    TorvaneBrushGroup {
        id: brush_group
        objectName: "constraints_brush_group"
        enabled: constraints_section.editable
        // The size draws brush strokes and lines; the hardness only brush strokes.
        showSizeSlider: inq_current_brush_name() !== "select"
        showStrengthSlider: inq_current_brush_name() === "brush" || inq_current_brush_name() === "subtract"
        sizeTitle: inq_current_brush_name() === "line" ? qsTr("line width") : qsTr("brush size")
        strengthTitle: qsTr("brush hardness")
        defaultSize: constraints_section.cwi ? constraints_section.cwi.config.brush_size : 0.0
        defaultStrength: constraints_section.cwi ? constraints_section.cwi.config.brush_hardness : 1.0
        model: ListModel {
            ListElement { identifier: "brush"; handle: "ButtonBrush"; icon: "Constraints/brush"
                          tool_tip: qsTr("paint an area to protect")
                          explanation: qsTr("Paint over what must stay in place. With an area selected, the paint adds to it.") }
            ListElement { identifier: "line"; handle: "ButtonLine"; icon: "Constraints/line"
                          tool_tip: qsTr("draw a line to keep straight")
                          explanation: qsTr("Drag along an edge that must stay straight: a door frame, a horizon.") }
            ListElement { identifier: "select"; handle: "ButtonSelect"; icon: "Constraints/select"
                          tool_tip: qsTr("select areas")
                          explanation: qsTr("Click an area to select it, Shift-click for several. Drag a line's handles; Shift-drag an end to open a gap.") }
            ListElement { identifier: "subtract"; handle: "ButtonSubtract"; icon: "Constraints/subtract"
                          tool_tip: qsTr("erase")
                          explanation: qsTr("Paint to take away from the selected areas (from all areas when none is selected).") }
        }
        onSelectedBrushChanged: {
            if (!constraints_section.cwi)
                return;
            constraints_section.cwi.set_current_tool(name);
            // The group restores the tool's own size and hardness without telling: the
            // strokes take what the sliders show.
            if (name === "brush" || name === "subtract" || name === "line")
                constraints_section.cwi.config.brush_size = brush_group.sizeValue;
            if (name === "brush" || name === "subtract")
                constraints_section.cwi.config.brush_hardness = brush_group.strengthValue;
        }
        onBrushSizeChanged: if (constraints_section.cwi) constraints_section.cwi.config.brush_size = value
        onBrushStrengthChanged: if (constraints_section.cwi) constraints_section.cwi.config.brush_hardness = value
        // A size set by the keys ('[' and ']') shows on the slider.
        Connections {
            target: constraints_section.cwi ? constraints_section.cwi.config : null
            function onBrushSizeChanged(size) {
                var name = brush_group.inq_current_brush_name();
                if ((name === "brush" || name === "subtract" || name === "line") && brush_group.sizeValue !== size)
                    brush_group.set_brush_size(size);
            }
        }
        Connections {
            target: constraints_section.cwi
            function onCurrentToolChanged(tool) {
                if (brush_group.inq_current_brush_name() !== tool)
                    brush_group.set_selected_brush_from_outside(tool);
            }
        }
        Component.onCompleted: {
            if (constraints_section.cwi)
                set_selected_brush_from_outside(constraints_section.cwi.current_tool);
        }
    }

    Flow {
        width: parent.width
        spacing: 6
        enabled: constraints_section.editable
        Button {
            objectName: "constraints_new_area"
            text: qsTr("new area")
            onClicked: constraints_section.cwi.clear_selection()
        }
        Button {
            id: join_button
            objectName: "constraints_join"
            text: qsTr("join")
            enabled: constraints_section.cwi !== null && constraints_section.cwi.can_merge
            onClicked: constraints_section.cwi.merge_selected()
        }
        Button {
            id: split_button
            objectName: "constraints_split"
            text: qsTr("split")
            enabled: constraints_section.cwi !== null && constraints_section.cwi.can_split
            onClicked: constraints_section.cwi.split_selected()
        }
        Button {
            id: remove_button
            objectName: "constraints_remove"
            text: qsTr("remove")
            enabled: constraints_section.cwi !== null && constraints_section.cwi.can_remove
            onClicked: constraints_section.cwi.remove_selected()
        }
    }

    Text {
        text: qsTr("Protected areas")
        color: "#ffffff"
        font.pixelSize: properties.table.FONT_SIZE_LARGE
        font.bold: true
    }
    Text {
        visible: constraints_section.cwi === null || constraints_section.cwi.regions.count === 0
        width: parent.width
        wrapMode: Text.WordWrap
        color: "#9a9a9a"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        font.italic: true
        text: constraints_section.editable ? qsTr("None yet: paint one on the left picture.")
                                           : qsTr("The section is off: the picture is reshaped without protection.")
    }
    Column {
        width: parent.width
        spacing: 4
        Repeater {
            model: constraints_section.cwi ? constraints_section.cwi.regions : null
            delegate: ConstraintRegionRow {
                width: constraints_section.width
                section: constraints_section
                row: index
            }
        }
    }

    CheckBox {
        id: fix_borders
        objectName: "constraints_fix_borders"
        enabled: constraints_section.editable && constraints_section.mode !== null
        text: qsTr("hold the picture border in place")
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        leftPadding: 0
        checked: constraints_section.warpSettingsSerial >= 0 && constraints_section.mode !== null
                 && constraints_section.mode.inq_fix_borders()
        onToggled: {
            constraints_section.mode.set_fix_borders(checked);
            checked = Qt.binding(function() {
                return constraints_section.warpSettingsSerial >= 0 && constraints_section.mode !== null
                       && constraints_section.mode.inq_fix_borders();
            });
        }
    }

    Item {
        width: parent.width
        height: 40
        enabled: constraints_section.editable
        Text {
            text: qsTr("picture border strength")
            color: parent.enabled ? "#d8d8d8" : "#777777"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
        Text {
            objectName: "constraints_border_strength_value"
            anchors.right: parent.right
            anchors.rightMargin: 4
            text: Math.round(border_slider.value * 100) + " %"
            color: "#999999"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
        Slider {
            id: border_slider
            objectName: "constraints_border_strength"
            Accessible.name: qsTr("picture border strength")
            y: 14
            width: parent.width
            height: 26
            from: 0.0
            to: 1.0
            value: constraints_section.cwi ? constraints_section.cwi.border_strength : 0.0
            onMoved: {
                if (typeof analytics !== "undefined" && analytics) analytics.slider_used(objectName);
                constraints_section.cwi.set_border_strength(value);
                value = Qt.binding(function() { return constraints_section.cwi ? constraints_section.cwi.border_strength : 0.0; });
            }
        }
    }

    // The weights with which protected areas hold the mesh around them.
    Repeater {
        model: [
            { name: "weight_exponent", title: qsTr("how far the protection reaches"), from: 0.25, to: 4.0 },
            { name: "max_weight", title: qsTr("strongest hold"), from: 1.0, to: 50.0 }
        ]
        delegate: Item {
            width: constraints_section.width
            height: 40
            enabled: constraints_section.editable && constraints_section.mode !== null
            readonly property bool exponent: modelData.name === "weight_exponent"
            function current() {
                if (constraints_section.warpSettingsSerial < 0 || constraints_section.mode === null)
                    return modelData.from;
                return exponent ? constraints_section.mode.inq_mls_weight_parameter()
                                : constraints_section.mode.inq_mls_max_weight();
            }
            Text {
                text: modelData.title
                color: parent.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Text {
                objectName: "constraints_" + modelData.name + "_value"
                anchors.right: parent.right
                anchors.rightMargin: 4
                text: weight_slider.value.toFixed(parent.exponent ? 2 : 0)
                color: "#999999"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Slider {
                id: weight_slider
                objectName: "constraints_" + modelData.name
                Accessible.name: modelData.title
                y: 14
                width: parent.width
                height: 26
                from: modelData.from
                to: modelData.to
                value: parent.current()
                onMoved: {
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used(objectName);
                    if (parent.exponent)
                        constraints_section.mode.set_mls_weight_parameter(value);
                    else
                        constraints_section.mode.set_mls_max_weight(value);
                    value = Qt.binding(function() { return parent.current(); });
                }
            }
        }
    }

    Item {
        width: parent.width
        height: 40
        Text {
            objectName: "constraints_line_threshold_title"
            text: qsTr("automatic straight lines")
            color: "#777777"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
        Text {
            objectName: "constraints_line_threshold_value"
            anchors.right: parent.right
            anchors.rightMargin: 4
            text: line_slider.value > 0 ? line_slider.value.toFixed(2) : qsTr("off")
            color: "#999999"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
        Slider {
            id: line_slider
            objectName: "constraints_line_threshold"
            Accessible.name: qsTr("automatic straight lines")
            y: 14
            width: parent.width
            height: 26
            enabled: constraints_section.editable && constraints_section.cwi.line_detection_available
            from: 0.0
            to: 1.0
            value: constraints_section.cwi !== null ? constraints_section.cwi.line_threshold_position : 0.0
            // Each setting re-runs the line constraints over the warp: a drag applies
            // once, when it is let go; keys apply at once.
            function apply() {
                if (constraints_section.cwi !== null)
                    constraints_section.cwi.set_line_threshold_position(value);
                value = Qt.binding(function() {
                    return constraints_section.cwi !== null ? constraints_section.cwi.line_threshold_position : 0.0;
                });
            }
            onMoved: {
                if (typeof analytics !== "undefined" && analytics) analytics.slider_used(objectName);
                if (!pressed)
                    apply();
            }
            onPressedChanged: if (!pressed) apply()
        }
    }
}
