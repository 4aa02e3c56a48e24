/*
 * Turns requests from the constraint section and its drawing tools into undo steps on the warp's
 * constraints. A request is checked, its values are brought into range and rounded to float, and a
 * command is pushed; the line threshold differs in that it takes effect before its step is pushed.
 * regions_edited is the way back: it copies the constraint manager's state into the rows of the
 * regions model and signals the views. Selection lives in those rows and decides which regions
 * drawing, subtracting, merging, splitting and removing act on.
 */
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintAdd.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintChange.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintLineThreshold.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintMerge.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintParameter.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintRemove.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintRetype.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintSplit.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeBrush.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeLine.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeSelect.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeSubtract.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintParameterInterface.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>
#include <QtQml>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::ConstraintCompositePatch;
using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VConstrainedWarpRegionBase;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

namespace {

// The first name is the tool a new interface starts with. inq_tools returns the names in this
// order, and set_current_tool accepts no others.
const char* const tool_names[] = {ConstraintModeBrush::tool_name, ConstraintModeLine::tool_name,
                                  ConstraintModeSelect::tool_name, ConstraintModeSubtract::tool_name};

// A slider position from a stored value; 0 for what the mapping cannot show.
double position_of(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// Scans the cropped part as one run of rows times columns bytes, so it counts on the rows lying
// next to each other without gaps. A mask without data counts as unpainted.
bool has_painted_pixels(const VCharCompressedArray& mask)
{
    const VImage& data = mask.inq_cropped_data();
    const std::size_t n = static_cast<std::size_t>(data.inq_no_rows()) * static_cast<std::size_t>(data.inq_no_cols());
    const unsigned char* bytes = data.inq_data_ptr();
    return bytes != nullptr && std::any_of(bytes, bytes + n, [](unsigned char b) { return b != 0; });
}

// Sets the image's pixels to 255 where the mask is not 0.
void mark_mask(VImage& image, const VCharCompressedArray& mask)
{
    const VImage& data = mask.inq_cropped_data();
    const VPoint2D corner = mask.inq_roi_top_left();
    // The mask holds only its cropped part, and the corner places that part in the image. With the
    // corner at x 12, y 7, the mask's pixel in row 3, column 2 marks image row 10, column 14.
    const int top = static_cast<int>(std::lround(corner.y));
    const int left = static_cast<int>(std::lround(corner.x));
    for (int r = 0; r < data.inq_no_rows(); ++r) {
        const int y = top + r;
        if (y < 0 || y >= image.inq_no_rows())
            continue;
        const unsigned char* from = data.inq_ptr(r, 0);
        unsigned char* to = image.inq_ptr(y, 0);
        for (int c = 0; c < data.inq_no_cols(); ++c) {
            const int x = left + c;
            // A mask may reach past the picture, so columns outside it are dropped here just as
            // rows are above; without both tests the write would leave the image.
            if (from[c] != 0 && x >= 0 && x < image.inq_no_cols())
                to[x] = 255;
        }
    }
}

} // namespace

ConstrainedWarpingInterface::ConstrainedWarpingInterface(QObject* parent)
    : QObject(parent), current_tool(QString::fromLatin1(tool_names[0])),
      config(new ConstrainedWarpingInterfaceConfig(this)), regions_model(new ConstrainedRegionsModel(this))
{
    modes.push_back(new ConstraintModeBrush(this));
    modes.push_back(new ConstraintModeLine(this));
    modes.push_back(new ConstraintModeSelect(this));
    modes.push_back(new ConstraintModeSubtract(this));
    // As children of the interface the modes are deleted by Qt together with it; the vector only
    // points to them.
    for (ConstraintMode* mode : modes)
        mode->setParent(this);
    // A row that changes its shape or selection drawing reaches the overlay through the model, so
    // the interface needs no connection to single rows.
    connect(regions_model, &ConstrainedRegionsModel::regionsDrawingChanged, this,
            &ConstrainedWarpingInterface::overlaysChanged);
}

ConstrainedWarpingInterface::~ConstrainedWarpingInterface() = default;

// Rounds to the nearest float and widens again: 0.1 becomes about 0.1000000015, and a second pass
// changes nothing. Values rounded this way can be compared exactly with others that went through
// float.
double ConstrainedWarpingInterface::storable(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

VPoint2D ConstrainedWarpingInterface::storable(const VPoint2D& p)
{
    return VPoint2D(storable(p.x), storable(p.y));
}

// The types are registered as uncreatable: QML can name them and use their properties, while the
// objects themselves come from C++. The text is the error QML reports on an attempt to create one.
void ConstrainedWarpingInterface::register_qml_types(const char* module)
{
    qmlRegisterUncreatableType<ConstrainedWarpingInterface>(module, 1, 0, "ConstrainedWarpingInterface",
                                                            QStringLiteral("ConstrainedWarpingInterface cannot be created"));
    qmlRegisterUncreatableType<DrawConstraintRegion>(module, 1, 0, "DrawConstraintRegion",
                                                     QStringLiteral("DrawConstraintRegion cannot be created"));
    qmlRegisterUncreatableType<ConstrainedWarpingInterfaceConfig>(
        module, 1, 0, "ConstrainedWarpingInterfaceConfig", QStringLiteral("ConstrainedWarpingInterfaceConfig cannot be created"));
    qmlRegisterUncreatableType<ConstrainedRegionsModel>(module, 1, 0, "ConstrainedRegionsModel",
                                                        QStringLiteral("ConstrainedRegionsModel cannot be created"));
}

bool ConstrainedWarpingInterface::inq_editing_enabled() const
{
    return true;
}

// ---- tools ---------------------------------------------------------------------------------

QStringList ConstrainedWarpingInterface::inq_tools() const
{
    QStringList names;
    for (const char* name : tool_names)
        names.append(QString::fromLatin1(name));
    return names;
}

// The names come from the region class itself, so what the section offers and what set_row_kind
// accepts are the same list.
QStringList ConstrainedWarpingInterface::inq_kinds() const
{
    QStringList names;
    for (const OrvixVisionLib::VString& name : VConstrainedWarpRegionBase::inq_transformation_type_names())
        names.append(QString::fromUtf8(name.c_str()));
    return names;
}

void ConstrainedWarpingInterface::set_current_tool(QString tool)
{
    if (tool == current_tool || !inq_tools().contains(tool))
        return;
    // The old mode is cancelled while current_tool still holds its name, because inq_current_mode
    // finds the mode by that name. After the assignment it would cancel the new tool's mode
    // instead.
    if (ConstraintMode* old = inq_current_mode())
        old->cancel(nullptr);
    current_tool = tool;
    emit currentToolChanged(tool);
}

// Matches the name each mode reports; a name that no mode carries gives null, which callers have
// to test.
ConstraintMode* ConstrainedWarpingInterface::inq_mode(const QString& tool) const
{
    const auto found = std::find_if(modes.begin(), modes.end(), [&tool](const ConstraintMode* m) { return m->inq_name() == tool; });
    return found == modes.end() ? nullptr : *found;
}

ConstraintMode* ConstrainedWarpingInterface::inq_current_mode() const
{
    return inq_mode(current_tool);
}

// Zero stands for no constraint manager. inq_brush_radius relies on this and then returns 0
// without asking the config to scale a radius to an empty picture.
double ConstrainedWarpingInterface::inq_shorter_side()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr)
        return 0.0;
    const OrvixVisionLib::VRect& rect = regions->inq_image_rect();
    return std::min(rect.width, rect.height);
}

