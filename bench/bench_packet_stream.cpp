// Saving and loading a photograph-sized payload through a packet stream,
// beside zlib's compress2 / uncompress and plain file writes and reads of the
// same bytes.
//
// The payload is a 6000 x 4000 picture of 3 channels at 16 bits: 144,000,000
// bytes, a smooth gradient with noise in the low bits so that it deflates
// about as well as a real photograph. Both sides deflate at zlib level 7
// (level 3 of the library's scale) and go through a file in a temporary
// folder. Each direction alternates ours and zlib's in one loop; both load into
// a fresh buffer each time (the handler here takes the inflated payload the
// reader hands over).

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWStream.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr int CHANNELS = 3;
constexpr size_t PAYLOAD_SIZE = size_t(WIDTH) * HEIGHT * CHANNELS * 2;
constexpr int PICTURE_PACKET = 300;
constexpr int ZLIB_LEVEL = 7;

const std::vector<uint8_t>& picture_bytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(PAYLOAD_SIZE);
        std::mt19937 rng(7);
        size_t i = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                for (int c = 0; c < CHANNELS; ++c)
                {
                    const unsigned v = (unsigned(x) * 7 + unsigned(y) * 5 + unsigned(c) * 9000) * 2 + (rng() & 0x3F);
                    b[i++] = uint8_t(v >> 8);
                    b[i++] = uint8_t(v);
                }
        return b;
    }();
    return bytes;
}

const QTemporaryDir& folder()
{
    static const QTemporaryDir dir;
    return dir;
}

QString file_name(const char* name)
{
    return folder().filePath(name);
}

const char MAGIC[] = "!#BNCH\n";

class PictureWriter : public ZBOFStreamWriter
{
public:
    ZByteBuffer inq_magic() const override { return ZByteBuffer(MAGIC, 8); }
    void write_content() override
    {
        const std::vector<uint8_t>& bytes = picture_bytes();
        begin_packet(PICTURE_PACKET).write(bytes.data(), int(bytes.size()));
        end_packet(true, false);
    }
};

class PictureReader : public ZBOFStreamReader
{
public:
    ZByteBuffer picture;

    ZByteBuffer inq_magic() const override { return ZByteBuffer(MAGIC, 8); }
    // The payload is taken whole: the reader hands the inflated buffer over.
    int handle_packet(ZRStream& in, int type, int length) override
    {
        if (type != PICTURE_PACKET)
            return RESULT_NOT_MINE;
        auto* memory = dynamic_cast<ZRMemory*>(&in);
        if (memory == nullptr || !memory->read_rest(picture) || picture.size != length)
            return RESULT_STREAM_FAILED;
        return RESULT_OK;
    }
};

void zlib_save(benchmark::State& state, const QByteArray& path)
{
    const std::vector<uint8_t>& bytes = picture_bytes();
    std::vector<uint8_t> deflated(compressBound(uLong(bytes.size())));
    uLongf n = uLongf(deflated.size());
    if (compress2(deflated.data(), &n, bytes.data(), uLong(bytes.size()), ZLIB_LEVEL) != Z_OK)
        state.SkipWithError("compress2 failed");
    FILE* f = std::fopen(path.constData(), "wb");
    std::fwrite(deflated.data(), 1, n, f);
    std::fclose(f);
    state.counters["stored_MB"] = double(n) / 1e6;
}

void packet_save(benchmark::State& state, const ZFilePath& path)
{
    ZWFile out;
    out.open(path);
    PictureWriter writer;
    writer.write(out);
    if (out.inq_error_state() != 0)
        state.SkipWithError("packet stream not written");
    out.close();
}

void zlib_load(benchmark::State& state, const QByteArray& path)
{
    FILE* f = std::fopen(path.constData(), "rb");
    if (!f) {
        state.SkipWithError("zlib file missing");
        return;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<uint8_t> deflated(size_t(size > 0 ? size : 0));
    const size_t got = std::fread(deflated.data(), 1, deflated.size(), f);
    std::fclose(f);
    std::vector<uint8_t> picture(PAYLOAD_SIZE);
    uLongf n = uLongf(picture.size());
    if (uncompress(picture.data(), &n, deflated.data(), uLong(got)) != Z_OK || n != PAYLOAD_SIZE)
        state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(picture.data());
}

void packet_load(benchmark::State& state, const ZFilePath& path)
{
    ZRFile in;
    in.open(path);
    PictureReader reader;
    if (reader.read(in, true) != 0 || size_t(reader.picture.size) != PAYLOAD_SIZE)
        state.SkipWithError("packet stream not read back");
    benchmark::DoNotOptimize(reader.picture.data);
}

void save_against_zlib(benchmark::State& state)
{
    const QByteArray zlib_path = file_name("zlib.bin").toUtf8();
    const ZFilePath packet_path(file_name("packets.bin"));
    run_against(
        state, "zlib", [&] { packet_save(state, packet_path); }, [&] { zlib_save(state, zlib_path); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD_SIZE));
}

void load_against_zlib(benchmark::State& state)
{
    const QByteArray zlib_path = file_name("zlib.bin").toUtf8();
    const ZFilePath packet_path(file_name("packets.bin"));
    // Both files once, outside the timing.
    zlib_save(state, zlib_path);
    packet_save(state, packet_path);
    run_against(
        state, "zlib", [&] { packet_load(state, packet_path); }, [&] { zlib_load(state, zlib_path); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD_SIZE));
}

} // namespace

BENCHMARK(save_against_zlib)->Name("packet_stream_save_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();
BENCHMARK(load_against_zlib)->Name("packet_stream_load_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();
