// Video thumbnails (cache names, reuse, failures, the time limit) and stills
// decoded for the preview (EXIF orientation, bounded size).

#include "common/test_main.h"
#include "media/frame_grab.h"
#include "media/media_jobs.h"
#include "media/preview_image_cache.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "media_test_support.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QtTest>

using namespace qw;

namespace {

// A JPEG with an EXIF block holding only the orientation tag, put right after
// the JFIF header (or after SOI when there is none).
QByteArray with_exif_orientation(const QByteArray& jpeg, quint16 orientation) {
    // Builds a minimal big-endian TIFF block with a single IFD entry, the form EXIF data takes
    // inside a JPEG APP1 segment.
    QByteArray tiff;
    tiff += QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);  // big-endian, first IFD at 8
    tiff += QByteArray("\x00\x01", 2);                       // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);  // Orientation, SHORT, count 1
    // The SHORT value is written high byte first to match the big-endian header.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);              // value padding
    tiff += QByteArray("\x00\x00\x00\x00", 4);      // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment length counts its own two length bytes but not the FF E1 marker, hence
    // payload size plus 2.
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;

    // FF E0 at bytes 2-3 means a JFIF APP0 segment follows SOI; its length at bytes 4-5, plus 4
    // for SOI and marker, puts the new segment just after it.
    qsizetype at = 2;  // after SOI
    if (jpeg.size() > 6 && uchar(jpeg[2]) == 0xff && uchar(jpeg[3]) == 0xe0)
        at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    // The new segment is spliced in and the rest of the image bytes are left as they were.
    return jpeg.left(at) + app1 + jpeg.mid(at);
}

// The thresholds leave room for JPEG compression, which shifts pure red and blue slightly.
bool is_reddish(QRgb c) { return qRed(c) > 180 && qBlue(c) < 90 && qGreen(c) < 90; }

}  // namespace

// Each thumbnail and frame-grab test puts a shell script named ffmpeg first on PATH; the still
// tests call ffmpeg only to make or render pictures.
class TestThumbnail : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cache_file_names_data();
    void cache_file_names();
    void command_line();
    void extracted_once_and_reused();
    void zero_byte_file_is_replaced();
    void nothing_to_extract_data();
    void nothing_to_extract();
    void non_video_logs_warning();
    void time_limit_kills_the_run();
    void tool_that_cannot_start();
    void worker_reports_once_data();
    void worker_reports_once();
    void many_at_once_take_turns();
    void frame_grab_data();
    void frame_grab();
    void frame_grab_time_limit();
    void frame_grabs_end_when_cancelled();

    void still_turned_by_exif_like_ffmpeg();
    void still_scaled_to_bound_data();
    void still_scaled_to_bound();
    void still_that_does_not_decode();
    void cache_keeps_within_budget();
    void changed_files_are_not_shown_stale();

private:
    // Writes body as the ffmpeg script in tools_ and puts tools_ first on PATH, so a lookup by
    // name finds it before the real tool.
    void use_stand_in(const QByteArray& body);
    // Counts the "run" lines the default script appends, one per ffmpeg start.
    int runs() const;

    QTemporaryDir media_;
    QString video_;
    QString text_file_;
    // Recreated in init() and deleted in cleanup(), so each test starts with an empty tools
    // directory, no runs file and an empty cache.
    QTemporaryDir* tools_ = nullptr;
    QTemporaryDir* cache_ = nullptr;
    // PATH as it was before any script; it is restored after each test, and use_stand_in prepends
    // to it.
    QByteArray old_path_;
};

void TestThumbnail::initTestCase() {
    // A 0.5 s, 320x240, 25 fps clip; its thumbnails come out at width 960.
    video_ = test::make_video(media_.path(), "clip.mp4", "25", 0.5, "320x240");
    QVERIFY(!video_.isEmpty());
    text_file_ = media_.filePath("readme.mp4");
    QVERIFY(test::write_file(text_file_, "plain text, not a video\n"));
    // Saved once, before init() first changes PATH.
    old_path_ = qgetenv("PATH");
}

