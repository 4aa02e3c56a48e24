import QtQuick 2.15
import QtQuick.Controls 2.15

// The tool buttons of an editing section with a size and a strength slider below them.
//
// The buttons come from a ListModel whose elements have the roles
//   identifier   the tool's name, handed to the mode ("brush", "line", ...)
//   handle       the button's object name ("ButtonBrush", ...)
//   icon         the icon path below iconFolder, without state suffix or ".svg"
//   tool_tip     the button's tool tip (optional)
//   explanation  the text shown under the buttons while the tool is selected (optional)
//   default_strength  the strength slider's value when the tool is first selected (optional;
//                a ListModel gives every element the roles of any, 0 where not written,
//                so when one element has it, all should)
// One tool is always selected. The size slider runs from -1 to 1 and shows (v + 1) x 50,
// the strength slider from 0 to 1 and shows v x 100. Each tool keeps its own slider
// values: a user's move stores them for the selected tool, store_brush_size and
// store_brush_strength store them for any tool, and selecting a tool brings its values
// back before selectedBrushChanged is emitted.
//
// Signals: selectedBrushChanged(index, name) whenever the selection changes (a click,
// set_selected_brush_from_outside or next_brush; not for the default tool selected when
// the group is made); brushSizeChanged(value) and
// brushStrengthChanged(value) for the user's own slider moves only, so values the program
// sets (set_brush_size, set_brush_strength) are never sent back to it.
Item {
    id: group
    // Tutorials reach the two sliders and each brush by its handle.
    readonly property var component_map: ({ SliderSize: size_slider, SliderStrength: strength_slider })
    readonly property var component_repeater_map: ({ Repeater: [repeater, "objectName"] })

    property var model: null
    property string iconFolder: "qrc:/Resources/Images/Icons/"
    property int defaultIndex: 0
    property int buttonSize: 36
    property bool showSizeSlider: true
    property bool showStrengthSlider: true
    property string sizeTitle: qsTr("size")
    property string strengthTitle: qsTr("strength")
    property real defaultSize: 0.0
    property real defaultStrength: 0.5
    readonly property int selectedIndex: selected_index
    readonly property real sizeValue: size_slider.value
    readonly property real strengthValue: strength_slider.value
    readonly property string explanationText: explanation.text

    signal selectedBrushChanged(int index, string name)
    signal brushSizeChanged(real value)
    signal brushStrengthChanged(real value)

    property int selected_index: -1
    // Per tool: stored slider values, and which buttons are disabled or hidden.
    property var stored_sizes: ({})
    property var stored_strengths: ({})
    property var disabled_brushes: ({})
    property var hidden_brushes: ({})

    implicitWidth: properties.table.CONTROL_COLUMN_WIDTH - 20
    implicitHeight: column.implicitHeight
    width: parent ? parent.width : implicitWidth
    height: implicitHeight

    // The button of the brush with that handle; null when none has it.
    function button_of(handle) {
        for (var i = 0; i < repeater.count; ++i) {
            var button = repeater.itemAt(i);
            if (button && button.objectName === handle)
                return button;
        }
        return null;
    }
    function brush_count() {
        return model ? model.count : 0;
    }
    function brush_name(index) {
        return index >= 0 && index < brush_count() ? model.get(index).identifier : "";
    }
    function brush_index(name) {
        for (var i = 0; i < brush_count(); ++i) {
            if (model.get(i).identifier === name)
                return i;
        }
        return -1;
    }
    function selectable(index) {
        var name = brush_name(index);
        return name !== "" && disabled_brushes[name] !== true && hidden_brushes[name] !== true;
    }

    // Selects a tool by name or index, as if the user had clicked it; true when it exists.
    function set_selected_brush_from_outside(name_or_index) {
        var index = typeof name_or_index === "number" ? name_or_index : brush_index(name_or_index);
        if (index < 0 || index >= brush_count())
            return false;
        select_index(index);
        return true;
    }
    function inq_brush_index() {
        return selected_index;
    }
    function inq_current_brush_name() {
        return brush_name(selected_index);
    }
    // Selects the next enabled, visible tool in list order (wrapping); its name.
    function next_brush() {
        var n = brush_count();
        for (var step = 1; step <= n; ++step) {
            var index = (selected_index + step) % n;
            if (selectable(index)) {
                select_index(index);
                break;
            }
        }
        return inq_current_brush_name();
    }

    // Slider values set by the program: shown and stored for the selected tool, not sent.
    function set_brush_size(value) {
        size_slider.value = value;
        store_brush_size(inq_current_brush_name(), size_slider.value);
    }
    function set_brush_strength(value) {
        strength_slider.value = value;
        store_brush_strength(inq_current_brush_name(), strength_slider.value);
    }
    function store_brush_size(name, value) {
        if (name === "")
            return;
        var copy = Object.assign({}, stored_sizes);
        copy[name] = value;
        stored_sizes = copy;
    }
    function store_brush_strength(name, value) {
        if (name === "")
            return;
        var copy = Object.assign({}, stored_strengths);
        copy[name] = value;
        stored_strengths = copy;
    }
    function inq_brush_size(name) {
        return stored_sizes[name] !== undefined ? stored_sizes[name] : defaultSize;
    }
    function inq_brush_strength(name) {
        if (stored_strengths[name] !== undefined)
            return stored_strengths[name];
        var index = brush_index(name);
        var element = index >= 0 ? model.get(index) : null;
        return element && element.default_strength !== undefined ? element.default_strength : defaultStrength;
    }
    function set_brush_enabled(name, enabled) {
        var copy = Object.assign({}, disabled_brushes);
        copy[name] = !enabled;
        disabled_brushes = copy;
    }
    function set_brush_visible(name, shown) {
        var copy = Object.assign({}, hidden_brushes);
        copy[name] = !shown;
        hidden_brushes = copy;
    }

    function select_index(index, announce) {
        if (index === selected_index)
            return;
        selected_index = index;
        var name = brush_name(index);
        size_slider.value = inq_brush_size(name);
        strength_slider.value = inq_brush_strength(name);
        if (announce !== false)
            selectedBrushChanged(index, name);
    }

    // The default tool is selected quietly: the mode starts with its own default.
    Component.onCompleted: {
        if (brush_count() > 0)
            select_index(Math.max(0, Math.min(defaultIndex, brush_count() - 1)), false);
    }

    Column {
        id: column
        width: parent.width
        spacing: 8

        Flow {
            id: buttons
            width: parent.width
            spacing: 6
            Repeater {
                id: repeater
                objectName: "Repeater"
                model: group.model
                delegate: TorvaneBrushButton {
                    objectName: model.handle !== undefined ? model.handle : "Button" + index
                    iconPath: group.iconFolder + model.icon
                    iconSize: group.buttonSize
                    toolTipText: model.tool_tip !== undefined ? model.tool_tip : ""
                    selected: index === group.selected_index
                    enabled: group.disabled_brushes[model.identifier] !== true
                    visible: group.hidden_brushes[model.identifier] !== true
                    onClicked: group.select_index(index)
                }
            }
        }

        Text {
            id: explanation
            width: parent.width
            visible: text !== ""
            text: {
                var i = group.selected_index;
                var element = group.model && i >= 0 && i < group.model.count ? group.model.get(i) : null;
                return element && element.explanation !== undefined ? element.explanation : "";
            }
            wrapMode: Text.WordWrap
            color: "#c8c8c8"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }

        Item {
            width: parent.width
            height: properties.table.SLIDER_ROW_HEIGHT
            visible: group.showSizeSlider
            Text {
                text: group.sizeTitle
                color: size_slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Text {
                objectName: "SizeValueText"
                anchors.right: parent.right
                text: Math.round((size_slider.value + 1) * 50)
                color: "#d8d8d8"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Slider {
                id: size_slider
                handle: SliderHandle { control: size_slider }
                objectName: "SliderSize"
                y: 14
                width: parent.width
                height: properties.table.SLIDER_HEIGHT
                from: -1.0
                to: 1.0
                focusPolicy: Qt.StrongFocus
                stepSize: 0.02
                Accessible.name: group.sizeTitle
                value: group.defaultSize
                onMoved: {
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used(objectName);
                    group.store_brush_size(group.inq_current_brush_name(), value);
                    group.brushSizeChanged(value);
                }
            }
        }

        Item {
            width: parent.width
            height: properties.table.SLIDER_ROW_HEIGHT
            visible: group.showStrengthSlider
            Text {
                text: group.strengthTitle
                color: strength_slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Text {
                objectName: "StrengthValueText"
                anchors.right: parent.right
                text: Math.round(strength_slider.value * 100)
                color: "#d8d8d8"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Slider {
                id: strength_slider
                handle: SliderHandle { control: strength_slider }
                objectName: "SliderStrength"
                y: 14
                width: parent.width
                height: properties.table.SLIDER_HEIGHT
                from: 0.0
                to: 1.0
                focusPolicy: Qt.StrongFocus
                stepSize: 0.01
                Accessible.name: group.strengthTitle
                value: group.defaultStrength
                onMoved: {
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used(objectName);
                    group.store_brush_strength(group.inq_current_brush_name(), value);
                    group.brushStrengthChanged(value);
                }
            }
        }
    }
}
