import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// Asks the user a question with the answers "yes", "no" and, when asked for, "cancel",
// and hands the answer to a function; Escape answers "cancel", which leaves things as
// they are. A question asked while another is shown waits for it and is shown next, in
// the order asked; every function gets its own question's answer. Under the test switch
// the question takes the test's answer for its key (or the default) at once, and is
// written to standard error; the test's answer "wait" shows it in the window instead.
DialogFrame {
    id: question_box

    property bool withCancel: false
    property var answered: null
    // The questions asked while one was shown: {title, text, withCancel, answered}.
    property var waiting: []

    function ask(question_key, question_title, question_text, with_cancel, default_answer, on_answer) {
        if (TorvaneTestAnswers.isActive()) {
            var test_answer = TorvaneTestAnswers.ask(question_key, question_text, default_answer);
            if (test_answer !== "wait") {
                on_answer(test_answer);
                return;
            }
        }
        var question = { title: question_title, text: question_text, withCancel: with_cancel, answered: on_answer };
        if (visible) {
            waiting.push(question);
            return;
        }
        present(question);
    }

    function present(question) {
        title = question.title;
        text = question.text;
        withCancel = question.withCancel;
        answered = question.answered;
        visible = true;
        yes_button.forceActiveFocus();
    }

    // How many questions wait behind the one shown.
    function waitingCount() {
        return waiting.length;
    }

    function finish(answer) {
        visible = false;
        var f = answered;
        answered = null;
        if (f)
            f(answer);
        // The answer may have asked a question of its own, which is then shown first.
        if (!visible && waiting.length > 0)
            present(waiting.shift());
    }

    TvButton {
        id: yes_button
        text: qsTr("Yes")
        accent: true
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("yes")
        Keys.onReturnPressed: question_box.finish("yes")
        Keys.onEscapePressed: question_box.finish("cancel")
    }
    TvButton {
        text: qsTr("No")
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("no")
    }
    TvButton {
        visible: question_box.withCancel
        text: qsTr("Cancel")
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("cancel")
    }
}
