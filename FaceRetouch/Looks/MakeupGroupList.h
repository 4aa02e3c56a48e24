#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "FaceRetouch/Looks/MakeupGroup.h"

class ZFilePath;
class ZGeneralPixelMap;
class ZIntRect;
class ZIntVector;
class ZPixelMapPyramid;
class ZVector;

// The makeup of one face as the engine sees it: the nine makeup groups in painting order
// ("Lipstick", "Lip Liner", "Lower Inner", "Upper Inner", "Lower Outer", "Upper Outer",
// "Upper Eyeliner", "Lower Eyeliner", "Mascara"). The engine talks to the makeup only
// through this list, which passes each call on to every group, to the groups up to the
// current position, or to one group; it keeps the face point lists the looks are fitted
// with and the photograph's black level. Runs on the engine's thread.
class MakeupGroupList
{
public:
    static constexpr int GROUP_COUNT = 9;

    MakeupGroupList(const ZFilePath& folder, bool frontal);
    ~MakeupGroupList();
    MakeupGroupList(const MakeupGroupList&) = delete;
    MakeupGroupList& operator=(const MakeupGroupList&) = delete;

    int inq_group_count() const { return int(groups.size()); }
    MakeupGroup* inq_group(int i) const;

    // The groups that are coloured, prepared and given the lash softness: the first n
    // (all nine at construction); clamped to 0 .. 9.
    void set_current(int n);
    int inq_current() const { return current; }

    void set_folder_all(const ZFilePath& folder, bool frontal);
    // The face point lists (copied) and the two flags the looks are loaded with.
    void set_context(const MakeupPointLists& lists, bool alternate_points, bool single_record);
    // The darkest channel over a sparse grid of level 2 of the photograph's pyramid,
    // in 8-bit units; passed to the looks as their colour offset.
    void measure_black_level(ZPixelMapPyramid& pyramid);
    int inq_black_level() const { return black_level; }

    // Every layer's position between its frames becomes x x scale (-1 the first frame ..
    // 1 the last); y moves nothing. Marks no group for loading.
    void set_pose_all(double x, double y, double scale);
    void set_face_geometry_all(const ZVector& points, const ZIntVector& triangles, bool no_teeth_erase,
                               const ZIntRect& rect, int level);
    // `record` holds 16 doubles per group in group order: five colours as red, green, blue
    // in 0 .. 1, then the opacity. Each colour parameter k is scaled by factor k mod 3. A
    // record of another length changes nothing.
    void set_colours_active(const std::vector<double>& record, const double parameters[9], double f0, double f1,
                            double f2);
    void set_gloss_first(double value);
    void set_lash_softness_active(double value);
    // Loads every group's look. A group whose file is corrupt keeps what it rendered, stays
    // dirty and reports one line; the others load on.
    void load_all(double upper_lash_shift, double lower_lash_shift, const ZDoublePoint& lash_direction, bool force);
    void prepare_active(const ZGeneralPixelMap& image, const ZIntRect& region);
    // Refines the active groups' mouth layers of several frames against the photograph
    // (MakeupCompositor::refine).
    void refine_active(const ZGeneralPixelMap& photograph, const ZIntRect& region);
    void paint_all(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
                   const ZIntRect& working);

    // Looks of group i (empty lists and labels for another index).
    QStringList inq_look_labels_of(int i) const;
    QString inq_look_label_of(int i) const;
    void set_look_of(int i, const QString& label);
    // Eye-shadow masks: the upper zones (groups 3 and 5) or the lower ones (2 and 4).
    QStringList inq_shadow_mask_labels(bool upper) const;
    QString inq_shadow_mask_label(bool upper) const;
    void set_shadow_masks(bool upper, const QString& label);

private:
    std::vector<std::unique_ptr<MakeupGroup>> groups;
    int current = GROUP_COUNT;
    MakeupPointLists lists;
    int black_level = 0;
    bool alternate_points = false;
    bool single_record = false;
};
