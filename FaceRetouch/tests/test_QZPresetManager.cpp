// The preset manager on presets folders the tests write: the first load, deleted built-in
// presets, dangling and unlisted files, adding, deleting, renaming and choosing file names,
// the defaults, an index write that fails, and applying presets to the face editor.

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/QZPresetIndexFile.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "MakeupTestFiles.h"
#include "QZStreamBuilder.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using makeup_test::DebugLines;
using makeup_test::write_file;

QString q(const ZUString& s)
{
    return s.to_qstring();
}

// Every test gets its own temporary folder, so no test sees another's files. Sections appear as
// numbers throughout: 1 is GLOBAL, 2 SHAPE, 3 SKIN, 4 EYE, 5 TEETH, 6 light, 7 HAIR and 9 makeup,
// while 0 holds session presets.
class PresetManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the built-in folder is created here. The user folder stays a bare path, so a first
        // load has to create it before it can write its index there.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("builtin")));
        builtin = ZFilePath(dir.filePath(QStringLiteral("builtin")), true);
        user = ZFilePath(dir.filePath(QStringLiteral("user")), true);
    }

    QString builtin_file(const QString& name) const { return dir.filePath(QStringLiteral("builtin/") + name); }
    QString user_file(const QString& name) const { return dir.filePath(QStringLiteral("user/") + name); }
    // The one-byte default content is no valid preset stream. That is enough for the load tests,
    // because loading lists a preset by its index entry or file name and does not need its content
    // to parse.
    void write_builtin(const QString& name, const QByteArray& bytes = "x")
    {
        ASSERT_TRUE(write_file(builtin_file(name), bytes));
    }
    // Creates the user folder on demand, so a test that never calls this starts without one. The
    // ASSERT lines leave only this helper when they fail, and the calling test goes on.
    void write_user(const QString& name, const QByteArray& bytes = "x")
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("user")));
        ASSERT_TRUE(write_file(user_file(name), bytes));
    }
    // A missing index reads as an empty array, so a non-empty result also proves that the file
    // exists.
    QByteArray user_index() const
    {
        QFile f(user_file(QStringLiteral("index.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The built-in folder of three GLOBAL presets, two SHAPE presets and one SKIN preset.
    void write_standard_builtin()
    {
        // The sections are interleaved on purpose: a load has to sort the entries into their
        // sections and still keep the file's order inside each one. Some entries carry no type
        // line, and skin_Even carries a USER type that the load must override.
        write_builtin(QStringLiteral("index.txt"),
                      "filename: global_Soft.qzr\nname: Soft\nsection: GLOBAL\nfilters: GENDER_FEMALE\n"
                      "defaults: FEMALE\n\n"
                      "filename: shape_Slim.qzr\nname: Slim\nsection: SHAPE\n\n"
                      "filename: global_Strong.qzr\nname: Strong\nsection: GLOBAL\nfilters: GENDER_MALE\n"
                      "defaults: MALE\n\n"
                      "filename: skin_Even.qzr\nname: Even\nsection: SKIN\ntype: USER\n\n"
                      "filename: global_Young.qzr\nname: Young\nsection: GLOBAL\nfilters: AGE_CHILD\n"
                      "defaults: CHILD\n\n"
                      "filename: shape_Round.qzr\nname: Round\nsection: SHAPE\n");
        // Each index entry needs its file, because a load drops entries whose file is in neither
        // folder.
        for (const char* f : {"global_Soft.qzr", "shape_Slim.qzr", "global_Strong.qzr", "skin_Even.qzr",
                              "global_Young.qzr", "shape_Round.qzr"})
            write_builtin(QString::fromLatin1(f));
    }

    // Reads a section through copy_section, which leaves the list alone when it returns false, so
    // such a section comes back as an empty vector.
    static std::vector<QString> names(const QZPresetManager& m, int32_t section)
    {
        QZPresetList list;
        m.copy_section(section, list);
        std::vector<QString> out;
        for (const auto& p : list)
            out.push_back(p->inq_name());
        return out;
    }

    // The folder is deleted with its contents when the fixture is destroyed, after each test.
    QTemporaryDir dir;
    ZFilePath builtin;
    ZFilePath user;
};

TEST_F(PresetManager, FirstLoadTakesTheBuiltInPresetsAndWritesTheUserIndex)
{
    write_standard_builtin();
    QZPresetManager m;
    m.load(builtin, user, 7);
    EXPECT_EQ(7, m.inq_setting());
    // The reset preset is not in the written index. The load adds it to GLOBAL itself, in front of
    // the others.
    EXPECT_EQ((std::vector<QString>{"Reset to Original", "Soft", "Strong", "Young"}), names(m, 1));
    EXPECT_EQ((std::vector<QString>{"Slim", "Round"}), names(m, 2));
    EXPECT_EQ((std::vector<QString>{"Even"}), names(m, 3));
    for (int32_t s : {2, 3})
        for (const auto& p : m.section_list(s))
            EXPECT_EQ(QZPreset::TYPE_BUILTIN, p->inq_type());  // also the one the index calls USER
    EXPECT_TRUE(m.preset_at(1, 0)->is_reset_preset());
    // The first argument of default_preset chooses by gender: 1 gives the male default, 0 and 2
    // both give the female one. A true second argument asks for the child default and overrides
    // the gender, so Young comes back for 1 and for 0.
    EXPECT_EQ(QStringLiteral("Soft"), m.default_preset(0, false)->inq_name());
    EXPECT_EQ(QStringLiteral("Soft"), m.default_preset(2, false)->inq_name());
    EXPECT_EQ(QStringLiteral("Strong"), m.default_preset(1, false)->inq_name());
    EXPECT_EQ(QStringLiteral("Young"), m.default_preset(1, true)->inq_name());
    EXPECT_EQ(QStringLiteral("Young"), m.default_preset(0, true)->inq_name());

    // The user index lists every preset, sections in order, the reset preset first.
    QZPresetIndexFile written(ZFilePath(user_file(QStringLiteral("index.txt"))));
    written.read();
    std::vector<QString> listed;
    for (const auto& p : written.inq_presets())
        listed.push_back(p->inq_name());
    EXPECT_EQ((std::vector<QString>{"Reset to Original", "Soft", "Strong", "Young", "Slim", "Round", "Even"}),
              listed);
    EXPECT_EQ(QStringLiteral("Soft"), written.inq_female_default()->inq_name());
    EXPECT_EQ(QStringLiteral("Young"), written.inq_child_default()->inq_name());
    // Entry 4 is Slim, after the reset preset, Soft, Strong and Young. Its built-in entry had no
    // type line, so the load must have set the type before writing the index.
    EXPECT_EQ(QZPreset::TYPE_BUILTIN, written.inq_presets()[4]->inq_type());
}

TEST_F(PresetManager, BuiltInResetPresetIsNotDoubled)
{
    // An entry in GLOBAL with an empty file name counts as the reset preset. It needs no file to
    // survive the load, and since one is present the load adds no second.
    write_builtin(QStringLiteral("index.txt"), "filename: global_A.qzr\nname: A\nsection: GLOBAL\n\n"
                                               "filename:\nname: Back\nsection: GLOBAL\n");
    write_builtin(QStringLiteral("global_A.qzr"));
    QZPresetManager m;
    m.load(builtin, user, 1);
    EXPECT_EQ((std::vector<QString>{"A", "Back"}), names(m, 1));
    // The reset preset stays where the index put it, here second, so code must not assume that it
    // is at position 0.
    EXPECT_TRUE(m.preset_at(1, 1)->is_reset_preset());
}

TEST_F(PresetManager, WithoutTheBuiltInFolderOnlyTheResetPresetExists)
{
    QZPresetManager m;
    m.load(ZFilePath(dir.filePath(QStringLiteral("missing")), true), user, 1);
    EXPECT_EQ((std::vector<QString>{"Reset to Original"}), names(m, 1));
    // Asking an empty section for its first preset gives null, so callers have to test the result.
    for (int32_t s = 2; s <= 9; ++s)
        EXPECT_EQ(nullptr, m.preset_at(s, 0));
    // The reset preset never became a default, although it is the only GLOBAL preset there is.
    EXPECT_EQ(nullptr, m.default_preset(0, false));
    EXPECT_EQ(nullptr, m.default_preset(1, true));
    // The index is written even when there was nothing built in to take over, which also creates
    // the user folder.
    EXPECT_FALSE(user_index().isEmpty());
}

TEST_F(PresetManager, DeletedBuiltInsStayDeletedAndUserEntriesKeepTheirData)
{
    write_standard_builtin();
    // The user folder holds only the index here. shape_Round.qzr exists in the built-in folder
    // alone, and that is enough to keep the entry.
    write_user(QStringLiteral("index.txt"), "filename: shape_Round.qzr\nname: Round (mine)\nsection: SHAPE\n"
                                            "type: BUILTIN_DELETED\nfilters: AGE_ADULT\n");
    QZPresetManager m;
    m.load(builtin, user, 1);
    // The user index's entry comes first in the merged list and keeps its data.
    EXPECT_EQ((std::vector<QString>{"Round (mine)", "Slim"}), names(m, 2));
    EXPECT_EQ(QZPreset::TYPE_BUILTIN_DELETED, m.preset_at(2, 0)->inq_type());
    EXPECT_EQ(QZPreset::AGE_ADULT, m.preset_at(2, 0)->inq_age_filter());
    // The first argument of find_preset is the preset's type, not its section: 0 is the user's
    // own, 1 built in and 2 built in but deleted. Round is therefore found under 2 and no longer
    // under 1, though it lies in section 2 either way.
    EXPECT_EQ(m.preset_at(2, 0), m.find_preset(2, ZUString("shape_Round.qzr")));
    EXPECT_EQ(nullptr, m.find_preset(1, ZUString("shape_Round.qzr")));
}

TEST_F(PresetManager, DanglingEntriesGoAndUnlistedFilesArrive)
{
    // eye_Gone.qzr is in neither folder, so its entry has to go. eye_Here.qzr is written below and
    // keeps its place and its filter.
    write_user(QStringLiteral("index.txt"), "filename: eye_Gone.qzr\nname: Gone\nsection: EYE\n\n"
                                            "filename: eye_Here.qzr\nname: Here\nsection: EYE\nfilters: GENDER_MALE\n");
    write_user(QStringLiteral("eye_Here.qzr"));
    // Files missing from the index are taken in by name: the part before the underscore gives the
    // section and the rest the preset's name, so this one becomes "Bright eyes" in EYE.
    write_user(QStringLiteral("eye_Bright eyes.qzr"));
    // Without a section prefix the preset goes to GLOBAL under its whole base name.
    write_user(QStringLiteral("Plain.qzr"));
    // Neither this file nor the next becomes a preset: the extension has to be .qzr in lower case.
    // The exact name lists below would show an extra entry.
    write_user(QStringLiteral("notes.txt"));
    write_user(QStringLiteral("UPPER.QZR"));
    QZPresetManager m;
    m.load(builtin, user, 1);
    EXPECT_EQ((std::vector<QString>{"Here", "Bright eyes"}), names(m, 4));
    EXPECT_EQ(QZPreset::GENDER_MALE, m.preset_at(4, 0)->inq_gender_filter());
    EXPECT_EQ(QZPreset::TYPE_USER, m.preset_at(4, 1)->inq_type());
    EXPECT_EQ(QStringLiteral("eye_Bright eyes.qzr"), q(m.preset_at(4, 1)->inq_filename()));
    EXPECT_EQ((std::vector<QString>{"Reset to Original", "Plain"}), names(m, 1));
    // The unlisted user preset in GLOBAL became every default it may be.
    EXPECT_EQ(QStringLiteral("Plain"), m.default_preset(0, false)->inq_name());
    EXPECT_EQ(QStringLiteral("Plain"), m.default_preset(1, true)->inq_name());
    // The load has already saved the cleaned list, so the dropped entry is gone from the file and
    // the new one is in it without a call to save_index.
    const QByteArray index = user_index();
    EXPECT_FALSE(index.contains("Gone"));
    EXPECT_TRUE(index.contains("filename: eye_Bright eyes.qzr\nname: Bright eyes\nsection: EYE\ntype: USER\n"));
}

TEST_F(PresetManager, FileNamesThatLeaveTheFolderAreNeverTouched)
{
    // An index naming files outside its folder: the entries are dropped, and deleting or
    // renaming cannot reach those files.
    ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("outside.qzr")), "keep"));
    // The second path leads back into the user folder, yet its entry is dropped like the first: a
    // file name with a path in it is refused wherever it ends.
    write_user(QStringLiteral("index.txt"), "filename: ../outside.qzr\nname: Out\nsection: SKIN\n\n"
                                            "filename: ../user/skin_In.qzr\nname: In\nsection: SKIN\n");
    write_user(QStringLiteral("skin_In.qzr"));
    QZPresetManager m;
    m.load(builtin, user, 1);
    // The name alone proves little, as the dropped entry was also called "In". The plain file name
    // checked next shows that this preset came from the unlisted file.
    EXPECT_EQ((std::vector<QString>{"In"}), names(m, 3));
    EXPECT_EQ(QStringLiteral("skin_In.qzr"), q(m.preset_at(3, 0)->inq_filename()));
    EXPECT_FALSE(user_index().contains(".."));

    // Built by hand to get past the check at loading. Its type is 0, a user preset, the kind whose
    // file is removed on deletion and moved on renaming, so those two calls need their own guard.
    auto forged = std::make_shared<QZPreset>(ZUString("../outside.qzr"), QStringLiteral("Out"), 3, 0);
    // An empty path is how preset_path reports a file name it will not place in a folder.
    EXPECT_TRUE(m.preset_path(*forged).is_empty());
    m.delete_preset(forged);
    m.rename_preset(forged, QStringLiteral("Moved"), false);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("outside.qzr"))));
    EXPECT_EQ(QStringLiteral("../outside.qzr"), q(forged->inq_filename()));
}

