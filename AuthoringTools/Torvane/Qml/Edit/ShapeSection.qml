import QtQuick 2.15
import QtQuick.Controls 2.15

// The body-shape sliders of the shape section: the female or the male set, top sliders
// with their sub-sliders folded under them. Moving a slider asks the shape mode for the
// change; the values the program sends back (setSlider) are shown without being sent
// again, since only the user's own moves are passed on.
Column {
    id: shape_section

    property bool female: true
    readonly property var tree: typeof shape_mode !== "undefined" && shape_mode ? shape_mode.inq_slider_tree(female) : []
    // What the program last said of each slider: {value, disabled} by name.
    property var sliderStates: ({})
    // Which top sliders show their sub-sliders, by name.
    property var opened: ({})

    signal sliderSet(string name, real value, bool disabled)

    spacing: 6

    function slider_value(name) {
        var s = sliderStates[name];
        return s ? s.value : 0.0;
    }
    function slider_disabled(name) {
        var s = sliderStates[name];
        return s ? s.disabled : false;
    }

    Connections {
        target: qz_signals
        function onSetShapeModeGender(genderFemale) { shape_section.female = genderFemale; }
        function onSetSlider(slider_name_from_cpp, slider_value_from_cpp, slider_disabled_from_cpp) {
            shape_section.sliderStates[slider_name_from_cpp] = { value: slider_value_from_cpp,
                                                                  disabled: slider_disabled_from_cpp };
            shape_section.sliderSet(slider_name_from_cpp, slider_value_from_cpp, slider_disabled_from_cpp);
        }
        function onCloseSliderHierarchy() { shape_section.opened = ({}); }
    }

    // How to compare with the photograph and what the keys show.
    Text {
        objectName: "shape_section_tip"
        width: shape_section.width
        wrapMode: Text.WordWrap
        color: "#9a9a9a"
        font.pixelSize: 11
        bottomPadding: 4
        text: qsTr("Hold Return to see the photograph as it came. C shows the body outline, S the skeleton.")
    }

    Repeater {
        model: shape_section.tree
        delegate: Column {
            width: shape_section.width
            readonly property var entry: modelData
            ShapeSliderRow {
                section: shape_section
                name: entry.name
                title: entry.title
                parentRow: entry.children.length > 0
                open: shape_section.opened[entry.name] === true
                onToggleOpen: {
                    var copy = Object.assign({}, shape_section.opened);
                    copy[entry.name] = !open;
                    shape_section.opened = copy;
                }
            }
            Repeater {
                model: shape_section.opened[entry.name] === true ? entry.children : []
                delegate: ShapeSliderRow {
                    section: shape_section
                    name: modelData.name
                    title: modelData.title
                    indent: 14
                }
            }
        }
    }
}
