/*
 * Decodes binary values and text from chunks that a derived class supplies through refill.
 * ensure_byte makes data[pos] valid, and the readers then move pos and consumed together, adding
 * to line where line feeds count. The state is sticky: read_exact and the >> operators return at
 * once when it is not STATE_OK. peek and get report the end as -1 without setting the state, so
 * the text helpers built on them leave that to their callers, while read_exact sets STATE_END
 * itself.
 */
#include "Utility/Streams/ZRStream.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>
#include <string>

namespace {

// Character classes of the C locale, whatever the process locale is: bytes of
// 128 and above are never white space, letters or digits.
inline bool is_space(int c)
{
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_alnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// This is a filter for single characters and does not check their order; the conversion decides
// how much of the run is a number.
inline bool is_float_char(int c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Converts number text as the C library's atof does in the C locale.
double c_locale_atof(const char* text)
{
    // Made once and kept for the whole run. In a process locale with a decimal comma, plain strtod
    // would read "1.5" as 1.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text, nullptr, c_locale);
}

int count_line_feeds(const void* p, int n)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    return int(std::count(bytes, bytes + n, uint8_t('\n')));
}

}  // namespace

ZRStream::ZRStream() = default;

ZRStream::~ZRStream() = default;

int64_t ZRStream::seek(int64_t)
{
    state = STATE_UNSUPPORTED;
    return -1;
}

ZUString ZRStream::position_text(bool byte_offset) const
{
    // Once a state is set the text is empty, so a description then ends after the name.
    if (state != STATE_OK)
        return ZUString();
    // line counts from 0 and is shown from 1: a fresh stream gives ":1", or "[0]" as a byte
    // offset.
    const std::string text =
        byte_offset ? "[" + std::to_string(consumed) + "]" : ":" + std::to_string(int64_t(line) + 1);
    return ZUString(text.c_str());
}

// With the chunk gone, the next read has to refill from the new place. Line numbers start over,
// since the lines before that position were not counted.
void ZRStream::restart_at(int64_t position)
{
    data = nullptr;
    size = 0;
    pos = 0;
    consumed = int32_t(position);
    line = 0;
}

bool ZRStream::ensure_byte()
{
    // A loop, because refill may succeed with an empty chunk. On failure the state is left alone:
    // a peek at the end is no error, and the readers that needed the byte set STATE_END
    // themselves.
    while (pos >= size) {
        const uint8_t* chunk = nullptr;
        int chunk_size = 0;
        if (!refill(&chunk, &chunk_size))
            return false;
        data = chunk;
        size = chunk_size > 0 ? chunk_size : 0;
        pos = 0;
    }
    return true;
}

// ---- byte access ----------------------------------------------------------

int ZRStream::peek()
{
    // Bytes come back as 0 to 255, so a byte of 0xFF cannot be confused with the -1.
    if (state != STATE_OK || !ensure_byte())
        return -1;
    return data[pos];
}

int ZRStream::peek_n(void* dst, int n)
{
    if (state == STATE_END)
        return 0;
    if (state != STATE_OK || !ensure_byte())
        return -1;
    // Looks no further than the current chunk: with 3 bytes left in it and n = 8 the result is 3,
    // even when more data follows. A short count is therefore no sign of the end.
    const int k = std::max(0, std::min(n, size - pos));
    if (k > 0)
        std::memcpy(dst, data + pos, size_t(k));
    return k;
}

int ZRStream::get()
{
    const int c = peek();
    if (c >= 0)
        advance();
    return c;
}

void ZRStream::advance()
{
    // Reads data[pos] unchecked, so a successful peek must come first.
    if (data[pos] == '\n')
        ++line;
    ++pos;
    ++consumed;
}

int ZRStream::peek_significant()
{
    skip_ws();
    return peek();
}

// ---- data readers ---------------------------------------------------------

bool ZRStream::read_exact(void* dst, int n, bool lines, int* got)
{
    // Copies across chunk borders: a 4-byte read with 1 byte left in the chunk takes 1, refills
    // and takes 3. When the data runs out, the bytes copied so far stay in dst and stay consumed,
    // and got tells how many there are. An n of 0 succeeds without a refill, even at the end of
    // the data.
    int copied = 0;
    if (got != nullptr)
        *got = 0;
    if (state != STATE_OK)
        return false;
    auto* out = static_cast<uint8_t*>(dst);
    while (copied < n) {
        if (pos >= size && !ensure_byte()) {
            state = STATE_END;
            if (got != nullptr)
                *got = copied;
            return false;
        }
        const int k = std::min(n - copied, size - pos);
        std::memcpy(out + copied, data + pos, size_t(k));
        // Counted on request, because in binary data a byte of value 10 need not end a line.
        if (lines)
            line += count_line_feeds(data + pos, k);
        pos += k;
        consumed += k;
        copied += k;
    }
    if (got != nullptr)
        *got = copied;
    return true;
}

bool ZRStream::read_uint8(uint8_t& value)
{
    // Read into a local first, so value keeps its old content on failure.
    uint8_t b;
    if (!read_exact(&b, 1, false, nullptr))
        return false;
    value = b;
    return true;
}

bool ZRStream::read_int8(int8_t& value)
{
    uint8_t b;
    if (!read_exact(&b, 1, false, nullptr))
        return false;
    value = int8_t(b);
    return true;
}

bool ZRStream::read_int16(int16_t& value)
{
    uint16_t v;
    if (!read_uint16(v))
        return false;
    value = int16_t(v);
    return true;
}

bool ZRStream::read_uint16(uint16_t& value)
{
    uint8_t b[2];
    if (!read_exact(b, 2, false, nullptr))
        return false;
    // High byte first: 0x12 0x34 gives 0x1234.
    value = uint16_t((b[0] << 8) | b[1]);
    return true;
}

bool ZRStream::read_int32(int32_t& value)
{
    uint32_t v;
    if (!read_uint32(v))
        return false;
    value = int32_t(v);
    return true;
}

bool ZRStream::read_uint32(uint32_t& value)
{
    uint8_t b[4];
    if (!read_exact(b, 4, false, nullptr))
        return false;
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return true;
}

bool ZRStream::read_float(float& value)
{
    uint32_t bits;
    if (!read_uint32(bits))
        return false;
    // Copies the bit pattern rather than converting the number: the bytes 3F 80 00 00 give 1.0.
    std::memcpy(&value, &bits, 4);
    return true;
}

bool ZRStream::read_bool(bool& value)
{
    uint8_t b;
    if (!read_exact(&b, 1, false, nullptr)) {
        // Unlike the number readers, this one does change its target on failure.
        value = false;
        return false;
    }
    value = b != 0;
    return true;
}

bool ZRStream::read_packed_int(unsigned& value)
{
    if (state != STATE_OK)
        return false;
    // The top bits of the first byte give the length: 0 means one byte (up to 127), 10 two bytes
    // (up to 16383), 11 four bytes (up to 2^30 - 1). The byte is just peeked at, because the
    // longer forms read it again as part of the value. For example, 0x81 0x02 is read as 0x8102
    // and masked to 258.
    const int first = peek();
    if (first < 0) {
        state = STATE_END;
        return false;
    }
    if ((first & 0x80) == 0) {
        // The value 10 has the same byte as a line feed and must not move the line number.
        advance_no_lines();
        value = unsigned(first);
        return true;
    }
    if ((first & 0x40) == 0) {
        uint16_t v;
        if (!read_uint16(v))
            return false;  // a value cut off by the end of the data is a failure
        value = v & 0x3FFFu;
        return true;
    }
    uint32_t v;
    if (!read_uint32(v))
        return false;
    value = v & 0x3FFFFFFFu;
    return true;
}

bool ZRStream::read(void* dst, int n, bool count_lines, int* got)
{
    return read_exact(dst, n, count_lines, got);
}

bool ZRStream::read_buffer(ZByteBuffer& buffer, bool count_lines)
{
    // The size that the buffer already has decides how much is read, so the caller sets it
    // beforehand.
    return read_exact(buffer.data, buffer.size, count_lines, nullptr);
}

bool ZRStream::read_zstring(ZString& text, bool count_lines)
{
    if (state != STATE_OK)
        return false;
    // Collected apart from the target, since the zero byte may lie several chunks ahead or be
    // absent.
    std::string bytes;
    for (;;) {
        if (!ensure_byte()) {
            state = STATE_END;
            return false;  // the target keeps its old text
        }
        // Take the run up to a zero byte, or the rest of the chunk.
        const uint8_t* start = data + pos;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(size - pos)));
        const int k = zero ? int(zero - start) : size - pos;
        bytes.append(reinterpret_cast<const char*>(start), size_t(k));
        if (count_lines)
            line += count_line_feeds(start, k);
        pos += k;
        consumed += k;
        if (zero) {
            // Steps over the terminator, which is consumed but not part of the text.
            ++pos;
            ++consumed;
            text.set_bytes(bytes.data(), bytes.size());
            return true;
        }
    }
}

