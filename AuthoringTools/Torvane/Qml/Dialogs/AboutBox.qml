import QtQuick 2.15
import com.korvalin.torvane.answers 1.0
import "../Controls"

// What the program is and the report about it and the computer it runs on, with a
// button that copies the report for a support request. The report is shown as a table of
// its lines, the labels in one column and the values in the other, amounts of memory and
// disk space in megabytes or gigabytes; the copy is the report as it stands.
DialogFrame {
    id: about_box

    property string report: ""
    signal copyRequested()

    boxWidth: properties.table.DIALOG_WIDE_WIDTH
    title: qsTr("About Torvane")

    function show(system_report) {
        report = system_report;
        text = qsTr("Torvane %1 - body retouching for photographs of people.").arg(Qt.application.version);
        if (TorvaneTestAnswers.isActive()) {
            TorvaneTestAnswers.reportMessage(title, text + (report !== "" ? "\n\n" + report : ""));
            return;
        }
        visible = true;
        close_button.forceActiveFocus();
    }

    // An amount the report gives in bytes, kilobytes or megabytes ("16384 MB"), in the
    // unit that reads best ("16.0 GB"); any other value as it stands.
    function readable_amount(value) {
        var m = /^(\d+) (Bytes|KB|MB)$/.exec(value);
        if (!m)
            return value;
        var bytes = Number(m[1]) * (m[2] === "KB" ? 1024 : m[2] === "MB" ? 1048576 : 1);
        if (bytes >= 1073741824)
            return (bytes / 1073741824).toFixed(1) + " GB";
        return (bytes / 1048576).toFixed(0) + " MB";
    }

    // The report's lines as [label, value] pairs: a line is split at its first ": "; a
    // line without one is all value.
    readonly property var rows: {
        var result = [];
        var lines = report.split("\n");
        for (var i = 0; i < lines.length; ++i) {
            var line = lines[i].trim();
            if (line === "")
                continue;
            var colon = line.indexOf(": ");
            if (colon < 0)
                result.push(["", line]);
            else
                result.push([line.substring(0, colon), readable_amount(line.substring(colon + 2).trim())]);
        }
        return result;
    }

    controlsShown: rows.length > 0
    controls: Column {
        objectName: "about_report"
        width: parent ? parent.width : 0
        spacing: 2
        Repeater {
            model: about_box.rows
            delegate: Row {
                width: parent.width
                spacing: 12
                Text {
                    width: Math.round(parent.width * 0.42)
                    text: modelData[0]
                    color: "#aaaaaa"
                    font.pixelSize: properties.table.FONT_SIZE_NORMAL
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WordWrap
                }
                Text {
                    width: parent.width - Math.round(parent.width * 0.42) - parent.spacing
                    text: modelData[1]
                    color: "#e6e6e6"
                    font.pixelSize: properties.table.FONT_SIZE_NORMAL
                    wrapMode: Text.Wrap
                }
            }
        }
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
        Keys.onEnterPressed: about_box.visible = false
        Keys.onEscapePressed: about_box.visible = false
    }
}
