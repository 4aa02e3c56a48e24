/*
 * Turns values into bytes and hands them to the concrete stream's write(). Text output formats
 * each item by the current base, flags, fill and precision and sends it through print_padded,
 * which uses up a pending width. Data output ignores these settings: numbers go out high byte
 * first, UTF-16 text low byte first, and strings end with a zero byte or unit. Data writers return
 * whether their writes succeeded, while the text printers drop that result.
 */
#include "Utility/Streams/ZWStream.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Largest floating-point text the formatter produces: |decimal point position|
// + precision + 16 must stay within it.
constexpr int kMaxNumberText = 512;

// Shifting makes the layout independent of the machine's byte order: 0x1234 becomes 12 34.
inline void put_be16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The reverse order, used for UTF-16 text: 0x1234 becomes 34 12.
inline void put_le16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Writes 16-bit values as two bytes each, in the order `put` lays them out, through a
// block buffer so long arrays take few sink calls. True when every write succeeded.
template <typename T, typename Put>
bool write_16bit_values(ZWStream& out, const T* values, int count, Put put)
{
    // Counted in values, not bytes: 5000 values go out as writes of 4096, 4096 and 1808 bytes.
    constexpr int kBlock = 2048;
    uint8_t bytes[2 * kBlock];
    bool ok = true;
    int done = 0;
    while (done < count) {
        const int n = std::min(kBlock, count - done);
        for (int i = 0; i < n; ++i)
            put(bytes + 2 * i, unsigned(uint16_t(values[done + i])));
        // The write stands left of `&&`, so later blocks are still sent after one has failed, and
        // the failure stays in `ok`.
        ok = out.write(bytes, 2 * n) && ok;
        done += n;
    }
    return ok;
}

// Writes UTF-16 code units low byte first, followed by one zero unit.
bool write_utf16_units(ZWStream& out, const char16_t* units, int count)
{
    const bool ok = write_16bit_values(out, units, count, put_le16);
    const uint8_t terminator[2] = {0, 0};
    // The zero unit is written even after a failure; an empty text is just these two bytes.
    return out.write(terminator, 2) && ok;
}

}  // namespace

ZWStream::ZWStream()
{
    error_state = ERROR_NONE;
    reset_format();
}

ZWStream::~ZWStream() = default;

// ---- text-format state ----------------------------------------------------

void ZWStream::reset_format()
{
    // Back to decimal, right-aligned, padded with spaces and six decimals, with no width pending.
    // The error state is left alone.
    base = 10;
    flags = 0;
    width = 0;
    fill = ' ';
    precision = 6;
}

void ZWStream::set_base(int new_base)
{
    // Any other base is ignored and the old one stays. print_uint divides by the base, and
    // digit_char runs out of letters after 'Z', which stands for 35.
    if (new_base >= 2 && new_base <= 36)
        base = new_base;
}

void ZWStream::set_width(int new_width)
{
    width = new_width;
}

void ZWStream::set_format_flags(int new_flags)
{
    flags = uint32_t(new_flags);
}

void ZWStream::set_fill(int new_fill)
{
    fill = char(uint8_t(new_fill));
}

void ZWStream::set_precision(int new_precision)
{
    precision = new_precision;
}

char ZWStream::digit_char(unsigned d) const
{
    if (d < 10 || base <= 10)
        return char('0' + d);
    return char('A' + d - 10);
}

void ZWStream::add_base_prefix(ZString& text) const
{
    // Only bases 2 and 16 have a prefix; text in another base, octal included, stays as it is.
    if (base == 2)
        text = "0b" + text;
    else if (base == 16)
        text = "0x" + text;
}

// ---- text output ----------------------------------------------------------

void ZWStream::print_padded(const char* p, int n)
{
    if (p == nullptr || n <= 0)
        return;  // the width stays pending for the next item
    if (width <= 0) {
        write(p, n);
        return;
    }
    const int pad = width - n;
    // Cleared before anything is written, so a width serves one item, even an item too long to
    // need padding.
    width = 0;
    if (pad <= 0) {
        write(p, n);
        return;
    }
    // Item and padding are joined first, so the sink receives them in a single write. Width 6 and
    // a two-byte item give four fill characters.
    std::string text;
    text.reserve(size_t(n) + size_t(pad));
    if (flags & FLAG_LEFT) {
        text.append(p, size_t(n));
        text.append(size_t(pad), fill);
    } else {
        text.append(size_t(pad), fill);
        text.append(p, size_t(n));
    }
    write(text.data(), int(text.size()));
}

void ZWStream::write_text(const char* text)
{
    if (text != nullptr)
        print_padded(text, int(std::strlen(text)));
}

ZWStream& ZWStream::operator<<(const ZString& text)
{
    print_padded(text.inq_text(), text.inq_length());
    return *this;
}

void ZWStream::print_ustring(const ZUString& text)
{
    const ZString utf8(text);
    print_padded(utf8.inq_text(), utf8.inq_length());
}

