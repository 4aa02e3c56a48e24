import QtQuick 2.15

// One section of the control column: a header with the section's colour stripe, its
// title and an on/off mark, and a body that opens below it. Sections whose controls do
// not exist yet say so in their body. A disabled section's reason is written out under
// its title on as many lines as it takes, the header growing with it.
Item {
    id: section

    property string title: ""
    property string handle: ""
    property color identifierColor: "#888888"
    property bool open: false
    property bool sectionOn: true
    property bool available: true
    property string description: ""
    // Said in the header while the section is disabled; empty: nothing said.
    property string disabledText: ""
    // The height of the header's title row; the whole header (headerHeight) is taller
    // while a disabled section's reason shows under the title.
    property int titleHeight: 34
    readonly property real headerHeight: header.height
    // Room kept free at the header's right for controls laid over it (a section switch);
    // the title ends before it.
    property real headerTrailingWidth: 0
    default property alias content: body.data
    signal headerClicked()

    width: parent ? parent.width : 300
    // The height the section grows or shrinks to, open or closed.
    readonly property real targetHeight: header.height + (open ? body_frame.height : 0)
    height: targetHeight
    clip: true
    // A disabled section is shown faded, all but the reason why, which stays readable.
    readonly property real fade: enabled ? 1.0 : 0.45

    // True while the section is still on its way to that height (an animation run by a
    // Behavior does not tell it is running).
    readonly property bool resizing: Math.abs(height - targetHeight) > 0.5
    Behavior on height { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    // The body is shown from the moment the section opens until it has closed: the
    // controls of a closed section are hidden, so that Tab passes them by. Set as the
    // height moves, not bound to it, as the body's own height follows its being shown.
    property bool bodyShown: open
    // The header, for the tutorials that point at it.
    readonly property Item headerItem: header
    onOpenChanged: {
        if (open)
            bodyShown = true;
        else if (!resizing)
            bodyShown = false;
    }
    onHeightChanged: if (!open && !resizing) bodyShown = false

    // The reason a disabled section cannot be used, with any file path too long for a
    // line of `room` pixels cut short in its own middle (its start and its file name
    // kept); the words of the sentence are never cut. A path is kept on one line: word
    // joiners after its slashes stop the lines breaking there.
    function readable_reason(text, room) {
        var words = text.split(" ");
        for (var i = 0; i < words.length; ++i) {
            var word = words[i];
            if (word.indexOf("/") < 0)
                continue;
            if (room > 0 && reason_metrics.advanceWidth(word) > room) {
                // Punctuation after the path stays whole, after the shortened path.
                var tail = word.match(/[,;:.)]*$/)[0];
                var path = word.substring(0, word.length - tail.length);
                word = reason_metrics.elidedText(path, Qt.ElideMiddle, room - reason_metrics.advanceWidth(tail) - 1)
                       + tail;
            }
            words[i] = word.replace(/\//g, "/\u2060");
        }
        return words.join(" ");
    }
    readonly property string reason: !section.available || section.enabled ? "" : section.disabledText

    Rectangle {
        id: header
        objectName: "section_header"
        width: parent.width
        height: section.titleHeight + (reason_text.visible ? reason_text.height + 8 : 0)
        // Clearly lighter under the pointer: a click there opens or closes the section.
        color: header_mouse.containsMouse ? "#4a4a4a" : activeFocus ? "#3e3e3e" : "#333333"
        // Tab reaches the header and Space opens or closes the section.
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: section.title
        Accessible.description: section.reason !== "" ? section.reason : state_text.text
        Accessible.onPressAction: section.headerClicked()
        Keys.onPressed: function(event) {
            event.accepted = event.key === Qt.Key_Space && !event.isAutoRepeat;
            if (event.accepted)
                section.headerClicked();
        }
        Rectangle {
            visible: header.activeFocus
            anchors.fill: parent
            color: "transparent"
            border.color: "#ffffff"
            border.width: 1
        }

        Rectangle {
            width: 5
            height: parent.height
            color: section.identifierColor
            opacity: section.fade
        }
        // The row of the title, the state and anything laid over the header's right end.
        Item {
            id: title_row
            width: parent.width
            height: section.titleHeight
        }
        Text {
            id: title_text
            objectName: "section_title_text"
            opacity: section.fade
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            // Clear of the state text and of anything laid over the header's right end.
            anchors.rightMargin: Math.max(section.headerTrailingWidth,
                                          state_text.text !== "" ? state_text.width + 20 : 0) + 8
            anchors.verticalCenter: title_row.verticalCenter
            // A long title is set smaller to fit beside the switch before it is cut short.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            elide: Text.ElideRight
            text: section.title
            color: section.open ? "#ffffff" : "#d0d0d0"
            font.pixelSize: properties.table.FONT_SIZE_TITLE
            font.bold: section.open
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.5
        }
        Text {
            id: state_text
            opacity: section.fade
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: title_row.verticalCenter
            objectName: "section_state_text"
            // A short word beside the title; a disabled section's reason goes below it.
            text: !section.available ? qsTr("not available yet")
                  : section.reason !== "" ? ""
                  : (section.sectionOn ? "" : qsTr("off"))
            color: "#8a8a8a"
            font.pixelSize: properties.table.FONT_SIZE_SMALL
            font.italic: true
        }
        Text {
            id: reason_text
            objectName: "section_reason_text"
            // The reason as the program gave it; `text` is what is shown of it.
            readonly property string reason: section.reason
            visible: reason !== ""
            x: 16
            y: section.titleHeight - 6
            width: header.width - x - 12
            wrapMode: Text.Wrap
            text: section.readable_reason(reason, width)
            color: "#b4b4b4"
            font.pixelSize: properties.table.FONT_SIZE_SMALL
            font.italic: true
            lineHeight: 1.1
        }
        FontMetrics {
            id: reason_metrics
            font: reason_text.font
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#242424"
        }
        MouseArea {
            id: header_mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: section.headerClicked()
        }
    }

    Rectangle {
        id: body_frame
        anchors.top: header.bottom
        width: parent.width
        // A closed section's controls are out of the keyboard's reach (Tab passes them by).
        visible: section.bodyShown
        opacity: section.fade
        height: body.y + body.childrenRect.height + 12
        color: "#2f2f2f"

        Text {
            id: note
            visible: section.description !== "" || !section.available
            x: 16
            y: 12
            width: parent.width - 32
            wrapMode: Text.WordWrap
            color: "#a0a0a0"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
            text: section.available ? section.description
                                    : section.description + "\n" + qsTr("This section is not available yet.")
        }
        Item {
            id: body
            x: 16
            y: 12 + (note.visible ? note.implicitHeight + 8 : 0)
            width: parent.width - 32
        }
    }
}
