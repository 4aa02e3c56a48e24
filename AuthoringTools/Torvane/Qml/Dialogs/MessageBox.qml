import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// The interface's message box. Under the test switch the message goes to standard error
// and no box is shown, unless the test's answer for "message_box" is "show". Messages name
// files and give reasons from outside, so their text is shown as it stands, never read as
// tags. Return, Enter and Escape close it.
DialogFrame {
    id: message_box

    textFormat: Text.PlainText

    function show(message_title, message_text) {
        if (TorvaneTestAnswers.isActive()) {
            TorvaneTestAnswers.reportMessage(message_title, message_text);
            if (TorvaneTestAnswers.answerFor("message_box") !== "show")
                return;
        }
        title = message_title;
        text = message_text;
        visible = true;
        ok_button.forceActiveFocus();
    }

    TvButton {
        id: ok_button
        text: qsTr("OK")
        accent: true
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: message_box.visible = false
        Keys.onReturnPressed: message_box.visible = false
        Keys.onEnterPressed: message_box.visible = false
        Keys.onEscapePressed: message_box.visible = false
    }
}
