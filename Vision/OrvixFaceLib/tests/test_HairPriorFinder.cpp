/*
 * Tests the way from a photograph and face points to a hair prior, from the smallest part up.
 * First come the network's own input and loss layers and the reading of its file, then the cutting
 * of a crop into overlapping bands and the stitching of their label maps, and last HairPriorFinder
 * itself. The finder reads its shape model, networks and four prior images from one folder, so
 * most of its tests write that folder first and construct the finder afterwards. Missing files
 * that make the constructor throw are kept apart from unusable ones, which give an empty prior and
 * a report.
 */
#include "Vision/OrvixFaceLib/HairPrior/HairPriorFinder.h"

#include "HairPriorTestSupport.h"

#include "Vision/OrvixFaceLib/HairPrior/HairClassNet.h"
#include "Vision/OrvixFaceLib/HairPrior/HairClassNetLayers.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

using namespace OrvixFaceLib;
using namespace OrvixFaceLib::test_faces;
using namespace OrvixVisionLib;

namespace {

// One layer with the same value everywhere. The value is cast to a byte, so it must lie in 0 to
// 255.
VImage filled(int rows, int cols, int value)
{
    VImage image = VImage::zeros_image(rows, cols, 1);
    for (int i = 0; i < rows * cols; ++i)
        image.set(i, static_cast<unsigned char>(value));
    return image;
}

// The four priors are ordered frontal male, frontal female, three-quarter male, three-quarter
// female, and must have the 640 x 480 size of the template frame.
std::vector<VImage> uniform_priors(int value)
{
    return std::vector<VImage>(4, filled(640, 480, value));
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string.
std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// dlib's encoding of a string: a length byte count, the length, the text.
std::string dlib_string(const std::string& text)
{
    std::ostringstream out;
    dlib::serialize(text, out);
    return out.str();
}

// Searches for the encoded tag, length included, so a shorter tag that merely begins the same way
// is not matched. Replacing the length along with the text keeps the rest of the file readable
// when the new tag is longer or shorter. Only the first occurrence is changed.
std::string with_tag_replaced(std::string bytes, const std::string& from, const std::string& to)
{
    const std::string a = dlib_string(from);
    const std::size_t at = bytes.find(a);
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        bytes.replace(at, a.size(), dlib_string(to));
    return bytes;
}

class HairPriorFinderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string folder() const { return dir.path().toStdString(); }

    InstalledTemplates templates;
    // gtest builds a new fixture object for each test, so files written in one test cannot reach
    // another.
    QTemporaryDir dir;
};

// A smooth colour photograph.
VImage photograph(int rows, int cols)
{
    VImage image(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The amplitudes stay within a byte, 28 to 228 here and 38 to 218 in the next layer;
            // the third layer wraps at 256 by the modulo.
            image.set(r, c, 0, static_cast<unsigned char>(128 + 100 * std::sin(c * 0.05)));
            image.set(r, c, 1, static_cast<unsigned char>(128 + 90 * std::cos(r * 0.04)));
            image.set(r, c, 2, static_cast<unsigned char>((r + c) % 256));
        }
    return image;
}

} // namespace

// ---- the network's own layers ---------------------------------------------------------------

