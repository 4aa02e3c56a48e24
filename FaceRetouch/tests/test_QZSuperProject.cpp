// The face-editor project stream: packet lists and payloads read back by a packet walker
// written here (zlib's uncompress inflates the compressed ones), documents written and read
// back field by field, and hostile, truncated and bit-flipped streams.

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "FaceRetouch/tests/QZStreamBuilder.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- an independent packet walker ------------------------------------------------------

struct Packet {
    // Low 14 bits of the word that opens the packet; type 0 is the end packet that closes a
    // stream.
    int type = 0;
    // The word's top bit as stored. The tests check it on its own, because payload looks the same
    // whether or not the bytes were deflated.
    bool compressed = false;
    Bytes payload;  // inflated
};

// What walk() finds in one stream, in stream order. The packet of type 0 is kept as the last
// element, so lists of expected types finish with 0.
struct Walk {
    Bytes magic;
    // Stays -1 until walk() reads the 16-bit field, which cannot be negative itself.
    int version = -1;
    std::vector<Packet> packets;
    // True when the end packet finishes exactly at the last byte, so bytes trailing after it leave
    // this false.
    bool ok = false;
};

// Reads a length of one, two or four bytes and moves at past it. The top bits of the first byte
// choose the form: 0 gives 7 bits (up to 127), 10 gives 14 bits (up to 16383) and 11 gives 30
// bits, high byte first. So 81 00 is 256 and C0 01 11 70 is 70000. Reading past the end makes at()
// throw, which fails the running test.
uint32_t packed(const Bytes& b, size_t& at)
{
    const uint8_t first = b.at(at);
    if ((first & 0x80) == 0) {
        at += 1;
        return first;
    }
    if ((first & 0x40) == 0) {
        const uint32_t v = (uint32_t(first & 0x3F) << 8) | b.at(at + 1);
        at += 2;
        return v;
    }
    const uint32_t v = (uint32_t(first & 0x3F) << 24) | (uint32_t(b.at(at + 1)) << 16) |
                       (uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
    at += 4;
    return v;
}

// Splits a stream into packets without using the reader, so a mistake shared by writer and reader
// still shows up. Eight bytes of magic and a 16-bit version come first, then packets from offset
// 10: a 16-bit word, a packed length and that many stored bytes. It expects a well-formed stream
// of at least ten bytes with an end packet.
Walk walk(const Bytes& b)
{
    Walk w;
    w.magic.assign(b.begin(), b.begin() + 8);
    w.version = (b.at(8) << 8) | b.at(9);
    size_t at = 10;
    for (;;) {
        const int word = (b.at(at) << 8) | b.at(at + 1);
        at += 2;
        const uint32_t length = packed(b, at);
        Packet p;
        // Bits 0 to 13 are the type and bit 15 is the compression flag; bit 14 is masked off and
        // not looked at.
        p.type = word & 0x3FFF;
        p.compressed = (word & 0x8000) != 0;
        const Bytes stored(b.begin() + long(at), b.begin() + long(at + length));
        at += length;
        if (p.compressed) {
            // A compressed packet's stored bytes begin with a packed number of their own, the
            // inflated size, and the zlib data follows it. The size must be known first because
            // uncompress needs a buffer already large enough.
            size_t inner = 0;
            const uint32_t size = packed(stored, inner);
            p.payload.resize(size);
            // uncompress takes the capacity in out_size and puts back the number of bytes it
            // produced. The second check thus catches a stated size larger than the real data,
            // which Z_OK alone would not reveal.
            uLongf out_size = size;
            EXPECT_EQ(Z_OK, uncompress(p.payload.data(), &out_size, stored.data() + inner, uLong(stored.size() - inner)));
            EXPECT_EQ(size, out_size);
        } else {
            p.payload = stored;
        }
        // Noted before the push, since p is moved from there. The end packet itself goes into the
        // list too.
        const bool end = p.type == 0;
        w.packets.push_back(std::move(p));
        if (end)
            break;
    }
    w.ok = at == b.size();
    return w;
}

std::vector<int> types_of(const Walk& w)
{
    std::vector<int> t;
    for (const Packet& p : w.packets)
        t.push_back(p.type);
    return t;
}

// Returns the first packet of the type, or null. In a document with several faces that means the
// earliest face's packet. The pointer leads into w.packets, so the Walk has to outlive it.
const Packet* find_packet(const Walk& w, int type)
{
    for (const Packet& p : w.packets)
        if (p.type == type)
            return &p;
    return nullptr;
}

// Reads a big-endian signed value. The bytes are joined as unsigned and converted at the end, so
// FF FF FF FB gives -5 without shifting into a sign bit.
int32_t be32(const Bytes& b, size_t at)
{
    return int32_t((uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) | (uint32_t(b.at(at + 2)) << 8) |
                   b.at(at + 3));
}

// The (key, value) records of a small key record payload.
std::vector<std::pair<std::string, int>> small_records(const Bytes& b)
{
    // Each record is four bytes: two key characters and an unsigned 16-bit value, high byte first.
    // For example 'M' 'O' 00 0C gives ("MO", 12). One to three bytes left at the end are ignored.
    std::vector<std::pair<std::string, int>> r;
    // Adding to i keeps the test right for payloads under four bytes, where size() - 4 would wrap
    // round to a huge unsigned number.
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        r.push_back({std::string{char(b[i]), char(b[i + 1])}, (b[i + 2] << 8) | b[i + 3]});
    return r;
}

// ---- a hand-made stream for input the writer never makes ------------------------------

// A project stream ("!#QZX").
struct StreamBuilder : QZStreamTest::QZStreamBuilder
{
    StreamBuilder() : QZStreamBuilder('X') {}
};

// The counterpart of be32(): four bytes per value, high byte first. -4 becomes FF FF FF FC; the
// conversion to unsigned makes the shifts plain bit moves for negative values.
Bytes int32s(std::initializer_list<int32_t> values)
{
    Bytes b;
    for (int32_t v : values)
        for (int shift : {24, 16, 8, 0})
            b.push_back(uint8_t(uint32_t(v) >> shift));
    return b;
}

// Takes a by value and returns the extended copy, so calls can be nested to build a payload from
// left to right while the arguments stay as they were.
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- writing and reading -------------------------------------------------------------

Bytes write_document(const FaceEditorDocument& doc, bool with_photo)
{
    // The stream writes into this local buffer, so the bytes are copied out before it goes away.
    // The check is an EXPECT because GoogleTest's ASSERT macros need a function returning void.
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    QZSuperProjectWriter writer(&doc, with_photo);
    writer.write(out);
    EXPECT_EQ(0, out.inq_error_state());
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// The document is handed back on failure as well, which lets tests check what a refused stream
// left in it. A result of 0 is success; -1 is the value before the reader has run.
struct ReadBack {
    int result = -1;
    std::unique_ptr<FaceEditorDocument> doc;
};

// Reads into a fresh document, so anything absent from the stream shows up with the default of a
// new FaceEditorDocument. The photograph size limits the stored picture; leaving it at 0 x 0 means
// no size is known.
ReadBack read_document(const Bytes& b, int32_t photo_width = 0, int32_t photo_height = 0)
{
    ReadBack r;
    r.doc = std::make_unique<FaceEditorDocument>();
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    QZSuperProjectReader reader(r.doc.get());
    reader.set_photo_size(photo_width, photo_height);
    r.result = reader.read(in, true);
    return r;
}

// A map of the type whose bytes follow a seeded pattern.
std::shared_ptr<ZGeneralPixelMap> patterned_map(int width, int height, int type, int seed)
{
    auto map = std::make_shared<ZGeneralPixelMap>(width, height, type);
    // Each byte is seed + 7 * row + 13 * byte index + 1, cut to 8 bits. With seed 5, byte 2 of row
    // 1 is 5 + 7 + 26 + 1 = 39. Neighbouring rows and bytes differ, so swapped rows, channels or
    // byte order cannot pass for equal.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * map->bytes_per_pixel; ++i)
            map->row(y)[i] = uint8_t(seed + 7 * y + 13 * i + 1);
    return map;
}

// An 8-bit map of runs that deflate well.
std::shared_ptr<ZGeneralPixelMap> striped_map(int width, int height)
{
    auto map = std::make_shared<ZGeneralPixelMap>(width, height, int(ZGeneralPixelMap::Alpha8));
    // Each value fills eight pixels and each row starts 16 higher: at width 40, row 1 holds 16,
    // 17, 18, 19 and 20. FullDocumentReadsBackEqual needs this regular content, because it asserts
    // that the mask's packet is compressed.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map->row(y)[x] = uint8_t(x / 8 + 16 * y);
    return map;
}

// Repeats the ten letters up to n bytes. This is text that deflates well, not a real picture, so
// the tests using it rely on the photograph being carried as bytes and not decoded.
std::string file_bytes(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(char("photograph"[i % 10]));
    return s;
}

std::shared_ptr<PhotoImage> photo_file(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    // The temporary ofstream is destroyed at the end of this statement, so the file is flushed and
    // closed before a PhotoImage is made from its path. QTemporaryDir deletes the directory when
    // it goes, so callers keep dir alive as long as the document.
    std::ofstream(path, std::ios::binary) << bytes;
    return std::make_shared<PhotoImage>(ZFilePath(path.c_str()));
}

// ---- field-by-field equality -----------------------------------------------------------

void expect_same_map(const ZGeneralPixelMap* a, const ZGeneralPixelMap* b, const char* what)
{
    SCOPED_TRACE(what);
    // Either both maps are missing or neither is. An ASSERT leaves just this helper, so the caller
    // goes on and compares its remaining fields.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr)
        return;
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    // Type and size are settled before the pixels, because the loop uses a's width and bytes per
    // pixel for both maps.
    ASSERT_EQ(a->type, b->type);
    // Compares the pixel bytes of each row and nothing beyond width * bytes_per_pixel, so padding
    // at the end of a row would not count as a difference.
    for (int y = 0; y < a->height; ++y)
        EXPECT_EQ(0, std::memcmp(a->row(y), b->row(y), size_t(a->width * a->bytes_per_pixel))) << "row " << y;
}

// Exact comparison with no tolerance. The colours set in these tests are binary fractions such as
// 0.25 and 0.375, which floating point holds without rounding.
void expect_same_colour(const ZFloatColour& a, const ZFloatColour& b)
{
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

// The type check has to come first: the branch is chosen from a alone, and the reference casts of
// b throw std::bad_cast if b is another kind of layer.
void expect_same_layer(const BGLayer& a, const BGLayer& b)
{
    ASSERT_EQ(a.inq_type(), b.inq_type());
    EXPECT_EQ(a.inq_opacity(), b.inq_opacity());
    if (auto* fa = dynamic_cast<const BGFlatColorLayer*>(&a)) {
        expect_same_colour(fa->inq_colour(), dynamic_cast<const BGFlatColorLayer&>(b).inq_colour());
    } else if (auto* ga = dynamic_cast<const BGGradientColorLayer*>(&a)) {
        const auto& gb = dynamic_cast<const BGGradientColorLayer&>(b);
        for (int i = 0; i < 2; ++i) {
            expect_same_colour(ga->inq_colour(i), gb.inq_colour(i));
            EXPECT_EQ(ga->inq_point(i).x, gb.inq_point(i).x);
            EXPECT_EQ(ga->inq_point(i).y, gb.inq_point(i).y);
        }
    } else if (auto* ia = dynamic_cast<const BGImageLayer*>(&a)) {
        const auto& ib = dynamic_cast<const BGImageLayer&>(b);
        EXPECT_EQ(ia->inq_path().to_qstring(), ib.inq_path().to_qstring());
        EXPECT_EQ(ia->inq_centre().x, ib.inq_centre().x);
        EXPECT_EQ(ia->inq_centre().y, ib.inq_centre().y);
        EXPECT_EQ(ia->inq_height(), ib.inq_height());
        EXPECT_EQ(ia->inq_rotation(), ib.inq_rotation());
    } else {
        EXPECT_EQ(dynamic_cast<const BGOriginalImageLayer&>(a).inq_role(),
                  dynamic_cast<const BGOriginalImageLayer&>(b).inq_role());
    }
}

// Compares the maps, settings and three layer stacks. Original-image layers are not written, so
// the stacks they occupy by default match because the fresh document brings its own.
void expect_same_background(const QZBackground& a, const QZBackground& b)
{
    expect_same_map(a.inq_subject_mask().get(), b.inq_subject_mask().get(), "subject mask");
    expect_same_map(a.inq_unmixed_background().get(), b.inq_unmixed_background().get(), "unmixed background");
    expect_same_map(a.inq_unmixed_foreground().get(), b.inq_unmixed_foreground().get(), "unmixed foreground");
    expect_same_map(a.inq_auxiliary_image().get(), b.inq_auxiliary_image().get(), "auxiliary image");
    for (int key = 0; key < QZBackground::INT_SETTING_COUNT; ++key)
        EXPECT_EQ(a.inq_int_setting(key), b.inq_int_setting(key));
    EXPECT_EQ(a.inq_parameters(), b.inq_parameters());
    EXPECT_EQ(a.is_enabled(), b.is_enabled());
    EXPECT_EQ(a.inq_bt(), b.inq_bt());
    for (int s = 0; s < QZBackground::STACK_COUNT; ++s) {
        // The sizes must agree before the loop, which indexes b's stack with a's length. Layers
        // are compared by position, so a changed order fails too.
        ASSERT_EQ(a.inq_stack(s).size(), b.inq_stack(s).size()) << "stack " << s;
        for (size_t i = 0; i < a.inq_stack(s).size(); ++i)
            expect_same_layer(*a.inq_stack(s)[i], *b.inq_stack(s)[i]);
    }
}

// The reader rebuilds these doubles from integers, so they are compared with GoogleTest's
// tolerance of a few units in the last place. inner_ratio_sq and det are not set by region() but
// are compared too, so both must come out alike on the two sides.
void expect_same_region(const B3EllipseRegion& a, const B3EllipseRegion& b)
{
    const double fa[] = {a.centre_x, a.centre_y, a.inner_ratio, a.inner_ratio_sq, a.axis1_x, a.axis1_y,
                         a.axis2_x,  a.axis2_y,  a.aux_x,       a.aux_y,          a.det};
    const double fb[] = {b.centre_x, b.centre_y, b.inner_ratio, b.inner_ratio_sq, b.axis1_x, b.axis1_y,
                         b.axis2_x,  b.axis2_y,  b.aux_x,       b.aux_y,          b.det};
    for (int i = 0; i < 11; ++i)
        EXPECT_DOUBLE_EQ(fa[i], fb[i]) << "region field " << i;
    EXPECT_EQ(a.valid, b.valid);
}

// Compares what is stored for every face first, then what is stored for a processed face.
void expect_same_face(const FaceEditState& a, const FaceEditState& b)
{
    EXPECT_EQ(a.inq_kind(), b.inq_kind());
    EXPECT_EQ(a.inq_gender(), b.inq_gender());
    EXPECT_EQ(a.inq_gender_chosen(), b.inq_gender_chosen());
    EXPECT_EQ(a.inq_child(), b.inq_child());
    EXPECT_EQ(a.inq_found(), b.inq_found());
    EXPECT_EQ(a.inq_sk_flag(), b.inq_sk_flag());
    EXPECT_EQ(a.inq_processed(), b.inq_processed());
    EXPECT_EQ(a.inq_ey_flag(0), b.inq_ey_flag(0));
    EXPECT_EQ(a.inq_ey_flag(1), b.inq_ey_flag(1));
    EXPECT_EQ(a.inq_points_stored_flag(), b.inq_points_stored_flag());
    // The count is asserted because the loop reads both vectors up to a's length. Exact equality
    // works as long as the test's points fit the 16-bit fixed-point form without rounding.
    ASSERT_EQ(a.inq_points().inq_count(), b.inq_points().inq_count());
    for (int i = 0; i < a.inq_points().inq_count(); ++i)
        EXPECT_EQ(a.inq_points()[i], b.inq_points()[i]) << "point value " << i;
    EXPECT_TRUE(a.inq_engine_block() == b.inq_engine_block());
    expect_same_region(a.inq_region(0), b.inq_region(0));
    expect_same_region(a.inq_region(1), b.inq_region(1));
    // An unprocessed face is written with its face record, points, engine block and eye records
    // and nothing more. The fields below would come back as defaults, so comparing them would fail
    // for a face that had set them.
    if (a.inq_processed() == 0)
        return;
    EXPECT_EQ(a.inq_sm_flag(), b.inq_sm_flag());
    EXPECT_EQ(a.inq_sp_value(), b.inq_sp_value());
    EXPECT_EQ(a.inq_re_flag(), b.inq_re_flag());
    EXPECT_EQ(a.inq_mh_value(), b.inq_mh_value());
    EXPECT_EQ(a.inq_gl_flag(), b.inq_gl_flag());
    EXPECT_EQ(a.inq_controls().inq_slider_values(), b.inq_controls().inq_slider_values());
    ASSERT_EQ(a.inq_controls().inq_sections().size(), b.inq_controls().inq_sections().size());
    for (size_t i = 0; i < a.inq_controls().inq_sections().size(); ++i) {
        EXPECT_EQ(a.inq_controls().inq_sections()[i].id, b.inq_controls().inq_sections()[i].id);
        EXPECT_EQ(a.inq_controls().inq_sections()[i].open, b.inq_controls().inq_sections()[i].open);
    }
    for (int i = 0; i < FaceEditState::OPTION_COUNT; ++i)
        EXPECT_EQ(a.inq_option_name(i).to_qstring(), b.inq_option_name(i).to_qstring()) << "option " << i;
    for (int i = 0; i < FaceEditState::LAYER_COUNT; ++i)
        expect_same_map(a.inq_layer_image(i), b.inq_layer_image(i), "layer image");
    EXPECT_EQ(a.inq_list_values(), b.inq_list_values());
    EXPECT_EQ(a.inq_catch_light_name().to_qstring(), b.inq_catch_light_name().to_qstring());
    EXPECT_EQ(a.inq_contact_lens_name().to_qstring(), b.inq_contact_lens_name().to_qstring());
    EXPECT_EQ(a.inq_skin_texture_name().to_qstring(), b.inq_skin_texture_name().to_qstring());
    EXPECT_EQ(a.inq_hair_texture_index(), b.inq_hair_texture_index());
    // With equal sizes, finding every key of a in b proves that the two sets of keys are the same.
    ASSERT_EQ(a.inq_all_named_data().size(), b.inq_all_named_data().size());
    for (const auto& [key, data] : a.inq_all_named_data()) {
        const std::shared_ptr<ZData> other = b.inq_named_data(key);
        // Asserted before other is dereferenced; a missing key names itself in the message.
        ASSERT_TRUE(other) << key;
        EXPECT_TRUE(data->bytes == other->bytes) << key;
    }
}

// Compares documents through their accessors. The stored image is left out: it is kept as a JPEG,
// whose pixels need not return exactly, so its test compares the size.
void expect_same_document(const FaceEditorDocument& a, const FaceEditorDocument& b)
{
    ASSERT_EQ(a.inq_photo() == nullptr, b.inq_photo() == nullptr);
    if (a.inq_photo()) {
        // The photographs are compared as encoded file bytes plus extension, with no decoding. The
        // rotation is compared inside this branch, so it counts only when there is a photograph.
        ZByteBuffer bytes_a;
        ZByteBuffer bytes_b;
        ZUString ext_a;
        ZUString ext_b;
        a.inq_photo()->read_encoded(bytes_a, ext_a);
        b.inq_photo()->read_encoded(bytes_b, ext_b);
        EXPECT_TRUE(bytes_a == bytes_b);
        EXPECT_EQ(ext_a.to_qstring(), ext_b.to_qstring());
        EXPECT_EQ(a.inq_photo_rotation(), b.inq_photo_rotation());
    }
    EXPECT_EQ(a.inq_remembered_face_index(), b.inq_remembered_face_index());
    EXPECT_TRUE(a.inq_processor_kind().compare_equal(b.inq_processor_kind()));
    EXPECT_TRUE(a.inq_work_rect() == b.inq_work_rect());
    ASSERT_EQ(a.inq_presets_block() == nullptr, b.inq_presets_block() == nullptr);
    if (a.inq_presets_block()) {
        EXPECT_TRUE(a.inq_presets_block()->bytes == b.inq_presets_block()->bytes);
    }
    expect_same_map(a.inq_layer_image().get(), b.inq_layer_image().get(), "paint layer");
    expect_same_background(*a.inq_background(), *b.inq_background());
    ASSERT_EQ(a.inq_face_count(), b.inq_face_count());
    for (int i = 0; i < a.inq_face_count(); ++i) {
        SCOPED_TRACE("face " + std::to_string(i));
        expect_same_face(*a.inq_faces()[size_t(i)], *b.inq_faces()[size_t(i)]);
    }
}

// ---- a document with every member set ------------------------------------------------

B3EllipseRegion region(double x, double y, double ratio)
{
    B3EllipseRegion r;
    r.centre_x = x;
    r.centre_y = y;
    r.inner_ratio = ratio;
    r.axis1_x = 12.25;
    r.axis1_y = -0.5;
    r.axis2_x = 0.75;
    r.axis2_y = 11.5;
    r.aux_x = -1.25;
    r.aux_y = 2;
    r.valid = 1;
    return r;
}

// A face with processed set, so that the longer list of packets is written. The values are picked
// to return exactly and to reach edge cases: negative numbers, missing names and an empty block.
std::unique_ptr<FaceEditState> processed_face()
{
    auto face = std::make_unique<FaceEditState>();
    face->set_kind(9);
    // The first argument is the gender and the second the chosen flag; they travel as the separate
    // records GE and GC.
    face->set_gender(2, 0);
    face->set_child(1);
    face->set_found(1);
    face->set_sk_flag(1);
    face->set_processed(1);
    face->set_ey_flag(0, 0);
    // The largest magnitude is 1500, and 1500 * 16 = 24000 fits in 16 bits, so the points are
    // stored in sixteenths. -3.0625 then becomes exactly -49, and no value is rounded. A larger
    // point here would lower the shift and could break the equality check.
    face->set_points_with_flag(1, ZVector(std::vector<double>{10.5, 20.25, -3.0625, 1500.0, 0, 7}));
    // The values sit on both sides of 127/128 and 16383/16384, the limits at which a packed number
    // grows from one to two and from two to four bytes.
    face->set_engine_block(ZIntVector(std::vector<int32_t>{0, 1, 127, 128, 16383, 16384, 70000}));
    face->set_region(0, region(100.25, 80.5, 0.25));
    face->set_region(1, region(140.75, 81, 0.37));
    face->inq_controls().set_slider_value(1250, 40);
    face->inq_controls().set_slider_value(1441, -7);
    face->inq_controls().set_section_open(100, true);
    face->inq_controls().set_section_open(104, false);
    face->set_sp_value(-1);
    face->set_re_flag(1);
    // Above 32767, so it would come back negative if it passed through a signed 16-bit value.
    face->set_mh_value(65000);
    face->set_gl_flag(1);
    face->set_sm_flag(0);
    // Indexes 1, 4, 7 and so on keep no name, so unset options are checked along with set ones.
    for (int i = 0; i < FaceEditState::OPTION_COUNT; ++i)
        if (i % 3 != 1)
            face->set_option_name(i, ZUString(("look" + std::to_string(i)).c_str()));
    // Images 0 and 2 are set and 1 is left empty, so the stored index matters: numbering them by
    // position would bring the second back in the wrong place.
    face->store_layer_image(0, std::make_unique<ZGeneralPixelMap>(*patterned_map(3, 2, ZGeneralPixelMap::Alpha8, 5)));
    face->store_layer_image(2, std::make_unique<ZGeneralPixelMap>(*patterned_map(2, 3, ZGeneralPixelMap::Alpha16, 9)));
    face->set_list_value(3, 12);
    face->set_catch_light_name(ZUString("light.png"));
    face->set_contact_lens_name(ZUString("blue.tif"));
    face->set_skin_texture_name(ZUString("skin.jpg"));
    face->set_hair_texture_index(4);
    face->set_named_data("alpha", std::make_shared<ZData>("abc", 3));
    // An entry with no bytes must still come back as an entry; the comparison counts the keys.
    face->set_named_data("beta", std::make_shared<ZData>());
    return face;
}

// A document with two faces, the processed one first and a plain one second.
// FacePacketsDependOnTheProcessedFlag relies on that order. The faces and document fields are also
// the base for the tests of face operations and broken streams, so a change here reaches those as
// well.
std::unique_ptr<FaceEditorDocument> full_document(const QTemporaryDir& dir)
{
    auto doc = std::make_unique<FaceEditorDocument>(photo_file(dir, "portrait.png", file_bytes(300)));
    doc->inq_photo()->rotate_quarter_turns(1);
    // Index 1 is the second of the two faces appended below.
    doc->set_remembered_face_index(1);
    doc->set_processor_kind(ZString("STUDIO"));
    doc->set_work_rect(ZIntRect(10, 20, 300, 400));
    doc->set_presets_block(std::make_shared<ZData>("presets", 7));
    doc->set_layer_image(patterned_map(4, 3, ZGeneralPixelMap::BGRA8, 3));

    QZBackground& bg = *doc->inq_background();
    // The mask is striped so that its block deflates; the other images use the pattern and differ
    // in type, covering both 8-bit and 16-bit pixels.
    bg.set_subject_mask(striped_map(40, 3));
    bg.set_unmixed_background(patterned_map(4, 3, ZGeneralPixelMap::BGRA8, 2));
    bg.set_unmixed_foreground(patterned_map(4, 3, ZGeneralPixelMap::BGRA16, 4));
    bg.set_auxiliary_image(patterned_map(2, 2, ZGeneralPixelMap::Alpha16, 6));
    bg.set_int_setting(0, 2);
    bg.set_int_setting(1, -3);
    bg.set_int_setting(2, 7);
    bg.set_parameter(0, 0.25);
    bg.set_parameter(11, -1.5);
    bg.set_parameter(26, 3.0);
    bg.set_enabled(false);
    bg.set_bt(true);
    // One layer goes into each stack, a different kind each time: flat colour in 0, gradient in 1
    // and image in 2. The cast gives access to the setters of the concrete class, as
    // create_layer's result is used through the base elsewhere.
    auto flat = std::dynamic_pointer_cast<BGFlatColorLayer>(bg.create_layer(BGLayer::KIND_FLAT_COLOUR));
    flat->set_colour(ZFloatColour(0.25, 0.5, 0.75, 1.0));
    flat->set_opacity(0.5);
    bg.insert_layer(flat, 0, -1);
    auto gradient = std::dynamic_pointer_cast<BGGradientColorLayer>(bg.create_layer(BGLayer::KIND_GRADIENT));
    // Sets just colour 0 and point 1, so the other colour and point are checked with the values
    // create_layer gave them.
    gradient->set_colour(0, ZFloatColour(0.125, 0.25, 0.375, 0.5));
    gradient->set_point(1, ZDoublePoint(0.25, 0.75));
    bg.insert_layer(gradient, 1, -1);
    auto image = std::dynamic_pointer_cast<BGImageLayer>(bg.create_layer(BGLayer::KIND_IMAGE));
    image->set_path(ZUString("/pictures/beach.jpg"));
    image->set_centre(ZDoublePoint(320.5, -40.25));
    image->set_height(480);
    image->set_rotation(0.5);
    bg.insert_layer(image, 2, -1);

    doc->append_face(processed_face());
    auto plain = std::make_unique<FaceEditState>();
    plain->set_kind(3);
    // Clearing one flag makes this face write an EY record. The processed face clears the other
    // one, so the two faces cover both bits.
    plain->set_ey_flag(1, 0);
    // The record always comes back placed.
    plain->set_region(0, region(50, 60, 0.5));
    plain->set_region(1, region(90, 61, 0.5));
    doc->append_face(std::move(plain));
    return doc;
}

// ---- tests ----------------------------------------------------------------------------------

TEST(QZSuperProject, MinimalDocumentIsMagicVersionRectangleAndEnd)
{
    FaceEditorDocument doc;
    const Bytes b = write_document(doc, true);
    const Walk w = walk(b);
    ASSERT_TRUE(w.ok);
    const Bytes magic = {'!', '#', 'Q', 'Z', 'X', ' ', '\n', 0};
    EXPECT_EQ(magic, w.magic);
    EXPECT_EQ(0, w.version);
    // A new document writes two packets: the working rectangle, whose four 32-bit coordinates are
    // 16 zero bytes, and the end packet. Every default the writer starts to store would lengthen
    // this list.
    EXPECT_EQ((std::vector<int>{0x1600, 0}), types_of(w));
    EXPECT_EQ(Bytes(16, 0), w.packets[0].payload);
    EXPECT_TRUE(w.packets[1].payload.empty());

    const ReadBack r = read_document(b);
    ASSERT_EQ(0, r.result);
    expect_same_document(doc, *r.doc);
}

TEST(QZSuperProject, PhotoFileIsCompressedUnlessItIsJpeg)
{
    QTemporaryDir dir;
    // JPEG files are already compressed, so deflating them again gains next to nothing. The mixed
    // capitals show that the extension is matched without regard to case.
    const struct {
        const char* name;
        bool compressed;
    } cases[] = {{"a.JPG", false}, {"b.jpeg", false}, {"c.Jfif", false}, {"d.png", true}, {"e.tif", true}};
    const std::string content = file_bytes(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceEditorDocument doc(photo_file(dir, c.name, content));
        const Bytes b = write_document(doc, true);
        const Walk w = walk(b);
        const Packet* p = find_packet(w, 0x1100);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.compressed, p->compressed);
        // int8 0, the extension with its zero byte, the file's bytes.
        const std::string ext = std::string(c.name).substr(1);
        // The braces in Bytes{0} make one zero byte, while parentheses, as in Bytes(16, 0), give a
        // count and a value. The first zero is the leading int8 and the second ends the extension.
        const Bytes expected = cat(cat(Bytes{0}, Bytes(ext.begin(), ext.end())), cat(Bytes{0}, Bytes(content.begin(), content.end())));
        EXPECT_EQ(expected, p->payload);

        const ReadBack r = read_document(b);
        // Only the extensions of raster photographs and camera RAW files are read back.
        if (std::string(c.name) == "c.Jfif") {
            EXPECT_EQ(5, r.result);
            continue;
        }
        ASSERT_EQ(0, r.result);
        ASSERT_TRUE(r.doc->inq_photo());
        EXPECT_TRUE(r.doc->inq_photo()->is_restored());
        expect_same_document(doc, *r.doc);

        // The session's embedded block leaves the photograph out.
        const Walk without = walk(write_document(doc, false));
        EXPECT_EQ(nullptr, find_packet(without, 0x1100));
    }
}

TEST(QZSuperProject, ProcessorKindPhotoIsNotWritten)
{
    // The empty name and "PHOTO" are both left out of the stream. "PHOTO" therefore comes back as
    // an empty name, one value that does not return literally.
    const struct {
        const char* kind;
        bool written;
    } cases[] = {{"PHOTO", false}, {"", false}, {"STUDIO", true}};
    for (const auto& c : cases) {
        FaceEditorDocument doc;
        doc.set_processor_kind(ZString(c.kind));
        const Bytes b = write_document(doc, false);
        const Walk w = walk(b);
        EXPECT_EQ(c.written, find_packet(w, 0x1104) != nullptr) << c.kind;
        const ReadBack r = read_document(b);
        ASSERT_EQ(0, r.result);
        // Without the packet the name stays the new document's (empty).
        EXPECT_TRUE(r.doc->inq_processor_kind().compare(c.written ? c.kind : "")) << c.kind;
    }
}

TEST(QZSuperProject, FaceRecordCarriesEyeFlagsOnlyWhenNotBothSet)
{
    // EY holds a bit for each flag: bit 0 is the first and bit 1 the second, so {0, 1} gives 2 and
    // {1, 0} gives 1. When both are set the record is left out, so the reader has to start from
    // both set; {0, 0} must therefore be written as a real 0.
    const struct {
        int first, second;
        int ey;  // -1: no record
    } cases[] = {{1, 1, -1}, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        FaceEditorDocument doc;
        auto face = std::make_unique<FaceEditState>();
        face->set_kind(12);
        face->set_gender(1, 1);
        face->set_ey_flag(0, c.first);
        face->set_ey_flag(1, c.second);
        doc.append_face(std::move(face));
        const Bytes b = write_document(doc, false);
        const Walk w = walk(b);
        const Packet* p = find_packet(w, 0x1010);
        ASSERT_NE(nullptr, p);
        // Comparing the whole vector fixes the order of the records as well as their values, with
        // EY last.
        std::vector<std::pair<std::string, int>> expected = {{"MO", 12}, {"GE", 1}, {"GC", 1}, {"CH", 0},
                                                             {"VI", 0},  {"SK", 0}, {"PR", 0}};
        if (c.ey >= 0)
            expected.push_back({"EY", c.ey});
        EXPECT_EQ(expected, small_records(p->payload));

        const ReadBack r = read_document(b);
        ASSERT_EQ(0, r.result);
        ASSERT_EQ(1, r.doc->inq_face_count());
        EXPECT_EQ(c.first, r.doc->inq_faces()[0]->inq_ey_flag(0));
        EXPECT_EQ(c.second, r.doc->inq_faces()[0]->inq_ey_flag(1));
    }
}

TEST(QZSuperProject, MarkupCoordinatesShiftByTheirLargestMagnitude)
{
    // The shift starts at 4 and drops until the largest magnitude fits in 16 bits. 3000 * 16 =
    // 48000 is too large while 3000 * 8 = 24000 fits, so the shift is 3. 65535 does not fit even
    // at 0 and is clamped. With no points the shift stays 4.
    const struct {
        std::vector<double> points;
        int shift;
    } cases[] = {{{0.5, -1.0}, 4}, {{}, 4}, {{3000.0, -12.5}, 3}, {{-3000.4, 2}, 3}, {{65535.0}, 0}, {{70000.0, 1}, 0}};
    for (const auto& c : cases) {
        FaceEditorDocument doc;
        auto face = std::make_unique<FaceEditState>();
        face->set_points_with_flag(1, ZVector(c.points));
        doc.append_face(std::move(face));
        const Walk w = walk(write_document(doc, false));
        const Packet* p = find_packet(w, 0x1200);
        ASSERT_NE(nullptr, p);
        // Byte 0 is the shift and byte 1 the flag given to set_points_with_flag. The count follows
        // at offset 2 and the coordinates from offset 6, two bytes each.
        EXPECT_EQ(c.shift, p->payload.at(0));
        EXPECT_EQ(1, p->payload.at(1));
        // The coordinates as 16-bit fixed point, then two empty vectors.
        EXPECT_EQ(int(c.points.size()), be32(p->payload, 2));
        for (size_t i = 0; i < c.points.size(); ++i) {
            const int16_t v = int16_t((p->payload.at(6 + 2 * i) << 8) | p->payload.at(7 + 2 * i));
            // Rounds to the nearest integer with halves going down, then limits the result to 16
            // bits. -3000.4 at shift 3 is -24003.2, and ceil(-24003.7) gives -24003; 65535 at
            // shift 0 becomes 32767.
            const double expected = std::clamp(std::ceil(c.points[i] * (1 << c.shift) - 0.5), -32768.0, 32767.0);
            EXPECT_EQ(expected, v);
        }
        // Two vectors without elements are two 32-bit zero counts, eight bytes in all.
        EXPECT_EQ(Bytes(8, 0), Bytes(p->payload.end() - 8, p->payload.end()));
    }
}

TEST(QZSuperProject, FacePacketsDependOnTheProcessedFlag)
{
    QTemporaryDir dir;
    auto doc = full_document(dir);
    const Walk w = walk(write_document(*doc, false));
    std::vector<int> second_face;
    std::vector<int> first_face;
    int faces_seen = 0;
    // A face's packets run from its 0x1010 record to the next one. Document packets come before
    // the first record and are skipped, as is the end packet. Anything written after the last face
    // would land in second_face and fail the comparison.
    for (const Packet& p : w.packets) {
        if (p.type == 0x1010)
            ++faces_seen;
        if (p.type != 0 && faces_seen == 1)
            first_face.push_back(p.type);
        else if (p.type != 0 && faces_seen == 2)
            second_face.push_back(p.type);
    }
    // The comparison covers order and repeats as well: the two 0x1301 packets are the two layer
    // images, and the two 0x2200 packets are the entries "alpha" and "beta".
    EXPECT_EQ((std::vector<int>{0x1010, 0x1200, 0x1B00, 0x1506}), second_face);
    const std::vector<int> processed = {0x1010, 0x1200, 0x1B00, 0x1506, 0x1401, 0x1A00, 0x1505, 0x1519, 0x3000,
                                        0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x3006, 0x3007, 0x3008, 0x3009,
                                        0x300A, 0x300B, 0x300D, 0x300E, 0x1301, 0x1301, 0x1518, 0x1504, 0x1507,
                                        0x1511, 0x1520, 0x2200, 0x2200};
    EXPECT_EQ(processed, first_face);

    // Eye records: centre, pupil offset, first and second axis in quarter pixels, the
    // pupil ratio in hundredths.
    const Packet* eyes = find_packet(w, 0x1506);
    // Two eyes of nine 32-bit values make 72 bytes. find_packet returns the processed face's
    // record, as that face is written first.
    ASSERT_EQ(72u, eyes->payload.size());
    // Worked from region(100.25, 80.5, 0.25): the centre is 100.25 * 4 = 401 and 80.5 * 4 = 322,
    // the offset -1.25 * 4 = -5 and 2 * 4 = 8. The axes give 49, -2, 3 and 46, and the ratio 0.25
    // * 100 = 25.
    const std::vector<int32_t> first = {401, 322, -5, 8, 49, -2, 3, 46, 25};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], be32(eyes->payload, 4 * i)) << i;
    // Offset 68 is the last value of the second eye, its ratio 0.37 in hundredths.
    EXPECT_EQ(37, be32(eyes->payload, 68));
}

