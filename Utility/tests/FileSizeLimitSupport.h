#pragma once

// A scoped limit on the size of files this process may write (RLIMIT_FSIZE), so that a
// write fails part way on an ordinary file as on a full disk: bytes up to the limit reach
// the file, further writes fail with EFBIG. The signal that would end the process at the
// limit is ignored meanwhile.

#include <csignal>
#include <sys/resource.h>

namespace FileSizeLimitSupport {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test should then stop).
    bool ok = false;

private:
    rlimit previous{};
    void (*previous_handler)(int) = nullptr;
};

} // namespace FileSizeLimitSupport
