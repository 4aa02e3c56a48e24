/*
 * Computes MD5 incrementally: input is gathered into 64-byte blocks, and each full block is folded
 * into four running state words. Finishing feeds the padding and length through the same update
 * path, so it changes the state and the byte count, and the object needs init before another
 * message. The free functions run this sequence over a string or over a file read piece by piece.
 */
#include "Utility/Encoding/ZMD5.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// floor(abs(sin(i + 1)) * 2^32), the table T of RFC 1321.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr size_t kFileBlock = 65536;

// n must be 1 to 31, since a count of 0 would shift right by the full 32 bits, which is undefined;
// kShift holds only 4 to 23.
inline uint32_t rotate_left(uint32_t x, uint32_t n)
{
    return (x << n) | (x >> (32 - n));
}

void write_le32(uint32_t v, uint8_t* out)
{
    // Shifting keeps the byte order independent of the host: 0x67452301 is written as 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

void ZMD5::init()
{
    a = 0x67452301;
    b = 0xefcdab89;
    c = 0x98badcfe;
    d = 0x10325476;
    byte_count = 0;
}

void ZMD5::transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
               (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);

    // The rounds work on copies because the state from before the block is still needed for the
    // additions at the end.
    uint32_t aa = a, bb = b, cc = c, dd = d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
        case 0:
            // A bitwise choice: where a bit of bb is set the result takes cc's bit, elsewhere
            // dd's.
            f = (bb & cc) | (~bb & dd);
            g = i;
            break;
        case 1:
            f = (dd & bb) | (~dd & cc);
            // Each round visits all 16 words in its own order; here i = 16, 17, 18 gives words 1,
            // 6, 11.
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = bb ^ cc ^ dd;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = cc ^ (bb | ~dd);
            g = (7 * i) % 16;
            break;
        }
        // Computed before the registers move along, as it needs the old value of all four; the
        // sums wrap modulo 2^32.
        const uint32_t next = bb + rotate_left(aa + f + kSine[i] + x[g], kShift[i]);
        aa = dd;
        dd = cc;
        cc = bb;
        bb = next;
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
}

void ZMD5::update(const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The fill level of buffer is not stored but derived from byte_count, so it must be read
    // before count is added.
    size_t used = static_cast<size_t>(byte_count % 64);
    byte_count += count;

    // Tops up a partial block first: with 60 bytes held and 10 arriving, 4 complete the block and
    // the other 6 start the next.
    if (used > 0) {
        const size_t take = std::min(count, 64 - used);
        std::memcpy(buffer + used, p, take);
        used += take;
        p += take;
        count -= take;
        if (used < 64)
            return;
        transform(buffer);
    }
    for (; count >= 64; count -= 64, p += 64)
        transform(p);
    if (count > 0)
        std::memcpy(buffer, p, count);
}

void ZMD5::length_block(uint64_t byte_count, uint8_t out[8])
{
    const uint64_t bits = byte_count * 8;
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void ZMD5::final(uint8_t digest[16])
{
    uint8_t length[8];
    // Taken before padding, because update also counts the padding bytes.
    length_block(byte_count, length);

    static const uint8_t padding[64] = {0x80};
    const size_t used = static_cast<size_t>(byte_count % 64);
    // Pads to 56 modulo 64, always adding at least the 0x80 byte: 3 bytes held take 53 more, 60
    // held take 60 and spill into another block. The most is 64, for 56 held, which is the size of
    // padding.
    update(padding, used < 56 ? 56 - used : 120 - used);
    // These 8 bytes fill the block exactly, so update transforms it and the state words are
    // complete.
    update(length, 8);

    write_le32(a, digest);
    write_le32(b, digest + 4);
    write_le32(c, digest + 8);
    write_le32(d, digest + 12);
}

void ZMD5::hex(char out[33], bool lower_case)
{
    const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
    uint8_t digest[16];
    final(digest);
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[32] = 0;
}

std::string ZMD5::hex_string()
{
    char text[33];
    hex(text, true);
    return std::string(text, 32);
}

std::string md5_hex(const std::string& bytes)
{
    ZMD5 md5;
    md5.update(bytes.data(), bytes.size());
    return md5.hex_string();
}

std::string md5_of_file(const std::string& path)
{
    ZRFile file;
    file.open(ZFilePath(path.c_str()));
    ZMD5 md5;
    std::vector<uint8_t> block(kFileBlock);
    for (;;) {
        int got = 0;
        file.read(block.data(), static_cast<int>(kFileBlock), false, &got);
        if (got > 0)
            md5.update(block.data(), static_cast<size_t>(got));
        // A short read ends the loop; a file of exactly 65536 bytes takes a second read that
        // yields 0.
        if (got < static_cast<int>(kFileBlock))
            break;
    }
    file.close();
    return md5.hex_string();
}