TEST_F(PresetManager, EveryLaterLoadRewritesTheIndexAndBringsBackTheResetPreset)
{
    write_standard_builtin();
    {
        QZPresetManager m;
        m.load(builtin, user, 1);
        m.delete_preset_at(1, 0);  // the reset preset: built in, so marked deleted and moved last
        EXPECT_EQ(QStringLiteral("Reset to Original"), names(m, 1).back());
        EXPECT_EQ(QZPreset::TYPE_BUILTIN_DELETED, m.section_list(1).back()->inq_type());
        // Deleting does not save, so the marked entry reaches the file only through this call.
        m.save_index();
    }
    // Fixes the starting point for the second load: if the deleted entry were not in the file, the
    // checks after it would prove nothing.
    ASSERT_TRUE(user_index().contains("filename: \nname: Reset to Original\nsection: GLOBAL\ntype: BUILTIN_DELETED\n"));
    // The entry without a file name is in neither folder: the next load drops it, puts a
    // new reset preset first and writes the index again.
    QZPresetManager m;
    m.load(builtin, user, 1);
    EXPECT_EQ((std::vector<QString>{"Reset to Original", "Soft", "Strong", "Young"}), names(m, 1));
    EXPECT_TRUE(m.preset_at(1, 0)->is_reset_preset());
    // The type is BUILTIN again and the entry stands first, so the file was rewritten and not just
    // corrected in memory.
    EXPECT_TRUE(user_index().startsWith("filename: \nname: Reset to Original\nsection: GLOBAL\ntype: BUILTIN\n"));
}