void ZWStream::print_qstring(const QString& text)
{
    // The width is measured in bytes of the UTF-8 form, so a letter encoded in two bytes uses up
    // two columns.
    const QByteArray utf8 = text.toUtf8();
    print_padded(utf8.constData(), int(utf8.size()));
}

void ZWStream::print_char(char c)
{
    print_padded(&c, 1);
}

void ZWStream::print_int(int64_t value)
{
    // Only base 10 shows a sign. In other bases a negative value prints as its 64-bit two's
    // complement pattern: -1 in base 16 becomes sixteen 'F's.
    if (base == 10 && value < 0) {
        // The sign is an item of its own: a pending width pads the sign, not
        // the digits.
        print_padded("-", 1);
        // Subtracting as unsigned yields the right magnitude even for the smallest int64_t, whose
        // negation would overflow.
        print_uint(0 - uint64_t(value));
        return;
    }
    print_uint(uint64_t(value));
}

void ZWStream::print_uint(uint64_t value)
{
    // Base 2 needs the most room, 64 digits.
    char digits[72];
    int n = 0;
    const unsigned radix = unsigned(base);
    // Digits come out lowest first, so the buffer is filled from its end: 26 in base 16 stores
    // 'A', then '1' before it. Testing after the step makes zero print as "0".
    do {
        digits[sizeof digits - 1 - n] = digit_char(unsigned(value % radix));
        value /= radix;
        ++n;
    } while (value != 0);
    print_padded(digits + sizeof digits - n, n);
}

void ZWStream::print_double(double value)
{
    const int p = precision;
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        print_padded(text, int(std::strlen(text)));
        return;
    }
    // Precisions up to 496 pass; above that the error is reported and nothing is printed.
    if (p + 16 > kMaxNumberText) {
        report_program_error("Buffer too small", "ZWStream", 212);
        return;
    }

    const bool scientific = (flags & FLAG_SCIENTIFIC) != 0;
    // The sign bit also catches negative zero, which prints as "-0.000000" with the default
    // format.
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);

    // The digits come from std::to_chars, which never looks at the locale.
    char raw[1024];
    std::string text;
    if (negative)
        text += '-';

    if (scientific) {
        // P significant digits (at least one) and the decimal exponent.
        const int digits = p > 1 ? p : 1;
        // to_chars counts the digits after the point, hence one less than the significant digits.
        const auto r = std::to_chars(raw, raw + sizeof raw, magnitude, std::chars_format::scientific,
                                     digits - 1);
        const char* end = r.ptr;
        const char* e_pos = static_cast<const char*>(std::memchr(raw, 'e', size_t(end - raw)));
        int exponent = 0;
        // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
        std::from_chars(e_pos[1] == '+' ? e_pos + 2 : e_pos + 1, end, exponent);
        const int dec = exponent + 1;
        // Exponent 300 with precision 200 gives 301 + 200 + 16 = 517, over the limit, so nothing
        // is printed.
        if (std::abs(dec) + p + 16 > kMaxNumberText) {
            report_program_error("Buffer too small", "ZWStream", 212);
            return;
        }
        text += raw[0];
        // The point is written even when no digit follows: 5 with precision 1 becomes "5.e000".
        text += '.';
        if (p > 1)
            text.append(raw + 2, size_t(e_pos - (raw + 2)));
        text += 'e';
        if (exponent < 0)
            text += '-';
        // The exponent has three digits and no plus sign: 1500 with precision 3 becomes
        // "1.50e003".
        const int a = std::abs(exponent);
        text += char('0' + a / 100 % 10);
        text += char('0' + a / 10 % 10);
        text += char('0' + a % 10);
    } else {
        const int digits = p > 0 ? p : 0;
        // A double has at most 309 integer digits, so with the point and up to 496 decimals the
        // text fits in `raw`.
        const auto r = std::to_chars(raw, raw + sizeof raw, magnitude, std::chars_format::fixed, digits);
        const char* end = r.ptr;
        // Position of the decimal point relative to the significant digits:
        // the count of integer digits, or minus the zeros after the point.
        int dec = 0;
        // 123.45 gives 3; 0.00123 with five decimals gives -2.
        if (raw[0] != '0') {
            const char* point = static_cast<const char*>(std::memchr(raw, '.', size_t(end - raw)));
            dec = int((point ? point : end) - raw);
        } else {
            for (const char* q = raw + 2; q < end && *q == '0'; ++q)
                --dec;
        }
        if (std::abs(dec) + p + 16 > kMaxNumberText) {
            report_program_error("Buffer too small", "ZWStream", 212);
            return;
        }
        text.append(raw, size_t(end - raw));
        if (digits == 0)
            text += '.';  // the point is written even without decimals
    }
    print_padded(text.data(), int(text.size()));
}

// ---- data output ----------------------------------------------------------

bool ZWStream::write_uint8(int value)
{
    // Only the low 8 bits are kept, so -1 and 255 write the same byte.
    const uint8_t b = uint8_t(value);
    return write(&b, 1);
}

bool ZWStream::write_int8(int value)
{
    return write_uint8(value);
}

