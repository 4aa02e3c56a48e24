/*
 * Tests how objects are turned into key-value dictionaries and built again from them, in memory
 * and through text and binary files. A writer numbers the objects it meets through references and
 * stores each under its id; a reader looks up the class name in a registry, constructs the object
 * and keeps it until the caller takes it. Small test classes registered here supply shared and
 * cyclic graphs as well as classes that fail, skip registration or have no creator. Library
 * classes have to be registered by an explicit call before they can be read. The last tests feed
 * damaged files and non-finite numbers through the same path.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include <random>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObject.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/KeyValue/ZRegisterClasses.h"
#include "Utility/tests/KeyValueTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

using UtilityTestSupport::text_of;

namespace {

// Returns the names in the dictionary's own iteration order, so comparing the result checks the
// order of the entries as well as their presence.
std::vector<std::string> keys_of(const ZKVD& dictionary)
{
    std::vector<std::string> keys;
    for (const ZKV& entry : dictionary)
        keys.push_back(text_of(entry.inq_name()));
    return keys;
}

// A registered class with a value and three references, enough for shared and cyclic graphs.
class KVTestNode : public ZObject
{
public:
    explicit KVTestNode(int32_t value) : value(value) {}

    // The base constructor comes first and enters the object in the reader under its id. Only then
    // are the references followed, so a reference back to this object finds it instead of
    // constructing it again without end.
    KVTestNode(const ZKVD& fields, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
    {
        value = fields.get_int("value");
        first = static_cast<KVTestNode*>(read_ref(fields.find("first"), reader));
        second = static_cast<KVTestNode*>(read_ref(fields.find("second"), reader));
        self = static_cast<KVTestNode*>(read_ref(fields.find("self"), reader));
    }

    // Must equal the name in class_info: it is what gets stored with a written object and looked
    // up when the object is read.
    const char* class_name() const override { return "KVTestNode"; }

    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override
    {
        // Starts from the base class's dictionary and adds to it. The class name is not among
        // these fields; it appears in the entry the writer makes for a referenced object.
        auto fields = ZObject::to_kvd(writer);
        fields->add_int("value", value);
        // Null pointers are written too, as references with id 0, so the reading constructor finds
        // all three entries.
        fields->add(writer.reference("first", first));
        fields->add(writer.reference("second", second));
        fields->add(writer.reference("self", self));
        return fields;
    }

    static const ZObjectClassInfo class_info;

    int32_t value = 0;
    // These pointers do not own their targets. In a graph that was read, the reader or whoever
    // took the objects from it must outlive their use.
    KVTestNode* first = nullptr;
    KVTestNode* second = nullptr;
    KVTestNode* self = nullptr;
};

// Constructing this static record enters the class in the registry, before any test runs. The
// creator it carries calls the constructor that takes fields, reader and id.
const ZObjectClassInfo KVTestNode::class_info("KVTestNode", "ZObject", &ZObjectClassInfo::construct<KVTestNode>);

// Registers itself with the reader and then fails on a missing field.
class KVTestFragile : public ZObject
{
public:
    KVTestFragile(const ZKVD& fields, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
    {
        // The value is dropped; the call is there for the exception it throws when the entry is
        // absent, at a point where the base constructor has already run.
        fields.get_int("required");
    }
    const char* class_name() const override { return "KVTestFragile"; }
};

const ZObjectClassInfo fragile_info("KVTestFragile", "ZObject", &ZObjectClassInfo::construct<KVTestFragile>);

// Made without passing its id on to the ZObject constructor.
class KVTestForgetful : public ZObject
{
public:
    // The base is default-constructed here, so the reader learns nothing of the id from the
    // constructor.
    KVTestForgetful(const ZKVD&, ZObjectReader&, int32_t) {}
    const char* class_name() const override { return "KVTestForgetful"; }
};

const ZObjectClassInfo forgetful_info("KVTestForgetful", "ZObject",
                                      &ZObjectClassInfo::construct<KVTestForgetful>);

// Without a creator the class is known by name but cannot be instantiated; create then returns
// null.
const ZObjectClassInfo no_creator_info("KVTestNoCreator", "ZObject", nullptr);

// The smallest entry that can name an object's class: a dictionary holding nothing but
// "classname".
std::unique_ptr<ZKVD> object_fields(const char* class_name)
{
    auto fields = std::make_unique<ZKVD>();
    fields->add_string("classname", class_name);
    return fields;
}

// Checks the key of the exception itself and returns its text for the caller to compare. Other
// exception types pass through and fail the test; if nothing is thrown, the failure is recorded
// and an empty string returned.
std::string failure_of(const std::function<void()>& action, const char* key)
{
    try {
        action();
    } catch (const ZKVDException& e) {
        EXPECT_EQ(text_of(e.key), key);
        return text_of(e.text);
    }
    ADD_FAILURE() << "no ZKVDException";
    return {};
}

}  // namespace

TEST(ZObjectClassInfoTest, RegistryFindsStaticRecordsByName)
{
    const ZObjectClassInfo* info = ZObjectClassInfo::find_class("KVTestNode");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text_of(info->inq_class_name()), "KVTestNode");
    EXPECT_EQ(text_of(info->inq_parent_name()), "ZObject");
    // One letter longer than a registered name, so a lookup that compared only the shorter length
    // would wrongly succeed.
    EXPECT_EQ(ZObjectClassInfo::find_class("KVTestNodes"), nullptr);
    EXPECT_EQ(ZObjectClassInfo::find_class(""), nullptr);

    // A second record under a registered name leaves the first in place.
    const ZObjectClassInfo late("KVTestNode", "Other", nullptr);
    EXPECT_EQ(ZObjectClassInfo::find_class("KVTestNode"), info);
    EXPECT_EQ(text_of(info->inq_parent_name()), "ZObject");
    // True although the registry holds the other record: what counts is that the name is known.
    // The late record is local and ends with this test, so the registry must not point to it.
    EXPECT_TRUE(late.ensure_registered());
    EXPECT_NE(ZObjectClassInfo::find_class("KVTestNode")->inq_creator(), nullptr);
}

TEST(ZObjectClassInfoTest, ObjectIsCreatedAgainByClassNameFromItsDictionary)
{
    ZObjectWriter writer;
    const KVTestNode original(17);
    const std::unique_ptr<ZKVD> fields = original.to_kvd(writer);

    // The node's references are null, so the reader's own dictionary is not consulted and may be
    // empty.
    ZObjectReader reader(std::make_unique<ZKVD>());
    const ZObjectClassInfo* info = ZObjectClassInfo::find_class(original.class_name());
    ASSERT_NE(info, nullptr);
    std::unique_ptr<ZObject> made = info->create(*fields, reader, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->class_name(), "KVTestNode");
    auto* node = dynamic_cast<KVTestNode*>(made.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, 17);
    EXPECT_EQ(node->first, nullptr);

    const ZObjectClassInfo* none = ZObjectClassInfo::find_class("KVTestNoCreator");
    ASSERT_NE(none, nullptr);
    // A missing creator is answered with null, not an exception; callers have to check the
    // pointer.
    EXPECT_EQ(none->create(*fields, reader, 0), nullptr);
}

TEST(ZObjectTest, BaseObjectWritesAnEmptyDictionary)
{
    ZObjectWriter writer;
    const ZObject plain;
    EXPECT_STREQ(plain.class_name(), "ZObject");
    EXPECT_TRUE(plain.to_kvd(writer)->is_empty());
    // The inline form wraps the fields in a named entry holding one dictionary. That dictionary is
    // empty here, so no class name is added, and the reader must already know what it is reading.
    const std::unique_ptr<ZKVKVD> inline_entry = plain.write_inline("k", writer);
    EXPECT_EQ(text_of(inline_entry->inq_name()), "k");
    ASSERT_EQ(inline_entry->count(), 1);
    EXPECT_TRUE(inline_entry->at(0).is_empty());
    EXPECT_EQ(writer.reference("none", nullptr)->inq_id(), 0);
    // Neither the inline form nor a null reference may leave an object entry behind in the writer.
    EXPECT_TRUE(writer.inq_dictionary().is_empty());
}

TEST(ZObjectTest, SharedAndCyclicReferencesSurviveWriteAndRead)
{
    KVTestNode b(2);
    KVTestNode a(1);
    // Both pointers lead to one object, and a also points to itself, so a writer that followed
    // references without remembering what it had met would not finish.
    a.first = &b;
    a.second = &b;
    a.self = &a;

    ZObjectWriter writer;
    // a gets id 1 before its own references are followed, so its self reference can already say 1.
    // b, met next, becomes 2.
    writer.inq_dictionary().add(a.write_ref("root", writer));
    // Only the id is looked at and the returned entry is dropped, which is why "again" is missing
    // from the keys below.
    EXPECT_EQ(a.write_ref("again", writer)->inq_id(), 1);

    const ZKVD& file = writer.inq_dictionary();
    EXPECT_EQ(keys_of(file), (std::vector<std::string>{"1", "2", "root"}));
    EXPECT_EQ(file.find("root").as_object_ptr().inq_id(), 1);
    const ZKVD& a_fields = file.get_kvd("1");
    EXPECT_EQ(text_of(a_fields.get_string("classname")), "KVTestNode");
    EXPECT_EQ(a_fields.find("first").as_object_ptr().inq_id(), 2);
    EXPECT_EQ(a_fields.find("second").as_object_ptr().inq_id(), 2);
    EXPECT_EQ(a_fields.find("self").as_object_ptr().inq_id(), 1);
    EXPECT_EQ(file.get_kvd("2").get_int("value"), 2);
    EXPECT_EQ(file.get_kvd("2").find("first").as_object_ptr().inq_id(), 0);

    // The reader takes ownership of its dictionary, so it is given a copy; file still belongs to
    // the writer.
    ZObjectReader reader(std::make_unique<ZKVD>(file));
    ZObject* root = reader.root_object();
    auto* a2 = dynamic_cast<KVTestNode*>(root);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->value, 1);
    ASSERT_NE(a2->first, nullptr);
    EXPECT_EQ(a2->first, a2->second);
    EXPECT_EQ(a2->self, a2);
    EXPECT_EQ(a2->first->value, 2);
    EXPECT_EQ(a2->first->first, nullptr);
    // A second resolve of an id gives the object made before.
    EXPECT_EQ(reader.root_object(), a2);

    // The reader owns each object once; the caller takes the whole graph.
    std::vector<std::unique_ptr<ZObject>> graph = reader.take_objects();
    // Two objects although three pointers lead to them: an owner per reference would delete b
    // twice.
    ASSERT_EQ(graph.size(), 2u);
    EXPECT_TRUE(reader.take_objects().empty());
    // The reader gives up ownership but still remembers the object for its id. The pointer stays
    // valid only because graph is alive in this scope.
    EXPECT_EQ(reader.root_object(), a2);
}

TEST(ZObjectTest, InlineRootIsADictionaryNotAReference)
{
    KVTestNode leaf(5);
    KVTestNode top(4);
    top.first = &leaf;

    ZObjectWriter writer;
    // Written inline, top gets no id of its own, so leaf is the first object to be numbered and
    // becomes 1.
    writer.inq_dictionary().add(top.write_inline("root", writer));
    EXPECT_EQ(keys_of(writer.inq_dictionary()), (std::vector<std::string>{"1", "root"}));

    ZObjectReader reader(std::make_unique<ZKVD>(writer.inq_dictionary()));
    EXPECT_EQ(reader.root_kvd().get_int("value"), 4);
    EXPECT_EQ(reader.root_entry().inq_type(), ZKV::TYPE_KVD);
    EXPECT_EQ(failure_of([&] { reader.root_object(); }, "root"), "Invalid key type for referenced object");

    ZObject* made = reader.resolve(reader.root_kvd().find("first"));
    // Takes a single object out of the reader's ownership. A second request for it gives null, so
    // two owners cannot arise.
    std::unique_ptr<ZObject> leaf2 = reader.take(made);
    ASSERT_NE(leaf2, nullptr);
    EXPECT_EQ(static_cast<KVTestNode*>(leaf2.get())->value, 5);
    EXPECT_EQ(reader.take(made), nullptr);
}

TEST(ZObjectReaderTest, ResolveFailuresNameTheEntryAndTheCause)
{
    auto file = std::make_unique<ZKVD>();
    file->add_kvd("1", object_fields("Foo"));
    file->add_kvd("2", object_fields("KVTestNoCreator"));
    file->add_int("3", 0);                              // not a dictionary: not an object
    std::vector<std::unique_ptr<ZKVD>> two;
    two.push_back(object_fields("KVTestNode"));
    two.push_back(object_fields("KVTestNode"));
    file->add(std::make_unique<ZKVKVD>("4", std::move(two)));  // two dictionaries: not an object
    file->add_kvd("6", std::make_unique<ZKVD>());        // no class name
    ZObjectReader reader(std::move(file));

    // Ids of zero and below mean "no object" and resolve to null without an error. Id 2 below
    // gives null for another reason: its class has no creator.
    EXPECT_EQ(reader.resolve(ZKVObjectPtr("r", 0)), nullptr);
    EXPECT_EQ(reader.resolve(ZKVObjectPtr("r", -3)), nullptr);
    EXPECT_EQ(reader.resolve(ZKVObjectPtr("r", 2)), nullptr);

    // Each case names both the key and the text expected. An unknown id or class is reported under
    // the name of the reference, a missing class name under the field that was looked for.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {"unknown id", [&] { reader.resolve(ZKVObjectPtr("ref", 5)); }, "ref", "Unknown object ID '5'"},
        {"not an object", [&] { reader.resolve(ZKVObjectPtr("ref", 3)); }, "ref", "Unknown object ID '3'"},
        {"two dictionaries", [&] { reader.resolve(ZKVObjectPtr("ref", 4)); }, "ref", "Unknown object ID '4'"},
        {"unknown class", [&] { reader.resolve(ZKVObjectPtr("x", 1)); }, "x", "Unknown class: 'Foo'"},
        {"no class name", [&] { reader.resolve(ZKVObjectPtr("x", 6)); }, "classname", "Key not found."},
        {"not a reference", [&] { reader.resolve(ZKVInteger("i", int32_t(1))); }, "root",
         "Invalid key type for referenced object"},
        {"no root", [&] { reader.root_entry(); }, "root", "Key not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of(c.action, c.key), c.message);
    }

    // A null dictionary is refused in the constructor. The braces are needed: with parentheses the
    // line would declare a function.
    EXPECT_EQ(failure_of([] { ZObjectReader empty{std::unique_ptr<ZKVD>()}; }, "root"), "Empty KVD");
}

TEST(ZObjectReaderTest, NumberedKeysAreReadAsIntegersAndTheFirstOfAnIdIsKept)
{
    auto file = std::make_unique<ZKVD>();
    auto seven = object_fields("KVTestNode");
    seven->add_int("value", 70);
    for (const char* key : {"first", "second", "self"})
        seven->add(std::make_unique<ZKVObjectPtr>(key, 0));
    auto other = std::make_unique<ZKVD>(*seven);
    // The copy already holds the value 70, so the entry is removed before 71 is added under the
    // same name.
    other->remove("value");
    other->add_int("value", 71);
    file->add_kvd("7", std::move(other));   // after "007" in key order
    file->add_kvd("007", std::move(seven));
    ZObjectReader reader(std::move(file));

    ZObject* made = reader.resolve(ZKVObjectPtr("r", 7));
    ASSERT_NE(made, nullptr);
    // "007" and "7" are both read as id 7. The one that counts comes first in key order, where '0'
    // sorts before '7', although it was added last.
    EXPECT_EQ(static_cast<KVTestNode*>(made)->value, 70);
}

TEST(ZObjectReaderTest, AnIdYieldsOneObjectEvenWhenItsClassDoesNotRegisterIt)
{
    auto file = std::make_unique<ZKVD>();
    file->add_kvd("1", object_fields("KVTestForgetful"));
    ZObjectReader reader(std::move(file));
    ZObject* made = reader.resolve(ZKVObjectPtr("r", 1));
    ASSERT_NE(made, nullptr);
    // The reader therefore cannot rely on the ZObject constructor alone to remember what it made;
    // otherwise this second call would build another object for the same id.
    EXPECT_EQ(reader.resolve(ZKVObjectPtr("r", 1)), made);
}

TEST(ZObjectReaderTest, AFailedObjectIsNeverHandedOutLater)
{
    // Object 1 registers itself with the reader and then fails; its memory is gone, so a
    // later resolve must make it again (and fail again), not return the stale pointer.
    auto file = std::make_unique<ZKVD>();
    file->add_kvd("1", object_fields("KVTestFragile"));
    ZObjectReader reader(std::move(file));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // The second attempt must fail exactly like the first. A reader that kept the entry made
        // during construction would return a pointer to a destroyed object and throw nothing.
        EXPECT_EQ(failure_of([&] { reader.resolve(ZKVObjectPtr("r", 1)); }, "required"), "Key not found.");
    }
}

namespace {

// A file of node A referring twice to node B and once to itself, in the reference form.
ZByteBuffer graph_file(bool binary)
{
    // The nodes are needed only while the file is written; the returned buffer holds ids in place
    // of their addresses.
    KVTestNode b(2);
    KVTestNode a(1);
    a.first = &b;
    a.second = &b;
    a.self = &a;
    ZByteBuffer file;
    ZWMemory out(&file);
    ZObjectWriter writer(out, binary);
    writer.write_root_ref(&a);
    return file;
}

}  // namespace

TEST(ZObjectFileTest, GraphsRoundTripThroughTextAndBinaryFiles)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        const ZByteBuffer file = graph_file(binary);
        // The reader is not told which form it gets; it has to find that out from the file itself.
        ZObjectReader reader(file);
        auto* a = dynamic_cast<KVTestNode*>(reader.root_object());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value, 1);
        EXPECT_EQ(a->first, a->second);
        EXPECT_EQ(a->self, a);
        EXPECT_EQ(a->first->value, 2);
        std::vector<std::unique_ptr<ZObject>> graph = reader.take_objects();
        EXPECT_EQ(graph.size(), 2u);
    }

    // A registered library class read from its inline dictionary.
    register_utility_classes();
    ZShortMatrixMN m(2, 3);
    // The last element of a 2x3 matrix, so mixing up rows and columns would put the value
    // elsewhere or out of range.
    m(1, 2) = -7;
    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ZObjectWriter writer(out, true);
        writer.write_root_ref(&m);
    }
    ZObjectReader reader(file);
    auto* back = dynamic_cast<ZShortMatrixMN*>(reader.root_object());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ((*back)(1, 2), -7);

    // Text holding only the header and white space has no dictionary.
    const ZByteBuffer empty("ZKVD:A0\n   \n");
    // A header without a dictionary gives the same error as a reader constructed from a null
    // pointer.
    EXPECT_EQ(failure_of([&] { ZObjectReader r(empty); }, "root"), "Empty KVD");
}

TEST(ZObjectFileTest, DamagedObjectFilesGiveTheReadersErrorNeverACrash)
{
    // Flipped flag bits may make an integer unsigned, which the getters report and read on.
    UtilityTestSupport::ReportRecorder reports;
    // The binary form is the one damaged, and the same bytes serve as the starting point for each
    // trial.
    const ZByteBuffer file = graph_file(true);
    const std::string bytes = UtilityTestSupport::bytes_of(file);
    // The reader is local to the lambda, so the objects made from one damaged file are gone before
    // the next is tried.
    auto read_graph = [](const std::string& damaged) {
        ZByteBuffer b(damaged.data(), int(damaged.size()));
        ZObjectReader reader(b);
        ZObject* root = reader.root_object();
        // Walk what was made, as a caller would.
        if (auto* node = dynamic_cast<KVTestNode*>(root)) {
            for (KVTestNode* n : {node->first, node->second, node->self})
                if (n != nullptr)
                    static_cast<void>(n->value);
        }
    };
    // Runs through the proper prefixes, from the empty file to the one lacking its last byte. Each
    // must raise one of the two reader exceptions; being read without an error counts as a
    // failure.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        try {
            read_graph(bytes.substr(0, n));
            ADD_FAILURE() << "a truncated file was read";
        } catch (const ZKVDRException&) {
        } catch (const ZKVDException&) {
        }
    }
    // A fixed seed makes the generator repeat its sequence, so a failing trial can be run again.
    std::mt19937 random(124);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string damaged = KeyValueTestSupport::with_flipped_bits(bytes, random);
        // Unlike truncation, a flipped bit may leave a readable file, so reading without an
        // exception is accepted here. Another exception type still fails the test.
        try {
            read_graph(damaged);
        } catch (const ZKVDRException&) {
        } catch (const ZKVDException&) {
        }
    }
}

// What the binary form reads, the text form writes back readable. A fuzzer's
// find: a matrix read from a binary object file whose data hold a value
// without digits (not a number) was written as a text object file that the
// reader refused ("Mixed types in array."). Not a number and the infinities
// are written as words the text reader takes as floats, alone or among
// numbers.
TEST(ZObjectFileTest, WhatTheBinaryFormReadsTheTextFormWritesBackReadable)
{
    // Needed before the round trips below, where the reader finds ZMatrix by its registered name.
    register_utility_classes();
    const QByteArray found = QByteArray::fromHex(
        "5a4b56443a423000310004636c6173736e616d6500025a4d617472697800646174610081063b000000c0000004636c61"
        "739a9a9a9a9a04ffffffff040081067403726f6f7400720540036f726302006e630040036e7200400200726d6f740005"
        "0100");
    // fromHex skips characters that are not hex digits, so a damaged literal would come out
    // shorter without any error; the size check catches that.
    ASSERT_EQ(found.size(), 98);
    ZByteBuffer input(found.constData(), found.size());
    // The file's object 1 is the matrix (its root names no object).
    ZRMemory in(&input);
    // Reads the bare dictionary instead of going through ZObjectReader, since the root leads to no
    // object and the matrix has to be fetched by its id.
    const std::unique_ptr<ZKVD> dictionary = ZKVDInput(in).read();
    ASSERT_NE(dictionary, nullptr);
    // Insisting on the dictionary type and a count of one makes both the cast and the at(0) that
    // follows valid.
    const auto& object = static_cast<const ZKVKVD&>(dictionary->find_checked("1", ZKV::TYPE_KVD, 1));
    const ZMatrix read(object.at(0));
    const ZMatrix* matrix = &read;
    bool any_not_finite = false;
    for (int r = 0; r < matrix->inq_rows(); ++r)
        for (int c = 0; c < matrix->inq_columns(); ++c)
            any_not_finite |= !std::isfinite((*matrix)(r, c));
    // Guards the purpose of the test: if the input held finite numbers only, the round trips below
    // would pass without touching the case.
    EXPECT_TRUE(any_not_finite);

    // Matrices of every non-finite value, alone and among numbers, through both forms.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    ZMatrix mixed(2, 3);
    const double values[] = {1.5, nan, -inf, inf, -2e-7, 3e12};
    // Fills row by row: i = 4 gives row 1, column 1, so -2e-7 lands in the middle of the second
    // row.
    for (int i = 0; i < 6; ++i)
        mixed(i / 3, i % 3) = values[i];
    ZMatrix alone(1, 1);
    alone(0, 0) = nan;
    for (const ZMatrix* written : std::initializer_list<const ZMatrix*>{matrix, &mixed, &alone}) {
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(binary ? "binary" : "text");
            ZByteBuffer file;
            {
                ZWMemory out(&file);
                ZObjectWriter writer(out, binary);
                writer.write_root_ref(written);
            }
            ZObjectReader again(file);
            const auto* back = dynamic_cast<const ZMatrix*>(again.root_object());
            ASSERT_NE(back, nullptr);
            // The shapes must agree before the elements are compared, because the loops index both
            // matrices with the bounds of the one read back.
            ASSERT_EQ(back->inq_rows(), written->inq_rows());
            ASSERT_EQ(back->inq_columns(), written->inq_columns());
            for (int r = 0; r < back->inq_rows(); ++r)
                for (int c = 0; c < back->inq_columns(); ++c) {
                    const double a = (*written)(r, c), b = (*back)(r, c);
                    // NaN is unequal even to itself, so it needs its own test. Infinities are
                    // compared exactly in both forms, as a tolerance scaled by the value would
                    // itself be infinite. Finite numbers must match exactly in binary; in text
                    // 3e12 may differ by 3e7, while for -2e-7 the floor of 1e-6 applies.
                    if (std::isnan(a))
                        EXPECT_TRUE(std::isnan(b));
                    else if (std::isinf(a) || binary)
                        EXPECT_EQ(b, a);
                    else
                        EXPECT_NEAR(b, a, std::max(std::fabs(a) * 1e-5, 1e-6));  // six digits
                }
        }
    }
}
