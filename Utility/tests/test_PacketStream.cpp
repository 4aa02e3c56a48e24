/*
 * Writes packet files with the stream writer, compares them with bytes assembled by hand, and
 * reads them back intact, cut up or damaged. The hand-built layout is an eight-byte magic and a
 * two-byte version, then packets of a big-endian type word, a packed length and the stored bytes,
 * up to a packet of type 0 and length 0. Bit 15 of the type word marks a deflated payload and bit
 * 14 a scrambled one, so a seed packet has to precede the first scrambled packet. One list of
 * items drives both sides: the writer turns it into a file, and the same list gives the event
 * strings a recording reader should log. Reading goes through `read` on a whole stream or `feed`
 * on pieces, and the two differ on files that end early.
 */
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/PacketStream/ZPackedInt.h"
#include "Utility/PacketStream/ZScrambler.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using UtilityTestSupport::bytes_of;
using UtilityTestSupport::ReportRecorder;
using UtilityTestSupport::text_of;

namespace
{

// "!#", four capital letters, a line feed and a zero byte.
const char TEST_MAGIC[] = "!#TEST\n";  // the array's terminator is the eighth byte

std::string magic_string()
{
    // The count is explicit because a string built from the bare pointer would stop at the zero
    // byte and hold 7 bytes instead of 8.
    return std::string(TEST_MAGIC, 8);
}

ZByteBuffer to_buffer(const std::string& s)
{
    // The size goes along with the pointer, so zero bytes inside the string count as data.
    return ZByteBuffer(s.data(), int(s.size()));
}

// Bytes that deflate well, and bytes that do not.
std::string compressible_bytes(size_t n)
{
    std::string s(n, '\0');
    // The 14-character phrase repeats, shifted by 0, 1 or 2 character codes in turn for each
    // stretch of 997 bytes. Byte 997 is phrase index 3, 'k', shifted by one to 'l'. Within a
    // stretch the repeats are exact, which is what deflate profits from.
    for (size_t i = 0; i < n; ++i)
        s[i] = char("packet stream "[i % 14] + (i / 997) % 3);
    return s;
}

std::string random_bytes(size_t n, uint32_t seed)
{
    // The generator is seeded by the caller, so equal arguments give equal bytes and a test may
    // call this twice for the same payload.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng() & 0xFF);
    return s;
}

// The keystream computed independently: the Park-Miller generator in 64-bit
// arithmetic, three bytes per state, lowest first.
std::vector<uint8_t> keystream(int32_t seed, size_t n)
{
    // Clearing the sign bit gives the effective seed: -5 becomes 0x7FFFFFFB. A state of 0 would
    // stay 0 and yield zero bytes for good, so callers pass a seed whose low 31 bits are not all
    // zero.
    uint64_t state = uint32_t(seed) & 0x7FFFFFFFu;
    std::vector<uint8_t> k;
    while (k.size() < n)
    {
        // The state advances before its bytes are taken, so the seed itself is never output. The
        // product stays below 2^46 and cannot overflow 64 bits. Seed 1 gives state 16807, or
        // 0x41A7, whose three bytes come out as A7, 41, 00.
        state = state * 16807u % 2147483647u;
        for (int b = 0; b < 3 && k.size() < n; ++b)
            k.push_back(uint8_t(state >> (8 * b)));
    }
    // When n is not a multiple of three the last state is cut short, so a shorter keystream is a
    // prefix of a longer one from the same seed.
    return k;
}

std::string be16(int v)
{
    // The high byte comes first: 300 gives 01 2C. Flag bits are or-ed into the value by the
    // caller, so 300 | 0x4000 gives 41 2C.
    return std::string{char(v >> 8), char(v & 0xFF)};
}

std::string packed(uint32_t v)
{
    // The top bits of the first byte tell the length: 0 for one byte, 10 for two, 11 for four. So
    // 127 is 7F, 128 is 80 80 and 16384 is C0 00 40 00. Values must stay below 2^30, since higher
    // bits would run into the marker.
    if (v < 0x80)
        return std::string(1, char(v));
    if (v < 0x4000)
        return std::string{char(0x80 | (v >> 8)), char(v & 0xFF)};
    return std::string{char(0xC0 | (v >> 24)), char(v >> 16), char(v >> 8), char(v)};
}

// A raw packet written by hand.
std::string raw_packet(int type_word, const std::string& stored)
{
    // `stored` is what lies in the file after deflating and scrambling, and the length counts just
    // that. For a deflated packet the caller has to put the packed inflated size in front of the
    // zlib stream. Type 300 with "abc" gives 01 2C 03 61 62 63.
    return be16(type_word) + packed(uint32_t(stored.size())) + stored;
}

std::string file_header(int version = 0)
{
    // Eight bytes of magic and two of version make 10, the offset at which the tests below expect
    // the first packet.
    return magic_string() + be16(version);
}

// Type word 0 and packed length 0. The count of 3 is needed because the string would otherwise end
// at its first zero byte and be empty.
const std::string END_PACKET("\0\0\0", 3);

// Captures program-error reports for the lifetime of the object.
struct ErrorCapture
{
    // Has to exist before the calls whose reports are counted; tests compare the size of its
    // `reports` as well as their texts.
    ReportRecorder output;
};

// ---- a file kind for the tests ---------------------------------------------

// One item of a test file, with what a reader reports for it.
struct Item
{
    enum Kind
    {
        OWN,
        SEED,
        HEADER,
        // The four text kinds must stay adjacent and in this order, since `expected_events`
        // computes the packet type from their distance to TEXT16.
        TEXT16,
        TEXT18,
        TEXT20,
        TEXT22,
        KEY_VALUE
    };
    Kind kind;
    // Used by OWN items; the other kinds have their type fixed by the writer method they call.
    int type = 0;
    // Payload for OWN, the text for the text kinds. Texts and keys pass through `c_str()`, so a
    // zero byte inside them would end them early, while an OWN payload may hold zero bytes.
    std::string data;
    // Taken into account for OWN items; the text and key-and-value calls have no such argument.
    bool compress = false;
    bool scramble = false;
    std::string value;  // key-and-value packets: `data` is the key
    // For SEED items. 0 asks the writer for a clock seed, which makes the file differ from run to
    // run.
    int32_t seed = 0;
};

Item own(int type, std::string data, bool compress, bool scramble)
{
    // The braces fill Item by position, so a field moved or inserted there has to be followed
    // here, in the makers below and in the header item of `rich_items`.
    return Item{Item::OWN, type, std::move(data), compress, scramble, {}, 0};
}

Item seed(int32_t s)
{
    return Item{Item::SEED, 0, {}, false, false, {}, s};
}

Item text(Item::Kind kind, std::string t, bool scramble)
{
    return Item{kind, 0, std::move(t), false, scramble, {}, 0};
}

Item key_value(std::string key, std::string value, bool scramble)
{
    return Item{Item::KEY_VALUE, 0, std::move(key), false, scramble, std::move(value), 0};
}

// A writer whose packets come from a function set by the test, so one class serves every file
// content. The base class calls `write_content` between the file header and the end packet.
class TestWriter : public ZBOFStreamWriter
{
public:
    std::function<void(ZBOFStreamWriter&)> content;