TEST_F(PresetManager, AddingPutsPresetsFirstOrAfterTheResetPresetAndSaves)
{
    write_standard_builtin();
    QZPresetManager m;
    m.load(builtin, user, 1);
    // These presets have no files. Adding does not ask for one, although a later load would drop
    // such entries.
    m.add_preset(std::make_shared<QZPreset>(ZUString("global_Mine.qzr"), QStringLiteral("Mine"), 1, 0));
    m.add_preset(std::make_shared<QZPreset>(ZUString("shape_Mine.qzr"), QStringLiteral("Mine"), 2, 0));
    m.add_preset(std::make_shared<QZPreset>(ZUString("hair_Mine.qzr"), QStringLiteral("Mine"), 7, 0));
    // Section 0 takes session presets, which live in memory only and must not show up in the
    // index.
    m.add_preset(std::make_shared<QZPreset>(ZUString(), QStringLiteral("session"), 0, 0));
    EXPECT_EQ((std::vector<QString>{"Reset to Original", "Mine", "Soft", "Strong", "Young"}), names(m, 1));
    // In sections other than GLOBAL no reset preset holds the first place, so the new preset goes
    // right to the front.
    EXPECT_EQ((std::vector<QString>{"Mine", "Slim", "Round"}), names(m, 2));
    EXPECT_EQ((std::vector<QString>{"Mine"}), names(m, 7));
    EXPECT_TRUE(m.has_session_presets());
    const QByteArray index = user_index();
    EXPECT_TRUE(index.contains("filename: hair_Mine.qzr\nname: Mine\nsection: HAIR\ntype: USER\n"));
    EXPECT_FALSE(index.contains("session"));
    EXPECT_EQ(1, m.index_of_preset(m.preset_at(1, 1)));
    // Presets are compared by identity: an equal copy is not the same preset and gives -1.
    EXPECT_EQ(-1, m.index_of_preset(std::make_shared<QZPreset>(*m.preset_at(1, 1))));
    m.remove_session_presets();
    EXPECT_FALSE(m.has_session_presets());
    // The list starts with one entry so that a cleared list would show. A refused copy_section has
    // to leave it as it was.
    QZPresetList untouched{m.preset_at(1, 0)};
    EXPECT_FALSE(m.copy_section(0, untouched));
    EXPECT_EQ(1u, untouched.size());
}

