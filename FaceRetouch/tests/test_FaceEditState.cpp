// A face's edit state: defaults, kinds and the engine's face records, the
// record keys through their byte form, names that may reach a folder, slot and
// index checks, lists and named data, raw layer bytes, and quarter turns of
// points, regions and layer images (cv::rotate as the oracle for images).

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

ZUString text(const char* s)
{
    return ZUString::from_qstring(QString::fromUtf8(s));
}

ZVector vector_of(const std::vector<double>& values)
{
    ZVector v;
    v.resize(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v[int(i)] = values[i];
    return v;
}

std::vector<double> values_of(const ZVector& v)
{
    std::vector<double> out;
    for (int i = 0; i < v.inq_count(); ++i)
        out.push_back(v[i]);
    return out;
}

// The record written to bytes and read back, as the streams carry it.
TwoLetterRecordList through_bytes(const TwoLetterRecordList& record)
{
    // The record is written out completely before the reader is made, and buffer.size tells the
    // reader how many bytes belong to the record.
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    record.write(out);
    ZRMemory in(&buffer);
    TwoLetterRecordList back;
    // A result of 0 means success. The check is an EXPECT because GoogleTest's fatal ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(0, back.read(in, buffer.size));
    return back;
}

// The inner cv::Mat only borrows the map's memory, so clone() gives the caller pixels that outlive
// the map. The stride is passed because rows may be longer than their pixels. Types other than
// Alpha16 are read as one 8-bit channel, so pass only Alpha8 or Alpha16 maps.
cv::Mat mat_of(const ZGeneralPixelMap& map)
{
    const int cv_type = map.type == ZGeneralPixelMap::Alpha16 ? CV_16UC1 : CV_8UC1;
    return cv::Mat(map.height, map.width, cv_type, const_cast<uint8_t*>(map.row(0)), size_t(map.stride)).clone();
}

// Each byte is seed + 7 * y + 13 * i + 1, cut to 8 bits, with i counting bytes and not pixels:
// seed 3, row 1, byte 2 gives 37. Equal arguments give equal images, so a test can rebuild an
// image for comparison instead of keeping a copy.
std::unique_ptr<ZGeneralPixelMap> patterned(int width, int height, int type, int seed)
{
    auto map = std::make_unique<ZGeneralPixelMap>(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * map->bytes_per_pixel; ++i)
            map->row(y)[i] = uint8_t(seed + 7 * y + 13 * i + 1);
    return map;
}

// Size and type are compared first, since otherwise the row comparison could read beyond the
// smaller image. Only the pixel bytes of a row are compared, so padding at its end cannot make
// equal images differ.
bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

B3EllipseRegion region_at(double x, double y)
{
    B3EllipseRegion r;
    r.set_axis_aligned(x, y, 7, 4, 0.4);
    return r;
}

// The tolerance absorbs the rounding of a turn and its undoing. The axes are compared as signed
// vectors, so an ellipse with an axis reversed counts as different even though its outline is the
// same.
bool same_region(const B3EllipseRegion& a, const B3EllipseRegion& b)
{
    const double eps = 1e-9;
    return std::abs(a.centre_x - b.centre_x) < eps && std::abs(a.centre_y - b.centre_y) < eps &&
           std::abs(a.axis1_x - b.axis1_x) < eps && std::abs(a.axis1_y - b.axis1_y) < eps &&
           std::abs(a.axis2_x - b.axis2_x) < eps && std::abs(a.axis2_y - b.axis2_y) < eps &&
           a.valid == b.valid;
}

} // namespace

TEST(FaceEditState, NewStateHasItsDefaults)
{
    FaceEditState s;
    EXPECT_EQ(0, s.inq_kind());
    EXPECT_EQ(0, s.inq_gender());
    EXPECT_EQ(9999, s.inq_analysed_pose());
    EXPECT_EQ(1, s.inq_ey_flag(0));
    EXPECT_EQ(1, s.inq_ey_flag(1));
    for (int i = 0; i < FaceEditState::LAYER_COUNT; ++i) {
        EXPECT_EQ(nullptr, s.inq_layer_image(i));
        // An empty slot still hands out a buffer, of size 0, whereas its image is null. That is
        // what lets other tests assign bytes straight into a new state.
        EXPECT_EQ(0, s.inq_layer_bytes(i)->size);
    }
    EXPECT_EQ(0, s.inq_points().inq_count());
    EXPECT_TRUE(s.inq_list_values().empty());
    EXPECT_TRUE(s.inq_all_named_data().empty());
    EXPECT_TRUE(s.inq_named_value_lists().empty());
    EXPECT_EQ(-1, s.inq_sp_value());
}

