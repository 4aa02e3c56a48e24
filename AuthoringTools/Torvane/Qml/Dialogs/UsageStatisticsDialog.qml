import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.settings 1.1
import "../Controls"

// The user's consent to usage statistics, kept in the program's settings, where the
// statistics and the usage analytics read it: "AnalyticsEnabled" (off until the user ticks
// the box here) and "session_info_type" ("all" sends a reduced copy of the photograph too, at
// most half its size and 800 pixels on its longer side,
// "restricted" does not). Nothing else writes these keys. Each tick is stored at once.
DialogFrame {
    id: usage_dialog

    boxWidth: properties.table.DIALOG_WIDE_WIDTH
    title: qsTr("Usage statistics")
    text: qsTr("When allowed, Torvane sends at most once a day a record of an editing session (the tools used, "
               + "the body outlines, small samples of the photograph and a description of the computer without "
               + "its name), with a copy of the whole photograph at half its size or less (at most 800 pixels on "
               + "its longer side) only if you include it; nothing is sent "
               + "while no statistics address is configured.")

    // The settings without a group: the keys sit at the top level of the program's store.
    Settings {
        id: usage_settings
    }

    // The stored choice; a value read back from the settings file is a text.
    function stored_consent() {
        var value = usage_settings.value("AnalyticsEnabled", false);
        return value === true || value === "true";
    }

    function stored_photograph_choice() {
        return usage_settings.value("session_info_type", "restricted") === "all";
    }

    function show() {
        send_box.checked = stored_consent();
        photograph_box.checked = send_box.checked && stored_photograph_choice();
        visible = true;
        close_button.forceActiveFocus();
    }

    // Withdrawing the consent also withdraws the photograph, so that consenting again
    // starts without it.
    function set_consent(consent) {
        usage_settings.setValue("AnalyticsEnabled", consent);
        if (!consent) {
            photograph_box.checked = false;
            usage_settings.setValue("session_info_type", "restricted");
        }
        usage_settings.sync();
    }

    function set_photograph_choice(include) {
        usage_settings.setValue("session_info_type", include ? "all" : "restricted");
        usage_settings.sync();
    }

    // The run counter that the statistics read beside the consent: one more for each start
    // of the main window.
    function count_run() {
        var runs = parseInt(usage_settings.value("no_times_run", 0), 10);
        usage_settings.setValue("no_times_run", (isNaN(runs) ? 0 : runs) + 1);
        usage_settings.sync();
    }

    controls: [
        CheckBox {
            id: send_box
            objectName: "send_statistics_box"
            text: qsTr("Send anonymous usage statistics")
            font.pixelSize: properties.table.FONT_SIZE_TITLE
            onToggled: usage_dialog.set_consent(checked)
        },
        CheckBox {
            id: photograph_box
            objectName: "include_photograph_box"
            leftPadding: 30
            text: qsTr("Include a reduced copy of the photograph")
            font.pixelSize: properties.table.FONT_SIZE_TITLE
            enabled: send_box.checked
            onToggled: usage_dialog.set_photograph_choice(checked)
        }
    ]

    TvButton {
        id: close_button
        text: qsTr("Close")
        accent: true
        implicitWidth: properties.table.DIALOG_BUTTON_WIDTH
        onClicked: usage_dialog.visible = false
        Keys.onReturnPressed: usage_dialog.visible = false
        Keys.onEnterPressed: usage_dialog.visible = false
        Keys.onEscapePressed: usage_dialog.visible = false
    }
}
