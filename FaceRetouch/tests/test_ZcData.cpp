// Face-kind colour models: a model written then read keeps its mask and points exactly
// and its basis, mean and factors within their quantisation steps; a first-form file from
// the test's own writer yields the attribute directions the test recomputes with Eigen;
// factor vectors, factor channels, point remapping and the 8/16-bit conversions against
// plain loops; a Little CMS profile made by the test converts the model; the cache shares
// one model per key and profile; cut and damaged files are refused and change nothing.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <lcms2.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/tests/ZcFileFixture.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/ImageWriteTestSupport.h"

namespace {

// A frame of 30 pixels and 90 vector elements. The sides differ so that swapped rows and columns
// show. Element e belongs to pixel e / 3 and channel e % 3, the layout used by the masks, means
// and bases below.
constexpr int W = 6;
constexpr int H = 5;
constexpr int PIXELS = W * H;
constexpr int DIM = 3 * PIXELS;

// Big-endian bytes of the format, for files the program never writes (the first form).
struct Bytes
{
    // The cast to unsigned keeps the shifts well defined for negative values: -2 is written as FF
    // FF FF FE.
    void int32(int32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(char((uint32_t(v) >> s) & 0xFF));
    }
    void int16(int16_t v)
    {
        out.push_back(char((uint16_t(v) >> 8) & 0xFF));
        out.push_back(char(uint16_t(v) & 0xFF));
    }
    // The count goes in front, so an empty list is four zero bytes.
    void int_list(const std::vector<int32_t>& v)
    {
        int32(int32_t(v.size()));
        for (int32_t x : v)
            int32(x);
    }
    // Rows, columns, then the values row by row. The column count is passed in and not compared
    // with the rows, so the caller must give rows of that length.
    void short_matrix(const std::vector<std::vector<int16_t>>& rows, int columns)
    {
        int32(int32_t(rows.size()));
        int32(columns);
        for (const auto& r : rows)
            for (int16_t x : r)
                int16(x);
    }
    // c bytes a pixel, differences to the left neighbour, zlib.
    void packed(int type, std::vector<uint8_t> bytes)
    {
        const int c = type == 3 ? 3 : 1;
        // Runs from right to left so that the left neighbour still has its original value when it
        // is subtracted. A row 10, 13, 11 becomes 10, 3, 254, the last being 11 - 13 modulo 256.
        // The first pixel of each row stays as it is, and channels are differenced separately.
        for (int y = 0; y < H; ++y)
            for (int x = W - 1; x >= 1; --x)
                for (int k = 0; k < c; ++k)
                    bytes[size_t((y * W + x) * c + k)] =
                        uint8_t(bytes[size_t((y * W + x) * c + k)] - bytes[size_t((y * W + x - 1) * c + k)]);
        // compressBound gives room for the worst case and compress2 sets length to the size really
        // used. That size goes into the header, and only that many bytes follow.
        uLongf length = compressBound(uLong(bytes.size()));
        std::vector<Bytef> z(length);
        compress2(z.data(), &length, bytes.data(), uLong(bytes.size()), 6);
        int32(W);
        int32(H);
        int32(type);
        int32(int32_t(length));
        out.append(reinterpret_cast<const char*>(z.data()), length);
    }
    // Low byte first, unlike the integers above, and ended by a zero unit: "A" is 41 00 00 00.
    void utf16(const std::u16string& s)
    {
        for (char16_t u : s) {
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    std::string out;
};

// The contents of a first-form file.
struct FirstForm
{
    // mask and aux hold one byte a pixel, reference and each component three.
    std::vector<uint8_t> mask, aux, reference;
    std::vector<std::vector<uint8_t>> components;
    std::vector<int16_t> scales;
    std::vector<std::vector<int16_t>> coefficients;   // n x K
    std::vector<std::vector<int16_t>> attributes;     // K x A
    // Names are written only behind the pair, so with_names has no effect when with_pair is false.
    bool with_pair = true;
    bool with_names = true;

    // Lays the parts out in the order the reader takes them. Later parts have no markers of their
    // own, so moving a line here changes the meaning of all that follows it.
    std::string bytes() const
    {
        Bytes b;
        b.packed(0, mask);
        b.packed(0, aux);
        b.int_list({10, 20, 30, 40, 50, 60});
        b.int_list({2, 0, 1});
        b.int_list({0, 1, 0});
        b.packed(3, reference);
        const int n = int(components.size());
        // Written twice: once for the components and once for the scales, which must agree in
        // number.
        b.int32(n);
        b.int32(n);
        for (int16_t s : scales)
            b.int16(s);
        for (const auto& c : components)
            b.packed(3, c);
        b.short_matrix(coefficients, int(coefficients[0].size()));
        b.short_matrix(attributes, int(attributes[0].size()));
        if (with_pair) {
            // The pair is filled with sevens that no computed direction would match. The Eigen
            // test expects directions worked out from the attributes, so it fails if these stored
            // values end up in them. The names that follow are one per sample: "sample A", "sample
            // B" and so on.
            std::vector<std::vector<int16_t>> pair(size_t(n), std::vector<int16_t>(19, 7));
            b.short_matrix(pair, 19);
            b.short_matrix(pair, 19);
            if (with_names)
                for (size_t i = 0; i < attributes.size(); ++i)
                    b.utf16(u"sample " + std::u16string(1, char16_t(u'A' + i)));
        }
        return b.out;
    }
};

// The same seed gives the same file on each platform, since mt19937 is fixed by the standard and
// only its raw output is used.
FirstForm first_form(unsigned seed = 1)
{
    std::mt19937 random(seed);
    FirstForm f;
    f.mask.resize(PIXELS);
    for (uint8_t& m : f.mask)
        m = uint8_t(random() % 256);
    // One pixel of weight zero: its elements 9 to 11 vanish from the basis, and their mean falls
    // back to the floor of 1.
    f.mask[3] = 0;
    f.aux.assign(PIXELS, 9);
    f.reference.resize(DIM);
    for (uint8_t& r : f.reference)
        r = uint8_t(random() % 256);
    // Four components, twelve samples and fifteen attributes, all different, so a transposed
    // matrix cannot pass the size checks.
    const int n = 4, k = 12, a = 15;
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> c(DIM);
        for (uint8_t& b : c)
            b = uint8_t(random() % 256);
        f.components.push_back(c);
        f.scales.push_back(int16_t(1 + i));
    }
    f.coefficients.assign(size_t(n), std::vector<int16_t>(size_t(k)));
    // Whole numbers from -8192 to 8191, which the reader divides by 4096, giving -2 to just under
    // 2.
    for (auto& r : f.coefficients)
        for (int16_t& x : r)
            x = int16_t(int(random() % 16384) - 8192);
    f.attributes.assign(size_t(k), std::vector<int16_t>(size_t(a)));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < a; ++j) {
            const int choice = int(random() % 5);
            f.attributes[size_t(i)][size_t(j)] = int16_t((choice - 2) * 1500);   // -3000 .. 3000, with zeros
        }
    // Attribute 9 of -1 (t = 0) on one sample; both sides of 7 and 8 present.
    f.attributes[0][9] = -4096;
    f.attributes[1][7] = 2048;
    f.attributes[2][7] = -2048;
    f.attributes[1][8] = -1024;
    f.attributes[2][8] = 3072;
    // These give samples 1 and 2 t = 0.625 and 0.75, so their values for attributes 7 and 8 carry
    // weight on both sides.
    f.attributes[1][9] = 1024;
    f.attributes[2][9] = 2048;
    return f;
}

// Moves model bytes between memory and a temporary folder. put() takes a name so that a test can
// keep one file while outcome() rewrites model.zc at each call; get() fetches what write()
// produced.
class ZcFiles : public ::testing::Test
{
protected:
    // Called with empty bytes it serves to obtain a path, with an empty file there for write() to
    // replace.
    ZFilePath put(const std::string& bytes, const QString& name = QStringLiteral("model.zc"))
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        return ZFilePath(path);
    }
    std::string get(const ZFilePath& path)
    {
        QFile f(path.inq_full_path().to_qstring());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // Built with an explicit size because the data contain zero bytes, at which a plain C
        // string would stop.
        return std::string(all.constData(), size_t(all.size()));
    }
    // "ok" or "file <code>".
    std::string outcome(const std::string& bytes, ZcData& model, const ZICC* profile = nullptr)
    {
        // Only the file exception is turned into a word; std::bad_alloc or a library's own
        // exception passes through and fails the test.
        try {
            model.read(put(bytes), profile);
        } catch (const ZFileException& e) {
            return "file " + std::to_string(e.code);
        }
        return "ok";
    }

