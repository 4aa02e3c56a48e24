import QtQuick 2.15
import "../Controls"

// The gender stage's choice: a panel that slides up over the bottom of the picture while
// the face box stays movable above it. A choice goes to the face markup mode, which
// records it and goes on to fit the body model.
Item {
    id: dialog
    readonly property var component_map: ({ ButtonMale: male_button, ButtonFemale: female_button })

    property bool shown: false
    // The object that takes the choice (the face markup mode).
    property var markupMode: null
    signal chosen(bool female)

    // The width of the picture's area from the window's left edge: the panel is centred
    // over the picture, clear of the control column and the help at its foot.
    property real areaWidth: parent ? parent.width : 0

    x: 0
    width: areaWidth
    height: panel.height + 24
    y: shown ? parent.height - height : parent.height
    visible: shown || slide.running
    z: 800

    Behavior on y {
        NumberAnimation { id: slide; duration: 250; easing.type: Easing.OutCubic }
    }

    function choose(female) {
        if (markupMode && typeof markupMode.set_gender_and_goto_model_fitting === "function")
            markupMode.set_gender_and_goto_model_fitting(female);
        chosen(female);
    }

    Rectangle {
        id: panel
        objectName: "male_female_panel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: Math.min(dialog.width - 24, 420)
        height: column.implicitHeight + 32
        radius: 6
        color: "#3a3a3a"
        border.color: "#555555"

        Column {
            id: column
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 12

            Text {
                width: parent.width
                text: qsTr("Is this person a woman or a man?")
                color: "#ffffff"
                font.pixelSize: properties.table.FONT_SIZE_HEADING
                font.bold: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                width: parent.width
                text: qsTr("The body's outline is fitted with the shapes of the chosen gender. "
                           + "Move the face box first if it is not on the face.")
                color: "#dddddd"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                TvButton {
                    id: female_button
                    objectName: "ButtonFemale"
                    text: qsTr("Woman")
                    accent: true
                    implicitWidth: properties.table.DIALOG_WIDE_BUTTON_WIDTH
                    onClicked: dialog.choose(true)
                }
                TvButton {
                    id: male_button
                    objectName: "ButtonMale"
                    text: qsTr("Man")
                    accent: true
                    implicitWidth: properties.table.DIALOG_WIDE_BUTTON_WIDTH
                    onClicked: dialog.choose(false)
                }
            }
        }
    }
}
