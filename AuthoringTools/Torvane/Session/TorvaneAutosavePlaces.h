#pragma once

#include <QString>

// Where autosaved work may lie besides the autosave folder, and the file-system steps the
// autosave needs told in the system's own words.
namespace TorvaneAutosavePlaces {

// The system's reason why no file can be written in the folder: a small file is made,
// written and removed there, and nowhere else. A missing folder is made first (every missing
// level, as the autosave makes it); the reason is then why a level cannot be made. Empty
// when that works.
QString write_failure_in(const QString& folder);

// The second place of work written at a termination signal when the autosave folder cannot
// take it: "<state>/<organisation>/<program>/autosave" in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), which lasts over a restart and which no other
// user can make first. Not made here.
QString fallback_folder_path();

// The folder when it is a folder (not a link) owned by this user, whatever its mode;
// empty otherwise.
QString own_folder(const QString& folder);

// Makes the folder (0700, every missing level above it as well) unless it exists; the folder
// when it is then this user's own, else empty with the reason.
QString make_own_folder(const QString& folder, QString* reason);

// "torvane-autosave-<user id>" in the system's temporary folder: where older versions wrote
// that work, and the last resort when the state folder cannot take it (it may not last over
// a restart). Read and written only when it is this user's own.
QString older_temporary_folder_path();
// That folder when it is this user's own; empty otherwise.
QString older_temporary_folder();

// Moves a file to a free name; between file systems it is copied whole (through a file
// beside the target renamed onto it), given the original's modification time, and the
// original removed. Whatever fails, the original stays as it was and nothing is left
// under the new name.
bool move_whole(const QString& from, const QString& to);

} // namespace TorvaneAutosavePlaces
