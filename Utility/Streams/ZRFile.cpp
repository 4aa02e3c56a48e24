/*
 * Feeds a file to the ZRStream readers through a POSIX descriptor. open sets up the descriptor and
 * the buffer, and each refill overwrites that same buffer, so a chunk is valid until the next
 * refill. read_file shows the usual order: open, read, close.
 */
#include "Utility/Streams/ZRFile.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Core/ZWin32ErrorException.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

ZRFile::ZRFile() = default;

ZRFile::~ZRFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool ZRFile::open(const ZFilePath& p)
{
    if (fd >= 0) {
        ::close(fd);
        // Cleared before anything below can throw; otherwise the destructor would close the old
        // number a second time.
        fd = -1;
    }
    path = p;
    if (!buffer)
        buffer = std::make_unique<uint8_t[]>(BUFFER_SIZE);
    const QByteArray native = path.inq_native_path();
    if (native.isEmpty())
        throw ZWin32ErrorException(path, ENOENT);
    int handle;
    do {
        handle = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        throw ZWin32ErrorException(path, errno);
    // A folder opens on Linux but cannot be read as a file: refuse it here.
    struct stat info;
    if (::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle);
        throw ZWin32ErrorException(path, EISDIR);
    }
    // Stored once the checks have passed, so is_open stays false after a failed open. Until here
    // the destructor does not know the handle, which is why the folder branch closes it by hand.
    fd = handle;
    return true;
}

void ZRFile::close()
{
    if (fd < 0)
        return;
    const int handle = fd;
    fd = -1;
    // The descriptor is released even when close reports an error (also on
    // EINTR), so it is never closed twice.
    if (::close(handle) != 0 && errno != EINTR)
        throw ZWin32ErrorException(path, errno);
}

bool ZRFile::refill(const uint8_t** chunk, int* chunk_size)
{
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        n = ::read(fd, buffer.get(), BUFFER_SIZE);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw ZWin32ErrorException(path, errno);
    // A read of 0 bytes is the end of the file; the caller turns this false into its end state.
    if (n == 0)
        return false;
    *chunk = buffer.get();
    *chunk_size = int(n);
    return true;
}

int64_t ZRFile::seek(int64_t offset)
{
    const off_t reached = fd >= 0 ? ::lseek(fd, off_t(offset), SEEK_SET) : off_t(-1);
    if (reached < 0 || int64_t(reached) != offset)
        return 0;  // the stream stays where it was
    // restart_at drops the buffered chunk, which still holds bytes from the old place.
    if (inq_state() == STATE_OK)
        restart_at(offset);
    return offset;
}

ZUString ZRFile::describe(bool byte_offset) const
{
    ZUString text = path.inq_full_path();
    if (fd < 0)
        text.append("[Error: file not open]");
    else
        text.append(position_text(byte_offset));
    return text;
}

void read_file(const ZFilePath& path, ZByteBuffer& out)
{
    ZRFile file;
    file.open(path);
    // Read errors leave refill as exceptions and pass through read_all, which catches bad_alloc
    // alone and reports it as false; here it becomes an exception again.
    if (!file.read_all(out))
        throw std::bad_alloc();
    file.close();
}
