#pragma once

#include <cstdint>
#include <string>

#include <QThread>

#include "Utility/Geometry/ZIntRect.h"

class BaseB3ModeEditor;
class ZGeneralPixelMap;

// One render worker: runs one `render_pass` of an editor with the job it was given. The
// render driver sets the job, then the load balancer starts the thread and waits for it.
// Whatever the pass throws ends on this thread: it is kept as the job's failure, and the
// editor's `abandon_pass` lets the other workers of the render go.
class BeautifyThread : public QThread
{
public:
    BeautifyThread();
    ~BeautifyThread() override;

    // Stores the job; the editor and the target are not owned.
    void set_job(BaseB3ModeEditor* editor, const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view,
                 int level, int mode, double margin_factor, uint8_t prepared, int worker_index, int worker_count);

    // What the last job threw (its text), empty when it ended normally. Read after the
    // thread has finished.
    const std::string& inq_failure() const { return failure; }

protected:
    void run() override;

private:
    BaseB3ModeEditor* editor = nullptr;
    ZIntRect band;
    ZGeneralPixelMap* target = nullptr;
    ZIntRect view;
    int32_t level = 0;
    int32_t mode = 0;
    double margin_factor = 0.0;
    uint8_t prepared = 0;
    int32_t worker_index = 0;
    int32_t worker_count = 1;
    std::string failure;
};
