#pragma once

class TorvaneTutorial;
class TorvaneTutorialProgress;

// Writes a tutorial's Progress.json. Stateless.
class TorvaneTutorialProgressWriter
{
public:
    // Writes the file beside the old one and renames it over it, so a failed write leaves the
    // old file. A failure is shown through the program-error report; nothing is thrown.
    void write_tutorial_progress(TorvaneTutorial* tutorial, TorvaneTutorialProgress* progress) const;
};
