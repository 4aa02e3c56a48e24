// What a newcomer's edits do to the pixels, in the real window on a real photograph (the
// football player of the opencv-doc package, enlarged, with the player laid on his joints),
// driven with the mouse: the drag tool at the photograph's edges leaves no part of the
// frame empty in the exported pictures.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTest>
#include <QUndoStack>
#include <QVariant>

#include <algorithm>
#include <string>

using OrvixVisionLib::VPoint2D;

namespace {

class NewcomerPixelsWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        photograph = photograph.convertToFormat(QImage::Format_RGB888);
    }
    // The player laid on his joints: the person the edits reshape.
    bool open_person(const QImage& picture, const QString& file_path) override
    {
        return open_football_player_on(*session, picture, football_scale, file_path);
    }
    static constexpr double football_scale = 2.2;

    // The drag tool at its largest and strongest, pulled from the point to the other in
    // small steps, as a hand moves the mouse.
    void drag_tool_stroke(const VPoint2D& from, const VPoint2D& to)
    {
        const int steps = 12;
        send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(from.x + 1, from.y), Qt::NoButton,
                             Qt::NoButton);
        send_to_right_canvas(window, *main, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send_to_right_canvas(window, *main, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int k = 1; k <= steps; ++k)
            send_to_right_canvas(window, *main, QEvent::MouseMove,
                                 VPoint2D(from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps),
                                 Qt::NoButton, Qt::LeftButton);
        send_to_right_canvas(window, *main, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        settle();
    }

    // The window's export of the edited picture to the file, waited for; the picture read
    // back (null when none was written).
    QImage exported(const QString& name)
    {
        QVariant ok;
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, url(name))));
        EXPECT_TRUE(ok.toBool());
        EXPECT_TRUE(wait_for_window_work(session));
        return QImage(path(name)).convertToFormat(QImage::Format_RGB888);
    }

    // The 4 x 4 blocks of a band along the picture's edges that show the background the
    // warped picture is drawn on (no channel more than 6 off it) throughout: where the warp
    // leaves the frame uncovered. The photograph's own blocks of that grey count too:
    // callers compare with it.
    static int background_blocks_at_edges(const QImage& picture, int band)
    {
        const QRgb background = OrvixVisionLib::VWarpImage::display_background();
        int n = 0;
        for (int y = 0; y + 4 <= picture.height(); y += 4)
            for (int x = 0; x + 4 <= picture.width(); x += 4) {
                if (x >= band && y >= band && x + 4 <= picture.width() - band && y + 4 <= picture.height() - band)
                    continue;
                bool empty = true;
                for (int v = y; v < y + 4 && empty; ++v)
                    for (int u = x; u < x + 4 && empty; ++u) {
                        const QRgb p = picture.pixel(u, v);
                        empty = std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                                          std::abs(qBlue(p) - qBlue(background))}) <= 6;
                    }
                n += empty;
            }
        return n;
    }

    QImage photograph;
};

} // namespace

// The drag tool pulled inwards from the middle of each of the four edges: the picture's
// border stays on the frame, and neither the JPEG nor the PNG export shows a pixel of the
// frame that the photograph does not fill.
TEST_F(NewcomerPixelsWindow, DragToolAtTheEdgesLeavesNoEmptyFrame)
{
    ASSERT_NO_FATAL_FAILURE(open_tools_window_on_picture(photograph, QStringLiteral("messi.png")));
    tools->set_drag_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->set_tool_strength_from_qml(1.0);
    const double w = photograph.width();
    const double h = photograph.height();
    const double pull = 0.2 * std::min(w, h);
    struct Stroke
    {
        VPoint2D from;
        VPoint2D to;
    };
    const Stroke strokes[] = {
        {{2, h * 0.5}, {2 + pull, h * 0.5}},             // left edge, pulled right
        {{w - 2, h * 0.5}, {w - 2 - pull, h * 0.5}},     // right edge, pulled left
        {{w * 0.3, 2}, {w * 0.3, 2 + pull}},             // top edge, pulled down
        {{w * 0.7, h - 2}, {w * 0.7, h - 2 - pull}},     // bottom edge, pulled up
    };
    for (const Stroke& s : strokes)
        drag_tool_stroke(s.from, s.to);
    ASSERT_GE(main->inq_undo_stack()->count(), 4) << "every stroke is an edit";
    save_test_picture(grab_window_picture(window), "newcomer_drag_at_edges");

    for (const char* name : {"edges.png", "edges.jpg"}) {
        const QImage picture = exported(QString::fromLatin1(name));
        ASSERT_FALSE(picture.isNull()) << name;
        ASSERT_EQ(picture.size(), photograph.size()) << name;
        save_test_picture(picture, name);
        // The photograph's dark crowd shows a few such blocks, stretched by the strokes into a
        // few more; an uncovered notch of the frame would add hundreds.
        const int own = background_blocks_at_edges(photograph, 60);
        EXPECT_LE(background_blocks_at_edges(picture, 60), own + own / 10 + 5) << name;
    }
}
