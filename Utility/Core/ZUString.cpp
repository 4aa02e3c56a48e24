/*
 * Owns a UTF-16 buffer and supplies the copying, appending and conversion around it, while
 * ZTextRules does the comparing, searching and cutting for it. The append and assignment paths
 * build the new buffer first and then hand it to take, which releases the old one, so a source
 * that points into the current text can still be read. No length is stored: length() finds it from
 * the text on each call, and a zero unit inside the buffer ends the text.
 */
#include "Utility/Core/ZUString.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include <QChar>

#include "Utility/Core/ZTextRules.h"

namespace {

using ZTextRules::allocate;
using ZTextRules::duplicate;

// White space by Unicode's rules (ASCII controls 9-13, space, NEL, NBSP and the space
// separators), the same in every locale.
bool is_space(char16_t c) { return QChar::isSpace(uint(c)); }

// Folding maps one unit to one unit, so the length never changes. Characters that would need two
// units for the other case stay as they are, such as U+00DF in fold_upper, and so do the halves of
// surrogate pairs.
char16_t fold_lower(char16_t c) { return char16_t(QChar::toLower(uint(c))); }
char16_t fold_upper(char16_t c) { return char16_t(QChar::toUpper(uint(c))); }

} // namespace

int ZUString::text_length(const char16_t* s) { return ZTextRules::length(s); }

// Ownership of t passes to this object. It must come from new[], because the destructor uses
// delete[], and must not be the buffer already held.
void ZUString::take(char16_t* t) { ZTextRules::replace_text(text, t); }

ZUString::ZUString(const char16_t* s) : text(ZTextRules::copy_of(s)) {}

ZUString::ZUString(const char* s)
{
    const int n = ZTextRules::length(s);
    // The loop below writes no terminator, so allocate has to supply the zero after the n units. A
    // null s has length 0 and still gets a buffer.
    text = allocate<char16_t>(n);
    // Going through unsigned char keeps bytes above 127 in Latin-1: 0xE9 becomes U+00E9, where a
    // signed char would widen to U+FFE9.
    for (int i = 0; i < n; ++i)
        text[i] = char16_t(static_cast<unsigned char>(s[i]));
}

ZUString::ZUString(const void* p, int n) : text(ZTextRules::bounded_copy(static_cast<const char16_t*>(p), n)) {}

ZUString::ZUString(const ZUString& s, int start, int count) : ZUString(s.text, start, count) {}

ZUString::ZUString(const char16_t* s, int start, int count) : text(ZTextRules::substring_copy(s, start, count)) {}

ZUString::ZUString(int n, char16_t c)
{
    // A count of zero or less leaves the text null instead of allocating an empty one.
    if (n > 0) {
        text = allocate<char16_t>(n);
        std::fill(text, text + n, c);
    }
}

ZUString::ZUString(const ZUString& other) : text(ZTextRules::copy_of(other.text)) {}

// The source is left null, so its destructor frees nothing and it can be used again as an empty
// text.
ZUString::ZUString(ZUString&& other) noexcept : text(other.text) { other.text = nullptr; }

ZUString::~ZUString() { delete[] text; }

ZUString& ZUString::operator=(const ZUString& other)
{
    if (this != &other)
        take(ZTextRules::copy_of(other.text));
    return *this;
}

ZUString& ZUString::operator=(ZUString&& other) noexcept
{
    if (this != &other)
        take(std::exchange(other.text, nullptr));
    return *this;
}

// Passing the object's own pointer, or null to a null text, changes nothing. A pointer further
// into the own text works too, since the copy is complete before take frees the old buffer.
void ZUString::assign(const char16_t* s)
{
    if (s == text)
        return;
    take(ZTextRules::copy_of(s));
}

int ZUString::length() const { return text_length(text); }

char16_t ZUString::inq_char(int i) const
{
    // For a null text length() is 0, so this test also keeps the pointer from being read. The
    // length is found anew on each call, which makes a loop over inq_char costly for long texts.
    if (i < 0 || i >= length())
        return 0;
    return text[i];
}