bool ZRStream::read_ustring(ZUString& text, bool count_lines)
{
    text.clear();
    if (state != STATE_OK)
        return false;
    constexpr int kBlock = 256;
    char16_t block[kBlock + 1];
    int n = 0;
    for (;;) {
        uint8_t b[2];
        if (!read_exact(b, 2, false, nullptr))
            return false;  // the target holds the complete blocks read so far
        // Text units are stored low byte first, the reverse of the integers above: 0x41 0x00 is
        // the letter A.
        const char16_t unit = char16_t(b[0] | (b[1] << 8));
        if (unit == 0) {
            text.append(block, n);
            return true;
        }
        if (count_lines && unit == u'\n')
            ++line;
        block[n++] = unit;
        // Full blocks are flushed here and the remainder at the zero unit: 300 units arrive as 256
        // and then 44.
        if (n == kBlock) {
            text.append(block, n);
            n = 0;
        }
    }
}

bool ZRStream::read_qstring_utf8(QString& text, int* bytes)
{
    text.clear();
    if (bytes != nullptr)
        *bytes = 0;
    if (state != STATE_OK)
        return false;
    // Decoded in one go after the zero byte is found, because a multi-byte character may be split
    // between two chunks.
    QByteArray utf8;
    int count = 0;
    for (;;) {
        if (!ensure_byte()) {
            state = STATE_END;
            if (bytes != nullptr)
                *bytes = count;
            return false;
        }
        const uint8_t* start = data + pos;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(size - pos)));
        // The count includes the terminator, the text does not: "abc" reports 4 bytes.
        const int k = zero ? int(zero - start) + 1 : size - pos;
        utf8.append(reinterpret_cast<const char*>(start), zero ? k - 1 : k);
        pos += k;
        consumed += k;
        count += k;
        if (zero) {
            text = QString::fromUtf8(utf8);
            if (bytes != nullptr)
                *bytes = count;
            return true;
        }
    }
}

