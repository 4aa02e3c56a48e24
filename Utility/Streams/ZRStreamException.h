#pragma once

#include "Utility/Core/ZException.h"

// The exception of the input streams' readers: kind "ZRSTREAM" and a code saying what went
// wrong while data was read (the model-container reader raises code 9 for a container that
// does not begin with its magic).
class ZRStreamException : public ZException
{
public:
    enum Code : int32_t {
        UNEXPECTED_END = 1,
        NEGATIVE_UNSIGNED = 2,
        BAD_INTEGER = 3,
        BAD_FLOAT = 4,
        INTEGER_TOO_LARGE = 5,
        NO_MEMORY = 6,
        SIZE_TOO_LARGE = 7,
    };

    explicit ZRStreamException(int code);

    [[noreturn]] void raise() const override;
    // "ZRStreamException: " and the code's text; "Unknown error reading stream!" for codes
    // outside 1 ... 7.
    ZUString message() const override;
};
