// The session presets stream and its block in the face-editor document: presets written
// and read back (each read preset goes first), the document's block replacing the session
// presets and nothing else, hand-made packets with their result codes, and truncated and
// bit-flipped blocks read without a crash, and session presets kept in a project saved and
// reopened through the project stream.

#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "FaceRetouch/Files/QZSessionPresetsReader.h"
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// With the default section 0 the preset counts as a session preset, which is the kind the writer
// stores. The first constructor argument is left empty, and the round trip through a project
// expects an empty file name as well.
std::shared_ptr<QZPreset> preset(const QString& name, const std::string& data, int32_t section = 0)
{
    auto p = std::make_shared<QZPreset>(ZUString(), name, section, QZPreset::TYPE_USER);
    // The length comes from size(), not from a search for a zero byte, so data such as "a\0b" goes
    // in as three bytes.
    p->inq_data() = ZByteBuffer(data.data(), int(data.size()));
    return p;
}

std::string data_of(const QZPreset& p)
{
    // Built from pointer and size for the same reason: a zero byte inside the data must not end
    // the string.
    return std::string(reinterpret_cast<const char*>(p.inq_data().data), size_t(p.inq_data().size));
}

// Returns the names in list order, index 0 first. The tests compare whole vectors, so a wrong
// order fails just as a missing preset does.
std::vector<QString> names_of(const QZPresetManager& c, int32_t section)
{
    QZPresetList list;
    c.copy_section(section, list);
    std::vector<QString> names;
    for (const auto& p : list)
        names.push_back(p->inq_name());
    return names;
}

Bytes write_presets(const QZPresetManager& c)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    QZSessionPresetsWriter writer(&c);
    writer.write(out);
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value and so can't be
    // used in a function that returns one.
    EXPECT_EQ(0, out.inq_error_state());
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Passes on the reader's result code. In the cases below 0 means the stream was read, while 1, 3
// and 5 are failures. Presets read before a failure stay in the manager.
int read_presets(const Bytes& b, QZPresetManager& c)
{
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    QZSessionPresetsReader reader(&c);
    return reader.read(in, true);
}

// A stream of hand-made packets.
class RawWriter : public ZBOFStreamWriter
{
public:
    // In the initializer the parameter hides the field of the same name, so std::move takes from
    // the parameter and fills the field.
    explicit RawWriter(std::function<void(RawWriter&)> content) : content(std::move(content)) {}
    // The same magic as the real writer's, so the reader gets past the header and a test case is
    // decided by its packets.
    ZByteBuffer inq_magic() const override { return QZSessionPresetsWriter::magic(); }
    // write() reaches the test's lambda through this override. The lambda receives the writer
    // itself, so that it can call packet() as often as it needs.
    void write_content() override { content(*this); }
    void packet(int type, const Bytes& payload)
    {
        // An empty payload still opens and closes a packet, which gives the reader a packet of
        // length zero.
        ZWStream& out = begin_packet(type);
        if (!payload.empty())
            out.write(payload.data(), int(payload.size()));
        end_packet(false, false);
    }

private:
    std::function<void(RawWriter&)> content;
};

Bytes raw_stream(const std::function<void(RawWriter&)>& content)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    RawWriter writer(content);
    writer.write(out);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Turns text into a payload. With zero set, "n" becomes the two bytes 'n', 0: a complete name with
// no data after it. Zero bytes already inside s are kept, so a name and its data can be given in
// one string.
Bytes text_bytes(const std::string& s, bool zero)
{
    Bytes b(s.begin(), s.end());
    if (zero)
        b.push_back(0);
    return b;
}

TEST(QZSessionPresets, WithoutSessionPresetsTheStreamIsHeaderAndEnd)
{
    QZPresetManager empty;
    empty.add_preset(preset("other", "x", 3));  // not a session preset: not written
    const Bytes b = write_presets(empty);
    // Seven magic bytes and six zeros, 13 bytes in all. The last three are the end packet: type 0
    // in two bytes and a length of 0 in one.
    const Bytes expected = {'!', '#', 'Q', 'Z', 'P', 'R', '\n', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, b);
    QZPresetManager target;
    EXPECT_EQ(0, read_presets(b, target));
    EXPECT_FALSE(target.has_session_presets());
}

