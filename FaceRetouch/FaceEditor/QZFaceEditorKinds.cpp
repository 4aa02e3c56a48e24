// The face editor's face kinds: the engine set up for a face's kind.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

void QZFaceEditor::setup_engine_for_kind(FaceEditState& face)
{
    if (!engine)
        return;
    const B3FaceKind kind = face.inq_engine_face_kind();
    try {
        engine->set_face(kind, kind.inq_zc_key());
    } catch (const ZException& e) {
        throw QZProjectException(e.message());
    }
    if (current_face)
        for (int type = 0; type < FaceEditState::OPTION_COUNT; ++type)
            engine->set_option_by_name(type, face.inq_option_name(type).to_qstring());
}