    ZByteBuffer inq_magic() const override { return to_buffer(magic_string()); }
    void write_content() override
    {
        // An unset function would throw when called. With the check, a writer without content
        // produces a file of header and end packet, which the last test relies on.
        if (content)
            content(*this);
    }
};

// Replays one item as the matching writer call. The caller must be inside `write` or `record`, and
// a scrambled item needs an earlier seed item in the same file.
void write_item(ZBOFStreamWriter& w, const Item& item)
{
    switch (item.kind)
    {
    case Item::OWN:
    {
        // `begin_packet` hands out the stream that collects the payload; whether it is deflated or
        // scrambled is decided afterwards, when the packet is ended.
        ZWStream& s = w.begin_packet(item.type);
        s.write(item.data.data(), int(item.data.size()));
        w.end_packet(item.compress, item.scramble);
        break;
    }
    case Item::SEED:
        w.write_seed_packet(item.seed);
        break;
    case Item::HEADER:
        w.write_header_packet();
        break;
    case Item::TEXT16:
        w.write_text_16(ZString(item.data.c_str()), item.scramble);
        break;
    case Item::TEXT18:
        w.write_text_18(ZString(item.data.c_str()), item.scramble);
        break;
    case Item::TEXT20:
        w.write_text_20(ZString(item.data.c_str()), item.scramble);
        break;
    case Item::TEXT22:
        w.write_text_22(ZString(item.data.c_str()), item.scramble);
        break;
    case Item::KEY_VALUE:
        w.write_key_value(ZString(item.data.c_str()), ZString(item.value.c_str()), item.scramble);
        break;
    }
}

ZByteBuffer write_file(const std::function<void(ZBOFStreamWriter&)>& content)
{
    // The memory stream writes into `file` through a pointer, so the buffer is declared first and
    // outlives the stream.
    ZByteBuffer file;
    ZWMemory out(&file);
    TestWriter writer;
    writer.content = content;
    writer.write(out);
    // Checked here so that each test building its file this way also notices a stream error. The
    // buffer is returned even when the check fails.
    EXPECT_EQ(out.inq_error_state(), 0);
    return file;
}

ZByteBuffer write_items(const std::vector<Item>& items)
{
    // Capturing by reference is enough, as the function runs before `write_file` returns.
    return write_file([&](ZBOFStreamWriter& w) {
        for (const Item& item : items)
            write_item(w, item);
    });
}

// The calls a reader of the items' file receives, up to the end packet.
std::vector<std::string> expected_events(const std::vector<Item>& items)
{
    // Seed and header items leave no event because the reader deals with those packets itself. The
    // strings must match, character for character, what RecordingReader builds.
    std::vector<std::string> events;
    for (const Item& item : items)
    {
        switch (item.kind)
        {
        case Item::OWN:
            events.push_back("P" + std::to_string(item.type) + ":" + item.data);
            break;
        case Item::TEXT16:
        case Item::TEXT18:
        case Item::TEXT20:
        case Item::TEXT22:
            // An empty text is not written, so no event is due. Otherwise the type is 16 plus
            // twice the distance from TEXT16: TEXT20 is two places on and gives "T20:".
            if (!item.data.empty())
                events.push_back("T" + std::to_string(16 + 2 * (item.kind - Item::TEXT16)) + ":" + item.data);
            break;
        case Item::KEY_VALUE:
            // An empty pair does get an event, "KV:=", because unlike an empty text it is written
            // to the file.
            events.push_back("KV:" + item.data + "=" + item.value);
            break;
        default:
            break;
        }
    }
    // `feed` stops at this event; a test that goes through `read` appends "FINISHED" itself.
    events.push_back("END");
    return events;
}

// Records every call. The packet handler reads `length` bytes into a buffer
// of that size, as a file kind's handler would.
class RecordingReader : public ZBOFStreamReader
{
public:
    // One string per call, in order: "P300:abc" for a packet, "T16:hi" for a text, "KV:k=v" for a
    // pair, then "END" and, from `read`, "FINISHED".
    std::vector<std::string> events;
    // Result per packet type (0 when absent).
    std::map<int, int> results;
    // Bytes to leave unread per packet type.
    std::map<int, int> leave_unread;
    // Bytes to try to read beyond the payload per packet type.
    std::map<int, int> read_extra;
    // The greatest length announced to the packet handler, kept so that tests on damaged files can
    // bound what the reader would make a handler allocate.
    int64_t largest_length = 0;

    ZByteBuffer inq_magic() const override { return to_buffer(magic_string()); }

    int handle_packet(ZRStream& in, int type, int length) override
    {
        largest_length = std::max<int64_t>(largest_length, length);
        // The amount to ask for is the payload, less what should stay unread, plus what should be
        // asked beyond its end. With length 6 and 3 left unread, 3 bytes are read.
        const int want = length - (leave_unread.count(type) ? leave_unread[type] : 0) +
                         (read_extra.count(type) ? read_extra[type] : 0);
        // A damaged or short packet can make the wanted amount negative, which as a `size_t` would
        // be an enormous allocation; it is held at 0.
        std::string bytes(size_t(std::max(want, 0)), '\0');
        int got = 0;
        in.read(bytes.data(), int(bytes.size()), false, &got);
        // Cut to what the stream delivered, so an attempt to read too far shows up in the event as
        // just the payload bytes.
        bytes.resize(size_t(got));
        events.push_back("P" + std::to_string(type) + ":" + bytes);
        // The event is logged before the result is returned, so a packet that is declined or fails
        // still appears in the list.
        return results.count(type) ? results[type] : 0;
    }
    void on_end_packet() override { events.push_back("END"); }
    // Comes from `read` after "END"; the fed runs below are expected to end without it.
    void on_read_finished() override { events.push_back("FINISHED"); }
    void on_text_16(const ZString& t) override { events.push_back("T16:" + text_of(t)); }
    void on_text_18(const ZString& t) override { events.push_back("T18:" + text_of(t)); }
    void on_text_20(const ZString& t) override { events.push_back("T20:" + text_of(t)); }
    void on_text_22(const ZString& t) override { events.push_back("T22:" + text_of(t)); }
    void on_key_value(const ZString& k, const ZString& v) override
    {
        events.push_back("KV:" + text_of(k) + "=" + text_of(v));
    }
};

int read_whole(RecordingReader& reader, const ZByteBuffer& file, bool check_magic = true)
{
    // The memory stream is given a non-const buffer, so the caller's const file is copied first
    // and can be read again by later checks.
    ZByteBuffer copy(file);
    ZRMemory in(&copy);
    return reader.read(in, check_magic);
}

int read_whole(RecordingReader& reader, const std::string& file, bool check_magic = true)
{
    return read_whole(reader, to_buffer(file), check_magic);
}

// Feeds the file in pieces of 0 to `max_piece` bytes; returns the first
// result other than 0, or 0.
int feed_pieces(RecordingReader& reader, const ZByteBuffer& file, uint32_t seed, int max_piece)
{
    std::mt19937 rng(seed);
    // Zero is in the range, so empty pieces are fed as well. `max_piece` has to be at least 1, or
    // the loop would never move on.
    std::uniform_int_distribution<int> piece(0, max_piece);
    int pos = 0;
    while (pos < file.size)
    {
        const int n = std::min(piece(rng), file.size - pos);
        const int result = reader.feed(ZByteBuffer(file.data + pos, n));
        // An error ends the feeding at once and the remaining bytes are not offered; 0 means only
        // that nothing has failed so far.
        if (result != 0)
            return result;
        pos += n;
    }
    return 0;
}

int feed_whole(RecordingReader& reader, const std::string& file)
{
    return reader.feed(to_buffer(file));
}

// A file with every kind of packet: plain, deflated, scrambled and both, with
// payload sizes on either side of the packed-integer steps, two keystreams
// and the library's text and key-and-value packets.
std::vector<Item> rich_items(bool large)
{
    // The order matters: the first scrambled packet comes after seed(12345), and seed(0) later
    // switches to a second keystream. Payloads of 127 and 128 bytes have lengths stored as 7F and
    // as 80 80. Because of the clock seed, tests that compare two files byte for byte must replace
    // it with a fixed one.
    std::vector<Item> items = {
        Item{Item::HEADER, 0, {}, false, false, {}, 0},
        text(Item::TEXT16, "title", false),
        own(300, "plain", false, false),
        own(301, "", false, false),
        own(302, std::string(127, 'x'), false, false),
        own(303, random_bytes(128, 1), false, false),
        seed(12345),
        own(304, compressible_bytes(5000), true, false),
        own(305, compressible_bytes(3000), true, true),
        own(306, random_bytes(200, 2), false, true),
        own(307, random_bytes(300, 3), true, true),  // does not deflate: stays plain-scrambled
        own(308, "z", true, true),                   // one byte is always stored plain
        text(Item::TEXT18, "secret", true),
        key_value("key", "value", true),
        key_value("", "", false),
        text(Item::TEXT20, "", false),  // an empty text is not written
        seed(0),                        // a clock seed: the file carries the effective one
        own(16383, compressible_bytes(2000), true, true),
        text(Item::TEXT22, "t22", true),
        own(256, std::string("\0\1\0", 3), false, true),
    };
    // The large items bring the step from two to four length bytes, at 16383 and 16384. They are
    // optional because a test that reads every prefix of the file does work growing with the
    // square of its size.
    if (large)
    {
        items.push_back(own(309, random_bytes(16383, 4), false, true));
        items.push_back(own(310, random_bytes(16384, 5), false, false));
        items.push_back(own(311, compressible_bytes(300000), true, false));
        // Stored payloads larger than the reader's first read step.
        items.push_back(own(312, random_bytes(200000, 6), false, true));
        // The random half cannot shrink and the zeros nearly vanish, so the packet is deflated yet
        // its stored form stays around 150000 bytes.
        items.push_back(own(313, random_bytes(150000, 7) + std::string(150000, '\0'), true, true));
        items.push_back(own(314, random_bytes(70000, 8), false, false));
    }
    return items;
}

} // namespace