// Kinds 7, 9 and 14 give side 1, kinds 8, 10 and 15 give side 2, and the others tried between 1
// and 13 give 0. Kind 0 and kinds outside 1 to 15 leave the side alone.
TEST(FaceEditState, KindSetsTheProfileSide)
{
    struct Case {
        int kind;
        int side;
    };
    // Each case starts from profile side 5, so "unchanged" shows.
    const Case cases[] = {{7, 1}, {9, 1}, {14, 1}, {8, 2}, {10, 2}, {15, 2}, {1, 0}, {3, 0},
                          {6, 0}, {11, 0}, {13, 0}, {0, 5}, {-1, 5}, {16, 5}, {99, 5}};
    for (const Case& c : cases) {
        FaceEditState s;
        s.set_profile_side(5);
        s.set_kind(c.kind);
        // The kind is kept exactly as given, even -1 or 99, so code that reads it must cope with
        // values outside the known range.
        EXPECT_EQ(c.kind, s.inq_kind());
        EXPECT_EQ(c.side, s.inq_profile_side()) << "kind " << c.kind;
    }
}

// In the three numbers, the first exchanges genders 1 and 2 and keeps 0, the second is 2 for a
// child and 1 otherwise, and the third is 0, 2 or 4 for profile sides 1, 0 and 2. Kind 9 with
// gender 1 thus gives (2, 1, 0).
TEST(FaceEditState, EngineFaceKinds)
{
    FaceEditState s;
    s.set_kind(9);
    s.set_gender(1, 1);
    EXPECT_EQ(B3FaceKind(2, 1, 0), s.inq_engine_face_kind());
    // Kind 99 does not touch the profile side that kind 9 set to 1, yet the third number becomes
    // 2. It is therefore worked out from the kind and not from the stored side.
    s.set_kind(99);
    s.set_gender(2, 1);
    s.set_child(1);
    EXPECT_EQ(B3FaceKind(1, 2, 2), s.inq_engine_face_kind());
    // The child flag set above is still on, which is why the second number stays 2 here.
    s.set_kind(15);
    s.set_gender(0, 0);
    EXPECT_EQ(B3FaceKind(0, 2, 4), s.inq_engine_face_kind());

    EXPECT_EQ(B3FaceKind(1, 1, 3), engine_face_kind_of(3));
    EXPECT_EQ(B3FaceKind(2, 1, 4), engine_face_kind_of(10));
    EXPECT_EQ(B3FaceKind(0, 2, 1), engine_face_kind_of(12));
    // A kind outside the known range gives neither gender nor age, so the first two numbers are 0
    // and the third falls back to 2.
    EXPECT_EQ(B3FaceKind(0, 0, 2), engine_face_kind_of(16));
    EXPECT_EQ(B3FaceKind(0, 0, 2), engine_face_kind_of(-3));

    // The arguments are gender, child flag and profile side. The last of these three lines passes
    // gender 7 and side 3, which are out of range and fall back to 0 and 2.
    EXPECT_EQ(B3FaceKind(2, 1, 0), make_engine_face_kind(1, 0, 1));
    EXPECT_EQ(B3FaceKind(1, 2, 4), make_engine_face_kind(2, 1, 2));
    EXPECT_EQ(B3FaceKind(0, 1, 2), make_engine_face_kind(7, 0, 3));
}

