/*
 * Keeps 8-bit text in one owned array and builds, edits, searches and parses it, mostly by handing
 * the raw pointer to the ZTextRules templates. Two states matter: with `room` 0 the length is
 * found by scanning for the zero byte, and with `room` positive `used` holds it. Only write()
 * makes `room` positive; whatever replaces or shortens the text must reset it, through take() or
 * text_to_edit(), or the stored length would be stale. ZStringArray, at the end, owns a plain
 * array of such strings.
 */
#include "Utility/Core/ZString.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QByteArray>
#include <QString>

#include "Utility/Core/ZTextRules.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRStream.h"

namespace {

using ZTextRules::allocate;
using ZTextRules::duplicate;

// White space of the C locale; bytes of 128 and above never count.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

} // namespace

int z_strlen(const char* s) { return ZTextRules::length(s); }

// Unlike ZString::find, which matches an empty text at `from`, this gives -1 for an empty
// `sought`.
int z_strfind(const char* s, const char* sought)
{
    const int m = ZTextRules::length(sought);
    if (s == nullptr || m == 0)
        return -1;
    return ZTextRules::find(s, ZTextRules::length(s), sought, m, 0);
}

// ---- construction and assignment -----------------------------------------------

void ZString::take(char* t)
{
    // Frees the old text, so an argument that may point into it has to be copied before this call.
    // A caller that knows the new array's room sets it afterwards, as write() does.
    ZTextRules::replace_text(text, t);
    room = 0;
}

char*& ZString::text_to_edit()
{
    // The edit may swap the array or move the terminator, so `used` can no longer be relied on.
    // The next append then allocates afresh.
    room = 0;
    return text;
}

ZString::ZString() = default;

ZString::ZString(const char* s) : text(ZTextRules::copy_of(s)) {}

ZString::ZString(const void* p, int n) : text(ZTextRules::bounded_copy(static_cast<const char*>(p), n)) {}

ZString::ZString(const ZString& s, int n) : ZString(static_cast<const void*>(s.text), n) {}

ZString::ZString(const ZString& s, int start, int count) : ZString(s.text, start, count) {}

// For "hello", (-2, 5) gives "lo"; (-7, 4) begins two places before the text, which costs two of
// the count, and gives "he".
ZString::ZString(const char* s, int start, int count) : text(ZTextRules::substring_copy(s, start, count)) {}

ZString::ZString(int n, char c)
{
    if (n > 0) {
        text = allocate<char>(n);
        std::memset(text, c, size_t(n));
    }
}

// Copies up to the first zero byte into an array of exact size. The stream base starts fresh
// instead of taking over the other's state.
ZString::ZString(const ZString& other) : ZWStream(), text(ZTextRules::copy_of(other.text)) {}

ZString::ZString(ZString&& other) noexcept
    : ZWStream(), text(std::exchange(other.text, nullptr)), room(std::exchange(other.room, 0)), used(other.used)
{
}

ZString::ZString(const ZUString& u)
{
    const QByteArray utf8 = u.to_qstring().toUtf8();
    text = duplicate(utf8.constData(), int(utf8.size()));
}

ZString::ZString(const char16_t* u)
{
    const int n = ZUString::text_length(u);
    text = allocate<char>(n);
    for (int i = 0; i < n; ++i)
        text[i] = u[i] < 256 ? char(u[i]) : '?';
}

ZString::~ZString() { delete[] text; }

ZString& ZString::operator=(const ZString& other)
{
    if (this != &other)
        take(ZTextRules::copy_of(other.text));
    return *this;
}

ZString& ZString::operator=(ZString&& other) noexcept
{
    if (this != &other) {
        // take() sets `room` to 0, so the other's room can only be adopted after it.
        take(std::exchange(other.text, nullptr));
        room = std::exchange(other.room, 0);
        used = other.used;
    }
    return *this;
}

void ZString::assign(const char* s)
{
    // Text that starts further inside the present one is fine too: copy_of finishes before take()
    // frees the old array.
    if (s == text)
        return;
    take(ZTextRules::copy_of(s));
}

void ZString::set_bytes(const void* p, size_t n)
{
    // The length is not recorded: for the bytes 'a', 0, 'b' inq_length() gives 1, though all three
    // are in the array. A null p gives n zero bytes.
    char* t = allocate<char>(int(n));
    if (p != nullptr)
        std::memcpy(t, p, n);
    else
        std::memset(t, 0, n);
    take(t);
}

void ZString::clear()
{
    take(nullptr);
    reset_format();
}

void ZString::free_text() { take(nullptr); }

