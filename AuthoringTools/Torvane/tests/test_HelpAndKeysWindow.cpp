// The program's help as a newcomer reaches it, and the menus' keys: the English help folder
// beside the program holds every page the interface links to and every page it links on to;
// the home page's three help links, the Help menu's three items and F1 open those pages in
// the real window without a failure message; the menus show each command's keys; and
// Ctrl+Y redoes a step in an editing section, on a real photograph (the football player of
// the opencv-doc package, fetched once into a cache folder outside the checkout). And the
// program's build carries what the program runs: a camera RAW file opens through the RAW
// helper that building the program put beside it.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpWin.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/RawFileTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using UtilityTestSupport::write_dng;

// The English help folder of the data folder the program reads.
QString help_folder()
{
    ZFilePath folder = ZFilePath::data_folder();
    folder.set_name(QStringLiteral("qzb_en"));
    return folder.inq_full_path().to_qstring();
}

// Every text file of the interface compiled into the program (QML and JavaScript).
QStringList interface_texts()
{
    QStringList texts;
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

// The page names the interface hands to the help: launchHelp("name") calls and the home
// page's { ..., page: "name" } links.
QSet<QString> linked_topics()
{
    QSet<QString> topics;
    const QRegularExpression call(QString::fromLatin1(R"re(launchHelp\(\s*"([^"]*)"\s*\))re"));
    const QRegularExpression link(QString::fromLatin1(R"re(\bpage:\s*"([^"]*)")re"));
    for (const QString& text : interface_texts())
        for (const QRegularExpression* pattern : {&call, &link}) {
            auto matches = pattern->globalMatch(text);
            while (matches.hasNext())
                topics.insert(matches.next().captured(1));
        }
    return topics;
}

// The file a topic opens: "contents" is the table of contents.
QString page_of(const QString& topic)
{
    return topic == QLatin1String("contents") ? QStringLiteral("index.htm") : topic + QStringLiteral(".htm");
}

// The main window under the test switch (no message box opens; messages go to standard
// error) with the help's pages caught instead of opened in a browser.
class HelpAndKeysWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        previous_opener = TorvaneLaunchHelpWin::set_url_opener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog,
                         [this](QString title, QString) { messages.append(title); });
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override
    {
        engine.reset();
        TorvaneLaunchHelpWin::set_url_opener(previous_opener);
    }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // The visible text item at or below `root` that reads `text`.
    QQuickItem* find_text(const QString& text, QQuickItem* root = nullptr) const
    {
        if (root == nullptr)
            root = window->contentItem();
        if (root->isVisible() && root->inherits("QQuickText") && root->property("text").toString() == text)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find_text(text, child))
                return found;
        return nullptr;
    }

    void click(QQuickItem* item) { click_window_item(window, item); }

    // The menu bar's menu of that title, opened with a click on its title; null when the
    // menu bar has none.
    QObject* open_menu(const QString& title)
    {
        auto* menu_bar = window->property("menuBar").value<QQuickItem*>();
        if (menu_bar == nullptr)
            return nullptr;
        for (int i = 0; i < menu_bar->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu_bar, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry == nullptr || entry->property("text").toString() != title)
                continue;
            QObject* menu = entry->property("menu").value<QObject*>();
            if (menu == nullptr)
                return nullptr;
            // Right after another menu closed, the menu bar may take the first click for
            // leaving its own highlight: a second click opens the menu.
            for (int attempt = 0; attempt < 2; ++attempt) {
                click(entry);
                if (QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 1500))
                    return menu;
            }
            return nullptr;
        }
        return nullptr;
    }

    // The open menu's item that reads `text` (with its mnemonic's ampersand).
    static QQuickItem* menu_item(QObject* menu, const QString& text)
    {
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item != nullptr && item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // The keys a menu item shows at its right.
    static QString keys_shown(QQuickItem* item)
    {
        std::function<QQuickItem*(QQuickItem*)> find = [&find](QQuickItem* at) -> QQuickItem* {
            if (at->objectName() == QLatin1String("menu_item_keys"))
                return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = find(child))
                    return found;
            return nullptr;
        };
        QQuickItem* keys = item != nullptr ? find(item) : nullptr;
        return keys != nullptr && keys->isVisible() ? keys->property("text").toString() : QString();
    }

    // Runs `action` and gives back what it wrote to standard error.
    static std::string stderr_of(const std::function<void()>& action)
    {
        testing::internal::CaptureStderr();
        action();
        return testing::internal::GetCapturedStderr();
    }

    UtilityTestSupport::ScopedEnv test_answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    QStringList messages;
    std::vector<QUrl> opened;
    TorvaneLaunchHelpWin::UrlOpener previous_opener;
};

} // namespace

