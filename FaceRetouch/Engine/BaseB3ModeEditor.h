#pragma once

#include <cstdint>

class ZGeneralPixelMap;
class ZIntRect;

// An editor the face editor's render driver runs: once `prepare_pass` on the driver's
// thread, then `render_pass` once per band on the render workers, then `commit_pass` on
// the driver's thread; `release_caches` on request between renders.
//
// `view` is the full rectangle of the render; `band` the rows one call renders. Editors
// are owned and deleted through this type, so the destructor is virtual.
class BaseB3ModeEditor
{
public:
    virtual ~BaseB3ModeEditor();

    // Gets the render ready before the workers start; `prepared` tells the workers what
    // was prepared. Does nothing here.
    virtual void prepare_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level,
                              int mode, double margin_factor, uint8_t& prepared, int worker_count);
    // Renders `band` of `view` into `target`; worker `worker_index` of `worker_count`.
    virtual void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level,
                             int mode, double margin_factor, uint8_t prepared, int worker_index,
                             int worker_count) = 0;
    // Called on the worker whose render_pass failed (threw): lets the other workers of the
    // render that wait for it at the editor's meeting points go, so that they abandon the
    // render too. Does nothing here.
    virtual void abandon_pass();
    // Records what the render used once every worker has ended. Does nothing here.
    virtual void commit_pass(ZGeneralPixelMap* target, const ZIntRect& band, int level, int mode);
    // Frees the images kept between renders.
    virtual void release_caches() = 0;
};
