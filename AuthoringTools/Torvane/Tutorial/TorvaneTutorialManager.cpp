/*
 * Gives lookups over the loaded tutorial groups and checks whether a session file is a tutorial's
 * sample. create_tutorial_manager takes the manager from the reader, or makes an empty one when
 * reading throws TorvaneTutorialException. The constructor fills an id map for lookup and a
 * separate id list for order, and later queries only read them. Session checks use the same
 * lookup, so an unknown id is tested against the placeholder.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialFileReader.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QCoreApplication>
#include "Utility/Core/ZException.h"
#include "Utility/Encoding/ZMD5.h"

const QString TorvaneTutorialManager::session_check_text = QStringLiteral("TorvaneTutorial1");

TorvaneTutorialManager::TorvaneTutorialManager(const QList<TorvaneTutorialGroup*>& groups_in, QObject* parent_in)
    : QObject(parent_in), groups(groups_in)
{
    for (TorvaneTutorialGroup* group : groups) {
        group->setParent(this);
        for (TorvaneTutorial* tutorial : group->inq_tutorials()) {
            // The map keeps one tutorial per id while the list gets an entry for each tutorial, so
            // with a repeated id the list is longer than the map.
            tutorials_by_id.insert(tutorial->inq_tutorial_id(), tutorial);
            tutorial_ids.append(tutorial->inq_tutorial_id());
        }
    }
    placeholder = new TorvaneTutorial(this);
}

TorvaneTutorialManager::~TorvaneTutorialManager() = default;

TorvaneTutorial* TorvaneTutorialManager::inq_tutorial(const QString& tutorial_id) const
{
    TorvaneTutorial* tutorial = tutorials_by_id.value(tutorial_id, nullptr);
    return tutorial ? tutorial : placeholder;
}

TorvaneTutorialGroup* TorvaneTutorialManager::inq_tutorial_group(int tutorial_group_index) const
{
    return groups.value(tutorial_group_index, nullptr);
}

QString TorvaneTutorialManager::inq_video_after_text(const QString& tutorial_id) const
{
    const QString fallback = tr("Now try it yourself");
    if (tutorial_id != QLatin1String("overview"))
        return fallback;
    // The tutorial right after the last "overview" of the first group that has one after it.
    for (const TorvaneTutorialGroup* group : groups) {
        const QStringList ids = group->inq_tutorial_ids();
        const int last = ids.lastIndexOf(tutorial_id);
        // With the ids a, overview, b, last is 1 and the title of b is used; with overview at the
        // end, last + 1 equals the size and the search goes on to the next group.
        if (last >= 0 && last + 1 < ids.size())
            return tr("Now try the tutorial: %1").arg(group->inq_tutorial(last + 1)->inq_title());
    }
    return fallback;
}

QStringList TorvaneTutorialManager::inq_video_tutorial_ids() const
{
    QStringList ids;
    // A repeated id is resolved through the map, so each of its entries is judged by the later
    // tutorial.
    for (const QString& id : tutorial_ids)
        if (inq_tutorial(id)->has_video())
            ids.append(id);
    return ids;
}

QString TorvaneTutorialManager::session_hash_of_md5(const QString& file_md5)
{
    // The 32 digits come first and the 16-character text second, 48 characters in all; another
    // order or text would give hashes that differ from the stored ones.
    return QString::fromStdString(md5_hex((file_md5 + session_check_text).toUtf8().toStdString()));
}

bool TorvaneTutorialManager::is_tutorial_session(const QString& tutorial_id, const QString& file_path) const
{
    const QString expected = inq_tutorial(tutorial_id)->inq_session_hash();
    // Without a hash to compare with, the file is not read at all.
    if (expected.isEmpty())
        return false;
    try {
        const QString file_md5 = QString::fromStdString(md5_of_file(file_path.toUtf8().toStdString()));
        return session_hash_of_md5(file_md5) == expected;
    } catch (const ZException&) {
        // A ZException during hashing counts as no match, so callers need no handler for it.
        return false;
    }
}

TorvaneTutorialManager* create_tutorial_manager()
{
    TorvaneTutorialManager* manager = nullptr;
    try {
        manager = load_tutorial_manager();
    } catch (const TorvaneTutorialException& e) {
        OrvixVisionLib::report_diagnostic("Tutorials are not available: %s", e.message.toUtf8().constData());
        manager = new TorvaneTutorialManager();
    }
    manager->setParent(QCoreApplication::instance());
    return manager;
}
