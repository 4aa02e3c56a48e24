/*
 * Manages the makeup products of a face: each group lists the look files for its prefix, remembers
 * the chosen look, mask, colours and face geometry, and renders the look into the frames of its
 * layers. The setters only record values and raise a shared dirty flag when something that affects
 * the frames has changed. load_look does the work when that flag is up: it frees the old frames,
 * reads the look file, has render_body feed each record to the layers, and recolours the result if
 * the file carries a palette. After that, prepare_frames and paint pass the layers on to the
 * compositor. A folder and face points must be set before a look can be rendered.
 */
#include "FaceRetouch/Looks/MakeupGroup.h"

#include <algorithm>

#include "FaceRetouch/Looks/MakeupCompositor.h"
#include "FaceRetouch/Looks/MakeupLookFile.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFileFinder.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZOut.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"

namespace {

// One product: its file prefix, how many layers it has (two means one per face side) and the
// prefix of its mask images, or null when it uses none.
struct GroupRow
{
    const char* prefix;
    int layers;
    const char* mask_prefix;
};

// The products in painting order.
const GroupRow GROUP_TABLE[] = {
    {"mouth_", 1, nullptr},        {"liner_", 1, nullptr},         {"lower_inner_", 2, "lower_"},
    {"upper_inner_", 2, "upper_"}, {"lower_outer_", 2, "lower_"},  {"upper_outer_", 2, "upper_"},
    {"upper_eyeliner_", 2, nullptr}, {"lower_eyeliner_", 2, nullptr}, {"eye_", 2, nullptr},
};

// The two numberings differ: the mouth is group kind 4 but layer kind 1. Prefixes are compared
// whole, so "liner_" is not taken for an eyeliner and gets zero for both, as does an unknown
// prefix.
void kinds_for_prefix(const QString& prefix, int& group_kind, int& layer_kind)
{
    if (prefix == QLatin1String("upper_eyeliner_") || prefix == QLatin1String("lower_eyeliner_")) {
        group_kind = 2, layer_kind = 3;
    } else if (prefix == QLatin1String("lower_inner_") || prefix == QLatin1String("upper_inner_") ||
               prefix == QLatin1String("lower_outer_") || prefix == QLatin1String("upper_outer_")) {
        group_kind = 1, layer_kind = 2;
    } else if (prefix == QLatin1String("eye_")) {
        group_kind = 3, layer_kind = 0;
    } else if (prefix == QLatin1String("mouth_")) {
        group_kind = 4, layer_kind = 1;
    } else {
        group_kind = 0, layer_kind = 0;
    }
}

ZFilePath file_in(const ZFilePath& folder, const QString& name)
{
    ZFilePath path = folder;
    path.set_name(name);
    return path;
}

// Entries past `count` are not checked, so callers may index only below it.
bool entries_fit(const std::vector<int>& list, size_t count, int point_count)
{
    if (list.size() < count)
        return false;
    for (size_t k = 0; k < count; ++k)
        if (list[k] < 0 || list[k] >= point_count)
            return false;
    return true;
}

}  // namespace

MakeupGroup::MakeupGroup(const QString& file_prefix, int layer_count, const QString& masks_prefix)
    : prefix(file_prefix), mask_prefix(masks_prefix)
{
    // Has to run before the layers are made, since each layer is given its kind on construction.
    kinds_for_prefix(prefix, group_kind, layer_kind);
    upper = prefix.contains(QLatin1String("upper"));
    for (int side = 0; side < layer_count; ++side)
        layers.push_back(std::make_unique<MakeupLayer>(layer_kind, side));
}

MakeupGroup::~MakeupGroup() = default;

std::vector<std::unique_ptr<MakeupGroup>> make_makeup_groups(const ZFilePath& folder, bool frontal)
{
    std::vector<std::unique_ptr<MakeupGroup>> groups;
    for (const GroupRow& row : GROUP_TABLE) {
        auto group = std::make_unique<MakeupGroup>(QString::fromLatin1(row.prefix), row.layers,
                                                   row.mask_prefix ? QString::fromLatin1(row.mask_prefix) : QString());
        group->set_folder(folder, frontal);
        groups.push_back(std::move(group));
    }
    return groups;
}

