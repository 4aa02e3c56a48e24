import QtQuick 2.15

// The steps of the running tutorial, one panel each, sliding in one after another
// whenever the steps are shown.
Column {
    id: steps_panel

    property var tutorial: null
    property var interface_component_manager: null
    property real scaling: 1.0
    property color textColor: "#e0e0e0"
    property real textHeight: 13
    readonly property int stepCount: tutorial ? tutorial.inq_steps().inq_step_count() : 0
    signal componentHighlighted()

    spacing: 6 * scaling

    // The step panels, for the window and its tests.
    function step_panel(index) { return step_repeater.itemAt(index); }

    Repeater {
        id: step_repeater
        objectName: "tutorial_step_repeater"
        model: steps_panel.stepCount
        delegate: TutorialStepPanel {
            width: steps_panel.width
            step_index: index
            tutorial: steps_panel.tutorial
            interface_component_manager: steps_panel.interface_component_manager
            scaling: steps_panel.scaling
            textColor: steps_panel.textColor
            textHeight: steps_panel.textHeight
            state: index === 0 ? "ON_SCREEN" : "OFF_SCREEN"
            onComponentHighlighted: steps_panel.componentHighlighted()
        }
    }

    // Each time the steps become visible the first is there and the others follow, one
    // every 350 ms.
    property int appearCount: 0
    onVisibleChanged: if (visible) replay()
    onTutorialChanged: if (visible) replay()
    function replay() {
        for (var i = 1; i < step_repeater.count; ++i)
            step_repeater.itemAt(i).state = "OFF_SCREEN";
        if (step_repeater.count > 0)
            step_repeater.itemAt(0).state = "ON_SCREEN";
        appearCount = 0;
        appear_timer.restart();
    }
    Timer {
        id: appear_timer
        interval: 350
        repeat: true
        onTriggered: {
            steps_panel.appearCount += 1;
            if (steps_panel.appearCount < step_repeater.count)
                step_repeater.itemAt(steps_panel.appearCount).state = "ON_SCREEN";
            else
                stop();
        }
    }
}
