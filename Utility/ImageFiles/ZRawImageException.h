#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"

// The failure of a camera RAW conversion through the RAW helper program: kind "ZRAW", a
// code and the RAW file concerned (empty when there is none). Codes 1 and 2 are the
// loader's own; any other code is the helper's exit code.
class ZRawImageException : public ZException
{
public:
    static constexpr int NO_ERROR = 0;
    static constexpr int HELPER_NOT_FOUND = 1;      // "Rexamo not found"
    static constexpr int HELPER_FAILED = 2;         // "Rexamo failed to load": no start, crash, time-out
    static constexpr int FILE_NOT_FOUND = 10;       // "File not found"
    static constexpr int READ_FAILED = 11;          // "Read RAW image file failed"
    static constexpr int CANON_READER_FAILED = 14;  // "Loading Canon image reader failed"

    explicit ZRawImageException(int code);
    ZRawImageException(int code, const ZFilePath& path);

    [[noreturn]] void raise() const override;
    // "ZRawImageException: " + the code's text, then " while reading RAW file: " + the
    // path, or "." without a path.
    ZUString message() const override;

    // The text of a code; "Unknown error (id=0x1F)" for one without a text of its own.
    static ZUString code_text(int code);

    ZFilePath path;
};
