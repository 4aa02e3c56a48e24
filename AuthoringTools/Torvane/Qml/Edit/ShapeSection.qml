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
        // The slider groups tutorials name; the program's sliders stand for the names
        // that have no slider of their own (the left and the right arm or leg share one,
        // so do the upper leg and the thigh, and the bottom goes with the hips).
        groups: [
            { name: "SliderGroupTorso", rows: ["bust", "built"],
              members: { SliderChest: "bust", SliderWaist: "waist", SliderHips: "hips", SliderBottom: "hips",
                         SliderTummy: "belly", SliderLoveHandles: "love handles" } },
            { name: "SliderGroupArm", rows: ["arms"],
              members: { SliderMasterArm: "arms", SldierArmLeft: "arms", SliderArmRight: "arms",
                         SliderArmLeftUpper: "upper arms", SliderArmRightUpper: "upper arms",
                         SliderArmLeftLower: "lower arms", SliderArmRightLower: "lower arms" } },
            { name: "SliderGroupLegs", rows: ["legs"],
              members: { SliderMasterLegs: "legs", SliderLegLeft: "legs", SliderLegRight: "legs",
                         SliderLegLeftUpper: "thighs", SliderLegLeftThigh: "thighs",
                         SliderLegRightUpper: "thighs", SliderLegRightThigh: "thighs",
                         SliderLegLeftLower: "calves", SliderLegRightLower: "calves" } },
            { name: "SliderGroupSkeleton", rows: ["stretch torso"],
              members: { SliderTorsoLength: "stretch torso", SliderLegsLength: "leg length",
                         SliderHipsHeight: "hip height", SliderHipsTilt: "tilt hips",
                         SliderShouldersWiden: "widen shoulders", SliderNeckStretch: "stretch neck",
                         SliderFaceTranslate: "translate face", SliderElbows: "elbows",
                         SliderElbowLeftExtrude: "left elbow", SliderElbowRightExtrude: "right elbow" } }
        ]
        // Longer legs make the person taller.
        extraNames: ({ SliderTall: "leg length" })
    }
}
