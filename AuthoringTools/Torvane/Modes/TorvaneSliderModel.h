#pragma once

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <vector>

// One slider of a section as its model shows it.
struct TorvaneSliderRow
{
    // The slider's identifier between QML and its mode (and, with "_" for " ", its QML
    // objects' names).
    QString name;
    // What the interface shows, translated in the model's context.
    const char* title = "";
    // The range and the place that means "no change": the groove is filled from there,
    // the value text counts from there and a double click puts the slider back there.
    double from = 0.0;
    double to = 1.0;
    double origin = 0.0;
    // The top slider this one folds under; empty for a top slider.
    QString parent;
    // Which of the two sets of the section shows the slider (the shape section shows the
    // female or the male set; other sections show every slider in both).
    bool in_first_set = true;
    bool in_second_set = true;
    // Whether the value text carries a sign ("+12", "-3"); without one it is the plain
    // distance from the origin.
    bool signed_text = true;
};

// A section's sliders for QML, one item a slider: the value is the mode's, read through
// `value_of` whenever QML asks and announced by `refresh` when the mode changed it; QML's
// moves go to the mode through `move`. The model also keeps what is only the view's: which
// top sliders are open and which set is shown. Roles: name, title, value, origin, from, to,
// enabled, depth (0 for a top slider, 1 under one), hasChildren, open, shown (in the shown
// set and, under a top slider, that slider open) and signedText.
class TorvaneSliderModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // What the model asks the mode, by row (the order of the rows given).
    struct Source
    {
        std::function<double(int)> value_of;
        std::function<void(int, double)> move;
        // Empty: every slider is enabled.
        std::function<bool(int)> enabled_of;
    };

    enum Role
    {
        NameRole = Qt::UserRole + 1,
        TitleRole,
        ValueRole,
        OriginRole,
        FromRole,
        ToRole,
        EnabledRole,
        DepthRole,
        HasChildrenRole,
        OpenRole,
        ShownRole,
        SignedTextRole
    };

    // `context` is the translation context of the titles.
    TorvaneSliderModel(const char* context_in, std::vector<TorvaneSliderRow> rows_in, Source source_in,
                       QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<TorvaneSliderRow>& inq_rows() const { return rows; }
    // The row of the slider of that name; -1 for none.
    int inq_row_of(const QString& name) const;
    bool inq_open(int row) const;
    bool inq_first_set_shown() const { return first_set_shown; }

    // QML: the user moved the slider of that row (a value outside the row's range is
    // clamped, one that is not finite ignored).
    Q_INVOKABLE void move(int row, double value);
    // QML: the slider of that row back to its origin.
    Q_INVOKABLE void reset(int row);
    // QML: a top slider's sub-sliders shown or hidden.
    Q_INVOKABLE void toggleOpen(int row);

    // The mode changed the value or enabled state of that slider, or of every slider.
    void refresh(const QString& name);
    void refresh_all();
    // Every top slider closed.
    void close_all();
    // Which of the two sets is shown.
    void show_first_set(bool first);

private:
    bool inq_shown(int row) const;
    void announce(int first, int last, const QVector<int>& roles);

    const char* context;
    std::vector<TorvaneSliderRow> rows;
    Source source;
    // Per row: whether the row has sub-sliders, and whether they are shown.
    std::vector<bool> has_children;
    std::vector<bool> open;
    // Per row: the row of its top slider, or -1.
    std::vector<int> parent_row;
    bool first_set_shown = true;
};
