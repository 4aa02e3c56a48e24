/*
 * Exercises the file and memory streams against real files in a temporary folder that each fixture
 * test gets for itself. Expected content is prepared and inspected with the standard library and
 * POSIX calls, so an error in the streams cannot hide itself by being used on both sides. The
 * tests cover the round trip, the 64 KiB buffering, and the rule that a replaced file keeps its
 * old content until close succeeds. Failures are provoked with a file size limit, the full device,
 * folder permissions and exceptions thrown while a stream is open.
 */
#include "Utility/tests/FileSizeLimitSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace UtilityTestSupport;

namespace {

// A pattern of `n` bytes that shows misplaced or missing blocks.
std::string pattern(size_t n, unsigned seed = 1)
{
    // Each step feeds the last 32-bit value back in and keeps its top byte. With seed 1 the first
    // value is 1015568748, which gives byte 60. The low byte would repeat every 256 steps, so
    // blocks of 65536 bytes would all look alike and a swapped block would go unnoticed.
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = char(x >> 24);
    }
    return s;
}

// Owns the scratch folder and the helpers that look at files without the streams under test. The
// folder is a member, so it lives as long as the test body and is removed afterwards.
class FileStreams : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without a folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The same location in two forms: a narrow string for POSIX calls and for comparing messages,
    // and a ZFilePath for the streams. Both must be built from the same text, or a test would
    // inspect a different file from the one it wrote.
    std::string native(const char* name) const { return (folder.path() + "/" + name).toStdString(); }
    ZFilePath path(const char* name) const { return ZFilePath(folder.path() + "/" + name); }

    // The local stream closes on return, so the content is in the file before a test opens it by
    // other means.
    static void put(const std::string& file, const std::string& content)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // A file that cannot be opened also yields an empty string, so where existence matters the
    // tests check entries() or the size as well.
    static std::string get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Returns -1 for a missing file, which keeps it apart from a file that exists with 0 bytes.
    static off_t size_on_disk(const std::string& file)
    {
        struct stat info;
        return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
    }

    // The names in the folder, so that no stray replacement file goes unseen.
    QStringList entries() const
    {
        // Hidden and System bring in dot files and special entries that a plain listing leaves
        // out. Sorting by name makes the result comparable with a literal list.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    }

    QTemporaryDir folder;
};

using FileSizeLimitSupport::FileSizeLimit;

}  // namespace

// ---- writing and reading back ---------------------------------------------

TEST_F(FileStreams, SaveAndReadBackAcrossChunkSizes)
{
    // The sizes lie on and around the 65536-byte block edge, and 200001 is three whole blocks plus
    // 3393 bytes. Each round saves over the file of the round before.
    for (size_t n : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200001)}) {
        const std::string content = pattern(n, unsigned(n));
        save_buffer(path("data.bin"), ZByteBuffer(content.data(), int(n)));
        // The raw bytes are checked before read_file is used, so a failure shows whether writing
        // or reading went wrong.
        EXPECT_EQ(get(native("data.bin")), content) << n;
        ZByteBuffer back;
        read_file(path("data.bin"), back);
        EXPECT_EQ(bytes_of(back), content) << n;
    }
    // Six saves to one name must leave one entry and no temporary files.
    EXPECT_EQ(entries(), QStringList{"data.bin"});
}

TEST_F(FileStreams, MixedWritesAndTypedReadsRoundTrip)
{
    // Longer than one block, so the typed values after it are not all served from the first buffer
    // fill.
    const std::string big = pattern(70000);
    {
        ZWFile out;
        out.open(path("mixed.bin"));
        out.write_uint32(0xA1B2C3D4u);
        out.write(big.data(), int(big.size()));
        out.write_ustring(ZUString(u"caf\u00e9"));
        // The newline after 2.5 ends the number. Without it the bytes of the first packed integer
        // would follow the digits directly, and the text parser could not tell where to stop.
        out << "\n" << 2.5 << "\n";
        // The values run from 0 to 9999 * 997 = 9969003, so small and large packed integers follow
        // one another.
        for (int i = 0; i < 10000; ++i)
            out.write_packed_int(unsigned(i * 997));
        out.close(true);
        EXPECT_EQ(out.inq_error_state(), 0);
    }
    ZRFile in;
    ASSERT_TRUE(in.open(path("mixed.bin")));
    uint32_t magic = 0;
    ASSERT_TRUE(in.read_uint32(magic));
    EXPECT_EQ(magic, 0xA1B2C3D4u);
    // The string must have its full length before the read, because read fills existing storage.
    std::string back(big.size(), '\0');
    ASSERT_TRUE(in.read(back.data(), int(back.size())));
    EXPECT_EQ(back, big);
    ZUString u;
    ASSERT_TRUE(in.read_ustring(u));
    // U+00E9 becomes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(text_of(u), "caf\xc3\xa9");
    double d = 0;
    in >> d;
    EXPECT_EQ(d, 2.5);
    // The extraction skipped the newline before the number but must leave the one after it, or the
    // packed integers would start one byte late.
    EXPECT_EQ(in.get(), '\n');
    for (int i = 0; i < 10000; ++i) {
        unsigned v = 0;
        ASSERT_TRUE(in.read_packed_int(v));
        // Stops at the first mismatch, since later reads would be out of step and only repeat the
        // failure.
        ASSERT_EQ(v, unsigned(i * 997));
    }
    // Nothing may be left over: the reads took exactly as many bytes as the writes produced.
    EXPECT_TRUE(in.at_end());
    in.close();
}

