#include "Utility/PacketStream/ZBOFStreamReader.h"

#include "Utility/Core/ZString.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/PacketStream/ZPackedInt.h"
#include "Utility/PacketStream/ZScrambler.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr int MAGIC_SIZE = 8;
constexpr int HEADER_SIZE = MAGIC_SIZE + 2;
constexpr int HEADER_PACKET_SIZE = MAGIC_SIZE + 2;
constexpr int SEED_PACKET_SIZE = 4;
// The smallest packet: a type word and a one-byte length.
constexpr int MIN_PACKET_SIZE = 3;

// Stored payloads are read in steps that start here and double with the data
// already read, so a stated length costs no more memory than the bytes that
// are really there (at most twice as much).
constexpr int FIRST_READ_STEP = 64 * 1024;

// Deflate cannot expand one byte of its stream into more than 1032 bytes (a
// length-258 match in two bits), so a stated size beyond that is a lie.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// Inflation writes into a buffer that starts at a few times the stream's size
// and doubles up to the stated size, so a false size allocates no more than
// the stream really inflates to.
constexpr uint64_t FIRST_INFLATE_SIZE = 256 * 1024;
constexpr uint64_t FIRST_INFLATE_FACTOR = 8;

uint16_t be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// Reads `length` bytes into `pieces`, each read straight into its own block
// so that nothing is copied twice; false when the data ends first.
bool read_stored(ZRStream& in, int length, std::vector<ZByteBuffer>& pieces)
{
    pieces.clear();
    int have = 0;
    while (have < length)
    {
        const int step = std::min(length - have, std::max(FIRST_READ_STEP, have));
        pieces.emplace_back(step);
        ZByteBuffer& piece = pieces.back();
        int got = 0;
        in.read(piece.data, step, false, &got);
        have += got;
        if (got < step)
        {
            piece.truncate(got);
            return false;
        }
    }
    return true;
}

// Inflates the zlib stream held by `pieces` (in order, the first starting
// `skip` bytes in) into `out`; true only when it inflates to exactly
// `expected` bytes. Bytes after the end of the zlib stream are ignored, as
// zlib's uncompress does.
bool inflate_exact(const std::vector<ZByteBuffer>& pieces, int skip, int64_t stream_size, uint32_t expected,
                   ZByteBuffer& out)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return false;

    uint64_t capacity =
        std::min<uint64_t>(expected, std::max(FIRST_INFLATE_SIZE, FIRST_INFLATE_FACTOR * uint64_t(stream_size)));
    out.resize(int(capacity));
    uint64_t produced = 0;
    size_t next_piece = 0;

    bool ok = false;
    for (;;)
    {
        if (zs.avail_in == 0 && next_piece < pieces.size())
        {
            const ZByteBuffer& piece = pieces[next_piece];
            const int offset = next_piece == 0 ? skip : 0;
            zs.next_in = piece.data + offset;
            zs.avail_in = uInt(piece.size - offset);
            ++next_piece;
            continue;
        }
        if (produced == capacity && capacity < expected)
        {
            capacity = std::min<uint64_t>(expected, 2 * capacity);
            out.resize(int(capacity));
        }
        // Once the stated size is reached, one spare byte shows whether the
        // stream would give more.
        Bytef spare = 0;
        const bool full = produced == capacity;
        zs.next_out = full ? &spare : out.data + produced;
        zs.avail_out = full ? 1u : uInt(capacity - produced);
        const uInt before = zs.avail_out;

        const int rc = inflate(&zs, Z_NO_FLUSH);
        const uInt written = before - zs.avail_out;
        if (full && written > 0)
            break;
        produced += written;

        if (rc == Z_STREAM_END)
        {
            ok = produced == expected;
            break;
        }
        if (rc == Z_OK)
            continue;
        // No progress: fine when it only needs room or the next piece;
        // otherwise the input is used up before the stream's end. Any other
        // code is damaged data.
        if (rc == Z_BUF_ERROR && (zs.avail_out == 0 || (zs.avail_in == 0 && next_piece < pieces.size())))
            continue;
        break;
    }
    inflateEnd(&zs);
    return ok;
}

// Drops what is left of a packet's payload.
void skip_rest(ZRMemory& in)
{
    const int64_t rest = in.remaining();
    if (rest > 0)
        in.skip(int(rest));
}

} // namespace

ZBOFStreamReader::ZBOFStreamReader() : magic(MAGIC_SIZE)
{
    magic.zero();
}

ZBOFStreamReader::~ZBOFStreamReader() = default;

bool ZBOFStreamReader::is_later_version() const
{
    return version > ZBOFStreamWriter::FILE_VERSION;
}

