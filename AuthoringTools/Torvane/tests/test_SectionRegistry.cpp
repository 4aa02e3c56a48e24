// The section registry: one row per editing section in the column's order, each section's
// colour, canvases and controls from its row; a section made from a row of its own (with
// a mode of its own and a QML file of its own) is listed in the window, coloured, laid
// out on its canvases and switched to, on a real photograph.
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

namespace {

using OrvixVisionLib::VString;

// The sections in the column's order, by handle and mode, with their colours.
TEST(SectionRegistry, RowsNameEachSectionOnceWithItsModeColourAndCanvases)
{
    test_application();
    const struct
    {
        const char* handle;
        const char* mode;
        const char* colour;
        const char* canvases;
    } expected[] = {
        {"shape", "EDIT_SHAPE", "SHAPE_SECTION_IDENTIFIER_COLOR", "RIGHT_CANVAS_ONLY"},
        {"shape tools", "EDIT_TOOLS", "SHAPE_SECTION_IDENTIFIER_COLOR", "RIGHT_CANVAS_ONLY"},
        {"constraints", "EDIT_CONSTRAINTS", "CONSTRAINTS_SECTION_IDENTIFIER_COLOR", "BOTH_CANVASES"},
        {"face", "EDIT_FACE", "FACE_SECTION_IDENTIFIER_COLOR", "BOTH_CANVASES"},
        {"skin", "EDIT_SKIN", "SKIN_SECTION_IDENTIFIER_COLOR", "BOTH_CANVASES"},
        {"picture", "EDIT_PICTURE", "PICTURE_SECTION_IDENTIFIER_COLOR", "RIGHT_CANVAS_ONLY"},
    };
    const auto& rows = TorvaneSectionRegistry::rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].handle);
        EXPECT_EQ(rows[i].handle, QLatin1String(expected[i].handle));
        EXPECT_EQ(rows[i].mode, QLatin1String(expected[i].mode));
        EXPECT_EQ(rows[i].colour_key, QLatin1String(expected[i].colour));
        EXPECT_EQ(rows[i].canvas_layout, QLatin1String(expected[i].canvases));
        EXPECT_FALSE(rows[i].controls.isEmpty());
        EXPECT_EQ(TorvaneSectionRegistry::find_by_handle(rows[i].handle), &rows[i]);
        EXPECT_TRUE(TorvaneSectionRegistry::is_section_mode(rows[i].mode));
    }
    // Companions show their section's colour but are not its mode; the markup and the
    // other modes belong to no section.
    EXPECT_EQ(TorvaneSectionRegistry::find_by_mode(QStringLiteral("EDIT_SKIN_MARKUP")),
              TorvaneSectionRegistry::find_by_handle(QStringLiteral("skin")));
    EXPECT_FALSE(TorvaneSectionRegistry::is_section_mode(QStringLiteral("EDIT_SKIN_MARKUP")));
    for (const char* mode : {"MARKUP_FACE", "NAVIGATOR", "NULL", "EDIT_VIEW", "EDIT", ""})
        EXPECT_EQ(TorvaneSectionRegistry::find_by_mode(QLatin1String(mode)), nullptr) << mode;

    // The model QML reads: the same rows, titles translated, and handles of modes.
    TorvaneSectionModel model([](const QString&) -> QObject* { return nullptr; });
    ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
    const QHash<int, QByteArray> roles = model.roleNames();
    QSet<QByteArray> names;
    for (const QByteArray& name : roles)
        names.insert(name);
    EXPECT_EQ(names, (QSet<QByteArray> {"handle", "mode", "title", "description", "colourKey", "canvasLayout",
                                        "controls", "available"}));
    EXPECT_EQ(model.data(model.index(0), TorvaneSectionModel::TitleRole).toString(), QStringLiteral("body shape"));
    EXPECT_EQ(model.handleOf(QStringLiteral("EDIT_TOOLS")), QStringLiteral("shape tools"));
    EXPECT_EQ(model.handleOf(QStringLiteral("shape tools")), QStringLiteral("shape tools"));
    EXPECT_EQ(model.handleOf(QStringLiteral("EDIT_SKIN_MARKUP")), QString());
    EXPECT_EQ(model.modeOf(QStringLiteral("picture")), QStringLiteral("EDIT_PICTURE"));
    EXPECT_EQ(model.modeObject(QStringLiteral("EDIT_PICTURE")), nullptr);
}

