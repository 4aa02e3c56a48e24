#include "FaceRetouch/Engine/BeautifyThread.h"

#include "FaceRetouch/Engine/BaseB3ModeEditor.h"

#include <omp.h>

#include <exception>

BeautifyThread::BeautifyThread() : QThread(nullptr) {}

BeautifyThread::~BeautifyThread()
{
    wait();
}

void BeautifyThread::set_job(BaseB3ModeEditor* new_editor, const ZIntRect& new_band, ZGeneralPixelMap* new_target,
                             const ZIntRect& new_view, int new_level, int new_mode, double new_margin_factor,
                             uint8_t new_prepared, int new_worker_index, int new_worker_count)
{
    editor = new_editor;
    band = new_band;
    target = new_target;
    view = new_view;
    level = new_level;
    mode = new_mode;
    margin_factor = new_margin_factor;
    prepared = new_prepared;
    worker_index = new_worker_index;
    worker_count = new_worker_count;
}

void BeautifyThread::run()
{
    // The workers already share the processors: the row helpers' own parallel loops run
    // on this thread alone. Left at the default, each worker would start a team of
    // threads of its own (anew at every render, as each run is a new thread), many times
    // more threads than processors.
    omp_set_num_threads(1);
    failure.clear();
    if (!editor)
        return;
    try {
        editor->render_pass(band, target, view, level, mode, margin_factor, prepared, worker_index, worker_count);
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    if (failure.empty())
        failure = "an exception without a text";
    editor->abandon_pass();
}
