/*
 * Checks how the XML configuration becomes option structures and lists of tree files, and how a
 * listed name is joined to the data folder. The fixture tests write configurations into a
 * temporary folder, call a reader and compare its return code, 0 or -1, and the fields it filled.
 * Absent optional values fall back to defaults, absent required ones give -1, and model names are
 * appended to the caller's lists. write_config reuses one file name, so a configuration has to be
 * read before the next one is written.
 */
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"
#include "SegmenterTestSupport.h"

#include <gtest/gtest.h>

using namespace SegmenterTest;

namespace {

struct SegmenterOptionsFile : ::testing::Test
{
    // GoogleTest builds a new fixture object for each test, so a file written by one test is not
    // there for the next.
    TempDir dir;
    std::string write_config(const std::string& body)
    {
        const std::string path = dir.file("cfg.xml");
        write_text(path, configuration(body));
        return path;
    }
};

} // namespace

TEST_F(SegmenterOptionsFile, FeatureDefaultsAndRequiredValues)
{
    ASSERT_TRUE(dir.valid());
    write_text(dir.file("neighbours.txt"), "1 2\n-3 4\n\n7\n5 x\n");
    const std::string path = write_config(feature_section() + tree_sections());
    FeatureOptions o;
    ASSERT_EQ(read_feature_options(path, o), 0);
    EXPECT_EQ(o.normalization_eyes_dist, -1.0);
    EXPECT_TRUE(o.include_color_rgb);
    EXPECT_FALSE(o.include_orientation);
    EXPECT_EQ(o.spectro_h_win_len, 8);
    EXPECT_EQ(o.spectro_v_freq_lo, 0.2);
    EXPECT_EQ(o.lbp_sign_threshold, 2.5f);
    EXPECT_EQ(o.var_max_val, 120.0);
    EXPECT_EQ(o.multiorient_region_level_bins, 16);
    EXPECT_EQ(o.color_square_bins, 10);
    EXPECT_EQ(o.spx_cluster_count, 3000);
    EXPECT_EQ(o.spx_compactness, 0.1f);
    EXPECT_EQ(o.postprocess_hair_thr, 128.0f);
    EXPECT_EQ(o.min_region_area, 200.0f);
    EXPECT_EQ(o.joint_num_iters, 2);
    // "data/" is dropped and the file beside the configuration is read; a missing or
    // unparsed number counts as 0, an empty line adds (0, 0).
    const std::vector<std::pair<int, int>> expected{{1, 2}, {-3, 4}, {0, 0}, {7, 0}, {5, 0}};
    EXPECT_EQ(o.spectro_neighbourhood, expected);
}

