// Files replaced as a whole: staged pictures renamed over their final names
// together, or not at all; an XML text too large for one write refused instead
// of written cut short; a copied file flushed to the disk before it takes the
// destination's name.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Annotation/VStagedWrites.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// What each fsync of the process saw while the test watches: the synced file's
// path and content, and the watched destination's content at that moment.
struct SyncSeen
{
    std::string path;
    QByteArray content;
    QByteArray destination_then;
};
std::vector<SyncSeen>* syncs_seen = nullptr;
QString watched_destination;

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void put_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Every fsync of the test program passes here on its way to the C library, so
// that a test can see which file reached the disk and when.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto next = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (syncs_seen) {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        SyncSeen seen;
        seen.path = n > 0 ? std::string(target, size_t(n)) : std::string();
        // The file may be open for writing only: its content is read by its path.
        seen.content = bytes_of(QString::fromStdString(seen.path));
        seen.destination_then = bytes_of(watched_destination);
        syncs_seen->push_back(seen);
    }
    return next ? next(fd) : 0;
}

// A later rename that fails puts back the files the earlier renames replaced
// (and removes one that was new), so no final name is left half changed.
TEST(StagedWrites, AFailedRenameUndoesTheRenamesDoneBeforeIt)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("a.png"), created = dir.filePath("new.png"), blocked = dir.filePath("b.png");
    put_bytes(first, "old a");
    // A non-empty folder where the last picture goes: its rename fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath("b.png/inside"));
    {
        VStagedWrites writes(true);
        put_bytes(writes.path_for(VString(first)).to_qstring(), "new a");
        put_bytes(writes.path_for(VString(created)).to_qstring(), "new picture");
        put_bytes(writes.path_for(VString(blocked)).to_qstring(), "new b");
        ReportCapture capture;
        EXPECT_FALSE(writes.commit("rescale"));
        const QStringList messages = capture.inq_messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const QString& m) { return m.contains("could not replace"); }));
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const QString& m) { return m.contains("put back as they were"); }));
    }
    EXPECT_EQ(bytes_of(first), QByteArray("old a"));
    EXPECT_FALSE(QFile::exists(created));
    EXPECT_TRUE(QDir(blocked).exists());
    // Nothing staged or kept is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"a.png", "b.png"}));

    // Without a failure every file takes its final name, and nothing is left beside.
    QDir(blocked).removeRecursively();
    VStagedWrites writes(true);
    put_bytes(writes.path_for(VString(first)).to_qstring(), "new a");
    put_bytes(writes.path_for(VString(blocked)).to_qstring(), "new b");
    EXPECT_TRUE(writes.commit("rescale"));
    EXPECT_EQ(bytes_of(first), QByteArray("new a"));
    EXPECT_EQ(bytes_of(blocked), QByteArray("new b"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"a.png", "b.png"}));
}

// A text of INT_MAX bytes or more is refused before anything is written: cast
// to an int its size would shrink (4 GiB + 10 bytes would write 10) or turn
// negative, and the save would answer true over a file cut short.
TEST(XmlDocWrite, ATextLargerThanOneWriteIsRefusedAndTheOldFileKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("set.xml");
    put_bytes(path, "<old/>");
    const char text[] = "<document/>";
    for (const uint64_t size : {uint64_t(INT_MAX) + 1, (uint64_t(1) << 32) + 10}) {
        ReportCapture capture;
        // The size is only compared, never read through: the text is not touched beyond its bytes.
        EXPECT_FALSE(VXmlDoc::write_text_atomically(VString(path), text, size_t(size))) << size;
        EXPECT_EQ(bytes_of(path), QByteArray("<old/>")) << size;
        EXPECT_GE(capture.inq_messages().size(), 1) << size;
    }
    EXPECT_TRUE(VXmlDoc::write_text_atomically(VString(path), text, sizeof text - 1));
    EXPECT_EQ(bytes_of(path), QByteArray(text));
}

// The copy reaches the disk whole before it takes the destination's name:
// when its file is flushed, it holds every byte of the source while the
// destination still holds its old content.
TEST(CopyFile, TheCopyIsFlushedWholeBeforeItReplacesTheDestination)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.jpg"), destination = dir.filePath("copy.jpg");
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content += char(i * 7 + 3);
    put_bytes(source, content);
    put_bytes(destination, "old copy");

    std::vector<SyncSeen> seen;
    watched_destination = destination;
    syncs_seen = &seen;
    const bool copied = copy_file(VString(source), VString(destination), true);
    syncs_seen = nullptr;
    ASSERT_TRUE(copied);
    EXPECT_EQ(bytes_of(destination), content);
    bool flushed_before_rename = false;
    for (const SyncSeen& sync : seen)
        flushed_before_rename |= sync.content == content && sync.destination_then == QByteArray("old copy") &&
                                 sync.path.find(QDir(dir.path()).canonicalPath().toStdString()) == 0;
    EXPECT_TRUE(flushed_before_rename) << seen.size() << " flushes seen; first: " << (seen.empty() ? std::string() : seen[0].path + " " + std::to_string(seen[0].content.size()) + " " + seen[0].destination_then.toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
