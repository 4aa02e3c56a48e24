/*
 * Checks a reader that presents a container of scrambled, zlib-compressed chunks as a protobuf
 * input stream. The tests cut known bytes into pieces, write them as a container into a temporary
 * folder and open a ZRFile on it before building the reader, since the constructor already reads
 * the magic. What Next, BackUp, Skip and ByteCount then give is compared with the source bytes.
 * The later tests spoil the magic or a chunk and expect an exception from the constructor, or
 * false from Next and Skip.
 */
#include "AuthoringTools/BodySculpting/Fitting/ScrambledFileReader.h"
#include "AuthoringTools/BodySculpting/tests/ModelContainerTestSupport.h"

#include "Utility/Encoding/ZDescrambler.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRStreamException.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using BodySculpting::ScrambledFileReader;

namespace {

// The same seed gives the same bytes on each run, because the standard fixes the output of
// mt19937. Values lie in 0 to 22.
Bytes seeded_bytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    // Few distinct values, so that zlib has something to compress.
    for (uint8_t& b : out)
        b = uint8_t(random() % 23);
    return out;
}

// gtest builds a new fixture for each test, so the tests have separate folders and can share the
// name model.zsd. QTemporaryDir deletes its folder when the fixture goes.
class ScrambledFileReaderTest : public ::testing::Test
{
protected:
    // Loops write the same name again, so they declare the ZRFile and the reader inside the loop
    // body, where both are gone before the next round writes.
    std::string write(const Bytes& bytes, const char* name = "model.zsd")
    {
        const std::string path = folder.path().toStdString() + "/" + name;
        write_file_bytes(path, bytes);
        return path;
    }