TEST(QZSuperProject, FacePacketBeforeAnyFaceFailsWithFour)
{
    // The smallest valid points payload: shift 4, flag 0 and three vectors with a count of zero.
    // Being valid by itself, it can fail here just for want of a face.
    const Bytes points = cat(Bytes{4, 0}, int32s({0, 0, 0}));
    const Bytes b = StreamBuilder().packet(0x1600, int32s({0, 0, 0, 0})).packet(0x1200, points).end();
    EXPECT_EQ(4, read_document(b).result);

    // After a face record the same packet belongs to that face.
    const Bytes face = StreamBuilder().packet(0x1010, {}).packet(0x1200, points).end();
    const ReadBack r = read_document(face);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(1, r.doc->inq_face_count());
}

TEST(QZSuperProject, AFaceRecordOfPartRecordsAddsNoFace)
{
    const Bytes whole = {'M', 'O', 0, 9, 'G', 'E', 0, 2};
    const ReadBack good = read_document(StreamBuilder().packet(0x1010, whole).end());
    EXPECT_EQ(0, good.result);
    ASSERT_EQ(1, good.doc->inq_face_count());
    EXPECT_EQ(9, good.doc->inq_faces()[0]->inq_kind());
    EXPECT_EQ(2, good.doc->inq_faces()[0]->inq_gender());

    // The cuts leave half a record, or a whole MO record followed by a partial GE. Even then the
    // complete first record must not produce a face. A cut at 4 is not in the list because it
    // leaves one whole, valid record.
    for (size_t cut : {size_t(2), size_t(5), size_t(6), size_t(7)}) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        const ReadBack r = read_document(StreamBuilder().packet(0x1010, part).end());
        EXPECT_NE(0, r.result) << cut;
        EXPECT_EQ(0, r.doc->inq_face_count()) << cut;
    }
}

