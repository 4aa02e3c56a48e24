// Saving and loading a photograph-sized payload through a packet stream,
// beside zlib's compress2 / uncompress and plain file writes and reads of the
// same bytes.
//
// The payload is a 6000 x 4000 picture of 3 channels at 16 bits: 144,000,000
// bytes, a smooth gradient with noise in the low bits so that it deflates
// about as well as a real photograph. Both sides deflate at zlib level 7
// (level 3 of the library's scale) and go through a file in a temporary
// folder. The counter "ours/theirs" of each packet-stream benchmark is its
// time divided by that of the zlib benchmark of the same direction.

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWStream.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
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
    std::vector<uint8_t> picture;

    ZByteBuffer inq_magic() const override { return ZByteBuffer(MAGIC, 8); }
    int handle_packet(ZRStream& in, int type, int length) override
    {
        if (type != PICTURE_PACKET)
            return RESULT_NOT_MINE;
        picture.resize(size_t(length));
        return in.read(picture.data(), length) ? RESULT_OK : RESULT_STREAM_FAILED;
    }
};

// Seconds per iteration of the zlib benchmarks, for the ratios.
double theirs_save_seconds = 0;
double theirs_load_seconds = 0;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void theirs_save(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = picture_bytes();
    const QByteArray path = file_name("zlib.bin").toUtf8();
    double total = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> deflated(compressBound(uLong(bytes.size())));
        uLongf n = uLongf(deflated.size());
        if (compress2(deflated.data(), &n, bytes.data(), uLong(bytes.size()), ZLIB_LEVEL) != Z_OK)
            state.SkipWithError("compress2 failed");
        FILE* f = std::fopen(path.constData(), "wb");
        std::fwrite(deflated.data(), 1, n, f);
        std::fclose(f);
        total += seconds_since(start);
        state.counters["stored_MB"] = double(n) / 1e6;
    }
    theirs_save_seconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void ours_save(benchmark::State& state)
{
    const ZFilePath path(file_name("packets.bin"));
    double total = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        ZWFile out;
        out.open(path);
        PictureWriter writer;
        writer.write(out);
        if (out.inq_error_state() != 0)
            state.SkipWithError("packet stream not written");
        out.close();
        total += seconds_since(start);
    }
    const double ours = total / double(state.iterations());
    if (theirs_save_seconds > 0)
        state.counters["ours/theirs"] = ours / theirs_save_seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD_SIZE));
}

void theirs_load(benchmark::State& state)
{
    const QByteArray path = file_name("zlib.bin").toUtf8();
    double total = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        FILE* f = std::fopen(path.constData(), "rb");
        if (!f)
        {
            state.SkipWithError("run the save benchmark first");
            break;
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
        total += seconds_since(start);
        benchmark::DoNotOptimize(picture.data());
    }
    theirs_load_seconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD_SIZE));
}

void ours_load(benchmark::State& state)
{
    const ZFilePath path(file_name("packets.bin"));
    double total = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        ZRFile in;
        in.open(path);
        PictureReader reader;
        if (reader.read(in, true) != 0 || reader.picture.size() != PAYLOAD_SIZE)
            state.SkipWithError("packet stream not read back");
        total += seconds_since(start);
        benchmark::DoNotOptimize(reader.picture.data());
    }
    const double ours = total / double(state.iterations());
    if (theirs_load_seconds > 0)
        state.counters["ours/theirs"] = ours / theirs_load_seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD_SIZE));
}

} // namespace

// Registered in this order so that each packet-stream benchmark runs after the
// zlib benchmark it is compared with, and each load after its save.
BENCHMARK(theirs_save)->Name("zlib_compress2_write_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ours_save)->Name("packet_stream_save_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(theirs_load)->Name("zlib_read_uncompress_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ours_load)->Name("packet_stream_load_24MP_16bit")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
