// The media follower without a window, on real ffprobe and tiny media: probe
// results reach the queue and every undo state, unreadable files are marked
// and named, and the frame-rate check waits while the window is busy.
#include "common/test_main.h"
#include "media/media_jobs.h"
#include "media/media_test_support.h"
#include "media/preview_image_cache.h"
#include "session/activity_gate.h"
#include "session/edit_history.h"
#include "session/media_follower.h"
#include "session/project_session.h"
#include "session/queue_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

using namespace qw;
using namespace qw::test;

namespace {

struct Rig {
    ProjectSession session;
    ActivityGate gate;
    MediaJobs jobs{MediaJobLimits{}};
    PreviewImageCache pictures;
    MediaFollower follower;
    explicit Rig(const QString& folder) : follower(session, gate, jobs, pictures, folder) {}

    void add(const QueueEntry& entry) {
        session.history().begin();
        session.queue().append(entry);
        session.history().end(QStringLiteral("Add"));
    }
};

}  // namespace

class TestMediaFollower : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString clip25_;

private slots:
    void initTestCase() {
        clip25_ = make_video(dir_.path(), QStringLiteral("clip25.mp4"), QStringLiteral("25"), 1.0);
        QVERIFY(!clip25_.isEmpty());
    }

    // A probe is no edit: the length and rate land in the entry and in the
    // state an undo goes back to, without a step or "*" of their own.
    void probe_result_reaches_queue_and_history() {
        Rig rig(dir_.path());
        rig.add(video_entry(clip25_));
        rig.add(video_entry(clip25_));
        rig.session.mark_saved();
        QSignalSpy refreshed(&rig.follower, &MediaFollower::entries_refreshed);
        rig.follower.probe_video_duration(clip25_);
        QVERIFY(refreshed.wait(60000));
        for (int row = 0; row < 2; ++row) {
            QVERIFY(rig.session.queue().at(row).duration.has_value());
            QCOMPARE(rig.session.queue().at(row).frame_rate.value_or(0), 25.0);
        }
        QVERIFY(!rig.session.is_modified());
        rig.session.history().stack()->undo();
        QCOMPARE(rig.session.queue().count(), 1);
        QCOMPARE(rig.session.queue().at(0).frame_rate.value_or(0), 25.0);
    }

    // Files ffprobe cannot use, each named once on the status line and
    // listed with its reason for the stitch's refusal.
    void unreadable_files_are_named() {
        Rig rig(dir_.path());
        const QString fake = QDir(dir_.path()).filePath(QStringLiteral("notes.mp4"));
        QVERIFY(write_file(fake, "not a video at all"));
        rig.add(video_entry(fake));
        rig.add(video_entry(fake));
        rig.add(video_entry(clip25_));
        QVERIFY(rig.follower.unreadable_status_text().isEmpty());
        rig.follower.probe_video_duration(fake);
        rig.follower.probe_video_duration(clip25_);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.follower.unreadable_status_text().isEmpty(), 60000);
        QCOMPARE(rig.follower.unreadable_status_text(),
                 QStringLiteral("Cannot read notes.mp4: remove or replace before stitching."));
        const QStringList listed = rig.follower.unreadable_queue_files();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().startsWith(QDir::toNativeSeparators(fake) + QStringLiteral(": ")));
    }

    // A burst of results leads to one check; while the window stitches or
    // saves it is held back and falls due once idle; after closing, never.
    void frame_rate_check_waits_for_idle() {
        Rig rig(dir_.path());
        rig.add(video_entry(clip25_));
        QSignalSpy due(&rig.follower, &MediaFollower::frame_rate_check_due);
        for (int i = 0; i < 3; ++i) rig.follower.on_duration_probed(clip25_, 1.0, 25);
        QVERIFY(due.wait(5000));
        QTest::qWait(400);
        QCOMPARE(due.size(), 1);

        {
            ActivityGate::Token saving = rig.gate.begin(Activity::Saving);
            QVERIFY(!rig.follower.frame_rate_check_may_run());
            QTest::qWait(400);
            QCOMPARE(due.size(), 1);
        }
        QVERIFY(due.wait(5000));
        QVERIFY(rig.follower.frame_rate_check_may_run());

        {
            ActivityGate::Token stitching = rig.gate.begin(Activity::Stitching);
            QVERIFY(!rig.follower.frame_rate_check_may_run());
            rig.follower.stop_checks();
        }
        QTest::qWait(400);
        QCOMPARE(due.size(), 2);
        QVERIFY(!rig.follower.frame_rate_check_may_run());
    }
};

QW_TEST_GUILESS_MAIN(TestMediaFollower)
#include "test_media_follower.moc"