double ConstrainedWarpingInterface::inq_brush_radius()
{
    const double side = inq_shorter_side();
    return side > 0.0 ? config->inq_brush_radius(side) : 0.0;
}

// ---- the list --------------------------------------------------------------------------------

namespace {

// Whether `region` is one of the regions listed (by index) in the face table `table`.
bool is_listed_face(BodySculpting::ImageWarpConstraintManagerInterface& regions, const OrvixVisionLib::VArray& table,
                    const RegionPtr& region)
{
    // A region the manager does not hold has a negative index and matches nothing, whatever the
    // table contains.
    const int index = CommandConstraintBase::index_of(regions, region);
    for (int r = 0; r < table.inq_no_rows(); ++r)
        if (index >= 0 && table(r, 0) == index)
            return true;
    return false;
}

} // namespace

// Fetches the face table anew at each call, so the answer holds for the manager's present order.
// For many regions at once, read the table once and use is_listed_face, as regions_edited does.
bool ConstrainedWarpingInterface::is_face_region(const RegionPtr& region)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr || !region)
        return false;
    return is_listed_face(*regions, regions->inq_limb_constraint_indices(), region);
}

// Requiring a row shuts out the regions the list leaves out and those already removed from the
// warp; face regions have a row but are refused by the last test.
bool ConstrainedWarpingInterface::is_drawable(const RegionPtr& region)
{
    return region && regions_model->inq_row_of(region) >= 0 && !is_face_region(region);
}

