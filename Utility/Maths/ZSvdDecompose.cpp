// The Golub-Reinsch singular value decomposition: Householder reduction to bidiagonal
// form, accumulation of the two orthogonal factors, then implicitly shifted QR sweeps on
// the bidiagonal form.

#include "Utility/Maths/ZSvdDecompose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

double hypotenuse(double a, double b)
{
    const double aa = std::fabs(a);
    const double ab = std::fabs(b);
    if (aa > ab) {
        const double r = ab / aa;
        return aa * std::sqrt(1.0 + r * r);
    }
    if (ab == 0.0)
        return 0.0;
    const double r = aa / ab;
    return ab * std::sqrt(1.0 + r * r);
}

namespace {

double sign_as(double magnitude, double of)
{
    return of >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// The plane rotation of two distinct columns of `count` values: p := p c + q s and
// q := q c - p s, element by element (the columns never overlap, which lets the
// compiler work on several elements at once).
void rotate_columns(double* __restrict p, double* __restrict q, int count, double c, double s)
{
    for (int k = 0; k < count; ++k) {
        const double pk = p[k];
        const double qk = q[k];
        p[k] = pk * c + qk * s;
        q[k] = qk * c - pk * s;
    }
}

// Two doubles side by side: the rotations below work on two rows at a time with the
// processor's vector registers where it has them.
typedef double DoublePair __attribute__((vector_size(16)));

DoublePair load_pair(const double* p)
{
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store_pair(double* p, DoublePair v)
{
    std::memcpy(p, &v, sizeof v);
}

// The rotations of one QR sweep applied to a column-major array of `rows` rows: rotation t
// (t = 0 .. count - 1, cosine c[t], sine s[t]) acts on columns first + t and first + t + 1.
// Every element goes through exactly the operations of rotating the column pairs one after
// the other, but the running value of the left column stays in registers from one rotation
// to the next, so each element is loaded and stored once per sweep instead of twice.
void rotate_column_chain(double* data, std::size_t stride, int rows, int first, int count, const double* c,
                         const double* s)
{
    constexpr int pairs = 8;
    int r = 0;
    for (; r + 2 * pairs <= rows; r += 2 * pairs) {
        DoublePair x[pairs];
        const double* start = data + std::size_t(first) * stride + std::size_t(r);
        for (int q = 0; q < pairs; ++q)
            x[q] = load_pair(start + 2 * q);
        for (int t = 0; t < count; ++t) {
            double* out = data + std::size_t(first + t) * stride + std::size_t(r);
            const double* next = out + stride;
            const DoublePair ct = {c[t], c[t]};
            const DoublePair st = {s[t], s[t]};
            for (int q = 0; q < pairs; ++q) {
                const DoublePair y = load_pair(next + 2 * q);
                store_pair(out + 2 * q, x[q] * ct + y * st);
                x[q] = y * ct - x[q] * st;
            }
        }
        double* last = data + std::size_t(first + count) * stride + std::size_t(r);
        for (int q = 0; q < pairs; ++q)
            store_pair(last + 2 * q, x[q]);
    }
    for (; r < rows; ++r) {
        double x = data[std::size_t(first) * stride + std::size_t(r)];
        for (int t = 0; t < count; ++t) {
            double* out = data + std::size_t(first + t) * stride + std::size_t(r);
            const double y = out[stride];
            *out = x * c[t] + y * s[t];
            x = y * c[t] - x * s[t];
        }
        data[std::size_t(first + count) * stride + std::size_t(r)] = x;
    }
}

} // namespace

void svd_decompose(double* a_data, int m, int n, double* w_data, double* v_data)
{
    if (m <= 0 || n <= 0)
        return;
    // 1-based accessors as the algorithm is written: a(row, column), v(row, column).
    auto a = [a_data, m](int i, int j) -> double& { return a_data[(j - 1) * m + (i - 1)]; };
    auto v = [v_data, n](int i, int j) -> double& { return v_data[(j - 1) * n + (i - 1)]; };
    auto w = [w_data](int i) -> double& { return w_data[i - 1]; };
    std::vector<double> e_data(static_cast<std::size_t>(n) + 1, 0.0);
    auto e = [&e_data](int i) -> double& { return e_data[static_cast<std::size_t>(i)]; };
    std::vector<double> row_sums(static_cast<std::size_t>(m) + 1, 0.0);
    std::vector<double> row_i(static_cast<std::size_t>(n) + 1, 0.0);

    double g = 0.0;
    double scale = 0.0;
    double anorm = 0.0;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        e(i) = scale * g;
        g = 0.0;
        double s = 0.0;
        scale = 0.0;
        if (i <= m) {
            for (int k = i; k <= m; ++k)
                scale += std::fabs(a(k, i));
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                const double f = a(i, i);
                g = -sign_as(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, i) = f - g;
                for (int j = l; j <= n; ++j) {
                    double sum = 0.0;
                    for (int k = i; k <= m; ++k)
                        sum += a(k, i) * a(k, j);
                    const double factor = sum / h;
                    for (int k = i; k <= m; ++k)
                        a(k, j) += factor * a(k, i);
                }
                for (int k = i; k <= m; ++k)
                    a(k, i) *= scale;
            }
        }
        w(i) = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k)
                scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                const double f = a(i, l);
                g = -sign_as(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k <= n; ++k)
                    e(k) = a(i, k) / h;
                // Row j gains (row j . row i) * e. The rows are strided in the column-major
                // store, so the dot products of all rows build up column by column; each
                // still adds its terms in the order k = l..n.
                std::fill(row_sums.begin() + l, row_sums.begin() + m + 1, 0.0);
                for (int k = l; k <= n; ++k) {
                    const double aik = a(i, k);
                    const double* column = &a(1, k);
                    for (int j = l; j <= m; ++j)
                        row_sums[std::size_t(j)] += column[j - 1] * aik;
                }
                for (int k = l; k <= n; ++k) {
                    const double ek = e(k);
                    double* column = &a(1, k);
                    for (int j = l; j <= m; ++j)
                        column[j - 1] += row_sums[std::size_t(j)] * ek;
                }
                for (int k = l; k <= n; ++k)
                    a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w(i)) + std::fabs(e(i)));
    }

    // Accumulation of the right-hand transformations.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0.0) {
                // Row i of a, gathered once: it is strided in the column-major store.
                for (int k = l; k <= n; ++k)
                    row_i[std::size_t(k)] = a(i, k);
                for (int j = l; j <= n; ++j)
                    v(j, i) = (row_i[std::size_t(j)] / row_i[std::size_t(l)]) / g;
                for (int j = l; j <= n; ++j) {
                    double sum = 0.0;
                    for (int k = l; k <= n; ++k)
                        sum += row_i[std::size_t(k)] * v(k, j);
                    for (int k = l; k <= n; ++k)
                        v(k, j) += sum * v(k, i);
                }
            }
            for (int j = l; j <= n; ++j) {
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        }
        v(i, i) = 1.0;
        g = e(i);
        l = i;
    }

    // Accumulation of the left-hand transformations; the working copy becomes U.
    for (int i = std::min(m, n); i >= 1; --i) {
        l = i + 1;
        g = w(i);
        for (int j = l; j <= n; ++j)
            a(i, j) = 0.0;
        if (g != 0.0) {
            for (int j = l; j <= n; ++j) {
                double sum = 0.0;
                for (int k = l; k <= m; ++k)
                    sum += a(k, i) * a(k, j);
                const double f = sum / a(i, i) / g;
                for (int k = i; k <= m; ++k)
                    a(k, j) += f * a(k, i);
            }
            for (int j = i; j <= m; ++j)
                a(j, i) /= g;
        } else {
            for (int j = i; j <= m; ++j)
                a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form. A sweep's rotations depend on w and e only,
    // so their cosines and sines are kept and applied to V and U at the sweep's end.
    std::vector<double> v_cos, v_sin, u_cos, u_sin;
    for (int k = n; k >= 1; --k) {
        for (int sweep = 1; sweep <= 30; ++sweep) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (std::fabs(e(l)) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w(nm)) + anorm == anorm)
                    break;
            }
            if (cancel) {
                double c = 0.0;
                double s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e(i);
                    e(i) = c * e(i);
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w(i);
                    const double h = hypotenuse(f, g);
                    w(i) = h;
                    c = g / h;
                    s = -f / h;
                    rotate_columns(&a(1, nm), &a(1, i), m, c, s);
                }
            }
            const double z = w(k);
            if (l == k) {
                if (z < 0.0) {
                    w(k) = -z;
                    for (int j = 1; j <= n; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            if (sweep == 30)
                break; // no convergence: the value stays as it is
            double x = w(l);
            nm = k - 1;
            double y = w(nm);
            g = e(nm);
            double h = e(k);
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign_as(g, f))) - h)) / x;
            double c = 1.0;
            double s = 1.0;
            v_cos.clear();
            v_sin.clear();
            u_cos.clear();
            u_sin.clear();
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = e(i);
                y = w(i);
                h = s * g;
                g = c * g;
                double zz = hypotenuse(f, h);
                e(j) = zz;
                c = f / zz;
                s = h / zz;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                v_cos.push_back(c);
                v_sin.push_back(s);
                zz = hypotenuse(f, h);
                w(j) = zz;
                if (zz != 0.0) {
                    c = f / zz;
                    s = h / zz;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                u_cos.push_back(c);
                u_sin.push_back(s);
            }
            rotate_column_chain(v_data, std::size_t(n), n, l - 1, nm - l + 1, v_cos.data(), v_sin.data());
            rotate_column_chain(a_data, std::size_t(m), m, l - 1, nm - l + 1, u_cos.data(), u_sin.data());
            e(l) = 0.0;
            e(k) = f;
            w(k) = x;
        }
    }
}
