// The session presets stream and its block in the face-editor document: presets written
// and read back (each read preset goes first), the document's block replacing the session
// presets and nothing else, hand-made packets with their result codes, and truncated and
// bit-flipped blocks read without a crash.

#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/FacePresetCollection.h"
#include "FaceRetouch/Files/QZSessionPresetsReader.h"
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Preset = FacePresetCollection::Preset;

std::shared_ptr<Preset> preset(const QString& name, const std::string& data, int32_t section = 0)
{
    auto p = std::make_shared<Preset>();
    p->name = name;
    p->data = ZByteBuffer(data.data(), int(data.size()));
    p->section = section;
    return p;
}

std::string data_of(const Preset& p)
{
    return std::string(reinterpret_cast<const char*>(p.data.data), size_t(p.data.size));
}

std::vector<QString> names_of(const FacePresetCollection& c, int32_t section)
{
    FacePresetCollection::PresetList list;
    c.copy_section(section, list);
    std::vector<QString> names;
    for (const auto& p : list)
        names.push_back(p->name);
    return names;
}

Bytes write_presets(const FacePresetCollection& c)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    QZSessionPresetsWriter writer(&c);
    writer.write(out);
    EXPECT_EQ(0, out.inq_error_state());
    return Bytes(buffer.data, buffer.data + buffer.size);
}

int read_presets(const Bytes& b, FacePresetCollection& c)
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
    explicit RawWriter(std::function<void(RawWriter&)> content) : content(std::move(content)) {}
    ZByteBuffer inq_magic() const override { return QZSessionPresetsWriter::magic(); }
    void write_content() override { content(*this); }
    void packet(int type, const Bytes& payload)
    {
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

Bytes text_bytes(const std::string& s, bool zero)
{
    Bytes b(s.begin(), s.end());
    if (zero)
        b.push_back(0);
    return b;
}

TEST(QZSessionPresets, WithoutSessionPresetsTheStreamIsHeaderAndEnd)
{
    FacePresetCollection empty;
    empty.add_preset(preset("other", "x", 3));  // not a session preset: not written
    const Bytes b = write_presets(empty);
    const Bytes expected = {'!', '#', 'Q', 'Z', 'P', 'R', '\n', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, b);
    FacePresetCollection target;
    EXPECT_EQ(0, read_presets(b, target));
    EXPECT_FALSE(target.has_session_presets());
}

TEST(QZSessionPresets, ReadPresetsGoFirstAndASecondRoundTripRestoresTheOrder)
{
    FacePresetCollection c;
    // add_preset puts each first: the list is P1, P2, P3, and an empty name travels.
    c.add_preset(preset("", "third"));
    c.add_preset(preset(QString::fromUtf8("Zweite \xc3\xa4nderung"), std::string("a\0b", 3)));
    c.add_preset(preset("P1", "1"));
    const std::vector<QString> order = {"P1", QString::fromUtf8("Zweite \xc3\xa4nderung"), ""};
    ASSERT_EQ(order, names_of(c, 0));

    FacePresetCollection once;
    ASSERT_EQ(0, read_presets(write_presets(c), once));
    EXPECT_EQ((std::vector<QString>{order[2], order[1], order[0]}), names_of(once, 0));
    EXPECT_EQ(std::string("a\0b", 3), data_of(*once.preset_at(0, 1)));
    EXPECT_EQ("third", data_of(*once.preset_at(0, 0)));

    FacePresetCollection twice;
    ASSERT_EQ(0, read_presets(write_presets(once), twice));
    EXPECT_EQ(order, names_of(twice, 0));
    EXPECT_EQ("1", data_of(*twice.preset_at(0, 0)));
    EXPECT_EQ(nullptr, twice.preset_at(0, 3));
    EXPECT_EQ(nullptr, twice.preset_at(0, -1));
    EXPECT_EQ(nullptr, twice.preset_at(7, 0));
}

TEST(QZSessionPresets, HandMadePacketsAndTheirResults)
{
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
             w.packet(0x1000, text_bytes(std::string("a\0d", 3), false));
             w.packet(0x1000, text_bytes("b", true));
             w.packet(0x1000, text_bytes(std::string("c\0d", 3), false));
         },
         5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FacePresetCollection target;
        EXPECT_EQ(c.result, read_presets(raw_stream(c.content), target));
        EXPECT_EQ(size_t(c.presets), target.section_list(0).size());
    }
    // Another file kind's magic adds nothing.
    Bytes b = raw_stream([](RawWriter& w) { w.packet(0x1000, text_bytes(std::string("n\0d", 3), false)); });
    b[4] = 'X';
    FacePresetCollection target;
    EXPECT_EQ(3, read_presets(b, target));
    EXPECT_FALSE(target.has_session_presets());
}

TEST(QZSessionPresets, DocumentBlockReplacesOnlyTheSessionPresets)
{
    FacePresetCollection source;
    source.add_preset(preset("B", "bb"));
    source.add_preset(preset("A", "a"));
    FaceEditorDocument doc;
    doc.save_presets(source);
    ASSERT_NE(nullptr, doc.inq_presets_block());
    EXPECT_EQ(write_presets(source), Bytes(doc.inq_presets_block()->bytes.data,
                                           doc.inq_presets_block()->bytes.data + doc.inq_presets_block()->bytes.size));
    const std::shared_ptr<ZData> first_block = doc.inq_presets_block();
    doc.save_presets(source);
    EXPECT_NE(first_block, doc.inq_presets_block());  // a new block each time

    FacePresetCollection target;
    target.add_preset(preset("old session", "o"));
    target.add_preset(preset("kept", "k", 2));
    doc.load_presets(target);
    EXPECT_EQ((std::vector<QString>{"B", "A"}), names_of(target, 0));
    EXPECT_EQ((std::vector<QString>{"kept"}), names_of(target, 2));
}

TEST(QZSessionPresets, WithoutABlockLoadingLeavesThePresetsAlone)
{
    FaceEditorDocument doc;
    FacePresetCollection target;
    target.add_preset(preset("session", "s"));
    doc.load_presets(target);
    EXPECT_EQ((std::vector<QString>{"session"}), names_of(target, 0));
}

TEST(QZSessionPresets, TruncatedAndFlippedBlocksLoadWhatTheyCan)
{
    FacePresetCollection source;
    for (int i = 0; i < 3; ++i)
        source.add_preset(preset(QString("preset %1").arg(i), std::string(size_t(5 + i), char('a' + i))));
    const Bytes full = write_presets(source);
    for (size_t n = 0; n < full.size(); ++n) {
        FaceEditorDocument doc;
        doc.set_presets_block(std::make_shared<ZData>(full.data(), int(n)));
        FacePresetCollection target;
        target.add_preset(preset("session", "s"));
        doc.load_presets(target);
        EXPECT_LE(target.section_list(0).size(), 3u) << n;
        for (const auto& p : target.section_list(0))
            EXPECT_GE(p->data.size, 1);
    }
    for (size_t i = 0; i < full.size(); ++i) {
        for (uint8_t bit : {uint8_t(1), uint8_t(0x80)}) {
            Bytes flipped = full;
            flipped[i] ^= bit;
            FaceEditorDocument doc;
            doc.set_presets_block(std::make_shared<ZData>(flipped.data(), int(flipped.size())));
            FacePresetCollection target;
            doc.load_presets(target);
            EXPECT_LE(target.section_list(0).size(), 3u);
        }
    }
}

}  // namespace
