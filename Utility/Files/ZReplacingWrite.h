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

// Flushes an open QSaveFile, checks that the file on disk holds every byte written
// (files written front to back: the size must equal the write position) and commits it.
// On any failure the write is cancelled, the target keeps its old content, false is
// returned and `reason` (when given) says what failed, naming the file.
bool commit_save_file(QSaveFile& file, QString* reason = nullptr);

// Writes `bytes` as the whole new content of `path` through a file beside it that is
// renamed over it when whole; false with the reason otherwise, the old file unchanged.
bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