TEST_F(FileStreams, WritesAreBufferedIn64KiBUnits)
{
    // A file made by create_new grows under its final name, so its size shows when a block leaves
    // the buffer. The expected size of 0, not -1, also proves that the file already exists.
    ZWFile out;
    ASSERT_TRUE(out.create_new(path("direct.bin")));
    const std::string data = pattern(80000);
    out.write(data.data(), 10);
    EXPECT_EQ(size_on_disk(native("direct.bin")), 0);
    out.write(data.data() + 10, 59990);  // 60000 in the buffer
    EXPECT_EQ(size_on_disk(native("direct.bin")), 0);
    // 5536 of these bytes complete the block of 65536, and the other 4464 wait for close.
    out.write(data.data() + 60000, 10000);  // fills and writes the buffer
    EXPECT_EQ(size_on_disk(native("direct.bin")), 65536);
    out.close(true);
    EXPECT_EQ(get(native("direct.bin")), data.substr(0, 70000));

    ZWFile large;
    ASSERT_TRUE(large.create_new(path("large.bin")));
    large.write(data.data(), 70000);  // one whole block at once, the rest pending
    EXPECT_EQ(size_on_disk(native("large.bin")), 65536);
    large.close(true);
    EXPECT_EQ(size_on_disk(native("large.bin")), 70000);
}

TEST_F(FileStreams, WriteBeforeOpenOrAfterCloseIsRefused)
{
    // A stream that was never opened refuses the write but keeps error state 0. One that was
    // opened and closed also records ERROR_WRITE_REFUSED.
    ZWFile never;
    EXPECT_FALSE(never.write("abc", 3));
    EXPECT_EQ(never.inq_error_state(), 0);
    never.close(true);  // nothing open: nothing happens

    ZWFile out;
    out.open(path("f.txt"));
    out.close(true);
    EXPECT_FALSE(out.write("abc", 3));
    EXPECT_EQ(out.inq_error_state(), ZWStream::ERROR_WRITE_REFUSED);
    EXPECT_EQ(get(native("f.txt")), "");
}

TEST_F(FileStreams, OpenModes)
{
    put(native("f.txt"), "0123456789");

    // One object goes through five failing opens. None of them may touch f.txt, because the next
    // step still expects its ten digits.
    ZWFile create;
    EXPECT_FALSE(create.create_new(path("f.txt")));  // exists: false, no exception
    EXPECT_THROW(create.open_mode(path("f.txt"), 0, false), ZWin32ErrorException);
    EXPECT_THROW(create.open_mode(path("missing.txt"), 2, false), ZWin32ErrorException);
    EXPECT_THROW(create.open_mode(path("f.txt"), 3, false), ZWin32ErrorException);
    EXPECT_THROW(create.open_existing(path("missing.txt")), ZWin32ErrorException);

    {
        ZWFile over;  // mode 1: existing bytes are overwritten from the start
        over.open_mode(path("f.txt"), 1, false);
        over << "ab";
        over.close(true);
    }
    EXPECT_EQ(get(native("f.txt")), "ab23456789");
    {
        ZWFile existing;
        // Starts at offset 0 as well and does not truncate, so only the first character changes.
        existing.open_existing(path("f.txt"));
        existing << "X";
        existing.close(true);
    }
    EXPECT_EQ(get(native("f.txt")), "Xb23456789");
    {
        ZWFile append;
        append.open_append(path("f.txt"));
        append << "end";
        append.close(true);
    }
    EXPECT_EQ(get(native("f.txt")), "Xb23456789end");
    {
        ZWFile created;
        created.open_mode(path("new.txt"), 1, false);
        created << "new";
    }  // the destructor finishes the file
    EXPECT_EQ(get(native("new.txt")), "new");
    {
        ZWFile replace;
        // Mode 0 threw above for this existing file. With true as the last argument it replaces
        // the file, and nothing of the 13 old characters may remain behind the 5 new ones.
        replace.open_mode(path("f.txt"), 0, true);
        replace << "short";
    }
    EXPECT_EQ(get(native("f.txt")), "short");
}

