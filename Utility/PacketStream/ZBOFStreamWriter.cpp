#include "Utility/PacketStream/ZBOFStreamWriter.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PacketStream/ZPackedInt.h"
#include "Utility/PacketStream/ZScrambler.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"

#include <cstring>

namespace
{

// Deflation runs at level 3 of the library's scale (zlib level 7).
constexpr int COMPRESSION_LEVEL = 3;
constexpr int MAGIC_SIZE = 8;

// The 8 magic bytes of a file kind, exactly 8 of them whatever the subclass
// returned, so that the header always has its fixed size.
ZByteBuffer magic_bytes(const ZBOFStreamWriter& writer)
{
    ZByteBuffer magic = writer.inq_magic();
    if (magic.size == MAGIC_SIZE)
        return magic;
    report_program_error("Packet-stream magic is not 8 bytes.", "ZBOFStreamWriter", __LINE__);
    ZByteBuffer fixed(MAGIC_SIZE);
    fixed.zero();
    std::memcpy(fixed.data, magic.data, size_t(magic.size < MAGIC_SIZE ? magic.size : MAGIC_SIZE));
    return fixed;
}

} // namespace

ZBOFStreamWriter::ZBOFStreamWriter() = default;

ZBOFStreamWriter::~ZBOFStreamWriter()
{
    // The stream refers to the payload buffer: it goes first.
    payload_stream.reset();
    payload.reset();
}

void ZBOFStreamWriter::write(ZWStream& stream)
{
    struct Forget
    {
        ZWStream*& out;
        ~Forget() { out = nullptr; }
    } forget{out};

    out = &stream;
    scrambler.reset();
    failure.clear();
    write_file_header();
    write_content();
    write_end_packet();
}

void ZBOFStreamWriter::refuse(const std::string& reason)
{
    if (!check_writing(__LINE__))
        return;
    out->set_error_state(ZWStream::ERROR_WRITE_REFUSED);
    if (failure.empty())
        failure = reason;
}

bool ZBOFStreamWriter::check_writing(int line) const
{
    if (out)
        return true;
    report_program_error("Packet written outside ZBOFStreamWriter::write.", "ZBOFStreamWriter", line);
    return false;
}

ZWStream& ZBOFStreamWriter::begin_packet(int type)
{
    if (!payload)
    {
        payload = std::make_unique<ZByteBuffer>();
        payload_stream = std::make_unique<ZWMemory>(payload.get());
    }
    if (type < 0 || type > LAST_PACKET_TYPE)
    {
        // Bits 14 and 15 of the type word are flags: an out-of-range type would
        // turn into a different packet.
        report_program_error("Packet type out of range.", "ZBOFStreamWriter", __LINE__);
        type &= LAST_PACKET_TYPE;
    }
    type_word = uint16_t(type);
    return *payload_stream;
}

bool ZBOFStreamWriter::can_scramble() const
{
    if (scrambler)
        return true;
    // Writing the bytes unscrambled but flagged as scrambled would make the
    // packet unreadable; the packet goes out plain instead.
    report_program_error("No scrambler to scramble packet.", "ZBOFStreamWriter", 319);
    return false;
}

int ZBOFStreamWriter::end_packet(bool compress, bool scramble)
{
    if (!payload)
        begin_packet(type_word);
    ZByteBuffer& body = *payload;
    const uint16_t type = type_word;
    type_word = 0;

    if (!check_writing(__LINE__))
    {
        body.clear();
        return 0;
    }

    const uint32_t n = uint32_t(body.size);
    const bool scrambled = scramble && can_scramble();
    const uint16_t word = uint16_t(type | (scrambled ? FLAG_SCRAMBLED : 0));

    if (n > PACKED_INT_MAX)
    {
        // The length field cannot carry the size: nothing of this packet is
        // written and the stream is marked, so the caller does not take the
        // file for complete.
        packed_int_size(n);
        refuse("a packet of " + std::to_string(n) + " bytes is too large for the file format");
        body.clear();
        return 0;
    }

    if (compress)
    {
        ZByteBuffer deflated(ZByteBuffer::zlib_compress_bound(int(n)));
        if (!body.compress(deflated, COMPRESSION_LEVEL))
        {
            refuse("a packet of " + std::to_string(n) + " bytes could not be deflated");
            body.clear();
            return 0;
        }
        if (uint32_t(deflated.size) < n)
        {
            // Kept only when shorter; the stored length counts the packed
            // size before deflation as well. Since the zlib stream is shorter
            // than n, the stored length stays within the packed range.
            out->write_uint16(word | FLAG_COMPRESSED);
            out->write_packed_int(uint32_t(deflated.size) + uint32_t(packed_int_size(n)));
            out->write_packed_int(n);
            if (scrambled)
                scrambler->scramble(deflated);
            out->write_buffer(deflated);
            body.clear();
            return 0;
        }
    }

    out->write_uint16(word);
    out->write_packed_int(n);
    if (scrambled)
        scrambler->scramble(body);
    out->write_buffer(body);
    body.clear();
    return 0;
}

