import QtQuick 2.15
import "../Controls"
import "../../JavaScript/Sections.js" as Sections

// The markup section: the five stages through which the user tells the program where the
// person is, the current one marked and the ones visited ticked. In the body-outline stage
// the curve-set figure shows which limb's outline is on the picture and chooses another.
// The stages' other controls live in the markup modes' panels.
SectionFrame {
    id: markup_section
    // The markup modes, for tutorials that wait for them.
    readonly property var component_map: ({
        ModeFace: typeof markup_face_mode !== "undefined" ? markup_face_mode : null,
        ModeSkeleton: typeof markup_skeleton_mode !== "undefined" ? markup_skeleton_mode : null,
        ModeAdjustCurve: typeof markup_adjust_curve_mode !== "undefined" ? markup_adjust_curve_mode : null })

    property int stage: 1
    property int cumulativeStage: 1
    // Which stages (1 to 5, at 0 to 4) the user has been through.
    property var visited: [false, false, false, false, false]
    // Editing has happened since the markup: every stage counts as visited.
    property bool alreadyEdited: false
    // The body-outline stage's figure: the person's gender and the set shown.
    property bool curveFemale: true
    property int curveSet: 0
    signal stageChosen(int stage)
    signal curveSetChosen(int set)

    function set_visited(first, last, value) {
        var copy = visited.slice();
        for (var s = first; s <= last; ++s)
            if (s >= 1 && s <= copy.length)
                copy[s - 1] = value;
        visited = copy;
    }
    // The stages before `new_stage` have been visited.
    function visit_before(new_stage) { set_visited(1, new_stage - 1, true); }
    function set_already_edited(flag) {
        alreadyEdited = flag;
        if (flag)
            set_visited(1, 5, true);
    }
    // No stage above the highest reachable one counts as visited.
    function clamp_visited(highest) { set_visited(highest + 1, 5, false); }
    function reset_visits() {
        alreadyEdited = false;
        set_visited(1, 5, false);
    }

    title: qsTr("markup")
    handle: "markup"
    description: qsTr("Show the program the person: five short steps.")

    // The stages, and in the body-outline stage the figure beside them (the section
    // keeps its height, leaving the control column's foot to the stage's help).
    Row {
        width: parent.width
        spacing: 8
        Column {
            width: parent.width - (curve_set.visible ? curve_set.width + parent.spacing : 0)
            spacing: 4
            Repeater {
                model: Sections.markupStages
                delegate: Rectangle {
                    property bool reachable: index + 1 <= markup_section.cumulativeStage
                    width: parent.width
                    height: stage_text.implicitHeight + 12
                    radius: 3
                    color: index + 1 === markup_section.stage ? "#4a3f30" : "transparent"
                    opacity: reachable ? 1.0 : 0.45
                    Text {
                        id: stage_text
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 32
                        wrapMode: Text.WordWrap
                        text: (index + 1) + "  " + qsTranslate("Sections", modelData.title)
                        color: index + 1 === markup_section.stage ? "#ffffff" : "#c8c8c8"
                        font.pixelSize: properties.table.FONT_SIZE_LARGE
                        font.bold: index + 1 === markup_section.stage
                    }
                    Text {
                        objectName: "markup_stage_visited_" + (index + 1)
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: markup_section.visited[index] === true
                        text: "\u2713"
                        color: "#9ac27a"
                        font.pixelSize: properties.table.FONT_SIZE_LARGE
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.reachable
                        cursorShape: Qt.PointingHandCursor
                        onClicked: markup_section.stageChosen(index + 1)
                    }
                }
            }
        }
        CurveSetWidget {
            id: curve_set
            objectName: "curve_set_widget"
            visible: markup_section.stage === 4
            width: 120
            height: 150
            female: markup_section.curveFemale
            currentSet: markup_section.curveSet
            onSetChosen: function(set) { markup_section.curveSetChosen(set); }
        }
    }
}
