#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZByteBuffer;
class ZScrambler;
class ZString;
class ZWMemory;
class ZWStream;

// Writes a packet-stream file: the binary container of the program's project,
// model and statistics files. The file is an 8-byte magic naming the file
// kind, a 16-bit version (always 0 here) and a run of typed packets ending
// with an end packet:
//
//   type word  2 bytes, big-endian: bits 0-13 the packet type, bit 14 the
//              payload is scrambled, bit 15 it is deflated
//   length     packed integer: the number of stored payload bytes
//   payload    as stored: plain; scrambled (XOR with the keystream); or
//              deflated: the packed size before deflation, then a zlib stream
//              (scrambled too when bit 14 is set; the size stays in clear)
//
// Each file kind derives a writer that names its magic and writes its own
// packets (types 256 to 16383) from write_content; this base does the framing,
// compression, scrambling and the library's own packet types (0 to 255). It
// knows nothing of files: the caller opens the stream, hands it to `write`,
// then checks the stream's error state and closes it.
class ZBOFStreamWriter
{
public:
    // Library packet types.
    static constexpr int PACKET_END = 0;
    static constexpr int PACKET_HEADER = 2;
    static constexpr int PACKET_SEED = 12;
    static constexpr int PACKET_TEXT_16 = 16;
    static constexpr int PACKET_TEXT_18 = 18;
    static constexpr int PACKET_TEXT_20 = 20;
    static constexpr int PACKET_TEXT_22 = 22;
    static constexpr int PACKET_KEY_VALUE = 240;
    // The first type a file kind may use for its own packets, and the last.
    static constexpr int FIRST_OWN_PACKET = 256;
    static constexpr int LAST_PACKET_TYPE = 0x3FFF;
    // Flag bits of the type word.
    static constexpr uint16_t FLAG_SCRAMBLED = 0x4000;
    static constexpr uint16_t FLAG_COMPRESSED = 0x8000;
    // The version every file written here carries.
    static constexpr uint16_t FILE_VERSION = 0;

    // A whole file held as its packets before deflation and scrambling. `record` runs
    // write_content where the data lives and only copies what each packet holds;
    // `write_recorded` does the deflation, scrambling and framing afterwards, on any
    // thread, and gives exactly the bytes `write` would have given. Plain data: nothing
    // the writer's objects do later reaches it.
    class Recording
    {
    public:
        // The bytes of the payloads held (what deflation works through), shared tails included.
        int64_t inq_payload_bytes() const;
        // Why the writer refused while recording; empty when it did not.
        const std::string& inq_failure() const { return failure; }
        // The recording stream's error state (ZWStream codes); 0 when all went in.
        int32_t inq_error_state() const { return error_state; }

    private:
        friend class ZBOFStreamWriter;
        struct Entry
        {
            enum Kind : uint8_t
            {
                RAW,    // bytes as they go to the file
                PACKET, // a packet still to deflate (when asked) and scramble (when asked)
                SEED    // a new keystream and its seed packet
            };
            Kind kind = RAW;
            uint16_t type_word = 0;
            bool compress = false;
            bool scramble = false;
            int32_t seed = 0;
            std::unique_ptr<ZByteBuffer> bytes;
            // Bytes that follow `bytes` in the payload, held as they were given (not
            // copied): see end_packet_sharing.
            std::shared_ptr<const ZByteBuffer> tail;
        };
        std::vector<Entry> entries;
        std::string failure;
        int32_t error_state = 0;
    };

    ZBOFStreamWriter();
    virtual ~ZBOFStreamWriter();
    ZBOFStreamWriter(const ZBOFStreamWriter&) = delete;
    ZBOFStreamWriter& operator=(const ZBOFStreamWriter&) = delete;

    // The file kind's 8-byte magic.
    virtual ZByteBuffer inq_magic() const = 0;
    // Writes the file kind's packets; called by `write`.
    virtual void write_content() = 0;

    // Writes one whole file to `stream`: magic, version 0, the content and the
    // end packet. Errors are left in the stream's error state for the caller.
    // A scrambler from an earlier file is dropped first: every file carries
    // its own seed packet before its first scrambled packet.
    void write(ZWStream& stream);
    // The same file recorded (see Recording); false when the writer refused or the
    // bytes could not be held, with the reason in the recording and in inq_failure.
    bool record(Recording& recording);
    // Writes a recorded file to `stream`. `progress` (may be empty) is told the fraction
    // of the payload bytes done after every packet and may answer false to stop: the
    // stream is then left short and marked (error state 6), and the answer is false, as
    // it is after a refusal or a stream error; `failure` then says why when the writer
    // refused (a payload that could not be deflated).
    static bool write_recorded(const Recording& recording, ZWStream& stream,
                               const std::function<bool(double)>& progress, std::string& failure);