// Has to run after an edit of the constraints, or rows, titles and sliders keep showing the old
// state. The list is settled first, then the values of each row, and the signals come last so that
// listeners read finished rows. Without a manager the list becomes empty.
void ConstrainedWarpingInterface::regions_edited()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    std::vector<RegionPtr> listed;
    if (regions != nullptr)
        for (const RegionPtr& region : regions->inq_warp_constraint_manager()->inq_constraints())
            if (region && region->inq_region_type() != 2)
                listed.push_back(region);
    // Even when the list is unchanged and the model skips its reset, the loop below still
    // refreshes the values, as an edit may have touched only a strength or a kind.
    regions_model->set_regions(listed);

    const OrvixVisionLib::VWarpConstraintParameterInterface* parameters =
        regions != nullptr ? regions->inq_parameter_interface() : nullptr;
    // The face table is read once for all rows.
    const OrvixVisionLib::VArray face_table =
        regions != nullptr ? regions->inq_limb_constraint_indices() : OrvixVisionLib::VArray();
    int area = 0;
    for (DrawConstraintRegion* row : regions_model->inq_rows()) {
        const RegionPtr& region = row->inq_region();
        const bool face = regions != nullptr && region && is_listed_face(*regions, face_table, region);
        // The counter advances only for rows that are not faces: a face followed by two other
        // regions gives "face", "area 1", "area 2". Titles are therefore positions, not
        // identities, and move up when an earlier area goes.
        const QString title = face ? tr("face") : tr("area %1").arg(++area);
        // The stored strength is turned back into a slider position, the reverse of the mapping in
        // set_row_parameter.
        const double strength = parameters ? position_of(parameters->unmap_strength(region->inq_strength())) : 0.0;
        const double stickiness =
            parameters ? position_of(parameters->unmap_stickiness(region->inq_stickiness())) : 0.0;
        row->set_values(title, strength, stickiness, face);
    }
    emit regionsChanged();
    emit selectionChanged();
    emit bordersChanged();
    emit overlaysChanged();
    emit lineThresholdChanged();
}

// ---- automatic straight lines ---------------------------------------------------------------

double ConstrainedWarpingInterface::line_threshold_for(double position)
{
    if (!std::isfinite(position) || position <= 0.0)
        return line_threshold_off;
    return std::pow(10.0, 1.0 - 4.0 * std::min(position, 1.0));
}

// The inverse of line_threshold_for: a threshold of 0.1 has the logarithm -1, and (1 + 1) / 4
// gives 0.5. Zero and negative thresholds are answered before the logarithm, which has no finite
// value for them; thresholds above 10 or below 0.001 end at the ends of the slider.
double ConstrainedWarpingInterface::line_position_for(double threshold)
{
    if (std::isnan(threshold) || threshold >= line_threshold_off)
        return 0.0;
    if (threshold <= 0.0)
        return 1.0;
    return std::clamp((1.0 - std::log10(threshold)) / 4.0, 0.0, 1.0);
}

double ConstrainedWarpingInterface::inq_line_threshold_position()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    return regions != nullptr ? line_position_for(regions->inq_auto_constraint_threshold()) : 0.0;
}

