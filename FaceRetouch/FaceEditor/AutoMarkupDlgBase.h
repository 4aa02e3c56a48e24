#pragma once

#include "Utility/Core/ZProgressTracker.h"

class ZUString;

// The listener of one automatic face markup (finding the faces of the
// photograph, or the face at a point, and writing them into the face editor):
// progress through the tracker's listener operations, then the face
// analysis's reports. It never changes the outcome; the request's own result
// tells the caller whether to go on. Called on the thread that runs the
// request.
class AutoMarkupDlgBase : public ZProgressTracker::IProgressListener
{
public:
    ~AutoMarkupDlgBase() override = default;

    // The face models are not in the error state: true when they are loaded,
    // false while they are still loading.
    virtual void report_models_state(bool ready) = 0;
    // Just before the face search runs.
    virtual void report_search_started() = 0;
    // After face `index` was fitted and stored in the editor.
    virtual void report_face_done(int index) = 0;
    // The models failed to load, or a search could not start and the face
    // finder holds this error text.
    virtual void report_not_initialised(const ZUString& text) = 0;
    // The last markup ended in an engine error with this text.
    virtual void report_engine_failure(const ZUString& text) = 0;
    // The last markup ended in any other error.
    virtual void report_unexpected_error() = 0;
    virtual void report_user_cancelled() = 0;
    virtual void report_reserved() = 0;
};

// The listener without a user interface: progress and success are ignored,
// each error becomes one line on the program's debug stream.
class AutoMarkupDlgNoUi : public AutoMarkupDlgBase
{
public:
    void on_progress(double) override {}
    void on_completed(double) override {}
    void report_models_state(bool) override {}
    void report_search_started() override {}
    void report_face_done(int) override {}
    // "AutoMarkup error: not initialized: " + text + line feed.
    void report_not_initialised(const ZUString& text) override;
    // "AutoMarkup error: engine failure: " + text + line feed.
    void report_engine_failure(const ZUString& text) override;
    void report_unexpected_error() override;
    void report_user_cancelled() override;
    void report_reserved() override {}
};