// ---- packed sizes and the keystream -----------------------------------------

TEST(PacketStream, PackedIntSizeMatchesTheStreamEncoding)
{
    // The values stand on both sides of each change of size, 127 and 128, then 0x3FFF and 0x4000,
    // and at the top of the 30-bit range.
    for (uint32_t n : {0u, 1u, 127u, 128u, 0x3FFFu, 0x4000u, 0x123456u, 0x3FFFFFFFu})
    {
        ZByteBuffer bytes;
        ZWMemory out(&bytes);
        out.write_packed_int(n);
        EXPECT_EQ(packed_int_size(n), bytes.size) << n;
        // A reader has to learn the size from the first byte alone, before it knows whether the
        // rest has arrived, so this is compared with the bytes really written.
        EXPECT_EQ(packed_int_size_from_first_byte(bytes.data[0]), bytes.size) << n;
        EXPECT_EQ(packed_int_value(bytes.data), n);
    }

    ErrorCapture errors;
    // One more than the largest value that fits in 30 bits: it is reported, and the answer is
    // still the largest size, 4.
    EXPECT_EQ(packed_int_size(0x40000000u), 4);
    ASSERT_EQ(errors.output.reports.size(), 1u);
    EXPECT_EQ(errors.output.reports[0].message, "PackedInt value out of range.");
    EXPECT_EQ(errors.output.reports[0].file, "zpackedint");
    // The reported name and number are compared as literals, so changing either in the
    // packed-integer code makes this expectation fail.
    EXPECT_EQ(errors.output.reports[0].line, 49);
}

TEST(PacketStream, ScramblerFollowsTheMinimalStandardGenerator)
{
    struct Case
    {
        int32_t seed;
        int32_t effective;
    };
    // The effective seed is the given one without its sign bit, so -5 turns into 0x7FFFFFFB and
    // 0x80000001 into 1.
    const Case cases[] = {{1, 1}, {42, 42}, {0x7FFFFFFE, 0x7FFFFFFE}, {-5, 0x7FFFFFFB}, {int32_t(0x80000001u), 1}};
    for (const Case& c : cases)
    {
        ZScrambler scrambler(c.seed);
        EXPECT_EQ(scrambler.inq_seed(), c.effective);
        // The keystream runs on across calls: 4 bytes, then 7.
        std::vector<uint8_t> bytes(11, 0);
        // Scrambling zero bytes exposes the keystream itself. Four bytes end one byte into the
        // second state's three, so the second call has to go on with the two left over rather than
        // start a new state.
        scrambler.scramble(bytes.data(), 4);
        scrambler.scramble(bytes.data() + 4, 7);
        EXPECT_EQ(bytes, keystream(c.effective, 11)) << c.seed;
        // Reseeding starts again, and scrambling twice gives the bytes back.
        scrambler.reseed(c.seed);
        scrambler.scramble(bytes.data(), 11);
        // The buffer held the keystream, and combining it with the same keystream again leaves
        // zeros.
        EXPECT_EQ(bytes, std::vector<uint8_t>(11, 0));
    }

    // A seed of 0 takes one from the clock; the effective seed rebuilds it.
    ZScrambler clocked(0);
    // The effective seed must not be 0, as `keystream` would then compare against nothing but zero
    // bytes.
    ASSERT_NE(clocked.inq_seed(), 0);
    ZByteBuffer bytes(to_buffer(std::string(9, '\0')));
    clocked.scramble(bytes);
    const std::vector<uint8_t> k = keystream(clocked.inq_seed(), 9);
    EXPECT_EQ(bytes_of(bytes), std::string(k.begin(), k.end()));
}

// ---- what the writer puts in the file ----------------------------------------

TEST(PacketStream, WriterLaysOutPlainPacketsByteForByte)
{
    ZByteBuffer file = write_file([](ZBOFStreamWriter& w) {
        w.write_header_packet();
        ZWStream& s = w.begin_packet(300);
        s.write("abc", 3);
        w.end_packet(false, false);
        // 0x3FFF is the largest type that leaves bits 14 and 15 free for the flags. The temporary
        // string lives until the end of the statement, so its pointer holds during the write.
        w.begin_packet(0x3FFF).write(std::string(200, 'q').data(), 200);
        w.end_packet(false, false);
        w.write_text_16(ZString("hi"), false);
        w.write_text_18(ZString(), false);  // not written at all
        w.write_key_value(ZString("k"), ZString(), false);
        // Two empty strings still make a packet, holding just their two zero terminators.
        w.write_key_value(ZString(), ZString(), false);
        w.write_seed_packet(1);
    });
    // The header packet repeats the magic and version as its payload. Texts carry their
    // terminating zero, which counts in the length: "hi" is stored as 3 bytes. The end packet
    // comes from `write`, not from the content function.
    const std::string expected = file_header() + raw_packet(2, magic_string() + be16(0)) +
                                 raw_packet(300, "abc") + raw_packet(0x3FFF, std::string(200, 'q')) +
                                 raw_packet(16, std::string("hi\0", 3)) +
                                 raw_packet(240, std::string("k\0\0", 3)) +
                                 raw_packet(240, std::string("\0\0", 2)) +
                                 raw_packet(12, std::string("\0\0\0\1", 4)) + END_PACKET;
    EXPECT_EQ(bytes_of(file), expected);
}

TEST(PacketStream, DeflatedPayloadIsZlibsOwnStream)
{
    const std::string payload = compressible_bytes(10000);
    ZByteBuffer file = write_file([&](ZBOFStreamWriter& w) {
        w.begin_packet(400).write(payload.data(), int(payload.size()));
        w.end_packet(true, false);
    });
    const std::string bytes = bytes_of(file);
    // Ten header bytes, two of type and at most four of length put the first byte of the size
    // prefix at index 16 or before, so more than 16 bytes are needed to look at it.
    ASSERT_GT(bytes.size(), 16u);
    size_t pos = 10;
    // 400 is 0x0190, and with bit 15 set the type word is 0x8190.
    EXPECT_EQ(uint8_t(bytes[pos]), 0x81);  // type 400 with bit 15
    EXPECT_EQ(uint8_t(bytes[pos + 1]), 400 & 0xFF);
    pos += 2;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // This length covers the size prefix and the zlib stream together, which is why the prefix is
    // subtracted when the stream is cut out.
    const uint32_t length = packed_int_value(p + pos);
    pos += size_t(packed_int_size_from_first_byte(p[pos]));
    const uint32_t stated = packed_int_value(p + pos);
    const size_t prefix = size_t(packed_int_size_from_first_byte(p[pos]));
    EXPECT_EQ(stated, payload.size());
    // An assertion, because a wrong length would make the substring below take bytes of another
    // part of the file.
    ASSERT_EQ(pos + length + END_PACKET.size(), bytes.size());
    const std::string zstream = bytes.substr(pos + prefix, length - prefix);

    // zlib inflates it to the payload ...
    std::string inflated(payload.size(), '\0');
    // zlib takes the buffer's capacity through this variable and returns the actual size in it.
    uLongf inflated_size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_size,
                         reinterpret_cast<const Bytef*>(zstream.data()), uLong(zstream.size())),
              Z_OK);
    EXPECT_EQ(inflated_size, payload.size());
    EXPECT_EQ(inflated, payload);
    // ... and deflating the payload at zlib level 7 gives the same bytes.
    std::string deflated(compressBound(uLong(payload.size())), '\0');
    uLongf deflated_size = uLongf(deflated.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflated_size,
                        reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 7),
              Z_OK);
    // The buffer was sized for the worst case, so just the part zlib reports as used is compared.
    EXPECT_EQ(zstream, deflated.substr(0, deflated_size));
}