TEST(QZSessionPresets, ReadPresetsGoFirstAndASecondRoundTripRestoresTheOrder)
{
    QZPresetManager c;
    // add_preset puts each first: the list is P1, P2, P3, and an empty name travels.
    c.add_preset(preset("", "third"));
    // The explicit length 3 is needed, since a std::string made from the bare literal would stop
    // at the zero byte and hold just "a".
    c.add_preset(preset(QString::fromUtf8("Zweite \xc3\xa4nderung"), std::string("a\0b", 3)));
    c.add_preset(preset("P1", "1"));
    const std::vector<QString> order = {"P1", QString::fromUtf8("Zweite \xc3\xa4nderung"), ""};
    ASSERT_EQ(order, names_of(c, 0));

    QZPresetManager once;
    ASSERT_EQ(0, read_presets(write_presets(c), once));
    // The writer goes from P1 to the empty name, and each preset read is put in front of the ones
    // before it, so one trip turns the list round. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<QString>{order[2], order[1], order[0]}), names_of(once, 0));
    EXPECT_EQ(std::string("a\0b", 3), data_of(*once.preset_at(0, 1)));
    EXPECT_EQ("third", data_of(*once.preset_at(0, 0)));

    QZPresetManager twice;
    ASSERT_EQ(0, read_presets(write_presets(once), twice));
    EXPECT_EQ(order, names_of(twice, 0));
    EXPECT_EQ("1", data_of(*twice.preset_at(0, 0)));
    // Three presets have the indexes 0 to 2. An index past the end, a negative one and a section
    // without presets each give null.
    EXPECT_EQ(nullptr, twice.preset_at(0, 3));
    EXPECT_EQ(nullptr, twice.preset_at(0, -1));
    EXPECT_EQ(nullptr, twice.preset_at(7, 0));
}

