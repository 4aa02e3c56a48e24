/*
 * Stores slider settings as bytes and uses them to move a palette's parameter vector. The reader
 * and writer mirror each other, so each slider must read its fields in exactly the order it writes
 * them. Integers are big-endian, and vector and matrix entries are 16-bit fixed point. The
 * reader's position and failure flag carry over from call to call: once a read runs out of data,
 * later reads fail too. Both slider kinds change the parameters in place and share one limiting
 * rule, whose bounds tighten for later components.
 */
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"

// ---- bytes -----------------------------------------------------------------------------------

bool SwatchBytesReader::read_int32(int32_t& v)
{
    // Bytes left are compared by subtraction, which relies on `at` never passing `size`; each read
    // advances only after this check.
    if (failed || size - at < 4)
        return failed = true, false;
    // Widening to unsigned before the shift keeps a top byte of 0x80 or more from shifting into
    // the sign bit of an int.
    v = int32_t(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                uint32_t(data[at + 3]));
    at += 4;
    return true;
}

bool SwatchBytesReader::read_int16(int16_t& v)
{
    if (failed || size - at < 2)
        return failed = true, false;
    v = int16_t(uint16_t(data[at] << 8 | data[at + 1]));
    at += 2;
    return true;
}

bool SwatchBytesReader::read_int8(int8_t& v)
{
    if (failed || size - at < 1)
        return failed = true, false;
    v = int8_t(data[at++]);
    return true;
}

bool SwatchBytesReader::read_name(QString& name)
{
    if (failed)
        return false;
    // Names are UTF-16 with the low byte first, unlike the integers. Stepping by whole units keeps
    // 41 00 00 01 from being taken for a terminator, since its two zero bytes belong to different
    // units.
    for (size_t i = at; i + 1 < size; i += 2)
        if (data[i] == 0 && data[i + 1] == 0) {
            const size_t units = (i - at) / 2;
            std::u16string text(units, u'\0');
            for (size_t k = 0; k < units; ++k)
                text[k] = char16_t(data[at + 2 * k] | data[at + 2 * k + 1] << 8);
            name = QString::fromStdU16String(text);
            at = i + 2;
            return true;
        }
    return failed = true, false;  // no terminating unit
}

bool SwatchBytesReader::read_vector(ZVector& out, int shift, int32_t max_count)
{
    int32_t count = 0;
    if (!read_int32(count))
        return false;
    // The count is checked against the bytes left before anything is allocated, so the element
    // reads below cannot run out and their results are ignored.
    if (count < 0 || count > max_count || size_t(count) * 2 > inq_left())
        return failed = true, false;
    ZVector v(count);
    // With shift 10 a stored 1536 becomes 1.5.
    const double scale = std::ldexp(1.0, -shift);
    for (int i = 0; i < count; ++i) {
        int16_t s = 0;
        read_int16(s);
        v[i] = s * scale;
    }
    out = std::move(v);
    return true;
}

bool SwatchBytesReader::read_matrix(ZMatrix& out, int shift)
{
    int32_t rows = 0, columns = 0;
    if (!read_int32(rows) || !read_int32(columns))
        return false;
    constexpr int64_t limit = 100000000;
    // Each dimension is bounded before multiplying, so the 64-bit product cannot overflow. Zero
    // rows or columns are accepted.
    if (rows < 0 || columns < 0 || rows >= limit || columns >= limit || int64_t(rows) * columns >= limit ||
        uint64_t(rows) * uint64_t(columns) * 2 > inq_left())
        return failed = true, false;
    ZMatrix m(rows, columns);
    const double scale = std::ldexp(1.0, -shift);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            int16_t s = 0;
            read_int16(s);
            m(i, j) = s * scale;
        }
    out = std::move(m);
    return true;
}

void SwatchBytesWriter::write_int32(int32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        bytes.push_back(uint8_t(uint32_t(v) >> s));
}

void SwatchBytesWriter::write_int16(int16_t v)
{
    bytes.push_back(uint8_t(uint16_t(v) >> 8));
    bytes.push_back(uint8_t(uint16_t(v)));
}

