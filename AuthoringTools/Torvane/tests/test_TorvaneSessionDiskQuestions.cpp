// What a save over the project file asks: nothing after a change of the file's status
// alone (its mode, a hard link, an extended attribute), "changed on disk" after other bytes
// under the same size and time; and recovered work asks what its project needed asked
// before (parts this version does not know, a change on disk while the work waited).
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/FileStatusTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

class SessionDiskQuestions : public SessionFixture
{
protected:
    // A project of a photograph of random blocks, saved here.
    void save_project(const QString& name)
    {
        ASSERT_TRUE(random_blocks_picture(360, 320, 16, 5).save(path("blocks.png")));
        ASSERT_TRUE(session->open(url("blocks.png")));
        ASSERT_TRUE(session->save_project(url(name)));
    }
    // The key of the question a save over the file asks; empty when none.
    QString question_key(const QString& name)
    {
        return session->inq_save_question(url(name)).value(QStringLiteral("key")).toString();
    }
    static bool write_file(const QString& file_path, const QByteArray& bytes)
    {
        QFile file(file_path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }
};

} // namespace

// After a save and after an opening: a change of the project file's mode, a hard link or an
// extended attribute asks nothing; one byte rewritten with the old time put back asks
// "changed on disk".
TEST_F(SessionDiskQuestions, StatusChangesAloneAskNothingAndRewrittenBytesAsk)
{
    ASSERT_NO_FATAL_FAILURE(save_project("p.kzb"));
    const struct
    {
        const char* name;
        std::function<bool(const QString&)> change;
        const char* key;
    } cases[] = {
        {"mode changed", file_status::change_mode, ""},
        {"hard link made", file_status::make_hard_link, ""},
        {"extended attribute set", file_status::set_extended_attribute, ""},
        {"bytes rewritten with the same size and the old time put back", file_status::rewrite_keeping_size_and_time,
         "changed_on_disk"},
    };
    for (const bool opened : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (opened ? " after an opening" : " after a save"));
            QFile::remove(path("p.kzb.backup"));
            ASSERT_TRUE(session->save_project(url("p.kzb")));
            if (opened) {
                ASSERT_TRUE(session->open(url("p.kzb")));
            }
            const TorvaneFileStamp before = TorvaneFileStamp::of(path("p.kzb"));
            EXPECT_EQ(question_key("p.kzb"), QString());
            ASSERT_TRUE(file_status::wait_past_status_time(dir.path(), before.status_changed_ns));
            if (!c.change(path("p.kzb"))) {
                if (errno == ENOTSUP)
                    continue;
                FAIL() << "the change could not be made: " << std::strerror(errno);
            }
            ASSERT_NE(TorvaneFileStamp::of(path("p.kzb")).status_changed_ns, before.status_changed_ns);
            EXPECT_EQ(question_key("p.kzb"), QLatin1String(c.key));
        }
    }
}

// Work autosaved from a project and recovered at the next start asks, before it is saved
// over that project, what a save of it would have asked before: parts this version does
// not know, or a change of the file on disk while the work waited. An entry of an older
// version, without the project's facts, still names the work; a stamp that cannot be read
// asks rather than replaces unasked.
TEST_F(SessionDiskQuestions, RecoveredWorkAsksWhatItsProjectNeedsAsked)
{
    const struct
    {
        const char* name;
        bool unknown_parts;
        bool changed_while_waiting;
        // What is done to the work's entry while the program is not running: "" nothing,
        // "older" its project's facts removed, "damaged" its stamp replaced by other text,
        // "damaged record" the record beside the autosave file made one that names no file.
        const char* entry;
        const char* key;
    } cases[] = {
        {"unknown parts", true, false, "", "unknown_packets"},
        {"changed on disk while the work waited", false, true, "", "changed_on_disk"},
        {"unchanged", false, false, "", ""},
        {"an older version's entry", false, true, "older", ""},
        {"a stamp that cannot be read", false, false, "damaged", "changed_on_disk"},
        // The record beside the autosave file damaged: the settings entry names the work.
        {"a damaged record", false, false, "damaged record", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("p.kzb"));
        ASSERT_NO_FATAL_FAILURE(save_project("p.kzb"));
        if (c.unknown_parts) {
            // Before the end packet (type 0, length 0), a packet of type 0x3E00.
            QByteArray bytes = picture_oracle::file_bytes(path("p.kzb"));
            ASSERT_TRUE(bytes.endsWith(QByteArray("\0\0\0", 3)));
            bytes.insert(bytes.size() - 3, QByteArray("\x3E\x00\x05later", 8));
            ASSERT_TRUE(write_file(path("p.kzb"), bytes));
        }
        ASSERT_TRUE(session->open(url("p.kzb")));
        ASSERT_EQ(question_key("p.kzb"), QLatin1String(c.unknown_parts ? "unknown_packets" : ""));
        session->set_modified(true);
        session->autosave_now();
        const QString own = session->inq_autosave_path(false);
        ASSERT_TRUE(QFile::exists(own));
        // The instance ends without a word: its autosave stays, and the next start offers it.
        main.reset();
        if (c.changed_while_waiting) {
            QFile file(path("p.kzb"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write("someone else's bytes"), 20);
        }
        const QString key = QStringLiteral("AutosavedWork/") + QFileInfo(own).fileName();
        // An entry changed in the settings is one an earlier version kept there alone, without
        // the record beside the autosave file.
        if (QLatin1String(c.entry) == QLatin1String("damaged record"))
            ASSERT_TRUE(write_file(own + QStringLiteral(".record"),
                                   QByteArray("Torvane autosave record 1\nwork=relative%0Aname\n")));
        else if (QLatin1String(c.entry) != QLatin1String(""))
            ASSERT_TRUE(QFile::remove(own + QStringLiteral(".record")));
        if (QLatin1String(c.entry) == QLatin1String("older")) {
            const QString work = QSettings().value(key).toString();
            QSettings().remove(key);
            QSettings().setValue(key, work);
        } else if (QLatin1String(c.entry) == QLatin1String("damaged")) {
            ASSERT_TRUE(QSettings().contains(key + QStringLiteral("/project_stamp")));
            QSettings().setValue(key + QStringLiteral("/project_stamp"), QStringLiteral("1 1 x"));
        }
        main = make_main();
        session = main->inq_session();
        ASSERT_TRUE(session->autosave_file_exists());
        EXPECT_EQ(session->inq_autosave_offer_file_name(), QStringLiteral("p.kzb"));
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_project_url(), QUrl::fromLocalFile(path("p.kzb")));
        EXPECT_EQ(question_key("p.kzb"), QLatin1String(c.key));
        // Kept with the work's next autosave, and so after a second recovery too.
        session->set_modified(true);
        session->autosave_now();
        main.reset();
        main = make_main();
        session = main->inq_session();
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(question_key("p.kzb"), QLatin1String(c.key));
        // Saved over it: the file is this version's, and the next save asks nothing.
        ASSERT_TRUE(session->save_project(url("p.kzb")));
        EXPECT_EQ(question_key("p.kzb"), QString());
        EXPECT_FALSE(session->autosave_file_exists());
        session->close();
    }
}
