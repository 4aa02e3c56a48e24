#include "FaceRetouch/Files/QZSessionPresetsWriter.h"

#include "Utility/Streams/ZWStream.h"

QZSessionPresetsWriter::QZSessionPresetsWriter(const FacePresetCollection* presets_in)
    : presets(presets_in)
{
}

ZByteBuffer QZSessionPresetsWriter::magic()
{
    static constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', 'P', 'R', '\n', 0};
    return ZByteBuffer(MAGIC, 8);
}

ZByteBuffer QZSessionPresetsWriter::inq_magic() const
{
    return magic();
}

void QZSessionPresetsWriter::write_content()
{
    FacePresetCollection::PresetList list;
    if (!presets || !presets->copy_section(FacePresetCollection::SESSION_SECTION, list))
        return;
    for (const std::shared_ptr<FacePresetCollection::Preset>& preset : list)
        if (preset)
            write_session_preset_packet(*preset);
}

void QZSessionPresetsWriter::write_session_preset_packet(const FacePresetCollection::Preset& preset)
{
    ZWStream& out = begin_packet(PACKET_PRESET);
    out.write_qstring_utf8(preset.name);
    if (preset.data.size > 0)
        out.write(preset.data.data, preset.data.size);
    end_packet(false, false);
}