// A payload of several deflate blocks: the same file at one and at several
// threads, whose zlib stream plain uncompress reads, and which the reader
// gives back byte for byte, whole and fed in pieces.
TEST(PacketStream, LargeDeflatedPayloadIsOneZlibStreamAtAnyThreadCount)
{
    // 3800777 bytes in all: a long stretch that deflates, one that does not, and a short tail.
    // Blocks that shrink and blocks that do not thus end up in one stream.
    const std::string payload = compressible_bytes(2500000) + random_bytes(1300000, 11) + compressible_bytes(777);
    const std::vector<Item> items = {own(401, "before", true, false), own(402, payload, true, false),
                                     own(403, "after", false, false)};
    // The thread setting is global to the process. It is put back right after the second file is
    // written, before the first assertion that could leave the test, so later tests run with the
    // original number.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const ZByteBuffer one = write_items(items);
    omp_set_num_threads(4);
    const ZByteBuffer several = write_items(items);
    omp_set_num_threads(threads);
    // Comparing inside a truth check keeps megabytes of buffer contents out of the output when it
    // fails.
    EXPECT_TRUE(one == several);

    const std::string bytes = bytes_of(several);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // "before" is asked to be deflated, but six bytes do not shrink, so the packet is plain and 9
    // bytes long. The large packet therefore starts at 19.
    size_t pos = 10 + raw_packet(401, "before").size();
    ASSERT_EQ(be16(402 | 0x8000), bytes.substr(pos, 2));
    pos += 2;
    const uint32_t length = packed_int_value(p + pos);
    pos += size_t(packed_int_size_from_first_byte(p[pos]));
    EXPECT_EQ(packed_int_value(p + pos), payload.size());
    const size_t prefix = size_t(packed_int_size_from_first_byte(p[pos]));
    // The stated size is not part of the zlib stream; leaving it in would make `uncompress` fail
    // on its first bytes.
    const std::string zstream = bytes.substr(pos + prefix, length - prefix);
    std::string inflated(payload.size(), '\0');
    uLongf inflated_size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_size,
                         reinterpret_cast<const Bytef*>(zstream.data()), uLong(zstream.size())),
              Z_OK);
    EXPECT_EQ(inflated_size, payload.size());
    EXPECT_TRUE(inflated == payload);

    std::vector<std::string> expected = expected_events(items);
    RecordingReader whole;
    EXPECT_EQ(read_whole(whole, several), 0);
    expected.push_back("FINISHED");
    EXPECT_EQ(whole.events, expected);
    // "FINISHED" belongs to `read`; the fed reader is expected to stop at "END".
    expected.pop_back();
    RecordingReader pieces;
    EXPECT_EQ(feed_pieces(pieces, several, 5, 300000), 0);
    EXPECT_EQ(pieces.events, expected);
}

TEST(PacketStream, ScrambledPacketsShareOneKeystreamAndKeepTheSizeInClear)
{
    const std::string first = "first payload";
    const std::string second = compressible_bytes(4000);
    const int32_t s = 98765;
    // The first packet is scrambled as it is, the second is deflated and then scrambled. Together
    // they show how the keystream carries over from one packet to the next.
    ZByteBuffer file = write_file([&](ZBOFStreamWriter& w) {
        w.write_seed_packet(s);
        w.begin_packet(500).write(first.data(), int(first.size()));
        w.end_packet(false, true);
        w.begin_packet(501).write(second.data(), int(second.size()));
        w.end_packet(true, true);
    });
    const std::string bytes = bytes_of(file);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The seed packet takes 7 bytes: two of type, one of length and four of seed.
    size_t pos = 10 + 7;  // header, seed packet

    ASSERT_EQ(be16(500 | 0x4000), bytes.substr(pos, 2));
    // 13 is below 128, so the length is a single byte and the payload begins three bytes after the
    // packet's start.
    ASSERT_EQ(size_t(p[pos + 2]), first.size());
    std::string scrambled_first = bytes.substr(pos + 3, first.size());
    pos += 3 + first.size();

    ASSERT_EQ(be16(501 | 0xC000), bytes.substr(pos, 2));
    pos += 2;
    const uint32_t length = packed_int_value(p + pos);
    pos += size_t(packed_int_size_from_first_byte(p[pos]));
    EXPECT_EQ(packed_int_value(p + pos), second.size());  // in clear
    // The size prefix is neither scrambled nor does it use up keystream. Only the bytes after it
    // are taken for unscrambling.
    const size_t prefix = size_t(packed_int_size_from_first_byte(p[pos]));
    std::string zstream = bytes.substr(pos + prefix, length - prefix);

    // One keystream over the scrambled bytes in file order.
    const std::vector<uint8_t> k = keystream(s, first.size() + zstream.size());
    // Scrambling is an exclusive or, so applying the same keystream byte restores the original.
    for (size_t i = 0; i < first.size(); ++i)
        scrambled_first[i] = char(uint8_t(scrambled_first[i]) ^ k[i]);
    // The second packet goes on at keystream byte 13, where the first one stopped. Starting again
    // at 0 would give a stream that does not inflate.
    for (size_t i = 0; i < zstream.size(); ++i)
        zstream[i] = char(uint8_t(zstream[i]) ^ k[first.size() + i]);
    EXPECT_EQ(scrambled_first, first);
    std::string inflated(second.size(), '\0');
    uLongf inflated_size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_size,
                         reinterpret_cast<const Bytef*>(zstream.data()), uLong(zstream.size())),
              Z_OK);
    EXPECT_EQ(inflated, second);
}

TEST(PacketStream, PayloadThatDoesNotShrinkIsStoredPlain)
{
    struct Case
    {
        std::string payload;
        bool scramble;
    };
    // Each payload is asked to be deflated but gains nothing from it: one byte, random bytes with
    // and without scrambling, and nothing at all.
    const Case cases[] = {{"z", false}, {random_bytes(1000, 9), false}, {random_bytes(1000, 9), true}, {"", false}};
    for (const Case& c : cases)
    {
        ZByteBuffer file = write_file([&](ZBOFStreamWriter& w) {
            if (c.scramble)
                w.write_seed_packet(5);
            w.begin_packet(700).write(c.payload.data(), int(c.payload.size()));
            w.end_packet(true, c.scramble);
        });
        const std::string bytes = bytes_of(file);
        // With scrambling, the 7 bytes of the seed packet come before the packet under test.
        const size_t pos = 10 + (c.scramble ? 7 : 0);
        // Bit 15 has to be absent although deflating was requested, while bit 14 is kept: the
        // scrambled case expects 0x42BC.
        EXPECT_EQ(bytes.substr(pos, 2), be16(700 | (c.scramble ? 0x4000 : 0))) << c.payload.size();
        EXPECT_EQ(bytes.substr(pos + 2, packed(uint32_t(c.payload.size())).size()), packed(uint32_t(c.payload.size())));
        // Type word, length, payload and end packet account for the whole file. For "z" that is 10
        // + 2 + 1 + 1 + 3 = 17 bytes, leaving no room for a stated size.
        EXPECT_EQ(bytes.size(), pos + 2 + packed(uint32_t(c.payload.size())).size() + c.payload.size() + 3);
    }
}

// ---- reading back -------------------------------------------------------------

TEST(PacketStream, RoundTripGivesEveryPayloadBackByteForByte)
{
    // The large items are included, so each form of length and each mix of flags passes through
    // `read` once.
    const std::vector<Item> items = rich_items(true);
    const ZByteBuffer file = write_items(items);

    RecordingReader reader;
    EXPECT_EQ(read_whole(reader, file), 0);
    std::vector<std::string> expected = expected_events(items);
    expected.push_back("FINISHED");
    EXPECT_EQ(reader.events, expected);
    EXPECT_EQ(reader.inq_version(), 0);

    // The same writer state gives the same file (apart from the clock seed,
    // which is fixed here).
    std::vector<Item> fixed = items;
    // A seed of 0 would be drawn from the clock at each writing, and two files of the same items
    // could then differ.
    for (Item& item : fixed)
        if (item.kind == Item::SEED && item.seed == 0)
            item.seed = 4242;
    EXPECT_EQ(write_items(fixed), write_items(fixed));
}

