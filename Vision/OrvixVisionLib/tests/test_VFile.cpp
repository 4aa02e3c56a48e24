/*
 * Pins down how VFile stores single values, strings, text lines and raw blocks, and how the file
 * helper functions and VException behave. Most file tests write in an inner scope, so that the
 * writer is gone before the bytes on disk are compared, and then open the same name again for
 * reading. Failures show in three ways that callers must tell apart: a false result for data that
 * cannot be read, false with a reported message for a file that is closed or in the wrong mode,
 * and an exception when a file cannot be opened or a text file cannot be written.
 */
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/tests/FileSizeLimitSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace OrvixVisionLib;

namespace {

class VFileTest : public TemporaryFolderTest
{
};

} // namespace

// The stored form is fixed byte by byte, so a change of a type's width or byte order breaks files
// that already exist. The bool takes four bytes, like an int, while the char takes one.
TEST_F(VFileTest, SingleValuesAreLittleEndianWithNothingBetween)
{
    const VString name = path("values.bin");
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write(7));
        EXPECT_TRUE(file.write(0.5));
        EXPECT_TRUE(file.write(true));
        EXPECT_TRUE(file.write(4294967295u));
        EXPECT_TRUE(file.write('z'));
    }
    EXPECT_EQ(bytes_of(name).toHex(' '), "07 00 00 00 00 00 00 00 00 00 e0 3f 01 00 00 00 ff ff ff ff 7a");

    VFile file(name, VFile::binary_read);
    int i = 0;
    double d = 0;
    bool b = false;
    unsigned u = 0;
    char c = 0;
    EXPECT_TRUE(file.read(i));
    EXPECT_TRUE(file.read(d));
    EXPECT_TRUE(file.read(b));
    EXPECT_TRUE(file.read(u));
    EXPECT_TRUE(file.read(c));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 0.5);
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(c, 'z');
    // 4 for the int, 8 for the double, 4 for the bool, 4 for the unsigned and 1 for the char make
    // 21.
    EXPECT_EQ(file.pos(), 21);
    EXPECT_FALSE(file.read(i)); // end of file, silently
    // Offset 4 is just past the int, at the start of the double. Seeking has to work even after a
    // read has failed at the end of the file.
    EXPECT_TRUE(file.seek(4));
    EXPECT_TRUE(file.read(d));
    EXPECT_EQ(d, 0.5);
}

// A string is a four-byte count followed by its bytes, without a terminator, so an empty string is
// four zero bytes. The count is of UTF-8 bytes, not characters: the two characters appended below
// take 2 + 3 bytes and are stored with count 5.
TEST_F(VFileTest, StringsAreCountedUtf8AndRoundTrip)
{
    const VString name = path("\xE5\xAD\x97 strings.bin");
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write(VString("abc")));
        EXPECT_TRUE(file.write(VString()));
    }
    EXPECT_EQ(bytes_of(name).toHex(' '), "03 00 00 00 61 62 63 00 00 00 00");
    {
        // Append mode must leave the first 11 bytes as they are and add the new string behind
        // them.
        VFile file(name, VFile::binary_append);
        EXPECT_TRUE(file.write(VString("\xC3\xA9\xE5\xAD\x97")));
    }
    EXPECT_EQ(bytes_of(name).toHex(' '), "03 00 00 00 61 62 63 00 00 00 00 05 00 00 00 c3 a9 e5 ad 97");

    VFile file(name, VFile::binary_read);
    VString a, b, c;
    EXPECT_TRUE(file.read(a));
    EXPECT_TRUE(file.read(b));
    EXPECT_TRUE(file.read(c));
    EXPECT_EQ(a, "abc");
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(c, "\xC3\xA9\xE5\xAD\x97");
}

TEST_F(VFileTest, CorruptStringCountsAreRefusedWithoutChange)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The first count is -1 and the second is 2147483647 with only three bytes behind it, so a
    // reader has to check the count against the file before it makes room for the text. The last
    // case ends after two of the count's four bytes.
    const Case cases[] = {
        {"negative count", QByteArray::fromHex("ffffffff616263")},
        {"count beyond the file", QByteArray::fromHex("ffffff7f616263")},
        {"three bytes short", QByteArray::fromHex("0600000061626364")},
        {"count cut short", QByteArray::fromHex("0300")},
    };
    for (const Case& c : cases) {
        const VString name = path("corrupt.bin");
        put_bytes(name, c.bytes);
        VFile file(name, VFile::binary_read);
        VString value("unchanged");
        EXPECT_FALSE(file.read(value)) << c.what;
        // The target may only be assigned once the whole string has been read.
        EXPECT_EQ(value, "unchanged") << c.what;
    }
}

