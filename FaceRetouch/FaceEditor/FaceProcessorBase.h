#pragma once

#include <functional>
#include <memory>
#include <string>

class QZBackground;
class QZFaceEditor;
class ZGeneralPixelMap;
class ZIntRect;

// How the face editor turns its faces into pixels: the editor owns exactly one processor
// and calls it at fixed points of its work. Processors are registered by name; the editor
// exchanges its processor by name (QZFaceEditor::select_processor).
class FaceProcessorBase
{
public:
    virtual ~FaceProcessorBase() = default;
    // The registered name.
    virtual std::string name() const = 0;
    // The processor has just replaced another.
    virtual void activate() = 0;
    // The engine's result of a region into the image.
    virtual void render_face(ZGeneralPixelMap& image, const ZIntRect& region, int level, int kind) = 0;
    // A face's settings were applied to the editor's engine.
    virtual void settings_applied() = 0;
    virtual void update() = 0;
    virtual void update_with_background() = 0;
    // The editor's canvas changed; `old_region` is the canvas before.
    virtual void region_changed(const ZIntRect& old_region) = 0;
    virtual void setting_changed(int value) = 0;
    // The faces' geometry changed: the output is made again.
    virtual void refresh() = 0;
    // An edit ends, or a new face is kept.
    virtual void photo_changing() = 0;
    virtual std::shared_ptr<ZGeneralPixelMap> render_result() = 0;
    virtual std::shared_ptr<QZBackground> inq_background() const = 0;
    virtual bool is_idle() const = 0;
};

using FaceProcessorFactory = std::function<std::unique_ptr<FaceProcessorBase>(QZFaceEditor*)>;

// Adds or replaces the factory of a name in the process-wide registry.
void register_face_processor(const std::string& name, FaceProcessorFactory factory);
// A new processor of the registered name (exact comparison) for the editor; null when the
// name is not registered.
std::unique_ptr<FaceProcessorBase> create_face_processor(const std::string& name, QZFaceEditor* editor);
// Registers "PHOTO".
void register_photo_processor();
