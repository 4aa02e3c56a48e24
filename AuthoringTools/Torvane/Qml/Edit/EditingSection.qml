import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Controls"

// One editing section of the control column, made from its row of the section registry:
// its header switch turns the section's effect on and off through its mode
// (set_section_on_from_qml) and follows what the program says (setSectionOn reaches it
// through `sectionOn`); its controls are the row's QML file.
SectionFrame {
    id: editing_section

    property string modeName: ""
    // The row's QML file of the section's controls, relative to this folder or a URL.
    property string controls: ""
    // The program's object for the section's mode, when it has a section switch.
    readonly property var modeObject: {
        var m = modeName !== "" ? section_registry.modeObject(modeName) : null;
        return m && typeof m.set_section_on_from_qml === "function" ? m : null;
    }

    property Item headerSwitch: Switch {
        objectName: "section_switch_" + editing_section.handle.replace(" ", "_")
        parent: editing_section
        // Shown in the open section, and wherever the section is off so that it can be
        // turned on again; not over the headers of sections the user has not opened.
        visible: editing_section.available && editing_section.enabled && editing_section.modeObject !== null
                 && (editing_section.open || !editing_section.sectionOn)
        anchors.right: parent.right
        anchors.rightMargin: 34
        y: (editing_section.titleHeight - height) / 2
        height: editing_section.titleHeight - 6
        checked: editing_section.sectionOn
        Accessible.name: qsTr("%1 on").arg(editing_section.title)
        onToggled: {
            if (editing_section.modeObject)
                editing_section.modeObject.set_section_on_from_qml(checked);
            // The switch shows what the program made of it.
            checked = Qt.binding(function() { return editing_section.sectionOn; });
        }
    }

    // The title ends before the switch.
    headerTrailingWidth: headerSwitch.visible ? headerSwitch.width + headerSwitch.anchors.rightMargin : 0

    // Tutorials reach the header, its switch and what the controls declare. Nothing in the
    // section is highlighted while the program is in the markup; the section opens while
    // something in it is highlighted.
    property bool inMarkup: false
    property bool highlight_permitted: !inMarkup
    property bool highlighted_descendant: false
    readonly property var component_map: Object.assign({ Header: headerItem, ButtonSectionToggle: headerSwitch },
                                                       controls_loader.item && controls_loader.item.component_map
                                                       ? controls_loader.item.component_map : {})

    Loader {
        id: controls_loader
        objectName: "section_controls"
        width: parent ? parent.width : 0
        active: editing_section.controls !== ""
        source: editing_section.controls
    }
    // Why a section the program disabled cannot be used, said in its header (a section's
    // mode that can be unavailable says so in its unavailableText).
    readonly property var sectionModeObject: modeName !== "" ? section_registry.modeObject(modeName) : null
    disabledText: sectionModeObject && sectionModeObject.unavailableText !== undefined
                  ? sectionModeObject.unavailableText : ""
}
