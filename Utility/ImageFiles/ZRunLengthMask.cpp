/*
 * Keeps a yes/no mask over consecutive positions as 16-bit run lengths that alternate outside,
 * inside, outside, so the parity of a run's index gives its kind. A first run of 0 marks a mask
 * that starts inside, and a 0 between two runs of one kind joins them when their sum is too long
 * for one run. Set operations walk their inputs with RunWalker, collect runs in RunBuilder and
 * normalise the result. The other methods move data between full vectors, covering every position,
 * and packed ones, covering inside positions only.
 */
#include "Utility/ImageFiles/ZRunLengthMask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/Maths/ZVector.h"

namespace {

constexpr int kMaxRun = ZRunLengthMask::MAX_RUN;

// Collects runs of either kind, starting with an outside run, and splits a run longer
// than the largest 16-bit run with a run of 0 of the other kind.
class RunBuilder
{
public:
    // Consecutive calls of one kind extend the same run. A first call with `inside` true stores an
    // outside run of 0, which keeps the parity right: add(true, 3), add(true, 2), add(false, 4)
    // ends as 0, 5, 4.
    void add(bool inside, int64_t length)
    {
        if (inside != current_inside) {
            runs.push_back(int16_t(current));
            current_inside = inside;
            current = 0;
        }
        current += length;
        // A length of kMaxRun + 5 becomes kMaxRun, 0, 5. Two entries are stored per split, so the
        // rest keeps its parity; exactly kMaxRun stays whole.
        while (current > kMaxRun) {
            runs.push_back(int16_t(kMaxRun));
            runs.push_back(0);
            current -= kMaxRun;
        }
    }

    // Stores the open run even when it is 0, so a builder that received nothing gives the single
    // run 0. Call it once, after the last add().
    ZShortVector finish()
    {
        runs.push_back(int16_t(current));
        return ZShortVector(runs);
    }

private:
    std::vector<int16_t> runs;
    bool current_inside = false;
    int64_t current = 0;
};

// Walks the runs of a mask, skipping runs of 0; `remaining` is what is left of the
// current run. Negative runs count as 0.
class RunWalker
{
public:
    // Holds a reference to the runs, so the mask must outlive the walker and stay unchanged
    // meanwhile.
    explicit RunWalker(const ZShortVector& runs) : runs(runs) {}

    // Moves on to a run with positions left; false when the runs are used up.
    bool fill()
    {
        while (remaining == 0) {
            if (++index >= runs.count)
                return false;
            remaining = std::max<int32_t>(0, runs[index]);
        }
        return true;
    }
    // Meaningful only after fill() has returned true; past the end the index still changes, so
    // callers test fill()'s result first.
    bool inside() const { return (index & 1) != 0; }

    const ZShortVector& runs;
    int index = -1;
    int32_t remaining = 0;
};

// (sum over j < columns of row[j] x coefficients[j]) >> 12 in wrapping 32-bit arithmetic.
// The products of two 16-bit values are exact; only the sum can wrap.
template <int Columns>
inline int16_t fixed_point_dot(const int16_t* row, const int16_t* coefficients, int columns)
{
    // Unsigned, because overflow of a signed sum would be undefined.
    uint32_t sum = 0;
    const int n = Columns > 0 ? Columns : columns;
    for (int j = 0; j < n; ++j)
        sum += uint32_t(int32_t(row[j]) * int32_t(coefficients[j]));
    // The shift makes 4096 the coefficient for 1.0: row {100, 50} with {4096, 2048} sums to 512000
    // and gives 125. The result is then cut to 16 bits.
    return int16_t(int32_t(sum) >> 12);
}

// Adds the products of `count` consecutive matrix rows, starting at row `r`, to
// out[e], out[e + 1], ...; the column count is fixed at compile time where it is common.
template <int Columns>
void add_products(const ZShortMatrixMN& rows, int r, const int16_t* coefficients, int16_t* out, int count)
{
    for (int k = 0; k < count; ++k) {
        const int16_t v = fixed_point_dot<Columns>(rows.row(r + k), coefficients, rows.columns);
        // Adds in unsigned form so the total wraps at 16 bits instead of saturating: 32767 + 1
        // gives -32768.
        out[k] = int16_t(uint16_t(out[k]) + uint16_t(v));
    }
}

using AddProducts = void (*)(const ZShortMatrixMN&, int, const int16_t*, int16_t*, int);

// The fixed widths let the compiler unroll the inner loop; 0 selects the version that reads the
// column count at run time. The results are the same.
AddProducts add_products_for(int columns)
{
    switch (columns) {
    case 1:
        return add_products<1>;
    case 2:
        return add_products<2>;
    case 4:
        return add_products<4>;
    case 8:
        return add_products<8>;
    case 12:
        return add_products<12>;
    case 16:
        return add_products<16>;
    default:
        return add_products<0>;
    }
}

}  // namespace