void TestThumbnail::init() {
    tools_ = new QTemporaryDir;
    cache_ = new QTemporaryDir;
    // By default a stand-in that counts its runs and hands over to the real ffmpeg.
    use_stand_in("echo run >> '" + tools_->filePath("runs").toUtf8() + "'\nexec /usr/bin/ffmpeg \"$@\"");
}

void TestThumbnail::cleanup() {
    qputenv("PATH", old_path_);
    delete tools_;
    delete cache_;
}

void TestThumbnail::use_stand_in(const QByteArray& body) {
    QVERIFY(test::write_script(tools_->filePath("ffmpeg"), body));
    // PATH is rebuilt from the saved copy each time, so repeated calls do not stack directories.
    qputenv("PATH", tools_->path().toUtf8() + ':' + old_path_);
}

int TestThumbnail::runs() const { return int(test::read_file(tools_->filePath("runs")).count("run")); }

void TestThumbnail::cache_file_names_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // The same file written with doubled separators or dot segments must map to the same name, so
    // the path is cleaned before the name is derived.
    QTest::newRow("absolute") << "/tmp/quiltwick/clip.mp4" << "67ef286d5de07ce517a474918c7eb497.png";
    QTest::newRow("doubled separators") << "/tmp//quiltwick///clip.mp4" << "67ef286d5de07ce517a474918c7eb497.png";
    QTest::newRow("dot segments") << "/tmp/x/../quiltwick/./clip.mp4" << "67ef286d5de07ce517a474918c7eb497.png";
    // A non-ASCII path gets its own fixed name.
    QTest::newRow("UTF-8 bytes") << QString::fromUtf8("/tmp/quiltwick/vid\xc3\xa9o.mp4")
                                 << "59b3564fb2c65b0df6276edda0c73fff.png";
}

void TestThumbnail::cache_file_names() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    // These video paths need not exist; the name still comes out, placed inside the given cache
    // directory.
    QCOMPARE(thumbnail_file_path(path, "/cache/dir"), "/cache/dir/" + name);
}

void TestThumbnail::command_line() {
    // The command seeks to the start, writes one frame as an image, and scales it to width 960
    // with the height kept in proportion (-1).
    QCOMPARE(thumbnail_command("ffmpeg", "/v/a b.mp4", "/c/x.png").join('|'),
             QStringLiteral("ffmpeg|-y|-ss|00:00:00.000|-i|/v/a b.mp4|-vframes|1|-f|image2|-vf|scale=960:-1|/c/x.png"));
    // A relative video path maps to the same file as its absolute form.
    const QString cwd = QDir::currentPath();
    // The working directory is changed only around the one call and put back before anything can
    // fail.
    QDir::setCurrent(media_.path());
    const QString relative = thumbnail_file_path("clip.mp4", "/c");
    QDir::setCurrent(cwd);
    // "clip.mp4" resolved inside media_ is the same file as video_, so both give one cache name.
    QCOMPARE(relative, thumbnail_file_path(video_, "/c"));
}

void TestThumbnail::extracted_once_and_reused() {
    test::LogCapture log;
    const QString thumb = get_video_thumbnail(video_, cache_->path());
    QCOMPARE(thumb, thumbnail_file_path(video_, cache_->path()));
    QCOMPARE(runs(), 1);
    const QImage image(thumb);
    // 320x240 scaled to width 960 keeps its 4:3 shape: 960x720.
    QCOMPARE(image.size(), QSize(960, 720));
    QVERIFY(log.text().contains("[INFO] Quiltwick: Successfully extracted thumbnail for video: " + video_));

    QCOMPARE(get_video_thumbnail(video_, cache_->path()), thumb);
    QCOMPARE(runs(), 1);  // the file is reused, ffmpeg is not run again
}

void TestThumbnail::zero_byte_file_is_replaced() {
    // An empty file already at the cache name counts as no thumbnail and is overwritten by a new
    // run.
    const QString thumb = thumbnail_file_path(video_, cache_->path());
    QVERIFY(test::write_file(thumb, QByteArray()));
    QCOMPARE(get_video_thumbnail(video_, cache_->path()), thumb);
    QCOMPARE(runs(), 1);
    QVERIFY(QFileInfo(thumb).size() > 0);
    QVERIFY(!QImage(thumb).isNull());
}

void TestThumbnail::nothing_to_extract_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing") << "/nonexistent/clip.mp4";
}