bool ZUString::operator==(const ZUString& other) const { return ZTextRules::compare(text, other.text) == 0; }
bool ZUString::operator==(const char16_t* s) const { return ZTextRules::compare<char16_t>(text, s) == 0; }
bool ZUString::operator<(const ZUString& other) const { return ZTextRules::compare(text, other.text) < 0; }
bool ZUString::operator>(const ZUString& other) const { return ZTextRules::compare(text, other.text) > 0; }
int ZUString::compare_order(const ZUString& other) const { return ZTextRules::compare(text, other.text); }

// Folding to lower case also decides the order of the signs between 'Z' and 'a': '_' (0x5F) comes
// before "A", compared as 'a' (0x61), though operator< puts "A" (0x41) first.
int ZUString::compare_nocase(const ZUString& other) const
{
    return ZTextRules::compare_folded(text, other.text, fold_lower);
}

bool ZUString::equal_nocase(const ZUString& other) const { return compare_nocase(other) == 0; }

bool ZUString::contains(const ZUString& s) const { return find(s, 0) >= 0; }

ZUString& ZUString::operator+=(const ZUString& s)
{
    append(s);
    return *this;
}

ZUString& ZUString::operator+=(const char16_t* s)
{
    append(s);
    return *this;
}

ZUString& ZUString::operator+=(char16_t c)
{
    // Appending a zero unit leaves length() as it was, since the text ends at the first zero.
    const char16_t unit[2] = {c, 0};
    append(unit, 1);
    return *this;
}

void ZUString::append(const ZUString& s)
{
    if (s.text == nullptr)
        return;
    // Assigning here makes even an allocated empty s turn a null text into an allocated one.
    if (text == nullptr) {
        *this = s;
        return;
    }
    append(s.text, s.length());
}

void ZUString::append(const char* s)
{
    if (s == nullptr)
        return;
    const int L = length();
    const int n = ZTextRules::length(s);
    char16_t* t = allocate<char16_t>(L + n);
    // The text may be null here, and memcpy must not be given a null pointer even for zero bytes.
    if (L > 0)
        std::memcpy(t, text, sizeof(char16_t) * size_t(L));
    for (int i = 0; i < n; ++i)
        t[L + i] = char16_t(static_cast<unsigned char>(s[i]));
    take(t);
}

void ZUString::append(const char16_t* s) { append(s, -1); }

void ZUString::append(const char16_t* s, int n)
{
    if (s == nullptr)
        return;
    const int k = n < 0 ? text_length(s) : ZTextRules::bounded_length(s, n);
    if (text == nullptr) {
        // Nothing has to be freed, as the text was null, so take is not needed.
        text = duplicate(s, k);
        return;
    }
    const int L = length();
    // Both parts are copied before take frees the old buffer, which lets a text be appended to
    // itself: "ab" gives L = 2, k = 2 and "abab".
    char16_t* t = allocate<char16_t>(L + k);
    std::memcpy(t, text, sizeof(char16_t) * size_t(L));
    if (k > 0)
        std::memcpy(t + L, s, sizeof(char16_t) * size_t(k));
    take(t);
}

void ZUString::append_int(int v)
{
    char digits[16];
    // The longest result, "-2147483648", has 11 characters and leaves room for the zero, which
    // to_chars does not write itself.
    const auto res = std::to_chars(digits, digits + sizeof(digits), v);
    *res.ptr = 0;
    append(digits);
}

ZUString ZUString::mid(int start, int count) const { return ZUString(*this, start, count); }

void ZUString::left(int n) { ZTextRules::keep_left(text, n); }
void ZUString::right(int n) { ZTextRules::keep_right(text, n); }
void ZUString::middle(int index, int n) { ZTextRules::keep_middle(text, index, n); }

// The inq_ forms pass the in-place verb to edited_copy, so a change to left, right or middle
// changes both forms.
ZUString ZUString::inq_left(int n) const { return ZTextRules::edited_copy(*this, &ZUString::left, n); }
ZUString ZUString::inq_right(int n) const { return ZTextRules::edited_copy(*this, &ZUString::right, n); }
ZUString ZUString::inq_middle(int index, int n) const
{
    return ZTextRules::edited_copy(*this, &ZUString::middle, index, n);
}

