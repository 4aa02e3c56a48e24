/*
 * Steps back and forth across the end of the markup by switching modes, and holds no markup data
 * of its own. Redo returns to the named editing mode, and undo reopens the markup view and asks
 * how to go on.
 */
#include "AuthoringTools/Torvane/Modes/CommandFinishMarkup.h"

#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QCoreApplication>

CommandFinishMarkup::CommandFinishMarkup(TorvaneMain* main_in, const QString& edit_mode_name_in)
    : QUndoCommand(QCoreApplication::translate("Markup", "finish the markup")), main(main_in),
      edit_mode_name(edit_mode_name_in)
{
}

void CommandFinishMarkup::redo()
{
    // Pushed after the finish itself.
    if (!pushed) {
        // QUndoStack::push calls redo() at once; only calls after that one switch the mode.
        pushed = true;
        return;
    }
    if (main != nullptr)
        main->returnToEdit(edit_mode_name);
}

void CommandFinishMarkup::undo()
{
    if (main == nullptr)
        return;
    // Back in the finished markup, where Finish or Adjust is chosen.
    main->set_mode(QStringLiteral("MARKUP_VIEW"), true);
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->gotoQMLMarkupStage(5);
        hub->ask_to_finish_markup();
    }
}
