#pragma once

#include <QQuickItem>
#include <QString>

class QMimeData;

// The invisible item that fills the main window and takes files dragged onto it (object
// name "drag_drop"). A drag is accepted when the file it carries ends in one of the
// supported photograph, camera RAW or project extensions; a drop emits dropped() with the
// file's text, which the QML opens. The application emits dropped() on this item too when
// the system asks the program to open a file, so both roads reach the same handler.
//
// Linux file managers drag a list of URLs: the file is the first local file URL of the
// list (its URL text), and only a drag without one falls back to the drag's plain text,
// unless that text is a web address.
class TorvaneFileDragDrop : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool acceptingDrops READ inq_accepting_drops WRITE set_accepting_drops NOTIFY acceptingDropsChanged)

public:
    explicit TorvaneFileDragDrop(QQuickItem* parent = nullptr);
    ~TorvaneFileDragDrop() override;

    bool inq_accepting_drops() const { return accepting_drops; }
    void set_accepting_drops(bool accepting);

    // The file text a drag carries: the first local file URL, else the plain text when it
    // is not a web address, else empty.
    static QString inq_drag_text(const QMimeData* mime);
    // True when the text, lower-cased, ends in one of the 33 supported extensions.
    static bool is_supported_file_text(const QString& text);

signals:
    void dropped(QString filename);
    void acceptingDropsChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepting_drops = true;
};
