// The window's media handlers: probe results written into queue entries, the
// debounced frame-rate check, thumbnail workers and the preview image cache.

#include "common/test_main.h"
#include "common/window_parts.h"
#include "media/thumbnail.h"
#include "media_test_support.h"
#include "project/media_item.h"
#include "ui/quiltwick_window.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

using namespace qw;
using qw::test::row_text;
using qw::test::ui;

namespace {
// Returns the row's record by value, so each call reads the entry as it is now; the QTRY loops
// below rely on that to see records a probe rewrites later.
MediaItem record_of(const QuiltwickWindow& w, int row) { return qw::test::record_at(w, row); }
}  // namespace

namespace {

// Builds a minimal queue record for the path and type and hands it to the shared helper; its
// return value is used by every test as the entry's row.
int add_entry(QuiltwickWindow& w, const QString& path, const QString& type) {
    MediaItem record;
    record.insert(item_key::path, path);
    record.insert(item_key::type, type);
    // A still gets a fixed 5 s length, while any other type gets a null duration, which
    // item_duration reads as absent until a probe result fills it in.
    if (type == item_type::image) record.insert(item_key::duration, 5.0);
    else record.insert(item_key::duration, QVariant::fromValue(nullptr));
    return qw::test::add_entry(w, record);
}

}  // namespace

// Each test gets a fresh window from init(), and cleanup() waits until the media jobs have
// unlisted every probe and thumbnail before deleting it, so no job outlives its window.
class TestMediaWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void probes_fill_every_entry_of_the_file();
    void burst_of_results_runs_one_check();
    void result_without_rate_keeps_the_old_rate();
    void thumbnail_made_once_then_cached();
    void failed_thumbnail_can_be_retried();
    void still_cached_upright_and_bounded();
    void still_decoded_in_background();
    void fifo_named_like_a_picture_is_not_read();

private:
    // Shared by all tests and made once: ntsc_ runs at 30000/1001 for 1 s, pal_ at 30 for 2 s,
    // text_file_ is text under a video name and photo_ is a 3000x1000 still.
    QTemporaryDir media_;
    QString ntsc_, pal_, text_file_, photo_;
    QuiltwickWindow* window_ = nullptr;
};

