import QtQuick 2.15
import "../Controls"

// What to do in the current markup stage, in a few plain sentences, at the foot of the
// control column: never over the picture, where the person's joints, face and outline
// are placed. The program names the stage's help ("markup_face", "markup_gender",
// "markup_skeleton" while the joints are placed, "markup_skeleton_check" once they all
// are, "markup_curves", "markup_overlaps", and "markup_finish" from the finish question
// on, while Finish prepares the editing) with the person's gender; a
// help with several pages is read with the arrows, and a new stage starts at its first
// page. A name without help hides the panel. Whether the help shows
// (`show_in_markup_mode`) is the View menu's switch (`menu_on`), which only the menu's
// Markup help turns on and off, and the close button, which hides the help of the stage
// it is shown in: another help named shows again while the menu's switch is on. The
// menu's Markup help on a help closed shows it again. Hidden, the panel slides out
// beyond the column's right edge and the sections take the column's foot. While a tutorial runs, each help shows only its first
// page, with the tutorial's own picture of it where the tutorial has one ("gfx/" and the
// page's graphic name, such as markup_face_1, in the tutorial's folder), else the
// page's standard picture where it has one.
Rectangle {
    id: help_panel

    // The help shown; empty while hidden.
    property string panelName: ""
    property bool female: true
    property int pageIndex: 0
    // Kept out of sight while something covers the picture (the home page).
    property bool suppressed: false
    // Whether the markup is open: an editing section keeps the whole column.
    property bool markup_mode: true
    // The View menu's switch of the markup help: off, no stage's help shows until the menu
    // turns it on again.
    property bool menu_on: true
    // The help of the stage shown was closed with its close button.
    property bool closed_here: false
    // Whether the markup help shows.
    readonly property bool show_in_markup_mode: menu_on && !closed_here
    // The running tutorial's id (empty without one) and the tutorial (null without one).
    property string tutorial_id: ""
    property var tutorial: null
    // Set once the panel has slid out beyond the column's edge.
    property bool slid_out: false
    readonly property var pages: {
        if (panelName === "")
            return [];
        var all = help_pages(panelName, female);
        for (var i = 0; i < all.length; ++i)
            all[i].graphic = panelName + "_" + (i + 1);
        return tutorial ? all.slice(0, 1) : all;
    }
    readonly property int pageCount: pages.length
    // A new help may arrive with fewer pages while the index still points past them; the
    // index is set back right after, and until then nothing is read beyond the pages.
    readonly property var page: pageIndex >= 0 && pageIndex < pageCount ? pages[pageIndex] : null
    readonly property string pageTitle: page ? page.title : ""
    readonly property string pageText: page ? page.text : ""
    // The picture of the page: the tutorial's own, else the page's standard one ("" for
    // none).
    readonly property string pageGraphic: {
        if (!page)
            return "";
        var own = tutorial ? tutorial.get_qml_graphic_filepath(page.graphic) : "";
        return own !== "" ? own : (page.picture !== undefined ? page.picture : "");
    }

    // The pages of a help for the gender ("her" or "his" where it matters); empty for a
    // name without help.
    function help_pages(name, is_female) {
        if (name === "markup_face")
            return [
                { title: qsTr("Find the face"),
                  text: qsTr("Click the middle of the face of the person you want to reshape. A box appears there.") },
                { title: qsTr("Fit the face box"),
                  text: qsTr("If the box is not on the face, drag it there. Drag a corner to make it as big as "
                             + "the face, from the hairline to the chin.") }
            ];
        if (name === "markup_gender")
            return [
                { title: qsTr("Woman or man?"),
                  text: qsTr("Choose Woman or Man in the panel below the picture. The body is marked up with "
                             + "the shapes of that gender. You can still move the face box first.") }
            ];
        if (name === "markup_skeleton")
            return [
                { title: is_female ? qsTr("Place her joints") : qsTr("Place his joints"),
                  text: is_female
                        ? qsTr("Click each joint the label at the pointer asks for, one after another. "
                               + "Put each in the middle of her limb, where it bends.")
                        : qsTr("Click each joint the label at the pointer asks for, one after another. "
                               + "Put each in the middle of his limb, where it bends.") },
                { title: qsTr("Mistakes and hidden parts"),
                  text: is_female
                        ? qsTr("Right-click to go back one joint. If a part of her body is out of sight "
                               + "(behind her or outside the photograph), press H to mark that bone hidden. "
                               + "A joint you cannot see at all: press S to skip it.")
                        : qsTr("Right-click to go back one joint. If a part of his body is out of sight "
                               + "(behind him or outside the photograph), press H to mark that bone hidden. "
                               + "A joint you cannot see at all: press S to skip it.") },
                { title: qsTr("After the last joint"),
                  text: qsTr("Once every joint is placed, you can drag any of them to where it belongs. "
                             + "Then press Next.") }
            ];
        if (name === "markup_skeleton_check")
            return [
                { title: is_female ? qsTr("Check her skeleton") : qsTr("Check his skeleton"),
                  text: is_female
                        ? qsTr("Drag any joint that is off to the middle of her limb, where it bends. "
                               + "When the skeleton fits, press Next to fit her outline.")
                        : qsTr("Drag any joint that is off to the middle of his limb, where it bends. "
                               + "When the skeleton fits, press Next to fit his outline.") },
                { title: qsTr("Taking a move back"),
                  text: qsTr("Press Escape while dragging to put the joint back where it was. Ctrl+Z "
                             + "undoes the last move; undoing a placed joint asks for it again.") }
            ];
        if (name === "markup_curves")
            return [
                { title: is_female ? qsTr("Fit her outline") : qsTr("Fit his outline"),
                  text: is_female
                        ? qsTr("Drag the round handles onto the edge of her body, where her skin or clothes "
                               + "meet the background.")
                        : qsTr("Drag the round handles onto the edge of his body, where his skin or clothes "
                               + "meet the background.") },
                { title: qsTr("One body part at a time"),
                  text: qsTr("Next goes on to the next body part, Prev back to the one before. After the "
                             + "last part comes the overlaps stage.") }
            ];
        if (name === "markup_finish")
            return [
                { title: qsTr("Finish the markup"),
                  text: is_female
                        ? qsTr("Check that the outline follows the edge of her body. Finish prepares her body "
                               + "for reshaping and opens the body shape section; on a large photograph that "
                               + "takes a few seconds. Adjust goes back to the skeleton, the outline and the "
                               + "overlaps.")
                        : qsTr("Check that the outline follows the edge of his body. Finish prepares his body "
                               + "for reshaping and opens the body shape section; on a large photograph that "
                               + "takes a few seconds. Adjust goes back to the skeleton, the outline and the "
                               + "overlaps.") }
            ];
        if (name === "markup_overlaps")
            return [
                { title: qsTr("Which part is in front?"),
                  text: is_female
                        ? qsTr("Two parts of her body overlap here; both are outlined. Click the one that is "
                               + "in front, nearer the camera.")
                        : qsTr("Two parts of his body overlap here; both are outlined. Click the one that is "
                               + "in front, nearer the camera.") }
            ];
        return [];
    }

    // The program's setHelpPanel.
    function show_panel(name, is_female, reset_page) {
        female = is_female;
        var named = help_pages(name, is_female).length > 0 ? name : "";
        // The close button hid the last stage's help only.
        if (named !== "" && named !== panelName)
            closed_here = false;
        panelName = named;
        if (reset_page || pageIndex >= pageCount)
            pageIndex = 0;
    }

    // The View menu's Markup help: hides the help shown, or shows it again whether the menu
    // or the close button hid it.
    function toggle_from_menu() {
        if (show_in_markup_mode) {
            menu_on = false;
        } else {
            menu_on = true;
            closed_here = false;
        }
    }

    // The program's hideHelpPanel.
    function hide_panel() {
        panelName = "";
        pageIndex = 0;
    }

    // In a tutorial and in the markup the user's switch decides whether the help stands in
    // the column or waits beyond its right edge; elsewhere it is not there at all.
    state: tutorial_id !== "" || markup_mode ? (show_in_markup_mode ? "ON_SCREEN" : "OFF_SCREEN") : "INVISIBLE"
    states: [
        State { name: "ON_SCREEN" },
        State { name: "OFF_SCREEN"; PropertyChanges { target: help_panel; x: help_panel.parent.width; slid_out: true } },
        State { name: "INVISIBLE" }
    ]
    transitions: [
        Transition {
            from: "ON_SCREEN"
            to: "OFF_SCREEN"
            SequentialAnimation {
                NumberAnimation { property: "x"; duration: 200; easing.type: Easing.InOutQuad }
                PropertyAction { property: "slid_out" }
            }
        },
        Transition {
            from: "OFF_SCREEN"
            to: "ON_SCREEN"
            SequentialAnimation {
                PropertyAction { property: "slid_out" }
                NumberAnimation { property: "x"; duration: 200; easing.type: Easing.InOutQuad }
            }
        }
    ]

    x: 8
    width: parent ? parent.width - 16 : 0
    visible: pageCount > 0 && !suppressed && state !== "INVISIBLE" && !slid_out
    height: column.implicitHeight + 24
    radius: 6
    color: "#f4262626"
    border.color: "#dc8416"
    z: 700

    // Clicks and the wheel on the panel go no further.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true; }
    }

    Column {
        id: column
        x: 14
        y: 12
        width: parent.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(title_text.implicitHeight, close_button.height)
            Text {
                id: title_text
                objectName: "help_panel_title"
                anchors.left: parent.left
                anchors.right: close_button.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: help_panel.pageTitle
                color: "#ffffff"
                font.pixelSize: properties.table.FONT_SIZE_TITLE
                font.bold: true
                wrapMode: Text.WordWrap
            }
            TvButton {
                id: close_button
                objectName: "help_panel_close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u00d7"
                implicitWidth: 26
                implicitHeight: 22
                onClicked: help_panel.closed_here = true
            }
        }
        Image {
            objectName: "help_panel_graphic"
            visible: help_panel.pageGraphic !== ""
            width: parent.width
            height: visible ? implicitHeight * width / Math.max(1, implicitWidth) : 0
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            source: help_panel.pageGraphic
        }
        Text {
            objectName: "help_panel_text"
            width: parent.width
            text: help_panel.pageText
            color: "#e0e0e0"
            font.pixelSize: properties.table.FONT_SIZE_LARGE
            lineHeight: 1.15
            wrapMode: Text.WordWrap
        }
        Item {
            visible: help_panel.pageCount > 1
            width: parent.width
            height: visible ? 24 : 0
            TvButton {
                objectName: "help_panel_previous"
                anchors.left: parent.left
                text: "\u2039"
                implicitWidth: 32
                implicitHeight: 24
                enabled: help_panel.pageIndex > 0
                onClicked: help_panel.pageIndex = help_panel.pageIndex - 1
            }
            Text {
                anchors.centerIn: parent
                text: (help_panel.pageIndex + 1) + " / " + help_panel.pageCount
                color: "#a0a0a0"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            TvButton {
                objectName: "help_panel_next"
                anchors.right: parent.right
                text: "\u203a"
                implicitWidth: 32
                implicitHeight: 24
                enabled: help_panel.pageIndex + 1 < help_panel.pageCount
                onClicked: help_panel.pageIndex = help_panel.pageIndex + 1
            }
        }
    }
}
