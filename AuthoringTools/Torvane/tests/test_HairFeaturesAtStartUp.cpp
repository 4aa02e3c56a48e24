// The program's start-up switches the face engine's hair features off: in a process of
// its own the switch is on before the real start-up runs offscreen (a window-less render
// of a project that does not exist, which stops after the start-up) and off after it; a
// face engine made then starts with its hair switch off and refuses to turn it on.

#include <gtest/gtest.h>

#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exit codes: 0 as expected; 10 off before the start-up; 20 the start-up did not stop
// with its failure; 30 still on after it; 40 a new engine's hair switch on; 50 the engine
// let it be turned on.
int start_up_then_look()
{
    if (inq_hair_features_enabled() == 0)
        return 10;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string missing = (home.path() + QStringLiteral("/none.kzb")).toStdString();
    std::vector<std::string> words = {"TorvaneApp", "--plugin", "--render-only", missing};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = 4;
    {
        TorvaneInit init;
        if (init.run(argc, argv.data()) == 0)
            return 20;
    }
    if (inq_hair_features_enabled() != 0)
        return 30;
    Beautifier3 engine(false, false);
    if (engine.inq_switch(4))
        return 40;
    engine.set_switch(4, true, true);
    engine.set_switch(5, true, true);
    return engine.inq_switch(4) || engine.inq_switch(5) ? 50 : 0;
}

} // namespace

TEST(HairFeaturesAtStartUp, TheStartUpSwitchesThemOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(start_up_then_look()), ::testing::ExitedWithCode(0), "");
}
