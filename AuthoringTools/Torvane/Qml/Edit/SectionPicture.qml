import QtQuick 2.15
import QtQuick.Controls 2.15

import "../Controls"

// The picture section's controls: twelve sliders from 0 to 1 that adjust the colours and
// light of the whole photograph, from the picture mode's slider model. The sliders whose
// default is the middle slide from the centre; a double click puts a slider back to its
// default position.
Column {
    id: picture_section

    readonly property var mode: typeof picture_mode !== "undefined" ? picture_mode : null
    property bool sectionOn: true

    Connections {
        target: qz_signals
        function onSetSectionOn(section_name_from_cpp, section_on_from_cpp) {
            if (section_name_from_cpp === "picture")
                picture_section.sectionOn = section_on_from_cpp;
        }
    }

    readonly property var component_map: Object.assign({ CppMode: mode }, picture_sliders.component_map)

    SectionSliders {
        id: picture_sliders
        width: picture_section.width
        sliderModel: picture_section.mode ? picture_section.mode.sliderModel : null
        prefix: "picture"
        accentColor: "#e0a040"
        active: picture_section.sectionOn
        unit: ""
    }
}
