// The assets folder's names and the file work of a save, on real files.
#include "common/test_main.h"
#include "project/project_assets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qw;

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestProjectAssets : public QObject {
    Q_OBJECT
private slots:
    void asset_names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first row") << "/v/clip.mp4" << 0 << "trip_001.mp4";
        QTest::newRow("row 11") << "/p/pic.jpg" << 11 << "trip_012.jpg";
        QTest::newRow("row 999") << "/p/pic.png" << 999 << "trip_1000.png";
        QTest::newRow("capital extension") << "/v/CLIP.MOV" << 0 << "trip_001.mov";
        QTest::newRow("no extension") << "/v/clip" << 2 << "trip_003";
        QTest::newRow("last extension only") << "/v/a.tar.GZ" << 0 << "trip_001.gz";
        QTest::newRow("leading dot is no extension") << "/v/.hidden" << 0 << "trip_001";
    }
    void asset_names() {
        QFETCH(QString, source);
        QFETCH(int, row);
        QFETCH(QString, expected);
        QCOMPARE(asset_file_name(QStringLiteral("trip"), row, asset_extension(source)), expected);
    }

    void project_names_of_a_dotted_name() {
        const ProjectNames n = project_names(QStringLiteral("/work/my.trip.quiltwick"));
        QCOMPARE(n.name, QStringLiteral("my.trip"));
        QCOMPARE(n.project_folder, QStringLiteral("/work"));
        QCOMPARE(n.assets_folder, QStringLiteral("/work/my.trip_assets"));
        QCOMPARE(audio_asset_file_name(n.name, QStringLiteral(".mp3")), QStringLiteral("my.trip_audio.mp3"));
    }

    void written_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("written");
        QTest::newRow("row asset") << "trip" << "trip_001.mp4" << true;
        QTest::newRow("row 1000") << "trip" << "trip_1000.png" << true;
        QTest::newRow("no extension") << "trip" << "trip_007" << true;
        QTest::newRow("soundtrack") << "trip" << "trip_audio.mp3" << true;
        QTest::newRow("backup of a copy") << "trip" << "trip_001.mp4.4312_0.bak" << true;
        QTest::newRow("backup of the soundtrack") << "trip" << "trip_audio.wav.77_9.bak" << true;
        QTest::newRow("two digits") << "trip" << "trip_01.mp4" << false;
        QTest::newRow("user picture") << "trip" << "holiday.jpg" << false;
        QTest::newRow("user note") << "trip" << "trip_notes.txt" << false;
        QTest::newRow("other project") << "trip" << "other_001.mp4" << false;
        QTest::newRow("project file") << "trip" << "trip.quiltwick" << false;
        QTest::newRow("other backup") << "trip" << "trip_001.mp4.bak" << false;
        QTest::newRow("regex characters literal") << "a+b" << "a+b_001.mp4" << true;
        QTest::newRow("regex characters not a pattern") << "a+b" << "aab_001.mp4" << false;
    }
    void written_files() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(bool, written);
        QCOMPARE(is_project_written_file(name, file), written);
    }

    // A save costs what changed: nothing for an unchanged queue, renames for
    // reordered assets, one copy per new source.
    void saves_copy_only_what_changed() {
        QTemporaryDir t;
        QList<AssetRow> rows;
        for (int i = 0; i < 4; ++i) {
            const QString src = t.filePath(QStringLiteral("src/%1.mp4").arg(i));
            write_file(src, QByteArray(1000 + i, char('a' + i)));
            rows << AssetRow{i, src, false, 0};
        }
        const QString project = t.filePath("p.quiltwick");
        AssetSaveResult first = save_project_assets(project, rows, {});
        QCOMPARE(first.files_copied, 4);
        QCOMPARE(first.bytes_copied, qint64(1000 + 1001 + 1002 + 1003));

        QList<AssetRow> saved;
        for (const PlacedAsset& p : first.placed) saved << AssetRow{p.row, p.asset_path, false, 0};
        const AssetSaveResult again = save_project_assets(project, saved, {});
        QCOMPARE(again.files_copied, 0);
        QCOMPARE(again.files_in_place, 4);
        QVERIFY(again.pruned.isEmpty());

        // Reverse, drop one and add a new source; a stale backup goes too.
        write_file(t.filePath("p_assets/p_002.mp4.123_0.bak"), "stale");
        write_file(t.filePath("src/new.mp4"), "new");
        const QList<AssetRow> changed{{0, saved[3].source, false, 0}, {1, saved[2].source, false, 0},
                                      {2, saved[0].source, false, 0}, {3, t.filePath("src/new.mp4"), false, 0}};
        const AssetSaveResult third = save_project_assets(project, changed, {});
        QCOMPARE(third.files_copied, 1);
        QCOMPARE(third.bytes_copied, qint64(3));
        QCOMPARE(third.files_linked, 3);
        QCOMPARE(third.files_in_place, 0);
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray(1003, 'd'));
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray(1002, 'c'));
        QCOMPARE(read_file(t.filePath("p_assets/p_003.mp4")), QByteArray(1000, 'a'));
        QCOMPARE(read_file(t.filePath("p_assets/p_004.mp4")), QByteArray("new"));
        QCOMPARE(entries(t.filePath("p_assets")), QStringList({"p_001.mp4", "p_002.mp4", "p_003.mp4", "p_004.mp4"}));
        QCOMPARE(third.pruned, QStringList{"p_002.mp4.123_0.bak"});
    }

    void the_same_source_twice_is_copied_once() {
        QTemporaryDir t;
        write_file(t.filePath("clip.mp4"), "clip");
        const QList<AssetRow> rows{{0, t.filePath("clip.mp4"), false, 0}, {2, t.filePath("clip.mp4"), false, 0}};
        const AssetSaveResult r = save_project_assets(t.filePath("p.quiltwick"), rows, t.filePath("clip.mp4"));
        QCOMPARE(r.files_copied, 1);
        QCOMPARE(read_file(t.filePath("p_assets/p_003.mp4")), QByteArray("clip"));
        QCOMPARE(read_file(t.filePath("p_assets/p_audio.mp4")), QByteArray("clip"));
        QVERIFY(r.audio);
        QCOMPARE(r.audio->relative_path, QStringLiteral("p_assets/p_audio.mp4"));
    }

    void a_failed_save_leaves_no_staging_folder() {
        QTemporaryDir t;
        write_file(t.filePath("p_assets/p_001.mp4"), "old");
        // A folder where a file is expected: the copy cannot read it.
        QDir().mkpath(t.filePath("not-a-file.mp4"));
        const QList<AssetRow> rows{{0, t.filePath("not-a-file.mp4"), false, 0}};
        QVERIFY_THROWS_EXCEPTION(ProjectAssetsError, save_project_assets(t.filePath("p.quiltwick"), rows, {}));
        QCOMPARE(entries(t.filePath("p_assets")), QStringList{"p_001.mp4"});
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray("old"));
    }
};

QW_TEST_GUI_MAIN(TestProjectAssets)
#include "test_project_assets.moc"
