// The brush group of the editing sections in a window of its own, driven by real mouse
// events: buttons from a list model with their four picture states, selection by click,
// from outside and by stepping, the two sliders with their shown values, and the signals.
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace {

const char* const group_qml = R"(
import QtQuick 2.15
import "qrc:/Qml/Controls"
import "qrc:/Qml/Main"
Rectangle {
    width: 300; height: 240
    color: "#2a2a2a"
    // The window's table of colours and sizes, which the group reads as the window does.
    ApplicationProperties { id: properties }
    TorvaneBrushGroup {
        objectName: "group"
        x: 10; y: 10; width: 280
        model: ListModel {
            ListElement { identifier: "brush"; handle: "ButtonBrush"; icon: "Constraints/brush"
                          tool_tip: "paint a patch"; explanation: "Paint over what must stay in place."
                          default_strength: 0.5 }
            ListElement { identifier: "line"; handle: "ButtonLine"; icon: "Constraints/line"
                          tool_tip: "draw a line"; explanation: "Draw a line that must stay straight."
                          default_strength: 0.8 }
            ListElement { identifier: "select"; handle: "ButtonSelect"; icon: "Constraints/select"
                          tool_tip: "select patches"; explanation: "Click patches to select them."
                          default_strength: 0.5 }
            ListElement { identifier: "subtract"; handle: "ButtonSubtract"; icon: "Constraints/subtract"
                          tool_tip: "erase"; explanation: "Paint to take away from a patch."
                          default_strength: 0.5 }
        }
    }
}
)";

class BrushGroupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test_application();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        register_torvane_resources();
    }

    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData(group_qml, QUrl(QStringLiteral("qrc:/brush_group_test.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.resize(300, 240);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        group = root->findChild<QQuickItem*>(QStringLiteral("group"));
        ASSERT_NE(group, nullptr);
    }

    // An item by object name among the visual children (the repeater's buttons included).
    static QQuickItem* find_item(QQuickItem* from, const QString& name)
    {
        if (from->objectName() == name)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find_item(child, name))
                return found;
        return nullptr;
    }

    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = find_item(root.get(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Calls one of the group's functions with up to two arguments.
    QVariant call(const char* function, const QVariantList& arguments = {})
    {
        QVariant result;
        bool ok = false;
        if (arguments.isEmpty())
            ok = QMetaObject::invokeMethod(group, function, Q_RETURN_ARG(QVariant, result));
        else if (arguments.size() == 1)
            ok = QMetaObject::invokeMethod(group, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]));
        else
            ok = QMetaObject::invokeMethod(group, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]),
                                           Q_ARG(QVariant, arguments[1]));
        EXPECT_TRUE(ok) << function;
        return result;
    }

    // A point of an item at a fraction of its width and height, in window coordinates.
    QPoint at(const char* name, double fx = 0.5, double fy = 0.5) const
    {
        const QQuickItem* it = item(name);
        return it->mapToScene(QPointF(it->width() * fx, it->height() * fy)).toPoint();
    }

    void click(const char* name, double fx = 0.5, double fy = 0.5)
    {
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at(name, fx, fy));
        wait_for_window_at_rest(&window);
    }

    QString suffix(const char* name) const { return item(name)->property("stateSuffix").toString(); }
    QString shown(const char* name) const { return item(name)->property("text").toString(); }

    QImage picture() { return grab_window_picture(&window); }

    TestApplicationMember application;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* group = nullptr;
};

} // namespace

// Every constraint tool has its four pictures in the resources, and each is a valid SVG.
TEST_F(BrushGroupTest, IconsInFourStates)
{
    for (const char* tool : {"brush", "line", "select", "subtract"}) {
        for (const char* state : {"_a", "_b", "_c", "_d"}) {
            const QString path = QStringLiteral(":/Resources/Images/Icons/Constraints/%1%2.svg").arg(tool, state);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
        }
    }
}

