/*
 * Turns what a drag carries into one text, judges its extension when the drag enters and emits the
 * text on the drop. Both handlers read the mime data afresh through the same function, so nothing
 * is remembered between them. The one stored value mirrors Qt's ItemAcceptsDrops flag.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"

#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Files/ZFileNameCodec.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Ordinary photographs and project files; camera RAW files are the project image's list.
const char* const photo_and_project_extensions[] = {"jpg", "jpeg", "tiff", "tif", "png", "qzb", "kzb"};

} // namespace

TorvaneFileDragDrop::TorvaneFileDragDrop(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(QQuickItem::ItemAcceptsDrops, accepting_drops);
}

TorvaneFileDragDrop::~TorvaneFileDragDrop() = default;

void TorvaneFileDragDrop::set_accepting_drops(bool accepting)
{
    // Setting the same value again emits nothing, so QML bindings are woken by real changes only.
    if (accepting == accepting_drops)
        return;
    accepting_drops = accepting;
    setFlag(QQuickItem::ItemAcceptsDrops, accepting_drops);
    emit acceptingDropsChanged();
}

QString TorvaneFileDragDrop::inq_drag_text(const QMimeData* mime)
{
    if (mime == nullptr)
        return QString();
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        for (const QUrl& url : urls) {
            // The name's own bytes, also where they are not UTF-8.
            if (url.isLocalFile())
                return QUrl::fromLocalFile(ZFileNameCodec::local_path_of(url)).toString();
        }
    }
    // Qt offers a URL list as text too: a web address is no file the program can open.
    const QString text = mime->text();
    const QUrl as_url(text.trimmed());
    // A scheme alone does not make a web address: "note:a.jpg" parses with the scheme "note" but
    // has no "://", so it is returned as text. A file URL passes too, being local.
    if (!as_url.scheme().isEmpty() && !as_url.isLocalFile() && text.contains(QLatin1String("://")))
        return QString();
    return text;
}

bool TorvaneFileDragDrop::is_supported_file_text(const QString& text)
{
    // Lower-cased once for both lists: "/home/a/PHOTO.JPG" gives "jpg", found in the table, and an
    // extension missing there is put to the project image's RAW list in the same form.
    const QString extension = TorvaneFileNames::inq_suffix(text).toLower();
    if (extension.isEmpty())
        return false;
    for (const char* known : photo_and_project_extensions) {
        if (extension == QLatin1String(known))
            return true;
    }
    return BodySculpting::BodyModelProjectImage::is_raw_extension(extension);
}

void TorvaneFileDragDrop::dragEnterEvent(QDragEnterEvent* event)
{
    if (is_supported_file_text(inq_drag_text(event->mimeData())))
        event->acceptProposedAction();
}

void TorvaneFileDragDrop::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event);
    unsetCursor();
}

void TorvaneFileDragDrop::dropEvent(QDropEvent* event)
{
    emit dropped(inq_drag_text(event->mimeData()));
    unsetCursor();
}