void ConstrainedWarpingInterface::set_line_threshold_position(double position)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr || !inq_editing_enabled() || !std::isfinite(position))
        return;
    const double threshold = line_threshold_for(std::clamp(position, 0.0, 1.0));
    // One undo step: the line state before the setting and after it.
    BodySculpting::ImageWarpLineState before = regions->inq_line_state();
    OrvixVisionLib::VArray removed;
    // The threshold is applied here and not left to the step, because the line state after it can
    // only be read once the manager has worked it out. The state before must be taken ahead of
    // this call.
    regions->set_auto_constraint_threshold(static_cast<float>(threshold), removed);
    push_command(new CommandConstraintLineThreshold(this, std::move(before), regions->inq_line_state()));
}

int ConstrainedWarpingInterface::inq_selected_count() const
{
    const auto& rows = regions_model->inq_rows();
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const DrawConstraintRegion* r) { return r->is_selected(); }));
}

// Returns the regions in list order as shared pointers, so the result stays usable when a pushed
// step rebuilds the list and deletes rows.
std::vector<RegionPtr> ConstrainedWarpingInterface::inq_selected_regions() const
{
    std::vector<RegionPtr> selected;
    for (const DrawConstraintRegion* row : regions_model->inq_rows())
        if (row->is_selected())
            selected.push_back(row->inq_region());
    return selected;
}

// Counts with the same conditions merge_selected uses to gather its parts, and the two must stay
// alike. One mergeable area selected together with a face counts as 1 and is not enough.
bool ConstrainedWarpingInterface::can_merge() const
{
    int n = 0;
    for (const DrawConstraintRegion* row : regions_model->inq_rows())
        n += row->is_selected() && !row->is_face() && row->inq_region()->is_mergeable() ? 1 : 0;
    return n >= 2;
}

// One selected region with more than one part is enough. Two lines count 2 and can be split, as
// can a brush with one line; a single line cannot. A brush on its own qualifies when its mask has
// at least two contours.
bool ConstrainedWarpingInterface::can_split() const
{
    for (const DrawConstraintRegion* row : regions_model->inq_rows()) {
        const ConstraintCompositePatch* patch = row->inq_region()->inq_patch();
        if (row->is_selected() && !row->is_face() && patch != nullptr &&
            (patch->inq_line_patch_count() + (patch->has_brush_patch() ? 1 : 0) > 1 ||
             (patch->has_brush_patch() && patch->inq_brush_patch()->inq_contours().size() > 1)))
            return true;
    }
    return false;
}

bool ConstrainedWarpingInterface::can_remove() const
{
    const auto& rows = regions_model->inq_rows();
    return std::any_of(rows.begin(), rows.end(), [](const DrawConstraintRegion* r) { return r->is_selected() && !r->is_face(); });
}

// Without add the row becomes the only one selected; with add its own state is flipped and the
// others stay. A row outside the list has no target, so without add it clears the selection, which
// clear_selection uses by passing -1.
void ConstrainedWarpingInterface::select_row(int row, bool add)
{
    DrawConstraintRegion* target = regions_model->inq_row(row);
    if (!add)
        for (DrawConstraintRegion* r : regions_model->inq_rows())
            if (r != target)
                r->set_selected(false);
    if (target != nullptr)
        target->set_selected(add ? !target->is_selected() : true);
    emit selectionChanged();
    emit overlaysChanged();
}

void ConstrainedWarpingInterface::clear_selection()
{
    select_row(-1, false);
}

// A region that is not listed has row -1, so the call then clears the selection.
void ConstrainedWarpingInterface::select_only(const RegionPtr& region)
{
    select_row(regions_model->inq_row_of(region), false);
}

// ---- changes from the list -------------------------------------------------------------------

void ConstrainedWarpingInterface::push_steps(std::vector<QUndoCommand*> steps)
{
    steps.erase(std::remove(steps.begin(), steps.end(), nullptr), steps.end());
    if (steps.empty())
        return;
    if (steps.size() == 1) {
        push_command(steps.front());
        return;
    }
    // The text is read before the vector is moved into the compound, after which its front can no
    // longer be relied on.
    const QString text = steps.front()->text();
    auto* compound = new ZQCompoundUndoCommand(std::move(steps));
    compound->setText(text);
    push_command(compound);
}

