#pragma once

#include "AuthoringTools/Torvane/Modes/CommandMarkupFace.h"

// The user's choice of male or female for a person. Undone away from the face markup,
// the markup goes back to that choice.
class CommandMarkupFaceGender : public CommandMarkupFace
{
public:
    static constexpr int command_id = 52;

    CommandMarkupFaceGender(TorvaneMain* main_in, int person_in, bool female_in);

    int id() const override { return command_id; }
    int inq_person() const { return person; }
    bool inq_female() const { return female; }

protected:
    bool apply() override;
    void after_undo() override;

private:
    int person = 0;
    bool female = true;
};
