// The face editor's face list: the current face and the face remembered for loading.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"

void QZFaceEditor::set_current_face(FaceEditState* face)
{
    if (face == current_face)
        return;
    current_face = face;
    if (current_face && engine)
        load_current_face();
}

void QZFaceEditor::remember_current_face_index()
{
    if (document)
        document->set_remembered_face_index(current_face ? document->index_of_face(current_face) : -1);
}
