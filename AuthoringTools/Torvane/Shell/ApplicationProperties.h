#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QObject;

// The application property table: the named colours and sizes that the QML object
// ApplicationProperties ("properties" in the main window) defines, read by drawing code by
// name. One process-wide table, made once when the interface has loaded and kept until
// the process ends.

// Makes the table from the object's QML method "properties" (an empty table when the
// object is null or the call fails); does nothing when the table exists already.
void create_application_properties(QObject* properties_object);
// The table, or null before it is made.
const QVariantMap* inq_application_properties();
// The value under the key, or the default when the key is absent.
QVariant inq_application_property(const QVariantMap* table, const QString& key,
                                  const QVariant& default_value = QVariant());
QVariant inq_application_property(const QVariantMap* table, const char* key,
                                  const QVariant& default_value = QVariant());
// The value as a colour name ("#2d2d2d", "white"); an invalid colour when the key is absent.
QColor inq_application_colour(const QVariantMap* table, const QString& key);
QColor inq_application_colour(const QVariantMap* table, const char* key);
