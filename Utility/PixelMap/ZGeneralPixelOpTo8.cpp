/*
 * Narrows 16-bit grey or colour maps to 8 bits in a new map. One type test, is_supported, decides
 * what is accepted; maps already at 8 bits pass it too, yet yield null before any result is
 * allocated.
 */
#include "Utility/PixelMap/ZGeneralPixelOpTo8.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

const char* const source_name = "ZGeneralPixelOpTo8";

}  // namespace

bool ZGeneralPixelOpTo8::accepts(const ZGeneralPixelMap& map) const
{
    return is_supported(map);
}

bool ZGeneralPixelOpTo8::is_supported(const ZGeneralPixelMap& map)
{
    return map.type == ZGeneralPixelMap::Alpha8 || map.type == ZGeneralPixelMap::Alpha16 ||
           map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16;
}

void ZGeneralPixelOpTo8::apply_in_place(ZGeneralPixelMap&)
{
    report_program_error("can't transform in place", source_name, __LINE__);
}

std::unique_ptr<ZGeneralPixelMap> ZGeneralPixelOpTo8::apply_to_copy(const ZGeneralPixelMap& map)
{
    if (!accepts(map)) {
        report_program_error("Transform failure", source_name, __LINE__);
        return nullptr;
    }
    // Tested after the type check, so a null from here comes without an error report, unlike the
    // one above.
    if (map.type == ZGeneralPixelMap::Alpha8 || map.type == ZGeneralPixelMap::BGRA8)
        return nullptr;
    // Rows are read by the source's stride and written compactly; each sample keeps its
    // high byte (65535 and 65280 both give 255).
    auto result = std::make_unique<ZGeneralPixelMap>(map.width, map.height,
                                                     ZGeneralPixelMap::eight_bit_type(map.type));
    // Counts samples, not pixels or bytes: a four-channel map 100 pixels wide gives 400 per row,
    // so alpha is narrowed just like the colours.
    const int samples = map.width * map.inq_channel_count();
    for (int y = 0; y < map.height; ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(map.row(y));
        uint8_t* d = result->row(y);
        for (int i = 0; i < samples; ++i)
            d[i] = static_cast<uint8_t>(s[i] >> 8);
    }
    return result;
}
