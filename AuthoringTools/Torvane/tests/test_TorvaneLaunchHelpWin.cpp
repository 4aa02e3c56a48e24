/*
 * Checks how the help launcher picks a page and what it reports when it cannot show one. The
 * fixture points the data folder at a temporary directory and replaces the launcher's static URL
 * opener with one that only records. Each test makes the language folders it needs, calls the
 * launcher, then looks at the recorded URLs or at the text captured from stderr. The opener
 * outlives a single test, so it has to be put back at the end.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpWin.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

namespace {

const char* const standard_text = "Failed to open help. Please try re-installing the application.";

// Collects the pages the launcher opens instead of starting a browser.
class TorvaneLaunchHelpWinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        // The lambda reads opener_succeeds at each call, so a test can change the outcome midway.
        // It holds a pointer to this fixture and therefore must not stay installed after TearDown.
        previous_opener = TorvaneLaunchHelpWin::set_url_opener([this](const QUrl& url) {
            opened.push_back(url);
            return opener_succeeds;
        });
    }
    void TearDown() override { TorvaneLaunchHelpWin::set_url_opener(previous_opener); }

    // Counts occurrences that do not overlap, since the search goes on behind each hit: "aa" in
    // "aaaa" gives 2. The part must not be empty, or the search would never move on.
    static int count_of(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    QTemporaryDir data;
    // Has to stay below data, because members are initialised in declaration order and this one
    // reads data.path().
    ScopedDataFolder data_folder{data.path()};
    std::vector<QUrl> opened;
    bool opener_succeeds = true;
    TorvaneLaunchHelpWin::UrlOpener previous_opener;
};

TEST_F(TorvaneLaunchHelpWinTest, OpensThePagesOfTheLanguagesHelpFolder)
{
    struct Case
    {
        bool german;
        const char* folder;
    };
    const Case cases[] = {{false, "qzb_en"}, {true, "qzb_de"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScopedTestTranslation translation(c.german);
        const QString folder = QDir(data.path()).filePath(QLatin1String(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The vector belongs to the fixture and would otherwise still hold the English pages in
        // the German pass.
        opened.clear();

        TorvaneLaunchHelpWin launcher;
        // Compared as directories, not as strings, so a trailing slash makes no difference.
        EXPECT_EQ(QDir(launcher.inq_help_file()), QDir(folder));
        launcher.launch_contents();
        launcher.launch_topic(QStringLiteral("keyboardshortcuts"));
        launcher.launch_topic(QStringLiteral("quickstartguide"));
        ASSERT_EQ(opened.size(), 3u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder + QStringLiteral("/index.htm")));
        EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder + QStringLiteral("/keyboardshortcuts.htm")));
        EXPECT_EQ(opened[2], QUrl::fromLocalFile(folder + QStringLiteral("/quickstartguide.htm")));
        EXPECT_TRUE(opened[0].isLocalFile());
        // Leaves no English folder behind, so the German pass can only succeed with its own.
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

TEST_F(TorvaneLaunchHelpWinTest, MissingFolderGivesOneMessageNamingIt)
{
    // Only the English folder exists: German help is missing.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("qzb_en")));
    ScopedTestTranslation german(true);
    const std::string missing = QDir(data.path()).filePath(QStringLiteral("qzb_de")).toStdString();
    for (const bool topic : {false, true}) {
        TorvaneLaunchHelpWin launcher;
        testing::internal::CaptureStderr();
        if (topic)
            launcher.launch_topic(QStringLiteral("keyboardshortcuts"));
        else
            launcher.launch_contents();
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opened.empty());
        // The German texts of the test translation.
        EXPECT_EQ(count_of(message, "Die Hilfe konnte nicht"), 1) << message;
        EXPECT_EQ(count_of(message, "Hilfedaten fehlen: " + missing), 1) << message;
        // Both counts were checked above, so neither search returns npos here and the order of
        // headline and detail is really compared.
        EXPECT_LT(message.find("Die Hilfe konnte nicht"), message.find("Hilfedaten fehlen: "));
    }
}

// Help pages that are there but that no program opens: the user is told that no program
// for them was found and given the page's path, not asked to re-install the program.
// A bad topic is a failure without detail.
TEST_F(TorvaneLaunchHelpWinTest, NoProgramForThePagesNamesThePageAndBadTopicsAreFailures)
{
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("qzb_en")));
    TorvaneLaunchHelpWin launcher;

    // The opener still records the URL before it answers false, which is why two failed launches
    // leave two entries in opened.
    opener_succeeds = false;
    for (const bool topic : {false, true}) {
        testing::internal::CaptureStderr();
        if (topic)
            launcher.launch_topic(QStringLiteral("keyboardshortcuts"));
        else
            launcher.launch_contents();
        const std::string message = testing::internal::GetCapturedStderr();
        const std::string page =
            QDir(data.path()).filePath(topic ? QStringLiteral("qzb_en/keyboardshortcuts.htm") : QStringLiteral("qzb_en/index.htm"))
                .toStdString();
        EXPECT_EQ(count_of(message, "No program to open the help pages was found. The page is " + page), 1)
            << message;
        EXPECT_EQ(count_of(message, standard_text), 0) << message;
        EXPECT_EQ(count_of(message, "Missing help data"), 0) << message;
    }
    EXPECT_EQ(opened.size(), 2u);

    // A topic is a page name, never a path.
    opener_succeeds = true;
    testing::internal::CaptureStderr();
    launcher.launch_topic(QStringLiteral("../../secret"));
    const std::string message = testing::internal::GetCapturedStderr();
    // The opener would succeed now, so the unchanged count shows that the topic was refused before
    // any page was opened.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(count_of(message, standard_text), 1) << message;
}

} // namespace