void TestThumbnail::nothing_to_extract() {
    QFETCH(QString, path);
    QCOMPARE(get_video_thumbnail(path, cache_->path()), QString());
    // Empty and missing paths are turned away before any ffmpeg run.
    QCOMPARE(runs(), 0);
}

void TestThumbnail::non_video_logs_warning() {
    test::LogCapture log;
    QCOMPARE(get_video_thumbnail(text_file_, cache_->path()), QString());
    const QString text = log.text();
    // The warning gives the video path followed by ffmpeg's own error text.
    QVERIFY2(text.contains("[WARNING] Quiltwick: Failed to extract thumbnail for " + text_file_ + ": "),
             qPrintable(text));
    QVERIFY2(text.contains("Invalid data found when processing input"), qPrintable(text));  // the tool's own words
}

void TestThumbnail::time_limit_kills_the_run() {
    // The script records its PID and becomes sleep, so only the time limit can end it.
    use_stand_in("echo $$ > '" + tools_->filePath("pid").toUtf8() + "'\nexec sleep 30");
    test::LogCapture log;
    // The third argument is a 300 ms limit; a timeout gives an empty path and logs an error and
    // the failed command.
    QCOMPARE(get_video_thumbnail(video_, cache_->path(), 300), QString());
    const QString text = log.text();
    QVERIFY2(text.contains("[ERROR] Quiltwick: Exception extracting thumbnail for video: " + video_), qPrintable(text));
    QVERIFY2(text.contains("[DEBUG] Quiltwick: Thumbnail command failed: "), qPrintable(text));
    const QByteArray pid = test::read_file(tools_->filePath("pid")).trimmed();
    QVERIFY(!pid.isEmpty());
    // The PID's /proc entry is gone only once the process has been killed and collected.
    QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)), "the timed-out ffmpeg was left running");
}

void TestThumbnail::tool_that_cannot_start() {
    // An executable whose interpreter does not exist: the start itself fails.
    QVERIFY(test::write_file(tools_->filePath("ffmpeg"), "#!/nonexistent/interpreter\n"));
    test::LogCapture log;
    // A start failure is logged as an error, as a timeout is, not as the warning a failed
    // extraction gives.
    QCOMPARE(get_video_thumbnail(video_, cache_->path()), QString());
    QVERIFY2(log.text().contains("[ERROR] Quiltwick: Exception extracting thumbnail for video: " + video_),
             qPrintable(log.text()));
}

void TestThumbnail::worker_reports_once_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("video") << true;
    QTest::newRow("missing video") << false;
}

void TestThumbnail::worker_reports_once() {
    QFETCH(bool, exists);
    const QString path = exists ? video_ : media_.filePath("gone.mp4");
    // run() executes on this thread, so the single emission is counted before it returns.
    ThumbnailWorker worker(path, cache_->path());
    QSignalSpy spy(&worker, &ThumbnailWorker::thumbnail_ready);
    worker.run();
    QCOMPARE(worker.result().outcome, exists ? JobOutcome::Succeeded : JobOutcome::Failed);
    // thumbnail_ready is emitted exactly once whether the job succeeds or fails; a failure sends
    // an empty thumbnail path.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), path);
    QCOMPARE(spy.at(0).at(1).toString(), exists ? thumbnail_file_path(video_, cache_->path()) : QString());
}

