/*
 * Frames typed packets into a byte stream, either straight away or by way of a recording that is
 * deflated and scrambled later. A derived writer's content code collects a payload between the
 * begin and end calls, and the end call hands it to one shared routine that picks the stored form.
 * While recording, the output stream is a memory buffer, and its bytes are turned into entries
 * whenever a packet or seed has to be queued, which keeps the file's order. The output pointer
 * doubles as the sign that a file is being written. A seed packet has to come before packets that
 * ask for scrambling.
 */
#include "Utility/PacketStream/ZBOFStreamWriter.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PacketStream/ZPackedInt.h"
#include "Utility/PacketStream/ZScrambler.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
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
    // A 5-byte magic gets three zero bytes after it, and a 10-byte one is cut to its first 8.
    // Either way the version that follows stays at offset 8.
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
    // Clears the member pointer on every way out, including an exception from write_content.
    // Packet calls made afterwards are then reported by check_writing instead of reaching a stream
    // that may be gone.
    struct Forget
    {
        ZWStream*& out;
        ~Forget() { out = nullptr; }
    } forget{out};

    // Has to be set before the header is written, because write_file_header and the other packet
    // writers do nothing while it is null.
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
    // Marks the stream without stopping write_content, which runs on to the end. During a
    // recording this stream is the memory stream, and record copies its state into the recording.
    out->set_error_state(ZWStream::ERROR_WRITE_REFUSED);
    if (failure.empty())
        failure = reason;
}

// The caller passes its own line number, so the report points at the packet writer that was
// misused and not at this helper.
bool ZBOFStreamWriter::check_writing(int line) const
{
    if (out)
        return true;
    report_program_error("Packet written outside ZBOFStreamWriter::write.", "ZBOFStreamWriter", line);
    return false;
}

ZWStream& ZBOFStreamWriter::begin_packet(int type)
{
    // Created once and then reused. payload_stream holds the buffer's address, so other code may
    // empty the buffer but must not replace it on its own.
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
        // Keeps bits 0 to 13: 16640 (0x4100) becomes 256 and -1 becomes 16383. The packet is still
        // written, under the reduced type.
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
    return end_packet_sharing(nullptr, compress, scramble);
}

int ZBOFStreamWriter::end_packet_sharing(const std::shared_ptr<const ZByteBuffer>& tail, bool compress, bool scramble)
{
    // Covers an end call made before the first begin_packet, when there is no buffer to refer to
    // yet.
    if (!payload)
        begin_packet(type_word);
    ZByteBuffer& body = *payload;
    const uint16_t type = type_word;
    // The type serves one packet, so each end call needs its own begin_packet; type 0 is the end
    // packet's.
    type_word = 0;

    // begin_packet makes no such check, so a payload collected outside write gets this far. It is
    // emptied here, or its bytes would lead the next packet.
    if (!check_writing(__LINE__))
    {
        body.clear();
        return 0;
    }

    // Added in 64 bits because two sizes that each fit an int may not fit one together: 1.5 and
    // 1.5 billion make 3 billion.
    const int64_t whole = int64_t(body.size) + (tail ? int64_t(tail->size) : 0);
    const uint32_t n = uint32_t(std::min<int64_t>(whole, int64_t(UINT32_MAX)));
    // The order of the test matters: can_scramble reports a missing scrambler, which is an error
    // just when scrambling was asked for.
    const bool scrambled = scramble && can_scramble();
    // The deflation flag is left out here, since emit_packet learns only after deflating whether
    // the result is shorter.
    const uint16_t word = uint16_t(type | (scrambled ? FLAG_SCRAMBLED : 0));

    if (whole > int64_t(PACKED_INT_MAX))
    {
        // The length field cannot carry the size: nothing of this packet is
        // written and the stream is marked, so the caller does not take the
        // file for complete.
        packed_int_size(n);
        refuse("a packet of " + std::to_string(n) + " bytes is too large for the file format");
        body.clear();
        return 0;
    }

    // Comes after the size check, so a payload too large for the format is refused while recording
    // as well.
    if (recording)
    {
        // Deflation and scrambling wait for write_recorded; the payload goes as it is.
        flush_recorded_raw();
        Recording::Entry entry;
        entry.kind = Recording::Entry::PACKET;
        entry.type_word = word;
        entry.compress = compress;
        entry.scramble = scrambled;
        // Takes the contents but leaves the buffer object in place for payload_stream. The clear
        // below makes it empty whatever state the move left it in.
        entry.bytes = std::make_unique<ZByteBuffer>(std::move(body));
        // An empty tail is dropped, which spares write_recorded from building a joined copy for
        // nothing.
        if (tail && tail->size > 0)
            entry.tail = tail;
        recording->entries.push_back(std::move(entry));
        body.clear();
        return 0;
    }

    if (tail && tail->size > 0 && !body.append(*tail))
    {
        refuse("a packet of " + std::to_string(whole) + " bytes could not be held in memory");
        body.clear();
        return 0;
    }
    std::string reason;
    if (!emit_packet(*out, scrambled ? scrambler.get() : nullptr, word, body, compress, reason))
        refuse(reason);
    body.clear();
    return 0;
}

