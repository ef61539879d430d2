// The window's stitch control, the frame-rate checks, the soundtrack panel and
// closing, driven as a user drives them, with real ffmpeg on tiny lavfi media.
// Message boxes and file dialogs are answered through the window's dialog
// provider.
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "media/media_test_support.h"
#include "project/media_item.h"
#include "stitch/stitch_worker.h"
#include "ui/dialog_provider.h"
#include "ui/quiltwick_window.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QScopeGuard>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

using namespace qw;
using namespace qw::test;

namespace {


// Builds one queue record for add_entry; the frame rate is inserted only when a valid rate is
// passed, so video(path) carries no "frame_rate" key, while video(v25_, 25) gives {type: video,
// path, duration: 1.0, frame_rate: 25}.
QVariantMap video(const QString& path, const QVariant& rate = QVariant(), double duration = 1.0) {
    QVariantMap v{{"type", "video"}, {"path", path}, {"duration", duration}};
    if (rate.isValid()) v.insert("frame_rate", rate);
    return v;
}

// Wraps one window and its fake dialog answers. Because members are destroyed in reverse order,
// the window goes before the fake, so the window's provider is still alive while it closes.
struct Session {
    std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>();
    std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();
    // The provider is installed before any test step, so every message box and file dialog the
    // window opens reads from the fake's queued answers and is recorded in its lists.
    Session() { w->set_dialog_provider(fake); }
    // Each call builds a fresh WindowParts view over the same window, so callers may take it again
    // after any step.
    WindowParts parts() const { return ui(*w); }
    // "Cancel Stitch" is pressed; a click in the stitch's first half second
    // is a double-click's second and is ignored, so it waits that long first.
    void cancel_stitch() {
        // The extra 50 ms keeps the click clear of the grace period's edge, so it cannot be taken
        // as the second click of a double-click.
        QTest::qWait(int(QuiltwickWindow::STITCH_CANCEL_GRACE_MS) + 50);
        parts().btn_stitch()->click();
    }
    // Each record goes into the queue, and then one update_ui brings the controls in line with the
    // whole new queue.
    void put(const QVariantList& records) {
        for (const QVariant& r : records) add_entry(*w, r);
        w->update_ui();
    }
    // Tests compare this text with exact strings, so any change to the window's status wording has
    // to be matched here.
    QString status() const { return parts().status_label()->text(); }
    // The worker is looked up by the object name "worker". It is null when no stitch was started,
    // which lets tests prove that a refused stitch created nothing.
    StitchWorker* worker() const { return w->findChild<StitchWorker*>(QStringLiteral("worker")); }
    // True only if all of these hold at once: the button reads "Cancel Stitch" and is styled
    // orange (#d83b01), the queue and editing controls are disabled, and the progress bar is
    // shown.
    bool running_state() const {
        const auto p = parts();
        return p.btn_stitch()->text() == "Cancel Stitch" && !p.queue_view()->isEnabled() &&
               !p.btn_add_video()->isEnabled() && !p.btn_add_image()->isEnabled() && !p.btn_remove()->isEnabled() &&
               !p.btn_save_video()->isEnabled() && !p.combo_orientation()->isEnabled() &&
               !p.vol_slider()->isEnabled() && !p.progress_bar()->isHidden() &&
               p.btn_stitch()->styleSheet().contains("#d83b01");
    }
};

// SHA-256 of a file's contents, so tests can show that a file was copied byte for byte or was left
// untouched.
QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256);
}

}  // namespace

// dir_ holds every generated media file for the whole run. log_ collects log output; tests call
// mark() before the step whose log lines they then look for in text().
class TestStitchWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString short_a_, short_b_, long_a_, long_b_, v25_, v30_, tone_, long_tone_;
    std::unique_ptr<LogCapture> log_;

