import QtQuick 2.15
import QtMultimedia 5.15
import "../Controls"

// Plays a tutorial's video over the home page: it grows out of the item clicked, shows a
// title screen for two seconds (and while the video is still being fetched), plays the
// video, then shows the text after it (or closes), and shrinks back into the item.
Rectangle {
    id: video_panel

    // The video as a "file:" URL in the video folder.
    property string video_file: ""
    property bool file_downloaded: false
    property bool skipped: false
    property string tutorial_id: ""
    property string text_after_video: ""
    property string video_name: ""
    property bool after_screen_transient: true
    property bool after_screen_shown: false
    // The item the panel opens from and closes into.
    property var opening_item: null
    property real percentDownloaded: 0
    readonly property real buttonBarHeight: 36
    signal opened()
    signal closed()
    // The video could not be fetched or played: the panel has closed.
    signal failed(string title, string text)

    color: "#000000"
    border.color: "#444444"
    visible: false
    z: 800
    clip: true

    function report(method) {
        if (typeof analytics === "undefined" || !analytics || typeof analytics[method] !== "function")
            return;
        if (arguments.length > 2)
            analytics[method](arguments[1], arguments[2]);
        else
            analytics[method](arguments[1]);
    }

    function set_file(filename) {
        percentDownloaded = 0;
        file_downloaded = false;
        video_file = filename;
        var manager = typeof video_download_manager !== "undefined" ? video_download_manager : null;
        file_downloaded = manager ? manager.inq_downloaded(filename) : false;
        if (!file_downloaded && manager)
            manager.download(filename);
        title_timer.restart();
        report("video_started", tutorial_id);
    }

    function start_playing() {
        if (skipped)
            return;
        player.volume = 0.5;
        player.play();
    }

    function close_after() {
        text_after_video = "";
        after_screen_shown = false;
        state = "CLOSED";
        video_name = "";
    }

    function fail() {
        player.stop();
        video_file = "";
        after_screen_shown = false;
        state = "CLOSED";
        failed(qsTr("Video playback error"),
               qsTr("Streaming video failed -- please try again later.") + "\n\n("
               + qsTr("The system's video plugins (GStreamer with its libav plugins) must be installed.") + ")");
    }

    function skip() {
        if (player.status !== MediaPlayer.EndOfMedia && player.duration > 0)
            report("video_skipped", tutorial_id, player.position / player.duration);
        skipped = true;
        player.stop();
        video_file = "";
        if (after_screen_transient)
            state = "CLOSED";
        else
            after_screen_shown = true;
        file_downloaded = false;
    }

    Connections {
        target: typeof video_download_manager !== "undefined" ? video_download_manager : null
        function onFileDownloaded(videoNameFromCpp) {
            if (videoNameFromCpp !== video_panel.video_file)
                return;
            video_panel.file_downloaded = true;
            if (!title_timer.running)
                video_panel.start_playing();
        }
        function onSetPercentDownloaded(videoNameFromCpp, percentDownloaded) {
            if (videoNameFromCpp === video_panel.video_file)
                video_panel.percentDownloaded = percentDownloaded;
        }
        function onFileDownloadFailed(videoNameFromCpp) {
            if (videoNameFromCpp === video_panel.video_file)
                video_panel.fail();
        }
    }

    Timer {
        id: title_timer
        objectName: "video_title_timer"
        interval: 2000
        onTriggered: if (video_panel.file_downloaded) video_panel.start_playing()
    }
    Timer {
        id: after_timer
        interval: 2000
        onTriggered: video_panel.close_after()
    }

    MediaPlayer {
        id: player
        objectName: "video_player"
        source: video_panel.file_downloaded ? video_panel.video_file : ""
        autoLoad: true
        onStatusChanged: {
            if (status !== MediaPlayer.EndOfMedia)
                return;
            video_panel.video_file = "";
            if (video_panel.text_after_video !== "") {
                video_panel.after_screen_shown = true;
                if (video_panel.after_screen_transient)
                    after_timer.restart();
            } else {
                video_panel.state = "CLOSED";
                video_panel.video_name = "";
            }
            video_panel.report("video_ended", video_panel.tutorial_id);
        }
        onError: if (video_panel.video_file !== "") video_panel.fail()
    }

    readonly property bool titleShown: !file_downloaded || title_timer.running
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    VideoOutput {
        id: output
        objectName: "video_output"
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - video_panel.buttonBarHeight - 2
        source: player
        visible: !video_panel.titleShown && !video_panel.after_screen_shown
    }

    // The title screen: the logo, the video's name and, while it is fetched, a progress bar.
    Column {
        objectName: "video_title_screen"
        visible: video_panel.titleShown && !video_panel.after_screen_shown
        anchors.centerIn: output
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/Resources/Images/Logo/mark.svg"
            width: 64
            height: 64
            sourceSize.width: 64
            sourceSize.height: 64
        }
        Text {
            objectName: "video_title_name"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: video_panel.video_name !== ""
            text: video_panel.video_name
            color: "#ffffff"
            font.pixelSize: properties.table.FONT_SIZE_LARGE_HEADING
        }
        Rectangle {
            objectName: "video_download_progress"
            visible: !video_panel.file_downloaded
            width: 240
            height: 8
            radius: 4
            color: "#333333"
            Rectangle {
                width: parent.width * Math.max(0, Math.min(100, video_panel.percentDownloaded)) / 100
                height: parent.height
                radius: 4
                color: "#e39d45"
            }
        }
    }

    // The text after the video.
    Text {
        objectName: "video_after_screen"
        visible: video_panel.after_screen_shown
        anchors.centerIn: output
        width: output.width * 0.7
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: video_panel.text_after_video
        color: "#ffffff"
        font.pixelSize: properties.table.FONT_SIZE_PAGE_HEADING
    }

    Row {
        id: button_bar
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: video_panel.buttonBarHeight
        spacing: 18
        component BarButton: Text {
            signal clicked()
            color: bar_mouse.containsMouse ? "#f0b870" : "#e39d45"
            font.pixelSize: properties.table.FONT_SIZE_TITLE
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            MouseArea {
                id: bar_mouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: parent.clicked()
            }
        }
        BarButton {
            objectName: "video_restart"
            visible: player.position > 0
            text: "[" + qsTr("restart") + "]"
            onClicked: { player.seek(0); player.play(); }
        }
        BarButton {
            objectName: "video_pause"
            visible: player.playbackState === MediaPlayer.PlayingState || player.playbackState === MediaPlayer.PausedState
            text: "[" + (video_panel.playing ? qsTr("pause") : qsTr("play")) + "]"
            onClicked: {
                if (video_panel.playing) {
                    player.pause();
                } else {
                    player.seek(Math.max(player.position - 500, 0));
                    player.play();
                }
            }
        }
        Text {
            objectName: "video_status"
            visible: !(player.playbackState === MediaPlayer.PlayingState || player.playbackState === MediaPlayer.PausedState)
                     && !video_panel.after_screen_shown
            anchors.verticalCenter: parent.verticalCenter
            color: "#a0a0a0"
            font.pixelSize: properties.table.FONT_SIZE_TITLE
            text: player.status === MediaPlayer.Loading ? qsTr("Loading -- Please Wait")
                  : player.status === MediaPlayer.Stalled || player.status === MediaPlayer.Buffering ? qsTr("Stalled")
                  : player.playbackState === MediaPlayer.StoppedState && player.position > 0 ? qsTr("Stopped") : ""
        }
        BarButton {
            objectName: "video_close"
            visible: video_panel.after_screen_shown && !video_panel.after_screen_transient
            text: "[" + qsTr("close") + "]"
            onClicked: video_panel.close_after()
        }
        BarButton {
            objectName: "video_sound"
            visible: player.position > 0 && !video_panel.after_screen_shown
            text: "[" + (player.muted ? qsTr("sound on") : qsTr("sound off")) + "]"
            onClicked: player.muted = !player.muted
        }
        BarButton {
            objectName: "video_skip"
            visible: !video_panel.after_screen_shown
            text: "[" + qsTr("skip") + "]"
            onClicked: video_panel.skip()
        }
    }

    // Open: centred on the page, 1280 by 720 in shape; closed: the item's rectangle.
    function open_geometry() {
        var page = parent;
        var h = Math.min(0.8 * page.height, 800) + buttonBarHeight;
        var w = Math.round(h * 1280 / 720);
        return Qt.rect((page.width - w) / 2, (page.height - h) / 2, w, h);
    }
    function item_geometry() {
        if (!opening_item)
            return Qt.rect(parent.width / 2, parent.height / 2, 0, 0);
        var r = opening_item.mapToItem(parent, 0, 0, opening_item.width, opening_item.height);
        return Qt.rect(r.x, r.y, r.width, r.height);
    }

    state: "CLOSED"
    onStateChanged: {
        var from = state === "OPEN" ? item_geometry() : Qt.rect(x, y, width, height);
        var to = state === "OPEN" ? open_geometry() : item_geometry();
        if (state === "OPEN") {
            visible = true;
            skipped = false;
            x = from.x; y = from.y; width = from.width; height = from.height;
        }
        move.to_rect = to;
        move.restart();
    }
    ParallelAnimation {
        id: move
        property rect to_rect
        NumberAnimation { target: video_panel; property: "x"; to: move.to_rect.x; duration: 400 }
        NumberAnimation { target: video_panel; property: "y"; to: move.to_rect.y; duration: 400 }
        NumberAnimation { target: video_panel; property: "width"; to: move.to_rect.width; duration: 400 }
        NumberAnimation { target: video_panel; property: "height"; to: move.to_rect.height; duration: 400 }
        onFinished: {
            if (video_panel.state === "OPEN") {
                video_panel.opened();
            } else {
                video_panel.visible = false;
                video_panel.closed();
            }
        }
    }

    // Clicks stay on the panel.
    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true; }
    }
}
