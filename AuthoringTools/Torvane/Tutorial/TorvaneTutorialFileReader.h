#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

class TorvaneTutorial;
class TorvaneTutorialGroup;
class TorvaneTutorialManager;
struct TutorialMarkup;

namespace OrvixVisionLib {
class VLineSegment2D;
class VPoint2DVec;
} // namespace OrvixVisionLib

// Reads the tutorial data folder: "TutorialGroups.json" and each named tutorial's
// "Tutorial.json". Reading is strict and all or nothing: the first violation throws
// TorvaneTutorialException with its message and nothing read so far survives.
// GUI thread, start-up only.

// Installs the tutorial translations, then reads every group; the caller owns the result.
TorvaneTutorialManager* load_tutorial_manager();
TorvaneTutorialManager* read_tutorial_groups_file();
TorvaneTutorialGroup* read_tutorial_group(const QJsonValue& value);
TorvaneTutorial* read_tutorial_file(const QString& tutorial_id);
std::unique_ptr<TutorialMarkup> read_tutorial_markup(const QJsonValue& value);
OrvixVisionLib::VPoint2DVec read_markup_bones(const QJsonObject& markup);
QList<OrvixVisionLib::VLineSegment2D> read_markup_curves(const QJsonObject& markup);
QList<int32_t> read_markup_priorities(const QJsonObject& markup);
void load_tutorial_groups_translations();
void load_tutorial_translations(const QString& tutorial_id);