void ConstrainedWarpingInterface::set_row_kind(int row, QString kind)
{
    const DrawConstraintRegion* target = regions_model->inq_row(row);
    // Choosing the kind the region already has stops here, so it leaves no undo step without
    // effect.
    if (target == nullptr || !inq_editing_enabled() || !inq_kinds().contains(kind) || target->inq_kind() == kind)
        return;
    push_command(new CommandConstraintRetype(this, target->inq_region(), OrvixVisionLib::VString(kind.toUtf8().constData())));
}

// Serves both sliders. The position is clamped to 0 to 1, mapped to a value by the parameter
// interface, rounded to float and compared with the present value before a step is made.
void ConstrainedWarpingInterface::set_row_parameter(int row, double position, bool stickiness)
{
    const DrawConstraintRegion* target = regions_model->inq_row(row);
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (target == nullptr || regions == nullptr || !inq_editing_enabled() || !std::isfinite(position))
        return;
    const OrvixVisionLib::VWarpConstraintParameterInterface* parameters = regions->inq_parameter_interface();
    position = std::clamp(position, 0.0, 1.0);
    // Rounding comes before the comparison below: add_new_region rounds its starting values too,
    // and an unrounded result would differ from an equal stored one in its last digits and push a
    // needless step.
    const double value = storable(stickiness ? parameters->map_stickiness(position) : parameters->map_strength(position));
    const RegionPtr& region = target->inq_region();
    const double before = stickiness ? region->inq_stickiness() : region->inq_strength();
    // A mapped value that is zero, negative or not finite is dropped, and the region keeps what it
    // has.
    if (!std::isfinite(value) || value <= 0.0 || value == before)
        return;
    push_command(new CommandConstraintParameter(this, region,
                                                stickiness ? CommandConstraintParameter::Parameter::stickiness
                                                           : CommandConstraintParameter::Parameter::strength,
                                                before, value));
}

void ConstrainedWarpingInterface::set_row_strength(int row, double position)
{
    set_row_parameter(row, position, false);
}

void ConstrainedWarpingInterface::set_row_stickiness(int row, double position)
{
    set_row_parameter(row, position, true);
}

double ConstrainedWarpingInterface::inq_border_strength()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    return regions != nullptr ? position_of(regions->inq_parameter_interface()->inq_border_strength()) : 0.0;
}

void ConstrainedWarpingInterface::set_border_strength(double position)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr || !inq_editing_enabled() || !std::isfinite(position))
        return;
    const double value = storable(regions->inq_parameter_interface()->map_strength(std::clamp(position, 0.0, 1.0)));
    // While the border is not held there is no border constraint to ask, so the value before the
    // step comes from the settings.
    const auto border = regions->inq_warp_constraint_manager()->inq_borders_constraint();
    const double before =
        border ? border->inq_strength() : regions->inq_settings().inq_border_strength();
    if (!std::isfinite(value) || value <= 0.0 || value == before)
        return;
    // The border has no row, so the step gets a null region and is told by its parameter that the
    // border is meant.
    push_command(new CommandConstraintParameter(this, nullptr, CommandConstraintParameter::Parameter::border_strength,
                                                before, value));
}

void ConstrainedWarpingInterface::remove_selected()
{
    if (!inq_editing_enabled())
        return;
    std::vector<QUndoCommand*> steps;
    // Works on a copy of the selection and makes a step for each region before the first one is
    // pushed. Selected face regions are passed over and stay.
    for (const RegionPtr& region : inq_selected_regions())
        if (!is_face_region(region))
            steps.push_back(new CommandConstraintRemove(this, region));
    push_steps(std::move(steps));
}

