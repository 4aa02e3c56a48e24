/*
 * Turns one markup step into the flags the session keeps for it: the modified mark first, then the
 * change flag of that kind in the workflow progress.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

void note_markup_change(TorvaneMain* main, TorvaneMarkupChange change)
{
    TorvaneSession* session = main != nullptr ? main->inq_session() : nullptr;
    if (session == nullptr)
        return;
    // Set before the progress is looked up, so a session without progress still marks its document
    // modified. Nothing here clears a flag, so undoing a change raises it as well.
    session->set_modified(true);
    TorvaneModeProgress* progress = session->inq_progress();
    if (progress == nullptr)
        return;
    switch (change) {
    case TorvaneMarkupChange::face: progress->set_face_changed(true); break;
    case TorvaneMarkupChange::gender: progress->set_gender_changed(true); break;
    case TorvaneMarkupChange::vertices: progress->set_vertices_changed(true); break;
    case TorvaneMarkupChange::curves: progress->set_curves_changed(true); break;
    case TorvaneMarkupChange::occlusions: progress->set_occlusions_changed(true); break;
    }
}