bool MakeupGroup::read_shadow_markup(const ZFilePath& path, ZIntVector& out)
{
    MakeupLookFile file;
    if (!file.open(path))
        return false;
    try {
        const int32_t count = file.read_count(2);
        ZIntVector values(count);
        // The results are in 1/256 pixel, the unit render_body shifts them in, so the file counts
        // in 1/16 pixel: a stored 160 becomes 2560, which is 10 pixels.
        for (int i = 0; i < count; ++i)
            values[i] = int32_t(file.read_int16()) * 16;
        // `out` is assigned only after the last value has been read, so a failure halfway leaves
        // the caller's points unchanged.
        out = std::move(values);
        return true;
    } catch (const ZException&) {
        return false;
    }
}

void MakeupGroup::build_catalogue(const ZFilePath& folder, const QString& file_prefix, const QString& pattern,
                                  QStringList& labels, QStringList& stems, QStringList& files) const
{
    // The three lists run in parallel and share one index. Entry 0 is "none" with an empty file
    // name, so an index of 0 means that nothing is chosen and real files start at 1.
    labels = QStringList{QStringLiteral("none")};
    stems = QStringList{QStringLiteral("none")};
    files = QStringList{QString()};
    for (ZFileFinder finder(file_in(folder, file_prefix + pattern)); !finder.is_done();) {
        const ZFilePath file = finder.take();
        QString stem = file.inq_base_name().to_qstring();
        // For the prefix "mouth_", a file mouth_soft_pink.makeup gets the stem "soft_pink" and the
        // label "soft pink".
        const int at = stem.indexOf(file_prefix, 0, Qt::CaseSensitive);
        if (at >= 0)
            stem.remove(at, file_prefix.size());
        stems << stem;
        labels << QString(stem).replace(QLatin1Char('_'), QLatin1Char(' ')).simplified();
        files << file.inq_name().to_qstring();
    }
}

void MakeupGroup::set_folder(const ZFilePath& folder, bool is_frontal)
{
    mask_folder = folder;
    look_folder = folder;
    // Looks come from the "Straight" counterpart of a "ThreeQuarter" folder, while masks and
    // shadow points come from the folder as given.
    look_folder.set_directory(
        folder.inq_directory().to_qstring().replace(QLatin1String("ThreeQuarter"), QLatin1String("Straight")));
    frontal = is_frontal;
    kinds_for_prefix(prefix, group_kind, layer_kind);
    upper = prefix.contains(QLatin1String("upper"));

    if (group_kind == KIND_SHADOW) {
        const ZFilePath markup = file_in(mask_folder, QStringLiteral("shadow_markup.mu"));
        ZIntVector points;
        // A missing file passes silently and an unreadable one is logged. Either way the points
        // end up empty, and render_body then leaves the mask out because the counts differ.
        if (markup.is_file() && !read_shadow_markup(markup, points))
            zout() << "MakeupGroup::set_folder: unreadable point file: " << markup.inq_full_path() << "\n";
        shadow_points = std::move(points);
    }

    // The labels must be fetched before the catalogues are rebuilt: the indices refer to the old
    // lists, and the same name may sit at another position in the new ones.
    const QString look = inq_look_label();
    const QString mask = inq_mask_label();
    build_catalogue(look_folder, prefix, QStringLiteral("*.makeup"), look_labels, look_stems, look_files);
    if (!mask_prefix.isEmpty())
        build_catalogue(mask_folder, mask_prefix, QStringLiteral("*.jpg"), mask_labels, mask_stems, mask_files);
    if (!look.isEmpty())
        set_look(look);
    if (!mask.isEmpty())
        set_mask(mask);
}

QString MakeupGroup::inq_look_label() const
{
    // An index outside the list gives an empty label, which set_folder takes as no selection to
    // restore.
    return look_index >= 0 && look_index < look_labels.size() ? look_labels[look_index] : QString();
}

QString MakeupGroup::inq_mask_label() const
{
    return mask_index >= 0 && mask_index < mask_labels.size() ? mask_labels[mask_index] : QString();
}

