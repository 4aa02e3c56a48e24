#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

class MakeupLookFile;
class ZGeneralPixelMap;

// The face point lists a look is fitted with, as the engine's face model gives them.
struct MakeupPointLists
{
    std::vector<int> extra_eye_points;          // three points the shadows use in turned poses
    std::vector<MakeupListPair> eye_lid_lists;  // per side: upper lid, lower lid (5 entries or more)
    std::vector<MakeupListPair> outer_eye_lists;  // per side: the second list has 6 entries or more
    std::vector<MakeupListPair> mouth_lists;    // two pairs, 7 entries or more each
    MakeupListPair teeth_lists;                 // the teeth outline, or empty
    std::vector<int> mouth_extra_points;        // five points
};

// One makeup product of a face (lipstick, lip liner, an eye-shadow zone, an eyeliner or
// mascara): its catalogue of looks (prefix + stem + ".makeup" files in the makeup folder)
// and, for the eye-shadow zones, of mask images (mask prefix + stem + ".jpg"), the chosen
// look and mask, the look's colours and strength and the face it was rendered for, and
// one MakeupLayer per face side it covers. Problems are written as one line to the debug
// output; the group stays usable.
class MakeupGroup
{
public:
    // The groups' kinds: 0 none, 1 shadow, 2 liner, 3 lashes, 4 mouth.
    static constexpr int KIND_NONE = 0, KIND_SHADOW = 1, KIND_LINER = 2, KIND_LASHES = 3, KIND_MOUTH = 4;

    // `layer_count` layers; the folder is set with set_folder.
    MakeupGroup(const QString& prefix, int layer_count, const QString& mask_prefix);
    ~MakeupGroup();
    MakeupGroup(const MakeupGroup&) = delete;
    MakeupGroup& operator=(const MakeupGroup&) = delete;

    // Points the group at a makeup folder (a pose folder; its looks are taken from the
    // frontal "Straight" folder beside it), rebuilds the catalogues and chooses the
    // remembered look and mask again.
    void set_folder(const ZFilePath& folder, bool frontal);

    QStringList inq_look_labels() const { return look_labels; }
    QStringList inq_mask_labels() const { return mask_labels; }
    // The label at the current index; empty beyond the list.
    QString inq_look_label() const;
    QString inq_mask_label() const;
    void set_look(const QString& label);
    void set_mask(const QString& label);

    void set_colours(const uint32_t colours[5], double opacity, const int params[9]);
    void set_face_geometry(const ZVector& points, const ZIntVector& triangles, bool no_teeth_erase,
                           const ZIntRect& rect, int level);
    void set_pose(double x, double y, double scale);
    void set_gloss(double value);
    void set_lash_softness(double value);

    // Renders the current look's frames for every layer (only when dirty, or for the
    // lashes when forced). A missing look file or an opacity of 0 leaves no frames and
    // clears dirty; a file that cannot be opened leaves no frames and dirty set; a
    // corrupt file raises ZFileException (corrupt data) with dirty still set.
    void load_look(const MakeupPointLists& lists, int colour_offset, double upper_lash_shift,
                   double lower_lash_shift, const ZDoublePoint& lash_direction, bool force, bool alternate_points,
                   bool single_record);
    // Adapts the frames to the photograph (MakeupCompositor::prepare).
    void prepare_frames(const ZGeneralPixelMap& image, const ZIntRect& region,
                        const std::vector<MakeupListPair>& mouth_lists);
    // Paints every layer (nothing while the opacity is 0 or less).
    void paint(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
               const ZIntRect& working);

    // Reads a "shadow_markup.mu" file: the values scaled to 1/256 pixel. False (nothing
    // changed) when the file cannot be read or its count does not fit its bytes.
    static bool read_shadow_markup(const ZFilePath& path, ZIntVector& out);

    // ---- state ----
    std::vector<std::unique_ptr<MakeupLayer>> layers;
    ZFilePath mask_folder;
    ZFilePath look_folder;
    QString prefix;
    QStringList look_labels;
    QStringList look_stems;
    QStringList look_files;  // the listed file names ("" for "none"), opened as listed
    QStringList mask_labels;
    QStringList mask_stems;
    QStringList mask_files;
    int look_index = 0;
    int mask_index = 0;
    std::unique_ptr<ZGeneralPixelMap> mask_image;
    ZIntVector shadow_points;
    QString mask_prefix;
    bool dirty = true;
    int group_kind = 0;
    int layer_kind = 0;
    uint32_t colours[5] = {0, 0, 0, 0, 0};
    double opacity = 0.0;
    int colour_params[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    ZVector face_points;
    ZIntVector face_triangles;
    int pyramid_level = 0;
    ZIntRect face_rect;
    bool no_teeth_erase = false;
    bool frontal = true;
    bool upper = false;

private:
    void build_catalogue(const ZFilePath& folder, const QString& file_prefix, const QString& pattern,
                         QStringList& labels, QStringList& stems, QStringList& files) const;
    bool find_look(const QString& label);
    void render_body(MakeupLookFile& file, int version, const MakeupPointLists& lists, const ZVector& points,
                     int colour_offset, bool single_record);
};

// The nine groups in painting order: "Lipstick", "Lip Liner", "Lower Inner", "Upper
// Inner", "Lower Outer", "Upper Outer", "Upper Eyeliner", "Lower Eyeliner", "Mascara",
// each pointed at the folder.
std::vector<std::unique_ptr<MakeupGroup>> make_makeup_groups(const ZFilePath& folder, bool frontal);
