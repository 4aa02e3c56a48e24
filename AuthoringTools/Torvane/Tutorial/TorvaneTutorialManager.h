#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorial;

// The tutorials the program knows, read from the tutorial groups file of the data folder.
// This installation ships no tutorials: the manager knows none. The main object keeps the
// one made for it for its whole life; QML sees it as tutorial_manager.
class TorvaneTutorialManager : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneTutorialManager(QObject* parent_in = nullptr);
    ~TorvaneTutorialManager() override;

    // The tutorial of that identifier, or null.
    TorvaneTutorial* inq_tutorial(const QString& tutorial_id) const;
    // True when the file is the named tutorial's own session file.
    bool is_tutorial_session(const QString& tutorial_id, const QString& file_path) const;
    // The video files the known tutorials show.
    QStringList inq_video_names() const;
};

// Makes the program's tutorial manager. It belongs to the application object (deleted
// with it) when there is one.
TorvaneTutorialManager* create_tutorial_manager();
