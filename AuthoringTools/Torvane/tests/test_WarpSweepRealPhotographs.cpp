// Every body slider swept from -100 % to +100 % on real photographs after the markup (the
// football player of the opencv-doc package, a person laid on his joints, at the photograph's
// own size and enlarged to 22 megapixels): no mesh vertex loses its place or is flung
// further than the body moved (a tear), and no visible part of the picture folds over
// itself but at the ends of the sliders that widen or narrow the torso, where the window
// tells the fold.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/Streams/ZRFile.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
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
};

// The player marked up on the photograph, scaled by `scale`, with a warper as the editing
// modes make it.
class PlayerScene
{
public:
    PlayerScene(const QImage& photograph, double scale) : project(vimage_of(photograph))
    {
        project.add_body_model_copy(*fitted_model(football_player_skeleton(scale)));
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

// Sliders that fold nothing visible over their whole range on the player; the torso's
// width sliders, the shoulder width and the hip height and tilt crease the outline near
// their ends (the note tells it there) and stay clear of it over their middle.
const std::set<std::string> fold_free = {"arms",          "upper arms", "lower arms",     "legs",
                                         "thighs",        "calves",     "hips",           "stretch torso",
                                         "leg length",    "stretch neck", "translate face", "elbows",
                                         "left elbow",    "right elbow"};

// Every slider from -100 % to +100 % in `steps` steps either way.
void sweep(const QImage& photograph, double scale, int steps, const char* label)
{
    PlayerScene scene(photograph, scale);
    // The fold the note is shown for at the strictest view of the small photograph (one
    // image pixel a display pixel), the same part of the body on the enlargement.
    const double visible = BodySculpting::ImageManipulator::visible_fold_area * scale * scale;
    const auto check = [&](const std::vector<double>& values, const std::string& what, bool fold_allowed) {
        const WarpMeasure m = scene.measure(values);
        // No tear: every vertex has a finite place, none is flung further than the body moved.
        EXPECT_TRUE(m.finite) << label << " / " << what;
        EXPECT_LT(m.flung, 1.5) << label << " / " << what;
        if (!fold_allowed)
            EXPECT_LT(m.folded, visible) << label << " / " << what;
    };
    const auto& sliders = shape_slider_definitions();
    for (std::size_t s = 0; s < sliders.size(); ++s) {
        if (std::strstr(sliders[s].name, "dummy") != nullptr)
            continue;
        const bool whole = fold_free.count(sliders[s].name) > 0;
        for (int step = -steps; step <= steps; ++step) {
            std::vector<double> values(sliders.size(), 0.0);
            values[s] = static_cast<double>(step) / steps;
            check(values, std::string(sliders[s].name) + " at " + std::to_string(100 * step / steps) + " %",
                  !whole && std::fabs(values[s]) > 0.375);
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
    sweep(photograph, 1.0, 8, "548 x 342");
}

TEST_F(WarpSweepRealPhotographs, EveryBodySliderOnThe22MegapixelEnlargement)
{
    const double scale = 10.7;
    sweep(scaled_smoothly(photograph, photograph.size() * scale), scale, 8, "5864 x 3659");
}

// The case project shared beside the checkout (the player enlarged to 6000 x 3744, marked up
// by hand in the window): the legs slimmed from -40 % on fold the outline at the forearm into
// a hard-edged wedge, about 1,100 square pixels at -77 %, plainly seen at the photograph's own
// size though far below the part of the whole picture a notch covers at this size. Every such
// wedge from 500 square pixels on is told, whatever the photograph's size; with the legs
// slimmed less the outline folds nothing.
TEST(WarpFoldOnTheCaseProject, AWedgeSeenAtThePhotographsOwnSizeIsTold)
{
    TestApplicationMember application;
    // The test program runs from <checkout>/build/<kind>/bin; the cases lie in ../shared/cases.
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/../../../../shared/cases/hand-markup-22mp.kzb");
    if (!QFileInfo(file).isFile())
        GTEST_SKIP() << "the case project is not there: " << file.toStdString();
    BodySculpting::BodyModelProject project;
    const auto manipulator = std::make_unique<BodySculpting::ImageManipulator>(&project);
    {
        TorvaneSessionStreamRead reader(&project, manipulator.get(), nullptr);
        ZRFile stream;
        ASSERT_TRUE(stream.open(OrvixVisionLib::VString(file).to_z_path()));
        ASSERT_EQ(reader.read_document(stream), ZBOFStreamReader::RESULT_OK) << reader.inq_failure();
    }
    ASSERT_EQ(project.inq_no_body_models(), 1);
    const OrvixVisionLib::VRect size = project.inq_image()->inq_image_size();
    EXPECT_GE(size.width * size.height, 20e6);
    BodySculpting::ImageWarper* warper = manipulator->inq_image_warper();
    ASSERT_NE(warper, nullptr);
    const struct
    {
        double legs;
        bool told;
    } settings[] = {{-1.0, true}, {-0.78, true}, {-0.77, true}, {-0.6, true}, {-0.3, false}, {0.0, false}};
    for (const auto& setting : settings) {
        apply_shape_sliders(*project.inq_body_model(0), *project.inq_target_body_model(0),
                            with_values({{"legs", setting.legs}}));
        warper->update_warp();
        const BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
        EXPECT_EQ(BodySculpting::ImageManipulator::shows_visible_fold(meshes), setting.told)
            << "legs " << setting.legs << ": one fold of " << meshes.inq_largest_fold_final_area() << " square pixels";
    }
}
