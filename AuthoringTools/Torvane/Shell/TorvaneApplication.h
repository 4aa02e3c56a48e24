#pragma once

#include <QApplication>
#include <QPointer>

class QString;
class TorvaneInit;

// The program's application object. Its one addition to QApplication: the operating
// system's requests to open a file reach the program the way a command-line file or a
// drop does (see deliver_file_open_request).
class TorvaneApplication : public QApplication
{
    Q_OBJECT

public:
    // The start-up object is guarded: a request that arrives once it is gone is ignored.
    TorvaneApplication(QPointer<TorvaneInit> init_in, int& argc, char** argv);
    ~TorvaneApplication() override;

    bool event(QEvent* event) override;

private:
    QPointer<TorvaneInit> init;
};

// Where a file-open request of the operating system goes. Before the main object exists
// the file becomes the start-up object's command-line file; afterwards the main object's
// drop target (once QML is loaded) emits dropped(file URL) as if the file had been
// dropped, and without a drop target the file becomes the main object's command-line
// file. Nothing happens when the start-up object is null.
void deliver_file_open_request(TorvaneInit* init, const QString& file);