TEST(FaceEditState, RecordKeysAsATable)
{
    // (key, value written, value the state reads back through its record)
    struct Case {
        const char* key;
        int value;
        std::function<int(const FaceEditState&)> read;
    };
    const Case face_cases[] = {
        {"MO", 13, [](const FaceEditState& s) { return s.inq_kind(); }},
        {"GE", 2, [](const FaceEditState& s) { return s.inq_gender(); }},
        {"CH", 1, [](const FaceEditState& s) { return int(s.inq_child()); }},
        {"VI", 1, [](const FaceEditState& s) { return int(s.inq_found()); }},
        {"SK", 1, [](const FaceEditState& s) { return int(s.inq_sk_flag()); }},
        {"PR", 1, [](const FaceEditState& s) { return int(s.inq_processed() + 2 * s.inq_processed_copy()); }},
    };
    // Each case writes a single key and reads it into a new state, so a value cannot come from
    // another key or an earlier case.
    for (const Case& c : face_cases) {
        SCOPED_TRACE(c.key);
        TwoLetterRecordList record;
        record.add(c.key, c.value);
        FaceEditState s;
        s.read_face_record(through_bytes(record));
        // One "PR" value has to set both the processed flag and its copy, which the reader lambda
        // adds up as 1 + 2 * 1 = 3. If only one were set, the sum would be 1 or 2.
        EXPECT_EQ(std::string(c.key) == "PR" ? 3 : c.value, c.read(s));
    }

    // Record values come back as 16-bit numbers, so signedness depends on the key: "SP" must
    // return -1 as -1, while "MH" must return 40000 and not 40000 - 65536 = -25536.
    const Case value_cases[] = {
        {"SP", -1, [](const FaceEditState& s) { return s.inq_sp_value(); }},
        {"SP", 1234, [](const FaceEditState& s) { return s.inq_sp_value(); }},
        {"RE", 1, [](const FaceEditState& s) { return int(s.inq_re_flag()); }},
        {"MH", 40000, [](const FaceEditState& s) { return s.inq_mh_value(); }},
        {"GL", 1, [](const FaceEditState& s) { return int(s.inq_gl_flag()); }},
        {"SM", 1, [](const FaceEditState& s) { return int(s.inq_sm_flag()); }},
    };
    for (const Case& c : value_cases) {
        SCOPED_TRACE(c.key);
        TwoLetterRecordList record;
        record.add(c.key, c.value);
        FaceEditState s;
        s.read_value_record(through_bytes(record));
        EXPECT_EQ(c.value, c.read(s));
    }

    // Absent keys: the gender becomes 0 and counts as chosen; the rest stays.
    FaceEditState s;
    // Values are stored before the empty records are read, so that a field kept as it was can be
    // told from one reset to its default.
    s.set_kind(4);
    s.set_gender(2, 0);
    s.set_child(1);
    s.set_mh_value(17);
    s.set_sp_value(3);
    s.read_face_record(TwoLetterRecordList());
    s.read_value_record(TwoLetterRecordList());
    EXPECT_EQ(4, s.inq_kind());
    EXPECT_EQ(0, s.inq_gender());
    EXPECT_EQ(1, s.inq_gender_chosen());
    EXPECT_EQ(1, s.inq_child());
    EXPECT_EQ(17, s.inq_mh_value());
    EXPECT_EQ(3, s.inq_sp_value());
    EXPECT_EQ(1, s.inq_ey_flag(0));
    EXPECT_EQ(1, s.inq_ey_flag(1));
}

TEST(FaceEditState, EveryRecordWrittenReadsBackEqual)
{
    FaceEditState a;
    a.set_kind(10);
    a.set_gender(2, 0);
    a.set_child(1);
    a.set_found(1);
    a.set_sk_flag(1);
    a.set_processed(1);
    a.set_ey_flag(1, 0);
    a.set_sp_value(-1);
    a.set_re_flag(1);
    // As 16-bit numbers, 65535 and the -1 stored for "SP" have the same bits. Both must come back
    // as they were, which works only if each key is read with its own signedness.
    a.set_mh_value(65535);
    a.set_gl_flag(1);
    a.set_sm_flag(1);
    TwoLetterRecordList face;
    TwoLetterRecordList values;
    a.write_face_record(face);
    a.write_value_record(values);

    FaceEditState b;
    b.read_face_record(through_bytes(face));
    b.read_value_record(through_bytes(values));
    EXPECT_EQ(a.inq_kind(), b.inq_kind());
    // The side was never set directly. Kind 10 gave side 2 to the first state, and reading the
    // kind back has to give it to the second.
    EXPECT_EQ(a.inq_profile_side(), b.inq_profile_side());
    EXPECT_EQ(a.inq_gender(), b.inq_gender());
    EXPECT_EQ(a.inq_gender_chosen(), b.inq_gender_chosen());
    EXPECT_EQ(a.inq_child(), b.inq_child());
    EXPECT_EQ(a.inq_found(), b.inq_found());
    EXPECT_EQ(a.inq_sk_flag(), b.inq_sk_flag());
    EXPECT_EQ(a.inq_processed(), b.inq_processed());
    // Only the processed flag was set on the first state, so this is compared with 1 and not with
    // the first state's copy.
    EXPECT_EQ(1, b.inq_processed_copy());
    EXPECT_EQ(a.inq_ey_flag(0), b.inq_ey_flag(0));
    EXPECT_EQ(a.inq_ey_flag(1), b.inq_ey_flag(1));
    EXPECT_EQ(a.inq_sp_value(), b.inq_sp_value());
    EXPECT_EQ(a.inq_re_flag(), b.inq_re_flag());
    EXPECT_EQ(a.inq_mh_value(), b.inq_mh_value());
    EXPECT_EQ(a.inq_gl_flag(), b.inq_gl_flag());
    EXPECT_EQ(a.inq_sm_flag(), b.inq_sm_flag());
}