// Every topic the interface links to has its page in the help folder beside the program,
// and every link of every page leads to a file of the folder.
TEST(HelpFolder, EveryLinkedTopicAndEveryLinkOfThePagesIsThere)
{
    TestApplicationMember application;
    const QString folder = help_folder();
    ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

    const QSet<QString> topics = linked_topics();
    for (const char* expected : {"contents", "quickstartguide", "keyboardshortcuts"})
        EXPECT_TRUE(topics.contains(QLatin1String(expected))) << expected;
    for (const QString& topic : topics) {
        SCOPED_TRACE(topic.toStdString());
        EXPECT_TRUE(ZFilePath::is_bare_name(topic));
        EXPECT_TRUE(QFileInfo(folder + '/' + page_of(topic)).isFile());
    }

    const QRegularExpression reference(QString::fromLatin1(R"re((?:href|src)="([^"#]+)(?:#[^"]*)?")re"));
    const QStringList pages = QDir(folder).entryList({QStringLiteral("*.htm")}, QDir::Files);
    EXPECT_GE(pages.size(), 10);
    QSet<QString> reached{QStringLiteral("index.htm")};
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        QFile file(folder + '/' + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.contains(QLatin1String("<title>")));
        EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
        auto matches = reference.globalMatch(html);
        while (matches.hasNext()) {
            const QString target = matches.next().captured(1);
            EXPECT_FALSE(target.contains(QLatin1String("://"))) << target.toStdString();
            EXPECT_TRUE(QFileInfo(folder + '/' + target).isFile()) << target.toStdString();
            reached.insert(target);
        }
    }
    // No page stands apart: each is linked from another.
    for (const QString& page : pages)
        EXPECT_TRUE(reached.contains(page)) << page.toStdString();
}

// The home page's three help links, the Help menu's three items and F1 each open their page
// of the help folder; nothing says the help failed to open.
TEST_F(HelpAndKeysWindow, HomePageLinksHelpMenuAndF1OpenTheHelp)
{
    const QString folder = help_folder();
    const QUrl contents = QUrl::fromLocalFile(folder + QStringLiteral("/index.htm"));
    const QUrl quick_start = QUrl::fromLocalFile(folder + QStringLiteral("/quickstartguide.htm"));
    const QUrl shortcuts = QUrl::fromLocalFile(folder + QStringLiteral("/keyboardshortcuts.htm"));
    ASSERT_TRUE(find_item(QStringLiteral("home_page"))->isVisible());

    std::string errors = stderr_of([this] {
        for (const char* link : {"Quick start guide", "Keyboard shortcuts", "Help contents"}) {
            QQuickItem* text = find_text(QLatin1String(link));
            ASSERT_NE(text, nullptr) << link;
            click(text);
        }
    });
    ASSERT_EQ(opened.size(), 3u) << errors;
    EXPECT_EQ(opened[0], quick_start);
    EXPECT_EQ(opened[1], shortcuts);
    EXPECT_EQ(opened[2], contents);

    QImage menu_picture;
    errors += stderr_of([this, &menu_picture] {
        for (const char* item : {"&Help contents", "&Quick start guide", "&Keyboard shortcuts"}) {
            QObject* menu = open_menu(QStringLiteral("Help"));
            ASSERT_NE(menu, nullptr);
            QQuickItem* entry = menu_item(menu, QLatin1String(item));
            ASSERT_NE(entry, nullptr) << item;
            if (menu_picture.isNull()) {
                ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
                menu_picture = grab_window_picture(window);
            }
            click(entry);
            ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); }, 30000));
        }
        QTest::keyClick(window, Qt::Key_F1);
    });
    save_test_picture(menu_picture, "help_menu");
    ASSERT_EQ(opened.size(), 7u) << errors;
    EXPECT_EQ(opened[3], contents);
    EXPECT_EQ(opened[4], quick_start);
    EXPECT_EQ(opened[5], shortcuts);
    EXPECT_EQ(opened[6], contents);
    for (const QUrl& url : opened)
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
    EXPECT_EQ(errors.find("Failed to open help"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Missing help data"), std::string::npos) << errors;
    EXPECT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
}

// On a desktop without a program for web pages (none on the search path), the home page's
// help link and F1 say that no program to open the help pages was found and give the
// page's path; they do not ask for the program to be re-installed, as its pages are there.
TEST_F(HelpAndKeysWindow, WithoutAProgramForWebPagesTheHelpGivesThePagesPath)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    UtilityTestSupport::ScopedEnv no_programs{"PATH", empty.path().toLocal8Bit()};
    UtilityTestSupport::ScopedEnv no_browser{"BROWSER", std::nullopt};
    UtilityTestSupport::ScopedEnv no_default_browser{"DEFAULT_BROWSER", std::nullopt};
    TorvaneLaunchHelpWin::set_url_opener({});
    const QString folder = help_folder();
    ASSERT_TRUE(find_item(QStringLiteral("home_page"))->isVisible());

    std::string errors = stderr_of([this] { click(find_text(QStringLiteral("Quick start guide"))); });
    errors += stderr_of([this] { QTest::keyClick(window, Qt::Key_F1); });
    EXPECT_EQ(errors.find("Failed to open help"), std::string::npos) << errors;
    for (const char* page : {"/quickstartguide.htm", "/index.htm"})
        EXPECT_NE(errors.find("No program to open the help pages was found. The page is " +
                              QDir::toNativeSeparators(folder + QLatin1String(page)).toStdString()),
                  std::string::npos)
            << errors;
    EXPECT_TRUE(opened.empty());
}

