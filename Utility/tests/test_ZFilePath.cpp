/*
 * Checks ZFilePath from pure text handling up to real file operations. A path is held as a
 * directory, which ends in a slash unless it is empty, and a name; the text tests check how each
 * method moves or edits these two parts. The tests on the fixture work on real files, each in a
 * temporary folder of its own. Some tests change state of the whole process, namely the current
 * directory, environment variables and the application folder, and this has to be put back so that
 * later tests start from the same ground.
 */
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using UtilityTestSupport::ScopedEnv;

namespace
{
QString q(const ZUString& s)
{
    return s.to_qstring();
}

// The assertions end only this helper, not the calling test, which goes on after a failed write.
// The file is closed on return, so its content can be read back at once.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one both give an empty array, so callers compare against content
    // that is not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the process-wide application folder for the life of the object.
class ScopedApplicationFolder
{
public:
    // old_ is read in the initialiser, before the body sets the new folder; in the other order the
    // destructor would restore the wrong one.
    explicit ScopedApplicationFolder(const ZFilePath& folder) : old_(ZFilePath::application_folder())
    {
        ZFilePath::set_application_folder(folder);
    }
    ~ScopedApplicationFolder() { ZFilePath::set_application_folder(old_); }

private:
    ZFilePath old_;
};
} // namespace

struct ParseCase
{
    const char* text;
    // When true, the whole text is taken as a directory even without a final slash: /a/b gives the
    // directory /a/b/ and no name. When false, what follows the last slash is the name.
    bool as_folder;
    const char* directory;
    const char* name;
    const char* full;
};