TEST_F(FileStreams, SeekWritesPendingBytesFirst)
{
    ZWFile out;
    out.open(path("s.bin"));
    out << "hello world";
    // The eleven pending bytes must go out at their own offset before the position moves. "W" then
    // lands on offset 6 and leaves the position at 7, so a relative move by -2 gives 5, where "_"
    // replaces the space.
    EXPECT_EQ(out.seek(6, false), 6);
    out << "W";
    EXPECT_EQ(out.seek(-2, true), 5);
    out << "_";
    // The refused move reports 0 and must not spoil the stream, as the close after it still
    // succeeds.
    EXPECT_EQ(out.seek(-1, false), 0);  // a failed move
    out.close(true);
    EXPECT_EQ(get(native("s.bin")), "hello_World");
}

// ---- replacing a file ---------------------------------------------------------

TEST_F(FileStreams, ReplacementAppearsOnlyWhenClosed)
{
    put(native("doc.kzb"), "old content");
    ZWFile out;
    out.open(path("doc.kzb"));
    // More than one block, so data has already left the buffer when the old file is checked. Its
    // old content is then due to the replacement scheme and not merely to buffering.
    const std::string content = pattern(100000);
    out.write(content.data(), int(content.size()));
    // While writing, the old file is untouched.
    EXPECT_EQ(get(native("doc.kzb")), "old content");
    out.close(true);
    EXPECT_EQ(get(native("doc.kzb")), content);
    EXPECT_EQ(entries(), QStringList{"doc.kzb"});
}

TEST_F(FileStreams, ReadOnlyFileIsReplaced)
{
    put(native("ro.txt"), "old");
    // Mode 0444 stops an ordinary user from opening the file for writing. Replacing its directory
    // entry needs write permission on the folder only.
    ASSERT_EQ(::chmod(native("ro.txt").c_str(), 0444), 0);
    save_buffer(path("ro.txt"), ZByteBuffer("new"));
    EXPECT_EQ(get(native("ro.txt")), "new");
    EXPECT_EQ(entries(), QStringList{"ro.txt"});
}

TEST_F(FileStreams, ReplacementKeepsThePermissionsOfTheReplacedFile)
{
    // 0444 has to come last: put() reopens the same file each round, and an ordinary user could
    // not write to it after that mode.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
        put(native("private.kzb"), "old");
        ASSERT_EQ(::chmod(native("private.kzb").c_str(), mode), 0);
        save_buffer(path("private.kzb"), ZByteBuffer("new"));
        struct stat info {};
        ASSERT_EQ(::stat(native("private.kzb").c_str(), &info), 0);
        // The mask drops the file type bits. With 0600 this catches a replacement created with
        // default permissions, which would open a private file to others.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(get(native("private.kzb")), "new");
    }
}

