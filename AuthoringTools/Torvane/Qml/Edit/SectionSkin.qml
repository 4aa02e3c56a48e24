import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Controls"

// The skin section's controls: the seven skin brushes with their size and second slider
// ("detector size" for add and remove skin, "brush strength" for the others), the sliders
// "select skin area", "smooth skin" and "tummy tuck", the belly-button choice, the revert
// of the skin brushes and what the mode says about missing parts. Only the user's own
// moves go to the mode; the values the mode sends back are shown without being sent again.
Column {
    id: skin_section

    readonly property var mode: typeof skin_mode !== "undefined" ? skin_mode : null
    // What tutorials point at.
    readonly property var component_map: ({ BrushGroup: brush_group, CppMode: mode,
                                            CppModeMarkup: typeof skin_markup_mode !== "undefined" ? skin_markup_mode : null,
                                            SliderSkinSelect: slider_repeater.count >= 3 ? slider_repeater.slider_by_name("skin_select_slider") : null,
                                            SliderSkinSmooth: slider_repeater.count >= 3 ? slider_repeater.slider_by_name("smooth_skin") : null,
                                            SliderTuckBelly: slider_repeater.count >= 3 ? slider_repeater.slider_by_name("tuck_belly") : null,
                                            ComboBoxBellyButton: belly_button })
    property string currentTool: "add skin"
    // Reasons the mode gave for disabled sliders and choice entries, by name.
    property var disabledReasons: ({})
    property var disabledEntries: ({})

    spacing: 4

    function detector_tool(name) { return name === "add skin" || name === "remove skin"; }
    function send_tool(name) {
        if (!mode)
            return;
        mode.set_tool(name);
        mode.set_tool_radius(name, brush_group.inq_brush_size(name));
        if (detector_tool(name))
            mode.set_tool_detector_size(name, brush_group.inq_brush_strength(name));
        else
            mode.set_tool_strength(name, brush_group.inq_brush_strength(name));
    }

    Connections {
        target: skin_section.mode
        ignoreUnknownSignals: true
        function onSetSlider(slider_name_from_cpp, slider_value_from_cpp) {
            var s = slider_repeater.slider_by_name(slider_name_from_cpp);
            if (s)
                s.value = slider_value_from_cpp;
        }
        function onSetCombobox(combobox_name_from_cpp, index_from_cpp) {
            if (combobox_name_from_cpp === "belly_button")
                belly_button.currentIndex = index_from_cpp;
        }
        function onSetSliderEnabled(slider_name_from_cpp, enabled, reason) {
            var r = Object.assign({}, skin_section.disabledReasons);
            r[slider_name_from_cpp] = enabled ? "" : reason;
            skin_section.disabledReasons = r;
        }
        function onSetComboboxEntryEnabled(combobox_name_from_cpp, index, enabled, reason) {
            var e = Object.assign({}, skin_section.disabledEntries);
            e[index] = enabled ? "" : reason;
            skin_section.disabledEntries = e;
        }
        // A newly chosen brush sends its values itself; the brush already shown sends them
        // here, so that a brush the program makes (at the start, for a new document) takes
        // the sizes the sliders show.
        function onSetCurrentTool(tool_name_from_cpp) {
            if (brush_group.inq_current_brush_name() === tool_name_from_cpp)
                skin_section.send_tool(tool_name_from_cpp);
            else
                brush_group.set_selected_brush_from_outside(tool_name_from_cpp);
        }
        function onSetToolRadius(tool_name_from_cpp, radius_from_cpp) { brush_group.store_brush_size(tool_name_from_cpp, radius_from_cpp); }
        function onSetToolStrength(tool_name_from_cpp, strength_from_cpp) { brush_group.store_brush_strength(tool_name_from_cpp, strength_from_cpp); }
        function onNextTool() { brush_group.next_brush(); }
        // The keys' new values: shown on the sliders and given to the selected tool.
        function onSetCurrentToolRadius(value_from_cpp) {
            brush_group.set_brush_size(value_from_cpp);
            if (skin_section.mode)
                skin_section.mode.set_tool_radius(skin_section.currentTool, brush_group.sizeValue);
        }
        function onSetCurrentToolStrength(value_from_cpp) {
            brush_group.set_brush_strength(value_from_cpp);
            if (!skin_section.mode)
                return;
            if (skin_section.detector_tool(skin_section.currentTool))
                skin_section.mode.set_tool_detector_size(skin_section.currentTool, brush_group.strengthValue);
            else
                skin_section.mode.set_tool_strength(skin_section.currentTool, brush_group.strengthValue);
        }
    }

    ListModel {
        id: skin_tools
        ListElement { identifier: "add skin"; handle: "ButtonAddSkin"; icon: "icons-skin-tools/tool_add_skin"
                      default_strength: 0.5; tool_tip: qsTr("add skin<br/>on the left canvas")
                      explanation: qsTr("Paint on the left canvas to add skin to the selection. Right-drag removes it.") }
        ListElement { identifier: "remove skin"; handle: "ButtonRemoveSkin"; icon: "icons-skin-tools/tool_remove_skin"
                      default_strength: 0.5; tool_tip: qsTr("remove skin<br/>on the left canvas")
                      explanation: qsTr("Paint on the left canvas to take areas out of the skin selection. Right-drag adds them.") }
        ListElement { identifier: "smooth skin"; handle: "ButtonSmoothSkin"; icon: "icons-skin-tools/tool_smooth_skin"
                      default_strength: 0.5; tool_tip: qsTr("smooth skin")
                      explanation: qsTr("Paint on the right canvas where the skin should be smoother.") }
        ListElement { identifier: "remove blemish"; handle: "ButtonRemoveBlemish"; icon: "icons-skin-tools/tool_remove_blemish"
                      default_strength: 1.0; tool_tip: qsTr("remove blemish")
                      explanation: qsTr("Paint over a blemish on the right canvas to fill it from the skin around it.") }
        ListElement { identifier: "restore"; handle: "ButtonRestore"; icon: "icons-skin-tools/tool_restore"
                      default_strength: 1.0; tool_tip: qsTr("restore")
                      explanation: qsTr("Paint on the right canvas to bring back the original photograph.") }
        ListElement { identifier: "dodge"; handle: "ButtonDodge"; icon: "icons-skin-tools/tool_dodge"
                      default_strength: 0.5; tool_tip: qsTr("dodge (lighten)")
                      explanation: qsTr("Paint on the right canvas to lighten. Right-drag or Shift-drag burns.") }
        ListElement { identifier: "burn"; handle: "ButtonBurn"; icon: "icons-skin-tools/tool_burn"
                      default_strength: 0.5; tool_tip: qsTr("burn (darken)")
                      explanation: qsTr("Paint on the right canvas to darken. Right-drag or Shift-drag dodges.") }
    }

    TorvaneBrushGroup {
        id: brush_group
        objectName: "skin_brush_group"
        width: parent.width
        model: skin_tools
        defaultIndex: 0
        defaultSize: Math.log(0.5) / Math.LN10
        sizeTitle: qsTr("size")
        strengthTitle: skin_section.detector_tool(skin_section.currentTool) ? qsTr("detector size") : qsTr("brush strength")
        onSelectedBrushChanged: {
            skin_section.currentTool = name;
            skin_section.send_tool(name);
        }
        onBrushSizeChanged: if (skin_section.mode) skin_section.mode.set_tool_radius(skin_section.currentTool, value)
        onBrushStrengthChanged: {
            if (!skin_section.mode)
                return;
            if (skin_section.detector_tool(skin_section.currentTool))
                skin_section.mode.set_tool_detector_size(skin_section.currentTool, value);
            else
                skin_section.mode.set_tool_strength(skin_section.currentTool, value);
        }
    }

    Text {
        objectName: "skin_note"
        visible: text !== ""
        width: skin_section.width
        wrapMode: Text.WordWrap
        color: "#e0b0c8"
        font.pixelSize: properties.table.FONT_SIZE_SMALL
        text: skin_section.mode ? skin_section.mode.section_note : ""
    }

    Repeater {
        id: slider_repeater
        model: [
            { name: "skin_select_slider", title: qsTr("select skin area"), value: 0.5 },
            { name: "smooth_skin", title: qsTr("smooth skin"), value: 0.0 },
            { name: "tuck_belly", title: qsTr("tummy tuck"), value: 0.0 }
        ]
        function slider_by_name(name) {
            for (var i = 0; i < count; ++i) {
                var row = itemAt(i);
                if (row && row.entry.name === name)
                    return row.slider;
            }
            return null;
        }
        delegate: Item {
            id: row
            readonly property var entry: modelData
            readonly property alias slider: slider
            readonly property string reason: skin_section.disabledReasons[entry.name] || ""
            width: skin_section.width
            // A disabled slider's reason is wrapped below it, so that the whole of it reads.
            height: reason === "" ? 40 : 42 + reason_text.height
            Text {
                text: row.entry.title
                color: slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 4
                text: Math.round(slider.value * 100) + " %"
                color: "#999999"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Slider {
                id: slider
                objectName: row.entry.name
                y: 15
                width: row.width
                height: 24
                from: 0.0
                to: 1.0
                // Tab or a click gives it the keyboard; the arrow keys move it one percent (one
                // undo step a key).
                focusPolicy: Qt.StrongFocus
                stepSize: 0.01
                Accessible.name: row.entry.title
                enabled: row.reason === ""
                value: row.entry.value
                onMoved: {
                    if (skin_section.mode)
                        skin_section.mode.slider_changed(row.entry.name, value);
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used(row.entry.name);
                }
                // Home and End put it at its ends in one move, as the arrows step it.
                Keys.onPressed: function(event) {
                    if ((event.key !== Qt.Key_Home && event.key !== Qt.Key_End) || pressed) {
                        event.accepted = false;
                        return;
                    }
                    var end = event.key === Qt.Key_Home ? from : to;
                    if (value !== end) {
                        value = end;
                        moved();
                    }
                    event.accepted = true;
                }
            }
            Text {
                id: reason_text
                objectName: "reason_" + row.entry.name
                y: 40
                visible: row.reason !== ""
                width: row.width
                wrapMode: Text.WordWrap
                color: "#999999"
                font.pixelSize: properties.table.FONT_SIZE_TINY
                text: row.reason
            }
        }
    }

    Text {
        text: qsTr("belly button")
        color: "#d8d8d8"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
    }
    ComboBox {
        id: belly_button
        objectName: "belly_button"
        width: skin_section.width
        focusPolicy: Qt.TabFocus
        Accessible.name: qsTr("belly button")
        model: [qsTr("no change"), qsTr("smaller"), qsTr("larger"),
                qsTr("belly button 1"), qsTr("belly button 2"), qsTr("belly button 3")]
        delegate: ItemDelegate {
            width: belly_button.width
            text: modelData
            enabled: (skin_section.disabledEntries[index] || "") === ""
            ToolTip.visible: hovered && !enabled
            ToolTip.text: skin_section.disabledEntries[index] || ""
        }
        onActivated: if (skin_section.mode) skin_section.mode.set_belly_button_combobox(index)
    }

    Button {
        objectName: "revert_skin_brushes"
        text: qsTr("revert skin brushes")
        focusPolicy: Qt.TabFocus
        onClicked: if (skin_section.mode) skin_section.mode.revert_skin_brushes()
    }
}