bool MakeupGroup::find_look(const QString& label)
{
    for (int j = 0; j < look_labels.size(); ++j) {
        if (look_labels[j].compare(label, Qt::CaseInsensitive) == 0) {
            // Choosing the current look again still counts as found but does not raise the flag,
            // so nothing is reloaded for it.
            if (j != look_index) {
                look_index = j;
                dirty = true;
            }
            return true;
        }
    }
    return false;
}

void MakeupGroup::set_look(const QString& label)
{
    if (find_look(label))
        return;
    // The folder may have gained the look since it was listed.
    if (!label.isEmpty() && label.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        build_catalogue(look_folder, prefix, QStringLiteral("*.makeup"), look_labels, look_stems, look_files);
        if (find_look(label))
            return;
    }
    // Neither the list nor a fresh scan knows the label, so the choice falls back to entry 0, for
    // which load_look leaves the layers without frames.
    look_index = 0;
    dirty = true;
}

void MakeupGroup::set_mask(const QString& label)
{
    if (mask_labels.isEmpty()) {
        zout() << "MakeupGroup::set_mask (" << label << "): program error: no masks available.\n";
        return;
    }
    int index = -1;
    for (int j = 0; j < mask_labels.size(); ++j) {
        if (mask_labels[j].compare(label, Qt::CaseInsensitive) == 0) {
            index = j;
            break;
        }
    }
    if (index < 0) {
        // A list of one entry holds just "none", so there is no mask to fall back on and the
        // current state is kept.
        if (mask_labels.size() <= 1) {
            zout() << "MakeupGroup::set_mask (" << label << "): mask not found, none available to subsitute.\n";
            return;
        }
        // An unknown label takes the first real mask: with "none", "soft" and "wide" listed,
        // asking for "bold" selects "soft".
        index = 1;
    }
    // Asking for "none" keeps the mask in place.
    if (index == mask_index || label == QLatin1String("none"))
        return;

    mask_index = index;
    // The old image is dropped before the new one is read, so a missing or unreadable file leaves
    // the group without a mask instead of with the previous one.
    mask_image.reset();
    dirty = true;
    const ZFilePath path = file_in(mask_folder, mask_files[index]);
    if (!path.is_file()) {
        zout() << "MakeupGroup::set_mask (" << label << "): missing mask file: " << path.inq_full_path() << "\n";
        return;
    }
    try {
        ZJpgImageReader reader(path);
        std::unique_ptr<ZGeneralPixelMap> image = reader.read_pixel_map(0, 0);
        if (image) {
            // The mask is kept only if the conversion really gave an 8-bit single-channel image
            // with pixels; otherwise the shadow is rendered without one.
            image->convert_to_grey();
            if (image->type == ZGeneralPixelMap::Alpha8 && image->has_pixels())
                mask_image = std::move(image);
        }
    } catch (const ZException& e) {
        zout() << "MakeupGroup::set_mask (" << label << "): exception: " << e.message() << "\n";
    }
}

void MakeupGroup::set_colours(const uint32_t new_colours[5], double new_opacity, const int params[9])
{
    bool changed = new_opacity != opacity;
    for (int i = 0; i < 5; ++i)
        changed = changed || new_colours[i] != colours[i];
    // Every parameter counts: the eye shadows and liners are coloured by the second and
    // third triples, one per face side.
    for (int i = 0; i < 9; ++i)
        changed = changed || params[i] != colour_params[i];
    // Copied only after the comparisons above, which need the old values.
    std::copy(new_colours, new_colours + 5, colours);
    std::copy(params, params + 9, colour_params);
    opacity = new_opacity;
    if (changed)
        dirty = true;
}

