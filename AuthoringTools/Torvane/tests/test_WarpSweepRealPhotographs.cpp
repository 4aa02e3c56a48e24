// Every body slider swept from -100 % to +100 % on real photographs after the markup (the
// football player of the opencv-doc package, a person laid on his joints, at the photograph's
// own size and enlarged to 22 megapixels): no mesh vertex loses its place or is flung
// further than the body moved (a tear), and the window tells a fold (the measure its note,
// export, print and return use) from the settings each slider's table row names on, and
// none before. Where a fold begins depends on the outline: on the enlargement, with the
// outline at its plain distance from the bones, some sliders fold from moderate settings on
// (the waist from -12.5 %, the elbows from +37.5 %); with the outline the markup fits to the
// photograph the waist and the elbows fold only at their ends (-100 %, from +75 %).
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyModel;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using OrvixVisionLib::VPoint2D;

namespace {

OrvixVisionLib::VImage vimage_of(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(3 * rgb.width() * rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(3 * rgb.width() * y), rgb.constScanLine(y),
                    static_cast<std::size_t>(3 * rgb.width()));
    return OrvixVisionLib::VImage(bytes.data(), rgb.height(), rgb.width(), 3);
}

// What one slider setting does to the warp mesh.
struct WarpMeasure
{
    double folded = 0.0;  // square image pixels of the final mesh turned over
    double flung = 0.0;   // largest vertex move over the largest move of the body (plus a pixel)
    bool finite = true;   // every vertex has a finite place
    bool told = false;    // the window tells a fold (ImageManipulator::shows_visible_fold)
    double largest = 0.0; // square image pixels of the largest single fold
};

// How the player's outline is laid around his joints: at the neutral prior's plain distance
// from the bones (what the tests lay; no markup makes it), or as the markup's curve stage
// lays it and fits it to the photograph.
enum class Outline
{
    plain,
    markup_fit
};

// The player marked up on the photograph, scaled by `scale`, with a warper as the editing
// modes make it.
class PlayerScene
{
public:
    PlayerScene(const QImage& photograph, double scale, Outline outline = Outline::plain)
        : project(vimage_of(photograph))
    {
        if (outline == Outline::markup_fit) {
            project.add_body_model_copy(BodyModel(football_player_skeleton(scale), nullptr));
            TorvaneModeMarkupAdjustCurve::build_curve_sets(project);
        } else {
            project.add_body_model_copy(*fitted_model(football_player_skeleton(scale)));
        }
        project.reset_target_body_models(true);
        warper = std::make_unique<BodySculpting::ImageWarper>(&project);
        warper->initialise_constraints(true);
        warper->update_warp();
    }

