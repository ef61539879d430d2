// Projects through the window: saving with the assets folder, loading, the
// project commands and the recent list, with real files in temporary folders
// and the boxes and file dialogs answered through the window's dialog provider.
#include "common/held_file.h"
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "media/media_test_support.h"
#include "project/media_item.h"
#include "project/project_assets.h"
#include "shell/startup.h"
#include "ui/dialog_provider.h"
#include "ui/quiltwick_window.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QAbstractButton>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace qw;
using qw::test::ui;
using qw::test::add_entry;
using qw::test::record_at;
using qw::test::row_text;

using qw::test::FakeDialogs;

namespace {


// Creates the parent folders first, so a test can write straight into nested paths such as
// "out/trip_assets/sub/trip_009.mp4". A file that cannot be opened fails the running test, with
// its path as the message. The bytes are written exactly as given.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// Returns an empty array when the file cannot be opened. A deleted or never-written file therefore
// compares equal to empty content instead of failing here, which the checks on what a save left
// behind rely on.
QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Gives the hex SHA-256 of the whole content, used to show that an asset holds the same bytes as a
// given source after a reorder. Because read_file gives empty bytes for a missing file, two
// missing files hash alike.
QByteArray hash_of(const QString& path) {
    return QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256).toHex();
}

// The files of a folder, but for the saves' hidden record of what they wrote.
QStringList files_in(const QString& folder) {
    // Lists only the files directly in the folder, hidden ones included, sorted by name;
    // sub-folders and their contents are left out. A result can then be compared with a literal
    // list such as {"holiday.jpg", "trip_001.mp4"}, and a missing folder gives an empty list.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    files.removeOne(written_record_name());
    return files;
}

// Each Session owns one shown window wired to its own fake dialog provider. A test queues answers
// on the fake (save_answers, open_answers, box_answers, answer_yes) before a command, then reads
// the boxes and executed dialogs it recorded. Because fake is declared before w, w is destroyed
// first, so the window never outlives the provider it was given.
struct Session {
    std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>();
    std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();
    Session() {
        w->set_dialog_provider(fake);
        w->show();
    }
    QueueModel& queue() const { return w->queue(); }
    void add(const QVariantMap& record) { add_entry(*w, record); }
    QVariantMap record(int row) const { return record_at(*w, row); }
    QString project() const { return ui(*w).value("current_project_path").toString(); }
    // Queues the path as the save dialog's next answer, starts Save As and waits for the window's
    // project file work to end. A failed wait fails the test but returns only from this helper, so
    // callers check the boxes themselves, mostly through error_boxes.
    void save_as(const QString& path) {
        fake->save_answers << path;
        w->save_project_as();
        QVERIFY(qw::test::finish_project_files(*w));
    }
    // Counts only Critical boxes, over the whole life of the session; other kinds do not count. In
    // extension_lower_case_and_missing_source, for example, the "Missing Files" box is shown while
    // error_boxes stays 0.
    int error_boxes() const {
        int n = 0;
        for (const auto& b : fake->boxes) n += b.kind == DialogProvider::BoxKind::Critical;
        return n;
    }
};

// The title's "*" as an edit leaves it.
void w_mark(Session& s) { s.w->mark_modified(); }

// Content that is missing, unparsable or not a JSON object gives an empty object. Its lookups then
// yield undefined values, so an array read from it has size 0.
QJsonObject json_of(const QString& path) { return QJsonDocument::fromJson(read_file(path)).object(); }

}  // namespace

// QtTest runs each private slot as a test function, with init before each one. The rows of a slot
// ending in "_data" feed the slot of the same name without that suffix.
class TestProjects : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir() const { return tmp.path(); }