void ZBOFStreamWriter::write_seed_packet(int32_t seed)
{
    if (!check_writing(__LINE__))
        return;
    scrambler = std::make_unique<ZScrambler>(seed);
    const uint32_t s = uint32_t(scrambler->inq_seed());
    const uint8_t bytes[4] = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
    write_raw_packet(*out, PACKET_SEED, ZByteBuffer(bytes, 4));
}

void ZBOFStreamWriter::write_header_packet()
{
    if (!check_writing(__LINE__))
        return;
    ZByteBuffer bytes = magic_bytes(*this);
    const uint8_t version[2] = {0, 0};
    bytes.append(version, 2);
    write_raw_packet(*out, PACKET_HEADER, bytes);
}

void ZBOFStreamWriter::write_end_packet()
{
    if (!check_writing(__LINE__))
        return;
    if (payload)
    {
        // A packet begun and never ended travels in the end packet; a reader
        // then stops with a corrupt-file result instead of misreading it.
        write_raw_packet(*out, PACKET_END, *payload);
        payload->clear();
    }
    else
        write_raw_packet(*out, PACKET_END, ZByteBuffer());
    type_word = 0;
}

void ZBOFStreamWriter::write_file_header()
{
    if (!check_writing(__LINE__))
        return;
    out->write_buffer(magic_bytes(*this));
    out->write_uint16(0);
}

void ZBOFStreamWriter::emit_library_packet(int type, ZByteBuffer& bytes, bool scramble)
{
    int word = type;
    if (scramble && can_scramble())
    {
        scrambler->scramble(bytes);
        word |= FLAG_SCRAMBLED;
    }
    write_raw_packet(*out, word, bytes);
}

void ZBOFStreamWriter::write_text(int type, const ZString& text, bool scramble)
{
    if (!check_writing(__LINE__) || text.inq_length() == 0)
        return;
    ZByteBuffer bytes(text.inq_text(), text.inq_size());
    emit_library_packet(type, bytes, scramble);
}

void ZBOFStreamWriter::write_text_16(const ZString& text, bool scramble)
{
    write_text(PACKET_TEXT_16, text, scramble);
}

void ZBOFStreamWriter::write_text_18(const ZString& text, bool scramble)
{
    write_text(PACKET_TEXT_18, text, scramble);
}

void ZBOFStreamWriter::write_text_20(const ZString& text, bool scramble)
{
    write_text(PACKET_TEXT_20, text, scramble);
}

void ZBOFStreamWriter::write_text_22(const ZString& text, bool scramble)
{
    write_text(PACKET_TEXT_22, text, scramble);
}

void ZBOFStreamWriter::write_key_value(const ZString& key, const ZString& value, bool scramble)
{
    if (!check_writing(__LINE__))
        return;
    ZByteBuffer bytes;
    bytes.append(key.inq_text() ? key.inq_text() : "", key.inq_length() + 1);
    bytes.append(value.inq_text() ? value.inq_text() : "", value.inq_length() + 1);
    emit_library_packet(PACKET_KEY_VALUE, bytes, scramble);
}

void ZBOFStreamWriter::write_raw_packet(ZWStream& stream, int type_word, const ZByteBuffer& payload)
{
    stream.write_uint16(type_word);
    stream.write_packed_int(uint32_t(payload.size));
    stream.write_buffer(payload);
}