TEST(FaceEditState, EyeFlagEncodings)
{
    struct Case {
        int first, second;
        int written;  // -1: no "EY" record
    };
    // The written value is first + 2 * second: (0, 1) gives 2, (1, 0) gives 1 and (0, 0) gives 0.
    // Both eyes on would be 3 but is left out, so a record without "EY" has to read as both on.
    const Case cases[] = {{1, 1, -1}, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        FaceEditState s;
        s.set_ey_flag(0, c.first);
        s.set_ey_flag(1, c.second);
        TwoLetterRecordList record;
        s.write_face_record(record);
        uint16_t v = 0;
        EXPECT_EQ(c.written >= 0, record.find("EY", v));
        if (c.written >= 0)
            EXPECT_EQ(c.written, v);
        FaceEditState back;
        back.read_face_record(record);
        EXPECT_EQ(c.first, back.inq_ey_flag(0));
        EXPECT_EQ(c.second, back.inq_ey_flag(1));
    }
    FaceEditState s;
    // Only indexes 0 and 1 exist. A write to 2 or -1 must be dropped without reaching a real flag.
    s.set_ey_flag(2, 0);
    s.set_ey_flag(-1, 0);
    EXPECT_EQ(1, s.inq_ey_flag(0));
    EXPECT_EQ(1, s.inq_ey_flag(1));
}