TEST_F(VFileTest, OpenFailuresThrowWithTheName)
{
    // Neither number is a mode VFile accepts. The refusal has to come before anything is created
    // on disk, which the check after the catch confirms.
    for (int mode : {5, -1}) {
        try {
            VFile file(path("never.bin"), mode);
            FAIL() << "no exception for mode " << mode;
        } catch (const VException& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to open file: " + path("never.bin").to_std_string());
        }
        EXPECT_FALSE(file_exists(path("never.bin")));
    }
    VFile file;
    // A failed open on an existing object throws just as the constructor does, and leaves the
    // object closed.
    EXPECT_THROW(file.open(path("missing \xC3\xA9.bin"), VFile::binary_read), std::exception);
    EXPECT_FALSE(file.is_open());
}

// Each refused call returns false and reports its own message. The messages are compared in full,
// and those of the string form of write end without a newline, unlike those of the int form.
TEST_F(VFileTest, WrongModeReportsAndMovesNothing)
{
    ReportCapture capture;
    VFile closed;
    int i = 0;
    EXPECT_FALSE(closed.read(i));
    EXPECT_EQ(capture.last(), "VFile::read - file is not open\n");
    EXPECT_FALSE(closed.write(1));
    EXPECT_EQ(capture.last(), "VFile::write - file is not open\n");
    EXPECT_FALSE(closed.write(VString("x")));
    EXPECT_EQ(capture.last(), "VFile::write - file is not open");
    EXPECT_EQ(closed.pos(), 0);
    EXPECT_FALSE(closed.seek(0));

    const VString name = path("text.txt");
    {
        VFile text(name, VFile::text_write);
        // Text mode takes strings only, and writes them as they are, without a count: the file
        // ends up holding just the four bytes of "a\nb\n".
        EXPECT_FALSE(text.write(3));
        EXPECT_EQ(capture.last(), "VFile::write - file is not in write mode\n");
        EXPECT_TRUE(text.write(VString("a\nb\n")));
    }
    VFile text(name, VFile::text_read);
    EXPECT_FALSE(text.read(i));
    EXPECT_EQ(capture.last(), "VFile::read - file is not in read mode\n");
    EXPECT_FALSE(text.write(VString("x")));
    EXPECT_EQ(capture.last(), "VFile::write - file is not in write mode");
    EXPECT_EQ(bytes_of(name), "a\nb\n");
}

TEST_F(VFileTest, TextModeReadsLines)
{
    const VString name = path("lines.txt");
    write_text_file(name, VString("a\n\xE5\xAD\x97\n"));
    VFile file(name, VFile::text_read);
    VString line;
    EXPECT_TRUE(file.read(line));
    EXPECT_EQ(line, "a");
    EXPECT_TRUE(file.read(line));
    EXPECT_EQ(line, "\xE5\xAD\x97");
    // The newline that ends the second line does not start an empty third one, so the next read
    // fails.
    EXPECT_FALSE(file.read(line));
    // Missing folders are not created on the way; the write throws instead.
    EXPECT_THROW(write_text_file(path("no/folder/x.txt"), VString("x")), VException);
}

TEST_F(VFileTest, RawBlocksMoveExactlyTheirBytes)
{
    const VString name = path("raw.bin");
    const float values[3] = {1.0f, -2.0f, 0.5f};
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write(values, sizeof(float), 3));
    }
    VFile file(name, VFile::binary_read);
    float back[4] = {};
    // Asking for 16 bytes when the file holds 12 fails as a whole. The next read gets all three
    // floats, so the failed one must have left the position at the start.
    EXPECT_FALSE(file.read(back, sizeof(float), 4)); // one more than the file holds
    EXPECT_TRUE(file.read(back, sizeof(float), 3));
    EXPECT_EQ(back[2], 0.5f);
}

TEST(VException, KeepsUtf8CutAtACharacterBoundary)
{
    // The kept text is at most 4095 bytes long, whatever the length of the message.
    const VException plain(VString(std::string(5000, 'x')));
    EXPECT_EQ(std::string(plain.what()).size(), 4095u);
    const VException cjk(VString("x\xE4\xB8\xADy"));
    EXPECT_STREQ(cjk.what(), "x\xE4\xB8\xADy");
    // The text is 4094 + 3 = 4097 bytes long. A plain cut at 4095 would keep one byte of the
    // three-byte character, so the cut moves back to 4094 and drops the character whole.
    const VException cut(VString(std::string(4094, 'a') + "\xE4\xB8\xAD"));
    EXPECT_EQ(std::string(cut.what()), std::string(4094, 'a'));
    const VException copy(cjk);
    EXPECT_STREQ(copy.what(), cjk.what());
}