TEST(HairClassNetLayers, InputChannelsFollowTheColourAndPositionFormulas)
{
    // The factors differ for row, column and layer, so a mix-up of indices changes the value. The
    // largest sum, 74 + 159 + 202 = 435, wraps to 179 in a byte.
    VImage image(3, 4, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < 3; ++l)
                image.set(r, c, l, static_cast<unsigned char>(37 * r + 53 * c + 101 * l));
    struct Case
    {
        VRect rect;
    };
    // The first rectangle is the image itself, the second a 394 x 352 crop whose corner is at (44,
    // 30). The third has negative and fractional edges and reaches below 640, so no clamping may
    // take place.
    const Case cases[] = {{VRect(VPoint2D(2, 1.5), 4, 3, 0)}, {VRect(VPoint2D(44 + 197, 30 + 176), 394, 352, 0)},
                          {VRect(VPoint2D(-10.25, 700), 7.5, 33, 0)}};
    for (const Case& c : cases) {
        // Two equal samples show that the second one is written at its own place in the tensor.
        const std::vector<rgbxy> samples = {{image, c.rect}, {image, c.rect}};
        dlib::resizable_tensor t;
        input_rgbxy().to_tensor(samples.begin(), samples.end(), t);
        ASSERT_EQ(t.num_samples(), 2);
        ASSERT_EQ(t.k(), 5);
        ASSERT_EQ(t.nr(), 3);
        ASSERT_EQ(t.nc(), 4);
        const double left = c.rect.centre.x - c.rect.width / 2, right = c.rect.centre.x + c.rect.width / 2;
        const double top = c.rect.centre.y - c.rect.height / 2, bottom = c.rect.centre.y + c.rect.height / 2;
        const double means[3] = {122.782, 117.001, 104.298};
        for (long n = 0; n < 2; ++n)
            for (long i = 0; i < 3; ++i)
                for (long j = 0; j < 4; ++j) {
                    for (int l = 0; l < 3; ++l)
                        EXPECT_EQ(t.host()[dlib::tensor_index(t, n, l, i, j)],
                                  static_cast<float>((image.inq(i, j, l) - means[l]) / 256.0));
                    // The fraction is a float product with the reciprocal, because the results are
                    // compared exactly and a division could round differently. It counts from the
                    // left edge of a column, so the last of four columns stands at 3/4, not at 1.
                    const float fj = static_cast<float>(j) * (1.0f / 4.0f);
                    const float fi = static_cast<float>(i) * (1.0f / 3.0f);
                    // The factor is 1/640. In the second rectangle column 2 gives 44 + 394 x 0.5 =
                    // 241, then 241 x 0.0015625 = 0.3765625, and minus 0.5 it is -0.1234375.
                    EXPECT_EQ(t.host()[dlib::tensor_index(t, n, 3, i, j)],
                              static_cast<float>((left + (right - left) * fj) * 0.0015625 - 0.5));
                    EXPECT_EQ(t.host()[dlib::tensor_index(t, n, 4, i, j)],
                              static_cast<float>((top + (bottom - top) * fi) * 0.0015625 - 0.5));
                }
    }
}

TEST(HairClassNetLayers, AnEmptyRangeIsAFatalError)
{
    const std::vector<rgbxy> none;
    dlib::resizable_tensor t;
    try {
        input_rgbxy().to_tensor(none.begin(), none.end(), t);
        FAIL() << "no error";
    } catch (const dlib::fatal_error& e) {
        // The message quotes the asserted expression literally, so rewriting that condition in the
        // layer breaks this check.
        EXPECT_NE(std::string(e.what()).find("std::distance(ibegin, iend) > 0"), std::string::npos) << e.what();
    }
}

TEST(HairClassNetLayers, LabelsAreTheTruncatedLogisticOf255)
{
    for (float q : {-1000.0f, -20.0f, -3.5f, -0.01f, 0.0f, 0.004f, 0.5f, 2.0f, 7.0f, 50.0f, 1e30f}) {
        // Computed in double and cut off, not rounded: 0 gives 127.5 and so 127, and 5 gives 253.3
        // and so 253. At -1000 the exponential overflows to infinity and the quotient is 0; at
        // 1e30 it vanishes and the result is 255.
        const double expected = std::min(255.0, std::max(0.0, std::trunc(255.0 / (1.0 + std::exp(-double(q))))));
        EXPECT_EQ(hair_label_of(q), static_cast<unsigned char>(expected)) << q;
    }
    EXPECT_EQ(hair_label_of(0.0f), 127);
    // A NaN has no defined conversion to a byte, so its label is fixed as 0, which means no hair.
    EXPECT_EQ(hair_label_of(std::nanf("")), 0);
}