bool ZString::write(const void* data, int n)
{
    if (n <= 0 || data == nullptr)
        return true;
    const int L = inq_length();
    // Appending "de" to a plain "abc" needs 6 bytes and allocates 6. One more byte needs 7, so the
    // room becomes max(7, 12) = 12, and appends up to length 11 then stay in place.
    const int64_t needed = int64_t(L) + n + 1;
    if (needed > room) {
        // The first append allocates exactly; later ones at least double the room.
        const int64_t grown = room > 0 ? std::max(needed, 2 * room) : needed;
        char* t = new char[size_t(grown)];
        if (L > 0)
            std::memcpy(t, text, size_t(L));
        std::memcpy(t + L, data, size_t(n));  // data may lie in the old text, still alive here
        t[L + n] = 0;
        take(t);
        room = grown;
    } else {
        // Reached only with `room` positive, since `needed` is at least 2. The data may be part of
        // this same text, hence memmove.
        std::memmove(text + L, data, size_t(n));
        text[L + n] = 0;
    }
    // A zero byte among the data ends the text there, as it always has.
    used = L + ZTextRules::bounded_length(text + L, n);
    return true;
}

// ---- access and comparison -----------------------------------------------------

int ZString::inq_length() const { return room > 0 ? used : z_strlen(text); }

char ZString::inq_char(int i) const
{
    // With `room` 0 each call scans the whole text for its length, so a loop over all characters
    // takes quadratic time.
    if (i < 0 || i >= inq_length())
        return 0;
    return text[i];
}

bool ZString::compare_equal(const ZString& other) const { return ZTextRules::compare(text, other.text) == 0; }
bool ZString::compare(const char* s) const { return ZTextRules::compare<char>(text, s) == 0; }
bool ZString::operator<(const ZString& other) const { return ZTextRules::compare(text, other.text) < 0; }
bool ZString::operator>(const ZString& other) const { return ZTextRules::compare(text, other.text) > 0; }
int ZString::compare_order(const ZString& other) const { return ZTextRules::compare(text, other.text); }

int ZString::compare_nocase(const ZString& other) const
{
    // Folding to lower case also settles the order against the characters between 'Z' and 'a': "_"
    // comes before "B" here, but after it in compare_order.
    return ZTextRules::compare_folded(text, other.text, ascii_lower);
}

bool ZString::equal_nocase(const ZString& other) const { return compare_nocase(other) == 0; }

// ---- building ------------------------------------------------------------------

ZString& ZString::operator+=(const ZString& s) { return *this += s.text; }

ZString& ZString::operator+=(const char* s)
{
    if (s == nullptr)
        return *this;
    // write() ignores zero bytes of data, so this branch is what turns null plus "" into an
    // allocated empty text.
    if (text == nullptr) {
        take(duplicate(s, z_strlen(s)));
        return *this;
    }
    write(s, z_strlen(s));
    return *this;
}

ZString& ZString::operator+=(char c)
{
    if (text == nullptr) {
        take(duplicate(&c, 1));
        return *this;
    }
    write(&c, 1);
    return *this;
}

void ZString::append(const char* s, int n)
{
    // A negative n has to be stopped here, because bounded_length would take it to mean the whole
    // text.
    if (s == nullptr || n < 0)
        return;
    write(s, ZTextRules::bounded_length(s, n));
}

ZString operator+(const ZString& a, const ZString& b) { return ZTextRules::joined<ZString>(a, b); }
ZString operator+(const ZString& a, const char* b) { return ZTextRules::joined<ZString>(a, b); }
ZString operator+(const char* a, const ZString& b) { return ZTextRules::joined<ZString>(a, b); }
ZString operator+(const ZString& a, char c) { return ZTextRules::joined<ZString>(a, c); }

// ---- editing and searching ------------------------------------------------------

ZString ZString::mid(int start, int count) const { return ZString(*this, start, count); }

void ZString::left(int n) { ZTextRules::keep_left(text_to_edit(), n); }
// On "abcde", right(2) leaves "de", right(7) changes nothing and right(-1) leaves an allocated
// empty text.
void ZString::right(int n) { ZTextRules::keep_right(text_to_edit(), n); }
// The stretch must lie wholly inside: middle(3, 4) leaves "abcde" as it is, whereas mid(3, 4) cuts
// the count and returns "de".
void ZString::middle(int index, int n) { ZTextRules::keep_middle(text_to_edit(), index, n); }

ZString ZString::inq_left(int n) const { return ZTextRules::edited_copy(*this, &ZString::left, n); }
ZString ZString::inq_right(int n) const { return ZTextRules::edited_copy(*this, &ZString::right, n); }
ZString ZString::inq_middle(int index, int n) const
{
    return ZTextRules::edited_copy(*this, &ZString::middle, index, n);
}

int ZString::find(char c, int from) const { return ZTextRules::find_char(text, inq_length(), c, from); }

