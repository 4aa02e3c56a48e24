/*
 * Keeps a process-wide table from processor names to factories and supplies the processor for
 * photographs. That processor holds no image data of its own: it passes rendering to the editor's
 * engine, and changes and background refreshes to the editor. A name has to be registered before
 * create_face_processor can find it. The processor tolerates a missing editor, engine or document,
 * doing nothing or returning null.
 */
#include "FaceRetouch/FaceEditor/FaceProcessorPhoto.h"

#include <map>
#include <mutex>

#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The mutex guards factories; both functions that touch the map lock it first.
struct Registry {
    std::mutex mutex;
    std::map<std::string, FaceProcessorFactory> factories;
};

Registry& registry()
{
    // Built on first use, so registration also works from another file's static initialisers,
    // whatever their order.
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
    // The factory is copied out and called after the lock is released. The mutex is not recursive,
    // so a factory that used the registry itself would otherwise deadlock.
    FaceProcessorFactory factory;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.factories.find(name);
        if (it == r.factories.end())
            return nullptr;
        factory = it->second;
    }
    // An empty function can be registered too; calling it would throw, so it gives null.
    return factory ? factory(editor) : nullptr;
}

void register_photo_processor()
{
    register_face_processor("PHOTO", [](QZFaceEditor* editor) { return std::make_unique<FaceProcessorPhoto>(editor); });
}

FaceProcessorPhoto::FaceProcessorPhoto(QZFaceEditor* editor_in) : editor(editor_in) {}

void FaceProcessorPhoto::activate()
{
    const std::shared_ptr<QZBackground> background = inq_background();
    if (!background || !background->is_refresh_pending())
        return;
    // The flag is cleared only after the update, so an exception in the update leaves the refresh
    // pending.
    update_with_background();
    background->clear_refresh_pending();
}

void FaceProcessorPhoto::render_face(ZGeneralPixelMap& image, const ZIntRect& region, int level, int kind)
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (!engine)
        return;
    // Kind 1 is the finished render (bands allowed, caches freed afterwards), 2 the
    // interactive one that may show the shape preview, 4 the quick one without the costly
    // skin steps; any other kind renders like the interactive one without the preview.
    ZIntRect rect = region;
    // Kind 1 gives option 0 with 1.0, kind 2 option 1 with 0.5, kind 4 option 2 with 0.5, and kind
    // 3 option 0 with 0.5.
    const int pass_option = kind == 2 ? 1 : kind == 4 ? 2 : 0;
    const bool finished = kind == 1;
    engine->render_region(&image, rect, level, finished, pass_option, finished, finished ? 1.0 : 0.5, -1);
}

void FaceProcessorPhoto::update()
{
    if (editor)
        editor->apply_change(false);
}

void FaceProcessorPhoto::update_with_background()
{
    if (!editor)
        return;
    editor->apply_change(true);
    editor->refresh_background();
}

std::shared_ptr<ZGeneralPixelMap> FaceProcessorPhoto::render_result()
{
    if (!editor)
        return nullptr;
    Beautifier3* engine = editor->inq_engine();
    if (engine)
        engine->release_caches();
    // Declared outside the block so that the image outlives the renderer, which is destroyed
    // before the caches are released the second time.
    std::shared_ptr<ZGeneralPixelMap> result;
    {
        // A renderer of its own: the editor's interactive one keeps its faces.
        FaceRenderer renderer(editor);
        result = renderer.render_output();
    }
    if (engine)
        engine->release_caches();
    return result;
}

std::shared_ptr<QZBackground> FaceProcessorPhoto::inq_background() const
{
    FaceEditorDocument* document = editor ? editor->inq_document() : nullptr;
    return document ? document->inq_background() : nullptr;
}

bool FaceProcessorPhoto::is_idle() const
{
    const Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    // Without an engine nothing can be running, so the answer is idle.
    return !engine || engine->is_idle();
}