// The menus show each command's keys beside it, clear of its name, and those are the keys
// the window answers.
TEST_F(HelpAndKeysWindow, MenusShowTheKeysOfTheirCommands)
{
    // A standard command shows every binding the platform gives it.
    const auto standard = [](QKeySequence::StandardKey key) {
        QStringList texts;
        for (const QKeySequence& keys : QKeySequence::keyBindings(key))
            texts.append(keys.toString(QKeySequence::NativeText));
        return texts.join(QStringLiteral(", "));
    };
    QString redo = standard(QKeySequence::Redo);
    if (!redo.split(QStringLiteral(", ")).contains(QStringLiteral("Ctrl+Y")))
        redo += (redo.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("Ctrl+Y");
    EXPECT_FALSE(standard(QKeySequence::Undo).isEmpty());
    struct Case
    {
        const char* menu;
        const char* item;
        QString keys;
    };
    const Case cases[] = {
        {"File", "&Open...", standard(QKeySequence::Open)},
        {"File", "&Save", standard(QKeySequence::Save)},
        {"File", "Save &As...", QStringLiteral("Ctrl+Shift+S")},
        {"File", "&Export...", QStringLiteral("Ctrl+E")},
        {"File", "&Print...", standard(QKeySequence::Print)},
        {"File", "Print to PDF &File...", QStringLiteral("Ctrl+Shift+P")},
        {"File", "&Close", standard(QKeySequence::Close)},
        // Ctrl+Q where the platform names no keys for quitting.
        {"File", "&Quit", standard(QKeySequence::Quit).isEmpty() ? QStringLiteral("Ctrl+Q") : standard(QKeySequence::Quit)},
        {"Edit", "&Undo", standard(QKeySequence::Undo)},
        {"Edit", "&Redo", redo},
        {"View", "&Before and after", QStringLiteral("Ctrl+B")},
        {"View", "&Play before and after", QStringLiteral("A")},
        {"Help", "&Help contents", standard(QKeySequence::HelpContents)},
    };
    // Each menu opened once from the menu bar, its items read, closed with Escape.
    for (const char* title : {"File", "Edit", "View", "Help"}) {
        SCOPED_TRACE(title);
        QObject* menu = open_menu(QLatin1String(title));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
        for (const Case& c : cases) {
            if (c.menu != std::string(title))
                continue;
            SCOPED_TRACE(c.item);
            QQuickItem* item = menu_item(menu, QLatin1String(c.item));
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(c.keys.isEmpty());
            EXPECT_EQ(keys_shown(item).toStdString(), c.keys.toStdString());
            // The command's name and its keys stand side by side, apart.
            const auto* content = item->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(content, nullptr);
            const QList<QQuickItem*> parts = content->childItems();
            ASSERT_EQ(parts.size(), 2);
            const bool keys_first = parts[0]->objectName() == QLatin1String("menu_item_keys");
            const QQuickItem* name = parts[keys_first ? 1 : 0];
            const QQuickItem* keys = parts[keys_first ? 0 : 1];
            EXPECT_LT(name->x() + name->implicitWidth(), keys->x());
        }
        save_test_picture(grab_window_picture(window), (std::string("menu_keys_") + title).c_str());
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); }, 30000));
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
}

