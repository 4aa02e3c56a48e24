/*
 * Splits the bytes written to the debug stream into lines and logs each through Qt. ZOut::write
 * holds one mutex while write_raw fills the shared line buffer and calls emit_line at every line
 * feed, so an unfinished line carries over from one call to the next, whichever thread makes it.
 */
#include "Utility/Streams/ZOut.h"

#include <QtGlobal>
#include <QMessageLogger>

#include <cstring>
#include <mutex>

namespace {

std::mutex& debug_output_mutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ZOutOutputBase::ZOutOutputBase() = default;

ZOutOutputBase::~ZOutOutputBase() = default;

void ZOutOutputBase::write_raw(const char* data, int n)
{
    if (data == nullptr || n <= 0)
        return;
    const char* start = data;
    const char* end = data + n;
    while (start < end) {
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        if (feed == nullptr) {
            line.append(start, int(end - start));
            return;
        }
        line.append(start, int(feed - start));
        emit_line(line);
        line.clear();
        // For "ab\ncd" the text "ab" has been emitted here, and "cd" then waits in line.
        start = feed + 1;
    }
}

void ZOutQDebugOutput::emit_line(const ZString& text)
{
    const char* chars = text.inq_text();
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    QMessageLogger(nullptr, 0, nullptr).debug("%s", chars != nullptr ? chars : "");
}

ZOutQDebugOutput& ZOutQDebugOutput::instance()
{
    static ZOutQDebugOutput output;
    return output;
}

bool ZOut::write(const void* data, int n)
{
    std::lock_guard<std::mutex> lock(debug_output_mutex());
    ZOutQDebugOutput::instance().write_raw(static_cast<const char*>(data), n);
    return true;
}

ZOut& zout()
{
    static ZOut stream;
    return stream;
}