TEST(FaceEditState, FileNamesMustBeBareNamesWithAnExtension)
{
    struct Case {
        const char* name;
        bool taken;
    };
    // A name needs some text, then a dot, then more text, so "grey 1.5" passes with "5" as its
    // extension while ".tif" and "blue" fail. Any slash or backslash refuses the name, wherever it
    // stands.
    const Case cases[] = {{"blue.tif", true},      {"grey 1.5", true},     {"blue", false},
                          {".tif", false},         {"", false},            {"../blue.tif", false},
                          {"../../x/blue.tif", false}, {"a/blue.tif", false}, {"/etc/x.tif", false},
                          {"..\\blue.tif", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceEditState s;
        // Known names go in first, so that a refused name shows as the old one kept, and not as an
        // empty text or a default.
        s.set_contact_lens_name(text("old.tif"));
        s.set_catch_light_name(text("old.jpg"));
        s.set_skin_texture_name(text("old.jpg"));
        s.set_contact_lens_name(text(c.name));
        s.set_catch_light_name(text(c.name));
        s.set_skin_texture_name(text(c.name));
        const QString expect_lens = c.taken ? QString::fromUtf8(c.name) : QString("old.tif");
        const QString expect_jpg = c.taken ? QString::fromUtf8(c.name) : QString("old.jpg");
        EXPECT_EQ(expect_lens, s.inq_contact_lens_name().to_qstring());
        EXPECT_EQ(expect_jpg, s.inq_catch_light_name().to_qstring());
        EXPECT_EQ(expect_jpg, s.inq_skin_texture_name().to_qstring());
    }
    FaceEditState s;
    s.set_contact_lens_name(text("old.tif"));
    // An empty name is refused like any other bad one, so a name cannot be cleared through this
    // setter.
    s.set_contact_lens_name(ZUString());
    EXPECT_EQ(QString("old.tif"), s.inq_contact_lens_name().to_qstring());
}

TEST(FaceEditState, SlotsAndIndexesOutOfRangeAreIgnored)
{
    FaceEditState s;
    s.set_option_name(13, text("almond"));
    s.set_option_name(14, text("x")); // slot 14 has no combo
    s.set_option_name(15, text("x"));
    s.set_option_name(-1, text("x"));
    EXPECT_EQ(QString("almond"), s.inq_option_name(13).to_qstring());
    EXPECT_TRUE(s.inq_option_name(14).to_qstring().isEmpty());
    EXPECT_TRUE(s.inq_option_name(15).to_qstring().isEmpty());
    EXPECT_TRUE(s.inq_option_name(-1).to_qstring().isEmpty());

    s.store_layer_image(5, patterned(2, 2, ZGeneralPixelMap::Alpha8, 0));
    s.store_layer_image(-1, patterned(2, 2, ZGeneralPixelMap::Alpha8, 0));
    s.clear_layer_image(-1);
    // Layer slots run from 0 to 2. Outside that range both queries return null, so a null byte
    // buffer means a wrong index, while an empty slot gives a buffer of size 0.
    s.clear_layer_image(3);
    EXPECT_EQ(nullptr, s.inq_layer_image(3));
    EXPECT_EQ(nullptr, s.inq_layer_image(-1));
    EXPECT_EQ(nullptr, s.inq_layer_bytes(3));
    EXPECT_EQ(nullptr, s.inq_layer_bytes(-1));

    // Regions exist only at 0 and 1. After the writes to 2 and -1 both are checked, since a stray
    // write would most likely land in one of them.
    const B3EllipseRegion r = region_at(5, 6);
    s.set_region(2, r);
    s.set_region(-1, r);
    EXPECT_FALSE(same_region(r, s.inq_region(0)));
    EXPECT_FALSE(same_region(r, s.inq_region(1)));
    s.set_region(1, r);
    EXPECT_TRUE(same_region(r, s.inq_region(1)));
    // Reading an index out of range yields a region centred at 0 instead of memory beyond the
    // array.
    EXPECT_EQ(0, s.inq_region(7).centre_x);

    s.set_list_value(-1, 3);
    EXPECT_TRUE(s.inq_list_values().empty());
}

TEST(FaceEditState, ListValuesAndNamedData)
{
    FaceEditState s;
    // Writing at index 4 of an empty list grows it to five entries and fills the gap with -1, so
    // -1 marks an index that was never set.
    s.set_list_value(4, 7);
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1, -1, 7}), s.inq_list_values());
    s.set_list_value(1, 2);
    EXPECT_EQ((std::vector<int32_t>{-1, 2, -1, -1, 7}), s.inq_list_values());

    FaceEditState t;
    // The two writes give {-1, 2} and then {1, 2}. Assigning the same list returns false because
    // nothing changes, while {1} returns true and replaces the list, shortening it.
    t.set_list_value(1, 2);
    t.set_list_value(0, 1);
    EXPECT_FALSE(t.assign_list_values({1, 2}));
    EXPECT_TRUE(t.assign_list_values({1}));
    EXPECT_EQ((std::vector<int32_t>{1}), t.inq_list_values());

    auto x = std::make_shared<ZData>();
    s.set_named_data("a", x);
    EXPECT_EQ(x, s.inq_named_data("a"));
    // A count of 2 shows that the state shares the caller's object instead of copying it, and that
    // the lookup above left no further owner behind.
    EXPECT_EQ(2, x.use_count());  // x and the state's entry
    EXPECT_EQ(nullptr, s.inq_named_data("b"));

    s.set_named_value_lists({{"yaw", {0.5, -1.5}}});
    EXPECT_EQ((std::vector<double>{0.5, -1.5}), s.inq_named_values("yaw"));
    // A missing name throws here, whereas inq_named_data returns null for one, so callers have to
    // handle the two lookups differently.
    EXPECT_THROW(s.inq_named_values("roll"), std::out_of_range);
    // The state's own lists are handed back to it. A setter that emptied its lists before copying
    // from the argument could lose them.
    s.set_named_value_lists(s.inq_named_value_lists());
    EXPECT_EQ(1u, s.inq_named_value_lists().size());
}