TEST(QZSuperProject, OriginalImageLayersAreNotWritten)
{
    FaceEditorDocument doc;
    QZBackground& bg = *doc.inq_background();
    // Stack 2 gets an original-image layer followed by a gradient. On the way back the gradient
    // must be the single layer, with no gap or placeholder where the other one stood.
    bg.insert_layer(std::make_shared<BGOriginalImageLayer>(&bg, 0, 4, 4), 2, -1);
    bg.insert_layer(bg.create_layer(BGLayer::KIND_GRADIENT), 2, -1);
    ASSERT_EQ(2u, bg.inq_stack(2).size());
    const Bytes b = write_document(doc, false);
    // The default original-image layers of stacks 0 and 1 stay out too.
    EXPECT_EQ((std::vector<int>{0x1600, 0x1C23, 0}), types_of(walk(b)));
    const ReadBack r = read_document(b);
    ASSERT_EQ(0, r.result);
    ASSERT_EQ(1u, r.doc->inq_background()->inq_stack(2).size());
    EXPECT_EQ(BGLayer::KIND_GRADIENT, r.doc->inq_background()->inq_stack(2)[0]->inq_type());
}

TEST(QZSuperProject, AStoredPictureLargerThanThePhotographIsRefused)
{
    FaceEditorDocument doc;
    // The document has no photograph, so the size the picture is measured against comes from
    // set_photo_size alone.
    doc.set_stored_image(std::make_unique<ZGeneralPixelMap>(*patterned_map(64, 32, ZGeneralPixelMap::BGRA8, 0)));
    const Bytes b = write_document(doc, true);
    struct Case {
        int32_t width, height;
        bool read;
    };
    // Either way round the picture must fit the photograph; 0 x 0 knows no photograph.
    for (const Case c : {Case{0, 0, true}, Case{64, 32, true}, Case{32, 64, true}, Case{100, 90, true},
                         Case{63, 32, false}, Case{64, 31, false}, Case{32, 32, false}, Case{1, 1, false}}) {
        const ReadBack r = read_document(b, c.width, c.height);
        // A refused picture must fail the read and also leave no stored image in the document.
        EXPECT_EQ(r.result == 0, c.read) << c.width << " x " << c.height;
        EXPECT_EQ(r.doc->inq_stored_image() != nullptr, c.read) << c.width << " x " << c.height;
    }
}

