#pragma once

#include <cstddef>
#include <cstdint>

#include "Utility/Streams/ZWStream.h"

class ZUString;
class ZRStream;

// 8-bit zero-terminated text. It is itself an output stream: anything written to it
// with the stream operators is appended, so numbers are formatted into text with `<<`.
// A null text pointer is the empty string; every query treats null and a zero-length
// text alike. A text is allocated with exactly the room its content needs, except that
// appending to a text already appended to grows the room geometrically, so a text built
// by many small appends (or stream writes) takes linear time.
//
// Bytes compare as unsigned values; case rules and white space are those of the C
// locale whatever the process locale is.
class ZString : public ZWStream
{
public:
    ZString();
    ZString(const char* s);                        // copy; null gives null
    ZString(const void* p, int n);                 // at most n bytes, stopping at a zero byte; n < 0: whole text
    ZString(const ZString& s, int n);              // first n characters of s, same rules
    ZString(const ZString& s, int start, int count);  // substring (negative start counts from the end)
    ZString(const char* s, int start, int count);
    ZString(int n, char c);                        // n copies of c
    ZString(const ZString& other);
    ZString(ZString&& other) noexcept;
    explicit ZString(const ZUString& u);           // UTF-8 form of u; empty u gives an allocated empty text
    explicit ZString(const char16_t* u);           // narrowing: units >= 256 become '?'; null gives an allocated empty text
    ~ZString() override;

    ZString& operator=(const ZString& other);
    ZString& operator=(ZString&& other) noexcept;
    void assign(const char* s);
    void set_bytes(const void* p, size_t n);       // exactly n bytes and a terminator (zero bytes stay inside)
    void clear();                                  // frees the text and resets the text-format state
    void free_text();                              // frees the text only

    // Stream sink: appends n bytes (n <= 0: nothing) and returns true.
    bool write(const void* data, int n) override;

    // Access.
    const char* inq_text() const { return text; }
    int inq_length() const;
    int inq_size() const { return inq_length() + 1; }
    char inq_char(int i) const;                    // 0 outside the text

    // Comparison (null equals empty and orders before every non-empty text).
    bool compare_equal(const ZString& other) const;
    bool compare(const char* s) const;
    bool operator<(const ZString& other) const;
    bool operator>(const ZString& other) const;
    int compare_order(const ZString& other) const;   // -1, 0, 1
    int compare_nocase(const ZString& other) const;  // three-way, ASCII case ignored
    bool equal_nocase(const ZString& other) const;

    // Building.
    ZString& operator+=(const ZString& s);
    ZString& operator+=(const char* s);
    ZString& operator+=(char c);
    void append(const char* s, int n);             // first n bytes, stopping at a zero byte; n < 0 or null: nothing

    // Editing and searching. The plain verbs change the text in place; inq_ forms return a copy.
    ZString mid(int start, int count) const;
    void left(int n);                              // keeps the first min(n, length) bytes
    void right(int n);                             // keeps the last n bytes; unchanged when shorter
    void middle(int index, int n);                 // keeps n bytes from index; unchanged when past the end
    ZString inq_left(int n) const;
    ZString inq_right(int n) const;
    ZString inq_middle(int index, int n) const;
    int find(char c, int from = 0) const;          // -1 when absent
    int find(const char* s, int from = 0) const;
    int find_last(char c) const;
    void replace_all(const ZString& pattern, const ZString& replacement);
    void to_crlf();
    void strip_cr();
    void trim();                                   // ASCII white space at both ends; all white gives null
    void make_lower();
    void make_upper();

    // Numbers (C-locale rules whatever the process locale is).
    bool to_double(double& value) const;
    bool parse_integer(int64_t& value, int* base = nullptr) const;
    bool to_int(int& value, int* base = nullptr) const;
    bool to_uint(unsigned& value, int* base = nullptr) const;

    // Binary string form of the data streams: the bytes and one zero byte.
    void write_to(ZWStream& out) const;
    // Reads that form back (bytes up to and including a zero byte); false when the data
    // ends first, and the text is then unchanged.
    bool read_from(ZRStream& in);

    // One program-lifetime empty string (allocated, not null).
    static const ZString& empty_string();

private:
    void take(char* t);                            // frees the old text and adopts t (room unknown)
    char*& text_to_edit();                         // the text for an edit that may replace it

    char* text = nullptr;
    // The size of the array `text` points to, when appends made it: 0 means unknown, taken
    // as the length and the terminator. While it is positive, `used` is the text's length.
    int64_t room = 0;
    int32_t used = 0;
};

ZString operator+(const ZString& a, const ZString& b);
ZString operator+(const ZString& a, const char* b);
ZString operator+(const char* a, const ZString& b);
ZString operator+(const ZString& a, char c);

// Length of a zero-terminated 8-bit text; 0 for null.
int z_strlen(const char* s);
// Index of the first occurrence of `sought` in `s`; -1 when absent or when either is null or empty.
int z_strfind(const char* s, const char* sought);

// A counted array of strings. Both fields are read directly by users.
class ZStringArray
{
public:
    explicit ZStringArray(int n = 0);              // n empty strings
    ZStringArray(const ZStringArray& other);
    ZStringArray(ZStringArray&& other) noexcept;
    ~ZStringArray();
    ZStringArray& operator=(const ZStringArray& other);
    ZStringArray& operator=(ZStringArray&& other) noexcept;

    ZString& at(int i) { return items[i]; }       // the caller keeps i within 0 .. count - 1
    const ZString& at(int i) const { return items[i]; }
    void resize(int n);                            // keeps the first min(old, n) strings
    bool operator==(const ZStringArray& other) const;

    int32_t count = 0;
    ZString* items = nullptr;                      // null when count is 0
};
