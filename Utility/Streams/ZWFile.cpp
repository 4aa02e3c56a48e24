#include "Utility/Streams/ZWFile.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZReplacingWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file

int open_retrying(const char* path, int flags)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all `n` bytes, going on after short counts and interruptions.
// Returns 0, or the error number of the failure.
int write_all(int fd, const void* p, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    while (n > 0) {
        const ssize_t r = ::write(fd, bytes, n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (r == 0)
            return EIO;  // no progress: the device takes nothing more
        bytes += r;
        n -= size_t(r);
    }
    return 0;
}

// The file to write in place of `target` while replacing it: the target
// itself for a missing or regular file, the file a symbolic link leads to
// (so the link stays), or empty when the target is something else (a device,
// a pipe), which is written directly.
bool replacement_target(const std::string& native, std::string& target, int& error)
{
    struct stat info;
    if (::lstat(native.c_str(), &info) != 0) {
        target = native;  // a new file
        return true;
    }
    if (S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(native.c_str(), nullptr);
        if (resolved == nullptr) {
            target = native;  // a dangling link is replaced by the file
            return true;
        }
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &info) != 0)
            return true;
    } else {
        target = native;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (!S_ISREG(info.st_mode))
        target.clear();
    return true;
}

}  // namespace

ZWFile::ZWFile() = default;

ZWFile::~ZWFile()
{
    // An exception thrown since the open is unwinding the stack: the content
    // is incomplete, so a replacement must not take the place of the old file.
    finish(false, std::uncaught_exceptions() > uncaught_at_open);
}

bool ZWFile::open(const ZFilePath& p)
{
    open_file(p, O_WRONLY | O_CREAT | O_TRUNC, true);
    return true;
}

bool ZWFile::open_mode(const ZFilePath& p, int mode, bool replace)
{
    switch (mode) {
    case 0:
        if (replace)
            open_file(p, O_WRONLY | O_CREAT | O_TRUNC, true);
        else
            open_file(p, O_WRONLY | O_CREAT | O_EXCL, false);
        return true;
    case 1:
        open_file(p, O_WRONLY | O_CREAT, false);
        return true;
    case 2:
        open_file(p, O_WRONLY, false);
        return true;
    default:
        throw ZWin32ErrorException(p, EINVAL);
    }
}

bool ZWFile::open_append(const ZFilePath& p)
{
    open_file(p, O_WRONLY | O_CREAT, false);
    if (::lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        throw ZWin32ErrorException(path, error);
    }
    return true;
}

bool ZWFile::open_existing(const ZFilePath& p)
{
    open_file(p, O_WRONLY, false);
    return true;
}

bool ZWFile::create_new(const ZFilePath& p)
{
    try {
        open_file(p, O_WRONLY | O_CREAT | O_EXCL, false);
    } catch (const ZException&) {
        return false;
    }
    return true;
}

void ZWFile::open_file(const ZFilePath& p, int flags, bool via_replacement)
{
    if (fd >= 0)
        finish(false, false);
    path = p;
    pending = 0;
    failed = false;
    first_error = 0;
    replacement.clear();
    final_target.clear();
    if (!buffer)
        buffer = std::make_unique<uint8_t[]>(BUFFER_SIZE);

    const QByteArray native_bytes = path.inq_native_path();
    if (native_bytes.isEmpty())
        throw ZWin32ErrorException(path, ENOENT);
    const std::string native(native_bytes.constData(), size_t(native_bytes.size()));

    std::string target;
    if (via_replacement) {
        int error = 0;
        if (!replacement_target(native, target, error))
            throw ZWin32ErrorException(path, error);
    }

    if (!via_replacement || target.empty()) {
        const int handle = open_retrying(native.c_str(), flags);
        if (handle < 0)
            throw ZWin32ErrorException(path, errno);
        fd = handle;
    } else {
        // A fresh file beside the target, under a name nobody can predict, of the form
        // only this program's replacing writes make (what a given-up write leaves is
        // removed by the next write to the target that sweeps for it), created
        // exclusively so that nothing already there is reused.
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const QByteArray name = QByteArray::fromStdString(slash == std::string::npos ? target : target.substr(slash + 1));
        int handle = -1;
        std::string candidate;
        for (int attempt = 0; attempt < 32 && handle < 0; ++attempt) {
            candidate = folder + replacing_write_name(name).toStdString();
            handle = open_retrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL);
            if (handle < 0 && errno != EEXIST)
                break;
        }
        if (handle < 0)
            throw ZWin32ErrorException(path, errno);
        // The replacement keeps the permissions of the file it replaces, so a
        // private file stays private after it is saved again.
        struct stat existing {};
        if (::stat(target.c_str(), &existing) == 0)
            ::fchmod(handle, existing.st_mode & 07777);
        fd = handle;
        replacement = candidate;
        final_target = target;
    }
    uncaught_at_open = std::uncaught_exceptions();
}

