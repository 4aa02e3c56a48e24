#pragma once

// Rules shared by the 8-bit and the UTF-16 string types, written once over the
// character type. Included only by ZString.cpp and ZUString.cpp.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>
#include <utility>

namespace ZTextRules {

template <typename C>
using Unsigned = std::make_unsigned_t<C>;

template <typename C>
int length(const C* s)
{
    if (s == nullptr)
        return 0;
    int n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// Length of at most n characters of p, stopping at a zero (n < 0: the whole text).
template <typename C>
int bounded_length(const C* p, int n)
{
    if (p == nullptr || n == 0)
        return 0;
    if (n < 0)
        return length(p);
    int k = 0;
    while (k < n && p[k] != 0)
        ++k;
    return k;
}

// Three-way comparison after folding each character with `fold`, as unsigned values;
// null equals empty and orders first.
template <typename C, typename Fold>
int compare_folded(const C* a, const C* b, Fold fold)
{
    static const C empty[1] = {0};
    if (a == nullptr)
        a = empty;
    if (b == nullptr)
        b = empty;
    for (;; ++a, ++b) {
        const auto ca = static_cast<Unsigned<C>>(fold(*a));
        const auto cb = static_cast<Unsigned<C>>(fold(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Three-way comparison of the characters as they are.
template <typename C>
int compare(const C* a, const C* b)
{
    return compare_folded(a, b, [](C c) { return c; });
}

// The stretch of a text of length L that a substring (start, count) selects.
// A negative start counts from the end; what lies before the text is cut off the
// count (a window that ends before the text selects nothing); a negative count means
// to the end. `n` = 0 means the empty text.
struct Range
{
    int start = 0;
    int n = 0;
};

inline Range substring_range(int L, int start, int count)
{
    if (start < 0) {
        start += L;
        if (start < 0) {
            if (count >= 0)
                count = std::max(count + start, 0);
            start = 0;
        }
    }
    Range r;
    r.start = start;
    if (count >= 0) {
        const int64_t end = int64_t(start) + count;
        const int n = end > L ? L - start : count;
        r.n = n > 0 ? n : 0;
    } else {
        r.n = start < L ? L - start : 0;
    }
    return r;
}

// Index of the first occurrence of `s` (length m) in `t` (length L) at or after `from`;
// -1 when from >= L or absent. An empty `s` matches at `from`.
template <typename C>
int find(const C* t, int L, const C* s, int m, int from)
{
    if (from < 0)
        from = 0;
    if (from >= L)
        return -1;
    for (int j = from; j < L; ++j) {
        if (m > L - j)
            return -1;
        int k = 0;
        while (k < m && t[j + k] == s[k])
            ++k;
        if (k == m)
            return j;
    }
    return -1;
}

template <typename C>
int find_char(const C* t, int L, C c, int from)
{
    if (t == nullptr)
        return -1;
    if (from < 0)
        from = 0;
    for (int j = from; j < L; ++j)
        if (t[j] == c)
            return j;
    return -1;
}

// Integer text: white space, one optional '-', a "0x"/"0X" or "0b"/"0B" prefix, digits.
// Whatever follows the digits is ignored; overflow wraps without being detected.
template <typename C, typename IsSpace>
bool parse_integer(const C* t, int64_t& value, int* base_out, IsSpace is_space)
{
    if (t == nullptr)
        return false;
    const C* p = t;
    while (*p != 0 && is_space(*p))
        ++p;
    if (*p == 0)
        return false;
    bool negative = false;
    if (*p == C('-')) {
        negative = true;
        ++p;
    }
    int base = 10;
    if (p[0] == C('0') && (p[1] == C('x') || p[1] == C('X'))) {
        base = 16;
        p += 2;
    } else if (p[0] == C('0') && (p[1] == C('b') || p[1] == C('B'))) {
        base = 2;
        p += 2;
    }
    uint64_t acc = 0;
    bool any = false;
    for (;; ++p) {
        const auto c = static_cast<Unsigned<C>>(*p);
        int digit;
        if (c >= '0' && c <= '9')
            digit = int(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = int(c - 'A') + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = int(c - 'a') + 10;
        else
            break;
        if (digit >= base)
            break;
        acc = acc * uint64_t(base) + uint64_t(digit);
        any = true;
    }
    if (!any)
        return false;
    value = static_cast<int64_t>(negative ? uint64_t(0) - acc : acc);
    if (base_out != nullptr)
        *base_out = base;
    return true;
}

// The number at the start of an 8-bit text by the C locale's rules, so a decimal-comma
// process locale never changes what is read; false, with value unchanged, when there is none.
inline bool read_c_double(const char* text, double& value)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double v = strtod_l(text, &end, c_locale);
    if (end == text)
        return false;
    value = v;
    return true;
}

// Parses `s` as an integer (its own parse_integer) and narrows it to T; false, with
// value and base unchanged, when there is no number or it does not fit T.
template <typename T, typename Text>
bool parse_as(const Text& s, T& value, int* base)
{
    int64_t v = 0;
    int b = 10;
    if (!s.parse_integer(v, &b) || !std::in_range<T>(v))
        return false;
    value = T(v);
    if (base != nullptr)
        *base = b;
    return true;
}

// Number of non-overlapping occurrences of a pattern of length m (> 0), scanning left to right.
template <typename C>
int count_occurrences(const C* t, int L, const C* s, int m)
{
    int count = 0;
    int j = 0;
    while ((j = find(t, L, s, m, j)) >= 0) {
        ++count;
        j += m;
    }
    return count;
}

// Writes t with every occurrence of s replaced by r into out (room for the result, no terminator).
template <typename C>
void replace_into(const C* t, int L, const C* s, int m, const C* r, int rn, C* out)
{
    int j = 0;
    int o = 0;
    for (;;) {
        const int k = find(t, L, s, m, j);
        const int stop = k < 0 ? L : k;
        for (int i = j; i < stop; ++i)
            out[o++] = t[i];
        if (k < 0)
            break;
        for (int i = 0; i < rn; ++i)
            out[o++] = r[i];
        j = k + m;
    }
}

// ---- owned texts -----------------------------------------------------------------
// Both string types hold their text as one new[] array with a terminator, or null.
// The helpers below build and edit such arrays; an edit that replaces the text frees
// the old array.

// An array for n characters and the terminator, the terminator already set.
template <typename C>
C* allocate(int n)
{
    C* t = new C[size_t(n) + 1];
    t[n] = 0;
    return t;
}

// A new array holding the n characters at p.
template <typename C>
C* duplicate(const C* p, int n)
{
    C* t = allocate<C>(n);
    if (n > 0)
        std::memcpy(t, p, sizeof(C) * size_t(n));
    return t;
}

// A copy of a whole text; null stays null.
template <typename C>
C* copy_of(const C* s)
{
    return s != nullptr ? duplicate(s, length(s)) : nullptr;
}

// A copy of at most n characters of p, stopping at a zero (n < 0: the whole text);
// null when that is nothing.
template <typename C>
C* bounded_copy(const C* p, int n)
{
    const int k = bounded_length(p, n);
    return k > 0 ? duplicate(p, k) : nullptr;
}

// The substring (start, count) of s by the rules of substring_range; null when empty.
template <typename C>
C* substring_copy(const C* s, int start, int count)
{
    const Range r = substring_range(length(s), start, count);
    return r.n > 0 ? duplicate(s + r.start, r.n) : nullptr;
}

// Replaces the text by t (which may be null), freeing the old array.
template <typename C>
void replace_text(C*& text, C* t)
{
    delete[] text;
    text = t;
}

// Keeps the first min(n, length) characters; a null text stays null.
template <typename C>
void keep_left(C*& text, int n)
{
    if (text == nullptr)
        return;
    replace_text(text, duplicate(text, std::clamp(n, 0, length(text))));
}

// Keeps the last n characters; unchanged when the text is shorter than n or null.
template <typename C>
void keep_right(C*& text, int n)
{
    const int L = length(text);
    if (text == nullptr || L < n)
        return;
    n = std::max(n, 0);
    replace_text(text, duplicate(text + (L - n), n));
}

// Keeps n characters from index; unchanged when that stretch is not wholly inside.
template <typename C>
void keep_middle(C*& text, int index, int n)
{
    const int L = length(text);
    if (text == nullptr || index < 0 || n < 0 || int64_t(index) + n > L)
        return;
    replace_text(text, duplicate(text + index, n));
}

// Index of the last c in the text; -1 when absent.
template <typename C>
int find_last(const C* text, C c)
{
    for (int j = length(text) - 1; j >= 0; --j)
        if (text[j] == c)
            return j;
    return -1;
}

// Replaces every non-overlapping occurrence of the pattern, left to right. Nothing
// changes for an empty pattern, a null text or no occurrence; a result with no
// characters is null.
template <typename C>
void replace_all(C*& text, const C* pattern, const C* replacement)
{
    const int m = length(pattern);
    if (text == nullptr || m == 0)
        return;
    const int L = length(text);
    const int rn = length(replacement);
    const int occurrences = count_occurrences(text, L, pattern, m);
    if (occurrences == 0)
        return;
    const int64_t n = int64_t(L) + int64_t(occurrences) * (rn - m);
    if (n <= 0) {
        replace_text<C>(text, nullptr);
        return;
    }
    C* t = allocate<C>(int(n));
    replace_into(text, L, pattern, m, replacement, rn, t);
    replace_text(text, t);
}

// Removes white space at both ends in place; a text that is all white space becomes null.
template <typename C, typename IsSpace>
void trim(C*& text, IsSpace is_space)
{
    if (text == nullptr)
        return;
    const int L = length(text);
    int b = 0;
    while (b < L && is_space(text[b]))
        ++b;
    if (b == L) {
        replace_text<C>(text, nullptr);
        return;
    }
    int e = L;
    while (e > b && is_space(text[e - 1]))
        --e;
    std::memmove(text, text + b, sizeof(C) * size_t(e - b));
    text[e - b] = 0;
}

// Maps every character of the text in place (case changes).
template <typename C, typename Map>
void map_each(C* text, Map map)
{
    for (int i = 0, L = length(text); i < L; ++i)
        text[i] = map(text[i]);
}

// A copy of s with one of its in-place edits applied: the inq_ forms of the edits.
template <typename Text, typename... Args>
Text edited_copy(const Text& s, void (Text::*edit)(Args...), Args... args)
{
    Text r(s);
    (r.*edit)(args...);
    return r;
}

// a + b as a new text of type Text: the binary operator+ of both string types.
template <typename Text, typename A, typename B>
Text joined(const A& a, const B& b)
{
    Text r(a);
    r += b;
    return r;
}

} // namespace ZTextRules
