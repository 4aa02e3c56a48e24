import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// Asks the user a question with the answers "yes", "no" and, when asked for, "cancel",
// and hands the answer to a function; Escape answers "cancel", which leaves things as
// they are. Return answers with the accented button, "yes" unless the question names a
// safer one (returnAnswer: a question whose Yes destroys something makes No the
// default). A note under the text can say what the answers do. A question asked while another is shown waits for it and is shown next, in
// the order asked; every function gets its own question's answer. Under the test switch
// the question takes the test's answer for its key (or the default) at once, and is
// written to standard error; the test's answer "wait" shows it in the window instead.
DialogFrame {
    id: question_box

    property bool withCancel: false
    property var answered: null
    // The answer of the accented button that has the keyboard (Return gives it).
    property string returnAnswer: "yes"
    // What the answers do, under the question's text; empty for none.
    property string note: ""
    // The questions asked while one was shown: {title, text, withCancel, answered,
    // returnAnswer, note, plainText}.
    property var waiting: []

    // options (may be left out): { returnAnswer: "no", note: "...", plainText: true }; plainText
    // shows the text as it stands, for a text that holds a file's name.
    function ask(question_key, question_title, question_text, with_cancel, default_answer, on_answer, options) {
        if (TorvaneTestAnswers.isActive()) {
            var test_answer = TorvaneTestAnswers.ask(question_key, question_text, default_answer);
            if (test_answer !== "wait") {
                on_answer(test_answer);
                return;
            }
        }
        var question = { title: question_title, text: question_text, withCancel: with_cancel, answered: on_answer,
                         returnAnswer: options && options.returnAnswer ? options.returnAnswer : "yes",
                         note: options && options.note ? options.note : "",
                         plainText: options && options.plainText ? true : false };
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
        returnAnswer = question.withCancel || question.returnAnswer !== "cancel" ? question.returnAnswer : "yes";
        note = question.note;
        textFormat = question.plainText ? Text.PlainText : Text.AutoText;
        visible = true;
        (returnAnswer === "no" ? no_button : returnAnswer === "cancel" ? cancel_button : yes_button).forceActiveFocus();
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

    controlsShown: note !== ""
    controls: Text {
        objectName: "question_note"
        width: parent ? parent.width : 0
        text: question_box.note
        color: "#bbbbbb"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        wrapMode: Text.WordWrap
    }

    TvButton {
        id: yes_button
        objectName: "question_yes"
        text: qsTr("Yes")
        accent: question_box.returnAnswer === "yes"
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("yes")
        Keys.onReturnPressed: question_box.finish("yes")
        Keys.onEnterPressed: question_box.finish("yes")
        Keys.onEscapePressed: question_box.finish("cancel")
    }
    TvButton {
        id: no_button
        objectName: "question_no"
        text: qsTr("No")
        accent: question_box.returnAnswer === "no"
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("no")
        Keys.onReturnPressed: question_box.finish("no")
        Keys.onEnterPressed: question_box.finish("no")
        Keys.onEscapePressed: question_box.finish("cancel")
    }
    TvButton {
        id: cancel_button
        objectName: "question_cancel"
        visible: question_box.withCancel
        text: qsTr("Cancel")
        accent: question_box.returnAnswer === "cancel"
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: question_box.finish("cancel")
        Keys.onReturnPressed: question_box.finish("cancel")
        Keys.onEnterPressed: question_box.finish("cancel")
        Keys.onEscapePressed: question_box.finish("cancel")
    }
}