void ZWFile::record_failure(int error)
{
    if (!failed)
        first_error = error;
    failed = true;
    set_error_state(ERROR_WRITE_REFUSED);
}

bool ZWFile::write_through(const void* p, int n, bool throw_on_error)
{
    if (n <= 0)
        return true;
    const int error = fd >= 0 ? write_all(fd, p, size_t(n)) : EBADF;
    if (error == 0)
        return true;
    record_failure(error);
    if (throw_on_error)
        throw ZWin32ErrorException(path, error);
    return false;
}

bool ZWFile::write(const void* p, int n)
{
    if (!buffer)
        return false;  // never opened
    if (fd < 0) {
        set_error_state(ERROR_WRITE_REFUSED);
        return false;  // already closed
    }
    if (n <= 0)
        return true;
    const auto* in = static_cast<const uint8_t*>(p);
    if (pending > 0 || n < BUFFER_SIZE) {
        const int take = std::min(BUFFER_SIZE - pending, n);
        std::memcpy(buffer.get() + pending, in, size_t(take));
        pending += take;
        in += take;
        n -= take;
        if (pending == BUFFER_SIZE) {
            pending = 0;
            write_through(buffer.get(), BUFFER_SIZE, true);
        }
    }
    // Whole blocks go straight from the caller's memory.
    while (n >= BUFFER_SIZE) {
        write_through(in, BUFFER_SIZE, true);
        in += BUFFER_SIZE;
        n -= BUFFER_SIZE;
    }
    if (n > 0) {
        std::memcpy(buffer.get(), in, size_t(n));
        pending = n;
    }
    return true;
}

void ZWFile::close(bool throw_on_error)
{
    finish(throw_on_error, false);
}

bool ZWFile::close_replacing_if(const std::function<bool()>& may_replace)
{
    return finish(true, false, &may_replace);
}

bool ZWFile::finish(bool throw_on_error, bool abandon, const std::function<bool()>* may_replace)
{
    if (fd < 0)
        return true;
    if (pending > 0) {
        const int n = pending;
        pending = 0;
        if (!failed && !abandon)
            write_through(buffer.get(), n, false);
    }
    const bool replacing = !replacement.empty();
    // A replacement reaches the disk before it takes the old file's place, so
    // a crash leaves either the old file or the complete new one.
    if (replacing && !failed && !abandon && ::fsync(fd) != 0)
        record_failure(errno);
    const int handle = fd;
    fd = -1;
    if (::close(handle) != 0 && errno != EINTR)
        record_failure(errno);
    bool refused = false;
    if (replacing && !failed && !abandon && may_replace != nullptr && *may_replace) {
        try {
            refused = !(*may_replace)();
        } catch (...) {
            ::unlink(replacement.c_str());
            replacement.clear();
            final_target.clear();
            throw;
        }
    }
    if (replacing) {
        if (failed || abandon || refused) {
            ::unlink(replacement.c_str());
        } else if (::rename(replacement.c_str(), final_target.c_str()) != 0) {
            record_failure(errno);
            ::unlink(replacement.c_str());
        }
        replacement.clear();
        final_target.clear();
    }
    if (failed && throw_on_error)
        throw ZWin32ErrorException(path, first_error != 0 ? first_error : EIO);
    return !refused;
}

void ZWFile::flush_to_disk()
{
    if (fd < 0)
        return;
    if (::fsync(fd) != 0) {
        const int error = errno;
        record_failure(error);
        throw ZWin32ErrorException(path, error);
    }
}

int64_t ZWFile::seek(int64_t offset, bool relative)
{
    if (fd < 0)
        return 0;
    if (pending > 0) {
        const int n = pending;
        pending = 0;
        write_through(buffer.get(), n, false);  // a failure stays recorded for close
    }
    const off_t reached = ::lseek(fd, off_t(offset), relative ? SEEK_CUR : SEEK_SET);
    if (reached < 0 || (!relative && int64_t(reached) != offset))
        return 0;
    return int64_t(reached);
}

void save_buffer(const ZFilePath& p, const ZByteBuffer& b)
{
    ZWFile file;
    file.open(p);
    file.write_buffer(b);
    file.close(true);
}