void TestThumbnail::many_at_once_take_turns() {
    // Each stand-in run notes how many runs are going on beside it, then takes
    // 0.4 s, writes a small file and succeeds.
    const QByteArray running = tools_->filePath("running").toUtf8();
    const QByteArray seen = tools_->filePath("seen").toUtf8();
    QVERIFY(QDir().mkpath(QString::fromUtf8(running)));
    // "for last; do :; done" leaves the last argument, the output file, in $last; each run counts
    // the files in running, its own included, and removes its own when done.
    use_stand_in("touch '" + running + "'/$$\nls '" + running + "' | wc -l >> '" + seen +
                 "'\nsleep 0.4\nfor last; do :; done\necho png > \"$last\"\nrm '" + running + "'/$$");
    MediaJobs jobs;
    // At least two jobs run at once, and more on machines with more threads: 8 ideal threads allow
    // 8.
    QCOMPARE(jobs.max_running(), std::max(2, QThread::idealThreadCount()));
    // Three times the limit makes requests wait their turn.
    const int workers = 3 * jobs.max_running();
    QSignalSpy ready(&jobs, &MediaJobs::thumbnail_ready);
    QSignalSpy idle(&jobs, &MediaJobs::idle);
    QStringList videos;
    for (int i = 0; i < workers; ++i) {
        const QString v = media_.filePath(QStringLiteral("copy_%1.mp4").arg(i));
        // Removes any copy from an earlier run, because QFile::copy does not overwrite.
        QFile::remove(v);
        QVERIFY(QFile::copy(video_, v));
        videos << v;
        QVERIFY(jobs.request_thumbnail(v, cache_->path()));
    }
    // idle comes once every queued job has finished.
    QVERIFY(idle.wait(60000));
    int most = 0;
    for (const QByteArray& line : test::read_file(QString::fromUtf8(seen)).split('\n'))
        if (!line.trimmed().isEmpty()) most = std::max(most, line.trimmed().toInt());
    // The largest count any run saw is the most that ran side by side; it must not exceed
    // max_running.
    QVERIFY2(most >= 1 && most <= jobs.max_running(), qPrintable(QString::number(most)));
    QCOMPARE(ready.count(), workers);
    QHash<QString, QString> results;
    for (const QList<QVariant>& r : ready) results.insert(r.at(0).toString(), r.at(1).toString());
    // Every request is answered with the cache name of its own video.
    for (const QString& v : videos) QCOMPARE(results.value(v), thumbnail_file_path(v, cache_->path()));
}

void TestThumbnail::frame_grab_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("has_picture");
    QTest::newRow("video") << "clip.mp4" << true;
    QTest::newRow("text named like a video") << "readme.mp4" << false;
    QTest::newRow("missing") << "gone.mp4" << false;
}

void TestThumbnail::frame_grab() {
    QFETCH(QString, name);
    QFETCH(bool, has_picture);
    // Grabs the frame at 0.2 s, scaled to width 160.
    const JobOutput<QImage> frame = grab_frame_at(media_.filePath(name), 0.2, 160);
    const QImage& image = frame.value;
    QCOMPARE(frame.result.outcome, has_picture ? JobOutcome::Succeeded : JobOutcome::Failed);
    QCOMPARE(image.isNull(), !has_picture);
    // 320x240 at width 160 keeps its 4:3 shape: 160x120.
    if (has_picture) QCOMPARE(image.size(), QSize(160, 120));
    // Unlike get_video_thumbnail, a grab runs ffmpeg once even for the missing file.
    QCOMPARE(runs(), 1);  // through the runner, with the ffmpeg found on the path
}

void TestThumbnail::frame_grab_time_limit() {
    use_stand_in("echo $$ > '" + tools_->filePath("pid").toUtf8() + "'\nexec sleep 30");
    QElapsedTimer clock;
    clock.start();
    // The fourth argument is a 300 ms limit, against a script that sleeps 30 s.
    const JobOutput<QImage> frame = grab_frame_at(video_, 0.0, 160, 300);
    QVERIFY(frame.value.isNull());
    QVERIFY2(frame.result.outcome == JobOutcome::Failed && frame.result.message.contains(QStringLiteral("longer than 300 ms")),
             qPrintable(frame.result.message));
    // The call returns long before the sleep would end.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    const QByteArray pid = test::read_file(tools_->filePath("pid")).trimmed();
    QVERIFY(!pid.isEmpty());
    QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)), "the timed-out ffmpeg was left running");
}

