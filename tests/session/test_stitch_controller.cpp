// The stitch controller without a window: the result's states through real
// stitches (real ffmpeg on tiny lavfi media), the last result kept while a
// stitch of the same contents runs, out of date after each kind of edit and
// current again after undo, its temporary files, and a stop that ends ffmpeg.
#include "common/test_main.h"
#include "media/media_test_support.h"
#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "session/stitch_controller.h"
#include "stitch/stitch_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <functional>
#include <memory>

using namespace qw;
using namespace qw::test;

using Edit = std::function<void(ProjectSession&)>;
Q_DECLARE_METATYPE(Edit)

namespace {

QueueEntry probed_video(const QString& path, double seconds) {
    QueueEntry entry = video_entry(path);
    entry.duration = seconds;
    entry.frame_rate = 24;
    return entry;
}

// A queue edit made the way the window's commands make them: one undo step.
Edit queue_command(std::function<void(QueueModel&)> change) {
    return [change](ProjectSession& s) {
        s.history().begin();
        change(s.queue());
        s.history().end(QStringLiteral("Edit Queue"));
    };
}

// A background result written into one row, no step of its own (as a probe's).
Edit background(int row, std::function<void(QueueEntry&)> change) {
    return [row, change](ProjectSession& s) {
        QueueEntry entry = s.queue().at(row);
        change(entry);
        s.queue().replace(row, entry);
        s.history().patch([&](QueueEntry& e) {
            if (e.path == entry.path) change(e);
        });
    };
}

// The session, the gate and the controller, in the order they must go.
struct Stitcher {
    ProjectSession session;
    ActivityGate gate;
    std::unique_ptr<StitchController> controller = std::make_unique<StitchController>(session, gate);
    std::unique_ptr<QSignalSpy> finished =
        std::make_unique<QSignalSpy>(controller.get(), &StitchController::finished);

    explicit Stitcher(const QList<QueueEntry>& queue) {
        ProjectContents contents;
        contents.media_items = queue;
        session.load(contents, QString());
    }
    ~Stitcher() { controller.reset(); }

    StitchController& c() const { return *controller; }
    // Starts a stitch (cancelled at once when asked) and waits for its result.
    JobResult stitch(bool cancel = false) {
        const qsizetype before = finished->count();
        QString error;
        if (!controller->start({}, &error)) return JobResult::failed(QStringLiteral("not started: ") + error);
        if (cancel) controller->cancel();
        if (!finished->wait(240000) && finished->count() == before)
            return JobResult::failed(QStringLiteral("no result in time"));
        return finished->last().at(0).value<JobResult>();
    }
};

}  // namespace

class TestStitchController : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString a_, b_, long_;

    QString saved_path(const QString& name) const { return QDir(dir_.path()).filePath("saved/" + name); }