TEST_F(PresetManager, DeletingMarksBuiltInsRemovesUserFilesAndDoesNotSave)
{
    write_standard_builtin();
    // Not in any index, so the load adds it behind the two built-in presets and its position is 2.
    write_user(QStringLiteral("shape_Mine.qzr"));
    QZPresetManager m;
    m.load(builtin, user, 1);
    EXPECT_EQ((std::vector<QString>{"Slim", "Round", "Mine"}), names(m, 2));
    // Taken after the load, which writes the index itself, so any later difference could only come
    // from the deletions.
    const QByteArray index = user_index();

    // The built-in file stays on disk. The entry has to stay too, because its mark is what keeps a
    // later load from bringing the preset back as new.
    m.delete_preset_at(2, 0);  // built in: kept at the end, deleted
    EXPECT_EQ((std::vector<QString>{"Round", "Mine", "Slim"}), names(m, 2));
    EXPECT_EQ(QZPreset::TYPE_BUILTIN_DELETED, m.preset_at(2, 2)->inq_type());
    EXPECT_TRUE(QFileInfo::exists(builtin_file(QStringLiteral("shape_Slim.qzr"))));

    // Slim has moved to the end, so position 1 is now Mine. Positions taken before a deletion are
    // stale after it.
    m.delete_preset_at(2, 1);  // the user's: gone with its file
    EXPECT_EQ((std::vector<QString>{"Round", "Slim"}), names(m, 2));
    EXPECT_FALSE(QFileInfo::exists(user_file(QStringLiteral("shape_Mine.qzr"))));

    // Two presets are left, so 2 is the first position past the end. Positions out of range are
    // ignored, as is position 0 of the empty section 8 below.
    for (int bad : {-1, 2, 99})
        m.delete_preset_at(2, bad);
    m.delete_preset_at(8, 0);
    EXPECT_EQ((std::vector<QString>{"Round", "Slim"}), names(m, 2));
    // The file still describes the state before the deletions; callers have to call save_index to
    // keep them.
    EXPECT_EQ(index, user_index());
}

