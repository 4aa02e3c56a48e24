import QtQuick 2.15

// One step of a running tutorial: "Step N", a dot per action and the step's text, whose
// links highlight the components they name. While the step is live it listens to the
// components its actions name and records each action done in the tutorial's progress.
// A sequenced step goes live once the step before it is completed.
Item {
    id: step_panel

    property int step_index: 0
    property var tutorial: null
    // Finds components by path and highlights them (the highlight panel).
    property var interface_component_manager: null
    property int animation_duration: 350
    property real scaling: 1.0
    property color textColor: "#e0e0e0"
    property real textHeight: 13
    signal componentHighlighted()

    property var step: null
    property var progress: null
    property var filtered_component_paths: []
    // Per action: whether it is done.
    property var action_states: []
    // Whether this step's actions are being listened to.
    property bool live: false
    // What this panel connected: {signal, handler} pairs.
    property var connections: []

    // A closing step (sequenced, with nothing to do: it says what has been done) shows once
    // the step before it is completed, not from the start.
    readonly property bool closing_step: step !== null && step.is_sequenced() && step.inq_action_count() === 0
                                         && step_index > 0
    property bool previous_completed: false

    width: parent ? parent.width : 200
    visible: !closing_step || previous_completed
    height: visible ? column.implicitHeight + 14 * scaling : 0

    onTutorialChanged: set_up()
    Component.onCompleted: set_up()
    Component.onDestruction: {
        disconnect_actions();
        if (progress) {
            progress.changed.disconnect(update_dots);
            progress.stepCompleted.disconnect(step_completed);
        }
    }

    function set_up() {
        if (progress) {
            progress.changed.disconnect(update_dots);
            progress.stepCompleted.disconnect(step_completed);
        }
        disconnect_actions();
        progress = null;
        step = tutorial ? tutorial.inq_steps().inq_step(step_index) : null;
        if (!step) {
            filtered_component_paths = [];
            action_states = [];
            return;
        }
        progress = tutorial.inq_progress();
        previous_completed = step_index > 0 && progress.is_step_completed(step_index - 1);
        progress.changed.connect(update_dots);
        progress.stepCompleted.connect(step_completed);
        if (!progress.is_step_completed(step_index)
                && !(step.is_sequenced() && step_index > 0 && !progress.is_step_completed(step_index - 1)))
            connect_actions();
        filtered_component_paths = step.inq_component_paths();
        update_dots();
    }

    function step_completed(index) {
        if (index === step_index - 1)
            previous_completed = true;
        if (index === step_index - 1 && step && step.is_sequenced() && !progress.is_step_completed(step_index))
            connect_actions();
    }

    function update_dots() {
        var states = [];
        var count = step ? step.inq_action_count() : 0;
        for (var i = 0; i < count; ++i)
            states.push(progress.inq_action_completed(step.inq_action(i).inq_id()));
        action_states = states;
    }

    function disconnect_actions() {
        for (var i = 0; i < connections.length; ++i)
            connections[i].signal.disconnect(connections[i].handler);
        connections = [];
        live = false;
    }

    function add_connection(signal, handler) {
        signal.connect(handler);
        var list = connections;
        list.push({ signal: signal, handler: handler });
        connections = list;
    }

    // Whether every condition of the action holds now.
    function conditions_hold(action) {
        for (var c = 0; c < action.inq_condition_count(); ++c) {
            var condition = action.inq_condition(c);
            var item = interface_component_manager.inq_component(condition.inq_component_path());
            var value = item ? item[condition.inq_property_name()] : undefined;
            if (!condition.is_satisfied(value))
                return false;
        }
        return true;
    }

    function complete_if_satisfied(action) {
        if (progress && conditions_hold(action))
            progress.set_action_completed(action.inq_id());
    }

    // Whether a key event is one of the action's keys with its modifiers held.
    function key_matches(action, event) {
        for (var k = 0; k < action.inq_key_string_count(); ++k) {
            if (event.key !== Qt["Key_" + action.inq_key_name(k)])
                continue;
            var modifiers = action.inq_key_modifiers(k);
            var held = true;
            for (var m = 0; m < modifiers.length; ++m) {
                var flag = Qt[modifiers[m] + "Modifier"];
                if (flag === undefined || !(event.modifiers & flag))
                    held = false;
            }
            if (held)
                return true;
        }
        return false;
    }

    function connect_actions() {
        disconnect_actions();
        if (!step || !interface_component_manager)
            return;
        live = true;
        for (var i = 0; i < step.inq_action_count(); ++i)
            connect_action(step.inq_action(i));
    }

    function connect_action(action) {
        var path = action.inq_component_path();
        var component = interface_component_manager.inq_component(path);
        if (!component) {
            console.log("Invalid component path: " + path);
            return;
        }
        var signal_name = action.inq_signal_name();
        if (signal_name !== "") {
            connect_signal(component, path, signal_name, function() { complete_if_satisfied(action); });
            return;
        }
        if (action.inq_key_string_count() > 0) {
            var keys = component.Keys;
            var handler = function(event) {
                if (step_panel.key_matches(action, event))
                    step_panel.complete_if_satisfied(action);
            };
            for (var k = 0; k < action.inq_key_string_count(); ++k) {
                var name = action.inq_key_name(k);
                var specific = name.length > 0 ? name.charAt(0).toLowerCase() + name.slice(1) + "Pressed" : "";
                var key_signal = keys && specific !== "" && typeof keys[specific] === "function"
                        ? specific : "pressed";
                if (!keys || typeof keys[key_signal] !== "function") {
                    console.log(path + ": signal name is undefined: " + key_signal);
                    continue;
                }
                // One handler per signal, however many key strings lead to it.
                var already = false;
                for (var c = 0; c < connections.length; ++c) {
                    if (connections[c].signal === keys[key_signal] && connections[c].action === action)
                        already = true;
                }
                if (already)
                    continue;
                add_connection(keys[key_signal], handler);
                connections[connections.length - 1].action = action;
            }
            return;
        }
        var property_name = action.inq_signal_property_name();
        if (property_name !== "") {
            connect_signal(component, path, property_name + "Changed", function() { complete_if_satisfied(action); });
            return;
        }
        console.log("Unable to derive signalName.");
    }

    function connect_signal(component, path, signal_name, handler) {
        if (typeof component[signal_name] !== "function" || typeof component[signal_name].connect !== "function") {
            console.log(path + ": signal name is undefined: " + signal_name);
            return;
        }
        add_connection(component[signal_name], handler);
    }

    function highlight_link(link) {
        if (!interface_component_manager)
            return;
        if (link === "") {
            interface_component_manager.clear_highlight();
            return;
        }
        var n = parseInt(link, 10);
        if (isNaN(n) || n < 0 || n >= filtered_component_paths.length)
            return;
        interface_component_manager.highlight_component(filtered_component_paths[n]);
        componentHighlighted();
    }

    // Slides in from the right ("ON_SCREEN") or waits beyond the edge ("OFF_SCREEN").
    state: "OFF_SCREEN"
    states: [
        State { name: "ON_SCREEN"; PropertyChanges { target: column; x: 10 * step_panel.scaling; opacity: 1.0 } },
        State { name: "OFF_SCREEN"; PropertyChanges { target: column; x: step_panel.width; opacity: 0.0 } }
    ]
    transitions: Transition {
        NumberAnimation { properties: "x,opacity"; duration: step_panel.animation_duration; easing.type: Easing.InOutQuad }
    }

    Column {
        id: column
        y: 7 * step_panel.scaling
        width: step_panel.width - 20 * step_panel.scaling
        spacing: 4 * step_panel.scaling

        Row {
            id: title_row
            spacing: 8 * step_panel.scaling
            Text {
                id: step_title
                objectName: "tutorial_step_title"
                text: qsTr("Step %1").arg(step_panel.step_index + 1)
                font.bold: true
                font.family: "Verdana"
                font.letterSpacing: 0.5
                font.pixelSize: step_panel.textHeight
                color: step_panel.textColor
            }
            Row {
                anchors.verticalCenter: step_title.verticalCenter
                spacing: 5 * step_panel.scaling
                Repeater {
                    objectName: "tutorial_step_dots"
                    model: step_panel.action_states.length
                    delegate: TutorialActionProgressIndicator {
                        diameter: Math.round(step_title.height * 0.7)
                        complete: step_panel.action_states[index] === true
                    }
                }
            }
        }
        Text {
            id: step_text
            objectName: "tutorial_step_text"
            width: parent.width
            textFormat: Text.RichText
            wrapMode: Text.WordWrap
            font.pixelSize: step_panel.textHeight
            color: step_panel.textColor
            text: step_panel.step
                  ? "<style>a { color: #E39D45; text-decoration: none; }</style>"
                    + step_panel.step.inq_processed_text(step_panel.filtered_component_paths)
                  : ""
            onLinkHovered: function(link) { step_panel.highlight_link(link); }
        }
    }
}
