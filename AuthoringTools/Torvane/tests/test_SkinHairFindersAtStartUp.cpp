// The program's start-up (main, before the application object) installs the face engine's
// skin and hair finder factory and switches the learned finders off. In a process of its own:
// no factory and the learned finders on before, the factory and the switch off after; the
// finder it makes for an engine whose face kind has no model file reports that once and
// leaves both mattes 0.

#include <gtest/gtest.h>

#include "AuthoringTools/Torvane/Shell/TorvaneStartup.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "SkinHairFinder/Finder/SkinHairFinderBase.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

std::atomic<int> model_reports{0};

void count_reports(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("childprofileright.zb")))
        ++model_reports;
}

// Exit codes: 0 as expected; 10 installed or off before; 20 not installed or still on after;
// 30 no finder; 40 a matte not 0; 50 not reported exactly once.
int start_up_then_look()
{
    if (has_skin_hair_finder_factory() || !inq_learned_finders_enabled())
        return 10;
    install_skin_hair_finders();
    if (!has_skin_hair_finder_factory() || inq_learned_finders_enabled())
        return 20;
    qInstallMessageHandler(&count_reports);
    Beautifier3 engine(false, false);
    auto photo = std::make_shared<ZGeneralPixelMap>(160, 120, ZGeneralPixelMap::BGRA8);
    photo->fill(120);
    engine.set_source_image(photo);
    engine.set_face_kind(B3FaceKind(0, 2, 4)); // childprofileright
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<SkinHairFinderBase> finder = skin_hair_finder_factory(&engine);
        if (!finder)
            return 30;
        ZGeneralPixelMap skin(160, 120, ZGeneralPixelMap::Alpha8), hair(160, 120, ZGeneralPixelMap::Alpha8);
        skin.fill(9);
        hair.fill(9);
        finder->compute_skin_matte(skin);
        finder->compute_hair_matte(hair);
        if (skin.inq_grey_sum() != 0 || hair.inq_grey_sum() != 0)
            return 40;
    }
    qInstallMessageHandler(nullptr);
    return model_reports == 1 ? 0 : 50;
}

} // namespace

TEST(SkinHairFindersAtStartUp, TheFactoryIsInstalledWithTheLearnedFindersOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(start_up_then_look()), ::testing::ExitedWithCode(0), "");
}