void MakeupGroup::set_face_geometry(const ZVector& points, const ZIntVector& triangles, bool no_erase,
                                    const ZIntRect& rect, int level)
{
    // The counts are compared first so that the loop below never indexes past the end of the
    // stored points.
    bool points_changed = points.inq_count() != face_points.inq_count();
    for (int k = 0; !points_changed && k < points.inq_count(); ++k)
        points_changed = points[k] != face_points[k];
    const bool changed = points_changed || triangles != face_triangles || no_erase != no_teeth_erase ||
                         !(rect == face_rect) || level != pyramid_level;
    face_points = points;
    face_triangles = triangles;
    no_teeth_erase = no_erase;
    face_rect = rect;
    pyramid_level = level;
    if (changed)
        dirty = true;
}

// Leaves the dirty flag alone: a new pose changes which loaded frames are blended, so no look has
// to be read again.
void MakeupGroup::set_pose(double x, double y, double scale)
{
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        layer->set_pose(x, y, scale);
}

void MakeupGroup::set_gloss(double value)
{
    if (!layers.empty() && layers.front()->set_gloss(value))
        dirty = true;
}

void MakeupGroup::set_lash_softness(double value)
{
    if (prefix != QLatin1String("eye_"))
        return;
    bool changed = false;
    // The call stands before `|| changed` on purpose: the other way round, short-circuiting would
    // skip the remaining layers once one had changed.
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        changed = layer->set_lash_softness(value) || changed;
    if (changed)
        dirty = true;
}

void MakeupGroup::prepare_frames(const ZGeneralPixelMap& image, const ZIntRect& region,
                                 const std::vector<MakeupListPair>& mouth_lists)
{
    // A named empty list lets the conditional below yield a reference in both cases, so the mouth
    // lists are not copied for each layer.
    static const std::vector<MakeupListPair> none;
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        MakeupCompositor::prepare(*layer, image, region, group_kind == KIND_MOUTH ? mouth_lists : none);
}

void MakeupGroup::paint(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
                        const ZIntRect& working)
{
    // Written as a negation so that a NaN opacity also paints nothing.
    if (!(opacity > 0.0))
        return;
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        MakeupCompositor::paint(*layer, image, mask, region, working);
}