int ZUString::find(char16_t c, int from) const { return ZTextRules::find_char(text, length(), c, from); }

int ZUString::find(const ZUString& s, int from) const
{
    // A null text gives -1 for every pattern, the empty one included.
    if (text == nullptr)
        return -1;
    // Stands in for a null pattern, so the search gets a readable pointer along with length 0.
    static const char16_t empty[1] = {0};
    return ZTextRules::find(text, length(), s.text != nullptr ? s.text : empty, s.length(), from);
}

int ZUString::find_last(char16_t c) const { return ZTextRules::find_last(text, c); }

void ZUString::replace_all(const ZUString& pattern, const ZUString& replacement)
{
    ZTextRules::replace_all(text, pattern.text, replacement.text);
}

// Each LF gains a CR, even one that already follows a CR. For text that may hold CRLF, call
// strip_cr first: "a\r\nb" becomes "a\nb" and then "a\r\nb" again.
void ZUString::to_crlf() { replace_all(ZUString(u"\n"), ZUString(u"\r\n")); }

// The null replacement deletes every CR, including one with no LF after it.
void ZUString::strip_cr() { replace_all(ZUString(u"\r"), ZUString()); }

void ZUString::trim() { ZTextRules::trim(text, is_space); }
void ZUString::make_lower() { ZTextRules::map_each(text, fold_lower); }
void ZUString::make_upper() { ZTextRules::map_each(text, fold_upper); }

void ZUString::clear() { take(nullptr); }

bool ZUString::to_double(double& value) const
{
    if (text == nullptr)
        return false;
    // Number text is ASCII: skip leading white space, then hand the ASCII stretch to the
    // C-locale conversion; the first non-ASCII unit ends it like any other stray character.
    const char16_t* p = text;
    while (*p != 0 && is_space(*p))
        ++p;
    std::vector<char> ascii;
    // Stopping at 128 keeps the cast to char exact; otherwise U+0135 would narrow to 0x35 and pass
    // for the digit 5.
    for (; *p != 0 && *p < 128; ++p)
        ascii.push_back(char(*p));
    ascii.push_back(0);
    return ZTextRules::read_c_double(ascii.data(), value);
}

bool ZUString::parse_integer(int64_t& value, int* base) const
{
    return ZTextRules::parse_integer(text, value, base, is_space);
}

bool ZUString::to_int(int& value, int* base) const { return ZTextRules::parse_as(*this, value, base); }
bool ZUString::to_uint(unsigned& value, int* base) const { return ZTextRules::parse_as(*this, value, base); }

ZUString ZUString::from_qstring(const QString& s)
{
    ZUString r;
    // The size comes from the QString, but a zero unit inside it still ends the text for length().
    r.text = duplicate(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
    return r;
}

QString ZUString::to_qstring() const
{
    if (text == nullptr)
        return QString();
    // Units are copied exactly. QString::fromUtf16 would treat a leading U+FEFF or U+FFFE
    // as a byte-order mark, dropping it or even swapping the bytes of the whole text.
    return QString(reinterpret_cast<const QChar*>(text), length());
}

ZUString ZUString::from_utf8(const char* s)
{
    // Without this return a null s would come back from from_qstring as an allocated empty text.
    if (s == nullptr)
        return ZUString();
    return from_qstring(QString::fromUtf8(s));
}

ZUString ZUString::copy() const { return ZUString(*this); }

void ZUString::copy_to(ZUString& target) const { target = *this; }

const ZUString& ZUString::empty_string()
{
    // The narrow literal picks the Latin-1 constructor, which allocates even for "", so inq_text()
    // of this object is not null.
    static const ZUString empty("");
    return empty;
}

ZUString operator+(const ZUString& a, const ZUString& b) { return ZTextRules::joined<ZUString>(a, b); }
ZUString operator+(const ZUString& a, const char16_t* b) { return ZTextRules::joined<ZUString>(a, b); }
ZUString operator+(const char16_t* a, const ZUString& b) { return ZTextRules::joined<ZUString>(a, b); }
ZUString operator+(const ZUString& a, char16_t c) { return ZTextRules::joined<ZUString>(a, c); }
