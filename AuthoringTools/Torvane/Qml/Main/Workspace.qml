import QtQuick 2.15
import QtQuick.Window 2.15
import com.korvalin.torvane 1.0
import "../Controls"
import "../Markup"
import "../Edit"
import "../../JavaScript/Sections.js" as Sections

// The working area: the left and right canvases with their titles, and the control
// column with the navigator panel and the sections. The canvas items carry the names by
// which the program finds them.
Item {
    id: workspace

    property var appProperties: ({})
    property bool documentOpen: false
    // A job's progress is shown over the window.
    property bool workShown: false
    property string canvasVisibility: "RIGHT_CANVAS_ONLY"
    property string openSection: ""
    property alias navigator: navigator_panel
    property alias markup: markup_section
    // The markup's help, at the foot of the control column.
    property alias helpPanel: help_panel
    // The tool bar, which tutorials reach through the control column.
    property var toolbar: null
    // What tutorials reach below the main user interface (set by the window).
    property var component_map: ({})
    property alias controlColumn: control_column
    property alias leftTitle: left_title.text
    // The right canvas's title as the mode shows it sets it (none before a mode shows a
    // document); while the before/after animation plays, the canvas shows both pictures
    // in turn, and while Return is held the photograph as it came: its title says so.
    property string rightTitle: ""
    property bool animating: false
    property color titleColor: "#555555"

    // The markup help the program named last: the step banner follows it within a stage.
    property string markupHelp: ""
    // Whether the finished markup's question (Finish or Adjust) is shown: the stages are
    // done, and no step banner tells of the last one.
    property bool markupFinishAsked: false
    // Whether the enhanced picture is shown (false while Return is held in an editing
    // section): the right canvas's title says which picture it is.
    property bool showEnhanced: true
    Connections {
        target: qz_signals
        function onSetHelpPanel(help_panel_name, isFemale, reset_panel_index) { workspace.markupHelp = help_panel_name; }
        function onSetShowEnhanced(showing_enhanced_from_cpp) { workspace.showEnhanced = showing_enhanced_from_cpp; }
        function onSetWarpNote(warp_note_from_cpp) { workspace.warpNote = warp_note_from_cpp; }
    }
    // What the program says about the reshaped picture (empty: nothing to say), shown in
    // the right canvas's title strip while an editing section shows it.
    property string warpNote: ""

    // Section state by handle: on/off and enabled.
    property var sectionOn: ({})
    property var sectionEnabled: ({})

    function set_section_on(handle, on) {
        var copy = Object.assign({}, sectionOn);
        copy[handle] = on;
        sectionOn = copy;
    }
    function set_section_enabled(handle, enabled) {
        var copy = Object.assign({}, sectionEnabled);
        copy[handle] = enabled;
        sectionEnabled = copy;
    }
    function reset_sections() {
        showEnhanced = true;
        warpNote = "";
        rightTitle = "";
        sectionOn = ({});
        sectionEnabled = ({});
        openSection = "";
    }
    function open_edit_section(mode_name) {
        openSection = section_registry.handleOf(mode_name);
    }

    // Keys typed while no canvas has the focus go to the mode with the modifiers held, so
    // that Ctrl+C is not C: the workspace's own, and those a control with the keyboard
    // focus (a slider reached with Tab) leaves unused. A canvas with the focus (the
    // pointer over it) has already given them to its mode and keeps them. Tab and
    // Shift+Tab from the workspace move the keyboard through the controls.
    focus: true
    activeFocusOnTab: true
    function key_for_mode(event) {
        var item = Window.activeFocusItem;
        return item !== null && item.objectName !== "left_canvas" && item.objectName !== "right_canvas";
    }
    Keys.onPressed: function(event) {
        if (workspace.activeFocus && (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            event.accepted = false;
            return;
        }
        if (workspace.key_for_mode(event))
            qz_main.passKeyStrokeFromQML(event.key, true, event.modifiers, event.isAutoRepeat, event.text);
    }
    Keys.onReleased: function(event) {
        if (workspace.key_for_mode(event) && !event.isAutoRepeat)
            qz_main.passKeyStrokeFromQML(event.key, false, event.modifiers, false, event.text);
    }
    // A canvas takes the keyboard while the pointer is over it and lets it go when the
    // pointer leaves; where no other control took it meanwhile the workspace takes it back,
    // so that the mode's keys (Return held to see the photograph as it came) work wherever
    // the pointer is.
    function take_keys_back() {
        var item = workspace.Window.activeFocusItem;
        if (item === null || item === workspace.Window.contentItem)
            workspace.forceActiveFocus();
    }
    // The pointer left a canvas (its mode says so): the keyboard comes back to the workspace
    // from the canvas, or from nowhere. A box shown over the window keeps it: a question
    // that comes up under the resting pointer is what takes the pointer off the canvas, and
    // its Return and Escape must reach it.
    function take_keys_from_canvas() {
        var item = workspace.Window.activeFocusItem;
        if (item === null || item === workspace.Window.contentItem
                || ["left_canvas", "right_canvas", "navigator_canvas"].indexOf(item.objectName) >= 0)
            workspace.forceActiveFocus();
    }

    // ---- the canvases ----------------------------------------------------------
    Item {
        id: canvas_area
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: control_column.left
        anchors.rightMargin: 1

        state: workspace.canvasVisibility
        states: [
            State { name: "RIGHT_CANVAS_ONLY"; PropertyChanges { target: left_place; width: 0 } },
            State { name: "LEFT_CANVAS_ONLY"; PropertyChanges { target: left_place; width: canvas_area.width } },
            State { name: "BOTH_CANVASES"; PropertyChanges { target: left_place; width: Math.floor(canvas_area.width / 2) } }
        ]
        transitions: Transition {
            SequentialAnimation {
                NumberAnimation { target: left_place; property: "width"; duration: 200; easing.type: Easing.InOutQuad }
                ScriptAction { script: view_manager.trigger_animation() }
            }
        }

        Item {
            id: left_place
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 0
            clip: true
            visible: width > 0

            CanvasTitle {
                id: left_title
                width: parent.width
                color: workspace.titleColor
                text: qsTr("before")
            }
            Rectangle {
                anchors.top: left_title.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                color: "#3d3d3d"
                TorvaneImageCanvas {
                    objectName: "left_image_canvas"
                    anchors.fill: parent
                }
                TorvaneCanvas {
                    objectName: "left_canvas"
                    anchors.fill: parent
                    onActiveFocusChanged: if (!activeFocus) Qt.callLater(workspace.take_keys_back)
                }
            }
        }

        Item {
            id: right_place
            anchors.left: left_place.right
            anchors.leftMargin: left_place.width > 0 && left_place.width < canvas_area.width ? 1 : 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            clip: true

            CanvasTitle {
                id: right_title
                objectName: "right_canvas_title"
                width: parent.width
                color: workspace.titleColor
                text: workspace.animating ? qsTr("before / after")
                      : !workspace.documentOpen ? ""
                      : !workspace.showEnhanced ? qsTr("before")
                      : workspace.rightTitle
            }
            // The reshaped picture folds part of itself over (drawn all the same) or could
            // not be drawn at all (the photograph shows unwarped): the user is told which
            // and what to do, in the title's strip, so that the note covers none of the
            // picture at any zoom and the canvas keeps its size.
            Rectangle {
                objectName: "warp_note"
                readonly property string text: warp_note_text.text
                visible: workspace.documentOpen && workspace.warpNote !== ""
                anchors.fill: right_title
                color: "#a32c2c"
                Text {
                    id: warp_note_text
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    // One line where the strip is wide enough; a narrow canvas's strip
                    // takes it on two smaller lines.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 9
                    font.pixelSize: properties.table.FONT_SIZE_NORMAL
                    color: "#ffffff"
                    text: workspace.warpNote
                }
            }
            Rectangle {
                anchors.top: right_title.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                color: "#3d3d3d"
                TorvaneImageCanvas {
                    objectName: "right_image_canvas"
                    anchors.fill: parent
                }
                TorvaneCanvas {
                    objectName: "right_canvas"
                    anchors.fill: parent
                    onActiveFocusChanged: if (!activeFocus) Qt.callLater(workspace.take_keys_back)
                }

                // What to do in the current markup step, over the top of the picture.
                Rectangle {
                    objectName: "markup_guide"
                    readonly property string text: guide_text.text
                    // Nor while the finished markup's help is shown (Finish under way).
                    visible: workspace.documentOpen && workspace.openSection === "markup" && !workspace.markupFinishAsked
                             && workspace.markupHelp !== "markup_finish"
                             && workspace.markup.stage >= 1 && workspace.markup.stage <= Sections.markupStages.length
                    anchors.top: parent.top
                    anchors.topMargin: 12
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 40, guide_text.implicitWidth + 36)
                    height: guide_text.implicitHeight + 16
                    radius: height / 2
                    color: "#d0202020"
                    border.color: workspace.appProperties.MARKUP_SECTION_IDENTIFIER_COLOR
                    Text {
                        id: guide_text
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.parent.width - 76)
                        elide: Text.ElideRight
                        color: "#ffffff"
                        font.pixelSize: properties.table.FONT_SIZE_LARGE
                        text: parent.visible
                              ? qsTr("Step %1 of %2: %3").arg(workspace.markup.stage).arg(Sections.markupStages.length)
                                    .arg(qsTranslate("Sections", Sections.markupStageText(workspace.markup.stage, workspace.markupHelp)))
                              : ""
                    }
                }

                // While Return is held in an editing section the canvas shows the
                // photograph as it came; said over the top of the picture.
                Rectangle {
                    objectName: "unenhanced_badge"
                    visible: workspace.documentOpen && !workspace.showEnhanced
                    anchors.top: parent.top
                    anchors.topMargin: 12
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: badge_text.implicitWidth + 36
                    height: badge_text.implicitHeight + 16
                    radius: height / 2
                    color: "#d0202020"
                    border.color: "#dc8416"
                    Text {
                        id: badge_text
                        anchors.centerIn: parent
                        color: "#ffffff"
                        font.pixelSize: properties.table.FONT_SIZE_LARGE
                        text: qsTr("Before: the photograph as it came. Release Return to see your changes.")
                    }
                }
            }
        }
    }

    // ---- the control column ----------------------------------------------------
    Rectangle {
        id: control_column
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: workspace.appProperties.CONTROL_COLUMN_WIDTH
        color: "#2a2a2a"

        // The tool bar and the sections by their component names.
        readonly property var component_map: {
            var names = { "shape": "SectionShape", "shape tools": "SectionTools", "constraints": "SectionConstraints",
                          "face": "SectionFace", "skin": "SectionSkin", "picture": "SectionPicture" };
            var map = { Toolbar: workspace.toolbar, SectionMarkup: markup_section };
            for (var i = 0; i < section_repeater.count; ++i) {
                var section = section_repeater.itemAt(i);
                if (section && names.hasOwnProperty(section.handle))
                    map[names[section.handle]] = section;
            }
            return map;
        }

        NavigatorPanel {
            id: navigator_panel
            width: parent.width
            height: workspace.appProperties.NAVIGATOR_SECTION_HEIGHT
            documentOpen: workspace.documentOpen
            workShown: workspace.workShown
        }

        // What to do in the current markup stage: below the sections, clear of the
        // picture where the person is marked up; the sections scroll above it.
        HelpPanel {
            id: help_panel
            objectName: "help_panel"
            markup_mode: workspace.openSection === "markup"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
        }

        Flickable {
            id: sections_view
            objectName: "sections_view"
            anchors.top: navigator_panel.bottom
            anchors.topMargin: 1
            anchors.bottom: help_panel.visible ? help_panel.top : parent.bottom
            anchors.bottomMargin: help_panel.visible ? 8 : 0
            width: parent.width
            contentHeight: sections.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // A section that opens with its header out of view (scrolled away, or moved
            // there as the section above it closed) is scrolled to, header at the top, once
            // the sections have their new heights.
            // While a section just opened is being brought into view: the column looks
            // again after each scroll and each change of its content's height (a section
            // still settling can move the header after the scroll was aimed), a few times
            // at most, and stops once the header shows.
            property bool bringing_open_section: false
            property int bring_tries: 0
            onContentHeightChanged: if (bringing_open_section) open_section_settled.restart()
            function bring_open_section_into_view() {
                // On a busy machine the sections may still be moving: look again later.
                for (var j = 0; j < sections.children.length; ++j) {
                    if (sections.children[j].resizing === true) {
                        open_section_settled.restart();
                        return;
                    }
                }
                for (var i = 0; i < sections.children.length; ++i) {
                    var section = sections.children[i];
                    if (!section.open || section.headerHeight === undefined)
                        continue;
                    var above = section.y < contentY;
                    var below = section.y + section.headerHeight > contentY + height;
                    if ((above || below) && bring_tries < 5) {
                        ++bring_tries;
                        // The column's own return into bounds (after the content
                        // shrank) would pull it back off the header.
                        cancelFlick();
                        scroll_to_section.to = Math.max(0, Math.min(section.y, contentHeight - height));
                        scroll_to_section.restart();
                        return;
                    }
                    break;
                }
                bringing_open_section = false;
            }
            NumberAnimation {
                id: scroll_to_section
                objectName: "scroll_to_section"
                target: sections_view
                property: "contentY"
                duration: 150
                easing.type: Easing.InOutQuad
                onStopped: if (sections_view.bringing_open_section) open_section_settled.restart()
            }
            Timer {
                id: open_section_settled
                objectName: "open_section_settled"
                // After the sections' open and close animations.
                interval: 200
                onTriggered: sections_view.bring_open_section_into_view()
            }
            // A control the keyboard reaches (Tab) out of view is scrolled into it.
            function show_focused_control() {
                var item = workspace.Window.activeFocusItem;
                var inside = false;
                for (var p = item; p !== null; p = p.parent) {
                    if (p === sections) {
                        inside = true;
                        break;
                    }
                }
                if (!inside || bringing_open_section)
                    return;
                var top = item.mapToItem(sections, 0, 0).y;
                var bottom = top + item.height;
                var to = contentY;
                if (top < contentY)
                    to = top - 8;
                else if (bottom > contentY + height)
                    to = bottom - height + 8;
                contentY = Math.max(0, Math.min(to, contentHeight - height));
            }
            Connections {
                target: workspace.Window.window
                function onActiveFocusItemChanged() { sections_view.show_focused_control(); }
            }
            Connections {
                target: workspace
                function onOpenSectionChanged() {
                    sections_view.bring_tries = 0;
                    sections_view.bringing_open_section = true;
                    open_section_settled.restart();
                }
            }

            Column {
                id: sections
                width: parent.width
                spacing: 1

                MarkupSection {
                    id: markup_section
                    objectName: "markup_section"
                    identifierColor: workspace.appProperties.MARKUP_SECTION_IDENTIFIER_COLOR
                    open: workspace.openSection === "markup"
                    enabled: workspace.documentOpen
                    onHeaderClicked: {
                        if (open) {
                            workspace.openSection = "";
                            return;
                        }
                        workspace.openSection = "markup";
                        qz_main.enterMarkupFromSection();
                    }
                    onStageChosen: function(stage) { qz_main.gotoCPPMarkupStage(stage); }
                    onCurveSetChosen: function(set) {
                        if (typeof adjust_curve_mode !== "undefined" && adjust_curve_mode)
                            adjust_curve_mode.setCurrentCurveSet(set);
                    }
                }

                // The editing sections, one for each row of the program's section registry
                // (titles and descriptions come translated from it).
                Repeater {
                    id: section_repeater
                    model: section_registry
                    delegate: EditingSection {
                        inMarkup: workspace.openSection === "markup"
                        objectName: "section_" + model.handle.replace(" ", "_")
                        title: model.title
                        handle: model.handle
                        modeName: model.mode
                        // A mode that words its section's description itself (the shape
                        // section names the shown gender's sliders) gives it.
                        readonly property var describingMode: {
                            var m = section_registry.modeObject(model.mode);
                            return m && m.sectionDescription !== undefined ? m : null;
                        }
                        description: describingMode ? describingMode.sectionDescription : model.description
                        available: model.available
                        controls: model.controls
                        identifierColor: workspace.appProperties[model.colourKey]
                        // A section also opens while a tutorial points at something in it.
                        open: workspace.openSection === model.handle || highlighted_descendant
                        sectionOn: workspace.sectionOn[model.handle] !== false
                        // A section whose mode says it cannot work (the face section
                        // without its models) greys whatever stage the work is at.
                        enabled: workspace.documentOpen && workspace.sectionEnabled[model.handle] !== false
                                 && disabledText === ""
                        onHeaderClicked: {
                            if (open) {
                                workspace.openSection = "";
                                return;
                            }
                            // A section whose people are not marked up far enough stays
                            // shut; the program says why.
                            if (available && !qz_main.askToOpenSection(modeName))
                                return;
                            workspace.openSection = handle;
                            if (available)
                                qz_main.gotoRightMode(modeName);
                        }
                    }
                }
            }
        }
    }
}
