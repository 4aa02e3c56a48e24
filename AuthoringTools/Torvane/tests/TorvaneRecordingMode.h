#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QString>
#include <QStringList>

#include <functional>

// A mode that writes every operation the main object drives into a shared log
// ("start NAME(argument)", "end NAME>next", "init NAME", "update NAME 10110", "reset NAME"),
// so that switching can be checked against the order the operations must come in.
class RecordingMode : public TorvaneModeBase
{
public:
    RecordingMode(TorvaneMain* main_in, const QString& name_in, int role, QStringList* log_in,
                  const QString& companion_name_in = QString(), bool threaded_in = false)
        : TorvaneModeBase(main_in), name(name_in), log(log_in), companion_name(companion_name_in),
          threaded(threaded_in)
    {
        canvas_role = role;
    }

    QString inq_name() const override { return name; }

    void start_mode(const OrvixVisionLib::VString& argument) override
    {
        log->append(QStringLiteral("start %1(%2)").arg(name, argument.to_qstring()));
        if (on_start)
            on_start();
        if (companion)
            companion->start_mode(OrvixVisionLib::VString());
    }
    bool end_mode(const OrvixVisionLib::VString& next_mode) override
    {
        log->append(QStringLiteral("end %1>%2").arg(name, next_mode.to_qstring()));
        return companion ? companion->end_mode(next_mode) : true;
    }
    bool init_for_project() override
    {
        log->append(QStringLiteral("init %1").arg(name));
        return true;
    }
    bool update_for_markup_changes(bool a, bool b, bool c, bool d, bool e) override
    {
        log->append(QStringLiteral("update %1 %2%3%4%5%6").arg(name).arg(int(a)).arg(int(b)).arg(int(c)).arg(int(d)).arg(int(e)));
        return true;
    }
    void reset() override
    {
        log->append(QStringLiteral("reset %1").arg(name));
        TorvaneModeBase::reset();
    }
    void create_companion() override
    {
        if (!companion && !companion_name.isEmpty())
            companion = new RecordingMode(main, companion_name, left_role, log);
    }
    TorvaneModeInitialiser* create_initialiser() override { return new TorvaneModeInitialiser(this, threaded); }

    OrvixVisionLib::VRect inq_default_view_rect() const override { return default_view; }

    TorvaneModeInitialiser* inq_initialiser() const { return initialiser; }

    OrvixVisionLib::VRect default_view;

    // Runs inside start_mode (on the worker thread for a threaded mode).
    std::function<void()> on_start;

private:
    QString name;
    QStringList* log = nullptr;
    QString companion_name;
    bool threaded = false;
};
