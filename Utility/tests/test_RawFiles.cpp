/*
 * Exercises the RAW image loader, which has a separate helper program do the work and turns its
 * exit code into a ZRawImageException. Several tests put a shell script in the helper's place
 * inside a temporary application folder; the script notes in files beside itself how it was
 * called, and the test reads them after the loader returns. The application folder has to be
 * switched before the loader is first used, and the temporary folder is declared first so that it
 * is removed last. The final test runs the real helper, if there is one, on a small DNG and reads
 * the converted TIFF.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <pthread.h>
#include <signal.h>

#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZRawImageException.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageFileTestSupport.h"
#include "RawFileTestSupport.h"

using image_file_test::TempFolder;

namespace {

using UtilityTestSupport::ApplicationFolder;
using UtilityTestSupport::write_dng;

// The folder of the running test program, where the build puts the real helper.
QString program_folder()
{
    // /proc/self/exe is a Linux link to the running executable; canonicalPath() resolves it and
    // gives the folder of the target.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// An executable shell script standing in for the helper in <folder>/rexamo/rexamo.
void install_fake_helper(const QString& folder, const QString& script, const char* shell = "/bin/sh")
{
    QDir(folder).mkpath(QStringLiteral("rexamo"));
    QFile file(folder + QStringLiteral("/rexamo/rexamo"));
    // A failed ASSERT returns from this function only, which therefore has to be void; the calling
    // test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The #! line has to be the very first of the file, as the system picks the interpreter from
    // it.
    file.write((QStringLiteral("#!%1\n").arg(QLatin1String(shell)) + script).toUtf8());
    file.close();
    // Without the owner's execute permission the script could not be started as a program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Gives an empty array for a file that can't be opened as well as for an empty one, so a record
// the script did not write shows as a failed comparison.
QByteArray file_text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns the outcome of a load into a number: 0 if nothing was thrown, otherwise the code of the
// exception. The message is written only on failure, and exceptions of other types pass through to
// the test.
int raw_error_code(ZRawImageLoader& loader, const ZFilePath& raw, const ZFilePath& output, ZUString* message = nullptr)
{
    try {
        loader.load(raw, output);
    } catch (const ZRawImageException& e) {
        if (message != nullptr)
            *message = e.message();
        return e.code;
    }
    return 0;
}

}  // namespace

TEST(RawFiles, MessagesOfTheCodes)
{
    struct Case
    {
        int code;
        const char* text;
    };
    // Codes without a text of their own show their number in hexadecimal, upper case and unpadded:
    // 31 gives 0x1F and 12 gives 0xC. A negative code appears as its unsigned 32-bit pattern, so
    // -1 gives 0xFFFFFFFF.
    const Case cases[] = {
        {0, "No error"},
        {1, "Rexamo not found"},
        {2, "Rexamo failed to load"},
        {10, "File not found"},
        {11, "Read RAW image file failed"},
        {14, "Loading Canon image reader failed"},
        {31, "Unknown error (id=0x1F)"},
        {12, "Unknown error (id=0xC)"},
        {-1, "Unknown error (id=0xFFFFFFFF)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRawImageException(c.code).message().to_qstring().toStdString(),
                  std::string("ZRawImageException: ") + c.text + ".");
        // With a path the message ends in the path itself, with no full stop after it.
        const ZRawImageException with_path(c.code, ZFilePath("/photos/a b.nef"));
        EXPECT_EQ(with_path.message().to_qstring().toStdString(),
                  std::string("ZRawImageException: ") + c.text + " while reading RAW file: /photos/a b.nef");
        EXPECT_STREQ(with_path.kind, "ZRAW");
    }
    try {
        // raise() has to throw the full type, with code and path intact, for this handler to catch
        // it.
        ZRawImageException(11, ZFilePath("/x.cr2")).raise();
    } catch (const ZRawImageException& e) {
        EXPECT_EQ(e.code, 11);
        EXPECT_EQ(e.path.inq_full_path().to_qstring(), "/x.cr2");
    }
}

TEST(RawFiles, PathsTravelAsBase64OfTheirUtf8Bytes)
{
    const QString text = QStringLiteral("/tmp/Fotos \u00e9t\u00e9 2017/$(touch pwned); 'a' \"b\" & c/IMG_0001.CR2");
    const QString encoded = ZRawImageLoader::encode_path(ZFilePath(text));
    // A line of 76 Base64 characters carries 57 bytes (57 / 3 * 4 = 76), so the text must be
    // longer than that for a line break to appear at all.
    ASSERT_GT(text.toUtf8().size(), 57);
    EXPECT_TRUE(encoded.contains(QStringLiteral("\r\n")));
    // With n separators split() gives n + 1 pieces. The first n must be full lines; the last may
    // be shorter and is left out.
    for (const QString& line : encoded.split(QStringLiteral("\r\n")).mid(0, encoded.count(QStringLiteral("\r\n"))))
        EXPECT_EQ(line.size(), 76);
    QByteArray joined = encoded.toLatin1();
    joined.replace("\r\n", "");
    EXPECT_EQ(QByteArray::fromBase64(joined), text.toUtf8());
    // Six bytes make eight characters, so a short path has no break, not even at its end.
    EXPECT_FALSE(ZRawImageLoader::encode_path(ZFilePath("/a.nef")).contains(QLatin1Char('\n')));
}

TEST(RawFiles, HelperIsLookedForInItsFolderThenBesideTheProgram)
{
    TempFolder app;
    const QString folder = QString::fromStdString(app.path(""));
    ApplicationFolder use(folder);
    EXPECT_EQ(ZRawImageLoader::inq_helper_path(), QDir(folder).absolutePath() + "/rexamo");
    // Only the folder is made, with no file in it: its existence alone changes the answer, and the
    // path is worked out anew on the second call.
    QDir(folder).mkpath(QStringLiteral("rexamo"));
    EXPECT_EQ(ZRawImageLoader::inq_helper_path(), QDir(folder).absolutePath() + "/rexamo/rexamo");
}

TEST(RawFiles, WithoutTheHelperRawFilesAreRefusedClearly)
{
    TempFolder app;
    ApplicationFolder use(QString::fromStdString(app.path("")));
    ZRawImageLoader loader;
    ZUString message;
    // Code 1 comes without a path in the message, since the fault lies with the helper and not
    // with the image.
    EXPECT_EQ(raw_error_code(loader, app.file("a.nef"), app.file("a.tiff"), &message), 1);
    EXPECT_EQ(message.to_qstring(), "ZRawImageException: Rexamo not found.");
    EXPECT_THROW(loader.inq_extensions(), ZRawImageException);
    EXPECT_THROW(loader.is_raw_file(app.file("a.nef")), ZRawImageException);
    // Unlike the two calls above, asking for the version reports a missing helper with a null
    // pointer instead of an exception.
    EXPECT_EQ(loader.inq_version(), nullptr);
}

TEST(RawFiles, ExtensionsAsTheHelperPrintsThem)
{
    TempFolder app;
    const QString folder = QString::fromStdString(app.path(""));
    ApplicationFolder use(folder);
    // The first answer fails; the loader asks again and then keeps the table.
    install_fake_helper(folder, QStringLiteral("cd \"$(dirname \"$0\")\"\n"
                                               "echo x >> runs\n"
                                               "[ \"$1\" = -e ] || exit 9\n"
                                               "[ $(wc -l < runs) -eq 1 ] && exit 3\n"
                                               "printf 'CR2 \\r\\nnef\\n\\n  arw  \\n'\n"));
    // The script adds a line to "runs" before it looks at its argument, so every start is counted,
    // also one with a wrong argument. The first start ends with 3, later ones print the table.
    ZRawImageLoader loader;
    // A helper that starts but fails gives null here; only a missing one throws.
    EXPECT_EQ(loader.inq_extensions(), nullptr);
    const std::vector<ZUString>* table = loader.inq_extensions();
    ASSERT_NE(table, nullptr);
    // Spaces and the carriage return are trimmed and the blank line is dropped, which leaves three
    // entries out of four lines.
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ((*table)[0].to_qstring(), "CR2");
    EXPECT_EQ((*table)[1].to_qstring(), "nef");
    EXPECT_EQ((*table)[2].to_qstring(), "arw");
    EXPECT_TRUE(loader.is_raw_file(ZFilePath("/p/photo.NEF")));
    EXPECT_TRUE(loader.is_raw_file(ZFilePath("/p/photo.arw")));
    // The file's extension is matched in lower case while the table keeps the helper's spelling:
    // photo.NEF finds "nef", but photo.cr2 does not find "CR2".
    EXPECT_FALSE(loader.is_raw_file(ZFilePath("/p/photo.cr2")));
    EXPECT_FALSE(loader.is_raw_file(ZFilePath("/p/nef")));
    // Two starts: the failed one and the one that gave the table. The is_raw_file calls were
    // answered from the kept table.
    EXPECT_EQ(file_text(folder + "/rexamo/runs").count('x'), 2);
}

// A thread that blocks the termination signals (the program's window thread does) still
// starts a helper that a SIGTERM ends: the helper blocks nothing it did not block itself.
TEST(RawFiles, TheHelperStartsWithNoSignalBlocked)
{
    TempFolder app;
    const QString folder = QString::fromStdString(app.path(""));
    ApplicationFolder use(folder);
    // A bash script: bash keeps the signal mask it was started with, where sh clears it.
    install_fake_helper(folder,
                        QStringLiteral("grep '^SigBlk:' /proc/$$/status > \"$(dirname \"$0\")/mask\"\necho 1.0\n"),
                        "/bin/bash");
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&requests, signal_number);
    sigset_t before;
    // A child process inherits the signal mask of the thread that starts it, so the mask has to be
    // set before the loader launches the helper. The old mask is saved for restoring.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &requests, &before), 0);
    ZRawImageLoader loader;
    const char* version = loader.inq_version();
    // The mask is put back before the next ASSERT, because a failing one leaves the test at once
    // and the thread would go on blocking these signals.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_NE(version, nullptr);
    const QByteArray mask = file_text(folder + "/rexamo/mask").trimmed();
    ASSERT_TRUE(mask.startsWith("SigBlk:")) << mask.toStdString();
    bool ok = false;
    // "SigBlk:" has seven characters, and the rest is a hexadecimal mask. Had the three signals
    // been inherited, SIGHUP (1), SIGINT (2) and SIGTERM (15) would give 0x1 + 0x2 + 0x4000 =
    // 0x4003.
    const qulonglong blocked = mask.mid(7).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << mask.toStdString();
    // Bit n - 1 stands for signal n.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(blocked & (1ull << (signal_number - 1)), 0u) << "the helper blocks signal " << signal_number;
}

TEST(RawFiles, ConversionArgumentsExitCodesAndCrashes)
{
    TempFolder app;
    const QString folder = QString::fromStdString(app.path(""));
    ApplicationFolder use(folder);
    // Records its arguments and ends as the file "outcome" says.
    install_fake_helper(folder, QStringLiteral("cd \"$(dirname \"$0\")\"\n"
                                               "printf '%s' \"$1\" > arg1\n"
                                               "printf '%s' \"$2\" > arg2\n"
                                               "printf '%s' \"$3\" > arg3\n"
                                               "[ -f crash ] && kill -SEGV $$\n"
                                               "exit $(cat outcome 2>/dev/null || echo 0)\n"));
    // The path holds accents, quotes and a shell command, so any expansion or wrong encoding on
    // the way changes what arrives. The image need not exist, as the script never opens it.
    const QString raw = QString::fromStdString(app.path("")) +
                        QStringLiteral("/Fotos \u00e9t\u00e9 $(touch pwned); 'quoted' & more/IMG_0001.NEF");
    const ZFilePath raw_path(raw);
    const ZFilePath output = app.file("converted.tiff");
    ZRawImageLoader loader;
    EXPECT_EQ(raw_error_code(loader, raw_path, output), 0);
    EXPECT_EQ(file_text(folder + "/rexamo/arg1"), "-c");
    QByteArray arg2 = file_text(folder + "/rexamo/arg2");
    EXPECT_TRUE(arg2.contains("\r\n"));
    arg2.replace("\r\n", "");
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(arg2)), raw);
    // printf '%s' adds no newline, so once the line breaks are removed the record is exactly the
    // argument.
    EXPECT_EQ(QByteArray::fromBase64(file_text(folder + "/rexamo/arg3").replace("\r\n", "")),
              QByteArray(app.path("converted.tiff").c_str()));
    // The script changes into its own folder, so a command expanded there would leave its file in
    // "rexamo"; the folder above is checked as well.
    EXPECT_FALSE(QFileInfo::exists(folder + "/rexamo/pwned"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));

    struct Case
    {
        const char* outcome;
        int code;
    };
    // The exit code becomes the exception's code unchanged, also for 31, which has no text of its
    // own.
    const Case cases[] = {{"10", 10}, {"11", 11}, {"14", 14}, {"31", 31}};
    for (const Case& c : cases) {
        QFile file(folder + "/rexamo/outcome");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.outcome);
        file.close();
        ZUString message;
        EXPECT_EQ(raw_error_code(loader, raw_path, output, &message), c.code);
        // The message names the path as given, not its Base64 form.
        EXPECT_TRUE(message.to_qstring().endsWith(" while reading RAW file: " + raw)) << message.to_qstring().toStdString();
    }
    // Opening for writing creates the empty file, and its existence is all the script tests.
    QFile(folder + "/rexamo/crash").open(QIODevice::WriteOnly);
    // "outcome" still says 31, but the script kills itself before it reaches exit. Death by a
    // signal must give code 2, not a number taken from the helper.
    EXPECT_EQ(raw_error_code(loader, raw_path, output), 2);
}

TEST(RawFiles, VersionIsAskedOnce)
{
    TempFolder app;
    const QString folder = QString::fromStdString(app.path(""));
    ApplicationFolder use(folder);
    install_fake_helper(folder, QStringLiteral("cd \"$(dirname \"$0\")\"\n"
                                               "echo x >> runs\n"
                                               "printf 'Fake 2.0\\n'\n"));
    ZRawImageLoader loader;
    // The helper's output is kept as printed, with its newline.
    EXPECT_STREQ(loader.inq_version(), "Fake 2.0\n");
    EXPECT_STREQ(loader.inq_version(), "Fake 2.0\n");
    EXPECT_EQ(file_text(folder + "/rexamo/runs").count('x'), 1);
}

TEST(RawFiles, TheHelperConvertsARealRawFile)
{
    ApplicationFolder use(program_folder());
    // Where the helper is absent the test is skipped, not failed, so the suite also runs on such a
    // build.
    if (!QFileInfo(ZRawImageLoader::inq_helper_path()).isExecutable())
        GTEST_SKIP() << "the RAW helper was not built (no LibRaw)";

    ZRawImageLoader loader;
    const std::vector<ZUString>* table = loader.inq_extensions();
    ASSERT_NE(table, nullptr);
    QStringList extensions;
    for (const ZUString& e : *table)
        extensions << e.to_qstring();
    // Only a minimum is asked for; the helper may list more extensions.
    for (const char* e : {"dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"})
        EXPECT_TRUE(extensions.contains(e)) << e;
    EXPECT_TRUE(loader.is_raw_file(ZFilePath("/p/IMG.DNG")));
    const char* version = loader.inq_version();
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(QString(version).startsWith("Rexamo ") && QString(version).contains("LibRaw")) << version;

    TempFolder folder;
    QDir(QString::fromStdString(folder.path(""))).mkpath(QStringLiteral("Été 2017"));
    const std::string dng = folder.path("Été 2017/photo one.dng");
    ASSERT_TRUE(write_dng(dng, 64, 48));
    const std::string tiff = folder.path("converted.tiff");
    ASSERT_EQ(raw_error_code(loader, ZFilePath(dng.c_str()), ZFilePath(tiff.c_str())), 0);

    // The converted file opens through the TIFF reader like any photograph: 16-bit colour.
    ZTiffImageReader reader(ZFilePath(tiff.c_str()));
    const std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->type, ZGeneralPixelMap::BGRA16);
    // The limits allow up to four pixels less than the 64 by 48 written, in each direction.
    EXPECT_GE(map->width, 60);
    EXPECT_GE(map->height, 44);
    const auto* middle = reinterpret_cast<const uint16_t*>(map->row(map->height / 2));
    // A pixel is four 16-bit values in the order B, G, R, A, so + 1 picks green and + 3 alpha. At
    // width 64 the samples are columns 8 and 56, well inside the left and right halves.
    const uint16_t left = middle[4 * (map->width / 8) + 1];
    const uint16_t right = middle[4 * (map->width * 7 / 8) + 1];
    // The picture is brighter on the left. The wide margin of 10000 out of 65535 checks that the
    // content and its direction survived, without fixing exact values.
    EXPECT_GT(left, right + 10000) << left << " " << right;
    EXPECT_EQ(middle[4 * (map->width / 8) + 3], 0xFFFF);

    EXPECT_EQ(raw_error_code(loader, folder.file("missing.dng"), folder.file("x.tiff")), 10);
    image_file_test::write_file(folder.path("fake.nef"), image_file_test::random_bytes(5000, 3));
    // Random bytes under a RAW extension get past the search for the file and fail in reading,
    // hence 11 and not 10.
    EXPECT_EQ(raw_error_code(loader, folder.file("fake.nef"), folder.file("x.tiff")), 11);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.path("x.tiff"))));
    ZUString message;
    // The input is good here and the output folder is missing. The helper's code 12 has no text,
    // so the message falls back to the hexadecimal form.
    EXPECT_EQ(raw_error_code(loader, ZFilePath(dng.c_str()), folder.file("no/such/folder/x.tiff"), &message), 12);
    EXPECT_TRUE(message.to_qstring().contains("Unknown error (id=0xC)"));
}