// A trivial section of the test's own: a mode that does nothing beyond every mode's start,
// a QML file with one text, and one row.
class ExtraSectionMode : public TorvaneModeBase
{
public:
    explicit ExtraSectionMode(TorvaneMain* main_in) : TorvaneModeBase(main_in) { canvas_role = right_role; }
    QString inq_name() const override { return QStringLiteral("EDIT_EXTRA"); }
};

class SectionRegistryWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void TearDown() override
    {
        engine.reset();
        TorvaneSectionRegistry::remove_added_rows();
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

TEST_F(SectionRegistryWindow, AnExtraSectionIsListedColouredLaidOutAndSwitchedTo)
{
    std::string reason;
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        GTEST_SKIP() << "no real photograph: " << reason;
    // The section's controls: one text.
    QFile controls(path(QStringLiteral("ExtraSection.qml")));
    ASSERT_TRUE(controls.open(QIODevice::WriteOnly));
    controls.write("import QtQuick 2.15\nText { objectName: \"extra_section_text\"; text: \"extra controls\"; "
                   "color: \"white\" }\n");
    controls.close();
    TorvaneSectionRow row;
    row.handle = QStringLiteral("extra section");
    row.mode = QStringLiteral("EDIT_EXTRA");
    row.title = "extra";
    row.description = "A section of the test's own.";
    row.colour_key = QStringLiteral("FACE_SECTION_IDENTIFIER_COLOR");
    row.canvas_layout = QStringLiteral("BOTH_CANVASES");
    row.controls = QUrl::fromLocalFile(controls.fileName()).toString();
    TorvaneSectionRegistry::add_row(row);
    std::vector<TorvaneModeBase*> modes = main->inq_modes();
    modes.push_back(new ExtraSectionMode(main.get()));
    main->set_modes(modes);

    engine = std::make_unique<QQmlApplicationEngine>();
    window = open_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr) << qml_warnings.join('\n').toStdString();
    ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));

    // Listed last, under its title, in its colour (the colour table as the splash screen
    // makes it from the window).
    create_application_properties(window->findChild<QObject*>(QStringLiteral("properties")));
    QQuickItem* section = find_window_item(window, QStringLiteral("section_extra_section"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->property("title").toString(), QStringLiteral("extra"));
    const QColor colour = inq_section_identifier_color(VString("EDIT_EXTRA"));
    ASSERT_TRUE(colour.isValid());
    EXPECT_EQ(colour, inq_application_colour(inq_application_properties(), "FACE_SECTION_IDENTIFIER_COLOR"));
    EXPECT_EQ(section->property("identifierColor").value<QColor>(), colour);
    QQuickItem* picture_section = find_window_item(window, QStringLiteral("section_picture"));
    ASSERT_NE(picture_section, nullptr);
    EXPECT_GT(section->y(), picture_section->y());

    // Switched to with a click on its header: its mode runs, both canvases show, its
    // controls open.
    QQuickItem* header = section->findChild<QQuickItem*>(QStringLiteral("section_header"));
    ASSERT_NE(header, nullptr);
    // The column scrolled to it first (the markup's help takes the column's foot).
    ASSERT_TRUE(scroll_control_column_to(window, section));
    const QPoint at = header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return main->inq_main_mode() && main->inq_main_mode()->inq_name() == QLatin1String("EDIT_EXTRA"); },
        30000));
    QQuickItem* workspace = nullptr;
    for (QQuickItem* it = find_window_item(window, QStringLiteral("right_canvas")); it; it = it->parentItem())
        if (it->property("canvasVisibility").isValid())
            workspace = it;
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [workspace] { return workspace->property("canvasVisibility").toString() == QLatin1String("BOTH_CANVASES"); },
        30000));
    EXPECT_EQ(workspace->property("openSection").toString(), QStringLiteral("extra section"));
    QQuickItem* text = find_window_item(window, QStringLiteral("extra_section_text"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([text] { return text->isVisible(); }, 30000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    save_test_picture(grab_window_picture(window), "extra_section");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
}
