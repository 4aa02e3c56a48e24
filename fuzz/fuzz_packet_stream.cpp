// The packet-stream reader, read whole and fed in pieces: both must make the same handler
// calls for the same bytes.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"

namespace {

// A text as a std::string; an empty ZString may hold no characters at all.
std::string text(const ZString& s)
{
    return s.inq_text() != nullptr ? std::string(s.inq_text()) : std::string();
}

class Reader : public ZBOFStreamReader
{
public:
    std::vector<std::string> calls;

    ZByteBuffer inq_magic() const override { return ZByteBuffer("!#FUZZ\n", 8); }
    int handle_packet(ZRStream& in, int type, int length) override
    {
        // Odd types are read in full, even ones are left for the reader to skip.
        std::string bytes;
        if (type % 2 == 1) {
            bytes.resize(size_t(length));
            int got = 0;
            in.read(bytes.data(), length, false, &got);
            bytes.resize(size_t(got));
        }
        calls.push_back(std::to_string(type) + ":" + bytes);
        return type % 2 == 1 ? RESULT_OK : RESULT_NOT_MINE;
    }
    void on_end_packet() override { calls.push_back("end"); }
    void on_text_16(const ZString& t) override { calls.push_back("16:" + text(t)); }
    void on_key_value(const ZString& k, const ZString& v) override { calls.push_back("kv:" + text(k) + "=" + text(v)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    Reader whole;
    ZRMemory in(&bytes);
    const int read_result = whole.read(in, true);

    Reader fed;
    int feed_result = ZBOFStreamReader::RESULT_OK;
    const size_t piece = 1 + (size > 0 ? data[0] % 61 : 0);
    for (size_t at = 0; at < size && feed_result == ZBOFStreamReader::RESULT_OK; at += piece)
        feed_result = fed.feed(ZByteBuffer(data + at, int(std::min(piece, size - at))));
    // A stream read to its end packet is parsed the same way when fed.
    if (read_result == ZBOFStreamReader::RESULT_OK && feed_result == ZBOFStreamReader::RESULT_OK &&
        whole.calls != fed.calls)
        std::abort();
    return 0;
}
