import QtQuick 2.15

// A group of tutorials on the home page: its title, description, progress circle and its
// tutorials in order. In a sequenced group an arrow stands between the tutorials, and a
// tutorial from the third on can be clicked once the session of the one before it has
// been opened.
Rectangle {
    id: group_area

    property int group_index: 0
    property var video_panel: null
    readonly property var group: typeof tutorial_manager !== "undefined" && tutorial_manager
                                 ? tutorial_manager.inq_tutorial_group(group_index) : null
    readonly property var tutorial_ids: group ? group.inq_tutorial_ids() : []
    readonly property bool sequenced: group ? group.is_sequenced() : false
    property real fraction_completed: 0
    // Per tutorial: whether its item can be clicked.
    property var activated: []
    // The first tutorial offered (one whose video cannot be had and that has no session is
    // not), and whether any is.
    property int first_offered: -1
    signal openTutorial(string tutorial_id)
    signal finishedPlaying(string tutorial_id)
    // A group that can be folded shows a button beside its title; folded, only the title
    // row shows. The page keeps the choice and sets `expanded`.
    property bool collapsible: false
    property bool expanded: true
    signal expandToggled()
    // 1 when expanded, 0 when folded, moving between them when the choice changes.
    property real openness: expanded ? 1 : 0
    Behavior on openness { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }

    // Per tutorial: whether it is offered (it has a session, or a video on disk or to be
    // fetched).
    property var offered: []
    // Reads the progress again: the circle, the items' activation and their marks.
    function refresh() {
        fraction_completed = group ? group.inq_fraction_completed() : 0;
        var states = [];
        var offers = [];
        var first = -1;
        var manager = typeof video_download_manager !== "undefined" ? video_download_manager : null;
        for (var i = 0; i < tutorial_ids.length; ++i) {
            var tutorial = tutorial_manager.inq_tutorial(tutorial_ids[i]);
            var previous = i > 0 ? tutorial_manager.inq_tutorial(tutorial_ids[i - 1]) : null;
            states.push(!sequenced || i < 2 || (previous !== null && previous.inq_progress().sessionOpened));
            var file = movie_file(tutorial_ids[i]);
            var video = tutorial.has_video() && manager !== null
                    && (manager.inq_downloaded(file) || manager.can_download());
            offers.push(tutorial.has_session() || video);
            if (first < 0 && offers[i])
                first = i;
        }
        activated = states;
        offered = offers;
        first_offered = first;
        for (var j = 0; j < items.count; ++j) {
            if (items.itemAt(j))
                items.itemAt(j).tutorial_item.refresh();
        }
    }
    // A tutorial's video as a file URL in the video folder.
    function movie_file(tutorial_id) {
        if (typeof language_manager !== "undefined" && language_manager)
            return language_manager.inq_localized_filename(tutorial_id, MOVIE_EXTENSION, APPLICATION_DIRECTORY);
        return APPLICATION_DIRECTORY + tutorial_id + MOVIE_EXTENSION;
    }
    Component.onCompleted: refresh()
    onGroupChanged: refresh()

    // The item of a tutorial, or null.
    function inq_movie_tutorial(tutorial_id) {
        for (var j = 0; j < items.count; ++j) {
            if (items.itemAt(j).tutorial_item.tutorial_id === tutorial_id)
                return items.itemAt(j).tutorial_item;
        }
        return null;
    }

    // Whether the group has a tutorial to offer: what shows it (its `visible` also follows
    // the page's, hidden while a document is open).
    readonly property bool offersTutorials: group !== null && first_offered >= 0
    visible: offersTutorials
    color: "#353535"
    radius: 6
    border.color: "#444444"
    height: visible ? header_row.height + (content.implicitHeight - header_row.height) * openness + 32 : 0
    clip: true

    // Folds the group away or opens it again.
    Text {
        id: expand_button
        objectName: "tutorial_group_expand"
        visible: group_area.collapsible
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16 + (header_row.height - height) / 2
        z: 1
        text: group_area.expanded ? "\u25be" : "\u25b8"
        color: expand_mouse.containsMouse ? "#ffffff" : "#a8a8a8"
        font.pixelSize: properties.table.FONT_SIZE_SYMBOL
        Accessible.role: Accessible.Button
        Accessible.name: group_area.expanded ? qsTr("Hide these tutorials") : qsTr("Show these tutorials")
        Accessible.onPressAction: group_area.expandToggled()
        MouseArea {
            id: expand_mouse
            anchors.fill: parent
            anchors.margins: -8
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: group_area.expandToggled()
        }
    }

    Column {
        id: content
        x: 20
        y: 16
        width: parent.width - 40
        spacing: 10

        Row {
            id: header_row
            spacing: 12
            TutorialGroupProgressCircle {
                objectName: "tutorial_group_circle"
                fraction: group_area.fraction_completed
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "tutorial_group_title"
                    text: group_area.group ? group_area.group.inq_title() : ""
                    color: "#ffffff"
                    font.pixelSize: properties.table.FONT_SIZE_SUBHEADING
                }
                Text {
                    width: content.width - 60 - (expand_button.visible ? expand_button.width + 12 : 0)
                    text: group_area.group ? group_area.group.inq_description() : ""
                    wrapMode: Text.WordWrap
                    color: "#a8a8a8"
                    font.pixelSize: properties.table.FONT_SIZE_NORMAL
                }
            }
        }
        Flickable {
            // Out of the mouse's and the keyboard's reach while folded away.
            visible: group_area.openness > 0
            width: parent.width
            height: 128
            contentWidth: row.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: row
                spacing: 8
                Repeater {
                    id: items
                    model: group_area.tutorial_ids
                    delegate: Row {
                        property alias tutorial_item: movie
                        spacing: 8
                        Text {
                            visible: group_area.sequenced && index > group_area.first_offered && movie.visible
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u203a"
                            color: "#8a8a8a"
                            font.pixelSize: properties.table.FONT_SIZE_SYMBOL
                        }
                        HomePageMovieTutorial {
                            id: movie
                            objectName: "tutorial_item_" + modelData
                            tutorial_id: modelData
                            video_panel: group_area.video_panel
                            activated: group_area.activated[index] !== false
                            visible: group_area.offered[index] === true
                            onOpenTutorial: function(tutorial_id) { group_area.openTutorial(tutorial_id); }
                            onFinishedPlaying: {
                                group_area.finishedPlaying(tutorial_id);
                                group_area.refresh();
                            }
                        }
                    }
                }
            }
        }
    }
}
