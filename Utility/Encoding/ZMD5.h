#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The MD5 digest (RFC 1321) with its hexadecimal text forms. The byte count is
// kept in 64 bits, so inputs of any length get the standard digest.
//
// Use: init (done by the constructor), update any number of times, then one of
// final, hex or hex_string, each of which finishes the digest; init starts over.
class ZMD5
{
public:
    ZMD5() { init(); }

    void init();
    void update(const void* bytes, size_t count);
    // Pads the message, appends its length in bits and writes the 16 digest bytes.
    void final(uint8_t digest[16]);
    // Finishes as final and writes the 32 hexadecimal digits and a zero:
    // a to f when lower_case, A to F otherwise.
    void hex(char out[33], bool lower_case);
    // Finishes as final and returns the 32 lower-case digits.
    std::string hex_string();

    // Bytes fed so far.
    uint64_t inq_byte_count() const { return byte_count; }
    // The last 8 bytes of the padded message for a message of byte_count
    // bytes: its length in bits modulo 2^64, least significant byte first.
    static void length_block(uint64_t byte_count, uint8_t out[8]);

private:
    // The compression function over one 64-byte block.
    void transform(const uint8_t block[64]);

    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint64_t byte_count = 0;
    uint8_t buffer[64] = {};
};

// The lower-case hexadecimal MD5 of the string's bytes.
std::string md5_hex(const std::string& bytes);
// The lower-case hexadecimal MD5 of a file's bytes, read in 64 KiB blocks. The
// path is UTF-8. A file that cannot be opened or read throws
// ZWin32ErrorException from the file reader.
std::string md5_of_file(const std::string& path);
