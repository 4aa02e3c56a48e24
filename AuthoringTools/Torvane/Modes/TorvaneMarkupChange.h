#pragma once

class TorvaneMain;

// What a markup step changed; each kind has its own change flag in the session's
// workflow progress, which the editing modes read when they are prepared again.
enum class TorvaneMarkupChange { face, gender, vertices, curves, occlusions };

// Records that the user changed the markup (by a command's redo or undo): the document
// is marked modified and the change flag of that kind is set. Nothing happens without a
// main object or session.
void note_markup_change(TorvaneMain* main, TorvaneMarkupChange change);
