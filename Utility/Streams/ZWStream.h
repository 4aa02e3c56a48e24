#pragma once

#include <cstdint>

class ZString;
class ZUString;
class ZByteBuffer;
class QString;

// The one output abstraction of the library. A concrete stream supplies only
// `write`, which takes a run of bytes; everything else turns values into bytes:
//
// - text output (operator<<): numbers, characters and texts formatted under the
//   stream's text-format state (base, flags, field width, fill, precision);
//   number text never depends on the process locale;
// - data output (write_*): the fixed binary encodings every file and packet
//   format of the program is made of. Multi-byte numbers are big-endian;
//   strings are zero-terminated, UTF-16 code units low byte first; the packed
//   unsigned integer takes 1, 2 or 4 bytes. ZRStream reads exactly these forms.
//
// Streams are not synchronised; each is used by one thread at a time.
class ZWStream
{
public:
    // Error state values.
    static constexpr int32_t ERROR_NONE = 0;
    static constexpr int32_t ERROR_WRITE_REFUSED = 6;  // the sink refused a write
    static constexpr int32_t ERROR_UNSUPPORTED = 8;    // a request the stream cannot serve

    // Format flag bits.
    static constexpr uint32_t FLAG_LEFT = 1u;        // pad after the text instead of before it
    static constexpr uint32_t FLAG_SCIENTIFIC = 2u;  // scientific notation for floating-point text

    virtual ~ZWStream();

    // Hands `n` bytes to the sink; true when it took them.
    virtual bool write(const void* data, int n) = 0;

    // ---- text-format state ------------------------------------------------

    // Base 10, no flags, width 0, fill ' ', precision 6; the error state stays.
    void reset_format();
    // Radix of integer text; values outside 2 ... 36 are ignored.
    void set_base(int base);
    // Minimum field width of the next text item only.
    void set_width(int width);
    // Replaces the whole flags word.
    void set_format_flags(int flags);
    // Padding character: the low byte of `fill`.
    void set_fill(int fill);
    // Digits of floating-point text.
    void set_precision(int precision);

    int32_t inq_error_state() const { return error_state; }
    // Marks the stream, e.g. with 6 when data meant for it could not be
    // produced; only constructors set it back to 0 otherwise.
    void set_error_state(int32_t state) { error_state = state; }
    int32_t inq_base() const { return base; }
    uint32_t inq_format_flags() const { return flags; }
    int32_t inq_width() const { return width; }
    char inq_fill() const { return fill; }
    int32_t inq_precision() const { return precision; }

    // Digit character of `d` in the current base ('0'...'9', then 'A'...'Z').
    char digit_char(unsigned d) const;
    // Puts "0b" before `text` in base 2 and "0x" in base 16.
    void add_base_prefix(ZString& text) const;

    // ---- text output ------------------------------------------------------

    // Writes `n` bytes as one text item, padded to the pending field width.
    // With `p` null or `n` <= 0 nothing is written and the width stays pending.
    void print_padded(const char* p, int n);

    void write_text(const char* text);
    void print_ustring(const ZUString& text);
    void print_qstring(const QString& text);
    void print_char(char c);
    void print_int(int64_t value);
    void print_uint(uint64_t value);
    void print_double(double value);

    ZWStream& operator<<(const char* text) { write_text(text); return *this; }
    ZWStream& operator<<(const ZString& text);
    ZWStream& operator<<(const ZUString& text) { print_ustring(text); return *this; }
    // A QString as text is written in UTF-8.
    ZWStream& operator<<(const QString& text) { print_qstring(text); return *this; }
    ZWStream& operator<<(char c) { print_char(c); return *this; }
    ZWStream& operator<<(int value) { print_int(value); return *this; }
    ZWStream& operator<<(long value) { print_int(value); return *this; }
    ZWStream& operator<<(long long value) { print_int(value); return *this; }
    ZWStream& operator<<(unsigned value) { print_uint(value); return *this; }
    ZWStream& operator<<(unsigned long value) { print_uint(value); return *this; }
    ZWStream& operator<<(unsigned long long value) { print_uint(value); return *this; }
    ZWStream& operator<<(double value) { print_double(value); return *this; }
    ZWStream& operator<<(void (*manipulator)(ZWStream&)) { manipulator(*this); return *this; }

    // ---- data output (straight to `write`, no width or fill) ---------------
    // Each returns what `write` returned.

    bool write_uint8(int value);
    bool write_int8(int value);
    bool write_uint16(int value);
    bool write_int16(int value);
    bool write_uint32(unsigned value);
    bool write_int32(int value);
    bool write_float(float value);
    bool write_bool(bool value);
    // 1 byte below 0x80, 2 bytes below 0x4000, 4 bytes below 0x40000000. A
    // larger value loses its two top bits and is reported as a program error.
    bool write_packed_int(unsigned value);
    // The bytes and one zero byte; an empty string is the single byte 0.
    bool write_zstring(const ZString& text);
    // The code units low byte first and one zero unit.
    bool write_ustring(const ZUString& text);
    // The UTF-8 bytes and one zero byte.
    bool write_qstring_utf8(const QString& text);
    // The UTF-16 code units low byte first and one zero unit.
    bool write_qstring_utf16(const QString& text);
    // Each value as a 16-bit big-endian integer, no count.
    bool write_int16_array(const short* values, int count);
    // The buffer's bytes, no size.
    bool write_buffer(const ZByteBuffer& buffer);
    // CR LF as two UTF-16 code units: 0D 00 0A 00.
    bool write_crlf_utf16();

protected:
    ZWStream();
    ZWStream(const ZWStream&) = default;
    ZWStream& operator=(const ZWStream&) = default;

private:
    int32_t error_state = 0;
    int32_t base = 10;
    uint32_t flags = 0;
    int32_t width = 0;
    char fill = ' ';
    int32_t precision = 6;
};

// A manipulator with an int argument: `apply` calls `setter(stream, value)`.
class ZWStreamManip_i
{
public:
    using Setter = void (*)(ZWStream&, int);

    ZWStreamManip_i(Setter setter, int value) : setter(setter), value(value) {}
    virtual ~ZWStreamManip_i() = default;

    virtual void apply(ZWStream& stream) const { setter(stream, value); }

private:
    Setter setter;
    int value;
};

inline ZWStream& operator<<(ZWStream& stream, const ZWStreamManip_i& manipulator)
{
    manipulator.apply(stream);
    return stream;
}

// Manipulators.
void dec(ZWStream& stream);         // base 10
void hex(ZWStream& stream);         // base 16
void oct(ZWStream& stream);         // base 8
void left(ZWStream& stream);        // pad after the text
void right(ZWStream& stream);       // pad before the text
void scientific(ZWStream& stream);  // floating-point text in scientific notation
void fixed(ZWStream& stream);       // floating-point text in fixed notation
void endl(ZWStream& stream);        // writes "\n" as a text item

ZWStreamManip_i setbase(int base);
ZWStreamManip_i setw(int width);
ZWStreamManip_i setfill(int fill);
ZWStreamManip_i setprecision(int precision);