void ConstrainedWarpingInterface::merge_selected()
{
    if (!inq_editing_enabled() || !can_merge())
        return;
    std::vector<RegionPtr> parts;
    for (const RegionPtr& region : inq_selected_regions())
        if (!is_face_region(region) && region->is_mergeable())
            parts.push_back(region);
    auto* step = new CommandConstraintMerge(this, parts);
    // The step works out the merged region when it is constructed, so the outcome is known before
    // anything is pushed. Without a result the step is still owned here and has to be deleted.
    const RegionPtr merged = step->inq_merged();
    if (!merged) {
        delete step;
        return;
    }
    push_command(step);
    // Selecting comes after the push: until the merged region has its row, select_only would
    // merely clear the selection.
    select_only(merged);
}

void ConstrainedWarpingInterface::split_selected()
{
    if (!inq_editing_enabled())
        return;
    std::vector<QUndoCommand*> steps;
    for (const RegionPtr& region : inq_selected_regions()) {
        if (is_face_region(region))
            continue;
        // The step is made first to learn the pieces. A region that yields none has its step
        // deleted, so a mixed selection splits what it can and leaves the rest alone.
        auto* step = new CommandConstraintSplit(this, region);
        if (step->inq_pieces().empty())
            delete step;
        else
            steps.push_back(step);
    }
    push_steps(std::move(steps));
}

// ---- changes from the tools --------------------------------------------------------------------

RegionPtr ConstrainedWarpingInterface::inq_region_at(const VPoint2D& p)
{
    // Where regions overlap, the first in list order is returned. Face regions are found too, so
    // callers that want to draw must still ask is_drawable.
    for (const DrawConstraintRegion* row : regions_model->inq_rows()) {
        const ConstraintCompositePatch* patch = row->inq_region()->inq_patch();
        if (patch != nullptr && patch->is_point_inside(p))
            return row->inq_region();
    }
    return nullptr;
}

// Builds an image-sized mask with 255 at pixels covered by the listed regions other than the given
// one; a null region leaves none out. Without a manager the image returned is empty, so its size
// must be checked before use.
VImage ConstrainedWarpingInterface::inq_lock_mask(const RegionPtr& except)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr)
        return VImage();
    const OrvixVisionLib::VRect& rect = regions->inq_image_rect();
    // The size is given as rows, then columns, hence height before width; fractions of the
    // rectangle are cut off.
    VImage lock(static_cast<int>(rect.height), static_cast<int>(rect.width));
    for (const DrawConstraintRegion* row : regions_model->inq_rows())
        if (row->inq_region() != except)
            mark_mask(lock, row->inq_region()->inq_raster_mask());
    return lock;
}

// Drawing extends a region only when it is the single one selected and is drawable. With none or
// several selected, or a face, the result is null and the tools' shapes become a new region.
RegionPtr ConstrainedWarpingInterface::inq_drawing_target()
{
    const std::vector<RegionPtr> selected = inq_selected_regions();
    return selected.size() == 1 && is_drawable(selected.front()) ? selected.front() : nullptr;
}

void ConstrainedWarpingInterface::add_new_region(std::unique_ptr<ConstraintCompositePatch> patch)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr)
        return;
    const RegionPtr region = VConstrainedWarpRegionBase::create_region(regions->inq_image_rect(), std::move(patch),
                                                                       OrvixVisionLib::VString(new_region_kind));
    if (!region)
        return;
    // The starting values are rounded like those set from the sliders, so that later comparisons
    // with a slider's value are exact.
    region->set_strength(storable(region->inq_strength()));
    region->set_stickiness(storable(region->inq_stickiness()));
    // Follows both setters, so that metrics cached before the rounding are dropped.
    region->clear_metric_cache(true);
    // The present count is the index just past the last constraint. Adding there leaves the other
    // indices alone, and the face table refers to regions by index.
    push_command(new CommandConstraintAdd(this, region, regions->inq_constraint_count()));
    select_only(region);
}