// Marks as inside each position whose label equals `key`: labels 7 7 3 7 with key 7 give 0, 2, 1,
// 1. Empty labels give the single run 0.
ZRunLengthMask::ZRunLengthMask(const ZShortVector& labels, int16_t key)
{
    std::vector<int16_t> built;
    built.reserve(size_t(std::max(0, labels.count)) + 2);
    bool inside = false;
    int32_t length = 0;
    for (int i = 0; i < labels.count; ++i) {
        const bool here = labels[i] == key;
        if (here != inside) {
            built.push_back(int16_t(length));
            inside = here;
            length = 1;
        } else if (length == kMaxRun) {
            // The run is full and this label is of the same kind, so a 0 of the other kind is put
            // in between and the label opens a new run of 1.
            built.push_back(int16_t(kMaxRun));
            built.push_back(0);
            length = 1;
        } else {
            ++length;
        }
    }
    built.push_back(int16_t(length));
    runs = ZShortVector(built);
}

// Each piece is preceded by an outside run of 0: n = kMaxRun + 5 gives 0, kMaxRun, 0, 5. An n of 0
// or less leaves no runs at all.
void ZRunLengthMask::set_all_inside(int n)
{
    std::vector<int16_t> built;
    for (int left = n; left > 0; left -= kMaxRun) {
        built.push_back(0);
        built.push_back(int16_t(std::min(left, kMaxRun)));
    }
    runs = ZShortVector(built);
}

void ZRunLengthMask::set_all_outside(int n)
{
    std::vector<int16_t> built;
    for (int left = n; left > 0; left -= kMaxRun) {
        if (!built.empty())
            built.push_back(0);
        built.push_back(int16_t(std::min(left, kMaxRun)));
    }
    runs = ZShortVector(built);
    normalise();
}

bool ZRunLengthMask::is_inside(int pos) const
{
    if (pos >= 0) {
        int32_t start = 0;
        for (int i = 0; i < runs.count; ++i) {
            start += runs[i];
            // A run of 0 cannot match here, since `pos` has already passed the end of the run
            // before it.
            if (pos < start)
                return (i & 1) != 0;
        }
    }
    report_program_error("ZRunLengthMask: asked is_inside for a position outside coverage of mask. ",
                         "ZRunLengthMask", 192);
    return false;
}

bool ZRunLengthMask::is_valid() const
{
    for (int i = 0; i < runs.count; ++i) {
        if (runs[i] < 0)
            return false;
    }
    return true;
}

int32_t ZRunLengthMask::inq_inside_count() const
{
    int32_t sum = 0;
    for (int i = 1; i < runs.count; i += 2)
        sum += runs[i];
    return sum;
}

int32_t ZRunLengthMask::inq_outside_count() const
{
    int32_t sum = 0;
    for (int i = 0; i < runs.count; i += 2)
        sum += runs[i];
    return sum;
}

int32_t ZRunLengthMask::inq_coverage() const
{
    return runs.sum();
}

// Gives the rank of `pos` among the inside positions, which is its place in packed data: with runs
// 2, 3, 1, 2, position 6 has index 3. Outside or uncovered positions give -1 without a report.
int32_t ZRunLengthMask::inq_inside_index(int pos) const
{
    if (pos < 0)
        return -1;
    int32_t start = 0;
    int32_t inside_before = 0;
    for (int i = 0; i < runs.count; ++i) {
        const int32_t length = runs[i];
        if (pos < start + length)
            return (i & 1) != 0 ? inside_before + (pos - start) : -1;
        if ((i & 1) != 0)
            inside_before += length;
        start += length;
    }
    return -1;
}