// Used by direct writing and by write_recorded alike, so both choose the same stored form for the
// same payload. The caller sets the scrambled flag in `word` and must pass a scrambler to match;
// the deflation flag is added here.
bool ZBOFStreamWriter::emit_packet(ZWStream& stream, ZScrambler* scrambler, uint16_t word, const ZByteBuffer& body,
                                   bool compress, std::string& reason)
{
    const uint32_t n = uint32_t(body.size);
    if (compress)
    {
        // Sized for the worst case, since a zlib stream can be longer than its input. A 3-byte
        // payload grows, as the zlib header and checksum alone take 6 bytes, and so goes out plain
        // below.
        ZByteBuffer deflated(ZByteBuffer::zlib_compress_bound(int(n)));
        if (!body.compress(deflated, COMPRESSION_LEVEL))
        {
            reason = "a packet of " + std::to_string(n) + " bytes could not be deflated";
            return false;
        }
        if (uint32_t(deflated.size) < n)
        {
            // Kept only when shorter; the stored length counts the packed
            // size before deflation as well. Since the zlib stream is shorter
            // than n, the stored length stays within the packed range.
            stream.write_uint16(word | FLAG_COMPRESSED);
            // For 1000 bytes deflated to 300, the length is 300 plus the bytes that the packed
            // form of 1000 takes.
            stream.write_packed_int(uint32_t(deflated.size) + uint32_t(packed_int_size(n)));
            stream.write_packed_int(n);
            if (scrambler)
                scrambler->scramble(deflated);
            stream.write_buffer(deflated);
            return true;
        }
    }

    stream.write_uint16(word);
    stream.write_packed_int(n);
    if (scrambler)
    {
        // Scrambling changes its buffer in place, so it works on a copy. The body may belong to a
        // recording, which is const and can be written again.
        ZByteBuffer scrambled(body);
        scrambler->scramble(scrambled);
        stream.write_buffer(scrambled);
    }
    else
        stream.write_buffer(body);
    return true;
}

// ---- recording ----------------------------------------------------------------

int64_t ZBOFStreamWriter::Recording::inq_payload_bytes() const
{
    int64_t total = 0;
    for (const Entry& entry : entries)
        if (entry.kind == Entry::PACKET)
            total += (entry.bytes ? entry.bytes->size : 0) + (entry.tail ? entry.tail->size : 0);
    return total;
}

// Called before an entry is queued, so that bytes written earlier also come earlier in the file.
// The buffer is emptied and not replaced, because recorded_raw_stream still refers to it.
void ZBOFStreamWriter::flush_recorded_raw()
{
    if (!recording || !recorded_raw || recorded_raw->size == 0)
        return;
    Recording::Entry entry;
    entry.kind = Recording::Entry::RAW;
    entry.bytes = std::make_unique<ZByteBuffer>(std::move(*recorded_raw));
    recording->entries.push_back(std::move(entry));
    recorded_raw->clear();
}

