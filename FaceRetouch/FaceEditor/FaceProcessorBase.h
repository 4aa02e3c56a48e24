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
// exchanges its processor by name (QZFaceEditor::set_processor_by_name).
class FaceProcessorBase
{
public:
    virtual ~FaceProcessorBase() = default;
    // The registered name, compared with a requested one.
    virtual std::string name() const = 0;
    // The processor has just become the editor's processor by name.
    virtual void activate() = 0;
    // The engine's result for a region into an image. `kind` 1 is the finished render, 2
    // the interactive one, 4 the quick one; others render like 3.
    virtual void render_face(ZGeneralPixelMap& image, const ZIntRect& region, int level, int kind) = 0;
    // A project's (or a face's) settings were applied to the editor.
    virtual void settings_applied() = 0;
    // A change applied without a background refresh.
    virtual void update() = 0;
    // A change applied with a background refresh.
    virtual void update_with_background() = 0;
    // The editor's working region changed size; `old_region` is the region before.
    virtual void region_changed(const ZIntRect& old_region) = 0;
    virtual void setting_changed(int value) = 0;
    // The editor's face editing was switched off.
    virtual void editing_stopped() = 0;
    // A change of photograph starts.
    virtual void photo_changing() = 0;
    // The finished image.
    virtual std::shared_ptr<ZGeneralPixelMap> render_result() = 0;
    // The background of the result; null without one.
    virtual std::shared_ptr<QZBackground> inq_background() const = 0;
    // Whether the face engine is idle.
    virtual bool is_idle() const = 0;
};

using FaceProcessorFactory = std::function<std::unique_ptr<FaceProcessorBase>(QZFaceEditor*)>;

// Adds or replaces the factory of a name in the process-wide registry.
void register_face_processor(const std::string& name, FaceProcessorFactory factory);
// A new processor of the registered name (exact, case-sensitive comparison) for the
// editor; null when the name is not registered.
std::unique_ptr<FaceProcessorBase> create_face_processor(const std::string& name, QZFaceEditor* editor);
// Registers "PHOTO".
void register_photo_processor();
