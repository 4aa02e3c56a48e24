#pragma once

#include <QObject>
#include <QString>

// The base of every mode: the object that owns what one canvas shows and how it reacts
// to the user. Every mode names itself with a fixed upper-case identifier ("NULL",
// "MARKUP_FACE", "EDIT_SHAPE", ...), which QML, the settings keys of the learned start
// durations and the analytics screen names use.
class TorvaneModeBase : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneModeBase(QObject* parent = nullptr) : QObject(parent) {}
    ~TorvaneModeBase() override = default;

    // The mode identifier.
    virtual QString inq_name() const = 0;
};
