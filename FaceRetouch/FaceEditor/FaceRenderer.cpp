#include "FaceRetouch/FaceEditor/FaceRenderer.h"

#include <memory>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

FaceRenderer::FaceRenderer(QZFaceEditor* editor_in) : editor(editor_in) {}

FaceRenderer::~FaceRenderer()
{
    clear_faces();
}

void FaceRenderer::update(const FaceEditState* current, bool force)
{
    // Only processed faces have anything of their own to draw.
    std::vector<FaceEditState*> others;
    if (editor)
        editor->list_processed_faces(others, current);
    if (force)
        dirty = true;
    if (!dirty && !differs_from(others))
        return;
    editor->notify_about_to_change();
    set_faces(others);
    editor->notify_changed();
    dirty = false;
}

void FaceRenderer::set_faces(const std::vector<FaceEditState*>& list)
{
    faces = list;
    ++update_count;
}
