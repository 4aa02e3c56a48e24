#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"

// Kind "FILE": a file that is missing, cannot be opened, holds corrupt data, cannot be
// renamed or cannot be created as a temporary file. The path is copied in, so the
// message can be rendered after the object that threw is gone.
class ZFileException : public ZException
{
public:
    enum Code
    {
        code_missing = 0,
        code_open_read = 1,
        code_open_write = 2,
        code_corrupt = 3,
        code_rename = 4,
        code_temporary = 5,
    };

    ZFileException(const ZFilePath& path, int code);

    [[noreturn]] void raise() const override;
    // "ZFileException: " + the text of the code + the full path.
    ZUString message() const override;

    ZFilePath path;
};
