/*
 * Stores bits in 32-bit words and works on whole words to count, combine, compare and print them.
 * The constructor and assignment set the size, word count, last-word mask and vector together, and
 * these must stay in step. Operations that can put ones past the size finish by masking the last
 * word, because counting and comparison read whole words.
 */
#include "MachineLearning/Base/drwnBitArray.h"

#include "MachineLearning/Base/drwnLogger.h"

#include <array>
#include <ostream>

namespace {

// Bit counts of every byte value.
constexpr std::array<uint8_t, 256> kByteCounts = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; v++) {
        int n = 0;
        for (int b = v; b != 0; b >>= 1) n += b & 1;
        table[size_t(v)] = uint8_t(n);
    }
    return table;
}();

// For 35 bits, rest is 3 and the mask is 7; for 64 bits it is -1. Without its own case, a multiple
// of 32 would shift by 0 and give an empty mask.
int maskFor(int sz)
{
    if (sz == 0) return 0;
    const int rest = sz % 32;
    return rest == 0 ? -1 : int((1u << rest) - 1u);
}

} // namespace

drwnBitArray::drwnBitArray(int n)
{
    DRWN_ASSERT_MSG(n >= 0, "bit count " << n);
    _sz = n;
    // Widening to 64 bits keeps the rounding up from overflowing when n is near the int limit; 33
    // bits give 64 / 32 = 2 words.
    _nWords = int((int64_t(n) + 31) / 32);
    _mask = maskFor(n);
    _words.assign(size_t(_nWords), 0u);
}

drwnBitArray& drwnBitArray::operator=(const drwnBitArray& b)
{
    if (this == &b) return *this;
    // std::vector keeps its storage when it already holds enough words.
    _words.assign(b._words.begin(), b._words.end());
    _sz = b._sz;
    _nWords = b._nWords;
    _mask = b._mask;
    return *this;
}

int drwnBitArray::countSet() const
{
    int n = 0;
    for (const uint32_t w : _words) {
        n += kByteCounts[w & 0xFFu] + kByteCounts[(w >> 8) & 0xFFu] + kByteCounts[(w >> 16) & 0xFFu] +
             kByteCounts[w >> 24];
    }
    return n;
}

void drwnBitArray::maskLastWord()
{
    if (_nWords > 0) _words[size_t(_nWords - 1)] &= uint32_t(_mask);
}

void drwnBitArray::checkSameSize(const drwnBitArray& c) const
{
    DRWN_ASSERT(c._sz == _sz);
}

drwnBitArray& drwnBitArray::setAll()
{
    for (uint32_t& w : _words) w = 0xFFFFFFFFu;
    maskLastWord();
    return *this;
}

drwnBitArray& drwnBitArray::clearAll()
{
    for (uint32_t& w : _words) w = 0u;
    return *this;
}

drwnBitArray& drwnBitArray::invert()
{
    // Flipping also turns the zero bits past the size into ones, so the mask must follow, as it
    // must in nandWith and norWith.
    for (uint32_t& w : _words) w = ~w;
    maskLastWord();
    return *this;
}

drwnBitArray& drwnBitArray::andWith(const drwnBitArray& c)
{
    checkSameSize(c);
    for (size_t i = 0; i < _words.size(); i++) _words[i] &= c._words[i];
    return *this;
}

drwnBitArray& drwnBitArray::orWith(const drwnBitArray& c)
{
    checkSameSize(c);
    for (size_t i = 0; i < _words.size(); i++) _words[i] |= c._words[i];
    return *this;
}

drwnBitArray& drwnBitArray::xorWith(const drwnBitArray& c)
{
    checkSameSize(c);
    for (size_t i = 0; i < _words.size(); i++) _words[i] ^= c._words[i];
    maskLastWord();
    return *this;
}

drwnBitArray& drwnBitArray::nandWith(const drwnBitArray& c)
{
    checkSameSize(c);
    for (size_t i = 0; i < _words.size(); i++) _words[i] = ~(_words[i] & c._words[i]);
    maskLastWord();
    return *this;
}

drwnBitArray& drwnBitArray::norWith(const drwnBitArray& c)
{
    checkSameSize(c);
    for (size_t i = 0; i < _words.size(); i++) _words[i] = ~(_words[i] | c._words[i]);
    maskLastWord();
    return *this;
}

bool drwnBitArray::operator==(const drwnBitArray& c) const
{
    return _sz == c._sz && _words == c._words;
}

bool drwnBitArray::operator<(const drwnBitArray& c) const
{
    if (_sz != c._sz) return _sz < c._sz;
    for (size_t i = 0; i < _words.size(); i++) {
        // Read as signed, a word with bit 31 set sorts before one without it: 0x80000000 is less
        // than 1.
        if (_words[i] != c._words[i]) return int32_t(_words[i]) < int32_t(c._words[i]);
    }
    return false;
}

void drwnBitArray::print(std::ostream& os, int k) const
{
    for (int i = 0; i < _sz; i++) {
        os << (get(i) ? '1' : '0');
        if (k > 0 && (i + 1) % k == 0) os << '\n';
    }
    // Testing k <= 0 first avoids a division by zero. Eight bits with k = 4 already ended in a
    // line break, so none is added.
    if (k <= 0 || _sz % k != 0) os << '\n';
}
