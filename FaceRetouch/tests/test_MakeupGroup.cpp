/*
 * Checks how a makeup group lists looks and masks by the file names in a folder, and how a choice
 * by label moves its index and its dirty flag. The tests write small files into a temporary
 * folder, call set_folder, then choose with set_look or set_mask. The listing is a snapshot, so
 * files added or removed afterwards show how the group copes with a stale one. DebugLines gathers
 * lines from its construction on and has to be made before the call under test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FaceRetouch/Looks/MakeupGroup.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace makeup_test;

namespace {

ZFilePath folder_path(const QString& dir)
{
    return ZFilePath(dir + "/", true);
}

// Expected values of one group. Rows are matched to groups by position alone, so a new group needs
// its row at the same index.
struct TableRow
{
    const char* prefix;
    int layers;
    int group_kind;
    int layer_kind;
    bool upper;
    const char* mask_prefix;
};

// The inner and outer zones of a lid share a mask prefix, so one file upper_x.jpg is offered to
// both upper groups.
const TableRow TABLE[] = {
    {"mouth_", 1, 4, 1, false, ""},          {"liner_", 1, 0, 0, false, ""},
    {"lower_inner_", 2, 1, 2, false, "lower_"}, {"upper_inner_", 2, 1, 2, true, "upper_"},
    {"lower_outer_", 2, 1, 2, false, "lower_"}, {"upper_outer_", 2, 1, 2, true, "upper_"},
    {"upper_eyeliner_", 2, 2, 3, true, ""},  {"lower_eyeliner_", 2, 2, 3, false, ""},
    {"eye_", 2, 3, 0, false, ""},
};

// The grey goes into blue, green and red under full alpha: 200 gives 0xFFC8C8C8. A failed
// ASSERT_TRUE leaves just this helper, so the calling test runs on without its mask file.
void write_mask(const QString& path, int width, int height, uint8_t grey)
{
    ZGeneralPixelMap map(width, height, ZGeneralPixelMap::BGRA8);
    map.fill_pixel(0xFF000000u | (uint32_t(grey) << 16) | (uint32_t(grey) << 8) | grey);
    ASSERT_TRUE(save_jpeg(path.toUtf8().constData(), map, 95));
}

}  // namespace

TEST(MakeupGroupTable, NineGroupsWithTheirKindsPrefixesAndSides)
{
    QTemporaryDir dir;
    const auto groups = make_makeup_groups(folder_path(dir.path()), true);
    // Has to be fatal: the loop indexes TABLE by group, and an extra group would read past its
    // end.
    ASSERT_EQ(groups.size(), std::size(TABLE));
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(TABLE[i].prefix);
        const MakeupGroup& g = *groups[i];
        EXPECT_EQ(g.prefix, QString(TABLE[i].prefix));
        EXPECT_EQ(int(g.layers.size()), TABLE[i].layers);
        EXPECT_EQ(g.group_kind, TABLE[i].group_kind);
        EXPECT_EQ(g.layer_kind, TABLE[i].layer_kind);
        EXPECT_EQ(g.upper, TABLE[i].upper);
        EXPECT_EQ(g.mask_prefix, QString(TABLE[i].mask_prefix));
        // An empty folder offers only "none".
        EXPECT_EQ(g.inq_look_labels(), QStringList{"none"});
        EXPECT_EQ(g.inq_mask_labels(), g.mask_prefix.isEmpty() ? QStringList() : QStringList{"none"});
        for (size_t s = 0; s < g.layers.size(); ++s)
            EXPECT_EQ(g.layers[s]->side, int(s));
    }
}

// A label is the file name without prefix and extension, with underscores turned into spaces and
// surplus ones dropped: mouth_Deep__Red_.makeup gives "Deep Red". The order is case-sensitive, as
// "Deep Red" stands before "a". The content plays no part in the listing: the files hold a single
// x.
TEST(MakeupGroupCatalogue, LabelsComeFromTheNamesInOrderAfterNone)
{
    QTemporaryDir dir;
    for (const char* name : {"mouth_soft_pink.makeup", "mouth_Deep__Red_.makeup", "mouth_a.makeup",
                             "liner_soft_pink.makeup", "mouth_notes.txt", "upper_x.jpg", "upper_Smoky_Eye.jpg",
                             "lower_y.jpg"})
        ASSERT_TRUE(write_file(dir.filePath(name), "x"));
    MakeupGroup mouth("mouth_", 1, QString());
    mouth.set_folder(folder_path(dir.path()), true);
    EXPECT_EQ(mouth.inq_look_labels(), (QStringList{"none", "Deep Red", "a", "soft pink"}));
    EXPECT_EQ(mouth.look_stems, (QStringList{"none", "Deep__Red_", "a", "soft_pink"}));

    MakeupGroup upper("upper_inner_", 2, "upper_");
    upper.set_folder(folder_path(dir.path()), true);
    EXPECT_EQ(upper.inq_mask_labels(), (QStringList{"none", "Smoky Eye", "x"}));
    EXPECT_EQ(upper.inq_look_labels(), QStringList{"none"});
}

// A label is looked up in the present listing first; if that fails, the folder is listed again,
// and a label still unknown falls back to "none".
TEST(MakeupGroupCatalogue, SetLookIgnoresCaseAndListsTheFolderAgainOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(write_file(dir.filePath("mouth_Soft_Pink.makeup"), "x"));
    MakeupGroup g("mouth_", 1, QString());
    g.set_folder(folder_path(dir.path()), true);
    g.dirty = false;
    g.set_look("soft pink");
    EXPECT_EQ(g.look_index, 1);
    EXPECT_TRUE(g.dirty);
    EXPECT_EQ(g.inq_look_label(), "Soft Pink");

    // The same look again changes nothing.
    g.dirty = false;
    g.set_look("SOFT PINK");
    EXPECT_FALSE(g.dirty);

    // A look added after the listing is found by the second pass.
    ASSERT_TRUE(write_file(dir.filePath("mouth_coral.makeup"), "x"));
    g.set_look("Coral");
    EXPECT_EQ(g.inq_look_label(), "coral");

    // An unknown label selects "none" and marks the group dirty.
    g.dirty = false;
    g.set_look("nothing like it");
    EXPECT_EQ(g.look_index, 0);
    EXPECT_TRUE(g.dirty);
}

// The rows run in order on shared groups, so a result can depend on the row before it. The shadow
// group lists none, broken, gone, smoky as 0 to 3. Asking for "none" keeps smoky at 3 with its
// image. A missing or unreadable file still moves the index, to 2 and 1, but leaves no image. The
// unknown label then finds index 1 already chosen, so no line is written.
TEST(MakeupGroupCatalogue, SetMaskWritesTheLinesOfItsOutcomes)
{
    QTemporaryDir dir;
    QTemporaryDir empty;
    write_mask(dir.filePath("upper_smoky.jpg"), 16, 8, 200);
    ASSERT_TRUE(write_file(dir.filePath("upper_broken.jpg"), "not a jpeg"));
    const QString missing_path = dir.filePath("upper_gone.jpg");
    ASSERT_TRUE(write_file(missing_path, "x"));

    MakeupGroup lipstick("mouth_", 1, QString());
    lipstick.set_folder(folder_path(dir.path()), true);
    MakeupGroup bare("upper_inner_", 2, "upper_");
    bare.set_folder(folder_path(empty.path()), true);
    MakeupGroup shadow("upper_inner_", 2, "upper_");
    shadow.set_folder(folder_path(dir.path()), true);
    // Remove one listed file so that its mask goes missing.
    ASSERT_TRUE(QFile::remove(missing_path));

    struct Case
    {
        MakeupGroup* group;
        const char* label;
        const char* line;  // expected line, "" for none
        int index;         // mask index afterwards
        bool has_image;
    };
    const Case cases[] = {
        {&lipstick, "smoky", "MakeupGroup::set_mask (smoky): program error: no masks available.", 0, false},
        {&bare, "smoky", "MakeupGroup::set_mask (smoky): mask not found, none available to subsitute.", 0, false},
        {&shadow, "SMOKY", "", 3, true},
        {&shadow, "none", "", 3, true},
        {&shadow, "gone", "MakeupGroup::set_mask (gone): missing mask file: ", 2, false},
        {&shadow, "broken", "MakeupGroup::set_mask (broken): exception: ", 1, false},
        {&shadow, "unknown", "", 1, false},  // substitutes the first real mask: already chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DebugLines out;
        c.group->dirty = false;
        c.group->set_mask(c.label);
        if (*c.line) {
            ASSERT_EQ(out.lines.size(), 1u);
            EXPECT_EQ(out.lines[0].rfind(c.line, 0), 0u) << out.lines[0];
        } else {
            EXPECT_TRUE(out.lines.empty());
        }
        EXPECT_EQ(c.group->mask_index, c.index);
        EXPECT_EQ(c.group->mask_image != nullptr, c.has_image);
    }
    // The removed file is still listed: set_mask did not read the folder again, and the indexes in
    // the table rest on that.
    EXPECT_EQ(shadow.mask_labels, (QStringList{"none", "broken", "gone", "smoky"}));
}

TEST(MakeupGroupCatalogue, MissingMaskLineNamesTheFullPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lower_gone.jpg");
    ASSERT_TRUE(write_file(path, "x"));
    MakeupGroup g("lower_inner_", 2, "lower_");
    g.set_folder(folder_path(dir.path()), true);
    ASSERT_TRUE(QFile::remove(path));
    DebugLines out;
    g.set_mask("gone");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], "MakeupGroup::set_mask (gone): missing mask file: " + path.toStdString());
    EXPECT_TRUE(g.dirty);
}

// Choices are carried over by label, not by index: b is mask 2 of none, a, b in the first folder
// and mask 1 of none, b in the second. With the second argument false, looks come from the sibling
// folder Straight, so green is found although ThreeQuarter holds no looks.
TEST(MakeupGroupCatalogue, ANewFolderKeepsTheChoicesItAlsoHolds)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("Straight");
    QDir(root.path()).mkpath("ThreeQuarter");
    const QString straight = root.filePath("Straight"), turned = root.filePath("ThreeQuarter");
    ASSERT_TRUE(write_file(straight + "/upper_inner_blue.makeup", "x"));
    ASSERT_TRUE(write_file(straight + "/upper_inner_green.makeup", "x"));
    write_mask(straight + "/upper_a.jpg", 8, 4, 100);
    write_mask(straight + "/upper_b.jpg", 8, 4, 100);
    write_mask(turned + "/upper_b.jpg", 8, 4, 100);

    MakeupGroup g("upper_inner_", 2, "upper_");
    g.set_folder(folder_path(straight), true);
    g.set_look("green");
    g.set_mask("b");
    ASSERT_EQ(g.inq_mask_label(), "b");

    // The turned pose takes its looks from the frontal folder and its masks from its own.
    g.set_folder(folder_path(turned), false);
    EXPECT_EQ(g.look_folder.inq_directory().to_qstring(), straight + "/");
    EXPECT_EQ(g.mask_folder.inq_directory().to_qstring(), turned + "/");
    EXPECT_FALSE(g.frontal);
    EXPECT_EQ(g.inq_look_label(), "green");
    EXPECT_EQ(g.inq_mask_labels(), (QStringList{"none", "b"}));
    EXPECT_EQ(g.inq_mask_label(), "b");
}

// The file holds a 32-bit count of values, not of pairs, then the 16-bit values. Going from
// sixteenths to 256ths multiplies by 16, so 32767 becomes 524272 and the stored type has to be
// wider than 16 bits.
TEST(MakeupGroupCatalogue, ShadowPointsAreReadInSixteenthsAndStoredIn256ths)
{
    QTemporaryDir dir;
    QByteArray bytes;
    put32(bytes, 4);
    for (int v : {16, -32, 1, 32767})
        put16(bytes, v);
    ASSERT_TRUE(write_file(dir.filePath("shadow_markup.mu"), bytes));
    MakeupGroup shadow("lower_outer_", 2, "lower_");
    shadow.set_folder(folder_path(dir.path()), true);
    ASSERT_EQ(shadow.shadow_points.inq_count(), 4);
    EXPECT_EQ(shadow.shadow_points[0], 256);
    EXPECT_EQ(shadow.shadow_points[1], -512);
    EXPECT_EQ(shadow.shadow_points[2], 16);
    EXPECT_EQ(shadow.shadow_points[3], 32767 * 16);

    // A count beyond the bytes present is refused and leaves no points.
    QByteArray lying;
    put32(lying, 1000000);
    put16(lying, 1);
    ASSERT_TRUE(write_file(dir.filePath("shadow_markup.mu"), lying));
    // Starts with three elements to show that a refused read leaves the caller's vector at its
    // size.
    ZIntVector out(3);
    EXPECT_FALSE(MakeupGroup::read_shadow_markup(ZFilePath(dir.filePath("shadow_markup.mu")), out));
    EXPECT_EQ(out.inq_count(), 3);
    DebugLines lines;
    // Setting the same folder reads the file again; the refusal drops the four points read earlier
    // and writes one line.
    shadow.set_folder(folder_path(dir.path()), true);
    EXPECT_EQ(shadow.shadow_points.inq_count(), 0);
    EXPECT_EQ(lines.lines.size(), 1u);
}

// Any of the nine colour gains makes the group render its look again: the eye shadows and
// liners take their colour from the second and third triples, one per face side.
TEST(MakeupGroupColours, EveryGainCountsAsAChange)
{
    const uint32_t colours[5] = {0xFF102030u, 0xFF203040u, 0xFF304050u, 0xFF405060u, 0xFF506070u};
    for (int k = 0; k < 9; ++k) {
        MakeupGroup g("upper_inner_", 2, "upper_");
        int params[9] = {256, 256, 256, 256, 256, 256, 256, 256, 256};
        g.set_colours(colours, 0.5, params);
        g.dirty = false;
        // The first call stored these values, so repeating them must count as no change. Without
        // this step, a group that turns dirty on every call would pass.
        g.set_colours(colours, 0.5, params);
        EXPECT_FALSE(g.dirty) << k;
        params[k] = 300;
        g.set_colours(colours, 0.5, params);
        EXPECT_TRUE(g.dirty) << k;
    }
}