    QTemporaryDir folder;
};

// A second-form model in memory: random mask (with zeros), basis, mean and factors.
std::unique_ptr<ZcData> second_form_model(unsigned seed = 3)
{
    std::mt19937 random(seed);
    auto z = std::make_unique<ZcData>();
    z->mask = std::make_unique<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    z->aux_image = std::make_unique<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Four pixels get weight zero: (0, 0), (5, 2), (4, 3) and (3, 4). The rest are 1 to
            // 255, so zero appears just where it is planned.
            z->mask->row(y)[x] = (x + y) % 7 == 0 ? 0 : uint8_t(1 + random() % 255);
            z->aux_image->row(y)[x] = uint8_t(random());
        }
    z->inq_dimension();
    // The three lists have 8, 3 and 4 entries, so lists exchanged in writing or reading cannot
    // compare equal.
    z->points = ZIntVector(std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8});
    z->point_indices = ZIntVector(std::vector<int32_t>{3, 1, 0});
    z->point_flags = ZIntVector(std::vector<int32_t>{1, 0, 0, 1});
    std::uniform_real_distribution<double> u(-1, 1);
    z->mean = ZVector(DIM);
    z->basis = ZMatrix(DIM, 3);
    // Mean and basis are made as multiples of the pixel's mask, because the file stores them
    // divided by it: the mean as a byte, the basis within 3, 6 and 9 for the three columns. Where
    // the mask is zero both are zero, so nothing is lost there.
    for (int e = 0; e < DIM; ++e) {
        const int m = z->mask->row(e / 3 / W)[(e / 3) % W];
        z->mean[e] = (random() % 256) * m;
        for (int i = 0; i < 3; ++i)
            z->basis(e, i) = u(random) * m * (i + 1) * 3;
    }
    // The values run from -1.5 to 1.5, past the lower end of what the file can hold, so the clamp
    // at -1 is exercised too.
    z->factor_basis = ZMatrix(DIM, 13);
    for (int e = 0; e < DIM; ++e)
        for (int c = 0; c < 13; ++c)
            z->factor_basis(e, c) = u(random) * 1.5;
    return z;
}

// Element 20 is in pixel 6, which is row 1, column 0 of the six-wide mask.
int mask_at(const ZcData& z, int e) { return z.mask->row(e / 3 / W)[(e / 3) % W]; }

} // namespace