void MakeupGroup::load_look(const MakeupPointLists& lists, int colour_offset, double upper_lash_shift,
                            double lower_lash_shift, const ZDoublePoint& lash_direction, bool force, bool,
                            bool single_record)
{
    // A group without changes keeps its frames. `force` overrides this for the lashes alone, whose
    // points also depend on the shifts and direction passed in, which the dirty flag does not
    // track.
    if (!dirty && !(force && group_kind == KIND_LASHES))
        return;
    // Freed before anything can fail, so every early return below leaves the layers empty rather
    // than showing the previous look.
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        layer->free_frames();

    const QString name = look_index > 0 && look_index < look_files.size() ? look_files[look_index] : QString();
    const ZFilePath path = file_in(look_folder, name);
    if (name.isEmpty() || !path.is_file() || !(opacity > 0.0)) {
        // Having nothing to render is a finished state, so the flag is cleared. The returns after
        // a failed open leave it set, and the next call tries again.
        dirty = false;
        return;
    }

    // The lashes follow the lids, moved along the lash direction.
    ZVector points = face_points;
    const int point_count = points.inq_count() / 2;
    if (group_kind == KIND_LASHES) {
        for (size_t side = 0; side < lists.eye_lid_lists.size() && side < layers.size(); ++side) {
            const MakeupListPair& lids = lists.eye_lid_lists[side];
            const std::pair<const std::vector<int>*, double> moves[2] = {{&lids.first, upper_lash_shift},
                                                                         {&lids.second, lower_lash_shift}};
            for (const auto& [list, shift] : moves) {
                // Only entries 1 to 3 move. Entries 0 and 4 of the five lid points used later stay
                // where they are, so the ends of the lashes remain fixed to the eye.
                for (size_t k = 1; k <= 3 && k < list->size(); ++k) {
                    const int i = (*list)[k];
                    if (i < 0 || i >= point_count)
                        continue;
                    points[2 * i] += shift * lash_direction.x;
                    points[2 * i + 1] += shift * lash_direction.y;
                }
            }
        }
    }

    MakeupLookFile file;
    if (!file.open(path)) {
        zout() << "MakeupGroup::load_look: cannot open " << path.inq_full_path() << "\n";
        return;
    }
    // Versions 1 to 3 hold no records of their own: they name a base look and bring a palette for
    // it. Any other version is itself the body to render.
    const int32_t version = file.read_int32();
    // Stays at -1 unless the file is version 3, and is handed to every layer below, so a shine
    // left by an earlier look is replaced.
    int shine = -1;
    ZShortVector palette;
    bool has_palette = false;
    int body_version = version;
    MakeupLookFile base;
    MakeupLookFile* body = &file;
    if (version >= 1 && version <= 3) {
        if (version == 3)
            shine = file.read_uint8();
        const QString base_name = file.read_text();
        const int32_t length = file.read_count(1);
        file.read_palette(palette, length);
        // Version 2 stores four values per palette entry, the others three. A length of 10 fits
        // neither stride and is refused.
        const int stride = version == 2 ? 4 : 3;
        if (length % stride != 0)
            file.refuse();
        has_palette = true;
        // For the prefix "mouth_", a base name "Soft Pink" becomes mouth_soft_pink.makeup.
        const QString base_file =
            prefix + QString(base_name).replace(QLatin1Char(' '), QLatin1Char('_')).toLower() + ".makeup";
        // A base name is a bare name in the same folder; anything else counts as missing.
        const bool bare = !base_name.contains(QLatin1Char('/')) && !base_name.contains(QLatin1Char('\\')) &&
                          !base_name.contains(QLatin1String("..")) && ZFilePath::is_bare_name(base_file);
        const ZFilePath base_path = file_in(look_folder, base_file);
        if (!bare || !base.open(base_path)) {
            zout() << "MakeupGroup::load_look: cannot open the base look " << base_name << " of "
                   << path.inq_full_path() << "\n";
            return;
        }
        body = &base;
        body_version = base.read_int32();
    }
    for (const std::unique_ptr<MakeupLayer>& layer : layers)
        layer->shine = shine;

    // Rendering has to come first, because the palette step below recolours the frames it
    // produces.
    render_body(*body, body_version, lists, points, colour_offset, single_record);

    if (has_palette && palette.inq_count() > 0) {
        const int look_stride = version == 2 ? 4 : 3;
        std::vector<ZShortVector> bases(layers.size());
        for (size_t i = 0; i < layers.size(); ++i)
            layers[i]->extract_base_palette(bases[i]);
        if (layers.size() == 2 && !layers[0]->frames.empty() && !layers[1]->frames.empty()) {
            // Both sides contribute to one shared base palette: even entries stay from the first
            // layer and odd ones come from the second. With five colours, entries 1 and 3 are
            // replaced. The smaller count keeps both reads in range.
            const int colours = std::min(bases[0].inq_count(), bases[1].inq_count()) / 3;
            for (int k = 1; k < colours; k += 2)
                for (int c = 0; c < 3; ++c)
                    bases[0][3 * k + c] = bases[1][3 * k + c];
        }
        // If the first layer got no frames, its palette says nothing about the look, so the second
        // layer's is used.
        const ZShortVector base_palette = layers.front()->frames.empty() && layers.size() > 1 ? bases[1] : bases[0];
        // Without a single full base colour there is nothing to match against, so the frames keep
        // the colours they were rendered with.
        if (base_palette.inq_count() < 3) {
            dirty = false;
            return;
        }
        // Done once on the shared palette, before the copies below, so that both sides use the
        // same order of colours.
        SwatchModel::reorder_palette_to_match(palette, base_palette, look_stride, 3);
        for (const std::unique_ptr<MakeupLayer>& layer : layers) {
            if (layer->frames.empty())
                continue;
            // Each layer works on its own copy because the gains differ per side. A gain of 256
            // means unchanged: value 100 with offset 20 and gain 128 gives 120 * 128 / 256 = 60.
            // The upper limit is 255, but negative results are kept. The fourth value of a version
            // 2 entry is not scaled.
            ZShortVector own = palette;
            for (int k = 0; k + 2 < own.inq_count(); k += look_stride)
                for (int c = 0; c < 3; ++c)
                    own[k + c] = int16_t(std::clamp((int(own[k + c]) + colour_offset) * layer->colour_gains[c] / 256,
                                                    -32768, 255));
            layer->recolour_frames(base_palette, own, look_stride);
        }
    }
    // Reached only when everything succeeded; an exception on the way leaves the flag set, so the
    // look is loaded again next time.
    dirty = false;
}

