import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// Asks the user a question with the answers "yes", "no" and, when asked for, "cancel",
// and hands the answer to a function; Escape answers "cancel", which leaves things as
// they are. Under the test switch the question takes the
// test's answer for its key (or the default) at once, and is written to standard error.
DialogFrame {
    id: question_box

    property bool withCancel: false
    property var answered: null

    function ask(question_key, question_title, question_text, with_cancel, default_answer, on_answer) {
        if (TorvaneTestAnswers.isActive()) {
            on_answer(TorvaneTestAnswers.ask(question_key, question_text, default_answer));
            return;
        }
        title = question_title;
        text = question_text;
        withCancel = with_cancel;
        answered = on_answer;
        visible = true;
        yes_button.forceActiveFocus();
    }

    function finish(answer) {
        visible = false;
        var f = answered;
        answered = null;
        if (f)
            f(answer);
    }

    TvButton {
        id: yes_button
        text: qsTr("Yes")
        accent: true
        implicitWidth: 96
        onClicked: question_box.finish("yes")
        Keys.onReturnPressed: question_box.finish("yes")
        Keys.onEscapePressed: question_box.finish("cancel")
    }
    TvButton {
        text: qsTr("No")
        implicitWidth: 96
        onClicked: question_box.finish("no")
    }
    TvButton {
        visible: question_box.withCancel
        text: qsTr("Cancel")
        implicitWidth: 96
        onClicked: question_box.finish("cancel")
    }
}
