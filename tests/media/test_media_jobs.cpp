// The background media jobs: their own bounded pool, time bounds on every tool
// run (a FIFO named like a video never answers), cancellation and draining.

#include "common/test_main.h"
#include "media/media_jobs.h"
#include "media_test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

using namespace qw;

namespace {

QString make_fifo(const QString& path) {
    QFile::remove(path);
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

int thread_count() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

}  // namespace

class TestMediaJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hung_runs_are_killed_and_others_proceed();
    void cancel_all_and_drain();
    void many_files_start_no_thread_each();
    void soundtrack_length_and_picture_check();

private:
    QTemporaryDir media_;
    QTemporaryDir cache_;
    QString video_;
};

void TestMediaJobs::initTestCase() {
    video_ = test::make_video(media_.path(), "clip.mp4", "25", 1.0);
    QVERIFY(!video_.isEmpty());
}

void TestMediaJobs::hung_runs_are_killed_and_others_proceed() {
    // Two turns, both taken by runs that never end, and a real video behind them.
    const QString stuck_a = make_fifo(media_.filePath("stuck_a.mp4"));
    const QString stuck_b = make_fifo(media_.filePath("stuck_b.mov"));
    QVERIFY(!stuck_a.isEmpty() && !stuck_b.isEmpty());
    // Bounds long enough for the real video's runs on a loaded machine.
    MediaJobs jobs({.max_running = 2, .probe_timeout_ms = 5000, .thumbnail_timeout_ms = 5000, .release_ms = 0});
    QSignalSpy probed(&jobs, &MediaJobs::probe_finished);
    QSignalSpy failed(&jobs, &MediaJobs::probe_failed);
    QSignalSpy thumbs(&jobs, &MediaJobs::thumbnail_ready);
    QSignalSpy idle(&jobs, &MediaJobs::idle);
    jobs.probe_video(stuck_a);
    jobs.probe_video(stuck_b);
    QVERIFY(jobs.request_thumbnail(stuck_a, cache_.path()));
    QVERIFY(jobs.request_thumbnail(stuck_b, cache_.path()));
    jobs.probe_video(video_);
    QVERIFY(jobs.request_thumbnail(video_, cache_.path()));
    QVERIFY(idle.wait(60000));

    QCOMPARE(probed.count(), 1);
    QCOMPARE(probed.at(0).at(0).toString(), video_);
    QCOMPARE(failed.count(), 2);
    for (const QList<QVariant>& f : failed) {
        QVERIFY(f.at(0).toString() == stuck_a || f.at(0).toString() == stuck_b);
        QVERIFY2(f.at(1).toString().contains(QStringLiteral("timed out")), qPrintable(f.at(1).toString()));
    }
    QCOMPARE(thumbs.count(), 3);
    for (const QList<QVariant>& t : thumbs) {
        const bool real = t.at(0).toString() == video_;
        QCOMPARE(t.at(1).toString().isEmpty(), !real);
    }
    QCOMPARE(jobs.unfinished(), 0);
}

void TestMediaJobs::cancel_all_and_drain() {
    QStringList stuck;
    for (int i = 0; i < 4; ++i) stuck << make_fifo(media_.filePath(QStringLiteral("hang_%1.mp4").arg(i)));
    // Time bounds far beyond the test: only the cancellation can end these.
    MediaJobs jobs({.max_running = 2, .probe_timeout_ms = 600000, .thumbnail_timeout_ms = 600000, .release_ms = 0});
    QSignalSpy failed(&jobs, &MediaJobs::probe_failed);
    QSignalSpy ended(&jobs, &MediaJobs::ended);
    QSignalSpy idle(&jobs, &MediaJobs::idle);
    for (const QString& s : stuck) jobs.probe_video(s);
    QCOMPARE(jobs.unfinished(), 4);
    QVERIFY(!jobs.drain(300));  // two hang, two wait for a turn
    // The raster painter's pool stays free for painting.
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    jobs.cancel_all();
    QVERIFY(jobs.drain(5000));
    QVERIFY(idle.wait(5000));
    QCOMPARE(jobs.unfinished(), 0);
    // The two that ran were killed, the waiting two never started: all four
    // end cancelled, none as a failure.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(ended.count(), 4);
    QSet<QString> cancelled;
    for (const QList<QVariant>& e : ended) {
        QCOMPARE(e.at(0).value<MediaJobs::Kind>(), MediaJobs::Kind::VideoProbe);
        QCOMPARE(e.at(2).value<JobResult>().outcome, JobOutcome::Cancelled);
        cancelled.insert(e.at(1).toString());
    }
    QCOMPARE(cancelled, QSet<QString>(stuck.begin(), stuck.end()));

    // Jobs queued after a cancellation run normally.
    QSignalSpy probed(&jobs, &MediaJobs::probe_finished);
    jobs.probe_video(video_);
    QVERIFY(probed.wait(30000));
}

void TestMediaJobs::many_files_start_no_thread_each() {
    MediaJobs jobs({.max_running = 2, .probe_timeout_ms = 20000, .thumbnail_timeout_ms = 5000, .release_ms = 0});
    QSignalSpy idle(&jobs, &MediaJobs::idle);
    const int before = thread_count();
    for (int i = 0; i < 40; ++i) {
        jobs.probe_video(video_);
        jobs.request_thumbnail(media_.filePath(QStringLiteral("missing_%1.mp4").arg(i)), cache_.path());
    }
    QVERIFY2(thread_count() <= before + jobs.max_running(),
             qPrintable(QStringLiteral("%1 threads before, %2 after").arg(before).arg(thread_count())));
    QVERIFY(idle.wait(120000));
}

// The soundtrack's length and the picture check of a file the preview could
// not decode come back as signals, whatever the file holds.
void TestMediaJobs::soundtrack_length_and_picture_check() {
    const QString text = media_.filePath(QStringLiteral("notes.mp4"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("just some text\n");
    file.close();
    MediaJobs jobs({.max_running = 2, .probe_timeout_ms = 20000, .thumbnail_timeout_ms = 5000, .release_ms = 0});
    QSignalSpy lengths(&jobs, &MediaJobs::audio_probed);
    QSignalSpy pictures(&jobs, &MediaJobs::picture_checked);
    QSignalSpy idle(&jobs, &MediaJobs::idle);
    jobs.probe_audio(video_);
    jobs.probe_audio(text);
    QVERIFY(jobs.check_picture(video_));
    QVERIFY(jobs.check_picture(text));
    QVERIFY(!jobs.check_picture(text));  // one on its way already
    QVERIFY(idle.wait(60000));

    QHash<QString, double> length;
    for (const QList<QVariant>& l : lengths) length.insert(l.at(0).toString(), l.at(1).toDouble());
    QCOMPARE(length.size(), 2);
    QVERIFY2(qAbs(length.value(video_) - 1.0) < 0.1, qPrintable(QString::number(length.value(video_))));
    QCOMPARE(length.value(text), 0.0);
    QHash<QString, bool> picture;
    for (const QList<QVariant>& p : pictures) picture.insert(p.at(0).toString(), p.at(1).toBool());
    QCOMPARE(picture, (QHash<QString, bool>{{video_, true}, {text, false}}));
}

QW_TEST_GUI_MAIN(TestMediaJobs)
#include "test_media_jobs.moc"
