// The face-editor state stream: snapshots written and read back, every packet the reader
// knows built byte by byte, pixel-map blocks of every stored pixel size, and damaged
// streams that must fail cleanly.

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Files/PixelMapBlock.h"
#include "FaceRetouch/Files/QZReader.h"
#include "FaceRetouch/Files/QZWriter.h"
#include "FaceRetouch/tests/QZStreamBuilder.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A state stream put together packet by packet (all packets plain, lengths packed).
using StateStream = QZStreamTest::QZStreamBuilder;

// Appends each value with its highest byte first, in width bytes. The cast to unsigned keeps the
// two's complement bits, so -5 in two bytes is FF FB. Bits above the width are dropped, which lets
// 65535 be given to i16 as FF FF.
Bytes be(std::initializer_list<int64_t> values, int width)
{
    Bytes b;
    for (int64_t v : values)
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            b.push_back(uint8_t(uint64_t(v) >> shift));
    return b;
}
Bytes i32(std::initializer_list<int64_t> v) { return be(v, 4); }
Bytes i16(std::initializer_list<int64_t> v) { return be(v, 2); }
Bytes u8(std::initializer_list<int64_t> v) { return be(v, 1); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Text goes low byte first, unlike the numbers from be(), and ends with a zero unit of two bytes.
// "x" becomes 78 00 00 00.
Bytes ustring(const std::u16string& s)
{
    Bytes b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    b.insert(b.end(), {0, 0});
    return b;
}

// The other form of text: the number of 16-bit units in four bytes, high byte first, then the
// units without an end mark. "Old.png" takes 4 + 14 bytes.
Bytes counted_utf16(const std::u16string& s)
{
    Bytes b = i32({int64_t(s.size())});
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

Bytes string8(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Returns the reader's result code. The state is changed in place and need not be fresh, which the
// tests use to see what a read leaves alone. Without a document a photo packet is passed over and
// the result is still 0.
int read_state(const Bytes& b, FaceEditState& state, bool partial = false, FaceEditorDocument* document = nullptr)
{
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    QZReader reader(&state, document);
    // Has to be set before read(), since it decides which packets are applied.
    reader.partial = partial;
    return reader.read(in, true);
}

Bytes write_state(const FaceEditState& state, int mode = 0)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    QZWriter writer(&state, mode);
    writer.write(out);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

std::string text(const ZUString& s)
{
    return s.to_qstring().toStdString();
}

// Every slider of both trees, id to value.
std::vector<std::pair<int, int>> slider_values(const FaceEditState& state)
{
    std::vector<std::pair<int, int>> out;
    // The tree walk hands out non-const nodes, so the const has to go; the walk itself just reads
    // ids and values.
    auto& controls = const_cast<FaceControlSet&>(state.inq_controls());
    // The main tree always goes before the second one, so two results can be compared element by
    // element.
    for (ZRootNode* tree : {controls.inq_main_tree(), controls.inq_second_tree()})
        tree->for_each_node([&](ZBaseNode& n) {
            // The kind is checked first because the static_cast to ZSliderNode is valid for a
            // slider node alone.
            if (n.inq_kind() == ZBaseNode::KIND_SLIDER)
                out.emplace_back(n.inq_id(), static_cast<ZSliderNode&>(n).inq_value());
        });
    return out;
}

// Settles a state as a read does, so a snapshot's values compare with what a reader makes.
void settle(FaceEditState& state)
{
    state.inq_controls().after_load();
}

// Gives a state recognisable values. The same seed repeats them within one build, but
// std::uniform_int_distribution may draw other numbers with another standard library, so tests
// should compare against the filled state and not against fixed numbers.
void fill_state(FaceEditState& state, unsigned seed)
{
    std::mt19937 random(seed);
    for (ZRootNode* tree : {state.inq_controls().inq_main_tree(), state.inq_controls().inq_second_tree()})
        tree->for_each_node([&](ZBaseNode& n) {
            if (n.inq_kind() != ZBaseNode::KIND_SLIDER)
                return;
            auto& s = static_cast<ZSliderNode&>(n);
            // A slider with members is not set here directly; just the ones without members get a
            // random value from their own range.
            if (!s.inq_members().empty())
                return;
            std::uniform_int_distribution<int> pick(s.inq_minimum(), s.inq_maximum());
            s.set_value(pick(random), 0);
        });
    // Has to follow the slider values, so that what settling makes of them is what the comparison
    // with a read state sees.
    settle(state);
    state.set_gl_flag(1);
    // The settings records hold two bytes per value. A negative number here shows that the sign
    // survives.
    state.set_sp_value(-123);
    state.set_mh_value(4321);
    state.set_re_flag(1);
    // Both names need an extension: the reader ignores a catch light name without one, and the
    // comparison after a round trip would then fail.
    state.set_catch_light_name(ZUString("Catch \u00e9.png"));
    state.set_contact_lens_name(ZUString("Lens blue.tif"));
    // Choices 2, 4, 6 and 14 keep their default names, so comparing all 15 indexes also covers
    // names that were not set here.
    for (int index : {0, 1, 3, 5, 7, 8, 9, 10, 11, 12, 13})
        state.set_option_name(index, ZUString(("Look " + std::to_string(index)).c_str()));
}

// Lists the packet types of a stream in order, without using the reader, so that the writer is
// checked on its own. The end packet is not listed.
std::vector<int> packet_types(const Bytes& b)
{
    std::vector<int> out;
    // The header takes ten bytes; the first packet's type follows.
    size_t at = 10;
    while (at + 3 <= b.size()) {
        const int type = (b[at] << 8) | b[at + 1];
        at += 2;
        uint32_t n = b[at];
        // The top two bits of the first length byte give its size: 11 means four bytes, 10 two
        // bytes, otherwise one. For example 81 2C is 0x012C, a length of 300. The test for 11 has
        // to come first, because such a byte also has the 0x80 bit set.
        if ((n & 0xC0) == 0xC0) {
            n = ((b[at] & 0x3F) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
            at += 4;
        } else if (n & 0x80) {
            n = ((b[at] & 0x3F) << 8) | b[at + 1];
            at += 2;
        } else {
            at += 1;
        }
        if (type == 0)
            break;
        out.push_back(type);
        // The position already stands behind the length, so adding the payload's size leads to the
        // next type.
        at += n;
    }
    return out;
}

} // namespace

TEST(QZStateStream, ModeZeroSnapshotReadPartiallyRestoresEveryValue)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        // Processed faces: no slider is masked by the faces' condition flags (which the
        // reader brings up to date), so every slider is compared by its own value.
        FaceEditState a;
        fill_state(a, seed);
        a.set_processed(1);
        a.update_control_flags();
        const Bytes b = write_state(a);

        FaceEditState r;
        // Set on the reading side too, so that the flags which mask sliders are the same in both
        // states.
        r.set_processed(1);
        // Starting from 0, a flag of 1 afterwards can only come from the read.
        r.set_sm_flag(0);
        ASSERT_EQ(ZBOFStreamReader::RESULT_OK, read_state(b, r, true)) << seed;
        EXPECT_EQ(slider_values(a), slider_values(r)) << seed;
        EXPECT_EQ(a.inq_gl_flag(), r.inq_gl_flag());
        EXPECT_EQ(a.inq_sp_value(), r.inq_sp_value());
        EXPECT_EQ(a.inq_mh_value(), r.inq_mh_value());
        EXPECT_EQ(a.inq_re_flag(), r.inq_re_flag());
        EXPECT_EQ(a.inq_sm_flag(), r.inq_sm_flag());
        EXPECT_EQ(text(a.inq_catch_light_name()), text(r.inq_catch_light_name()));
        EXPECT_EQ(text(a.inq_contact_lens_name()), text(r.inq_contact_lens_name()));
        for (int index = 0; index < 15; ++index)
            EXPECT_EQ(text(a.inq_option_name(index)), text(r.inq_option_name(index))) << index;
    }
}

TEST(QZStateStream, WriterPacketsInOrderPerMode)
{
    FaceEditState a;
    fill_state(a, 7);
    const struct {
        // Just the first packets of each mode are fixed here; what else a mode writes may follow
        // them.
        int mode;
        std::vector<int> first;
    } cases[] = {
        {0, {0x1401, 0x1505, 0x1504, 0x1507}},
        {100, {0x1401, 0x1505}},
        {101, {0x1401, 0x1505}},
        {102, {0x1401, 0x1505, 0x1504, 0x1507}},
        {105, {0x1401}},
    };
    for (const auto& c : cases) {
        const std::vector<int> types = packet_types(write_state(a, c.mode));
        // Guards the next line, which would otherwise step past the end of a list that is too
        // short.
        ASSERT_GE(types.size(), c.first.size()) << c.mode;
        EXPECT_EQ(c.first, std::vector<int>(types.begin(), types.begin() + long(c.first.size()))) << c.mode;
        // Neither 0x1504 nor 0x1507 follows in the modes that leave the names out.
        if (c.mode == 100 || c.mode == 101 || c.mode == 105)
            for (int t : types)
                EXPECT_TRUE(t != 0x1504 && t != 0x1507) << c.mode;
    }
}

TEST(QZStateStream, SettingsRecordsOfEachMode)
{
    FaceEditState a;
    fill_state(a, 9);
    // The settings packet's keys, read back from the stream's bytes.
    auto keys_of = [](const Bytes& b) {
        std::string keys;
        size_t at = 10;
        while (at + 3 <= b.size()) {
            const int type = (b[at] << 8) | b[at + 1];
            uint32_t n = b[at + 2];
            size_t head = 3;
            if ((n & 0xC0) == 0xC0) {
                n = ((b[at + 2] & 0x3F) << 24) | (b[at + 3] << 16) | (b[at + 4] << 8) | b[at + 5];
                head = 6;
            } else if (n & 0x80) {
                n = ((b[at + 2] & 0x3F) << 8) | b[at + 3];
                head = 4;
            }
            if (type == 0x1505)
                for (uint32_t k = 0; k + 4 <= n; k += 4)
                    keys += std::string(reinterpret_cast<const char*>(&b[at + head + k]), 2) + " ";
            if (type == 0)
                break;
            at += head + n;
        }
        return keys;
    };
    // Mode 0 writes all five records. Modes 100, 101 and 102 each write a part of them, and none
    // of these three writes SM, so a state's SM flag travels with mode 0.
    EXPECT_EQ("GL SP MH RE SM ", keys_of(write_state(a, 0)));
    EXPECT_EQ("GL ", keys_of(write_state(a, 100)));
    EXPECT_EQ("SP MH ", keys_of(write_state(a, 101)));
    EXPECT_EQ("RE ", keys_of(write_state(a, 102)));
    EXPECT_EQ("", keys_of(write_state(a, 105)));
}

TEST(QZStateStream, PartialReadSkipsThePhotoAndEveryOtherPacket)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/p.png";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the document is given its path.
    std::ofstream(path, std::ios::binary) << "photo";
    FaceEditorDocument document(std::make_shared<PhotoImage>(ZFilePath(path.c_str())));
    const std::shared_ptr<PhotoImage> before = document.inq_photo();
    // A photo payload is one byte, the extension with its zero byte, and then the bytes of the
    // photo's file.
    const Bytes photo = cat({u8({0}), string8(".png"), Bytes{1, 2, 3, 4}});
    // SP comes twice, as -5 in 0x1500 and as 77 in 0x1512, so its final value tells which of the
    // two packets were applied.
    const Bytes b = StateStream()
                        .packet(0x1100, photo)
                        .packet(0x1600, i32({1, 2, 3, 4}))
                        .packet(0x1500, cat({u8({1}), i16({-5}), i16({9})}))
                        .packet(0x1512, i16({77}))
                        .end();
    FaceEditState s;
    ASSERT_EQ(0, read_state(b, s, true, &document));
    EXPECT_EQ(before, document.inq_photo());
    EXPECT_TRUE(s.inq_face_region() == ZIntRect());
    // -5 and not 77: a partial read applies 0x1500 and passes over the later 0x1512.
    EXPECT_EQ(-5, s.inq_sp_value());
    EXPECT_EQ(9, s.inq_mh_value());

    // Read in full, the photo packet replaces the document's photo.
    FaceEditState t;
    ASSERT_EQ(0, read_state(b, t, false, &document));
    EXPECT_NE(before, document.inq_photo());
    EXPECT_TRUE(document.inq_photo()->is_restored());
    EXPECT_TRUE(t.inq_face_region() == ZIntRect(1, 2, 3, 4));
    // In a full read both packets are applied in stream order, so the later 0x1512 replaces the
    // -5.
    EXPECT_EQ(77, t.inq_sp_value());
}