// A file recorded where its data lives and written later is the file written at once:
// the same bytes, deflated and scrambled in the same order, whatever thread writes it.
TEST(PacketStream, RecordedFileWrittenLaterIsTheSameFile)
{
    std::vector<Item> items = rich_items(true);
    for (Item& item : items)
        if (item.kind == Item::SEED && item.seed == 0)
            item.seed = 4242;
    // The reference file, written in one go on this thread; both later writings of the recording
    // are compared with it.
    const ZByteBuffer direct = write_items(items);

    TestWriter writer;
    writer.content = [&](ZBOFStreamWriter& w) {
        for (const Item& item : items)
            write_item(w, item);
    };
    ZBOFStreamWriter::Recording recording;
    // Recording runs the content function now and needs no output stream. Writing later is a
    // static call that takes just the recording, so the writer is not involved again.
    ASSERT_TRUE(writer.record(recording));
    EXPECT_TRUE(recording.inq_failure().empty());
    // The large items alone hold 902767 bytes before deflating. The count refers to payloads as
    // they were given, not to the stored size.
    EXPECT_GT(recording.inq_payload_bytes(), 500000);

    std::vector<double> fractions;
    ZByteBuffer later;
    std::string failure;
    // The thread fills `later`, `fractions` and `failure` without any locking, so they may be
    // looked at only after the join.
    std::thread elsewhere([&] {
        ZWMemory out(&later);
        EXPECT_TRUE(ZBOFStreamWriter::write_recorded(
            recording, out, [&](double f) { fractions.push_back(f); return true; }, failure));
        EXPECT_EQ(out.inq_error_state(), 0);
    });
    elsewhere.join();
    EXPECT_TRUE(failure.empty());
    EXPECT_TRUE(later == direct);
    // An assertion, since taking the last element of an empty list would be undefined.
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // Scrambling worked on copies: the recording writes the same file again.
    ZByteBuffer again;
    ZWMemory out(&again);
    // An empty function is accepted as progress: the writing then goes through without being told
    // or stopped.
    EXPECT_TRUE(ZBOFStreamWriter::write_recorded(recording, out, {}, failure));
    EXPECT_TRUE(again == direct);

    // A clock seed is drawn once, at recording: the file reads back whole.
    TestWriter clocked;
    const std::vector<Item> with_clock = rich_items(false);
    clocked.content = [&](ZBOFStreamWriter& w) {
        for (const Item& item : with_clock)
            write_item(w, item);
    };
    // The recording object is used a second time. The events read back must be those of the new
    // content alone, so nothing of the earlier one may remain.
    ASSERT_TRUE(clocked.record(recording));
    ZByteBuffer clock_file;
    ZWMemory clock_out(&clock_file);
    EXPECT_TRUE(ZBOFStreamWriter::write_recorded(recording, clock_out, {}, failure));
    RecordingReader reader;
    EXPECT_EQ(read_whole(reader, clock_file), 0);
    std::vector<std::string> expected = expected_events(with_clock);
    expected.push_back("FINISHED");
    EXPECT_EQ(reader.events, expected);
}

// A packet whose payload ends in shared bytes is the packet with those bytes appended,
// plain, deflated or scrambled, written at once or recorded; a recording holds the shared
// bytes themselves (no copy) until it goes, and its payload count includes them.
TEST(PacketStream, SharedTailIsThePayloadsEndAndIsHeldNotCopied)
{
    std::mt19937 random(7);
    auto tail = std::make_shared<ZByteBuffer>(1 << 20);
    // Every seventh byte is random and the others change once in 4096 bytes, so the megabyte
    // deflates but keeps a sizeable stream. The highest value of i / 4096 is 255, which still fits
    // a byte.
    for (int i = 0; i < tail->size; ++i)
        tail->data[i] = uint8_t(i % 7 == 0 ? random() : i / 4096);
    const std::string head = "jpg";
    struct Case
    {
        bool compress;
        bool scramble;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "compress " << c.compress << ", scramble " << c.scramble);
        const auto content = [&](bool shared) {
            // `shared` is captured by value because it is a parameter that ends when the outer
            // function returns; the rest lives on in the test and is captured by reference.
            return [&, shared](ZBOFStreamWriter& w) {
                if (c.scramble)
                    w.write_seed_packet(99);
                ZWStream& s = w.begin_packet(300);
                s.write(head.data(), int(head.size()));
                if (shared) {
                    // The tail becomes the end of the payload begun with `head`, so the packet
                    // must not receive these bytes through the stream as well.
                    w.end_packet_sharing(tail, c.compress, c.scramble);
                } else {
                    s.write(tail->data, tail->size);
                    w.end_packet(c.compress, c.scramble);
                }
                // A small packet follows so that a wrong length, or a keystream not advanced over
                // the shared bytes, would show in the comparison.
                ZWStream& after = w.begin_packet(301);
                after.write_int32(5);
                w.end_packet(false, c.scramble);
            };
        };
        const ZByteBuffer appended = write_file(content(false));
        EXPECT_TRUE(write_file(content(true)) == appended);

        TestWriter writer;
        writer.content = content(true);
        {
            ZBOFStreamWriter::Recording recording;
            ASSERT_TRUE(writer.record(recording));
            // One owner is this test, the other the recording. Had the bytes been copied, the
            // count would be 1.
            EXPECT_EQ(tail.use_count(), 2);
            // 3 + 1048576 + 4 = 1048583 in all four cases: sizes before deflating, and without the
            // four bytes of the seed packet where there is one.
            EXPECT_EQ(recording.inq_payload_bytes(), int64_t(head.size()) + tail->size + 4);
            ZByteBuffer later;
            std::string failure;
            std::thread elsewhere([&] {
                ZWMemory out(&later);
                EXPECT_TRUE(ZBOFStreamWriter::write_recorded(recording, out, {}, failure));
            });
            elsewhere.join();
            EXPECT_TRUE(later == appended);
        }
        // The block above has ended and destroyed the recording, so its share of the bytes must be
        // gone.
        EXPECT_EQ(tail.use_count(), 1);
    }
}

// A writer that refuses while recording leaves a recording that writes nothing whole;
// a write stopped through its progress is marked, not taken for complete.
TEST(PacketStream, RefusedOrStoppedRecordingIsNeverAWholeFile)
{
    class RefusingWriter : public TestWriter
    {
    public:
        void write_content() override
        {
            // A complete packet comes before the refusal, so the recording is not empty when it
            // fails, and that packet must not pass for a file.
            begin_packet(300).write("abc", 3);
            end_packet(false, false);
            refuse("the photograph has no bytes");
        }
    };
    RefusingWriter refusing;
    ZBOFStreamWriter::Recording refused;
    EXPECT_FALSE(refusing.record(refused));
    EXPECT_EQ(refused.inq_failure(), "the photograph has no bytes");
    ZByteBuffer file;
    ZWMemory out(&file);
    std::string failure;
    // The reason given at recording is handed on through `failure`, and the output stream is put
    // in an error state so that its user cannot miss it.
    EXPECT_FALSE(ZBOFStreamWriter::write_recorded(refused, out, {}, failure));
    EXPECT_EQ(failure, "the photograph has no bytes");
    EXPECT_NE(out.inq_error_state(), 0);

    TestWriter writer;
    writer.content = [](ZBOFStreamWriter& w) {
        // Several packets are needed so that progress is told more than once and the second call
        // can stop the writing partway.
        for (int type = 300; type < 304; ++type) {
            const std::string payload = compressible_bytes(10000);
            w.begin_packet(type).write(payload.data(), int(payload.size()));
            w.end_packet(true, false);
        }
    };
    ZBOFStreamWriter::Recording recording;
    ASSERT_TRUE(writer.record(recording));
    int told = 0;
    ZByteBuffer stopped;
    ZWMemory stopped_out(&stopped);
    EXPECT_FALSE(ZBOFStreamWriter::write_recorded(
        recording, stopped_out, [&](double) { return ++told < 2; }, failure));
    // The function answers true at the first call and false at the second; a count of 2 shows it
    // is not asked again after saying no.
    EXPECT_EQ(told, 2);
    EXPECT_NE(stopped_out.inq_error_state(), 0);
    RecordingReader reader;
    // What was written before the stop stays in the buffer, and the reader must not take it for a
    // whole file.
    EXPECT_NE(read_whole(reader, stopped), 0);
}

TEST(PacketStream, FileOnDiskRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ZFilePath path(dir.filePath("kind.bin"));
    const std::vector<Item> items = rich_items(true);

    {
        // The inner block ends the writing stream's life before the file is opened again for
        // reading.
        ZWFile out;
        out.open(path);
        TestWriter writer;
        writer.content = [&](ZBOFStreamWriter& w) {
            for (const Item& item : items)
                write_item(w, item);
        };
        writer.write(out);
        EXPECT_EQ(out.inq_error_state(), 0);
        // Closed explicitly, so that everything written has reached the file by the time it is
        // read.
        out.close();
    }
    ZRFile in;
    in.open(path);
    RecordingReader reader;
    EXPECT_EQ(reader.read(in, true), 0);
    std::vector<std::string> expected = expected_events(items);
    expected.push_back("FINISHED");
    EXPECT_EQ(reader.events, expected);
}

