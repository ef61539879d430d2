// The recovery copy of unsaved work, across runs: a first run ends in one of
// the ways a run ends (killed mid-edit in a second process, closed with or
// without changes, saved, or leaving an unreadable copy), then the next start
// offers what is there and restores or discards it, and the start after that
// offers only what is still unsaved. Real media made with ffmpeg; boxes and
// file dialogs are answered through the window's dialog provider.
#include "common/session_fixture.h"
#include "common/test_main.h"
#include "media/media_test_support.h"
#include "project/project_file.h"
#include "recovery_support.h"
#include "session/project_session.h"
#include "session/queue_model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

using namespace qw;
using namespace qw::test;

namespace {

struct Session {
    std::shared_ptr<FakeDialogs> answers = std::make_shared<FakeDialogs>();
    std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();
    Session() {
        w->set_dialog_provider(answers);
        w->show();
    }
    QTimer* write_due() const { return ui(*w).part<QTimer>("_recovery_timer"); }
    // What start-up does once the window is shown; true when a recovery file
    // was offered, `answers` being the buttons pressed (none: the box closed).
    bool start(const QStringList& pressed = {}) {
        answers->box_answers << pressed;
        const qsizetype before = answers->boxes.size();
        w->offer_recovery();
        for (qsizetype i = before; i < answers->boxes.size(); ++i)
            if (answers->boxes[i].text.startsWith("Restore the unsaved work from ")) return true;
        return false;
    }
    bool start(const QString& answer) { return start(answer.isEmpty() ? QStringList() : QStringList{answer}); }
};

// Where the copy is kept: beside the thumbnail folder.
QString recovery_file() { return QDir::home().filePath(QStringLiteral("Videos/Quiltwick/cache/recovery.quiltwick")); }
// A second window's.
QString second_recovery_file() {
    return QDir::home().filePath(QStringLiteral("Videos/Quiltwick/cache/recovery-2.quiltwick"));
}
// A third window's.
QString third_recovery_file() {
    return QDir::home().filePath(QStringLiteral("Videos/Quiltwick/cache/recovery-3.quiltwick"));
}

}  // namespace

class TestRecovery;
// How a first run ends; sets `left` to the editing state it leaves to restore.
using FirstRun = std::function<void(TestRecovery&, QByteArray& left)>;

Q_DECLARE_METATYPE(FirstRun)

class TestRecovery : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    EditMedia media_;
    std::unique_ptr<LogCapture> log_;