    WarpMeasure measure(const std::vector<double>& values)
    {
        const BodyModel& original = *project.inq_body_model(0);
        BodyModel& target = *project.inq_target_body_model(0);
        apply_shape_sliders(original, target, values);
        warper->update_warp();
        const BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
        WarpMeasure m;
        m.folded = meshes.inq_folded_final_area();
        m.largest = meshes.inq_largest_fold_final_area();
        m.told = BodySculpting::ImageManipulator::shows_visible_fold(meshes);
        // The body's largest move: its outline's knots and its joints.
        double body = 0.0;
        const auto from = knot_points(original);
        const auto to = knot_points(target);
        for (std::size_t k = 0; k < std::min(from.size(), to.size()); ++k)
            body = std::max(body, (to[k] - from[k]).inq_norm());
        for (unsigned j = 0; j < 16; ++j)
            body = std::max(body, (target.inq_skeleton().inq_vertex_position(j) -
                                   original.inq_skeleton().inq_vertex_position(j))
                                      .inq_norm());
        const OrvixVisionLib::VPoint2DVec& base = meshes.inq_base_vertices();
        const OrvixVisionLib::VPoint2DVec& moved = meshes.inq_final_vertices();
        double vertex = 0.0;
        for (int i = 0; i < std::min(base.size(), moved.size()); ++i) {
            if (!std::isfinite(moved[i].x) || !std::isfinite(moved[i].y))
                m.finite = false;
            else
                vertex = std::max(vertex, (moved[i] - base[i]).inq_norm());
        }
        m.flung = vertex / (body + 1.0);
        return m;
    }

private:
    BodySculpting::BodyModelProject project;
    std::unique_ptr<BodySculpting::ImageWarper> warper;
};

std::vector<double> with_values(std::initializer_list<std::pair<const char*, double>> set)
{
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    for (const auto& [name, value] : set) {
        const int s = find_shape_slider(name);
        EXPECT_GE(s, 0) << name;
        if (s >= 0)
            values[static_cast<std::size_t>(s)] = value;
    }
    return values;
}

// Where a slider begins to fold the outline so that the window tells it: at and below
// `below`, at and above `above` (eighths of the range; -9 and 9 for never). A slider not
// listed folds nothing told over its whole range.
struct FoldsFrom
{
    const char* slider;
    int below, above;
};

// At the photograph's own size the torso's width sliders, the shoulder width and the hip
// height and tilt crease the outline towards their ends.
const std::vector<FoldsFrom> folds_as_it_came = {
    {"belly", -5, 5},         {"built", -6, 9},   {"bust", -6, 4},       {"hip height", -9, 5},
    {"hips", -9, 8},          {"love handles", -6, 7}, {"tilt hips", -6, 9}, {"waist", -5, 5},
    {"widen shoulders", -4, 8}};
// Enlarged to 22 megapixels a fold of the same share of the body covers more of the
// photograph's own pixels: the waist and belly fold from an eighth of their range on, the
// arms and elbows from a third or a half.
const std::vector<FoldsFrom> folds_enlarged = {
    {"arms", -5, 4},       {"belly", -1, 2},       {"built", -5, 7},        {"bust", -4, 4},
    {"elbows", -4, 3},     {"hip height", -6, 3},  {"hips", -8, 7},         {"left elbow", -4, 3},
    {"love handles", -5, 6}, {"lower arms", -5, 4}, {"thighs", -9, 8},      {"tilt hips", -5, 4},
    {"upper arms", -6, 5}, {"waist", -1, 2},       {"widen shoulders", -3, 8}};
// The same enlargement with the outline the markup fits to the photograph: the waist, the
// belly and the elbows fold only at their ends, the build and the shoulder width from a
// quarter of their range down, the bust from a quarter up.
const std::vector<FoldsFrom> folds_enlarged_markup_fit = {
    {"arms", -8, 9},  {"belly", -8, 6},        {"built", -2, 8},  {"bust", -4, 2},
    {"elbows", -8, 6}, {"hip height", -9, 3},  {"left elbow", -8, 6}, {"love handles", -9, 8},
    {"tilt hips", -7, 7}, {"upper arms", -7, 9}, {"waist", -8, 6}, {"widen shoulders", -2, 4}};

// Every slider from -100 % to +100 % in eighths either way.
void sweep(const QImage& photograph, double scale, const std::vector<FoldsFrom>& folds, const char* label,
           Outline outline = Outline::plain)
{
    PlayerScene scene(photograph, scale, outline);
    const auto check = [&](const std::vector<double>& values, const std::string& what, bool fold_allowed) {
        WarpMeasure m = scene.measure(values);
        // No tear: every vertex has a finite place, none is flung further than the body moved.
        EXPECT_TRUE(m.finite) << label << " / " << what;
        EXPECT_LT(m.flung, 1.5) << label << " / " << what;
        if (!fold_allowed)
            EXPECT_FALSE(m.told) << label << " / " << what << ": one fold of " << m.largest << ", "
                                 << m.folded << " square pixels in all";
        return m;
    };
    const auto& sliders = shape_slider_definitions();
    for (std::size_t s = 0; s < sliders.size(); ++s) {
        if (std::strstr(sliders[s].name, "dummy") != nullptr)
            continue;
        FoldsFrom from{sliders[s].name, -9, 9};
        for (const FoldsFrom& row : folds)
            if (std::strcmp(row.slider, sliders[s].name) == 0)
                from = row;
        for (int step = -8; step <= 8; ++step) {
            std::vector<double> values(sliders.size(), 0.0);
            values[s] = step / 8.0;
            const std::string what =
                std::string(sliders[s].name) + " at " + QString::number(100.0 * step / 8).toStdString() + " %";
            const WarpMeasure m = check(values, what, step <= from.below || step >= from.above);
            // Where the row says the fold begins, the window tells it.
            if (step == from.below || step == from.above)
                EXPECT_TRUE(m.told) << label << " / " << what << ": the fold the row names begins here";
        }
    }
    // The settings the tears were seen at: none now, the folds of the torso's width told.
    check(with_values({{"legs", -1.0}}), "legs -100 %", false);
    check(with_values({{"built", 0.73}, {"legs", -0.87}}), "build +73 %, legs -87 %", true);
    check(with_values({{"arms", 1.0}, {"legs", -0.95}, {"built", 0.73}, {"belly", -0.73}}),
          "arms +100 %, legs -95 %, build +73 %, belly -73 %", true);
}

class WarpSweepRealPhotographs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string reason;
        const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (path.isEmpty())
            GTEST_SKIP() << reason;
        photograph = QImage(path);
        ASSERT_FALSE(photograph.isNull());
    }
    QImage photograph;
};

} // namespace

