#pragma once

// A face editor on a real engine, with face-kind models written by the model-file writer
// into a data folder of the test's own: every kind of both genders and of children, in
// every pose. The three-quarter and profile models hide one point ("##00360") so that a
// change of kind shows in the points' visibility.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace FaceEditorFixture {

// The point a model of a turned pose hides.
inline const char* turned_hidden_point() { return "##00360"; }

inline int point_index(const char* name)
{
    const std::vector<std::string> names = ZbTestWriter::face_point_names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

// Writes the models of every kind into `folder`/data; false when a file cannot be written.
inline bool write_models(const QString& folder)
{
    if (!QDir(folder).mkpath(QStringLiteral("data")))
        return false;
    ZbTestWriter::Model straight = FaceModelFixture::exact_face();
    ZbTestWriter::Model turned = straight;
    turned.vectors[ZbTestWriter::VISIBILITY][size_t(point_index(turned_hidden_point()))] = 0;
    const std::string straight_bytes = ZbTestWriter::write(straight).bytes;
    const std::string turned_bytes = ZbTestWriter::write(turned).bytes;
    for (const char* kind : {"female", "male", "child"})
        for (const char* pose : {"", "left", "right", "profileleft", "profileright"}) {
            QFile file(folder + QStringLiteral("/data/") + kind + pose + QStringLiteral(".zb"));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            const std::string& bytes = *pose ? turned_bytes : straight_bytes;
            file.write(bytes.data(), qint64(bytes.size()));
        }
    return true;
}

// Resource folders of a test's own under `folder` (catch lights, contact lenses) with the
// adult female face-kind model written there and put in the process's model cache; false
// when the model cannot be written.
inline bool write_female_resources(const QString& folder)
{
    QDir(folder).mkpath(QStringLiteral("CatchLights"));
    QDir(folder).mkpath(QStringLiteral("ContactLens"));
    const ZbTestWriter::File file = ZbTestWriter::write(FaceModelFixture::exact_face());
    const QString model_path = folder + QStringLiteral("/female.zb");
    QFile f(model_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file.bytes.data(), qint64(file.bytes.size())) != qint64(file.bytes.size()))
        return false;
    f.close();
    ZbDataCache::instance().inq("female", ZFilePath(model_path), 0);
    return true;
}

// Points the data folder at a temporary folder (with the models unless told otherwise)
// and empties the model cache, both put back afterwards.
class DataFolder
{
public:
    explicit DataFolder(bool with_models = true)
    {
        had = qEnvironmentVariableIsSet("TORVANE_DATA_DIR");
        saved = qgetenv("TORVANE_DATA_DIR");
        qputenv("TORVANE_DATA_DIR", folder.path().toUtf8());
        ZbDataCache::instance().clear();
        written = !with_models || write_models(folder.path());
    }
    ~DataFolder()
    {
        ZbDataCache::instance().clear();
        if (had)
            qputenv("TORVANE_DATA_DIR", saved);
        else
            qunsetenv("TORVANE_DATA_DIR");
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    bool written = false;
    QTemporaryDir folder;

private:
    bool had = false;
    QByteArray saved;
};

// A document around a blank photograph and an editor with its engine.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.written);
        make_editor(1000, 800);
    }

    void make_editor(int width, int height)
    {
        editor.reset();
        photo = std::make_shared<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::BGRA8);
        photo->clear();
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->create_engine(true, true);
    }

    // A face of the kind with the gender and child flag that go with it, current.
    FaceEditState* add_face_of_kind(int32_t kind, int32_t gender, int child = 0)
    {
        auto state = std::make_unique<FaceEditState>();
        FaceEditState* face = state.get();
        face->set_kind(kind);
        face->set_gender(gender, 0);
        face->set_child(child);
        document->append_face(std::move(state));
        editor->set_current_face(face);
        return face;
    }

    // A face (not made current) whose points, in the photograph, are the model's markup
    // scaled and moved so that its visible points span `left` .. `left + size` across.
    FaceEditState* add_face_at(double left, double top, double size, int32_t kind = 1)
    {
        auto state = std::make_unique<FaceEditState>();
        FaceEditState* face = state.get();
        face->set_kind(kind);
        face->set_gender(2, 0);
        const int p = int(ZbTestWriter::face_point_names().size());
        ZVector points(2 * p);
        // The writer's model points lie on a line; spread them over a square instead.
        for (int i = 0; i < p; ++i) {
            points[2 * i] = left + size * (i % 11) / 10.0;
            points[2 * i + 1] = top + size * (i / 11) / double((p - 1) / 11);
        }
        face->set_points(points);
        document->append_face(std::move(state));
        return face;
    }

    const MarkupPoint* point(const char* name) const { return editor->find_markup_point(name); }

    DataFolder data;
    std::shared_ptr<ZGeneralPixelMap> photo;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
};

} // namespace FaceEditorFixture
