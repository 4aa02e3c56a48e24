#pragma once

#include "Utility/PacketStream/ZBOFStreamReader.h"

class QZPresetManager;

// Reads the session presets stream "!#QZPR\n" into the preset manager: each
// preset packet adds a session preset (section 0) first in that section, so
// a stream of P1, P2, P3 leaves the section as P3, P2, P1. Presets read before
// a failing packet stay in the manager.
class QZSessionPresetsReader : public ZBOFStreamReader
{
public:
    explicit QZSessionPresetsReader(QZPresetManager* presets);

    ZByteBuffer inq_magic() const override;
    // Packet 0x1000: the name (UTF-8 up to a zero byte) and at least one data
    // byte. 1 when the name has no zero byte, 5 without data bytes, 4 for
    // another packet type.
    int handle_packet(ZRStream& in, int type, int length) override;

private:
    QZPresetManager* presets = nullptr;
};