// Changes one position from outside to inside while the coverage stays the same. The cases differ
// in whether `pos` lies within its outside run or opens it right after an inside run, which can
// then grow.
void ZRunLengthMask::set_inside(int pos)
{
    if (pos < 0)
        return;
    int32_t start = 0;
    int j = 0;
    for (; j < runs.count; ++j) {
        if (pos < start + runs[j])
            break;
        start += runs[j];
    }
    if (j == runs.count || (j & 1) != 0)
        return;  // beyond the coverage, or already inside

    const int32_t length = runs[j];
    // Runs 5 with `pos` 2 become 2, 1, 2. Run 0 comes here even for its first position, as no
    // inside run precedes it: 5 with `pos` 0 becomes 0, 1, 4.
    if (j == 0 || pos > start) {
        // Split the outside run around the new inside position.
        runs.insert_zeros(j + 1, 2);
        runs[j] = int16_t(pos - start);
        runs[j + 1] = 1;
        runs[j + 2] = int16_t(start + length - pos - 1);
        return;
    }

    // `pos` opens the outside run j that follows the inside run k.
    const int k = j - 1;
    // The inside run before is full, so the position gets its own run after a 0: kMaxRun, 5
    // becomes kMaxRun, 0, 1, 4. The insertion moves the outside run from j to j + 2.
    if (runs[k] == kMaxRun) {
        runs.insert_zeros(k + 1, 2);
        runs[k + 2] = 1;
        runs[j + 2] = int16_t(runs[j + 2] - 1);
        return;
    }
    const bool inside_follows = j + 1 < runs.count;
    const int32_t next_inside = inside_follows ? runs[j + 1] : 0;
    // The gap closes, so both inside runs and the position become one: 3, 4, 1, 2 with `pos` 7
    // becomes 3, 7. If the sum is too large, the code below leaves an outside run of 0 between
    // them.
    if (length == 1 && runs[k] + 1 + next_inside < kMaxRun) {
        runs[k] = int16_t(runs[k] + 1 + next_inside);
        runs.erase(j, inside_follows ? 2 : 1);
        return;
    }
    runs[k] = int16_t(runs[k] + 1);
    runs[j] = int16_t(length - 1);
}

// Swaps inside and outside by shifting every run's index by one, with no length changed: 2, 3
// becomes 0, 2, 3, and inverting again removes that 0. A mask without runs stays empty.
void ZRunLengthMask::invert()
{
    if (runs.count == 0)
        return;
    if (runs[0] != 0)
        runs.insert_zeros(0, 1);
    else
        runs.erase(0, 1);
}

// Joins two runs of one kind around a 0 when their sum fits: 4, 0, 3 becomes 7. Comparing with
// merged.back() lets chains collapse, so 1, 0, 2, 0, 3 becomes 6. A 0 in first place can mark a
// mask that starts inside and is not dropped by itself.
void ZRunLengthMask::normalise()
{
    if (runs.count < 3)
        return;
    std::vector<int16_t> merged;
    merged.reserve(size_t(runs.count));
    merged.push_back(runs[0]);
    for (int i = 1; i < runs.count; ++i) {
        if (runs[i] == 0 && i + 1 < runs.count && merged.back() + runs[i + 1] <= kMaxRun) {
            merged.back() = int16_t(merged.back() + runs[i + 1]);
            ++i;
        } else {
            merged.push_back(runs[i]);
        }
    }
    // Each merge removes two entries, so an equal size means nothing changed.
    if (int(merged.size()) != runs.count)
        runs = ZShortVector(merged);
}