TEST(HairClassNetLayers, LayerTagsAreCheckedWhenRead)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/net.dat";
    write_hair_network(path, 3.0f);
    const std::string bytes = bytes_of(path);
    struct Case
    {
        const char* from;
        const char* to;
        const char* error; // empty: read
    };
    // The loss layer accepts its own tag and two related ones; the first row changes nothing and
    // shows that the replacement itself does no damage. The input layer's tag is checked too.
    const Case cases[] = {
        {"loss_binary_log_vimage_", "loss_binary_log_vimage_", ""},
        {"loss_binary_log_vimage_", "loss_binary_log_image_", ""},
        {"loss_binary_log_vimage_", "loss_binary_log_image_center_", ""},
        {"loss_binary_log_vimage_", "loss_binary_log_", "Unexpected version found while deserializing dlib::loss_binary_log_vimage."},
        {"input_rgbxy", "input_rgb", "Unexpected version found while deserializing dlib::input_rgbxy."},
    };
    const VImage crop = photograph(64, 48);
    for (const Case& c : cases) {
        put(path, with_tag_replaced(bytes, c.from, c.to));
        // gtest allows one capture of stdout at a time, so both the normal path and the handler
        // must end it before the next round starts.
        testing::internal::CaptureStdout();
        try {
            HairClassNet net(path);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_STREQ(c.error, "") << c.to;
            const std::vector<VImage> labels = net.run({{crop, crop.inq_rect()}});
            ASSERT_EQ(labels.size(), 1u);
            // One label stands for a block of 8 x 8 pixels, so 64 x 48 gives 8 x 6.
            EXPECT_EQ(labels[0].inq_no_rows(), 8);
            EXPECT_EQ(labels[0].inq_no_cols(), 6);
            // This network answers 3.0 for any crop, which makes the label 242.
            EXPECT_EQ(labels[0].inq(3, 3), hair_label_of(3.0f));
        } catch (const dlib::serialization_error& e) {
            const std::string out = testing::internal::GetCapturedStdout();
            // dlib names the file and then the layer's own message.
            EXPECT_NE(std::string(c.error), "") << c.to << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // A loss tag that is refused also prints this word to stdout; for the input tag the
            // output is not checked.
            if (std::string(c.from) == "loss_binary_log_vimage_") {
                EXPECT_EQ(out, "Problem\n");
            }
        }
    }
}

TEST(HairClassNet, FilesThatAreNotATrainedNetworkAreRefused)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/net.dat";
    try {
        HairClassNet net(path);
        FAIL() << "read a missing file";
    } catch (const dlib::serialization_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open " + path + " for reading.");
    }
    // An untrained network has no weights.
    dlib::serialize(path) << hair_class_net_type();
    // The braces matter: HairClassNet(path); as a statement would declare a variable named path
    // instead of constructing from it.
    EXPECT_THROW(HairClassNet{path}, dlib::serialization_error);
    // A weight that is not a number.
    hair_class_net_type net = make_hair_network(1.0f);
    // One NaN among otherwise usable weights must be enough for a refusal.
    dlib::layer<3>(net).layer_details().get_layer_params().host()[7] = std::nanf("");
    dlib::serialize(path) << net;
    EXPECT_THROW(HairClassNet{path}, dlib::serialization_error);
    // Cut short.
    write_hair_network(path, 1.0f);
    // The file was written anew just before, so that the cut is its sole fault and not the NaN
    // from above.
    const std::string bytes = bytes_of(path);
    put(path, bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(HairClassNet{path}, dlib::serialization_error);
}

TEST(HairClassNet, SamplesOfTheWrongFormGiveNoLabels)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/net.dat";
    write_hair_network(path, 0.0f);
    HairClassNet net(path);
    ReportCapture capture;
    // The four refusals are an empty list, a grey image, two samples of unequal size and a crop
    // with fewer rows than one 8-row block. Each must add exactly one report.
    EXPECT_TRUE(net.run({}).empty());
    EXPECT_TRUE(net.run({{VImage(16, 16, 1), VRect(16, 16)}}).empty());
    EXPECT_TRUE(net.run({{VImage(16, 16, 3), VRect(16, 16)}, {VImage(16, 24, 3), VRect(16, 24)}}).empty());
    EXPECT_TRUE(net.run({{VImage(7, 16, 3), VRect(16, 7)}}).empty());
    EXPECT_EQ(capture.count(), 4);
}

