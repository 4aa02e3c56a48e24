/*
 * Takes the skin and hair finder from a data folder to finished maps. FaceModelFolder writes the
 * configuration and tree files, init reads them for a mode and quality, and run turns a picture
 * and two eye points into a skin map and a hair map. The pictures are synthetic faces whose
 * colours lie far enough apart for one-split trees, with a class image to score against. Mode 2
 * also needs a CRF file, which the last test trains and writes before it starts that mode. Pixel
 * maps hold their rows bottom-up, so picture row y is map row height - 1 - y.
 */
#include "SkinHairFinder/Segmenter/CrfSegmentator.h"
#include "SkinHairFinder/Segmenter/SegmentationRun.h"
#include "SkinHairFinder/Segmenter/SkinHairFinder.h"
#include "SkinHairFinder/Segmenter/SkinHairFinderImp.h"
#include "SkinHairFinder/Segmenter/Superpixels.h"

#include "MachineLearning/Base/drwnStatsUtils.h"
#include "SegmenterTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <random>

using namespace SegmenterTest;

namespace {

DTree stump(int16_t feature, float threshold, float low, float high)
{
    // The root's last field is the index of the low leaf, 1, and the high leaf follows at 2.
    // Samples under the threshold get low and those over it get high, so swapping the two answers
    // inverts the classifier, as the hair tree does.
    return DTree{DTreeNode{feature, threshold, 1}, DTreeNode{-1, low, -1}, DTreeNode{-1, high, -1}};
}

// The feature vector of the test configuration (no texture, 4 × 4 colour histogram): the
// histogram at 0-15, the B, G, R means at 16-18, H, S, V at 19-21, offsets, pixel count.
constexpr int kMeanGreen = 17;
// The colour means follow the 4 · 4 = 16 histogram bins, so both constants depend on
// color_square_bins in face_features: with 10 bins the red mean would sit at 100 + 2 = 102.
constexpr int kMeanRed = 18;

std::string tree_bytes(const DTree& tree)
{
    std::string bytes;
    // The child index is not stored. The file carries feature and value in node order, and the
    // tree's shape has to be recovered from those.
    for (const DTreeNode& n : tree)
        append_node(bytes, n.feature, n.value);
    return bytes;
}

// A face of 400 × 300 on blue: a dark hair cap behind a skin ellipse; class 1 skin, 2 hair.
struct Face
{
    cv::Mat image;
    cv::Mat classes;
    cv::Point eye_a{170, 150};
    cv::Point eye_b{230, 150};
};

Face synthetic_face(int seed)
{
    std::mt19937 rng(static_cast<unsigned>(seed));
    // Shifts of up to 6 keep the classes apart: before noise, green stays within 34-46 for hair,
    // 84-96 for the background and 139-151 for skin.
    std::uniform_int_distribution<int> jitter(-6, 6);
    Face f;
    f.image = cv::Mat(300, 400, CV_8UC3, cv::Scalar(200 + jitter(rng), 90 + jitter(rng), 40 + jitter(rng)));
    f.classes = cv::Mat::zeros(300, 400, CV_8UC1);
    const cv::Point centre(200 + jitter(rng), 175 + jitter(rng));
    const cv::Scalar hair(35 + jitter(rng), 40 + jitter(rng), 60 + jitter(rng));
    const cv::Scalar skin(110 + jitter(rng), 145 + jitter(rng), 205 + jitter(rng));
    cv::ellipse(f.image, centre - cv::Point(0, 50), cv::Size(85, 75), 0, 0, 360, hair, cv::FILLED);
    cv::ellipse(f.classes, centre - cv::Point(0, 50), cv::Size(85, 75), 0, 0, 360, cv::Scalar(2), cv::FILLED);
    // Painted after the hair, so that the face covers the lower part of the cap. The class image
    // follows the same order; otherwise labels and colours would disagree over the face.
    cv::ellipse(f.image, centre, cv::Size(60, 85), 0, 0, 360, skin, cv::FILLED);
    cv::ellipse(f.classes, centre, cv::Size(60, 85), 0, 0, 360, cv::Scalar(1), cv::FILLED);
    cv::Mat noise(f.image.size(), CV_8UC3);
    // The noise matrix is unsigned, so negative draws clip to 0 and the noise can only brighten,
    // by about 2 on average. That is small against the colour gaps the tree thresholds rely on.
    cv::RNG(static_cast<uint64>(seed) + 7).fill(noise, cv::RNG::NORMAL, 0, 5);
    cv::add(f.image, noise, f.image, cv::noArray(), CV_8UC3);
    f.eye_a = cv::Point(centre.x - 30, centre.y - 25);
    f.eye_b = cv::Point(centre.x + 30, centre.y - 25);
    return f;
}

std::string face_features()
{
    // Without LBP and multiorient, and with 4 bins, the vector has the layout that kMeanGreen and
    // kMeanRed index. The target of 60 equals the eye distance drawn by synthetic_face, so the
    // scale is 1. On 400 × 300 pixels, 600 clusters give a superpixel step of √(240000 / 3118) =
    // 8.8, cut to 8.
    return feature_section("<include_lbp>0</include_lbp><include_multiorient>0</include_multiorient>"
                           "<color_square_bins>4</color_square_bins>"
                           "<normalization_eyes_dist>60</normalization_eyes_dist>"
                           "<spx_cluster_count>600</spx_cluster_count><joint_num_iters>2</joint_num_iters>");
}

std::string face_trees()
{
    return "<tree_models><skin><tree>skin.bin</tree></skin><hair><tree>hair.bin</tree></hair></tree_models>"
           "<tree_models_joint><skin><tree>joint.bin</tree></skin><hair><tree>joint.bin</tree></hair>"
           "</tree_models_joint>";
}

std::vector<std::vector<DTree>> face_tree_lists()
{
    // The skin list comes first, then hair. Red is about 205 for skin against 60 for hair and 40
    // for the background, so 150 separates skin. Green is about 40 for hair against 90 and 145, so
    // hair is the low side of 65.
    return {{stump(kMeanRed, 150.0f, 0.0f, 1.0f)}, {stump(kMeanGreen, 65.0f, 1.0f, 0.0f)}};
}

// The segmenter's data folder: configuration, trees and (on request) a CRF model trained on
// faces like the test's.
struct FaceModelFolder
{
    TempDir dir;
    FaceModelFolder(const std::string& crf_section = "<crf><features_mode>1</features_mode>"
                                                     "<model_file>crf.xml</model_file></crf>")
    {
        // The CRF section names crf.xml, but this constructor does not write that file; a test
        // that runs mode 2 has to add it first.
        write_text(dir.file("cfg_fast.xml"), configuration(face_features() + crf_section + face_trees()));
        const auto lists = face_tree_lists();
        write_text(dir.file("skin.bin"), tree_bytes(lists[0][0]));
        write_text(dir.file("hair.bin"), tree_bytes(lists[1][0]));
        write_text(dir.file("joint.bin"), tree_bytes(stump(0, 0.5f, 0.0f, 1.0f)));
    }
};

// Skin 255 over ≥ 95 % of the skin ellipse and 0 over ≥ 95 % of everything else.
void expect_skin_found(const ZGeneralPixelMap& skin, const Face& face, const char* what)
{
    // These checks come first because the loop indexes the map as 400 × 300. A fatal assertion
    // leaves this helper but not the test that called it.
    ASSERT_EQ(skin.type, ZGeneralPixelMap::Alpha8) << what;
    ASSERT_EQ(skin.width, 400) << what;
    ASSERT_EQ(skin.height, 300) << what;
    // Skin and the rest are tallied apart because the ellipse covers only about 16000 of the
    // 120000 pixels: an all-zero map would be right for some 87 % of the picture. Values between 0
    // and 255 count as misses on either side.
    int inside = 0, inside_set = 0, outside = 0, outside_clear = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint8_t v = skin.row(299 - y)[x]; // the map's row 0 is the picture's bottom
            if (face.classes.at<uchar>(y, x) == 1) {
                ++inside;
                inside_set += v == 255;
            } else {
                ++outside;
                outside_clear += v == 0;
            }
        }
    EXPECT_GE(inside_set, inside * 95 / 100) << what;
    EXPECT_GE(outside_clear, outside * 95 / 100) << what;
}

