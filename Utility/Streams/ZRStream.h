#pragma once

#include <cstdint>

class ZString;
class ZUString;
class ZByteBuffer;
class QString;
class ZRMemoryMark;

// The one input abstraction of the library. A concrete stream hands out its
// bytes in chunks through `refill`; the readers here take values from the
// current chunk and ask for the next one when it is used up, so every reader
// works the same over a file, a chain of memory buffers or any other source.
//
// Two families of readers share a stream: data readers for the binary
// encodings that ZWStream writes, and text readers for line- and token-based
// formats, which skip white space and '#' comments and count lines for error
// messages. Number text is read independently of the process locale.
//
// The state is sticky: once it is not 0 every reader fails at once without
// touching the stream, and nothing clears it. The end of the data is not an
// exception: the readers return false and the state becomes 1.
class ZRStream
{
public:
    static constexpr int32_t STATE_OK = 0;
    static constexpr int32_t STATE_END = 1;           // a refill failed: end of the data
    static constexpr int32_t STATE_OUT_OF_RANGE = 5;  // a text number did not fit its target
    static constexpr int32_t STATE_NO_MEMORY = 6;     // memory for collected data was not available
    static constexpr int32_t STATE_UNSUPPORTED = 8;   // e.g. positioning a stream that cannot seek

    virtual ~ZRStream();

    // Moves to `offset` bytes from the start; the base cannot seek: it sets
    // the state to 8 and returns -1.
    virtual int64_t seek(int64_t offset);
    // Names the stream and the read position, for error messages.
    virtual ZUString describe(bool byte_offset) const = 0;

    int32_t inq_state() const { return state; }
    // Bytes consumed since construction or since the last seek (then counted
    // from the position sought).
    int32_t inq_consumed() const { return consumed; }
    // Line feeds consumed by the readers that count lines; the current line
    // number is this + 1.
    int32_t inq_line() const { return line; }

    // Empty when the state is not 0; else "[consumed]" with `byte_offset`,
    // otherwise ":" followed by the current line number.
    ZUString position_text(bool byte_offset) const;

    // ---- byte access ------------------------------------------------------

    // The next byte (0 ... 255) without consuming it; -1 when the state is set
    // or no data is left (which does not set the state).
    int peek();
    // Up to `n` bytes of the rest of the current chunk, not consumed. Returns
    // the count; 0 when the state is 1; -1 for another error or nothing left.
    int peek_n(void* dst, int n);
    // peek() and consume (counting a line feed); -1 at the end.
    int get();
    bool at_end() { return peek() < 0; }
    // Consumes the byte at the read position (counting a line feed). The
    // caller has made sure one is there (peek() >= 0).
    void advance();
    // skip_ws(), then peek().
    int peek_significant();

    // ---- data readers -----------------------------------------------------
    // Each returns false when the state is already set or the data ends first;
    // then the state becomes 1 and the target is left unchanged unless noted.

    bool read_uint8(uint8_t& value);
    bool read_int8(int8_t& value);
    bool read_int16(int16_t& value);
    bool read_uint16(uint16_t& value);
    bool read_int32(int32_t& value);
    bool read_uint32(uint32_t& value);
    bool read_float(float& value);
    // Any non-zero byte is true; on failure `value` becomes false.
    bool read_bool(bool& value);
    // When the data ends inside a 2- or 4-byte value the result is true with
    // the value 0 and the state 1.
    bool read_packed_int(unsigned& value);
    // Exactly `n` bytes; `got` receives the count copied, also when the data
    // ends early. With `count_lines` line feeds among them add to the line.
    bool read(void* dst, int n, bool count_lines = false, int* got = nullptr);
    // Exactly the buffer's size in bytes into it.
    bool read_buffer(ZByteBuffer& buffer, bool count_lines = false);
    // Bytes up to and including a zero byte; the text is assigned without it.
    // When the data ends first the target keeps its old text.
    bool read_zstring(ZString& text, bool count_lines = false);
    // UTF-16 code units (low byte first) up to a zero unit. When the data ends
    // first the result is false and the target holds the complete blocks of
    // 256 units read so far.
    bool read_ustring(ZUString& text, bool count_lines = false);
    // Bytes up to a zero byte, decoded as UTF-8; `bytes` receives the count
    // including the zero byte. The target is cleared first.
    bool read_qstring_utf8(QString& text, int* bytes = nullptr);
    // Code units up to a zero unit. The target is cleared first.
    bool read_qstring_utf16(QString& text);
    // Everything that is left; true at the end of the data (state 1 after).
    bool read_all(ZByteBuffer& out);
    // Discards `n` bytes; true when all were skipped.
    bool skip(int n);

