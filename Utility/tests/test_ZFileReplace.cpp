// Replacing a file's contents: the new bytes land whole or the old file stays exactly as it
// was, with nothing left beside it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "Utility/Files/ZFileReplace.h"
#include "Utility/tests/ImageWriteTestSupport.h"

namespace {

// Reads the file back in binary, byte for byte. A file that cannot be opened gives the text
// "<missing>", which differs from what an empty file gives, so a lost target cannot pass for an
// emptied one.
std::string contents(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray all = f.readAll();
    return std::string(all.constData(), size_t(all.size()));
}

}  // namespace

TEST(ZFileReplace, NewContentsLandWholeOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("target.bin"));
    const std::string old_bytes(300, 'o');
    // 5000 bytes overrun the limit of 1000 and fit within 100000, so the failing and the
    // succeeding write use the same data.
    const std::string new_bytes(5000, 'n');
    ASSERT_TRUE(replace_file_contents(path.toStdString(), old_bytes.data(), int64_t(old_bytes.size())));
    EXPECT_EQ(contents(path), old_bytes);

    struct Case {
        const char* name;
        rlim_t limit;   // 0: none
        bool ok;
    };
    for (const Case c : {Case{"cut short at 1000 bytes", 1000, false}, Case{"cut short at 0 bytes", 0, false},
                         Case{"room for all", 100000, true}}) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        {
            // The inner scope destroys the limit before the checks and before the old bytes are
            // written back.
            image_write_test::FileSizeLimit limit(c.limit);
            ok = replace_file_contents(path.toStdString(), new_bytes.data(), int64_t(new_bytes.size()));
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(contents(path), c.ok ? new_bytes : old_bytes);
        // Hidden entries count too, so a leftover helper file with a dot name would raise the
        // count above the one target.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // A successful case leaves the new bytes behind; the old ones go back so that a later case
        // would start from the same file.
        if (c.ok)
            ASSERT_TRUE(replace_file_contents(path.toStdString(), old_bytes.data(), int64_t(old_bytes.size())));
    }
    // No folder to write beside: refused, nothing made.
    const QString lost = folder.filePath(QStringLiteral("absent/target.bin"));
    EXPECT_FALSE(replace_file_contents(lost.toStdString(), new_bytes.data(), int64_t(new_bytes.size())));
    EXPECT_FALSE(QFile::exists(lost));
    // Empty contents make an empty file.
    EXPECT_TRUE(replace_file_contents(path.toStdString(), nullptr, 0));
    EXPECT_EQ(contents(path), "");
}