void SwatchBytesWriter::write_int8(int8_t v)
{
    bytes.push_back(uint8_t(v));
}

void SwatchBytesWriter::write_name(const QString& name)
{
    for (const QChar c : name) {
        bytes.push_back(uint8_t(c.unicode()));
        bytes.push_back(uint8_t(c.unicode() >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

namespace {

// Saturates instead of wrapping: at shift 10 the range is -32 to just under 32, so 40.0 gives
// 40960 and is stored as 32767.
int16_t to_fixed(double v, int shift)
{
    return int16_t(std::clamp(round_half_down(std::ldexp(v, shift)), -32768, 32767));
}

} // namespace

void SwatchBytesWriter::write_vector(const ZVector& v, int shift)
{
    write_int32(v.inq_count());
    for (int i = 0; i < v.inq_count(); ++i)
        write_int16(to_fixed(v[i], shift));
}

void SwatchBytesWriter::write_matrix(const ZMatrix& m, int shift)
{
    write_int32(m.inq_rows());
    write_int32(m.inq_columns());
    for (int i = 0; i < m.inq_rows(); ++i)
        for (int j = 0; j < m.inq_columns(); ++j)
            write_int16(to_fixed(m(i, j), shift));
}

// ---- sliders ---------------------------------------------------------------------------------

double SwatchModelSlider::soft_limit(double y, double bound, double x)
{
    // Only the excess over the bound shrinks, and the sign is kept. For y = 10, bound = 4, x = 0.5
    // the excess 6 becomes 3, giving 7, and the final scaling by 0.95 gives 6.65. At x = 0 the
    // value is unchanged.
    if (std::fabs(y) > bound)
        y = std::copysign((std::fabs(y) - bound) * (1 - x) + bound, y);
    return y * (1 - x / 10);
}

// Nearest by weighted sum of absolute differences, using the column weights of model 0 and 1 where
// a weight is missing. Ties keep the lower index. Without targets the result is still 0, so the
// caller must rule out an empty list first.
int SwatchModelSliderTarget::inq_nearest(const ZVector& p) const
{
    const ZVector weights = model ? model->inq_column_weights(0) : ZVector();
    int best = 0;
    double best_score = 0;
    for (int i = 0; i < int(targets.size()); ++i) {
        double score = 0;
        for (int j = 0; j < p.inq_count() && j < targets[size_t(i)].inq_count(); ++j)
            score += std::fabs(p[j] - targets[size_t(i)][j]) * (j < weights.inq_count() ? weights[j] : 1.0);
        if (i == 0 || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

void SwatchModelSliderTarget::move_parameters(double x, ZVector& p) const
{
    if (targets.empty() || x == 0)
        return;
    const int best = inq_nearest(p);
    const ZVector& t = targets[size_t(best)];
    const ZMatrix& f = forward[size_t(best)];
    const ZMatrix& b = back[size_t(best)];
    const int n = p.inq_count();
    // Mismatched shapes leave the parameters untouched; forward must take n values and back must
    // return n.
    if (t.inq_count() != n || f.inq_columns() != n || b.inq_rows() != n || b.inq_columns() != f.inq_rows())
        return;
    // The offset from the target is mapped through forward and limited there, before back returns
    // it to parameter space. All of r is computed before p is overwritten, because every component
    // depends on the whole old p.
    ZVector r(f.inq_rows());
    for (int j = 0; j < f.inq_rows(); ++j) {
        double sum = 0;
        for (int k = 0; k < n; ++k)
            sum += f(j, k) * (p[k] - t[k]);
        // At x = 1 with strength 3 the bounds for j = 0, 1, 2 are 3, 1.5 and 1; as x nears 0 they
        // all approach 6.
        const double bound = (x * strength + (1 - x) * 6) / (j * x + 1);
        r[j] = soft_limit(sum, bound, x);
    }
    for (int k = 0; k < n; ++k) {
        double moved = t[k];
        for (int j = 0; j < r.inq_count(); ++j)
            moved += b(k, j) * r[j];
        p[k] = (1 - x) * p[k] + x * moved;
    }
}

void SwatchModelSliderTarget::write(SwatchBytesWriter& out) const
{
    out.write_int32(int32_t(targets.size()));
    // Strength keeps 8 fractional bits and the cast truncates: 1.3 gives 332.8, is stored as 332
    // and reads back as 1.296875. The clamp keeps the conversion within int32 range.
    out.write_int32(int32_t(std::clamp(strength * 256, -2147483648.0, 2147483647.0)));
    out.write_int8(relative ? 1 : 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        out.write_vector(targets[i], 10);
        out.write_matrix(back[i], 10);
        out.write_matrix(forward[i], 10);
    }
}

bool SwatchModelSliderTarget::read(SwatchBytesReader& in)
{
    int32_t count = 0, strength256 = 0;
    int8_t relative_flag = 0;
    if (!in.read_int32(count) || !in.read_int32(strength256) || !in.read_int8(relative_flag) || strength256 < 0)
        return false;
    // Each target takes at least its three counts and shapes: 20 bytes.
    if (count < 0 || size_t(count) > in.inq_left() / 20)
        return false;
    // -1 means there is no model to compare with; the target's length is then checked only against
    // its own matrices.
    const int parameters = model ? model->inq_parameter_count(0) : -1;
    std::vector<ZVector> t(static_cast<size_t>(count));
    std::vector<ZMatrix> b(static_cast<size_t>(count)), f(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!in.read_vector(t[size_t(i)], 10, 9999999) || !in.read_matrix(b[size_t(i)], 10) ||
            !in.read_matrix(f[size_t(i)], 10))
            return false;
        // A shape mismatch returns false without setting the reader's failure flag, so the caller
        // has to check the result.
        const int n = t[size_t(i)].inq_count();
        if ((parameters >= 0 && n != parameters) || f[size_t(i)].inq_columns() != n || b[size_t(i)].inq_rows() != n ||
            b[size_t(i)].inq_columns() != f[size_t(i)].inq_rows())
            return false;
    }
    // Members are assigned only after every target has passed, so a failed read leaves the slider
    // as it was.
    strength = strength256 / 256.0;
    relative = relative_flag != 0;
    targets = std::move(t);
    back = std::move(b);
    forward = std::move(f);
    return true;
}

void SwatchModelSliderTarget::set(double strength_in, bool relative_in, std::vector<ZVector> t, std::vector<ZMatrix> b,
                                  std::vector<ZMatrix> f)
{
    // The three lists are parallel, one entry per target; unequal lengths are ignored and the old
    // settings stay.
    if (t.size() != b.size() || t.size() != f.size())
        return;
    strength = strength_in;
    relative = relative_in;
    targets = std::move(t);
    back = std::move(b);
    forward = std::move(f);
}

void SwatchModelSliderAverage::move_parameters(double x, ZVector& p) const
{
    if (x == 0)
        return;
    for (int i = 0; i < p.inq_count(); ++i) {
        // Later parameters are held tighter: with x = 1, strength 2 and falloff 0.5 the bound is 2
        // for i = 0 and 1 for i = 2, so p[2] = 5 is cut to 1 and then scaled to 0.9.
        const double bound = (x * strength + (1 - x) * 6) / (i * x * falloff + 1);
        p[i] = soft_limit(p[i], bound, x);
    }
}

void SwatchModelSliderAverage::write(SwatchBytesWriter& out) const
{
    out.write_int32(int32_t(std::clamp(strength * 256, -2147483648.0, 2147483647.0)));
    out.write_int32(int32_t(std::clamp(falloff * 256, -2147483648.0, 2147483647.0)));
}

bool SwatchModelSliderAverage::read(SwatchBytesReader& in)
{
    int32_t s = 0, f = 0;
    // Negative values would give negative bounds that flip every parameter's sign.
    if (!in.read_int32(s) || !in.read_int32(f) || s < 0 || f < 0)
        return false;
    strength = s / 256.0;
    falloff = f / 256.0;
    return true;
}
