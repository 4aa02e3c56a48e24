#pragma once

#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

// The one application object of the test program, made on first use: offscreen, with
// the program's identity, and with its settings and data (the autosave file) in temporary
// folders (XDG_CONFIG_HOME and XDG_DATA_HOME are pointed there before anything reads them).
inline QApplication* test_application()
{
    static QApplication* app = [] {
        static QTemporaryDir config_home;
        qputenv("XDG_CONFIG_HOME", QDir(config_home.path()).absolutePath().toUtf8());
        static QTemporaryDir data_home;
        qputenv("XDG_DATA_HOME", QDir(data_home.path()).absolutePath().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
        QCoreApplication::setApplicationName(QStringLiteral("Torvane"));
        static int argc = 1;
        static char name[] = "TorvaneLibTests";
        static char* argv[] = {name, nullptr};
        // Kept until the process ends: destroying it among other statics is not safe.
        return new QApplication(argc, argv);
    }();
    return app;
}

// Placed first among a fixture's members, so that the application object exists before
// the widgets that follow it are made.
struct TestApplicationMember
{
    TestApplicationMember() { test_application(); }
};

// The largest difference of any channel at any pixel of two images of equal size
// (both converted to ARGB32 premultiplied); -1 when the sizes differ.
inline int max_channel_difference(const QImage& a_in, const QImage& b_in)
{
    if (a_in.size() != b_in.size())
        return -1;
    const QImage a = ZQImageFuncs::converted(a_in, QImage::Format_ARGB32_Premultiplied);
    const QImage b = ZQImageFuncs::converted(b_in, QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

// Pixels whose alpha is not 0.
inline int count_painted_pixels(const QImage& image_in)
{
    const QImage image = ZQImageFuncs::converted(image_in, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(p[x]) != 0 ? 1 : 0;
    }
    return n;
}

// Saves a picture for a look by eye when TORVANE_TEST_PICTURES names a folder.
inline void save_test_picture(const QImage& image, const char* name)
{
    const QByteArray folder = qgetenv("TORVANE_TEST_PICTURES");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>
#include <QPointF>

#include <cmath>
#include <functional>

// A canvas view's mapping of an image point, written out independently of QTransform:
// (W/2, H/2) + s R(angle) (p - centre), R turning x towards y (y down).
inline QPointF view_map(const VQCanvasView& v, const QPointF& p, int w, int h)
{
    const double a = v.angle * 3.14159265358979323846 / 180.0;
    const double dx = p.x() - v.centre.x();
    const double dy = p.y() - v.centre.y();
    return QPointF(w * 0.5 + v.scale * (std::cos(a) * dx - std::sin(a) * dy),
                   h * 0.5 + v.scale * (std::sin(a) * dx + std::cos(a) * dy));
}

// The canvas's drawers painted into a transparent picture of the canvas's size; `before`
// may leave state in the painter first (a brush, a pen) that drawers must not inherit.
inline QImage paint_canvas(VQCanvas& canvas, const std::function<void(QPainter&)>& before = {})
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (before)
        before(painter);
    canvas.paint_draws(painter);
    return image;
}

// The oracle's picture: the same size, painted directly with antialiasing as the canvas
// paints outside view animations.
inline QImage paint_direct(const QSize& size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    draw(painter);
    return image;
}