TEST(QZSuperProject, FullDocumentReadsBackEqual)
{
    QTemporaryDir dir;
    auto doc = full_document(dir);
    // Added here and not in full_document(), since expect_same_document does not compare the
    // stored image.
    doc->set_stored_image(std::make_unique<ZGeneralPixelMap>(*patterned_map(16, 8, ZGeneralPixelMap::BGRA8, 0)));
    const Bytes b = write_document(*doc, true);
    const ReadBack r = read_document(b);
    ASSERT_EQ(0, r.result);
    expect_same_document(*doc, *r.doc);
    // The stored image travels as a JPEG: its size comes back.
    ASSERT_NE(nullptr, r.doc->inq_stored_image());
    EXPECT_EQ(16, r.doc->inq_stored_image()->width);
    EXPECT_EQ(8, r.doc->inq_stored_image()->height);

    // The background image blocks inflate to width, height, bytes per pixel and the rows
    // from the top of the picture down.
    const Walk w = walk(b);
    const Packet* mask = find_packet(w, 0x1C00);
    // Checks for null first; && does not evaluate mask->compressed when there is no packet.
    ASSERT_TRUE(mask != nullptr && mask->compressed);
    const ZGeneralPixelMap& m = *doc->inq_background()->inq_subject_mask();
    Bytes expected = int32s({m.width, m.height, 1});
    // Row 0 of a map is the bottom of the picture, so going from the top down starts at height -
    // 1. The header is 12 bytes and the 40 x 3 mask adds 120, one byte per pixel.
    for (int y = m.height - 1; y >= 0; --y)
        expected.insert(expected.end(), m.row(y), m.row(y) + m.width);
    EXPECT_EQ(expected, mask->payload);
}