TEST(ZFilePath, ParsesTextIntoDirectoryAndName)
{
    // In each row the full path is the directory followed by the name. Nothing is normalised, so
    // a//b keeps both slashes.
    const ParseCase cases[] = {
        {"/home/u/face.jpg", false, "/home/u/", "face.jpg", "/home/u/face.jpg"},
        {"face.jpg", false, "", "face.jpg", "face.jpg"},
        {"/face.jpg", false, "/", "face.jpg", "/face.jpg"},
        {"dir/sub/file.txt", false, "dir/sub/", "file.txt", "dir/sub/file.txt"},
        {"/a/b/", false, "/a/b/", "", "/a/b/"},
        {"/a/b", true, "/a/b/", "", "/a/b/"},
        {"/a/b/", true, "/a/b/", "", "/a/b/"},
        {"/", false, "/", "", "/"},
        {"", false, "", "", ""},
        {"name", true, "name/", "", "name/"},
        // A backslash is an ordinary character of a Linux file name.
        {"/x/a\\b.txt", false, "/x/", "a\\b.txt", "/x/a\\b.txt"},
        // A colon at the second place is no drive.
        {"c:face.jpg", false, "", "c:face.jpg", "c:face.jpg"},
        {"a//b", false, "a//", "b", "a//b"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ZFilePath p(c.text, c.as_folder);
        EXPECT_EQ(q(p.inq_directory()), QString::fromUtf8(c.directory));
        EXPECT_EQ(q(p.inq_name()), QString::fromUtf8(c.name));
        EXPECT_EQ(q(p.inq_full_path()), QString::fromUtf8(c.full));
        // The three text forms of the constructor agree.
        EXPECT_EQ(ZFilePath(QString::fromUtf8(c.text), c.as_folder), p);
        EXPECT_EQ(ZFilePath(ZUString::from_qstring(QString::fromUtf8(c.text)), c.as_folder), p);
    }
}

TEST(ZFilePath, EightBitTextIsUtf8EndToEnd)
{
    const char* text = "/tmp/\xc3\xbcn\xc3\xaf/\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.jpg";  // /tmp/ünï/фото.jpg
    const ZFilePath p(text);
    EXPECT_EQ(q(p.inq_name()), QString::fromUtf8("\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.jpg"));
    // The native form must return the very bytes that went in, since these are what system calls
    // on Linux take as a file name.
    EXPECT_EQ(p.inq_native_path(), QByteArray(text));
}

TEST(ZFilePath, SetFullPathKeepsTheDirectoryWhenTextHasNone)
{
    ZFilePath p("/a/b/old.txt");
    // Text without a slash replaces the name alone; text ending in a slash, as /c/ below, replaces
    // the directory and empties the name.
    p.set_full_path("new.txt");
    EXPECT_EQ(q(p.inq_full_path()), "/a/b/new.txt");
    p.set_full_path("/c/");
    EXPECT_EQ(q(p.inq_full_path()), "/c/");
    p.clear();
    EXPECT_TRUE(p.is_empty());
}

TEST(ZFilePath, FolderPathExtensionAndDescription)
{
    EXPECT_EQ(q(ZFilePath("/a/b/f.txt").inq_folder_path()), "/a/b");
    // The final slash is dropped from the folder path except for the root, where nothing would
    // remain.
    EXPECT_EQ(q(ZFilePath("/f.txt").inq_folder_path()), "/");
    EXPECT_EQ(q(ZFilePath("f.txt").inq_folder_path()), "");

    // The extension starts at the last dot and includes it, so a.tar.gz splits into a.tar and .gz.
    // A name that begins with its only dot is all extension, and a trailing dot counts as an
    // extension of one character.
    struct
    {
        const char* name;
        const char* extension;
        const char* base;
    } names[] = {
        {"face.jpg", ".jpg", "face"},
        {"a.tar.gz", ".gz", "a.tar"},
        {"noext", "", "noext"},
        {".bashrc", ".bashrc", ""},
        {"trail.", ".", "trail"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        ZFilePath p;
        p.set_name(n.name);
        EXPECT_EQ(q(p.inq_extension()), n.extension);
        EXPECT_EQ(q(p.inq_base_name()), n.base);
    }

    EXPECT_EQ(q(ZFilePath("/Pictures/face.jpg").describe()), "face.jpg - /Pictures/");
}

TEST(ZFilePath, ChangesTheNameAndExtension)
{
    // The dot of the new extension may be given or left out. An empty extension removes the old
    // one together with its dot, and only the part after the last dot is replaced.
    struct
    {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"face.jpg", "png", "face.png"},
        {"face.jpg", ".png", "face.png"},
        {"face.jpg", "", "face"},
        {"x", "png", "x.png"},
        {"a.b.c", "d", "a.b.d"},
    };
    for (const auto& c : cases) {
        ZFilePath p("/d/");
        p.set_name(c.name);
        p.set_extension(c.extension);
        EXPECT_EQ(q(p.inq_full_path()), QString("/d/") + c.expected) << c.name << " + " << c.extension;
    }

    ZFilePath p("/d/face.jpg");
    p.insert_before_extension("_2");
    EXPECT_EQ(q(p.inq_name()), "face_2.jpg");
    p.remove_extension();
    EXPECT_EQ(q(p.inq_name()), "face_2");
    // With no extension left, the text goes to the end of the name, and the remove_extension that
    // follows changes nothing.
    p.insert_before_extension(QString("-x"));
    EXPECT_EQ(q(p.inq_name()), "face_2-x");
    p.remove_extension();
    EXPECT_EQ(q(p.inq_name()), "face_2-x");
    // Both marks go after the whole name, behind an extension if there is one.
    p.append_plus();
    p.append_tilde();
    EXPECT_EQ(q(p.inq_full_path()), "/d/face_2-x+~");
}

TEST(ZFilePath, ChangesTheDirectory)
{
    ZFilePath p("/a/f.txt");
    p.set_directory("");
    EXPECT_EQ(q(p.inq_full_path()), "/f.txt");
    p.set_directory("rel");
    EXPECT_EQ(q(p.inq_directory()), "rel/");
    EXPECT_FALSE(p.is_absolute());
    p.set_directory(QString("/abs/"));
    EXPECT_EQ(q(p.inq_directory()), "/abs/");
    EXPECT_TRUE(p.is_absolute());
    // The leading slash does not make the added part absolute; it is joined below /abs/ without
    // doubling the slash.
    p.add_directory("/b");
    EXPECT_EQ(q(p.inq_directory()), "/abs/b/");
    p.add_directory("c/d/");
    EXPECT_EQ(q(p.inq_full_path()), "/abs/b/c/d/f.txt");

    struct
    {
        const char* directory;
        bool moved;
        const char* after;
    } ups[] = {
        {"/a/b/", true, "/a/"},
        {"/a/", true, "/"},
        {"/", false, "/"},
        {"", false, ""},
        {"a/", false, "a/"},
        {"a/b/", true, "a/"},
    };
    for (const auto& u : ups) {
        ZFilePath d;
        // set_directory with an empty text would give the root, so the empty row leaves the path
        // as constructed.
        if (*u.directory)
            d.set_directory(u.directory);
        EXPECT_EQ(d.up_directory(), u.moved) << u.directory;
        EXPECT_EQ(q(d.inq_directory()), u.after) << u.directory;
    }

    struct
    {
        const char* directory;
        const char* after_directory;
        const char* after_name;
    } to_names[] = {
        {"/a/b/", "/a/", "b"},
        {"/a/", "/", "a"},
        {"a/", "a/", "keep"},
        {"/", "/", "keep"},
    };
    for (const auto& t : to_names) {
        ZFilePath d;
        d.set_directory(t.directory);
        d.set_name("keep");
        d.directory_to_name();
        EXPECT_EQ(q(d.inq_directory()), t.after_directory) << t.directory;
        EXPECT_EQ(q(d.inq_name()), t.after_name) << t.directory;
    }

    ZFilePath n("/a/b");
    n.name_to_directory();
    EXPECT_EQ(q(n.inq_directory()), "/a/b/");
    EXPECT_TRUE(q(n.inq_name()).isEmpty());
    // The name is empty by now, so a second call must not add another slash.
    n.name_to_directory();
    EXPECT_EQ(q(n.inq_directory()), "/a/b/");
}

TEST(ZFilePath, ComparesWithCase)
{
    EXPECT_EQ(ZFilePath("/a/x.txt"), ZFilePath("/a/x.txt"));
    EXPECT_NE(ZFilePath("/A/x.txt"), ZFilePath("/a/x.txt"));
    EXPECT_NE(ZFilePath("/a/X.txt"), ZFilePath("/a/x.txt"));
    EXPECT_NE(ZFilePath("/a/"), ZFilePath("/a/x"));
    EXPECT_EQ(ZFilePath(), ZFilePath(""));
    EXPECT_NE(ZFilePath(), ZFilePath("x"));
}

// Gives each test its own temporary folder, which Qt deletes together with the fixture. at and
// path turn a bare name into a location inside it, as text or as a ZFilePath. If the folder cannot
// be made, the assertion in SetUp keeps the test body from running.
class ZFilePathFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& name) const { return dir.path() + "/" + name; }
    ZFilePath path(const QString& name) const { return ZFilePath(at(name)); }

    QTemporaryDir dir;
};