// A position is inside when it is inside both masks; the shorter mask counts as outside past its
// end. With `compact`, only positions inside `other` are kept, so the result is indexed like data
// packed by `other`. Runs 1, 3 with `other` 0, 2, 1, 1 give 1, 1, 1, 1, or 1, 2 when compact.
ZRunLengthMask ZRunLengthMask::intersect(const ZRunLengthMask& other, bool compact) const
{
    RunWalker a(runs);
    RunWalker b(other.runs);
    RunBuilder built;
    for (;;) {
        const bool in_a = a.fill();
        const bool in_b = b.fill();
        if (!in_a && !in_b)
            break;
        // Steps by the shorter remainder, so neither mask changes kind within the m positions.
        const int32_t m = in_a && in_b ? std::min(a.remaining, b.remaining) : in_a ? a.remaining : b.remaining;
        const bool inside_a = in_a && a.inside();
        const bool inside_b = in_b && b.inside();
        if (inside_b || !compact)
            built.add(inside_a && inside_b, m);
        if (in_a)
            a.remaining -= m;
        if (in_b)
            b.remaining -= m;
    }
    ZRunLengthMask result;
    result.runs = built.finish();
    result.normalise();
    return result;
}

// Here `inner` has one position for each inside position of this mask, the indexing a compact
// intersect() produces. Runs 2, 3, 1 with `inner` 1, 2 give 3, 2, 1.
ZRunLengthMask ZRunLengthMask::compose(const ZRunLengthMask& inner) const
{
    RunWalker walker(inner.runs);
    RunBuilder built;
    bool inner_ended = false;
    for (int i = 0; i < runs.count && !inner_ended; ++i) {
        int32_t length = std::max<int32_t>(0, runs[i]);
        if ((i & 1) == 0) {
            built.add(false, length);
            continue;
        }
        while (length > 0) {
            if (!walker.fill()) {
                // Once `inner` is used up, the result stops, so its coverage can be shorter than
                // this mask's.
                inner_ended = true;
                break;
            }
            const int32_t m = std::min(length, walker.remaining);
            built.add(walker.inside(), m);
            walker.remaining -= m;
            length -= m;
        }
    }
    ZRunLengthMask result;
    result.runs = built.finish();
    result.normalise();
    return result;
}

// The walk follows `a`, so the result has the coverage of `a` and whatever `b` holds beyond it is
// dropped. A mask with coverage 0 gives way to the other, returned as it is.
ZRunLengthMask ZRunLengthMask::unite(const ZRunLengthMask& a, const ZRunLengthMask& b)
{
    if (a.inq_coverage() == 0)
        return b;
    if (b.inq_coverage() == 0)
        return a;
    RunWalker wa(a.runs);
    RunWalker wb(b.runs);
    RunBuilder built;
    bool reported = false;
    while (wa.fill()) {
        const bool in_b = wb.fill();
        const int32_t m = in_b ? std::min(wa.remaining, wb.remaining) : wa.remaining;
        // Only positions where `a` is outside need an answer from `b`, so only those are reported,
        // and just once per call.
        if (!in_b && !wa.inside() && !reported) {
            report_program_error("ZRunLengthMask: asked is_inside for a position outside coverage of mask. ",
                                 "ZRunLengthMask", 192);
            reported = true;
        }
        built.add(wa.inside() || (in_b && wb.inside()), m);
        wa.remaining -= m;
        if (in_b)
            wb.remaining -= m;
    }
    ZRunLengthMask result;
    result.runs = built.finish();
    result.normalise();
    return result;
}

// Spreads packed groups of `per_position` ints over the inside positions and leaves the outside
// parts of `full` unwritten. Returns the end of the covered part: runs 1, 2 with 3 ints each skip
// 3, copy 6 and return full + 9.
int* ZRunLengthMask::scatter(const int* compact, int per_position, int* full) const
{
    // The caller sizes `full` by the coverage and `compact` by the inside count, which add
    // a negative run in: walking such runs would write past both.
    if (!is_valid()) {
        report_program_error(ZUString("ZRunLengthMask: negative run in mask"), "ZRunLengthMask", __LINE__);
        return full;
    }
    for (int i = 0; i < runs.count; ++i) {
        const size_t n = size_t(runs[i]) * size_t(std::max(0, per_position));
        if (n == 0)
            continue;  // an empty run may come with no buffer at all
        if ((i & 1) != 0) {
            std::memcpy(full, compact, n * sizeof(int));
            compact += n;
        }
        full += n;
    }
    return full;
}

