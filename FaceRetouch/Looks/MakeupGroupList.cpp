/*
 * Drives a face's makeup groups as one unit, forwarding settings and work to them in vector order.
 * Folder, pose, geometry, loading and painting go to the whole vector, while colours, lash
 * softness, preparing and refining stop at `current`. The point lists, the two flags and the black
 * level are held here and reach the groups through load_all, so set_context and
 * measure_black_level must run before it to take effect. Preparing and refining work on loaded
 * frames, so they follow load_all, and paint_all comes last.
 */
#include "FaceRetouch/Looks/MakeupGroupList.h"

#include "FaceRetouch/Looks/MakeupCompositor.h"
#include "FaceRetouch/Looks/MakeupLayer.h"

#include <algorithm>
#include <cstdint>

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZOut.h"

namespace {

// Packs red, green and blue doubles into one word with blue in the lowest byte and a full alpha on
// top, the order channel_of in MakeupLayer.cpp takes apart. Red 1, green 0.5, blue 0 gives
// 0xFFFF8000.
uint32_t packed_colour(const double* rgb)
{
    auto channel = [](double v) { return uint32_t(std::clamp(int(v * 255.0 + 0.5), 0, 255)); };
    return channel(rgb[2]) | (channel(rgb[1]) << 8) | (channel(rgb[0]) << 16) | (255u << 24);
}

}  // namespace

MakeupGroupList::MakeupGroupList(const ZFilePath& folder, bool frontal) : groups(make_makeup_groups(folder, frontal))
{
    current = int(groups.size());
}

MakeupGroupList::~MakeupGroupList() = default;

MakeupGroup* MakeupGroupList::inq_group(int i) const
{
    // A null result is how the per-group methods below recognise an index outside the vector; the
    // list keeps ownership of the group.
    return i >= 0 && i < int(groups.size()) ? groups[size_t(i)].get() : nullptr;
}

void MakeupGroupList::set_current(int n)
{
    // The value is a count, not an index, so groups.size() itself is allowed and means all groups.
    current = std::clamp(n, 0, int(groups.size()));
}

void MakeupGroupList::set_folder_all(const ZFilePath& folder, bool frontal)
{
    for (const std::unique_ptr<MakeupGroup>& group : groups)
        group->set_folder(folder, frontal);
}

void MakeupGroupList::set_context(const MakeupPointLists& point_lists, bool alternate, bool single)
{
    lists = point_lists;
    alternate_points = alternate;
    single_record = single;
}

void MakeupGroupList::measure_black_level(ZPixelMapPyramid& pyramid)
{
    const ZGeneralPixelMap& level = pyramid.inq_level(2);
    const bool wide = level.type == ZGeneralPixelMap::BGRA16;
    // An empty level or another pixel format leaves the last measured black level in force.
    if (!level.has_pixels() || (!wide && level.type != ZGeneralPixelMap::BGRA8))
        return;
    // One step serves both directions: a width of 3500 samples every third pixel of every third
    // row, and below 2000 no pixel is skipped.
    const int step = std::max(1, level.width / 1000);
    int darkest = 255;
    for (int y = 0; y < level.height; y += step) {
        const uint8_t* row = level.data + int64_t(y) * level.stride;
        for (int x = 0; x < level.width; x += step) {
            for (int c = 0; c < 3; ++c) {
                // Dividing by 257 maps 65535 to exactly 255; c stops before the alpha channel.
                const int v = wide ? reinterpret_cast<const uint16_t*>(row)[4 * x + c] / 257 : row[4 * x + c];
                darkest = std::min(darkest, v);
            }
        }
    }
    black_level = darkest;
}

void MakeupGroupList::set_pose_all(double x, double y, double scale)
{
    for (const std::unique_ptr<MakeupGroup>& group : groups)
        group->set_pose(x, y, scale);
}

void MakeupGroupList::set_face_geometry_all(const ZVector& points, const ZIntVector& triangles, bool no_teeth_erase,
                                            const ZIntRect& rect, int level)
{
    for (const std::unique_ptr<MakeupGroup>& group : groups)
        group->set_face_geometry(points, triangles, no_teeth_erase, rect, level);
}