bool ZRStream::read_qstring_utf16(QString& text)
{
    text.clear();
    if (state != STATE_OK)
        return false;
    for (;;) {
        uint8_t b[2];
        if (!read_exact(b, 2, false, nullptr))
            return false;
        const char16_t unit = char16_t(b[0] | (b[1] << 8));
        if (unit == 0)
            return true;
        // Appended straight to the target, so data that ends without a zero unit leaves the units
        // read so far in text.
        text.append(QChar(unit));
    }
}

bool ZRStream::read_all(ZByteBuffer& out)
{
    try {
        out.resize(0);
    } catch (const std::bad_alloc&) {
        state = STATE_NO_MEMORY;
        return false;
    }
    // Nothing left to read is a success with an empty result.
    if (state == STATE_END)
        return true;
    if (state != STATE_OK)
        return false;
    try {
        if (pos < size) {
            out.append(data + pos, size - pos);
            consumed += size - pos;
        }
        // The rest of the chunk has been taken, so it is dropped before refill is called directly;
        // otherwise later readers would meet the same bytes again.
        data = nullptr;
        size = 0;
        pos = 0;
        while (state == STATE_OK) {
            const uint8_t* chunk = nullptr;
            int chunk_size = 0;
            if (!refill(&chunk, &chunk_size)) {
                // Reaching the end is the aim here, so the state is set but the result is still
                // true.
                state = STATE_END;
                break;
            }
            if (chunk_size > 0) {
                out.append(chunk, chunk_size);
                consumed += chunk_size;
            }
        }
    } catch (const std::bad_alloc&) {
        state = STATE_NO_MEMORY;
        return false;
    }
    return true;
}