// Sets values through the controls instead of the face's own setters, then checks after reading
// that the controls and the face's accessors both give them.
TEST(QZSuperProject, ControlBoundValuesReadBackIntoTheControls)
{
    QTemporaryDir dir;
    FaceEditorDocument doc(photo_file(dir, "portrait.png", file_bytes(300)));
    auto face = std::make_unique<FaceEditState>();
    // Needed for the control values to be written at all; an unprocessed face stores none of them.
    face->set_processed(1);
    FaceControlSet& c = face->inq_controls();
    // The casts are to references, so an id bound to another kind of control throws std::bad_cast
    // and fails the test at that line.
    dynamic_cast<ZCheckboxNode&>(*c.find_control(5000)).set_checked(true, 0);
    dynamic_cast<ZCheckboxNode&>(*c.find_control(5001)).set_checked(true, 0);
    dynamic_cast<ZIntegerComboNode&>(*c.find_control(6000)).set_value(-1, 0);
    dynamic_cast<ZIntegerComboNode&>(*c.find_control(6004)).set_value(5, 0);
    dynamic_cast<ZStringComboNode&>(*c.find_control(6001)).set_value_text("pores.jpg", 0);
    dynamic_cast<ZStringComboNode&>(*c.find_control(6002)).set_value_text("Ring.jpg", 0);
    dynamic_cast<ZStringComboNode&>(*c.find_control(6003)).set_value_text("grey.tif", 0);
    dynamic_cast<ZStringComboNode&>(*c.find_control(6104)).set_value_text("wing", 0);
    dynamic_cast<ZStringComboNode&>(*c.find_control(6100)).set_value_text("Oval", 0);
    doc.append_face(std::move(face));

    const ReadBack r = read_document(write_document(doc, true));
    ASSERT_EQ(0, r.result);
    ASSERT_EQ(1, r.doc->inq_face_count());
    FaceControlSet& b = r.doc->inq_face(0)->inq_controls();
    EXPECT_TRUE(dynamic_cast<ZCheckboxNode&>(*b.find_control(5000)).inq_checked());
    EXPECT_TRUE(dynamic_cast<ZCheckboxNode&>(*b.find_control(5001)).inq_checked());
    EXPECT_EQ(-1, dynamic_cast<ZIntegerComboNode&>(*b.find_control(6000)).inq_value());
    EXPECT_EQ(5, dynamic_cast<ZIntegerComboNode&>(*b.find_control(6004)).inq_value());
    EXPECT_EQ(QString("pores.jpg"), dynamic_cast<ZStringComboNode&>(*b.find_control(6001)).inq_text());
    EXPECT_EQ(QString("Ring.jpg"), dynamic_cast<ZStringComboNode&>(*b.find_control(6002)).inq_text());
    EXPECT_EQ(QString("grey.tif"), dynamic_cast<ZStringComboNode&>(*b.find_control(6003)).inq_text());
    EXPECT_EQ(QString("wing"), dynamic_cast<ZStringComboNode&>(*b.find_control(6104)).inq_text());
    EXPECT_EQ(QString("Oval"), dynamic_cast<ZStringComboNode&>(*b.find_control(6100)).inq_text());
    const FaceEditState& f = *r.doc->inq_face(0);
    EXPECT_EQ(1, f.inq_gl_flag());
    EXPECT_EQ(1, f.inq_re_flag());
    EXPECT_EQ(5, f.inq_hair_texture_index());
    // The same values seen from the face: control 6002 is the catch light name, 6104 is option 5
    // and 6100 is option 10. Option indexes therefore do not follow the order of the control ids.
    EXPECT_EQ(QString("Ring.jpg"), f.inq_catch_light_name().to_qstring());
    EXPECT_EQ(QString("wing"), f.inq_option_name(5).to_qstring());
    EXPECT_EQ(QString("Oval"), f.inq_option_name(10).to_qstring());
}