// One packet read into a fresh state: its result and its effect.
struct PacketCase {
    const char* what;
    int type;
    Bytes payload;
    int result;
    // May be null where the result code is the whole test. It is run when the result is the
    // expected one.
    std::function<void(const FaceEditState&)> check;
};

TEST(QZStateStream, EveryPacketOfTheReader)
{
    // One pixel of three stored bytes behind the sizes 1 by 1 and the code 3. The reader widens it
    // to four bytes, so the image has a fourth byte to check.
    const Bytes block = cat({i32({1, 1, 3}), Bytes{10, 20, 30}});
    // A count larger than the packet's bytes drops that packet's values and still gives 0, as does
    // an index or type the reader has no place for. The one failing case is 0x1401 with the id
    // 1101 and no value behind it, which gives 5.
    const std::vector<PacketCase> cases = {
        {"0x1000 kind and gender", 0x1000, cat({string8("name"), i16({0, 5, 2})}), 0,
         [](const FaceEditState& s) {
             EXPECT_EQ(5, s.inq_kind());
             EXPECT_EQ(2, s.inq_gender());
             EXPECT_EQ(1, s.inq_gender_chosen());
         }},
        {"0x1100 without a document", 0x1100, cat({u8({0}), string8(".png"), Bytes{1}}), 0, nullptr},
        {"0x1200 points", 0x1200, cat({u8({1, 1}), i32({4}), i16({2, -4, 6, 8}), i32({1}), i16({0}), i32({0})}), 0,
         [](const FaceEditState& s) {
             ASSERT_EQ(4, s.inq_points().inq_count());
             // Coordinates are stored doubled: 2 is read as 1.0, -4 as -2.0 and 8 as 4.0.
             EXPECT_EQ(1.0, s.inq_points()[0]);
             EXPECT_EQ(-2.0, s.inq_points()[1]);
             EXPECT_EQ(4.0, s.inq_points()[3]);
             EXPECT_EQ(1, s.inq_points_stored_flag());
             EXPECT_EQ(1, s.inq_markup_found());
         }},
        {"0x1200 count above the largest", 0x1200, cat({u8({0, 0}), i32({10000000}), Bytes(16, 0)}), 0,
         [](const FaceEditState& s) { EXPECT_EQ(0, s.inq_points().inq_count()); }},
        {"0x1200 count beyond the packet", 0x1200, cat({u8({0, 0}), i32({1000}), i16({1, 2})}), 0,
         [](const FaceEditState& s) { EXPECT_EQ(0, s.inq_markup_found()); }},
        {"0x1300 bytes of index 1", 0x1300, cat({u8({1}), Bytes{7, 8, 9}}), 0,
         [](const FaceEditState& s) {
             ZByteBuffer* b = const_cast<FaceEditState&>(s).inq_layer_bytes(1);
             ASSERT_EQ(3, b->size);
             EXPECT_EQ(9, b->data[2]);
         }},
        {"0x1300 index 2 skipped", 0x1300, cat({u8({2}), Bytes{7, 8, 9}}), 0,
         [](const FaceEditState& s) {
             // Byte layers have the indexes 0 and 1, so both must still be empty after a packet
             // for index 2.
             EXPECT_EQ(0, const_cast<FaceEditState&>(s).inq_layer_bytes(0)->size);
             EXPECT_EQ(0, const_cast<FaceEditState&>(s).inq_layer_bytes(1)->size);
         }},
        {"0x1301 image of index 2", 0x1301, cat({u8({2}), block, Bytes{0, 0}}), 0,
         [](const FaceEditState& s) {
             ASSERT_NE(nullptr, s.inq_layer_image(2));
             // The block stores three bytes per pixel; the fourth is the opaque alpha added on
             // reading. The two bytes behind the block are ignored.
             EXPECT_EQ(255, s.inq_layer_image(2)->row(0)[3]);
         }},
        {"0x1301 index 3 discarded", 0x1301, cat({u8({3}), block}), 0,
         [](const FaceEditState& s) {
             // Images have the indexes 0 to 2. The packet for index 3 must not end up in one of
             // them.
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(nullptr, s.inq_layer_image(i));
         }},
        {"0x1401 end id first", 0x1401, i32({-1}), 0, nullptr},
        {"0x1401 id without value", 0x1401, i32({1101}), 5, nullptr},
        {"0x1500 settings", 0x1500, cat({u8({1}), i16({-7}), i16({65535})}), 0,
         [](const FaceEditState& s) {
             EXPECT_EQ(1, s.inq_re_flag());
             EXPECT_EQ(-7, s.inq_sp_value());
             // FF FF is read as unsigned for MH, while SP before it is signed: FF F9 gives -7.
             EXPECT_EQ(65535, s.inq_mh_value());
         }},
        {"0x1501 circles", 0x1501, i32({40, 80, 8, 4, 4, 8, 16, 0}), 0,
         [](const FaceEditState& s) {
             const B3EllipseRegion& r = s.inq_region(0);
             // Positions and sizes are stored times four: 40 is 10.0 and the size 8 is 2.0 on both
             // axes. The inner ratio is the fourth number over the third, 4 / 8 = 0.5.
             EXPECT_EQ(10.0, r.centre_x);
             EXPECT_EQ(20.0, r.centre_y);
             EXPECT_EQ(0.5, r.inner_ratio);
             EXPECT_EQ(2.0, r.axis1_x);
             EXPECT_EQ(0.0, r.axis1_y);
             EXPECT_EQ(2.0, r.axis2_y);
             EXPECT_EQ(1, r.valid);
             // a = 0 leaves the ratio finite.
             EXPECT_EQ(0.0, s.inq_region(1).inner_ratio);
         }},
        {"0x1503 ellipses", 0x1503, i32({4, 8, 12, 16, 20, 24, 50, 0, 0, 4, 0, 0, 4, 25}), 0,
         [](const FaceEditState& s) {
             // Seven numbers for each region: the centre, two axis vectors, all times four, and
             // the ratio in percent. 12 and 16 give the first axis (3, 4), and 50 gives 0.5.
             const B3EllipseRegion& r = s.inq_region(0);
             EXPECT_EQ(3.0, r.axis1_x);
             EXPECT_EQ(4.0, r.axis1_y);
             EXPECT_EQ(5.0, r.axis2_x);
             EXPECT_EQ(6.0, r.axis2_y);
             EXPECT_EQ(0.5, r.inner_ratio);
             EXPECT_EQ(0.25, s.inq_region(1).inner_ratio);
         }},
        {"0x1506 with the second point", 0x1506,
         i32({4, 8, 1, 2, 12, 16, 20, 24, 50, 0, 0, 0, 0, 0, 0, 0, 0, 10}), 0,
         [](const FaceEditState& s) {
             // Nine numbers for each region, as in 0x1503 but with a second point behind the
             // centre. Its 1 and 2 are divided by four too, giving 0.25 and 0.5.
             const B3EllipseRegion& r = s.inq_region(0);
             EXPECT_EQ(0.25, r.aux_x);
             EXPECT_EQ(0.5, r.aux_y);
             EXPECT_EQ(3.0, r.axis1_x);
             EXPECT_EQ(6.0, r.axis2_y);
             // Both are still 0 although the packet brought axes and a ratio: reading does not
             // fill these two fields.
             EXPECT_EQ(0.0, r.inner_ratio_sq);
             EXPECT_EQ(0.0, r.det);
         }},
        {"0x1502 counted catch light", 0x1502, counted_utf16(u"Old.png"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Old.png", text(s.inq_catch_light_name())); }},
        {"0x1502 count beyond the packet", 0x1502, cat({i32({100}), Bytes{65, 0}}), 0,
         [](const FaceEditState& s) { EXPECT_EQ(text(FaceEditState().inq_catch_light_name()), text(s.inq_catch_light_name())); }},
        {"0x1504 without an extension", 0x1504, ustring(u"Star"), 0,
         [](const FaceEditState& s) { EXPECT_EQ(text(FaceEditState().inq_catch_light_name()), text(s.inq_catch_light_name())); }},
        {"0x1504 catch light", 0x1504, ustring(u"Star.jpg"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Star.jpg", text(s.inq_catch_light_name())); }},
        {"0x1507 contact lens", 0x1507, ustring(u"Green.tif"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Green.tif", text(s.inq_contact_lens_name())); }},
        {"0x1510 counted third name", 0x1510, counted_utf16(u"Skin.png"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Skin.png", text(s.inq_skin_texture_name())); }},
        {"0x1511 third name", 0x1511, ustring(u"Skin2.png"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Skin2.png", text(s.inq_skin_texture_name())); }},
        {"0x1512 SP", 0x1512, i16({-300}), 0, [](const FaceEditState& s) { EXPECT_EQ(-300, s.inq_sp_value()); }},
        {"0x1518 list", 0x1518, i32({3, 5, -6, 7}), 0,
         [](const FaceEditState& s) { EXPECT_EQ((std::vector<int32_t>{5, -6, 7}), s.inq_list_values()); }},
        {"0x1518 count beyond the packet", 0x1518, i32({0x7FFFFFFF, 1}), 0,
         [](const FaceEditState& s) { EXPECT_TRUE(s.inq_list_values().empty()); }},
        {"0x1519 choice 0", 0x1519, ustring(u"Zero"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Zero", text(s.inq_option_name(0))); }},
        {"0x3000 choice 1", 0x3000, ustring(u"One"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("One", text(s.inq_option_name(1))); }},
        {"0x300B choice 12", 0x300B, ustring(u"Twelve"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Twelve", text(s.inq_option_name(12))); }},
        {"0x300D choice 13", 0x300D, ustring(u"Thirteen"), 0,
         [](const FaceEditState& s) { EXPECT_EQ("Thirteen", text(s.inq_option_name(13))); }},
        {"0x300E skipped", 0x300E, ustring(u"Fourteen"), 0,
         [](const FaceEditState& s) { EXPECT_EQ(text(FaceEditState().inq_option_name(14)), text(s.inq_option_name(14))); }},
        {"0x300C skipped", 0x300C, ustring(u"Unused"), 0,
         [](const FaceEditState& s) {
             // All 15 names are compared with those of a fresh state, since a packet that is
             // wrongly accepted could land on any index.
             const FaceEditState fresh;
             for (int i = 0; i < 15; ++i)
                 EXPECT_EQ(text(fresh.inq_option_name(i)), text(s.inq_option_name(i)));
         }},
        {"0x1600 region", 0x1600, i32({-1, 2, 300, 400}), 0,
         [](const FaceEditState& s) { EXPECT_TRUE(s.inq_face_region() == ZIntRect(-1, 2, 300, 400)); }},
        {"0x1700 SK lowest bit", 0x1700, i32({6}), 0, [](const FaceEditState& s) { EXPECT_EQ(0, s.inq_sk_flag()); }},
        {"0x1700 SK set", 0x1700, i32({3}), 0, [](const FaceEditState& s) { EXPECT_EQ(1, s.inq_sk_flag()); }},
        {"0x1900 CH", 0x1900, i16({2}), 0, [](const FaceEditState& s) { EXPECT_EQ(1, s.inq_child()); }},
        {"0x1B00 packed list", 0x1B00, cat({i32({3}), Bytes{1, 2, 3}}), 0,
         [](const FaceEditState& s) {
             ASSERT_EQ(3, s.inq_engine_block().count);
             EXPECT_EQ(3, s.inq_engine_block()[2]);
         }},
        {"0x1B00 count beyond the packet", 0x1B00, cat({i32({0x7FFFFFFF}), Bytes{1, 2}}), 0,
         [](const FaceEditState& s) { EXPECT_EQ(0, s.inq_engine_block().count); }},
        {"0x2000 VI zero", 0x2000, i16({0}), 0, [](const FaceEditState& s) { EXPECT_EQ(1, s.inq_found()); }},
        {"0x2000 VI non-zero", 0x2000, i16({4}), 0, [](const FaceEditState& s) { EXPECT_EQ(0, s.inq_found()); }},
        {"0x2200 named data", 0x2200, cat({string8("blob"), Bytes{9, 8, 7}}), 0,
         [](const FaceEditState& s) {
             std::shared_ptr<ZData> d = s.inq_named_data("blob");
             ASSERT_NE(nullptr, d);
             ASSERT_EQ(3, d->bytes.size);
             EXPECT_EQ(7, d->bytes.data[2]);
         }},
        {"0x2200 name without end", 0x2200, Bytes{'a', 'b'}, 0,
         [](const FaceEditState& s) { EXPECT_TRUE(s.inq_all_named_data().empty()); }},
        {"0x2F00 unknown", 0x2F00, Bytes{1, 2, 3}, 0, nullptr},
    };
    for (const PacketCase& c : cases) {
        // A new state for each case, so that no case can pass on values left by the one before.
        FaceEditState s;
        const int result = read_state(StateStream().packet(c.type, c.payload).end(), s);
        EXPECT_EQ(c.result, result) << c.what;
        // With an unexpected result the check would just add misleading failures, so it is left
        // out.
        if (c.check && result == c.result)
            c.check(s);
    }
}

TEST(QZStateStream, SettingsRecordPacket)
{
    // Builds records of two key letters and a value of two bytes, high byte first: {"SP", 5}
    // becomes 'S', 'P', 0, 5.
    auto records = [](std::initializer_list<std::pair<const char*, int>> list) {
        Bytes b;
        for (const auto& [key, value] : list)
            b.insert(b.end(), {uint8_t(key[0]), uint8_t(key[1]), uint8_t(value >> 8), uint8_t(value)});
        return b;
    };
    {
        FaceEditState s;
        s.set_sm_flag(0);
        ASSERT_EQ(0, read_state(StateStream().packet(0x1505, records({{"SP", 5}, {"SP", 9}, {"GL", 1}})).end(), s));
        // SP is in the packet twice, as 5 and as 9: the first record of a key counts.
        EXPECT_EQ(5, s.inq_sp_value());
        EXPECT_EQ(1, s.inq_gl_flag());
        // No SM record: the reader's 1 stays.
        EXPECT_EQ(1, s.inq_sm_flag());
    }
    {
        FaceEditState s;
        s.set_sm_flag(1);
        s.update_control_flags();
        const uint32_t sm_bit = 2;
        // Makes sure the bit is set beforehand; otherwise finding it clear after the read would
        // prove nothing.
        ASSERT_NE(0u, s.inq_controls().inq_main_tree()->inq_condition_mask() & sm_bit);
        // The unknown key XX is passed over and does not make the read fail.
        ASSERT_EQ(0, read_state(StateStream().packet(0x1505, records({{"SM", 0}, {"MH", 65535}, {"XX", 3}})).end(), s));
        EXPECT_EQ(0, s.inq_sm_flag());
        EXPECT_EQ(65535, s.inq_mh_value());
        // The controls' condition flags follow the flag read at once.
        EXPECT_EQ(0u, s.inq_controls().inq_main_tree()->inq_condition_mask() & sm_bit);
    }
    {
        // A cut record: nothing is applied.
        FaceEditState s;
        Bytes b = records({{"SP", 5}});
        // Makes the payload five bytes, which is not a multiple of four. The whole packet is then
        // ignored, the complete SP record in front included, and the read still gives 0.
        b.push_back('R');
        ASSERT_EQ(0, read_state(StateStream().packet(0x1505, b).end(), s));
        EXPECT_EQ(FaceEditState().inq_sp_value(), s.inq_sp_value());
    }
}

TEST(QZStateStream, EmptyTextsChangeNothing)
{
    FaceEditState s;
    const FaceEditState fresh;
    ASSERT_EQ(0, read_state(StateStream().packet(0x1504, ustring(u"")).packet(0x1507, ustring(u"x")).end(), s));
    EXPECT_EQ(text(fresh.inq_catch_light_name()), text(s.inq_catch_light_name()));
    EXPECT_EQ(text(fresh.inq_contact_lens_name()), text(s.inq_contact_lens_name()));
    // An empty choice string reads as the empty text.
    ASSERT_EQ(0, read_state(StateStream().packet(0x1519, ustring(u"")).end(), s));
    // A choice name may be empty, unlike the catch light and contact lens names, which keep their
    // old text in that case.
    EXPECT_EQ("", text(s.inq_option_name(0)));
}

TEST(QZStateStream, SectionOpenFlags)
{
    FaceEditState s;
    const std::vector<FaceControlSet::Section> sections = s.inq_controls().inq_sections();
    ASSERT_FALSE(sections.empty());
    const int id = sections[0].id;
    const bool was = sections[0].open;
    // Each entry is a four-byte id and one byte for open or closed. The flag is the opposite of
    // the present one, so that a change shows. The unknown id 99999 is passed over, and the last
    // two bytes are too short for an entry and are ignored.
    const Bytes payload = cat({i32({id}), u8({was ? 0 : 1}), i32({99999}), u8({1}), Bytes{1, 2}});
    ASSERT_EQ(0, read_state(StateStream().packet(0x1A00, payload).end(), s));
    // The sections are fetched again because the vector above is a copy made before the read.
    EXPECT_EQ(!was, s.inq_controls().inq_sections()[0].open);
}

// ---- pixel-map blocks ------------------------------------------------------------------

TEST(QZStateStream, PixelMapBlocksOfEveryCode)
{
    // Two pixels wide, two rows: stored bytes 1, 2, 3, ... top row first.
    const struct {
        // The code is the number of bytes a stored pixel takes. Codes 3 and 6 have no alpha and
        // are widened to four channels, with 255 in each added byte.
        int code;
        int type;
        // The map's top row and bottom row as they must lie in memory.
        Bytes top;
        Bytes bottom;
    } cases[] = {
        {1, ZGeneralPixelMap::Alpha8, {1, 2}, {3, 4}},
        {2, ZGeneralPixelMap::Alpha16, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {3, ZGeneralPixelMap::BGRA8, {1, 2, 3, 255, 4, 5, 6, 255}, {7, 8, 9, 255, 10, 11, 12, 255}},
        {4, ZGeneralPixelMap::BGRA8, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}},
        {6, ZGeneralPixelMap::BGRA16, {1, 2, 3, 4, 5, 6, 255, 255, 7, 8, 9, 10, 11, 12, 255, 255},
         {13, 14, 15, 16, 17, 18, 255, 255, 19, 20, 21, 22, 23, 24, 255, 255}},
        {8, ZGeneralPixelMap::BGRA16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    };
    for (const auto& c : cases) {
        Bytes payload = i32({2, 2, c.code});
        // Two by two pixels of code bytes each: code 3 stores 12 bytes, numbered 1 to 12.
        for (int i = 1; i <= 4 * c.code; ++i)
            payload.push_back(uint8_t(i));
        payload.push_back(0xEE); // one byte the block does not use
        ZByteBuffer buffer(payload.data(), int(payload.size()));
        ZRMemory in(&buffer);
        int remaining = int(payload.size());
        std::unique_ptr<ZGeneralPixelMap> map = read_pixel_map_block(in, remaining);
        ASSERT_NE(nullptr, map) << c.code;
        // The reader takes what it used off the count. For code 3 that is 12 bytes of header and
        // 12 of pixels out of 25, leaving the one extra byte.
        EXPECT_EQ(1, remaining) << c.code;
        EXPECT_EQ(c.type, map->type) << c.code;
        ASSERT_EQ(2, map->width);
        ASSERT_EQ(2, map->height);
        // The block starts with the top row, while row 0 of the map is the bottom one, so the
        // first stored row is found in row 1. Comparing c.top.size() bytes leaves out whatever may
        // lie behind the pixels in a row.
        EXPECT_EQ(0, std::memcmp(map->row(1), c.top.data(), c.top.size())) << c.code;
        EXPECT_EQ(0, std::memcmp(map->row(0), c.bottom.data(), c.bottom.size())) << c.code;

        // Written again (4- and 8-byte pixels for the widened codes), the block reads the same.
        ZByteBuffer again;
        ZWMemory out(&again);
        write_pixel_map_block(out, *map);
        ZRMemory in2(&again);
        int left = again.size;
        std::unique_ptr<ZGeneralPixelMap> back = read_pixel_map_block(in2, left);
        ASSERT_NE(nullptr, back);
        // The writer must produce exactly the bytes the reader uses, with none left over.
        EXPECT_EQ(0, left);
        EXPECT_EQ(0, std::memcmp(back->row(1), map->row(1), c.top.size()));
    }
}

TEST(QZStateStream, CodeThreeWidthOneIsOneOpaquePixel)
{
    const Bytes payload = cat({i32({1, 1, 3}), Bytes{5, 6, 7}});
    ZByteBuffer buffer(payload.data(), int(payload.size()));
    ZRMemory in(&buffer);
    int remaining = int(payload.size());
    std::unique_ptr<ZGeneralPixelMap> map = read_pixel_map_block(in, remaining);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(4, map->bytes_per_pixel);
    EXPECT_EQ((Bytes{5, 6, 7, 255}), Bytes(map->row(0), map->row(0) + 4));
}

TEST(QZStateStream, PixelMapBlocksRefused)
{
    const struct {
        const char* what;
        Bytes payload;
        // What is left shows how far the reader went. Code 5 leaves its 5 pixel bytes, so it is
        // refused right after the 12-byte header; a zero width leaves 0 because the payload is
        // nothing but a header.
        int remaining_after; // -1: not checked
    } cases[] = {
        {"zero width", i32({0, 2, 1}), 0},
        {"negative height", i32({2, -1, 1}), 0},
        {"code 5", cat({i32({1, 1, 5}), Bytes(5, 0)}), 5},
        {"code 7", cat({i32({1, 1, 7}), Bytes(7, 0)}), 7},
        {"code 0", i32({1, 1, 0}), 0},
        {"rows beyond the packet", cat({i32({2, 2, 1}), Bytes{1, 2, 3}}), -1},
        {"sizes beyond 32 bits", i32({0x7FFFFFFF, 0x7FFFFFFF, 8}), -1},
        {"header cut", i32({1, 1}), -1},
    };
    for (const auto& c : cases) {
        ZByteBuffer buffer(c.payload.data(), int(c.payload.size()));
        ZRMemory in(&buffer);
        int remaining = int(c.payload.size());
        EXPECT_EQ(nullptr, read_pixel_map_block(in, remaining)) << c.what;
        if (c.remaining_after >= 0)
            EXPECT_EQ(c.remaining_after, remaining) << c.what;
    }
}

// ---- the photo packet ------------------------------------------------------------------

TEST(QZStateStream, PhotoPacketExtensions)
{
    const struct {
        // Accepted with or without the dot and in either case. Names of other formats, an empty
        // text and anything with a path in it give 5.
        std::string extension;
        int result;
    } cases[] = {
        {".png", 0},     {"jpg", 0},     {".JPEG", 0},  {".Tif", 0},  {".tiff", 0}, {".jpe", 0},
        {"", 5},         {".exe", 5},    {".sh", 5},    {".txt", 5},  {".a b", 5},  {"/../x", 5},
        {".png/..", 5},  {".gif", 5},
    };
    for (const auto& c : cases) {
        // The three bytes are no image, yet the allowed extensions give 0: the packet is judged by
        // its extension and not by decoding the photo.
        const Bytes payload = cat({u8({0}), string8(c.extension), Bytes{1, 2, 3}});
        FaceEditorDocument document;
        FaceEditState s;
        EXPECT_EQ(c.result, read_state(StateStream().packet(0x1100, payload).end(), s, false, &document))
            << c.extension;
        // The document starts without a photo, so a refused packet must leave it without one.
        EXPECT_EQ(c.result == 0, document.inq_photo() != nullptr) << c.extension;
    }
}

TEST(QZStateStream, PhotoPacketWithoutFileBytesIsRefused)
{
    // Exactly 2 + extension length bytes: the file has no byte.
    const Bytes payload = cat({u8({0}), string8(".png")});
    ZByteBuffer buffer(payload.data(), int(payload.size()));
    ZRMemory in(&buffer);
    // The braces matter: with round brackets the line could be taken as the declaration of a
    // function.
    PhotoImage photo{ZFilePath()};
    EXPECT_EQ(5, read_encoded_photo(in, int(payload.size()), photo));
    EXPECT_FALSE(photo.is_restored());
}

// ---- damaged streams -------------------------------------------------------------------

TEST(QZStateStream, TruncatedAndBitFlippedStreamsFailCleanly)
{
    FaceEditState a;
    fill_state(a, 11);
    const Bytes extra = StateStream()
                            .packet(0x1518, i32({2, 1, 2}))
                            .packet(0x1B00, cat({i32({2}), Bytes{1, 2}}))
                            .packet(0x1200, cat({u8({0, 0}), i32({2}), i16({1, 2}), i32({0}), i32({0})}))
                            .packet(0x1301, cat({u8({0}), i32({1, 1, 1}), Bytes{5}}))
                            .end();
    Bytes b = write_state(a);
    // The whole snapshot, then the extra packets in place of its end packet.
    b.resize(b.size() - 3);
    // Starts at 10 to leave out the header of the extra stream; its end packet then closes the
    // joined one.
    b.insert(b.end(), extra.begin() + 10, extra.end());
    {
        FaceEditState r;
        // The joined stream must read cleanly first, or the failures below would say nothing about
        // the damage.
        ASSERT_EQ(0, read_state(b, r));
    }
    // Every cut before the end fails; nothing beyond the packet is allocated or read.
    for (size_t n = 0; n + 3 < b.size(); n += 7) {
        FaceEditState r;
        const Bytes cut(b.begin(), b.begin() + long(n));
        EXPECT_NE(0, read_state(cut, r)) << n;
    }
    // Flipped bits either fail or read; neither crashes nor reads out of bounds.
    std::mt19937 random(5);
    for (int k = 0; k < 400; ++k) {
        Bytes flipped = b;
        // Flips start behind the ten header bytes, so that the damage reaches the packets and is
        // not stopped at the magic.
        const size_t at = 10 + random() % (flipped.size() - 10);
        flipped[at] ^= uint8_t(1u << (random() % 8));
        FaceEditState r;
        // The result is not checked, because a flipped bit in a value gives a stream that still
        // reads.
        read_state(flipped, r);
    }
}

TEST(QZStateStream, AWrongMagicChangesNothing)
{
    FaceEditState a;
    fill_state(a, 12);
    Bytes b = write_state(a);
    b[3] = 'X';
    FaceEditState r;
    // Taken before the read, to show that a refused header leaves the sliders untouched.
    const auto before = slider_values(r);
    EXPECT_EQ(ZBOFStreamReader::RESULT_WRONG_MAGIC, read_state(b, r));
    EXPECT_EQ(before, slider_values(r));
}

// A snapshot of the whole state carries the face's "SM" flag: the reader sets the flag
// before it reads, so without the record an undo to a snapshot of a face whose flag is
// clear would set it, and with it the condition flags that mask the face's sliders.
TEST(QZStateStream, WholeStateSnapshotKeepsTheSmFlagEitherWay)
{
    for (const int sm : {0, 1}) {
        SCOPED_TRACE(sm);
        FaceEditState a;
        a.set_sm_flag(sm);
        FaceEditState r;
        // Starts from the opposite value, so the loop covers the change from 1 to 0 as well as
        // from 0 to 1.
        r.set_sm_flag(1 - sm);
        ASSERT_EQ(ZBOFStreamReader::RESULT_OK, read_state(write_state(a), r, true));
        EXPECT_EQ(sm, r.inq_sm_flag());
        // Bit 2 of the condition mask must follow the flag, because the mask is what the sliders
        // depend on.
        EXPECT_EQ(sm != 0, (r.inq_controls().inq_main_tree()->inq_condition_mask() & 2u) != 0);
    }
}
