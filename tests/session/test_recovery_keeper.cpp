// The recovery copy of unsaved work without a window: the keeper follows a
// project session's changes and modified flag, leaves copies of earlier runs
// alone until they are offered, tells once when the copy cannot be written
// (a real full file system: a small tmpfs), and words the start-up offer with
// the copy's age and project.
#include "common/session_fixture.h"
#include "common/test_main.h"
#include "project/project_file.h"
#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/recovery_keeper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <memory>

using namespace qw;

using Step = std::function<void(ProjectSession&)>;
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

namespace {

const QString kProject = QStringLiteral("/projects/trip.quiltwick");

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window's worth of recovery: a session, the gate and the keeper of its copy.
struct Keeping {
    ProjectSession session;
    ActivityGate gate;
    std::unique_ptr<RecoveryKeeper> keeper;
    explicit Keeping(const QString& folder) : keeper(std::make_unique<RecoveryKeeper>(session, gate, folder)) {}

    QTimer* write_due() const { return keeper->findChild<QTimer*>(QStringLiteral("_recovery_timer")); }
    // Lets the write that is due happen.
    bool settled() const {
        return QTest::qWaitFor([this] { return !write_due()->isActive(); }, 10000);
    }
    // An edit, and the write after it.
    bool edit(const QString& text) {
        session.set_overlay_text(text);
        return settled();
    }
};

// A copy as an earlier run left it.
void leave_copy(const QString& path, const QString& text, const QString& project = QString()) {
    ProjectContents contents;
    contents.text = text;
    contents.media_items = test::sample_queue();
    contents.project_path = project;
    save_project_document(path, contents);
}

// Makes the file look written `seconds` ago.
bool age_file(const QString& path, qint64 seconds) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite | QIODevice::Append) &&
           file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

}  // namespace

class TestRecoveryKeeper : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    QString copy_path() const { return RecoveryKeeper::slot_path(dir_->path(), 0); }