TEST(FaceEditState, LayerBytesDecodeByTheirCount)
{
    // The photograph is 4 x 3, so 12 bytes mean one per pixel and 24 mean two. The values run from
    // 3 to 20 * 11 + 3 = 223, so none wraps in a byte.
    std::vector<uint8_t> bytes12(12);
    for (int i = 0; i < 12; ++i)
        bytes12[size_t(i)] = uint8_t(20 * i + 3);

    {  // 12 bytes: the 8-bit pixels as they stand
        FaceEditState s;
        s.inq_layer_bytes(0)->assign(bytes12.data(), 12);
        s.decode_layer_bytes(4, 3, false);
        const ZGeneralPixelMap* image = s.inq_layer_image(0);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(ZGeneralPixelMap::Alpha8, image->type);
        EXPECT_EQ(4, image->width);
        EXPECT_EQ(3, image->height);
        // Rows are compared one at a time because the source bytes are packed, while the image's
        // rows may be padded.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(image->row(y), bytes12.data() + 4 * y, 4));
        EXPECT_EQ(0, s.inq_layer_bytes(0)->size);
    }
    {  // 12 bytes into a 16-bit photograph: 257 x v
        FaceEditState s;
        s.inq_layer_bytes(0)->assign(bytes12.data(), 12);
        s.decode_layer_bytes(4, 3, true);
        const ZGeneralPixelMap* image = s.inq_layer_image(0);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(ZGeneralPixelMap::Alpha16, image->type);
        const cv::Mat m = mat_of(*image);
        // Pixel (1, 1) is byte 1 * 4 + 1 = 5, whose value is 20 * 5 + 3 = 103, so 257 * 103 =
        // 26471 is expected. The factor 257 takes 255 exactly to 65535.
        EXPECT_EQ(257 * bytes12[5], m.at<uint16_t>(1, 1));
    }
    {  // 24 bytes: 16-bit pixels converted to 8 bits
        // Each wide value is 257 times a byte of the first pattern, at most 257 * 223 = 57311, so
        // narrowing must give back exactly those bytes.
        std::vector<uint16_t> wide(12);
        for (int i = 0; i < 12; ++i)
            wide[size_t(i)] = uint16_t(257 * (20 * i + 3));
        FaceEditState s;
        s.inq_layer_bytes(0)->assign(wide.data(), 24);
        s.decode_layer_bytes(4, 3, false);
        const ZGeneralPixelMap* image = s.inq_layer_image(0);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(ZGeneralPixelMap::Alpha8, image->type);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(image->row(y), bytes12.data() + 4 * y, 4));
        EXPECT_EQ(0, s.inq_layer_bytes(0)->size);
    }
    {  // 13 bytes: no image; a slot without bytes keeps its image
        FaceEditState s;
        s.store_layer_image(0, patterned(4, 3, ZGeneralPixelMap::Alpha8, 1));
        s.store_layer_image(1, patterned(4, 3, ZGeneralPixelMap::Alpha8, 2));
        std::vector<uint8_t> bytes13(13, 9);
        s.inq_layer_bytes(0)->assign(bytes13.data(), 13);
        s.decode_layer_bytes(4, 3, false);
        // 13 is neither 12 nor 24, so the bytes are discarded, and the image already stored in the
        // slot goes with them.
        EXPECT_EQ(nullptr, s.inq_layer_image(0));
        EXPECT_EQ(0, s.inq_layer_bytes(0)->size);
        ASSERT_NE(nullptr, s.inq_layer_image(1));
        EXPECT_TRUE(same_pixels(*patterned(4, 3, ZGeneralPixelMap::Alpha8, 2), *s.inq_layer_image(1)));
    }
    {  // a photograph of no size gives no image and never reads the bytes
        FaceEditState s;
        s.inq_layer_bytes(1)->assign(bytes12.data(), 12);
        // The width of 0 makes the pixel count 0 even though 12 bytes are waiting. They are still
        // dropped, so they cannot be decoded later against another size.
        s.decode_layer_bytes(0, 12, false);
        EXPECT_EQ(nullptr, s.inq_layer_image(1));
        EXPECT_EQ(0, s.inq_layer_bytes(1)->size);
    }
}

TEST(FaceEditState, RotatePointsTable)
{
    struct Case {
        int turn;
        double x, y;
    };
    // In a photograph of width 100 and height 50, turn 1 takes (x, y) to (y, 100 - x), turn 2 to
    // (100 - x, 50 - y) and turn 3 to (50 - y, x). Turns 0, 4 and -1 change nothing, so the count
    // is not reduced modulo 4. The unpaired 5 at the end must stay as it is.
    const Case cases[] = {{1, 20, 90}, {2, 90, 30}, {3, 30, 10}, {0, 10, 20}, {4, 10, 20}, {-1, 10, 20}};
    for (const Case& c : cases) {
        FaceEditState s;
        s.set_points(vector_of({10, 20, 5}));
        s.rotate_points(c.turn, 100, 50);
        EXPECT_EQ((std::vector<double>{c.x, c.y, 5}), values_of(s.inq_points())) << "turn " << c.turn;
    }
}

