#pragma once

// The photographs and people the editing tests put on the canvas.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <QImage>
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
