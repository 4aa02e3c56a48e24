#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

using OrvixVisionLib::report_diagnostic;

namespace BodySculpting {

ZByteBuffer body_model_stream_magic()
{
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

int BodyModelStreamRead::handle_packet(ZRStream& in, int type, int)
{
    if (type != body_model_packet)
        return RESULT_NOT_MINE;
    if (!model.read_stream(in) || !model.read_positioner_models(in)) {
        report_diagnostic("BodyModelStreamRead::handle_packet -- the body model packet cannot be read\n");
        return RESULT_STREAM_FAILED;
    }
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
    model.write_stream(packet);
    model.write_positioner_models(packet);
    end_packet(false, false);
}

} // namespace BodySculpting
