/*
 * Replaces several regions by one joined region and can put the originals back. The constructor
 * sorts the parts and builds the joined region once; redo and undo then only move existing objects
 * in and out of the list, so later steps that name the joined region still find it.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintMerge.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

#include <QObject>

#include <algorithm>
#include <numeric>

CommandConstraintMerge::CommandConstraintMerge(ConstrainedWarpingInterface* owner_in, std::vector<RegionPtr> regions_in)
    : CommandConstraintBase(owner_in), parts(std::move(regions_in))
{
    setText(QObject::tr("join protected areas"));
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    if (regions == nullptr)
        return;
    // In list order, so that the first region of the list gives the joined one its kind.
    std::vector<std::pair<int, RegionPtr>> ordered;
    for (const RegionPtr& r : parts)
        ordered.emplace_back(index_of(*regions, r), r);
    // Regions not in the list have index -1, so they sort to the front and are dropped below.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    parts.clear();
    for (const auto& [index, r] : ordered)
        if (index >= 0)
            parts.push_back(r);
    if (parts.size() >= 2)
        merged = OrvixVisionLib::VConstrainedWarpRegionBase::merge_regions(parts);
}

void CommandConstraintMerge::redo()
{
    if (!merged) {
        finished();
        return;
    }
    // From the back, so that the positions recorded are those before the step.
    positions.assign(parts.size(), -1);
    // Parts at 1, 3 and 4 are removed as 4, 3, 1 and record exactly those numbers; the joined
    // region then goes in at 1. Front to back, the second would already be found at 2.
    for (std::size_t i = parts.size(); i-- > 0;)
        positions[i] = remove_region(parts[i]);
    insert_region(merged, positions.empty() ? 0 : positions.front());
    finished();
}

void CommandConstraintMerge::undo()
{
    if (!merged) {
        finished();
        return;
    }
    remove_region(merged);
    // Ascending order makes each recorded position right again, because everything that stood
    // before it is already back. Parts that the last redo did not find hold -1 and are skipped.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (positions[i] >= 0)
            insert_region(parts[i], positions[i]);
    finished();
}
