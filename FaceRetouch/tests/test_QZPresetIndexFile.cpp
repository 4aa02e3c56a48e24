// Preset records and the presets folders' "index.txt": reading blocks with their reports,
// the byte-order mark and carriage returns, file names that could leave the folder,
// writing byte for byte and reading back, preset file names and the visibility filter.

#include "FaceRetouch/Files/QZPreset.h"
#include "FaceRetouch/Files/QZPresetIndexFile.h"
#include "MakeupTestFiles.h"
#include "Utility/Core/ZException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using makeup_test::DebugLines;

// One preset as the reader should deliver it, with both strings in UTF-8. The tests pin the
// numbers to the keywords of the file: sections run GLOBAL 1, SHAPE 2, SKIN 3, EYE 4, TEETH 5,
// LIGHTING 6, HAIR 7, PICTURE 8, MAKEUP 9; types USER 0, BUILTIN 1, BUILTIN_DELETED 2; gender
// FEMALE 1, MALE 2; age ADULT 1, CHILD 2. A 0 in gender or age means no filter.
struct Expected {
    const char* filename;
    const char* name;
    int32_t section;
    int32_t type;
    int32_t gender;
    int32_t age;
};

// GoogleTest builds a new fixture object for each test, so index files written by one test can't
// be seen by another.
class PresetIndexFile : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    ZFilePath index_path() const { return ZFilePath(dir.filePath(QStringLiteral("index.txt"))); }

    // Reads the text as an index file; the reports go to `reports` without the common
    // "Error reading presets index file <path>:" start.
    QZPresetIndexFile read(const QByteArray& text, std::vector<std::string>* reports = nullptr)
    {
        // The file is overwritten on each call, which lets one test read many texts in a loop. The
        // checks in here are EXPECT and not ASSERT because ASSERT needs a function that returns
        // void.
        EXPECT_TRUE(makeup_test::write_file(dir.filePath(QStringLiteral("index.txt")), text));
        QZPresetIndexFile index(index_path());
        // Must exist before index.read() runs, since the reports are taken from it afterwards.
        DebugLines lines;
        index.read();
        const std::string start =
            "Error reading presets index file " + dir.filePath(QStringLiteral("index.txt")).toStdString() + ":";
        // Without a vector the reports are not looked at, so a caller that passes none may read
        // text with refused lines and still pass.
        if (reports)
            for (const std::string& line : lines.lines) {
                EXPECT_EQ(0u, line.find(start)) << line;
                // What is left starts with the line number, for example "2: Unknown section:
                // skin".
                reports->push_back(line.substr(start.size()));
            }
        return index;
    }

    // Only works for an index built on index_path(), since that is the file it reads back. The
    // file is opened without text translation, so the comparison sees the line ends exactly as
    // they are on disk.
    QByteArray written(QZPresetIndexFile& index)
    {
        index.write();
        QFile f(dir.filePath(QStringLiteral("index.txt")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
};

// Returns void so that ASSERT_EQ can stop it: with differing sizes the loop below would index past
// the end of the shorter list. The stop leaves only this helper, and the calling test goes on.
void expect_presets(const QZPresetIndexFile& index, const std::vector<Expected>& expected)
{
    ASSERT_EQ(expected.size(), index.inq_presets().size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const QZPreset& p = *index.inq_presets()[i];
        EXPECT_EQ(QString::fromUtf8(expected[i].filename), p.inq_filename().to_qstring()) << i;
        EXPECT_EQ(QString::fromUtf8(expected[i].name), p.inq_name()) << i;
        EXPECT_EQ(expected[i].section, p.inq_section()) << i;
        EXPECT_EQ(expected[i].type, p.inq_type()) << i;
        EXPECT_EQ(expected[i].gender, p.inq_gender_filter()) << i;
        EXPECT_EQ(expected[i].age, p.inq_age_filter()) << i;
    }
}

TEST_F(PresetIndexFile, BlocksAttributesAndReports)
{
    const struct {
        const char* what;
        const char* text;
        std::vector<Expected> presets;
        std::vector<std::string> reports;
    } cases[] = {
        {"a block without a section is dropped",
         "filename: a.qzr\nname: A\n\nfilename: b.qzr\nsection: SKIN\n",
         {{"b.qzr", "", 3, 0, 0, 0}},
         {}},
        {"keywords compare with their case",
         "filename: a.qzr\nsection: skin\n",
         {},
         {"2: Unknown section: skin"}},
        {"a later section line still counts",
         "section: skin\nsection: EYE\n",
         {{"", "", 4, 0, 0, 0}},
         {"1: Unknown section: skin"}},
        {"filters with blanks",
         "section: GLOBAL\nfilters: GENDER_MALE, AGE_CHILD\n",
         {{"", "", 1, 0, 2, 2}},
         {}},
        {"an empty filter piece is reported once with the whole value",
         "section: GLOBAL\nfilters: GENDER_MALE,,AGE_CHILD\n",
         {{"", "", 1, 0, 2, 2}},
         {"2: Unknown filter: GENDER_MALE,,AGE_CHILD"}},
        {"a later filter overrides",
         "section: HAIR\nfilters: GENDER_FEMALE,AGE_ADULT,GENDER_MALE\n",
         {{"", "", 7, 0, 2, 1}},
         {}},
        {"the value runs from the first colon; lines without a key are ignored",
         "name:Lips: red\n:section: SKIN\nno colon here\nsection: MAKEUP\n",
         {{"", "Lips: red", 9, 0, 0, 0}},
         {}},
        {"types, unknown keys, types and defaults",
         "section: TEETH\ntype: BUILTIN_DELETED\ntype: builtin\ncolour: red\ndefaults: FEMALE,ADULT\n",
         {{"", "", 5, 2, 0, 0}},
         {"3: Unknown type: builtin", "4: Unknown attribute key: colour", "5: Unknown default: FEMALE,ADULT"}},
        {"a later line of the same key replaces; UTF-8 values",
         "filename: x.qzr\nfilename: \xc3\xa9t\xc3\xa9.qzr\nname: \xe5\x86\x99\nsection: PICTURE\ntype: BUILTIN\n",
         {{"\xc3\xa9t\xc3\xa9.qzr", "\xe5\x86\x99", 8, 1, 0, 0}},
         {}},
        {"several empty lines and blanks around keys and values",
         "\n\n  section :  SHAPE  \n\t\n\nsection: LIGHTING\nname: two words \n\n",
         {{"", "", 2, 0, 0, 0}, {"", "two words", 6, 0, 0, 0}},
         {}},
        {"file names that could leave the folder drop their block",
         "filename: ../up.qzr\nsection: SKIN\n\nfilename: a/b.qzr\nsection: SKIN\n\nfilename: ..\nsection: SKIN\n\n"
         "filename: notes.txt\nsection: SKIN\n\nfilename: fine.qzr\nsection: SKIN\n",
         {{"fine.qzr", "", 3, 0, 0, 0}},
         {"1: Unknown filename: ../up.qzr", "4: Unknown filename: a/b.qzr", "7: Unknown filename: ..",
          "10: Unknown filename: notes.txt"}},
    };
    for (const auto& c : cases) {
        // Adds the case's description to failures raised inside read() and expect_presets(), whose
        // own messages don't tell which case was running.
        SCOPED_TRACE(c.what);
        std::vector<std::string> reports;
        const QZPresetIndexFile index = read(QByteArray(c.text), &reports);
        expect_presets(index, c.presets);
        EXPECT_EQ(c.reports, reports);
    }
}

TEST_F(PresetIndexFile, ByteOrderMarkAndCarriageReturnsReadLikePlainText)
{
    const QByteArray plain("filename: shape_Slim.qzr\nname: Slim\nsection: SHAPE\ntype: USER\n"
                           "filters: GENDER_FEMALE\ndefaults: MALE\n\nsection: EYE\ndefaults: FEMALE\n");
    QByteArray crlf = plain;
    crlf.replace("\n", "\r\n");
    const std::vector<Expected> expected = {{"shape_Slim.qzr", "Slim", 2, 0, 1, 0}, {"", "", 4, 0, 0, 0}};
    // All four mixes of mark and line ends must give the same presets. A mark left in place would
    // become part of the first key, and a carriage return left in place part of a value.
    for (const QByteArray& text : {plain, QByteArray("\xEF\xBB\xBF") + plain, crlf, QByteArray("\xEF\xBB\xBF") + crlf}) {
        std::vector<std::string> reports;
        const QZPresetIndexFile index = read(text, &reports);
        expect_presets(index, expected);
        EXPECT_TRUE(reports.empty());
        // Compares pointers: a default is the very object held in the list, not an equal copy.
        EXPECT_EQ(index.inq_presets()[0], index.inq_male_default());
        EXPECT_EQ(index.inq_presets()[1], index.inq_female_default());
        EXPECT_EQ(nullptr, index.inq_child_default());
        // The text has nine lines, counting the empty one between the blocks; the line feed at the
        // end does not start a tenth.
        EXPECT_EQ(9, index.inq_line());
    }
}

TEST_F(PresetIndexFile, DefaultsOfDroppedBlocks)
{
    // A block without a section still names its preset a default; a refused file name
    // takes its defaults with it.
    const QZPresetIndexFile index = read("name: orphan\ndefaults: FEMALE\n\nfilename: ../x.qzr\nsection: SKIN\n"
                                         "defaults: MALE\n\nsection: SKIN\ndefaults: CHILD,MALE\n\n"
                                         "filename: a/b.qzr\nsection: SKIN\ndefaults: CHILD\n");
    // Of the four blocks only the third is listed: the first has no section, the second and fourth
    // have refused file names.
    ASSERT_EQ(1u, index.inq_presets().size());
    ASSERT_NE(nullptr, index.inq_female_default());
    // The orphan is reachable only through the default, since it is not in the list.
    EXPECT_EQ(QStringLiteral("orphan"), index.inq_female_default()->inq_name());
    EXPECT_EQ(index.inq_presets()[0], index.inq_male_default());
    // The third block had made itself the child default, but the fourth names CHILD later and is
    // then refused, which leaves no child default rather than the earlier one. MALE went the other
    // way: refused in the second block, then set by the third.
    EXPECT_EQ(nullptr, index.inq_child_default());
}

TEST_F(PresetIndexFile, AFileThatDoesNotOpenYieldsNothing)
{
    QZPresetIndexFile index(ZFilePath(dir.filePath(QStringLiteral("none/index.txt"))));
    EXPECT_THROW(index.read(), ZException);
    EXPECT_TRUE(index.inq_presets().empty());
    EXPECT_EQ(0, index.inq_line());
}

TEST_F(PresetIndexFile, WritingByteForByteAndReadingBack)
{
    auto slim = std::make_shared<QZPreset>(ZUString("shape_Slim face.qzr"), QStringLiteral("Slim face"), 2, 0);
    slim->set_gender_filter(QZPreset::GENDER_FEMALE);
    slim->set_age_filter(QZPreset::AGE_ADULT);
    auto reset = std::make_shared<QZPreset>(ZUString(), QStringLiteral("Reset to Original"), 1, 1);
    auto unnamed = std::make_shared<QZPreset>(ZUString("global_x.qzr"), QString(), 1, 2);
    unnamed->set_age_filter(QZPreset::AGE_CHILD);
    // Section 0 stands for no section. This preset is added like the others but gets no block in
    // the output, just as the reader drops blocks without a section.
    auto session = std::make_shared<QZPreset>(ZUString(), QStringLiteral("session"), 0, 0);
    // A line break in a name would add lines to the file.
    auto broken = std::make_shared<QZPreset>(ZUString("eye_a.qzr"), QStringLiteral("a\nsection: SKIN"), 4, 0);

    QZPresetIndexFile out(index_path());
    for (const auto& p : {slim, session, reset, unnamed, broken})
        out.add_preset(p);
    // The order is female, male, child, as the expected text shows: slim gets "FEMALE,CHILD" and
    // reset gets "MALE".
    out.set_defaults(slim, reset, slim);
    const QByteArray bytes = written(out);
    // The filename line is written even when empty, while empty names, zero filters and absent
    // defaults get no line. An empty line closes each block, the last one included. The line break
    // in the last name has become a space, so "section: SKIN" stays part of the name.
    EXPECT_EQ(QByteArray("filename: shape_Slim face.qzr\n"
                         "name: Slim face\n"
                         "section: SHAPE\n"
                         "type: USER\n"
                         "filters: GENDER_FEMALE,AGE_ADULT\n"
                         "defaults: FEMALE,CHILD\n"
                         "\n"
                         "filename: \n"
                         "name: Reset to Original\n"
                         "section: GLOBAL\n"
                         "type: BUILTIN\n"
                         "defaults: MALE\n"
                         "\n"
                         "filename: global_x.qzr\n"
                         "section: GLOBAL\n"
                         "type: BUILTIN_DELETED\n"
                         "filters: AGE_CHILD\n"
                         "\n"
                         "filename: eye_a.qzr\n"
                         "name: a section: SKIN\n"
                         "section: EYE\n"
                         "type: USER\n"
                         "\n"),
              bytes);

    std::vector<std::string> reports;
    const QZPresetIndexFile in = read(bytes, &reports);
    EXPECT_TRUE(reports.empty());
    // Four presets come back from five added, because the session preset was never written. The
    // name "a section: SKIN" survives since a value runs from the first colon of its line.
    expect_presets(in, {{"shape_Slim face.qzr", "Slim face", 2, 0, 1, 1},
                        {"", "Reset to Original", 1, 1, 0, 0},
                        {"global_x.qzr", "", 1, 2, 0, 2},
                        {"eye_a.qzr", "a section: SKIN", 4, 0, 0, 0}});
    EXPECT_EQ(in.inq_presets()[0], in.inq_female_default());
    EXPECT_EQ(in.inq_presets()[1], in.inq_male_default());
    EXPECT_EQ(in.inq_presets()[0], in.inq_child_default());
}

TEST_F(PresetIndexFile, WritingMakesTheFolder)
{
    // Neither "a" nor "b" exists yet, so write() has to create both levels.
    const ZFilePath path(dir.filePath(QStringLiteral("a/b/index.txt")));
    QZPresetIndexFile out(path);
    out.add_preset(std::make_shared<QZPreset>(ZUString("skin_s.qzr"), QString(), 3, 0));
    out.write();
    QFile f(dir.filePath(QStringLiteral("a/b/index.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("filename: skin_s.qzr\nsection: SKIN\ntype: USER\n\n"), f.readAll());
}

TEST(PresetFileNames, ParseAndCompose)
{
    // The part up to the first underscore picks the section if it is a known prefix, compared with
    // case. Otherwise the section is 1 and the whole base name is kept, as with "Shape_Slim.qzr".
    // Only the first underscore and the final ".qzr" are cut: "light_Warm_glow.qzr" gives 6 and
    // "Warm_glow".
    const struct {
        const char* file;
        int32_t section;
        const char* name;
    } cases[] = {
        {"shape_Slim face.qzr", 2, "Slim face"},
        {"Mine.qzr", 1, "Mine"},
        {"Shape_Slim.qzr", 1, "Shape_Slim"},
        {"_x.qzr", 1, "_x"},
        {"eye_.qzr", 4, ""},
        {"shape_.qzr", 2, ""},
        {"a.b_c.qzr", 1, "a.b_c"},
        {"light_Warm_glow.qzr", 6, "Warm_glow"},
        {"pic_old.photo.qzr", 8, "old.photo"},
        {"lighting_x.qzr", 1, "lighting_x"},
        {"noextension", 1, "noextension"},
    };
    for (const auto& c : cases) {
        const QZPresetFileName parsed = parse_preset_file_name(ZUString::from_utf8(c.file));
        EXPECT_EQ(c.section, parsed.section) << c.file;
        EXPECT_EQ(QString::fromUtf8(c.name), parsed.name) << c.file;
    }
    // Indexed by section number. The entries for 0 and 10 lie outside the range 1 to 9 and get a
    // bare underscore.
    const char* prefixes[] = {"_", "global_", "shape_", "skin_", "eye_", "teeth_", "light_", "hair_", "pic_", "makeup_", "_"};
    for (int32_t s = 0; s <= 10; ++s) {
        const ZUString file = compose_preset_file_name(s, QStringLiteral("N 1"));
        EXPECT_EQ(QString::fromLatin1(prefixes[s]) + QStringLiteral("N 1.qzr"), file.to_qstring());
        // Sections 0 and 10 can't come back: "_N 1.qzr" has no known prefix and would parse as
        // section 1 with the name "_N 1".
        if (s >= 1 && s <= 9) {
            EXPECT_EQ(s, parse_preset_file_name(file).section);
            EXPECT_EQ(QStringLiteral("N 1"), parse_preset_file_name(file).name);
        }
    }
}

TEST(PresetFileNames, OnlyBareQzrNamesAreAcceptable)
{
    // The empty name is acceptable because presets without a file, such as the reset preset, are
    // stored that way. Two dots inside a name do no harm, as "a..b.qzr" is still a single path
    // component.
    for (const char* ok : {"", "a.qzr", "shape_Slim face.qzr", "a..b.qzr", ".qzr"})
        EXPECT_TRUE(is_acceptable_preset_file_name(ZUString::from_utf8(ok))) << ok;
    for (const char* bad : {"..", ".", "../a.qzr", "a/b.qzr", "/etc/x.qzr", "a.QZR", "a.qzr.txt", "a"})
        EXPECT_FALSE(is_acceptable_preset_file_name(ZUString::from_utf8(bad))) << bad;
}

TEST(PresetRecord, VisibilityFilter)
{
    // The filter and the gender argument use different numbers: filter 1 shows the preset to
    // gender 2 and hides it from gender 1, filter 2 the reverse. For a child the gender filter is
    // ignored and only the age filter decides, so {1, 0, 1, true} is visible while {1, 1, 2, true}
    // is not. An adult of gender 0 fails gender filter 1.
    const struct {
        int32_t gender_filter, age_filter, gender;
        bool child, visible;
    } cases[] = {
        {1, 0, 2, false, true},  {1, 0, 1, false, false}, {1, 0, 0, false, false}, {1, 0, 0, true, true},
        {1, 0, 1, true, true},   {2, 0, 1, false, true},  {2, 0, 2, false, false}, {2, 0, 2, true, true},
        {0, 1, 1, true, false},  {0, 1, 2, false, true},  {1, 1, 2, true, false},  {0, 2, 1, false, false},
        {0, 2, 0, true, true},   {2, 2, 0, true, true},   {0, 0, 0, false, true},  {0, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        QZPreset p(ZUString("a.qzr"), QString(), 1, 0);
        p.set_gender_filter(c.gender_filter);
        p.set_age_filter(c.age_filter);
        EXPECT_EQ(c.visible, p.is_visible_for(c.gender, c.child))
            << c.gender_filter << c.age_filter << " for " << c.gender << c.child;
    }
}

TEST(PresetRecord, CopiesLeaveTheDataAndSamePresetComparesFileAndKind)
{
    QZPreset a(ZUString("skin_a.qzr"), QStringLiteral("A"), 3, 1);
    a.set_gender_filter(2);
    a.set_age_filter(1);
    a.inq_data() = ZByteBuffer("stream");
    const QZPreset copy(a);
    // The copy constructor takes over the attributes but starts with empty data.
    EXPECT_EQ(0, copy.inq_data().size);
    EXPECT_EQ(QStringLiteral("A"), copy.inq_name());
    EXPECT_EQ(2, copy.inq_gender_filter());
    QZPreset target;
    EXPECT_EQ(0, target.inq_section());
    EXPECT_EQ(0, target.inq_type());
    target.inq_data() = ZByteBuffer("mine");
    target = a;
    // Assignment keeps the target's own data. The two test strings differ in length, so the size
    // alone tells whether "stream" was taken over.
    EXPECT_EQ(ZByteBuffer("mine").size, target.inq_data().size);
    EXPECT_EQ(3, target.inq_section());
    EXPECT_EQ(1, target.inq_age_filter());

    EXPECT_TRUE(a.same_preset(copy));
    QZPreset deleted(a);
    deleted.set_type(2);
    EXPECT_TRUE(a.same_preset(deleted));  // both built in
    // Kind here means user or built in: types 1 and 2 count as the same, type 0 does not.
    QZPreset user(a);
    user.set_type(0);
    EXPECT_FALSE(a.same_preset(user));
    QZPreset other_section(a);
    other_section.set_section(4);
    EXPECT_FALSE(a.same_preset(other_section));
    // The names differ and the presets still match; file name, section and kind decide.
    EXPECT_TRUE(QZPreset(ZUString(), QString(), 1, 0).same_preset(QZPreset(ZUString(""), QStringLiteral("x"), 1, 0)));

    // The reset preset needs both an empty file name and type 1; the two lines below each break
    // one of these conditions.
    EXPECT_TRUE(QZPreset(ZUString(), QString(), 1, 1).is_reset_preset());
    EXPECT_FALSE(QZPreset(ZUString(), QString(), 1, 2).is_reset_preset());
    EXPECT_FALSE(QZPreset(ZUString("a.qzr"), QString(), 1, 1).is_reset_preset());
}

}  // namespace