TEST(PacketStream, FeedingRandomPiecesCallsTheSameHandlers)
{
    const std::vector<Item> items = rich_items(true);
    const ZByteBuffer file = write_items(items);
    const std::vector<std::string> expected = expected_events(items);

    // A maximum of 1 gives pieces of 0 or 1 byte and so splits every field of more than one byte;
    // the large maximum lets several packets arrive in one piece.
    for (int max_piece : {1, 2, 7, 100, 5000, 100000})
    {
        for (uint32_t s = 1; s <= 3; ++s)
        {
            RecordingReader reader;
            EXPECT_EQ(feed_pieces(reader, file, s, max_piece), 0) << max_piece;
            EXPECT_EQ(reader.events, expected) << max_piece << " " << s;
        }
    }

    // An incomplete tail waits for the next piece; data after the end packet
    // is ignored.
    RecordingReader reader;
    const std::string bytes = bytes_of(file);
    // 10 bytes of file header, 3 of the header packet's type and length, 10 of its payload and 2
    // of the next type word make 25. The cut falls between the text packet's type and its length.
    // The header packet is complete by then but causes no event.
    const size_t cut = 10 + 3 + 10 + 2;  // inside the first text packet
    EXPECT_EQ(feed_whole(reader, bytes.substr(0, cut)), 0);
    EXPECT_TRUE(reader.events.empty());
    EXPECT_EQ(feed_whole(reader, bytes.substr(cut)), 0);
    EXPECT_EQ(feed_whole(reader, raw_packet(300, "after")), 0);
    EXPECT_EQ(reader.events, expected);
}

TEST(PacketStream, VersionComesFromTheHeaderAndHeaderPackets)
{
    RecordingReader a;
    EXPECT_EQ(read_whole(a, file_header(5) + END_PACKET), 0);
    EXPECT_EQ(a.inq_version(), 5);

    RecordingReader b;
    // The eight bytes in place of the magic are not checked here, and the version 7 that follows
    // them replaces the 5 from the file header.
    EXPECT_EQ(read_whole(b, file_header(5) + raw_packet(2, std::string(8, '?') + be16(7)) + END_PACKET), 0);
    EXPECT_EQ(b.inq_version(), 7);

    RecordingReader c;
    // No end packet is fed: the version can be asked for as soon as the header packet has arrived.
    EXPECT_EQ(feed_whole(c, file_header(3) + raw_packet(2, std::string(8, '?') + be16(9))), 0);
    EXPECT_EQ(c.inq_version(), 9);
}

// A file of a later version than the writer's is read as far as this version knows it and
// says that it is later; the writer's own version is not.
TEST(PacketStream, LaterVersionIsReadAndToldApart)
{
    RecordingReader later;
    // The later version's packet is not this reader's: passed over.
    later.results[0x3E00] = ZBOFStreamReader::RESULT_NOT_MINE;
    // 0x3E00 is 15872. Its event is present because the recorder logs a packet before declining
    // it; the packets on either side show that reading goes on at the right place.
    EXPECT_EQ(read_whole(later, file_header(ZBOFStreamWriter::FILE_VERSION + 1) + raw_packet(300, "known") +
                                    raw_packet(0x3E00, "later") + raw_packet(301, "after") + END_PACKET),
              0);
    EXPECT_TRUE(later.is_later_version());
    EXPECT_EQ(later.events,
              (std::vector<std::string>{"P300:known", "P15872:later", "P301:after", "END", "FINISHED"}));

    RecordingReader own;
    EXPECT_EQ(read_whole(own, file_header(ZBOFStreamWriter::FILE_VERSION) + raw_packet(300, "known") + END_PACKET),
              0);
    EXPECT_FALSE(own.is_later_version());
    EXPECT_FALSE(own.has_passed_over_packets());

    // A packet this version does not know in a file of its own version is passed over all
    // the same, and told: a reserved library type or a kind's packet it does not take.
    for (const int type : {3, 0x3E00}) {
        SCOPED_TRACE(type);
        RecordingReader unknown;
        unknown.results[0x3E00] = ZBOFStreamReader::RESULT_NOT_MINE;
        // The packet after the unknown one is the check that its length was skipped exactly. Type
        // 3 belongs to the library range, so the result set for 0x3E00 plays no part there.
        EXPECT_EQ(read_whole(unknown, file_header(ZBOFStreamWriter::FILE_VERSION) + raw_packet(type, "new") +
                                          raw_packet(301, "after") + END_PACKET),
                  0);
        EXPECT_FALSE(unknown.is_later_version());
        EXPECT_TRUE(unknown.has_passed_over_packets());
    }
}

// ---- damaged and hostile files -----------------------------------------------------

namespace
{

std::string deflate(const std::string& s)
{
    std::string out(compressBound(uLong(s.size())), '\0');
    // On entry the capacity, on return the size used, to which the string is then cut.
    uLongf n = uLongf(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), uLong(s.size()), 7);
    out.resize(n);
    return out;
}

struct BadFile
{
    const char* name;
    std::string bytes;
    // The two results differ for files that merely stop early: `read` knows that no more will
    // come, while `feed` returns 0 and waits.
    int read_result;
    int feed_result;
    std::vector<std::string> events;  // handler calls made by `read` before it stops
};

std::vector<BadFile> bad_files()
{
    // In the table, result 8 goes with an empty file, 1 with one ending too soon in plain data, 2
    // with a seed or header packet of the wrong length, 3 with a wrong magic, 5 with contradictory
    // contents and 6 with a scrambled packet before its seed. A deflated payload cut short gives 5
    // from `read`.
    const std::string payload = compressible_bytes(3000);
    const std::string z = deflate(payload);
    // Put in front of some damaged packets to show that what precedes the damage is still
    // delivered.
    const std::string good = raw_packet(300, "ok");
    // Lengths are right unless the entry is about them, so that each has one thing wrong. In the
    // shortened deflated packet, the 2 added to the stream's size is the packed form of 3000, 8B
    // B8. The prefix "\xC0" announces four bytes where the packet has one.
    return {
        {"empty", "", 8, 0, {}},
        {"magic only", magic_string(), 1, 0, {}},
        {"magic and version only", file_header(), 1, 0, {}},
        {"short magic", magic_string().substr(0, 5), 1, 0, {}},
        {"wrong magic", "!#TEXT\n" + std::string(1, '\0') + be16(0) + END_PACKET, 3, 3, {}},
        {"length of the end packet cut off", file_header() + good + std::string(2, '\0'), 1, 0, {"P300:ok"}},
        {"end packet with content", file_header() + good + raw_packet(0, "x"), 5, 5, {"P300:ok"}},
        {"seed packet of 3 bytes", file_header() + raw_packet(12, "abc") + END_PACKET, 2, 2, {}},
        {"seed packet holding 0", file_header() + good + raw_packet(12, std::string(4, '\0')) + END_PACKET, 5, 5,
         {"P300:ok"}},
        {"seed packet holding 2^31", file_header() + raw_packet(12, std::string("\x80\0\0\0", 4)) + END_PACKET, 5,
         5, {}},
        {"header packet of 9 bytes", file_header() + raw_packet(2, "123456789") + END_PACKET, 2, 2, {}},
        {"scrambled packet before a seed", file_header() + good + raw_packet(300 | 0x4000, "xyz") + END_PACKET, 6, 6,
         {"P300:ok"}},
        {"deflated and scrambled before a seed",
         file_header() + raw_packet(300 | 0xC000, packed(uint32_t(payload.size())) + z) + END_PACKET, 6, 6, {}},
        {"stated size one too large",
         file_header() + raw_packet(300 | 0x8000, packed(uint32_t(payload.size() + 1)) + z) + END_PACKET, 5, 5, {}},
        {"stated size one too small",
         file_header() + raw_packet(300 | 0x8000, packed(uint32_t(payload.size() - 1)) + z) + END_PACKET, 5, 5, {}},
        {"stated size beyond what deflate can give",
         file_header() + raw_packet(300 | 0x8000, packed(0x3FFFFFFFu) + deflate("")) + END_PACKET, 5, 5, {}},
        {"size prefix longer than the packet", file_header() + raw_packet(300 | 0x8000, "\xC0") + END_PACKET, 5, 5, {}},
        {"deflated packet without a size", file_header() + raw_packet(300 | 0x8000, "") + END_PACKET, 5, 5, {}},
        {"not a zlib stream", file_header() + raw_packet(300 | 0x8000, packed(10) + "not zlib at all") + END_PACKET, 5,
         5, {}},
        {"deflated payload cut short",
         file_header() + be16(300 | 0x8000) + packed(uint32_t(z.size() + 2)) + packed(uint32_t(payload.size())) +
             z.substr(0, z.size() / 2),
         5, 0, {}},
        {"plain payload cut short", file_header() + good + be16(301) + packed(100) + "only a few bytes", 1, 0,
         {"P300:ok"}},
        {"plain length far beyond the file", file_header() + be16(301) + packed(0x3FFFFFFFu) + "tiny", 1, 0, {}},
        {"text without its zero byte arrives empty", file_header() + raw_packet(16, "abc") + END_PACKET, 0, 0, {"T16:"}},
        {"text followed by stray bytes", file_header() + raw_packet(16, std::string("ab\0cd", 5)) + END_PACKET, 0, 0,
         {"T16:ab"}},
        {"key without its value", file_header() + raw_packet(240, std::string("k\0v", 3)) + END_PACKET, 0, 0,
         {"KV:k="}},
    };
}

} // namespace

