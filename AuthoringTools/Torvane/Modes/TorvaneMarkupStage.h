#pragma once

#include <QString>

class TorvaneMain;
class TorvaneSession;
namespace BodySculpting {
class BodyModelProject;
}

// The markup stage work was left at when some person's markup has not reached the body's
// outline (2: the gender, after a face alone; 3: the joints, which are placed once the
// gender is chosen), else 0. The stage's mode the work was left in tells which; failing
// that (another mode, or none), whether joints beyond the face's own are placed.
int unfinished_markup_stage(const BodySculpting::BodyModelProject* project, const QString& mode);

// Whether the project holds people and the markup of each has reached the body's outline:
// only then is there a body to edit, and editing to count the markup's stages visited by.
bool is_markup_finished(const BodySculpting::BodyModelProject* project);

// The markup goes on at that stage (unfinished_markup_stage's) for the first person left
// unfinished, with the stage's own mode, banner, help and panel, as when it was reached.
void go_on_with_markup(TorvaneMain& main, TorvaneSession& session, int stage);
