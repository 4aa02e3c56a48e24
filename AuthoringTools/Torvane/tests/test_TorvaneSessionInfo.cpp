/*
 * Checks how TorvaneSessionInfo logs editing events, turns the log and the open document into a
 * stream of packets, wraps that stream in a zlib envelope and decides whether a send is due. The
 * record, log and rule tests need no document: they use records directly, an info object with a
 * null main object, or static functions. The SessionInfoTest cases open a generated photograph
 * through the shared session fixture and work on the info object that the main object holds.
 * Expected layouts come from ExpectedBytes, so an error in the writers cannot hide in the
 * expectation. Settings are process-wide state, so ScopedStatisticsSettings must surround whatever
 * sets or sends them.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoRecord.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/tests/SessionInfoTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QVariant>

#include <zlib.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

using OrvixVisionLib::VString;

namespace {

// Big-endian bytes written with Qt's data stream: the layouts the tests expect, built
// independently of the writers under test.
class ExpectedBytes
{
public:
    ExpectedBytes() : stream(&bytes, QIODevice::WriteOnly)
    {
        stream.setByteOrder(QDataStream::BigEndian);
        // Without this, QDataStream writes a float as an eight-byte double, and each f32 would be
        // four bytes too long.
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    }
    ExpectedBytes& i32(qint32 v)
    {
        stream << v;
        return *this;
    }
    ExpectedBytes& f32(float v)
    {
        stream << v;
        return *this;
    }
    // Writes the characters and their terminating zero with no length in front, so "x" takes two
    // bytes. The stream's own string operators would add a length prefix.
    ExpectedBytes& text(const char* s)
    {
        stream.writeRawData(s, int(std::strlen(s)) + 1);
        return *this;
    }
    // Must stay declared before the stream: members are constructed in order of declaration, and
    // the stream's constructor opens this array for writing.
    QByteArray bytes;

private:
    QDataStream stream;
};

// The writer lives in an inner block, so it is destroyed before the buffer is converted and the
// result holds whatever it has written by then.
QByteArray written_record(const TorvaneSessionInfoRecord& record)
{
    ZByteBuffer bytes;
    {
        ZWMemory memory(&bytes);
        record.write(memory);
    }
    return bytes.to_qbytearray();
}

// The settings keys that the statistics read and write, removed for the test and put
// back as they were afterwards.
class ScopedStatisticsSettings
{
public:
    ScopedStatisticsSettings()
    {
        QSettings settings;
        // Only keys that exist are saved. An absent key stays out of the map, which is how the
        // destructor tells it from a key with an empty value.
        for (const char* key : keys) {
            if (settings.contains(QLatin1String(key)))
                saved[QLatin1String(key)] = settings.value(QLatin1String(key));
            settings.remove(QLatin1String(key));
        }
    }
    ~ScopedStatisticsSettings()
    {
        QSettings settings;
        for (const char* key : keys) {
            // Removing first covers keys that the test created but that were absent before: they
            // have no saved value, so they end up absent again.
            settings.remove(QLatin1String(key));
            if (saved.contains(QLatin1String(key)))
                settings.setValue(QLatin1String(key), saved[QLatin1String(key)]);
        }
    }

private:
    // A new setting that send_if_due or the writers touch belongs in this list. Otherwise its
    // value leaks between cases and into the settings of whoever runs the tests.
    static constexpr const char* keys[] = {"AnalyticsEnabled", "no_times_run", "session_info_type",
                                           "session_info_date", "random_user_id"};
    QMap<QString, QVariant> saved;
};

QMap<QString, QVariant> all_settings()
{
    // Values the program has set are in the file once its writer has written them.
    EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
    QSettings settings;
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values[key] = settings.value(key);
    return values;
}

// Objects are built from the base class down, so the main object exists when the constructor asks
// it for its info. The pointer is borrowed from the main object and is not deleted here.
class SessionInfoTest : public SessionFixture
{
protected:
    SessionInfoTest() : info(main->inq_session_info()) {}

    // A photograph of seeded random blocks, opened in lite mode: one person.
    void open_person(int width = 360, int height = 320)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // The fixed seed gives the same picture on each run. Blocks are 20 pixels wide and high:
        // pixel (25, 5) has block sum 1 + 0, which is odd, and gets the flat colour; pixel (5, 5)
        // has sum 0 and gets a random red from 0 to 79.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, ((x / 20 + y / 20) % 2) ? qRgb(210, 160, 130) : qRgb(random.bounded(80), 50, 100));
        ASSERT_TRUE(image.save(path("person.png")));
        ASSERT_TRUE(session->open_lite(url("person.png")));
    }

    // Sets the mode first, because it selects the packets that write puts out. The mode remains
    // set afterwards, so a caller that depends on another one must set it again.
    QByteArray stream_of_mode(int mode)
    {
        info->set_mode(mode);
        ZByteBuffer bytes;
        {
            ZWMemory memory(&bytes);
            info->write(memory);
            EXPECT_EQ(memory.inq_error_state(), 0);
        }
        return bytes.to_qbytearray();
    }

    // Counts the captured messages by prefix alone, whatever text follows it. Callers compare the
    // number with zero or with an earlier count.
    int not_sent_lines() const
    {
        int n = 0;
        for (const QString& m : quiet.inq_messages())
            n += m.startsWith(QLatin1String("TorvaneSessionInfo::send_if_due --")) ? 1 : 0;
        return n;
    }

    ScopedStatisticsSettings scoped_settings;
    TorvaneSessionInfo* info = nullptr;
};

} // namespace

// The record's binary form, written out by hand: kind, count of pairs, the pairs
// (identifier, value as float), count; reading stops false wherever the data ends.
TEST(SessionInfoRecord, BinaryFormAndReadingBack)
{
    // Only kind is set, so the trailing 1 shows the default count: a new record stands for one
    // event. With no pairs the form is three integers, 12 bytes.
    TorvaneSessionInfoRecord empty;
    empty.kind = 4;
    EXPECT_EQ(written_record(empty), ExpectedBytes().i32(4).i32(0).i32(1).bytes);

    TorvaneSessionInfoRecord one;
    one.count = 3;
    one.kind = 2;
    one.identifiers = {5};
    one.values = {0.1};
    const QByteArray expected = ExpectedBytes().i32(2).i32(1).i32(5).f32(0.1F).i32(3).bytes;
    ASSERT_EQ(written_record(one), expected);
    // Kind, number of pairs and count take 12 bytes, and each pair adds a four-byte identifier and
    // a four-byte float.
    ASSERT_EQ(expected.size(), 12 + 8);

    ZByteBuffer whole(expected);
    ZRMemory in(&whole);
    TorvaneSessionInfoRecord back;
    // The lists start with stale entries to prove that read replaces them and does not append.
    back.identifiers = {9, 9};
    back.values = {1.0, 2.0};
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.kind, 2);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.identifiers, std::vector<int32_t>{5});
    ASSERT_EQ(back.values.size(), 1u);
    // Values are doubles in memory but floats in the stream, so 0.1 returns as the double nearest
    // to 0.1F, which differs from 0.1. Exact comparison after a round trip holds only for numbers
    // that a float can represent, such as 0.5.
    EXPECT_EQ(back.values[0], double(0.1F));
    EXPECT_NE(back.values[0], 0.1);

    // Tries each proper prefix, from 0 to 19 bytes. With 16 bytes, for instance, the pair is whole
    // and only the final count is missing, and read must still return false.
    for (int n = 0; n < expected.size(); ++n) {
        ZByteBuffer part(expected.constData(), n);
        ZRMemory short_in(&part);
        TorvaneSessionInfoRecord r;
        EXPECT_FALSE(r.read(short_in)) << n << " bytes";
    }
    // A pair count that is negative, or far larger than the data that follows, must be refused.
    // Here only one more integer comes after it.
    for (qint32 count : {-1, 1000000}) {
        ZByteBuffer bad(ExpectedBytes().i32(1).i32(count).i32(1).bytes);
        ZRMemory bad_in(&bad);
        TorvaneSessionInfoRecord r;
        EXPECT_FALSE(r.read(bad_in)) << count;
    }
}

// Consecutive events of one name merge into the last record (latest values, count + 1);
// names are stored once, parameter names shared by all events.
TEST(SessionInfoLog, MergingAndSharedNames)
{
    struct Event
    {
        const char* name;
        std::vector<TorvaneSessionInfo::EventParameter> parameters;
    };
    // A record's kind is the index of its event name in event_names, and its identifiers are
    // indexes into parameter_names. Both lists are ordered by first use.
    struct Expected
    {
        int kind;
        int count;
        std::vector<int32_t> identifiers;
        std::vector<double> values;
    };
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<Expected> records;
        std::vector<VString> event_names;
        std::vector<VString> parameter_names;
    };
    // In the second case the brush event separates the two slider events, so three records result,
    // but the third reuses kind 0 and identifier 0. In the third case the later event has six
    // parameters against four; merging replaces the whole list, so the record holds six values and
    // count 2. In the last case BulgeBuster finds x and y already stored as 1 and 2 and adds only
    // radius, as 3.
    const std::vector<Case> cases = {
        {"two drags of one slider",
         {{"SliderWaist", {{"SliderVal", 0.2}}}, {"SliderWaist", {{"SliderVal", 0.7}}}},
         {{0, 2, {0}, {0.7}}},
         {"SliderWaist"},
         {"SliderVal"}},
        {"slider, brush, slider",
         {{"SliderWaist", {{"SliderVal", 0.2}}},
          {"SkinMarkupApplyBrush", {{"x", 4}, {"y", 5}, {"radius", 6}, {"brush type", 1}}},
          {"SliderWaist", {{"SliderVal", 0.3}}}},
         {{0, 1, {0}, {0.2}}, {1, 1, {1, 2, 3, 4}, {4, 5, 6, 1}}, {0, 1, {0}, {0.3}}},
         {"SliderWaist", "SkinMarkupApplyBrush"},
         {"SliderVal", "x", "y", "radius", "brush type"}},
        {"parameters of a merged event are not compared",
         {{"WarpTool", {{"ToolNo", 2}, {"x", 1}, {"y", 2}, {"radius", 3}}},
          {"WarpTool", {{"ToolNo", 1}, {"x", 1}, {"y", 2}, {"radius", 3}, {"prev_x", 0}, {"prev_y", 1}}}},
         {{0, 2, {0, 1, 2, 3, 4, 5}, {1, 1, 2, 3, 0, 1}}},
         {"WarpTool"},
         {"ToolNo", "x", "y", "radius", "prev_x", "prev_y"}},
        {"a parameter name is shared by other events",
         {{"MoveSkeleton", {{"vertex", 3}, {"x", 10}, {"y", 20}}}, {"BulgeBuster", {{"x", 11}, {"y", 21}, {"radius", 9}}}},
         {{0, 1, {0, 1, 2}, {3, 10, 20}}, {1, 1, {1, 2, 3}, {11, 21, 9}}},
         {"MoveSkeleton", "BulgeBuster"},
         {"vertex", "x", "y", "radius"}},
    };
    test_application();
    for (const Case& c : cases) {
        // A new object for each case makes name indexes start at 0 again. Logging needs no main
        // object, hence the null pointer.
        TorvaneSessionInfo info(nullptr);
        for (const Event& e : c.events)
            info.add_event(e.name, e.parameters);
        EXPECT_EQ(info.inq_event_names(), c.event_names) << c.what;
        EXPECT_EQ(info.inq_parameter_names(), c.parameter_names) << c.what;
        // Fatal on purpose: the loop below indexes inq_events by the expected number of records.
        ASSERT_EQ(info.inq_event_count(), int(c.records.size())) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i) {
            const TorvaneSessionInfoRecord& r = info.inq_events()[i];
            EXPECT_EQ(r.kind, c.records[i].kind) << c.what << " record " << i;
            EXPECT_EQ(r.count, c.records[i].count) << c.what << " record " << i;
            EXPECT_EQ(r.identifiers, c.records[i].identifiers) << c.what << " record " << i;
            EXPECT_EQ(r.values, c.records[i].values) << c.what << " record " << i;
        }
    }
}

// The convenience forms record the same as the list form; a value is looked up by
// parameter name; clearing empties the log and keeps the mode.
TEST(SessionInfoLog, ConvenienceFormsLookupAndClear)
{
    test_application();
    TorvaneSessionInfo info(nullptr);
    info.add_event("FaceSlider", "slider_id", 4, "value", 0.5);
    info.add_event("WarpTool", "ToolNo", 1, "x", 10, "y", 20, "radius", 30, "prev_x", 9, "prev_y", 19);
    info.add_event("SkinTuckBellySlider", "value", 0.25);
    ASSERT_EQ(info.inq_event_count(), 3);
    EXPECT_EQ(info.inq_event_value(0, "value"), 0.5);
    EXPECT_EQ(info.inq_event_value(1, "prev_y"), 19.0);
    EXPECT_EQ(info.inq_event_value(2, "value"), 0.25);
    // The name x is known to the log through the WarpTool record, but record 2 has no such
    // parameter, so the lookup gives -1. An unknown name and an index outside 0 to 2 give the same
    // answer, so a logged value of -1 cannot be told from a missing one.
    EXPECT_EQ(info.inq_event_value(2, "x"), -1.0);
    EXPECT_EQ(info.inq_event_value(0, "unknown"), -1.0);
    EXPECT_EQ(info.inq_event_value(3, "value"), -1.0);
    EXPECT_EQ(info.inq_event_value(-1, "value"), -1.0);
    // The name value is used by two events and listed once, at the position of its first use.
    EXPECT_EQ(info.inq_parameter_names(),
              (std::vector<VString>{"slider_id", "value", "ToolNo", "x", "y", "radius", "prev_x", "prev_y"}));

    info.set_mode(2);
    info.clear();
    EXPECT_EQ(info.inq_event_count(), 0);
    EXPECT_TRUE(info.inq_event_names().empty());
    EXPECT_TRUE(info.inq_parameter_names().empty());
    EXPECT_EQ(info.inq_mode(), 2);

    // Without a main object the stream holds the magic, version 0 and the end packet.
    ZByteBuffer bytes;
    {
        ZWMemory memory(&bytes);
        info.write(memory);
    }
    // Seven characters of magic followed by six zero bytes, 13 in all. The array is spelled out by
    // element so that no string terminator adds to its size.
    const unsigned char expected[] = {'!', '#', 'Q', 'Z', 'B', 'S', '\n', 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(bytes.size, int(sizeof(expected)));
    EXPECT_EQ(std::memcmp(bytes.data, expected, sizeof(expected)), 0);
}

// The text between "Computer Name:" and the next "Processor:" is cut, including the line break,
// which is why the two labels end up adjacent. Only the first such pair is handled, as the second
// row shows. If either label is missing, or "Processor:" comes only before the name, the text is
// returned unchanged.
TEST(SessionInfoRules, SystemTextLosesTheComputerName)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"OS: x\nComputer Name: \thost\nProcessor: \tcpu\nEnd\n", "OS: x\nComputer Name:Processor: \tcpu\nEnd\n"},
        {"Computer Name: a\nProcessor: b\nComputer Name: c\nProcessor: d\n", "Computer Name:Processor: b\nComputer Name: c\nProcessor: d\n"},
        {"OS: x\nComputer Name: \thost\nMemory: 1\n", "OS: x\nComputer Name: \thost\nMemory: 1\n"},
        {"OS: x\nProcessor: \tcpu\n", "OS: x\nProcessor: \tcpu\n"},
        {"Processor: \tcpu\nComputer Name: \thost\n", "Processor: \tcpu\nComputer Name: \thost\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TorvaneSessionInfo::without_computer_name(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.text;
}

// The photograph's copy is at most half the working image and at most 800 pixels long.
TEST(SessionInfoRules, PhotographCopySize)
{
    // Both sides are halved and rounded down, so 1131 gives 565. If the longer side would still
    // exceed 800, the scale follows from that limit: 4000 x 3000 becomes 800 x 600, and 3000 x
    // 4001 gives 3000 * 800 / 4001 = 599.8, cut to 599. A side that would fall to 0 is raised to
    // 1, as with 3 x 1, while an empty image stays 0 x 0.
    const struct
    {
        int width, height, copy_width, copy_height;
    } rows[] = {
        {360, 320, 180, 160},   {1131, 800, 565, 400}, {800, 1131, 400, 565}, {1600, 1600, 800, 800},
        {1599, 1000, 799, 500}, {4000, 3000, 800, 600}, {3000, 4001, 599, 800}, {3, 1, 1, 1}, {0, 0, 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TorvaneSessionInfo::photograph_copy_size(row.width, row.height),
                  std::make_pair(row.copy_width, row.copy_height))
            << row.width << "x" << row.height;
}

// The level depends on the larger side alone: it is the number of halvings needed to bring that
// side to 511 or less. 1023 / 2 is 511, so one is enough; 1024 / 2 is 512, so it takes two.
TEST(SessionInfoRules, SkinMapLevel)
{
    const struct
    {
        int width, height, level;
    } cases[] = {
        {300, 200, 0}, {511, 511, 0}, {512, 100, 1}, {1023, 700, 1}, {1024, 700, 2},
        {700, 1024, 2}, {2047, 10, 2}, {2048, 10, 3}, {5000, 3000, 4},
    };
    for (const auto& c : cases) {
        // Works the level out a second time by trial, so that a wrong table entry is reported as
        // such before the function under test is judged. For 5000 the loop passes 2500, 1250 and
        // 625 and stops at 312, level 4.
        int level = 0;
        const int larger = std::max(c.width, c.height);
        if (larger >= 512)
            for (level = 1; larger / (1 << level) > 511; ++level) {
            }
        ASSERT_EQ(level, c.level) << "table entry " << c.width;
        EXPECT_EQ(TorvaneSessionInfo::skin_map_level(c.width, c.height), c.level) << c.width << " x " << c.height;
    }
}

// The envelope: compressed length and stream length little-endian, then bytes that zlib
// inflates to the stream; random bytes, which do not shrink, still fit.
TEST(SessionInfoRules, EnvelopeInflatesToItsStream)
{
    QByteArray random_bytes(4096, '\0');
    QRandomGenerator random(3);
    for (char& b : random_bytes)
        b = char(random.bounded(256));
    const QByteArray repeated = QByteArray("!#QZBS\n").repeated(300);
    // The three streams cover the empty case, one that compresses very well and one that hardly
    // compresses, where the output can be longer than the input.
    for (const QByteArray& stream : {QByteArray(), repeated, random_bytes}) {
        QByteArray envelope;
        ASSERT_TRUE(TorvaneSessionInfo::make_envelope(ZByteBuffer(stream), envelope)) << stream.size();
        ASSERT_GE(envelope.size(), 8);
        // The first length counts only the compressed bytes, without the eight bytes of the two
        // length fields.
        EXPECT_EQ(little_endian(envelope, 0), uint32_t(envelope.size() - 8));
        EXPECT_EQ(little_endian(envelope, 4), uint32_t(stream.size()));
        const std::optional<QByteArray> inflated = inflate_envelope(envelope);
        ASSERT_TRUE(inflated.has_value()) << stream.size();
        EXPECT_EQ(*inflated, stream);
    }
    QByteArray envelope;
    ASSERT_TRUE(TorvaneSessionInfo::make_envelope(ZByteBuffer(repeated), envelope));
    // The repeated text is 2100 bytes, so the whole envelope must stay below 210.
    EXPECT_LT(envelope.size(), repeated.size() / 10);
    // Byte 3 is the highest byte of the little-endian compressed length, which must be 0 for so
    // short an envelope. In big-endian order the low byte would stand here.
    EXPECT_EQ(uint8_t(envelope[3]), 0);
}

// The packets of each mode in their order, with the contents that can be told from the
// open document and the settings; an envelope of a full stream inflates back to it.
TEST_F(SessionInfoTest, PacketsPerMode)
{
    open_person();
    // Both values are looked for again in the 0x1000 packet below, so they must be stored before
    // the first stream is written.
    QSettings().setValue(QStringLiteral("no_times_run"), 7);
    QSettings().setValue(QStringLiteral("random_user_id"), 123456);
    // A warped mesh with seeded brush offsets.
    BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
    ASSERT_NE(warper, nullptr);
    warper->update_warp();
    // A reference into the warper, not a copy. The same meshes are compared with the 0x1300 packet
    // after the streams have been written.
    BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
    OrvixVisionLib::VPoint2DVec offsets_set(meshes.inq_brush_offsets().size());
    ASSERT_GT(offsets_set.size(), 4);
    QRandomGenerator random(5);
    for (int i = 0; i < offsets_set.size(); ++i)
        offsets_set[i] = OrvixVisionLib::VPoint2D(random.bounded(8.0) - 4.0, random.bounded(8.0) - 4.0);
    meshes.set_brush_offsets(offsets_set, true);
    ASSERT_GT(meshes.inq_final_vertices().size(), 4);

    // Leaves exactly the events added below, whatever opening the photograph may have logged. The
    // two slider events merge, so the log has two records.
    info->clear();
    info->add_event("SliderWaist", "SliderVal", 0.25);
    info->add_event("SliderWaist", "SliderVal", 0.5);
    info->add_event("MoveSkeleton", "vertex", 3, "x", 10.5, "y", 20);

    // The packets every stream of the mode has; then the patch packets, all of them with
    // all data, each by a coin toss with restricted data, always in this order.
    const std::vector<int> expected_types[4] = {
        {0x1000, 0x1100, 0x2300, 0x1200, 0x1400, 0x1201, 0x1300, 0x1501, 0x1700, 0x2000, 0x2200},
        {0x1000, 0x1100, 0x1200, 0x1400, 0x1201, 0x1300, 0x1501, 0x1700, 0x2000, 0x2200},
        {0x1000, 0x1100, 0x2300, 0x1200, 0x1400},
        {0x1000, 0x1100, 0x1200, 0x1400},
    };
    // Must stay in ascending order, since the subset test below uses std::includes, which needs
    // sorted ranges.
    const std::vector<int> patch_types = {0x1600, 0x1800, 0x1900};
    for (int mode = 0; mode < 4; ++mode) {
        const QByteArray stream = stream_of_mode(mode);
        ZByteBuffer buffer(stream);
        ZRMemory in(&buffer);
        PacketList packets;
        ASSERT_EQ(packets.read(in, true), 0) << "mode " << mode;
        const std::size_t fixed = expected_types[mode].size();
        // Fatal because the iterators below step over that many packets.
        ASSERT_GE(packets.types.size(), fixed) << "mode " << mode;
        EXPECT_EQ(std::vector<int>(packets.types.begin(), packets.types.begin() + long(fixed)), expected_types[mode])
            << "mode " << mode;
        const std::vector<int> patches(packets.types.begin() + long(fixed), packets.types.end());
        if (mode == 0 || mode == 2) {
            EXPECT_EQ(patches, patch_types) << "mode " << mode;
        } else {
            // Any selection of the three patch packets passes, including none, so the random
            // choice needs no seed. std::includes counts repeated elements, so a packet written
            // twice fails.
            EXPECT_TRUE(std::includes(patch_types.begin(), patch_types.end(), patches.begin(), patches.end()) &&
                        std::is_sorted(patches.begin(), patches.end()))
                << "mode " << mode;
        }

        // Machine text without the computer's name, the run count and the user number.
        const QByteArray system = packets.payloads[0x1000];
        const int end_of_text = system.indexOf('\0');
        // After the text's terminating zero come exactly two four-byte integers: the run count at
        // offset 1 and the user number at offset 5 from that zero.
        ASSERT_EQ(end_of_text + 1 + 8, system.size());
        const QString text = QString::fromUtf8(system.left(end_of_text));
        EXPECT_TRUE(text.contains(QLatin1String("Computer Name:Processor:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("Qt: ")));
        EXPECT_EQ(big_endian(system, end_of_text + 1), 7);
        EXPECT_EQ(big_endian(system, end_of_text + 5), 123456);

        // The first two numbers are the default width and height of open_person, so changing those
        // defaults changes this packet.
        EXPECT_EQ(packets.payloads[0x1100], ExpectedBytes().i32(360).i32(320).i32(4).bytes);
        EXPECT_EQ(big_endian(packets.payloads[0x1200], 0), 1);

        if (mode == 0 || mode == 2) {
            // The working image as JPEG bytes, one per row of a one-column image.
            const QByteArray image = packets.payloads[0x2300];
            ASSERT_GE(image.size(), 16);
            // The image packet starts with four integers, 16 bytes. The one at offset 8 is the
            // number of rows, which here equals the number of JPEG bytes, since each row has one
            // column of one byte.
            const int rows = big_endian(image, 8);
            EXPECT_EQ(big_endian(image, 4), 1);
            EXPECT_EQ(big_endian(image, 12), 1);
            ASSERT_EQ(image.size(), 16 + rows);
            // A reduced copy: half the working image's size here.
            const QImage decoded = QImage::fromData(image.mid(16), "JPEG");
            const BodySculpting::BodyModelProjectImage* photo = session->inq_project()->inq_image();
            // At this size halving alone decides the copy's size, and the limit of 800 pixels
            // plays no part.
            EXPECT_EQ(decoded.size(),
                      QSize(photo->inq_working_image_width() / 2, photo->inq_working_image_height() / 2));
        }
        if (mode == 0 || mode == 1) {
            EXPECT_EQ(big_endian(packets.payloads[0x1201], 0), 1);
            // Two event names, four parameter names, then two records in the layout that the
            // record test checks. The first is kind 0, one pair (0, 0.5) and count 2, showing the
            // merged slider events with the later value. The second is kind 1, three pairs (1, 3),
            // (2, 10.5), (3, 20) and count 1. The numbers were chosen to be exact as floats.
            EXPECT_EQ(packets.payloads[0x2200], ExpectedBytes()
                                                    .i32(2)
                                                    .text("SliderWaist")
                                                    .text("MoveSkeleton")
                                                    .i32(4)
                                                    .text("SliderVal")
                                                    .text("vertex")
                                                    .text("x")
                                                    .text("y")
                                                    .i32(2)
                                                    .i32(0).i32(1).i32(0).f32(0.5F).i32(2)
                                                    .i32(1).i32(3).i32(1).f32(3).i32(2).f32(10.5F).i32(3).f32(20).i32(1)
                                                    .bytes);
            // The three point lists of the image manipulator's meshes, read back.
            ZByteBuffer mesh_bytes(packets.payloads[0x1300]);
            ZRMemory meshes_in(&mesh_bytes);
            OrvixVisionLib::VPoint2DVec warp, final_vertices, offsets;
            // The lists have no labels, so they must be read in the order in which they were
            // written: warp mesh, final vertices, brush offsets. Nothing may remain after the
            // third.
            ASSERT_TRUE(warp.read(meshes_in) && final_vertices.read(meshes_in) && offsets.read(meshes_in));
            EXPECT_EQ(meshes_in.remaining(), 0);
            EXPECT_EQ(warp.size(), meshes.inq_warp_mesh().size());
            EXPECT_EQ(final_vertices.size(), meshes.inq_final_vertices().size());
            ASSERT_EQ(offsets.size(), offsets_set.size());
            for (int i = 0; i < offsets.size(); ++i) {
                // A tolerance is used because the offsets need not survive bit for bit. Below 4,
                // rounding to float alone would shift a value by about 1e-7 at most.
                EXPECT_NEAR(offsets[i].x, offsets_set[i].x, 1e-6) << i;
                EXPECT_NEAR(offsets[i].y, offsets_set[i].y, 1e-6) << i;
            }

            QByteArray envelope;
            ASSERT_TRUE(TorvaneSessionInfo::make_envelope(ZByteBuffer(stream), envelope));
            // If inflating fails, the result is an empty optional, which never equals one that
            // holds a stream, so the failure shows up as a mismatch.
            EXPECT_EQ(inflate_envelope(envelope), std::optional<QByteArray>(stream));
        }
    }
}

// The send gates: without consent, before the fifth run or in a tutorial nothing happens
// and no setting is written; a due send stores its settings, picks the mode and writes
// the whole stream (no packet is missing, so nothing is held back).
TEST_F(SessionInfoTest, SendGatesAndStoredSettings)
{
    // The main object's statistics own a sender made with the same main object.
    ASSERT_NE(info->inq_sender(), nullptr);
    EXPECT_EQ(info->inq_sender()->inq_main(), main.get());

    open_person();
    // The project is saved so that the cases below can reopen it with or without a tutorial name.
    ASSERT_TRUE(session->save_project(url("person.kzb")));
    // Fixes the date, so the stored day can be expected to be 14 whenever the test runs.
    info->set_date_source([] { return QDate(2026, 3, 14); });

    // An invalid QVariant means that the key is left absent, which is a different case from a key
    // set to false or 0.
    struct Case
    {
        const char* what;
        QVariant consent;
        QVariant runs;
        QVariant type;
        bool tutorial;
        bool full;
        int mode; // -1: nothing happens
    };
    const Case cases[] = {
        {"consent absent", QVariant(), 10, QVariant(), false, true, -1},
        {"consent false", false, 10, QVariant(), false, true, -1},
        {"fourth run", true, 4, QVariant(), false, true, -1},
        {"runs absent", true, QVariant(), QVariant(), false, true, -1},
        {"tutorial", true, 5, QVariant(), true, true, -1},
        {"type absent, full", true, 5, QVariant(), false, true, 1},
        {"type absent, short", true, 5, QVariant(), false, false, 3},
        {"all, full", true, 9, "all", false, true, 0},
        {"all, short", true, 9, "all", false, false, 2},
        {"other type, full", true, 9, "some", false, true, 1},
    };
    for (const Case& c : cases) {
        // Each case starts with none of the statistics keys. Without this, the day stored by one
        // sending case would stop the next from sending.
        ScopedStatisticsSettings clean;
        QSettings settings;
        if (c.consent.isValid())
            settings.setValue(QStringLiteral("AnalyticsEnabled"), c.consent);
        if (c.runs.isValid())
            settings.setValue(QStringLiteral("no_times_run"), c.runs);
        if (c.type.isValid())
            settings.setValue(QStringLiteral("session_info_type"), c.type);
        // Reopens the project only when the tutorial state has to change: once for the tutorial
        // case and once to leave it again for the case after.
        if (c.tutorial != session->using_tutorial()) {
            ASSERT_TRUE(session->open(url("person.kzb"), false, c.tutorial ? QStringLiteral("markup1") : QString()));
            ASSERT_EQ(session->using_tutorial(), c.tutorial);
        }
        // A value that no send picks, so finding it unchanged afterwards proves that the mode was
        // not touched.
        info->set_mode(-7);
        // Taken after the case's own settings are made and flushed, so differences found later
        // come from send_if_due.
        const QMap<QString, QVariant> before = all_settings();
        const int lines_before = not_sent_lines();

        info->send_if_due(c.full);

        QMap<QString, QVariant> after = all_settings();
        if (c.mode < 0) {
            EXPECT_EQ(after, before) << c.what;
            EXPECT_EQ(info->inq_mode(), -7) << c.what;
            EXPECT_EQ(not_sent_lines(), lines_before) << c.what;
            continue;
        }
        EXPECT_EQ(info->inq_mode(), c.mode) << c.what;
        EXPECT_EQ(not_sent_lines(), 0) << c.what;
        // An absent type is stored as "restricted", while an existing one is kept. Any text other
        // than "all" counts as restricted when the mode is chosen, as "some" with a full send
        // gives mode 1.
        EXPECT_EQ(after.value(QStringLiteral("session_info_type")).toString(),
                  c.type.isValid() ? c.type.toString() : QStringLiteral("restricted"))
            << c.what;
        EXPECT_EQ(after.value(QStringLiteral("session_info_date")).toInt(), 14) << c.what;
        bool is_number = false;
        // The upper bound is the largest signed 32-bit integer, matching the four bytes that the
        // number has in the 0x1000 packet.
        const qlonglong user = after.value(QStringLiteral("random_user_id")).toLongLong(&is_number);
        EXPECT_TRUE(is_number && user >= 0 && user <= 2147483647) << c.what;
        // Nothing else changed.
        QMap<QString, QVariant> before_rest = before;
        // The three keys that a send may write are taken out of both snapshots. Comparing the rest
        // shows that consent, the run count and unrelated settings are unchanged.
        for (const char* key : {"session_info_type", "session_info_date", "random_user_id"}) {
            after.remove(QLatin1String(key));
            before_rest.remove(QLatin1String(key));
        }
        EXPECT_EQ(after, before_rest) << c.what;
    }
}

// One send a day, compared by the day of the month only; the user number once stored
// stays.
TEST_F(SessionInfoTest, OneSendPerDayOfTheMonth)
{
    open_person();
    QSettings settings;
    settings.setValue(QStringLiteral("AnalyticsEnabled"), true);
    settings.setValue(QStringLiteral("no_times_run"), 5);
    QDate today(2026, 1, 14);
    // The date is captured by reference, so assigning to it below changes the day that info sees.
    info->set_date_source([&today] { return today; });

    info->set_mode(-7);
    info->send_if_due(true);
    EXPECT_EQ(settings.value(QStringLiteral("session_info_date")).toInt(), 14);
    EXPECT_EQ(info->inq_mode(), 1);
    const QVariant user = settings.value(QStringLiteral("random_user_id"));
    // Without this check, two invalid values would compare equal at the end and the test would
    // pass with no number stored.
    ASSERT_TRUE(user.isValid());

    info->set_mode(-7);
    // A month later, but the day is 14 again and equals the stored one, so nothing is sent and the
    // mode remains -7.
    today = QDate(2026, 2, 14);
    info->send_if_due(false);
    EXPECT_EQ(info->inq_mode(), -7);

    // Day 15 differs from the stored 14, so the send is due. It is a short one with the type
    // "restricted" stored by the first send, hence mode 3.
    today = QDate(2026, 2, 15);
    info->send_if_due(false);
    EXPECT_EQ(info->inq_mode(), 3);
    EXPECT_EQ(settings.value(QStringLiteral("session_info_date")).toInt(), 15);
    EXPECT_EQ(not_sent_lines(), 0);
    EXPECT_EQ(settings.value(QStringLiteral("random_user_id")), user);
}

