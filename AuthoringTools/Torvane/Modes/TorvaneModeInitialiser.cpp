#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

TorvaneModeInitialiser::TorvaneModeInitialiser(TorvaneModeBase* mode_in, bool threaded_in)
    : mode(mode_in), threaded(threaded_in)
{
}

TorvaneModeInitialiser::~TorvaneModeInitialiser()
{
    wait();
}

void TorvaneModeInitialiser::initialise(const OrvixVisionLib::VString& argument_in)
{
    argument = argument_in;
    mode->start_mode(argument);
}

void TorvaneModeInitialiser::run()
{
    mode->start_mode(argument);
}

void TorvaneModeInitialiser::update_progress()
{
    ++ticks;
}
