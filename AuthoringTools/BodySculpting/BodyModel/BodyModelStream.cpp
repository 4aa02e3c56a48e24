/*
 * Carries one body model through a packet stream. The writer emits a single packet with the
 * model's stream form followed by its positioner models, and the reader takes the two back in that
 * order. Each matching packet is read into a copy that replaces the caller's model only once it is
 * complete, so a bad packet leaves the model as the previous good one made it.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

using OrvixVisionLib::report_diagnostic;

namespace BodySculpting {

ZByteBuffer body_model_stream_magic()
{
    // The length is given explicitly because the last byte is zero, which a length taken from a C
    // string would drop.
    static const char magic[8] = {'!', '#', 'Q', 'Z', 'B', ' ', '\n', '\0'};
    return ZByteBuffer(magic, 8);
}

// ---- reader ---------------------------------------------------------------------------------

BodyModelStreamRead::BodyModelStreamRead(BodyModel& model_in) : model(model_in) {}

BodyModelStreamRead::~BodyModelStreamRead() = default;

ZByteBuffer BodyModelStreamRead::inq_magic() const
{
    return body_model_stream_magic();
}

int BodyModelStreamRead::handle_packet(ZRStream& in, int type, int length)
{
    if (type != body_model_packet)
        return RESULT_NOT_MINE;
    // The packet is read into a copy, which replaces the model only when the
    // whole payload read and nothing follows it.
    BodyModel read(model);
    // The positioner models are read only if the model itself was, as they follow it in the
    // payload.
    if (!read.read_stream(in) || !read.read_positioner_models(in)) {
        report_diagnostic("BodyModelStreamRead::handle_packet -- the body model packet cannot be read\n");
        return RESULT_STREAM_FAILED;
    }
    // A negative count means the stream cannot tell what is left, so the packet length decides:
    // with length 500 and 480 bytes consumed, 20 remain and the packet is refused.
    const int64_t known = known_bytes_left(in);
    const int64_t left = known >= 0 ? known : int64_t(length) - in.inq_consumed();
    if (left != 0) {
        report_diagnostic("BodyModelStreamRead::handle_packet -- the payload holds more than the model\n");
        return RESULT_BAD_LENGTH;
    }
    model = read;
    ++models_read;
    return RESULT_OK;
}

// ---- writer ---------------------------------------------------------------------------------

BodyModelStreamWrite::BodyModelStreamWrite(const BodyModel& model_in) : model(model_in) {}

BodyModelStreamWrite::~BodyModelStreamWrite() = default;

ZByteBuffer BodyModelStreamWrite::inq_magic() const
{
    return body_model_stream_magic();
}

void BodyModelStreamWrite::write_content()
{
    ZWStream& packet = begin_packet(body_model_packet);
    // This order is the format: handle_packet reads the model first and the positioner models
    // second.
    model.write_stream(packet);
    model.write_positioner_models(packet);
    end_packet(false, false);
}

} // namespace BodySculpting
