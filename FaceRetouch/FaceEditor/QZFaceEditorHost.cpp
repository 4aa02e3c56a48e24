#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"

#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/FacePhotoAnalysis.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Core/ZUString.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"

QZFaceEditorHost::QZFaceEditorHost(int mode) : FaceEditorHost(mode) {}

QZFaceEditorHost::~QZFaceEditorHost()
{
    release_editor();
    models.reset();
}

bool QZFaceEditorHost::init_face_finder(std::string& error)
{
    models = std::make_unique<OrvixFaceLib::FaceAnalysisModels>(inq_mode());
    models->start_initialisation();
    models->wait_until_initialised();
    const std::shared_ptr<OrvixFaceLib::VFaceFinderBase> finder = models->inq_face_finder();
    if (finder && finder->inq_state() == 0)
        return true;
    error = models->inq_error_string().to_qstring().toStdString();
    return false;
}

void QZFaceEditorHost::start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo)
{
    release_editor();
    FaceEditorHost::start_with_photo(std::move(photo));
}

void QZFaceEditorHost::set_photo(std::shared_ptr<ZGeneralPixelMap> photo)
{
    release_editor();
    FaceEditorHost::set_photo(std::move(photo));
}

bool QZFaceEditorHost::make_editor()
{
    if (editor)
        return true;
    const std::shared_ptr<ZGeneralPixelMap> photo = inq_photo();
    if (!photo)
        return false;
    document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
    editor = std::make_unique<QZFaceEditor>(document.get(), inq_mode());
    editor->create_engine(true, true);
    editor->set_markup_template(markup_template);
    return true;
}

void QZFaceEditorHost::release_editor()
{
    // The editor refers to the document: it goes first.
    editor.reset();
    document.reset();
}

bool QZFaceEditorHost::find_faces()
{
    if (!models || !make_editor())
        return false;
    AutoMarkupDlgNoUi listener;
    const std::unique_ptr<FacePhotoAnalysis> analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    if (!analysis->check_models_ready(listener))
        return false;
    return analysis->find_faces(listener);
}

void install_face_editor_host()
{
    BodySculpting::FaceEditorHost::install_factory(
        [](int mode) { return std::make_unique<QZFaceEditorHost>(mode); });
}
