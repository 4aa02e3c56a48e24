#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace picture_oracle;

namespace {

class SessionExportTest : public ::testing::Test
{
protected:
    SessionExportTest()
    {
        previous_data_home = qgetenv("XDG_DATA_HOME");
        previous_answers = qgetenv("TORVANE_TEST_ANSWERS");
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        qunsetenv("TORVANE_TEST_ANSWERS");
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
    }
    ~SessionExportTest() override
    {
        main.reset();
        qputenv("XDG_DATA_HOME", previous_data_home);
        if (previous_answers.isEmpty())
            qunsetenv("TORVANE_TEST_ANSWERS");
        else
            qputenv("TORVANE_TEST_ANSWERS", previous_answers);
    }

    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }
    // Opens a lossless photograph of the picture: without people the edited picture is the
    // photograph itself.
    void open_picture(const QImage& picture)
    {
        ASSERT_TRUE(picture.save(path("photo.png"), "PNG"));
        ASSERT_TRUE(session->open(url("photo.png")));
    }
    TorvaneSignals* hub() const { return main->inq_signals(); }

    TestApplicationMember app;
    ReportCapture quiet;
    QTemporaryDir dir;
    QByteArray previous_data_home;
    QByteArray previous_answers;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
};

} // namespace

// The thumbnail is 256 pixels high and lands in the program's data folder, made when
// missing; without a document nothing is written.
TEST_F(SessionExportTest, ThumbnailIs256HighInTheDataFolder)
{
    const QString folder = path("data/Korvalin/Torvane");
    session->save_thumbnail("none.png");
    EXPECT_FALSE(QFile::exists(folder + "/none.png"));

    open_picture(test_picture(613, 401));
    ASSERT_FALSE(QDir(folder).exists() && QFile::exists(folder + "/recent.png"));
    session->save_thumbnail("recent.png");
    const Decoded png = decode_png(folder + "/recent.png");
    EXPECT_EQ(png.height, 256);
    EXPECT_GT(png.width, 0);
    session->save_thumbnail("recent.jpg");
    EXPECT_EQ(decode_jpeg(folder + "/recent.jpg").height, 256);
}
