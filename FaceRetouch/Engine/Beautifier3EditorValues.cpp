// The engine's values kept for the face editor and the working images it hands over.
#include "FaceRetouch/Engine/Beautifier3.h"

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

const ZFilePath& empty_path()
{
    static const ZFilePath path{ZUString()};
    return path;
}

}  // namespace

void Beautifier3::set_sp_value(int32_t value)
{
    if (value == sp_value)
        return;
    sp_value = value;
    lower_restart_stage(3);
    dirty = 1;
}

const ZString& Beautifier3::inq_processor_kind() const
{
    static const ZString none;
    return processor_kind ? *processor_kind : none;
}

void Beautifier3::set_processor_kind(const ZString& name)
{
    processor_kind = std::make_unique<ZString>(name);
}

const ZFilePath& Beautifier3::inq_catch_light_path() const
{
    return catch_light_path ? *catch_light_path : empty_path();
}

const ZFilePath& Beautifier3::inq_contact_lens_path() const
{
    return contact_lens_path ? *contact_lens_path : empty_path();
}

void Beautifier3::replace_image(int index, std::unique_ptr<ZGeneralPixelMap> image)
{
    if (index < 0 || index >= MASK_COUNT)
        return;
    // The brush refers to the mask it paints.
    brush_let_go(index);
    masks[index] = std::move(image);
    mask_changed[index] = 1;
    mask_valid[index] = 0;
}

void Beautifier3::mark_image_set(int index)
{
    if (index < 0 || index >= MASK_COUNT)
        return;
    mask_valid[index] = 1;
    mask_changed[index] = 1;
}

void Beautifier3::rebuild_working_images(bool force, int mask)
{
    if (!source || !source->has_pixels())
        return;
    // The skin and hair images come from the photograph through the skin and hair finder
    // (again with `force`, else only when the photograph changed since they were computed),
    // once the engine holds a face to place them on; one the finder leaves absent is made
    // blank for the user to paint. Without a face to place them on, `force` still drops the
    // ones held, which belong to the face before.
    const int found = mask & (MASK_SKIN | MASK_HAIR);
    if (found && face_unit() > 0.0)
        compute_masks(force, found);
    else if (found && force)
        free_masks(found);
    const int type = source->inq_bytes_per_channel() == 2 ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
    for (int i = 0; i < MASK_COUNT; ++i) {
        if ((mask & (1 << i)) == 0 || (masks[i] && (i < 2 || !force)))
            continue;
        auto image = std::make_unique<ZGeneralPixelMap>(source->width, source->height, type);
        if (i == 2)
            image->fill(255);
        else
            image->clear();
        replace_image(i, std::move(image));
    }
    lower_restart_stage(0);
}

void Beautifier3::mark_images_dirty()
{
    mark_all_masks_changed();
    lower_restart_stage(0);
}