void TestThumbnail::frame_grabs_end_when_cancelled() {
    const QString pids = tools_->filePath("pids");
    QVERIFY(QDir().mkpath(pids));
    // Each script run writes a file named after its own PID into pids, then sleeps.
    use_stand_in("echo $$ > '" + pids.toUtf8() + "'/$$\nexec sleep 30");
    QStringList started;
    {
        FrameGrabber grabber;  // the default limit: far longer than the test
        QSignalSpy grabbed(&grabber, &FrameGrabber::frame_grabbed);
        grabber.grab(0, video_, 0.0, 160);
        grabber.grab(1, video_, 0.5, 160);
        // Both grabs count as pending while their processes run.
        QCOMPARE(grabber.pending(), 2);
        // Waits until both scripts have started, so cancel() has live processes to end.
        QTRY_COMPARE(QDir(pids).entryList(QDir::Files).size(), 2);
        started = QDir(pids).entryList(QDir::Files);
        QElapsedTimer clock;
        clock.start();
        grabber.cancel();
        // cancel() returns within 2 s, and by then both processes are gone.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        for (const QString& pid : std::as_const(started))
            QVERIFY2(!QFileInfo::exists("/proc/" + pid), "a cancelled grab left its ffmpeg running");
        QCOMPARE(grabber.pending(), 0);
        // A short wait lets any queued signal arrive before checking that none came.
        QTest::qWait(100);
        QCOMPARE(grabbed.count(), 0);  // a cancelled grab reports nothing

        // Grabs asked for afterwards run; one still running when the grabber
        // goes is ended with it.
        use_stand_in("exec /usr/bin/ffmpeg \"$@\"");
        grabber.grab(2, video_, 0.2, 160);
        // The real ffmpeg gets up to 30 s; id 2 is the first and only grab reported, since the two
        // cancelled ones never are.
        QTRY_COMPARE_WITH_TIMEOUT(grabbed.count(), 1, 30000);
        QCOMPARE(grabbed.at(0).at(0).toInt(), 2);
        QCOMPARE(grabbed.at(0).at(1).value<QImage>().size(), QSize(160, 120));
        // The third signal argument is the grab's JobResult.
        QVERIFY(grabbed.at(0).at(2).value<JobResult>().ok());

        // Back to the sleeping script, for a grab still running when the grabber is destroyed.
        use_stand_in("echo $$ > '" + pids.toUtf8() + "'/$$\nexec sleep 30");
        grabber.grab(3, video_, 0.0, 160);
        // Three PID files now: the two cancelled runs and this one.
        QTRY_COMPARE(QDir(pids).entryList(QDir::Files).size(), 3);
    }
    // The grabber is gone at the end of the block, so none of the three processes may remain.
    for (const QString& pid : QDir(pids).entryList(QDir::Files))
        QVERIFY2(!QFileInfo::exists("/proc/" + pid), "a grab outlived its grabber");
}

void TestThumbnail::still_turned_by_exif_like_ffmpeg() {
    // 64x32, red square at the top left; EXIF orientation 6 means "turn 90 degrees
    // clockwise to show", so upright it is 32x64 with the red square at the top right.
    const QString plain = media_.filePath("plain.jpg");
    // "-q:v 2" asks for high JPEG quality, so the red square stays clearly red.
    QVERIFY(test::run_ffmpeg({"-f", "lavfi", "-i",
                              "color=c=blue:size=64x32,drawbox=x=0:y=0:w=16:h=16:color=red:t=fill", "-frames:v", "1",
                              "-q:v", "2", plain}));
    const QString tagged = media_.filePath("tagged.jpg");
    QVERIFY(test::write_file(tagged, with_exif_orientation(test::read_file(plain), 6)));

    // load_preview_image applies the EXIF turn: 64x32 turned a quarter turn clockwise becomes
    // 32x64, and the 16x16 square at x 0-15 moves to x 16-31, so (28, 4) is red and (4, 4) is not.
    const QImage ours = load_preview_image(tagged);
    QCOMPARE(ours.size(), QSize(32, 64));
    QVERIFY(is_reddish(ours.pixel(28, 4)));
    QVERIFY(!is_reddish(ours.pixel(4, 4)));

    // ffmpeg, which renders the still in the stitch, sees the same picture.
    const QString rendered = media_.filePath("rendered.png");
    // ffmpeg's plain conversion must agree in both size and where the red lies.
    QVERIFY(test::run_ffmpeg({"-i", tagged, "-frames:v", "1", rendered}));
    const QImage theirs(rendered);
    QCOMPARE(theirs.size(), ours.size());
    QVERIFY(is_reddish(theirs.pixel(28, 4)));

    // Qt's default reader would not have turned it: the tag really is there.
    QImageReader plain_reader(tagged);
    plain_reader.setAutoTransform(false);
    // With auto-transform off the reader returns the stored 64x32, proving the tag is in the file.
    QCOMPARE(plain_reader.read().size(), QSize(64, 32));
}