private slots:
    void initTestCase() {
        qRegisterMetaType<JobResult>();
        qRegisterMetaType<StitchResultState>();
        a_ = make_video(dir_.path(), "a.mp4", "24", 0.5);
        b_ = make_video(dir_.path(), "b.mp4", "24", 0.5);
        long_ = make_video(dir_.path(), "long.mp4", "24", 30.0, "640x360");
        for (const QString& f : {a_, b_, long_}) QVERIFY(!f.isEmpty());
        QVERIFY(QDir().mkpath(saved_path(QString())));
    }

    // One result from its first stitch to its end: temporary, saved, kept
    // while the same contents are stitched again, back after that stitch is
    // cancelled, out of date after an edit and current after its undo.
    void a_result_through_its_states() {
        Stitcher s({probed_video(a_, 0.5), probed_video(b_, 0.5)});
        QSignalSpy states(s.controller.get(), &StitchController::state_changed);
        QCOMPARE(s.c().state(), StitchResultState::None);

        QString error;
        QVERIFY(s.c().start({}, &error));
        QVERIFY(s.c().is_running());
        QCOMPARE(s.gate.current(), Activity::Stitching);
        QVERIFY(s.c().worker_created());
        const QString first = s.c().temporary_file();
        QVERIFY(QFileInfo(first).fileName().startsWith("stitched_temp_"));
        QCOMPARE(s.c().state(), StitchResultState::None);  // nothing to keep yet
        QVERIFY(!s.c().start({}, &error));                  // one at a time
        QVERIFY(error.contains("has to wait until the stitch is done"));
        QVERIFY(s.finished->wait(240000));
        QVERIFY(s.finished->last().at(0).value<JobResult>().ok());
        QVERIFY(s.gate.is_idle());
        QCOMPARE(s.c().state(), StitchResultState::Temporary);
        QCOMPARE(s.c().output_file(), first);
        QVERIFY(QFileInfo(first).size() > 0);
        QVERIFY(s.c().has_unsaved_result());
        QCOMPARE(states.last().at(0).value<StitchResultState>(), StitchResultState::Temporary);

        const QString target = saved_path("states.mp4");
        QVERIFY(s.c().save_copy(target, &error));
        QCOMPARE(s.c().state(), StitchResultState::Saved);
        QCOMPARE(s.c().output_file(), target);
        QVERIFY(QFileInfo::exists(first));  // it can be saved again
        QVERIFY(!s.c().has_unsaved_result());

        // The same contents again: the result is kept while the stitch runs,
        // and the cancel gives it back (still saved) and removes the new output.
        QVERIFY(s.c().start({}, &error));
        const QString second = s.c().temporary_file();
        QVERIFY(second != first);
        QCOMPARE(s.c().state(), StitchResultState::Kept);
        QCOMPARE(s.c().result_file(), first);
        s.c().cancel();
        QVERIFY(s.gate.cancelling());
        QVERIFY(s.finished->wait(60000));
        QCOMPARE(s.finished->last().at(0).value<JobResult>().outcome, JobOutcome::Cancelled);
        QCOMPARE(s.c().state(), StitchResultState::Saved);
        QCOMPARE(s.c().temporary_file(), first);
        QCOMPARE(s.c().output_file(), target);
        QVERIFY(!QFileInfo::exists(second));

        s.session.set_overlay_text(QStringLiteral("Later"));
        QCOMPARE(s.c().state(), StitchResultState::OutOfDate);
        QVERIFY(s.c().is_out_of_date());
        s.session.history().stack()->undo();
        QCOMPARE(s.c().state(), StitchResultState::Saved);

        QVERIFY(s.c().forget_result());
        QCOMPARE(s.c().state(), StitchResultState::None);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo(target).size() > 0);  // the user's copy
        QVERIFY(s.c().output_file().isEmpty());
        QVERIFY(!s.c().forget_result());
    }

    // A stitch that does not succeed gives the last result back only when it
    // was of the same contents; otherwise that result is not the contents'
    // any more and goes (its temporary file removed, a saved copy left alone).
    void ending_without_success_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("same_contents");
        QTest::addColumn<bool>("saved_before");
        QTest::newRow("cancelled, same contents") << true << true << false;
        QTest::newRow("failed, same contents") << false << true << false;
        QTest::newRow("cancelled, changed contents") << true << false << false;
        QTest::newRow("failed, changed contents, saved copy") << false << false << true;
    }
    void ending_without_success() {
        QFETCH(bool, cancel);
        QFETCH(bool, same_contents);
        QFETCH(bool, saved_before);
        // Its own copy of a clip: the failures take it away.
        const QString clip = QDir(dir_.path()).filePath(QStringLiteral("clip %1.mp4").arg(QTest::currentDataTag()));
        QFile::remove(clip);
        QVERIFY(QFile::copy(a_, clip));
        Stitcher s({probed_video(clip, 0.5), probed_video(b_, 0.5)});
        QVERIFY(s.stitch().ok());
        const QString first = s.c().temporary_file();
        const QString target = saved_path(QStringLiteral("%1.mp4").arg(QTest::currentDataTag()));
        if (saved_before) QVERIFY(s.c().save_copy(target));
        if (!same_contents) s.session.set_overlay_text(QStringLiteral("Changed"));
        if (!cancel) QVERIFY(QFile::rename(clip, clip + ".away"));  // the render fails at its check

        const JobResult result = s.stitch(cancel);
        QCOMPARE(result.outcome, cancel ? JobOutcome::Cancelled : JobOutcome::Failed);
        if (!cancel) QVERIFY2(result.message.contains("File not found"), qPrintable(result.message));
        QVERIFY(s.gate.is_idle());
        QVERIFY(!s.c().is_running());
        if (same_contents) {
            QCOMPARE(s.c().state(), StitchResultState::Temporary);
            QCOMPARE(s.c().temporary_file(), first);
            QCOMPARE(s.c().output_file(), first);
            QVERIFY(QFileInfo(first).size() > 0);
        } else {
            QCOMPARE(s.c().state(), StitchResultState::None);
            QVERIFY(s.c().temporary_file().isEmpty());
            QVERIFY(s.c().output_file().isEmpty());
            QVERIFY(!QFileInfo::exists(first));
        }
        QCOMPARE(QFileInfo::exists(target), saved_before);
        // No output of the run that did not succeed is left.
        const QStringList left = QDir(QDir::tempPath())
                                     .entryList({QStringLiteral("stitched_temp_%1-*").arg(QCoreApplication::applicationPid())});
        QCOMPARE(left, same_contents ? QStringList{QFileInfo(first).fileName()} : QStringList{});
        QFile::rename(clip + ".away", clip);
    }

    // What a render reads: every kind of edit makes the result out of date,
    // and undo makes it current again; what the render does not read leaves
    // it current. No render is needed: the result is taken over as made from
    // the contents as they are.
    void out_of_date_after_an_edit_data() {
        QTest::addColumn<bool>("with_soundtrack");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("out_of_date");
        QTest::addColumn<bool>("undoable");
        const QString song = QDir(dir_.path()).filePath("song.m4a");
        const auto soundtrack = [song](double start) {
            return Edit([song, start](ProjectSession& s) { s.set_audio_track(AudioTrackSettings{song, start, 1.0, 0, 0}); });
        };
        QTest::newRow("queue: entry added")
            << false << queue_command([this](QueueModel& q) { q.append(probed_video(a_, 0.5)); }) << true << true;
        QTest::newRow("queue: entry removed")
            << false << queue_command([](QueueModel& q) { q.remove({2}); }) << true << true;
        QTest::newRow("queue: entries moved") << false << queue_command([](QueueModel& q) {
            const QueueEntry first = q.at(0);
            q.remove({0});
            q.insert(1, {first});
        }) << true << true;
        QTest::newRow("queue: still's length") << false << queue_command([](QueueModel& q) {
            QueueEntry still = q.at(2);
            still.duration = 4.0;
            q.replace(2, still);
        }) << true << true;
        QTest::newRow("queue: cross-fade added") << false << queue_command([](QueueModel& q) {
            q.insert(1, {transition_entry(QStringLiteral("cross_fade"), 0.5)});
        }) << true << true;
        QTest::newRow("text") << false << Edit([](ProjectSession& s) { s.set_overlay_text(QStringLiteral("Summer")); })
                              << true << true;
        QTest::newRow("shape") << false
                               << Edit([](ProjectSession& s) { s.set_orientation(QStringLiteral("landscape")); })
                               << true << true;
        QTest::newRow("rate") << false << Edit([](ProjectSession& s) { s.set_frame_rate(60); }) << true << true;
        QTest::newRow("soundtrack chosen") << false << soundtrack(0.0) << true << true;
        QTest::newRow("soundtrack cleared") << true << Edit([](ProjectSession& s) { s.set_audio_track({}); }) << true
                                            << true;
        QTest::newRow("soundtrack start") << true << soundtrack(0.5) << true << true;
        QTest::newRow("mix under a soundtrack") << true << Edit([](ProjectSession& s) {
            s.set_soundtrack_mix(SoundtrackMix{0.5, 1.0, false});
        }) << true << true;
        // Nothing of these reaches the render.
        QTest::newRow("text: spaces around it") << false << Edit([](ProjectSession& s) {
            s.set_overlay_text(QStringLiteral("Title "));
        }) << false << true;
        QTest::newRow("mix without a soundtrack") << false << Edit([](ProjectSession& s) {
            s.set_soundtrack_mix(SoundtrackMix{0.5, 1.0, true});
        }) << false << true;
        QTest::newRow("probed frame rate") << false << background(0, [](QueueEntry& e) { e.frame_rate = 25; }) << false
                                           << false;
        QTest::newRow("probed length of a clip the stitch measured")
            << false << background(1, [](QueueEntry& e) { e.duration = 0.5; }) << false << false;
        // A length that changed is another cut of the clip.
        QTest::newRow("probed length changed") << false << background(0, [](QueueEntry& e) { e.duration = 0.75; })
                                               << true << false;
    }
    void out_of_date_after_an_edit() {
        QFETCH(bool, with_soundtrack);
        QFETCH(Edit, edit);
        QFETCH(bool, out_of_date);
        QFETCH(bool, undoable);
        const QString song = QDir(dir_.path()).filePath("song.m4a");
        if (!QFileInfo::exists(song)) QVERIFY(make_audio(dir_.path(), "song.m4a", 1.0) == song);
        Stitcher s({probed_video(a_, 0.5), video_entry(b_), image_entry(QStringLiteral("/stills/c.png"), 2.0)});
        s.session.set_overlay_text(QStringLiteral("Title"));
        if (with_soundtrack) s.session.set_audio_track(AudioTrackSettings{song, 0, 1.0, 0, 0});
        s.session.history().clear();
        const QString file = QDir(dir_.path()).filePath("taken.mp4");
        QVERIFY(write_file(file, "render"));
        s.c().take_result(file);
        QCOMPARE(s.c().state(), StitchResultState::Temporary);
        QSignalSpy states(s.controller.get(), &StitchController::state_changed);

        edit(s.session);
        QCOMPARE(s.c().is_out_of_date(), out_of_date);
        QCOMPARE(s.c().state(), out_of_date ? StitchResultState::OutOfDate : StitchResultState::Temporary);
        QCOMPARE(states.count(), out_of_date ? 1 : 0);
        QVERIFY(QFileInfo::exists(file));  // still there to save
        if (!undoable) return;
        QVERIFY(s.session.history().stack()->canUndo());
        s.session.history().stack()->undo();
        QCOMPARE(s.c().state(), StitchResultState::Temporary);
        QCOMPARE(states.count(), out_of_date ? 2 : 0);
    }

    // Files the controller holds go when they stop being the result and when
    // it goes; a saved copy is never removed.
    void temporary_files_are_removed() {
        const QString taken = QDir(dir_.path()).filePath("first.mp4");
        const QString later = QDir(dir_.path()).filePath("second.mp4");
        const QString target = saved_path("kept.mp4");
        QVERIFY(write_file(taken, "first"));
        QVERIFY(write_file(later, "second"));
        {
            Stitcher s({probed_video(a_, 0.5), probed_video(b_, 0.5)});
            s.c().take_result(taken);
            s.c().take_result(later);  // replaces the first
            QVERIFY(!QFileInfo::exists(taken));
            QVERIFY(s.c().save_copy(target));
            QCOMPARE(read_file(target), QByteArray("second"));
        }
        QVERIFY(!QFileInfo::exists(later));
        QCOMPARE(read_file(target), QByteArray("second"));

        // Keeping a copy never replaces a file that is there.
        QVERIFY(write_file(later, "third"));
        Stitcher s({probed_video(a_, 0.5)});
        s.c().take_result(later);
        QString error;
        const QString copy = s.c().keep_copy(saved_path(QString()), QStringLiteral("kept.mp4"), &error);
        QCOMPARE(copy, saved_path("kept (2).mp4"));
        QCOMPARE(read_file(copy), QByteArray("third"));
        QCOMPARE(read_file(target), QByteArray("second"));
        QCOMPARE(s.c().state(), StitchResultState::Saved);
        s.c().remove_temporary_files();
        QVERIFY(!QFileInfo::exists(later));
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(s.c().state(), StitchResultState::None);
    }

    // stop_and_wait ends a running ffmpeg within a fraction of a second and
    // settles the run without a result; a stitch started next is not
    // disturbed by anything the stopped one had on its way.
    void stop_and_wait_ends_ffmpeg_promptly() {
        Stitcher s({probed_video(long_, 30.0), probed_video(long_, 30.0)});
        QSignalSpy progress(s.controller.get(), &StitchController::progress);
        QVERIFY(s.c().start({}));
        const QString output = s.c().temporary_file();
        const qint64 self = QCoreApplication::applicationPid();
        const auto ffmpeg_running = [self] {
            for (qint64 child : child_processes(self))
                if (process_name(child) == QLatin1String("ffmpeg")) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ffmpeg_running() && progress.contains(QVariantList{5}), 60000);
        QTest::qWait(300);  // well inside the clip's encode
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(s.c().stop_and_wait(2000));
        const qint64 took = stopping.elapsed();
        qInfo("stop_and_wait took %lld ms", took);
        // About 50 ms unloaded; the bound leaves room for a loaded machine and
        // is still a small part of the clip's encode.
        QVERIFY2(took < 1500, qPrintable(QStringLiteral("%1 ms").arg(took)));
        QVERIFY(!ffmpeg_running());
        QVERIFY(!s.c().is_running());
        QVERIFY(s.gate.is_idle());
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(s.c().state(), StitchResultState::None);

        // The stopped run's report is never delivered; the next run's is.
        const JobResult next = s.stitch(true);
        QCOMPARE(next.outcome, JobOutcome::Cancelled);
        QCoreApplication::processEvents();
        QCOMPARE(s.finished->count(), 1);
    }
};

QW_TEST_GUILESS_MAIN(TestStitchController)
#include "test_stitch_controller.moc"
