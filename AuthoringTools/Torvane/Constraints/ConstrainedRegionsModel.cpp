/*
 * Keeps one owned row object per warp region and presents these rows to Qt views. set_regions
 * takes the complete region list, matches it to the rows by region pointer, and creates or deletes
 * only what differs. A new row is connected once, in watch, which turns its signals into
 * dataChanged for the views and regionsDrawingChanged for the overlay. data() reads from the row
 * object at each call, so no value is held twice.
 */
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"

#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"

#include <algorithm>

ConstrainedRegionsModel::ConstrainedRegionsModel(QObject* parent) : QAbstractListModel(parent) {}

ConstrainedRegionsModel::~ConstrainedRegionsModel()
{
    for (DrawConstraintRegion* row : rows)
        delete row;
}

int ConstrainedRegionsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: an item has no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : inq_count();
}

QVariant ConstrainedRegionsModel::data(const QModelIndex& index, int role) const
{
    const DrawConstraintRegion* row = index.isValid() ? inq_row(index.row()) : nullptr;
    if (row == nullptr)
        return {};
    switch (role) {
    case region_role:
        return QVariant::fromValue(const_cast<QObject*>(static_cast<const QObject*>(row)));
    case Qt::DisplayRole:
    case title_role:
        return row->inq_title();
    case kind_role:
        return row->inq_kind();
    case strength_role:
        return row->inq_strength();
    case stickiness_role:
        return row->inq_stickiness();
    case selected_role:
        return row->is_selected();
    case face_role:
        return row->is_face();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConstrainedRegionsModel::roleNames() const
{
    return {{region_role, "region"},         {title_role, "title"},       {kind_role, "kind"},
            {strength_role, "strength"},     {stickiness_role, "stickiness"}, {selected_role, "selected"},
            {face_role, "face"}};
}

DrawConstraintRegion* ConstrainedRegionsModel::inq_row(int row) const
{
    return row >= 0 && row < inq_count() ? rows[static_cast<std::size_t>(row)] : nullptr;
}

int ConstrainedRegionsModel::inq_row_of(const RegionPtr& region) const
{
    // The null test matters during set_regions, which empties the slots of rows it has already
    // taken over while it still searches here.
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&region](const DrawConstraintRegion* row) { return row != nullptr && row->inq_region() == region; });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

void ConstrainedRegionsModel::watch(DrawConstraintRegion* row)
{
    connect(row, &DrawConstraintRegion::valuesChanged, this, [this, row] {
        // The position is looked up when the signal comes, since a later set_regions may have
        // moved the row. A row not yet in the list gives the count itself and is left out by the
        // test below.
        const int r = static_cast<int>(std::find(rows.begin(), rows.end(), row) - rows.begin());
        if (r < inq_count())
            emit dataChanged(index(r), index(r));
    });
    connect(row, &DrawConstraintRegion::changed, this, &ConstrainedRegionsModel::regionsDrawingChanged);
}

void ConstrainedRegionsModel::set_regions(const std::vector<RegionPtr>& regions)
{
    // The sizes are compared first because std::equal reads as many rows as there are regions.
    const bool same = regions.size() == rows.size() &&
                      std::equal(regions.begin(), regions.end(), rows.begin(),
                                 [](const RegionPtr& r, const DrawConstraintRegion* row) { return row->inq_region() == r; });
    if (same)
        return;
    beginResetModel();
    std::vector<DrawConstraintRegion*> kept;
    kept.reserve(regions.size());
    for (const RegionPtr& region : regions) {
        const int old = inq_row_of(region);
        if (old >= 0) {
            kept.push_back(rows[static_cast<std::size_t>(old)]);
            // An emptied slot marks the row as kept, so the delete loop below reaches only rows
            // whose region is gone; deleting null does nothing.
            rows[static_cast<std::size_t>(old)] = nullptr;
        } else {
            auto* row = new DrawConstraintRegion(region, this);
            watch(row);
            kept.push_back(row);
        }
    }
    for (DrawConstraintRegion* gone : rows)
        delete gone;
    rows = std::move(kept);
    endResetModel();
    emit countChanged();
    emit regionsDrawingChanged();
}