TEST_F(PresetManager, DeletingTheFemaleDefaultChoosesTheNextGlobalPreset)
{
    // The presets after F are ordered so that the nearest ones do not qualify: Kid is limited to
    // children and M to men, so only Any can follow F as the female default.
    write_builtin(QStringLiteral("index.txt"),
                  "filename: global_F.qzr\nname: F\nsection: GLOBAL\nfilters: GENDER_FEMALE\ndefaults: FEMALE\n\n"
                  "filename: global_Kid.qzr\nname: Kid\nsection: GLOBAL\nfilters: AGE_CHILD\ndefaults: CHILD\n\n"
                  "filename: global_M.qzr\nname: M\nsection: GLOBAL\nfilters: GENDER_MALE\ndefaults: MALE\n\n"
                  "filename: global_Any.qzr\nname: Any\nsection: GLOBAL\n");
    for (const char* f : {"global_F.qzr", "global_Kid.qzr", "global_M.qzr", "global_Any.qzr"})
        write_builtin(QString::fromLatin1(f));
    QZPresetManager m;
    m.load(builtin, user, 1);
    ASSERT_EQ(QStringLiteral("F"), m.default_preset(2, false)->inq_name());
    // Position 0 is the reset preset, so position 1 is F.
    m.delete_preset_at(1, 1);
    EXPECT_EQ(QStringLiteral("Any"), m.default_preset(2, false)->inq_name());
    // Only the default that pointed to the deleted preset changes; the male and child defaults
    // stay.
    EXPECT_EQ(QStringLiteral("M"), m.default_preset(1, false)->inq_name());
    EXPECT_EQ(QStringLiteral("Kid"), m.default_preset(0, true)->inq_name());

    // The defaults are weak: a preset nobody holds any more is no default.
    QZPresetManager n;
    {
        // The preset is set as a default but never added to a section, so p is its only owner and
        // it dies at the end of this block.
        auto p = std::make_shared<QZPreset>(ZUString("global_x.qzr"), QStringLiteral("x"), 1, 0);
        n.set_child_default(p);
        EXPECT_EQ(p, n.default_preset(1, true));
    }
    EXPECT_EQ(nullptr, n.default_preset(1, true));
}

