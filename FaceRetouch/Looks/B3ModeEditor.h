#pragma once

#include <memory>
#include <vector>

#include <QMutex>

#include "FaceRetouch/Engine/BaseB3ModeEditor.h"
#include "Utility/Geometry/ZIntRect.h"

class ZGeneralPixelMap;
class ZPixelMapPyramid;

// An editor the beautifier engine hands the photograph to after its own retouching: it
// keeps a pyramid of the image it works on (BGRA, the edited region's mask in alpha), the
// engine's 360 settings as asked for and as last rendered, and renders through the four
// passes of BaseB3ModeEditor on the engine's workers.
//
// The engine's driver: entering the editor's mode, prepare_source with the engine's
// rendering of the photograph; every settings change set_settings; changed mask rectangles
// update_region; a render prepare_pass, render_pass on every worker, commit_pass; leaving,
// set_source (or release_caches and prepare_source) and a last render, then release_caches.
//
// Everything but render_pass runs on the engine's thread while no render runs.
class B3ModeEditor : public BaseB3ModeEditor
{
public:
    static constexpr int SETTING_COUNT = 360;

    B3ModeEditor();
    ~B3ModeEditor() override;
    B3ModeEditor(const B3ModeEditor&) = delete;
    B3ModeEditor& operator=(const B3ModeEditor&) = delete;

    // Takes `work` (BGRA8 or BGRA16) as the image to edit, with `mask` (a grey map of its size
    // and depth) as its alpha, and the face's size unit in full-resolution pixels.
    virtual void prepare_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask,
                                double scale) = 0;
    // Drops every image (release_caches).
    virtual void release() = 0;
    // The engine's pass flag before each render.
    virtual void set_pass_flag(bool flag) = 0;
    // A new image to edit (same rules as prepare_source) keeping what was derived from the last.
    virtual void set_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask) = 0;
    // Takes all 360 settings (other lengths are refused: false); `enabled` switches the look.
    // True when the next render must differ from the last committed one.
    virtual bool set_settings(const std::vector<double>& values, bool enabled) = 0;
    // The mask changed inside `rect` (full-resolution pixels).
    virtual void update_region(const ZIntRect& rect, const ZGeneralPixelMap& mask) = 0;
    // The engine's options changed; returns the first stage the next render was to run.
    virtual int invalidate_smoothing() = 0;
    virtual bool has_source() const;
    virtual bool is_active() const = 0;
    bool is_changed() const { return changed; }
    void set_changed(bool value) { changed = value; }

    double inq_scale() const { return scale; }
    double inq_setting(int index) const;
    double inq_applied_setting(int index) const;
    const ZIntRect& inq_last_region() const { return last_region; }
    int inq_last_level() const { return last_level; }
    bool is_enabled() const { return enabled; }
    ZPixelMapPyramid* inq_source() const { return source.get(); }

protected:
    std::unique_ptr<ZPixelMapPyramid> source;
    // Guards the source pyramid, whose levels are built on first use.
    mutable QMutex mutex;
    double scale = 1.0;
    std::vector<double> settings;
    std::vector<double> applied;
    ZIntRect last_region;
    int last_level = 0;
    bool changed = false;
    bool enabled = false;
};
