#pragma once

#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZWStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZByteBuffer;

// Writes a file through a 64 KiB buffer; every file the program saves goes
// through it. Bytes reach the file in 64 KiB units, writes of 64 KiB or more go
// straight from the caller's memory, and the final partial buffer is written by
// close().
//
// Replacing a file (open, and open_mode with mode 0 and replace) never loses
// the file that was there: the new content goes to a fresh file beside it
// (unpredictable name, created exclusively in the same folder), which is
// flushed to disk and renamed onto the path only when everything was written.
// Until then, and for good when anything fails, the earlier file stays as it
// was. The other open operations write the named file in place.
//
// Every failure of the file system (create, write, flush, close) throws
// ZWin32ErrorException carrying the path and the system error; a short write
// counts as a failure. The destructor never throws: it finishes the file as
// close() would, but discards a replacement when anything failed or when it
// runs while an exception thrown after the open unwinds the stack.
class ZWFile : public ZWStream
{
public:
    static constexpr int BUFFER_SIZE = 65536;

    ZWFile();
    ~ZWFile() override;
    ZWFile(const ZWFile&) = delete;
    ZWFile& operator=(const ZWFile&) = delete;

    // Buffered write; false (and nothing written) before the first open.
    bool write(const void* data, int n) override;

    // Creates the file, replacing any file at `p` (see above). Returns true;
    // throws when the file cannot be created.
    bool open(const ZFilePath& p);
    // As open, with the way of opening chosen by `mode`:
    //   0: create; with `replace` an existing file is replaced as by open,
    //      without it an existing file makes the open fail;
    //   1: open the file, creating it when missing; writing starts at its
    //      beginning, over the old bytes;
    //   2: open an existing file; writing starts at its beginning.
    // Any other mode fails. Failures throw.
    bool open_mode(const ZFilePath& p, int mode, bool replace);
    // Opens or creates the file and writes at its end.
    bool open_append(const ZFilePath& p);
    // Opens an existing file; writing starts at its beginning.
    bool open_existing(const ZFilePath& p);
    // Creates the file only when nothing exists at `p` (exclusively, so two
    // callers never both get the same name); false instead of an exception.
    bool create_new(const ZFilePath& p);

    // Writes the pending bytes and closes the file; a replacement is flushed
    // to disk and renamed onto the path. With `throw_on_error` a failure, or a
    // write that failed earlier, throws; without it failures are ignored (a
    // replacement is then discarded). Nothing happens when no file is open.
    void close(bool throw_on_error = true);
    // As close(true), asking `may_replace` (when set) just before a replacement, whole on
    // the disk, is renamed onto the path: false removes it, leaves the path as it was and
    // returns false. A file written in place is not asked about. True otherwise.
    bool close_replacing_if(const std::function<bool()>& may_replace);
    // Flushes the file's written bytes to the disk (the pending bytes of the
    // buffer are not written first). Throws on failure.
    void flush_to_disk();
    // Writes the pending bytes, then moves the file position to `offset` from
    // the start, or from the current position with `relative`. Returns the
    // new position, or 0 when the move failed or, from the start, did not
    // land on `offset`.
    int64_t seek(int64_t offset, bool relative);
    // Writes `n` bytes straight to the file. A failed or short write throws
    // with `throw_on_error`; otherwise it makes the result false.
    bool write_through(const void* p, int n, bool throw_on_error);

    bool is_open() const { return fd >= 0; }
    const ZFilePath& inq_path() const { return path; }

private:
    void open_file(const ZFilePath& p, int flags, bool via_replacement);
    // Closes the file; a replacement is renamed onto its target unless
    // anything failed, `abandon` is set or `may_replace` (when set) refuses,
    // in which case it is removed. False when `may_replace` refused.
    bool finish(bool throw_on_error, bool abandon, const std::function<bool()>* may_replace = nullptr);
    void record_failure(int error);

    ZFilePath path;
    std::unique_ptr<uint8_t[]> buffer;
    int32_t pending = 0;
    int fd = -1;
    // While replacing: the fresh file being written, and the file it replaces
    // (the path itself, or the file a symbolic link at the path leads to).
    std::string replacement;
    std::string final_target;
    // A write, flush or close failed since the open, and the first error.
    bool failed = false;
    int first_error = 0;
    // std::uncaught_exceptions() at the open, to tell an abandoned file.
    int uncaught_at_open = 0;
};

// Writes the bytes of `b` to a new file at `p` (replacing any file there) and
// closes it; every failure throws.
void save_buffer(const ZFilePath& p, const ZByteBuffer& b);
