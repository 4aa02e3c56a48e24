#pragma once

// Helpers shared by the utility library's tests: the visible text of the string types,
// the bytes of a buffer, a sink and a chunked source for the stream base classes, a
// scoped process locale and environment variable, a recorder of program-error reports, and
// a file left long ago.

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace UtilityTestSupport {

// The visible text of a ZString ("" for null).
inline std::string text_of(const ZString& s)
{
    return s.inq_text() != nullptr ? std::string(s.inq_text()) : std::string();
}

// The UTF-8 form of a ZUString ("" for null).
inline std::string text_of(const ZUString& s) { return s.to_qstring().toStdString(); }

// The bytes held by a buffer.
inline std::string bytes_of(const ZByteBuffer& b)
{
    return b.size > 0 ? std::string(reinterpret_cast<const char*>(b.data), size_t(b.size)) : std::string();
}

// A sink that keeps every byte written to it.
class ByteSink : public ZWStream
{
public:
    bool write(const void* data, int n) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        if (n > 0)
            bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    std::vector<uint8_t> bytes;
};

// A source that hands out its bytes in chunks of a fixed size, so values cross chunk ends.
class ChunkSource : public ZRStream
{
public:
    ChunkSource(std::vector<uint8_t> bytes, int chunk) : bytes(std::move(bytes)), chunk(chunk) {}
    ZUString describe(bool) const override { return ZUString("chunks"); }

protected:
    bool refill(const uint8_t** out, int* size) override
    {
        if (next >= bytes.size())
            return false;
        *out = bytes.data() + next;
        *size = int(std::min<size_t>(size_t(chunk), bytes.size() - next));
        next += size_t(*size);
        return true;
    }

private:
    std::vector<uint8_t> bytes;
    int chunk;
    size_t next = 0;
};

// Sets a process locale for the life of the object and puts back the one before;
// `ok` tells whether the locale exists on this machine.
class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name)
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved = current ? current : "C";
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok = false;

private:
    std::string saved;
};

// Sets an environment variable (std::nullopt: removes it) for the life of the object and
// then restores it as it was.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

// A program-error output that installs itself for its lifetime and then puts back the
// default output. (The installer answers the output just installed, not the one it
// replaced, so there is nothing else to put back.) Test outputs derive from it.
class InstalledErrorOutput : public ZProgramErrorOutput
{
public:
    InstalledErrorOutput() { install_program_error_output(this); }
    ~InstalledErrorOutput() override { install_program_error_output(nullptr); }
    InstalledErrorOutput(const InstalledErrorOutput&) = delete;
    InstalledErrorOutput& operator=(const InstalledErrorOutput&) = delete;
};

// Records program-error reports instead of showing them while it lives, then puts back
// the default output.
class ReportRecorder : public InstalledErrorOutput
{
public:
    struct Report
    {
        std::string message;
        std::string file;
        int line;
    };

    bool report(const ZUString& message, const char* file, int line) override
    {
        reports.push_back({text_of(message), file ? file : "", line});
        return false;
    }
    std::vector<Report> reports;
};

// A small file at `path` last changed an hour ago, as one a program left long before;
// false when it cannot be made so.
inline bool write_file_left_long_ago(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("left") == 4 && file.flush() &&
           file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

} // namespace UtilityTestSupport

// Skips the test for want of something this machine lacks (a locale, say), or fails it
// when the environment variable CI is set: a CI machine is set up with all the tests need.
#define SKIP_OR_FAIL_ON_CI(why)                                            \
    do {                                                                   \
        if (std::getenv("CI") != nullptr)                                  \
            FAIL() << why << " (needed when CI is set)";                   \
        GTEST_SKIP() << why;                                               \
    } while (false)