TEST(QZSuperProject, DocumentAfterFaceOperationsReadsBackEqual)
{
    QTemporaryDir dir;
    auto doc = full_document(dir);
    // Four faces exist once the two below are appended. The stray one is found but not kept, so
    // prune_faces takes that one alone; the first is found and kept, and the others are not marked
    // found.
    doc->inq_faces()[0]->set_kept(1);
    auto stray = std::make_unique<FaceEditState>();
    stray->set_found(1);
    doc->append_face(std::move(stray));
    auto removed = std::make_unique<FaceEditState>();
    // The raw pointer is taken before the move and identifies the face to remove_face while the
    // document owns it.
    FaceEditState* removed_face = removed.get();
    doc->append_face(std::move(removed));
    ASSERT_EQ(1, doc->prune_faces());
    ASSERT_NE(nullptr, doc->remove_face(removed_face));
    ASSERT_EQ(2, doc->inq_face_count());

    // Two half turns write the same stream as none; one quarter turn reads back as written.
    const Bytes before = write_document(*doc, true);
    ASSERT_TRUE(doc->rotate(2, 640, 480));
    // Shows that a single half turn does change the stream; without this the equality below would
    // also hold if rotate did nothing.
    EXPECT_NE(before, write_document(*doc, true));
    ASSERT_TRUE(doc->rotate(2, 640, 480));
    EXPECT_EQ(before, write_document(*doc, true));

    // The two half turns leave the size at 640 x 480, so the same dimensions are passed again.
    ASSERT_TRUE(doc->rotate(1, 640, 480));
    // The rectangle was 10, 20, 300, 400. The old y range 20 to 400 becomes the new x range, and
    // the new y is 640 minus the old x: 640 - 300 = 340 and 640 - 10 = 630.
    EXPECT_TRUE(doc->inq_work_rect() == ZIntRect(20, 340, 400, 630));
    const ReadBack r = read_document(write_document(*doc, true));
    ASSERT_EQ(0, r.result);
    expect_same_document(*doc, *r.doc);
}

