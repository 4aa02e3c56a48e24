#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

// Values of the window that outlast the program (the recent projects, the export quality),
// kept in the program's settings as Qt's QML type Settings keeps them: each property
// declared on the object in QML is kept under its name, in the group `category` when one is
// given. When the object is complete, each property takes its stored value, unless none is
// stored or the value does not convert to the property's type. A change is kept half a
// second after the last one, through QSettings on the window thread
// (TorvaneSettingsWriter::store_values), and what is not kept yet when the object goes is
// kept then.
//
// Once the program's end has begun (the settings writer holds its writes, see
// TorvaneSettingsWriter::hold_writes), the changes go to the settings writer instead, at
// once: the end writes the settings file once, with them.
class TorvaneStoredSettings : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString category READ inq_category WRITE set_category)

public:
    explicit TorvaneStoredSettings(QObject* parent = nullptr);
    ~TorvaneStoredSettings() override;

    QString inq_category() const { return category; }
    // Set before the object is complete (as QML sets it).
    void set_category(const QString& category_in);

    void classBegin() override {}
    void componentComplete() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void property_changed();

private:
    // The settings key of a property.
    QString key_of(const char* name) const;
    // Writes the changes not written yet (see above).
    void store();

    QString category;
    // The properties' values by key, changed and not written yet.
    QVariantMap changed;
    QBasicTimer store_timer;
};