TEST(FaceEditState, LayerImagesTurnAsCvRotate)
{
    struct Case {
        int turn;
        int cv_code;
    };
    // Turn 1 is counterclockwise, matching the rule for points, which sends x to 100 - x on the
    // new vertical axis. Points and layer images would drift apart if only one of the two were
    // changed.
    const Case cases[] = {{1, cv::ROTATE_90_COUNTERCLOCKWISE}, {2, cv::ROTATE_180}, {3, cv::ROTATE_90_CLOCKWISE}};
    for (const Case& c : cases)
        for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
            SCOPED_TRACE(c.turn);
            FaceEditState s;
            std::unique_ptr<ZGeneralPixelMap> image = patterned(7, 4, type, c.turn);
            cv::Mat expected;
            // The expected image is made before the source is moved into the state, because the
            // local pointer is empty afterwards.
            cv::rotate(mat_of(*image), expected, c.cv_code);
            s.store_layer_image(2, std::move(image));
            s.rotate_layer_images(c.turn);
            const cv::Mat got = mat_of(*s.inq_layer_image(2));
            // The sizes must agree before the next line, since cv::norm throws on matrices of
            // different size. The 7 x 4 image makes a missing exchange of width and height show up
            // here.
            ASSERT_EQ(expected.size(), got.size());
            EXPECT_EQ(0, cv::norm(expected, got, cv::NORM_INF));
        }
}

TEST(FaceEditState, TurnsUndoEachOther)
{
    const int a = 120;
    const int b = 80;
    FaceEditState s;
    // The values include 0, 119 and 79 on the edges of the 120 x 80 photograph. They are whole or
    // half numbers, which doubles hold exactly, so the points can be compared without a tolerance.
    s.set_points(vector_of({10, 20, 119, 0, 33.5, 79}));
    s.set_region(0, region_at(30, 40));
    s.set_region(1, region_at(70, 41));
    s.store_layer_image(0, patterned(a, b, ZGeneralPixelMap::Alpha8, 3));
    s.store_layer_image(1, patterned(a, b, ZGeneralPixelMap::Alpha16, 4));
    const std::vector<double> points = values_of(s.inq_points());
    const B3EllipseRegion r0 = s.inq_region(0);
    const B3EllipseRegion r1 = s.inq_region(1);

    // A half turn twice.
    s.rotate(2, a, b);
    // These checks after the first half turn are needed because a rotate() that did nothing would
    // pass the comparisons after the second.
    EXPECT_NE(points, values_of(s.inq_points()));
    EXPECT_FALSE(same_region(r0, s.inq_region(0)));
    s.rotate(2, a, b);
    EXPECT_EQ(points, values_of(s.inq_points()));
    EXPECT_TRUE(same_region(r0, s.inq_region(0)));
    EXPECT_TRUE(same_region(r1, s.inq_region(1)));
    EXPECT_TRUE(same_pixels(*patterned(a, b, ZGeneralPixelMap::Alpha8, 3), *s.inq_layer_image(0)));
    EXPECT_TRUE(same_pixels(*patterned(a, b, ZGeneralPixelMap::Alpha16, 4), *s.inq_layer_image(1)));

    // A quarter turn, then three more of the turned photograph (b wide, a high).
    s.rotate(1, a, b);
    EXPECT_EQ(b, s.inq_layer_image(0)->width);
    // The size passed is that of the photograph as it now stands, so width and height change
    // places. Point (10, 20) went to (20, 120 - 10) = (20, 110), and turn 3 with height 120 brings
    // it back to (120 - 110, 20) = (10, 20).
    s.rotate(3, b, a);
    EXPECT_EQ(points, values_of(s.inq_points()));
    EXPECT_TRUE(same_region(r0, s.inq_region(0)));
    EXPECT_TRUE(same_region(r1, s.inq_region(1)));
    EXPECT_TRUE(same_pixels(*patterned(a, b, ZGeneralPixelMap::Alpha8, 3), *s.inq_layer_image(0)));
    EXPECT_TRUE(same_pixels(*patterned(a, b, ZGeneralPixelMap::Alpha16, 4), *s.inq_layer_image(1)));
}