TEST(QZSessionPresets, HandMadePacketsAndTheirResults)
{
    // A payload is a name, its zero byte and at least one byte of data. A name with nothing after
    // it gives 5; a payload without the zero byte, the empty one included, gives 1.
    const struct {
        const char* what;
        std::function<void(RawWriter&)> content;
        int result;
        int presets;
    } cases[] = {
        {"name only", [](RawWriter& w) { w.packet(0x1000, text_bytes("n", true)); }, 5, 0},
        {"empty payload", [](RawWriter& w) { w.packet(0x1000, {}); }, 1, 0},
        {"name without its zero byte", [](RawWriter& w) { w.packet(0x1000, text_bytes("abc", false)); }, 1, 0},
        {"one data byte", [](RawWriter& w) { w.packet(0x1000, text_bytes(std::string("n\0d", 3), false)); }, 0, 1},
        {"another packet type is skipped",
         [](RawWriter& w) {
             w.packet(0x1001, text_bytes("x", true));
             w.packet(0x1000, text_bytes(std::string("n\0dd", 4), false));
         },
         0, 1},
        {"presets before a bad packet stay",
         [](RawWriter& w) {
             // The read stops at the second packet, which has no data. "a" is already in the list
             // and stays, "c" is not reached, so one preset is left.
             w.packet(0x1000, text_bytes(std::string("a\0d", 3), false));
             w.packet(0x1000, text_bytes("b", true));
             w.packet(0x1000, text_bytes(std::string("c\0d", 3), false));
         },
         5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QZPresetManager target;
        EXPECT_EQ(c.result, read_presets(raw_stream(c.content), target));
        EXPECT_EQ(size_t(c.presets), target.section_list(0).size());
    }
    // Another file kind's magic adds nothing.
    Bytes b = raw_stream([](RawWriter& w) { w.packet(0x1000, text_bytes(std::string("n\0d", 3), false)); });
    // Index 4 is the 'P' of the magic, so the header is refused before the valid packet behind it
    // counts.
    b[4] = 'X';
    QZPresetManager target;
    EXPECT_EQ(3, read_presets(b, target));
    EXPECT_FALSE(target.has_session_presets());
}

TEST(QZSessionPresets, DocumentBlockReplacesOnlyTheSessionPresets)
{
    QZPresetManager source;
    source.add_preset(preset("B", "bb"));
    // Added last, "A" stands before "B" in the source. Loading turns that round, hence "B", "A"
    // below.
    source.add_preset(preset("A", "a"));
    FaceEditorDocument doc;
    doc.save_presets(source);
    ASSERT_NE(nullptr, doc.inq_presets_block());
    EXPECT_EQ(write_presets(source), Bytes(doc.inq_presets_block()->bytes.data,
                                           doc.inq_presets_block()->bytes.data + doc.inq_presets_block()->bytes.size));
    // Holding the first block keeps its memory in use, so the second can't get the same address
    // and the pointer comparison means something.
    const std::shared_ptr<ZData> first_block = doc.inq_presets_block();
    doc.save_presets(source);
    EXPECT_NE(first_block, doc.inq_presets_block());  // a new block each time

    QZPresetManager target;
    target.add_preset(preset("old session", "o"));
    target.add_preset(preset("kept", "k", 2));
    doc.load_presets(target);
    EXPECT_EQ((std::vector<QString>{"B", "A"}), names_of(target, 0));
    EXPECT_EQ((std::vector<QString>{"kept"}), names_of(target, 2));
}

TEST(QZSessionPresets, WithoutABlockLoadingLeavesThePresetsAlone)
{
    FaceEditorDocument doc;
    QZPresetManager target;
    target.add_preset(preset("session", "s"));
    doc.load_presets(target);
    EXPECT_EQ((std::vector<QString>{"session"}), names_of(target, 0));
}

TEST(QZSessionPresets, TruncatedAndFlippedBlocksLoadWhatTheyCan)
{
    QZPresetManager source;
    for (int i = 0; i < 3; ++i)
        source.add_preset(preset(QString("preset %1").arg(i), std::string(size_t(5 + i), char('a' + i))));
    const Bytes full = write_presets(source);
    // Tries each length from the empty block up to one byte short. A cut within the end packet can
    // leave three complete presets, so the limit of 3 would also catch the old session preset
    // staying beside them.
    for (size_t n = 0; n < full.size(); ++n) {
        FaceEditorDocument doc;
        doc.set_presets_block(std::make_shared<ZData>(full.data(), int(n)));
        QZPresetManager target;
        target.add_preset(preset("session", "s"));
        doc.load_presets(target);
        EXPECT_LE(target.section_list(0).size(), 3u) << n;
        for (const auto& p : target.section_list(0))
            EXPECT_GE(p->inq_data().size, 1);
    }
    for (size_t i = 0; i < full.size(); ++i) {
        // The lowest and the highest bit of each byte. In a length byte below 0x80, setting the
        // highest bit also changes how many bytes the length takes up.
        for (uint8_t bit : {uint8_t(1), uint8_t(0x80)}) {
            Bytes flipped = full;
            flipped[i] ^= bit;
            FaceEditorDocument doc;
            doc.set_presets_block(std::make_shared<ZData>(flipped.data(), int(flipped.size())));
            QZPresetManager target;
            doc.load_presets(target);
            EXPECT_LE(target.section_list(0).size(), 3u);
        }
    }
}

TEST(QZSessionPresets, ReadingSavesTheUserIndexWithoutTheSessionPresets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QZPresetManager m;
    m.load(ZFilePath(dir.filePath(QStringLiteral("builtin")), true), ZFilePath(dir.filePath(QStringLiteral("user")), true),
           1);
    // Gives an empty array when the file can't be opened. As the first index is asserted to be
    // non-empty, a file that was not written again can't pass as equal.
    const auto index = [&]() {
        QFile f(dir.filePath(QStringLiteral("user/index.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = index();
    ASSERT_FALSE(before.isEmpty());
    // With the file gone, the comparison after the read shows that reading wrote the index, and
    // not that an old one was left lying there.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("user/index.txt"))));
    QZPresetManager source;
    source.add_preset(preset("kept in the project", "data"));
    ASSERT_EQ(0, read_presets(write_presets(source), m));
    EXPECT_EQ(before, index());  // written again, and the same
    EXPECT_EQ((std::vector<QString>{"kept in the project"}), names_of(m, 0));
}

TEST(QZSessionPresets, ProjectSavedAndReopenedKeepsItsSessionPresets)
{
    QZPresetManager editing;
    // Begins with a zero byte, so data cut at the first zero on its way through the project would
    // arrive empty.
    editing.add_preset(preset("second", std::string("\0\1\2", 3)));
    editing.add_preset(preset(QString::fromUtf8("\xe5\x86\x99\xe7\x9c\x9f"), "first"));
    FaceEditorDocument doc;
    doc.save_presets(editing);

    ZByteBuffer project;
    {
        ZWMemory out(&project);
        QZSuperProjectWriter writer(&doc, false);
        writer.write(out);
        ASSERT_EQ(0, out.inq_error_state());
    }
    FaceEditorDocument reopened;
    {
        ZRMemory in(&project);
        QZSuperProjectReader reader(&reopened);
        ASSERT_EQ(0, reader.read(in, true));
    }
    QZPresetManager restored;
    restored.add_preset(preset("from another project", "x"));
    reopened.load_presets(restored);
    // Each preset read goes first: the reopened project lists them the other way round,
    // and the presets of the project read before are gone.
    std::vector<QString> reversed = names_of(editing, 0);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, names_of(restored, 0));
    // Asserted before the presets are dereferenced, since preset_at gives null for an index
    // outside the list.
    ASSERT_EQ(2u, restored.section_list(0).size());
    EXPECT_EQ(std::string("\0\1\2", 3), data_of(*restored.preset_at(0, 0)));
    EXPECT_EQ("first", data_of(*restored.preset_at(0, 1)));
    for (const auto& p : restored.section_list(0)) {
        EXPECT_EQ(QZPreset::SECTION_SESSION, p->inq_section());
        EXPECT_EQ(QZPreset::TYPE_USER, p->inq_type());
        EXPECT_EQ(0, p->inq_filename().length());
    }
}

}  // namespace
