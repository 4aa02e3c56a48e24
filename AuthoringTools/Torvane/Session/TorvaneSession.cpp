#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

TorvaneSession::TorvaneSession(TorvaneMain* main_in) : main(main_in), progress(new TorvaneModeProgress()) {}

TorvaneSession::~TorvaneSession()
{
    delete progress;
    delete project;
}

bool TorvaneSession::inq_file_is_open()
{
    return project != nullptr;
}

bool TorvaneSession::inq_modified()
{
    return modified;
}

bool TorvaneSession::open(QString, bool, QString)
{
    return false;
}

bool TorvaneSession::open_tutorial(QString)
{
    return false;
}

bool TorvaneSession::open_lite(QString)
{
    return false;
}

void TorvaneSession::newFromLiteMode() {}
void TorvaneSession::close() {}

bool TorvaneSession::inq_can_save()
{
    return project != nullptr && modified;
}

void TorvaneSession::open_autosaved_project() {}

QString TorvaneSession::inq_filename()
{
    return project_url;
}

QUrl TorvaneSession::inq_project_url()
{
    return QUrl::fromLocalFile(inq_project_filepath());
}

QUrl TorvaneSession::inq_dir_url()
{
    return QUrl();
}

QString TorvaneSession::inq_project_filepath()
{
    return QString();
}

QUrl TorvaneSession::inq_session_file_url(QString)
{
    return inq_project_url();
}

QString TorvaneSession::inq_tutorial_id()
{
    return tutorial_id;
}

bool TorvaneSession::using_tutorial()
{
    return !tutorial_id.isEmpty();
}

bool TorvaneSession::using_markup_tutorial()
{
    return tutorial_id == QLatin1String("markup1");
}

bool TorvaneSession::using_markup_tutorial2()
{
    return tutorial_id == QLatin1String("markup2");
}

QString TorvaneSession::url_to_local_path(QString url)
{
    return QUrl(url).toLocalFile();
}

QString TorvaneSession::local_path_to_url(QString url)
{
    return QUrl::fromLocalFile(url).toString();
}

BodySculpting::BodyModel* TorvaneSession::inq_current_body_model() const
{
    return nullptr;
}

BodySculpting::BodyModel* TorvaneSession::inq_current_target_body_model() const
{
    return nullptr;
}

BodySculpting::BodyModelFace* TorvaneSession::inq_current_face() const
{
    return nullptr;
}

BodySculpting::Skeleton* TorvaneSession::inq_current_skeleton() const
{
    return nullptr;
}

BodySculpting::Skeleton* TorvaneSession::inq_current_target_skeleton() const
{
    return nullptr;
}

void TorvaneSession::set_modified(bool m)
{
    modified = m;
}

BodySculpting::ImageManipulator* TorvaneSession::inq_image_manipulator() const
{
    return main->inq_image_manipulator();
}

void TorvaneSession::reset_edits() {}