// Each inside element has its own matrix row, in order; the row's product with the coefficients is
// added to that element of `out`. With runs 1, 2 and 2 elements per position, rows 0 to 3 go to
// out[2] to out[5].
void ZRunLengthMask::add_masked_product(const ZShortMatrixMN& rows, const ZShortVector& coefficients, int shift,
                                        int per_position, ZShortVector& out) const
{
    // The shift by 12 is built into fixed_point_dot(), so no other value can be honoured.
    if (shift != 12) {
        report_program_error(ZUString(""), "ZRunLengthMask", 675);
        return;
    }
    if (!is_valid()) {
        report_program_error(ZUString("ZRunLengthMask: negative run in mask"), "ZRunLengthMask", 675);
        return;
    }
    const int64_t per = std::max(0, per_position);
    const int64_t inside_elements = int64_t(inq_inside_count()) * per;
    const int64_t all_elements = int64_t(inq_coverage()) * per;
    // All sizes are checked before the first write, so a refused call leaves `out` unchanged; the
    // 64-bit products keep large masks from overflowing the test.
    if (rows.rows < inside_elements || coefficients.count < rows.columns || out.count < all_elements ||
        (inside_elements > 0 && !rows.elements)) {
        report_program_error(ZUString("ZRunLengthMask: matrix, coefficients or output too small for the mask"),
                             "ZRunLengthMask", 675);
        return;
    }
    const AddProducts add = add_products_for(rows.columns);
    // `e` advances over every element, `r` only over inside ones, which keeps matrix rows and
    // output in step.
    int64_t e = 0;
    int r = 0;
    for (int i = 0; i < runs.count; ++i) {
        const int64_t n = int64_t(std::max<int32_t>(0, runs[i])) * per;
        if ((i & 1) != 0) {
            add(rows, r, coefficients.data(), out.data() + e, int(n));
            r += int(n);
        }
        e += n;
    }
}

namespace {

// Calls visit(full, packed) for every element of the inside positions (k elements a
// position) while full < full_count and packed < packed_count, in order; returns the
// number of packed elements visited.
template <class Visit>
int walk_inside(const ZShortVector& runs, int k, int full_count, int packed_count, const Visit& visit)
{
    // Counted in 64 bits, since positions times k can exceed an int; the bounds test in the loop
    // comes before the cast.
    int64_t at = 0;
    int packed = 0;
    for (int r = 0; r < runs.inq_count() && k > 0; ++r) {
        const int64_t n = int64_t(k) * runs[r];
        if (r % 2 == 1)
            for (int64_t e = at; e < at + n && e < full_count && packed < packed_count; ++e)
                visit(int(e), packed++);
        at += n;
    }
    return packed;
}

// gather over any vector type with inq_count() and operator[].
template <class Vector>
void gather_runs(const ZShortVector& runs, const Vector& source, Vector& out, int k)
{
    int64_t inside = 0;
    for (int r = 1; r < runs.inq_count(); r += 2)
        inside += runs[r];
    const int64_t wanted = std::max<int64_t>(0, k) * inside;
    // The source's length caps the allocation, however many positions the mask claims.
    Vector packed(int(std::min<int64_t>(wanted, source.inq_count())));
    const int written = walk_inside(runs, k, source.inq_count(), packed.inq_count(),
                                    [&](int full, int at) { packed[at] = source[full]; });
    // A source shorter than the coverage fills only part: runs 2, 3 with k = 1 and 4 source
    // elements reserve 3 but write 2, so the tail is cut.
    if (written < packed.inq_count())
        packed = Vector(packed, 0, written);
    // `out` is replaced only after all reading is done, so it may be the same vector as `source`.
    out = std::move(packed);
}

}  // namespace

void ZRunLengthMask::gather(const ZVector& source, ZVector& out, int k) const
{
    gather_runs(runs, source, out, k);
}

void ZRunLengthMask::gather(const ZShortVector& source, ZShortVector& out, int k) const
{
    gather_runs(runs, source, out, k);
}

// The reverse of gather(): outside elements of `target` keep their values, its size does not
// change, and copying stops when either vector ends.
void ZRunLengthMask::scatter(const ZVector& packed, ZVector& target, int k) const
{
    walk_inside(runs, k, target.inq_count(), packed.inq_count(), [&](int full, int at) { target[full] = packed[at]; });
}