void MakeupGroupList::set_colours_active(const std::vector<double>& record, const double parameters[9], double f0,
                                         double f1, double f2)
{
    if (record.size() != size_t(16) * groups.size())
        return;
    const double factors[3] = {f0, f1, f2};
    int params[9];
    // f0 scales parameters 0, 3 and 6, f1 the ones after them, and so on. The product is cut
    // toward zero, so 10 times 0.75 becomes 7.
    for (int k = 0; k < 9; ++k)
        params[k] = int(parameters[k] * factors[k % 3]);
    for (int i = 0; i < current; ++i) {
        // Group 2 starts at 32: its colours fill 32 to 46 and its opacity is 47. Groups from
        // `current` on keep their earlier colours.
        const double* values = record.data() + 16 * size_t(i);
        uint32_t colours[5];
        for (int s = 0; s < 5; ++s)
            colours[s] = packed_colour(values + 3 * s);
        groups[size_t(i)]->set_colours(colours, values[15], params);
    }
}

void MakeupGroupList::set_gloss_first(double value)
{
    if (!groups.empty())
        groups.front()->set_gloss(value);
}

void MakeupGroupList::set_lash_softness_active(double value)
{
    for (int i = 0; i < current; ++i)
        groups[size_t(i)]->set_lash_softness(value);
}

void MakeupGroupList::load_all(double upper_lash_shift, double lower_lash_shift, const ZDoublePoint& lash_direction,
                               bool force)
{
    // Groups past `current` are loaded as well, since paint_all also reaches them.
    for (const std::unique_ptr<MakeupGroup>& group : groups) {
        try {
            group->load_look(lists, black_level, upper_lash_shift, lower_lash_shift, lash_direction, force,
                             alternate_points, single_record);
        } catch (const ZException& e) {
            zout() << "MakeupGroup::load_look (" << group->prefix << "): " << e.message() << "\n";
        }
    }
}

void MakeupGroupList::prepare_active(const ZGeneralPixelMap& image, const ZIntRect& region)
{
    for (int i = 0; i < current; ++i)
        groups[size_t(i)]->prepare_frames(image, region, lists.mouth_lists);
}

void MakeupGroupList::refine_active(const ZGeneralPixelMap& photograph, const ZIntRect& region)
{
    for (int i = 0; i < current; ++i)
        for (const std::unique_ptr<MakeupLayer>& layer : groups[size_t(i)]->layers)
            MakeupCompositor::refine(*layer, photograph, region);
}

void MakeupGroupList::paint_all(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
                                const ZIntRect& working)
{
    // Vector order is painting order, so a later group lies over an earlier one.
    for (const std::unique_ptr<MakeupGroup>& group : groups)
        group->paint(image, mask, region, working);
}

QStringList MakeupGroupList::inq_look_labels_of(int i) const
{
    const MakeupGroup* group = inq_group(i);
    return group ? group->inq_look_labels() : QStringList();
}

QString MakeupGroupList::inq_look_label_of(int i) const
{
    const MakeupGroup* group = inq_group(i);
    return group ? group->inq_look_label() : QString();
}

void MakeupGroupList::set_look_of(int i, const QString& label)
{
    if (MakeupGroup* group = inq_group(i))
        group->set_look(label);
}

QStringList MakeupGroupList::inq_shadow_mask_labels(bool upper) const
{
    // One zone answers for the pair, because set_shadow_masks gives both zones of a lid the same
    // label.
    const MakeupGroup* group = inq_group(upper ? 3 : 2);
    return group ? group->inq_mask_labels() : QStringList();
}

QString MakeupGroupList::inq_shadow_mask_label(bool upper) const
{
    const MakeupGroup* group = inq_group(upper ? 3 : 2);
    return group ? group->inq_mask_label() : QString();
}

void MakeupGroupList::set_shadow_masks(bool upper, const QString& label)
{
    for (int i : upper ? std::vector<int>{3, 5} : std::vector<int>{2, 4})
        if (MakeupGroup* group = inq_group(i))
            group->set_mask(label);
}