// In an editing section (the picture section on a real photograph), Ctrl+Y redoes the step
// Ctrl+Z undid, as Ctrl+Shift+Z does, with the pointer over the picture.
TEST_F(HelpAndKeysWindow, CtrlYRedoesInAnEditingSection)
{
    std::string reason;
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        GTEST_SKIP() << "no real photograph: " << reason;
    ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    auto* picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
    ASSERT_NE(picture, nullptr);
    QUndoStack* stack = main->inq_undo_stack();
    stack->clear();
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));

    QQuickItem* slider = find_item(QStringLiteral("picture_slider_contrast"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    const double start = picture->inq_slider_position(QStringLiteral("contrast"));
    // The control column scrolled, as a user does, until the slider shows.
    ASSERT_TRUE(scroll_control_column_to(window, slider));
    const auto at = [slider](double f) {
        return slider->mapToScene(QPointF(8 + (slider->width() - 16) * f, slider->height() / 2)).toPoint();
    };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(0.5));
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(window, at(0.5 + 0.4 * step / 5));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(0.9));
    ASSERT_TRUE(QTest::qWaitFor([stack] { return stack->count() == 1; }, 30000));
    const double moved = picture->inq_slider_position(QStringLiteral("contrast"));
    EXPECT_GT(moved, start + 0.2);

    // The pointer over the right canvas, which then has the keys.
    const QQuickItem* canvas = find_item(QStringLiteral("right_canvas"));
    ASSERT_NE(canvas, nullptr);
    QTest::mouseMove(window, canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2)).toPoint());
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    using Keys = std::pair<Qt::KeyboardModifiers, Qt::Key>;
    const Keys redo_keys[] = {{Qt::ControlModifier, Qt::Key_Y},
                              {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z},
                              {Qt::ControlModifier, Qt::Key_Y}};
    for (const auto& [redo_modifiers, redo_key] : redo_keys) {
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([stack] { return stack->index() == 0; }, 30000));
        EXPECT_DOUBLE_EQ(picture->inq_slider_position(QStringLiteral("contrast")), start);
        EXPECT_TRUE(window->property("canRedo").toBool());
        QTest::keyClick(window, redo_key, redo_modifiers);
        ASSERT_TRUE(QTest::qWaitFor([stack] { return stack->index() == 1; }, 30000));
        EXPECT_DOUBLE_EQ(picture->inq_slider_position(QStringLiteral("contrast")), moved);
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), moved);
    }
    // Nothing left to redo: Ctrl+Y does nothing.
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    EXPECT_EQ(stack->index(), 1);
    save_test_picture(grab_window_picture(window), "ctrl_y_redone");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
}

namespace {

using ProgramBuild = SessionFixture;

} // namespace

// The RAW helper stands beside the program (this test program shares the program's folder
// and does not build the helper itself: the program's target does), and a DNG file opens
// through it as a photograph of its size, bright on the left and dark on the right.
TEST_F(ProgramBuild, RawFileOpensThroughTheHelperBesideTheProgram)
{
    const QString program_folder = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(QFileInfo(program_folder + QStringLiteral("/TorvaneApp")).isExecutable());
    ASSERT_TRUE(QFileInfo(program_folder + QStringLiteral("/rexamo/rexamo")).isExecutable())
        << "the program's build left no RAW helper beside it";
    ASSERT_TRUE(write_dng(path(QStringLiteral("holiday.dng")).toStdString(), 360, 320));
    ASSERT_TRUE(session->open(url(QStringLiteral("holiday.dng"))));
    ASSERT_NE(session->inq_project(), nullptr);
    const BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->inq_image_width(), 360);
    EXPECT_EQ(image->inq_image_height(), 320);
    const ZGeneralPixelMap* original = image->inq_original_image();
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(original->has_pixels());
}

// The markup's help panel on a real photograph: read to its second page, then handed a help
// of one page without going back to the first (as within a stage), it shows that page and
// the interface says nothing of reading past the end of the pages.
TEST_F(HelpAndKeysWindow, HelpPanelTakesAShorterHelpWithoutAnError)
{
    std::string reason;
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        GTEST_SKIP() << "no real photograph: " << reason;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString())));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(session->inq_file_is_open());
    QQuickItem* panel = find_item(QStringLiteral("help_panel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->isVisible(); }, 30000));
    ASSERT_EQ(panel->property("panelName").toString(), QStringLiteral("markup_face"));
    ASSERT_EQ(panel->property("pageCount").toInt(), 2);
    // The reader on the second page.
    ASSERT_TRUE(panel->setProperty("pageIndex", 1));
    ASSERT_EQ(panel->property("pageIndex").toInt(), 1);
    EXPECT_EQ(find_item(QStringLiteral("help_panel_title"))->property("text").toString(),
              QStringLiteral("Fit the face box"));
    qml_warnings.clear();

    emit main->inq_signals()->setHelpPanel(QStringLiteral("markup_gender"), false, false);
    EXPECT_EQ(panel->property("pageCount").toInt(), 1);
    EXPECT_EQ(panel->property("pageIndex").toInt(), 0);
    EXPECT_EQ(find_item(QStringLiteral("help_panel_title"))->property("text").toString(),
              QStringLiteral("Woman or man?"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
    save_test_picture(grab_window_picture(window), "help_panel_shorter_help");
}