TEST_F(VFileTest, FileNameQuestions)
{
    // The extension starts after the last dot, but the base name and the title end at the first
    // one, so ".tar" belongs to neither.
    EXPECT_EQ(inq_file_extension("dir/archive.tar.gz"), "gz");
    EXPECT_EQ(inq_file_base_name("dir/archive.tar.gz"), "archive");
    EXPECT_EQ(inq_file_title("dir/archive.tar.gz"), "archive");
    EXPECT_EQ(inq_file_name("dir/archive.tar.gz"), "archive.tar.gz");
    // A file that does not exist has no canonical path, and only the closing slash remains.
    EXPECT_EQ(inq_file_canonical_path(path("missing/none.txt")), "/");
    EXPECT_EQ(inq_file_path("/tmp/x.txt"), "/tmp/");

    struct Case {
        const char* name;
        bool jpeg, png, tiff, xml, image, video;
    };
    // The extension is compared without regard to case. Only the long form "tiff" counts as TIFF,
    // so "a.tif" is not even an image here, while "a.gif" is an image that none of the other
    // questions recognises.
    const Case cases[] = {
        {"a.JPG", true, false, false, false, true, false},   {"a.jpeg", true, false, false, false, true, false},
        {"a.tif", false, false, false, false, false, false}, {"a.TIFF", false, false, true, false, true, false},
        {"a.Png", false, true, false, false, true, false},   {"a.xml", false, false, false, true, false, false},
        {"a.mp4", false, false, false, false, false, true},  {"a.gif", false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_jpeg_file(c.name), c.jpeg) << c.name;
        EXPECT_EQ(is_png_file(c.name), c.png) << c.name;
        EXPECT_EQ(is_tiff_file(c.name), c.tiff) << c.name;
        EXPECT_EQ(is_xml_file(c.name), c.xml) << c.name;
        EXPECT_EQ(is_image_file(c.name), c.image) << c.name;
        EXPECT_EQ(is_video_file(c.name), c.video) << c.name;
    }
}

TEST_F(VFileTest, CopyMoveAndRemove)
{
    const VString a = path("\xC3\xA9 a.txt");
    const VString b = path("b.txt");
    put_bytes(a, "first");
    put_bytes(b, "second");
    EXPECT_TRUE(file_is_readable(a));
    EXPECT_FALSE(file_is_readable(path("none.txt")));
    // The last argument allows overwriting. Without it an existing destination makes the copy
    // fail, and both files keep their contents.
    EXPECT_FALSE(copy_file(a, b, false));
    EXPECT_EQ(bytes_of(b), "second");
    EXPECT_EQ(bytes_of(a), "first");
    EXPECT_TRUE(copy_file(a, b, true));
    EXPECT_EQ(bytes_of(b), "first");
    const VString c = path("c.txt");
    EXPECT_TRUE(move_file(a, c, false));
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ(bytes_of(c), "first");
    EXPECT_TRUE(remove_file(c));
    EXPECT_FALSE(file_exists(c));
}

TEST_F(VFileTest, AFailedCopyLeavesTheDestinationAndACopyOntoItselfKeepsTheFile)
{
    const VString kept = path("kept.txt");
    put_bytes(kept, "kept");
    // A source that cannot be read: the destination is not removed first.
    EXPECT_FALSE(copy_file(path("missing.txt"), kept, true));
    EXPECT_EQ(bytes_of(kept), "kept");
    // The same file under another name: copying or moving it onto itself
    // leaves it whole.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    // The two names differ as text but lead to the same file, so comparing the strings is not
    // enough to notice it. Removing the destination first would then destroy the source as well.
    // The folder "sub" has to exist for this path to resolve.
    const VString same = path("sub/../kept.txt");
    EXPECT_TRUE(copy_file(same, kept, true));
    EXPECT_EQ(bytes_of(kept), "kept");
    EXPECT_TRUE(move_file(same, kept, true));
    EXPECT_EQ(bytes_of(kept), "kept");
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(VFileTest, StringLoadAndSave)
{
    const VString name = path("string.bin");
    EXPECT_TRUE(VString("\xE5\xAD\x97 name").save(name));
    VString back;
    EXPECT_TRUE(back.load(name));
    EXPECT_EQ(back, "\xE5\xAD\x97 name");
    // Loading from a missing file throws; it does not return false.
    EXPECT_THROW(back.load(path("missing.bin")), VException);
}

// A text file (the annotated set's "FileHistory.txt" among them) whose write is cut short
// is refused with its reason, and the file that was there stays as it was.
TEST_F(VFileTest, TextFileCutShortKeepsThePreviousFile)
{
    const VString name = path("FileHistory.txt");
    write_text_file(name, VString("the history that was there\n"));
    const QByteArray previous = bytes_of(name);
    const QByteArray line(99, 'x');
    QString text;
    // 400 lines of 99 characters and a newline make exactly 40000 bytes, the size from which the
    // limits below are counted.
    for (int i = 0; i < 400; ++i)
        text += QString::fromLatin1(line) + QLatin1Char('\n');
    // The limits come to 39999, 39800, 38000 and 23000 bytes, so the write fails at its very last
    // byte as well as long before the end.
    for (const rlim_t cut : {rlim_t(1), rlim_t(200), rlim_t(2000), rlim_t(17000)}) {
        SCOPED_TRACE(cut);
        // The limit must end with each pass of the loop: the full write after the loop needs all
        // 40000 bytes.
        FileSizeLimitSupport::FileSizeLimit limit(rlim_t(40000) - cut);
        ASSERT_TRUE(limit.ok);
        EXPECT_THROW(write_text_file(name, VString(text)), VException);
        EXPECT_EQ(bytes_of(name), previous);
    }
    write_text_file(name, VString(text));
    EXPECT_EQ(bytes_of(name).size(), 40000);
}
