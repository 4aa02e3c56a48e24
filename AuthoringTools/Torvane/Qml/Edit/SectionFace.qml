import QtQuick 2.15
import QtQuick.Controls 2.15

import "../Controls"

// The face section's controls: ten sliders from 0 to 1 that change the face through the
// face mode's slider model ("jaw" and "forehead" fold under "shape"; a double click puts a
// slider back to its default position), the "Face not frontal" box that turns the section
// off for a face turned away, and the note on the feature points of the left canvas.
Column {
    id: face_section

    readonly property var mode: typeof face_mode !== "undefined" ? face_mode : null
    property bool sectionOn: true
    property bool notFrontalShown: false
    property string faceMessage: ""

    spacing: 4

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

    Text {
        objectName: "face_section_message"
        visible: face_section.faceMessage !== ""
        width: face_section.width
        wrapMode: Text.WordWrap
        color: "#e0b0c8"
        font.pixelSize: properties.table.FONT_SIZE_SMALL
        bottomPadding: 4
        text: face_section.faceMessage
    }

    CheckBox {
        id: not_frontal
        objectName: "face_not_frontal"
        visible: face_section.notFrontalShown
        text: qsTr("Face not frontal")
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        focusPolicy: Qt.TabFocus
        checked: !face_section.sectionOn
        onToggled: {
            if (face_section.mode)
                face_section.mode.set_section_on_from_qml(!checked);
            checked = Qt.binding(function() { return !face_section.sectionOn; });
        }
    }

    readonly property var component_map: Object.assign({ CppMode: mode }, face_sliders.component_map)

    SectionSliders {
        id: face_sliders
        componentNames: ({ "shape": "SliderGroupShape", "jaw": "SliderJawShape", "forehead": "SliderForeheadShape",
                           "around eyes": "SliderEyeTexture" })
        width: face_section.width
        sliderModel: face_section.mode ? face_section.mode.sliderModel : null
        prefix: "face"
        accentColor: "#d86fa0"
        active: face_section.sectionOn
    }
}