void ZBOFStreamReader::on_end_packet() {}
void ZBOFStreamReader::on_read_finished() {}
void ZBOFStreamReader::on_text_16(const ZString&) {}
void ZBOFStreamReader::on_text_18(const ZString&) {}
void ZBOFStreamReader::on_text_20(const ZString&) {}
void ZBOFStreamReader::on_text_22(const ZString&) {}
void ZBOFStreamReader::on_key_value(const ZString&, const ZString&) {}

int ZBOFStreamReader::read(ZRStream& in, bool check_magic)
{
    if (in.at_end())
        return RESULT_EMPTY;

    if (!in.read(magic.data, MAGIC_SIZE))
        return RESULT_STREAM_FAILED;
    if (check_magic && !(magic == inq_magic()))
        return RESULT_WRONG_MAGIC;
    uint16_t v = 0;
    if (in.read_uint16(v))
        version = v;
    header_read = true;

    std::vector<ZByteBuffer> pieces;
    for (;;)
    {
        uint16_t type_word = 0;
        if (!in.read_uint16(type_word))
            return RESULT_STREAM_FAILED;
        // A length cut off by the end of the data is a truncated file, also
        // for the end packet.
        unsigned length = 0;
        if (!in.read_packed_int(length) || in.inq_state() != ZRStream::STATE_OK)
            return RESULT_STREAM_FAILED;

        // An end packet with content is refused (as decode_packet does) before
        // its stated length is read.
        if ((type_word & ZBOFStreamWriter::LAST_PACKET_TYPE) == ZBOFStreamWriter::PACKET_END && length != 0)
            return RESULT_CORRUPT;

        if (!read_stored(in, int(length), pieces))
        {
            // A deflated payload cut short cannot inflate to its stated size.
            return (type_word & ZBOFStreamWriter::FLAG_COMPRESSED) ? RESULT_CORRUPT : RESULT_STREAM_FAILED;
        }
        // Every packet, the end packet with any flag bits among them, goes
        // through the same decoding as in `feed`, so both make the same
        // handler calls and stop at the same place.
        const int result = decode_packet(type_word, pieces, int(length));
        if (result != RESULT_OK)
            return result;
        if (end_seen)
        {
            on_read_finished();
            return RESULT_OK;
        }
    }
}

int ZBOFStreamReader::feed(const ZByteBuffer& chunk)
{
    if (end_seen)
        return RESULT_OK;
    if (!pending)
        pending = std::make_unique<ZByteBuffer>();
    if (chunk.size > 0)
        pending->append(chunk.data, chunk.size);

    uint8_t* const p = pending->data;
    const int64_t available = pending->size;
    int64_t pos = 0;

    if (!header_read)
    {
        if (available < HEADER_SIZE)
            return RESULT_OK;
        std::memcpy(magic.data, p, MAGIC_SIZE);
        if (!(magic == inq_magic()))
            return RESULT_WRONG_MAGIC;
        version = be16(p + MAGIC_SIZE);
        header_read = true;
        pos = HEADER_SIZE;
    }

    while (!end_seen && available - pos >= MIN_PACKET_SIZE)
    {
        const uint16_t type_word = be16(p + pos);
        const int length_size = packed_int_size_from_first_byte(p[pos + 2]);
        if (available - pos - 2 < length_size)
            break;
        const uint32_t length = packed_int_value(p + pos + 2);
        const int64_t start = pos + 2 + length_size;
        if (available - start < int64_t(length))
            break;

        std::vector<ZByteBuffer> pieces(1);
        pieces[0].attach(p + start, int(length));
        const int result = decode_packet(type_word, pieces, int(length));
        // The first failing packet ends the parsing, as it ends `read`: the
        // reader is not used further.
        if (result != RESULT_OK)
            return result;
        pos = start + length;
    }

    if (end_seen)
        pending.reset();
    else if (pos > 0)
    {
        const int64_t rest = available - pos;
        std::memmove(p, p + pos, size_t(rest));
        pending->truncate(int(rest));
    }
    return RESULT_OK;
}

