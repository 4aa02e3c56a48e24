#pragma once

#include <QAbstractListModel>

#include <memory>
#include <vector>

class DrawConstraintRegion;

namespace OrvixVisionLib {
class VConstrainedWarpRegionBase;
}

// The list of constraint regions the section shows: one row per region of the warp's
// regions except the picture border's, in list order, each a DrawConstraintRegion. Made
// only by the constrained-warping interface, which brings it up to date after every edit;
// a region that stays in the list keeps its row object (and so its selection).
//
// Roles: "region" (the row object), "title", "kind", "strength", "stickiness",
// "selected", "face".
class ConstrainedRegionsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ inq_count NOTIFY countChanged)

public:
    using RegionPtr = std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>;

    enum Role { region_role = Qt::UserRole + 1, title_role, kind_role, strength_role, stickiness_role, selected_role, face_role };

    explicit ConstrainedRegionsModel(QObject* parent = nullptr);
    ~ConstrainedRegionsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int inq_count() const { return static_cast<int>(rows.size()); }
    // Null outside the list.
    Q_INVOKABLE DrawConstraintRegion* inq_row(int row) const;
    // The row of the region; -1 when it is not listed.
    int inq_row_of(const RegionPtr& region) const;
    const std::vector<DrawConstraintRegion*>& inq_rows() const { return rows; }

    // The rows become the regions given, in that order: rows of regions still listed are
    // kept, new regions get new rows, rows of regions gone are deleted. The views are
    // reset only when the list itself changed.
    void set_regions(const std::vector<RegionPtr>& regions);

signals:
    void countChanged();
    // A row's drawn shape changed (DrawConstraintRegion::changed), or rows came or went.
    void regionsDrawingChanged();

private:
    void watch(DrawConstraintRegion* row);

    std::vector<DrawConstraintRegion*> rows;
};
