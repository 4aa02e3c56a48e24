#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QThread>

class TorvaneModeBase;

// Runs a mode's start either directly on the calling thread or, for a threaded
// initialiser, on its own worker thread while the GUI thread waits in a local event
// loop that excludes user input and shows a progress message whose pace is learned
// from earlier runs (an exponential moving average of the durations, stored per mode
// in the settings).
class TorvaneModeInitialiser : public QThread
{
    Q_OBJECT

public:
    TorvaneModeInitialiser(TorvaneModeBase* mode_in, bool threaded_in);
    ~TorvaneModeInitialiser() override;

    // Runs the mode's start_mode with the argument; returns when it has finished.
    void initialise(const OrvixVisionLib::VString& argument_in);
    bool inq_threaded() const { return threaded; }

protected:
    void run() override;

private slots:
    void update_progress();

private:
    TorvaneModeBase* mode = nullptr;
    OrvixVisionLib::VString argument;
    bool threaded = false;
    double time_scale = 0.0;
    int tick_interval = 250;
    int ticks = 0;
};