TEST(PacketStream, DamagedFilesGiveTheirResultCodes)
{
    for (const BadFile& bad : bad_files())
    {
        SCOPED_TRACE(bad.name);
        RecordingReader reader;
        EXPECT_EQ(read_whole(reader, bad.bytes), bad.read_result);
        // The table lists calls up to the end packet. For entries that read through, "END" and
        // "FINISHED" are cut off here; if there is no "END" the whole list is compared.
        EXPECT_EQ(std::vector<std::string>(reader.events.begin(),
                                           std::find(reader.events.begin(), reader.events.end(), "END")),
                  bad.events);
        RecordingReader fed;
        EXPECT_EQ(feed_whole(fed, bad.bytes), bad.feed_result);
    }

    // Reserved library types are skipped.
    RecordingReader reader;
    // Types 3 and 241 reach no handler and leave no event, and their presence does not turn the
    // result into an error.
    EXPECT_EQ(read_whole(reader, file_header() + raw_packet(3, "abc") + raw_packet(241, "") + raw_packet(300, "ok") +
                                     END_PACKET),
              0);
    EXPECT_EQ(reader.events, (std::vector<std::string>{"P300:ok", "END", "FINISHED"}));
}

// A stored seed never takes the clock: the same bytes decode the same in one
// buffer, in a chain of pieces and at every read.
TEST(PacketStream, StoredSeedsDecodeTheSameAtEveryRead)
{
    const std::string ok = raw_packet(300, "ok");
    // The first two values have no bits set below the sign bit and are refused. The others cover
    // both settings of that bit and both ends of the 31-bit range.
    for (const uint32_t stored : {0x00000000u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000007u})
    {
        SCOPED_TRACE(stored);
        // A scrambled key-and-value packet after the seed, written by hand.
        std::string seed_bytes = be16(uint16_t(stored >> 16)) + be16(uint16_t(stored));
        // A seed of 0 would make this scrambler take one from the clock. For the two refused
        // values 1 is used instead; the reader stops at the seed packet, so the bytes scrambled
        // with it are never decoded.
        ZScrambler scrambler(int32_t(stored & 0x7FFFFFFFu) == 0 ? 1 : int32_t(stored));
        // The count of 10 keeps both zero bytes, the one between key and value and the one at the
        // end.
        std::string kv = std::string("key\0value\0", 10);
        std::vector<uint8_t> scrambled(kv.begin(), kv.end());
        scrambler.scramble(scrambled.data(), int(scrambled.size()));
        const std::string file = file_header() + ok + raw_packet(12, seed_bytes) +
                                 raw_packet(240 | 0x4000, std::string(scrambled.begin(), scrambled.end())) +
                                 END_PACKET;
        std::vector<std::vector<std::string>> seen;
        std::vector<int> results;
        for (int round = 0; round < 3; ++round)
        {
            RecordingReader whole;
            results.push_back(read_whole(whole, file));
            seen.push_back(whole.events);
            RecordingReader fed;
            // The round number seeds the cutting, so the pieces differ between rounds while the
            // result may not.
            results.push_back(feed_pieces(fed, to_buffer(file), uint32_t(round + 1), 3));
            seen.push_back(fed.events);
        }
        const bool refused = (stored & 0x7FFFFFFFu) == 0;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ(results[i], refused ? 5 : 0) << i;
            // Even entries come from `read` and odd ones from `feed`, so each is compared with the
            // first of its own kind; the two kinds differ by "FINISHED".
            EXPECT_EQ(seen[i], seen[i % 2]) << i;
        }
        if (!refused)
            EXPECT_EQ(seen[0], (std::vector<std::string>{"P300:ok", "KV:key=value", "END", "FINISHED"}));
        else
            EXPECT_EQ(seen[0], (std::vector<std::string>{"P300:ok"}));
    }
}

