// The sliders' list model: the values are the source's, read when asked and announced on
// refresh; moves go to the source checked and clamped; the view's own state (open top
// sliders, the shown set) is kept in the model. And the one slider component on it: a
// section of the test's own whose controls are nothing but the component over a model of
// the test's, driven with the mouse and the keyboard in the real window.
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Four sliders: a signed one from -1 to 1, an unsigned one from 0 to 1, and a top slider
// with two sub-sliders, one of them only in the second set.
std::vector<TorvaneSliderRow> test_rows()
{
    std::vector<TorvaneSliderRow> rows(5);
    rows[0].name = QStringLiteral("size");
    rows[0].title = "size";
    rows[0].from = -1.0;
    rows[0].to = 1.0;
    rows[1].name = QStringLiteral("strength");
    rows[1].title = "strength";
    rows[1].origin = 0.25;
    rows[1].signed_text = false;
    rows[2].name = QStringLiteral("detail");
    rows[2].title = "detail";
    rows[3].name = QStringLiteral("fine detail");
    rows[3].title = "fine detail";
    rows[3].parent = QStringLiteral("detail");
    rows[4].name = QStringLiteral("coarse");
    rows[4].title = "coarse";
    rows[4].parent = QStringLiteral("detail");
    rows[4].in_first_set = false;
    return rows;
}

// The values the model shows, kept as a mode keeps them; `refuse` turns moves away.
struct TestSliders
{
    std::vector<double> values = std::vector<double>(5, 0.0);
    std::vector<std::pair<int, double>> moves;
    bool refuse = false;
    bool enabled = true;

    TorvaneSliderModel::Source source()
    {
        TorvaneSliderModel::Source s;
        s.value_of = [this](int row) { return values[static_cast<std::size_t>(row)]; };
        s.move = [this](int row, double value) {
            moves.emplace_back(row, value);
            if (!refuse)
                values[static_cast<std::size_t>(row)] = value;
        };
        s.enabled_of = [this](int) { return enabled; };
        return s;
    }
};

bool shown(const TorvaneSliderModel& model, int row)
{
    return model.data(model.index(row), TorvaneSliderModel::ShownRole).toBool();
}

} // namespace