int ZBOFStreamReader::decode_packet(uint16_t type_word, std::vector<ZByteBuffer>& pieces, int length)
{
    const int type = type_word & ZBOFStreamWriter::LAST_PACKET_TYPE;
    const bool scrambled = (type_word & ZBOFStreamWriter::FLAG_SCRAMBLED) != 0;
    // The end packet stores nothing, whatever its flags say.
    if (type == ZBOFStreamWriter::PACKET_END && length != 0)
        return RESULT_CORRUPT;

    if (type_word & ZBOFStreamWriter::FLAG_COMPRESSED)
    {
        // The packed size before deflation, in clear, then the zlib stream.
        // The first piece holds at least the first 64 KiB, so the whole size.
        if (length < 1 || length < packed_int_size_from_first_byte(pieces[0].data[0]))
            return RESULT_CORRUPT;
        const int prefix = packed_int_size_from_first_byte(pieces[0].data[0]);
        const uint32_t expected = packed_int_value(pieces[0].data);
        if (scrambled)
        {
            if (!scrambler)
                return RESULT_NO_SEED;
            scrambler->scramble(pieces[0].data + prefix, pieces[0].size - prefix);
            for (size_t i = 1; i < pieces.size(); ++i)
                scrambler->scramble(pieces[i]);
        }
        const int64_t stream_size = int64_t(length) - prefix;
        if (uint64_t(expected) > MAX_INFLATE_RATIO * uint64_t(stream_size))
            return RESULT_CORRUPT;
        ZByteBuffer inflated;
        if (!inflate_exact(pieces, prefix, stream_size, expected, inflated))
            return RESULT_CORRUPT;
        // The inflated payload is made for this packet alone: a handler that
        // takes the rest of it gets the buffer itself, not a copy.
        ZRMemory in(&inflated);
        in.set_buffers_movable(true);
        return dispatch_packet(in, type, int(expected));
    }

    if (scrambled && !scrambler)
        return RESULT_NO_SEED;
    ZRMemory in;
    for (ZByteBuffer& piece : pieces)
    {
        if (scrambled)
            scrambler->scramble(piece);
        in.add(&piece);
    }
    const int result = dispatch_packet(in, type, length);
    // A plain packet must be consumed exactly: in the file its payload is
    // followed directly by the next packet, and a handler that stops short
    // has misread it.
    if (result == RESULT_OK && !scrambled && in.remaining() != 0)
        return RESULT_BAD_LENGTH;
    return result;
}

int ZBOFStreamReader::dispatch_packet(ZRMemory& in, int type, int length)
{
    int result = RESULT_OK;
    if (type >= ZBOFStreamWriter::FIRST_OWN_PACKET)
        result = handle_packet(in, type, length);
    else
    {
        switch (type)
        {
        case ZBOFStreamWriter::PACKET_END:
            if (length != 0)
                return RESULT_CORRUPT;
            end_seen = true;
            on_end_packet();
            return RESULT_OK;

        case ZBOFStreamWriter::PACKET_HEADER:
        {
            if (length != HEADER_PACKET_SIZE)
                return RESULT_BAD_LENGTH;
            uint16_t v = 0;
            if (!in.skip(MAGIC_SIZE) || !in.read_uint16(v))
                return RESULT_STREAM_FAILED;
            version = v;
            return RESULT_OK;
        }

        case ZBOFStreamWriter::PACKET_SEED:
        {
            if (length != SEED_PACKET_SIZE)
                return RESULT_BAD_LENGTH;
            int32_t seed = 0;
            if (!in.read_int32(seed))
                return RESULT_STREAM_FAILED;
            // The writer stores the state after seeding, never 0: a stored 0
            // would make the scrambler take a clock seed, and the same bytes
            // would decode differently at every read.
            if ((seed & 0x7FFFFFFF) == 0)
                return RESULT_CORRUPT;
            scrambler = std::make_unique<ZScrambler>(seed);
            return RESULT_OK;
        }

        case ZBOFStreamWriter::PACKET_TEXT_16:
        case ZBOFStreamWriter::PACKET_TEXT_18:
        case ZBOFStreamWriter::PACKET_TEXT_20:
        case ZBOFStreamWriter::PACKET_TEXT_22:
        {
            // A text without its zero byte arrives empty; bytes after the zero
            // byte are dropped with the packet.
            ZString text;
            in.read_zstring(text);
            skip_rest(in);
            if (type == ZBOFStreamWriter::PACKET_TEXT_16)
                on_text_16(text);
            else if (type == ZBOFStreamWriter::PACKET_TEXT_18)
                on_text_18(text);
            else if (type == ZBOFStreamWriter::PACKET_TEXT_20)
                on_text_20(text);
            else
                on_text_22(text);
            return RESULT_OK;
        }

        case ZBOFStreamWriter::PACKET_KEY_VALUE:
        {
            ZString key;
            ZString value;
            if (in.read_zstring(key))
                in.read_zstring(value);
            skip_rest(in);
            on_key_value(key, value);
            return RESULT_OK;
        }

        default:
            // Reserved library types are skipped.
            note_passed_over();
            return in.skip(length) ? RESULT_OK : RESULT_STREAM_FAILED;
        }
    }

    if (result == RESULT_NOT_MINE)
    {
        // Not this kind's packet: skipped, wherever the handler stopped.
        note_passed_over();
        skip_rest(in);
        return RESULT_OK;
    }
    return result;
}
