import QtQuick 2.15
import Qt.labs.settings 1.1
import com.korvalin.torvane 1.0
import "../Controls"
import "../../JavaScript/Files.js" as Files

// The first page: what the program does, the one thing to do first (open a photograph),
// the steps that follow, and the projects opened lately.
Rectangle {
    id: home_page

    property var recentFiles: []
    // The recent projects that have a small picture, and the folder URL of the pictures.
    property var thumbnailed: []
    property string thumbnailFolder: ""
    property bool documentOpen: false
    signal openPhotograph()
    signal openProject()
    signal openRecent(string url)
    signal returnToDocument()
    signal helpRequested(string page)
    // A tutorial's sample session to open; a video that could not be played.
    signal openTutorial(string tutorial_id)
    signal videoFailed(string title, string text)
    // The lite-mode item: a photograph to open for the quick tools only.
    signal openLiteMode()
    // A video-only tutorial's video has closed: its progress shows at once.
    signal videoOnlyTutorialVideoClosed()
    // The offer of a newer version was clicked.
    signal updateRequested()

    // The tutorials take the place of the steps when there are any.
    readonly property bool tutorialsShown: getting_started.offersTutorials
    // The second group shows once the first group's videos were all watched, or from the
    // program's third run on; decided when the page is built and when a document opens or
    // closes, not while a video plays.
    property bool learnMoreShown: false
    function evaluate_learn_more() {
        var first = typeof tutorial_manager !== "undefined" && tutorial_manager
                    ? tutorial_manager.inq_tutorial_group(0) : null;
        var runs = parseInt(run_settings.value("no_times_run", 0), 10);
        learnMoreShown = (first !== null && first.allVideosWatched) || (!isNaN(runs) && runs > 2);
    }
    function refresh_tutorials() {
        getting_started.refresh();
        learn_more.refresh();
    }
    // The item of a tutorial, looked for in the first group and then in the second.
    function inq_movie_tutorial(tutorial_id) {
        var found = getting_started.inq_movie_tutorial(tutorial_id);
        return found ? found : learn_more.inq_movie_tutorial(tutorial_id);
    }
    // The lite-mode item opens the photograph dialog of lite mode, the first time after
    // playing the "lite-mode" tutorial's video. Where that video cannot be played (no
    // such tutorial, or its video neither on disk nor to be fetched) the dialog opens at
    // once.
    function open_lite_mode() {
        var tutorial = typeof tutorial_manager !== "undefined" && tutorial_manager
                       ? tutorial_manager.inq_tutorial("lite-mode") : null;
        if (tutorial && tutorial.inq_progress().inq_video_watched()) {
            openLiteMode();
            return;
        }
        var item = inq_movie_tutorial("lite-mode");
        // A missing item is a fault of the tutorials' data; a video not on disk is ordinary.
        if (!item)
            console.log("Unable to play lite mode tutorial");
        else
            item.refresh();
        if (!item || !item.has_video || !item.video_available) {
            openLiteMode();
            return;
        }
        var after_video = function() {
            item.finishedPlaying.disconnect(after_video);
            home_page.openLiteMode();
        };
        item.finishedPlaying.connect(after_video);
        item.click();
    }
    function play_overview_video() {
        var item = inq_movie_tutorial("overview");
        if (item)
            item.click();
        else
            console.log("Unable to find overview video");
    }
    Settings { id: run_settings }
    // Whether the second group is opened out or folded to its title.
    TorvaneStoredSettings {
        id: learn_more_settings
        property bool showHomePageLearnMore: true
    }
    Component.onCompleted: evaluate_learn_more()
    onVideoOnlyTutorialVideoClosed: refresh_tutorials()
    Connections {
        target: typeof qz_signals !== "undefined" ? qz_signals : null
        function onProjectOpenedOrClosed() {
            home_page.evaluate_learn_more();
            home_page.refresh_tutorials();
        }
    }

    color: "#2d2d2d"

    // Takes every click and wheel turn meant for the workspace underneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true; }
    }

    Item {
        id: content
        width: Math.min(parent.width - 80, 1040)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        Column {
            id: heading
            y: Math.max(24, home_page.height * 0.06)
            width: parent.width
            spacing: 6

            Row {
                spacing: 14
                Image {
                    source: "qrc:/Resources/Images/Logo/mark.svg"
                    width: properties.table.HOME_LOGO_SIZE
                    height: properties.table.HOME_LOGO_SIZE
                    sourceSize.width: properties.table.HOME_LOGO_SIZE
                    sourceSize.height: properties.table.HOME_LOGO_SIZE
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Torvane"
                    color: "#ffffff"
                    font.pixelSize: properties.table.FONT_SIZE_DISPLAY
                    font.weight: Font.Light
                    font.letterSpacing: 1
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                text: qsTr("Reshape the body in a photograph - naturally, with the background kept in place.")
                color: "#a8a8a8"
                font.pixelSize: properties.table.FONT_SIZE_HEADING
            }
            // The update check's offer, when it found a newer version.
            Text {
                id: update_offer
                objectName: "home_update_offer"
                readonly property string version: typeof update_checker !== "undefined" && update_checker
                                                  ? update_checker.updateVersion : ""
                visible: version !== "" && version !== "no updates"
                text: qsTr("A newer version is available: %1").arg(version)
                color: "#e8a33d"
                font.pixelSize: properties.table.FONT_SIZE_NORMAL
                font.underline: update_offer_mouse.containsMouse
                MouseArea {
                    id: update_offer_mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: home_page.updateRequested()
                }
            }
        }

        // The steps of the work, the first one marked as the one to take now.
        Row {
            id: steps
            anchors.top: heading.bottom
            anchors.topMargin: 28
            width: parent.width
            spacing: 10
            visible: !home_page.tutorialsShown

            Repeater {
                model: [
                    { title: qsTr("Open a photograph"), text: qsTr("A JPEG, TIFF, PNG or camera RAW file of a person.") },
                    { title: qsTr("Mark up the person"), text: qsTr("Face, skeleton and body outline, guided step by step.") },
                    { title: qsTr("Reshape"), text: qsTr("Body shape, background protection, skin and picture; the face needs its face models.") },
                    { title: qsTr("Save or export"), text: qsTr("Keep the project to go on later, or export the picture.") }
                ]
                delegate: Rectangle {
                    width: (steps.width - 3 * steps.spacing) / 4
                    height: properties.table.HOME_STEP_HEIGHT
                    radius: 6
                    color: index === 0 && !home_page.documentOpen ? "#3f3a33" : "#353535"
                    border.color: index === 0 && !home_page.documentOpen ? "#e39d45" : "#444444"

                    Rectangle {
                        id: number_badge
                        x: 14
                        y: 14
                        width: properties.table.HOME_BADGE_SIZE
                        height: properties.table.HOME_BADGE_SIZE
                        radius: height / 2
                        color: index === 0 && !home_page.documentOpen ? "#e39d45" : "#555555"
                        Text {
                            anchors.centerIn: parent
                            text: index + 1
                            color: index === 0 && !home_page.documentOpen ? "#1e1e1e" : "#dddddd"
                            font.pixelSize: properties.table.FONT_SIZE_LARGE
                            font.bold: true
                        }
                    }
                    Text {
                        anchors.left: number_badge.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: number_badge.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        text: modelData.title
                        elide: Text.ElideRight
                        color: "#ffffff"
                        font.pixelSize: properties.table.FONT_SIZE_TITLE
                        font.bold: true
                    }
                    Text {
                        x: 14
                        anchors.top: number_badge.bottom
                        anchors.topMargin: 8
                        width: parent.width - 28
                        text: modelData.text
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "#a8a8a8"
                        font.pixelSize: properties.table.FONT_SIZE_NORMAL
                    }
                }
            }
        }

        // The first two tutorial groups: getting started, and more to learn.
        Row {
            id: tutorial_areas
            anchors.top: heading.bottom
            anchors.topMargin: 24
            width: parent.width
            spacing: 20
            visible: home_page.tutorialsShown
            HomePageTutorialGroup {
                id: getting_started
                objectName: "HomePageGettingStarted"
                group_index: 0
                width: learn_more.visible ? (parent.width - parent.spacing) * 0.5 : parent.width
                video_panel: video_panel
                onOpenTutorial: function(tutorial_id) { home_page.openTutorial(tutorial_id); }
            }
            HomePageTutorialGroup {
                id: learn_more
                objectName: "HomePageLearnMore"
                group_index: 1
                visible: group !== null && home_page.learnMoreShown
                collapsible: true
                expanded: learn_more_settings.showHomePageLearnMore
                onExpandToggled: learn_more_settings.showHomePageLearnMore = !learn_more_settings.showHomePageLearnMore
                width: (parent.width - parent.spacing) * 0.5
                video_panel: video_panel
                onOpenTutorial: function(tutorial_id) { home_page.openTutorial(tutorial_id); }
            }
        }

        // Start here, and the recent projects beside it.
        Row {
            id: cards
            anchors.top: home_page.tutorialsShown ? tutorial_areas.bottom : steps.bottom
            anchors.topMargin: 20
            height: Math.min(360, footer.y - y - 20)
            width: parent.width
            spacing: 20

            Rectangle {
                id: start_card
                width: (parent.width - parent.spacing) * 0.5
                height: parent.height
                radius: 6
                color: "#353535"
                border.color: "#444444"

                Column {
                    x: 28
                    y: 26
                    width: parent.width - 56
                    spacing: 14

                    Text {
                        text: home_page.documentOpen ? qsTr("Go on working") : qsTr("Start here")
                        color: "#ffffff"
                        font.pixelSize: properties.table.FONT_SIZE_PAGE_HEADING
                    }
                    TvButton {
                        visible: home_page.documentOpen
                        objectName: "home_return_button"
                        width: parent.width
                        implicitHeight: properties.table.LARGE_BUTTON_HEIGHT
                        accent: true
                        fontSize: properties.table.FONT_SIZE_HEADING
                        text: qsTr("Back to the open photograph")
                        onClicked: home_page.returnToDocument()
                    }
                    TvButton {
                        objectName: "home_open_photograph_button"
                        width: parent.width
                        implicitHeight: properties.table.LARGE_BUTTON_HEIGHT
                        accent: !home_page.documentOpen
                        fontSize: properties.table.FONT_SIZE_HEADING
                        iconSource: home_page.documentOpen ? "qrc:/Resources/Images/Icons/open.svg" : ""
                        text: qsTr("Open a photograph...")
                        onClicked: home_page.openPhotograph()
                    }
                    Row {
                        width: parent.width
                        spacing: 10
                        TvButton {
                            objectName: "home_open_project_button"
                            width: (parent.width - parent.spacing) / 2
                            implicitHeight: properties.table.MEDIUM_BUTTON_HEIGHT
                            iconSource: "qrc:/Resources/Images/Icons/project.svg"
                            text: qsTr("Open a saved project...")
                            onClicked: home_page.openProject()
                        }
                        TvButton {
                            objectName: "home_lite_mode_button"
                            width: (parent.width - parent.spacing) / 2
                            implicitHeight: properties.table.MEDIUM_BUTTON_HEIGHT
                            iconSource: "qrc:/Resources/Images/Icons/open.svg"
                            text: qsTr("Quick edit (lite mode)...")
                            onClicked: home_page.open_lite_mode()
                        }
                    }
                    Item { width: 1; height: 4 }
                    Rectangle {
                        width: parent.width
                        height: drop_hint.implicitHeight + 28
                        radius: 6
                        color: "transparent"
                        border.color: "#5a5a5a"
                        border.width: 1
                        Text {
                            id: drop_hint
                            anchors.centerIn: parent
                            width: parent.width - 28
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: qsTr("or drop a photograph or a project anywhere on this window")
                            color: "#9a9a9a"
                            font.pixelSize: properties.table.FONT_SIZE_LARGE
                        }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: qsTr("Best results: one person, the whole body in view, taken from the front or the side.")
                        color: "#8a8a8a"
                        font.pixelSize: properties.table.FONT_SIZE_NORMAL
                    }
                }
            }

            Rectangle {
                id: recent_card
                width: (parent.width - parent.spacing) * 0.5
                height: parent.height
                radius: 6
                color: "#353535"
                border.color: "#444444"

                Text {
                    id: recent_title
                    x: 28
                    y: 26
                    text: qsTr("Recent projects")
                    color: "#ffffff"
                    font.pixelSize: properties.table.FONT_SIZE_PAGE_HEADING
                }

                Text {
                    visible: home_page.recentFiles.length === 0
                    x: 28
                    anchors.top: recent_title.bottom
                    anchors.topMargin: 16
                    width: parent.width - 56
                    wrapMode: Text.WordWrap
                    text: qsTr("Projects you save appear here, so that you can go on where you stopped.")
                    color: "#8a8a8a"
                    font.pixelSize: properties.table.FONT_SIZE_LARGE
                }

                ListView {
                    id: recent_list
                    objectName: "recent_files_list"
                    x: 16
                    anchors.top: recent_title.bottom
                    anchors.topMargin: 12
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 16
                    width: parent.width - 32
                    clip: true
                    spacing: 2
                    model: home_page.recentFiles
                    delegate: Rectangle {
                        property bool hasThumbnail: home_page.thumbnailed.indexOf(modelData) >= 0
                        width: recent_list.width
                        height: properties.table.HOME_RECENT_ROW_HEIGHT
                        radius: 4
                        color: recent_mouse.containsMouse ? "#444444" : "transparent"
                        Rectangle {
                            id: recent_icon
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: properties.table.HOME_THUMBNAIL_SIZE
                            height: properties.table.HOME_THUMBNAIL_SIZE
                            radius: 3
                            color: "#2a2a2a"
                            Image {
                                anchors.fill: parent
                                anchors.margins: parent.parent.hasThumbnail ? 0 : 11
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                source: parent.parent.hasThumbnail
                                            ? home_page.thumbnailFolder + Files.thumbnailName(modelData)
                                            : "qrc:/Resources/Images/Icons/project.svg"
                                // Drawn at twice the size: sharp on a screen of double density.
                                sourceSize.width: 2 * properties.table.HOME_THUMBNAIL_SIZE
                                sourceSize.height: 2 * properties.table.HOME_THUMBNAIL_SIZE
                            }
                        }
                        Column {
                            anchors.left: recent_icon.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: Files.fileName(modelData)
                                elide: Text.ElideRight
                                color: "#eeeeee"
                                font.pixelSize: properties.table.FONT_SIZE_TITLE
                            }
                            Text {
                                width: parent.width
                                text: Files.folderName(modelData)
                                elide: Text.ElideMiddle
                                color: "#8a8a8a"
                                font.pixelSize: properties.table.FONT_SIZE_SMALL
                            }
                        }
                        MouseArea {
                            id: recent_mouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: home_page.openRecent(modelData)
                        }
                    }
                }
            }
        }

        Row {
            id: footer
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
            spacing: 24

            Repeater {
                model: [
                    { text: qsTr("Quick start guide"), page: "quickstartguide" },
                    { text: qsTr("Keyboard shortcuts"), page: "keyboardshortcuts" },
                    { text: qsTr("Help contents"), page: "contents" }
                ]
                delegate: Text {
                    text: modelData.text
                    color: link_mouse.containsMouse ? "#f0b870" : "#e39d45"
                    font.pixelSize: properties.table.FONT_SIZE_LARGE
                    font.underline: link_mouse.containsMouse
                    MouseArea {
                        id: link_mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: home_page.helpRequested(modelData.page)
                    }
                }
            }
        }
        Text {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
            anchors.right: parent.right
            visible: Qt.application.version !== ""
            text: qsTr("v%1").arg(Qt.application.version)
            color: "#6a6a6a"
            font.pixelSize: properties.table.FONT_SIZE_NORMAL
        }
    }

    // Tutorial videos, over everything else on the page.
    VideoPanel {
        id: video_panel
        objectName: "video_panel"
        onFailed: function(title, text) { home_page.videoFailed(title, text); }
        onClosed: {
            var tutorial = typeof tutorial_manager !== "undefined" && tutorial_manager && tutorial_id !== ""
                           ? tutorial_manager.inq_tutorial(tutorial_id) : null;
            if (tutorial && !tutorial.has_session())
                home_page.videoOnlyTutorialVideoClosed();
        }
    }
}
