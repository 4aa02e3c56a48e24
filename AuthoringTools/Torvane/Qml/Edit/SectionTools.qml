import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Controls"
import "qrc:/JavaScript/ListUtils.js" as ListUtils

// The "shape tools" section: nine free-hand tools of the warp tools mode (tools_mode) in
// one brush group, with the tool's size and strength. Partners share a button place:
// "drag" and "drag rigid", "repair" and "revert" (the other is shown while Shift or the
// right button holds the partner). In lite mode the body-curve tools and the bulge buster
// are disabled and Tab passes over them. The mode answers through its signals: sizes and
// strengths it sets (keys, partners), the tool it chooses, Tab and the lite mode.
Column {
    id: tools_section
    objectName: "section_tools"

    readonly property var mode: typeof tools_mode !== "undefined" ? tools_mode : null
    readonly property var hub: typeof qz_signals !== "undefined" ? qz_signals : null
    property bool liteMode: false
    // The tools lite mode leaves out.
    readonly property var liteDisabled: ["bulge_buster", "edit body", "edit body local"]
    readonly property var liteSkipped: ["bulge_buster", "edit body", "edit body local", "revert", "drag rigid"]
    // The mode's setter for each tool.
    readonly property var setters: ({
        "edit body": "set_curves_tool",
        "edit body local": "set_curves_local_tool",
        "drag rigid": "set_drag_rigid_tool",
        "drag": "set_drag_tool",
        "expand": "set_expand_tool",
        "contract": "set_contract_tool",
        "revert": "set_revert_tool",
        "repair": "set_repair_tool",
        "bulge_buster": "set_bulge_buster_tool"
    })
    readonly property string currentTool: brush_group.brush_name(brush_group.selectedIndex)
    property alias brushGroup: brush_group
    property alias movingHelp: moving_help
    // What the moving help and tutorials point at.
    readonly property var componentMap: ({ "BrushGroup": brush_group, "CppMode": mode, "ButtonHelp": help_button })
    readonly property var component_map: componentMap

    spacing: 8

    function call_setter(name) {
        var setter = setters[name];
        if (mode && setter !== undefined && typeof mode[setter] === "function")
            mode[setter]();
    }

    // The three tools lite mode leaves out are disabled exactly while it is on, and their
    // tool tips say why.
    function apply_lite_mode() {
        for (var i = 0; i < tool_list.count; ++i) {
            var name = tool_list.get(i).identifier;
            if (liteDisabled.indexOf(name) < 0)
                continue;
            brush_group.set_brush_enabled(name, !liteMode);
            tool_list.setProperty(i, "tool_tip", liteMode ? "<center>" + qsTr("this tool is disabled<br/>in lite mode") + "</center>"
                                                           : tool_tips[i]);
        }
    }

    // Tab: the next tool in list order; in lite mode past every tool it leaves out,
    // otherwise once more past "revert" and "drag rigid" (they stand in for their partners).
    function next_tool() {
        var n = tool_list.count;
        var index = brush_group.selectedIndex;
        for (var step = 0; step < n; ++step) {
            index = (index + 1) % n;
            var name = tool_list.get(index).identifier;
            if (liteMode) {
                if (liteSkipped.indexOf(name) < 0)
                    break;
            } else {
                if (name === "revert" || name === "drag rigid")
                    index = (index + 1) % n;
                break;
            }
        }
        select_tool(tool_list.get(index).identifier);
        if (liteMode)
            apply_lite_mode();
    }

    // The named tool selected; its partner's button gives it the place when they share one.
    function select_tool(name) {
        var pairs = { "repair": "revert", "revert": "repair", "drag": "drag rigid", "drag rigid": "drag" };
        if (pairs[name] !== undefined) {
            brush_group.set_brush_visible(name, true);
            brush_group.set_brush_visible(pairs[name], false);
        }
        if (brush_group.inq_current_brush_name() !== name)
            brush_group.set_selected_brush_from_outside(name);
    }

    // The tool tips as written, centred.
    property var tool_tips: []

    ListModel {
        id: tool_list
        ListElement { identifier: "edit body"; handle: "ButtonEditBody"; icon: "icons-shape-tools/tool_curves"
                      default_strength: 1.0; short_name: qsTr("edit body")
                      tool_tip: qsTr("drag body curves<br/>to reshape")
                      explanation: qsTr("Drag curves to reshape body. Shift-drag or right-drag makes local changes.") }
        ListElement { identifier: "edit body local"; handle: "ButtonEditBodyLocal"; icon: "icons-shape-tools/tool_points"
                      default_strength: 1.0; short_name: qsTr("edit body local")
                      tool_tip: qsTr("drag body curves<br/>to reshape locally")
                      explanation: qsTr("Drag curves to reshape body. Shift-drag or right drag makes global changes.") }
        ListElement { identifier: "drag rigid"; handle: "ButtonDragRigid"; icon: "icons-shape-tools/tool_push_area"
                      default_strength: 0.5; short_name: qsTr("drag/repair")
                      tool_tip: qsTr("drag image<br/>to warp")
                      explanation: qsTr("Click and drag to warp and then repair region.") }
        ListElement { identifier: "drag"; handle: "ButtonDrag"; icon: "icons-shape-tools/tool_push_area"
                      default_strength: 0.5; short_name: qsTr("drag")
                      tool_tip: qsTr("drag image<br/>to warp")
                      explanation: qsTr("Click and drag to warp region.") }
        ListElement { identifier: "expand"; handle: "ButtonExpand"; icon: "icons-shape-tools/tool_expand_area"
                      default_strength: 0.5; short_name: qsTr("expand")
                      tool_tip: qsTr("click and hold<br/>to expand region")
                      explanation: qsTr("Click and hold to expand region. Shift-click or right click contracts region.") }
        ListElement { identifier: "contract"; handle: "ButtonContract"; icon: "icons-shape-tools/tool_shrink_area"
                      default_strength: 0.5; short_name: qsTr("contract")
                      tool_tip: qsTr("click and hold<br/>to contract region")
                      explanation: qsTr("Click and hold to contract region. Shift-click or right click expands region.") }
        ListElement { identifier: "revert"; handle: "ButtonRevert"; icon: "icons-shape-tools/tool_revert_area"
                      default_strength: 0.5; short_name: qsTr("revert")
                      tool_tip: qsTr("click and hold to<br/>revert")
                      explanation: qsTr("Click and hold to locally revert the shape to the original position.") }
        ListElement { identifier: "repair"; handle: "ButtonRepair"; icon: "icons-shape-tools/tool_heal_tears_area"
                      default_strength: 0.5; short_name: qsTr("repair")
                      tool_tip: qsTr("click and hold to<br/>repair")
                      explanation: qsTr("Click and hold to repair tears. Shift-click or right click and hold to revert to original shape.") }
        ListElement { identifier: "bulge_buster"; handle: "ButtonBulgeBuster"; icon: "icons-shape-tools/tool_pinches_bulges_area"
                      default_strength: 0.5; short_name: qsTr("fix bulges and pinches")
                      tool_tip: qsTr("used to correct<br/>bulges and pinches")
                      explanation: qsTr("Move over any small bulges or pinches, and click and hold to warp the red line towards the blue line.") }
    }

    TorvaneBrushGroup {
        id: brush_group
        objectName: "tools_brush_group"
        width: parent.width
        model: tool_list
        defaultIndex: 0
        defaultStrength: 0.5
        sizeTitle: qsTr("tool size")
        strengthTitle: qsTr("tool strength")
        showSizeSlider: tools_section.currentTool !== "edit body"
        showStrengthSlider: tools_section.currentTool !== "edit body" && tools_section.currentTool !== "edit body local"
                            && tools_section.currentTool !== "bulge_buster"

        onSelectedBrushChanged: {
            tools_section.call_setter(name);
            tools_section.apply_lite_mode();
            if (tools_section.mode)
                tools_section.mode.set_brush_size_from_qml(brush_group.inq_brush_size(name));
        }
        onBrushSizeChanged: if (tools_section.mode) tools_section.mode.set_brush_size_from_qml(value)
        onBrushStrengthChanged: if (tools_section.mode) tools_section.mode.set_tool_strength_from_qml(value)
    }

    // What the mode says of the chosen tool (a tool that cannot work yet says why).
    Text {
        objectName: "tools_note"
        visible: text !== ""
        width: tools_section.width
        wrapMode: Text.WordWrap
        color: "#e0b0c8"
        font.pixelSize: properties.table.FONT_SIZE_SMALL
        bottomPadding: 4
        text: tools_section.mode && tools_section.mode.toolNote !== undefined ? tools_section.mode.toolNote : ""
    }

    Button {
        id: help_button
        objectName: "tools_help_button"
        text: qsTr("how the tools work")
        flat: true
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        font.underline: true
        leftPadding: 0
        onClicked: moving_help.start()
    }

    SectionToolsMovingHelp {
        id: moving_help
        brushGroup: brush_group
        section: tools_section
    }

    Connections {
        target: tools_section.mode
        ignoreUnknownSignals: true
        // The slider keeps the value in range and hands it back to the mode.
        function onSetCurrentToolRadius(value_from_cpp) {
            brush_group.set_brush_size(value_from_cpp);
            if (tools_section.mode)
                tools_section.mode.set_brush_size_from_qml(brush_group.sizeValue);
        }
        function onSetCurrentToolStrength(value_from_cpp) {
            brush_group.set_brush_strength(value_from_cpp);
            if (tools_section.mode)
                tools_section.mode.set_tool_strength_from_qml(brush_group.strengthValue);
        }
        function onSetToolRadius(brush_name_from_cpp, brush_radius_from_cpp) {
            brush_group.store_brush_size(brush_name_from_cpp, brush_radius_from_cpp);
        }
        function onSetToolStrength(brush_name_from_cpp, brush_strength_from_cpp) {
            brush_group.store_brush_strength(brush_name_from_cpp, brush_strength_from_cpp);
        }
        function onNextTool() { tools_section.next_tool(); }
        function onSetCurrentTool(tool_name_from_cpp) { tools_section.select_tool(tool_name_from_cpp); }
        function onUpdateLiteMode() {
            tools_section.apply_lite_mode();
            if (tools_section.liteMode)
                tools_section.select_tool("drag");
        }
    }
    Connections {
        target: tools_section.hub
        ignoreUnknownSignals: true
        function onSetToolsModeTool(tool_name_from_cpp) {
            tools_section.select_tool(tool_name_from_cpp);
            tools_section.apply_lite_mode();
        }
        function onConfigureInterface(lite_mode) {
            tools_section.liteMode = lite_mode;
            tools_section.apply_lite_mode();
        }
    }

    Component.onCompleted: {
        ListUtils.center_list_element_tt_texts(tool_list);
        var tips = [];
        for (var i = 0; i < tool_list.count; ++i)
            tips.push(tool_list.get(i).tool_tip);
        tool_tips = tips;
        // One of each pair of partners shows at a time.
        brush_group.set_brush_visible("drag rigid", false);
        brush_group.set_brush_visible("revert", false);
        apply_lite_mode();
    }
}
