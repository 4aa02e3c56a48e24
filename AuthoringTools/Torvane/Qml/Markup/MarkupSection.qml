import QtQuick 2.15
import "../Controls"
import "../../JavaScript/Sections.js" as Sections

// The markup section: the five stages through which the user tells the program where the
// person is, the current one marked. The stages' own controls live in the markup modes'
// panels.
SectionFrame {
    id: markup_section

    property int stage: 1
    property int cumulativeStage: 1
    signal stageChosen(int stage)

    title: qsTr("markup")
    handle: "markup"
    description: qsTr("Show the program the person: five short steps.")

    Column {
        width: parent.width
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
                    width: parent.width - 16
                    wrapMode: Text.WordWrap
                    text: (index + 1) + "  " + qsTr(modelData.title)
                    color: index + 1 === markup_section.stage ? "#ffffff" : "#c8c8c8"
                    font.pixelSize: 13
                    font.bold: index + 1 === markup_section.stage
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
}