TEST(QZSuperProject, NegativeTurnKeepsItsSignedRemainder)
{
    QTemporaryDir dir;
    FaceEditorDocument doc(photo_file(dir, "p.png", file_bytes(50)));
    // The photograph packet is taken from a real document, so that the hand-made streams differ
    // from the writer's in the turn alone.
    const Walk w = walk(write_document(doc, true));
    const Bytes photo = find_packet(w, 0x1100)->payload;
    // The turn is reduced with C++'s remainder, which keeps the sign of the dividend: -6 % 4 is
    // -2, not 2. The rotation of a document read back therefore lies between -3 and 3.
    const struct {
        int32_t turn;
        int rotation;
    } cases[] = {{-1, -1}, {-6, -2}, {5, 1}, {4, 0}};
    for (const auto& c : cases) {
        const Bytes b = StreamBuilder().packet(0x1100, photo).packet(0x1102, int32s({c.turn})).end();
        const ReadBack r = read_document(b);
        ASSERT_EQ(0, r.result);
        EXPECT_EQ(c.rotation, r.doc->inq_photo_rotation()) << c.turn;
    }
}

TEST(QZSuperProject, StatedSizesBeyondThePacketAreRefused)
{
    // Each payload states more than it holds, or holds a value out of range. Some sizes also wrap
    // in narrow arithmetic: 65536 * 65536 * 2 is 2^33, which is 0 in 32 bits, and 0x7FFFFFFF
    // squared times 8 is close to 2^65. The "rows past the end" case is short by one byte, 15
    // where 4 * 4 * 1 needs 16. A rectangle from INT32_MIN to 1 is wider than an int can express.
    const struct {
        const char* what;
        int type;
        Bytes payload;
        int result;
    } cases[] = {
        {"huge mask", 0x1C00, int32s({100000, 100000, 4, 0}), 1},
        {"negative width", 0x1C10, int32s({-4, 2, 1, 0, 0}), 1},
        {"unknown bytes per pixel", 0x1C11, cat(int32s({1, 1, 5}), Bytes(5, 0)), 1},
        {"rows past the end", 0x2300, cat(int32s({4, 4, 1}), Bytes(15, 0)), 1},
        // Found by fuzzing: the stated bytes overflow 64 bits.
        {"sizes whose product overflows", 0x2300, cat(int32s({0x7FFFFFFF, 0x7FFFFFFF, 8}), Bytes(15, 0)), 1},
        {"huge list", 0x1518, int32s({1 << 30, 1}), 0},
        {"huge vector", 0x1200, cat(Bytes{4, 0}, int32s({1 << 28, 0, 0})), 0},
        {"huge text", 0x1502, int32s({1 << 29, 65}), 0},
        {"huge block", 0x1B00, int32s({1 << 30, 1}), 0},
        {"huge layer image", 0x1301, cat(Bytes{0}, int32s({65536, 65536, 2})), 0},
        {"huge array", 0x1C21, Bytes{'B', 'C', 5, 0xFF, 0xFF, 0, 0}, 5},
        {"short record", 0x1C20, Bytes{'G', 'B', 3, 0}, 1},
        {"text without end", 0x1504, Bytes{'a', 0, 'b'}, 0},
        {"rectangle too wide", 0x1600, int32s({INT32_MIN, 0, 1, 1}), 5},
        {"rectangle inside out", 0x1600, int32s({10, 0, 5, 4}), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty face record comes first, so face packets have an owner and are judged by their
        // own contents, not refused with 4.
        const Bytes whole = StreamBuilder().packet(0x1010, {}).packet(c.type, c.payload).end();
        const ReadBack r = read_document(whole);
        // A packet without effect may still be misread to the base's eyes (result 2 for
        // bytes left over); what matters is that nothing was taken from the stated sizes.
        if (c.result == 0)
            EXPECT_TRUE(r.result == 0 || r.result == 2) << r.result;
        else
            EXPECT_EQ(c.result, r.result);
        // The face was added before the packet under test, so it is present even when the read
        // fails.
        const FaceEditState& f = *r.doc->inq_faces()[0];
        EXPECT_TRUE(f.inq_list_values().empty());
        EXPECT_EQ(0, f.inq_points().inq_count());
        EXPECT_EQ(nullptr, f.inq_layer_image(0));
        EXPECT_EQ(nullptr, r.doc->inq_background()->inq_subject_mask());
    }
}

TEST(QZSuperProject, PhotoExtensionMustBeAPlainName)
{
    // Four arbitrary bytes will do as the file's contents; the extension decides the result here.
    const Bytes bytes = {1, 2, 3, 4};
    // The dot is optional and capitals are accepted, but separators, spaces, an empty name and
    // extensions the reader does not list give 5.
    const struct {
        std::string extension;
        int result;
    } cases[] = {{".png", 0},  {"png", 0},  {"", 5},      {"/../../x", 5}, {".a b", 5},
                 {".png/..", 5}, {".exe", 5}, {".jfif", 5}, {".JPG", 0}};
    for (const auto& c : cases) {
        const Bytes payload = cat(cat(Bytes{0}, Bytes(c.extension.begin(), c.extension.end())), cat(Bytes{0}, bytes));
        const ReadBack r = read_document(StreamBuilder().packet(0x1100, payload).end());
        EXPECT_EQ(c.result, r.result) << c.extension;
        // A refused extension must also leave the document without a photograph.
        EXPECT_EQ(c.result == 0, r.doc->inq_photo() != nullptr) << c.extension;
    }
}

TEST(QZSuperProject, TruncatedAndBitFlippedStreamsFail)
{
    QTemporaryDir dir;
    auto doc = full_document(dir);
    const Bytes b = write_document(*doc, true);
    // The whole stream has to succeed first; otherwise the failures below would say nothing about
    // the cuts.
    ASSERT_EQ(0, read_document(b).result);
    // Tries every shorter length, from nothing up to one byte missing. The last cuts fall inside
    // the end packet, so a stream without a complete one has to fail even when the document data
    // before it is whole.
    for (size_t n = 0; n < b.size(); ++n)
        EXPECT_NE(0, read_document(Bytes(b.begin(), b.begin() + long(n))).result) << "cut at " << n;

    // Flipped bits may or may not break the stream; they never crash the reader.
    std::mt19937 random(34);
    for (int i = 0; i < 3000; ++i) {
        Bytes flipped = b;
        // Offsets start at 10, past the magic and version, so that the flips land in the packets
        // and are not spent on the header.
        const size_t at = 10 + random() % (flipped.size() - 10);
        flipped[at] ^= uint8_t(1u << (random() % 8));
        // The result is ignored on purpose: a flip in a pixel or a coordinate can leave a valid
        // stream.
        read_document(flipped);
    }
}

} // namespace
