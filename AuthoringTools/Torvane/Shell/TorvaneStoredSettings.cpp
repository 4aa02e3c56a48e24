#include "AuthoringTools/Torvane/Shell/TorvaneStoredSettings.h"

#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"

#include <QJSValue>
#include <QMetaProperty>
#include <QSettings>
#include <QTimerEvent>

#include <utility>

namespace {

// How long after its last change a value is written: a run of changes (a slider dragged)
// goes in one write.
constexpr int store_delay_ms = 500;

// A property's value; a script's value (a list, say) as the value it stands for.
QVariant value_of(const QObject* object, const QMetaProperty& property)
{
    QVariant value = property.read(object);
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value;
}

} // namespace

TorvaneStoredSettings::TorvaneStoredSettings(QObject* parent) : QObject(parent) {}

TorvaneStoredSettings::~TorvaneStoredSettings()
{
    store();
}

void TorvaneStoredSettings::set_category(const QString& category_in)
{
    // What changed goes under the group it changed in.
    store();
    category = category_in;
}

QString TorvaneStoredSettings::key_of(const char* name) const
{
    const QString property = QString::fromUtf8(name);
    return category.isEmpty() ? property : category + QLatin1Char('/') + property;
}

void TorvaneStoredSettings::componentComplete()
{
    const QMetaObject* meta = metaObject();
    const int changed_slot = meta->indexOfSlot("property_changed()");
    const QSettings settings;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A change that the settings writer holds for the program's end comes first.
        const QVariant stored = TorvaneSettingsWriter::instance().inq_kept_value(settings, key_of(property.name()));
        const QVariant current = value_of(this, property);
        if (!stored.isNull() && (!current.isValid() || (stored.canConvert(current.userType()) && stored != current)))
            property.write(this, stored);
        if (property.hasNotifySignal())
            QMetaObject::connect(this, property.notifySignalIndex(), this, changed_slot);
    }
}

void TorvaneStoredSettings::property_changed()
{
    const QMetaObject* meta = metaObject();
    const int signal = senderSignalIndex();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.notifySignalIndex() == signal)
            changed.insert(key_of(property.name()), value_of(this, property));
    }
    if (TorvaneSettingsWriter::instance().inq_holding_writes())
        store();
    else
        store_timer.start(store_delay_ms, this);
}

void TorvaneStoredSettings::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == store_timer.timerId())
        store();
    else
        QObject::timerEvent(event);
}

void TorvaneStoredSettings::store()
{
    store_timer.stop();
    if (!changed.isEmpty())
        TorvaneSettingsWriter::store_values(std::exchange(changed, QVariantMap()));
}
