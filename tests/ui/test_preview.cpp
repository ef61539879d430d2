// The preview and playback of the main window with the real multimedia back end
// on tiny clips made by ffmpeg, the computer's master mute against the test's
// PulseAudio null sink, and files dropped onto the queue.
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "project/media_item.h"
#include "shell/helpers.h"
#include "stitch/stitch_commands.h"
#include "ui/dialog_provider.h"
#include "ui/overlay_preview.h"
#include "session/whole_video_controller.h"
#include "media/process_platform.h"

#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qw;
using namespace qw::test;

namespace {


// Runs a program and blocks up to 60 s, with stderr merged into stdout. A timeout, crash or
// nonzero exit returns text starting "FAILED: " with the command line and output; callers detect
// failure only by that prefix.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + program + ' ' + args.join(' ') + '\n' + QString::fromUtf8(p.readAll());
    return QString::fromUtf8(p.readAll());
}

// An H.264/AAC clip of `seconds` made with lavfi; empty on success, else the error.
QString make_clip(const QString& path, double seconds) {
    // QString::number gives "1.5" for 1.5 and "4" for 4, and the same text sets both stream
    // lengths.
    const QString d = QString::number(seconds);
    // A 160x90, 24 fps test pattern plus a 440 Hz sine, encoded H.264/AAC. -shortest ends the file
    // with the shorter stream, and -y overwrites an existing file.
    const QString out = run("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=24:duration=" + d,
                                       "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return out.startsWith("FAILED") ? out : QString();
}

int add_record(QuiltwickWindow& w, const QVariantMap& record) { return add_entry(w, record); }

// The record's duration is fixed at 1.0 whatever the file's real length. The whole-video test
// counts on this (two entries make 2000 ms), while probing later reports the real 1.5s.
QVariantMap video_record(const QString& path) {
    return {{item_key::type, item_type::video}, {item_key::path, path}, {item_key::duration, 1.0}};
}

void select_only(QuiltwickWindow& w, int row) { select_rows(w, {row}); }

// Both the executable and a reachable server are required, since "pactl info" must also succeed;
// otherwise the mute tests skip.
bool pactl_available() { return !QStandardPaths::findExecutable("pactl").isEmpty() && !run("pactl", {"info"}).startsWith("FAILED"); }

// Muted only when pactl's answer contains "yes"; a failed run's text does not.
bool sink_muted() { return run("pactl", {"get-sink-mute", "@DEFAULT_SINK@"}).contains("yes"); }

// Rendered at a fixed 16x16, so two states of the button compare pixel by pixel.
QImage icon_image(const QToolButton* button) { return button->icon().pixmap(16, 16).toImage(); }

QLabel* preview_header(const QuiltwickWindow& w) { return ui(w).part<QLabel>("preview_header"); }

// A clip of flat gray 128 (`size` as "108x192"): under the overlay's
// half-black box it turns near 64, the text is white.
QString make_gray_clip(const QString& path, const QString& size, double seconds) {
    // A silent, flat 0x808080 clip of the given size and length; returns an empty string on
    // success, else the error text.
    const QString out = run("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                       QString("color=c=0x808080:size=%1:rate=24:duration=%2").arg(size).arg(seconds),
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
    return out.startsWith("FAILED") ? out : QString();
}

// Where the overlay's box lands in a view of `view` pixels that shows the
// output frame fitted and centred.
QRectF box_in_view(const OverlayGeometry& g, const Canvas& canvas, const QSize& view) {
    // The smaller ratio fits the whole canvas into the view, and the margin centres it. Example:
    // canvas 1080x1920 in a 540x800 view gives scale min(0.5, 0.4167) = 0.4167 and a 450x800
    // frame, so the corner is ((540-450)/2, 0) = (45,0). The integer division drops half-pixel
    // margins.
    const double scale = std::min(double(view.width()) / canvas.width, double(view.height()) / canvas.height);
    const QPointF corner((view.width() - std::lround(canvas.width * scale)) / 2,
                         (view.height() - std::lround(canvas.height * scale)) / 2);
    // The box is scaled about the canvas origin, then shifted by the frame's corner.
    return {corner + g.box.topLeft() * scale, g.box.size() * scale};
}

// The bounds of the overlay's pixels within `area` of a view over gray: the
// box's darkened ones and the text's white ones; the white ones counted.
struct OverlayPixels {
    QRect bounds;
    int white = 0;
};
// Gray strictly between 100 and 200 counts as the untouched picture (128) and is skipped. Darker
// pixels (the box, near 64) and brighter ones both widen the bounds, and those at 200 or more also
// count as white. The area is first clipped to the image so pixel() stays in range.
OverlayPixels overlay_pixels(const QImage& shot, const QRect& area) {
    OverlayPixels found;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int gray = qGray(shot.pixel(x, y));
            if (gray > 100 && gray < 200) continue;
            // Uniting with the initially null rect yields the first pixel's rect, so the bounds
            // start at the first hit.
            found.bounds |= QRect(x, y, 1, 1);
            if (gray >= 200) ++found.white;
        }
    return found;
}

// Coordinates with one decimal, as in the mismatch report.
QString rect_text(const QRectF& r) {
    return QString("(%1,%2 %3x%4)").arg(r.x(), 0, 'f', 1).arg(r.y(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(r.height(), 0, 'f', 1);
}

// What is wrong with the view's picture, or nothing: the overlay of `text`
// where its geometry scaled to the view says (within a few pixels), or, when
// `drawn` is false, nothing of it there.
QString overlay_mismatch(VideoFrameView* view, const QString& text, const Canvas& canvas, bool drawn) {
    // The grab is taken at the widget's current size, which is the view size used for the scaling.
    const QImage shot = view->grab().toImage();
    // The expected box comes from the same geometry function and system font, so the check follows
    // the layout rather than fixed numbers.
    const OverlayGeometry g = overlay_geometry(text, get_system_font_name(), canvas);
    const QRectF box = box_in_view(g, canvas, shot.size());
    // The search reaches well past the box, staying on the gray picture.
    const OverlayPixels found = overlay_pixels(shot, box.toAlignedRect().adjusted(-12, -12, 12, 4));
    const QString report = QString("%1 overlay, view %2x%3: overlay pixels at %4 (%5 white), box expected at %6")
                               .arg(drawn ? "a drawn" : "no")
                               .arg(shot.width())
                               .arg(shot.height())
                               .arg(rect_text(found.bounds))
                               .arg(found.white)
                               .arg(rect_text(box));
    // When no overlay is expected, any dark or bright pixel in the area is a mismatch.
    if (!drawn) return found.bounds.isEmpty() ? QString() : report;
    constexpr double tolerance = 3.0;
    // QRect's right() and bottom() are inclusive, hence the +1 against the box's float edges.
    // Example: a box from 100.0 to 200.0 and found pixels 99 to 200 give differences of 1 and 1,
    // within the 3-pixel tolerance.
    const bool placed = std::abs(found.bounds.left() - box.left()) <= tolerance &&
                        std::abs(found.bounds.right() + 1 - box.right()) <= tolerance &&
                        std::abs(found.bounds.top() - box.top()) <= tolerance &&
                        std::abs(found.bounds.bottom() + 1 - box.bottom()) <= tolerance;
    // More than 10 white pixels are required, so a box drawn without its text still fails.
    return placed && found.white > 10 ? QString() : report;
}

}  // namespace

// dir_ holds every clip the slots make and is removed with the test object. clip_ is the 1.5 s
// clip made once in initTestCase.
class TestPreview : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString clip_;

    // The media player is created only once the window is exposed. If exposure times out, the
    // window has no player, and the tests that use it fail.
    std::unique_ptr<QuiltwickWindow> shown_window() {
        auto w = std::make_unique<QuiltwickWindow>();
        w->show();
        if (QTest::qWaitForWindowExposed(w.get())) w->ensure_media_player();
        return w;
    }

private slots:
    // A failure here stops Qt Test from running any of the slots, so no test runs without its
    // clip.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        clip_ = dir_.filePath("clip one.mp4");
        const QString error = make_clip(clip_, 1.5);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Positions and durations are in milliseconds; seconds are truncated and minutes are not
    // capped. Example: 65999 ms gives 65 s, shown as 01:05, and 7507000 ms is 7507 s, shown as
    // 125:07.
    void time_label_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << qint64(0) << "00:00 / 00:00";
        QTest::newRow("fractions dropped") << qint64(65999) << qint64(750000) << "01:05 / 12:30";
        QTest::newRow("minutes past two digits") << qint64(7507000) << qint64(7800000) << "125:07 / 130:00";
        QTest::newRow("just under a minute") << qint64(59999) << qint64(60000) << "00:59 / 01:00";
    }
    void time_label() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        QuiltwickWindow w;
        // Called directly, with no media loaded.
        w.update_time_label(position, duration);
        QCOMPARE(ui(w).time_label()->text(), text);
    }

    // Orientation index 0 is portrait 1080×1920 and 1 is landscape 1920×1080; the rate goes
    // through the same setter the menu uses.
    void title_line_shows_output_format_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("portrait 30") << 0 << 30 << QString::fromUtf8("Media Preview · 1080×1920 · 30 fps");
        QTest::newRow("landscape 24") << 1 << 24 << QString::fromUtf8("Media Preview · 1920×1080 · 24 fps");
        QTest::newRow("landscape 120") << 1 << 120 << QString::fromUtf8("Media Preview · 1920×1080 · 120 fps");
        QTest::newRow("portrait 60") << 0 << 60 << QString::fromUtf8("Media Preview · 1080×1920 · 60 fps");
    }
    void title_line_shows_output_format() {
        QFETCH(int, orientation);
        QFETCH(int, rate);
        QFETCH(QString, text);
        QuiltwickWindow w;
        // A new window starts in portrait at 24 fps.
        QCOMPARE(preview_header(w)->text(), QString::fromUtf8("Media Preview · 1080×1920 · 24 fps"));
        // The way the menus change them.
        ui(w).combo_orientation()->setCurrentIndex(orientation);
        w.set_frame_rate_ui(rate);
        QCOMPARE(preview_header(w)->text(), text);
    }

    // A transition entry has no picture, so the image label shows a text card with its kind and
    // its duration to one decimal.
    void transition_card() {
        QuiltwickWindow w;
        const int item = add_record(w, {{item_key::type, item_type::transition},
                                               {item_key::transition_type, transition_kind::fade_out},
                                               {item_key::duration, 2.0}});
        select_only(w, item);
        w.update_image_preview();
        QCOMPARE(ui(w).image_label()->text(), QStringLiteral("Fade Out Transition\nDuration: 2.0s"));
    }

    void still_is_turned_by_its_rotation() {
        // Left half red, right half blue: turned clockwise, red is on top.
        const QString path = dir_.filePath("halves.png");
        // An 80x40 picture whose left 40 columns are red.
        QImage picture(80, 40, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
        QVERIFY(picture.save(path));

        QuiltwickWindow w;
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int item =
            add_record(w, {{item_key::type, item_type::image}, {item_key::path, path}, {item_key::rotation, 90},
                           {item_key::duration, 5.0}});
        select_only(w, item);
        // The image page is made current before the update so the label is the visible preview.
        ui(w).stacked_preview()->setCurrentWidget(ui(w).image_label());
        w.update_image_preview();
        // Decoded in the background, then shown without another call.
        QTRY_VERIFY_WITH_TIMEOUT(!ui(w).image_label()->pixmap().isNull(), 20000);
        QImage shown = ui(w).image_label()->pixmap().toImage();
        // A 90 degree turn makes the 80x40 landscape picture portrait-shaped.
        QVERIFY2(shown.height() > shown.width(), "a landscape picture turned by 90 degrees stands upright");
        // The middle column sampled at 1/8 and 7/8 of the height: red on top, blue below.
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 8)), QColor(Qt::red));
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() * 7 / 8)), QColor(Qt::blue));
        // The cache keeps the upright picture.
        QCOMPARE(ui(w).preview_image_cache()->image(path).size(), QSize(80, 40));

        // Back to 0: upright again from the cache.
        QueueEntry upright = w.queue().at(item);
        // The entry is changed through a copy written back with replace.
        upright.rotation = 0;
        w.queue().replace(item, upright);
        // The picture comes from the cache this time, so it is read right after the call without
        // waiting.
        w.update_image_preview();
        shown = ui(w).image_label()->pixmap().toImage();
        QVERIFY(shown.width() > shown.height());
        // Upright again, red fills the left part, sampled at 1/8 of the width.
        QCOMPARE(QColor(shown.pixel(shown.width() / 8, shown.height() / 2)), QColor(Qt::red));
    }

    void selected_video_plays_to_its_end() {
        auto w = shown_window();
        QVERIFY(ui(*w).media_player());
        const int item = add_record(*w, video_record(clip_));
        select_only(*w, item);
        QVERIFY(ui(*w).btn_play()->isEnabled());
        // The spies attach before the click so status changes that follow at once are recorded.
        QSignalSpy statuses(ui(*w).media_player(), &QMediaPlayer::mediaStatusChanged);
        QSignalSpy states(ui(*w).media_player(), &QMediaPlayer::playbackStateChanged);

        ui(*w).btn_play()->click();
        QCOMPARE(ui(*w).stacked_preview()->currentWidget(), ui(*w).video_widget());
        QVERIFY(ui(*w).btn_stop()->isEnabled());
        QVERIFY(ui(*w).slider()->isEnabled());
        // The wait ends at EndOfMedia or at any player error, whichever comes first; the next line
        // tells them apart.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}) ||
                                     ui(*w).media_player()->error() != QMediaPlayer::NoError,
                                 60000);
        QCOMPARE(ui(*w).media_player()->error(), QMediaPlayer::NoError);
        QVERIFY(statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::LoadedMedia)}));
        QVERIFY(states.contains(QVariantList{QVariant::fromValue(QMediaPlayer::PlayingState)}));
        // The automatic-play flag is off once the clip has played.
        QVERIFY(!ui(*w).autoplay_on_load());
        // The end: source released, stop disabled, the thumbnail back.
        QVERIFY(ui(*w).media_player()->source().isEmpty());
        QVERIFY(!ui(*w).btn_stop()->isEnabled());
        QVERIFY(!ui(*w).slider()->isEnabled());
        QCOMPARE(ui(*w).stacked_preview()->currentWidget(), ui(*w).image_label());
        // The thumbnail comes back asynchronously, hence the separate wait.
        QTRY_VERIFY_WITH_TIMEOUT(!ui(*w).image_label()->pixmap().isNull(), 30000);
        w->close();
    }

    void seek_moves_the_position() {
        // At 4 s this clip leaves room for a seek to 3000 ms.
        const QString longer = dir_.filePath("longer.mp4");
        const QString error = make_clip(longer, 4);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto w = shown_window();
        const int item = add_record(*w, video_record(longer));
        select_only(*w, item);
        ui(*w).btn_play()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).media_player()->playbackState(), QMediaPlayer::PlayingState, 60000);
        ui(*w).btn_play()->click();  // pause
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).media_player()->playbackState(), QMediaPlayer::PausedState, 30000);
        // The player is expected to follow a slider value change made from code.
        ui(*w).slider()->setValue(3000);  // as a drag, a click on the groove or a key moves it
        // Landing up to 100 ms short of 3000 still counts as a seek.
        QTRY_VERIFY_WITH_TIMEOUT(ui(*w).media_player()->position() >= 2900, 30000);
        // Once the seek settles, the slider tracks the player's position exactly.
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).slider()->value(), static_cast<int>(ui(*w).media_player()->position()), 30000);
        // Only the duration's leading digits are checked, since the reported length of the 4 s
        // clip may vary.
        QVERIFY(ui(*w).time_label()->text().startsWith("00:03 / 00:0"));
        w->close();
    }

    void stitched_result_plays_and_replays() {
        const QString result = dir_.filePath("stitched_result.mp4");
        const QString error = make_clip(result, 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto w = shown_window();
        add_record(*w, video_record(clip_));
        add_record(*w, video_record(clip_));
        // The file stands in the window as the last stitched output.
        w->take_stitched_result(result);
        discard_video_on_close(*w);  // never saved: the close asks first
        // Two entries selected: the page offers the stitched result again.
        select_all(*w);
        QCOMPARE(ui(*w).time_label()->text(), QStringLiteral("Replay Stitched Video"));
        QVERIFY(ui(*w).btn_play()->isEnabled());
        QSignalSpy statuses(ui(*w).media_player(), &QMediaPlayer::mediaStatusChanged);
        ui(*w).btn_play()->click();
        // Play loads the stitched file, not one of the queue clips.
        QCOMPARE(ui(*w).media_player()->source(), QUrl::fromLocalFile(result));
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}) ||
                                     ui(*w).media_player()->error() != QMediaPlayer::NoError,
                                 60000);
        QCOMPARE(ui(*w).media_player()->error(), QMediaPlayer::NoError);
        // The video page stays after the end of a stitched result.
        QCOMPARE(ui(*w).stacked_preview()->currentWidget(), ui(*w).video_widget());
        // Stop is disabled after the end, even though the video page stays.
        QVERIFY(!ui(*w).btn_stop()->isEnabled());
        w->close();
    }

    // With no row selected and nothing stitched, Play plays the whole queue as
    // it will render; a row shows where its entry begins, Stop leaves the
    // mode, the menu's command enters it again, and closing ends its ffmpeg.
    void whole_video_from_play_and_the_menu() {
        auto w = shown_window();
        add_record(*w, video_record(clip_));
        add_record(*w, video_record(clip_));
        // With no selection, Play starts whole-video mode instead of a single clip.
        ui(*w).queue_view()->clearSelection();
        QVERIFY(ui(*w).btn_play()->isEnabled());
        WholeVideoController& whole = w->whole_video();
        // Attached before Play so the first frame_ready is not missed.
        QSignalSpy frames(&whole, &WholeVideoController::frame_ready);
        ui(*w).btn_play()->click();
        QVERIFY(whole.is_active());
        QVERIFY(whole.is_playing());
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 30000);
        QCOMPARE(ui(*w).stacked_preview()->currentWidget(), ui(*w).video_widget());
        // Two entries of 1 s (their records' length).
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).slider()->maximum(), 2000, 10000);
        QVERIFY(ui(*w).time_label()->text().endsWith(" / 00:02"));
        QVERIFY(ui(*w).btn_stop()->isEnabled());

        // The second clip's row: held where it begins.
        select_only(*w, 1);
        QVERIFY(whole.is_active());
        QVERIFY(!whole.is_playing());
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(whole.position_ms() - 1000) <= 40 && whole.process_id() > 0, 30000);

        // Stop leaves the mode, ends its ffmpeg (process id 0) and returns the slider to 0.
        ui(*w).btn_stop()->click();
        QVERIFY(!whole.is_active());
        QCOMPARE(whole.process_id(), 0);
        QCOMPARE(ui(*w).slider()->value(), 0);

        // The menu command is looked up by object name and must carry a shortcut.
        auto* command = w->findChild<QAction*>(QStringLiteral("action_play_whole_video"));
        QVERIFY(command);
        QCOMPARE(command->text(), QStringLiteral("Play Whole Video"));
        QVERIFY(!command->shortcut().isEmpty());
        frames.clear();
        command->trigger();
        QVERIFY(whole.is_active());
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty() && whole.process_id() > 0, 30000);
        // The pid is kept before closing because the check after close() expects that ffmpeg to be
        // gone already.
        const qint64 ffmpeg = whole.process_id();
        QVERIFY(process_is_running(ffmpeg));
        w->close();
        QVERIFY(!process_is_running(ffmpeg));
    }

    // While a queue clip plays, the video page shows the output frame with the
    // overlay where the stitch burns it; the stitched result has it burnt in
    // already, and without text there is nothing to draw.
    void overlay_drawn_over_playback_data() {
        // The rows cover both orientations, empty text, spaces-only text (which counts as none)
        // and the stitched result. The result here is a plain copy of the gray clip, so no overlay
        // pixels may appear on it.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("stitched_result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("portrait clip") << 0 << false << "Hg overlay 42" << true;
        QTest::newRow("landscape clip") << 1 << false << "Hg overlay 42" << true;
        QTest::newRow("no text") << 0 << false << "" << false;
        QTest::newRow("only spaces") << 0 << false << "   " << false;
        QTest::newRow("stitched result") << 0 << true << "Hg overlay 42" << false;
    }
    void overlay_drawn_over_playback() {
        QFETCH(int, orientation);
        QFETCH(bool, stitched_result);
        QFETCH(QString, text);
        QFETCH(bool, drawn);
        // Gray in the output's own shape: the picture fills the frame.
        const QString clip = dir_.filePath(QString("gray %1.mp4").arg(orientation));
        // One gray clip per orientation is made on first use and shared by the rows.
        if (!QFileInfo::exists(clip)) {
            // Each clip has the output's own aspect (108x192 for portrait), so the picture fills
            // the frame and the search area stays on gray.
            const QString error = make_gray_clip(clip, orientation == 0 ? "108x192" : "192x108", 4);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }

        auto w = shown_window();
        w->resize(1100, 900);
        ui(*w).combo_orientation()->setCurrentIndex(orientation);
        ui(*w).overlay_text_edit()->setText(text);
        if (stitched_result) {
            const QString result = dir_.filePath("gray result.mp4");
            QFile::remove(result);
            QVERIFY(QFile::copy(clip, result));
            add_record(*w, video_record(clip));
            add_record(*w, video_record(clip));
            w->take_stitched_result(result);
            discard_video_on_close(*w);  // never saved: the close asks first
            select_all(*w);
        } else {
            select_only(*w, add_record(*w, video_record(clip)));
        }
        ui(*w).btn_play()->click();
        VideoFrameView* view = ui(*w).video_widget();
        QCOMPARE(ui(*w).stacked_preview()->currentWidget(), view);
        // Both playback and a first displayed frame are required before pausing.
        QTRY_VERIFY_WITH_TIMEOUT(ui(*w).media_player()->playbackState() == QMediaPlayer::PlayingState && view->has_frame(),
                                 60000);
        // Pausing the player directly freezes the frame that is grabbed.
        ui(*w).media_player()->pause();
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).media_player()->playbackState(), QMediaPlayer::PausedState, 30000);
        QVERIFY(view->has_frame());
        // The expected geometry uses the canvas of the orientation the window now reports.
        const Canvas canvas = canvas_for(w->orientation());
        // Without text, nothing where a text's box would be.
        const QString mismatch = overlay_mismatch(view, drawn ? text : QString("Hg overlay 42"), canvas, drawn);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        w->close();
    }

    // A paused frame follows the field and the orientation at once.
    void paused_frame_follows_overlay_changes() {
        const QString clip = dir_.filePath("gray paused.mp4");
        const QString error = make_gray_clip(clip, "108x192", 4);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto w = shown_window();
        w->resize(1100, 900);
        select_only(*w, add_record(*w, video_record(clip)));
        ui(*w).btn_play()->click();
        VideoFrameView* view = ui(*w).video_widget();
        QTRY_VERIFY_WITH_TIMEOUT(ui(*w).media_player()->playbackState() == QMediaPlayer::PlayingState && view->has_frame(),
                                 60000);
        ui(*w).btn_play()->click();  // pause
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).media_player()->playbackState(), QMediaPlayer::PausedState, 30000);
        const QString text = "Hg 42";
        // Before any text is typed, the paused frame shows no overlay.
        QString mismatch = overlay_mismatch(view, text, canvas_for("portrait"), false);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        // The check follows the typing with no wait, so the paused view must redraw as soon as the
        // text changes.
        QTest::keyClicks(ui(*w).overlay_text_edit(), text);
        mismatch = overlay_mismatch(view, text, canvas_for("portrait"), true);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // A portrait clip in a landscape frame: the short text stays on its gray.
        ui(*w).action_landscape()->trigger();
        QCOMPARE(w->orientation(), QStringLiteral("landscape"));
        mismatch = overlay_mismatch(view, text, canvas_for("landscape"), true);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Clearing the field removes the overlay from the same paused frame.
        ui(*w).overlay_text_edit()->clear();
        mismatch = overlay_mismatch(view, text, canvas_for("landscape"), false);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // None of these changes resumed playback.
        QCOMPARE(ui(*w).media_player()->playbackState(), QMediaPlayer::PausedState);
        w->close();
    }

    void player_error_goes_to_the_status_line() {
        const QString junk = dir_.filePath("junk.mp4");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' are not a decodable file, so playing it must put a "Player error: "
        // line in the status label.
        f.write(QByteArray(4096, 'x'));
        f.close();
        auto w = shown_window();
        select_only(*w, add_record(*w, video_record(junk)));
        ui(*w).btn_play()->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui(*w).status_label()->text().startsWith("Player error: "), 60000);
    }

    // The button remembers the slider's value: 40 goes to 0, then back to 40, and the tooltip
    // flips between the two labels.
    void volume_button_restores_the_volume() {
        QuiltwickWindow w;
        ui(w).vol_slider()->setValue(40);
        ui(w).btn_vol()->click();
        QCOMPARE(ui(w).vol_slider()->value(), 0);
        QCOMPARE(ui(w).btn_vol()->toolTip(), QStringLiteral("Unmute App Audio"));
        ui(w).btn_vol()->click();
        QCOMPARE(ui(w).vol_slider()->value(), 40);
        QCOMPARE(ui(w).btn_vol()->toolTip(), QStringLiteral("Mute App Audio"));
        // Muted by the slider, never by the button: 70.
        QuiltwickWindow fresh;
        ui(fresh).vol_slider()->setValue(0);
        ui(fresh).btn_vol()->click();
        // A window whose slider reached 0 by hand restores 70 on the first click.
        QCOMPARE(ui(fresh).vol_slider()->value(), 70);
    }

    void computer_mute_shows_and_play_lifts_it() {
        if (!pactl_available()) QSKIP("no PulseAudio server to mute");
        // The sink is unmuted first so the test starts from a known state.
        QVERIFY(!run("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "0"}).startsWith("FAILED"));
        auto w = shown_window();
        QToolButton* vol = ui(*w).btn_vol();
        // The icon at slider 0 is the app-muted reference that the computer-muted icon must equal.
        ui(*w).vol_slider()->setValue(0);
        const QImage muted_icon = icon_image(vol);
        ui(*w).vol_slider()->setValue(50);
        QTRY_COMPARE(vol->toolTip(), QStringLiteral("Mute App Audio"));
        QVERIFY(icon_image(vol) != muted_icon);

        QVERIFY(!run("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "1"}).startsWith("FAILED"));
        // The next poll (every 2 s) shows it.
        QTRY_COMPARE_WITH_TIMEOUT(vol->toolTip(),
                                  QStringLiteral("Computer Master Audio is MUTED! Click to unmute computer audio."),
                                  10000);
        // Computer mute shows the same icon but leaves the slider at 50.
        QCOMPARE(icon_image(vol), muted_icon);
        QCOMPARE(ui(*w).vol_slider()->value(), 50);

        select_only(*w, add_record(*w, video_record(clip_)));
        // Play with the sink muted unmutes it, reports that in the status line and restores the
        // normal tooltip after the next poll.
        ui(*w).btn_play()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui(*w).status_label()->text(), QStringLiteral("Computer master audio unmuted."), 10000);
        QVERIFY(!sink_muted());
        QTRY_COMPARE_WITH_TIMEOUT(vol->toolTip(), QStringLiteral("Mute App Audio"), 10000);
        w->close();
    }

    void volume_button_lifts_computer_mute() {
        if (!pactl_available()) QSKIP("no PulseAudio server to mute");
        QuiltwickWindow w;
        ui(w).vol_slider()->setValue(50);
        QVERIFY(!run("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "1"}).startsWith("FAILED"));
        // One click both unmutes the sink and mutes the application, taking the slider from 50 to
        // 0.
        ui(w).btn_vol()->click();
        // The application's own volume toggles in the same click.
        QCOMPARE(ui(w).vol_slider()->value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ui(w).status_label()->text(), QStringLiteral("Computer master audio unmuted."), 10000);
        QVERIFY(!sink_muted());
    }

    void dropped_files_are_added_in_order() {
        const QString second = dir_.filePath("second.mkv");
        QVERIFY(QFile::copy(clip_, second));
        const QString still = dir_.filePath("still.PNG");
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(still, "PNG"));
        const QString notes = dir_.filePath("notes.txt");
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not media");
        f.close();

        QuiltwickWindow w;
        auto dialogs = std::make_shared<FakeDialogs>();
        // The one queued answer for the duration dialog, which only the still picture asks for.
        dialogs->double_answers << 3.0;
        w.set_dialog_provider(dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QListView* list = ui(w).queue_view();
        // The mime data is created on the heap and deleted only after the queue reaches 3, since
        // both events refer to it.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(clip_), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(still),
                       QUrl::fromLocalFile(second)});
        const QPoint at = list->viewport()->rect().center();
        // As in a real drag, the enter event must be accepted before the drop.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // Entries are added after the drop returns, hence the wait.
        QTRY_COMPARE(queue_count(w), 3);
        delete mime;

        const QVariantList entries = queue_records(w);
        // Drop order is kept with the text file left out: the clip, then the PNG (upper-case
        // extension), then the .mkv copy.
        QCOMPARE(entries.at(0).toMap().value(item_key::path).toString(), clip_);
        QCOMPARE(entries.at(0).toMap().value(item_key::type).toString(), item_type::video);
        QCOMPARE(entries.at(1).toMap().value(item_key::path).toString(), still);
        QCOMPARE(entries.at(1).toMap().value(item_key::type).toString(), item_type::image);
        QCOMPARE(entries.at(1).toMap().value(item_key::duration).toDouble(), 3.0);
        QCOMPARE(entries.at(2).toMap().value(item_key::path).toString(), second);
        // Exactly one duration question was asked, for the still picture.
        QCOMPARE(dialogs->double_calls.size(), 1);
        // The rejected file is named in the status line, and the unsaved queue marks the title
        // with '*'.
        QVERIFY(ui(w).status_label()->text().contains("notes.txt"));
        QVERIFY(w.windowTitle().endsWith('*'));
        // Probed as added videos are.
        QTRY_VERIFY_WITH_TIMEOUT(row_text(w, 2).contains("1.5s"), 30000);
    }
};

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp.
QW_TEST_MAIN(TestPreview)
#include "test_preview.moc"