TEST_F(ZcFiles, SecondFormWriteThenReadKeepsTheModelWithinItsSteps)
{
    const auto z = second_form_model();
    const ZFilePath path = put("");
    z->write(path);
    ZcData back;
    // get() has already copied the file into a string when outcome() writes it again under the
    // same name, so reading and rewriting do not collide.
    ASSERT_EQ(outcome(get(path), back), "ok");
    ASSERT_EQ(back.inq_width(), W);
    ASSERT_EQ(back.inq_height(), H);
    EXPECT_EQ(back.dimension, DIM);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(back.mask->row(y)[x], z->mask->row(y)[x]);
            EXPECT_EQ(back.aux_image->row(y)[x], z->aux_image->row(y)[x]);
        }
    EXPECT_EQ(back.points, z->points);
    EXPECT_EQ(back.point_indices, z->point_indices);
    EXPECT_EQ(back.point_flags, z->point_flags);
    ASSERT_EQ(back.basis.inq_rows(), DIM);
    ASSERT_EQ(back.basis.inq_columns(), 3);
    for (int i = 0; i < 3; ++i) {
        // Works out the column's step. Each column has a whole-number scale, at least 1, that
        // covers its largest value per mask unit, and a byte spans it in 127 steps. A largest
        // quotient of 2.4 gives scale 3; at mask 100 the error may be 3 * 100 / 127, about 2.36.
        double scale = 1;
        for (int e = 0; e < DIM; ++e)
            scale = std::max(scale, std::ceil(std::fabs(z->basis(e, i)) / std::max(1, mask_at(*z, e))));
        for (int e = 0; e < DIM; ++e)
            EXPECT_NEAR(back.basis(e, i), z->basis(e, i), scale * mask_at(*z, e) / 127.0 + 1e-9) << e << ", " << i;
    }
    for (int e = 0; e < DIM; ++e) {
        const int m = mask_at(*z, e);
        // The mean is a byte times the mask, so it may be off by one mask unit. Values under 1
        // come back as 1, which also covers pixels of mask zero.
        EXPECT_NEAR(back.mean[e], std::max(1.0, z->mean[e]), std::max(1, m)) << e;
        EXPECT_GE(back.mean[e], 1.0);
    }
    ASSERT_EQ(back.factor_basis.inq_columns(), 13);
    EXPECT_TRUE(back.has_factor_basis());
    // No sample data is what tells a model read from the second form from one of the first, which
    // has samples but no factor basis.
    EXPECT_EQ(back.sample_coefficients.inq_columns(), 0);
    for (int e = 0; e < DIM; ++e)
        for (int c = 0; c < 13; ++c) {
            // A factor byte counts 1/64 steps up from -1, so it reaches 255 / 64 - 1, about 2.98.
            // A factor of -1.3 comes back as -1.
            const double v = std::clamp(z->factor_basis(e, c), -1.0, 255.0 / 64 - 1);
            EXPECT_NEAR(back.factor_basis(e, c), v, 1.0 / 64 + 1e-12);
        }
    // Without a profile the projection is the orthogonal inverse of the basis read.
    ZMatrix orthogonal;
    // Compared for exact equality because the same method runs on the same basis; any difference
    // would mean the reader took another path.
    back.basis.inq_orthogonal_pseudo_inverse(orthogonal);
    ASSERT_EQ(back.projection.inq_rows(), 3);
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < DIM; ++e)
            EXPECT_EQ(back.projection(i, e), orthogonal(i, e));
}