TEST_F(FileStreams, SymbolicLinkKeepsPointingAtTheNewContent)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("real"));
    put(native("real/target.txt"), "old");
    // The link text is relative and is resolved from the folder that holds the link, not from the
    // working directory.
    ASSERT_EQ(::symlink("real/target.txt", native("link.txt").c_str()), 0);
    save_buffer(path("link.txt"), ZByteBuffer("new"));
    struct stat info;
    // lstat looks at the link itself, whereas stat would follow it and could not show that a plain
    // file had taken its place.
    ASSERT_EQ(::lstat(native("link.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(get(native("real/target.txt")), "new");
    EXPECT_EQ(QDir(folder.path() + "/real").entryList(QDir::Files | QDir::Hidden), QStringList{"target.txt"});
}

TEST_F(FileStreams, FailedWriteKeepsTheEarlierFile)
{
    put(native("keep.bin"), "earlier file");
    // The first block of 65536 bytes fits under the limit and the second finds room for only
    // 34464. The limit object lives until the end of the test, so all three streams below run into
    // it.
    FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.ok);
    const std::string data = pattern(300000);

    // The second block gets a short count and then an error.
    ZWFile out;
    out.open(path("keep.bin"));
    try {
        out.write(data.data(), int(data.size()));
        FAIL() << "a write beyond the limit passed as success";
    } catch (const ZWin32ErrorException& e) {
        EXPECT_EQ(e.code, EFBIG);
        // The message must name the file the caller asked for, even though the bytes were going to
        // a replacement.
        EXPECT_NE(text_of(e.message()).find(native("keep.bin")), std::string::npos);
    }
    // The failure sticks: close throws again instead of putting a truncated file in place of the
    // earlier one.
    EXPECT_EQ(out.inq_error_state(), ZWStream::ERROR_WRITE_REFUSED);
    EXPECT_THROW(out.close(true), ZWin32ErrorException);
    EXPECT_EQ(get(native("keep.bin")), "earlier file");
    EXPECT_EQ(entries(), QStringList{"keep.bin"});

    // A failure found only when the last bytes are written by close.
    ZWFile late;
    late.open(path("keep.bin"));
    // 60000 bytes fit in the buffer, so neither write fails. The total of 125536 exceeds the limit
    // only when close writes the rest.
    late.write(data.data(), 65536);
    late.write(data.data(), 60000);
    EXPECT_THROW(late.close(true), ZWin32ErrorException);
    EXPECT_EQ(get(native("keep.bin")), "earlier file");

    // The destructor gives up quietly, and the earlier file stays too.
    {
        // Same data, but no close call. An exception leaving the destructor would end the program,
        // so the error is dropped and the replacement discarded.
        ZWFile quiet;
        quiet.open(path("keep.bin"));
        quiet.write(data.data(), 65536);
        quiet.write(data.data(), 60000);
    }
    EXPECT_EQ(get(native("keep.bin")), "earlier file");
    EXPECT_EQ(entries(), QStringList{"keep.bin"});
}

TEST_F(FileStreams, FullDeviceRaisesTheFileException)
{
    // The device accepts an open and fails each write with ENOSPC, which simulates a full disk
    // without filling one.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    const ZFilePath full("/dev/full");
    {
        ZWFile small;
        // These bytes stay in the buffer, so the error can surface only in close. The 70000 bytes
        // in the next block force a write at once.
        small.open(full);
        small << "a few bytes";
        EXPECT_THROW(small.close(true), ZWin32ErrorException);
    }
    {
        ZWFile large;
        large.open(full);
        const std::string block = pattern(70000);
        try {
            large.write(block.data(), int(block.size()));
            FAIL() << "writing to a full device passed as success";
        } catch (const ZWin32ErrorException& e) {
            EXPECT_EQ(e.code, ENOSPC);
        }
    }
    EXPECT_THROW(save_buffer(full, ZByteBuffer("x")), ZWin32ErrorException);
    // The device is written, never replaced.
    struct stat info;
    // Had the save swapped in a new file, the name would now refer to a regular file instead of a
    // character device.
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(FileStreams, UncreatableFileRaisesTheFileException)
{
    put(native("plain"), "a file, not a folder");
    // Three different causes must end in the same exception type: a parent that is a plain file, a
    // parent that does not exist, and a target that is itself a folder.
    EXPECT_THROW(save_buffer(path("plain/inside.txt"), ZByteBuffer("x")), ZWin32ErrorException);
    EXPECT_THROW(save_buffer(path("no/such/folder.txt"), ZByteBuffer("x")), ZWin32ErrorException);
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    EXPECT_THROW(save_buffer(path("sub"), ZByteBuffer("x")), ZWin32ErrorException);
    EXPECT_EQ(get(native("plain")), "a file, not a folder");
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(entries(), (QStringList{"plain", "sub"}));
}

TEST_F(FileStreams, ReadOnlyFolderKeepsTheEarlierFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not stop the superuser";
    ASSERT_TRUE(QDir(folder.path()).mkdir("locked"));
    put(native("locked/doc.txt"), "earlier");
    // Mode 0555 still allows lookups but no new entries, so no replacement file can be created.
    // The mode is restored afterwards so that the temporary folder can be deleted, and the check
    // in between is non-fatal so that the restoring line is reached.
    ASSERT_EQ(::chmod(native("locked").c_str(), 0555), 0);
    EXPECT_THROW(save_buffer(path("locked/doc.txt"), ZByteBuffer("new")), ZWin32ErrorException);
    ::chmod(native("locked").c_str(), 0755);
    EXPECT_EQ(get(native("locked/doc.txt")), "earlier");
}

TEST_F(FileStreams, FileAbandonedByAnExceptionDoesNotReplace)
{
    put(native("doc.txt"), "earlier");
    try {
        // The stream is destroyed by unwinding, with no exception in flight at open and one at
        // destruction. That difference marks the content as incomplete, so the earlier file stays.
        ZWFile out;
        out.open(path("doc.txt"));
        out << "half of the new ";
        throw std::runtime_error("serialisation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(get(native("doc.txt")), "earlier");
    EXPECT_EQ(entries(), QStringList{"doc.txt"});

    // An exception that was already unwinding when the file was opened does
    // not count against it.
    struct Saver {
        std::string file;
        ~Saver()
        {
            // Here one exception is in flight both at open and at destruction. Asking only whether
            // some exception is active would wrongly discard this complete file.
            ZWFile out;
            out.open(ZFilePath(file.c_str()));
            out << "saved while unwinding";
        }
    };
    try {
        Saver saver{native("doc.txt")};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(get(native("doc.txt")), "saved while unwinding");
}

TEST_F(FileStreams, FlushToDisk)
{
    ZWFile out;
    out.flush_to_disk();  // nothing open: nothing happens
    out.open(path("f.bin"));
    out << "abc";
    // The flushed bytes must not be written a second time by close.
    out.flush_to_disk();
    out.close(true);
    EXPECT_EQ(get(native("f.bin")), "abc");
}

// ---- reading files ------------------------------------------------------------

TEST_F(FileStreams, ReadFileDescribeAndSeek)
{
    put(native("t.txt"), "one\ntwo\nthree");
    ZRFile in;
    EXPECT_EQ(text_of(in.describe(false)), "[Error: file not open]");
    ASSERT_TRUE(in.open(path("t.txt")));
    ZString line;
    in.read_line(line);
    in.read_line(line);
    EXPECT_EQ(text_of(in.describe(false)), native("t.txt") + ":3");
    EXPECT_EQ(text_of(in.describe(true)), native("t.txt") + "[8]");
    EXPECT_EQ(in.seek(4), 4);
    // Seeking sets the line count to 0 even though offset 4 is the start of the second line.
    EXPECT_EQ(in.inq_line(), 0);
    ASSERT_TRUE(in.read_line(line));
    EXPECT_EQ(line.inq_length(), 3);
    EXPECT_EQ(std::string(line.inq_text()), "two");
    // The consumed count is a file position: the seek to 4 plus the four bytes of "two" and its
    // newline.
    EXPECT_EQ(in.inq_consumed(), 8);
    // Seeking does not recover from the end of the data.
    ZByteBuffer rest;
    in.read_all(rest);
    EXPECT_EQ(in.seek(0), 0);
    EXPECT_EQ(in.inq_state(), ZRStream::STATE_END);
    in.close();
    // After close the path is still known and precedes the error text, unlike before the first
    // open.
    EXPECT_EQ(text_of(in.describe(false)), native("t.txt") + "[Error: file not open]");
}

TEST_F(FileStreams, OpeningWhatCannotBeReadThrows)
{
    ZRFile in;
    try {
        // A missing file is reported by an exception, not by a false result.
        in.open(path("missing.txt"));
        FAIL() << "opening a missing file succeeded";
    } catch (const ZWin32ErrorException& e) {
        EXPECT_EQ(e.code, ENOENT);
        const std::string message = text_of(e.message());
        EXPECT_NE(message.find(native("missing.txt")), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
    }
    ZRFile folder_stream;
    // POSIX lets a folder be opened read-only, so a successful open call alone is not enough to
    // accept the path.
    EXPECT_THROW(folder_stream.open(ZFilePath(folder.path(), true)), ZWin32ErrorException);
    ZByteBuffer out;
    EXPECT_THROW(read_file(path("missing.txt"), out), ZWin32ErrorException);
}

// ---- memory output --------------------------------------------------------------

TEST(ZWMemory, EmptiesItsTargetAndAppends)
{
    ZByteBuffer b("previous data");
    ZWMemory out(&b);
    // The constructor itself clears the target, before anything is written.
    EXPECT_EQ(b.size, 0);
    out.write("abc", 3);
    out.write("defg", 4);
    out.write("ignored", 0);
    EXPECT_EQ(bytes_of(b), "abcdefg");
    EXPECT_EQ(out.inq_error_state(), 0);

    // A stream written into memory reads back the same.
    ZRMemory in(&b);
    ZByteBuffer all;
    ASSERT_TRUE(in.read_all(all));
    // Reading must leave the source buffer as it was, because it is the reference for the
    // comparison.
    EXPECT_TRUE(all == b);
}