// Runs the ordinary write on a memory stream, with `recording` set so that packets are queued
// instead of emitted. A file with one packet of its own gives three entries: 10 raw bytes of magic
// and version, the packet, and the raw end packet.
bool ZBOFStreamWriter::record(Recording& recording_out)
{
    // Returns the writer to direct output even if write_content throws. The stream goes before the
    // buffer it refers to.
    struct Forget
    {
        ZBOFStreamWriter& writer;
        ~Forget()
        {
            writer.recording = nullptr;
            writer.recorded_raw_stream.reset();
            writer.recorded_raw.reset();
        }
    } forget{*this};

    recording_out.entries.clear();
    recording_out.failure.clear();
    recording_out.error_state = 0;
    recording = &recording_out;
    recorded_raw = std::make_unique<ZByteBuffer>();
    recorded_raw_stream = std::make_unique<ZWMemory>(recorded_raw.get());
    write(*recorded_raw_stream);
    // Picks up what was written after the last queued entry, which includes the end packet.
    flush_recorded_raw();
    recording_out.failure = failure;
    recording_out.error_state = recorded_raw_stream->inq_error_state();
    // An error state without a reason did not come from refuse, so it is the memory stream's own.
    if (recording_out.error_state != 0 && recording_out.failure.empty())
        recording_out.failure = "the file's bytes could not be held in memory";
    return recording_out.error_state == 0;
}

bool ZBOFStreamWriter::write_recorded(const Recording& recording, ZWStream& stream,
                                      const std::function<bool(double)>& progress, std::string& failure)
{
    failure.clear();
    // A recording that failed writes nothing at all, not even its header; the stream is marked so
    // that the caller does not take it for a finished file.
    if (recording.error_state != 0)
    {
        failure = recording.failure;
        stream.set_error_state(ZWStream::ERROR_WRITE_REFUSED);
        return false;
    }
    // At least 1, so a recording without payload bytes does not divide by zero. With packets of
    // 300 and 100 bytes, progress is told 0.75 and then 1.
    const double total = double(std::max<int64_t>(recording.inq_payload_bytes(), 1));
    int64_t done = 0;
    // Local to this call, so writing a recording neither needs nor disturbs the scrambler of the
    // writer that made it.
    std::unique_ptr<ZScrambler> keystream;
    for (const Recording::Entry& entry : recording.entries)
    {
        const ZByteBuffer empty;
        const ZByteBuffer& bytes = entry.bytes ? *entry.bytes : empty;
        switch (entry.kind)
        {
        case Recording::Entry::RAW:
            stream.write_buffer(bytes);
            break;
        case Recording::Entry::SEED:
        {
            // Replaces the keystream for the packets that follow, at the same place in the order
            // where write_seed_packet was called.
            keystream = std::make_unique<ZScrambler>(entry.seed);
            const uint32_t s = uint32_t(keystream->inq_seed());
            const uint8_t seed_bytes[4] = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
            write_raw_packet(stream, PACKET_SEED, ZByteBuffer(seed_bytes, 4));
            break;
        }
        case Recording::Entry::PACKET:
        {
            std::string reason;
            // An entry is marked for scrambling only if the writer had a scrambler, and
            // write_seed_packet queues a seed entry when it creates one, so the keystream exists
            // by now.
            ZScrambler* with = entry.scramble ? keystream.get() : nullptr;
            // A shared tail joins its packet's payload here, on the writing thread.
            ZByteBuffer joined;
            if (entry.tail && (!joined.append(bytes) || !joined.append(*entry.tail)))
            {
                failure = "a packet of " + std::to_string(int64_t(bytes.size) + int64_t(entry.tail->size)) +
                          " bytes could not be held in memory";
                stream.set_error_state(ZWStream::ERROR_WRITE_REFUSED);
                return false;
            }
            const ZByteBuffer& body = entry.tail ? joined : bytes;
            if (!emit_packet(stream, with, entry.type_word, body, entry.compress, reason))
            {
                failure = reason;
                stream.set_error_state(ZWStream::ERROR_WRITE_REFUSED);
                return false;
            }
            done += body.size;
            // `failure` stays empty when progress asks to stop, which lets the caller tell a
            // cancelled write from a refused one.
            if (progress && !progress(double(done) / total))
            {
                stream.set_error_state(ZWStream::ERROR_WRITE_REFUSED);
                return false;
            }
            break;
        }
        }
        if (stream.inq_error_state() != 0)
            return false;
    }
    return stream.inq_error_state() == 0;
}

