#pragma once

// Rules shared by the 8-bit and the UTF-16 string types, written once over the
// character type. Included only by ZString.cpp and ZUString.cpp.

#include <algorithm>
#include <cstdint>
#include <type_traits>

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

// Three-way comparison as unsigned values; null equals empty and orders first.
template <typename C>
int compare(const C* a, const C* b)
{
    static const C empty[1] = {0};
    if (a == nullptr)
        a = empty;
    if (b == nullptr)
        b = empty;
    for (;; ++a, ++b) {
        const auto ca = static_cast<Unsigned<C>>(*a);
        const auto cb = static_cast<Unsigned<C>>(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Three-way comparison after folding each character with `fold`.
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

inline bool fits_int(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
inline bool fits_uint(int64_t v) { return static_cast<uint64_t>(v) <= UINT32_MAX; }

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

} // namespace ZTextRules