void ConstrainedWarpingInterface::add_brush_mask(const VCharCompressedArray& mask)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    if (regions == nullptr || !inq_editing_enabled() || !has_painted_pixels(mask))
        return;
    const RegionPtr target = inq_drawing_target();
    if (target) {
        // The mask is added to a clone, so the region keeps its shape until the step is carried
        // out and the step can hold both the old and the new patch.
        std::unique_ptr<ConstraintCompositePatch> after = target->inq_patch()->clone();
        after->add_brush_mask(mask);
        change_region_shape(target, std::move(after));
        return;
    }
    // Only the width and height of the image rectangle go into the new patch, not its corner.
    auto patch = std::make_unique<ConstraintCompositePatch>(OrvixVisionLib::VRect(regions->inq_image_rect().width,
                                                                                   regions->inq_image_rect().height));
    patch->create_brush_patch(mask);
    add_new_region(std::move(patch));
}

void ConstrainedWarpingInterface::subtract_mask(const VCharCompressedArray& mask)
{
    if (inq_constraint_manager_interface() == nullptr || !inq_editing_enabled() || !has_painted_pixels(mask))
        return;
    std::vector<RegionPtr> candidates = inq_selected_regions();
    // With nothing selected the eraser works on the whole list; a selection limits it to the
    // selected regions. The tests in the loop then leave out faces and regions made of lines only.
    if (candidates.empty())
        for (const DrawConstraintRegion* row : regions_model->inq_rows())
            candidates.push_back(row->inq_region());
    std::vector<QUndoCommand*> steps;
    for (const RegionPtr& region : candidates) {
        const ConstraintCompositePatch* patch = region->inq_patch();
        if (is_face_region(region) || patch == nullptr || !patch->has_brush_patch())
            continue;
        std::unique_ptr<ConstraintCompositePatch> after = patch->clone();
        // The mask is copied because subtract_mask changes the patch in place. Comparing the two
        // afterwards drops regions the stroke did not touch, which would otherwise get steps
        // without effect.
        const VCharCompressedArray was = after->inq_brush_patch()->inq_mask();
        after->inq_brush_patch()->subtract_mask(mask);
        if (after->inq_brush_patch()->inq_mask() == was)
            continue;
        // A brush erased completely is taken out of the patch. If the region also has a line, it
        // lives on with that line through a change step; if the brush was all it had, the patch is
        // now empty and the region itself is removed.
        if (!has_painted_pixels(after->inq_brush_patch()->inq_mask()))
            after->remove_brush_patch();
        if (after->is_empty())
            steps.push_back(new CommandConstraintRemove(this, region));
        else
            steps.push_back(new CommandConstraintChange(this, region, patch->clone(), std::move(after)));
    }
    // One stroke across several regions may mix change and remove steps, and they are pushed
    // together as one undo entry.
    push_steps(std::move(steps));
}

void ConstrainedWarpingInterface::add_line(const VPoint2D& a, const VPoint2D& b, double width)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_constraint_manager_interface();
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (regions == nullptr || !inq_editing_enabled() || !(width > 0.0))
        return;
    // Both end points and the width are rounded to float here, once, so an extended region and a
    // new one get the same line.
    auto line = std::make_unique<OrvixVisionLib::ConstraintLinePatch>(storable(a), storable(b), storable(width));
    const RegionPtr target = inq_drawing_target();
    if (target) {
        std::unique_ptr<ConstraintCompositePatch> after = target->inq_patch()->clone();
        after->add_line_patch(std::move(line));
        change_region_shape(target, std::move(after));
        return;
    }
    auto patch = std::make_unique<ConstraintCompositePatch>(
        OrvixVisionLib::VRect(regions->inq_image_rect().width, regions->inq_image_rect().height));
    patch->add_line_patch(std::move(line));
    add_new_region(std::move(patch));
}

// Takes over the new patch and pairs it with a clone of the present one as the state to return to.
// The shapes are not compared, so a caller passing an unchanged patch still gets an undo step.
void ConstrainedWarpingInterface::change_region_shape(const RegionPtr& region,
                                                      std::unique_ptr<ConstraintCompositePatch> after)
{
    if (!region || region->inq_patch() == nullptr || !after || !inq_editing_enabled())
        return;
    push_command(new CommandConstraintChange(this, region, region->inq_patch()->clone(), std::move(after)));
}