TEST(TorvaneSliderModel, ValuesAreTheSourcesAndTheViewStateIsTheModels)
{
    test_application();
    TestSliders sliders;
    sliders.values[1] = 0.25;
    TorvaneSliderModel model("Sliders", test_rows(), sliders.source());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    ASSERT_EQ(model.rowCount(), 5);
    const auto at = [&model](int row, TorvaneSliderModel::Role role) { return model.data(model.index(row), role); };
    EXPECT_EQ(at(3, TorvaneSliderModel::NameRole).toString(), QStringLiteral("fine detail"));
    EXPECT_EQ(at(3, TorvaneSliderModel::TitleRole).toString(), QStringLiteral("fine detail"));
    EXPECT_EQ(at(0, TorvaneSliderModel::FromRole).toDouble(), -1.0);
    EXPECT_EQ(at(1, TorvaneSliderModel::OriginRole).toDouble(), 0.25);
    EXPECT_FALSE(at(1, TorvaneSliderModel::SignedTextRole).toBool());
    EXPECT_TRUE(at(2, TorvaneSliderModel::HasChildrenRole).toBool());
    EXPECT_FALSE(at(3, TorvaneSliderModel::HasChildrenRole).toBool());
    EXPECT_EQ(at(3, TorvaneSliderModel::DepthRole).toInt(), 1);
    EXPECT_EQ(at(2, TorvaneSliderModel::DepthRole).toInt(), 0);

    // Values are read from the source each time; the mode's change is announced for its
    // row only.
    sliders.values[0] = 0.4;
    EXPECT_EQ(at(0, TorvaneSliderModel::ValueRole).toDouble(), 0.4);
    model.refresh(QStringLiteral("size"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 0);
    model.refresh(QStringLiteral("no such slider"));
    EXPECT_EQ(changed.count(), 1);
    sliders.enabled = false;
    model.refresh_all();
    EXPECT_FALSE(at(4, TorvaneSliderModel::EnabledRole).toBool());
    sliders.enabled = true;

    // Moves: clamped to the row's range, not-a-number and unknown rows dropped; a reset
    // is a move to the origin.
    struct Move
    {
        int row;
        double value;
        bool reaches;
        double expected;
    };
    const Move cases[] = {
        {0, 0.5, true, 0.5},     {0, -3.0, true, -1.0}, {1, 1.5, true, 1.0},
        {1, -0.5, true, 0.0},    {0, std::numeric_limits<double>::quiet_NaN(), false, 0.0},
        {0, std::numeric_limits<double>::infinity(), false, 0.0},  {7, 0.5, false, 0.0},
        {-1, 0.5, false, 0.0},
    };
    for (const Move& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
        sliders.moves.clear();
        model.move(c.row, c.value);
        ASSERT_EQ(sliders.moves.size(), c.reaches ? 1u : 0u);
        if (c.reaches) {
            EXPECT_EQ(sliders.moves[0].first, c.row);
            EXPECT_EQ(sliders.moves[0].second, c.expected);
        }
    }
    sliders.moves.clear();
    model.reset(1);
    ASSERT_EQ(sliders.moves.size(), 1u);
    EXPECT_EQ(sliders.moves[0], std::make_pair(1, 0.25));

    // A refused move is announced all the same, so that the slider shows the value again.
    sliders.refuse = true;
    changed.clear();
    model.move(0, 0.9);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(at(0, TorvaneSliderModel::ValueRole).toDouble(), sliders.values[0]);

    // Sub-sliders are shown while their top slider is open and in the shown set.
    EXPECT_TRUE(shown(model, 0));
    EXPECT_TRUE(shown(model, 2));
    EXPECT_FALSE(shown(model, 3));
    model.toggleOpen(0); // no sub-sliders: nothing opens
    EXPECT_FALSE(model.inq_open(0));
    model.toggleOpen(2);
    EXPECT_TRUE(model.inq_open(2));
    EXPECT_TRUE(shown(model, 3));
    EXPECT_FALSE(shown(model, 4)) << "only in the second set";
    model.show_first_set(false);
    EXPECT_TRUE(shown(model, 4));
    model.close_all();
    EXPECT_FALSE(shown(model, 3));
    EXPECT_FALSE(shown(model, 4));
    EXPECT_TRUE(shown(model, 2));
    EXPECT_FALSE(model.data(model.index(9), TorvaneSliderModel::ValueRole).isValid());
}

namespace {

// A section of the test's own whose mode does nothing; its controls are the slider
// component over the test's model.
class SliderSectionMode : public TorvaneModeBase
{
public:
    explicit SliderSectionMode(TorvaneMain* main_in) : TorvaneModeBase(main_in) { canvas_role = right_role; }
    QString inq_name() const override { return QStringLiteral("EDIT_SLIDERS_TEST"); }
};

class SliderComponentWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void TearDown() override
    {
        if (window != nullptr)
            EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
        engine.reset();
        TorvaneSectionRegistry::remove_added_rows();
    }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    QPoint handle_centre(QQuickItem* slider) const
    {
        const QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
        return handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    }

    QString value_text(const char* name) const
    {
        const QQuickItem* text = find_item(QStringLiteral("sliders_test_value_") + QLatin1String(name));
        return text != nullptr ? text->property("text").toString() : QStringLiteral("(none)");
    }

    TestSliders sliders;
    std::unique_ptr<TorvaneSliderModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

TEST_F(SliderComponentWindow, DragsKeysDoubleClicksAndFoldsGoThroughTheModel)
{
    std::string reason;
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        GTEST_SKIP() << "no real photograph: " << reason;
    sliders.values[1] = 0.25;
    model = std::make_unique<TorvaneSliderModel>("Sliders", test_rows(), sliders.source());
    QFile controls(path(QStringLiteral("SliderSection.qml")));
    ASSERT_TRUE(controls.open(QIODevice::WriteOnly));
    controls.write("import QtQuick 2.15\nimport \"qrc:/Qml/Controls\"\n"
                   "SectionSliders { sliderModel: test_slider_model; prefix: \"sliders_test\" }\n");
    controls.close();
    TorvaneSectionRow row;
    row.handle = QStringLiteral("sliders test");
    row.mode = QStringLiteral("EDIT_SLIDERS_TEST");
    row.title = "sliders";
    row.colour_key = QStringLiteral("PICTURE_SECTION_IDENTIFIER_COLOR");
    row.controls = QUrl::fromLocalFile(controls.fileName()).toString();
    TorvaneSectionRegistry::add_row(row);
    std::vector<TorvaneModeBase*> modes = main->inq_modes();
    modes.push_back(new SliderSectionMode(main.get()));
    main->set_modes(modes);

    engine = std::make_unique<QQmlApplicationEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("test_slider_model"), model.get());
    window = open_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr) << qml_warnings.join('\n').toStdString();
    ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));

    QQuickItem* section = find_item(QStringLiteral("section_sliders_test"));
    ASSERT_NE(section, nullptr);
    QQuickItem* header = section->findChild<QQuickItem*>(QStringLiteral("section_header"));
    ASSERT_NE(header, nullptr);
    // The column scrolled to it first (the markup's help takes the column's foot).
    ASSERT_TRUE(scroll_control_column_to(window, section));
    const QPoint at = header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    QQuickItem* size = find_item(QStringLiteral("sliders_test_slider_size"));
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([size] { return size->isVisible(); }, 30000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));

    // The values as the model has them; the unsigned slider counts from its origin.
    EXPECT_EQ(value_text("size"), QStringLiteral("0"));
    EXPECT_EQ(value_text("strength"), QStringLiteral("0 %"));
    QQuickItem* fine = find_item(QStringLiteral("sliders_test_slider_fine_detail"));
    ASSERT_NE(fine, nullptr);
    EXPECT_FALSE(fine->isVisible()) << "folded under its top slider";

    // A drag: the moves reach the source, the slider and its text show its value.
    const QPoint from = handle_centre(size);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, from + QPoint(step * 15, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
    ASSERT_FALSE(sliders.moves.empty());
    EXPECT_GT(sliders.values[0], 0.1);
    EXPECT_DOUBLE_EQ(size->property("value").toDouble(), sliders.values[0]);
    const int percent = static_cast<int>(std::lround(sliders.values[0] * 100));
    EXPECT_EQ(value_text("size"), QStringLiteral("+%1 %").arg(percent));

    // The program's change shows once announced.
    QQuickItem* strength = find_item(QStringLiteral("sliders_test_slider_strength"));
    ASSERT_NE(strength, nullptr);
    sliders.values[1] = 0.75;
    model->refresh(QStringLiteral("strength"));
    EXPECT_DOUBLE_EQ(strength->property("value").toDouble(), 0.75);
    EXPECT_EQ(value_text("strength"), QStringLiteral("50 %"));

    // A refused drag leaves the slider at the source's value.
    sliders.refuse = true;
    const double kept = sliders.values[0];
    const QPoint again = handle_centre(size);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseMove(window, again - QPoint(40, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, again - QPoint(40, 0));
    EXPECT_DOUBLE_EQ(size->property("value").toDouble(), kept);
    sliders.refuse = false;

    // A double click puts the slider back to its origin.
    const QPoint on_strength = handle_centre(strength);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, on_strength);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, on_strength);
    EXPECT_DOUBLE_EQ(sliders.values[1], 0.25);
    EXPECT_DOUBLE_EQ(strength->property("value").toDouble(), 0.25);

    // Tab reaches a slider, named by its title; an arrow key is one step, one move.
    QQuickItem* reached = nullptr;
    for (int i = 0; i < 400 && reached != size; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        reached = window->activeFocusItem();
    }
    ASSERT_EQ(reached, size);
    EXPECT_EQ(QQmlProperty(size, QStringLiteral("Accessible.name"), qmlContext(size)).read().toString(),
              QStringLiteral("size"));
    sliders.moves.clear();
    const double before = sliders.values[0];
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_EQ(sliders.moves.size(), 1u);
    EXPECT_NEAR(sliders.values[0], before + 0.01, 1e-9);

    // A click on the top slider's title opens its sub-sliders; the model closes them.
    QQuickItem* detail = find_item(QStringLiteral("sliders_test_slider_detail"));
    ASSERT_NE(detail, nullptr);
    const QPoint title = detail->mapToScene(QPointF(12, -8)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, title);
    ASSERT_TRUE(QTest::qWaitFor([fine] { return fine->isVisible(); }, 30000));
    EXPECT_FALSE(find_item(QStringLiteral("sliders_test_slider_coarse"))->isVisible()) << "the other set's";
    save_test_picture(grab_window_picture(window), "slider_component");
    model->close_all();
    EXPECT_FALSE(fine->isVisible());
}