TEST_F(ZFilePathFiles, AnswersFileSystemQueries)
{
    write_file(at("f.txt"), "abc");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_EQ(::symlink(at("f.txt").toUtf8().constData(), at("link").toUtf8().constData()), 0);

    const ZFilePath file = path("f.txt");
    const ZFilePath folder(at("sub"), true);
    const ZFilePath missing = path("missing");

    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.is_file());
    EXPECT_FALSE(file.is_folder());
    EXPECT_FALSE(file.is_link());
    EXPECT_TRUE(file.is_readable());
    EXPECT_TRUE(file.is_writable());

    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.is_folder());
    EXPECT_FALSE(folder.is_file());

    EXPECT_TRUE(path("link").is_link());
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.is_file());
    EXPECT_FALSE(missing.is_readable());
    EXPECT_FALSE(ZFilePath().exists());

    // Both sides are whole seconds since 1970. A missing file gives 0, so a caller can't tell it
    // from a file dated to that very second.
    EXPECT_EQ(static_cast<qint64>(file.inq_modified_time()), QFileInfo(at("f.txt")).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(missing.inq_modified_time(), 0u);
}

TEST_F(ZFilePathFiles, DeletesFilesButNeverFolders)
{
    write_file(at("ro.txt"), "x");
    // On Linux, removing a file needs write permission on its folder, not on the file, so mode
    // 0444 does not stop delete_file.
    ASSERT_EQ(::chmod(at("ro.txt").toUtf8().constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));

    EXPECT_TRUE(path("ro.txt").delete_file());
    EXPECT_FALSE(QFile::exists(at("ro.txt")));
    // The file is gone by now: deleting what is not there reports false, as does deleting a
    // folder.
    EXPECT_FALSE(path("ro.txt").delete_file());
    EXPECT_FALSE(path("sub").delete_file());
    EXPECT_TRUE(QFileInfo(at("sub")).isDir());
}

