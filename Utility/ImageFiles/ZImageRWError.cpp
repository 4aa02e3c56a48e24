/*
 * Carries a failed image operation's path, code and optional codec text, and joins them into one
 * readable message.
 */
#include "Utility/ImageFiles/ZImageRWError.h"

ZImageRWError::ZImageRWError(const ZFilePath& path, int code) : ZException("IMAGERW", code), path(path)
{
}

ZImageRWError::ZImageRWError(const ZFilePath& path, int code, const ZString& text)
    : ZException("IMAGERW", code), path(path), text(text)
{
}

// Throwing from the override keeps the full type, path and text, even when called through a
// ZException reference.
void ZImageRWError::raise() const
{
    throw *this;
}

ZUString ZImageRWError::message() const
{
    ZUString result("ZImageRWError: ");
    result.append(path.inq_full_path());
    result.append(", error: ");
    result.append_int(code);
    if (text.inq_length() > 0) {
        result.append(", ");
        // Codec messages may quote file names, which are UTF-8.
        result.append(ZUString::from_utf8(text.inq_text()));
    }
    return result;
}
