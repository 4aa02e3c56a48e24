import QtQuick 2.15
import "../Controls"

// The skeleton and curve stages' step buttons, over the bottom-right corner of the
// picture: Next goes on (from the skeleton to the body curves, then from one curve set
// to the next), Prev goes back one curve set. The program says which of them to show.
Row {
    id: buttons

    property bool nextShown: false
    property bool prevShown: false
    // Kept out of sight while something covers the picture (the home page).
    property bool suppressed: false
    signal nextPressed()
    signal prevPressed()
    // What tutorials name ButtonPrevCurveSet and ButtonNextCurveSet.
    readonly property Item prevButton: prev_button
    readonly property Item nextButton: next_button

    visible: (nextShown || prevShown) && !suppressed
    spacing: 10
    z: 700

    TvButton {
        id: prev_button
        objectName: "markup_prev_button"
        visible: buttons.prevShown
        text: qsTr("\u2039 Prev")
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: buttons.prevPressed()
    }
    TvButton {
        id: next_button
        objectName: "markup_next_button"
        visible: buttons.nextShown
        text: qsTr("Next \u203a")
        accent: true
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: buttons.nextPressed()
    }
}
