import QtQuick 2.15
import QtQuick.Controls 2.15

// The moving help of the "shape tools" section ("section_shape_tools"): a card beside the
// section that walks through the tools one item at a time. Each item selects its tool and
// points at its button (the last one at the section itself, whose header holds the on/off
// switch). The help remembers the tool selected when it starts and selects it again when
// it ends. Items show their texts only (no animations).
Item {
    id: moving_help
    objectName: "section_shape_tools"

    property var brushGroup: null
    property Item section: null
    readonly property bool running: index >= 0
    property int index: -1
    property string toolBefore: ""

    // Title, the tool the item selects (none for the switch), the text and the text under.
    readonly property var items: [
        { name: "drag_curve", title: qsTr("Edit Body Tool"), tool: "edit body",
          text: qsTr("With this tool selected, you can directly drag the curves to reshape the body."), under: "" },
        { name: "drag_joints", title: qsTr("Edit Body Tool"), tool: "edit body",
          text: qsTr("You can also use this tool to drag the joints of the subject to change the pose of the subject."), under: "" },
        { name: "drag_curve_local", title: qsTr("Edit Body Local Tool"), tool: "edit body local",
          text: qsTr("With this tool selected, you can drag the curves to create local changes in the shape."),
          under: qsTr("The slider underneath allows you to change the size of the affected area.") },
        { name: "drag", title: qsTr("Drag Tool"), tool: "drag",
          text: qsTr("With this tool selected, you can directly drag any region of the image (inside or outside the body) with the mouse."),
          under: qsTr("The sliders underneath allow you to change the size of the affected area and the speed of the drag.") },
        { name: "expand", title: qsTr("Expand Tool"), tool: "expand",
          text: qsTr("With this tool selected, you can expand a region of the image by holding down the mouse button."),
          under: qsTr("The sliders underneath allow you to change the size of the affected area and the speed of the expansion.") },
        { name: "contract", title: qsTr("Contract Tool"), tool: "contract",
          text: qsTr("With this tool selected, you can contract a region of the image by holding down the mouse button."),
          under: qsTr("The sliders underneath allow you to change the size of the affected area and the speed of the contraction.") },
        { name: "repair", title: qsTr("Repair Tool"), tool: "repair",
          text: qsTr("Use this tool when part of the image is torn or has been distorted too much."),
          under: qsTr("The sliders underneath allow you to change the size of the affected area and the speed with which the image is repaired.")
                 + "\n\n" + qsTr("Holding down shift switches to the revert tool which locally restores the original shape.") },
        { name: "bulge", title: qsTr("Fix Bulges / Pinches Tool"), tool: "bulge_buster",
          text: qsTr("Use this tool to fix small bulges due to excess fat or pinches due to bikini straps, etc."),
          under: qsTr("Moving the mouse over the curves in the image previews the effect.") },
        { name: "section_on_off", title: qsTr("Active / Inactive Button"), tool: "",
          text: qsTr("This button allows you to temporarily turn off all of the shape changes while retaining other edits (e.g., to the skin).\n\nTo reset the body shape to the original, click to turn off the whole section and start again."),
          under: "" }
    ]
    readonly property var item: index >= 0 && index < items.length ? items[index] : null

    function start() {
        toolBefore = brushGroup ? brushGroup.inq_current_brush_name() : "";
        show(0);
    }
    function end() {
        index = -1;
        card.close();
        if (brushGroup && toolBefore !== "" && brushGroup.inq_current_brush_name() !== toolBefore)
            brushGroup.set_selected_brush_from_outside(toolBefore);
    }
    function show(i) {
        if (i < 0 || i >= items.length) {
            end();
            return;
        }
        index = i;
        if (typeof analytics !== "undefined" && analytics)
            analytics.moving_help_shown(objectName, items[i].name, i + 1);
        if (items[i].tool !== "" && brushGroup)
            brushGroup.set_selected_brush_from_outside(items[i].tool);
        card.open();
    }
    // The item the help points at: the selected tool's button, else the section.
    function subject() {
        var button = item && item.tool !== "" && brushGroup ? selected_button(brushGroup) : null;
        return button ? button : section;
    }
    function selected_button(from) {
        for (var i = 0; i < from.children.length; ++i) {
            var c = from.children[i];
            if (c.iconPath !== undefined && c.selected && c.visible)
                return c;
            var found = selected_button(c);
            if (found)
                return found;
        }
        return null;
    }

    Popup {
        id: card
        objectName: "moving_help_card"
        parent: moving_help.running ? moving_help.subject() : moving_help
        width: 280
        x: -width - 16
        y: parent ? (parent.height - height) / 2 : 0
        padding: 12
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            color: "#f4f1ea"
            radius: 6
            border.color: "#e39d45"
            border.width: 2
        }
        contentItem: Column {
            spacing: 8
            Text {
                objectName: "moving_help_title"
                width: 256
                text: moving_help.item ? moving_help.item.title : ""
                font.pixelSize: properties.table.FONT_SIZE_HEADING
                font.bold: true
                color: "#222222"
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "moving_help_text"
                width: 256
                text: moving_help.item ? moving_help.item.text : ""
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
                color: "#333333"
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "moving_help_under"
                width: 256
                visible: text !== ""
                text: moving_help.item ? moving_help.item.under : ""
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
                color: "#555555"
                wrapMode: Text.WordWrap
            }
            Row {
                spacing: 8
                Button {
                    objectName: "moving_help_back"
                    text: qsTr("back")
                    enabled: moving_help.index > 0
                    onClicked: moving_help.show(moving_help.index - 1)
                }
                Button {
                    objectName: "moving_help_next"
                    text: moving_help.index + 1 < moving_help.items.length ? qsTr("next") : qsTr("done")
                    onClicked: moving_help.show(moving_help.index + 1)
                }
                Button {
                    objectName: "moving_help_close"
                    text: qsTr("close")
                    onClicked: moving_help.end()
                }
            }
        }
    }
}
