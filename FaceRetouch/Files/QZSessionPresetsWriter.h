#pragma once

#include "Utility/PacketStream/ZBOFStreamWriter.h"

#include "FaceRetouch/Files/QZPresetManager.h"

// Writes the session presets (section 0 of the preset manager) as a packet
// stream "!#QZPR\n": one plain packet 0x1000 per preset, in list order, with
// the preset's name in UTF-8 and a zero byte followed by its data bytes.
class QZSessionPresetsWriter : public ZBOFStreamWriter
{
public:
    static constexpr int PACKET_PRESET = 0x1000;

    explicit QZSessionPresetsWriter(const QZPresetManager* presets);

    ZByteBuffer inq_magic() const override;
    void write_content() override;
    // One preset packet.
    void write_session_preset_packet(const QZPreset& preset);

    static ZByteBuffer magic();

private:
    const QZPresetManager* presets = nullptr;
};
