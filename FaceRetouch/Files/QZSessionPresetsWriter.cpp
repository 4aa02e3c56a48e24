/*
 * Writes the presets of the manager's session section as a stream, one packet per preset, between
 * a fixed magic and whatever the base class adds around the content.
 */
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"

#include "Utility/Streams/ZWStream.h"

QZSessionPresetsWriter::QZSessionPresetsWriter(const QZPresetManager* presets_in)
    : presets(presets_in)
{
}

ZByteBuffer QZSessionPresetsWriter::magic()
{
    static constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', 'P', 'R', '\n', 0};
    // The length is given explicitly because the final zero byte is part of the magic.
    return ZByteBuffer(MAGIC, 8);
}

ZByteBuffer QZSessionPresetsWriter::inq_magic() const
{
    return magic();
}

void QZSessionPresetsWriter::write_content()
{
    QZPresetList list;
    // Without a manager or a copied section, the stream simply gets no preset packets.
    if (!presets || !presets->copy_section(QZPreset::SECTION_SESSION, list))
        return;
    for (const std::shared_ptr<QZPreset>& preset : list)
        if (preset)
            write_session_preset_packet(*preset);
}

void QZSessionPresetsWriter::write_session_preset_packet(const QZPreset& preset)
{
    ZWStream& out = begin_packet(PACKET_PRESET);
    // The name goes first because the reader takes the rest of the packet as data.
    out.write_qstring_utf8(preset.inq_name());
    const ZByteBuffer& data = preset.inq_data();
    if (data.size > 0)
        out.write(data.data, data.size);
    end_packet(false, false);
}