TEST_F(SegmenterOptionsFile, OptionalValueConversions)
{
    struct Case
    {
        const char* xml;
        bool rgb;
        float hair_thr;
        int iters;
        double eyes;
    };
    // Surrounding blanks and a leading plus are accepted, and 7 counts as true. The whole text has
    // to convert and fit the type: 12abc, 1.5 for an integer, 99999999999 beyond 32 bits, nan and
    // 1e999 are refused. A refused optional value is no error: the call still returns 0 and the
    // default stays, 5 for spx_iters and -1 for the eye distance.
    const Case cases[] = {
        {"<include_color_rgb>true</include_color_rgb>", true, 128.0f, 5, -1.0},
        {"<include_color_rgb>0</include_color_rgb>", false, 128.0f, 5, -1.0},
        {"<include_color_rgb> 7 </include_color_rgb>", true, 128.0f, 5, -1.0},
        {"<postprocess_hair_thr>127.6</postprocess_hair_thr>", true, static_cast<float>(127.6), 5, -1.0},
        {"<spx_iters>12</spx_iters>", true, 128.0f, 12, -1.0},
        {"<spx_iters>12abc</spx_iters>", true, 128.0f, 5, -1.0},
        {"<spx_iters>1.5</spx_iters>", true, 128.0f, 5, -1.0},
        {"<spx_iters>99999999999</spx_iters>", true, 128.0f, 5, -1.0},
        {"<normalization_eyes_dist>\n 64.25 \n</normalization_eyes_dist>", true, 128.0f, 5, 64.25},
        {"<normalization_eyes_dist>nan</normalization_eyes_dist>", true, 128.0f, 5, -1.0},
        {"<normalization_eyes_dist>1e999</normalization_eyes_dist>", true, 128.0f, 5, -1.0},
        {"<normalization_eyes_dist>+3</normalization_eyes_dist>", true, 128.0f, 5, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // A new object for each case, so a value set by one row cannot pass for the default in the
        // next.
        FeatureOptions o;
        o.include_spectro = false;
        ASSERT_EQ(read_feature_options(write_config(feature_section(std::string(c.xml)
                                                                    + "<include_spectro>0</include_spectro>")),
                                       o),
                  0);
        EXPECT_EQ(o.include_color_rgb, c.rgb);
        EXPECT_EQ(o.postprocess_hair_thr, c.hair_thr);
        EXPECT_EQ(o.spx_iters, c.iters);
        EXPECT_EQ(o.normalization_eyes_dist, c.eyes);
        EXPECT_TRUE(o.spectro_neighbourhood.empty());
    }
}

TEST_F(SegmenterOptionsFile, FailuresReturnMinusOne)
{
    FeatureOptions o;
    EXPECT_EQ(read_feature_options(dir.file("absent.xml"), o), -1);
    EXPECT_EQ(read_feature_options(write_config("<features><spx_iters>1</features>"), o), -1);
    // A required value that is missing or does not convert.
    std::string body = feature_section();
    // The element is 14 + 1 + 15 = 30 characters long. The cut and the replacement below rely on
    // that count, so it changes with the searched text.
    const auto cut = body.find("<var_num_bins>6</var_num_bins>");
    EXPECT_EQ(read_feature_options(write_config(body.substr(0, cut) + body.substr(cut + 30)), o), -1);
    body.replace(cut, 30, "<var_num_bins>six</var_num_bins>");
    EXPECT_EQ(read_feature_options(write_config(body), o), -1);
    // The neighbourhood file must be a bare name beside the configuration.
    std::string escaping = feature_section();
    const auto name = escaping.find("data/neighbours.txt");
    // 19 is the length of data/neighbours.txt. Neither file is written in this test, yet a plain
    // missing one returns 0 further down, so the -1 here comes from the name itself.
    escaping.replace(name, 19, "../neighbours.txt");
    EXPECT_EQ(read_feature_options(write_config(escaping), o), -1);
    // A missing neighbourhood file is no error.
    FeatureOptions fine;
    EXPECT_EQ(read_feature_options(write_config(feature_section()), fine), 0);
    EXPECT_TRUE(fine.spectro_neighbourhood.empty());
}

TEST_F(SegmenterOptionsFile, CrfAndTreeOptions)
{
    CrfOptions crf;
    // Emptied first to show that the reader sizes the list itself: skin_skip lands at index 1 and
    // index 0 is filled with 0.
    crf.class_skip.clear();
    ASSERT_EQ(read_crf_options(write_config("<crf><model_file>data/crf.xml</model_file>"
                                            "<skin_skip>0.25</skin_skip><features_mode>3</features_mode>"
                                            "<cv_weighted_error>0</cv_weighted_error></crf>"),
                               crf),
              0);
    // The reader keeps the name as written, data/ prefix included.
    EXPECT_EQ(crf.model_file, "data/crf.xml");
    EXPECT_EQ(crf.features_mode, 3);
    ASSERT_EQ(crf.class_skip.size(), 3u);
    EXPECT_EQ(crf.class_skip[0], 0.0f);
    EXPECT_EQ(crf.class_skip[1], 0.25f);
    EXPECT_EQ(crf.max_samples_per_class, 1000);
    EXPECT_TRUE(crf.do_features_whitening);
    EXPECT_FALSE(crf.cv_weighted_error);
    EXPECT_EQ(read_crf_options(write_config("<crf><features_mode>3</features_mode></crf>"), crf), -1);

    TreeOptions tree;
    ASSERT_EQ(read_tree_options(write_config("<tree><max_depth>4</max_depth><min_sample_count>10</min_sample_count>"
                                             "<cv_folds>0</cv_folds><is_regress>1</is_regress></tree>"),
                                tree),
              0);
    EXPECT_EQ(tree.max_depth, 4);
    EXPECT_TRUE(tree.is_regress);
    EXPECT_EQ(tree.fg_skip, 0.0);
    EXPECT_EQ(read_tree_options(write_config("<tree><max_depth>4</max_depth></tree>"), tree), -1);
}

TEST_F(SegmenterOptionsFile, TreeModelLists)
{
    const std::string path = write_config(feature_section() + tree_sections());
    // The name already in the list shows that the reader appends; it is also why the refused calls
    // below must still find three entries.
    std::vector<std::string> skin{"kept"};
    std::vector<std::string> hair;
    ASSERT_EQ(read_tree_model_lists(path, "tree_models", skin, hair), 0);
    EXPECT_EQ(skin, (std::vector<std::string>{"kept", "data/skin0.bin", "skin1.bin"}));
    EXPECT_EQ(hair, (std::vector<std::string>{"hair0.bin"}));
    std::vector<std::string> joint_skin;
    std::vector<std::string> joint_hair;
    ASSERT_EQ(read_tree_model_lists(path, "tree_models_joint", joint_skin, joint_hair), 0);
    EXPECT_TRUE(joint_skin.empty());
    EXPECT_EQ(joint_hair, (std::vector<std::string>{"joint_hair.bin"}));
    // A missing section or element is refused and changes nothing.
    const std::string partial = write_config("<tree_models><skin><tree>a.bin</tree></skin></tree_models>");
    // The skin list is complete here and the hair element is missing, so a.bin must not reach the
    // caller's list before both have been found.
    EXPECT_EQ(read_tree_model_lists(partial, "tree_models", skin, hair), -1);
    EXPECT_EQ(read_tree_model_lists(partial, "tree_models_joint", skin, hair), -1);
    EXPECT_EQ(skin.size(), 3u);
    EXPECT_EQ(hair.size(), 1u);
}

TEST(JoinDataPath, DataPrefixAndBareNames)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // One leading data/ is removed, and the rest must be a plain file name: not empty, not .. and
    // without a slash. So data/data/x.bin becomes data/x.bin and is refused, while database.bin
    // and data do not carry the prefix and pass whole. An empty result stands for refusal.
    const Case cases[] = {
        {"data/skin0.bin", "models/skin0.bin"},
        {"database.bin", "models/database.bin"},
        {"data", "models/data"},
        {"data/", ""},
        {"", ""},
        {"..", ""},
        {"data/..", ""},
        {"sub/skin.bin", ""},
        {"/etc/passwd", ""},
        {"data/data/x.bin", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_data_path("models", c.name), c.expected) << c.name;
}
