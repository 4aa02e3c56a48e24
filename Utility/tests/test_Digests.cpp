/*
 * Checks MD5, Base64 and a byte scrambler against published vectors, Qt's implementations and
 * fixed bytes. Input mostly comes from a small repeatable generator, so a failing length can be
 * run again with the same data. The MD5 and scrambler objects carry state from call to call, and
 * the tests cover both feeding data in pieces and starting over. Base64 is tested with and without
 * line breaks and in its compact form.
 */
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Encoding/ZBase64.h"
#include "Utility/Encoding/ZDescrambler.h"
#include "Utility/Encoding/ZMD5.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A linear congruential generator that relies on unsigned arithmetic wrapping at 2^32. The top
// byte is taken because the low bits of such a generator repeat after short periods. The same seed
// gives the same sequence, so a shorter sample is the beginning of a longer one.
QByteArray sample(int n, uint32_t seed)
{
    QByteArray bytes(n, '\0');
    uint32_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::string qt_md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Takes the length from the string instead of looking for a terminator, and replaces a null text
// pointer with an empty one.
QByteArray to_qbytes(const ZString& s)
{
    return QByteArray(s.inq_text() ? s.inq_text() : "", s.inq_length());
}
} // namespace

TEST(ZMD5, MatchesTheReferenceVectors)
{
    const struct
    {
        const char* message;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(md5_hex(v.message), v.digest) << '"' << v.message << '"';

    // No data has been fed, so this is the digest of the empty message, the first vector in
    // capitals. The buffer holds 32 digits and the terminator.
    ZMD5 md5;
    char upper[33];
    md5.hex(upper, false);
    EXPECT_STREQ(upper, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(ZMD5, FeedingInChunksMatchesQt)
{
    // Lengths around the 56-byte padding boundary and the 64-byte block.
    const QByteArray data = sample(5000, 7);
    // Padding adds one byte and an 8-byte length. 55 + 1 + 8 = 64 still fits one block, while 56
    // needs a second. 119 and 120 are the same pair one block later.
    for (int length : {55, 56, 57, 63, 64, 65, 119, 120, 128, 5000}) {
        const QByteArray part = data.left(length);
        for (int chunk : {1, 3, 63, 64, 65, 1000}) {
            ZMD5 md5;
            // The last piece is cut to what is left: 5000 bytes in pieces of 63 end with one of
            // 23.
            for (int at = 0; at < length; at += chunk)
                md5.update(part.constData() + at, static_cast<size_t>(std::min(chunk, length - at)));
            EXPECT_EQ(md5.hex_string(), qt_md5(part)) << length << " in chunks of " << chunk;
        }
    }

    // final gives the same digest as bytes; init starts over.
    ZMD5 md5;
    md5.update("abc", 3);
    uint8_t digest[16];
    md5.final(digest);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex().toStdString(),
              "900150983cd24fb0d6963f7d28e17f72");
    // final ends a digest, and init is what makes the object ready for the next message. With
    // nothing fed after it, the result is the empty digest.
    md5.init();
    EXPECT_EQ(md5.hex_string(), "d41d8cd98f00b204e9800998ecf8427e");
}

// The block holds the length in bits, least significant byte first. 2^29 bytes are 2^32 bits, so
// the 1 stands in the fifth byte. (5 x 2^32 + 7) x 8 is 40 x 2^32 + 56, hence the 56 and the 40.
// Calling length_block directly checks such lengths without hashing gigabytes.
TEST(ZMD5, CountsTheLengthInSixtyFourBits)
{
    // From 2^29 bytes on the length in bits needs more than 32 bits.
    const struct
    {
        uint64_t bytes;
        uint8_t block[8];
    } cases[] = {
        {3, {24, 0, 0, 0, 0, 0, 0, 0}},
        {(uint64_t(1) << 29) - 1, {0xf8, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        {uint64_t(1) << 29, {0, 0, 0, 0, 1, 0, 0, 0}},
        {(uint64_t(5) << 32) + 7, {56, 0, 0, 0, 40, 0, 0, 0}},
        {(uint64_t(1) << 61) + 1, {8, 0, 0, 0, 0, 0, 0, 0}},  // wraps modulo 2^64 bits
    };
    for (const auto& c : cases) {
        uint8_t block[8];
        ZMD5::length_block(c.bytes, block);
        EXPECT_EQ(std::memcmp(block, c.block, 8), 0) << c.bytes;
    }

    ZMD5 md5;
    const QByteArray part = sample(1000, 3);
    for (int i = 0; i < 5; ++i)
        md5.update(part.constData(), static_cast<size_t>(part.size()));
    EXPECT_EQ(md5.inq_byte_count(), 5000u);
}

TEST(ZMD5, DigestsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty file, one of exactly 64 KiB, and one that runs 17 bytes past two such pieces, so
    // reading has to cope with full pieces and a short end.
    for (int size : {0, 65536, 2 * 65536 + 17}) {
        const QByteArray bytes = sample(size, static_cast<uint32_t>(size) + 1);
        const QString path = dir.filePath(QString::number(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out what QFile still buffers; otherwise md5_of_file could read a shorter
        // file.
        f.close();
        EXPECT_EQ(md5_of_file(path.toStdString()), qt_md5(bytes)) << size;
    }
    // A missing file is an exception, not the digest of an empty one.
    EXPECT_THROW(md5_of_file(dir.filePath("missing").toStdString()), ZWin32ErrorException);
}

TEST(Base64, MatchesQtWithoutWrapAndDecodesWithQt)
{
    // Consecutive lengths cover the three possible remainders by 3, and so the endings with no,
    // one and two padding characters.
    for (int n = 0; n <= 200; ++n) {
        const QByteArray bytes = sample(n, static_cast<uint32_t>(n) * 31 + 5);
        const ZByteBuffer buffer(bytes);
        const QByteArray ours = to_qbytes(base64_encode(buffer, false));
        EXPECT_EQ(ours, bytes.toBase64()) << n;
        EXPECT_EQ(QByteArray::fromBase64(ours), bytes) << n;

        // Wrapped: the same characters in lines of 76.
        const QByteArray wrapped = to_qbytes(base64_encode(buffer, true));
        EXPECT_EQ(QByteArray(wrapped).replace("\r\n", ""), ours) << n;
        // Splitting at the line feed leaves the carriage return on each line before the last: 76 +
        // 1 = 77 characters. The break stands between lines only, so the last has none.
        const QList<QByteArray> lines = wrapped.split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].size() == 77 && lines[i].endsWith('\r')) << n << " line " << i;
        EXPECT_LE(lines.last().size(), 76) << n;
        EXPECT_FALSE(lines.last().endsWith('\r')) << n;
        EXPECT_EQ(QByteArray::fromBase64(wrapped), bytes) << n;
    }
}

// 57 bytes give 57 / 3 x 4 = 76 characters, exactly one line, and no break may follow. The 58th
// byte adds the break and a group of four: two characters and "==".
TEST(Base64, WrapsAfterSeventySixCharacters)
{
    const QByteArray b57 = sample(57, 1);
    const QByteArray b58 = sample(58, 1);
    const QByteArray one_line = to_qbytes(base64_encode(ZByteBuffer(b57), true));
    EXPECT_EQ(one_line.size(), 76);
    EXPECT_FALSE(one_line.contains('\n'));

    const QByteArray two_lines = to_qbytes(base64_encode(ZByteBuffer(b58), true));
    ASSERT_EQ(two_lines.size(), 76 + 2 + 4);
    EXPECT_EQ(two_lines.mid(76, 2), "\r\n");
    EXPECT_TRUE(two_lines.endsWith("=="));

    EXPECT_FALSE(to_qbytes(base64_encode(ZByteBuffer(sample(1000, 3)), false)).contains('\n'));
    EXPECT_EQ(base64_encode(ZByteBuffer(), true).inq_length(), 0);
}

TEST(Base64, StringFormsAndCompactForm)
{
    EXPECT_STREQ(base64_encode(ZString("Man"), false).inq_text(), "TWFu");
    // The QString form encodes Latin-1 bytes: U+00E9 is the byte E9.
    EXPECT_EQ(base64_encode(QString(QChar(0xE9)), false), "6Q==");

    // Bytes FF FB FF give "//v/": the compact form has "-" for "/".
    const QString text = QString::fromLatin1("\xff\xfb\xff", 3);
    EXPECT_EQ(base64_encode(text, false), "//v/");
    // The compact form changes only the slash in this text, and the "v" stays as it is. The hyphen
    // is not in the standard Base64 alphabet, so replacing it with a slash restores the usual
    // form, as the long text below shows.
    EXPECT_EQ(base64_encode_compact(text), "--v-");

    const QByteArray long_bytes = sample(300, 9);
    const QString long_text = QString::fromLatin1(long_bytes.constData(), long_bytes.size());
    const QString compact = base64_encode_compact(long_text);
    // 300 bytes give 400 characters, far beyond one line, and the compact form must still not
    // wrap.
    EXPECT_FALSE(compact.contains('\n') || compact.contains('\r') || compact.contains('/'));
    EXPECT_EQ(QString(compact).replace('-', '/').toLatin1(), long_bytes.toBase64());
    EXPECT_STREQ(base64_encode_compact(ZString("\xff\xfb\xff")).inq_text(), "--v-");
}

TEST(ZDescrambler, ScramblingRoundTripsFromAResetState)
{
    const QByteArray plain = sample(10000, 21);
    ZByteBuffer buffer(plain);
    ZDescrambler scrambler;
    scrambler.scramble(buffer);
    // Makes sure the bytes did change; a scrambler that did nothing would pass the round trip
    // below.
    EXPECT_NE(QByteArray(reinterpret_cast<const char*>(buffer.data), buffer.size), plain);

    ZDescrambler descrambler;
    descrambler.scramble(buffer.data, 5);  // leave a used state behind
    ZByteBuffer again(plain);
    // Scrambling and its reversal must start from the same state. The first reset removes what the
    // five bytes left behind, the second what scrambling the whole buffer did. Without either one
    // the state would depend on earlier data.
    descrambler_reset(descrambler);
    descrambler.scramble(again);
    descrambler_reset(descrambler);
    descrambler_apply(descrambler, again);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again.data), again.size), plain);
}

TEST(ZDescrambler, KeepsTheContainerByteLayout)
{
    // The scrambled form of a short chunk, fixed by the format's constants.
    uint8_t bytes[] = {'m', 'o', 'd', 'e', 'l', 0x00, 0x01, 0xff};
    const uint8_t expected[] = {0xca, 0x02, 0x02, 0x7f, 0xa5, 0xca, 0xc1, 0xf5};
    ZDescrambler scrambler;
    scrambler.scramble(bytes, 8);
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    // Each byte's key depends on every plain byte before it.
    uint8_t changed[] = {'M', 'o', 'd', 'e', 'l', 0x00, 0x01, 0xff};
    scrambler.reset();
    scrambler.scramble(changed, 8);
    // Only the first plain byte differs between the two inputs. The other seven are equal, so a
    // difference in their scrambled form can come only from the key.
    for (int i = 1; i < 8; ++i)
        EXPECT_NE(changed[i], expected[i]) << i;
}
