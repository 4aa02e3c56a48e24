/*
 * Turns each preset packet of a session presets stream into a preset and hands it to the manager.
 * The packet type and magic come from the writer class, so both sides share one definition.
 */
#include "FaceRetouch/Files/QZSessionPresetsReader.h"

#include "FaceRetouch/Files/QZPresetManager.h"
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"
#include "Utility/Streams/ZRStream.h"

#include <memory>

QZSessionPresetsReader::QZSessionPresetsReader(QZPresetManager* presets_in)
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
    QString name;
    int name_bytes = 0;
    if (!in.read_qstring_utf8(name, &name_bytes))
        return RESULT_STREAM_FAILED;
    // The data have no length of their own: they are what the name leaves of the packet. With
    // length 10 and 4 name bytes, 6 remain.
    const int data_bytes = length - name_bytes;
    if (data_bytes < 1)
        return RESULT_CORRUPT;
    auto preset = std::make_shared<QZPreset>(ZUString(), name, QZPreset::SECTION_SESSION, QZPreset::TYPE_USER);
    ZByteBuffer& data = preset->inq_data();
    if (!data.resize(data_bytes) || !in.read(data.data, data_bytes))
        return RESULT_STREAM_FAILED;
    // The preset is added only once its data are complete. Without a manager the packet is still
    // read and counts as handled.
    if (presets)
        presets->add_preset(std::move(preset));
    return RESULT_OK;
}
