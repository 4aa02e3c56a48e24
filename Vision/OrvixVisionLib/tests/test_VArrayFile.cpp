/*
 * Pins down the stored form of binary arrays byte by byte and checks that a header promising more
 * than the file holds is refused. The expected files are assembled by hand, independently of
 * save_binary, so a matching mistake in writing and reading cannot hide. Damaged files built by
 * the same helper then go through load_binary and through Read on an open VFile.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace OrvixVisionLib;

namespace {

class VArrayFileForm : public TemporaryFolderTest
{
protected:
    // Builds the bytes by shifting, so the result does not depend on the byte order of the host.
    // The cast to unsigned keeps the shifts well defined for negative values: -2 becomes FE FF FF
    // FF.
    static QByteArray int32s(std::initializer_list<std::int32_t> values)
    {
        QByteArray bytes;
        for (std::int32_t v : values) {
            char le[4];
            for (int i = 0; i < 4; ++i)
                le[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
            bytes.append(le, 4);
        }
        return bytes;
    }
};

} // namespace

TEST_F(VArrayFileForm, ExactBytes)
{
    // A 2 x 3 double array: M, the five dims cols first, then the doubles of
    // row 0 and row 1, all little-endian.
    VArray a(2, 3);
    for (int i = 0; i < 6; ++i)
        a(i) = i - 2.5;
    ASSERT_TRUE(a.save_binary(path("a.bin"), true));
    QByteArray expected = int32s({5, 3, 2, 1, 1, 1});
    for (int i = 0; i < 6; ++i) {
        const double v = i - 2.5;
        char le[8];
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int k = 0; k < 8; ++k)
            le[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
        expected.append(le, 8);
    }
    EXPECT_EQ(bytes_of(path("a.bin")), expected);

    VArrayF f(4, 3, 2);
    f.save_binary(path("f.bin"), true);
    // Four bytes for the leading count, 5 * 4 for the dims and 4 * 3 * 2 = 24 floats of four
    // bytes.
    EXPECT_EQ(bytes_of(path("f.bin")).size(), 4 + 20 + 96);
    VArrayInt ints(1, 2);
    ints.set(1, -2);
    ints.save_binary(path("i.bin"), true);
    // The leading number is the count of dims that follow: VArrayInt stores three, where VArray
    // stores five, so its elements begin after 16 bytes.
    EXPECT_EQ(bytes_of(path("i.bin")), int32s({3, 2, 1, 1, 0, -2}));

    VArray cleared(2, 2);
    cleared.clear();
    cleared.save_binary(path("c.bin"), true);
    EXPECT_EQ(bytes_of(path("c.bin")), int32s({5, 0, 0, 0, 0, 0}));
    VArray back(1, 1);
    // Zero dims without elements are a valid file; loading it succeeds and replaces the former 1 x
    // 1 content.
    EXPECT_TRUE(back.load_binary(path("c.bin")));
    EXPECT_TRUE(back.is_empty());

    VArrayF f_back;
    EXPECT_TRUE(f_back.load_binary(path("f.bin")));
    EXPECT_EQ(f_back.inq_no_layers(), 2);
    EXPECT_EQ(f_back.inq_no_zeros(), 24);
}

TEST_F(VArrayFileForm, RefusesDimsTheFileCannotHold)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would pass for an empty array. In the
    // last case two doubles need 16 bytes and only 15 follow.
    const Case cases[] = {
        {"negative dim", int32s({5, -1, 1, 1, 1, 1})},
        {"product beyond 32 bits", int32s({5, 65536, 65536, 1, 1, 1})},
        {"product beyond 64 bits", int32s({5, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647})},
        {"more elements than bytes", int32s({5, 1000, 1000, 1, 1, 1})},
        {"dims cut short", int32s({5, 1, 1})},
        {"no header", QByteArray("\x05\x00", 2)},
        {"one element short", int32s({5, 2, 1, 1, 1, 1}) + QByteArray(15, '\0')},
    };
    for (const Case& c : cases) {
        put_bytes(path("bad.bin"), c.bytes);
        // Starts non-empty, so that is_empty below proves a refused load clears the array.
        VArray a(2, 2);
        EXPECT_FALSE(a.load_binary(path("bad.bin"))) << c.what;
        EXPECT_TRUE(a.is_empty()) << c.what;
    }
    // Read on an open file refuses the same way.
    put_bytes(path("bad.bin"), int32s({5, -3, 1, 1, 1, 1}));
    VFile file(path("bad.bin"), VFile::binary_read);
    VArray a;
    EXPECT_FALSE(a.Read(file));
}
