#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"

#include <memory>
#include <string>

class FaceEditorDocument;
class MarkupData;
class QZFaceEditor;

namespace OrvixFaceLib {
class FaceAnalysisModels;
}

// The face editor's host for the body application's face manipulator: owns
// the face-analysis models and, once faces are looked for, the face-editor
// stack of the photograph (document, editor and its engine).
//
// init_face_finder loads the models on their start-up thread and waits for
// them. The host does not yet edit faces: it answers is_ready false, so the
// program's face section stays unavailable, and the other operations are the
// base's.
class QZFaceEditorHost : public BodySculpting::FaceEditorHost
{
public:
    explicit QZFaceEditorHost(int mode);
    ~QZFaceEditorHost() override;

    // Makes the models with the host's mode, starts their loading and waits
    // until it has ended. False, with the face finder's error text, when the
    // face finder did not load; the other models keep their own outcome.
    bool init_face_finder(std::string& error) override;
    void start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;
    void set_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;

    // Every face of the photograph through the face analysis, written into
    // the editor (made around the photograph when there is none). False
    // without models, photograph or faces.
    bool find_faces();

    // The markup template of the editors the host makes (the face-kind
    // model's once the face engine has one).
    void set_markup_template(std::shared_ptr<const MarkupData> markup) { markup_template = std::move(markup); }

    OrvixFaceLib::FaceAnalysisModels* inq_models() const { return models.get(); }
    QZFaceEditor* inq_editor() const { return editor.get(); }
    FaceEditorDocument* inq_document() const { return document.get(); }

private:
    // The document and editor around the present photograph.
    bool make_editor();
    void release_editor();

    std::unique_ptr<OrvixFaceLib::FaceAnalysisModels> models;
    std::shared_ptr<const MarkupData> markup_template;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
};

// Makes the face manipulator's hosts of this class (the program calls it at
// start).
void install_face_editor_host();
