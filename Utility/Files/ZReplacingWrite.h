#pragma once

// Writing a file beside its target and renaming it over the target only once every byte
// is on disk.
//
// A buffered QSaveFile keeps the last bytes written (up to 16 KiB) in memory, and its
// commit() flushes them without reporting a short write: on a full disk or past a
// file-size limit the file that replaces the old one would be cut short while commit()
// returns true. These helpers flush first and compare the size of the file on disk with
// the bytes written before they commit; any shortfall cancels the write and leaves the
// old file exactly as it was.

class QByteArray;
class QFileDevice;
class QSaveFile;
class QString;

// Why a write to `file` failed, in the system's words ("No space left on device", "File too
// large"), for a file whose write or flush has just failed. A write cut short part way leaves
// the device without a reason; this finds it with one more byte at the file's end, so call it
// only for a file that is being given up.
QString inq_write_failure(QFileDevice& file);

// Sets the file that a QSaveFile, not yet open, replaces. QSaveFile's own temporary name
// beside the file is the file's name and 7 more bytes, which passes the 255-byte limit of a
// name from 249 bytes on: such a file is made once (a new file is linked in under its own
// name) and never replaced. For such a name, or a longer one, the QSaveFile writes a file of
// a short fresh name beside the target instead, "." the name's start "." 16 random hex
// digits ".tmp", which commit_save_file gives the target's permissions and renames over the
// target. A symbolic link is followed to the file it names, as QSaveFile does, and stays.
void set_save_file_target(QSaveFile& file, const QString& target);

// Flushes an open QSaveFile, checks that the file on disk holds every byte written
// (files written front to back: the size must equal the write position) and commits it.
// On any failure the write is cancelled, the target keeps its old content, false is
// returned and `reason` (when given) says what failed, naming the file (the target set with
// set_save_file_target, in the system's words: "File name too long").
bool commit_save_file(QSaveFile& file, QString* reason = nullptr);

// Removes the files that writes replacing `target` left beside it when their program ended
// part way (a save given up on a share that stopped answering, a killed program): this
// user's regular files named exactly as set_save_file_target names them for that target
// ("<name>.XXXXXX", or the short hidden name with its 16 hex digits, and that with
// ".XXXXXX"), unchanged for at
// least `unchanged_seconds` (a write that progresses changes its file). Call it before
// writing the target, on the thread that writes: it looks at the target's folder.
// Returns how many were removed.
int remove_leftover_save_files(const QString& target, int unchanged_seconds);

// Writes `bytes` as the whole new content of `path` through a file beside it (named as
// set_save_file_target says) that is renamed over it when whole; false with the reason otherwise, the old file unchanged.
bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
