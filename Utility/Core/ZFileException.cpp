/*
 * Turns a failure code and a path into a readable message, and throws the exception as its own
 * type.
 */
#include "Utility/Core/ZFileException.h"

ZFileException::ZFileException(const ZFilePath& path, int code) : ZException("FILE", code), path(path) {}

// Throws a copy whose type is fixed here as ZFileException; a derived class without its own
// override would be sliced to it.
void ZFileException::raise() const { throw *this; }

ZUString ZFileException::message() const
{
    ZUString m("ZFileException: ");
    switch (code) {
    case code_missing: m.append("Missing file: "); break;
    case code_open_read: m.append("Failed to open file for reading: "); break;
    case code_open_write: m.append("Failed to open file for writing: "); break;
    case code_corrupt: m.append("Corrupt data in file: "); break;
    case code_rename: m.append("Failed to rename file: "); break;
    case code_temporary: m.append("Failed to generate a temporary file: "); break;
    // Code 9 gives "Unknown error (id=9) with file: " and then the path.
    default:
        m.append("Unknown error (id=");
        m.append_int(code);
        m.append(") with file: ");
        break;
    }
    m.append(path.inq_full_path());
    return m;
}