private slots:
    // Clears the stored settings before every test so the recent project list starts empty.
    // recent_list_keeps_twenty reads this same store back after its saves, and
    // one_recent_project_reads_back_as_a_list depends on only its own save being in it.
    void init() {
        QSettings(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick")).clear();
    }

    // The four entries set how the assets are numbered: copies take the project's name and the
    // row's position. The video at row 0 becomes trip_001 and the image at row 2 becomes trip_003,
    // while the transitions at rows 1 and 3 take no number. The soundtrack becomes trip_audio, and
    // each extension is written in lower case, so ".MOV" becomes ".mov".
    void trip_example_is_written_byte_for_byte() {
        QTemporaryDir t;
        const QString src = t.filePath("sources");
        write_file(src + "/Summer.MOV", "video bytes");
        QImage photo(40, 20, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        QVERIFY(photo.save(src + "/beach.jpg"));
        write_file(src + "/song.mp3", "audio bytes");

        Session s;
        s.add({{"type", "video"}, {"path", src + "/Summer.MOV"}, {"duration", 12.5}, {"frame_rate", 30}});
        s.add({{"type", "transition"}, {"transition_type", "cross_fade"}, {"duration", 1.0}});
        s.add({{"type", "image"}, {"path", src + "/beach.jpg"}, {"duration", 5.0}, {"rotation", 90}});
        s.add({{"type", "transition"}, {"transition_type", "fade_out"}, {"duration", 1.5}});
        ui(*s.w).combo_orientation()->setCurrentIndex(1);
        s.w->set_frame_rate_ui(30);
        ui(*s.w).overlay_text_edit()->setText("Summer trip");
        ui(*s.w).audio_path_edit()->setText(src + "/song.mp3");
        // QDoubleSpinBox clamps setValue to its range, so the maximum is raised first. That keeps
        // the stop at 95.3 whatever range the window gave the spin box.
        ui(*s.w).spin_audio_stop()->setMaximum(10000.0);
        ui(*s.w).spin_audio_start()->setValue(0.0);
        ui(*s.w).spin_audio_stop()->setValue(95.3);
        ui(*s.w).spin_audio_fade_in()->setValue(2.0);
        ui(*s.w).spin_audio_fade_out()->setValue(3.0);

        const QString project = t.filePath("trip.quiltwick");
        s.save_as(project);
        QCOMPARE(s.error_boxes(), 0);
        // The saved file must equal the reference project in the test data byte for byte. That
        // file therefore fixes key order, number format and the relative asset paths.
        QCOMPARE(read_file(project), read_file(QStringLiteral(PROJECT_TEST_DATA "/trip.quiltwick")));
        QCOMPARE(files_in(t.filePath("trip_assets")), QStringList({"trip_001.mov", "trip_003.jpg", "trip_audio.mp3"}));
        // The rows still show the names the files were added under.
        const QAbstractItemModel* rows = ui(*s.w).queue_view()->model();
        // The first column keeps the name each source was added under, while the tooltip points at
        // the copy. After a save the display name and the stored path differ.
        QVERIFY(rows->index(0, 0).data().toString().startsWith("Summer.MOV ("));
        QVERIFY(rows->index(2, 0).data().toString().startsWith("beach.jpg ("));
        QVERIFY(rows->index(0, 0).data(Qt::ToolTipRole).toString().endsWith("trip_001.mov"));
        // And after the project is opened again, in a new window.
        {
            // The block closes both new windows before the folder check below. Loading the
            // project, saving it over the same path and loading that save must all give the same
            // rows, and the same bytes as the reference, so a save of a reopened project changes
            // nothing.
            Session again;
            again.w->load_project_file(project);
            QVERIFY(qw::test::finish_project_files(*again.w));
            const QAbstractItemModel* reopened = ui(*again.w).queue_view()->model();
            QVERIFY2(reopened->index(0, 0).data().toString().startsWith("Summer.MOV ("),
                     qPrintable(reopened->index(0, 0).data().toString()));
            QVERIFY(reopened->index(2, 0).data().toString().startsWith("beach.jpg ("));
            // A save of the reopened project keeps them, and the project file its form.
            again.save_as(project);
            QCOMPARE(read_file(project), read_file(QStringLiteral(PROJECT_TEST_DATA "/trip.quiltwick")));
            Session third;
            third.w->load_project_file(project);
            QVERIFY(qw::test::finish_project_files(*third.w));
            QVERIFY(ui(*third.w).queue_view()->model()->index(0, 0).data().toString().startsWith("Summer.MOV ("));
        }
        // Once the windows have closed, the assets folder holds no folders at all, hidden ones
        // included. Nothing the saves created on the way is left behind there as a folder.
        QCOMPARE(QDir(t.filePath("trip_assets")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The turn is in the copy (a JPEG's in its EXIF orientation, as every
        // reader of the program shows it); the entry points at its asset without rotation.
        QImageReader turned(t.filePath("trip_assets/trip_003.jpg"));
        // With auto transform on, the reader applies the stored orientation, so the 40 by 20
        // source reads as 20 by 40, a quarter turn. The entry's rotation is then 0, since applying
        // it again would turn the picture twice.
        turned.setAutoTransform(true);
        QCOMPARE(turned.read().size(), QSize(20, 40));
        QCOMPARE(s.record(2).value("rotation").toInt(), 0);
        QCOMPARE(s.record(2).value("path").toString(), t.filePath("trip_assets/trip_003.jpg"));
        QCOMPARE(s.record(0).value("path").toString(), t.filePath("trip_assets/trip_001.mov"));
        // After the save, the paths of both media entries and of the soundtrack point into the
        // assets folder beside the project file.
        QCOMPARE(ui(*s.w).audio_path_edit()->text(), t.filePath("trip_assets/trip_audio.mp3"));
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - trip.quiltwick"));
        QCOMPARE(s.project(), project);
        // The sources are untouched.
        QCOMPARE(read_file(src + "/Summer.MOV"), QByteArray("video bytes"));
        QCOMPARE(QImage(src + "/beach.jpg").size(), QSize(40, 20));
    }

    // The assets folder gets three user files before the first save. "holiday.jpg" matches
    // nothing, "trip_notes.txt" shares the prefix but not the numbered form, and
    // "sub/trip_009.mp4" has the numbered form but sits in a sub-folder. All three must survive
    // every save below.
    void reorder_remove_and_save_again_keep_contents() {
        QTemporaryDir t;
        write_file(t.filePath("src/a.mp4"), "AAAA");
        write_file(t.filePath("src/b.png"), "BBBB");
        write_file(t.filePath("src/c.mp4"), "CCCC");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("src/a.mp4")}, {"duration", 1.0}});
        s.add({{"type", "image"}, {"path", t.filePath("src/b.png")}, {"duration", 5.0}});
        s.add({{"type", "video"}, {"path", t.filePath("src/c.mp4")}, {"duration", 1.0}});
        const QString project = t.filePath("out/trip.quiltwick");
        QDir().mkpath(t.filePath("out"));
        // The user's own files in a folder of that name stay whatever the saves do.
        write_file(t.filePath("out/trip_assets/holiday.jpg"), "mine");
        write_file(t.filePath("out/trip_assets/trip_notes.txt"), "mine too");
        write_file(t.filePath("out/trip_assets/sub/trip_009.mp4"), "in a sub-folder");
        s.save_as(project);
        QCOMPARE(s.error_boxes(), 0);
        const QString assets = t.filePath("out/trip_assets");
        QCOMPARE(read_file(assets + "/trip_001.mp4"), QByteArray("AAAA"));
        QCOMPARE(read_file(assets + "/trip_002.png"), QByteArray("BBBB"));

        // Reverse the queue and save without a dialog.
        s.queue().reset({s.queue().at(2), s.queue().at(1), s.queue().at(0)});
        // Reversing the rows and saving without a dialog renumbers the copies by their new
        // positions. c moves to row 0 and becomes trip_001.mp4, b stays at row 1 as trip_002.png,
        // and a moves to row 2 as trip_003.mp4. Each asset is rewritten from its current row, not
        // kept under its old name.
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.error_boxes(), 0);
        QCOMPARE(hash_of(assets + "/trip_001.mp4"), hash_of(t.filePath("src/c.mp4")));
        QCOMPARE(hash_of(assets + "/trip_002.png"), hash_of(t.filePath("src/b.png")));
        QCOMPARE(hash_of(assets + "/trip_003.mp4"), hash_of(t.filePath("src/a.mp4")));

        // Remove the image: its asset goes, nothing else.
        s.queue().remove({1});
        // Removing row 1 leaves c and a at rows 0 and 1, so after the save they are trip_001.mp4
        // and trip_002.mp4. The old trip_002.png and trip_003.mp4 are gone, while the user's three
        // files stay.
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(files_in(assets), QStringList({"holiday.jpg", "trip_001.mp4", "trip_002.mp4", "trip_notes.txt"}));
        QCOMPARE(read_file(assets + "/trip_001.mp4"), QByteArray("CCCC"));
        QCOMPARE(read_file(assets + "/trip_002.mp4"), QByteArray("AAAA"));
        QCOMPARE(read_file(assets + "/holiday.jpg"), QByteArray("mine"));
        QCOMPARE(read_file(assets + "/sub/trip_009.mp4"), QByteArray("in a sub-folder"));
        // The project stores asset paths relative to its own folder, with forward slashes, e.g.
        // "trip_assets/trip_002.mp4" for the second remaining row.
        const QJsonArray items = json_of(project).value("media_items").toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1].toObject().value("path").toString(), QStringLiteral("trip_assets/trip_002.mp4"));
    }

    void extension_lower_case_and_missing_source() {
        QTemporaryDir t;
        write_file(t.filePath("CLIP.MOV"), "clip");
        Session s;
        const QString gone = t.filePath("deleted.mp4");
        // The first entry is a real source with an upper-case extension and is copied as
        // "p_001.mov". The second no longer exists, so it gets no copy and keeps its absolute path
        // in the file, and no Critical box is counted for it.
        s.add({{"type", "video"}, {"path", t.filePath("CLIP.MOV")}, {"duration", 2.0}});
        s.add({{"type", "video"}, {"path", gone}, {"duration", 3.0}});
        s.save_as(t.filePath("p.quiltwick"));
        QCOMPARE(s.error_boxes(), 0);
        const QJsonArray items = json_of(t.filePath("p.quiltwick")).value("media_items").toArray();
        QCOMPARE(items[0].toObject().value("path").toString(), QStringLiteral("p_assets/p_001.mov"));
        QCOMPARE(items[1].toObject().value("path").toString(), gone);
        QCOMPARE(files_in(t.filePath("p_assets")), QStringList({"p_001.mov"}));
        // Saved, but not whole: one box names what is missing, and the "*" stays.
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Missing Files"));
        // The last box shown names the missing path; since error_boxes stayed 0 above, this box is
        // not Critical.
        QVERIFY2(s.fake->boxes.last().text.contains(gone), qPrintable(s.fake->boxes.last().text));
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - p.quiltwick*"));
    }

    // Delete removes the project file and what its saves wrote; the user's own
    // files in the assets folder stay, and the question and the answer say so.
    // Undo has nothing left to bring back.
    void delete_keeps_the_users_files() {
        // A file and a sub-folder of the user's go into the assets folder after the save. Delete
        // must remove the project file and d_001.mp4, and name both user items by their top-level
        // names in the question and in the confirmation.
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        s.save_as(t.filePath("d.quiltwick"));
        write_file(t.filePath("d_assets/notes.txt"), "my notes");
        write_file(t.filePath("d_assets/photos/beach.jpg"), "my photo");
        s.w->delete_project();
        // The question is the second-to-last box and the confirmation the last, so the question is
        // read at size() - 2.
        const QString question = s.fake->boxes[s.fake->boxes.size() - 2].text;
        QVERIFY2(question.contains(t.filePath("d_assets")) && question.contains("Your own files there are kept: notes.txt, photos"),
                 qPrintable(question));
        QVERIFY(!QFileInfo::exists(t.filePath("d.quiltwick")));
        QVERIFY(!QFileInfo::exists(t.filePath("d_assets/d_001.mp4")));
        QCOMPARE(read_file(t.filePath("d_assets/notes.txt")), QByteArray("my notes"));
        QCOMPARE(read_file(t.filePath("d_assets/photos/beach.jpg")), QByteArray("my photo"));
        QVERIFY2(s.fake->boxes.last().text.contains("notes.txt, photos"), qPrintable(s.fake->boxes.last().text));
        QVERIFY(!ui(*s.w).part<QAction>("action_undo")->isEnabled());
    }

    // A full disk: the old project file stays byte for byte, the box says
    // why, the "*" stays.
    void a_save_on_a_full_disk() {
        // Mounting a 2 MB tmpfs needs root; without it the test is skipped. The guard unmounts on
        // every way out of the function, failed checks included. The first save copies a 1-byte
        // file and fits. big.mp4 is 3 << 20 = 3,145,728 bytes, more than the whole file system, so
        // the second save's copy must run out of space.
        QTemporaryDir t;
        const QString disk = t.filePath("disk");
        QDir().mkpath(disk);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", disk}) != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {disk}); });
        write_file(t.filePath("a.mp4"), "A");
        write_file(t.filePath("big.mp4"), QByteArray(3 << 20, 'b'));
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        const QString project = QDir(disk).filePath("p.quiltwick");
        s.save_as(project);
        const QByteArray saved = read_file(project);
        s.add({{"type", "video"}, {"path", t.filePath("big.mp4")}, {"duration", 1.0}});
        // The entry is added and the project marked modified before Ctrl+S, as an edit would leave
        // it.
        w_mark(s);
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        // Exactly one Critical box appears, quoting "No space left on device", and the first
        // save's project file is unchanged. The assets folder holds nothing but p_001.mp4 beside
        // the saves' record, so the failed copy left no file there.
        QCOMPARE(s.error_boxes(), 1);
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Error Saving Project"));
        QVERIFY2(s.fake->boxes.last().text.contains("No space left on device"), qPrintable(s.fake->boxes.last().text));
        QCOMPARE(read_file(project), saved);
        QVERIFY(s.w->windowTitle().endsWith('*'));
        QCOMPARE(files_in(QDir(disk).filePath("p_assets")), QStringList{"p_001.mp4"});
    }

    // Ctrl+S on a project whose file was moved away says so and asks where to save.
    void saving_a_project_moved_away() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        QDir().mkpath(t.filePath("one"));
        s.save_as(t.filePath("one/p.quiltwick"));
        // The folder is renamed under the open project, so the path the window holds no longer
        // exists. The queued answer is the new location the save dialog then returns.
        QVERIFY(QDir(t.path()).rename("one", "two"));
        s.fake->save_answers << t.filePath("two/p.quiltwick");
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        const auto& boxes = s.fake->boxes;
        // any_of searches every recorded box, since the notice about the move need not be the last
        // one shown.
        QVERIFY(std::any_of(boxes.cbegin(), boxes.cend(), [](const auto& b) {
            return b.title == "Save Project" && b.text.contains("moved or deleted");
        }));
        QCOMPARE(s.project(), t.filePath("two/p.quiltwick"));
        // "one" must not come back, so the save does not recreate the project's old folder.
        QVERIFY(!QFileInfo::exists(t.filePath("one")));
    }

    // A project in a non-ASCII folder with non-ASCII sources saves and opens
    // again through the window; an overlay over the limit is cut at the field.
    void non_ascii_project_and_long_overlay() {
        QTemporaryDir t;
        // The source sits in a folder with an accent, and its file name has a diaeresis, a space
        // and a check mark. Every path the save builds from it therefore carries non-ASCII
        // characters.
        const QString clip = t.filePath(QStringLiteral("Vidéos/clïp ✓.mp4"));
        write_file(clip, "A");
        Session s;
        s.add({{"type", "video"}, {"path", clip}, {"duration", 1.0}});
        // The clipboard holds 1500 characters; pasting through the field cuts them to 1000, and
        // the status line says so. The reopened project also has 1000, so the limit holds through
        // a save and a load.
        QGuiApplication::clipboard()->setText(QString(1500, QLatin1Char('x')));
        ui(*s.w).overlay_text_edit()->paste();  // as the user pastes it
        QCOMPARE(ui(*s.w).overlay_text_edit()->text().size(), 1000);
        QVERIFY2(ui(*s.w).status_label()->text().contains("limited to 1000 characters"),
                 qPrintable(ui(*s.w).status_label()->text()));
        // The project folder has an apostrophe and accents. The assets folder and the copy take
        // the project's name, "été", giving "été_assets/été_001.mp4".
        const QString project = t.filePath(QStringLiteral("projet d'été/été.quiltwick"));
        QDir().mkpath(QFileInfo(project).absolutePath());
        s.save_as(project);
        QCOMPARE(s.error_boxes(), 0);
        const QString asset = t.filePath(QStringLiteral("projet d'été/été_assets/été_001.mp4"));
        QCOMPARE(read_file(asset), QByteArray("A"));
        Session again;
        again.w->load_project_file(project);
        QVERIFY(qw::test::finish_project_files(*again.w));
        QCOMPARE(again.record(0).value("path").toString(), asset);
        QCOMPARE(ui(*again.w).overlay_text_edit()->text().size(), 1000);
    }

    // Closing during a save waits for it, in sight, then closes.
    void closing_during_a_save_waits_for_it() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        bool visible_after_close = false;
        // The zero-delay timer fires inside the event processing of the running save, so close()
        // is asked while the save is under way. The window is still visible right after the call
        // and hides only once the save has finished, with the copy written and no "*" in the
        // title.
        QTimer::singleShot(0, s.w.get(), [&] {
            s.w->close();
            visible_after_close = s.w->isVisible();
        });
        s.save_as(t.filePath("p.quiltwick"));
        QVERIFY(visible_after_close);
        QVERIFY(QFileInfo::exists(t.filePath("p_assets/p_001.mp4")));
        QTRY_VERIFY(!s.w->isVisible());
        QVERIFY(!s.w->windowTitle().endsWith('*'));
    }

    // A project dropped on a queue with entries asks as Open does.
    void a_dropped_project_asks_first() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        s.save_as(t.filePath("p.quiltwick"));
        // The project was saved with one entry and a second entry is then added, so the queue
        // holds two when the project is dropped on it.
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 2.0}});
        // No to the question keeps both entries; Yes replaces them with the project's single saved
        // entry.
        s.fake->answer_yes = false;
        s.w->add_dropped_files({t.filePath("p.quiltwick")});
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Open Project"));
        QCOMPARE(s.queue().count(), 2);
        s.fake->answer_yes = true;
        s.w->add_dropped_files({t.filePath("p.quiltwick")});
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.queue().count(), 1);
    }

    // A probe result that arrives while a save copies is kept in the entry; the
    // file holds the queue as the save found it, so the result is an unsaved
    // change that the next save writes.
    void a_probe_result_during_a_save_is_kept() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        // The duration is null, so the window has something to probe. The result arrives through a
        // zero-delay timer that runs during the save, and it is sent for the source's original
        // path.
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", QVariant()}});
        // Delivered while the save runs.
        QTimer::singleShot(0, s.w.get(), [&] { s.w->on_duration_probed(t.filePath("a.mp4"), 7.5, 30); });
        s.save_as(t.filePath("p.quiltwick"));
        // After the save the entry holds both the late duration and the asset path, so the result
        // reached the entry although the save changed its path. The "*" shows the duration is not
        // yet in the file; the next save writes 7.5 and clears it.
        QCOMPARE(s.record(0).value("duration").toDouble(), 7.5);
        QCOMPARE(s.record(0).value("path").toString(), t.filePath("p_assets/p_001.mp4"));
        QVERIFY(s.w->windowTitle().endsWith('*'));
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(json_of(t.filePath("p.quiltwick")).value("media_items").toArray()[0].toObject().value("duration").toDouble(), 7.5);
        QVERIFY(!s.w->windowTitle().endsWith('*'));
    }

    // A frame-rate check that falls due while a save runs waits for its end:
    // no box opens inside the save, and the output rate it changes afterwards
    // is an unsaved change.
    void frame_rate_check_waits_for_the_save() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        // The entry's rate of 30 is what the check compares the output rate with. The box answer
        // queued here is the one pressed when the notice finally opens.
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}, {"frame_rate", 30}});
        s.fake->box_answers << QStringLiteral("Change Output to 30 fps");
        bool ran = false;
        QTimer::singleShot(0, s.w.get(), [&] {
            // ran records whether the timer fired while a save was running, and the test requires
            // it. That proves the check really is asked during the save.
            ran = s.w->is_saving_project();
            s.w->check_uploaded_frame_rates();  // as its timer would, from the save's event processing
        });
        s.save_as(t.filePath("p.quiltwick"));
        QVERIFY(ran);
        // Nothing was executed during the save, and the title is clean right after it. The notice
        // opens only later, within QTRY's timeout.
        QCOMPARE(s.fake->executed, QStringList());
        QVERIFY(!s.w->windowTitle().endsWith('*'));
        // Idle again: the check runs, and its change marks the project.
        QTRY_COMPARE(s.fake->executed, QStringList{"Output Frame Rate Notice"});
        QCOMPARE(ui(*s.w).current_frame_rate(), 30);
        QVERIFY(s.w->windowTitle().endsWith('*'));
        // The output becomes 30 fps and the title gains "*", while the file keeps 24, the rate it
        // was saved with.
        QCOMPARE(json_of(t.filePath("p.quiltwick")).value("frame_rate").toInt(), 24);
    }

    void image_rotated_270_is_saved_turned() {
        QTemporaryDir t;
        // A 4 by 2 image with one red pixel at (0, 0) shows where a turn moves the corner.
        QImage img(4, 2, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        QVERIFY(img.save(t.filePath("pic.PNG")));
        Session s;
        s.add({{"type", "image"}, {"path", t.filePath("pic.PNG")}, {"duration", 5.0}, {"rotation", 270}});
        const QString before = row_text(*s.w, 0);
        s.save_as(t.filePath("r.quiltwick"));
        QCOMPARE(s.error_boxes(), 0);
        const QImage turned(t.filePath("r_assets/r_001.png"));
        QCOMPARE(turned.size(), QSize(2, 4));
        // A quarter turn anticlockwise takes the top-left corner to the bottom-left.
        QCOMPARE(turned.pixel(0, 3), qRgb(255, 0, 0));
        // toInt(-1) makes a missing rotation key fail the check instead of reading as 0. The row's
        // text differs from before the save, and the record's rotation is 0 as well.
        QCOMPARE(json_of(t.filePath("r.quiltwick")).value("media_items").toArray()[0].toObject().value("rotation").toInt(-1), 0);
        QVERIFY(row_text(*s.w, 0) != before);
        QCOMPARE(s.record(0).value("rotation").toInt(), 0);
    }

    // Each row is a project file plus one "key=value" check, where "@" stands for the temporary
    // folder. A frame rate of 25, a string, or no rate at all reads as 24, while 30.0 reads as 30.
    // Only the exact string "landscape" gives landscape, so "LANDSCAPE" falls back to portrait.
    void loads_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("check");
        // An absolute media path is taken as it stands.
        QTest::newRow("absolute path") << QByteArray(R"({"media_items": [{"type": "image", "path": "/abs/pic.png", "duration": 5.0}]})")
                                       << "path=/abs/pic.png";
        QTest::newRow("relative path") << QByteArray(R"({"media_items": [{"type": "image", "path": "p_assets/x.png"}]})")
                                       << "path=@/p_assets/x.png";
        // overlay_text is read only when text is absent; when both keys are present, text wins.
        QTest::newRow("overlay_text fallback") << QByteArray(R"({"overlay_text": "old key"})") << "text=old key";
        QTest::newRow("text wins") << QByteArray(R"({"text": "new", "overlay_text": "old"})") << "text=new";
        QTest::newRow("frame_rate 25") << QByteArray(R"({"frame_rate": 25})") << "fps=24";
        QTest::newRow("frame_rate abc") << QByteArray(R"({"frame_rate": "abc"})") << "fps=24";
        QTest::newRow("frame_rate 30.0") << QByteArray(R"({"frame_rate": 30.0})") << "fps=30";
        QTest::newRow("missing frame_rate") << QByteArray(R"({"orientation": "landscape"})") << "fps=24";
        QTest::newRow("landscape") << QByteArray(R"({"orientation": "landscape"})") << "orientation=landscape";
        QTest::newRow("other orientation") << QByteArray(R"({"orientation": "LANDSCAPE"})") << "orientation=portrait";
        // A relative soundtrack path is resolved against the project's folder, like media paths.
        QTest::newRow("missing soundtrack asset")
            << QByteArray(R"({"audio_track": {"path": "p_assets/p_audio.mp3", "start": 1.0, "stop": 9.0, "fade_in": 2.0, "fade_out": 3.0}})")
            << "kept_audio=@/p_assets/p_audio.mp3";
        // A key the window does not know, here "zoom", stays in the entry's record.
        QTest::newRow("unknown keys kept") << QByteArray(R"({"media_items": [{"type": "video", "path": "/x.mp4", "duration": 2.0, "zoom": 3}]})")
                                           << "zoom=3";
    }
    // The overlay text and soundtrack path are set first, so a load that replaces them shows in
    // the checks. Every row must load without an error box, set the project path and title, and
    // leave the loading flag false.
    void loads() {
        QFETCH(QByteArray, json);
        QFETCH(QString, check);
        QTemporaryDir t;
        const QString project = t.filePath("p.quiltwick");
        write_file(project, json);
        Session s;
        ui(*s.w).overlay_text_edit()->setText("before");
        ui(*s.w).audio_path_edit()->setText("/before.mp3");
        s.w->load_project_file(project);
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.error_boxes(), 0);
        QCOMPARE(s.project(), project);
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - p.quiltwick"));
        QVERIFY(!ui(*s.w).value("_is_loading_project").toBool());
        // section splits at the first "=" only: "path=@/p_assets/x.png" gives key "path" and value
        // "@/p_assets/x.png". The "@" then becomes the temporary folder, to match the absolute
        // path the window resolves.
        const QString key = check.section('=', 0, 0);
        QString value = check.section('=', 1);
        value.replace('@', t.path());
        if (key == "path") QCOMPARE(s.record(0).value("path").toString(), value);
        else if (key == "text") QCOMPARE(ui(*s.w).overlay_text_edit()->text(), value);
        else if (key == "fps") QCOMPARE(ui(*s.w).value("current_frame_rate").toInt(), value.toInt());
        else if (key == "orientation") QCOMPARE(s.w->orientation(), value);
        else if (key == "zoom") QCOMPARE(s.record(0).value("zoom").toInt(), value.toInt());
        else if (key == "kept_audio") {
            // A soundtrack on an unplugged drive: shown as missing, kept with its
            // values, and still in the project after the next save.
            QCOMPARE(ui(*s.w).audio_path_edit()->text(), value);
            // The soundtrack keeps its start, stop and fade out though its file is missing, and
            // the problem label says so. The save after it writes the same path, compared with
            // forward slashes, together with all four values.
            QCOMPARE(ui(*s.w).spin_audio_start()->value(), 1.0);
            QCOMPARE(ui(*s.w).spin_audio_stop()->value(), 9.0);
            QCOMPARE(ui(*s.w).spin_audio_fade_out()->value(), 3.0);
            const auto* problem = ui(*s.w).part<QLabel>("audio_problem_label");
            QVERIFY(!problem->isHidden());
            QVERIFY(problem->text().contains("the file is missing"));
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
            const QJsonObject track = json_of(project).value("audio_track").toObject();
            QCOMPARE(QDir::fromNativeSeparators(track.value("path").toString()), value);
            QCOMPARE(track.value("start").toDouble(), 1.0);
            QCOMPARE(track.value("stop").toDouble(), 9.0);
            QCOMPARE(track.value("fade_in").toDouble(), 2.0);
            QCOMPARE(track.value("fade_out").toDouble(), 3.0);
        } else if (key == "audio") {
            QCOMPARE(ui(*s.w).audio_path_edit()->text(), value);
            QCOMPARE(ui(*s.w).spin_audio_start()->value(), 0.0);
            QCOMPARE(ui(*s.w).spin_audio_fade_out()->value(), 0.0);
            // The next save writes no soundtrack and zeros.
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
            const QJsonObject track = json_of(project).value("audio_track").toObject();
            QCOMPARE(track.value("path").toString(), QString());
            QCOMPARE(track.value("stop").toDouble(-1), 0.0);
        }
    }

    void zero_duration_is_probed_again() {
        QTemporaryDir t;
        // ffmpeg makes a one-second 64 by 48 clip at 25 fps, and b is a byte copy of it. The
        // project lists a with a duration of 0 and b with 12.5, both relative to the project's
        // folder.
        QVERIFY(qw::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-pix_fmt", "yuv420p",
                            t.filePath("a.mp4")}));
        QVERIFY(QFile::copy(t.filePath("a.mp4"), t.filePath("b.mp4")));
        const QString project = t.filePath("p.quiltwick");
        write_file(project, QStringLiteral(R"({"media_items": [
            {"type": "video", "path": "a.mp4", "duration": 0},
            {"type": "video", "path": "b.mp4", "duration": 12.5}]})").toUtf8());
        Session s;
        s.w->load_project_file(project);
        QVERIFY(qw::test::finish_project_files(*s.w));
        // a is probed again and reaches about 1.0, within 0.1, inside 30 seconds. b keeps 12.5
        // though it is the same one-second clip, so only a zero duration is probed again.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(s.record(0).value("duration").toDouble() - 1.0) < 0.1, 30000);
        QCOMPARE(s.record(1).value("duration").toDouble(), 12.5);
    }

    void non_ascii_names_round_trip() {
        QTemporaryDir t;
        // The source name mixes Latin-1 letters with U+1F3B5, a character outside the Basic
        // Multilingual Plane. The second entry's source does not exist.
        const QString name = QStringLiteral("Gr\u00fc\u00dfe \U0001F3B5.png");
        QImage img(2, 2, QImage::Format_RGB32);
        img.fill(Qt::green);
        QVERIFY(img.save(t.filePath(name), "PNG"));
        const QString project = t.filePath(QStringLiteral("\u00e9t\u00e9.quiltwick"));
        const QString text = QStringLiteral("Sch\u00f6ne Tage \U0001F3B5");
        {
            // The block closes the saving window before the file is read and opened in a new one.
            Session s;
            s.add({{"type", "image"}, {"path", t.filePath(name)}, {"duration", 5.0}});
            s.add({{"type", "video"}, {"path", t.filePath(QStringLiteral("fehlt-\u00e4.mp4"))}, {"duration", 5.0}});
            ui(*s.w).overlay_text_edit()->setText(text);
            s.save_as(project);
            QCOMPARE(s.error_boxes(), 0);
        }
        const QByteArray bytes = read_file(project);
        for (char c : bytes) QVERIFY(uchar(c) < 0x80);
        QVERIFY(bytes.contains("\\ud83c\\udfb5"));
        Session s;
        s.w->load_project_file(project);
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.error_boxes(), 0);
        // After loading, the overlay text is the same string, the missing source keeps its
        // non-ASCII path, and the image's path names a file that exists.
        QCOMPARE(ui(*s.w).overlay_text_edit()->text(), text);
        QCOMPARE(s.record(1).value("path").toString(), t.filePath(QStringLiteral("fehlt-\u00e4.mp4")));
        QVERIFY(QFileInfo::exists(s.record(0).value("path").toString()));
    }

    // Each row must be refused whole, the UTF-8 byte-order mark included. "element not an object"
    // has four valid entries before a bare 5, so no partial queue may be kept from it.
    void malformed_files_leave_the_window_as_it_was_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("this is not json");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"text\": \"x\"}");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("element not an object")
            << QByteArray(R"({"text": "new", "media_items": [{"type": "video", "path": "/a.mp4"}, {"type": "video", "path": "/b.mp4"}, {"type": "image", "path": "/c.png"}, {"type": "image", "path": "/d.png"}, 5]})");
        QTest::newRow("text of wrong type") << QByteArray(R"({"text": 5})");
        QTest::newRow("media_items of wrong type") << QByteArray(R"({"media_items": {"a": 1}})");
        QTest::newRow("path of wrong type") << QByteArray(R"({"media_items": [{"type": "video", "path": 5}]})");
        QTest::newRow("duration of wrong type") << QByteArray(R"({"media_items": [{"type": "video", "path": "/a.mp4", "duration": "long"}]})");
        QTest::newRow("audio_track of wrong type") << QByteArray(R"({"audio_track": []})");
        QTest::newRow("empty file") << QByteArray();
    }
    void malformed_files_leave_the_window_as_it_was() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir t;
        // The good project is loaded first, so the window has a project path and a recent list to
        // keep. The entry, text, soundtrack and "*" added after it are the state the bad load must
        // not touch.
        write_file(t.filePath("good/old.quiltwick"), "{}");
        write_file(t.filePath("bad.quiltwick"), bytes);
        Session s;
        s.w->load_project_file(t.filePath("good/old.quiltwick"));
        QVERIFY(qw::test::finish_project_files(*s.w));
        s.add({{"type", "video"}, {"path", "/keep.mp4"}, {"duration", 4.0}});
        ui(*s.w).overlay_text_edit()->setText("keep");
        ui(*s.w).audio_path_edit()->setText("/keep.mp3");
        s.w->mark_modified();
        const QString title = s.w->windowTitle();
        const QStringList recent = ui(*s.w).value("recent_projects").toStringList();

        s.w->load_project_file(t.filePath("bad.quiltwick"));
        QVERIFY(qw::test::finish_project_files(*s.w));
        // One Critical box appears, with a reason after the "Failed to load project:" line. The
        // remaining checks compare each part of the window with what was recorded before the load.
        QCOMPARE(s.error_boxes(), 1);
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Error Opening Project"));
        QVERIFY(s.fake->boxes.last().text.startsWith(QStringLiteral("Failed to load project:\n")));
        QVERIFY(s.fake->boxes.last().text.size() > QStringLiteral("Failed to load project:\n").size());
        // In a person's words: the parser's own are in the log.
        QVERIFY2(!s.fake->boxes.last().text.contains(QStringLiteral("json.exception")), qPrintable(s.fake->boxes.last().text));
        QCOMPARE(s.queue().count(), 1);
        QCOMPARE(s.record(0).value("path").toString(), QStringLiteral("/keep.mp4"));
        QCOMPARE(ui(*s.w).overlay_text_edit()->text(), QStringLiteral("keep"));
        QCOMPARE(ui(*s.w).audio_path_edit()->text(), QStringLiteral("/keep.mp3"));
        QCOMPARE(s.w->windowTitle(), title);
        QCOMPARE(s.project(), t.filePath("good/old.quiltwick"));
        QCOMPARE(ui(*s.w).value("recent_projects").toStringList(), recent);
        QVERIFY(!ui(*s.w).value("_is_loading_project").toBool());
    }

    // Opening what is no project file at all (a pipe that never ends, a link
    // to an endless device, a folder, a file of 100 GB) says so at once.
    void what_is_no_project_file_is_refused_at_once_data() {
        // A pipe with no writer makes a read wait, /dev/zero never ends, a folder has no content
        // to read, and 100 GB is far too much to read. Each must be refused from its kind or its
        // size.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("named pipe") << "fifo" << "is a named pipe, not a project file";
        QTest::newRow("link to /dev/zero") << "zero" << "is a device, not a project file";
        QTest::newRow("folder") << "folder" << "is a folder, not a project file";
        QTest::newRow("100 GB (sparse)") << "huge" << "larger than any project file (at most 64 MB)";
    }
    void what_is_no_project_file_is_refused_at_once() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir t;
        const QString path = t.filePath("x.quiltwick");
        if (kind == "fifo") QCOMPARE(QProcess::execute("mkfifo", {path}), 0);
        if (kind == "zero") QVERIFY(QFile::link("/dev/zero", path));
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        // Resizing a new file makes it sparse, so 100LL << 30 bytes take no disk space. That is
        // 107,374,182,400 bytes, which the message gives as 102400.0 MB (100 x 1024).
        if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(100LL << 30));
        }
        Session s;
        s.add({{"type", "video"}, {"path", "/keep.mp4"}, {"duration", 4.0}});
        QElapsedTimer clock;
        clock.start();
        s.fake->open_answers << path;
        s.w->open_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        // The 2000 ms bound shows the file was judged without being read. The expected message is
        // the path, a space, then the reason, with the size put first for the huge file.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(s.error_boxes(), 1);
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Error Opening Project"));
        QCOMPARE(s.fake->boxes.last().text, QStringLiteral("Failed to load project:\n") + path + " " +
                                                 (kind == "huge" ? "is 102400.0 MB, " + message : message));
        QCOMPARE(s.queue().count(), 1);
        QCOMPARE(s.project(), QString());
    }

    // A name typed without ".quiltwick" is saved with it, so that Open finds it.
    void save_as_adds_the_extension_data() {
        // "trip.v2" already has a suffix, yet the project extension is still appended. A suffix
        // other than the project's own is treated as part of the name.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "summer_trip" << "summer_trip.quiltwick";
        QTest::newRow("a version in the name") << "trip.v2" << "trip.v2.quiltwick";
        QTest::newRow("already there") << "trip.quiltwick" << "trip.quiltwick";
    }
    void save_as_adds_the_extension() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        s.save_as(t.filePath(typed));
        QCOMPARE(s.error_boxes(), 0);
        QCOMPARE(s.project(), t.filePath(saved));
        // The folder holds only the source and the saved name, so no file was also written under
        // the name as typed.
        QCOMPARE(QDir(t.path()).entryList(QDir::Files), QStringList({"a.mp4", saved}));
        // Chopping the extension's ten characters gives the name the assets are named after. For
        // "a version in the name" that is "trip.v2", so the copy is
        // "trip.v2_assets/trip.v2_001.mp4".
        const QString name = saved.chopped(QStringLiteral(".quiltwick").size());
        QCOMPARE(read_file(t.filePath(name + "_assets/" + name + "_001.mp4")), QByteArray("A"));
        QCOMPARE(ui(*s.w).value("recent_projects").toStringList().first(), t.filePath(saved));
        QCOMPARE(s.w->windowTitle(), "Quiltwick - " + saved);
    }

    // Save As onto a file that is there: the question is about the file that
    // will really be written (the typed name may have lacked its extension,
    // which the file dialog asked about), says when it is another project and
    // how many media copies of it go, and No (the default) leaves it whole.
    void save_as_over_an_existing_file_data() {
        QTest::addColumn<QString>("existing");  // "project" with two media copies, "empty project", "own"
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");  // "" for none; "@" is the folder
        // The expected questions use "@" for the temporary folder in native separators. The
        // "project" row typed as "q" shows the question names the file with its extension added,
        // not the name typed; the two media copies come from the two entries saved in it.
        const QString other = QStringLiteral("'@/q.quiltwick' is another project. Replacing it removes its 2 media "
                                             "copies in '@/q_assets' (files of your own in that folder are kept).\n\n"
                                             "Do you want to replace it?");
        QTest::newRow("another project, No") << "project" << "q" << false << other;
        QTest::newRow("another project, Yes") << "project" << "q.quiltwick" << true << other;
        QTest::newRow("a project without copies, No")
            << "empty project" << "q" << false
            << "'@/q.quiltwick' is another project, without media copies.\n\nDo you want to replace it?";
        // Save As onto the window's own open project asks nothing. This row answers No, but with
        // no question it goes on to save.
        QTest::newRow("the open project itself") << "own" << "q.quiltwick" << false << "";
    }
    // A separate session creates the existing q and is closed at the end of its block, except in
    // the "own" row, where s itself saved q. boxes_before lets the checks see only the boxes from
    // the Save As under test.
    void save_as_over_an_existing_file() {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        write_file(t.filePath("b.mp4"), "B");
        write_file(t.filePath("mine.mp4"), "M");
        const QString q = t.filePath("q.quiltwick");
        Session s;
        if (existing == "project") {
            Session other;
            other.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
            other.add({{"type", "video"}, {"path", t.filePath("b.mp4")}, {"duration", 1.0}});
            other.save_as(q);
        } else if (existing == "empty project") {
            Session other;
            other.save_as(q);
        } else {
            s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
            s.save_as(q);
        }
        const QByteArray q_bytes = read_file(q);
        const QStringList q_assets = files_in(t.filePath("q_assets"));
        const int boxes_before = s.fake->boxes.size();

        s.add({{"type", "video"}, {"path", t.filePath("mine.mp4")}, {"duration", 1.0}});
        s.fake->answer_yes = yes;
        s.save_as(t.filePath(typed));
        const QList<FakeDialogs::Box> asked = s.fake->boxes.mid(boxes_before);
        if (question.isEmpty()) {
            QVERIFY(asked.isEmpty());
        } else {
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].kind, DialogProvider::BoxKind::QuestionDefaultNo);
            QCOMPARE(asked[0].title, QStringLiteral("Save Project As"));
            QCOMPARE(asked[0].text, QString(question).replace('@', QDir::toNativeSeparators(t.path())));
        }
        if (!yes && !question.isEmpty()) {
            // Nothing of q changed, and the window still has no project.
            QCOMPARE(read_file(q), q_bytes);
            QCOMPARE(files_in(t.filePath("q_assets")), q_assets);
            QCOMPARE(s.project(), QString());
            return;
        }
        // Saved over it: the folder holds this queue's copies and no others.
        QCOMPARE(s.project(), q);
        // In "another project, Yes", s holds only mine.mp4, so the folder ends with just q_001.mp4
        // holding its bytes, and the other project's second copy is gone. In the "own" row s holds
        // a.mp4 and mine.mp4, giving q_001.mp4 and q_002.mp4 with mine last. arg(i, 3, 10, '0')
        // pads 1 to "001".
        QCOMPARE(json_of(q).value("media_items").toArray().size(), s.queue().count());
        QStringList copies;
        for (int i = 1; i <= s.queue().count(); ++i) copies << QStringLiteral("q_%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        QCOMPARE(files_in(t.filePath("q_assets")), copies);
        QCOMPARE(hash_of(t.filePath("q_assets/" + copies.last())), hash_of(t.filePath("mine.mp4")));
    }

    void recent_list_keeps_twenty() {
        QTemporaryDir t;
        Session s;
        // 21 saves, p0 to p20, come from a window with an empty queue. The list keeps the 20
        // newest with the latest first, so p0 drops out.
        for (int i = 0; i < 21; ++i) s.save_as(t.filePath(QStringLiteral("p%1.quiltwick").arg(i)));
        QStringList recent = ui(*s.w).value("recent_projects").toStringList();
        QCOMPARE(recent.size(), 20);
        QCOMPARE(recent.first(), t.filePath("p20.quiltwick"));
        QVERIFY(!recent.contains(t.filePath("p0.quiltwick")));
        // Saving the open project again moves it to the top without adding a second entry, so the
        // size stays 20.
        s.w->save_project();  // the same project again: one entry, on top
        QVERIFY(qw::test::finish_project_files(*s.w));
        recent = ui(*s.w).value("recent_projects").toStringList();
        QCOMPARE(recent.size(), 20);
        QCOMPARE(recent.count(t.filePath("p20.quiltwick")), 1);
        // The window's list and the stored settings hold the same paths in the same order.
        const QVariant stored = QSettings(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick")).value("recent_projects");
        QCOMPARE(stored.toStringList(), recent);
        // The menu: one entry per project, a separator and "Clear History".
        QMenu* menu = ui(*s.w).recent_menu();
        // The menu has 22 actions: the 20 projects, the separator and "Clear History". The first
        // entry's text is the newest project's file name.
        QCOMPARE(menu->actions().size(), 22);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("p20.quiltwick"));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("Clear History"));
    }

    // Same names in different folders are told apart; a file that has gone is marked.
    void recent_entries_tell_projects_apart() {
        // Three saves give newest first: solo, b/trip, a/trip. The two entries that share a file
        // name each get an em dash and their folder in native separators, while solo's name stands
        // alone.
        QTemporaryDir t;
        QVERIFY(QDir(t.path()).mkpath("a") && QDir(t.path()).mkpath("b"));
        Session s;
        s.save_as(t.filePath("a/trip.quiltwick"));
        s.save_as(t.filePath("b/trip.quiltwick"));
        s.save_as(t.filePath("b/solo.quiltwick"));
        QMenu* menu = ui(*s.w).recent_menu();
        const auto entry = [&](int i) { return menu->actions().at(i); };
        QCOMPARE(entry(0)->text(), QStringLiteral("solo.quiltwick"));
        QCOMPARE(entry(1)->text(), QStringLiteral("trip.quiltwick \u2014 ") + QDir::toNativeSeparators(t.filePath("b")));
        QCOMPARE(entry(2)->text(), QStringLiteral("trip.quiltwick \u2014 ") + QDir::toNativeSeparators(t.filePath("a")));
        QVERIFY(menu->toolTipsVisible());
        // Each tooltip is the entry's stored path in native separators, while the status tip keeps
        // the path as saved.
        for (int i = 0; i < 3; ++i) QCOMPARE(entry(i)->toolTip(), QDir::toNativeSeparators(entry(i)->data().toString()));
        QCOMPARE(entry(1)->statusTip(), t.filePath("b/trip.quiltwick"));

        // Gone since: marked when the menu opens next, and still offered (choosing it reports it).
        QVERIFY(QFile::remove(t.filePath("a/trip.quiltwick")));
        // Emitting aboutToShow runs the menu's update as opening it would. The removed project
        // stays, enabled, with " (missing)" after its text and an extra tooltip line. The count
        // stays 5: three projects, the separator and "Clear History".
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 5);
        QCOMPARE(entry(2)->text(), QStringLiteral("trip.quiltwick \u2014 ") + QDir::toNativeSeparators(t.filePath("a")) +
                                       QStringLiteral(" (missing)"));
        QVERIFY(entry(2)->toolTip().endsWith(QStringLiteral("\nThis file is no longer there.")));
        QVERIFY(entry(2)->isEnabled());
        QCOMPARE(entry(0)->text(), QStringLiteral("solo.quiltwick"));
        // Choosing the missing entry shows "File Not Found" and drops it, leaving four actions.
        // The remaining trip entry then has no other of its name, so its folder is no longer
        // shown.
        entry(2)->trigger();
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("File Not Found"));
        QCOMPARE(menu->actions().size(), 4);
        // One "trip" left: its name alone.
        QCOMPARE(entry(1)->text(), QStringLiteral("trip.quiltwick"));
    }

    // The first window closes at the end of the block. A new window must read the stored list back
    // as a one-entry list holding that single path.
    void one_recent_project_reads_back_as_a_list() {
        QTemporaryDir t;
        {
            Session s;
            s.save_as(t.filePath("only.quiltwick"));
        }
        Session s;
        QCOMPARE(ui(*s.w).value("recent_projects").toStringList(), QStringList{t.filePath("only.quiltwick")});
    }

    void missing_recent_project_is_dropped() {
        QTemporaryDir t;
        Session s;
        s.save_as(t.filePath("gone.quiltwick"));
        QVERIFY(QFile::remove(t.filePath("gone.quiltwick")));
        // Opening a recent project whose file was removed shows "File Not Found" with its path. It
        // also drops the path from the list, leaving the menu with one disabled "No Recent
        // Projects" placeholder.
        s.w->open_recent_project(t.filePath("gone.quiltwick"));
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("File Not Found"));
        QCOMPARE(s.fake->boxes.last().text,
                 QStringLiteral("The project file '%1' could not be found.").arg(t.filePath("gone.quiltwick")));
        QCOMPARE(ui(*s.w).value("recent_projects").toStringList(), QStringList());
        QMenu* menu = ui(*s.w).recent_menu();
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("No Recent Projects"));
        QVERIFY(!menu->actions().first()->isEnabled());
    }

    // An upper-case extension still opens, an existing file with another extension is not opened,
    // and a missing path opens nothing. None of the three rows shows an error box.
    void command_line_project_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("capital extension") << "TRIP.QUILTWICK" << true << true;
        QTest::newRow("json") << "trip.json" << true << false;
        QTest::newRow("missing") << "missing.quiltwick" << false << false;
    }
    void command_line_project() {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(bool, loaded);
        QTemporaryDir t;
        if (create) write_file(t.filePath(name), R"({"text": "from the command line"})");
        Session s;
        // The argument list starts with the program name, as argv would. For the loaded row the
        // project path is the first argument, not "ignored.quiltwick" after it.
        load_project_argument({"quiltwick", t.filePath(name), "ignored.quiltwick"},
                              [&](const QString& p) { s.w->load_project_file(p); });
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.error_boxes(), 0);
        QCOMPARE(ui(*s.w).overlay_text_edit()->text(), loaded ? QStringLiteral("from the command line") : QString());
        QCOMPARE(s.project(), loaded ? t.filePath(name) : QString());
    }

    void command_line_bad_project_shows_the_box() {
        QTemporaryDir t;
        write_file(t.filePath("bad.quiltwick"), "{{{");
        Session s;
        // load_project_argument returns true for a file with the project extension that fails to
        // parse. The failure shows as the usual opening error, and the window stays an empty
        // unsaved project.
        QVERIFY(load_project_argument({"quiltwick", t.filePath("bad.quiltwick")},
                                      [&](const QString& p) { s.w->load_project_file(p); }));
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.error_boxes(), 1);
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Error Opening Project"));
        QCOMPARE(s.queue().count(), 0);
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]"));
    }

    void failed_save_shows_the_box_and_keeps_the_title() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        // "blocker" is a plain file, so a project path under it cannot be created and the save
        // fails.
        write_file(t.filePath("blocker"), "a file where the project folder should be");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        s.w->mark_modified();
        const QString title = s.w->windowTitle();
        s.save_as(t.filePath("blocker/p.quiltwick"));
        QCOMPARE(s.error_boxes(), 1);
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Error Saving Project"));
        QVERIFY(s.fake->boxes.last().text.startsWith(QStringLiteral("Failed to save project:\n")));
        // After the failure the title keeps its "*", there is still no project, and the entry
        // still points at its source. The saving state is cleared and the Save action is enabled
        // again.
        QCOMPARE(s.w->windowTitle(), title);
        QCOMPARE(s.project(), QString());
        QCOMPARE(s.record(0).value("path").toString(), t.filePath("a.mp4"));
        QVERIFY(!s.w->is_saving_project());
        QVERIFY(ui(*s.w).action_save_project()->isEnabled());
    }

    void commands_during_a_save_are_refused() {
        QTemporaryDir t;
        // A 6 MiB source (6,291,456 bytes) gives the copy more to do. The zero-delay timer runs
        // during the save, as saving being true shows, and tries three commands in a row.
        write_file(t.filePath("a.mp4"), QByteArray(6 * 1024 * 1024, 'a'));
        write_file(t.filePath("other.quiltwick"), R"({"text": "other"})");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        bool ran = false, saving = false, save_enabled = true;
        QTimer::singleShot(0, s.w.get(), [&] {
            ran = true;
            saving = s.w->is_saving_project();
            save_enabled = ui(*s.w).action_save_project()->isEnabled();
            // New, Open and Save As are all refused without a box while the save runs. The queue
            // keeps its entry, the other project's text never appears, the project is the one
            // being saved, and the save dialog was asked only once.
            s.w->new_project();
            s.w->load_project_file(t.filePath("other.quiltwick"));
            s.w->save_project_as();
        });
        s.save_as(t.filePath("busy.quiltwick"));
        QVERIFY(ran);
        QVERIFY(saving);
        QVERIFY(!save_enabled);
        QCOMPARE(s.error_boxes(), 0);
        QCOMPARE(s.queue().count(), 1);
        QCOMPARE(ui(*s.w).overlay_text_edit()->text(), QString());
        QCOMPARE(s.project(), t.filePath("busy.quiltwick"));
        // save_dirs has one entry, from the Save As that started the save, so the Save As inside
        // the timer opened no dialog.
        QCOMPARE(s.fake->save_dirs.size(), 1);
        QVERIFY(ui(*s.w).action_save_project()->isEnabled());
        QVERIFY(!s.w->is_saving_project());
        QCOMPARE(hash_of(t.filePath("busy_assets/busy_001.mp4")), hash_of(t.filePath("a.mp4")));
    }

    // Two windows on one project, in both orders: the second to open it is
    // told it is open elsewhere, and the second to save finds the file changed
    // since it read it and asks before anything is pruned.
    void two_windows_on_one_project_data() {
        // Two orders times four answers make eight rows, each named after its order and answer.
        QTest::addColumn<bool>("opener_saves_last");  // the window that opened it second saves last
        QTest::addColumn<QString>("press");           // the answer to the question
        for (const bool last : {true, false}) {
            const char* order = last ? "second opener saves last" : "first saver saves last";
            for (const char* press : {"Reload from Disk", "Save as a Copy...", "Overwrite", "Cancel"})
                QTest::addRow("%s, %s", order, press) << last << QString::fromLatin1(press);
        }
    }
    void two_windows_on_one_project() {
        QFETCH(bool, opener_saves_last);
        QFETCH(QString, press);
        QTemporaryDir t;
        for (const char* name : {"a", "b", "c"}) write_file(t.filePath(QStringLiteral("%1.mp4").arg(name)), name);
        const QString p = t.filePath("p.quiltwick");
        // The first window saves p with a. The second opens it, is warned with a default-No
        // question that p is open in another window, and still ends up with p as its project.
        Session first, second;
        first.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        first.save_as(p);
        second.fake->open_answers << p;
        second.w->open_project();
        QVERIFY(qw::test::finish_project_files(*second.w));
        QCOMPARE(second.fake->boxes.last().kind, DialogProvider::BoxKind::QuestionDefaultNo);
        QVERIFY2(second.fake->boxes.last().text.contains("is open in another Quiltwick window"),
                 qPrintable(second.fake->boxes.last().text));
        QCOMPARE(second.project(), p);

        // early saves first and no changed-file dialog runs, and its b becomes p_002.mp4. late
        // then adds c and saves over a file that has changed since it read it.
        Session& early = opener_saves_last ? first : second;
        Session& late = opener_saves_last ? second : first;
        early.add({{"type", "video"}, {"path", t.filePath("b.mp4")}, {"duration", 1.0}});
        early.w->save_project();
        QVERIFY(qw::test::finish_project_files(*early.w));
        QVERIFY(!early.fake->executed.contains("Project Changed on Disk"));
        const QByteArray saved = read_file(p);
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray("b"));

        late.add({{"type", "video"}, {"path", t.filePath("c.mp4")}, {"duration", 1.0}});
        w_mark(late);
        // The pressed answer and, for "Save as a Copy...", the copy's path are queued before
        // Ctrl+S. The changed-file dialog must be the only one executed, with no error box shown.
        late.fake->box_answers << press;
        late.fake->save_answers << t.filePath("copy.quiltwick");
        late.w->save_project();
        QVERIFY(qw::test::finish_project_files(*late.w));
        QCOMPARE(late.fake->executed, QStringList{"Project Changed on Disk"});
        QCOMPARE(late.error_boxes(), 0);
        // Overwrite writes late's two entries, a and c, and its c replaces the other window's
        // p_002.mp4.
        if (press == "Overwrite") {
            // The user chose: the file is this window's, and so is its second copy.
            QCOMPARE(json_of(p).value("media_items").toArray().size(), 2);
            QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray("c"));
            QVERIFY(!late.w->windowTitle().endsWith('*'));
            return;
        }
        // Otherwise the other window's project and media are whole.
        QCOMPARE(read_file(p), saved);
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray("b"));
        // Reload takes the other window's two entries, with b as p_002.mp4, and clears the "*". A
        // copy writes c as copy_002.mp4 and moves the window to the copy. Cancel keeps p with "*",
        // and the status line says the file changed.
        if (press == "Reload from Disk") {
            QCOMPARE(late.queue().count(), 2);
            QCOMPARE(late.record(1).value("path").toString(), t.filePath("p_assets/p_002.mp4"));
            QVERIFY(!late.w->windowTitle().endsWith('*'));
        } else if (press == "Save as a Copy...") {
            QCOMPARE(late.project(), t.filePath("copy.quiltwick"));
            QCOMPARE(read_file(t.filePath("copy_assets/copy_002.mp4")), QByteArray("c"));
        } else {
            QCOMPARE(late.project(), p);
            QVERIFY(late.w->windowTitle().endsWith('*'));
            QVERIFY2(ui(*late.w).status_label()->text().contains("was changed on disk"),
                     qPrintable(ui(*late.w).status_label()->text()));
        }
    }

    // A save on a folder that stopped answering: after the stall time the
    // status line names the folder and the stitch button becomes "Cancel
    // Save" (Esc too); cancelling gives the window back with the "*" kept.
    void a_stalled_save_is_cancelled_from_the_window() {
        // Both entries use one file in "share". The lease taken on it below keeps the save waiting
        // on that file.
        QTemporaryDir t;
        write_file(t.filePath("share/stuck.mp4"), "stuck");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("share/stuck.mp4")}, {"duration", 1.0}});
        s.add({{"type", "video"}, {"path", t.filePath("share/stuck.mp4")}, {"duration", 1.0}});
        w_mark(s);
        // The window is activated and waited for, so the Escape key click below reaches it.
        s.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.w.get()));
        qw::test::FileHeldOpen hold(t.filePath("share/stuck.mp4"));
        if (!hold.held()) QSKIP("cannot take a file lease here (python3 and lease support needed)");
        // The stall time is set to 300 so the cancel offer appears quickly. Within 10 s the stitch
        // button becomes an enabled "Cancel Save", the Save action is disabled, and the status
        // names the folder.
        s.w->project_files().set_stall_after(300);
        QPushButton* button = ui(*s.w).btn_stitch();
        s.fake->save_answers << t.filePath("p.quiltwick");
        s.w->save_project_as();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Cancel Save"), 10000);
        QVERIFY(button->isEnabled());
        QVERIFY(!ui(*s.w).action_save_project()->isEnabled());
        QVERIFY2(ui(*s.w).status_label()->text().contains(QDir::toNativeSeparators(t.filePath("share"))),
                 qPrintable(ui(*s.w).status_label()->text()));
        // Escape cancels at once: the save ends, the button and the Save action come back, the "*"
        // stays and there is no project.
        QTest::keyClick(s.w.get(), Qt::Key_Escape);
        QVERIFY(!s.w->is_saving_project());
        QCOMPARE(button->text(), QStringLiteral("Stitch Media"));
        QVERIFY(ui(*s.w).action_save_project()->isEnabled());
        QVERIFY(s.w->windowTitle().endsWith('*'));
        QCOMPARE(s.project(), QString());
        QVERIFY2(ui(*s.w).status_label()->text().contains("The project is not saved."),
                 qPrintable(ui(*s.w).status_label()->text()));
        // After the lease is released, the save left behind winds down to 0 within 10 s. The
        // project file is never written, so a cancelled save does not finish later.
        hold.release();
        QTRY_COMPARE_WITH_TIMEOUT(s.w->project_files().saves_left_behind(), 0, 10000);
        QVERIFY(!QFileInfo::exists(t.filePath("p.quiltwick")));
    }

    void new_and_delete_project() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "A");
        Session s;
        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        s.save_as(t.filePath("d.quiltwick"));
        QVERIFY(QFileInfo::exists(t.filePath("d_assets/d_001.mp4")));
        // With answer_yes false the delete is declined and the project file stays.
        s.fake->answer_yes = false;
        s.w->delete_project();
        QVERIFY(QFileInfo::exists(t.filePath("d.quiltwick")));
        // Enter answers No where Yes throws work away.
        QCOMPARE(s.fake->boxes.last().kind, DialogProvider::BoxKind::QuestionDefaultNo);
        s.fake->answer_yes = true;
        // With Yes the project file and its whole assets folder go, since only the save's copy was
        // in that folder. The source stays, a "Success" box confirms, and the window becomes an
        // empty unsaved project.
        s.w->delete_project();
        QVERIFY(!QFileInfo::exists(t.filePath("d.quiltwick")));
        QVERIFY(!QFileInfo::exists(t.filePath("d_assets")));  // nothing of the user's was there
        QVERIFY(QFileInfo::exists(t.filePath("a.mp4")));
        QCOMPARE(s.fake->boxes.last().title, QStringLiteral("Success"));
        QCOMPARE(s.queue().count(), 0);
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]"));
        // A second delete, with no project open, only informs and deletes nothing.
        s.w->delete_project();
        QCOMPARE(s.fake->boxes.last().text, QStringLiteral("No project file currently loaded to delete."));

        s.add({{"type", "video"}, {"path", t.filePath("a.mp4")}, {"duration", 1.0}});
        ui(*s.w).combo_orientation()->setCurrentIndex(1);
        s.fake->answer_yes = false;
        // New on a queue with an entry asks a default-No question first. No keeps the entry; Yes
        // clears it and resets the orientation to portrait, undoing the index 1 set above.
        s.w->new_project();
        QCOMPARE(s.queue().count(), 1);
        QCOMPARE(s.fake->boxes.last().kind, DialogProvider::BoxKind::QuestionDefaultNo);
        s.fake->answer_yes = true;
        s.w->new_project();
        QCOMPARE(s.queue().count(), 0);
        QCOMPARE(s.w->orientation(), QStringLiteral("portrait"));
        QCOMPARE(s.w->windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]"));
    }
};

QW_TEST_MAIN(TestProjects)
#include "test_projects.moc"