TEST_F(ZcFiles, FirstFormDirectionsMatchTheStepsRedoneWithEigen)
{
    const FirstForm f = first_form();
    ZcData z;
    ASSERT_EQ(outcome(f.bytes(), z), "ok");
    const int n = 4, k = 12;
    ASSERT_EQ(z.sample_coefficients.inq_rows(), n);
    ASSERT_EQ(z.sample_coefficients.inq_columns(), k);
    ASSERT_EQ(z.sample_attributes.inq_columns(), 15);
    EXPECT_FALSE(z.has_factor_basis());
    ASSERT_EQ(z.sample_names.size(), size_t(k));
    // Checks the byte order and the zero terminator together: a slip in either would spoil the
    // second name.
    EXPECT_TRUE(z.sample_names[1] == ZUString(u"sample B"));
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < k; ++i)
            ASSERT_EQ(z.sample_coefficients(r, i), f.coefficients[size_t(r)][size_t(i)] / 4096.0);

    using Eigen::MatrixXd;
    using Eigen::VectorXd;
    MatrixXd C(n, k), A(k, 15), P(n, DIM);
    VectorXd mean(DIM);
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < k; ++i)
            C(r, i) = f.coefficients[size_t(r)][size_t(i)] / 4096.0;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < 15; ++j)
            A(i, j) = f.attributes[size_t(i)][size_t(j)] / 4096.0;
    // Projection and mean as the reader makes them from the file's images.
    MatrixXd basis(DIM, n);
    // Component bytes are centred on 127 and weighted by scale and mask: byte 254 with scale 2 and
    // mask 100 gives 127 * 2 * 100 / 127 = 200.
    for (int i = 0; i < n; ++i)
        for (int e = 0; e < DIM; ++e)
            basis(e, i) = (f.components[size_t(i)][size_t(e)] - 127) * double(f.scales[size_t(i)]) * f.mask[size_t(e / 3)] / 127.0;
    // Each projection row is its column divided by the column's squared length. A column with less
    // than 1e-10 of the first one's squared length gets a zero row, since dividing by it would
    // only magnify noise.
    const double first = basis.col(0).squaredNorm();
    for (int i = 0; i < n; ++i) {
        const double s = basis.col(i).squaredNorm();
        if (s > 1e-10 * first)
            P.row(i) = (basis.col(i) / s).transpose();
        else
            P.row(i).setZero();
    }
    for (int e = 0; e < DIM; ++e)
        mean(e) = std::max(1.0, double(f.reference[size_t(e)]) * f.mask[size_t(e / 3)]);

    // Removes from v its part along u: (3, 4) against (1, 0) leaves (0, 4). A zero u leaves v
    // alone, and the later passes over empty negative columns depend on that.
    auto reject = [](const VectorXd& v, const VectorXd& u) {
        const double uu = u.dot(u);
        return uu == 0 ? v : VectorXd(v - (v.dot(u) / uu) * u);
    };
    auto sign = [](double x) { return double((x > 0) - (x < 0)); };
    const VectorXd m = P * mean;
    // Projects each channel of the mean separately, with the other two set to zero. As projection
    // is linear, the three parts add up to m.
    VectorXd parts[3];
    for (int c = 0; c < 3; ++c) {
        VectorXd only = VectorXd::Zero(DIM);
        for (int e = c; e < DIM; e += 3)
            only(e) = mean(e);
        parts[c] = P * only;
    }
    const VectorXd cst = P * VectorXd::Constant(DIM, 32768.0);
    MatrixXd pos = MatrixXd::Zero(n, 19), neg = MatrixXd::Zero(n, 19);
    VectorXd o = VectorXd::Zero(n);
    double S = 0;
    // Attribute 9 sums the coefficients by sign but divides by the sum of absolute values, so
    // samples where it is zero count in neither.
    for (int i = 0; i < k; ++i) {
        o += sign(A(i, 9)) * C.col(i);
        S += std::fabs(A(i, 9));
    }
    o /= S;
    // The vectors removed are not orthogonal to each other, so the order affects the result: only
    // the last one, cst, is sure to be fully gone from o.
    for (const VectorXd& u : {m, parts[2], parts[1], parts[0], cst})
        o = reject(o, u);
    // Set before the loop over 7 and 8, which subtracts and adds this same o.
    pos.col(9) = o;
    // Attributes 7 and 8 get a separate direction for each sign. t maps attribute 9 from -1..1 to
    // 0..1, so a value of 0.5 weighs 0.75, and a sample with t = 0 is left out. On the negative
    // side T is negative too, so dividing by it turns the sum round before side * o is added.
    for (int j : {7, 8})
        for (int side : {-1, 1}) {
            VectorXd h = VectorXd::Zero(n);
            double T = 0;
            for (int i = 0; i < k; ++i) {
                const double t = (A(i, 9) + 1) * 0.5;
                if (sign(A(i, j)) != side || t == 0)
                    continue;
                h += C.col(i) - t * o;
                T += t * A(i, j);
            }
            h = h / T + side * o;
            // Limits the length to 3: a vector of length 6 is halved, one shorter than 3 stays as
            // it is.
            h /= std::max(1.0, h.norm() / 3);
            (side > 0 ? pos : neg).col(j) = h;
        }
    // The remaining attributes use only the samples where they are positive: the weighted sum over
    // the sum of squares, a least-squares slope through zero. Without a positive sample Q is 0 and
    // the direction stays zero instead of being divided.
    for (int j = 0; j < 14; ++j) {
        if (j == 7 || j == 8 || j == 9)
            continue;
        VectorXd w = VectorXd::Zero(n);
        double Q = 0;
        for (int i = 0; i < k; ++i)
            if (A(i, j) > 0) {
                w += A(i, j) * C.col(i);
                Q += A(i, j) * A(i, j);
            }
        pos.col(j) = Q > 0 ? VectorXd(w / Q) : w;
    }
    // The last five columns come from images, not attributes: the mean, its channels 2, 1 and 0,
    // and the constant frame.
    pos.col(14) = m;
    pos.col(15) = parts[2];
    pos.col(16) = parts[1];
    pos.col(17) = parts[0];
    pos.col(18) = cst;
    // Gram-Schmidt in a fixed order: the first column stays and each later one loses its parts
    // along all before it, so changing the order changes the result. Columns 0, 1, 3, 4, 8 and 13
    // are not in the list.
    const int order[13] = {2, 15, 16, 17, 18, 14, 9, 7, 10, 11, 5, 6, 12};
    for (int p = 1; p < 13; ++p) {
        // x and y are copies, stored only after the inner loop. That loop reads columns before p,
        // which are already final. In this list just column 7 has a negative side; the other
        // negative columns are zero, and reject() passes over them.
        VectorXd x = pos.col(order[p]), y = neg.col(order[p]);
        for (int q = 0; q < p; ++q) {
            x = reject(reject(x, pos.col(order[q])), neg.col(order[q]));
            y = reject(reject(y, pos.col(order[q])), neg.col(order[q]));
        }
        pos.col(order[p]) = x;
        neg.col(order[p]) = y;
    }
    // Columns 3 and 4 lose only their part along the mean. m is used rather than column 14, which
    // the loop above has reduced.
    pos.col(3) = reject(pos.col(3), m);
    pos.col(4) = reject(pos.col(4), m);

    ASSERT_EQ(z.directions_positive.inq_rows(), n);
    ASSERT_EQ(z.directions_positive.inq_columns(), 19);
    for (int c = 0; c < 19; ++c) {
        // The scale does not go below 1. With four components, the first four columns of the order
        // can fill the whole space, and later ones shrink to rounding residue; those need an
        // absolute tolerance, not a relative one.
        const double scale = std::max(1.0, pos.col(c).cwiseAbs().maxCoeff());
        for (int r = 0; r < n; ++r) {
            EXPECT_NEAR(z.directions_positive(r, c), pos(r, c), 1e-9 * scale) << r << ", " << c;
            EXPECT_NEAR(z.directions_negative(r, c), neg(r, c), 1e-9 * scale) << r << ", " << c;
            if (c != 7 && c != 8) {
                EXPECT_EQ(z.directions_negative(r, c), 0.0);
            }
        }
    }
}