void MakeupGroup::render_body(MakeupLookFile& file, int version, const MakeupPointLists& lists, const ZVector& points,
                              int colour_offset, bool single_record)
{
    // P counts single coordinates and n counts points, so index checks use n and reads from the
    // file use P.
    const int P = points.inq_count();
    const int n = P / 2;
    ZShortVector reference;
    if (version != 4)
        file.read_shorts(reference, P);
    // Every record holds, per layer, at least a 20-byte header and one short row.
    const int64_t min_record = (version == 4 ? 2 * int64_t(P) : 0) + int64_t(layers.size()) * 22;
    const int32_t record_count = file.read_int32();
    // Checked before any rendering so that a damaged count cannot start a huge loop. With P = 200,
    // version 4 and two layers, a record takes at least 400 + 44 = 444 bytes. The product is
    // formed in 64 bits and cannot overflow.
    if (record_count > 0 && int64_t(record_count) * min_record > file.inq_bytes_left())
        file.refuse();

    // Keeps a side's input together with the mask view and mask points that the input points to.
    struct SideInput
    {
        MakeupRenderInput input;
        ZGeneralPixelMap mask_view;
        ZVector mask_points;
    };
    // Sized once and not to be resized afterwards: the inputs hold pointers into these elements,
    // which a reallocation would leave dangling.
    std::vector<SideInput> sides(layers.size());
    for (size_t side = 0; side < layers.size(); ++side) {
        MakeupRenderInput& in = sides[side].input;
        std::copy(colours, colours + 5, in.colours);
        in.opacity = opacity;
        // Borrowed, like the other pointers in the input, so a layer may rely on it only until
        // this function returns.
        in.face_points = &points;
        in.triangles = &face_triangles;
        in.pyramid_level = pyramid_level;
        in.face_rect = face_rect;
        // Shadows and eyeliners take gains 3 to 5 on side 0 and 6 to 8 on side 1; the other
        // products take 0 to 2. The limit of 6 below keeps any further side inside the nine
        // values.
        const int first_gain = (group_kind == KIND_SHADOW || group_kind == KIND_LINER) ? 3 + 3 * int(side) : 0;
        for (int c = 0; c < 3; ++c)
            in.colour_gains[c] = colour_params[std::min(first_gain, 6) + c];
        in.colour_offset = colour_offset;
        in.single_record = single_record;
        in.record_count = std::max(1, record_count);
        in.side = int(side);
        if (version == 4)
            in.eye_lists = &lists.eye_lid_lists;
        if (group_kind == KIND_MOUTH && !no_teeth_erase && !lists.teeth_lists.is_empty())
            in.teeth_lists = &lists.teeth_lists;

        // Control points of the product.
        std::vector<int>& m = in.control_indices;
        std::vector<int>& w = in.control_weights;
        // Null when the face has no lid lists for this side, which makes the products that need
        // them unusable below.
        const MakeupListPair* lids = side < lists.eye_lid_lists.size() ? &lists.eye_lid_lists[side] : nullptr;
        bool usable = true;
        switch (group_kind) {
        case KIND_LASHES:
            usable = lids && entries_fit(lids->first, 5, n) && entries_fit(lids->second, 5, n);
            // Upper and lower lid points alternate, giving ten control points, all with weight 1.
            for (int k = 0; usable && k < 5; ++k) {
                m.push_back(lids->first[size_t(k)]);
                m.push_back(lids->second[size_t(k)]);
                w.push_back(1);
                w.push_back(1);
            }
            break;
        case KIND_SHADOW:
        case KIND_LINER: {
            const std::vector<int>* lid = lids ? (upper ? &lids->first : &lids->second) : nullptr;
            usable = lid && entries_fit(*lid, 5, n);
            for (int k = 0; usable && k < 5; ++k) {
                m.push_back((*lid)[size_t(k)]);
                w.push_back(1);
            }
            if (usable && group_kind == KIND_SHADOW) {
                const std::vector<int>* outer =
                    side < lists.outer_eye_lists.size() ? &lists.outer_eye_lists[side].second : nullptr;
                // The outer eye points, and the extra ones for a face that is not frontal, come
                // after the five lid points with weight 0. That makes 11 control points for a
                // frontal face and 14 otherwise.
                usable = outer && entries_fit(*outer, 6, n) && (frontal || entries_fit(lists.extra_eye_points, 3, n));
                for (int k = 0; usable && k < 6; ++k) {
                    m.push_back((*outer)[size_t(k)]);
                    w.push_back(0);
                }
                for (int k = 0; usable && !frontal && k < 3; ++k) {
                    m.push_back(lists.extra_eye_points[size_t(k)]);
                    w.push_back(0);
                }
            }
            break;
        }
        case KIND_MOUTH:
            usable = lists.mouth_lists.size() >= 2 && entries_fit(lists.mouth_extra_points, 5, n);
            for (size_t pair = 0; usable && pair < 2; ++pair)
                usable = entries_fit(lists.mouth_lists[pair].first, 7, n) &&
                         entries_fit(lists.mouth_lists[pair].second, 7, n);
            // Position by position, one point from each of the four lip curves, then the five
            // extra points: 4 * 7 + 5 = 33, all with weight 1.
            for (int j = 0; usable && j < 7; ++j) {
                for (size_t pair = 0; pair < 2; ++pair) {
                    m.push_back(lists.mouth_lists[pair].first[size_t(j)]);
                    m.push_back(lists.mouth_lists[pair].second[size_t(j)]);
                }
            }
            for (int k = 0; usable && k < 5; ++k)
                m.push_back(lists.mouth_extra_points[size_t(k)]);
            w.assign(m.size(), 1);
            break;
        // Other kinds, such as the "liner_" product, are rendered without control points, which is
        // not an error.
        default:
            break;
        }
        if (!usable) {
            zout() << "MakeupGroup::load_look (" << prefix << "): the face's point lists are too short\n";
            // Emptied so that no partial set is used. The layer still takes part in the record
            // loop, which keeps the file position in step.
            m.clear();
            w.clear();
        }

        // Each side's half of the mask image with its points.
        if (group_kind == KIND_SHADOW && mask_image && mask_image->width >= 2 && shadow_points.inq_count() == P) {
            // An odd last column is left out: a width of 101 gives halves of 50, columns 0 to 49
            // and 50 to 99. The width check above ensures that neither half is empty.
            const int half = mask_image->width / 2;
            const ZIntRect part = side == 0 ? ZIntRect(0, 0, half, mask_image->height)
                                            : ZIntRect(half, 0, 2 * half, mask_image->height);
            sides[side].mask_view = ZGeneralPixelMap(*mask_image, part);
            sides[side].mask_points = ZVector(shadow_points, 0);
            // The second view starts at column `half`, so its x values move left by the same
            // distance in 1/256 pixel, 12800 for a half of 50. The step of 2 leaves the y values
            // alone.
            if (side != 0)
                for (int k = 0; k < P; k += 2)
                    sides[side].mask_points[k] -= double(half) * 256.0;
            in.mask_view = &sides[side].mask_view;
            in.mask_points = &sides[side].mask_points;
        }
    }

    ZShortVector record_reference;
    for (int32_t record = 0; record < record_count; ++record) {
        // Version 4 brings reference points with each record; the other versions use the single
        // set read before the count.
        if (version == 4)
            file.read_shorts(record_reference, P);
        for (size_t side = 0; side < layers.size(); ++side) {
            MakeupLayerImage image;
            // Images follow each other in layer order within a record, so each one has to be read
            // in turn even if its layer makes no use of it.
            file.read_layer_image(image);
            MakeupRenderInput& in = sides[side].input;
            in.reference_points = version == 4 ? &record_reference : &reference;
            in.record_index = record;
            layers[side]->render_record(image, in);
        }
    }
}