bool ZWStream::write_uint16(int value)
{
    uint8_t b[2];
    put_be16(b, unsigned(value));
    return write(b, 2);
}

bool ZWStream::write_int16(int value)
{
    return write_uint16(value);
}

bool ZWStream::write_uint32(unsigned value)
{
    uint8_t b[4];
    put_be32(b, value);
    return write(b, 4);
}

bool ZWStream::write_int32(int value)
{
    return write_uint32(unsigned(value));
}

bool ZWStream::write_float(float value)
{
    uint32_t bits;
    // Copies the bit pattern unchanged; 1.0f goes out as 3F 80 00 00.
    std::memcpy(&bits, &value, 4);
    return write_uint32(bits);
}

bool ZWStream::write_bool(bool value)
{
    return write_uint8(value ? 1 : 0);
}

bool ZWStream::write_packed_int(unsigned value)
{
    uint8_t b[4];
    // The top bits of the first byte tell the length: 0 for one byte, 10 for two, 11 for four. So
    // 0x7F is written as 7F, 0x80 as 80 80 and 0x4000 as C0 00 40 00.
    if (value < 0x80u) {
        b[0] = uint8_t(value);
        return write(b, 1);
    }
    if (value < 0x4000u) {
        put_be16(b, value | 0x8000u);
        return write(b, 2);
    }
    put_be32(b, value | 0xC0000000u);
    const bool ok = write(b, 4);
    // Beside the two tag bits only 30 remain for the value. A larger one is written all the same
    // and then reported; the result tells only whether the write succeeded.
    if (value >= 0x40000000u)
        report_program_error("PackedInt out of range", "ZWStream", 356);
    return ok;
}

bool ZWStream::write_zstring(const ZString& text)
{
    const int n = text.inq_length();
    bool ok = true;
    if (n > 0)
        ok = write(text.inq_text(), n);
    const uint8_t terminator = 0;
    // Written even when the text failed, and alone for an empty text.
    return write(&terminator, 1) && ok;
}

bool ZWStream::write_ustring(const ZUString& text)
{
    return write_utf16_units(*this, text.inq_text(), text.length());
}

bool ZWStream::write_qstring_utf8(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    // QByteArray keeps a terminating zero byte behind its data.
    return write(utf8.constData(), int(utf8.size()) + 1);
}

bool ZWStream::write_qstring_utf16(const QString& text)
{
    // The count is in code units, so a character outside the basic plane counts as two.
    return write_utf16_units(*this, reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
}

bool ZWStream::write_int16_array(const short* values, int count)
{
    return write_16bit_values(*this, values, count, put_be16);
}

bool ZWStream::write_buffer(const ZByteBuffer& buffer)
{
    // An empty buffer counts as success without calling the sink.
    if (buffer.size <= 0)
        return true;
    return write(buffer.data, buffer.size);
}

bool ZWStream::write_crlf_utf16()
{
    // CR and LF as code units, low byte first like write_ustring, but with no zero unit after
    // them.
    static const uint8_t crlf[4] = {0x0D, 0x00, 0x0A, 0x00};
    return write(crlf, 4);
}

// ---- manipulators ---------------------------------------------------------

void dec(ZWStream& stream) { stream.set_base(10); }
// The base stays in force for later items until it is set again or reset_format() is called.
void hex(ZWStream& stream) { stream.set_base(16); }
void oct(ZWStream& stream) { stream.set_base(8); }
// Changes one bit and keeps the others, so alignment and scientific notation can be combined.
void left(ZWStream& stream) { stream.set_format_flags(int(stream.inq_format_flags() | ZWStream::FLAG_LEFT)); }
void right(ZWStream& stream) { stream.set_format_flags(int(stream.inq_format_flags() & ~ZWStream::FLAG_LEFT)); }
void scientific(ZWStream& stream)
{
    stream.set_format_flags(int(stream.inq_format_flags() | ZWStream::FLAG_SCIENTIFIC));
}
void fixed(ZWStream& stream)
{
    stream.set_format_flags(int(stream.inq_format_flags() & ~ZWStream::FLAG_SCIENTIFIC));
}
// Writes a line feed and flushes nothing. Going through print_padded, it also takes up a pending
// width.
void endl(ZWStream& stream) { stream.print_padded("\n", 1); }

// Pairs a function with its argument; the base changes when that function is called with a stream,
// not here.
ZWStreamManip_i setbase(int base)
{
    return ZWStreamManip_i([](ZWStream& s, int v) { s.set_base(v); }, base);
}

ZWStreamManip_i setw(int width)
{
    return ZWStreamManip_i([](ZWStream& s, int v) { s.set_width(v); }, width);
}

ZWStreamManip_i setfill(int fill)
{
    return ZWStreamManip_i([](ZWStream& s, int v) { s.set_fill(v); }, fill);
}

// Counts decimals in fixed notation but significant digits in scientific: with 3, 3.14159 prints
// as "3.142" or "3.14e000".
ZWStreamManip_i setprecision(int precision)
{
    return ZWStreamManip_i([](ZWStream& s, int v) { s.set_precision(v); }, precision);
}
