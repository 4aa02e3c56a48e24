#pragma once

#include <cstdint>

#include <QString>

// UTF-16 text, zero-terminated, held as a single pointer to code units in platform
// order. A null pointer is the empty text; every query treats null and a zero-length
// text alike. Used for file paths, user-visible messages and everything exchanged with Qt.
//
// Code units are compared as unsigned 16-bit values; case-insensitive operations fold
// each code unit with Unicode simple case mapping (independent of the process locale).
class ZUString
{
public:
    ZUString() = default;
    ZUString(const char16_t* s);                   // copy; null stays null
    ZUString(const char* s);                       // Latin-1 widening; null gives an allocated empty text
    ZUString(const void* p, int n);                // first n units, stopping at a zero unit; n < 0: whole text
    ZUString(const ZUString& s, int start, int count);  // substring (negative start counts from the end)
    ZUString(const char16_t* s, int start, int count);
    ZUString(int n, char16_t c);                   // n copies of c
    ZUString(const ZUString& other);
    ZUString(ZUString&& other) noexcept;
    ~ZUString();

    ZUString& operator=(const ZUString& other);
    ZUString& operator=(ZUString&& other) noexcept;
    void assign(const char16_t* s);

    // Access.
    const char16_t* inq_text() const { return text; }
    int length() const;
    char16_t inq_char(int i) const;                // 0 outside the text

    // Comparison (null equals empty and orders before every non-empty text).
    bool operator==(const ZUString& other) const;
    bool operator==(const char16_t* s) const;
    bool operator<(const ZUString& other) const;
    bool operator>(const ZUString& other) const;
    int compare_order(const ZUString& other) const;   // -1, 0, 1
    int compare_nocase(const ZUString& other) const;  // three-way, case folded
    bool equal_nocase(const ZUString& other) const;
    bool contains(const ZUString& s) const;

    // Building.
    ZUString& operator+=(const ZUString& s);
    ZUString& operator+=(const char16_t* s);
    ZUString& operator+=(char16_t c);
    void append(const ZUString& s);
    void append(const char* s);                    // Latin-1 widening
    void append(const char16_t* s);
    void append(const char16_t* s, int n);         // first n units (n < 0: whole text)
    void append_int(int v);                        // decimal

    // Editing and searching. The plain verbs change the text in place; inq_ forms return a copy.
    ZUString mid(int start, int count) const;
    void left(int n);                              // keeps the first min(n, length) units
    void right(int n);                             // keeps the last n units; unchanged when shorter
    void middle(int index, int n);                 // keeps n units from index; unchanged when past the end
    ZUString inq_left(int n) const;
    ZUString inq_right(int n) const;
    ZUString inq_middle(int index, int n) const;
    int find(char16_t c, int from = 0) const;      // -1 when absent
    int find(const ZUString& s, int from = 0) const;
    int find_last(char16_t c) const;
    void replace_all(const ZUString& pattern, const ZUString& replacement);
    void to_crlf();
    void strip_cr();
    void trim();                                   // Unicode white space at both ends; all white gives null
    void make_lower();
    void make_upper();
    void clear();                                  // frees the text (null)

    // Numbers (C-locale rules whatever the process locale is).
    bool to_double(double& value) const;
    bool parse_integer(int64_t& value, int* base = nullptr) const;
    bool to_int(int& value, int* base = nullptr) const;
    bool to_uint(unsigned& value, int* base = nullptr) const;

    // Conversions.
    static ZUString from_qstring(const QString& s);  // empty QString gives an allocated empty text
    QString to_qstring() const;                      // null gives an empty QString
    static ZUString from_utf8(const char* s);        // null stays null; malformed bytes become U+FFFD
    ZUString copy() const;
    void copy_to(ZUString& target) const;

    // Length of a zero-terminated UTF-16 text; 0 for null.
    static int text_length(const char16_t* s);
    // One program-lifetime empty text (allocated, not null).
    static const ZUString& empty_string();

private:
    void take(char16_t* t);                        // frees the old text and adopts t

    char16_t* text = nullptr;
};

ZUString operator+(const ZUString& a, const ZUString& b);
ZUString operator+(const ZUString& a, const char16_t* b);
ZUString operator+(const char16_t* a, const ZUString& b);
ZUString operator+(const ZUString& a, char16_t c);