private slots:
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    // The copy is there exactly while the session differs from what was saved,
    // and holds the work with the project it belongs to.
    void copy_follows_the_modified_flag_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("kept");     // the overlay text the copy holds; "" no copy
        QTest::addColumn<QString>("project");  // its "project_path"

        const Step edit = [](ProjectSession& s) { s.set_overlay_text(QStringLiteral("an edit")); };
        const Step open_saved = [](ProjectSession& s) {
            ProjectContents saved;
            saved.media_items = test::sample_queue();
            s.load(saved, kProject);
        };
        QTest::newRow("an edit") << QList<Step>{edit} << "an edit" << "";
        QTest::newRow("an edit of a saved project") << QList<Step>{open_saved, edit} << "an edit" << kProject;
        QTest::newRow("a project opened, nothing changed") << QList<Step>{open_saved} << "" << "";
        QTest::newRow("restored work, loaded as unsaved")
            << QList<Step>{[](ProjectSession& s) {
                   ProjectContents work;
                   work.text = QStringLiteral("restored");
                   s.load(work, kProject, true);
               }}
            << "restored" << kProject;
        QTest::newRow("an edit, then saved")
            << QList<Step>{open_saved, edit, [](ProjectSession& s) { s.mark_saved(); }} << "" << "";
        QTest::newRow("an edit undone") << QList<Step>{open_saved, edit,
                                                       [](ProjectSession& s) { s.history().stack()->undo(); }}
                                        << "" << "";
        QTest::newRow("undone, then redone")
            << QList<Step>{edit, [](ProjectSession& s) { s.history().stack()->undo(); },
                           [](ProjectSession& s) { s.history().stack()->redo(); }}
            << "an edit" << "";
        QTest::newRow("a new project over an edit")
            << QList<Step>{open_saved, edit, [](ProjectSession& s) { s.load({}, QString()); }} << "" << "";
    }

    void copy_follows_the_modified_flag() {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, kept);
        QFETCH(QString, project);

        Keeping k(dir_->path());
        QVERIFY(k.keeper->take_copies().empty());
        QCOMPARE(k.keeper->file_path(), copy_path());
        for (const Step& step : steps) {
            step(k.session);
            QVERIFY(k.settled());
        }
        QCOMPARE(QFileInfo::exists(copy_path()), !kept.isEmpty());
        if (!kept.isEmpty()) {
            const ProjectDocument doc = read_project_document(copy_path());
            QCOMPARE(doc.text, kept);
            QCOMPARE(doc.project_path, project);
        }
        // Closing writes unsaved work at once.
        k.session.set_overlay_text(QStringLiteral("at close"));
        k.keeper->close();
        QCOMPARE(read_project_document(copy_path()).text, QStringLiteral("at close"));
    }

    // Changes that keep coming are written within about a second of the
    // first one, not only once they stop; a save running holds the write back.
    void steady_changes_are_written_within_a_second() {
        Keeping k(dir_->path());
        k.keeper->take_copies();
        QElapsedTimer editing;
        editing.start();
        qint64 first_write = -1;
        for (int i = 0; i < 25 && first_write < 0; ++i) {
            k.session.set_overlay_text(QString::number(i));
            QTest::qWait(100);
            if (QFileInfo::exists(copy_path())) first_write = editing.elapsed();
        }
        QVERIFY2(first_write >= 0, "no copy while the changes kept coming");
        QVERIFY2(first_write < 2000, qPrintable(QString::number(first_write)));

        // While a save runs the queue may change under it: the write waits.
        {
            const ActivityGate::Token saving = k.gate.begin(Activity::Saving);
            k.session.set_overlay_text(QStringLiteral("during the save"));
            QTest::qWait(800);
            QVERIFY(read_project_document(copy_path()).text != QStringLiteral("during the save"));
        }
        QVERIFY(k.settled());
        QCOMPARE(read_project_document(copy_path()).text, QStringLiteral("during the save"));
    }

    // Copies earlier runs left wait, untouched, until they are offered: this
    // window's own slot first, then those no running window holds.
    void copies_wait_for_the_offer() {
        const QString gone = RecoveryKeeper::slot_path(dir_->path(), 2);
        const QString running = RecoveryKeeper::slot_path(dir_->path(), 1);
        leave_copy(copy_path(), QStringLiteral("own"), kProject);
        leave_copy(running, QStringLiteral("a running window's"));
        leave_copy(gone, QStringLiteral("a gone window's"));
        QVERIFY(age_file(copy_path(), 200));
        // Another window still runs and holds slot 1 (its lock taken after
        // this keeper's search has taken slot 0).
        Keeping k(dir_->path());
        QCOMPARE(k.keeper->file_path(), copy_path());
        QLockFile running_lock(running + QStringLiteral(".lock"));
        QVERIFY(running_lock.tryLock(0));

        const QByteArray own_bytes = read_file(copy_path());
        k.session.set_overlay_text(QStringLiteral("edited before the offer"));
        QVERIFY(k.settled());
        QCOMPARE(read_file(copy_path()), own_bytes);
        k.session.mark_saved();
        QCOMPARE(read_file(copy_path()), own_bytes);
        QVERIFY(!k.keeper->is_keeping());

        std::vector<RecoveryCopy> copies = k.keeper->take_copies();
        QVERIFY(k.keeper->is_keeping());
        QCOMPARE(copies.size(), size_t(2));
        QCOMPARE(copies[0].path, copy_path());
        QCOMPARE(copies[0].document.text, QStringLiteral("own"));
        QVERIFY(!copies[0].lock && !copies[0].older && copies[0].readable());
        const QString offer = recovery_offer_text(copies[0], QDateTime::currentDateTime());
        QVERIFY2(offer.startsWith(QStringLiteral("Restore the unsaved work from 3 minutes ago (")) &&
                     offer.endsWith(QStringLiteral(") of the project ") + QDir::toNativeSeparators(kProject) + "?"),
                 qPrintable(offer));
        QCOMPARE(copies[1].path, gone);
        QVERIFY(copies[1].lock && copies[1].lock->isLocked());
        QVERIFY(recovery_offer_text(copies[1], QDateTime::currentDateTime()).endsWith("of an unsaved project?"));

        // "Discard" removes the own copy; "Restore" of the gone window's work
        // makes it this window's copy and removes the one found.
        k.keeper->discard_copy(copies[0]);
        QVERIFY(!QFileInfo::exists(copy_path()));
        k.session.load(project_contents_of(copies[1].document), QString(), true);
        k.keeper->adopt(copies[1]);
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(read_project_document(copy_path()).text, QStringLiteral("a gone window's"));
        QCOMPARE(read_project_document(running).text, QStringLiteral("a running window's"));
        copies.clear();
        // Offered once per start.
        QVERIFY(k.keeper->take_copies().empty());
    }

    // A full file system: the copy cannot be written. Said once, not at every
    // failed write; said again only after a write has worked and another
    // failed. The last good copy stays whole, marked older than the work, and
    // the next start offers it as such.
    void a_full_disk_is_told_once() {
        const QString disk = dir_->filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}) != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk}); });
        const QString copy = RecoveryKeeper::slot_path(disk, 0);
        const QString older = RecoveryKeeper::older_path(copy);
        const QString filler = QDir(disk).filePath(QStringLiteral("filler"));

        auto k = std::make_unique<Keeping>(disk);
        k->keeper->take_copies();
        QSignalSpy failed(k->keeper.get(), &RecoveryKeeper::write_failed);
        QSignalSpy notices(k->keeper.get(), &RecoveryKeeper::notice_changed);
        QVERIFY(k->edit(QStringLiteral("kept")));
        const QByteArray good = read_file(copy);
        QVERIFY(!good.isEmpty());

        QVERIFY(test::fill(disk));
        QVERIFY(k->edit(QStringLiteral("lost in a crash")));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0][0].toString().contains("No space left on device"), qPrintable(failed[0][0].toString()));
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(read_file(older), good);
        QVERIFY2(k->keeper->notice().startsWith("Unsaved changes cannot be kept for recovery (") &&
                     k->keeper->notice().contains("No space left on device"),
                 qPrintable(k->keeper->notice()));
        QCOMPARE(notices.size(), 1);
        for (const QString text : {"still full", "and still"}) QVERIFY(k->edit(text));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(notices.size(), 1);

        // Room again: the copy is current, the older one gone, the notice too.
        QVERIFY(QFile::remove(filler));
        QVERIFY(k->edit(QStringLiteral("room again")));
        QCOMPARE(read_project_document(copy).text, QStringLiteral("room again"));
        QVERIFY(!QFileInfo::exists(older));
        QCOMPARE(k->keeper->notice(), QString());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(failed.size(), 1);

        QVERIFY(test::fill(disk));
        QVERIFY(k->edit(QStringLiteral("full again")));
        QCOMPARE(failed.size(), 2);
        // The notice is about unsaved work: a save ends it.
        k->session.mark_saved();
        QCOMPARE(k->keeper->notice(), QString());
        QVERIFY(!QFileInfo::exists(copy) && !QFileInfo::exists(older));
        QVERIFY(k->edit(QStringLiteral("the last words")));
        QCOMPARE(failed.size(), 2);  // the same failure as before

        // Room again, and a write that worked; then full, and a crash: the
        // next start offers the copy as older than the work.
        QVERIFY(QFile::remove(filler));
        QVERIFY(k->edit(QStringLiteral("the last copy")));
        QVERIFY(test::fill(disk));
        QVERIFY(k->edit(QStringLiteral("never written")));
        QCOMPARE(failed.size(), 3);
        k.reset();
        QVERIFY(QFile::remove(filler));
        Keeping next(disk);
        const std::vector<RecoveryCopy> copies = next.keeper->take_copies();
        QCOMPARE(copies.size(), size_t(1));
        QVERIFY(copies[0].older);
        QCOMPARE(copies[0].document.text, QStringLiteral("the last copy"));
        const QString offer = recovery_offer_text(copies[0], QDateTime::currentDateTime());
        QVERIFY2(offer.startsWith("Restore the unsaved work from less than a minute ago (") &&
                     offer.endsWith("? Changes made after that could not be kept: the copy could not be written."),
                 qPrintable(offer));
    }

    void offer_says_age_and_project_data() {
        QTest::addColumn<qint64>("seconds_ago");
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("older");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("after");  // what follows the date and time

        const QString of_trip = ") of the project " + QDir::toNativeSeparators(kProject) + "?";
        QTest::newRow("seconds") << qint64(40) << "" << false << "less than a minute ago" << ") of an unsaved project?";
        QTest::newRow("clock set back") << qint64(-30) << "" << false << "less than a minute ago"
                                        << ") of an unsaved project?";
        QTest::newRow("one minute") << qint64(61) << kProject << false << "1 minute ago" << of_trip;
        QTest::newRow("minutes") << qint64(3 * 60 + 59) << kProject << false << "3 minutes ago" << of_trip;
        QTest::newRow("hours") << qint64(2 * 3600 + 300) << kProject << false << "2 hours ago" << of_trip;
        QTest::newRow("one day") << qint64(26 * 3600) << "" << false << "1 day ago" << ") of an unsaved project?";
        QTest::newRow("days") << qint64(3 * 86400 + 60) << kProject << false << "3 days ago" << of_trip;
        QTest::newRow("older than the work")
            << qint64(600) << kProject << true << "10 minutes ago"
            << of_trip + " Changes made after that could not be kept: the copy could not be written.";
    }

    void offer_says_age_and_project() {
        QFETCH(qint64, seconds_ago);
        QFETCH(QString, project);
        QFETCH(bool, older);
        QFETCH(QString, age);
        QFETCH(QString, after);

        const QDateTime now(QDate(2026, 12, 17), QTime(10, 4));
        RecoveryCopy copy;
        copy.written = now.addSecs(-seconds_ago);
        copy.document.project_path = project;
        copy.older = older;
        QCOMPARE(recovery_offer_text(copy, now), "Restore the unsaved work from " + age + " (" +
                                                     QLocale().toString(copy.written, QLocale::ShortFormat) + after);
    }
};

QW_TEST_GUI_MAIN(TestRecoveryKeeper)
#include "test_recovery_keeper.moc"