TEST_F(PresetManager, ChoosingFileNames)
{
    QZPresetManager m;
    // The load comes before the files are written, so the manager's lists know nothing of them.
    // The numbers expected below can only come from looking into the user folder.
    m.load(builtin, user, 1);
    write_user(QStringLiteral("shape_Slim face.qzr"));
    write_user(QStringLiteral("shape_Slim face_1.qzr"));
    write_user(QStringLiteral("skin_unnamed_1.qzr"));
    // A free name is used as it is, a taken one gets the first free number: with "Slim face" and
    // "Slim face_1" present the next is _2. An empty name becomes "unnamed" and one with a
    // forbidden character "preset", both numbered from 1 even when nothing is in the way. A
    // backslash and trailing dots are allowed.
    const struct {
        const char* name;
        int32_t section;
        const char* file;
    } cases[] = {
        {"Slim face", 2, "shape_Slim face_2.qzr"},
        {"Slim face", 3, "skin_Slim face.qzr"},
        {"a:b", 2, "shape_preset_1.qzr"},
        {"", 2, "shape_unnamed_1.qzr"},
        {"", 3, "skin_unnamed_2.qzr"},
        {"x/y", 9, "makeup_preset_1.qzr"},
        {"two\nlines", 1, "global_preset_1.qzr"},
        {"back\\slash", 1, "global_back\\slash.qzr"},
        {"Wow...", 6, "light_Wow....qzr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.file), q(m.choose_file_name(QString::fromLatin1(c.name), c.section))) << c.name;
    // Each character on its own is enough to replace the whole name. The answer stays at number 1
    // each time because choosing a name creates no file.
    for (const char* bad : {"*", "?", "\"", "<", ">", "|"})
        EXPECT_EQ(QStringLiteral("global_preset_1.qzr"),
                  q(m.choose_file_name(QStringLiteral("a") + QString::fromLatin1(bad), 1)));
}

TEST_F(PresetManager, RenamingNamesTheFileAfterThePreset)
{
    write_standard_builtin();
    write_user(QStringLiteral("shape_Mine.qzr"), "mine");
    // Occupies the file name that the first real rename would like to use.
    write_user(QStringLiteral("shape_Taken.qzr"), "taken");
    QZPresetManager m;
    m.load(builtin, user, 1);
    // Type 0 looks among the user's presets.
    std::shared_ptr<QZPreset> mine = m.find_preset(0, ZUString("shape_Mine.qzr"));
    ASSERT_NE(nullptr, mine);
    const QByteArray index = user_index();

    m.rename_preset(mine, QStringLiteral("Mine"), true);  // the same name: nothing at all
    EXPECT_EQ(QStringLiteral("shape_Mine.qzr"), q(mine->inq_filename()));

    // shape_Taken.qzr exists, so the file gets the number 1 while the preset itself is called
    // plain "Taken". Name and file name may therefore differ.
    m.rename_preset(mine, QStringLiteral("Taken"), false);
    EXPECT_EQ(QStringLiteral("Taken"), mine->inq_name());
    EXPECT_EQ(QStringLiteral("shape_Taken_1.qzr"), q(mine->inq_filename()));
    EXPECT_FALSE(QFileInfo::exists(user_file(QStringLiteral("shape_Mine.qzr"))));
    QFile moved(user_file(QStringLiteral("shape_Taken_1.qzr")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The content shows that the preset's own file was moved, not the one already called Taken.
    EXPECT_EQ(QByteArray("mine"), moved.readAll());
    EXPECT_EQ(index, user_index());  // not saved

    // The third argument asks for the index to be saved along with the rename.
    m.rename_preset(mine, QStringLiteral("Final"), true);
    EXPECT_EQ(QStringLiteral("shape_Final.qzr"), q(mine->inq_filename()));
    EXPECT_TRUE(user_index().contains("filename: shape_Final.qzr\nname: Final\n"));

    // A built-in preset changes its name only; a user preset whose file is missing keeps its file name.
    std::shared_ptr<QZPreset> slim = m.find_preset(1, ZUString("shape_Slim.qzr"));
    m.rename_preset(slim, QStringLiteral("Thin"), false);
    EXPECT_EQ(QStringLiteral("shape_Slim.qzr"), q(slim->inq_filename()));
    EXPECT_TRUE(QFileInfo::exists(builtin_file(QStringLiteral("shape_Slim.qzr"))));
    // This preset is in no section and has no file. Its file name has to stay, since there is
    // nothing on disk to move to a new one.
    auto lost = std::make_shared<QZPreset>(ZUString("shape_Lost.qzr"), QStringLiteral("Lost"), 2, 0);
    m.rename_preset(lost, QStringLiteral("Found"), false);
    EXPECT_EQ(QStringLiteral("Found"), lost->inq_name());
    EXPECT_EQ(QStringLiteral("shape_Lost.qzr"), q(lost->inq_filename()));
}

TEST_F(PresetManager, TheProgramFoldersArePresetsOfTheDataFolders)
{
    // The environment variable points the program's data folder at the temporary one, so the
    // built-in presets are read from its Presets subfolder.
    const UtilityTestSupport::ScopedEnv data_dir("TORVANE_DATA_DIR", dir.path().toUtf8());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Presets")));
    ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("Presets/index.txt")),
                           "filename: teeth_White.qzr\nname: White\nsection: TEETH\n"));
    ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("Presets/teeth_White.qzr")), "x"));
    const QString user_folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Presets");
    // This is the account's application data folder, not a temporary one. An index left by an
    // earlier run would mix into the load, so the folder is emptied first and removed again at the
    // end.
    ASSERT_TRUE(QDir(user_folder).removeRecursively());

    QZPresetManager m;
    m.load_program_folders(1);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Presets"))).absolutePath(),
              QDir(q(m.inq_builtin_folder().inq_full_path())).absolutePath());
    EXPECT_EQ(QDir(user_folder).absolutePath(), QDir(q(m.inq_user_folder().inq_full_path())).absolutePath());
    EXPECT_EQ((std::vector<QString>{"White"}), names(m, 5));
    EXPECT_TRUE(QFileInfo::exists(user_folder + QStringLiteral("/index.txt")));
    // The built-in index must come through byte for byte: a load writes only to the user folder.
    QFile builtin_index(dir.filePath(QStringLiteral("Presets/index.txt")));
    ASSERT_TRUE(builtin_index.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("filename: teeth_White.qzr\nname: White\nsection: TEETH\n"), builtin_index.readAll());
    QDir(user_folder).removeRecursively();
}

