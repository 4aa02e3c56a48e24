#pragma once

#include <cstdint>

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

// Kind "ZKVFR": a key-value file (text or binary form) that cannot be read. The code says
// what went wrong (the constants below); the exception carries the key being read (empty
// when none), the offending character of UNEXPECTED_CHARACTER and the reader's position.
class ZKVDRException : public ZException
{
public:
    enum Code : int32_t {
        NO_HEADER = 0,                  // "No header."
        MISSING_KEYNAME = 1,            // "Missing keyname."
        ERROR_READING_KEY = 2,          // "Error reading key."
        DUPLICATE_KEYNAME = 3,          // "Duplicate keyname."
        UNEXPECTED_CHARACTER = 4,       // "Unexpected character: '<decimal>'."
        ODD_HEX_DIGITS = 5,             // "Data ends in middle of byte."
        MIXED_TYPES = 6,                // "Mixed types in array."
        BAD_FLOAT = 7,                  // "Error reading floating point number."
        BAD_INTEGER = 8,                // "Error reading integer number."
        BAD_OBJECT_ID = 9,              // "Error reading object reference ID."
        UNEXPECTED_END = 10,            // "Unexpected end of data."
        TOO_DEEP = 11,                  // "Dictionaries nested too deeply."
    };

    ZKVDRException(int32_t code, const ZString& key, int32_t character, const ZUString& where);

    [[noreturn]] void raise() const override;
    // "ZKVDRException: <where>, <message of the code>", then "  Key: '<key>'." when there
    // is a key.
    ZUString message() const override;
    // The message of a code alone; "Unknown error code <code>." for any other code.
    static ZUString code_message(int32_t code, int32_t character);

    ZString key;                        // the key being read; empty when none
    int32_t character = 0;              // the byte of UNEXPECTED_CHARACTER, as a signed char
    ZUString where;                     // the reader's position when the error was raised
};
