#pragma once

class TorvaneTutorial;
class TorvaneTutorialProgress;

// Reads a tutorial's Progress.json. Stateless.
class TorvaneTutorialProgressReader
{
public:
    // A new progress for the tutorial, never null: what its file says, or nothing done when
    // the file is missing or refused (the reason goes to the debug output with the id).
    TorvaneTutorialProgress* read_tutorial_progress(TorvaneTutorial* tutorial) const;
};