TEST_F(PresetManager, FindPresetTakesTheHighestSection)
{
    QZPresetManager m;
    // Fills the sections directly, without a load. Two presets land in section 5 and one in
    // section 2, all of type 0 and with the same file name.
    for (int32_t s : {5, 2, 5})
        m.section_list(s).push_back(
            std::make_shared<QZPreset>(ZUString("same.qzr"), QStringLiteral("in %1").arg(s), s, 0));
    // Both presets of section 5 are called "in 5" so far. The new name tells them apart and shows
    // that the first one of the highest section is found.
    m.section_list(5).front()->set_name(QStringLiteral("first of 5"));
    EXPECT_EQ(QStringLiteral("first of 5"), m.find_preset(0, ZUString("same.qzr"))->inq_name());
    // Null because all three are user presets, type 0, and the search is for type 1.
    EXPECT_EQ(nullptr, m.find_preset(1, ZUString("same.qzr")));
    EXPECT_EQ(nullptr, m.find_preset(0, ZUString("other.qzr")));
}

TEST_F(PresetManager, WithoutAUserFolderNothingIsWritten)
{
    // A manager that never loaded folders keeps session presets in memory only.
    const ZFilePath here = ZFilePath::current_directory();
    // With no folder set, a relative index path would end up in the current directory. Moving that
    // into the temporary folder lets the test see a stray file.
    ASSERT_TRUE(ZFilePath::set_current_directory(dir.path()));
    QZPresetManager m;
    m.add_preset(std::make_shared<QZPreset>(ZUString(), QStringLiteral("session"), 0, 0));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("index.txt"))));
    // Put back before the test ends, as the temporary folder is deleted then and the directory
    // belongs to the whole process.
    ZFilePath::set_current_directory(here.inq_full_path());
    EXPECT_TRUE(m.has_session_presets());
}

TEST_F(PresetManager, AFailingIndexWriteLeavesTheOldIndex)
{
    write_standard_builtin();
    QZPresetManager m;
    m.load(builtin, user, 1);
    const QByteArray before = user_index();
    ASSERT_FALSE(before.isEmpty());

    // Files may grow to 16 bytes only: the new index fails while it is written.
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // By default this signal ends the process when a file outgrows its limit. Ignored, the write
    // simply fails with an error that the manager can handle.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit keeps its value, so the old soft limit can be
    // set again without privileges.
    small.rlim_cur = 16;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    DebugLines lines;
    m.add_preset(std::make_shared<QZPreset>(ZUString("teeth_New.qzr"), QStringLiteral("New"), 5, 0));
    // Lifted before the checks, because the limit covers every file the process writes, a
    // redirected test log included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(before, user_index());
    ASSERT_FALSE(lines.lines.empty());
    EXPECT_EQ(0u, lines.lines.front().find("Error writing presets file: "));
    // Hidden files are listed too, so a half-written temporary file left beside the index would
    // fail this.
    EXPECT_EQ(QStringList{QStringLiteral("index.txt")},
              QDir(dir.filePath(QStringLiteral("user"))).entryList(QDir::Files | QDir::Hidden));
    // The failed write did not take the preset out of memory, so saving again with the limit gone
    // is enough to store it.
    m.save_index();
    EXPECT_TRUE(user_index().contains("teeth_New.qzr"));
}

TEST_F(PresetManager, AnUnreadableIndexIsReportedAndLeavesTheOutsAlone)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("builtin/index.txt")));  // a folder in its place
    QZPresetManager m;
    // Loaded before the messages are collected, so that the single line counted below comes from
    // the direct read alone.
    m.load(builtin, user, 1);
    // The list and the female default start out filled, so that clearing or replacing them on
    // failure would show.
    QZPresetList out{std::make_shared<QZPreset>()};
    std::shared_ptr<QZPreset> female = out.front(), male, child;
    DebugLines lines;
    m.read_builtin_index(out, female, male, child);
    EXPECT_EQ(1u, out.size());
    EXPECT_EQ(out.front(), female);
    ASSERT_EQ(1u, lines.lines.size());
    EXPECT_EQ(0u, lines.lines.front().find("Error reading presets file: "));
}

// ---- applying presets to the face editor ----------------------------------------------