ZGeneralPixelMap to_pixel_map(const cv::Mat& image, int type)
{
    ZGeneralPixelMap map;
    EXPECT_TRUE(matrix_to_pixel_map(image, map));
    if (type == ZGeneralPixelMap::BGRA16)
        map.convert_to_16bit();
    return map;
}

} // namespace

TEST(SkinHairFinderImp, ConfigurationByQuality)
{
    const std::pair<int, const char*> cases[] = {
        {0, "cfg_fast.xml"}, {3, "cfg_fast.xml"}, {-1, "cfg_fast.xml"}, {1, "cfg_best1.xml"}, {2, "cfg_best2.xml"}};
    for (const auto& c : cases)
        EXPECT_STREQ(SkinHairFinderImp::configuration_name(c.first), c.second) << c.first;
    // Quality 1 reads its own file: absent here, so init fails on it.
    FaceModelFolder folder;
    SkinHairFinderImp imp;
    EXPECT_FALSE(imp.init(folder.dir.path(), 1, 1, false));
    // The object that has just failed is used again: a refused init does not block a later one.
    // Quality 7 below falls back to cfg_fast.xml.
    EXPECT_TRUE(imp.init(folder.dir.path(), 1, 0, false));
    EXPECT_TRUE(imp.init(folder.dir.path(), 1, 7, false));
}