TEST_F(ZFilePathFiles, MakesWritable)
{
    write_file(at("ro.txt"), "x");
    ASSERT_EQ(::chmod(at("ro.txt").toUtf8().constData(), 0444), 0);
    EXPECT_TRUE(path("ro.txt").make_writable());
    struct stat st{};
    ASSERT_EQ(::stat(at("ro.txt").toUtf8().constData(), &st), 0);
    // Only the owner's write bit is added: 0444 becomes 0644, and group and others still can only
    // read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(path("missing").make_writable());
}

TEST_F(ZFilePathFiles, MakeFolderCreatesParentsAndNeverDeletesAFile)
{
    ZFilePath nested(at("a/b/c"), true);
    // make_folder creates the directory part alone; the name is there to show that it does not
    // become a folder as well.
    nested.set_name("file.txt");
    EXPECT_TRUE(nested.make_folder());
    EXPECT_TRUE(QFileInfo(at("a/b/c")).isDir());
    EXPECT_TRUE(nested.make_folder());  // already there

    // A user's file where the folder should go stays untouched.
    write_file(at("taken"), "precious");
    EXPECT_FALSE(ZFilePath(at("taken"), true).make_folder());
    EXPECT_EQ(read_file(at("taken")), "precious");

    EXPECT_FALSE(ZFilePath().make_folder());
}

TEST_F(ZFilePathFiles, RenameRefusesAnExistingTarget)
{
    write_file(at("a"), "A");
    write_file(at("b"), "B");
    ZFilePath a = path("a");
    EXPECT_FALSE(a.rename_to(path("b")));
    // A refused rename leaves the object on its old path, while a successful one, below, makes it
    // follow the file.
    EXPECT_EQ(a, path("a"));
    EXPECT_EQ(read_file(at("b")), "B");

    EXPECT_TRUE(a.rename_to(path("c")));
    EXPECT_EQ(a, path("c"));
    EXPECT_FALSE(QFile::exists(at("a")));
    EXPECT_EQ(read_file(at("c")), "A");
}

