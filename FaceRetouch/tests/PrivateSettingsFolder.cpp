// The test program's settings and per-user data live in temporary folders of its own, so
// that the user's settings (the face editor's single makeup folder among them) cannot change
// what a test sees, and no test writes into the user's configuration. QSettings computes its
// folders on first use: the variables are set before any test runs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

namespace {

class PrivateSettingsFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        const QDir root(folder->path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("config")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("data")));
        qputenv("XDG_CONFIG_HOME", root.absoluteFilePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", root.absoluteFilePath(QStringLiteral("data")).toUtf8());
    }

    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder;
};

const auto* const private_settings = ::testing::AddGlobalTestEnvironment(new PrivateSettingsFolder);

}  // namespace