void ZBOFStreamWriter::write_seed_packet(int32_t seed)
{
    if (!check_writing(__LINE__))
        return;
    // Packets from here on use the new keystream. The seed packet itself goes out through
    // write_raw_packet, which leaves a payload being collected untouched.
    scrambler = std::make_unique<ZScrambler>(seed);
    if (recording)
    {
        // The keystream is started again when the recording is written; this one only
        // tells the packets recorded meanwhile that scrambling is possible.
        flush_recorded_raw();
        Recording::Entry entry;
        entry.kind = Recording::Entry::SEED;
        // The effective seed: a clock seed (0) is drawn once, here.
        entry.seed = scrambler->inq_seed();
        recording->entries.push_back(std::move(entry));
        return;
    }
    // Taken from the scrambler and not from the argument, because a reader needs the seed really
    // in use. It is stored high byte first: 0x01020304 becomes 1, 2, 3, 4. The unsigned type keeps
    // the shifts well defined for negative seeds.
    const uint32_t s = uint32_t(scrambler->inq_seed());
    const uint8_t bytes[4] = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
    write_raw_packet(*out, PACKET_SEED, ZByteBuffer(bytes, 4));
}

void ZBOFStreamWriter::write_header_packet()
{
    if (!check_writing(__LINE__))
        return;
    ZByteBuffer bytes = magic_bytes(*this);
    // High byte first, the order the file uses for its 16-bit fields. The packet's payload is thus
    // 10 bytes, the same as the file header.
    const uint8_t version[2] = {uint8_t(FILE_VERSION >> 8), uint8_t(FILE_VERSION & 0xFF)};
    bytes.append(version, 2);
    write_raw_packet(*out, PACKET_HEADER, bytes);
}

void ZBOFStreamWriter::write_end_packet()
{
    if (!check_writing(__LINE__))
        return;
    // The buffer outlives each packet, so it is usually present but empty here, and the end packet
    // then has length 0 just as in the other branch.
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
    out->write_uint16(FILE_VERSION);
}

// Without scrambling the packet is already in its final form, so even while recording it goes to
// `out` and becomes part of a raw entry. With scrambling, direct output changes `bytes` in place,
// so callers pass a buffer they no longer need.
void ZBOFStreamWriter::emit_library_packet(int type, ZByteBuffer& bytes, bool scramble)
{
    if (recording && scramble && can_scramble())
    {
        // Scrambled in turn with the packets around it when the recording is written.
        flush_recorded_raw();
        Recording::Entry entry;
        entry.kind = Recording::Entry::PACKET;
        entry.type_word = uint16_t(type | FLAG_SCRAMBLED);
        entry.scramble = true;
        entry.bytes = std::make_unique<ZByteBuffer>(bytes);
        recording->entries.push_back(std::move(entry));
        return;
    }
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
    // An empty text leaves no trace in the file, unlike an empty key or value, which still takes
    // its zero byte.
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
    // The extra byte is the string's own terminating zero, and a null text is replaced by "" to
    // supply one. The key "ab" with an empty value gives four bytes: a, b, 0, 0.
    bytes.append(key.inq_text() ? key.inq_text() : "", key.inq_length() + 1);
    bytes.append(value.inq_text() ? value.inq_text() : "", value.inq_length() + 1);
    emit_library_packet(PACKET_KEY_VALUE, bytes, scramble);
}

// Changes nothing and sets no flags, so the type word must already describe how the payload is
// stored.
void ZBOFStreamWriter::write_raw_packet(ZWStream& stream, int type_word, const ZByteBuffer& payload)
{
    stream.write_uint16(type_word);
    stream.write_packed_int(uint32_t(payload.size));
    stream.write_buffer(payload);
}
