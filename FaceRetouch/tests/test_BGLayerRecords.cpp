// Background layers kept as keyed records: each stored kind written and read back, records
// of the older form, records that give no layer, and a project whose three layer lists
// travel through the project stream.

#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include "FaceRetouch/tests/QZRecordBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace qz_record_bytes;
using qz_record_bytes::bytes_of;  // beside the layer overload below

// Copies the written bytes out before the buffer goes out of scope. Without the using-declaration
// above, unqualified lookup would stop at this overload and never reach the one that takes a
// QZRecord, which a later test calls.
Bytes bytes_of(const BGLayer& layer)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    layer.write_record(out);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Hands the whole byte string over as one record, its length passed as the record size. A null
// result means the bytes gave no layer, so callers test the pointer before using it. The owner may
// be null.
std::shared_ptr<BGLayer> read_layer(const Bytes& b, QZBackground* owner)
{
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    return BGLayer::read_record(in, int(b.size()), owner);
}

// Compares without a tolerance. That works because the colours in these tests are sums of powers
// of two, which survive the trip through fixed point unchanged.
void expect_same_colour(const ZFloatColour& a, const ZFloatColour& b)
{
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

void expect_same_layer(const BGLayer& a, const BGLayer& b)
{
    // Must stay an ASSERT: it leaves this helper before the reference casts below, which throw
    // std::bad_cast when the two layers are of different classes. It ends the helper and not the
    // calling test, so a loop in the caller goes on to its next layer.
    ASSERT_EQ(a.inq_type(), b.inq_type());
    EXPECT_EQ(a.inq_opacity(), b.inq_opacity());
    if (const auto* fa = dynamic_cast<const BGFlatColorLayer*>(&a)) {
        expect_same_colour(fa->inq_colour(), dynamic_cast<const BGFlatColorLayer&>(b).inq_colour());
    } else if (const auto* ga = dynamic_cast<const BGGradientColorLayer*>(&a)) {
        const auto& gb = dynamic_cast<const BGGradientColorLayer&>(b);
        for (int i = 0; i < 2; ++i) {
            expect_same_colour(ga->inq_colour(i), gb.inq_colour(i));
            EXPECT_EQ(ga->inq_point(i).x, gb.inq_point(i).x);
            EXPECT_EQ(ga->inq_point(i).y, gb.inq_point(i).y);
        }
    } else {
        // What is neither flat nor gradient is taken for a picture. An original-image layer is not
        // meant to come here; the project test checks that kind by its type number instead.
        const auto& ia = dynamic_cast<const BGImageLayer&>(a);
        const auto& ib = dynamic_cast<const BGImageLayer&>(b);
        EXPECT_TRUE(ia.inq_path() == ib.inq_path());
        EXPECT_EQ(ia.inq_centre().x, ib.inq_centre().x);
        EXPECT_EQ(ia.inq_centre().y, ib.inq_centre().y);
        EXPECT_EQ(ia.inq_height(), ib.inq_height());
        EXPECT_EQ(ia.inq_rotation(), ib.inq_rotation());
    }
}

// Layers of each stored kind with values that 16.16 fixed point holds exactly.
std::vector<std::shared_ptr<BGLayer>> sample_layers(QZBackground* owner, int seed)
{
    // The seed makes the layers of one list differ from those of another, so layers that land in
    // the wrong list are noticed. With seed 2 the green value is 0.5 + 2/64 = 0.53125, the second
    // gradient point has y = 0.25 and the picture centre has y = -42.25. One 64th is 1024/65536,
    // so the steps stay exact.
    auto flat = std::make_shared<BGFlatColorLayer>(owner);
    flat->set_colour(ZFloatColour(0.25, 0.5 + seed / 64.0, 0.75, 0.125));
    flat->set_opacity(0.5);
    auto gradient = std::make_shared<BGGradientColorLayer>(owner);
    gradient->set_colour(0, ZFloatColour(0.125, 0.25, 0.375, 0.5));
    gradient->set_colour(1, ZFloatColour(1.0, 0.0, 0.5, 1.0));
    gradient->set_point(0, ZDoublePoint(-0.25, 1.5));
    gradient->set_point(1, ZDoublePoint(0.75, seed / 8.0));
    gradient->set_opacity(0.75);
    auto image = std::make_shared<BGImageLayer>(owner);
    // The path holds a character outside ASCII, so a record that narrowed its strings would fail
    // the comparison.
    image->set_path(ZUString(u"/pictures/str\u00e4nd.jpg"));
    image->set_centre(ZDoublePoint(320.5, -40.25 - seed));
    image->set_height(480);
    image->set_rotation(-0.5);
    return {flat, gradient, image};
}

TEST(BGLayerRecords, StoredKindsReadBackEqual)
{
    QZBackground background;
    for (const std::shared_ptr<BGLayer>& layer : sample_layers(&background, 1)) {
        const Bytes b = bytes_of(*layer);
        const std::shared_ptr<BGLayer> back = read_layer(b, &background);
        // Stops before the pointer is dereferenced below, and names the kind that failed.
        ASSERT_NE(nullptr, back) << layer->inq_type();
        EXPECT_EQ(&background, back->inq_owner());
        expect_same_layer(*layer, *back);
        // Writing the layer that was read must give the same bytes again. This also covers stored
        // data that the field comparison does not look at.
        EXPECT_EQ(b, bytes_of(*back));
    }
    // A flat layer's record, byte by byte: "TC" 'F', "OP" 0.5, "BC" four values.
    BGFlatColorLayer flat(nullptr);
    flat.set_colour(ZFloatColour(1.0, 0.5, 0.0, 1.0));
    flat.set_opacity(0.5);
    // After the two key characters comes a type byte: 1 for the single byte, 3 for one number, 5
    // for a list that is preceded by a two-byte count, here 0, 4. Numbers are 16.16 with the high
    // byte first, so 0.5 is 0, 0, 0x80, 0 and 1.0 is 0, 1, 0, 0.
    const Bytes expected = {'T', 'C', 1, 'F', 'O', 'P', 3, 0, 0, 0x80, 0, 'B', 'C', 5, 0, 4,
                            0,   1,   0, 0,   0,   0,   0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(expected, bytes_of(flat));
}

TEST(BGLayerRecords, RecordsThatGiveNoLayer)
{
    // Most rows spoil a single thing in a record that would otherwise give a layer. The rows with
    // a nonzero kind show the opposite side: a complete flat colour is accepted, and so is a
    // picture whose path is present but empty.
    const struct {
        const char* what;
        std::function<void(QZRecord&)> build;
        int kind;  // 0: no layer
    } cases[] = {
        {"\"TC\" 0, an original image written by hand", [](QZRecord& r) { r.add_byte("TC", 0); }, 0},
        {"no \"TC\"", [](QZRecord& r) { r.add_colour("BC", ZFloatColour(1.0, 1.0, 1.0, 1.0)); }, 0},
        {"an unknown character", [](QZRecord& r) { r.add_byte("TC", 'X'), r.add_colour("BC", ZFloatColour(1.0)); }, 0},
        {"\"TC\" of another type", [](QZRecord& r) { r.add_short("TC", 'F'), r.add_colour("BC", ZFloatColour(1.0)); }, 0},
        {"a flat colour of three values",
         [](QZRecord& r) { r.add_byte("TC", 'F'), r.add_doubles("BC", {1.0, 1.0, 1.0}); }, 0},
        {"a flat colour", [](QZRecord& r) { r.add_byte("TC", 'F'), r.add_colour("BC", ZFloatColour(1.0)); },
         BGLayer::KIND_FLAT_COLOUR},
        {"a gradient lacking \"G3\"",
         [](QZRecord& r) {
             // Three of the four gradient keys are present; one missing key is enough to refuse
             // the layer.
             r.add_byte("TC", 'G');
             r.add_colour("G0", ZFloatColour(0.0));
             r.add_colour("G1", ZFloatColour(1.0));
             r.add_point("G2", ZDoublePoint(0, 0));
         },
         0},
        {"a picture lacking \"RR\"",
         [](QZRecord& r) {
             r.add_byte("TC", 'I');
             r.add_string("RP", ZUString("a.png"));
             r.add_double("RH", 10);
             r.add_point("RC", ZDoublePoint(1, 2));
         },
         0},
        {"a picture with its path as bytes",
         [](QZRecord& r) {
             // The key is there but holds a byte instead of a string, so a reader that looked for
             // the key alone would wrongly accept this row.
             r.add_byte("TC", 'I');
             r.add_byte("RP", 1);
             r.add_double("RH", 10);
             r.add_point("RC", ZDoublePoint(1, 2));
             r.add_double("RR", 0);
         },
         0},
        {"a picture with an empty path",
         [](QZRecord& r) {
             // An empty path differs from a missing one: the key and its type are right, so the
             // layer is made.
             r.add_byte("TC", 'I');
             r.add_string("RP", ZUString());
             r.add_double("RH", 10);
             r.add_point("RC", ZDoublePoint(1, 2));
             r.add_double("RR", 0);
         },
         BGLayer::KIND_IMAGE},
    };
    for (const auto& c : cases) {
        QZRecord r;
        c.build(r);
        // Each record goes through its byte form, so the case covers parsing as well as the choice
        // of layer. Null is mapped to 0 to compare both outcomes as one number.
        const std::shared_ptr<BGLayer> layer = read_layer(bytes_of(r), nullptr);
        EXPECT_EQ(c.kind, layer ? layer->inq_type() : 0) << c.what;
    }
    // A record that cannot be read gives no layer either.
    EXPECT_EQ(nullptr, read_layer(Bytes{'T', 'C', 1, 'F', 'B', 'C', 5, 0, 4, 0}, nullptr));
    // The record above announces four values, sixteen bytes, and ends after one. This one carries
    // type byte 7 where a plain byte would have 1.
    EXPECT_EQ(nullptr, read_layer(Bytes{'T', 'C', 7, 'F'}, nullptr));
}

// read_fields stores each value as it finds it and returns false at the first missing key. A false
// result therefore does not mean an untouched layer: the caller has to discard the object or
// accept a partly filled one.
TEST(BGLayerRecords, FieldsReadBeforeAMissingKeyKeepTheirValues)
{
    BGGradientColorLayer layer(nullptr);
    QZRecord r;
    r.add_colour("G0", ZFloatColour(0.5, 0.5, 0.5, 1.0));
    r.add_point("G2", ZDoublePoint(0.25, 0.25));
    EXPECT_FALSE(layer.read_fields(r));
    EXPECT_EQ(0.5f, layer.inq_colour(0).r);
    EXPECT_EQ(1.0f, layer.inq_colour(1).r);  // "G1" is missing: reading stopped there
    // "G2" is in the record with 0.25 but comes after the missing "G1", so the point still has the
    // value from construction.
    EXPECT_EQ(0.5, layer.inq_point(0).x);
}

TEST(BGLayerRecords, OlderRecordsByTheirKindNumber)
{
    // Holds the keys of every kind at once, so the "RT" number alone decides which layer comes
    // out. "OP" is set to 0.25 to make it visible if it were read.
    auto with_all_keys = [](QZRecord& r) {
        r.add_double("OP", 0.25);
        r.add_colour("BC", ZFloatColour(0.5, 0.25, 1.0, 1.0));
        r.add_colour("G0", ZFloatColour(0.0));
        r.add_colour("G1", ZFloatColour(1.0));
        r.add_point("G2", ZDoublePoint(0.5, 0.0));
        r.add_point("G3", ZDoublePoint(0.5, 1.0));
        r.add_string("RP", ZUString("beach.jpg"));
        r.add_double("RH", 100);
        r.add_point("RC", ZDoublePoint(50, 60));
        r.add_double("RR", 0.5);
    };
    const struct {
        int rt;  // -1: no "RT"
        int kind;
    } cases[] = {{1, BGLayer::KIND_IMAGE}, {2, BGLayer::KIND_FLAT_COLOUR}, {3, BGLayer::KIND_GRADIENT},
                 {0, 0},  {4, 0}, {255, 0}, {-1, 0}};
    for (const auto& c : cases) {
        QZRecord r;
        // For -1 the key is left out altogether, which is a different case from the stored value
        // 0.
        if (c.rt >= 0)
            r.add_byte("RT", uint8_t(c.rt));
        with_all_keys(r);
        QZBackground background;
        const std::shared_ptr<BGLayer> layer = BGLayer::read_legacy_record(r, &background);
        ASSERT_EQ(c.kind, layer ? layer->inq_type() : 0) << "RT " << c.rt;
        if (layer) {
            // "OP" is not read from the older form.
            EXPECT_EQ(1.0, layer->inq_opacity());
            EXPECT_EQ(&background, layer->inq_owner());
        }
    }
    // "RT" 2 and "BC" alone: a flat colour at full opacity.
    QZRecord r;
    r.add_byte("RT", 2);
    r.add_colour("BC", ZFloatColour(0.5, 0.25, 1.0, 1.0));
    const auto flat = std::dynamic_pointer_cast<BGFlatColorLayer>(BGLayer::read_legacy_record(r, nullptr));
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(1.0, flat->inq_opacity());
    EXPECT_EQ(0.25f, flat->inq_colour().g);
    // Without "BC" there is none.
    QZRecord bare;
    bare.add_byte("RT", 2);
    EXPECT_EQ(nullptr, BGLayer::read_legacy_record(bare, nullptr));

    // The background's settings record carries an older layer with its "BG" opacity.
    QZRecord settings;
    // The gradient lands at index 1, behind the original-image layer that list 0 begins with. Its
    // opacity has to be the 0.5 of "BG", not the 0.25 that "OP" holds in the same record.
    settings.add_byte("RT", 3);
    with_all_keys(settings);
    settings.add_double("BG", 0.5);
    QZBackground background;
    background.read_settings(settings);
    ASSERT_EQ(2u, background.inq_stack(0).size());
    EXPECT_EQ(BGLayer::KIND_GRADIENT, background.inq_stack(0)[1]->inq_type());
    EXPECT_EQ(0.5, background.inq_stack(0)[1]->inq_opacity());
}

TEST(BGLayerRecords, ProjectKeepsTheLayersOfAllThreeLists)
{
    FaceEditorDocument doc;
    QZBackground& background = *doc.inq_background();
    std::vector<std::shared_ptr<BGLayer>> stored[3];
    for (int list = 0; list < 3; ++list)
        for (const std::shared_ptr<BGLayer>& layer : sample_layers(&background, list)) {
            // Position -1 appends, so the order in which layers are stored here is the order
            // expected after reopening.
            background.insert_layer(layer, list, -1);
            stored[list].push_back(layer);
        }
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    QZSuperProjectWriter writer(&doc, false);
    writer.write(out);
    ASSERT_EQ(0, out.inq_error_state());

    FaceEditorDocument reopened;
    ZRMemory in(&buffer);
    QZSuperProjectReader reader(&reopened);
    ASSERT_EQ(0, reader.read(in, true));
    const QZBackground& back = *reopened.inq_background();
    for (int list = 0; list < 3; ++list) {
        // Lists 0 and 1 begin with the background's own original-image layer.
        const size_t first = list < 2 ? 1 : 0;
        ASSERT_EQ(first + stored[list].size(), back.inq_stack(list).size()) << "list " << list;
        if (list < 2)
            EXPECT_EQ(BGLayer::KIND_ORIGINAL_IMAGE, back.inq_stack(list)[0]->inq_type());
        for (size_t i = 0; i < stored[list].size(); ++i) {
            expect_same_layer(*stored[list][i], *back.inq_stack(list)[first + i]);
            // The layers must belong to the reopened document's background, not to the one they
            // were written from.
            EXPECT_EQ(&back, back.inq_stack(list)[first + i]->inq_owner());
        }
    }
}

} // namespace
