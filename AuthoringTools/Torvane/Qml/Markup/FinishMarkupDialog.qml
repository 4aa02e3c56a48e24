import QtQuick 2.15
import "../Controls"
import "../Dialogs"

// Shown once the body model has been fitted to the photograph: the user finishes the
// markup and goes on to the editing, or adjusts the fitted model from the skeleton on.
DialogFrame {
    id: finish_markup_dialog
    readonly property var component_map: ({ ButtonAcceptMarkup: finish_button, ButtonModifyMarkup: adjust_button })

    signal finishChosen()
    signal adjustChosen()

    // The outline the text asks to check stays clear under a light shade, and the box
    // stands beside the picture rather than over the body.
    shade: "#30000000"
    boxOverControls: true
    title: qsTr("The body is marked up")
    text: qsTr("Check the outline of the body on the photograph. Finish to start reshaping, or adjust the "
               + "skeleton, the body outline and the overlaps first.")

    // Only while the question is asked: a key that reaches a button of the box after it
    // went chooses nothing.
    function choose(finish) {
        if (!visible)
            return;
        visible = false;
        if (finish)
            finishChosen();
        else
            adjustChosen();
    }

    onVisibleChanged: {
        if (visible)
            finish_button.forceActiveFocus();
    }

    TvButton {
        id: adjust_button
        objectName: "finish_markup_adjust"
        text: qsTr("Adjust")
        implicitWidth: properties.table.DIALOG_WIDE_BUTTON_WIDTH
        onClicked: finish_markup_dialog.choose(false)
    }
    TvButton {
        id: finish_button
        objectName: "finish_markup_finish"
        text: qsTr("Finish")
        accent: true
        implicitWidth: properties.table.DIALOG_WIDE_BUTTON_WIDTH
        onClicked: finish_markup_dialog.choose(true)
        Keys.onReturnPressed: finish_markup_dialog.choose(true)
        Keys.onEnterPressed: finish_markup_dialog.choose(true)
    }
}
