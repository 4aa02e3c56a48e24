#pragma once

#include <cstdint>
#include <memory>

class ZByteBuffer;

namespace BodySculpting {

// The CRC-32 of a photograph's file bytes as a project stores it beside them
// (BodyModelProjectStreamRead::image_checksum). The last one worked out is kept with
// the bytes it belongs to, which never change while shared: a save of the same photograph
// takes it from there instead of going through some ten megabytes again where the
// document lives. `remember` works it out where the bytes are loaded (a reading thread),
// so that the first save after an opening finds it too. Thread-safe.
class BodyModelProjectImageChecksum
{
public:
    // The checksum of `bytes`, kept for them (an empty pointer: that of no bytes).
    static uint32_t of(const std::shared_ptr<const ZByteBuffer>& bytes);
    // Works the checksum out and keeps it for `bytes`.
    static void remember(const std::shared_ptr<const ZByteBuffer>& bytes) { of(bytes); }
    // Whether the checksum kept is that of `bytes` (it is then not worked out again).
    static bool is_kept_for(const std::shared_ptr<const ZByteBuffer>& bytes);
};

} // namespace BodySculpting
