#pragma once

#include <exception>

namespace OrvixVisionLib {

class VString;

// The one exception of the vision library: a file that cannot be opened.
// The message is kept as UTF-8 in a fixed buffer, cut at a character
// boundary to at most 4,095 bytes.
class VException : public std::exception
{
public:
    explicit VException(const VString& message);
    VException(const VException& other) noexcept;
    VException& operator=(const VException& other) noexcept;
    ~VException() override;

    const char* what() const noexcept override;

private:
    static constexpr int message_size = 4096;
    char message[message_size];
};

} // namespace OrvixVisionLib
