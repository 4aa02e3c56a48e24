/*
 * Checks the exception family rooted in ZException: the kind and code each type carries, the
 * message built from them, and how the objects are thrown, copied and shared. The first tests
 * compare message texts, including those taken from errno. The later ones raise through a base
 * reference, catch by derived type or as std::exception, and check that path and text live on in
 * the copy.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"

namespace {

std::string text(const ZUString& s) { return s.to_qstring().toStdString(); }

} // namespace

TEST(ZException, MessageNamesKindAndCode)
{
    EXPECT_EQ(text(ZException("ZMATH", 2).message()), "ZException: ZMATH, 2");
    EXPECT_EQ(text(ZException("ZEXIF", -7).message()), "ZException: ZEXIF, -7");

    // A program error shows its text alone, with no type name or code in front.
    const ZProgramErrorException program(ZUString("something odd"));
    EXPECT_STREQ(program.kind, "ERROR");
    EXPECT_EQ(program.code, 0);
    EXPECT_EQ(text(program.message()), "something odd");
}

TEST(ZException, FileExceptionTextsPerCode)
{
    const ZFilePath path("/d/a.txt");
    struct Case
    {
        int code;
        const char* expected;
    };
    // Codes 0 to 5 have a wording of their own. 9 and -1 try both sides of that range, where the
    // message carries the number itself.
    const Case cases[] = {
        {0, "ZFileException: Missing file: /d/a.txt"},
        {1, "ZFileException: Failed to open file for reading: /d/a.txt"},
        {2, "ZFileException: Failed to open file for writing: /d/a.txt"},
        {3, "ZFileException: Corrupt data in file: /d/a.txt"},
        {4, "ZFileException: Failed to rename file: /d/a.txt"},
        {5, "ZFileException: Failed to generate a temporary file: /d/a.txt"},
        {9, "ZFileException: Unknown error (id=9) with file: /d/a.txt"},
        {-1, "ZFileException: Unknown error (id=-1) with file: /d/a.txt"},
    };
    for (const Case& c : cases) {
        const ZFileException e(path, c.code);
        EXPECT_STREQ(e.kind, "FILE");
        EXPECT_EQ(text(e.message()), c.expected);
    }
}

TEST(ZException, SystemErrorCarriesErrnoAndItsText)
{
    errno = ENOENT;
    const ZWin32ErrorException without_path;
    // Clearing errno shows that the code was captured in the constructor and is not read again
    // when the message is built.
    errno = 0;
    EXPECT_STREQ(without_path.kind, "WIN32ERROR");
    EXPECT_EQ(without_path.code, ENOENT);
    const std::string system_text = std::strerror(ENOENT);
    EXPECT_EQ(text(without_path.message()), "ZWin32ErrorException: Error 0x00000002, " + system_text);

    errno = EACCES;
    // The path argument is built after errno is set and before the constructor reads it, so making
    // a path must leave errno as it was.
    const ZWin32ErrorException with_path(ZFilePath("/d/a.txt"));
    EXPECT_EQ(with_path.code, EACCES);
    EXPECT_EQ(text(with_path.message()),
              "ZWin32ErrorException: Error 0x0000000D with file '/d/a.txt', " + std::string(std::strerror(EACCES)));

    // Codes are widened as signed numbers: a negative code prints as 16 digits.
    const ZWin32ErrorException negative(ZFilePath(), -2);
    // -2 widened to 64 bits is FFFFFFFFFFFFFFFE. The 48 characters end just after the comma,
    // leaving out the system's wording for this code; the empty path adds no file part.
    EXPECT_EQ(text(negative.message()).substr(0, 48), "ZWin32ErrorException: Error 0xFFFFFFFFFFFFFFFE, ");
}

TEST(ZException, RaiseThrowsTheMostDerivedCopy)
{
    const ZFileException file(ZFilePath("/x/y.bin"), 3);
    const ZException& as_base = file;
    try {
        // A plain throw of the base reference would copy only the ZException part and lose the
        // path, so raise has to act on the object's real type.
        as_base.raise();
        FAIL() << "raise returned";
    } catch (const ZFileException& caught) {
        EXPECT_EQ(caught.code, 3);
        EXPECT_EQ(text(caught.path.inq_full_path()), "/x/y.bin");
        EXPECT_NE(&caught, &file);
    }

    const ZProgramErrorException program(ZUString("t"));
    EXPECT_THROW(static_cast<const ZException&>(program).raise(), ZProgramErrorException);
    errno = EIO;
    const ZWin32ErrorException system;
    EXPECT_THROW(static_cast<const ZException&>(system).raise(), ZWin32ErrorException);
    try {
        ZException("ZMATH", 1).raise();
    } catch (const ZException& caught) {
        EXPECT_STREQ(caught.kind, "ZMATH");
        EXPECT_EQ(caught.code, 1);
    }

    // The message outlives the path it was made from.
    ZFileException copy = [] {
        ZFilePath temporary("/gone/soon.txt");
        return ZFileException(temporary, 0);
    }();
    EXPECT_EQ(text(copy.message()), "ZFileException: Missing file: /gone/soon.txt");
}

TEST(ZException, IsAStandardExceptionWhoseWhatIsTheMessageInUtf8)
{
    // A boundary that catches std::exception sees the library's exceptions and their text.
    try {
        ZFileException(ZFilePath("/d/caf\xC3\xA9.txt"), 1).raise();
        FAIL() << "raise returned";
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "ZFileException: Failed to open file for reading: /d/caf\xC3\xA9.txt");
    }
    const ZException plain("ZMATH", 2);
    EXPECT_STREQ(plain.what(), "ZException: ZMATH, 2");
    // Compares the two addresses, not the characters.
    EXPECT_EQ(plain.what(), plain.what());  // made once, kept

    // A copy assigned over another gives its own text.
    ZProgramErrorException a(ZUString("first"));
    EXPECT_STREQ(a.what(), "first");
    // what() has already been called on a, so the assignment must not leave the text kept for the
    // old message in place.
    a = ZProgramErrorException(ZUString("second"));
    EXPECT_STREQ(a.what(), "second");

    // Readers on several threads at once agree on one text.
    const ZProgramErrorException shared(ZUString("shared text"));
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the vector needs no lock. i is captured by value because
    // the loop goes on changing it while the threads run.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = shared.what(); });
    for (std::thread& t : threads)
        t.join();
    // Equal addresses show that all eight threads were handed the same kept text; the check on
    // seen[0] below rules out eight nulls.
    for (const char* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_STREQ(seen[0], "shared text");
}
