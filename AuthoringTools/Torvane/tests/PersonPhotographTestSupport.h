#pragma once

// The photographs and people the editing tests put on the canvas.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <vector>

// A photograph of 1200 x 700 pixels in small squares of three colours, so that any shift
// of the picture shows.
inline QImage squares_photograph()
{
    QImage image(1200, 700, QImage::Format_RGB32);
    const QRgb colours[3] = {qRgb(210, 170, 140), qRgb(60, 90, 150), qRgb(240, 240, 230)};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[(x / 12 + 2 * (y / 12)) % 3]);
    return image;
}

// The model as the vectoriser lays it out: every joint, curve and face value in one list.
inline std::vector<double> vector_of(const BodySculpting::BodyModel& model)
{
    const OrvixVisionLib::VArray a = BodySculpting::BodyModelVectoriser().inq_vector(model);
    std::vector<double> v(static_cast<std::size_t>(a.inq_no_elements()));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = a(static_cast<int>(i));
    return v;
}

// The photograph saved at the path and opened in the session with the test person as its
// only person (targets equal to the original), the current person; false when the
// photograph could not be saved or opened.
inline bool open_person_on(TorvaneSession& session, const QImage& photograph, const QString& path)
{
    if (!photograph.save(path) || !session.open(QUrl::fromLocalFile(path).toString()))
        return false;
    session.inq_project()->replace_body_models(*fitted_model());
    session.inq_project()->reset_target_body_models(true);
    session.set_current_person(0);
    return true;
}

// The football player's joints on messi5.jpg (548 x 342), in the skeleton's order: head,
// neck, chest, the arm on the picture's right (shoulder, elbow, wrist), the arm on its left,
// the pelvis, the leg on the right (hip, knee, ankle), the leg on the left.
inline constexpr double football_player_joints[16][2] = {
    {235, 95},  {238, 118}, {232, 130}, {290, 128}, {318, 152}, {355, 162}, {172, 122}, {125, 110},
    {80, 96},   {262, 222}, {292, 228}, {355, 248}, {420, 268}, {238, 232}, {232, 278}, {262, 318}};

// The player's skeleton on the photograph scaled by `scale`.
inline BodySculpting::Skeleton football_player_skeleton(double scale)
{
    OrvixVisionLib::VPoint2DVec joints;
    for (const auto& p : football_player_joints)
        joints.append_point(OrvixVisionLib::VPoint2D(p[0] * scale, p[1] * scale));
    return BodySculpting::Skeleton::build_from_points(joints);
}

// The football photograph (messi5.jpg scaled by `scale`) saved at the path and opened in
// the session with the player laid on his joints as its only person (targets equal to the
// original), the current person; false when it could not be saved or opened.
inline bool open_football_player_on(TorvaneSession& session, const QImage& photograph, double scale,
                                    const QString& path)
{
    if (!photograph.save(path) || !session.open(QUrl::fromLocalFile(path).toString()))
        return false;
    session.inq_project()->replace_body_models(*fitted_model(football_player_skeleton(scale)));
    session.inq_project()->reset_target_body_models(true);
    session.set_current_person(0);
    return true;
}

// A mouse event at an image point of a canvas, sent to the window at the exact
// (fractional) window position.
inline void send_to_canvas(QQuickWindow* window, const TorvaneCanvas* canvas, QEvent::Type type,
                           const OrvixVisionLib::VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF local = canvas->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
    const QPointF at = canvas->mapToScene(local);
    QMouseEvent event(type, at, at, QPointF(window->mapToGlobal(QPoint(0, 0))) + at, button, buttons, modifiers);
    QCoreApplication::sendEvent(window, &event);
}

inline void send_to_right_canvas(QQuickWindow* window, const TorvaneMain& main, QEvent::Type type,
                                 const OrvixVisionLib::VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons,
                                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send_to_canvas(window, main.inq_right_canvas(), type, p, button, buttons, modifiers);
}

// A drag on the right canvas from one image point to another in `moves` moves (four
// unless told), the pointer hovering over the start first; the modifiers are held
// throughout.
inline void drag_on_right_canvas(QQuickWindow* window, const TorvaneMain& main, const OrvixVisionLib::VPoint2D& from,
                                 const OrvixVisionLib::VPoint2D& to, Qt::MouseButton button = Qt::LeftButton,
                                 Qt::KeyboardModifiers modifiers = Qt::NoModifier, int moves = 4)
{
    send_to_right_canvas(window, main, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton, modifiers);
    send_to_right_canvas(window, main, QEvent::MouseButtonPress, from, button, button, modifiers);
    for (int step = 1; step <= moves; ++step)
        send_to_right_canvas(window, main, QEvent::MouseMove,
                             OrvixVisionLib::VPoint2D(from.x + (to.x - from.x) * step / moves,
                                                      from.y + (to.y - from.y) * step / moves),
                             Qt::NoButton, button, modifiers);
    send_to_right_canvas(window, main, QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
}
