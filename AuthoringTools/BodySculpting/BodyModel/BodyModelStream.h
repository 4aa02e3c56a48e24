#pragma once

#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"

namespace BodySculpting {

class BodyModel;

// The packet-stream files of the body engine share one magic, "!#QZB \n"
// followed by a zero byte: a file holds either one body model or a whole
// project. A single model travels in packet 0x1301: its stream form followed
// by the reference prior of each curve set's positioner. Every other packet
// type (the project's among them) is skipped by the model reader.
constexpr int body_model_packet = 0x1301;

// The 8 bytes every body-model and project stream starts with.
ZByteBuffer body_model_stream_magic();

// Reads the model packets of a stream into one model, each replacing the
// one before. The caller runs read (stream, true); 0 means success. A packet
// that does not read whole fails the read with 1, one with bytes after the
// model with 2, after a report; the model then holds what the last complete
// packet gave (BodyModel::load_stream_file reads into a scratch model so
// that a failed file changes nothing).
class BodyModelStreamRead : public ZBOFStreamReader
{
public:
    explicit BodyModelStreamRead(BodyModel& model_in);
    ~BodyModelStreamRead() override;

    ZByteBuffer inq_magic() const override;
    int handle_packet(ZRStream& in, int type, int length) override;

    // The number of model packets read so far.
    int inq_no_models_read() const { return models_read; }

private:
    BodyModel& model;
    int models_read = 0;
};

// Writes one model as a stream: the magic, version 0, one 0x1301 packet
// (neither compressed nor scrambled) and the end packet. The caller opens
// the stream, runs write and closes it.
class BodyModelStreamWrite : public ZBOFStreamWriter
{
public:
    explicit BodyModelStreamWrite(const BodyModel& model_in);
    ~BodyModelStreamWrite() override;

    ZByteBuffer inq_magic() const override;
    void write_content() override;

private:
    const BodyModel& model;
};

} // namespace BodySculpting