bool ZRStream::skip(int n)
{
    if (state != STATE_OK)
        return false;
    // Skipped bytes are stepped over in the chunks themselves; nothing is
    // copied.
    while (n > 0) {
        if (pos >= size && !ensure_byte()) {
            state = STATE_END;
            return false;
        }
        // Line feeds among the skipped bytes do not move the line number. An n of 0 or less skips
        // nothing and succeeds.
        const int k = std::min(n, size - pos);
        pos += k;
        consumed += k;
        n -= k;
    }
    return true;
}

void ZRStream::advance_no_lines()
{
    ++pos;
    ++consumed;
}

// ---- text readers ---------------------------------------------------------

void ZRStream::skip_ws()
{
    for (;;) {
        const int c = peek();
        if (c < 0)
            return;
        // Blanks and comments may alternate, hence the loop: for "# note\n  5" it stops at the 5.
        // Line feeds passed on the way are counted by advance.
        if (is_space(c)) {
            advance();
        } else if (c == '#') {
            skip_to_line_end();
        } else {
            return;
        }
    }
}

bool ZRStream::read_unsigned_text(uint64_t& value)
{
    value = 0;
    skip_ws();
    // The prefixes are 0x and 0b; any other leading zero is just a digit, so "017" is 17. "0x1F"
    // gives 31 and "0b101" gives 5. Hexadecimal letters must be capitals, as a small one ends the
    // number. Without any digit the result is 0 and counts as success.
    unsigned base = 10;
    if (peek() == '0') {
        advance();
        const int c = peek();
        if (c == 'x') {
            base = 16;
            advance();
        } else if (c == 'b') {
            base = 2;
            advance();
        }
    }
    // Tested before the multiplication, which would wrap unnoticed. After 1844674407370955161 in
    // base 10 a digit 5 still fits, a 6 does not. Reading goes on after an overflow, so the whole
    // number is consumed.
    bool overflow = false;
    for (;;) {
        const int c = peek();
        unsigned digit;
        if (c >= '0' && c <= '9' && unsigned(c - '0') < base)
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        advance();
        // The value keeps its low 64 bits; a number that needs more is out of
        // range for every target.
        if (value > (UINT64_MAX - digit) / base)
            overflow = true;
        value = value * base + digit;
    }
    return !overflow;
}

bool ZRStream::read_signed_text(int64_t& value)
{
    skip_ws();
    bool negative = false;
    const int c = peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        advance();
    }
    uint64_t magnitude;
    // This skips white space again, so "- 5" is read as -5.
    const bool fits = read_unsigned_text(magnitude);
    // The negative side reaches one further: a magnitude of 2^63 is valid with a minus sign and
    // out of range without it.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (!fits || magnitude > limit) {
        value = 0;
        return false;
    }
    // Negated while still unsigned, because the magnitude 2^63 has no positive int64_t to negate.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

