/*
 * Presents a container of scrambled, compressed chunks as one continuous byte stream. Next() hands
 * out a whole decompressed chunk or the rest of one, while BackUp() and Skip() both become
 * seek_output(), which reuses the held chunk or loads another. The chunk list grows in file order
 * as headers are met, so a seek back needs no header again. file_position mirrors the stream's
 * place by hand, so each read, skip and seek must keep the two in step. While delivered is false,
 * the held chunk still has bytes to hand out from output_position on.
 */
#include "AuthoringTools/BodySculpting/Fitting/ScrambledFileReader.h"

#include "Utility/Encoding/ZDescrambler.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStreamException.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace BodySculpting {

namespace {

constexpr char container_magic[8] = {'!', '#', 'Z', 'S', 'D', ' ', '\n', '\0'};
// The magic and a chunk header are equally long, so this one length serves for both.
constexpr int header_bytes = 8;
// The code of a container that does not begin with its magic.
constexpr int bad_magic_code = 9;

} // namespace

ScrambledFileReader::ScrambledFileReader(ZRStream& stream) : stream(stream)
{
    char magic[header_bytes];
    if (!stream.read(magic, header_bytes) || std::memcmp(magic, container_magic, header_bytes) != 0)
        throw ZRStreamException(bad_magic_code);
    file_position = header_bytes;
}

ScrambledFileReader::~ScrambledFileReader() = default;

int64_t ScrambledFileReader::bytes_left() const
{
    if (const auto* file = dynamic_cast<const ZRFile*>(&stream))
    {
        const int64_t size = file->inq_path().inq_file_size();
        return size >= 0 ? std::max<int64_t>(0, size - file_position) : -1;
    }
    // A memory stream cannot seek, so it stands at the file position.
    return known_bytes_left(stream);
}

bool ScrambledFileReader::read_header(Chunk& chunk)
{
    // The chunk takes its output position from the member, so output_position must stand at the
    // end of the last known chunk when this is called.
    chunk = Chunk{file_position, 0, output_position, 0};
    file_position += header_bytes;
    if (!stream.read_int32(chunk.compressed) || !stream.read_int32(chunk.uncompressed))
        return false;
    // Sizes from a corrupt or hostile file are checked before anything is
    // allocated for them: none negative, the payload inside the file and the
    // output within the parse's total-bytes limit.
    if (chunk.compressed < 0 || chunk.uncompressed < 0 || chunk.compressed > MAX_OUTPUT_BYTES)
        return false;
    // Added in 64 bits, since two int32 values could overflow: 1,000,000,000 plus 100,000,000
    // passes the limit of 1,073,741,824 and is refused.
    if (int64_t(chunk.output_position) + chunk.uncompressed > MAX_OUTPUT_BYTES)
        return false;
    const int64_t left = bytes_left();
    if (left >= 0 && chunk.compressed > left)
        return false;
    // Leaves room for the payload and the 8 bytes of a following header, so the later int32
    // additions to file_position cannot overflow.
    if (int64_t(file_position) + chunk.compressed > INT32_MAX - header_bytes)
        return false;
    return true;
}

bool ScrambledFileReader::load(const Chunk& chunk)
{
    ZByteBuffer payload(chunk.compressed);
    if (!stream.read_buffer(payload))
        return false;
    file_position += chunk.compressed;
    output_position += chunk.uncompressed;
    // Each payload starts with a freshly reset descrambler, which lets seek_output() load a chunk
    // without the ones before it.
    ZDescrambler descrambler;
    descrambler_reset(descrambler);
    descrambler_apply(descrambler, payload);
    if (buffer.size != chunk.uncompressed)
        buffer.resize(chunk.uncompressed);
    return payload.uncompress(buffer);
}

bool ScrambledFileReader::fail()
{
    damaged = true;
    current = -1;
    // Must go with current = -1, because Next() indexes chunks[current] whenever delivered is
    // false.
    delivered = true;
    return false;
}

bool ScrambledFileReader::contains(const Chunk& chunk, int64_t target) const
{
    // Half open: a chunk of 100 bytes at 200 holds 200 to 299, and an empty chunk holds nothing.
    return chunk.output_position <= target && target < int64_t(chunk.output_position) + chunk.uncompressed;
}

bool ScrambledFileReader::Next(const void** data, int* size)
{
    if (!delivered)
    {
        // After BackUp(40) in a chunk of 100 bytes at 200, output_position is 260, and the 40
        // bytes from offset 60 are handed out again.
        const Chunk& chunk = chunks[size_t(current)];
        const int32_t end = chunk.output_position + chunk.uncompressed;
        *data = buffer.data + (output_position - chunk.output_position);
        *size = end - output_position;
        output_position = end;
        delivered = true;
        return true;
    }
    if (current >= 0 && !is_last(current))
    {
        ++current;
        if (!load(chunks[size_t(current)]))
            return fail();
        if (!is_last(current))
        {
            // With a later chunk already known, the stream has to wait at that chunk's payload,
            // since the branch above calls load() without reading the header again. Behind the
            // last known chunk it waits at the next header instead, for read_header().
            stream.skip(header_bytes);
            file_position += header_bytes;
        }
    }
    else
    {
        // No byte behind the last chunk is the clean end of the container.
        if (bytes_left() == 0)
        {
            current = -1;
            delivered = true;
            return false;
        }
        Chunk chunk;
        if (!read_header(chunk) || !load(chunk))
            return fail();
        chunks.push_back(chunk);
        current = int(chunks.size()) - 1;
    }
    *data = buffer.data;
    *size = buffer.size;
    return true;
}

bool ScrambledFileReader::seek_output(int64_t target)
{
    if (current >= 0 && contains(chunks[size_t(current)], target))
    {
        output_position = int32_t(target);
        delivered = false;
        return true;
    }
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        if (!contains(chunks[i], target))
            continue;
        const Chunk chunk = chunks[i];
        file_position = chunk.file_offset + header_bytes;
        stream.seek(file_position);
        if (!load(chunk))
            return fail();
        current = int(i);
        delivered = false;
        // Set after load(), which has moved output_position on by the chunk's size from wherever
        // it stood.
        output_position = int32_t(target);
        if (!is_last(current))
        {
            file_position += header_bytes;
            stream.seek(file_position);
        }
        return true;
    }
    // Behind the known chunks: walk the headers that follow until one holds the target.
    if (chunks.empty())
    {
        file_position = header_bytes;
        output_position = 0;
    }
    else
    {
        const Chunk& last = chunks.back();
        file_position = last.file_offset + header_bytes + last.compressed;
        output_position = last.output_position + last.uncompressed;
    }
    stream.seek(file_position);
    for (;;)
    {
        Chunk chunk;
        if (!read_header(chunk))
            return fail();
        chunks.push_back(chunk);
        if (contains(chunk, target))
        {
            if (!load(chunk))
                return fail();
            current = int(chunks.size()) - 1;
            delivered = false;
            output_position = int32_t(target);
            return true;
        }
        // Passes over the chunk without inflating it; its header alone tells where the next one
        // begins in the file and in the output.
        output_position += chunk.uncompressed;
        file_position += chunk.compressed;
        stream.seek(file_position);
    }
}

void ScrambledFileReader::BackUp(int count)
{
    // Next() leaves output_position at the end of the chunk it gave, so a count from 1 to that
    // chunk's size stays within the held buffer.
    seek_output(int64_t(output_position) - count);
}

bool ScrambledFileReader::Skip(int count)
{
    return seek_output(int64_t(output_position) + count);
}

int64_t ScrambledFileReader::ByteCount() const
{
    return output_position;
}

} // namespace BodySculpting
