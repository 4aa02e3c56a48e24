/*
 * Keeps one table of the editing sections and shows it to QML as a list model. The table starts
 * with the program's own rows and can be extended with add_row; the registry's lookups all search
 * it from the front. They hand out pointers into the table's vector, which hold only until rows
 * are added or removed. The model keeps no copy of the rows and is not told of changes, so reload
 * has to be called after the table has changed.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <utility>

namespace {

using Zoom = TorvaneSectionRow::Zoom;

// The order of the rows is the order in which the model lists the sections.
std::vector<TorvaneSectionRow> program_rows()
{
    using Packets = TorvaneSessionStreamRead;
    // In these rows, the sections with a companion mode use both canvases and those without one
    // use the right canvas only.
    const QString right = QStringLiteral("RIGHT_CANVAS_ONLY");
    const QString both = QStringLiteral("BOTH_CANVASES");
    // QT_TRANSLATE_NOOP only marks the texts and stores them untranslated. The model translates
    // them under the same "Sections" context; with another context there, the translations would
    // not be found.
    return {
        {QStringLiteral("shape"), inq_mode_name(TorvaneModeId::edit_shape), {}, QT_TRANSLATE_NOOP("Sections", "body shape"),
         QT_TRANSLATE_NOOP("Sections", "Reshape the body with sliders: waist, hips, legs, arms and more."),
         QStringLiteral("SHAPE_SECTION_IDENTIFIER_COLOR"), right, Zoom::keep, QStringLiteral("ShapeSection.qml"), true, Packets::PACKET_SHAPE_SLIDERS},
        {QStringLiteral("shape tools"), inq_mode_name(TorvaneModeId::edit_tools), {}, QT_TRANSLATE_NOOP("Sections", "shape tools"),
         QT_TRANSLATE_NOOP("Sections", "Push, pull, grow and shrink with warp brushes."),
         QStringLiteral("SHAPE_SECTION_IDENTIFIER_COLOR"), right, Zoom::keep, QStringLiteral("SectionTools.qml"), true, Packets::PACKET_TOOLS_EDITS},
        {QStringLiteral("constraints"), inq_mode_name(TorvaneModeId::edit_constraints), {inq_mode_name(TorvaneModeId::edit_constraints_markup)},
         QT_TRANSLATE_NOOP("Sections", "background protection"),
         QT_TRANSLATE_NOOP("Sections", "Keep straight lines and the background in place while the body changes."),
         QStringLiteral("CONSTRAINTS_SECTION_IDENTIFIER_COLOR"), both, Zoom::keep, QStringLiteral("ConstraintsSection.qml"),
         true, Packets::PACKET_CONSTRAINTS_SECTION},
        {QStringLiteral("face"), inq_mode_name(TorvaneModeId::edit_face), {inq_mode_name(TorvaneModeId::edit_face_markup)},
         QT_TRANSLATE_NOOP("Sections", "face"), QT_TRANSLATE_NOOP("Sections", "Refine the face and its features."),
         QStringLiteral("FACE_SECTION_IDENTIFIER_COLOR"), both, Zoom::keep, QStringLiteral("SectionFace.qml"), true, Packets::PACKET_FACE_SECTION},
        {QStringLiteral("skin"), inq_mode_name(TorvaneModeId::edit_skin), {inq_mode_name(TorvaneModeId::edit_skin_markup)},
         QT_TRANSLATE_NOOP("Sections", "skin"), QT_TRANSLATE_NOOP("Sections", "Smooth the skin and tuck the belly."),
         QStringLiteral("SKIN_SECTION_IDENTIFIER_COLOR"), both, Zoom::body, QStringLiteral("SectionSkin.qml"), true, Packets::PACKET_SKIN_SECTION},
        {QStringLiteral("picture"), inq_mode_name(TorvaneModeId::edit_picture), {}, QT_TRANSLATE_NOOP("Sections", "picture"),
         QT_TRANSLATE_NOOP("Sections", "Adjust the colours and light of the whole picture."),
         QStringLiteral("PICTURE_SECTION_IDENTIFIER_COLOR"), right, Zoom::picture, QStringLiteral("SectionPicture.qml"),
         true, Packets::PACKET_PICTURE_SECTION},
    };
}

std::vector<TorvaneSectionRow>& table()
{
    // Built on the first call, so the table does not depend on the order in which static objects
    // of other source files are set up.
    static std::vector<TorvaneSectionRow> rows = program_rows();
    return rows;
}

} // namespace

const std::vector<TorvaneSectionRow>& TorvaneSectionRegistry::rows()
{
    return table();
}

const TorvaneSectionRow* TorvaneSectionRegistry::find_by_mode(const QString& mode_name)
{
    // A companion mode finds the section it belongs to: the face markup mode gives the face row.
    // Callers that need the section's own mode must compare row->mode as well, as is_section_mode
    // does.
    for (const TorvaneSectionRow& row : table())
        if (row.mode == mode_name || row.companion_modes.contains(mode_name))
            return &row;
    return nullptr;
}

const TorvaneSectionRow* TorvaneSectionRegistry::find_by_handle(const QString& handle)
{
    for (const TorvaneSectionRow& row : table())
        if (row.handle == handle)
            return &row;
    return nullptr;
}

const TorvaneSectionRow* TorvaneSectionRegistry::find_by_packet(int packet_type)
{
    // Type 0 never matches, so a row added with packet type 0 cannot be found this way.
    for (const TorvaneSectionRow& row : table())
        if (packet_type != 0 && row.packet_type == packet_type)
            return &row;
    return nullptr;
}

bool TorvaneSectionRegistry::is_section_mode(const QString& mode_name)
{
    const TorvaneSectionRow* row = find_by_mode(mode_name);
    // The comparison turns away companion modes, which find_by_mode accepts: the skin markup mode
    // finds the skin row but is not itself a section mode.
    return row != nullptr && row->mode == mode_name;
}

void TorvaneSectionRegistry::add_row(const TorvaneSectionRow& row)
{
    // Duplicates are not checked: a row repeating a handle is listed, but lookups by that handle
    // still return the earlier one. Growing the vector can move its rows, so pointers from earlier
    // lookups must not be used afterwards.
    table().push_back(row);
}

void TorvaneSectionRegistry::remove_added_rows()
{
    // The whole table is replaced, not just its tail, so pointers to the program's own rows are no
    // longer valid either.
    table() = program_rows();
}

// ---- the model -------------------------------------------------------------------------

TorvaneSectionModel::TorvaneSectionModel(ModeLookup mode_lookup_in, QObject* parent)
    : QAbstractListModel(parent), mode_lookup(std::move(mode_lookup_in))
{
}

int TorvaneSectionModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: Qt asks with a valid parent for the children of a row, and there are none.
    return parent.isValid() ? 0 : static_cast<int>(TorvaneSectionRegistry::rows().size());
}

QVariant TorvaneSectionModel::data(const QModelIndex& index, int role) const
{
    const auto& rows = TorvaneSectionRegistry::rows();
    // A view may still hold an index from before the table became shorter. With the six program
    // rows, 0 to 5 are valid and row 6 gives an empty variant.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows.size()))
        return QVariant();
    const TorvaneSectionRow& row = rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case HandleRole: return row.handle;
    case ModeRole: return row.mode;
    // Shares the title's case, so that plain Qt views have a text to show.
    case Qt::DisplayRole:
    case TitleRole: return QCoreApplication::translate("Sections", row.title);
    case DescriptionRole: return QCoreApplication::translate("Sections", row.description);
    case ColourKeyRole: return row.colour_key;
    case CanvasLayoutRole: return row.canvas_layout;
    case ControlsRole: return row.controls;
    case AvailableRole: return row.available;
    default: return QVariant();
    }
}

QHash<int, QByteArray> TorvaneSectionModel::roleNames() const
{
    // QML delegates use these names, so renaming one here breaks the delegates that read it.
    // DisplayRole has no name in this table; title gives the same text.
    return {{HandleRole, "handle"},         {ModeRole, "mode"},
            {TitleRole, "title"},           {DescriptionRole, "description"},
            {ColourKeyRole, "colourKey"},   {CanvasLayoutRole, "canvasLayout"},
            {ControlsRole, "controls"},     {AvailableRole, "available"}};
}

QString TorvaneSectionModel::handleOf(const QString& handle_or_mode) const
{
    // Handles are tried first, so a string that is both a handle and a mode name is taken as a
    // handle.
    if (const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_handle(handle_or_mode))
        return row->handle;
    const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_mode(handle_or_mode);
    // A companion mode's name gives an empty string, as only the section's own mode stands for the
    // section.
    return row != nullptr && row->mode == handle_or_mode ? row->handle : QString();
}

QString TorvaneSectionModel::modeOf(const QString& handle) const
{
    const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_handle(handle);
    return row != nullptr ? row->mode : QString();
}

QObject* TorvaneSectionModel::modeObject(const QString& mode_name) const
{
    // Names that are not a section's own mode, companions included, are refused before the lookup
    // is called.
    if (!mode_lookup || !TorvaneSectionRegistry::is_section_mode(mode_name))
        return nullptr;
    // Qt lets the QML engine delete parentless objects that a method has returned to it, hence the
    // ownership call below.
    QObject* mode = mode_lookup(mode_name);
    // The mode belongs to the main object: QML never takes it over.
    if (mode != nullptr)
        QQmlEngine::setObjectOwnership(mode, QQmlEngine::CppOwnership);
    return mode;
}

void TorvaneSectionModel::reload()
{
    // The reset encloses no work because the registry has already changed when this is called; it
    // makes attached views read the row count and all data again.
    beginResetModel();
    endResetModel();
}
