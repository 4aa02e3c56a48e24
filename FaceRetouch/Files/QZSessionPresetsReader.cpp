#include "FaceRetouch/Files/QZSessionPresetsReader.h"

#include "FaceRetouch/Document/FacePresetCollection.h"
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"
#include "Utility/Streams/ZRStream.h"

#include <memory>

QZSessionPresetsReader::QZSessionPresetsReader(FacePresetCollection* presets_in)
    : presets(presets_in)
{
}

ZByteBuffer QZSessionPresetsReader::inq_magic() const
{
    return QZSessionPresetsWriter::magic();
}

int QZSessionPresetsReader::handle_packet(ZRStream& in, int type, int length)
{
    if (type != QZSessionPresetsWriter::PACKET_PRESET)
        return RESULT_NOT_MINE;
    auto preset = std::make_shared<FacePresetCollection::Preset>();
    int name_bytes = 0;
    if (!in.read_qstring_utf8(preset->name, &name_bytes))
        return RESULT_STREAM_FAILED;
    const int data_bytes = length - name_bytes;
    if (data_bytes < 1)
        return RESULT_CORRUPT;
    preset->section = FacePresetCollection::SESSION_SECTION;
    if (!preset->data.resize(data_bytes) || !in.read(preset->data.data, data_bytes))
        return RESULT_STREAM_FAILED;
    if (presets)
        presets->add_preset(std::move(preset));
    return RESULT_OK;
}
