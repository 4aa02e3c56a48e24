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
    std::vector<FaceEditState*> others;
    if (FaceEditorDocument* document = editor ? editor->inq_document() : nullptr)
        for (const std::unique_ptr<FaceEditState>& face : document->inq_faces())
            if (face.get() != current)
                others.push_back(face.get());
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
