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

#include <functional>

class QByteArray;
class QFileDevice;
class QSaveFile;
class QString;

// Why a write to `file` failed, in the system's words ("No space left on device", "File too
// large"), for a file whose write or flush has just failed. A write cut short part way leaves
// the device without a reason; this finds it with one more byte at the file's end, so call it
// only for a file that is being given up.
QString inq_write_failure(QFileDevice& file);

// The name of a file that a write replacing the file named `name` (a bare name, in the file
// system's bytes) writes beside it until it is whole: ".", the name's start (its first 226
// bytes, cut where a character begins), ".", 16 random hex digits and ".tmp". Only this
// program's replacing writes make such names (a QSaveFile's own temporary adds "." and 6
// characters, which still fits in the 255-byte limit of a name), so that what a given-up
// write leaves can be told from the user's own files beside the target.
QByteArray replacing_write_name(const QByteArray& name);

// Whether `candidate` (a bare name, in the file system's bytes) is a name that
// replacing_write_name gives for the file named `name`, compared byte for byte; with
// with_save_file_part also that name with QSaveFile's own "." and 6 letters or digits.
bool is_replacing_write_name(const QByteArray& name, const QByteArray& candidate, bool with_save_file_part);

// The file that a write replacing `target` replaces: the file a symbolic link there names,
// through links to links as QSaveFile follows them (a link that names no file yet: the file
// it names), else the target itself. Looks at the file system.
QString replaced_file(const QString& target);

// Sets the file that a QSaveFile, not yet open, replaces. The QSaveFile writes a file
// named as replacing_write_name says beside the target (and, until that one is whole, a
// file of that name and QSaveFile's own 7 more bytes), which commit_save_file gives the
// target's permissions and renames over the target. A symbolic link is followed to the file
// it names, as QSaveFile does, and stays.
void set_save_file_target(QSaveFile& file, const QString& target);

// What the writer of a file may be asked between the steps of its commit.
struct SaveCommitSteps
{
    // Called at each step, on the writing thread: "flush" before the last buffered bytes
    // are written, "sync" before the file is closed and synced to the disk, "rename" before
    // it is renamed over its target, "renamed" once it has been. May be empty.
    std::function<void(const char* step)> at;
    // Asked once the new file is whole and synced, when only its rename over the target
    // follows: false gives the write up (the new file is removed, the target left as it
    // was). May be empty. For a QSaveFile whose name was set without set_save_file_target
    // (it renames inside its commit) it is asked before the file is closed.
    std::function<bool()> may_replace;
};

// Flushes an open QSaveFile, checks that the file on disk holds every byte written
// (files written front to back: the size must equal the write position) and commits it.
// On any failure the write is cancelled, the target keeps its old content, false is
// returned and `reason` (when given) says what failed, naming the file (the target set with
// set_save_file_target, in the system's words: "File name too long").
bool commit_save_file(QSaveFile& file, QString* reason = nullptr, const SaveCommitSteps* steps = nullptr);

// How long a file left by a given-up write stays unchanged before the next write to the
// same target removes it, in seconds: a write that progresses changes its file.
constexpr int leftover_unchanged_seconds = 60;

// Removes the files that writes replacing `target` left beside it when they were given up
// or their program ended part way (a save or export given up on a share that stopped
// answering, a killed program): this user's regular files named as replacing_write_name
// names them for that target (".<start of name>.<16 hex digits>.tmp", and that with "."
// and 6 letters or digits; is_replacing_write_name, in the file system's bytes, so that a
// name that is not UTF-8 is matched too), unchanged for at least `unchanged_seconds`. No
// other name is ever removed. Call it before writing the target, on the thread that writes: it looks at
// the target's folder. Returns how many were removed.
int remove_leftover_save_files(const QString& target, int unchanged_seconds);

// Writes `bytes` as the whole new content of `path` through a file beside it (named as
// set_save_file_target says) that is renamed over it when whole; false with the reason otherwise, the old file unchanged.
bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
