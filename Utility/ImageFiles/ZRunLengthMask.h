#pragma once

#include <cstdint>

#include "Utility/Maths/ZShortVector.h"

class ZShortMatrixMN;
class ZVector;

// Marks which positions of a range 0 ... N-1 are inside a region, as alternating run
// lengths: run 0 counts outside positions, run 1 inside positions, run 2 outside again,
// and so on. The first run may be 0 (a mask that begins inside). Runs are signed 16-bit
// values of at most 32,767; a longer stretch is written as 32,767, a run of 0 of the
// other kind and the rest. Runs of length 0 may appear anywhere.
//
// The positions are whatever the caller counts: the pixels of a map row after row, or
// the points of a mesh. The sum of all runs (the coverage) is the N the mask describes.
class ZRunLengthMask
{
public:
    static constexpr int MAX_RUN = 32767;

    // No runs: coverage 0.
    ZRunLengthMask() = default;
    // Position i is inside when labels[i] equals `key`; built in one pass.
    ZRunLengthMask(const ZShortVector& labels, int16_t key);

    // All n positions inside: 0, m1, 0, m2, ... with each m at most 32,767.
    void set_all_inside(int n);
    // All n positions outside: m1, 0, m2, 0, ..., mk; no runs for n < 1.
    void set_all_outside(int n);

    // Queries. is_inside reports a program error for a position outside the coverage and
    // answers false.
    bool is_inside(int pos) const;
    int32_t inq_inside_count() const;
    int32_t inq_outside_count() const;
    int32_t inq_coverage() const;
    // The number of inside positions before `pos` when `pos` is inside; -1 when it is
    // outside or beyond the coverage.
    int32_t inq_inside_index(int pos) const;
    int inq_run_count() const { return runs.count; }
    // No run is negative. Runs that come from outside (a file, a caller's vector) are
    // checked with this before use: the counts above add negative runs in while the walks
    // below skip them, so such a mask means different lengths to different operations.
    // scatter and add_masked_product refuse a mask that fails it.
    bool is_valid() const;

    // Makes `pos` inside, merging with neighbouring inside runs where the runs allow; a
    // position beyond the coverage changes nothing.
    void set_inside(int pos);
    // Swaps inside and outside (an empty mask stays empty).
    void invert();
    // Removes each run of 0 between two runs whose sum stays at most 32,767, merging the
    // two; masks of fewer than three runs are unchanged.
    void normalise();

    // Inside where both masks are inside, over the longer coverage of the two (positions
    // beyond a mask's coverage count as outside it). With `compact`, positions outside
    // `other` are removed, so the result is indexed by other's inside positions.
    ZRunLengthMask intersect(const ZRunLengthMask& other, bool compact) const;
    // Over this mask's positions: inside where this mask is inside and the position's
    // inside index is inside `inner`. When `inner` ends early the result ends there.
    ZRunLengthMask compose(const ZRunLengthMask& inner) const;
    // Inside where either mask is inside, over a's coverage (a copy of the other when one
    // of them covers nothing). Positions beyond b's coverage count as outside b; that b is
    // too short is reported once as a program error.
    static ZRunLengthMask unite(const ZRunLengthMask& a, const ZRunLengthMask& b);

    // Copies `per_position` values per inside position from `compact` to their full
    // positions in `full`, skipping per_position values per outside position. Returns the
    // end of the output. A mask with a negative run is reported as a program error and
    // writes nothing (the result is `full`).
    int* scatter(const int* compact, int per_position, int* full) const;
    // out := the elements of the inside positions of source, k per position, in order; out
    // is sized to k x the inside count (what lies beyond the source is left out).
    void gather(const ZVector& source, ZVector& out, int k) const;
    void gather(const ZShortVector& source, ZShortVector& out, int k) const;
    // The reverse: the packed elements written back to the inside positions of target, k
    // per position; target keeps its count and its other elements.
    void scatter(const ZVector& packed, ZVector& target, int k) const;
    // For every element of an inside position (per_position elements per position; e its
    // full index, r counting the inside elements from 0): out[e] += (sum over j of
    // rows(r, j) x coefficients[j]) >> 12, the sum a 32-bit value (wrapping), the shift
    // arithmetic and the addition wrapping in 16 bits. Outside elements are left as they
    // are. Only shift 12 is supported: another shift, a mask with a negative run, or a
    // matrix, coefficients or output too small for the mask, is reported as a program
    // error and changes nothing.
    void add_masked_product(const ZShortMatrixMN& rows, const ZShortVector& coefficients, int shift,
                            int per_position, ZShortVector& out) const;
    bool operator==(const ZRunLengthMask& other) const { return runs == other.runs; }
    bool operator!=(const ZRunLengthMask& other) const { return !(*this == other); }

    // The run lengths: outside, inside, outside, ...
    ZShortVector runs;
};