TEST_F(ZcFiles, FirstFormEndsAfterTheAttributesOrThePair)
{
    FirstForm f = first_form();
    f.with_pair = false;
    // This file stops right after the attribute matrix, the earliest point at which the first form
    // is complete.
    ZcData a;
    ASSERT_EQ(outcome(f.bytes(), a), "ok");
    EXPECT_TRUE(a.sample_names.empty());
    f.with_pair = true;
    f.with_names = false;
    ZcData b;
    ASSERT_EQ(outcome(f.bytes(), b), "ok");
    EXPECT_TRUE(b.sample_names.empty());
    // Fewer than 14 attributes are refused.
    for (auto& row : f.attributes)
        row.resize(13);
    // The directions use attributes 0 to 13, so 14 is the least that can be read. The mask stays
    // null, which shows that nothing is stored before the refusal.
    ZcData c;
    EXPECT_EQ(outcome(f.bytes(), c), "file 3");
    EXPECT_EQ(c.mask, nullptr);
}

TEST_F(ZcFiles, CutAndDamagedFilesAreRefusedAndChangeNothing)
{
    const auto z = second_form_model();
    // Kept under its own name because outcome() overwrites model.zc with each cut.
    const ZFilePath path = put("", QStringLiteral("whole.zc"));
    z->write(path);
    const std::string whole = get(path);
    const std::string first = first_form().bytes();
    ZcData model;
    ASSERT_EQ(outcome(whole, model), "ok");
    // The address of the mask stands for the model: a read that swapped in new parts before
    // failing would change it.
    const ZGeneralPixelMap* mask_before = model.mask.get();
    const ZVector mean_before = model.mean;
    // Every cut of the second-form file; cuts of the first form at a stride.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        ASSERT_EQ(outcome(whole.substr(0, cut), model), "file 3") << "cut at " << cut;
        ASSERT_EQ(model.mask.get(), mask_before);
    }
    for (size_t cut = 0; cut < first.size(); cut += 7) {
        // The first form may end after its attribute matrix or after the pair.
        const std::string result = outcome(first.substr(0, cut), model);
        EXPECT_TRUE(result == "file 3" || result == "ok") << cut;
        if (result == "file 3") {
            ASSERT_EQ(model.mask.get(), mask_before);
        } else {
            // An accepted cut has replaced the model, so the whole file is loaded again and its
            // new mask address becomes the reference for the next refusals.
            ASSERT_EQ(outcome(whole, model), "ok");
            mask_before = model.mask.get();
        }
    }
    // Random damage: read or refused, never a crash.
    std::mt19937 random(11);
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // Even trials damage the first form, odd ones the second, with one to four single-bit
        // flips. Each trial reads into a new model, and anything but a file exception escapes
        // outcome() and fails the test.
        std::string damaged = trial % 2 ? whole : first;
        for (int flips = 0; flips < 1 + trial % 4; ++flips)
            damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
        ZcData fresh;
        refused += outcome(damaged, fresh) == "file 3";
    }
    EXPECT_GT(refused, 100);
    // A header claiming the largest image over a few packed bytes.
    {
        // The header asks for 8192 * 8192 * 3 bytes, 192 MiB, and offers 8 packed ones. Comparing
        // the two sizes is enough to refuse it before the buffer is made.
        Bytes b;
        b.int32(8192);
        b.int32(8192);
        b.int32(3);
        b.int32(8);
        b.out.append(8, char(0));
        ZcData fresh;
        EXPECT_EQ(outcome(b.out, fresh), "file 3");
    }
    // Missing file.
    ZcData none;
    EXPECT_THROW(none.read(ZFilePath(folder.filePath(QStringLiteral("absent.zc"))), nullptr), ZFileException);
    (void)mean_before;
}

TEST_F(ZcFiles, CountsTheFileCannotHoldAreRefusedBeforeAllocating)
{
    const auto z = second_form_model();
    ZcData model;
    const ZFilePath whole = put("", QStringLiteral("whole.zc"));
    z->write(whole);
    ASSERT_EQ(outcome(get(whole), model), "ok");
    const ZGeneralPixelMap* mask_before = model.mask.get();
    struct Case {
        int side;
        int32_t count;
    };
    // Counts whose 16-byte records fit in the file, each component then asking for a frame
    // of doubles: together more than one allocation can take.
    for (const Case c : {Case{1024, 700}, Case{2048, 200}}) {
        const std::string bytes = zc_fixture::components_the_file_cannot_hold(c.side, c.count);
        EXPECT_LT(bytes.size(), 60000u);
        // If the reader allocated first, std::bad_alloc would escape outcome() and fail the test,
        // so "file 3" also shows that the check came before.
        EXPECT_EQ(outcome(bytes, model), "file 3") << c.side << " x " << c.count;
        EXPECT_EQ(model.mask.get(), mask_before);
    }
}

