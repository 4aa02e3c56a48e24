#include "Utility/Files/ZFileNameCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTextEncoder>
#include <QUrl>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

QTextCodec* utf8()
{
    return QTextCodec::codecForMib(106);
}

} // namespace

// Every name goes to text and back unchanged, UTF-8 or not; valid UTF-8 reads as Qt's own
// codec reads it, and bytes that are not UTF-8 read as the surrogates that stand for them.
TEST(FileNameCodec, EveryNameGoesToTextAndBackUnchanged)
{
    ZFileNameCodec::install();
    ASSERT_EQ(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8 keeping bytes"))
        << "the test runs in a UTF-8 locale";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"plain", "photo 1.jpg", true},
        {"two-byte letters", "caf\xc3\xa9.kzb", true},
        {"four-byte character", "\xf0\x9f\x98\x80.png", true},
        {"Latin-1 letter", "caf\xe9.kzb", false},
        {"lone continuation bytes", "\x80\xbf x", false},
        {"cut sequence at the end", "name\xe2\x82", false},
        {"overlong slash", "a\xc0\xaf" "b", false},
        {"encoded surrogate", "\xed\xb2\x80", false},
        {"bytes 0xFE 0xFF", "\xfe\xff", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QFile::decodeName(c.bytes);
        EXPECT_EQ(QFile::encodeName(text), c.bytes);
        EXPECT_EQ(QString::fromLocal8Bit(c.bytes).toLocal8Bit(), c.bytes);
        if (c.utf8) {
            EXPECT_EQ(text, QString::fromUtf8(c.bytes));
        } else {
            EXPECT_FALSE(text.contains(QChar(QChar::ReplacementCharacter)));
            EXPECT_TRUE(std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isLowSurrogate(); }));
        }
        // Through a file URL text and back, as the interface passes files.
        EXPECT_EQ(QFile::encodeName(QUrl(QUrl::fromLocalFile(QStringLiteral("/d/") + text).toString()).toLocalFile()),
                  "/d/" + c.bytes);
    }
}

// A stream's text, its byte-order mark included, reads as with Qt's UTF-8 codec and is
// written back to the same bytes.
TEST(FileNameCodec, StreamsReadAsUtf8Does)
{
    ZFileNameCodec::install();
    QTextCodec* codec = QTextCodec::codecForLocale();
    const QByteArray text = "\xef\xbb\xbfGr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80 end";
    QTextDecoder ours(codec);
    QTextDecoder theirs(utf8());
    const QString read = ours.toUnicode(text);
    EXPECT_EQ(read, theirs.toUnicode(text));
    EXPECT_FALSE(ours.hasFailure());
    QTextEncoder write_ours(codec);
    QTextEncoder write_theirs(utf8());
    EXPECT_EQ(write_ours.fromUnicode(read), write_theirs.fromUnicode(read));
}

// A file whose name is not UTF-8, made by the system's own call, is found by its decoded name.
TEST(FileNameCodec, FileWhoseNameIsNotUtf8IsFound)
{
    ZFileNameCodec::install();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray native = QFile::encodeName(folder.path()) + "/p\xe9re.jpg";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString path = QFile::decodeName(native);
    EXPECT_TRUE(QFileInfo::exists(path));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    // A URL from another program names the byte with a percent escape.
    const QUrl dropped = QUrl::fromEncoded("file://" + native.toPercentEncoding("/"));
    EXPECT_EQ(QFile::encodeName(ZFileNameCodec::local_path_of(dropped)), native);
}
