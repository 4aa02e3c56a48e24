/*
 * Presents a table of slider rows, given at construction, as a flat list in which each row may
 * name a parent. Open state, parent index and child flag sit in vectors parallel to the rows.
 * Values and enabled states are not kept here: `data` asks the callbacks in `source`, and `move`
 * hands new values to them. After a change made elsewhere, refresh or refresh_all must be called
 * for the views to ask again.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

TorvaneSliderModel::TorvaneSliderModel(const char* context_in, std::vector<TorvaneSliderRow> rows_in,
                                       Source source_in, QObject* parent)
    : QAbstractListModel(parent), context(context_in), rows(std::move(rows_in)), source(std::move(source_in))
{
    has_children.assign(rows.size(), false);
    open.assign(rows.size(), false);
    parent_row.assign(rows.size(), -1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].parent.isEmpty())
            continue;
        // Searches the whole table, so a parent may stand after its children. A name that matches
        // no row gives -1, and the row then counts as top level.
        const int p = inq_row_of(rows[i].parent);
        parent_row[i] = p;
        if (p >= 0)
            has_children[static_cast<std::size_t>(p)] = true;
    }
}

int TorvaneSliderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int TorvaneSliderModel::inq_row_of(const QString& name) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool TorvaneSliderModel::inq_open(int row) const
{
    return row >= 0 && row < rowCount() && open[static_cast<std::size_t>(row)];
}

// A row shows only when it and all its ancestors belong to the current set and every ancestor is
// open. The row must be valid, and parent links must not form a circle, or the recursion would not
// end.
bool TorvaneSliderModel::inq_shown(int row) const
{
    const TorvaneSliderRow& r = rows[static_cast<std::size_t>(row)];
    if (!(first_set_shown ? r.in_first_set : r.in_second_set))
        return false;
    const int p = parent_row[static_cast<std::size_t>(row)];
    return p < 0 || (open[static_cast<std::size_t>(p)] && inq_shown(p));
}

QVariant TorvaneSliderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const std::size_t i = static_cast<std::size_t>(row);
    const TorvaneSliderRow& r = rows[i];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return r.name;
    case TitleRole: return QCoreApplication::translate(context, r.title);
    case ValueRole: return source.value_of ? source.value_of(row) : r.origin;
    case OriginRole: return r.origin;
    case FromRole: return r.from;
    case ToRole: return r.to;
    case EnabledRole: return source.enabled_of ? source.enabled_of(row) : true;
    // A row with a parent reports 1, however deep it lies.
    case DepthRole: return parent_row[i] >= 0 ? 1 : 0;
    case HasChildrenRole: return bool(has_children[i]);
    case OpenRole: return bool(open[i]);
    case ShownRole: return inq_shown(row);
    case SignedTextRole: return r.signed_text;
    default: return {};
    }
}

QHash<int, QByteArray> TorvaneSliderModel::roleNames() const
{
    return {{NameRole, "name"},           {TitleRole, "title"},   {ValueRole, "value"},
            {OriginRole, "origin"},       {FromRole, "from"},     {ToRole, "to"},
            {EnabledRole, "enabled"},     {DepthRole, "depth"},   {HasChildrenRole, "hasChildren"},
            {OpenRole, "open"},           {ShownRole, "shown"},   {SignedTextRole, "signedText"}};
}

void TorvaneSliderModel::move(int row, double value)
{
    if (row < 0 || row >= rowCount() || !std::isfinite(value) || !source.move)
        return;
    const TorvaneSliderRow& r = rows[static_cast<std::size_t>(row)];
    // The min and max let a row run backwards, since clamp needs its lower bound first: from 100
    // to -100, a value of 150 becomes 100. NaN was turned away above because clamp would let it
    // through.
    source.move(row, std::clamp(value, std::min(r.from, r.to), std::max(r.from, r.to)));
    // A move the mode refused or changed: the slider shows the mode's value again.
    announce(row, row, {ValueRole});
}

void TorvaneSliderModel::reset(int row)
{
    // Going through `move` gives the origin the same clamping and announcement as a drag.
    if (row >= 0 && row < rowCount())
        move(row, rows[static_cast<std::size_t>(row)].origin);
}

void TorvaneSliderModel::toggleOpen(int row)
{
    if (row < 0 || row >= rowCount() || !has_children[static_cast<std::size_t>(row)])
        return;
    open[static_cast<std::size_t>(row)] = !open[static_cast<std::size_t>(row)];
    // All rows are announced, because children may stand anywhere in the table.
    announce(0, rowCount() - 1, {OpenRole, ShownRole});
}

void TorvaneSliderModel::refresh(const QString& name)
{
    const int row = inq_row_of(name);
    if (row >= 0)
        announce(row, row, {ValueRole, EnabledRole});
}

void TorvaneSliderModel::refresh_all()
{
    announce(0, rowCount() - 1, {ValueRole, EnabledRole});
}

void TorvaneSliderModel::close_all()
{
    if (std::none_of(open.begin(), open.end(), [](bool o) { return o; }))
        return;
    std::fill(open.begin(), open.end(), false);
    announce(0, rowCount() - 1, {OpenRole, ShownRole});
}

void TorvaneSliderModel::show_first_set(bool first)
{
    if (first == first_set_shown)
        return;
    first_set_shown = first;
    announce(0, rowCount() - 1, {ShownRole});
}

void TorvaneSliderModel::announce(int first, int last, const QVector<int>& roles)
{
    // For an empty table the callers pass 0 and -1, and no signal goes out.
    if (first <= last && rowCount() > 0)
        emit dataChanged(index(first), index(last), roles);
}
