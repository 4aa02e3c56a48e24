#pragma once

#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRStream.h"

#include <cstdint>
#include <memory>

class ZByteBuffer;

// Reads a file in chunks of 64 KiB. Failures of the file system (open, read,
// close) throw ZWin32ErrorException carrying the path and the system error;
// the end of the data is the sticky state 1 of ZRStream.
class ZRFile : public ZRStream
{
public:
    static constexpr int BUFFER_SIZE = 65536;

    ZRFile();
    ~ZRFile() override;

    // Opens the file for reading; used once, on a fresh stream. Returns true;
    // throws when the file cannot be opened.
    bool open(const ZFilePath& path);
    // Closes the file when one is open; a failure throws, and the stream is
    // closed either way.
    void close();

    // Moves to `offset` from the start and returns it; 0 when the move failed.
    // A stream whose state is already set keeps it.
    int64_t seek(int64_t offset) override;
    // The full path, then "[Error: file not open]" or the position text.
    ZUString describe(bool byte_offset) const override;

    bool is_open() const { return fd >= 0; }
    const ZFilePath& inq_path() const { return path; }

protected:
    bool refill(const uint8_t** chunk, int* size) override;

private:
    ZFilePath path;
    std::unique_ptr<uint8_t[]> buffer;
    int fd = -1;
};

// Reads the whole file at `path` into `out`; every failure throws.
void read_file(const ZFilePath& path, ZByteBuffer& out);
