import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// What the program is and the report about it and the computer it runs on, with a
// button that copies the report for a support request.
DialogFrame {
    id: about_box

    property string report: ""
    signal copyRequested()

    boxWidth: properties.table.DIALOG_WIDE_WIDTH
    title: qsTr("About Torvane")

    function show(system_report) {
        report = system_report;
        text = qsTr("Torvane %1 - body retouching for photographs of people.").arg(Qt.application.version)
               + (report !== "" ? "\n\n" + report : "");
        if (TorvaneTestAnswers.isActive()) {
            TorvaneTestAnswers.reportMessage(title, text);
            return;
        }
        visible = true;
        close_button.forceActiveFocus();
    }

    TvButton {
        visible: about_box.report !== ""
        text: qsTr("Copy report")
        implicitWidth: properties.table.DIALOG_WIDE_BUTTON_WIDTH
        onClicked: about_box.copyRequested()
    }
    TvButton {
        id: close_button
        text: qsTr("Close")
        accent: true
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: about_box.visible = false
        Keys.onReturnPressed: about_box.visible = false
        Keys.onEscapePressed: about_box.visible = false
    }
}
