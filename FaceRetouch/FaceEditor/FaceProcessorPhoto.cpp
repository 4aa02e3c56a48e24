#include "FaceRetouch/FaceEditor/FaceProcessorPhoto.h"

#include <map>
#include <mutex>

#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, FaceProcessorFactory> factories;
};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

void register_face_processor(const std::string& name, FaceProcessorFactory factory)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.factories[name] = std::move(factory);
}

std::unique_ptr<FaceProcessorBase> create_face_processor(const std::string& name, QZFaceEditor* editor)
{
    FaceProcessorFactory factory;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.factories.find(name);
        if (it == r.factories.end())
            return nullptr;
        factory = it->second;
    }
    return factory ? factory(editor) : nullptr;
}

void register_photo_processor()
{
    register_face_processor("PHOTO", [](QZFaceEditor* editor) { return std::make_unique<FaceProcessorPhoto>(editor); });
}

FaceProcessorPhoto::FaceProcessorPhoto(QZFaceEditor* editor_in) : editor(editor_in) {}

void FaceProcessorPhoto::render_face(ZGeneralPixelMap&, const ZIntRect&, int, int)
{
    // The engine's staged render draws the face once it renders regions.
}

std::shared_ptr<ZGeneralPixelMap> FaceProcessorPhoto::render_result()
{
    // Without the engine's region render the result is the photograph as it is.
    const std::shared_ptr<ZGeneralPixelMap> photo = editor ? editor->inq_photo() : nullptr;
    return photo ? std::make_shared<ZGeneralPixelMap>(*photo) : nullptr;
}

std::shared_ptr<QZBackground> FaceProcessorPhoto::inq_background() const
{
    FaceEditorDocument* document = editor ? editor->inq_document() : nullptr;
    return document ? document->inq_background() : nullptr;
}
