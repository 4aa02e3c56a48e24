// Makes a tutorial's sample session and its pictures, with the program's own session:
//   make_tutorial_project PHOTOGRAPH PROJECT.kzb [THUMBNAIL.png]
//     opens the photograph as Open does and saves it as a project with the photograph
//     inside, as Save does;
//   make_tutorial_project PHOTOGRAPH SESSION.jpg [THUMBNAIL.png]
//     writes the photograph, as the program reads it, as a JPEG file (quality 95) for a
//     tutorial that starts from the photograph;
//   with a thumbnail name, also the home page's picture of the tutorial (300 x 180, from
//   the photograph's top);
//   make_tutorial_project --markup MARKED_UP_PROJECT.kzb
//     prints the "markup" object of a tutorial's Tutorial.json, taken from the first
//     person of a project whose markup was made in the program: "bones" the 16 joints and
//     the belly button ([name, [x, y]]), "curves" one [[x, y], [x, y]] per outline handle
//     (body part by body part, curve by curve: from the bone to the point the handle put
//     the outline through), "priorities" the person's 15 bones in depth order. What the
//     markup left without a place (a joint skipped because it lies outside the photograph,
//     the handles of an outline curve on such a joint) is written at (0, 0), and a skipped
//     joint's name says so; the markup must have placed the face, the chest and the pelvis.
// The settings and user data it touches are those of a temporary folder.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

using OrvixVisionLib::VPoint2D;

namespace {

std::optional<QJsonArray> point_json(const VPoint2D& p)
{
    if (!p.valid || !std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return QJsonArray{p.x, p.y};
}

// The markup object of the project's first person, or an empty object (with the reason on
// standard error) when the markup is not complete.
QJsonObject markup_record(BodySculpting::BodyModelProject& project)
{
    BodySculpting::BodyModel* person = project.inq_body_model(0);
    if (person == nullptr) {
        std::fprintf(stderr, "the project holds no person\n");
        return {};
    }
    const QJsonArray unplaced{0.0, 0.0};
    QJsonArray bones;
    const OrvixVisionLib::VStringVector names = BodySculpting::standard_joint_names();
    const BodySculpting::Skeleton& skeleton = person->inq_skeleton();
    for (int j = 0; j < BodySculpting::standard_joint_count() && j < skeleton.inq_no_vertices(); ++j) {
        const QString name = names.inq_strings()[static_cast<std::size_t>(j)].to_qstring();
        const std::optional<QJsonArray> at = point_json(skeleton.inq_vertex_position(static_cast<unsigned>(j)));
        if (!at && (j <= 2 || j == 9)) {
            std::fprintf(stderr, "joint %d (%s) has no place\n", j, qPrintable(name));
            return {};
        }
        bones.append(at ? QJsonArray{name, *at} : QJsonArray{name + QStringLiteral(" (skipped)"), unplaced});
    }
    const std::optional<QJsonArray> belly = point_json(person->inq_belly_button());
    if (!belly) {
        std::fprintf(stderr, "the belly button has no place\n");
        return {};
    }
    bones.append(QJsonArray{QStringLiteral("belly_button"), *belly});

    QJsonArray curves;
    for (BodySculpting::BodyCurveSet* set : person->inq_curve_sets()) {
        for (int c = 0; c < set->inq_no_curves(); ++c) {
            const BodySculpting::BodyCurve* curve = set->inq_curve(static_cast<unsigned>(c));
            const int n = curve->inq_no_splines();
            const std::vector<int> knots = TorvaneModeMarkupAdjustCurve::inq_handle_knots(n);
            const std::vector<double> placed =
                TorvaneModeMarkupAdjustCurve::inq_handle_points(*set->inq_positioner(), c, n);
            for (std::size_t h = 0; h < knots.size(); ++h) {
                // Where the handle stands, as the outline stage shows it.
                const double t = h < placed.size() && placed[h] >= 0.0 ? placed[h] : knots[h];
                const std::optional<QJsonArray> from = point_json(curve->inq_bone_point_at(t));
                const std::optional<QJsonArray> to = point_json(curve->inq_spline_position(t));
                if (!curve->is_valid() || !from || !to) {
                    curves.append(QJsonArray{unplaced, unplaced});
                    continue;
                }
                curves.append(QJsonArray{*from, *to});
            }
        }
    }
    QJsonArray priorities;
    for (int p : project.inq_curve_priorities()->inq_person_priorities(0))
        priorities.append(p);
    if (bones.size() != TutorialMarkup::bone_count || curves.size() != TutorialMarkup::curve_count ||
        priorities.size() != TutorialMarkup::priority_count) {
        std::fprintf(stderr, "the markup has %d bones, %d curve handles and %d priorities, not %d, %d and %d\n",
                     int(bones.size()), int(curves.size()), int(priorities.size()), TutorialMarkup::bone_count,
                     TutorialMarkup::curve_count, TutorialMarkup::priority_count);
        return {};
    }
    return QJsonObject{{"bones", bones}, {"curves", curves}, {"priorities", priorities}};
}

bool wait_for_opening(TorvaneSession* session)
{
    while (session->inq_opening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return session->inq_project() != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const bool markup = argc == 3 && QByteArray(argv[1]) == "--markup";
    if (!markup && argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_tutorial_project PHOTOGRAPH PROJECT.kzb|SESSION.jpg [THUMBNAIL.png]\n"
                             "       make_tutorial_project --markup MARKED_UP_PROJECT.kzb\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QCoreApplication::setApplicationName(QStringLiteral("Torvane"));

    TorvaneMain main_object(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    TorvaneSession* session = main_object.inq_session();
    if (markup) {
        const QString project = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
        if (!session->open(QUrl::fromLocalFile(project).toString()) || !wait_for_opening(session)) {
            std::fprintf(stderr, "cannot open %s\n", argv[2]);
            return 1;
        }
        const QJsonObject record = markup_record(*session->inq_project());
        if (record.isEmpty())
            return 1;
        std::fputs(QJsonDocument(record).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }

    const QString photograph = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString target = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (target.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
        QImageReader reader(photograph);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull() || !image.convertToFormat(QImage::Format_RGB888).save(target, "JPEG", 95)) {
            std::fprintf(stderr, "cannot write %s from %s\n", argv[2], argv[1]);
            return 1;
        }
    } else {
        if (!session->open(QUrl::fromLocalFile(photograph).toString()) || !wait_for_opening(session)) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            return 1;
        }
        if (!session->save_project(QUrl::fromLocalFile(target).toString())) {
            std::fprintf(stderr, "cannot save %s\n", argv[2]);
            return 1;
        }
    }
    if (argc == 4) {
        const QImage image(photograph);
        const int band = std::min(image.height(), image.width() * 3 / 5);
        const QImage thumbnail = image.copy(0, std::min(image.height() - band, image.height() / 12), image.width(), band)
                                     .scaled(300, 180, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                     .copy(0, 0, 300, 180);
        // The pixels alone: a colour profile the photograph carried (some carry a faulty
        // sRGB one) would go into the thumbnail and make every reader of it warn.
        const QImage plain = QImage(thumbnail.constBits(), thumbnail.width(), thumbnail.height(),
                                    thumbnail.bytesPerLine(), thumbnail.format())
                                 .copy();
        if (!plain.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