// ---- bands ------------------------------------------------------------------------------------

TEST(HairPriorFinderBands, BandsOverlapAndKeepRowsAfterTrimming)
{
    using Bands = std::vector<std::pair<int, int>>;
    struct Case
    {
        int rows, n;
        Bands bands;
    };
    // Neighbouring bands share 32 rows, which is 4 map rows, 2 to be trimmed on either side of a
    // seam. Starts are multiples of (rows - 32) / n in whole numbers: for 352 rows and 3 bands
    // (352 - 32) / 3 = 106, so the bands start at 0, 106 and 212, and the last one runs on to the
    // final row.
    const Case cases[] = {
        {352, 1, {{0, 351}}},
        {352, 2, {{0, 191}, {160, 351}}},
        {352, 3, {{0, 137}, {106, 243}, {212, 351}}},
        {352, 4, {{0, 111}, {80, 191}, {160, 271}, {240, 351}}},
        // As many bands as keep rows: middle bands need 5 map rows (40 rows).
        {40, 4, {{0, 35}, {4, 39}}},
        {100, 12, {{0, 39}, {8, 47}, {16, 55}, {24, 63}, {32, 71}, {40, 79}, {48, 87}, {56, 99}}},
        // No split keeps rows: the whole crop.
        {20, 4, {{0, 19}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HairPriorFinder::inq_bands(c.rows, c.n), c.bands) << c.rows << " " << c.n;

    // 352 rows with 40 bands give a step of (352 - 32) / 40 = 8 and bands of 40 rows, which is the
    // least a middle band can have.
    EXPECT_EQ(HairPriorFinder::inq_max_networks(), 40);
    const Bands most = HairPriorFinder::inq_bands(352, 40);
    ASSERT_EQ(most.size(), 40u);
    EXPECT_EQ(HairPriorFinder::inq_bands(352, 41).size(), 40u);
    for (std::size_t k = 0; k < most.size(); ++k) {
        const int map_rows = (most[k].second - most[k].first + 1) / 8;
        // A band loses two map rows at each seam, so the outer bands lose two and the middle ones
        // four. A middle band of 40 rows has 5 map rows and keeps 1.
        const int trimmed = (k > 0 ? 2 : 0) + (k + 1 < most.size() ? 2 : 0);
        EXPECT_GE(map_rows - trimmed, 1) << k;
    }
    EXPECT_EQ(most.back().second, 351);
}

TEST(HairPriorFinderBands, StitchingDropsTwoRowsAtEverySeam)
{
    // Two bands of 192 rows give maps of 24 rows: 22 + 22.
    std::vector<VImage> maps;
    // The value 100 * k + r names the map and the row it came from, so 102 is row 2 of the second
    // map. The largest, 223, still fits a byte.
    for (int k = 0; k < 3; ++k) {
        VImage m(24, 5, 1);
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 5; ++c)
                m.set(r, c, static_cast<unsigned char>(100 * k + r));
        maps.push_back(m);
    }
    const VImage two = HairPriorFinder::stitch_bands({maps[0], maps[1]});
    EXPECT_EQ(two.inq_no_rows(), 44);
    EXPECT_EQ(two.inq(21, 0), 21);
    EXPECT_EQ(two.inq(22, 0), 102);
    EXPECT_EQ(two.inq(43, 4), 123);
    // The middle map has a seam at both ends and keeps rows 2 to 21, hence the values 102 to 121
    // before the third map starts with 202.
    const VImage three = HairPriorFinder::stitch_bands(maps);
    EXPECT_EQ(three.inq_no_rows(), 22 + 20 + 22);
    EXPECT_EQ(three.inq(22, 0), 102);
    EXPECT_EQ(three.inq(41, 0), 121);
    EXPECT_EQ(three.inq(42, 0), 202);
    // A single band has no seam, so nothing is trimmed.
    EXPECT_EQ(HairPriorFinder::stitch_bands({maps[0]}).inq_no_rows(), 24);
}

// ---- construction -----------------------------------------------------------------------------

TEST_F(HairPriorFinderTest, AMissingFolderThrowsFromTheConstructor)
{
    // No slash at the end here, and the message below shows that one is put in before the file
    // name. The second half of the test passes a folder that ends in a slash, and its message has
    // no double one.
    const std::string missing = folder() + "/absent";
    try {
        HairPriorFinder finder(VString(missing), 1);
        FAIL() << "constructed";
    } catch (const VException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file: " + missing + "/MultiViewStasmShapeModel.bin");
    }
    // The model there, the network not: dlib's error.
    three_view_model().save(VString(folder() + "/MultiViewStasmShapeModel.bin"), true);
    // That the network is now what fails shows the order of reading: shape model first, then
    // network.
    try {
        HairPriorFinder finder(VString(folder() + "/"), 1);
        FAIL() << "constructed";
    } catch (const dlib::serialization_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open " + folder() + "/hair_class_conv_all.net for reading.");
    }
}

TEST_F(HairPriorFinderTest, WithoutTheFullMeanFacesTheConstructorThrows)
{
    write_hair_prior_folder(folder(), NAN, uniform_priors(255));
    // Done after the folder has been written, so the files are in place and the installed priors
    // are what makes the constructor throw.
    VFaceShapePriors::install(std::make_shared<VFaceShapePriors>(VFaceShapePriors::builtin()));
    EXPECT_THROW(HairPriorFinder(VString(folder()), 0), VException);
}

TEST_F(HairPriorFinderTest, UnusableFilesGiveAnEmptyPriorWithAReport)
{
    const VImage photo = photograph(300, 260);
    const VPoint2DVec face = VTransform2DSim(0.0, 300.0, 130.0, 150.0) * synthetic_frontal_face();
    // One way to spoil a good folder, and the report it must lead to. spoil gets the folder's path
    // after all files have been written.
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> spoil;
        int networks;
        const char* report;
    };
    // In contrast to a missing shape model or network, these faults do not make the constructor
    // throw. A shape model that reads well but has one view instead of three gets the same report
    // as a damaged one.
    const Case cases[] = {
        {"no network", [](const std::string&) {}, 0, "no hair network"},
        {"damaged shape model",
         [](const std::string& f) { put(f + "/MultiViewStasmShapeModel.bin", std::string(40, '\x7f')); }, 1,
         "shape model could not be read"},
        {"one-view shape model",
         [](const std::string& f) {
             VFaceShapeModelMultiView one;
             one.views = {mean_only_view(synthetic_frontal_face())};
             one.save(VString(f + "/MultiViewStasmShapeModel.bin"), true);
         },
         1, "shape model could not be read"},
        {"missing prior", [](const std::string& f) { std::remove((f + "/FrontalMaleStasmHair.png").c_str()); }, 1,
         "frontal male hair prior could not be read"},
        {"prior of another size",
         [](const std::string& f) { filled(64, 48, 255).save(VString(f + "/FrontalMaleStasmHair.png")); }, 1,
         "frontal male hair prior could not be read"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that one kind of damage cannot carry over to the next.
        QTemporaryDir here;
        const std::string f = here.path().toStdString();
        write_hair_prior_folder(f, 5.0f, uniform_priors(255));
        c.spoil(f);
        // Stands before the finder, so that a report made during construction is caught as well as
        // one made by the call below.
        ReportCapture capture;
        HairPriorFinder finder(VString(f), c.networks);
        // The false asks for the male prior, which is why the rows above spoil the frontal male
        // image.
        EXPECT_TRUE(finder.compute_hair_prior(photo, face, false).is_empty()) << c.name;
        EXPECT_TRUE(capture.last().contains(c.report)) << c.name << ": " << capture.last().toStdString();
    }
}

TEST_F(HairPriorFinderTest, FacesOfAnotherPointCountAreRefused)
{
    write_hair_prior_folder(folder(), 5.0f, uniform_priors(255));
    HairPriorFinder finder(VString(folder()), 1);
    ReportCapture capture;
    // Face points are accepted as 77, 49 or 51, as the whole runs below show; 50 fits none of
    // these.
    EXPECT_TRUE(finder.compute_hair_prior(photograph(100, 100), VPoint2DVec(50), false).is_empty());
    EXPECT_TRUE(capture.last().contains("50 face points given"));
}

// ---- restricting to the prior -----------------------------------------------------------------

TEST_F(HairPriorFinderTest, MapRegionsAreKeptWhereTheyTouchThePrior)
{
    // Frontal male prior 76 everywhere, frontal female 75, three-quarter male
    // 255 in the frame's left half only, three-quarter female 0.
    VImage left_half = filled(640, 480, 0);
    for (int r = 0; r < 640; ++r)
        for (int c = 0; c < 240; ++c)
            left_half.set(r, c, 255);
    // The values 76 and 75 lie on either side of the prior's limit: above 75 counts as inside.
    write_hair_prior_folder(folder(), NAN, {filled(640, 480, 76), filled(640, 480, 75), left_half, filled(640, 480, 0)});
    // No network is needed, since restrict_to_prior works on a finished map.
    HairPriorFinder finder(VString(folder()), 0);

    // A 20 x 20 block (400 pixels) with one corner cut off (399).
    const auto block = [](int value, bool cut, int left) {
        VImage map = VImage::zeros_image(640, 480, 1);
        for (int r = 100; r < 120; ++r)
            for (int c = left; c < left + 20; ++c)
                map.set(r, c, static_cast<unsigned char>(value));
        if (cut)
            map.set(100, left, 0);
        return map;
    };
    struct Case
    {
        const char* name;
        VImage map;
        bool frontal, female;
        int expected; // at (110, left + 10)
        int left;
    };
    // A region is kept if its values exceed 128, it has at least 400 pixels and it touches the
    // prior. In the touching case the block covers columns 230 to 249 and the prior ends at 239,
    // yet the pixel looked at is in column 240: the region is kept whole, not cut to the prior.
    const Case cases[] = {
        {"400 pixels above 128 in the prior", block(129, false, 50), true, false, 129, 50},
        {"399 pixels", block(129, true, 50), true, false, 0, 50},
        {"exactly 128", block(128, false, 50), true, false, 0, 50},
        {"prior exactly 75", block(200, false, 50), true, true, 0, 50},
        {"three-quarter prior touched", block(200, false, 230), false, false, 200, 230},
        {"three-quarter prior not touched", block(200, false, 300), false, false, 0, 300},
        {"empty three-quarter female prior", block(200, false, 50), false, true, 0, 50},
    };
    for (const Case& c : cases) {
        const VImage kept = finder.restrict_to_prior(c.map, c.frontal, c.female);
        ASSERT_EQ(kept.inq_no_rows(), 640) << c.name;
        EXPECT_EQ(kept.inq(110, c.left + 10), c.expected) << c.name;
        // The sum shows that a rejected region leaves nothing behind anywhere in the map.
        EXPECT_EQ(kept.inq_sum() > 0, c.expected > 0) << c.name;
    }

    // A hole of 9 pixels in a 30 x 30 region is filled: the map's own value
    // shows through.
    VImage ring = VImage::zeros_image(640, 480, 1);
    // The hole's value 17 is far below the limit of 128 but must come back as 17. Filling
    // therefore changes which pixels are kept, while the values are taken from the map.
    for (int r = 100; r < 130; ++r)
        for (int c = 50; c < 80; ++c)
            ring.set(r, c, (r >= 105 && r < 108 && c >= 55 && c < 58) ? 17 : 200);
    const VImage filled_hole = finder.restrict_to_prior(ring, true, false);
    EXPECT_EQ(filled_hole.inq(106, 56), 17);
    // Holes of 399 pixels are filled, of 400 kept.
    for (const auto& [hole_rows, hole_cols, filled] : {std::tuple {21, 19, true}, std::tuple {20, 20, false}}) {
        // The two holes, 21 x 19 = 399 and 20 x 20 = 400 pixels, lie on either side of the limit.
        // Both contain (115, 115), and (150, 150) is in the region around them.
        VImage map = VImage::zeros_image(640, 480, 1);
        for (int r = 100; r < 160; ++r)
            for (int c = 100; c < 160; ++c)
                map.set(r, c, (r >= 110 && r < 110 + hole_rows && c >= 110 && c < 110 + hole_cols) ? 40 : 220);
        const VImage kept = finder.restrict_to_prior(map, true, false);
        // Here filled is the flag from the loop header, which hides the function of that name.
        EXPECT_EQ(kept.inq(115, 115), filled ? 40 : 0) << hole_rows * hole_cols;
        EXPECT_EQ(kept.inq(150, 150), 220) << hole_rows * hole_cols;
    }
    // A map of another size is refused.
    ReportCapture capture;
    EXPECT_TRUE(finder.restrict_to_prior(VImage::zeros_image(64, 48, 1), true, false).is_empty());
    EXPECT_EQ(capture.count(), 1);
}

// ---- whole runs -------------------------------------------------------------------------------

TEST_F(HairPriorFinderTest, TwoBandsGiveTheMapOfTheWholeCrop)
{
    // The last argument makes the output depend on the position in the crop. With a constant map
    // both runs would agree even if bands were given wrong positions or stitched in the wrong
    // order.
    write_hair_prior_folder(folder(), -8.0f, uniform_priors(255), 12.0f);
    HairPriorFinder one(VString(folder()), 1);
    HairPriorFinder two(VString(folder()), 2);
    // Without a second network both finders would do the same work and the comparison would prove
    // nothing.
    ASSERT_EQ(two.inq_no_networks(), 2);
    const VImage crop = photograph(352, 394);
    const VImage whole = one.classify_in_bands(crop);
    const VImage banded = two.classify_in_bands(crop);
    ASSERT_EQ(whole.inq_no_rows(), 352);
    ASSERT_EQ(whole.inq_no_cols(), 394);
    // The two bands have 192 rows each and keep 22 map rows each, so 44 rows stand for the 352 of
    // the crop.
    ASSERT_EQ(banded.inq_no_rows(), 352);
    int worst = 0;
    for (int r = 0; r < 352; ++r)
        for (int c = 0; c < 394; ++c)
            worst = std::max(worst, std::abs(whole.inq(r, c) - banded.inq(r, c)));
    // One step of 255 is allowed for rounding; a seam with untrimmed border rows could show up as
    // a larger difference.
    EXPECT_LE(worst, 1);
    // The map grows down the crop: the position channel reaches the output.
    EXPECT_LT(whole.inq(20, 200) + 50, whole.inq(330, 200));
}

TEST_F(HairPriorFinderTest, APriorAroundAFrontalFace)
{
    // Every block hair (label 253); the prior: the frame's top 200 rows.
    VImage top = filled(640, 480, 0);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 480; ++c)
            top.set(r, c, 200);
    // The same image serves for all four priors, so the chosen sex has no influence here. The
    // network value 5.0 gives the label 253.
    write_hair_prior_folder(folder(), 5.0f, {top, top, top, top});
    HairPriorFinder finder(VString(folder()), 1);
    const VImage photo = photograph(420, 360);
    // The face in the photograph: the frontal template's face, half size.
    const HairPriorTemplate& frame = finder.inq_frontal_template();
    // Turn, scale and shift from the 640 x 480 frame to the photograph. Leaving out the small
    // turn, frame point (240, 200) lands near (180, 140).
    const VTransform2DSim frame_to_photo(0.05, 0.5, 60.0, 40.0);
    // The end index is included, so this takes the 77 points that make up a face.
    const VPoint2DVec face = frame_to_photo * frame.inq_template_points().inq(0, 76);
    const VImage prior = finder.compute_hair_prior(photo, face, true);
    EXPECT_EQ(finder.inq_last_view(), 1);
    ASSERT_EQ(prior.inq_no_rows(), 420);
    ASSERT_EQ(prior.inq_no_cols(), 360);
    ASSERT_EQ(prior.inq_no_layers(), 1);
    // Reads a map at a point given in frame coordinates. Image access takes the row first, so y is
    // passed before x.
    const auto at = [&](const VImage& map, double x, double y) {
        const VPoint2D p = frame_to_photo.apply(VPoint2D(x, y));
        return static_cast<int>(map.inq(static_cast<int>(std::lround(p.y)), static_cast<int>(std::lround(p.x))));
    };
    // 49 points give nearly the same prior: the model fills in the others.
    const VImage from_49 = finder.compute_hair_prior(photo, VFaceFeatures::inq_points_from_internal(face), true);
    EXPECT_EQ(finder.inq_last_view(), 1);
    ASSERT_EQ(from_49.inq_no_rows(), 420);
    // The landmark fitter's 51 points: the 49 and two more, left aside.
    VPoint2DVec points_51 = VFaceFeatures::inq_points_from_internal(face);
    // Both points lie far from the face, so using them in the fit would change the result, which
    // is compared exactly below.
    points_51.push_back(VPoint2D(1.0, 1.0));
    points_51.push_back(VPoint2D(2.0, 2.0));
    const VImage from_51 = finder.compute_hair_prior(photo, points_51, true);
    EXPECT_TRUE(from_51 == from_49);
    for (const VImage* map : {&prior, &from_49}) {
        EXPECT_EQ(at(*map, 240, 200), 253); // inside the crop
        // Lies below the prior, which covers rows 0 to 199, but belongs to one connected region
        // with the part that touches it and is kept as in restrict_to_prior. The zeros below come
        // from points that the crop, and so the network, does not reach.
        EXPECT_EQ(at(*map, 100, 370), 253);
        EXPECT_EQ(at(*map, 20, 200), 0);  // left of the crop
        EXPECT_EQ(at(*map, 240, 420), 0); // below it
        EXPECT_EQ(at(*map, 240, 15), 0);  // above it
    }
    int differing = 0;
    // Counts pixels that differ by more than 2. Fewer than 1512 of the 151200 may do so, which
    // leaves room for a slightly shifted border.
    for (int i = 0; i < 420 * 360; ++i)
        differing += std::abs(from_49.inq(i) - prior.inq(i)) > 2;
    EXPECT_LT(differing, 420 * 360 / 100);
}

