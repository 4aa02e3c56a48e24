#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"

#include <QCoreApplication>

TorvaneTutorialManager::TorvaneTutorialManager(QObject* parent_in) : QObject(parent_in) {}

TorvaneTutorialManager::~TorvaneTutorialManager() = default;

TorvaneTutorial* TorvaneTutorialManager::inq_tutorial(const QString&) const
{
    return nullptr;
}

bool TorvaneTutorialManager::is_tutorial_session(const QString&, const QString&) const
{
    return false;
}

QStringList TorvaneTutorialManager::inq_video_names() const
{
    return QStringList();
}

TorvaneTutorialManager* create_tutorial_manager()
{
    return new TorvaneTutorialManager(QCoreApplication::instance());
}