int ZString::find(const char* s, int from) const
{
    if (text == nullptr)
        return -1;
    // A null `s` is searched for as an empty text, which matches at `from` as long as that lies
    // inside: in "abc", from 1 gives 1 and from 3 gives -1.
    return ZTextRules::find(text, inq_length(), s != nullptr ? s : "", z_strlen(s), from);
}

int ZString::find_last(char c) const { return ZTextRules::find_last(text, c); }

void ZString::replace_all(const ZString& pattern, const ZString& replacement)
{
    // Matches are counted first so that the result is allocated once at its exact size. Scanning
    // resumes after each match and does not look at the replacement: "aaa" with "aa" replaced by
    // "b" becomes "ba".
    ZTextRules::replace_all(text_to_edit(), pattern.text, replacement.text);
}

// Expects bare '\n' line ends; text that may already hold "\r\n" goes through strip_cr() first, or
// its '\r' is doubled.
void ZString::to_crlf() { replace_all("\n", "\r\n"); }

void ZString::strip_cr() { replace_all("\r", ZString()); }

void ZString::trim() { ZTextRules::trim(text_to_edit(), is_space); }
// The case maps keep the length and work inside the array, so `room` and `used` stay valid and
// text_to_edit() is not needed.
void ZString::make_lower() { ZTextRules::map_each(text, ascii_lower); }
void ZString::make_upper() { ZTextRules::map_each(text, ascii_upper); }

// ---- numbers -----------------------------------------------------------------------

bool ZString::to_double(double& value) const
{
    // Only the start of the text has to be a number: "1.5kg" gives 1.5, and "1,5" gives 1.
    return text != nullptr && ZTextRules::read_c_double(text, value);
}

bool ZString::parse_integer(int64_t& value, int* base) const
{
    // "  -0x1F" gives -31 with base 16, and "12abc" gives 12. A leading '+' is not accepted.
    return ZTextRules::parse_integer(text, value, base, is_space);
}

bool ZString::to_int(int& value, int* base) const { return ZTextRules::parse_as(*this, value, base); }
// The range is checked on the 64-bit value, so "-1" fails here instead of wrapping, and
// "4294967295" passes here but fails in to_int.
bool ZString::to_uint(unsigned& value, int* base) const { return ZTextRules::parse_as(*this, value, base); }

// ---- stream forms ------------------------------------------------------------------

void ZString::write_to(ZWStream& out) const
{
    const char zero = 0;
    // The length ends at the first zero byte, so the form holds exactly one zero, its last byte.
    // Null and empty texts both become that single byte.
    const int L = inq_length();
    if (L > 0)
        out.write(text, L);
    out.write(&zero, 1);
}

bool ZString::read_from(ZRStream& in) { return in.read_zstring(*this); }

const ZString& ZString::empty_string()
{
    static const ZString empty("");
    return empty;
}

// ---- ZStringArray ----------------------------------------------------------------

ZStringArray::ZStringArray(int n)
{
    if (n > 0) {
        items = new ZString[size_t(n)];
        count = n;
    }
}

ZStringArray::ZStringArray(const ZStringArray& other)
{
    if (other.count > 0) {
        items = new ZString[size_t(other.count)];
        count = other.count;
        for (int i = 0; i < count; ++i)
            items[i] = other.items[i];
    }
}

ZStringArray::ZStringArray(ZStringArray&& other) noexcept : count(other.count), items(other.items)
{
    other.count = 0;
    other.items = nullptr;
}

ZStringArray::~ZStringArray() { delete[] items; }

ZStringArray& ZStringArray::operator=(const ZStringArray& other)
{
    if (this != &other) {
        // The copy is complete before the old strings are freed, so a failed allocation leaves
        // this array as it was.
        ZStringArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ZStringArray& ZStringArray::operator=(ZStringArray&& other) noexcept
{
    if (this != &other) {
        delete[] items;
        count = other.count;
        items = other.items;
        other.count = 0;
        other.items = nullptr;
    }
    return *this;
}

void ZStringArray::resize(int n)
{
    n = std::max(n, 0);
    if (n == count)
        return;
    ZString* fresh = n > 0 ? new ZString[size_t(n)] : nullptr;
    // Moving hands over the text pointers without copying characters. References to the old
    // elements end with the delete below, and added elements are null strings.
    for (int i = 0, k = std::min(n, int(count)); i < k; ++i)
        fresh[i] = std::move(items[i]);
    delete[] items;
    items = fresh;
    count = n;
}

bool ZStringArray::operator==(const ZStringArray& other) const
{
    if (count != other.count)
        return false;
    // Elements compare by content, so a null string equals an allocated empty one.
    for (int i = 0; i < count; ++i)
        if (!items[i].compare_equal(other.items[i]))
            return false;
    return true;
}
