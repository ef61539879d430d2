// The project-file controller without a window: saves over a copy of the
// session taken when they start, a save left behind on a file system that
// stopped answering, and the lock that tells windows of one another.
#include "common/held_file.h"
#include "common/session_fixture.h"
#include "common/test_main.h"
#include "project/project_assets.h"
#include "session/activity_gate.h"
#include "session/project_file_controller.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "shell/log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qw;

namespace {

bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QJsonObject json_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

QStringList stages_in(const QString& assets) {
    return QDir(assets).entryList({QStringLiteral(".staging-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A window's worth of project state without the window.
struct Desk {
    ProjectSession session;
    ActivityGate gate;
    ProjectFileController files{session, gate};

    // Starts a save and waits for its end.
    std::pair<JobResult, ProjectSaveDetails> save(const QString& path) {
        QSignalSpy done(&files, &ProjectFileController::save_finished);
        if (!files.start_save(path) || !done.wait(30000)) return {JobResult::failed(QStringLiteral("no end")), {}};
        return {done[0][0].value<JobResult>(), done[0][1].value<ProjectSaveDetails>()};
    }
    std::pair<JobResult, ProjectLoadDetails> load(const QString& path) {
        QSignalSpy done(&files, &ProjectFileController::load_finished);
        if (!files.start_load(path) || !done.wait(30000)) return {JobResult::failed(QStringLiteral("no end")), {}};
        return {done[0][0].value<JobResult>(), done[0][1].value<ProjectLoadDetails>()};
    }
};

}  // namespace

class TestProjectFiles : public QObject {
    Q_OBJECT

private slots:
    // The file holds the session as it was when the save started; whatever
    // changed meanwhile keeps the "*". The entries point at their copies.
    void a_save_writes_the_contents_it_started_with_data() {
        QTest::addColumn<QString>("meanwhile");  // "" nothing, "edit" a step, "probe" a background result
        QTest::newRow("nothing changes") << "";
        QTest::newRow("an edit") << "edit";
        QTest::newRow("a probe result") << "probe";
    }
    void a_save_writes_the_contents_it_started_with() {
        QFETCH(QString, meanwhile);
        QTemporaryDir t;
        QVERIFY(write_file(t.filePath("a.mp4"), QByteArray(4 << 20, 'a')));
        Desk d;
        d.session.queue().append(test::clip(t.filePath("a.mp4"), 2.0));
        d.session.set_overlay_text(QStringLiteral("before"));
        const QString project = t.filePath("p.quiltwick");
        QSignalSpy done(&d.files, &ProjectFileController::save_finished);
        QVERIFY(d.files.start_save(project));
        QCOMPARE(d.gate.current(), Activity::Saving);
        QVERIFY(!d.files.start_save(project));  // one at a time
        if (meanwhile == "edit") d.session.set_overlay_text(QStringLiteral("after"));
        if (meanwhile == "probe") {
            QueueEntry entry = d.session.queue().at(0);
            entry.duration = 7.5;
            d.session.queue().replace(0, entry);
        }
        QVERIFY(done.wait(30000));
        QVERIFY(done[0][0].value<JobResult>().ok());
        QCOMPARE(d.gate.current(), Activity::Idle);
        QCOMPARE(json_of(project).value("text").toString(), QStringLiteral("before"));
        QCOMPARE(json_of(project).value("media_items").toArray()[0].toObject().value("duration").toDouble(), 2.0);
        QCOMPARE(d.session.project_path(), project);
        QCOMPARE(d.session.queue().at(0).path.value_or(QString()), t.filePath("p_assets/p_001.mp4"));
        QCOMPARE(d.session.overlay_text(), meanwhile == "edit" ? QStringLiteral("after") : QStringLiteral("before"));
        QCOMPARE(d.session.is_modified(), !meanwhile.isEmpty());
        QCOMPARE(d.session.queue().at(0).duration.value_or(0.0), meanwhile == "probe" ? 7.5 : 2.0);
        QVERIFY(d.files.disk_state().known());
    }

    // Markers have no file: a save looks for none behind them, and names in
    // the log only the files that are really missing.
    void a_save_logs_only_missing_files() {
        QTemporaryDir t;
        QVERIFY(write_file(t.filePath("a.mp4"), "clip"));
        init_logging(t.filePath("log"), false);
        Desk d;
        d.session.queue().reset({transition_entry(QStringLiteral("fade_in"), 1.0), test::clip(t.filePath("a.mp4"), 2.0),
                                 transition_entry(QStringLiteral("cross_fade"), 1.0),
                                 test::clip(t.filePath("gone.mp4"), 2.0)});
        const auto [result, details] = d.save(t.filePath("p.quiltwick"));
        QVERIFY(result.ok());
        QCOMPARE(details.missing, QStringList{t.filePath("gone.mp4")});
        QFile log(t.filePath("log/quiltwick.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList not_found = QString::fromUtf8(log.readAll())
                                          .split(QLatin1Char('\n'))
                                          .filter(QStringLiteral("File not found on disk or invalid:"));
        shutdown_logging();
        QCOMPARE(not_found.size(), 1);
        QVERIFY2(not_found.first().endsWith(t.filePath("gone.mp4")), qPrintable(not_found.first()));
    }

    // A save whose file system stops answering: after the stall time it says
    // where it waits and can be left behind. The session stays unsaved, the
    // gate is free, the stuck thread is not killed; once the file system
    // answers it stops without touching the project, and the next save
    // clears what it staged.
    void a_stalled_save_can_be_left_behind() {
        QTemporaryDir t;
        QVERIFY(write_file(t.filePath("media/first.mp4"), "first"));
        QVERIFY(write_file(t.filePath("share/stuck.mp4"), "stuck"));
        Desk d;
        d.session.queue().append(test::clip(t.filePath("media/first.mp4"), 1.0));
        d.session.queue().append(test::clip(t.filePath("share/stuck.mp4"), 1.0));
        d.session.mark_unsaved();
        const QString project = t.filePath("p.quiltwick");
        test::FileHeldOpen hold(t.filePath("share/stuck.mp4"));
        if (!hold.held()) QSKIP("cannot take a file lease here (python3 and lease support needed)");

        d.files.set_stall_after(300);
        QSignalSpy stalled(&d.files, &ProjectFileController::save_stalled_changed);
        QSignalSpy done(&d.files, &ProjectFileController::save_finished);
        QVERIFY(!d.files.cancel_save());  // nothing to leave behind
        QVERIFY(d.files.start_save(project));
        QVERIFY(stalled.wait(10000));
        QCOMPARE(stalled[0][0].toBool(), true);
        QVERIFY(d.files.save_stalled());
        QCOMPARE(d.files.stalled_folder(), QDir::toNativeSeparators(t.filePath("share")));
        QVERIFY(done.isEmpty());

        QVERIFY(d.files.cancel_save());
        QCOMPARE(done.size(), 1);
        QVERIFY(done[0][0].value<JobResult>().was_cancelled());
        QCOMPARE(d.gate.current(), Activity::Idle);
        QVERIFY(d.session.is_modified());
        QCOMPARE(d.files.saves_left_behind(), 1);
        QVERIFY(!QFileInfo::exists(project));
        // What was staged before the stall stays until something clears it.
        QCOMPARE(stages_in(t.filePath("p_assets")).size(), 1);

        // The file system answers again: the thread ends on its own, and nothing of it is kept.
        hold.release();
        QTRY_COMPARE_WITH_TIMEOUT(d.files.saves_left_behind(), 0, 10000);
        QVERIFY(!QFileInfo::exists(project));
        QCOMPARE(d.session.project_path(), QString());

        const auto [result, details] = d.save(project);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(stages_in(t.filePath("p_assets")), QStringList());
        QVERIFY(QFileInfo::exists(t.filePath("p_assets/p_002.mp4")));
        QVERIFY(!d.session.is_modified());
    }

    // The lock beside a project tells another window that it is open; one
    // left by a process that has ended means nothing.
    void an_open_project_is_seen_from_elsewhere_data() {
        QTest::addColumn<QString>("holder");  // "window", "closed window", "ended process"
        QTest::addColumn<bool>("seen");
        QTest::newRow("another window has it") << "window" << true;
        QTest::newRow("the other window let it go") << "closed window" << false;
        QTest::newRow("a process that has ended") << "ended process" << false;
    }
    void an_open_project_is_seen_from_elsewhere() {
        QFETCH(QString, holder);
        QFETCH(bool, seen);
        QTemporaryDir t;
        const QString project = t.filePath("p.quiltwick");
        QVERIFY(write_file(project, R"({"text": "shared"})"));
        Desk first;
        const auto [opened, read] = first.load(project);
        QVERIFY(opened.ok());
        QVERIFY(read.open_elsewhere.isEmpty());
        first.files.adopt_loaded(read);
        QVERIFY(first.files.holds_lock_of(project));
        QVERIFY(QFileInfo::exists(ProjectFileController::lock_file_path(project)));
        if (holder == "closed window") {
            first.files.forget_project();
            QVERIFY(!QFileInfo::exists(ProjectFileController::lock_file_path(project)));
        } else if (holder == "ended process") {
            // The same lock, naming a process that no longer runs.
            QFile lock(ProjectFileController::lock_file_path(project));
            QVERIFY(lock.open(QIODevice::ReadOnly));
            QByteArray bytes = lock.readAll();
            first.files.forget_project();
            QProcess ended;
            ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
            QVERIFY(ended.waitForFinished(5000));
            const QByteArray gone = ended.readAllStandardOutput().trimmed();
            const QByteArray own = QByteArray::number(QCoreApplication::applicationPid());
            QVERIFY(bytes.startsWith(own + '\n'));
            bytes.replace(0, own.size(), gone);
            QVERIFY(write_file(ProjectFileController::lock_file_path(project), bytes));
        }

        Desk second;
        const auto [result, details] = second.load(project);
        QVERIFY(result.ok());
        QCOMPARE(details.document.text, QStringLiteral("shared"));
        QCOMPARE(!details.open_elsewhere.isEmpty(), seen);
        if (seen)
            QVERIFY2(details.open_elsewhere.startsWith(
                         QStringLiteral("process %1 on ").arg(QCoreApplication::applicationPid())),
                     qPrintable(details.open_elsewhere));
        second.files.adopt_loaded(details);
        QCOMPARE(second.files.holds_lock_of(project), !seen);
    }
};

QW_TEST_GUI_MAIN(TestProjectFiles)
#include "test_project_files.moc"
