// The keyed field records of the face-editor project stream: their bytes written out by
// hand, the fixed-point rounding, lookups by the first entry of a key and bad input.

#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include "FaceRetouch/tests/QZRecordBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qz_record_bytes;

// The writer is held against bytes written by hand, and the reader is then fed those same bytes
// instead of the writer's output, so a mistake shared by both can't cancel out.
TEST(QZSuperProjectRecords, EntriesHaveTheirByteForms)
{
    QZRecord r;
    r.add_bool("EN", true);
    r.add_byte("TC", 'G');
    r.add_short("SH", -2);
    r.add_double("OP", 0.3);
    r.add_string("RP", ZUString("ab"));
    r.add_string("RQ", ZUString());
    r.add_point("G2", ZDoublePoint(-0.5, 2.5 / 65536));
    // Each field is two key letters, a type byte and the value, in the order of adding. Numbers go
    // high byte first, so -2 is FF FE, while UTF-16 units go low byte first.
    const Bytes expected = {'E', 'N', 0, 1,                                   // bool
                            'T', 'C', 1, 'G',                                 // byte
                            'S', 'H', 2, 0xFF, 0xFE,                          // short
                            'O', 'P', 3, 0x00, 0x00, 0x4C, 0xCD,              // 0.3 -> 19661
                            'R', 'P', 4, 'a', 0, 'b', 0, 0, 0,                // UTF-16 and zero unit
                            'R', 'Q', 4, 0, 0,                                // empty text
                            'G', '2', 5, 0, 2, 0xFF, 0xFF, 0x80, 0x00, 0, 0, 0, 2};  // -32768, tie down to 2
    EXPECT_EQ(expected, bytes_of(r));

    QZRecord back;
    ASSERT_EQ(0, read_record(expected, back));
    double op = 0;
    ASSERT_TRUE(back.get_double("OP", op));
    // Exact comparison works because dividing by a power of two loses nothing; what comes back is
    // the rounded value, not 0.3.
    EXPECT_EQ(19661 / 65536.0, op);
    ZDoublePoint p;
    ASSERT_TRUE(back.get_point("G2", p));
    EXPECT_EQ(-0.5, p.x);
    EXPECT_EQ(2 / 65536.0, p.y);
    ZFloatColour c;
    EXPECT_FALSE(back.get_colour("G2", c));  // two elements, not four
    int16_t s = 0;
    EXPECT_TRUE(back.get_short("SH", s));
    EXPECT_EQ(-2, s);
}

TEST(QZSuperProjectRecords, LookupsTakeTheFirstEntryOfAKey)
{
    QZRecord r;
    r.add_short("AB", 7);
    r.add_double("AB", 1.0);
    double d = 5;
    // The first AB is a short, so the lookup fails there instead of going on to the double behind
    // it, and d keeps its 5.
    EXPECT_FALSE(r.get_double("AB", d));
    EXPECT_EQ(5, d);
    r.add_double("A", 1.0);  // a one-letter key adds nothing
    EXPECT_EQ(2u, r.inq_fields().size());
}

TEST(QZSuperProjectRecords, BadRecordsStopWithTheirResult)
{
    // Result 5 goes with an unknown type, 1 with data that ends early. In the last case the count
    // 0x4000 asks for 16384 four-byte elements, but only four bytes follow.
    const struct {
        const char* what;
        Bytes bytes;
        int result;
        // Fields read in full before the error stay in the record, as AB does ahead of type 6.
        size_t kept;
    } cases[] = {
        {"unknown type", {'A', 'B', 0, 1, 'C', 'D', 6, 0}, 5, 1},
        {"cut value", {'A', 'B', 3, 0, 0}, 1, 0},
        {"cut key", {'A'}, 1, 0},
        {"array past the record", {'A', 'B', 5, 0x40, 0, 0, 0, 0, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        QZRecord r;
        EXPECT_EQ(c.result, read_record(c.bytes, r)) << c.what;
        EXPECT_EQ(c.kept, r.inq_fields().size()) << c.what;
    }
}

} // namespace