bool ZRStream::read_double_text(double& value)
{
    skip_ws();
    // Room for 100 characters and the terminator; what follows a longer run stays in the stream.
    // The whole run is consumed even if a part of it converts: "1-2" gives 1.
    char text[101];
    int n = 0;
    while (n < 100) {
        const int c = peek();
        if (c < 0 || !is_float_char(c))
            break;
        text[n++] = char(c);
        advance();
    }
    text[n] = 0;
    value = c_locale_atof(text);
    return true;
}

namespace {

// Stores `value` into a narrower target; false when it does not fit.
template <typename T>
bool store_signed(int64_t value, T& target)
{
    target = T(value);
    return value >= int64_t(std::numeric_limits<T>::min()) && value <= int64_t(std::numeric_limits<T>::max());
}

template <typename T>
bool store_unsigned(uint64_t value, T& target)
{
    // The target is written even when the value does not fit: 300 stored into an unsigned char
    // leaves 44 and returns false.
    target = T(value);
    return value <= uint64_t(std::numeric_limits<T>::max());
}

}  // namespace

ZRStream& ZRStream::operator>>(char& value)
{
    if (state != STATE_OK)
        return *this;
    skip_ws();
    // White space is skipped first, so this yields the next significant character and cannot
    // return a blank.
    const int c = get();
    if (c < 0)
        state = STATE_END;
    else
        value = char(c);
    return *this;
}

// The store comes first in the condition, so the target is assigned even if the number overflowed
// 64 bits. v is set in every case, since read_unsigned_text starts by clearing it.
#define ZRSTREAM_UNSIGNED_READER(T)                                  \
    ZRStream& ZRStream::operator>>(T& value)                         \
    {                                                                \
        if (state != STATE_OK)                                       \
            return *this;                                            \
        uint64_t v;                                                  \
        const bool fits = read_unsigned_text(v);                     \
        if (!store_unsigned(v, value) || !fits)                      \
            state = STATE_OUT_OF_RANGE;                              \
        return *this;                                                \
    }

// A number beyond 64 bits arrives as 0 and is stored as such; one that is too large just for the
// target leaves its low bits there. Both set the state.
#define ZRSTREAM_SIGNED_READER(T)                                    \
    ZRStream& ZRStream::operator>>(T& value)                         \
    {                                                                \
        if (state != STATE_OK)                                       \
            return *this;                                            \
        int64_t v;                                                   \
        const bool fits = read_signed_text(v);                       \
        if (!store_signed(v, value) || !fits)                        \
            state = STATE_OUT_OF_RANGE;                              \
        return *this;                                                \
    }

// Reads a number, unlike the reader for char: the text "65" gives 65, not the character 6.
ZRSTREAM_UNSIGNED_READER(unsigned char)
ZRSTREAM_UNSIGNED_READER(unsigned short)
ZRSTREAM_UNSIGNED_READER(unsigned)
ZRSTREAM_UNSIGNED_READER(unsigned long)
ZRSTREAM_UNSIGNED_READER(unsigned long long)
ZRSTREAM_SIGNED_READER(short)
ZRSTREAM_SIGNED_READER(int)
ZRSTREAM_SIGNED_READER(long)
ZRSTREAM_SIGNED_READER(long long)

#undef ZRSTREAM_UNSIGNED_READER
#undef ZRSTREAM_SIGNED_READER

ZRStream& ZRStream::operator>>(float& value)
{
    if (state != STATE_OK)
        return *this;
    double v;
    // Text without a number gives 0 and leaves the state as it is, also at the end of the data.
    read_double_text(v);
    value = float(v);
    return *this;
}

ZRStream& ZRStream::operator>>(double& value)
{
    if (state != STATE_OK)
        return *this;
    read_double_text(value);
    return *this;
}

ZRStream& ZRStream::operator>>(bool& value)
{
    if (state != STATE_OK)
        return *this;
    skip_ws();
    // Takes a single character: of "true" the "rue" stays for the next reader. Anything not listed
    // below is false.
    const int c = get();
    if (c < 0) {
        state = STATE_END;
        value = false;
        return *this;
    }
    value = c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
    return *this;
}