TEST_F(ZFilePathFiles, MoveWithReplaceRenamesTheNewFileOverTheTarget)
{
    write_file(at("doc.kzb"), "old");
    ZFilePath fresh = path("doc.kzb");
    // Gives doc.kzb+ in the same folder and so normally on the same file system, where a rename
    // can replace the target in one step.
    fresh.append_plus();
    write_file(q(fresh.inq_full_path()), "new");
    struct stat before{};
    // The inode number is taken before the move, while the file still has its temporary name.
    ASSERT_EQ(::stat(fresh.inq_native_path().constData(), &before), 0);

    fresh.move_to(path("doc.kzb"), true);

    EXPECT_EQ(fresh, path("doc.kzb"));
    EXPECT_EQ(read_file(at("doc.kzb")), "new");
    EXPECT_FALSE(QFile::exists(at("doc.kzb+")));
    // The target is the very file written beside it (one rename, no copy),
    // so there was no moment without a complete target.
    struct stat after{};
    ASSERT_EQ(::stat(at("doc.kzb").toUtf8().constData(), &after), 0);
    // A rename keeps the inode, whereas a copy into a newly made file would get another.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ZFilePathFiles, MoveFailuresThrowCodeFour)
{
    write_file(at("a"), "A");
    write_file(at("b"), "B");
    ZFilePath a = path("a");
    try {
        a.move_to(path("b"), false);
        FAIL() << "no exception";
    } catch (const ZFileException& e) {
        EXPECT_EQ(e.code, 4);
        // The exception names the source of the move, not the target that stood in the way.
        EXPECT_EQ(e.path, path("a"));
        EXPECT_EQ(q(e.message()), "ZFileException: Failed to rename file: " + at("a"));
    }
    EXPECT_EQ(read_file(at("b")), "B");

    ZFilePath missing = path("missing");
    // Even with replacing allowed, a missing source must not cost the target: removing b before
    // the rename had succeeded would lose its content.
    EXPECT_THROW(missing.move_to(path("b"), true), ZFileException);
    EXPECT_EQ(read_file(at("b")), "B");

    a.move_to(path("c"), false);
    EXPECT_EQ(read_file(at("c")), "A");
}

TEST_F(ZFilePathFiles, CopyRefusesAnExistingTarget)
{
    write_file(at("a"), "A");
    write_file(at("b"), "B");
    EXPECT_FALSE(path("a").copy_to(path("b")));
    EXPECT_EQ(read_file(at("b")), "B");
    EXPECT_TRUE(path("a").copy_to(path("c")));
    EXPECT_EQ(read_file(at("c")), "A");
    // The source must still be there, which sets a copy apart from a move.
    EXPECT_EQ(read_file(at("a")), "A");
}

TEST_F(ZFilePathFiles, ComparesContentsInBlocks)
{
    // Two full blocks of 65536 bytes and a partial one of 100, so the comparison has to pass block
    // ends and finish on a short read.
    QByteArray big(2 * 65536 + 100, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    QByteArray changed = big;
    // Byte 70000 lies in the second block, so comparing the first block alone would miss the
    // difference.
    changed[70000] = static_cast<char>(changed[70000] + 1);

    write_file(at("empty1"), "");
    write_file(at("empty2"), "");
    write_file(at("big1"), big);
    write_file(at("big2"), big);
    write_file(at("changed"), changed);
    write_file(at("block"), big.left(65536));
    write_file(at("block+1"), big.left(65537));

    // block and block+1 agree in their first 65536 bytes and differ only in length; both orders
    // are tried, so that either side may end first. A file that cannot be read equals nothing, not
    // even itself.
    struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"empty1", "empty2", true},  {"big1", "big2", true},        {"big1", "changed", false},
        {"block", "block+1", false}, {"block+1", "block", false},   {"big1", "missing", false},
        {"missing", "missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path(c.a).same_contents(path(c.b)), c.same) << c.a << " vs " << c.b;
}

TEST_F(ZFilePathFiles, CurrentAndTemporaryFolders)
{
    const ZFilePath old = ZFilePath::current_directory();
    ASSERT_FALSE(old.is_empty());
    // The system reports the current directory with symbolic links resolved, so the expected path
    // is resolved first.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(ZFilePath::set_current_directory(canonical));
    const ZFilePath now = ZFilePath::current_directory();
    EXPECT_EQ(q(now.inq_full_path()), canonical);
    EXPECT_FALSE(q(now.inq_name()).isEmpty());  // the last folder is the name part
    EXPECT_FALSE(ZFilePath::set_current_directory(at("missing")));
    // The current directory belongs to the whole process and must be put back before the temporary
    // folder is deleted.
    ASSERT_TRUE(ZFilePath::set_current_directory(old.inq_full_path()));

    ScopedEnv tmp("TMPDIR", dir.path().toUtf8());
    const ZFilePath temp = ZFilePath::temp_folder();
    EXPECT_EQ(q(temp.inq_folder_path()), dir.path());
    // Unlike current_directory, temp_folder returns a pure directory, ready for a file name to be
    // set.
    EXPECT_TRUE(q(temp.inq_name()).isEmpty());
}

TEST_F(ZFilePathFiles, DataFolderFollowsTheEnvironmentThenTheProgramFolder)
{
    ZFilePath program(at("bin"), true);
    ASSERT_TRUE(program.make_folder());
    ScopedApplicationFolder app(program);
    EXPECT_EQ(ZFilePath::application_folder(), program);

    {
        // The variable wins over the program folder, and its value gains the final slash of a
        // directory.
        ScopedEnv env("TORVANE_DATA_DIR", at("custom").toUtf8());
        EXPECT_EQ(q(ZFilePath::data_folder().inq_full_path()), at("custom") + "/");
    }
    ScopedEnv env("TORVANE_DATA_DIR", std::nullopt);
    // With the variable unset and no Data folder beside the program, the answer is share/torvane
    // next to bin, even though that folder does not exist here.
    EXPECT_EQ(q(ZFilePath::data_folder().inq_full_path()), at("share/torvane/"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("bin/Data"));
    // The same call now gives another answer, so the folder is looked up on disk each time and not
    // remembered from the first call.
    EXPECT_EQ(q(ZFilePath::data_folder().inq_full_path()), at("bin/Data/"));

    EXPECT_EQ(q(ZFilePath::data_file("model.bin").inq_full_path()), at("bin/Data/model.bin"));
    EXPECT_EQ(q(ZFilePath::data_file("Models/Face", "m.bin").inq_full_path()), at("bin/Data/Models/Face/m.bin"));
}

TEST(ZFilePath, DataFileRefusesNamesThatLeaveTheFolder)
{
    // Each row could lead out of the data folder or names no file. The .. is caught at any place
    // in the subfolder, as in a/../.., and absolute paths are refused in both arguments. Refusal
    // is reported as an empty path, which callers must check for.
    struct
    {
        const char* subfolder;
        const char* name;
    } refused[] = {
        {"", ""},         {"", "."},          {"", ".."},        {"", "a/b"},
        {"", "../x"},     {"", "/etc/passwd"}, {"..", "x"},      {"a/../..", "x"},
        {"/etc", "x"},
    };
    for (const auto& r : refused) {
        EXPECT_TRUE(ZFilePath::data_file(r.subfolder, r.name).is_empty()) << r.subfolder << " | " << r.name;
    }
    // A zero character would end the name early in a C system call, so the file opened would not
    // be the one checked.
    EXPECT_FALSE(ZFilePath::is_bare_name(QString("a") + QChar(0) + "b"));
    // Only the exact names . and .. are special; a longer name may begin with two dots.
    EXPECT_TRUE(ZFilePath::is_bare_name("..hidden"));
    EXPECT_FALSE(ZFilePath::data_file("profile.icc").is_empty());
}

TEST(ZFilePath, ApplicationFolderIsSetWhileOtherThreadsReadIt)
{
    // Declared first and so destroyed last, which restores the old folder after the readers have
    // been joined.
    ScopedApplicationFolder restore(ZFilePath::application_folder());
    const ZFilePath first("/opt/torvane/bin/", true);
    const ZFilePath second("/usr/lib/torvane/", true);
    // Set before the readers start, because they count any folder other than these two as an
    // error.
    ZFilePath::set_application_folder(first);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The folder is read once into a local copy and both comparisons use that. Two
                // separate reads could straddle a change and count an error that never happened.
                const QString seen = ZFilePath::application_folder().inq_full_path().to_qstring();
                if (seen != first.inq_full_path().to_qstring() && seen != second.inq_full_path().to_qstring())
                    torn.fetch_add(1);
            }
        });
    // Begins with second at i = 0 and alternates, so each call really changes the value under the
    // readers.
    for (int i = 0; i < 2000; ++i)
        ZFilePath::set_application_folder(i % 2 ? first : second);
    // The readers loop until this flag is set, so it has to come before the joins, and the count
    // is final only after them.
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}
