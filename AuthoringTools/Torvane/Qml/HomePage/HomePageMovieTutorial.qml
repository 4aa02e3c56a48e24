import QtQuick 2.15

// One tutorial on the home page: its picture and title. A click plays its video in the
// video panel and then opens its sample session; a tutorial without a video (or whose
// video is not on disk and cannot be fetched) opens its session at once. An item that is
// not yet activated is faded and takes no click.
Item {
    id: movie_tutorial

    property string tutorial_id: ""
    property var video_panel: null
    property bool activated: true
    readonly property var tutorial: typeof tutorial_manager !== "undefined" && tutorial_manager && tutorial_id !== ""
                                    ? tutorial_manager.inq_tutorial(tutorial_id) : null
    readonly property url thumbnail: tutorial ? tutorial.get_thumbnail_url() : ""
    readonly property string caption: tutorial ? tutorial.inq_title() : ""
    readonly property int video_duration: tutorial ? tutorial.inq_user_video_duration() : 0
    readonly property string video_after_text: tutorial ? tutorial_manager.inq_video_after_text(tutorial_id) : ""
    readonly property string video_name: tutorial ? tutorial.get_video_title() : ""
    readonly property bool has_video: tutorial ? tutorial.has_video() : true
    readonly property bool has_session: tutorial ? tutorial.has_session() : true
    readonly property bool is_new: tutorial ? tutorial.is_new() : false
    property bool after_screen_transient: true
    // The video's file URL in the video folder.
    readonly property string video_file: {
        if (typeof language_manager !== "undefined" && language_manager)
            return language_manager.inq_localized_filename(tutorial_id, MOVIE_EXTENSION, APPLICATION_DIRECTORY);
        return APPLICATION_DIRECTORY + tutorial_id + MOVIE_EXTENSION;
    }
    // Read again when the home page asks (progress changes elsewhere).
    property real fraction_completed: 0
    property bool video_available: false
    // This item started the panel's video.
    property bool started_video: false
    signal finishedPlaying()
    // The session to open (the window asks about unsaved changes first).
    signal openTutorial(string tutorial_id)

    function refresh() {
        fraction_completed = tutorial ? tutorial.inq_progress().fractionCompleted : 0;
        var manager = typeof video_download_manager !== "undefined" ? video_download_manager : null;
        video_available = has_video && manager !== null
                && (manager.inq_downloaded(video_file) || manager.can_download());
    }
    Component.onCompleted: refresh()
    onTutorialChanged: refresh()

    width: 150
    height: 128

    function click() {
        if (!has_video || !video_available || !video_panel) {
            if (has_session)
                openTutorial(tutorial_id);
            return;
        }
        video_panel.tutorial_id = tutorial_id;
        video_panel.set_file(video_file);
        video_panel.opening_item = movie_tutorial;
        video_panel.text_after_video = video_after_text;
        video_panel.after_screen_transient = after_screen_transient;
        video_panel.video_name = video_name;
        started_video = true;
        video_panel.state = "OPEN";
        tutorial.inq_progress().set_video_watched();
    }

    Connections {
        target: movie_tutorial.video_panel
        function onClosed() {
            if (!movie_tutorial.started_video)
                return;
            movie_tutorial.started_video = false;
            if (movie_tutorial.has_session)
                movie_tutorial.openTutorial(movie_tutorial.tutorial_id);
            movie_tutorial.finishedPlaying();
        }
    }

    Item {
        anchors.fill: parent
        opacity: movie_tutorial.activated ? 1.0 : 0.15

        Rectangle {
            id: picture_frame
            width: parent.width
            height: 90
            radius: 4
            color: "#262626"
            border.color: mouse.containsMouse ? "#e39d45" : "#4a4a4a"
            clip: true
            Image {
                anchors.fill: parent
                anchors.margins: 1
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: movie_tutorial.thumbnail
                sourceSize.width: 300
            }
            // Play mark for tutorials with a video.
            Rectangle {
                visible: movie_tutorial.has_video && movie_tutorial.video_available
                anchors.centerIn: parent
                width: 34
                height: 34
                radius: 17
                color: "#b0000000"
                border.color: "#ffffff"
                Text {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    text: "\u25b6"
                    color: "#ffffff"
                    font.pixelSize: properties.table.FONT_SIZE_TITLE
                }
            }
            Text {
                objectName: "tutorial_duration"
                visible: mouse.containsMouse && movie_tutorial.video_duration > 0 && movie_tutorial.video_available
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 5
                text: qsTr("%1s").arg(movie_tutorial.video_duration)
                color: "#ffffff"
                style: Text.Outline
                styleColor: "#000000"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
            }
            Text {
                objectName: "tutorial_new_star"
                visible: movie_tutorial.is_new && movie_tutorial.fraction_completed === 0
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 4
                text: "\u2605"
                color: "#f2c230"
                font.pixelSize: properties.table.FONT_SIZE_SUBHEADING
            }
        }
        Text {
            objectName: "tutorial_caption"
            anchors.top: picture_frame.bottom
            anchors.topMargin: 6
            width: parent.width
            text: movie_tutorial.caption
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: "#e6e6e6"
            font.pixelSize: properties.table.FONT_SIZE_LARGE
        }
    }
    // Over a faded item: nothing to hover or click.
    Rectangle {
        visible: !movie_tutorial.activated
        anchors.fill: parent
        color: "#802d2d2d"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: movie_tutorial.activated
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: movie_tutorial.click()
    }
}