    // ---- text readers -----------------------------------------------------
    // Each does nothing when the state is set, skips white space and comments
    // first and counts lines. A number that does not fit its target sets the
    // state to 5; the truncated value is still stored.

    ZRStream& operator>>(char& value);
    ZRStream& operator>>(unsigned char& value);
    ZRStream& operator>>(short& value);
    ZRStream& operator>>(unsigned short& value);
    ZRStream& operator>>(int& value);
    ZRStream& operator>>(unsigned& value);
    ZRStream& operator>>(long& value);
    ZRStream& operator>>(unsigned long& value);
    ZRStream& operator>>(long long& value);
    ZRStream& operator>>(unsigned long long& value);
    ZRStream& operator>>(float& value);
    ZRStream& operator>>(double& value);
    // One byte: 'T', 't', 'Y', 'y' or '1' is true, anything else false.
    ZRStream& operator>>(bool& value);
    // A word: a run of letters, digits and '_', or else a single byte.
    ZRStream& operator>>(ZString& value);

    // Skips white space and '#' comments (to the end of their line).
    void skip_ws();

    // Bytes up to a line feed (consumed, not stored); carriage returns are
    // dropped. True when at least one byte was consumed; the text collected is
    // assigned in both cases.
    bool read_line(ZString& text);
    // After skip_ws, collects ASCII letters, digits, '_' and white space;
    // returns the first other byte without consuming it (-1 at the end).
    int read_name(ZString& text);
    // Collects bytes until one of `stops` is next and returns it unconsumed
    // (-1 at the end). A backslash takes the next byte literally ('n', 'r' and
    // 't' become LF, CR and tab); an escaped byte never stops the reading.
    int read_until(const char* stops, ZString& text);
    // UTF-16 code units up to a CR or LF unit (a directly following LF or CR
    // is consumed too); the line without its end is assigned. True when at
    // least one code unit was consumed.
    bool read_utf16_line(ZUString& text);
    // Consumes bytes up to and including the next line feed.
    void skip_to_line_end();
    // Adds the line feeds among `n` bytes of `text` to the line count, for
    // callers that consume bytes by other means.
    void count_lines(const char* text, int n);

protected:
    ZRStream();
    ZRStream(const ZRStream&) = delete;
    ZRStream& operator=(const ZRStream&) = delete;

    // Hands out the next chunk; false at the end of the data. The chunk stays
    // valid until the next call or until the stream is destroyed.
    virtual bool refill(const uint8_t** chunk, int* size) = 0;

    // Drops the current chunk and restarts the counters at `position`; used
    // by streams that can seek. The state is left alone.
    void restart_at(int64_t position);
    void set_state(int32_t new_state) { state = new_state; }

private:
    friend class ZRMemory;
    friend class ZRMemoryMark;

    // Makes sure the current chunk has an unread byte; false at the end
    // (without setting the state).
    bool ensure_byte();
    // Consumes the byte at the read position without looking at it.
    void advance_no_lines();
    bool read_exact(void* dst, int n, bool count_lines, int* got);
    bool read_unsigned_text(uint64_t& value);
    bool read_signed_text(int64_t& value);
    bool read_double_text(double& value);

    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t pos = 0;
    int32_t consumed = 0;
    int32_t line = 0;
    int32_t state = 0;
};
