/*
 * Turns a failed RAW conversion into a message and a throw: message() joins a fixed prefix, the
 * words from code_text() and, if there is one, the path.
 */
#include "Utility/ImageFiles/ZRawImageException.h"

#include <cstdio>

ZRawImageException::ZRawImageException(int code) : ZException("ZRAW", code) {}

ZRawImageException::ZRawImageException(int code, const ZFilePath& path) : ZException("ZRAW", code), path(path) {}

// `throw *this` copies by static type, so this override keeps the path even when raised through a
// base reference.
void ZRawImageException::raise() const
{
    throw *this;
}

ZUString ZRawImageException::code_text(int code)
{
    switch (code) {
    case NO_ERROR:
        return ZUString("No error");
    case HELPER_NOT_FOUND:
        return ZUString("Rexamo not found");
    case HELPER_FAILED:
        return ZUString("Rexamo failed to load");
    case FILE_NOT_FOUND:
        return ZUString("File not found");
    case READ_FAILED:
        return ZUString("Read RAW image file failed");
    case CANON_READER_FAILED:
        return ZUString("Loading Canon image reader failed");
    default: {
        char text[48];
        // The cast prints a negative code as its two's complement bits: -1 gives 0xFFFFFFFF, which
        // still fits in the buffer.
        std::snprintf(text, sizeof text, "Unknown error (id=0x%X)", static_cast<unsigned>(code));
        return ZUString(text);
    }
    }
}

ZUString ZRawImageException::message() const
{
    ZUString text("ZRawImageException: ");
    text.append(code_text(code));
    if (path.is_empty()) {
        text.append(".");
    } else {
        text.append(" while reading RAW file: ");
        text.append(path.inq_full_path());
    }
    return text;
}