    // The packet writers below write to the stream that `write` was given, so
    // they are called from write_content. Called at any other time they write
    // nothing and report a program error.

    // Starts a packet of `type` (0 ... 16383) and returns the stream that
    // collects its payload. The payload is emptied by end_packet.
    ZWStream& begin_packet(int type);
    // Emits the collected packet, deflated when asked and when that makes it
    // shorter, scrambled when asked. Always 0. A failed deflation or a payload
    // too large for the format marks the output stream (error state 6) and
    // drops the packet.
    int end_packet(bool compress, bool scramble);
    // The same with `tail` following what was collected. While `record` runs the
    // recording holds `tail` itself and copies it only in write_recorded, on the thread
    // that writes (a large payload, a photograph's bytes say, is then not copied where
    // the data lives); the bytes must not change while a recording holds them.
    int end_packet_sharing(const std::shared_ptr<const ZByteBuffer>& tail, bool compress, bool scramble);

    // Starts a new keystream from `seed` and writes the seed packet carrying
    // the effective seed (never compressed or scrambled).
    void write_seed_packet(int32_t seed);
    // Packet 2: the magic and the version 0.
    void write_header_packet();
    // Packet 0 with whatever the payload holds (normally nothing).
    void write_end_packet();
    // The magic and the version 0 straight to the stream.
    void write_file_header();

    // Text packets 16, 18, 20, 22: the text and a zero byte; nothing at all
    // for an empty text. Never compressed.
    void write_text_16(const ZString& text, bool scramble);
    void write_text_18(const ZString& text, bool scramble);
    void write_text_20(const ZString& text, bool scramble);
    void write_text_22(const ZString& text, bool scramble);
    // Packet 240: the key and the value, each followed by a zero byte; written
    // even when both are empty. Never compressed.
    void write_key_value(const ZString& key, const ZString& value, bool scramble);

    // Writes one packet as it is: the type word, the packed payload size and
    // the payload.
    static void write_raw_packet(ZWStream& stream, int type_word, const ZByteBuffer& payload);

    // Why the last `write` left the stream in an error state, when the
    // writer itself refused (a payload that could not be deflated or is too
    // large for the format, or what a file kind's writer refused); empty
    // otherwise, also after errors of the output stream itself.
    const std::string& inq_failure() const { return failure; }

protected:
    // Marks the output stream (error state 6) and keeps the reason, the first
    // one of a file; the packets after it are still written, so the reason
    // names the first fault. Only while `write` runs.
    void refuse(const std::string& reason);

    // The stream being written; set only while `write` runs.
    ZWStream* out = nullptr;
    // Type and flags of the packet being built.
    uint16_t type_word = 0;
    // The payload being collected and the stream that appends to it; created
    // by the first begin_packet and kept for the next packets.
    std::unique_ptr<ZByteBuffer> payload;
    std::unique_ptr<ZWMemory> payload_stream;
    // The keystream; none until write_seed_packet.
    std::unique_ptr<ZScrambler> scrambler;

private:
    std::string failure;
    // While `record` runs: where the packets go, and the bytes written to `out` directly
    // since the last packet.
    Recording* recording = nullptr;
    std::unique_ptr<ZByteBuffer> recorded_raw;
    std::unique_ptr<ZWMemory> recorded_raw_stream;

    // Moves the bytes written directly since the last entry into a RAW entry.
    void flush_recorded_raw();
    // Writes one packet: deflated when asked and shorter, scrambled when a scrambler is
    // given (the body itself is never changed). False, with the reason, when it could not
    // be deflated; nothing is written then.
    static bool emit_packet(ZWStream& stream, ZScrambler* scrambler, uint16_t word, const ZByteBuffer& body, bool compress,
                            std::string& reason);

    bool check_writing(int line) const;
    void write_text(int type, const ZString& text, bool scramble);
    // Writes a library packet, scrambled when asked and possible.
    void emit_library_packet(int type, ZByteBuffer& bytes, bool scramble);
    // Whether scrambling can go ahead; reports the missing scrambler if not.
    bool can_scramble() const;
};
