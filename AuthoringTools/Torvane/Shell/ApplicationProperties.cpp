/*
 * Builds one table of named values from a QML object's answer and looks values up in it. The
 * create call must come first; until then the table pointer is null and lookups given that pointer
 * return the caller's default. The overloads that take a char key convert it from UTF-8 and pass
 * it to the QString ones.
 */
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"

#include <QJSValue>
#include <QMetaObject>
#include <QObject>

namespace {

// Never freed: drawers may read it until the very end of the process.
QVariantMap* application_properties = nullptr;

} // namespace

void create_application_properties(QObject* properties_object)
{
    if (application_properties != nullptr)
        return;
    QVariant value;
    if (properties_object != nullptr)
        QMetaObject::invokeMethod(properties_object, "properties", Qt::DirectConnection,
                                  Q_RETURN_ARG(QVariant, value));
    // A JavaScript object may come back wrapped.
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // A failed call leaves an invalid value, whose toMap() is empty. The pointer still becomes
    // non-null, so a later create call does not try again.
    application_properties = new QVariantMap(value.toMap());
}

const QVariantMap* inq_application_properties()
{
    return application_properties;
}

QVariant inq_application_property(const QVariantMap* table, const QString& key, const QVariant& default_value)
{
    if (table == nullptr)
        return default_value;
    return table->value(key, default_value);
}

QVariant inq_application_property(const QVariantMap* table, const char* key, const QVariant& default_value)
{
    return inq_application_property(table, QString::fromUtf8(key), default_value);
}

QColor inq_application_colour(const QVariantMap* table, const QString& key)
{
    const QVariant value = inq_application_property(table, key);
    QColor colour;
    if (value.isValid())
        colour.setNamedColor(value.toString());
    return colour;
}

QColor inq_application_colour(const QVariantMap* table, const char* key)
{
    return inq_application_colour(table, QString::fromUtf8(key));
}
