.pragma library

// Every element's tool tip (role "tool_tip") of a ListModel wrapped in <center> tags, so
// that tool tips of several lines show centred.
function center_list_element_tt_texts(list_model) {
    for (var i = 0; i < list_model.count; ++i) {
        var text = list_model.get(i).tool_tip;
        if (text !== undefined && text !== "" && text.indexOf("<center>") !== 0)
            list_model.setProperty(i, "tool_tip", "<center>" + text + "</center>");
    }
}
