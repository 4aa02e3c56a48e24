#pragma once

#include "Utility/Core/ZByteBuffer.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <vector>

class ZRStream;

namespace BodySculpting {

// Reads the program's model container (".zsd") as one continuous protobuf input
// stream. The container is the magic "!#ZSD \n\0" followed by chunks, each an
// 8-byte big-endian header (compressed size, uncompressed size) and a payload
// that is one zlib stream scrambled with the model-file scrambler. Only one
// chunk is held decompressed at a time, so protobuf parses a graph chunk by
// chunk without the whole message in memory. Seeking back or forward reloads
// the chunk that holds the target from the file.
class ScrambledFileReader : public google::protobuf::io::ZeroCopyInputStream
{
public:
    // The most output a container may hold: the total-bytes limit of the parse.
    static constexpr int64_t MAX_OUTPUT_BYTES = int64_t(1) << 30;

    // Checks the magic; throws ZRStreamException code 9 when it is missing or
    // wrong. The stream stays the caller's and must outlive the reader.
    explicit ScrambledFileReader(ZRStream& stream);
    ~ScrambledFileReader() override;

    ScrambledFileReader(const ScrambledFileReader&) = delete;
    ScrambledFileReader& operator=(const ScrambledFileReader&) = delete;

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override;

    // Whether a read has failed on damaged data (a chunk cut short, a payload
    // that does not inflate to its size, a seek beyond the data), as opposed
    // to the clean end of the last chunk. Protobuf takes both for the end of
    // the input, and a graph cut at a chunk boundary parses without error, so
    // the loader asks.
    bool is_damaged() const { return damaged; }

private:
    struct Chunk
    {
        int32_t file_offset = 0;      // of the chunk's header
        int32_t compressed = 0;
        int32_t output_position = 0;  // of its first decompressed byte
        int32_t uncompressed = 0;
    };

    // Reads the header at the file position into `chunk`; false at the end of
    // the data or when its sizes cannot be right.
    bool read_header(Chunk& chunk);
    // Reads, descrambles and inflates the chunk whose payload the stream stands at.
    bool load(const Chunk& chunk);
    // Moves the output position to `target`, loading the chunk that holds it.
    bool seek_output(int64_t target);
    // Leaves no current chunk after a failed read; returns false.
    bool fail();
    bool contains(const Chunk& chunk, int64_t target) const;
    bool is_last(int index) const { return index + 1 == int(chunks.size()); }
    // Bytes of the data behind the file position, or -1 when the stream cannot say.
    int64_t bytes_left() const;

    ZRStream& stream;
    std::vector<Chunk> chunks;
    int current = -1;
    ZByteBuffer buffer;
    int32_t file_position = 0;
    int32_t output_position = 0;
    bool delivered = true;
    bool damaged = false;
};

} // namespace BodySculpting