TEST(PacketStream, EndPacketWithFlagBitsEndsBothWaysOfReading)
{
    // The seed packet's payload: a big-endian int32.
    const std::string seed_packet = raw_packet(12, std::string("\0\0\0\7", 4));
    // A packet placed behind the flagged end packet. Its event would appear if reading ran on past
    // the end.
    const std::string after = raw_packet(301, "after") + END_PACKET;
    const std::string ok = raw_packet(300, "ok");
    struct Case
    {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> events;  // as fed; `read` adds "FINISHED" after "END"
    };
    // 0x4000, 0x8000 and 0xC000 are type 0 with flag bits. The scrambled form is an ordinary end
    // once a seed is known, whereas each deflated form gives 5, even when its stream inflates to
    // nothing.
    const std::vector<Case> cases = {
        {"scrambled end packet after a seed", file_header() + seed_packet + ok + be16(0x4000) + packed(0) + after, 0,
         {"P300:ok", "END"}},
        {"scrambled end packet before a seed", file_header() + ok + be16(0x4000) + packed(0) + after, 6, {"P300:ok"}},
        {"deflated end packet without content", file_header() + ok + be16(0x8000) + packed(0) + after, 5, {"P300:ok"}},
        {"deflated end packet inflating to nothing",
         file_header() + ok + raw_packet(0x8000, packed(0) + deflate("")) + after, 5, {"P300:ok"}},
        {"both flags after a seed", file_header() + seed_packet + ok + be16(0xC000) + packed(0) + after, 5,
         {"P300:ok"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingReader whole;
        EXPECT_EQ(read_whole(whole, c.bytes), c.result);
        std::vector<std::string> read_events = c.events;
        // A failed read stops without the closing call, so "FINISHED" is expected only with result
        // 0.
        if (c.result == 0)
            read_events.push_back("FINISHED");
        EXPECT_EQ(whole.events, read_events);

        RecordingReader fed;
        EXPECT_EQ(feed_pieces(fed, to_buffer(c.bytes), 5, 4), c.result);
        EXPECT_EQ(fed.events, c.events);
    }
}

TEST(PacketStream, WrongMagicIsReadOnWhenNotChecked)
{
    RecordingReader reader;
    // The other magic also has eight bytes, so the version and packets stay at the same offsets.
    // The same kind of mismatch gives result 3 when the check is on.
    EXPECT_EQ(read_whole(reader, "!#OTHR\n" + std::string(1, '\0') + be16(0) + raw_packet(300, "ok") + END_PACKET,
                         false),
              0);
    EXPECT_EQ(reader.events, (std::vector<std::string>{"P300:ok", "END", "FINISHED"}));
}

TEST(PacketStream, HandlerResultsAndConsumption)
{
    // Each case interferes with one packet, and the packets around it show whether reading found
    // its place again. The third is deflated, so it can be compared with the plain ones.
    const std::vector<Item> items = {own(300, "first", false, false), own(301, "second", false, false),
                                     own(302, compressible_bytes(500), true, false), own(303, "last", false, false)};
    const ZByteBuffer file = write_items(items);

    struct Case
    {
        const char* name;
        std::function<void(RecordingReader&)> setup;
        // The result expected from `read` and from `feed` alike.
        int result;
        std::vector<std::string> events;
    };
    // 500 bytes less the 100 left unread by the case that uses it.
    const std::string deflated_prefix = compressible_bytes(500).substr(0, 400);
    // A handler returning 4 declines the packet and may have read part of it. One returning 0 must
    // have consumed a plain payload in full, or the result is 2; an inflated payload is exempt
    // from that. Other results, such as 77, stop the reading and come back unchanged.
    const std::vector<Case> cases = {
        {"not mine: skipped", [](RecordingReader& r) { r.results[301] = 4; }, 0,
         {"P300:first", "P301:second", "P302:" + compressible_bytes(500), "P303:last", "END"}},
        {"not mine after a partial read: skipped",
         [](RecordingReader& r) {
             r.results[301] = 4;
             // "second" has 6 bytes, so the handler takes "sec" and the reader has to skip the
             // remaining 3 itself.
             r.leave_unread[301] = 3;
         },
         0, {"P300:first", "P301:sec", "P302:" + compressible_bytes(500), "P303:last", "END"}},
        {"an error of the handler is passed up", [](RecordingReader& r) { r.results[301] = 77; }, 77,
         {"P300:first", "P301:second"}},
        {"a plain payload left half read", [](RecordingReader& r) { r.leave_unread[301] = 3; }, 2,
         {"P300:first", "P301:sec"}},
        {"a handler cannot read into the next packet", [](RecordingReader& r) { r.read_extra[300] = 10; }, 0,
         {"P300:first", "P301:second", "P302:" + compressible_bytes(500), "P303:last", "END"}},
        {"an inflated payload may be left half read", [](RecordingReader& r) { r.leave_unread[302] = 100; }, 0,
         {"P300:first", "P301:second", "P302:" + deflated_prefix, "P303:last", "END"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingReader whole;
        c.setup(whole);
        EXPECT_EQ(read_whole(whole, file), c.result);
        std::vector<std::string> events = whole.events;
        // Removed so that one expected list serves both ways of reading; the emptiness check comes
        // first because `back` needs an element.
        if (!events.empty() && events.back() == "FINISHED")
            events.pop_back();
        EXPECT_EQ(events, c.events);

        RecordingReader fed;
        c.setup(fed);
        EXPECT_EQ(feed_pieces(fed, file, 11, 9), c.result);
        EXPECT_EQ(fed.events, c.events);
    }
}

TEST(PacketStream, TruncatedAndBitFlippedFilesNeverCrash)
{
    // The small set of items, since the first loop reads the file once for each of its prefixes.
    const ZByteBuffer file = write_items(rich_items(false));
    const std::string bytes = bytes_of(file);
    // The codes the reader may give of its own accord here. No handler result is set, so nothing
    // in the list has to stand for one.
    const std::vector<int> known = {0, 1, 2, 3, 5, 6, 8};
    auto is_known = [&](int r) { return std::find(known.begin(), known.end(), r) != known.end(); };

    for (size_t n = 0; n < bytes.size(); ++n)
    {
        RecordingReader whole;
        const int r = read_whole(whole, bytes.substr(0, n));
        // 8 belongs to the empty file, 1 to a cut in plain data and 5 to a cut inside a deflated
        // payload.
        EXPECT_TRUE(r == 1 || r == 5 || r == 8) << "cut at " << n << " gave " << r;
        // Deflate expands at most about 1032 to 1, so a longer length would mean that a stated
        // size was believed without regard to the bytes present.
        EXPECT_LE(whole.largest_length, int64_t(n) * 1032);

        RecordingReader fed;
        // Every cut looks like a file still arriving, so feeding reports no error, and without the
        // last byte there can be no end packet.
        EXPECT_EQ(feed_whole(fed, bytes.substr(0, n)), 0) << "cut at " << n;
        EXPECT_EQ(std::find(fed.events.begin(), fed.events.end(), "END"), fed.events.end());
    }

    // A fixed seed makes the 3000 damaged files the same at each run, so the trial number in a
    // failure message is enough to find the file again.
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 3000; ++trial)
    {
        std::string damaged = bytes;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            damaged[rng() % damaged.size()] ^= char(1 << (rng() % 8));
        // One trial in three is also cut after the flips. The remainder is smaller than the size,
        // so at least one byte goes and the file may become empty.
        if (trial % 3 == 0)
            damaged.resize(rng() % damaged.size());

        RecordingReader whole;
        // The magic is checked in even trials only. In the odd ones a flipped bit in the magic
        // does not end the reading, and the damage behind it is reached.
        const int r = read_whole(whole, damaged, trial % 2 == 0);
        EXPECT_TRUE(is_known(r)) << "trial " << trial << " gave " << r;
        // No handler is ever told of more bytes than deflate could make of
        // the whole file.
        EXPECT_LE(whole.largest_length, int64_t(damaged.size()) * 1032);

        RecordingReader fed;
        const int f = feed_pieces(fed, to_buffer(damaged), uint32_t(trial), 64);
        // Feeding need not give the same code as reading, since a cut file can simply be waiting;
        // both just have to stay within the known codes.
        EXPECT_TRUE(is_known(f)) << "trial " << trial << " gave " << f;
        EXPECT_LE(fed.largest_length, int64_t(damaged.size()) * 1032);
    }
}

// ---- writer misuse --------------------------------------------------------------

TEST(PacketStream, ScramblingWithoutASeedWritesAReadablePlainPacket)
{
    ErrorCapture errors;
    TestWriter writer;
    writer.content = [](ZBOFStreamWriter& w) {
        w.begin_packet(300).write("secret", 6);
        w.end_packet(false, true);
        w.write_text_16(ZString("note"), true);
        // The seed comes after the two packets that ask for scrambling, too late to serve them.
        w.write_seed_packet(3);
    };
    const std::string expected = file_header() + raw_packet(300, "secret") + raw_packet(16, std::string("note\0", 5)) +
                                 raw_packet(12, std::string("\0\0\0\3", 4)) + END_PACKET;
    // The second file does not inherit the keystream of the first file's seed.
    for (int file_no = 0; file_no < 2; ++file_no)
    {
        ZByteBuffer file;
        ZWMemory out(&file);
        // The same writer object is used for both files. A keystream kept from the first would
        // scramble the second file's packets and change its bytes.
        writer.write(out);
        EXPECT_EQ(bytes_of(file), expected) << file_no;
        RecordingReader reader;
        EXPECT_EQ(read_whole(reader, file), 0);
        EXPECT_EQ(reader.events, (std::vector<std::string>{"P300:secret", "T16:note", "END", "FINISHED"}));
    }
    // Two packets in each of two files ask for scrambling without a seed, one report apiece.
    ASSERT_EQ(errors.output.reports.size(), 4u);
    for (const ReportRecorder::Report& report : errors.output.reports)
    {
        EXPECT_EQ(report.message, "No scrambler to scramble packet.");
        EXPECT_EQ(report.file, "ZBOFStreamWriter");
        EXPECT_EQ(report.line, 319);
    }
}

TEST(PacketStream, UnendedPacketTravelsInTheEndPacket)
{
    ZByteBuffer file = write_file([](ZBOFStreamWriter& w) {
        w.begin_packet(300).write("ok", 2);
        w.end_packet(false, false);
        w.begin_packet(301).write("lost", 4);
    });
    // The type 301 never reaches the file. The pending bytes go out under type 0 with their length
    // of 4, and no separate empty end packet follows.
    EXPECT_EQ(bytes_of(file), file_header() + raw_packet(300, "ok") + raw_packet(0, "lost"));
    RecordingReader reader;
    // An end packet with content is refused, so the missing `end_packet` call surfaces when the
    // file is read and the packet is not dropped in silence.
    EXPECT_EQ(read_whole(reader, file), 5);
    RecordingReader fed;
    EXPECT_EQ(feed_pieces(fed, file, 1, 3), 5);
    EXPECT_EQ(fed.events, (std::vector<std::string>{"P300:ok"}));
}

TEST(PacketStream, PacketWritersOutsideWriteAreReported)
{
    ErrorCapture errors;
    TestWriter writer;
    writer.begin_packet(300).write("x", 1);
    // Outside `write` there is no output to send the packet to; 0 is returned and the attempt is
    // reported.
    EXPECT_EQ(writer.end_packet(true, false), 0);
    writer.write_text_16(ZString("t"), false);
    writer.write_seed_packet(1);
    // One report for each of the three packets tried: the type 300 packet, the text and the seed.
    EXPECT_EQ(errors.output.reports.size(), 3u);

    // The object still writes a proper file afterwards.
    ZByteBuffer file;
    ZWMemory out(&file);
    writer.write(out);
    // The "x" collected earlier must not turn up here. As no content function is set, the file is
    // just its header and end packet.
    EXPECT_EQ(bytes_of(file), file_header() + END_PACKET);
}