QByteArray slider_stream(const std::map<int32_t, int32_t>& values)
{
    // The payload is a run of id and value pairs closed by -1 in the place of an id. Three sliders
    // make 3 x 2 + 1 = 7 numbers.
    QByteArray payload;
    for (const auto& [id, value] : values) {
        makeup_test::put32(payload, id);
        makeup_test::put32(payload, value);
    }
    makeup_test::put32(payload, -1);
    const QZStreamTest::Bytes bytes =
        QZStreamTest::QZStreamBuilder(' ').packet(0x1401, QZStreamTest::Bytes(payload.begin(), payload.end())).end();
    // QByteArray copies the bytes here, so the result outlives the local builder output.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

TEST_F(PresetManager, ApplyingChangesExactlyTheListedSlidersAndResetRestoresThem)
{
    FaceEditorDocument document;
    QZFaceEditor editor(&document, 1);
    FaceEditState* face = editor.add_face();
    ASSERT_NE(nullptr, face);
    const std::map<int32_t, int32_t> original = face->inq_controls().inq_slider_values();
    // What a reset gives (the shine ramps write their amounts back after it).
    std::map<int32_t, int32_t> defaults;
    {
        // A second document and editor are used so that finding the defaults does not disturb the
        // face under test.
        FaceEditorDocument other;
        QZFaceEditor reset_editor(&other, 1);
        FaceEditState* fresh = reset_editor.add_face();
        reset_editor.reset_face_to_defaults();
        defaults = fresh->inq_controls().inq_slider_values();
    }

    // Three plain sliders of the main tree (no group) take values they do not have.
    std::map<int32_t, int32_t> chosen;
    face->inq_controls().inq_main_tree()->for_each_node([&](ZBaseNode& node) {
        // The visitor runs for every node of the tree; once three sliders are chosen it only
        // returns.
        auto* s = dynamic_cast<ZSliderNode*>(&node);
        if (!s || chosen.size() == 3 || s->inq_master() || !s->inq_members().empty() || s->inq_section_id() == 106)
            return;
        // A third of the way up the range, plus the number already chosen. Three sliders from 0 to
        // 100 would get 33, 34 and 35, so a value that went to the wrong slider would show.
        const int32_t value = s->inq_minimum() + (s->inq_maximum() - s->inq_minimum()) / 3 + int32_t(chosen.size());
        // A slider that already has this value is passed over, since applying the preset would not
        // visibly change it.
        if (value != s->inq_current())
            chosen[s->inq_id()] = value;
    });
    ASSERT_EQ(3u, chosen.size());

    write_builtin(QStringLiteral("index.txt"), "filename: skin_Three.qzr\nname: Three\nsection: SKIN\n");
    write_builtin(QStringLiteral("skin_Three.qzr"), slider_stream(chosen));
    QZPresetManager m;
    m.load(builtin, user, 1);
    const std::shared_ptr<QZPreset> three = m.find_preset(1, ZUString("skin_Three.qzr"));
    ASSERT_NE(nullptr, three);

    // 9 is a marker: a preset of slider values must overwrite it with 0, whereas the reset further
    // down must leave it.
    uint8_t held = 9;
    ASSERT_TRUE(m.apply_preset(editor, *three, &held));
    EXPECT_EQ(0, held);
    // Starts from the whole map of the untouched face, so the comparison also fails if any slider
    // outside the preset moves.
    std::map<int32_t, int32_t> expected = original;
    for (const auto& [id, value] : chosen)
        expected[id] = value;
    EXPECT_EQ(expected, face->inq_controls().inq_slider_values());

    held = 9;
    ASSERT_TRUE(m.apply_preset(editor, *m.preset_at(1, 0), &held));
    EXPECT_EQ(9, held);  // the reset leaves the flag alone
    EXPECT_EQ(defaults, face->inq_controls().inq_slider_values());

    // The same stream as a session preset.
    QZPreset session(ZUString(), QStringLiteral("session"), 0, 0);
    const QByteArray stream = slider_stream(chosen);
    // A session preset has no file name, so its stream is carried in the preset and applied from
    // memory.
    session.inq_data() = ZByteBuffer(stream);
    ASSERT_TRUE(m.apply_preset(editor, session, &held));
    EXPECT_EQ(expected, face->inq_controls().inq_slider_values());

    // A preset whose file is missing or broken changes nothing.
    editor.reset_face_to_defaults();
    // Cuts the last four bytes off the file after the load. The failure shows that applying reads
    // the file anew and does not reuse what it read earlier.
    write_builtin(QStringLiteral("skin_Three.qzr"), stream.left(stream.size() - 4));
    EXPECT_FALSE(m.apply_preset(editor, *three, &held));
    QFile::remove(builtin_file(QStringLiteral("skin_Three.qzr")));
    EXPECT_FALSE(m.apply_preset(editor, *three, &held));
    EXPECT_EQ(defaults, face->inq_controls().inq_slider_values());
}

}  // namespace
