#pragma once

// Helpers of the key-value file tests: a dictionary written to and read from bytes in
// memory, and a comparison of two dictionaries entry by entry, written here so that the
// readers are checked against the dictionaries the test built, not against themselves.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/UtilityTestSupport.h"

namespace KeyValueTestSupport {

// The bytes of a key-value file holding the dictionary.
inline std::string write_kv(const ZKVD& dictionary, bool binary)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        ZKVDOutput output(out, binary);
        output.write(dictionary);
    }
    return UtilityTestSupport::bytes_of(buffer);
}

// The dictionary of a key-value file given as bytes (null for a text file without one).
inline std::unique_ptr<ZKVD> read_kv(const std::string& file)
{
    ZByteBuffer buffer(file.data(), int(file.size()));
    ZRMemory in(&buffer);
    ZKVDInput input(in);
    return input.read();
}

// A copy of the bytes with one to three random bits flipped.
inline std::string with_flipped_bits(std::string bytes, std::mt19937& random)
{
    const int flips = 1 + int(random() % 3);
    for (int k = 0; k < flips; ++k)
        bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
    return bytes;
}

// How closely floating-point values must agree: exactly, to the six significant digits of
// the text form, or to the nearest float of the binary form.
enum class Precision { EXACT, SIX_DIGITS, SINGLE };

inline void expect_same_dictionary(const ZKVD& expected, const ZKVD& actual, Precision precision)
{
    using UtilityTestSupport::text_of;
    ASSERT_EQ(expected.inq_count(), actual.inq_count());
    for (const ZKV& e : expected) {
        const std::string key = text_of(e.inq_name());
        SCOPED_TRACE(key);
        ASSERT_TRUE(actual.contains(e.inq_name()));
        const ZKV& a = actual.find(e.inq_name());
        ASSERT_EQ(e.inq_type(), a.inq_type());
        ASSERT_EQ(e.count(), a.count());
        const int n = e.count();
        switch (e.inq_type()) {
        case ZKV::TYPE_INTEGER: {
            std::vector<int32_t> ev, av;
            static_cast<const ZKVInteger&>(e).to_vector(ev);
            static_cast<const ZKVInteger&>(a).to_vector(av);
            EXPECT_EQ(ev, av);
            break;
        }
        case ZKV::TYPE_FLOAT:
            for (int i = 0; i < n; ++i) {
                const double x = static_cast<const ZKVFloat&>(e).values()[i];
                const double y = static_cast<const ZKVFloat&>(a).values()[i];
                if (precision == Precision::EXACT)
                    EXPECT_EQ(x, y);
                else if (precision == Precision::SINGLE)
                    EXPECT_EQ(double(float(x)), y);
                else
                    EXPECT_NEAR(x, y, std::fabs(x) * 5e-6);
            }
            break;
        case ZKV::TYPE_STRING:
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(text_of(static_cast<const ZKVString&>(e).strings().at(i)),
                          text_of(static_cast<const ZKVString&>(a).strings().at(i)));
            break;
        case ZKV::TYPE_DATA:
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(UtilityTestSupport::bytes_of(static_cast<const ZKVData&>(e).buffers()[size_t(i)]),
                          UtilityTestSupport::bytes_of(static_cast<const ZKVData&>(a).buffers()[size_t(i)]));
            break;
        case ZKV::TYPE_KVD:
            for (int i = 0; i < n; ++i)
                expect_same_dictionary(static_cast<const ZKVKVD&>(e).at(i), static_cast<const ZKVKVD&>(a).at(i),
                                       precision);
            break;
        case ZKV::TYPE_OBJECT_PTR:
            EXPECT_EQ(static_cast<const ZKVObjectPtr&>(e).inq_id(), static_cast<const ZKVObjectPtr&>(a).inq_id());
            break;
        default:
            ADD_FAILURE() << "unknown type";
        }
    }
}

}  // namespace KeyValueTestSupport
