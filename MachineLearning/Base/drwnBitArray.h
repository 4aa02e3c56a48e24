#pragma once

// A fixed-size array of bits packed into 32-bit words, used by the tree learners as
// sample masks: which training samples reach a node, or take part in a round. Bit i is
// bit (i mod 32), from the least significant, of word i / 32. Bits of the last word
// beyond the size are always 0, so whole-word operations and counts never see them.

#include <cstdint>
#include <iosfwd>
#include <vector>

class drwnBitArray
{
public:
    drwnBitArray() = default;
    // n bits, all 0 (n >= 0).
    explicit drwnBitArray(int n);
    drwnBitArray(const drwnBitArray& b) = default;
    // An exact copy of b; the storage grows only when b needs more words.
    drwnBitArray& operator=(const drwnBitArray& b);
    virtual ~drwnBitArray() = default;

    int size() const { return _sz; }
    int numWords() const { return _nWords; }
    // The bits of the last word that belong to the array; -1 (all 32) when the size is a
    // multiple of 32, 0 for an empty array.
    int lastWordMask() const { return _mask; }
    uint32_t word(int i) const { return _words[size_t(i)]; }

    // Single bits; 0 <= i < size() is the caller's to keep.
    bool get(int i) const { return ((_words[size_t(i) >> 5] >> (unsigned(i) & 31u)) & 1u) != 0; }
    void set(int i) { _words[size_t(i) >> 5] |= (1u << (unsigned(i) & 31u)); }
    void clear(int i) { _words[size_t(i) >> 5] &= ~(1u << (unsigned(i) & 31u)); }
    bool operator[](int i) const { return get(i); }

    // Number of 1 bits.
    int countSet() const;

    // Whole-array operations; each returns the array so that calls chain.
    drwnBitArray& setAll();
    drwnBitArray& clearAll();
    drwnBitArray& invert();
    // Word-wise with an array of the same size (a different size is a fatal check).
    drwnBitArray& andWith(const drwnBitArray& c);
    drwnBitArray& orWith(const drwnBitArray& c);
    drwnBitArray& xorWith(const drwnBitArray& c);
    drwnBitArray& nandWith(const drwnBitArray& c);
    drwnBitArray& norWith(const drwnBitArray& c);

    bool operator==(const drwnBitArray& c) const;
    bool operator!=(const drwnBitArray& c) const { return !(*this == c); }
    // The smaller size is less; for equal sizes the first differing word decides, the
    // words compared as signed 32-bit integers.
    bool operator<(const drwnBitArray& c) const;

    // Every bit as "0" or "1" in index order, a line break after every k bits when k > 0,
    // and a final line break unless the last group already ended one.
    void print(std::ostream& os, int k = 0) const;

private:
    void maskLastWord();
    void checkSameSize(const drwnBitArray& c) const;

    int _sz = 0;
    int _nWords = 0;
    int _mask = 0;
    std::vector<uint32_t> _words;
};
