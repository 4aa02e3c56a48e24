import QtQuick 2.15

// Finds interface components by their dotted paths and draws a pulsing frame around one
// of them, over the whole window. Items take part by declaring `component_map` (name to
// child) and `component_repeater_map` (name to [repeater, property]: each item the
// repeater made is reached by the name and then that property's value). A path is the
// names from the window downwards; any unique tail of a full path reaches the same
// component, an ambiguous tail reaches none. Addressed items may declare the booleans
// `highlighted`, `highlighted_descendant` (something below them is highlighted) and
// `highlight_permitted` (false: nothing at or below them is highlighted).
Item {
    id: highlight_panel

    // The item the paths start from.
    property var base_component: null
    property real scaling: 1.0

    // Short path to full path (false: ambiguous), and full path to item.
    property var path_map: ({})
    property var full_map: ({})
    property bool initialised: false
    property var highlighted_item: null
    property var highlighted_path: false
    property var connected_items: []

    function initialise() {
        if (initialised || !base_component)
            return;
        initialised = true;
        var paths = {};
        var items = {};
        function visit(item, parts) {
            if (!item)
                return;
            var map = item.component_map;
            if (map) {
                for (var key in map)
                    visit(map[key], parts.concat([key]));
            }
            var repeater_map = item.component_repeater_map;
            if (repeater_map) {
                for (var rkey in repeater_map) {
                    var entry = repeater_map[rkey];
                    var repeater = entry ? entry[0] : null;
                    if (!repeater)
                        continue;
                    for (var i = 0; i < repeater.count; ++i) {
                        var made = repeater.itemAt(i);
                        if (made)
                            visit(made, parts.concat([rkey, String(made[entry[1]])]));
                    }
                }
            }
            if (parts.length === 0)
                return;
            var full = parts.join(".");
            for (var k = 1; k < parts.length; ++k) {
                var tail = parts.slice(parts.length - k).join(".");
                paths[tail] = paths.hasOwnProperty(tail) ? false : full;
            }
            items[full] = item;
        }
        visit(base_component, []);
        path_map = paths;
        full_map = items;
    }

    function full_path(component_path) {
        initialise();
        var entry = path_map.hasOwnProperty(component_path) ? path_map[component_path] : false;
        return typeof entry === "string" ? entry : String(component_path);
    }

    function inq_component(component_path) {
        initialise();
        var full = full_path(component_path);
        return full_map.hasOwnProperty(full) ? full_map[full] : undefined;
    }

    function component_valid(component_path) {
        var item = inq_component(component_path);
        return item !== undefined && item !== null && item !== false;
    }

    // The items of the proper prefixes of a full path, from the first part on.
    function prefix_items(full) {
        var parts = full.split(".");
        var found = [];
        for (var k = 1; k < parts.length; ++k) {
            var prefix = parts.slice(0, k).join(".");
            if (full_map.hasOwnProperty(prefix))
                found.push(full_map[prefix]);
        }
        return found;
    }

    function highlight_component(component_path) {
        clear_highlight();
        var full = full_path(component_path);
        var item = full_map.hasOwnProperty(full) ? full_map[full] : undefined;
        if (!item) {
            console.log("Unknown component path: " + full);
            return;
        }
        var prefixes = prefix_items(full);
        for (var i = 0; i < prefixes.length; ++i) {
            if (prefixes[i].highlight_permitted === false)
                return;
        }
        // Closed containers (an editing section, a slider group) open when told that
        // something in them is highlighted: they are told first, so that a component
        // hidden only because its container is closed shows and is framed. What is still
        // hidden after that is not highlighted, and its containers close again.
        if (typeof item.highlighted === "boolean")
            item.highlighted = true;
        for (var j = 0; j < prefixes.length; ++j) {
            if (typeof prefixes[j].highlighted_descendant === "boolean")
                prefixes[j].highlighted_descendant = true;
        }
        highlighted_item = item;
        highlighted_path = full;
        if (!item.visible || item.opacity === 0) {
            clear_highlight();
            return;
        }
        var connected = [];
        for (var a = item; a; a = a.parent) {
            a.xChanged.connect(update_frame);
            a.yChanged.connect(update_frame);
            a.widthChanged.connect(update_frame);
            a.heightChanged.connect(update_frame);
            connected.push(a);
        }
        connected_items = connected;
        update_frame();
        frame.shown = true;
        // A container opened for it takes a moment to reach its height: then the item is
        // scrolled into view where it lies in a scrolled list.
        scroll_into_view.restart();
    }

    // Scrolls every flickable the highlighted item lies in so that it shows (as much of it
    // as fits), the least distance.
    function bring_into_view() {
        var item = highlighted_item;
        if (!item)
            return;
        // On a busy machine a section may still be opening: look again later.
        for (var r = item.parent; r; r = r.parent) {
            if (r.resizing === true) {
                scroll_into_view.restart();
                return;
            }
        }
        for (var a = item.parent; a; a = a.parent) {
            if (typeof a.contentY !== "number" || typeof a.contentHeight !== "number" || !a.contentItem)
                continue;
            var top = item.mapToItem(a.contentItem, 0, 0).y;
            var bottom = top + Math.min(item.height, a.height);
            var to = a.contentY;
            if (top < a.contentY)
                to = top - 8;
            else if (bottom > a.contentY + a.height)
                to = bottom - a.height + 8;
            to = Math.max(0, Math.min(to, a.contentHeight - a.height));
            if (to !== a.contentY) {
                if (typeof a.cancelFlick === "function")
                    a.cancelFlick();
                a.contentY = to;
            }
        }
    }
    Timer {
        id: scroll_into_view
        // After the open and close animations of the control column's sections.
        interval: 200
        onTriggered: highlight_panel.bring_into_view()
    }

    function clear_highlight() {
        if (highlighted_item) {
            if (typeof highlighted_item.highlighted === "boolean")
                highlighted_item.highlighted = false;
            var prefixes = prefix_items(highlighted_path);
            for (var j = 0; j < prefixes.length; ++j) {
                if (typeof prefixes[j].highlighted_descendant === "boolean")
                    prefixes[j].highlighted_descendant = false;
            }
        }
        for (var i = 0; i < connected_items.length; ++i) {
            var a = connected_items[i];
            a.xChanged.disconnect(update_frame);
            a.yChanged.disconnect(update_frame);
            a.widthChanged.disconnect(update_frame);
            a.heightChanged.disconnect(update_frame);
        }
        connected_items = [];
        scroll_into_view.stop();
        highlighted_item = null;
        highlighted_path = false;
        frame.shown = false;
    }

    function update_frame() {
        if (!highlighted_item)
            return;
        var r = highlighted_item.mapToItem(highlight_panel, 0, 0, highlighted_item.width, highlighted_item.height);
        frame.target = Qt.rect(r.x, r.y, r.width, r.height);
    }

    Component.onDestruction: clear_highlight()

    HighlighterPulsingRectangle {
        id: frame
        objectName: "highlight_frame"
        scaling: highlight_panel.scaling
    }
}
