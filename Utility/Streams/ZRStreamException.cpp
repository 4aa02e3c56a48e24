/*
 * Gives a failed read a type that can be thrown and shown: the constructor passes the code on
 * under a fixed kind, and message() maps it to an English sentence.
 */
#include "Utility/Streams/ZRStreamException.h"

ZRStreamException::ZRStreamException(int code) : ZException("ZRSTREAM", code)
{
}

void ZRStreamException::raise() const
{
    // Throwing `*this` keeps this class as the exception's type, even when raise() is called
    // through a ZException reference.
    throw *this;
}

ZUString ZRStreamException::message() const
{
    const char* text;
    switch (code) {
    case UNEXPECTED_END:
        text = "Unexpected EOS.";
        break;
    case NEGATIVE_UNSIGNED:
        text = "Negative value found when reading unsigned.";
        break;
    case BAD_INTEGER:
        text = "Failed to read integer value.";
        break;
    case BAD_FLOAT:
        text = "Failed to read floating point value.";
        break;
    case INTEGER_TOO_LARGE:
        text = "Integer value too large.";
        break;
    case NO_MEMORY:
        text = "Memory allocation error";
        break;
    case SIZE_TOO_LARGE:
        text = "Data size too large - probably corrupt/invalid stream.";
        break;
    default:
        text = "Unknown error reading stream!";
        break;
    }
    ZUString result("ZRStreamException: ");
    result.append(text);
    return result;
}
