#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What makes an editing section of the control column, one row each, in one table: its
// handle, its mode, its colour, the canvases it shows, the view it zooms to, its QML
// controls and its title. A new section is one mode class, one QML file and one row.
struct TorvaneSectionRow
{
    // The view a switch to the section animates to, besides fitting the picture in.
    enum class Zoom
    {
        keep,       // as the switch left it
        body,       // the person's body, when the view does not hold it all
        picture     // the whole photograph, when the view does not hold the body
    };

    // The handle by which the program names the section ("shape"; qz_signals' section
    // names) and, with "_" for " ", its QML objects.
    QString handle;
    // The section's mode name, as projects store it and the hub sends it (inq_mode_name of
    // its TorvaneModeId for the program's sections).
    QString mode;
    // Further modes of the section (its companions on the left canvas): its colour.
    QStringList companion_modes;
    // Title and description, translated in the context "Sections".
    const char* title = "";
    const char* description = "";
    // The key of the section's colour in the application property table.
    QString colour_key;
    // The canvases the section shows: "RIGHT_CANVAS_ONLY" or "BOTH_CANVASES".
    QString canvas_layout = QStringLiteral("RIGHT_CANVAS_ONLY");
    Zoom zoom = Zoom::keep;
    // The QML file of the section's controls (empty: it has none yet).
    QString controls;
    bool available = true;
    // The packet type of the section's own values in a project file (0: none); the
    // project reader hands such a packet to the section's mode (the tools section's edits
    // to the shape mode, which keeps them with the body they reshape).
    int packet_type = 0;
};

// The table of the editing sections, in the column's order. Read-only for the program;
// tests may add rows of their own at the end.
class TorvaneSectionRegistry
{
public:
    static const std::vector<TorvaneSectionRow>& rows();
    // The row whose mode, or one of whose companion modes, has that identifier; null for
    // modes of no section (the markup, navigator and null modes).
    static const TorvaneSectionRow* find_by_mode(const QString& mode_name);
    static const TorvaneSectionRow* find_by_handle(const QString& handle);
    // The row whose section keeps its values in packets of that type; null for none.
    static const TorvaneSectionRow* find_by_packet(int packet_type);
    // Whether the mode is an editing section's own mode (the right canvas's).
    static bool is_section_mode(const QString& mode_name);

    // For tests: a further row at the end, and the table back as the program has it.
    static void add_row(const TorvaneSectionRow& row);
    static void remove_added_rows();
};

// The registry's rows for QML ("section_registry"): one item per section with the roles
// handle, mode, title and description (translated), colourKey, canvasLayout, controls
// and available; and the program's object of a section's mode.
class TorvaneSectionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The program's mode object of a mode identifier (null for none).
    using ModeLookup = std::function<QObject*(const QString&)>;

    enum Role
    {
        HandleRole = Qt::UserRole + 1,
        ModeRole,
        TitleRole,
        DescriptionRole,
        ColourKeyRole,
        CanvasLayoutRole,
        ControlsRole,
        AvailableRole
    };

    explicit TorvaneSectionModel(ModeLookup mode_lookup_in, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The handle of the section of that handle or mode identifier; empty for none.
    Q_INVOKABLE QString handleOf(const QString& handle_or_mode) const;
    // The mode identifier of the section of that handle; empty for none.
    Q_INVOKABLE QString modeOf(const QString& handle) const;
    // The program's object of a section's mode; null for a mode of no section.
    Q_INVOKABLE QObject* modeObject(const QString& mode_name) const;

    // After rows were added or removed (tests).
    void reload();

private:
    ModeLookup mode_lookup;
};
