// The input streams' exception: its kind, its texts, and copies that survive a throw.

#include <gtest/gtest.h>

#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRStreamException.h"

// Codes 1 to 7 have a text of their own. The values on both sides of that range, 0 and 8, must
// give the shared unknown-error text, so adding a code 8 means changing its row here as well.
TEST(ZRStreamException, DescribesEachCode)
{
    struct Case
    {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "ZRStreamException: Unexpected EOS."},
        {2, "ZRStreamException: Negative value found when reading unsigned."},
        {3, "ZRStreamException: Failed to read integer value."},
        {4, "ZRStreamException: Failed to read floating point value."},
        {5, "ZRStreamException: Integer value too large."},
        {6, "ZRStreamException: Memory allocation error"},
        {7, "ZRStreamException: Data size too large - probably corrupt/invalid stream."},
        {0, "ZRStreamException: Unknown error reading stream!"},
        {8, "ZRStreamException: Unknown error reading stream!"},
        {9, "ZRStreamException: Unknown error reading stream!"},
        {-1, "ZRStreamException: Unknown error reading stream!"},
    };
    for (const Case& c : cases) {
        const ZRStreamException e(c.code);
        EXPECT_EQ(e.message().to_qstring().toStdString(), c.text) << c.code;
        // The kind does not depend on the code: unknown codes report the same one.
        EXPECT_STREQ(e.kind, "ZRSTREAM");
    }
}

TEST(ZRStreamException, RaisedCopiesKeepTheirKindAndText)
{
    // Code 9 has no text of its own, so the code check below shows that the number itself survives
    // the copy, not just the text.
    const ZRStreamException thrown(9);
    try {
        // Raised through the base, caught as the base: the most derived object travels.
        static_cast<const ZException&>(thrown).raise();
    } catch (const ZException& caught) {
        EXPECT_EQ(caught.code, 9);
        EXPECT_TRUE(caught.message() == thrown.message());
        // A `throw *this` compiled in the base class would copy the base part alone, and this cast
        // would then give null.
        EXPECT_NE(dynamic_cast<const ZRStreamException*>(&caught), nullptr);
    }
}
