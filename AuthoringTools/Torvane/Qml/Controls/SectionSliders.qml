import QtQuick 2.15
import QtQuick.Controls 2.15

// The sliders of a section, one row each, from the list model its mode offers
// (sliderModel): each row's title (a top slider's title opens and closes its sub-sliders),
// its value counted from the slider's origin, and the slider whose groove is filled from
// the origin to the value. The value is the mode's: the slider shows the model's value and
// sends the user's moves to the model, which hands them to the mode and announces what the
// mode made of them. Tab, or a click or drag, gives a slider the keyboard, and the arrow
// keys then move it one step (one percent, one undo step a key); the keys it does not
// use go on to the picture's mode (the workspace passes them on), so the mode's keys
// still work after a drag.
Column {
    id: sliders

    // The mode's slider model.
    property var sliderModel: null
    // The start of the objects' names: "<prefix>_slider_<name>", "<prefix>_value_<name>".
    property string prefix: ""
    property color accentColor: "#e9a04a"
    // False while the section is off: the values and fills are grey.
    property bool active: true
    // After the value text ("" for none).
    property string unit: " %"
    // Whether a double click puts a slider back to its origin.
    property bool resetOnDoubleClick: true

    // Tutorials reach each slider by a component name: "Slider" followed by the slider's
    // name with each word capitalised and the spaces and underscores dropped
    // ("fill_light": SliderFillLight), unless componentNames gives another (by slider name).
    property var componentNames: ({})
    // Slider groups that tutorials name as a whole: each { name, rows, members }, where
    // `rows` are slider names whose row stands for the group (the first one shown) and
    // `members` maps the group's component names to slider names. A slider of a group is
    // reached through the group only (for example "SliderGroupArm.SliderMasterArm").
    property var groups: []
    // Further component names of the section itself for sliders that go by another name
    // as well (component name to slider name).
    property var extraNames: ({})
    readonly property var component_map: {
        var grouped = {};
        for (var g = 0; g < groups.length; ++g)
            for (var member in groups[g].members)
                grouped[groups[g].members[member]] = true;
        var map = {};
        for (var i = 0; i < slider_rows.count; ++i) {
            var row = slider_rows.itemAt(i);
            if (row && !grouped.hasOwnProperty(row.sliderName))
                map[row.componentName] = row.sliderItem;
        }
        for (var k = 0; k < groups.length; ++k) {
            var group_row = slider_rows.itemAt(group_row_index(groups[k]));
            if (group_row)
                map[groups[k].name] = group_row;
        }
        for (var extra in extraNames) {
            var slider = slider_of(extraNames[extra]);
            if (slider)
                map[extra] = slider;
        }
        return map;
    }
    // The slider of that name; null when the model has none.
    function slider_of(name) {
        for (var i = 0; i < slider_rows.count; ++i) {
            var row = slider_rows.itemAt(i);
            if (row && row.sliderName === name)
                return row.sliderItem;
        }
        return null;
    }
    // The row that stands for a group: the first of its rows that is shown, else the
    // first of them the model has; -1 for none.
    function group_row_index(group) {
        var first = -1;
        for (var r = 0; r < group.rows.length; ++r) {
            for (var i = 0; i < slider_rows.count; ++i) {
                var row = slider_rows.itemAt(i);
                if (!row || row.sliderName !== group.rows[r])
                    continue;
                if (row.visible)
                    return i;
                if (first < 0)
                    first = i;
            }
        }
        return first;
    }
    // What the row at `index` declares for tutorials: the members of the group it stands
    // for, by component name (undefined when it stands for none).
    function group_members_at(index) {
        for (var g = 0; g < groups.length; ++g) {
            if (group_row_index(groups[g]) !== index)
                continue;
            var members = {};
            for (var member in groups[g].members) {
                var slider = slider_of(groups[g].members[member]);
                if (slider)
                    members[member] = slider;
            }
            return members;
        }
        return undefined;
    }
    // The top slider a highlighted sub-slider's group was opened for (-1: none); it
    // closes again when the highlight goes.
    property int openedForHighlight: -1
    function show_for_highlight(rowIndex, on) {
        if (!sliderModel)
            return;
        if (!on) {
            var opened = slider_rows.itemAt(openedForHighlight);
            if (opened && opened.groupOpen)
                sliderModel.toggleOpen(openedForHighlight);
            openedForHighlight = -1;
            return;
        }
        var row = slider_rows.itemAt(rowIndex);
        if (!row || row.depth === 0)
            return;
        for (var i = rowIndex - 1; i >= 0; --i) {
            var top = slider_rows.itemAt(i);
            if (!top || top.depth !== 0)
                continue;
            if (top.hasChildren && !top.groupOpen) {
                sliderModel.toggleOpen(i);
                openedForHighlight = i;
            }
            return;
        }
    }
    function component_name(name) {
        if (componentNames.hasOwnProperty(name))
            return componentNames[name];
        var words = name.split(/[ _]+/);
        var joined = "";
        for (var w = 0; w < words.length; ++w)
            joined += words[w].charAt(0).toUpperCase() + words[w].slice(1);
        return "Slider" + joined;
    }

    readonly property var sizes: typeof properties !== "undefined" && properties ? properties.table : ({})
    readonly property int rowHeight: sizes.SLIDER_ROW_HEIGHT || 40
    readonly property int indentWidth: sizes.SLIDER_INDENT || 14
    readonly property int fontSize: sizes.FONT_SIZE_NORMAL || 12

    width: parent ? parent.width : 200

    Repeater {
        id: slider_rows
        model: sliders.sliderModel
        delegate: Item {
            id: row

            readonly property string componentName: sliders.component_name(model.name)
            readonly property string sliderName: model.name
            readonly property Item sliderItem: slider
            // A group's members, when this row stands for a slider group.
            readonly property var component_map: slider_rows.count > 0 ? sliders.group_members_at(index) : undefined
            readonly property int rowIndex: index
            readonly property string objectSuffix: model.name.replace(/ /g, "_")
            readonly property real span: model.to - model.from
            // Where the origin lies along the groove, 0 to 1.
            readonly property real originPlace: span !== 0 ? (model.origin - model.from) / span : 0
            readonly property int depth: model.depth
            readonly property bool hasChildren: model.hasChildren
            readonly property bool groupOpen: model.open
            readonly property int indent: model.depth * sliders.indentWidth
            readonly property bool lit: sliders.active && model.enabled

            width: sliders.width
            height: model.shown ? sliders.rowHeight : 0
            visible: model.shown
            clip: true

            Text {
                x: row.indent
                text: (model.hasChildren ? (model.open ? "\u25be " : "\u25b8 ") : "") + model.title
                color: slider.enabled ? "#d8d8d8" : "#777777"
                font.pixelSize: sliders.fontSize
                MouseArea {
                    anchors.fill: parent
                    enabled: model.hasChildren
                    cursorShape: model.hasChildren ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: sliders.sliderModel.toggleOpen(row.rowIndex)
                }
            }
            Text {
                objectName: sliders.prefix + "_value_" + row.objectSuffix
                anchors.right: parent.right
                anchors.rightMargin: 4
                readonly property int percent: Math.round((slider.value - model.origin) * 100)
                text: !model.signedText ? String(percent) + sliders.unit
                      : percent === 0 ? "0"
                      : (percent > 0 ? "+" : "\u2212") + Math.abs(percent) + sliders.unit
                color: percent === 0 || !row.lit ? "#777777" : sliders.accentColor
                font.pixelSize: sliders.fontSize
            }
            Slider {
                id: slider
                objectName: sliders.prefix + "_slider_" + row.objectSuffix
                x: row.indent
                y: Math.round(sliders.fontSize * 1.25)
                width: row.width - row.indent
                height: row.height > 0 ? sliders.rowHeight - y - 1 : 0
                from: model.from
                to: model.to
                value: model.value
                enabled: model.enabled
                focusPolicy: Qt.StrongFocus
                stepSize: 0.01
                Accessible.name: model.title
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: "#4a4a4a"
                    // Filled from the origin (no change) to the value.
                    Rectangle {
                        x: Math.min(slider.visualPosition, row.originPlace) * parent.width
                        width: Math.abs(slider.visualPosition - row.originPlace) * parent.width
                        height: parent.height
                        radius: 2
                        color: row.lit ? sliders.accentColor : "#777777"
                    }
                    // A mark at an origin inside the range.
                    Rectangle {
                        visible: row.originPlace > 0 && row.originPlace < 1
                        x: row.originPlace * parent.width - 1
                        y: -3
                        width: 2
                        height: parent.height + 6
                        color: "#8a8a8a"
                    }
                }
                handle: SliderHandle { control: slider }
                // A press on the handle that stays on it (a click to give the slider the
                // keyboard) changes nothing: the control would put the value under the
                // pointer, a step or two off the handle's centre. Once the pointer leaves
                // the handle, the value follows it.
                property real pressPosition: 0
                property bool dragging: false
                onMoved: {
                    if (pressed && !keyPressing && !dragging) {
                        var handle_width = handle ? handle.width : 0;
                        if (Math.abs(position - pressPosition) * (availableWidth - handle_width) <= handle_width / 2) {
                            value = Qt.binding(function() { return model.value; });
                            return;
                        }
                        dragging = true;
                    }
                    sliders.sliderModel.move(row.rowIndex, value);
                    // Usage analytics count a run of moves of one slider once.
                    if (typeof analytics !== "undefined" && analytics) analytics.slider_used(model.name);
                }

                // Set while a tutorial points at this slider: a sub-slider's closed group
                // opens so that it shows.
                property bool highlighted: false
                onHighlightedChanged: sliders.show_for_highlight(row.rowIndex, highlighted)

                // Two presses within the double-click time put the slider back to its
                // origin when the second is let go (the press itself moves the handle
                // first, and the moves in between merge into the same undo step).
                property double lastPress: 0
                property bool resetOnRelease: false
                // An arrow key presses the slider too: key presses are steps, never a
                // double click.
                property bool keyPressing: false
                Keys.onPressed: function(event) {
                    // Home and End put the slider at its ends in one move (one undo step),
                    // as the arrows step it.
                    if ((event.key === Qt.Key_Home || event.key === Qt.Key_End) && !pressed) {
                        var end = event.key === Qt.Key_Home ? slider.from : slider.to;
                        if (slider.value !== end) {
                            sliders.sliderModel.move(row.rowIndex, end);
                            if (typeof analytics !== "undefined" && analytics) analytics.slider_used(model.name);
                        }
                        event.accepted = true;
                        return;
                    }
                    keyPressing = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down,
                                   Qt.Key_PageUp, Qt.Key_PageDown].indexOf(event.key) >= 0;
                    event.accepted = false;
                }
                onPressedChanged: {
                    if (pressed && !keyPressing) {
                        pressPosition = position;
                        dragging = false;
                    }
                    if (!sliders.resetOnDoubleClick)
                        return;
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
                    sliders.sliderModel.reset(row.rowIndex);
                }
            }
        }
    }
}
