/*
 * Makes SkinEditSnapshot copyable although it holds its pixel maps by unique_ptr: copy
 * construction, assignment and clear all go through one assignment operator that duplicates each
 * map.
 */
#include "AuthoringTools/Torvane/Modes/SkinEditSnapshot.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

std::unique_ptr<ZGeneralPixelMap> deep_copy(const std::unique_ptr<ZGeneralPixelMap>& map)
{
    return map ? std::make_unique<ZGeneralPixelMap>(*map) : nullptr;
}

} // namespace

SkinEditSnapshot::SkinEditSnapshot() = default;
SkinEditSnapshot::~SkinEditSnapshot() = default;

SkinEditSnapshot::SkinEditSnapshot(const SkinEditSnapshot& other)
{
    *this = other;
}

SkinEditSnapshot& SkinEditSnapshot::operator=(const SkinEditSnapshot& other)
{
    if (this == &other)
        return *this;
    smooth_weight = other.smooth_weight;
    tuck_amount = other.tuck_amount;
    belly_button = other.belly_button;
    markup_rect = other.markup_rect;
    markup = deep_copy(other.markup);
    retouched_rect = other.retouched_rect;
    image = deep_copy(other.image);
    layer = deep_copy(other.layer);
    return *this;
}

// A map can exist and still hold no pixels, so both are checked.
bool SkinEditSnapshot::has_markup() const
{
    return markup != nullptr && markup->has_pixels();
}

bool SkinEditSnapshot::has_image() const
{
    return image != nullptr && image->has_pixels();
}

// Assigning a default snapshot copies its null maps, which frees the ones held here.
void SkinEditSnapshot::clear()
{
    *this = SkinEditSnapshot();
}