TEST_F(HairPriorFinderTest, ViewZeroIsTheMirrorOfViewTwo)
{
    write_hair_prior_folder(folder(), 5.0f, uniform_priors(255));
    HairPriorFinder finder(VString(folder()), 1);
    const VImage photo = photograph(400, 340);
    const HairPriorTemplate& frame = finder.inq_three_quarter_template();
    const VPoint2DVec face = VTransform2DSim(-0.04, 0.45, 70.0, 50.0) * frame.inq_template_points().inq(0, 76);
    const VImage turned = finder.compute_hair_prior(photo, face, false);
    // Fatal, because the mirror comparison below has a meaning only if this face is taken as view
    // 2.
    ASSERT_EQ(finder.inq_last_view(), 2);
    ASSERT_FALSE(turned.is_empty());
    // An all-zero map equals its own mirror image, so the comparison at the end needs some hair in
    // it.
    EXPECT_GT(turned.inq_sum(), 0);

    const VImage mirrored_photo = photo.inq_flipped_x();
    // The mirrored x depends on the image width, so the points must be given the columns of the
    // same photograph.
    const VPoint2DVec mirrored_face = VFaceFeatures::inq_mirrored_internal_points(face, photo.inq_no_cols());
    const VImage other_way = finder.compute_hair_prior(mirrored_photo, mirrored_face, false);
    ASSERT_EQ(finder.inq_last_view(), 0);
    // Compared pixel for pixel without a tolerance, so a mirror that is off by one column in the
    // image or in the points would fail here.
    EXPECT_TRUE(other_way == turned.inq_flipped_x());
}
