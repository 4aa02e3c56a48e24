/*
 * Catches the system's file-open events as they pass through the application object and hands each
 * file to whichever object can take it at that stage of the start.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneApplication.h"

#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QFileOpenEvent>
#include <QString>
#include <QUrl>

TorvaneApplication::TorvaneApplication(QPointer<TorvaneInit> init_in, int& argc, char** argv)
    : QApplication(argc, argv), init(init_in)
{
}

TorvaneApplication::~TorvaneApplication() = default;

bool TorvaneApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen)
        deliver_file_open_request(init.data(), static_cast<QFileOpenEvent*>(event)->file());
    // A delivered file-open request still goes on to Qt, so the returned value is the base
    // class's.
    return QApplication::event(event);
}

void deliver_file_open_request(TorvaneInit* init, const QString& file)
{
    // The guarded pointer in the application yields null once the start-up object is destroyed, so
    // that case ends here.
    if (init == nullptr)
        return;
    TorvaneMain* main = init->inq_main();
    if (main == nullptr) {
        init->set_command_line_file(file);
        return;
    }
    if (TorvaneFileDragDrop* drop_target = main->inq_drop_target()) {
        // The drop target's own signal, so that both roads end in the same QML handler.
        emit drop_target->dropped(QUrl::fromLocalFile(file).toString());
        return;
    }
    main->set_command_line_file(OrvixVisionLib::VString(file));
}