ZRStream& ZRStream::operator>>(ZString& value)
{
    if (state != STATE_OK)
        return *this;
    skip_ws();
    int c = peek();
    if (c < 0) {
        state = STATE_END;
        return *this;
    }
    std::string word;
    // A word is a run of letters, digits and underscores; any other character stands alone.
    // "a_1+b" is thus read as "a_1", "+" and "b" by three calls.
    if (!is_alnum(c) && c != '_') {
        word += char(c);
        advance();
    } else {
        while (c >= 0 && (is_alnum(c) || c == '_')) {
            word += char(c);
            advance();
            c = peek();
        }
    }
    value.set_bytes(word.data(), word.size());
    return *this;
}

bool ZRStream::read_line(ZString& text)
{
    std::string bytes;
    // Tells an empty line from the end of the data: a lone line feed gives empty text and true. A
    // last line without a line feed also returns true.
    bool any = false;
    for (;;) {
        const int c = get();
        if (c < 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (c != '\r')
            bytes += char(c);
    }
    text.set_bytes(bytes.data(), bytes.size());
    return any;
}

int ZRStream::read_name(ZString& text)
{
    skip_ws();
    std::string bytes;
    int c;
    // White space belongs to the name, line feeds and trailing blanks included: "Big Box {" gives
    // "Big Box " and returns the brace, which stays unread.
    while ((c = peek()) >= 0 && (is_alnum(c) || c == '_' || is_space(c))) {
        bytes += char(c);
        advance();
    }
    text.set_bytes(bytes.data(), bytes.size());
    return c;
}

int ZRStream::read_until(const char* stops, ZString& text)
{
    std::string bytes;
    int c;
    while ((c = peek()) >= 0) {
        // A stop character is returned but left in the stream. Zero is excluded because strchr
        // would match it with the terminator of stops.
        if (c != 0 && stops != nullptr && std::strchr(stops, c) != nullptr)
            break;
        advance();
        if (c == '\\') {
            // The character after a backslash is taken here, before it can be compared with the
            // stops, so an escaped quote does not end a quoted text.
            const int e = get();
            if (e < 0)
                break;
            c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        bytes += char(c);
    }
    text.set_bytes(bytes.data(), bytes.size());
    return c;
}

bool ZRStream::read_utf16_line(ZUString& text)
{
    text.clear();
    if (state != STATE_OK)
        return false;
    std::u16string units;
    bool any = false;
    for (;;) {
        uint8_t b[2];
        // The end of the data also ends the line; units collected before it are still delivered,
        // with STATE_END set.
        if (!read_exact(b, 2, false, nullptr))
            break;
        any = true;
        const char16_t unit = char16_t(b[0] | (b[1] << 8));
        if (unit == u'\r' || unit == u'\n') {
            if (unit == u'\n')
                ++line;
            // A CR LF or LF CR pair ends one line: look at the next unit in the
            // current chunk (refilled first when it is used up).
            const char16_t other = unit == u'\r' ? u'\n' : u'\r';
            // ensure_byte does not set the state, so a line break at the very end still leaves
            // STATE_OK, and the next call returns false. The pair raises the line number once, by
            // its line feed; a lone carriage return does not raise it.
            if (ensure_byte() && size - pos >= 2 && data[pos] == uint8_t(other) && data[pos + 1] == 0) {
                pos += 2;
                consumed += 2;
                if (other == u'\n')
                    ++line;
            }
            break;
        }
        units += unit;
    }
    if (!units.empty())
        text.append(units.data(), int(units.size()));
    return any;
}

void ZRStream::skip_to_line_end()
{
    int c;
    // The line feed itself is consumed and counted by get.
    while ((c = get()) >= 0 && c != '\n') {
    }
}

void ZRStream::count_lines(const char* text, int n)
{
    // Moves the line number alone; the position and the consumed count stay.
    if (text != nullptr && n > 0)
        line += count_line_feeds(text, n);
}