void TestThumbnail::still_scaled_to_bound_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<QSize>("expected");
    // The rows fit a 2048 bound on the longer side, reached by the smallest whole divisor:
    // 6000x4000 halved is still 3000 wide, so it is divided by 3, and 4000/3 gives 1333.
    QTest::newRow("12 megapixel landscape: halved") << "4000x3000" << QSize(2000, 1500);
    QTest::newRow("tall: divided by 2") << "1000x3000" << QSize(500, 1500);
    QTest::newRow("just above: halved") << "2050x1000" << QSize(1025, 500);
    QTest::newRow("24 megapixel: divided by 3") << "6000x4000" << QSize(2000, 1333);
    QTest::newRow("exactly the bound") << "2048x100" << QSize(2048, 100);
    QTest::newRow("small stays") << "640x360" << QSize(640, 360);
}

void TestThumbnail::still_scaled_to_bound() {
    QFETCH(QString, size);
    QFETCH(QSize, expected);
    const QString file = media_.filePath("still_" + size + ".jpg");
    // testsrc draws one frame at the requested size, saved as JPEG because of the file extension.
    QVERIFY(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1", file}));
    QCOMPARE(load_preview_image(file).size(), expected);
}

void TestThumbnail::still_that_does_not_decode() {
    // A file that is not an image and a missing file both give a null QImage.
    QVERIFY(load_preview_image(text_file_).isNull());
    QVERIFY(load_preview_image(media_.filePath("none.png")).isNull());
}

void TestThumbnail::cache_keeps_within_budget() {
    // A budget of 100000 bytes: room for two of the 40000-byte pictures, not three.
    PreviewImageCache cache(100000);
    const QImage picture(100, 100, QImage::Format_RGB32);  // 40000 bytes
    cache.insert("a", picture);
    cache.insert("b", picture);
    QCOMPARE(cache.count(), 2);
    cache.insert("c", picture);  // over the budget: the one used longest ago goes
    QVERIFY(!cache.contains("a"));
    QVERIFY(cache.contains("b") && cache.contains("c"));
    // Only b and c remain, 2 × 40000 bytes.
    QCOMPARE(cache.total_bytes(), 80000);
    // Storing a key again, or reading it, makes it the most recently used.
    cache.insert("b", picture);
    // b was just refreshed, so inserting d brings the total to 120000 and evicts c, now the
    // oldest.
    cache.insert("d", picture);
    QVERIFY(!cache.contains("c"));
    // Reading b refreshes it, so the next eviction takes d instead.
    QVERIFY(!cache.image("b").isNull());
    cache.insert("e", picture);
    QVERIFY(cache.contains("b") && cache.contains("e") && !cache.contains("d"));
    // A picture larger than the whole budget is still kept, alone.
    const QImage big(400, 400, QImage::Format_RGB32);
    // At 400x400 RGB32 this is 640000 bytes, more than the budget, so every other entry is
    // dropped.
    cache.insert("big", big);
    QCOMPARE(cache.count(), 1);
    QCOMPARE(cache.image("big").size(), QSize(400, 400));
    // A null picture is not stored.
    cache.insert("null", QImage());
    QVERIFY(!cache.contains("null"));
}

// A file replaced under the same name (an asset renumbered or turned by a
// save): its decoded picture and its thumbnail's name are no longer current.
void TestThumbnail::changed_files_are_not_shown_stale() {
    QTemporaryDir dir;
    const QString still = dir.filePath("p_001.png");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(still));
    PreviewImageCache cache;
    cache.insert(still, red);
    QVERIFY(cache.contains(still));
    const QString thumb_before = thumbnail_file_path(still, "/c");
    QImage blue(16, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // A different 16x8 picture is saved under the same name.
    QVERIFY(blue.save(still));
    // The cached entry no longer counts for the changed file, so both the cache and the thumbnail
    // name depend on more than the path.
    QVERIFY(!cache.contains(still));
    QVERIFY(cache.image(still).isNull());
    QVERIFY(thumbnail_file_path(still, "/c") != thumb_before);
}

QW_TEST_GUI_MAIN(TestThumbnail)
#include "test_thumbnail.moc"
