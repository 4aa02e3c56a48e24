#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImageChecksum.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "Utility/Core/ZByteBuffer.h"

#include <mutex>

namespace BodySculpting {

namespace {

struct Kept
{
    std::mutex mutex;
    // The bytes the checksum belongs to: held weakly, so that they go with their last
    // holder and new bytes at the same address are never taken for them.
    std::weak_ptr<const ZByteBuffer> bytes;
    uint32_t checksum = 0;
};

Kept& kept()
{
    static Kept k;
    return k;
}

bool same_bytes(const std::weak_ptr<const ZByteBuffer>& held, const std::shared_ptr<const ZByteBuffer>& bytes)
{
    return !held.owner_before(bytes) && !bytes.owner_before(held) && !held.expired();
}

} // namespace

uint32_t BodyModelProjectImageChecksum::of(const std::shared_ptr<const ZByteBuffer>& bytes)
{
    if (!bytes)
        return BodyModelProjectStreamRead::image_checksum(ZByteBuffer());
    Kept& k = kept();
    {
        const std::lock_guard<std::mutex> lock(k.mutex);
        if (same_bytes(k.bytes, bytes))
            return k.checksum;
    }
    // Worked out without the lock: another photograph's reading need not wait for it.
    const uint32_t checksum = BodyModelProjectStreamRead::image_checksum(*bytes);
    const std::lock_guard<std::mutex> lock(k.mutex);
    k.bytes = bytes;
    k.checksum = checksum;
    return checksum;
}

bool BodyModelProjectImageChecksum::is_kept_for(const std::shared_ptr<const ZByteBuffer>& bytes)
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> lock(k.mutex);
    return bytes != nullptr && same_bytes(k.bytes, bytes);
}

} // namespace BodySculpting