private slots:
    // Media is made once and shared by every test. The 20 s clips give a stitch enough time to be
    // cancelled or interrupted mid-render.
    void initTestCase() {
        log_ = std::make_unique<LogCapture>();
        const QString d = dir_.path();
        short_a_ = make_video(d, "a.mp4", "24", 1.0);
        short_b_ = make_video(d, "b.mp4", "24", 1.0);
        long_a_ = make_video(d, "long_a.mp4", "24", 20.0);
        long_b_ = make_video(d, "long_b.mp4", "24", 20.0);
        // These 25 and 30 fps clips differ from the 24 fps output rate, which is what triggers the
        // frame-rate notices.
        v25_ = make_video(d, "pal.mp4", "25", 0.5);
        v30_ = make_video(d, "ntsc.mp4", "30", 0.5);
        tone_ = make_audio(d, "tone.m4a", 2.0);
        // 12000 s of 100 Hz 8-bit sound: long, and still small.
        long_tone_ = QDir(d).filePath("long.wav");
        // Silence at 100 samples per second, one byte per sample: 12000 s × 100 = 1,200,000 bytes.
        // The file is about 1.2 MB yet reports a 12000 s length.
        QVERIFY(run_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=100:cl=mono", "-t", "12000", "-c:a", "pcm_u8",
                            long_tone_}));
        // long_tone_ is left out because its path is built directly and checked by run_ffmpeg; the
        // others are empty if make_video or make_audio failed.
        for (const QString& f : {short_a_, short_b_, long_a_, long_b_, v25_, v30_, tone_}) QVERIFY(!f.isEmpty());
    }

    // ---- Frame rates ----

    void notice_after_probing_data() {
        // Each row names the clip to add, the buttons the notice must offer (sorted), the button
        // to press, and the output rate expected afterwards.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("rate_after");
        // The 25 fps row offers only "Keep", so it presses nothing (empty answer), and the output
        // stays at 24.
        QTest::newRow("25 fps: only keep") << "pal.mp4" << QStringList{"Keep Current (24 fps)"} << "" << 24;
        QTest::newRow("30 fps: keep") << "ntsc.mp4"
                                      << QStringList{"Change Output to 30 fps", "Keep Current (24 fps)"}
                                      << "Keep Current (24 fps)" << 24;
        QTest::newRow("30 fps: change") << "ntsc.mp4"
                                        << QStringList{"Change Output to 30 fps", "Keep Current (24 fps)"}
                                        << "Change Output to 30 fps" << 30;
    }
    void notice_after_probing() {
        QFETCH(QString, file);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, rate_after);
        Session s;
        // Each file_answers entry is one selection returned by one file dialog. Here one clip is
        // chosen.
        s.fake->file_answers.append({QDir(dir_.path()).filePath(file)});
        s.fake->box_answers.append(press);
        // The notice comes only after the background probe reports the clip's rate, so the box is
        // awaited for up to 20 s rather than checked at once.
        s.w->add_video_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(s.fake->boxes.size(), 1, 20000);
        const auto& box = s.fake->boxes.first();
        // The clip's own rate comes from the file name: pal.mp4 was made at 25 fps and ntsc.mp4 at
        // 30.
        const QString native = file == "pal.mp4" ? "25" : "30";
        QCOMPARE(box.title, QString("Output Frame Rate Notice"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.text, "Uploaded video frame rate (" + native +
                               " fps) does not match the configured output frame rate (24 fps).");
        QCOMPARE(box.informative, "To avoid choppy playback when stitched, change the Stitched frame rate in the "
                                  "Hamburger menu (File \u2192 Output Frame Rate \u2192 " +
                                      native + " fps), or select an option below:\n\nClip: " + file);
        QStringList shown = box.buttons;  // the platform orders them
        shown.sort();
        QCOMPARE(shown, buttons);
        // In the "change" row the output becomes 30, and the File menu's 30 fps action is checked
        // to match.
        QCOMPARE(s.parts().current_frame_rate(), rate_after);
        QCOMPARE(s.parts().action_fps_30()->isChecked(), rate_after == 30);
    }

    // Four clips added at once bring one box, naming every clip, however
    // their probes' answers are spread out; a later add asks again.
    void one_box_for_one_add() {
        // Copies under add4/ give four distinct names. "a" and "b" sort before "c" and are copied
        // from the 30 fps clip; "c" and "d" are copied from the 25 fps clip.
        QStringList files;
        for (const QString name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
            const QString copy = QDir(dir_.path()).filePath("add4/" + QString(name));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QVERIFY(QFile::exists(copy) || QFile::copy(QDir(dir_.path()).filePath(name < QString("c") ? "ntsc.mp4" : "pal.mp4"), copy));
            files << copy;
        }
        Session s;
        s.fake->file_answers.append(files);
        s.w->add_video_clicked();
        // One add of four clips must produce exactly one box, even though each clip's probe
        // answers on its own schedule.
        QTRY_COMPARE_WITH_TIMEOUT(s.fake->boxes.size(), 1, 30000);
        QTest::qWait(1500);  // no second box follows
        // Because the rates in the queue differ, the box is the mixed-rate "Frame Rate Warning",
        // not the single-clip notice.
        QCOMPARE(s.fake->titles(), QStringList{"Frame Rate Warning"});
        const QString said = s.fake->boxes.first().informative;
        // The clips are grouped by rate, with each group listing its file names in order.
        QVERIFY2(said.contains("25 fps: c.mp4, d.mp4") && said.contains("30 fps: a.mp4, b.mp4"), qPrintable(said));

        // The fifth clip is another 30 fps copy. The new box lists it together with a.mp4 and
        // b.mp4, so it covers the whole queue, not only the newly added clip.
        const QString fifth = QDir(dir_.path()).filePath("add4/e.mp4");
        QVERIFY(QFile::exists(fifth) || QFile::copy(QDir(dir_.path()).filePath("ntsc.mp4"), fifth));
        s.fake->file_answers.append({fifth});
        s.w->add_video_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(s.fake->boxes.size(), 2, 30000);
        QVERIFY(s.fake->boxes.last().informative.contains("30 fps: a.mp4, b.mp4, e.mp4"));
    }

    // The records already carry their rates, so check_uploaded_frame_rates shows its box at once.
    // That is why the count is compared without waiting.
    void mixed_rates_warning_after_probing() {
        Session s;
        s.put({video(v25_, 25), video(v30_, 30)});
        s.w->check_uploaded_frame_rates();
        QCOMPARE(s.fake->boxes.size(), 1);
        QCOMPARE(s.fake->boxes[0].title, QString("Frame Rate Warning"));
        QCOMPARE(s.fake->boxes[0].text, QString("Multiple video files with different frame rates detected."));
        QVERIFY(s.fake->boxes[0].informative.startsWith("The uploaded video files have differing frame rates "
                                                        "(25 fps, 30 fps).\n\n"));
        // This warning only informs: its single button is OK.
        QCOMPARE(s.fake->boxes[0].buttons, QStringList{"OK"});
    }

    // A soundtrack on an unplugged drive stays in the project; the stitch says
    // it would be left out before rendering without it.
    void missing_soundtrack_is_said_before_stitching() {
        // Both clips match the 24 fps output, so the only question the stitch can raise is the
        // soundtrack one.
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        // The folder "unplugged" is never created, so the soundtrack path points at a file that
        // does not exist.
        s.parts().audio_path_edit()->setText(dir_.filePath("unplugged/track.mp3"));
        // "No" declines stitching without the soundtrack, so no worker may be created.
        s.fake->box_answers.append("No");
        s.parts().btn_stitch()->click();
        QCOMPARE(s.fake->titles(), QStringList{"Soundtrack Missing"});
        QVERIFY2(s.fake->boxes[0].text.contains("the file is missing"), qPrintable(s.fake->boxes[0].text));
        QCOMPARE(s.fake->boxes[0].default_button, QString("No"));
        QVERIFY(!s.worker());
        // Declining leaves the soundtrack path in the field rather than clearing it.
        QCOMPARE(s.parts().audio_path_edit()->text(), dir_.filePath("unplugged/track.mp3"));
    }

    // In the "mixed" row the records are given as 30 then 25, yet the text lists "25 fps, 30 fps",
    // so the rates are shown in ascending order.
    void preflight_data() {
        QTest::addColumn<QVariantList>("rates");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_part");
        QTest::newRow("mixed") << QVariantList{30, 25} << "Mixed Frame Rates Warning"
                               << "different frame rates (25 fps, 30 fps).\n\nStitching videos with mixed frame";
        QTest::newRow("one, not the output") << QVariantList{25, 25} << "Frame Rate Mismatch"
                                             << "The uploaded video frame rate (25 fps) does not match the "
                                                "configured output frame rate (24 fps).";
    }
    // The clips on disk are 24 fps, but the pre-stitch check goes by the rate each record carries,
    // so the records decide which question appears.
    void preflight() {
        QFETCH(QVariantList, rates);
        QFETCH(QString, title);
        QFETCH(QString, text_part);
        Session s;
        s.put({video(short_a_, rates[0]), video(short_b_, rates[1])});
        // Answering "No" stops the stitch before it starts: no temporary file, no worker, and the
        // button still reads "Stitch Media".
        s.fake->box_answers.append("No");
        s.parts().btn_stitch()->click();
        QCOMPARE(s.fake->titles(), QStringList{title});
        QVERIFY2(s.fake->boxes[0].text.contains(text_part), qPrintable(s.fake->boxes[0].text));
        QStringList shown = s.fake->boxes[0].buttons;
        shown.sort();
        QCOMPARE(shown, (QStringList{"No", "Yes"}));
        QCOMPARE(s.fake->boxes[0].default_button, QString("No"));
        QVERIFY(s.parts().last_temp_stitched_file().isEmpty());
        QCOMPARE(s.parts().btn_stitch()->text(), QString("Stitch Media"));
        QVERIFY(!s.worker());
    }

    // ---- Real stitches ----

    void success_plays_saves_and_refuses_a_queue_file() {
        // This test runs a real ffmpeg stitch of two 1 s clips. Up to 180 s is allowed for it to
        // finish.
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        // The running state is checked right after the click, so the window must lock its controls
        // during the click itself, not later.
        s.parts().btn_stitch()->click();
        QVERIFY(s.running_state());
        const QString temp = s.parts().last_temp_stitched_file();
        QVERIFY(QFileInfo(temp).fileName().startsWith("stitched_temp_"));
        // The status text is the signal that the stitch has finished; the test polls it.
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("Stitching completed successfully. Preview active."), 180000);
        QVERIFY(s.fake->boxes.isEmpty());
        QCOMPARE(s.parts().last_output_file(), temp);
        QVERIFY(QFileInfo(temp).size() > 0);
        QVERIFY(s.parts().btn_save_video()->isEnabled());
        QCOMPARE(s.parts().btn_stitch()->text(), QString("Stitch Media"));
        QVERIFY(s.parts().queue_view()->isEnabled());
        QVERIFY(s.parts().autoplay_on_load());
        // The preview player loads the temporary result and is set to start playing on load.
        QCOMPARE(s.parts().media_player()->source(), QUrl::fromLocalFile(temp));

        // Saving over one of the queue's own files is refused; the file stays.
        const QByteArray before = digest(short_a_);
        // The save dialog returns a file that is in the queue. The save must fail, and the digest
        // check shows the file was not overwritten.
        s.fake->save_answers.append(short_a_);
        s.parts().btn_save_video()->click();
        QCOMPARE(s.fake->titles(), QStringList{"Save Error"});
        QVERIFY(s.fake->boxes[0].text.startsWith("Failed to save video:\n"));
        QCOMPARE(digest(short_a_), before);

        const QString target = QDir(dir_.path()).filePath("out/result.mp4");
        QDir().mkpath(QFileInfo(target).absolutePath());
        s.fake->boxes.clear();
        // The save dialog is offered last_output_folder plus "stitched_output.mp4"; save_dirs
        // records what the dialog was given.
        const QString proposed = QDir(s.parts().last_output_folder()).filePath("stitched_output.mp4");
        s.fake->save_answers.append(target);
        s.parts().btn_save_video()->click();
        QCOMPARE(s.fake->save_dirs.last(), proposed);
        QCOMPARE(s.fake->titles(), QStringList{"Success"});
        QCOMPARE(s.fake->boxes[0].text, "Video successfully saved to:\n" + target);
        // The saved file must be byte-identical to the temporary result.
        QCOMPARE(digest(target), digest(temp));
        // After saving, the last output file and folder move to the saved copy. That is why the
        // next dialog proposes the folder of result.mp4.
        QCOMPARE(s.parts().last_output_file(), target);
        QCOMPARE(s.parts().last_output_folder(), QFileInfo(target).absolutePath());
        QCOMPARE(s.status(), QString("Video saved successfully."));
        // Nothing half-written beside the target.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"result.mp4"});
        QVERIFY(QFileInfo::exists(temp));  // can be saved again
        // A name typed without ".mp4" gets it; that file is there now, so
        // replacing it is asked first (answered Yes here).
        s.fake->boxes.clear();
        // The typed path has no extension; the window adds ".mp4", which makes it the existing
        // result.mp4.
        s.fake->save_answers.append(QFileInfo(target).absolutePath() + "/result");
        s.parts().btn_save_video()->click();
        QCOMPARE(s.fake->titles(), (QStringList{"Save Stitched Video", "Success"}));
        QCOMPARE(s.fake->boxes[0].text, QString("result.mp4 already exists.\nDo you want to replace it?"));
        QCOMPARE(s.fake->boxes[1].text, "Video successfully saved to:\n" + target);
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"result.mp4"});

        // Closing after the stitch has ended logs the stitch line and removes the temporary file.
        log_->mark();
        s.w->close();
        QVERIFY(log_->text().contains("Application closing: stopping active stitch worker thread..."));
        QVERIFY(!log_->text().contains("did not stop cleanly"));
        QVERIFY(!QFileInfo::exists(temp));
    }

    // A stitched result is the result of its queue: a cancelled stitch of
    // the same queue leaves it, of a changed queue drops it, and New drops it
    // (a saved copy stays on disk).
    void a_result_belongs_to_its_queue() {
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        // A stitch is started and clicked again at once. The second click falls inside the grace
        // period and is ignored, so the stitch stays running and is not cancelling.
        const auto stitch = [&](bool cancel) {
            s.parts().btn_stitch()->click();
            QVERIFY(s.running_state());
            // A double-click starts the stitch and leaves it running.
            s.parts().btn_stitch()->click();
            QVERIFY(s.running_state());
            QVERIFY(!s.w->activity_gate().cancelling());
            if (cancel) s.cancel_stitch();
            // The wait ends when the button no longer reads "Cancel…", whether the stitch finished
            // or was cancelled.
            QTRY_VERIFY_WITH_TIMEOUT(!s.parts().btn_stitch()->text().startsWith("Cancel"), 180000);
        };
        // Checks what the window shows for a result or for its absence: Save Video, Play, the time
        // label and which preview page is shown.
        const auto shows_result = [&](bool shown) {
            QCOMPARE(s.parts().btn_save_video()->isEnabled(), shown);
            // Play replays the result, or without one plays the whole queue (none after New).
            QCOMPARE(s.parts().btn_play()->isEnabled(), shown || s.w->queue().count() > 0);
            QCOMPARE(s.parts().time_label()->text(), shown ? QString("Replay Stitched Video") : QString("00:00 / 00:00"));
            QCOMPARE(s.parts().stacked_preview()->currentWidget(),
                     shown ? static_cast<QWidget*>(s.parts().video_widget()) : s.parts().placeholder_label());
        };
        stitch(false);
        QCOMPARE(s.status(), QString("Stitching completed successfully. Preview active."));
        const QString first = s.parts().last_temp_stitched_file();
        QVERIFY(QFileInfo(first).size() > 0);
        s.w->handle_selection_changed();  // nothing selected: the result's replay
        shows_result(true);

        // The same queue again, cancelled: the first result stays, playable and savable.
        stitch(true);
        QCOMPARE(s.status(), QString("Stitching cancelled."));
        QCOMPARE(s.parts().last_temp_stitched_file(), first);
        QCOMPARE(s.parts().last_output_file(), first);
        QVERIFY(QFileInfo(first).size() > 0);
        shows_result(true);

        // A changed queue, cancelled: the result was not this queue's.
        s.parts().overlay_text_edit()->setText("Changed");
        stitch(true);
        QCOMPARE(s.status(), QString("Stitching cancelled."));
        // The old temporary file is deleted, and both the temp path and the output path are
        // cleared.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(s.parts().last_temp_stitched_file().isEmpty());
        QVERIFY(s.parts().last_output_file().isEmpty());
        shows_result(false);

        // A result saved, then New: the result goes, the saved copy stays.
        stitch(false);
        // The second result is saved first. New then removes the temporary file but leaves the
        // saved copy in kept/.
        const QString second = s.parts().last_temp_stitched_file();
        const QString target = QDir(dir_.path()).filePath("kept/result.mp4");
        QDir().mkpath(QFileInfo(target).absolutePath());
        s.fake->save_answers.append(target);
        s.parts().btn_save_video()->click();
        QCOMPARE(s.parts().last_output_file(), target);
        s.w->new_project();  // its question is answered Yes
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QFileInfo(target).size() > 0);
        QVERIFY(s.parts().last_output_file().isEmpty());
        shows_result(false);
    }

    void probe_result_during_stitch_then_cancel() {
        Session s;
        // Two 20 s clips keep the stitch running long enough for the probe and the cancel below.
        s.put({video(long_a_, 24, 20.0), video(long_b_, 24, 20.0)});
        s.parts().btn_stitch()->click();
        QVERIFY(s.running_state());
        const QString temp = s.parts().last_temp_stitched_file();
        // A probe result arrives: the queue refresh keeps the running state, and
        // the frame-rate notice it would bring waits for the end of the stitch.
        s.w->on_duration_probed(long_b_, 20.0, 30);
        QVERIFY(s.running_state());
        QCOMPARE(s.status(), QString("Stitching media... Please wait."));
        // The frame-rate check timer runs out during the stitch, yet no box is shown while the
        // stitch runs.
        QTRY_VERIFY(!s.parts()._frame_rate_check_timer()->isActive());
        QVERIFY(s.fake->boxes.isEmpty());
        QVERIFY(s.running_state());
        QVERIFY(s.worker() && s.worker()->isRunning());
        // The status line names the step the stitch has reached; a refresh keeps it.
        QTRY_VERIFY_WITH_TIMEOUT(s.status().startsWith(QStringLiteral("Stitching media... Rendering clip ")), 30000);
        s.w->update_ui();
        QVERIFY2(s.status().startsWith(QStringLiteral("Stitching media... Rendering clip ")), qPrintable(s.status()));

        // While cancelling, the button is disabled so another click cannot restart or cancel
        // twice, and a refresh keeps it disabled.
        s.cancel_stitch();
        QCOMPARE(s.status(), QString("Cancelling stitch... Please wait."));
        QVERIFY(!s.parts().btn_stitch()->isEnabled());
        s.w->update_ui();  // a refresh while cancelling keeps the button disabled
        QVERIFY(!s.parts().btn_stitch()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("Stitching cancelled."), 30000);
        // A cancelled stitch must not be reported as an error; its temporary file is removed and
        // Save stays off.
        QVERIFY(!s.fake->titles().contains("Error"));
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(!s.parts().btn_save_video()->isEnabled());
        QCOMPARE(s.parts().btn_stitch()->text(), QString("Stitch Media"));
        QVERIFY(s.parts().queue_view()->isEnabled());
        // Now the notice that waited.
        QTRY_COMPARE(s.fake->titles(), QStringList{"Frame Rate Warning"});
    }

    // While a stitch reads the queue, every command that would change the
    // queue, its settings or the project files is refused: nothing changes,
    // no dialog opens, no file is written, and the status line says why.
    void commands_during_a_stitch_are_refused() {
        // The two long clips keep the stitch running throughout every command below.
        Session s;
        s.put({video(long_a_, 24, 20.0), video(long_b_, 24, 20.0)});
        const QString project = dir_.filePath("during.quiltwick");
        s.parts().btn_stitch()->click();
        QVERIFY(s.running_state());
        // BusyMode::Stitching is the state that disables these commands; it returns to Idle once
        // the cancel below completes.
        QCOMPARE(s.w->busy_mode(), QuiltwickWindow::BusyMode::Stitching);
        // The controls behind these commands are off.
        for (const char* name : {"action_save_project", "action_save_project_as", "action_open_project",
                                 "action_new_project", "action_delete_project", "paste_action", "delete_action",
                                 "action_add_video", "action_cross_fade_all", "action_remove_transitions"})
            QVERIFY2(!s.parts().part<QAction>(name)->isEnabled(), name);
        // These widgets cover the soundtrack, the overlay, moving rows and adding transitions.
        for (const char* name : {"audio_group", "overlay_group", "btn_up", "btn_down", "btn_fade_in", "btn_cross_fade"})
            QVERIFY2(!s.parts().part<QWidget>(name)->isEnabled(), name);

        // The queue records and window title are snapshots; each command must leave both
        // unchanged.
        const QVariantList before = queue_records(*s.w);
        const QString title = s.w->windowTitle();
        // The window is shown and made active so the key sequences below reach its shortcuts.
        s.w->show();
        QVERIFY(QTest::qWaitForWindowActive(s.w.get()));
        const auto press = [&](const QKeySequence& keys) { QTest::keySequence(s.w.get(), keys); };
        // Answers ready for any dialog a command might open; none may be taken.
        const auto answer_all = [&] {
            // Each list is reset to exactly one answer. A command that opened a dialog would
            // consume its answer and leave that list shorter than one.
            s.fake->save_answers = {project};
            s.fake->open_answers = {project};
            s.fake->file_answers = {{short_a_}};
        };
        // Each command is paired with the name used in failure messages. The trailing entries
        // press keys instead of calling methods, which covers the shortcuts too.
        const QList<std::pair<const char*, std::function<void()>>> commands{
            {"Save", [&] { s.w->save_project(); }},
            {"Save As", [&] { s.w->save_project_as(); }},
            {"Open", [&] { s.w->open_project(); }},
            {"Open Recent", [&] { s.w->open_recent_project(project); }},
            {"New", [&] { s.w->new_project(); }},
            {"Delete", [&] { s.w->delete_project(); }},
            {"a dropped video", [&] { s.w->add_dropped_files({short_a_}); }},
            {"Add Video", [&] { s.w->add_video_clicked(); }},
            {"Add Fade In", [&] { s.w->add_fade_in_clicked(); }},
            {"Remove", [&] { select_rows(*s.w, {0}); s.w->remove_videos(); }},
            {"Move Down", [&] { select_rows(*s.w, {0}); s.w->move_down(); }},
            {"Paste", [&] { s.w->copy_items(); s.w->paste_items(); }},
            {"Undo", [&] { s.w->undo(); }},
            {"Browse soundtrack", [&] { s.fake->open_answers = {tone_}; s.w->browse_audio_clicked(); }},
            {"Cross-fade Between All", [&] { s.w->cross_fade_between_all(); }},
            {"Remove All Transitions", [&] { s.w->remove_all_transitions(); }},
            {"a row's framing", [&] { s.w->set_entry_framing(0, "fill"); }},
            // The keys of the disabled commands say so too.
            {"Ctrl+I", [&] { press(QKeySequence("Ctrl+I")); }},
            {"Ctrl+S", [&] { press(QKeySequence::Save); }},
            {"Ctrl+O", [&] { press(QKeySequence::Open); }},
            {"Ctrl+N", [&] { press(QKeySequence("Ctrl+N")); }},
            {"Delete", [&] { press(QKeySequence::Delete); }},
            {"Ctrl+Z", [&] { press(QKeySequence::Undo); }},
        };
        // Before each command the box count is recorded and the status line cleared, so the "has
        // to wait" text checked afterwards must come from this command.
        for (const auto& [name, command] : commands) {
            const qsizetype boxes = s.fake->boxes.size();
            answer_all();
            s.parts().status_label()->clear();
            command();
            QVERIFY2(queue_records(*s.w) == before, name);
            QVERIFY2(s.fake->boxes.size() == boxes, name);
            QVERIFY2(s.fake->open_answers.size() == 1 && s.fake->save_answers.size() == 1 &&
                         s.fake->file_answers.size() == 1,
                     qPrintable(QStringLiteral("%1 opened a dialog").arg(name)));
            // The project path is offered by Save, Save As and Open, yet no command may create the
            // file.
            QVERIFY2(!QFileInfo::exists(project), name);
            QVERIFY2(s.status().contains("has to wait until the stitch is done"), qPrintable(name + (": " + s.status())));
            QCOMPARE(s.w->windowTitle(), title);
        }
        // The refused soundtrack browse left the path empty, and the stitch kept running through
        // all the commands.
        QVERIFY(s.parts().audio_path_edit()->text().isEmpty());
        QVERIFY(s.worker() && s.worker()->isRunning());
        s.cancel_stitch();
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("Stitching cancelled."), 30000);
        // After the cancel the window is idle and the commands are enabled again.
        QCOMPARE(s.w->busy_mode(), QuiltwickWindow::BusyMode::Idle);
        QVERIFY(s.parts().part<QAction>("action_save_project")->isEnabled());
        QVERIFY(s.parts().part<QWidget>("audio_group")->isEnabled());
    }

    // A pipe (or a device) would block every open until a writer comes: it is
    // refused at once as a video and as a soundtrack.
    void pipes_are_refused_at_once() {
        // The FIFO is given an .mp4 name so it looks like an ordinary clip.
        const QString fifo = dir_.filePath("stalled.mp4");
        // mkfifo may fail only if the path is already there; in that case the existing entry is
        // used.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || QFileInfo(fifo).exists());
        Session s;
        // One selection holds both the FIFO and an ordinary clip. Only the clip is added, and one
        // "Not a File" box names the FIFO.
        s.fake->file_answers << QStringList{fifo, short_a_};
        s.w->add_video_clicked();
        QCOMPARE(queue_records(*s.w).size(), 1);  // the ordinary file only
        QCOMPARE(s.fake->titles(), QStringList{"Not a File"});
        QVERIFY(s.fake->boxes.last().text.contains(fifo));
        // The same FIFO chosen as a soundtrack is refused too: the path stays empty and a second
        // "Not a File" box is shown.
        s.fake->open_answers << fifo;
        s.w->browse_audio_clicked();
        QVERIFY(s.parts().audio_path_edit()->text().isEmpty());
        QCOMPARE(s.fake->titles(), QStringList({"Not a File", "Not a File"}));
    }

    // After a stitch, any change the render reads leaves the video out of
    // date: it can still be saved, but only knowingly, and undo makes it
    // current again.
    void an_out_of_date_video_is_saved_only_knowingly() {
        // A real stitch of the two 1 s clips is made first; the test then edits, saves and undoes
        // around it.
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        s.w->clear_history();  // the queue is where undo stops
        s.parts().btn_stitch()->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("Stitching completed successfully. Preview active."), 180000);
        const auto p = s.parts();
        s.w->handle_selection_changed();
        QCOMPARE(p.time_label()->text(), QString("Replay Stitched Video"));
        // Right after the stitch the result is current, so Save Video has no tooltip.
        QVERIFY(p.btn_save_video()->toolTip().isEmpty());

        // The overlay text is read by the render, so changing it marks the result out of date in
        // the tooltip, the status line and the time label.
        p.overlay_text_edit()->setText("Added after the stitch");
        QVERIFY(p.btn_save_video()->isEnabled());
        QVERIFY2(p.btn_save_video()->toolTip().contains("made before your last changes"),
                 qPrintable(p.btn_save_video()->toolTip()));
        QVERIFY2(s.status().endsWith("The stitched video was made before your last changes."), qPrintable(s.status()));
        QCOMPARE(p.time_label()->text(), QString("Replay Stitched Video (out of date)"));

        // Save Video says so first; Cancel saves nothing and opens no file dialog.
        s.fake->box_answers << "Cancel";
        // The queued "Cancel" answers the out-of-date question. save_dirs stays empty, showing
        // that no save dialog was opened.
        p.btn_save_video()->click();
        QCOMPARE(s.fake->titles(), QStringList{"Video Out of Date"});
        QVERIFY(s.fake->boxes[0].text.startsWith("The stitched video was made before your last changes"));
        QVERIFY(s.fake->save_dirs.isEmpty());
        // Saved anyway.
        const QString target = dir_.filePath("older/render.mp4");
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // "Save" goes ahead anyway. The titles accumulate: the first box from the cancelled
        // attempt, then this attempt's box, then Success.
        s.fake->box_answers << "Save";
        s.fake->save_answers << target;
        p.btn_save_video()->click();
        QCOMPARE(s.fake->titles(), QStringList({"Video Out of Date", "Video Out of Date", "Success"}));
        QVERIFY(QFileInfo(target).size() > 0);

        // Back to what it was made from.
        s.w->undo();
        // Undo brings the queue back to what was rendered, so the tooltip, status and label lose
        // the out-of-date marks and the next save asks nothing.
        QVERIFY(p.btn_save_video()->toolTip().isEmpty());
        QVERIFY(!s.status().contains("before your last changes"));
        QCOMPARE(p.time_label()->text(), QString("Replay Stitched Video"));
        s.fake->boxes.clear();
        s.fake->save_answers << dir_.filePath("older/again.mp4");
        p.btn_save_video()->click();
        QCOMPARE(s.fake->titles(), QStringList{"Success"});
    }

    // Closing over a stitched video that was never saved asks first (a render
    // may have taken many minutes); nothing is discarded without a choice.
    void closing_over_an_unsaved_video_data() {
        // Each row gives the button pressed on the close question, whether the save dialog then
        // returns a file, whether the result is edited first, and whether the window closes.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("target_chosen");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << "Cancel" << false << false << false;
        // An empty answer stands for the box being closed without any button; the window must stay
        // open.
        QTest::newRow("box closed without a choice") << "" << false << false << false;
        QTest::newRow("discard") << "Discard and Close" << false << false << true;
        QTest::newRow("out of date, discard") << "Discard and Close" << false << true << true;
        QTest::newRow("save") << "Save Video..." << true << false << true;
        // "Save Video..." is pressed but no save answer is queued, so the file dialog returns
        // nothing and the close is abandoned.
        QTest::newRow("save, file dialog cancelled") << "Save Video..." << false << false << false;
    }
    void closing_over_an_unsaved_video() {
        QFETCH(QString, answer);
        QFETCH(bool, target_chosen);
        QFETCH(bool, edited);
        QFETCH(bool, closes);
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        // Each row gets its own file, named after its data tag, so the rows never share a result.
        const QString result = dir_.filePath(QStringLiteral("unsaved %1.mp4").arg(QTest::currentDataTag()));
        QVERIFY(QFile::copy(short_a_, result));
        // take_stitched_result adopts a plain copy of a clip as the unsaved result, so no ffmpeg
        // run is needed.
        s.w->take_stitched_result(result);
        if (edited) s.parts().overlay_text_edit()->setText("Later");
        const QString target = dir_.filePath(QStringLiteral("closing/%1.mp4").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        s.fake->box_answers << answer;
        if (target_chosen) s.fake->save_answers << target;

        // close() returns whether the window actually closed.
        QCOMPARE(s.w->close(), closes);
        QVERIFY(!s.fake->boxes.isEmpty());
        const auto& box = s.fake->boxes.first();
        QCOMPARE(box.title, QString("Unsaved Video"));
        QCOMPARE(box.text, QString("The stitched video has not been saved. Close and discard it?"));
        QCOMPARE(box.informative, edited ? QString("It was made before your last changes.") : QString());
        QStringList buttons = box.buttons;
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Cancel", "Discard and Close", "Save Video..."}));
        QCOMPARE(box.default_button, QString("Cancel"));
        // The result file is deleted only when the window closes; a "Save" close writes an exact
        // copy to the chosen target first.
        QCOMPARE(QFileInfo::exists(result), !closes);
        QCOMPARE(QFileInfo::exists(target), target_chosen);
        if (target_chosen) QCOMPARE(digest(target), digest(short_a_));
        if (closes) return;
        // The window stays as it was, and asks again next time.
        QCOMPARE(s.parts().last_temp_stitched_file(), result);
        QVERIFY(s.parts().btn_save_video()->isEnabled());
        // The second close is answered "Discard and Close". The question must appear again, two in
        // all, and the result is then deleted.
        s.fake->box_answers << "Discard and Close";
        QVERIFY(s.w->close());
        QCOMPARE(s.fake->titles().count("Unsaved Video"), 2);
        QVERIFY(!QFileInfo::exists(result));
    }

    // No question when there is nothing to lose; closing for an update
    // (nobody may be there to answer) keeps the video in the output folder.
    void closing_without_the_question_data() {
        // "none" adopts no result, "saved" saves it before closing, and "update" closes through
        // quit_for_update.
        QTest::addColumn<QString>("case_");
        QTest::newRow("no result") << "none";
        QTest::newRow("saved") << "saved";
        QTest::newRow("quitting for the update") << "update";
    }
    void closing_without_the_question() {
        QFETCH(QString, case_);
        Session s;
        s.put({video(short_a_, 24), video(short_b_, 24)});
        const QString result = dir_.filePath(QStringLiteral("quiet %1.mp4").arg(case_));
        QVERIFY(QFile::copy(short_b_, result));
        // In the "none" row the copy is never adopted; it is only a file on disk.
        if (case_ != "none") s.w->take_stitched_result(result);
        if (case_ == "saved") {
            s.fake->save_answers << dir_.filePath("quiet/saved.mp4");
            QVERIFY(QDir().mkpath(dir_.filePath("quiet")));
            s.parts().btn_save_video()->click();
            QCOMPARE(s.fake->titles(), QStringList{"Success"});
        }
        // Any stitched_output.mp4 left from an earlier row is removed first, so its existence
        // afterwards reflects only this row.
        const QString folder = s.parts().last_output_folder();
        const QString kept = QDir(folder).filePath("stitched_output.mp4");
        QFile::remove(kept);
        if (case_ == "update") s.w->quit_for_update();  // the application is not running its loop here
        s.fake->boxes.clear();
        log_->mark();
        // In every row the window closes without asking anything.
        QVERIFY(s.w->close());
        QVERIFY(s.fake->boxes.isEmpty());
        if (case_ != "none") QVERIFY(!QFileInfo::exists(result));
        // Only the update close keeps the result, as stitched_output.mp4 in the output folder,
        // byte-identical to the adopted file, and it logs that path.
        QCOMPARE(QFileInfo::exists(kept), case_ == "update");
        if (case_ == "update") {
            QCOMPARE(digest(kept), digest(short_b_));
            QVERIFY(log_->text().contains("Kept the unsaved stitched video as " + kept));
        }
    }

    void closing_during_a_stitch_ends_ffmpeg() {
        Session s;
        s.put({video(long_a_, 24, 20.0), video(long_b_, 24, 20.0)});
        s.parts().btn_stitch()->click();
        const QString temp = s.parts().last_temp_stitched_file();
        // A QPointer becomes null if the worker is deleted, so the check after close accepts
        // either a deleted worker or a stopped one.
        QPointer<StitchWorker> worker = s.worker();
        QVERIFY(worker);
        // Progress of at least 2 is taken as the point where ffmpeg is running, so the close
        // interrupts a live render.
        QTRY_VERIFY_WITH_TIMEOUT(s.parts().progress_bar()->value() >= 2, 30000);  // ffmpeg runs by now
        log_->mark();
        s.w->close();
        QVERIFY(!worker || !worker->isRunning());
        QVERIFY(log_->text().contains("Application closing: stopping active stitch worker thread..."));
        QVERIFY2(!log_->text().contains("did not stop cleanly"), qPrintable(log_->text()));
        // Closing mid-render must stop the worker cleanly and remove the partial temporary file.
        QVERIFY(!QFileInfo::exists(temp));
    }

    // ---- Files the queue cannot use ----

    void unreadable_files_are_flagged_and_refused() {
        Session s;
        const QString text_video = QDir(dir_.path()).filePath("notes.mp4");
        const QString text_still = QDir(dir_.path()).filePath("notes.png");
        // Plain text files given video and image names cannot be decoded as media.
        QVERIFY(write_file(text_video, "just some text\n"));
        QVERIFY(write_file(text_still, "just some text\n"));
        // The first selection is for Add Video: a real clip, the text ".mp4" and the audio track.
        // The second is for Add Image: the text ".png".
        s.fake->file_answers = {{short_a_, text_video, tone_}, {text_still}};
        // A numeric answer is queued for the prompt that adding the image raises.
        s.fake->double_answers.append(5.0);
        s.w->add_video_clicked();
        s.w->add_image_clicked();
        // All four files enter the queue. Rows 1 to 3 (text video, audio track, text image) are
        // flagged as unreadable once probed; row 0 is not.
        QCOMPARE(queue_count(*s.w), 4);
        for (int row : {1, 2, 3})
            QTRY_VERIFY2_WITH_TIMEOUT(row_tooltip(*s.w, row).contains("Cannot be read"),
                                      qPrintable(row_tooltip(*s.w, row)), 20000);
        QVERIFY(!row_tooltip(*s.w, 0).contains("Cannot be read"));
        QVERIFY(s.status().startsWith("Cannot read "));
        // The stitch is refused with one box that lists every unreadable file with native
        // separators and leaves out the readable clip.
        s.parts().btn_stitch()->click();
        QCOMPARE(s.fake->titles(), QStringList{"Unreadable Media"});
        for (const QString& f : {text_video, text_still, tone_})
            QVERIFY2(s.fake->boxes[0].text.contains(QDir::toNativeSeparators(f)), qPrintable(s.fake->boxes[0].text));
        QVERIFY(!s.fake->boxes[0].text.contains(QDir::toNativeSeparators(short_a_)));
        QVERIFY(s.parts().last_temp_stitched_file().isEmpty());
        QVERIFY(!s.worker());
    }

    // ---- Soundtrack panel ----

    void audio_panel() {
        // No answer is queued for the first browse, so that dialog counts as cancelled.
        Session s;
        const auto p = s.parts();
        const QString title = s.w->windowTitle();
        // Cancelled: nothing changes.
        s.w->browse_audio_clicked();
        QCOMPARE(s.w->windowTitle(), title);
        QVERIFY(p.audio_path_edit()->text().isEmpty());

        // Values set before a track is chosen: choosing one resets the start to 0 but keeps this
        // fade-in.
        p.spin_audio_fade_in()->setValue(1.5);
        p.spin_audio_start()->setValue(3.0);
        // Two answers serve the two browses below: the 2 s tone first, then the 12000 s one.
        s.fake->open_answers = {tone_, long_tone_};
        p.btn_browse_audio()->click();
        QCOMPARE(p.audio_path_edit()->text(), tone_);
        QCOMPARE(p.spin_audio_start()->value(), 0.0);
        // The length arrives from the background probe.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.spin_audio_stop()->value() - 2.0) < 0.11, 30000);
        // With the 2 s track the stop maximum is 10000. With the 12000 s track it rises to 12000
        // and stays there after the clear.
        QCOMPARE(p.spin_audio_stop()->maximum(), 10000.0);
        QCOMPARE(p.spin_audio_fade_in()->value(), 1.5);
        QCOMPARE(p.last_audio_folder(), dir_.path());
        // The folder is also stored in QSettings, so it persists beyond this window.
        QCOMPARE(QSettings("Lanternfell", "Quiltwick").value("last_audio_folder").toString(), dir_.path());
        // Choosing a soundtrack marks the project as modified, shown by the "*" in the title.
        QVERIFY(s.w->windowTitle().endsWith('*'));

        p.btn_browse_audio()->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.spin_audio_stop()->value(), 12000.0, 30000);
        QCOMPARE(p.spin_audio_stop()->maximum(), 12000.0);

        // The title is refreshed before the clear; the clear is then checked on its own to leave
        // the title marked modified.
        s.w->update_window_title();
        p.btn_clear_audio()->click();
        QVERIFY(p.audio_path_edit()->text().isEmpty());
        for (auto* spin : {p.spin_audio_start(), p.spin_audio_stop(), p.spin_audio_fade_in(), p.spin_audio_fade_out()})
            QCOMPARE(spin->value(), 0.0);
        QCOMPARE(p.spin_audio_stop()->maximum(), 12000.0);
        QVERIFY(s.w->windowTitle().endsWith('*'));
    }

    // A soundtrack whose probe takes long (a stalled share) never holds up the
    // window: the panel takes the length when it comes, and a length that comes
    // after the track was cleared changes nothing.
    void soundtrack_probe_never_holds_up_the_window() {
        // The real ffprobe must be on PATH, since the slow wrapper hands off to it.
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY(!ffprobe.isEmpty());
        QTemporaryDir bin;
        const QString slow = bin.filePath("ffprobe");
        // The wrapper waits 3 s, then runs the real ffprobe with the same arguments, so every
        // probe answers late but correctly.
        QVERIFY(write_file(slow, "#!/bin/sh\nsleep 3\nexec '" + ffprobe.toUtf8() + "' \"$@\"\n"));
        QVERIFY(QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // Putting the wrapper's folder first on PATH makes it the ffprobe that gets found.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        // The scope guard restores PATH when the test returns, including an early return from a
        // failed check.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        Session s;
        const auto p = s.parts();
        s.fake->open_answers = {tone_};
        p.btn_browse_audio()->click();
        // Back before ffprobe answers.
        QCOMPARE(p.audio_path_edit()->text(), tone_);
        // The stop value is still 0, which shows the browse returned before the probe finished.
        QCOMPARE(p.spin_audio_stop()->value(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.spin_audio_stop()->value() - 2.0) < 0.11, 30000);
        // The length is no step of its own: one undo takes the whole choice back.
        s.w->undo();
        // One undo clears both the path and the stop value that the probe set.
        QVERIFY(p.audio_path_edit()->text().isEmpty());
        QCOMPARE(p.spin_audio_stop()->value(), 0.0);

        // The long track is chosen and cleared at once, so its probe answers after the clear.
        s.fake->open_answers = {long_tone_};
        p.btn_browse_audio()->click();
        p.btn_clear_audio()->click();
        // Waits until no media job is pending, so the late length has arrived before the checks
        // show it was ignored.
        QTRY_COMPARE_WITH_TIMEOUT(p.media_jobs()->unfinished(), 0, 30000);
        QVERIFY(p.audio_path_edit()->text().isEmpty());
        QCOMPARE(p.spin_audio_stop()->value(), 0.0);
    }

    // ---- Closing ----

    void stuck_probe_is_given_500_ms() {
        // This probe never finishes on its own, which makes close cut it off.
        Session s;
        const QString fifo = QDir(dir_.path()).filePath("stuck.mp4");
        // Here mkfifo must succeed; the name stuck.mp4 is not used by any other test.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        s.w->probe_video_duration(fifo);  // ffprobe waits for a writer that never comes
        auto* jobs = s.parts().media_jobs();
        // The probe job is still pending when the window closes.
        QVERIFY(jobs->unfinished() > 0);
        log_->mark();
        s.w->close();
        const QString text = log_->text();
        QVERIFY(text.contains("Application closing: stopping active duration probe threads..."));
        // The log shows that the probe thread got a 500 ms limit and that the remaining jobs were
        // then cancelled.
        QVERIFY2(text.contains("Thread did not stop cleanly within 500ms; cancelling the remaining media jobs..."), qPrintable(text));
        QTRY_COMPARE(jobs->unfinished(), 0);
        // Closing also stops the system audio timer.
        QVERIFY(!s.parts().system_audio_timer()->isActive());
    }

    void volume_zero_is_stored() {
        Session s;
        // ensure_media_player creates the player, so audio_output is there to set.
        s.w->ensure_media_player();
        s.parts().audio_output()->setVolume(0.0f);
        s.w->close();
        // isValid tells a stored 0 apart from a missing key, so a volume of zero is saved rather
        // than skipped.
        const QVariant stored = QSettings("Lanternfell", "Quiltwick").value("volume");
        QVERIFY(stored.isValid());
        QCOMPARE(stored.toDouble(), 0.0);
    }
};

QW_TEST_MAIN(TestStitchWindow)
#include "test_stitch_window.moc"