void TestMediaWindow::initTestCase() {
    ntsc_ = test::make_video(media_.path(), "ntsc.mp4", "30000/1001", 1.0);
    pal_ = test::make_video(media_.path(), "other.mp4", "30", 2.0);
    QVERIFY(!ntsc_.isEmpty() && !pal_.isEmpty());
    text_file_ = media_.filePath("text.mp4");
    QVERIFY(test::write_file(text_file_, "not a video\n"));
    photo_ = media_.filePath("photo.jpg");
    // The 3:1 still is larger than the cache keeps, so later checks expect it halved to 1500x500
    // with its shape unchanged.
    QVERIFY(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=3000x1000", "-frames:v", "1", photo_}));
}

void TestMediaWindow::init() {
    window_ = new QuiltwickWindow;
    window_->set_frame_rate_ui(30);  // the videos' rate: the frame-rate check has nothing to say
}

void TestMediaWindow::cleanup() {
    // Let finished workers' deferred deletions and release timers run out first.
    QTRY_VERIFY_WITH_TIMEOUT(ui(*window_).media_jobs()->probes_listed() == 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(ui(*window_).media_jobs()->thumbnails_listed() == 0, 15000);
    delete window_;
    window_ = nullptr;
}

void TestMediaWindow::probes_fill_every_entry_of_the_file() {
    const int first = add_entry(*window_, ntsc_, item_type::video);
    const int other = add_entry(*window_, pal_, item_type::video);
    const int again = add_entry(*window_, ntsc_, item_type::video);
    QSignalSpy checks(ui(*window_)._frame_rate_check_timer(), &QTimer::timeout);

    // Three entries but only two files: one probe per path serves both ntsc_ entries, so two
    // probes are listed.
    window_->probe_video_duration(ntsc_);
    window_->probe_video_duration(pal_);
    QCOMPARE(ui(*window_).media_jobs()->probes_listed(), 2);

    // Waits until all three entries hold a length; the two ntsc_ rows get theirs from the same
    // result.
    QTRY_VERIFY_WITH_TIMEOUT(item_duration(record_of(*window_, first)) && item_duration(record_of(*window_, other)) &&
                                 item_duration(record_of(*window_, again)),
                             30000);
    QVERIFY(std::fabs(*item_duration(record_of(*window_, first)) - 1.0) < 0.1);
    QVERIFY(std::fabs(*item_duration(record_of(*window_, again)) - 1.0) < 0.1);
    QVERIFY(std::fabs(*item_duration(record_of(*window_, other)) - 2.0) < 0.1);
    // The 30000/1001 source (about 29.97) is stored as the whole number 30, the same as the 30 fps
    // file.
    QCOMPARE(record_of(*window_, first).value(item_key::frame_rate), QVariant(30));
    QCOMPARE(record_of(*window_, again).value(item_key::frame_rate), QVariant(30));
    QCOMPARE(record_of(*window_, other).value(item_key::frame_rate), QVariant(30));
    // The entries' texts were refreshed from their new records.
    for (const int row : {first, other, again})
        QCOMPARE(row_text(*window_, row), item_display(window_->queue().at(row)).text);
    QVERIFY(row_text(*window_, first).contains(QStringLiteral("30")));

    // The debounced frame-rate check still runs after real probe results, even though the rate
    // matches the window's.
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 1, 5000);
    // Both probes are released: unlisted 2 s after they ended.
    QTRY_VERIFY_WITH_TIMEOUT(ui(*window_).media_jobs()->probes_listed() == 0, 15000);
}

void TestMediaWindow::burst_of_results_runs_one_check() {
    add_entry(*window_, ntsc_, item_type::video);
    QSignalSpy checks(ui(*window_)._frame_rate_check_timer(), &QTimer::timeout);
    for (int i = 0; i < 5; ++i) {
        // Each result restarts the 300 ms debounce, so the five calls yield durations 1.0 to 5.0
        // but only one timeout.
        window_->on_duration_probed(ntsc_, 1.0 + i, QVariant(30));
        QCoreApplication::processEvents();  // results arriving closer together than 300 ms
    }
    QVERIFY(ui(*window_)._frame_rate_check_timer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 5000);
    QVERIFY(!checks.wait(500));  // no second check follows
    QCOMPARE(checks.count(), 1);
    // The last of the five results wins: 1.0 + 4 = 5.0.
    QCOMPARE(*item_duration(record_of(*window_, 0)), 5.0);
}

void TestMediaWindow::result_without_rate_keeps_the_old_rate() {
    const int item = add_entry(*window_, ntsc_, item_type::video);
    // Same path plus one character: it must not match ntsc_'s results.
    const int unrelated = add_entry(*window_, ntsc_ + QStringLiteral("x"), item_type::video);
    window_->on_duration_probed(ntsc_, 1.5, QVariant(30));
    // A result with an invalid rate updates the length to 2.5 but leaves the stored rate of 30
    // untouched.
    window_->on_duration_probed(ntsc_, 2.5, QVariant());
    QCOMPARE(*item_duration(record_of(*window_, item)), 2.5);
    QCOMPARE(record_of(*window_, item).value(item_key::frame_rate), QVariant(30));
    QVERIFY(!item_duration(record_of(*window_, unrelated)));  // exact path text only
}

void TestMediaWindow::thumbnail_made_once_then_cached() {
    MediaJobs* jobs = ui(*window_).media_jobs();
    PreviewImageCache* cache = ui(*window_).preview_image_cache();
    // The thumbnail's cache key is a file path derived from the video path and the window's cache
    // folder, not the video path itself.
    const QString thumb = thumbnail_file_path(pal_, ui(*window_).cache_dir());
    window_->pre_cache_video_thumbnail(pal_);
    window_->pre_cache_video_thumbnail(pal_);  // the same video again: no second job
    QCOMPARE(jobs->thumbnails_listed(), 1);
    QCOMPARE(jobs->unfinished(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(cache->contains(thumb), 30000);
    // The thumbnail is stored 960 pixels wide whatever the 160x120 source is.
    QCOMPARE(cache->image(thumb).width(), 960);
    window_->pre_cache_video_thumbnail(pal_);  // cached: nothing starts
    QCOMPARE(jobs->thumbnails_listed(), 1);
    // Waits for the job to be unlisted, since a still-listed thumbnail makes later requests start
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(jobs->thumbnails_listed() == 0, 15000);

    // A later run: the file on disk is decoded at once, without a job.
    cache->clear();
    // The file the earlier job wrote is still in the cache folder, so this request reads it
    // straight into the cache.
    window_->pre_cache_video_thumbnail(pal_);
    QCOMPARE(jobs->thumbnails_listed(), 0);
    QVERIFY(cache->contains(thumb));
}

void TestMediaWindow::failed_thumbnail_can_be_retried() {
    MediaJobs* jobs = ui(*window_).media_jobs();
    window_->pre_cache_video_thumbnail(text_file_);
    // The text file cannot be decoded, but a job still starts for it and later reports a failure.
    QVERIFY(jobs->thumbnail_running(text_file_));
    QTRY_VERIFY_WITH_TIMEOUT(!jobs->thumbnail_running(text_file_), 30000);  // reported
    // Still listed until 2 s after the result: a request now starts nothing.
    QVERIFY(jobs->thumbnail_listed(text_file_));
    window_->pre_cache_video_thumbnail(text_file_);
    // The failed job is still listed, so this request is dropped rather than queued.
    QVERIFY(!jobs->thumbnail_running(text_file_));
    QTRY_VERIFY_WITH_TIMEOUT(!jobs->thumbnail_listed(text_file_), 15000);
    window_->pre_cache_video_thumbnail(text_file_);  // a new attempt
    // Once the failed job is unlisted, a fresh request starts a new run; the failure put nothing
    // in the cache.
    QVERIFY(jobs->thumbnail_running(text_file_));
    QVERIFY(!ui(*window_).preview_image_cache()->contains(thumbnail_file_path(text_file_, ui(*window_).cache_dir())));
}

void TestMediaWindow::still_cached_upright_and_bounded() {
    PreviewImageCache* cache = ui(*window_).preview_image_cache();
    add_entry(*window_, photo_, item_type::image);
    window_->pre_cache_image(photo_);
    // The 3000x1000 still is stored at 1500x500, upright and within the size bound.
    QCOMPARE(cache->image(photo_).size(), QSize(1500, 500));
    window_->pre_cache_image(media_.filePath("missing.jpg"));
    window_->pre_cache_image(text_file_);
    // A missing file and a text file both add nothing, so only the photo is stored.
    QCOMPARE(cache->count(), 1);
}

void TestMediaWindow::still_decoded_in_background() {
    MediaJobs* jobs = ui(*window_).media_jobs();
    PreviewImageCache* cache = ui(*window_).preview_image_cache();
    const int item = add_entry(*window_, photo_, item_type::image);
    window_->select_row(item);
    window_->pre_cache_image_in_background(photo_);
    window_->pre_cache_image_in_background(photo_);  // one decode per path
    // The second request for the same path joins the first: one decode is pending.
    QCOMPARE(jobs->stills_pending(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(cache->contains(photo_), 30000);
    QCOMPARE(jobs->stills_pending(), 0);
    QCOMPARE(cache->image(photo_).size(), QSize(1500, 500));
    // The text file's background decode ends without storing anything, so the count stays at 1.
    window_->pre_cache_image_in_background(text_file_);  // does not decode: nothing stored
    QTRY_VERIFY_WITH_TIMEOUT(jobs->stills_pending() == 0, 30000);
    QCOMPARE(cache->count(), 1);

    // A picture the cache has dropped comes back the same way.
    cache->remove(photo_);
    // After removal the path has no pending decode, so a new one starts and refills the cache.
    window_->pre_cache_image_in_background(photo_);
    QTRY_VERIFY_WITH_TIMEOUT(cache->contains(photo_), 30000);
}

void TestMediaWindow::fifo_named_like_a_picture_is_not_read() {
    // Reading it would block forever: on the GUI thread or a pool thread alike.
    const QString fifo = media_.filePath("pipe.jpg");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    window_->pre_cache_image(fifo);
    window_->pre_cache_image_in_background(fifo);
    // The fifo is turned away before any still decode or job is queued, and nothing reaches the
    // cache.
    QCOMPARE(ui(*window_).media_jobs()->stills_pending(), 0);
    QCOMPARE(ui(*window_).media_jobs()->unfinished(), 0);
    QCOMPARE(ui(*window_).preview_image_cache()->count(), 0);
}

QW_TEST_MAIN(TestMediaWindow)
#include "test_media_window.moc"