TEST_F(WarpSweepRealPhotographs, EveryBodySliderOnThePhotographAsItCame)
{
    sweep(photograph, 1.0, folds_as_it_came, "548 x 342");
}

TEST_F(WarpSweepRealPhotographs, EveryBodySliderOnThe22MegapixelEnlargement)
{
    const double scale = 10.7;
    sweep(scaled_smoothly(photograph, photograph.size() * scale), scale, folds_enlarged, "5864 x 3659");
}

TEST_F(WarpSweepRealPhotographs, EveryBodySliderOnThe22MegapixelEnlargementWithTheMarkupsOutline)
{
    const double scale = 10.7;
    sweep(scaled_smoothly(photograph, photograph.size() * scale), scale, folds_enlarged_markup_fit,
          "5864 x 3659, the markup's outline", Outline::markup_fit);
}

// One fold on a 22-megapixel photograph (a plain one: the warp's mesh follows the person and
// the photograph's size, not its pixels), the player laid on it as on the enlargement: the
// forearms slimmed by more than half their range turn over a wedge at the wrist of 550 square
// pixels and more, below the share of the whole picture a notch covers at this size (about
// 1,070) but plainly seen at the photograph's own size, and told for it; slimmed by half,
// the wedge stays below 500 square pixels and is not told.
TEST(WarpFoldLimit, AWedgeSeenAtALargePhotographsOwnSizeIsTold)
{
    TestApplicationMember application;
    const double scale = 10.7;
    QImage plain(QSize(548, 342) * scale, QImage::Format_RGB32);
    plain.fill(qRgb(128, 128, 128));
    PlayerScene scene(plain, scale);
    const double notch = BodySculpting::ImageManipulator::visible_fold_region_fraction * plain.width() * plain.height();
    ASSERT_GT(notch, BodySculpting::ImageManipulator::visible_fold_region_pixels);
    const struct
    {
        double lower_arms;
        bool told;
    } settings[] = {{-1.0, true}, {-0.625, true}, {-0.5, false}, {0.0, false}};
    for (const auto& setting : settings) {
        const WarpMeasure m = scene.measure(with_values({{"lower arms", setting.lower_arms}}));
        EXPECT_EQ(m.told, setting.told) << "lower arms " << setting.lower_arms << ": one fold of " << m.largest
                                        << " square pixels";
        EXPECT_EQ(m.largest >= BodySculpting::ImageManipulator::visible_fold_region_pixels, setting.told)
            << "lower arms " << setting.lower_arms << ": one fold of " << m.largest << " square pixels";
        if (setting.lower_arms == -0.625)
            EXPECT_LT(m.largest, notch) << "told for the photograph's own size, not the whole picture's share";
    }
}
