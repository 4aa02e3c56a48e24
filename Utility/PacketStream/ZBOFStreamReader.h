#pragma once

#include "Utility/Core/ZByteBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZRMemory;
class ZRStream;
class ZScrambler;
class ZString;

// Reads a packet-stream file (the layout is described with ZBOFStreamWriter).
// Each file kind derives a reader that names its magic and handles its own
// packets (types 256 and above); this base does the framing, inflation,
// descrambling and the library's own packet types, and answers with a result
// code instead of throwing.
//
// Packet-stream files come from outside and are not trusted. Every packet's
// stored bytes are read in full before it is handled, in steps that grow
// with the data actually present, so a stated length never leads to an
// allocation larger than the file; a deflated payload's stated size is
// checked against what its zlib stream can possibly hold before it is
// inflated. A handler sees a stream over its own packet's payload only: it
// cannot read into the next packet, and it must consume the payload exactly.
//
// A file is read either in one piece (`read`) or as it arrives (`feed`); both
// call the same handlers for the same packets.
class ZBOFStreamReader
{
public:
    // Results of read, feed and handle_packet.
    static constexpr int RESULT_OK = 0;            // end packet read / everything so far parsed; handled
    static constexpr int RESULT_STREAM_FAILED = 1; // the data ended before the end packet, or a read failed
    static constexpr int RESULT_BAD_LENGTH = 2;    // a fixed-size packet has the wrong length, or a
                                                   // handler did not consume its payload exactly
    static constexpr int RESULT_WRONG_MAGIC = 3;   // the magic is not the file kind's
    static constexpr int RESULT_NOT_MINE = 4;      // handle_packet: not this kind's packet, skip it
    static constexpr int RESULT_CORRUPT = 5;       // an end packet with content, or a deflated payload
                                                   // that does not inflate to its stated size
    static constexpr int RESULT_NO_SEED = 6;       // a scrambled packet before any seed packet
    static constexpr int RESULT_EMPTY = 8;         // the stream was already at its end

    ZBOFStreamReader();
    virtual ~ZBOFStreamReader();
    ZBOFStreamReader(const ZBOFStreamReader&) = delete;
    ZBOFStreamReader& operator=(const ZBOFStreamReader&) = delete;

    // The file kind's 8-byte magic.
    virtual ZByteBuffer inq_magic() const = 0;
    // A packet of type 256 or above: the type arrives without its flag bits,
    // `length` is the payload's size (after inflation) and `in` holds exactly
    // the payload. Returns 0 when handled, 4 when the packet is not this
    // kind's (it is skipped), anything else to stop reading with that result.
    virtual int handle_packet(ZRStream& in, int type, int length) = 0;
    // The end packet went through.
    virtual void on_end_packet();
    // `read` reached the end packet (not called by `feed`).
    virtual void on_read_finished();
    // Text packets 16, 18, 20 and 22.
    virtual void on_text_16(const ZString& text);
    virtual void on_text_18(const ZString& text);
    virtual void on_text_20(const ZString& text);
    virtual void on_text_22(const ZString& text);
    // Key-and-value packet 240.
    virtual void on_key_value(const ZString& key, const ZString& value);

    // Reads a whole packet stream: the header (the magic compared with
    // inq_magic when `check_magic` is set), then packets up to the end packet.
    int read(ZRStream& in, bool check_magic);
    // Parses what can be parsed of the data received so far, keeping an
    // incomplete tail for the next piece. The magic is always checked. The
    // first packet that fails ends the parsing with its result; data after
    // the end packet is ignored.
    int feed(const ZByteBuffer& chunk);

    // The file's version, from the header or a header packet.
    uint16_t inq_version() const { return version; }
    // The file was written by a later version than this program writes
    // (ZBOFStreamWriter::FILE_VERSION). It is read all the same, as far as
    // this version knows its packets: the others are passed over, so writing
    // what was read leaves them out.
    bool is_later_version() const;
    // A packet the reader did not take was passed over (a type this version does not
    // know, whatever the file's version says, or a later layout of a known one): writing
    // what was read leaves it out, as for a later version.
    bool has_passed_over_packets() const { return passed_over; }

protected:
    // Records that a packet's content was passed over (has_passed_over_packets).
    void note_passed_over() { passed_over = true; }

    uint16_t version = 0;
    bool passed_over = false;
    // `feed` has consumed the magic and the version.
    bool header_read = false;
    // An end packet went through dispatch_packet.
    bool end_seen = false;
    // Bytes received by `feed` and not parsed yet.
    std::unique_ptr<ZByteBuffer> pending;
    // The magic as read.
    ZByteBuffer magic;
    // The keystream; none until a seed packet.
    std::unique_ptr<ZScrambler> scrambler;

private:
    // Decodes one packet from its `length` stored bytes, held in order by
    // `pieces` (changed in place when descrambled), and dispatches it.
    int decode_packet(uint16_t type_word, std::vector<ZByteBuffer>& pieces, int length);
    int dispatch_packet(ZRMemory& in, int type, int length);
};
