#pragma once

#include "Utility/Core/ZString.h"
#include "Utility/Streams/ZWStream.h"

// Receives the bytes written to the debug stream and hands out complete lines.
class ZOutOutputBase
{
public:
    ZOutOutputBase();
    virtual ~ZOutOutputBase();
    ZOutOutputBase(const ZOutOutputBase&) = delete;
    ZOutOutputBase& operator=(const ZOutOutputBase&) = delete;

    // Receives one complete line, without its line feed.
    virtual void emit_line(const ZString& text) = 0;
    // Collects bytes; every line feed completes a line, which goes to
    // emit_line. Bytes after the last line feed wait for a later call.
    virtual void write_raw(const char* data, int n);

    // The unfinished line collected so far.
    const ZString& inq_line() const { return line; }

protected:
    ZString line;
};

// Logs each line as a debug message through Qt's message logger.
class ZOutQDebugOutput : public ZOutOutputBase
{
public:
    void emit_line(const ZString& text) override;

    // The one instance that the debug stream writes to.
    static ZOutQDebugOutput& instance();
};

// The library's debug stream: text written to it reaches the Qt debug log line
// by line. Text without a final line feed stays unfinished and is not logged.
// Any thread may write to it; lines written at the same time by different
// threads may interleave, but the collected line itself is guarded.
class ZOut : public ZWStream
{
public:
    ZOut() = default;
    ZOut(const ZOut&) = delete;
    ZOut& operator=(const ZOut&) = delete;

    // Passes the bytes to the debug output; always true.
    bool write(const void* data, int n) override;
};

// The program's one debug stream.
ZOut& zout();