// Clicks select tools and announce them; the pictures follow selection, hover and the
// enabled state; disabled buttons ignore clicks and are skipped when stepping.
TEST_F(BrushGroupTest, ButtonsSelectAndShowTheirStates)
{
    QSignalSpy selected(group, SIGNAL(selectedBrushChanged(int, QString)));
    // The default tool is selected quietly.
    EXPECT_EQ(call("inq_brush_index").toInt(), 0);
    EXPECT_EQ(call("inq_current_brush_name").toString(), QStringLiteral("brush"));
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(suffix("ButtonBrush"), QStringLiteral("_d"));
    EXPECT_EQ(suffix("ButtonLine"), QStringLiteral("_a"));
    EXPECT_EQ(item("ButtonLine")->property("toolTipText").toString(), QStringLiteral("draw a line"));
    EXPECT_NE(item("Repeater"), nullptr);

    const QImage first = picture();
    save_test_picture(first, "brush_group_default");
    // The selected button shows its accent picture, the others the normal one.
    EXPECT_EQ(first.pixel(at("ButtonBrush", 0.15, 0.15)), qRgb(0xe3, 0x9d, 0x45));
    EXPECT_EQ(first.pixel(at("ButtonLine", 0.15, 0.15)), qRgb(0x3c, 0x3c, 0x3c));

    click("ButtonLine");
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
    EXPECT_EQ(selected.at(0).at(1).toString(), QStringLiteral("line"));
    EXPECT_EQ(suffix("ButtonLine"), QStringLiteral("_d"));
    EXPECT_EQ(suffix("ButtonBrush"), QStringLiteral("_a"));
    EXPECT_EQ(group->property("explanationText").toString(), QStringLiteral("Draw a line that must stay straight."));
    // A click on the selected tool changes nothing.
    click("ButtonLine");
    EXPECT_EQ(selected.count(), 1);

    QTest::mouseMove(&window, at("ButtonSelect"));
    wait_for_window_at_rest(&window);
    EXPECT_EQ(suffix("ButtonSelect"), QStringLiteral("_b"));
    QTest::mouseMove(&window, at("group", 0.5, 0.98));
    wait_for_window_at_rest(&window);
    EXPECT_EQ(suffix("ButtonSelect"), QStringLiteral("_a"));

    call("set_brush_enabled", {QStringLiteral("select"), false});
    EXPECT_EQ(suffix("ButtonSelect"), QStringLiteral("_c"));
    const QImage disabled = picture();
    save_test_picture(disabled, "brush_group_line_selected_select_disabled");
    EXPECT_EQ(disabled.pixel(at("ButtonSelect", 0.15, 0.15)), qRgb(0x2e, 0x2e, 0x2e));
    EXPECT_EQ(disabled.pixel(at("ButtonLine", 0.15, 0.15)), qRgb(0xe3, 0x9d, 0x45));
    click("ButtonSelect");
    EXPECT_EQ(call("inq_current_brush_name").toString(), QStringLiteral("line"));
    EXPECT_EQ(selected.count(), 1);

    // Stepping skips the disabled tool and wraps.
    EXPECT_EQ(call("next_brush").toString(), QStringLiteral("subtract"));
    EXPECT_EQ(call("next_brush").toString(), QStringLiteral("brush"));
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(selected.at(2).at(1).toString(), QStringLiteral("brush"));

    // From outside: by name or index, also a disabled tool; unknown names change nothing.
    EXPECT_TRUE(call("set_selected_brush_from_outside", {QStringLiteral("select")}).toBool());
    EXPECT_EQ(call("inq_brush_index").toInt(), 2);
    EXPECT_EQ(selected.count(), 4);
    EXPECT_FALSE(call("set_selected_brush_from_outside", {QStringLiteral("lasso")}).toBool());
    EXPECT_FALSE(call("set_selected_brush_from_outside", {7}).toBool());
    EXPECT_EQ(call("inq_current_brush_name").toString(), QStringLiteral("select"));
    EXPECT_TRUE(call("set_selected_brush_from_outside", {3}).toBool());
    EXPECT_EQ(call("inq_current_brush_name").toString(), QStringLiteral("subtract"));
    EXPECT_EQ(selected.count(), 5);

    // A hidden tool is skipped as well.
    call("set_brush_enabled", {QStringLiteral("select"), true});
    call("set_brush_visible", {QStringLiteral("brush"), false});
    EXPECT_FALSE(item("ButtonBrush")->isVisible());
    EXPECT_EQ(call("next_brush").toString(), QStringLiteral("line"));
    EXPECT_EQ(call("next_brush").toString(), QStringLiteral("select"));
}

// The sliders send the user's moves with their shown values (v + 1) x 50 and v x 100;
// values the program sets are shown but not sent; each tool keeps its own values.
TEST_F(BrushGroupTest, SlidersSendTheUsersMoves)
{
    QSignalSpy sizes(group, SIGNAL(brushSizeChanged(double)));
    QSignalSpy strengths(group, SIGNAL(brushStrengthChanged(double)));
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("50"));
    EXPECT_EQ(shown("StrengthValueText"), QStringLiteral("50"));

    // Press and drag each slider's handle to the far end.
    for (const char* name : {"SliderSize", "SliderStrength"}) {
        QQuickItem* slider = item(name);
        const double position = slider->property("visualPosition").toDouble();
        const QPoint start = at(name, position, 0.5);
        const QPoint end = at(name, 1.0, 0.5);
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&window, start + (end - start) * step / 10);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, end);
        wait_for_window_at_rest(&window);
    }
    ASSERT_GE(sizes.count(), 1);
    ASSERT_GE(strengths.count(), 1);
    EXPECT_DOUBLE_EQ(sizes.last().at(0).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(strengths.last().at(0).toDouble(), 1.0);
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("100"));
    EXPECT_EQ(shown("StrengthValueText"), QStringLiteral("100"));
    save_test_picture(picture(), "brush_group_sliders_full");

    // The program's values: shown, never sent.
    const int sent_sizes = sizes.count();
    const int sent_strengths = strengths.count();
    call("set_brush_size", {-0.6});
    call("set_brush_strength", {0.25});
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("20"));
    EXPECT_EQ(shown("StrengthValueText"), QStringLiteral("25"));
    EXPECT_DOUBLE_EQ(group->property("sizeValue").toDouble(), -0.6);
    EXPECT_DOUBLE_EQ(group->property("strengthValue").toDouble(), 0.25);
    EXPECT_EQ(sizes.count(), sent_sizes);
    EXPECT_EQ(strengths.count(), sent_strengths);

    // "line" starts at its own default strength; "brush" gets its values back; a value
    // stored for a tool not selected waits for its selection.
    click("ButtonLine");
    EXPECT_EQ(shown("StrengthValueText"), QStringLiteral("80"));
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("50"));
    call("store_brush_size", {QStringLiteral("select"), 0.5});
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("50"));
    click("ButtonBrush");
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("20"));
    EXPECT_EQ(shown("StrengthValueText"), QStringLiteral("25"));
    click("ButtonSelect");
    EXPECT_EQ(shown("SizeValueText"), QStringLiteral("75"));
    EXPECT_EQ(sizes.count(), sent_sizes);
    EXPECT_EQ(strengths.count(), sent_strengths);

    // Hidden sliders take no room from the buttons and stay hidden.
    group->setProperty("showStrengthSlider", false);
    EXPECT_FALSE(item("SliderStrength")->isVisible());
    EXPECT_TRUE(item("SliderSize")->isVisible());
}