TEST(SkinHairFinderImp, PixelMapsAndMatrices)
{
    // 16-bit grey 0x1234 gives 0x12; the map's last row becomes the matrix's first.
    ZGeneralPixelMap grey(3, 2, ZGeneralPixelMap::Alpha16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint16_t*>(grey.row(y))[x] = static_cast<uint16_t>(y == 1 ? 0xAB00 + x : 0x1234);
    const cv::Mat g = pixel_map_to_matrix(grey);
    ASSERT_EQ(g.type(), CV_8UC1);
    EXPECT_EQ(g.at<uchar>(1, 2), 0x12);
    EXPECT_EQ(g.at<uchar>(0, 2), 0xAB);

    // Every 16-bit channel carries its own number, 0 to 15, in the high byte and 0x77 in the low
    // one, so a mixed-up row, pixel or channel shows in the value read back.
    ZGeneralPixelMap colour(2, 2, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            reinterpret_cast<uint16_t*>(colour.row(y))[i] = static_cast<uint16_t>((y * 8 + i) << 8 | 0x77);
    const cv::Mat c = pixel_map_to_matrix(colour);
    ASSERT_EQ(c.type(), CV_8UC3);
    EXPECT_EQ(c.at<cv::Vec3b>(0, 1), cv::Vec3b(12, 13, 14)); // row 1, pixel 1, alpha dropped
    EXPECT_TRUE(pixel_map_to_matrix(ZGeneralPixelMap(2, 2, ZGeneralPixelMap::Alpha32)).empty());

    // A one-channel result of 640 × 480 makes the map 640 × 480 of type 0, whatever it was.
    ZGeneralPixelMap out(5, 5, ZGeneralPixelMap::BGRA16);
    cv::Mat result(480, 640, CV_8UC1, cv::Scalar(3));
    result.at<uchar>(0, 0) = 200;
    ASSERT_TRUE(matrix_to_pixel_map(result, out));
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 480);
    EXPECT_EQ(out.type, ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(out.row(479)[0], 200);
    ASSERT_TRUE(matrix_to_pixel_map(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), out));
    EXPECT_EQ(out.type, ZGeneralPixelMap::BGRA8);
    EXPECT_EQ(out.row(0)[3], 255);
    EXPECT_FALSE(matrix_to_pixel_map(cv::Mat(2, 2, CV_32FC1), out));
    EXPECT_EQ(out.type, ZGeneralPixelMap::BGRA8);
}

TEST(SkinHairFinderImp, InitRefusesUnusableConfigurations)
{
    struct Case
    {
        const char* what;
        std::string body;
        int mode;
    };
    const std::string trees = face_trees();
    const std::string crf = "<crf><features_mode>1</features_mode><model_file>crf.xml</model_file></crf>";
    // Builds a feature section that is usable as it stands, so a case made from it fails for the
    // one thing it changes. The accepted configuration at the end of the test confirms this base.
    const auto with = [](const std::string& extra) {
        return feature_section("<include_multiorient>0</include_multiorient>"
                               "<color_square_bins>4</color_square_bins><normalization_eyes_dist>60"
                               "</normalization_eyes_dist>" +
                               extra);
    };
    const Case cases[] = {
        {"unset eye distance", feature_section("<include_lbp>0</include_lbp>") + trees, 1},
        {"no clusters", with("<spx_cluster_count>0</spx_cluster_count>") + trees, 1},
        {"even median", with("<postprocess_median_radius>4</postprocess_median_radius>") + trees, 1},
        {"LBP mapping", with("").replace(with("").find("<lbp_mapping_type>1"), 19, "<lbp_mapping_type>7") + trees, 1},
        {"LBP samples", with("").replace(with("").find("<lbp_sample_num>8"), 17, "<lbp_sample_num>1") + trees, 1},
        {"square LBP", with("<lbp_neighb_rect>1</lbp_neighb_rect>").replace(with("").find("<lbp_sample_num>8"), 17,
                                                                             "<lbp_sample_num>6") +
                           trees,
         1},
        {"features mode", with("") + "<crf><features_mode>5</features_mode><model_file>crf.xml</model_file></crf>" +
                              trees,
         2},
        {"no crf", with("") + trees, 2},
        {"empty list", with("") + "<tree_models><skin></skin><hair><tree>hair.bin</tree></hair></tree_models>"
                                  "<tree_models_joint><skin/><hair/></tree_models_joint>",
         0},
        {"tree past the vector", with("") + "<tree_models><skin><tree>far.bin</tree></skin><hair><tree>hair.bin"
                                            "</tree></hair></tree_models><tree_models_joint><skin/><hair/>"
                                            "</tree_models_joint>",
         0},
        {"missing tree", with("") + "<tree_models><skin><tree>none.bin</tree></skin><hair><tree>hair.bin"
                                    "</tree></hair></tree_models><tree_models_joint><skin/><hair/>"
                                    "</tree_models_joint>",
         0},
        {"corrupt tree", with("") + "<tree_models><skin><tree>short.bin</tree></skin><hair><tree>hair.bin"
                                    "</tree></hair></tree_models><tree_models_joint><skin/><hair/>"
                                    "</tree_models_joint>",
         0},
        {"not XML", "<features><include_orientation>", 0},
    };
    FaceModelFolder folder;
    // far.bin is a complete tree whose feature index, 900, lies past the end of the feature
    // vector; short.bin is cut after nine bytes.
    write_text(folder.dir.file("far.bin"), tree_bytes(stump(900, 0.5f, 0.0f, 1.0f)));
    write_text(folder.dir.file("short.bin"), tree_bytes(stump(1, 0.5f, 0.0f, 1.0f)).substr(0, 9));
    for (const Case& c : cases) {
        // Each case overwrites the folder's configuration and starts a new object, so no earlier
        // state can cause the refusal. The file is left broken after the loop, hence the rewrite
        // below.
        write_text(folder.dir.file("cfg_fast.xml"), configuration(c.body));
        SkinHairFinderImp imp;
        EXPECT_FALSE(imp.init(folder.dir.path(), c.mode, 0, false)) << c.what;
    }
    // The same folder with a usable configuration is accepted, and a refused one is not run.
    write_text(folder.dir.file("cfg_fast.xml"), configuration(with("") + crf + trees));
    SkinHairFinderImp imp;
    EXPECT_TRUE(imp.init(folder.dir.path(), 0, 0, false));
}

TEST(SkinHairFinderImp, RunRefusesGreyImagesAndLeavesTheMaps)
{
    FaceModelFolder folder;
    SkinHairFinder finder;
    ASSERT_TRUE(finder.init(folder.dir.path(), 1, 0, false));
    ZGeneralPixelMap skin(3, 3, ZGeneralPixelMap::Alpha8), hair(3, 3, ZGeneralPixelMap::Alpha8);
    skin.fill(5);
    hair.fill(6);
    const double eyes[4] = {170, 150, 230, 150};
    ZGeneralPixelMap grey(400, 300, ZGeneralPixelMap::Alpha8);
    grey.fill(100);
    EXPECT_FALSE(finder.run(grey, eyes, skin, hair));
    EXPECT_FALSE(finder.run(ZGeneralPixelMap(), eyes, skin, hair));
    const double bad[4] = {std::nan(""), 150, 230, 150};
    ZGeneralPixelMap colour(400, 300, ZGeneralPixelMap::BGRA8);
    // An opaque grey of 100 (0x64) in a format that run accepts, which leaves the NaN coordinate
    // as the reason for refusal.
    colour.fill_pixel(0xFF646464u);
    EXPECT_FALSE(finder.run(colour, bad, skin, hair));
    EXPECT_EQ(skin.width, 3);
    EXPECT_EQ(skin.row(0)[0], 5);
    EXPECT_EQ(hair.row(2)[2], 6);
}

TEST(SkinHairFinderImp, FindsTheSkinOfASyntheticFaceInEveryMode)
{
    FaceModelFolder folder;
    const Face face = synthetic_face(3);

    // Mode 2's model: trained on faces like it, at the normalised scale the run will use.
    {
        FeatureOptions features;
        // Training reads the same file that init will read, and the features mode and trees below
        // repeat what the folder holds. If one side changes, the other has to follow, or the model
        // is trained on different features from those of the run.
        ASSERT_EQ(read_feature_options(folder.dir.file("cfg_fast.xml"), features), 0);
        CrfOptions crf;
        crf.features_mode = 1;
        crf.max_samples_per_class = 400;
        const auto trees = face_tree_lists();
        const std::vector<std::vector<DTree>> joint{{stump(0, 0.5f, 0.0f, 1.0f)}, {stump(0, 0.5f, 0.0f, 1.0f)}};
        CrfSegmentator segmentator(features, crf, trees, joint);
        std::vector<cv::Mat> images, label_matrices;
        std::vector<cv::Point> references;
        std::vector<std::vector<cv::Rect>> rects;
        std::vector<std::vector<int>> truth;
        for (int i = 0; i < 4; ++i) {
            // Seeds 40 to 43 differ from the tested face's seed 3, so the model is not scored on a
            // picture it was trained on.
            const Face f = synthetic_face(40 + i);
            // Declared inside the loop because cv::Mat copies share their pixels: the vectors
            // below keep these very buffers, and reusing one matrix could overwrite an earlier
            // face.
            cv::Mat normalised, classes;
            cv::Point reference;
            const float scale = normalize_by_eye_distance(normalised, reference, f.image, f.eye_a, f.eye_b,
                                                          features.normalization_eyes_dist);
            // Nearest neighbour keeps whole class numbers; blending background 0 with hair 2 would
            // produce 1, which means skin.
            cv::resize(f.classes, classes, normalised.size(), 0, 0, cv::INTER_NEAREST);
            ASSERT_GT(scale, 0.0f);
            cv::Mat bgra, clustering;
            cv::cvtColor(normalised, bgra, cv::COLOR_BGR2BGRA);
            bgra.convertTo(clustering, CV_32FC4, 1.0 / 255.0);
            const SuperpixelImageView view{clustering.ptr<float>(), static_cast<unsigned>(normalised.rows),
                                           static_cast<unsigned>(normalised.cols), clustering.step};
            // A newly allocated matrix has contiguous rows, which matters because the labels are
            // handed over as a bare int pointer without a row step.
            cv::Mat labels(normalised.size(), CV_32SC1);
            unsigned K = 0;
            compute_superpixels(view, superpixel_step(normalised.cols, normalised.rows, features.spx_cluster_count),
                                features.spx_compactness, labels.ptr<int>(), K, 5);
            std::vector<cv::Rect> r;
            superpixel_rects(labels, K, r);
            // Each superpixel takes the class most of its pixels have: votes of {3, 40, 2} give 1.
            // On a tie max_element returns the first maximum, so the lower class wins. The
            // counting needs labels below K and classes from 0 to 2.
            std::vector<std::array<int, 3>> votes(K, {0, 0, 0});
            for (int y = 0; y < labels.rows; ++y)
                for (int x = 0; x < labels.cols; ++x)
                    ++votes[static_cast<std::size_t>(labels.at<int>(y, x))][classes.at<uchar>(y, x)];
            std::vector<int> t;
            for (const auto& v : votes)
                t.push_back(static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin()));
            images.push_back(normalised);
            references.push_back(reference);
            label_matrices.push_back(labels);
            rects.push_back(r);
            truth.push_back(t);
        }
        // Fixes the random generator before training, so that draws taken from it repeat from run
        // to run.
        seedRandomGenerator(5);
        ASSERT_TRUE(segmentator.computeClassTrainingWeights(truth));
        ASSERT_TRUE(segmentator.learnUnaryModel(images, references, label_matrices, rects, truth));
        ASSERT_TRUE(segmentator.learnContrastWeight(images, references, label_matrices, rects, truth));
        // Saved last, with both learnt parts in place, under the name the configuration's
        // model_file gives; the loop below starts mode 2 from it.
        ASSERT_TRUE(segmentator.writeFile(folder.dir.file("crf.xml").c_str()));
    }

    const double eyes[4] = {double(face.eye_a.x), double(face.eye_a.y), double(face.eye_b.x), double(face.eye_b.y)};
    for (int mode : {0, 1, 2}) {
        for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
            if (mode != 1 && type == ZGeneralPixelMap::BGRA16)
                continue;
            SkinHairFinder finder;
            ASSERT_TRUE(finder.init(folder.dir.path(), mode, 0, false)) << mode;
            const ZGeneralPixelMap image = to_pixel_map(face.image, type);
            ZGeneralPixelMap skin, hair;
            ASSERT_TRUE(finder.run(image, eyes, skin, hair)) << mode;
            const std::string what = "mode " + std::to_string(mode) + " type " + std::to_string(type);
            expect_skin_found(skin, face, what.c_str());
            EXPECT_EQ(hair.width, 400);
            EXPECT_EQ(hair.height, 300);
            // The hair cap above the face is found as hair.
            EXPECT_EQ(hair.row(299 - 70)[200], 255) << what;
            // Both sample points hold for any jitter. The cap's top lies at row 56 or higher up
            // and the skin starts no higher than row 84, so row 70 is hair. The cap reaches no
            // further than column 109 on the left and row 206 at the bottom, so column 20 of row
            // 280 is background.
            EXPECT_EQ(hair.row(299 - 280)[20], 0) << what;
        }
    }
    // With region selection on, the single skin region is kept.
    SkinHairFinder refined;
    ASSERT_TRUE(refined.init(folder.dir.path(), 1, 0, true));
    ZGeneralPixelMap skin, hair;
    ASSERT_TRUE(refined.run(to_pixel_map(face.image, ZGeneralPixelMap::BGRA8), eyes, skin, hair));
    expect_skin_found(skin, face, "refined");
}