public:
    QString project_file() const { return dir_.filePath(QStringLiteral("trip.quiltwick")); }

    // The window in a second process, edited, then killed with SIGKILL once it
    // has kept its copy: nothing of the close sequence runs.
    void killed_after_edits(QByteArray& left, const QString& project = QString()) {
        QProcess child;
        child.setStandardInputFile(QProcess::nullDevice());
        QStringList args{media_.image, media_.video, media_.audio};
        if (!project.isEmpty()) args << project;
        child.start(QStringLiteral(RECOVERY_CHILD), args);
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        const QByteArray marker = "state: ";
        while (!left.startsWith(marker)) {
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(60000), child.readAllStandardError().constData());
            left = child.readLine().trimmed();
        }
        left.remove(0, marker.size());
        child.kill();
        QVERIFY(child.waitForFinished(10000));  // reaped: its lock is stale now
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    // In this process: the edits, and the copy written after the last one.
    void edited_and_kept(Session& s) {
        QSignalSpy written(s.write_due(), &QTimer::timeout);
        make_edits(*s.w, *s.answers, media_);
        // The video's and the soundtrack's probes land after the edits and
        // change the copy once more: the copy counts once they are in it.
        const auto probed = [&s] {
            const QueueModel& queue = s.w->queue();
            for (int row = 0; row < queue.count(); ++row)
                if (queue.at(row).kind == QueueEntry::Kind::Video && !queue.at(row).duration) return false;
            return s.w->project_session().audio_track().stop > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(probed(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty() && !s.write_due()->isActive(), 60000);
        QVERIFY(QFileInfo::exists(recovery_file()));
    }

private slots:
    void initTestCase() {
        log_ = std::make_unique<LogCapture>();
        const QString d = dir_.path();
        media_.video = make_video(d, QStringLiteral("clip.mp4"), QStringLiteral("25"), 1.0);
        media_.audio = make_audio(d, QStringLiteral("tone.m4a"), 2.0);
        media_.image = QDir(d).filePath(QStringLiteral("still.png"));
        QVERIFY(!media_.video.isEmpty() && !media_.audio.isEmpty());
        QVERIFY(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", media_.image}));
        // A saved project of one image, which a first run may have opened.
        QVERIFY(write_file(project_file(), R"({"version": "1.0.0", "orientation": "portrait", "frame_rate": 24,
            "text": "", "media_items": [{"type": "image", "path": "still.png", "duration": 4.0, "rotation": 0}]})"));
    }

    void init() {
        QSettings(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick")).clear();
        QFile::remove(recovery_file());
        QFile::remove(recovery_file() + QStringLiteral(".bad"));
        QFile::remove(second_recovery_file());
        QFile::remove(third_recovery_file());
    }

    void each_way_a_run_ends_data() {
        QTest::addColumn<FirstRun>("first_run");
        QTest::addColumn<bool>("file_left");  // a recovery file after the first run
        QTest::addColumn<QString>("answer");  // pressed when offered
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("restored");

        const FirstRun killed = [](TestRecovery& t, QByteArray& left) { t.killed_after_edits(left); };
        QTest::newRow("killed mid-edit, restored") << killed << true << "Restore" << true << true;
        QTest::newRow("killed mid-edit, discarded") << killed << true << "Discard" << true << false;
        QTest::newRow("killed editing a saved project, restored")
            << FirstRun([](TestRecovery& t, QByteArray& left) { t.killed_after_edits(left, t.project_file()); })
            << true << "Restore" << true << true;
        QTest::newRow("closed with changes before the write was due, restored")
            << FirstRun([](TestRecovery& t, QByteArray& left) {
                   Session s;
                   s.start();
                   make_edits(*s.w, *s.answers, t.media_);
                   QVERIFY(!QFileInfo::exists(recovery_file()));
                   left = editing_state(*s.w);
                   s.w->close();
               })
            << true << "Restore" << true << true;
        QTest::newRow("saved after the copy was kept")
            << FirstRun([](TestRecovery& t, QByteArray&) {
                   Session s;
                   s.start();
                   t.edited_and_kept(s);
                   s.answers->save_answers << t.dir_.filePath(QStringLiteral("saved/edited.quiltwick"));
                   s.w->save_project();
                   QVERIFY(qw::test::finish_project_files(*s.w));
                   QVERIFY(!QFileInfo::exists(recovery_file()));
                   s.w->close();
               })
            << false << "" << false << false;
        QTest::newRow("a new project after the copy was kept")
            << FirstRun([](TestRecovery& t, QByteArray&) {
                   Session s;
                   s.start();
                   t.edited_and_kept(s);
                   s.w->new_project();
                   QVERIFY(!QFileInfo::exists(recovery_file()));
                   s.w->close();
               })
            << false << "" << false << false;
        QTest::newRow("opened a project, closed without changes")
            << FirstRun([](TestRecovery& t, QByteArray&) {
                   Session s;
                   s.start();
                   s.w->load_project_file(t.project_file());
                   QVERIFY(qw::test::finish_project_files(*s.w));
                   s.w->close();
               })
            << false << "" << false << false;
        QTest::newRow("left an unreadable copy")
            << FirstRun([](TestRecovery&, QByteArray&) {
                   QVERIFY(write_file(recovery_file(), R"({"media_items": [{"type": "video", "path": )"));
               })
            << true << "" << false << false;
    }

    void each_way_a_run_ends() {
        QFETCH(FirstRun, first_run);
        QFETCH(bool, file_left);
        QFETCH(QString, answer);
        QFETCH(bool, offered);
        QFETCH(bool, restored);

        QByteArray left;
        first_run(*this, left);
        if (QTest::currentTestFailed()) return;
        const QString file = recovery_file();
        QCOMPARE(QFileInfo::exists(file), file_left);
        const QByteArray bytes_left = read_file(file);

        log_->mark();
        {
            Session s;
            QCOMPARE(s.start(answer), offered);
            if (offered) {
                const FakeDialogs::Box& box = s.answers->boxes.constLast();
                QVERIFY2(box.text.startsWith("Restore the unsaved work from ") && box.text.endsWith('?'),
                         qPrintable(box.text));
                QCOMPARE(box.buttons, QStringList({"Restore", "Discard"}));
            }
            if (restored) {
                QCOMPARE(editing_state(*s.w), left);
                QVERIFY(s.w->windowTitle().endsWith('*'));
                QVERIFY(QFileInfo::exists(file));  // the copy of work still unsaved
            } else {
                QCOMPARE(queue_records(*s.w), QVariantList());
                QVERIFY(!s.w->windowTitle().endsWith('*'));
                QVERIFY(!QFileInfo::exists(file));
            }
            if (file_left && !offered) {
                // Set aside whole, with a line in the log and a box that says where.
                QCOMPARE(read_file(file + QStringLiteral(".bad")), bytes_left);
                QVERIFY2(log_->text().contains("[WARNING] Quiltwick: Recovery file " + file + " cannot be read"),
                         qPrintable(log_->text()));
                QVERIFY2(s.answers->boxes.constLast().text.contains("set aside as " + file + ".bad"),
                         qPrintable(s.answers->boxes.constLast().text));
            }
            s.w->close();
        }
        // Offered once: the next start offers only work that is still unsaved.
        Session next;
        QCOMPARE(next.start(), restored);
    }

    // Each window locks its slot off the GUI thread while it is built: two
    // windows built one right after the other, before either takes a recovery
    // step, still keep one copy each and never write over the other's.
    void windows_built_together_keep_a_copy_each() {
        Session first;
        Session second;
        QSignalSpy first_written(first.write_due(), &QTimer::timeout);
        QSignalSpy second_written(second.write_due(), &QTimer::timeout);
        ui(*first.w).overlay_text_edit()->setText(QStringLiteral("the first window"));
        ui(*second.w).overlay_text_edit()->setText(QStringLiteral("the second window"));
        QTRY_VERIFY_WITH_TIMEOUT(!first_written.isEmpty() && !second_written.isEmpty(), 60000);
        const QByteArray copies[] = {read_file(recovery_file()), read_file(second_recovery_file())};
        for (const char* text : {"the first window", "the second window"})
            QCOMPARE(int(copies[0].contains(text)) + int(copies[1].contains(text)), 1);
        first.w->close();
        second.w->close();
    }

    // A second window keeps a copy of its own and leaves the first one's
    // alone; the next start offers both, one after the other.
    void a_second_window_keeps_its_own_copy() {
        QByteArray second_state;
        {
            Session first;
            first.start();
            edited_and_kept(first);
            const QByteArray kept = read_file(recovery_file());
            {
                Session second;
                QVERIFY(!second.start());
                QSignalSpy written(second.write_due(), &QTimer::timeout);
                make_edits(*second.w, *second.answers, media_);
                ui(*second.w).overlay_text_edit()->setText(QStringLiteral("the second window"));
                QVERIFY(written.wait(60000));
                QVERIFY(QFileInfo::exists(second_recovery_file()));
                second_state = editing_state(*second.w);
                second.w->close();
            }
            QCOMPARE(read_file(recovery_file()), kept);
            first.w->close();
        }
        Session next;
        // The first window's copy is discarded, the second one's restored.
        QVERIFY(next.start(QStringList{"Discard", "Restore"}));
        QCOMPARE(editing_state(*next.w), second_state);
        QVERIFY(!QFileInfo::exists(second_recovery_file()));
        QVERIFY(QFileInfo::exists(recovery_file()));  // the restored work, now this window's
        next.w->close();
    }

    // A full disk under the copy: the status line says so, without a box,
    // while the work is unsaved and cannot be kept (also after an edit of the
    // queue has refreshed it), and stops once a write works again.
    void a_full_disk_shows_on_the_status_line() {
        const QString cache = QFileInfo(recovery_file()).absolutePath();
        QVERIFY(QDir().mkpath(cache));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256k", "tmpfs", cache}) != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {cache}); });
        const QString notice = QStringLiteral("Unsaved changes cannot be kept for recovery (");

        Session s;
        s.start();
        const WindowParts parts(*s.w);
        QSignalSpy written(s.write_due(), &QTimer::timeout);
        parts.overlay_text_edit()->setText(QStringLiteral("kept"));
        QVERIFY(written.wait(60000));
        QVERIFY(QFileInfo::exists(recovery_file()));

        QVERIFY(fill(cache));
        parts.overlay_text_edit()->setText(QStringLiteral("not kept"));
        QVERIFY(written.wait(60000));
        QVERIFY2(parts.status_label()->text().startsWith(notice) &&
                     parts.status_label()->text().contains("No space left on device"),
                 qPrintable(parts.status_label()->text()));
        s.answers->file_answers = {{media_.image}};
        s.answers->double_answers = {2.0};
        s.w->add_image_clicked();
        QVERIFY(written.wait(60000));
        QVERIFY2(parts.status_label()->text().startsWith(notice), qPrintable(parts.status_label()->text()));
        QCOMPARE(s.answers->boxes.size(), 0);

        QVERIFY(QFile::remove(QDir(cache).filePath(QStringLiteral("filler"))));
        parts.overlay_text_edit()->setText(QStringLiteral("kept again"));
        QVERIFY(written.wait(60000));
        QVERIFY2(!parts.status_label()->text().startsWith(notice), qPrintable(parts.status_label()->text()));
        QCOMPARE(read_project_document(recovery_file()).text, QStringLiteral("kept again"));
        s.w->close();
    }

    // Three windows gone, each with a copy: they are offered in turn, each
    // saying how old it is and whose work it is, until one is restored; the
    // copies still waiting are listed then, kept, and offered at the next
    // start. None is passed over in silence.
    void every_window_s_copy_is_offered() {
        const QString copies[] = {recovery_file(), second_recovery_file(), third_recovery_file()};
        const char* texts[] = {"the first window", "the second window", "the third window"};
        const qint64 ages[] = {5 * 60 + 10, 2 * 3600 + 10, 3 * 86400 + 10};
        for (int i = 0; i < 3; ++i) {
            ProjectContents work;
            work.text = QString::fromLatin1(texts[i]);
            if (i == 0) work.project_path = project_file();
            save_project_document(copies[i], work);
            QFile file(copies[i]);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ages[i]), QFileDevice::FileModificationTime));
        }
        const auto offers = [](const Session& s) {
            QStringList texts;
            for (const FakeDialogs::Box& box : std::as_const(s.answers->boxes))
                if (box.text.startsWith("Restore the unsaved work ")) texts << box.text;
            return texts;
        };
        {
            Session s;
            QVERIFY(s.start(QStringList{"Discard", "Restore"}));
            const QStringList offered = offers(s);
            QCOMPARE(offered.size(), 2);
            QVERIFY2(offered[0].startsWith("Restore the unsaved work from 5 minutes ago (") &&
                         offered[0].endsWith(") of the project " + QDir::toNativeSeparators(project_file()) + "?"),
                     qPrintable(offered[0]));
            QVERIFY2(offered[1].startsWith("Restore the unsaved work from 2 hours ago (") &&
                         offered[1].endsWith(") of an unsaved project?"),
                     qPrintable(offered[1]));
            const FakeDialogs::Box& waiting = s.answers->boxes.constLast();
            QCOMPARE(waiting.title, QStringLiteral("Restore Unsaved Work"));
            QVERIFY2(waiting.text.contains("- from 3 days ago (") && waiting.text.contains("offered again"),
                     qPrintable(waiting.text));
            QCOMPARE(s.answers->boxes.size(), 3);
            QCOMPARE(ui(*s.w).overlay_text_edit()->text(), QStringLiteral("the second window"));
            QVERIFY(!QFileInfo::exists(second_recovery_file()));
            QCOMPARE(read_project_document(recovery_file()).text, QStringLiteral("the second window"));
            QCOMPARE(read_project_document(third_recovery_file()).text, QStringLiteral("the third window"));
            s.w->close();  // the second window's work, still unsaved, stays kept
        }
        Session next;
        QVERIFY(next.start(QStringList{"Discard", "Restore"}));
        const QStringList offered = offers(next);
        QCOMPARE(offered.size(), 2);
        QVERIFY2(offered[0].startsWith("Restore the unsaved work from less than a minute ago ("), qPrintable(offered[0]));
        QVERIFY2(offered[1].startsWith("Restore the unsaved work from 3 days ago ("), qPrintable(offered[1]));
        QCOMPARE(next.answers->boxes.size(), 2);  // nothing more waits
        QCOMPARE(ui(*next.w).overlay_text_edit()->text(), QStringLiteral("the third window"));
        QVERIFY(!QFileInfo::exists(third_recovery_file()));
        QCOMPARE(read_project_document(recovery_file()).text, QStringLiteral("the third window"));
        next.w->close();
    }
};

QW_TEST_MAIN(TestRecovery)
#include "test_recovery.moc"
