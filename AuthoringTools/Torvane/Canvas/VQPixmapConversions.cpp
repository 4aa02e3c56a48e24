/*
 * Converts between the vision library's images and arrays and Qt pixmaps, with QImage as the step
 * in between, and puts text on the clipboard. The functions keep no state.
 */
#include "AuthoringTools/Torvane/Canvas/VQPixmapConversions.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

using namespace OrvixVisionLib;

QPixmap to_q_pixmap(const VImage& image)
{
    return QPixmap::fromImage(image.convert_to_q_image(false));
}

bool set_from_q_pixmap(VImage& image, const QPixmap& pixmap)
{
    return image.convert_from_q_image(pixmap.toImage());
}

QPixmap to_qpixmap(const VArray& array, int stretch)
{
    return QPixmap::fromImage(array.convert_to_q_image(stretch != 0));
}

void copy_to_clipboard(const VString& text)
{
    // The cast gives null both when no application object exists and when it is a plain
    // QCoreApplication, which has no clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        report_diagnostic("copy_to_clipboard -- no application to own the clipboard\n");
        return;
    }
    QGuiApplication::clipboard()->setText(text.to_qstring());
}