    // Overwrites bytes of a written file in place.
    static void patch(const std::string& path, long offset, const Bytes& bytes)
    {
        // Opening with in and out together keeps the rest of the file. With out alone the stream
        // would truncate it first.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(offset);
        io.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The piece the next call of Next hands out; empty with `ok` false when it fails.
    static Bytes next(ScrambledFileReader& reader, bool* ok = nullptr)
    {
        // The size starts at -1 so that a call which returns true without setting it trips the
        // check below.
        const void* data = nullptr;
        int size = -1;
        const bool got = reader.Next(&data, &size);
        if (ok)
            *ok = got;
        if (!got)
            return {};
        EXPECT_GE(size, 0);
        const auto* p = static_cast<const uint8_t*>(data);
        // The bytes are copied at once, because a buffer from Next is valid only until the next
        // call on the stream. An empty result can also be a sound empty chunk, so callers that
        // must tell the two apart pass `ok`.
        return Bytes(p, p + size);
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(ScrambledFileReaderTest, ProtobufMessageParsesFromChunkedContainers)
{
    google::protobuf::Struct message;
    auto& fields = *message.mutable_fields();
    std::mt19937 random(7);
    // Numbers, strings of 0 to 39 characters and one-element lists take turns, so field lengths
    // vary and chunk cuts fall at many different places within a field.
    for (int i = 0; i < 300; ++i)
    {
        google::protobuf::Value value;
        if (i % 3 == 0)
            value.set_number_value(double(random()) / 7.0);
        else if (i % 3 == 1)
            value.set_string_value(std::string(size_t(random() % 40), char('a' + i % 26)));
        else
            value.mutable_list_value()->add_values()->set_bool_value(i % 2 == 0);
        fields["field_" + std::to_string(i)] = value;
    }
    std::string serialised;
    ASSERT_TRUE(message.SerializeToString(&serialised));
    const Bytes data(serialised.begin(), serialised.end());
    // Guards the cuts below: the uneven one uses 7 + 1000 + 0 + 333 = 1340 bytes before -1 takes
    // the rest, and 4000 bytes in pieces of 61 make 66 chunks.
    ASSERT_GT(data.size(), 4000u);

    // One chunk; uneven chunks with an empty one; many small ones (message parts
    // straddle every boundary).
    const std::vector<std::vector<int>> cuts = {
        {int(data.size())}, {7, 1000, 0, 333, -1}, std::vector<int>(data.size() / 61 + 1, 61)};
    for (const auto& sizes : cuts)
    {
        SCOPED_TRACE(sizes.size());
        const std::string path = write(container_bytes(make_chunks(cut(data, sizes))));
        ZRFile file;
        file.open(ZFilePath(path.c_str()));
        ScrambledFileReader reader(file);
        google::protobuf::Struct parsed;
        {
            // The coded stream gets its own scope because its destructor backs up the bytes it
            // took but did not use. ByteCount is therefore checked after it has gone.
            google::protobuf::io::CodedInputStream coded(&reader);
            coded.SetTotalBytesLimit(int(ScrambledFileReader::MAX_OUTPUT_BYTES));
            ASSERT_TRUE(parsed.ParseFromCodedStream(&coded));
        }
        // The messages are compared, not their bytes, since the order of map entries in serialised
        // form is not fixed.
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(message, parsed));
        EXPECT_EQ(reader.ByteCount(), int64_t(data.size()));
    }
}

TEST_F(ScrambledFileReaderTest, NextHandsOutChunksInFileOrder)
{
    // Magic only: nothing to hand out.
    {
        // A file with the magic and no chunks is accepted by the constructor; the end shows at the
        // first Next.
        const std::string path = write(container_bytes({}), "empty.zsd");
        ZRFile file;
        file.open(ZFilePath(path.c_str()));
        ScrambledFileReader reader(file);
        // Starts as true so that the false expected below must come from the call.
        bool ok = true;
        next(reader, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(reader.ByteCount(), 0);
    }
    const Bytes data = seeded_bytes(900, 3);
    // The pieces are 100, 250, 0, 1 and 549 bytes, so ByteCount runs 100, 350, 350, 351, 900. The
    // empty chunk must come out as a success of size 0, not be passed over or taken for the end.
    const std::vector<Bytes> pieces = cut(data, {100, 250, 0, 1, -1});
    const std::string path = write(container_bytes(make_chunks(pieces)));
    ZRFile file;
    file.open(ZFilePath(path.c_str()));
    ScrambledFileReader reader(file);
    int64_t total = 0;
    for (const Bytes& piece : pieces)
    {
        bool ok = false;
        EXPECT_EQ(next(reader, &ok), piece);
        EXPECT_TRUE(ok);
        total += int64_t(piece.size());
        EXPECT_EQ(reader.ByteCount(), total);
    }
    bool ok = true;
    next(reader, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ScrambledFileReaderTest, BackUpHandsOutTheSameBytesAgain)
{
    const Bytes data = seeded_bytes(400, 11);
    // Chunks of 100, 50, 150 and 100 bytes, which start at 0, 100, 150 and 300.
    const std::vector<Bytes> pieces = cut(data, {100, 50, 150, -1});
    const std::string path = write(container_bytes(make_chunks(pieces)));
    ZRFile file;
    file.open(ZFilePath(path.c_str()));
    ScrambledFileReader reader(file);

    EXPECT_EQ(next(reader), pieces[0]);
    // Going back 30 from 100 leaves the position at 70. Next then gives just the 30 bytes left in
    // that chunk and does not join them to the following one.
    reader.BackUp(30);
    EXPECT_EQ(reader.ByteCount(), 70);
    EXPECT_EQ(next(reader), Bytes(data.begin() + 70, data.begin() + 100));
    EXPECT_EQ(reader.ByteCount(), 100);

    // Back across a chunk boundary: the rest of the first chunk, then the known
    // second chunk, then a chunk not read before.
    EXPECT_EQ(next(reader), pieces[1]);
    // From 150 back to 80, past the second chunk's start at 100. The protobuf interface only asks
    // for backing up within the last buffer; this reader goes further, and the test holds it to
    // that.
    reader.BackUp(70);
    EXPECT_EQ(reader.ByteCount(), 80);
    EXPECT_EQ(next(reader), Bytes(data.begin() + 80, data.begin() + 100));
    EXPECT_EQ(next(reader), pieces[1]);
    EXPECT_EQ(next(reader), pieces[2]);
    EXPECT_EQ(next(reader), pieces[3]);
    EXPECT_EQ(reader.ByteCount(), 400);
}

TEST_F(ScrambledFileReaderTest, SkipIntoKnownChunksUsesTheirRecords)
{
    const Bytes data = seeded_bytes(400, 5);
    const std::vector<Bytes> pieces = cut(data, {100, 100, 100, -1});
    const std::vector<RawChunk> chunks = make_chunks(pieces);
    const std::string path = write(container_bytes(chunks));
    ZRFile file;
    file.open(ZFilePath(path.c_str()));
    ScrambledFileReader reader(file);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(next(reader), pieces[size_t(i)]);

    // The headers of the second and third chunk are spoiled on disk: the reader
    // must take their sizes from what it recorded, not read them again.
    const long second_header = 8 + 8 + chunks[0].compressed;
    // The magic takes 8 bytes, and a chunk is an 8-byte header of two 32-bit sizes followed by its
    // compressed payload. Each header therefore starts one header and one payload after the
    // previous one.
    const long third_header = second_header + 8 + chunks[1].compressed;
    // Eight bytes of 0xff make both sizes read as -1, which the reader refuses, so a second read
    // of either header would make the calls below fail.
    patch(path, second_header, Bytes(8, 0xff));
    patch(path, third_header, Bytes(8, 0xff));

    reader.BackUp(300);
    EXPECT_EQ(reader.ByteCount(), 0);
    // Position 120 is 20 bytes into the second chunk, so Next gives the 80 bytes from 120 to 200.
    ASSERT_TRUE(reader.Skip(120));
    EXPECT_EQ(reader.ByteCount(), 120);
    EXPECT_EQ(next(reader), Bytes(data.begin() + 120, data.begin() + 200));
    EXPECT_EQ(next(reader), pieces[2]);
    // The fourth chunk's header is read for the first time.
    EXPECT_EQ(next(reader), pieces[3]);
    EXPECT_EQ(reader.ByteCount(), 400);
}

TEST_F(ScrambledFileReaderTest, SkipFromTheStartReachesEveryPosition)
{
    const Bytes data = seeded_bytes(260, 9);
    const std::vector<int> sizes = {40, 0, 100, 1, -1};
    const std::vector<Bytes> pieces = cut(data, sizes);
    const std::string path = write(container_bytes(make_chunks(pieces)));
    // Chunk ends, worked out here: a skip to T hands out data[T .. end of its chunk).
    std::vector<int> ends;
    int at = 0;
    // Sizes 40, 0, 100, 1 and 119 give the ends 40, 140, 141 and 260. The empty chunk holds no
    // position and adds no end.
    for (const Bytes& p : pieces)
        if (!p.empty())
            ends.push_back(at += int(p.size()));
    // Runs one past the length: skipping to 260, the exact end, must fail just as 261 does, and
    // 259 is the last target that succeeds. A new reader per target means that no chunk is known
    // beforehand.
    for (int target = 0; target <= int(data.size()) + 1; ++target)
    {
        SCOPED_TRACE(target);
        ZRFile file;
        file.open(ZFilePath(path.c_str()));
        ScrambledFileReader reader(file);
        const bool inside = target < int(data.size());
        ASSERT_EQ(reader.Skip(target), inside);
        if (!inside)
            continue;
        int end = 0;
        // Finds the first end strictly above the target. Target 40 is already the first byte of
        // the 100-byte chunk, so its end is 140, not 40.
        for (int e : ends)
            if (e > target)
            {
                end = e;
                break;
            }
        EXPECT_EQ(next(reader), Bytes(data.begin() + target, data.begin() + end));
        EXPECT_EQ(reader.ByteCount(), end);
    }
}

TEST_F(ScrambledFileReaderTest, WrongMagicThrowsCodeNine)
{
    // Four ways to be wrong: an empty file, seven bytes that stop short, a wrong eighth byte, and
    // the first two characters swapped with enough bytes after them.
    const std::vector<Bytes> heads = {{}, {'!', '#', 'Z', 'S', 'D', ' ', '\n'}, {'!', '#', 'Z', 'S', 'D', ' ', '\n', 'x'},
                                      {'#', '!', 'Z', 'S', 'D', ' ', '\n', '\0', 0, 0, 0, 0}};
    for (size_t i = 0; i < heads.size(); ++i)
    {
        SCOPED_TRACE(i);
        const std::string path = write(heads[i], "bad.zsd");
        ZRFile file;
        file.open(ZFilePath(path.c_str()));
        // A try block instead of EXPECT_THROW, so that the kind, code and text of the exception
        // can be checked too.
        try
        {
            ScrambledFileReader reader(file);
            ADD_FAILURE() << "no exception";
        }
        catch (const ZRStreamException& e)
        {
            EXPECT_STREQ(e.kind, "ZRSTREAM");
            EXPECT_EQ(e.code, 9);
            EXPECT_STREQ(e.what(), "ZRStreamException: Unknown error reading stream!");
        }
    }
}

TEST_F(ScrambledFileReaderTest, BadChunksFailWithoutHandingOutData)
{
    const Bytes first = seeded_bytes(64, 1);
    const Bytes second = seeded_bytes(80, 2);
    const RawChunk good = make_chunk(first);
    const RawChunk plain = make_chunk(second);
    // Must stay below INT32_MAX, because limit + 1 is computed in 32 bits below.
    const int32_t limit = int32_t(ScrambledFileReader::MAX_OUTPUT_BYTES);

    RawChunk unscrambled = plain;  // compressed but not scrambled
    {
        // compressBound gives the worst-case size for the buffer; compress2 writes the true length
        // back, and the payload is cut to it. The header is thus correct and only the scrambling
        // is missing.
        uLongf length = compressBound(uLong(second.size()));
        unscrambled.payload.assign(length, 0);
        compress2(unscrambled.payload.data(), &length, second.data(), uLong(second.size()), 6);
        unscrambled.payload.resize(length);
        unscrambled.compressed = int32_t(length);
    }
    // Changes the two stated sizes and keeps the sound payload, so a failure comes from the sizes
    // alone.
    auto with = [&](int32_t compressed, int32_t uncompressed) {
        RawChunk c = plain;
        c.compressed = compressed;
        c.uncompressed = uncompressed;
        return c;
    };
    RawChunk truncated = plain;  // the file ends inside the payload
    // The header still states the full size. The bad chunk is written last, so the file really
    // ends inside it.
    truncated.payload.resize(size_t(plain.compressed / 2));

    struct Case
    {
        const char* name;
        RawChunk bad;
    };
    // The payload inflates to 80 bytes, and stating 81 or 79 must fail alike: the size has to
    // match exactly. 0x7fffff00 is still positive, so a check of the sign alone would let it
    // through.
    const std::vector<Case> cases = {
        {"negative compressed size", with(-1, plain.uncompressed)},
        {"negative uncompressed size", with(plain.compressed, -80)},
        {"compressed size past the file's end", with(0x7fffff00, plain.uncompressed)},
        {"uncompressed size past the parse limit", with(plain.compressed, limit + 1)},
        {"largest uncompressed size", with(plain.compressed, INT32_MAX)},
        {"stated size above what inflates", with(plain.compressed, plain.uncompressed + 1)},
        {"stated size below what inflates", with(plain.compressed, plain.uncompressed - 1)},
        {"empty payload", RawChunk{0, plain.uncompressed, {}}},
        {"payload not scrambled", unscrambled},
        {"payload cut short", truncated},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = write(container_bytes({good, c.bad}), "bad.zsd");
        // Read through Next, and reached by a skip from the start.
        for (bool skipping : {false, true})
        {
            ZRFile file;
            file.open(ZFilePath(path.c_str()));
            ScrambledFileReader reader(file);
            if (skipping)
            {
                // Position 69 is 5 bytes into the bad chunk. Its stated size may well cover that,
                // so Skip has to check the chunk it lands in and not just count by headers.
                EXPECT_FALSE(reader.Skip(int(first.size()) + 5));
                continue;
            }
            EXPECT_EQ(next(reader), first);
            bool ok = true;
            next(reader, &ok);
            EXPECT_FALSE(ok);
            // Asked again after the failure, the reader must still fail and not carry on behind
            // the bad chunk.
            next(reader, &ok);
            EXPECT_FALSE(ok);
        }
    }

    // Two chunk headers whose output together passes the limit: the second, a
    // sound chunk holding the target, is refused at its header.
    const std::string path = write(container_bytes({with(plain.compressed, limit - 10), plain}));
    ZRFile file;
    file.open(ZFilePath(path.c_str()));
    ScrambledFileReader reader(file);
    // The first chunk states limit - 10 bytes, so the target lies 5 bytes into the second. With
    // its 80 bytes the total would be limit + 70.
    EXPECT_FALSE(reader.Skip(limit - 5));
}