namespace {

// A field of /proc/self/status in kB, or -1.
long long status_kb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Matches the name with its colon, so a longer field name beginning the same way is not taken.
    // From a line such as "VmHWM:  1234 kB" the name is cut off and the first word left, 1234, is
    // the value.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(strlen(field)) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Restarts the process's resident high-water mark at its present size; false where the
// system does not let it.
bool reset_peak_resident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// Files of flat images, small on disk, that would ask for hundreds of megabytes: a frame
// with no components (the mask, auxiliary and reference images alone), and components and
// factors all present but packed a thousand to one. Each is refused before its frame or
// basis is allocated: the resident high-water mark stays near where it was.
TEST_F(ZcFiles, FlatFilesAskingForFarMoreThanTheyHoldAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string no_components;
    {
        // Frame, three empty lists, reference, n = 0 and no scales, then nothing: every
        // frame image inflates to 4 million pixels from a few kilobytes.
        const int side = 2048;
        zc_fixture::put_flat_image(no_components, side, 0);
        zc_fixture::put_flat_image(no_components, side, 0);
        for (int list = 0; list < 3; ++list)
            zc_fixture::put_int32(no_components, 0);
        zc_fixture::put_flat_image(no_components, side, 3);
        zc_fixture::put_int32(no_components, 0);
        zc_fixture::put_int32(no_components, 0);
        zc_fixture::put_int32(no_components, 0);
        zc_fixture::put_int32(no_components, 0);
    }
    const Case cases[] = {{"no components", no_components},
                          {"flat components and factors", zc_fixture::flat_model(256, 40)}};
    for (const Case& c : cases) {
        ASSERT_LT(c.bytes.size(), 40000u) << c.what;
        ZcData model;
        // Written before the mark is reset, so the memory used for writing does not count towards
        // the rise.
        const ZFilePath path = put(c.bytes);
        if (!reset_peak_resident())
            GTEST_SKIP() << "the resident high-water mark cannot be reset here";
        const long long before = status_kb("VmHWM");
        EXPECT_THROW(model.read(path, nullptr), ZFileException) << c.what;
        // The mark keeps the peak even if the memory was freed before the exception arrived. One
        // frame of doubles at side 2048 is 96 MiB, three times the 32 allowed.
        const long long rise_mb = (status_kb("VmHWM") - before) / 1024;
        EXPECT_LT(rise_mb, 32) << c.what;
        EXPECT_EQ(model.mask, nullptr) << c.what;
    }
    // The same files at a side whose frame the file can stand for are read.
    ZcData small;
    EXPECT_NO_THROW(small.read(put(zc_fixture::flat_model(16, 3)), nullptr));
    EXPECT_EQ(small.inq_width(), 16);
}

TEST_F(ZcFiles, AWriteCutShortLeavesTheOldFileWhole)
{
    const ZFilePath path = put("", QStringLiteral("kept.zc"));
    second_form_model(3)->write(path);
    const std::string before = get(path);
    const auto other = second_form_model(4);
    {
        // Half the old file's size makes the write fail partway, as a full disk would. The braces
        // end the limit, so the last write in this test can succeed.
        image_write_test::FileSizeLimit limit(before.size() / 2);
        EXPECT_THROW(other->write(path), ZFileException);
    }
    EXPECT_EQ(get(path), before);
    // The failed write must also remove whatever it had begun under another name; only kept.zc may
    // remain.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1) << "no file left beside the model";
    other->write(path);
    EXPECT_NE(get(path), before);
}

TEST(ZcData, FactorVectorCases)
{
    ZcData z;
    // Five pixels give 15 elements, the smallest frame with room for one element per factor
    // column. Elements 13 and 14 have no column and must stay at 1.
    z.mask = std::make_unique<ZGeneralPixelMap>(5, 1, ZGeneralPixelMap::Alpha8);
    z.inq_dimension();
    // Row c < 13 selects column c: the factor of element c is 1 + weight c.
    z.factor_basis = ZMatrix(15, 13);
    for (int c = 0; c < 13; ++c)
        z.factor_basis(c, c) = 1.0;
    struct Case
    {
        const char* what;
        std::vector<double> a;
        std::vector<std::pair<int, double>> weights;
    };
    // The sign of attribute 7 picks column 5 or 7, that of attribute 8 column 6 or 8. With
    // attribute 9 at zero, t = (0 + 1.2) / 2 = 0.6: an attribute 7 of 2 or -2 puts 2 * 0.6 = 1.2
    // on its column and takes 2 * 0.4 = 0.8 from column 9.
    const Case cases[] = {
        {"all zero", std::vector<double>(13, 0.0), {}},
        {"plain columns", {0, 0, 0.5, 1, 2, 3, 4, 0, 0, 0, 5, 6, 7}, {{0, 0.5}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {10, 5}, {11, 6}, {12, 7}}},
        {"a7 positive", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, {{5, 1.2}, {9, -0.8}}},
        {"a7 negative", {0, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0}, {{7, 1.2}, {9, -0.8}}},
        {"a8 positive", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {{6, 0.6}, {9, -0.4}}},
        {"a8 negative", {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0}, {{8, 0.6}, {9, -0.4}}},
        {"a9 alone", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 0, 0}, {{9, 0.5}}},
        // t = (0.8 + 1.2) / 2 = 1: h7 = e5; w9 = a9 - a7 a9 s7 = 0.8 - 0.8.
        {"a7 with a9", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0.8, 0, 0, 0}, {{5, 1}, {9, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVector a(c.a);
        ZVector out;
        z.inq_factor_vector(out, a);
        ASSERT_EQ(out.inq_count(), 15);
        for (int e = 0; e < 15; ++e) {
            double want = 1.0;
            for (const auto& [column, w] : c.weights)
                if (column == e)
                    want += w;
            EXPECT_NEAR(out[e], want, 1e-12) << e;
        }
    }
    // Fewer than 13 attributes change nothing.
    ZVector out(2);
    out[0] = 42;
    z.inq_factor_vector(out, ZVector(12));
    EXPECT_EQ(out.inq_count(), 2);
    EXPECT_EQ(out[0], 42);
}

TEST(ZcData, ConversionsAgainstPlainLoops)
{
    const auto z = second_form_model(9);
    std::mt19937 random(4);
    ZGeneralPixelMap image(W, H, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap image16(W, H, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 4; ++k) {
                image.row(y)[4 * x + k] = uint8_t(random());
                reinterpret_cast<uint16_t*>(image16.row(y))[4 * x + k] = uint16_t(random());
            }
    ZVector v, v16;
    z->image_to_vector(image, v);
    z->image16_to_vector(image16, v16);
    ASSERT_EQ(v.inq_count(), DIM);
    ASSERT_EQ(v16.inq_count(), DIM);
    for (int j = 0; j < PIXELS; ++j)
        for (int k = 0; k < 3; ++k) {
            const int m = z->mask->row(j / W)[j % W];
            EXPECT_EQ(v[3 * j + k], image.row(j / W)[4 * (j % W) + k] * m);
            // Dividing by 257 brings 16-bit values to the 8-bit scale, as 65535 / 257 = 255. It is
            // an integer division after the mask is applied, so the fraction is dropped: 1000 * 3
            // / 257 gives 11.
            EXPECT_EQ(v16[3 * j + k], reinterpret_cast<const uint16_t*>(image16.row(j / W))[4 * (j % W) + k] * m / 257);
        }
    // Back: a vector scaled past the range clamps; mask 0 gives 0; alpha stays.
    ZVector scaled = v * 1.5;
    ZGeneralPixelMap out(W, H, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap out16(W, H, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Alpha gets a known value beforehand, since the conversion back writes three channels
            // and has to leave the fourth.
            out.row(y)[4 * x + 3] = 77;
            reinterpret_cast<uint16_t*>(out16.row(y))[4 * x + 3] = 777;
        }
    z->vector_to_image(out, scaled);
    z->vector_to_image16(out16, scaled);
    for (int j = 0; j < PIXELS; ++j) {
        const int m = z->mask->row(j / W)[j % W];
        for (int k = 0; k < 3; ++k) {
            const double value = scaled[3 * j + k];
            // Values are cut, not rounded, after clamping. The mask is tested first because a
            // weight of zero would otherwise be a divisor.
            const int want8 = m == 0 ? 0 : int(std::min(255.0, std::max(0.0, value / m)));
            const int want16 = m == 0 ? 0 : int(std::min(65535.0, std::max(0.0, value * 257.0 / m)));
            EXPECT_EQ(out.row(j / W)[4 * (j % W) + k], want8) << j;
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(out16.row(j / W))[4 * (j % W) + k], want16) << j;
        }
        EXPECT_EQ(out.row(j / W)[4 * (j % W) + 3], 77);
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(out16.row(j / W))[4 * (j % W) + 3], 777);
    }
    // An image of another size changes nothing.
    ZGeneralPixelMap wrong(W + 1, H, ZGeneralPixelMap::BGRA8);
    ZVector untouched(3);
    z->image_to_vector(wrong, untouched);
    EXPECT_EQ(untouched.inq_count(), 3);
}

TEST(ZcData, FactorChannels)
{
    const auto z = second_form_model(5);
    ZGeneralPixelMap image(W, H, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 4; ++k)
                image.row(y)[4 * x + k] = 200;
    z->render_factor_channels(image);
    for (int j = 0; j < PIXELS; ++j) {
        const uint8_t* p = image.row(j / W) + 4 * (j % W);
        // Channel 0 is drawn from columns 5 and 7, channel 1 from 6 and 8, the same positive and
        // negative pairs that attributes 7 and 8 use in the factor vector. Only the first of a
        // pixel's three elements is read.
        const int pairs[2][2] = {{5, 7}, {6, 8}};
        for (int b = 0; b < 2; ++b) {
            const double a = z->factor_basis(3 * j, pairs[b][0]);
            const double nb = -z->factor_basis(3 * j, pairs[b][1]);
            // The mixing weight c leans towards whichever side is stronger. With a and nb both
            // 0.5, c is 0.8, the mix is 0.5 and the value (0.5 * 1.6 + 1) * 128 = 230.4, stored as
            // 230; two zeros give the middle grey 128.
            const double c = (a + nb) * 0.3 + 0.5;
            const double value = (((1 - c) * nb + c * a) * 1.6 + 1) * 128;
            EXPECT_EQ(p[b], int(std::min(255.0, std::max(0.0, value)))) << j;
        }
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[3], 200);
    }
}

TEST(ZcData, RemapPoints)
{
    ZcData z;
    // Three points as x, y pairs: (0, 1), (10, 11) and (20, 21). The table needs an entry for each
    // point, so two entries are refused and both results stay empty.
    z.points = ZIntVector(std::vector<int32_t>{0, 1, 10, 11, 20, 21});
    z.point_indices = ZIntVector(std::vector<int32_t>{2, 0});
    // Shorter than the point list: nothing.
    EXPECT_FALSE(z.remap_points(true, ZShortVector(std::vector<int16_t>{1, 0})));
    EXPECT_EQ(z.points_base.inq_count(), 0);
    EXPECT_EQ(z.points_remapped.inq_count(), 0);
    // Point 0 to slot 2, point 2 to slot 0, point 1 keeps its place (-1).
    EXPECT_TRUE(z.remap_points(true, ZShortVector(std::vector<int16_t>{2, -1, 0})));
    EXPECT_EQ(z.points_base, z.points);
    // Whole pairs move: (0, 1) lands in slot 2 and (20, 21) in slot 0. The index list follows its
    // points, so 2, 0 becomes 0, 2.
    EXPECT_EQ(z.points_remapped, ZIntVector(std::vector<int32_t>{20, 21, 10, 11, 0, 1}));
    EXPECT_EQ(z.indices_remapped, ZIntVector(std::vector<int32_t>{0, 2}));
    // Built once.
    EXPECT_TRUE(z.remap_points(true, ZShortVector(std::vector<int16_t>{0, 1, 2})));
    EXPECT_EQ(z.points_remapped, ZIntVector(std::vector<int32_t>{20, 21, 10, 11, 0, 1}));
}

TEST(ZcData, ProjectionHelpersAndRefinement)
{
    ZVector v(std::vector<double>{3, 4});
    const ZVector zero(2);
    EXPECT_EQ(remove_projection(v, zero), v);
    // A zero direction gives a ratio of 0 instead of a division by zero, just as
    // remove_projection() returns the vector unchanged.
    EXPECT_EQ(projection_ratio(v, zero, zero), 0.0);
    const ZVector x(std::vector<double>{1, 0});
    EXPECT_EQ(remove_projection(v, x), ZVector(std::vector<double>{0, 4}));
    EXPECT_EQ(projection_ratio(v, zero, x), 3.0);

    // Samples e0, e1, e2 (n = K = 3): the pseudo-inverse is the identity.
    ZcData z;
    // With the identity, weights and direction are the same numbers, so the results below can be
    // checked directly as sample weights.
    z.sample_coefficients = ZMatrix(3, ZMatrix::INIT_IDENTITY);
    // Weights summing below 0.01 at once: returned as they are.
    const ZVector balanced(std::vector<double>{0.2, -0.1, -0.1});
    const ZVector same = z.refine_direction(balanced);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(same[i], balanced[i], 1e-12);
    // Weights summing to 1: shifted until balanced, none below -1/3.
    const ZVector refined = z.refine_direction(ZVector(std::vector<double>{1.0, 0.0, 0.0}));
    EXPECT_LT(refined.sum(), 0.01);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(refined[i], -1.0 / 3 - 1e-12);
    // The shifting must keep the order: the sample that began with all the weight still leads.
    EXPECT_GT(refined[0], refined[1]);
}

TEST_F(ZcFiles, AProfileFromLittleCmsConvertsTheModel)
{
    // A profile of its own: Adobe-like primaries with gamma 1.8.
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels, so it is freed once, after the profile has been made
    // from it.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE handle = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second fills a buffer of that
    // size.
    ASSERT_TRUE(cmsSaveProfileToMem(handle, nullptr, &size));
    ZByteBuffer bytes(static_cast<int>(size));
    ASSERT_TRUE(cmsSaveProfileToMem(handle, bytes.data, &size));
    cmsCloseProfile(handle);
    const ZICC profile(bytes);

    const FirstForm f = first_form(2);
    ZcData plain, converted;
    ASSERT_EQ(outcome(f.bytes(), plain), "ok");
    ASSERT_EQ(outcome(f.bytes(), converted, &profile), "ok");
    // The mean is the reference converted by Little CMS, weighted by the mask.
    std::vector<uint8_t> bgra(size_t(4 * PIXELS));
    // The transform works on four-byte pixels, so the three-byte reference is widened, with alpha
    // at 255, and element e is found again at 4 * (e / 3) + e % 3.
    for (int j = 0; j < PIXELS; ++j) {
        for (int k = 0; k < 3; ++k)
            bgra[size_t(4 * j + k)] = f.reference[size_t(3 * j + k)];
        bgra[size_t(4 * j + 3)] = 255;
    }
    ZColourTransform transform;
    ASSERT_TRUE(transform.set_from_srgb(profile));
    ASSERT_TRUE(transform.transform_bgra8(bgra.data(), PIXELS));
    int differ = 0;
    for (int e = 0; e < DIM; ++e) {
        const int m = f.mask[size_t(e / 3)];
        EXPECT_EQ(converted.mean[e], std::max(1.0, double(bgra[size_t(4 * (e / 3) + e % 3)]) * m)) << e;
        differ += converted.mean[e] != plain.mean[e];
    }
    // More than 45 of the 90 elements must move, or the comparison above could pass with a profile
    // that changes nothing.
    EXPECT_GT(differ, DIM / 2);
    // With a profile the projection is the pseudo-inverse: projection x basis = I.
    const ZMatrix product = converted.projection * converted.basis;
    for (int r = 0; r < product.inq_rows(); ++r)
        for (int c = 0; c < product.inq_columns(); ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-9);
}

TEST_F(ZcFiles, TheCacheSharesOneModelPerKeyAndProfile)
{
    // The environment belongs to the whole process, so the old value is saved before the data
    // folder is pointed at the temporary one.
    const QByteArray saved = qgetenv("TORVANE_DATA_DIR");
    const bool had = qEnvironmentVariableIsSet("TORVANE_DATA_DIR");
    qputenv("TORVANE_DATA_DIR", folder.path().toUtf8());
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    const auto z = second_form_model();
    // A key no other test uses.
    const B3FaceKind left(0, 2, 1), right(0, 2, 3);
    ASSERT_EQ(std::string(left.inq_zc_key().inq_text()), "child34");
    const ZFilePath path(folder.filePath(QStringLiteral("data/child34.zc")));

    // The counter runs for the whole process and other tests may have moved it, so only
    // differences from this value are checked.
    const int64_t reads = ZcData::inq_cache_reads();
    EXPECT_THROW(ZcData::inq_cached(left, nullptr), ZFileException);
    z->write(path);
    // Succeeds although the call before failed: the cache must not remember a failure, or a file
    // that arrives later would not be found.
    const auto a = ZcData::inq_cached(left, nullptr);
    const auto b = ZcData::inq_cached(right, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ZcData::inq_cache_reads(), reads + 2) << "the failed read and one read";
    ZByteBuffer other_bytes(4);
    for (int i = 0; i < 4; ++i)
        other_bytes.data[i] = uint8_t(i + 1);
    const ZICC other(other_bytes);
    // Another profile: a model of its own (this profile does not open, so no conversion).
    const auto c = ZcData::inq_cached(left, &other);
    EXPECT_NE(c, a);
    EXPECT_EQ(ZcData::inq_cached(left, &other), c);
    // Only the new profile cost a read; asking for it a second time found the model already there.
    EXPECT_EQ(ZcData::inq_cache_reads(), reads + 3);
    // An empty profile is sRGB: the plain model.
    const ZICC empty;
    EXPECT_EQ(ZcData::inq_cached(left, &empty), a);
    // A variable that was not set is removed again rather than left empty, since the two states
    // are not the same to code that asks whether it is set.
    if (had)
        qputenv("TORVANE_DATA_DIR", saved);
    else
        qunsetenv("TORVANE_DATA_DIR");
}
