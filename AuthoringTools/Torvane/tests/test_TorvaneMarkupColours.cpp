// The markup colours looked up in the table that the interface's own ApplicationProperties
// object gives, for every joint and edge index, against the colours written out here.
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace {

// The table of the interface's ApplicationProperties object, as start-up reads it.
QVariantMap interface_properties()
{
    test_application();
    register_torvane_resources();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qml/Main/ApplicationProperties.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (object == nullptr)
        return {};
    QVariant value;
    QMetaObject::invokeMethod(object.get(), "properties", Q_RETURN_ARG(QVariant, value));
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value.toMap();
}

} // namespace

TEST(TorvaneMarkupColours, JointAndBoneColoursForEveryIndex)
{
    const QVariantMap table = interface_properties();
    ASSERT_FALSE(table.isEmpty());
    const char* const joints[] = {"#ffffff", "#ffffff", "#ffffff", "#ff7f00", "#e88815", "#e8c558",
                                  "#056300", "#1c8e04", "#7fe25a", "#ffffff", "#c91172", "#d84c99",
                                  "#e77bdb", "#153dbc", "#1585ca", "#5bd1ec", "#ffffff", "#ffffff"};
    const char* const bones[] = {"#eaeaea", "#eaeaea", "#eaeaea", "#eaeaea", "#e88815", "#1c8e04",
                                 "#e8c558", "#7fe25a", "#ffffff", "#eaeaea", "#eaeaea", "#d84c99",
                                 "#1585ca", "#e77bdb", "#5bd1ec", "#eaeaea", "#eaeaea"};
    for (int j = -1; j < 18; ++j)
        EXPECT_EQ(inq_joint_colour(&table, j).name(), QLatin1String(j < 0 ? "#ffffff" : joints[j])) << j;
    for (int e = -1; e < 17; ++e)
        EXPECT_EQ(inq_bone_colour(&table, e).name(), QLatin1String(e < 0 ? "#eaeaea" : bones[e])) << e;

    // Without a table the keyed colours are missing and the fixed ones stay.
    EXPECT_FALSE(inq_joint_colour(nullptr, 4).isValid());
    EXPECT_FALSE(inq_bone_colour(nullptr, 14).isValid());
    EXPECT_EQ(inq_joint_colour(nullptr, 13).name(), QLatin1String("#153dbc"));
    EXPECT_EQ(inq_bone_colour(nullptr, 8).name(), QLatin1String("#ffffff"));

    EXPECT_EQ(markup_joint_count, 16);
}
