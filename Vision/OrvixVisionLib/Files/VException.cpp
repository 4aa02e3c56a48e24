/*
 * Stores an error text in the exception's own fixed buffer, so copying it and calling what()
 * allocate nothing and cannot throw.
 */
#include "Vision/OrvixVisionLib/Files/VException.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstring>
#include <string>

namespace OrvixVisionLib {

VException::VException(const VString& text)
{
    const std::string utf8 = text.to_std_string();
    std::size_t n = std::min<std::size_t>(std::strlen(utf8.c_str()), message_size - 1);
    // Do not cut a multi-byte character in two: step back over continuation bytes.
    if (n < utf8.size()) {
        // A three-byte character starting at byte 4,094 has a continuation byte at 4,095, so n
        // falls from 4,095 to 4,094 and the character is left out whole.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(message, utf8.data(), n);
    message[n] = '\0';
}

VException::VException(const VException& other) noexcept : std::exception(other)
{
    std::memcpy(message, other.message, sizeof message);
}

VException& VException::operator=(const VException& other) noexcept
{
    std::memcpy(message, other.message, sizeof message);
    return *this;
}

VException::~VException() = default;

const char* VException::what() const noexcept
{
    return message;
}

} // namespace OrvixVisionLib
