import QtQuick 2.15
import QtQuick.Controls 2.15

import "../Controls"

// The body-shape sliders of the shape section: the current person's gender's set, top
// sliders with their sub-sliders folded under them, from the shape mode's slider model.
Column {
    id: shape_section

    readonly property var mode: typeof shape_mode !== "undefined" ? shape_mode : null

    spacing: 6

    // How to compare with the photograph and what the keys show.
    Text {
        objectName: "shape_section_tip"
        width: shape_section.width
        wrapMode: Text.WordWrap
        color: "#9a9a9a"
        font.pixelSize: properties.table.FONT_SIZE_SMALL
        bottomPadding: 4
        text: qsTr("Hold Return to see the photograph as it came. C shows the body outline, S the skeleton.")
    }

    readonly property var component_map: Object.assign({ CppMode: mode }, shape_sliders.component_map)

    SectionSliders {
        id: shape_sliders
        width: shape_section.width
        sliderModel: shape_section.mode ? shape_section.mode.sliderModel : null
        prefix: "shape"
        accentColor: "#e9a04a"
        // A double click is two quick drags here, never a reset.
        resetOnDoubleClick: false
        componentNames: ({ "arms": "SliderMasterArm", "legs": "SliderMasterLegs", "bust": "SliderChest",
                           "belly": "SliderTummy", "stretch torso": "SliderTorsoLength",
                           "leg length": "SliderLegsLength", "hip height": "SliderHipsHeight",
                           "tilt hips": "SliderHipsTilt", "widen shoulders": "SliderShouldersWiden",
                           "stretch neck": "SliderNeckStretch", "translate face": "SliderFaceTranslate",
                           "left elbow": "SliderElbowLeftExtrude", "right elbow": "SliderElbowRightExtrude" })
    }
}
