// The assets folder's names and the file work of a save, on real files.
#include "common/test_main.h"
#include "project/jpeg_orientation.h"
#include "project/project_assets.h"
#include "save_trial.h"
#include "shell/file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <unistd.h>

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


// A project document of videos (".mp4"), stills (".png") and transitions ("")
// from the given paths.
ProjectDocument document_of(const QStringList& paths) {
    ProjectDocument doc;
    for (const QString& path : paths) {
        if (path.isEmpty()) doc.media_items << transition_entry(QStringLiteral("cross_fade"), 1.0);
        else if (path.endsWith(QLatin1String(".png"))) doc.media_items << image_entry(path, 2.0);
        else doc.media_items << video_entry(path);
    }
    return doc;
}

QList<AssetRow> rows_of(const QStringList& paths) {
    QList<AssetRow> rows;
    for (int i = 0; i < paths.size(); ++i) rows << AssetRow{i, paths[i], false, 0, {}};
    return rows;
}

AssetSaveResult save_rows(const QString& project, const QList<AssetRow>& rows, const QString& audio = {}) {
    ProjectSaveRequest request{project, rows, audio, {}};
    return save_project_with_assets(request, [](const AssetSaveResult& r) {
        ProjectContents c;
        for (const PlacedAsset& p : r.placed) c.media_items << video_entry(p.relative_path);
        return serialize_project(c, QStringLiteral("\n"));
    });
}

QStringList staging_folders(const QString& assets) {
    return QDir(assets).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

void make_png(const QString& path, QColor colour, int w = 40, int h = 20) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(0, 0, Qt::white);  // a corner that shows the turn
    QVERIFY(image.save(path));
}

// A small file system of its own (tmpfs) mounted at path; false where this
// process may not mount.
bool mount_small_disk(const QString& path, int megabytes) {
    QDir().mkpath(path);
    const QByteArray command = QByteArray("mount -t tmpfs -o size=") + QByteArray::number(megabytes) + "m tmpfs '" +
                               QFile::encodeName(path) + "' 2>/dev/null";
    return std::system(command.constData()) == 0;
}
void unmount(const QString& path) {
    const QByteArray command = QByteArray("umount '") + QFile::encodeName(path) + "' 2>/dev/null";
    [[maybe_unused]] const int ignored = std::system(command.constData());
}

// ---- Pictures with real detail, and their metadata ----

// A picture with edges, gradients and noise, so that any loss of a second
// encoding shows in the numbers.
QImage detailed_picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator noise(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int n = int(noise.bounded(48)) - 24;
            const int r = (x * 255 / w + n), g = ((x / 40 + y / 40) % 2 ? 200 : 40) + n, b = (y * 255 / h) - n;
            image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    image.setPixel(0, 0, qRgb(255, 255, 255));
    return image;
}

// An EXIF block (APP1) in the given byte order with a camera make (a value
// stored outside its entry) and, unless 0, an orientation.
QByteArray exif_segment(bool little_endian, int orientation, const QByteArray& make) {
    const auto u16 = [&](QByteArray& out, quint16 v) {
        if (little_endian) out.append(char(v & 0xFF)).append(char(v >> 8));
        else out.append(char(v >> 8)).append(char(v & 0xFF));
    };
    const auto u32 = [&](QByteArray& out, quint32 v) {
        if (little_endian) { u16(out, quint16(v)); u16(out, quint16(v >> 16)); }
        else { u16(out, quint16(v >> 16)); u16(out, quint16(v)); }
    };
    const int entries = orientation ? 2 : 1;
    const quint32 make_at = 8 + 2 + 12 * entries + 4;
    QByteArray tiff(little_endian ? "II" : "MM");
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, quint16(entries));
    u16(tiff, 0x010F); u16(tiff, 2); u32(tiff, quint32(make.size() + 1)); u32(tiff, make_at);  // Make, ASCII
    if (orientation) { u16(tiff, 0x0112); u16(tiff, 3); u32(tiff, 1); u16(tiff, quint16(orientation)); u16(tiff, 0); }
    u32(tiff, 0);
    tiff.append(make).append('\0');
    const QByteArray payload = QByteArrayLiteral("Exif\0\0") + tiff;
    QByteArray segment("\xFF\xE1");
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

// A quality-95 JPEG with a colour profile; with an EXIF block after its JFIF
// header when exif is given.
QByteArray jpeg_bytes(const QImage& picture, const QByteArray& exif) {
    QImage tagged = picture;
    tagged.setColorSpace(QColorSpace::DisplayP3);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    if (!writer.write(tagged)) return {};
    if (!exif.isEmpty()) {
        const int app0_end = 4 + (uchar(bytes[4]) << 8 | uchar(bytes[5]));  // SOI, then JFIF's APP0
        bytes.insert(app0_end, exif);
    }
    return bytes;
}

// The picture as every reader of the program gets it: upright by its EXIF.
QImage upright_picture(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Peak signal-to-noise ratio of b against a over R, G and B; infinity when equal.
double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 0.0;
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(pa[x]) - qRed(pb[x]), dg = qGreen(pa[x]) - qGreen(pb[x]), db = qBlue(pa[x]) - qBlue(pb[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    const double mse = squares / (3.0 * a.width() * a.height());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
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

    // A save turns a rotated still without loss: a JPEG by its orientation
    // tag (picture, colour profile and EXIF byte for byte), a PNG pixel for
    // pixel. Every reader of the program then shows the source turned, and
    // the copy is as large as its source.
    void rotated_stills_keep_their_quality_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("exif");  // JPEG only: put after the JFIF header
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("how");  // "tag": EXIF orientation; "pixels"; "encoded": JPEG encoded again
        QTest::newRow("jpeg without exif, 90") << "jpg" << QByteArray() << 90 << "tag";
        QTest::newRow("jpeg exif without orientation, 270") << "jpg" << exif_segment(false, 0, "QuiltwickCam") << 270 << "tag";
        QTest::newRow("jpeg exif upright, 180") << "jpg" << exif_segment(true, 1, "QuiltwickCam") << 180 << "tag";
        QTest::newRow("jpeg exif turned 90, 90") << "jpg" << exif_segment(true, 6, "QuiltwickCam") << 90 << "tag";
        QTest::newRow("jpeg exif mirrored, 270") << "jpg" << exif_segment(false, 5, "QuiltwickCam") << 270 << "tag";
        QTest::newRow("jpeg with exif no reader understands, 90")
            << "jpg" << QByteArray("\xFF\xE1\x00\x10" "Exif\0\0" "XX\0\x2a\0\0\0\x08", 18) << 90 << "tag";
        // A stray byte between two markers: readers skip it, but the tag
        // cannot be placed safely, so the picture is encoded again.
        QTest::newRow("jpeg encoded again, 90") << "jpg" << QByteArray("\0", 1) << 90 << "encoded";
        QTest::newRow("png with colour profile, 90") << "png" << QByteArray() << 90 << "pixels";
    }
    void rotated_stills_keep_their_quality() {
        QFETCH(QString, format);
        QFETCH(QByteArray, exif);
        QFETCH(int, rotation);
        QFETCH(QString, how);
        QTemporaryDir t;
        const QString source = t.filePath("photo." + format);
        const QImage picture = detailed_picture(800, 600);
        if (format == "jpg") {
            write_file(source, jpeg_bytes(picture, exif));
        } else {
            QImage tagged = picture;
            tagged.setColorSpace(QColorSpace::DisplayP3);
            QVERIFY(tagged.save(source));
        }
        const QImage expected = upright_picture(source).transformed(QTransform().rotate(rotation));
        QVERIFY(!expected.isNull());

        const AssetSaveResult r = save_rows(t.filePath("p.quiltwick"), {{0, source, true, rotation, {}}});
        QVERIFY(r.placed[0].turned);
        const QString asset = r.placed[0].asset_path;
        const double quality = psnr(expected, upright_picture(asset));
        const double size_ratio = double(QFileInfo(asset).size()) / double(QFileInfo(source).size());
        qInfo("%s: %lld -> %lld bytes, PSNR %.1f dB", QTest::currentDataTag(), QFileInfo(source).size(),
              QFileInfo(asset).size(), quality);
        QVERIFY2(size_ratio > 0.9, qPrintable(QString::number(size_ratio)));
        // (Read as stored: Qt's reader drops the colour space when it turns a picture sideways.)
        QCOMPARE(QImage(asset).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        if (how == "encoded") {
            // At the source's quality at least (95 here). Noise in every
            // channel is the worst case for JPEG's halved colour resolution.
            QVERIFY2(jpeg_quality_estimate(read_file(asset)).value_or(0) >= 95, qPrintable(asset));
            QVERIFY2(quality >= 35.0, qPrintable(QString::number(quality)));
            QCOMPARE(QImage(asset).size(), expected.size());
            return;
        }
        // Not one bit lost.
        QCOMPARE(quality, std::numeric_limits<double>::infinity());
        if (how == "pixels") {
            // The pixels themselves are turned.
            QCOMPARE(psnr(expected, QImage(asset).convertToFormat(QImage::Format_RGB32)), std::numeric_limits<double>::infinity());
            return;
        }
        // The compressed picture and the other metadata as they were; the camera's make stays.
        QVERIFY(read_file(asset).size() - read_file(source).size() < 64);
        if (exif.contains("QuiltwickCam")) QVERIFY(read_file(asset).contains("QuiltwickCam"));
        // ffmpeg, which the stitch decodes stills with, shows it turned too.
        const auto by_ffmpeg = [&](const QString& file) {
            const QString decoded = t.filePath("decoded.png");
            if (QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", file, "-frames:v", "1", "-pix_fmt",
                                             "rgb24", decoded}) != 0)
                return QImage();
            return QImage(decoded).convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(psnr(by_ffmpeg(source).transformed(QTransform().rotate(rotation)), by_ffmpeg(asset)),
                 std::numeric_limits<double>::infinity());
    }

    // The orientation after a further quarter turn, for every orientation.
    void orientation_after_a_turn_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("expected");
        QTest::newRow("upright, 90") << 1 << 90 << 6;
        QTest::newRow("upright, 180") << 1 << 180 << 3;
        QTest::newRow("upright, 270") << 1 << 270 << 8;
        QTest::newRow("upright, -90") << 1 << -90 << 8;
        QTest::newRow("turned 90, 270") << 6 << 270 << 1;
        QTest::newRow("turned 270, 180") << 8 << 180 << 6;
        QTest::newRow("mirrored, 90") << 2 << 90 << 7;
        QTest::newRow("transposed, 90") << 5 << 90 << 2;
        QTest::newRow("flipped, 180") << 4 << 180 << 2;
        QTest::newRow("no valid value, 90") << 0 << 90 << 6;
    }
    void orientation_after_a_turn() {
        QFETCH(int, orientation);
        QFETCH(int, rotation);
        QFETCH(int, expected);
        QCOMPARE(turned_orientation(orientation, rotation), expected);
    }

    // Bytes that cannot be rewritten safely are left to the decoder.
    void orientation_of_odd_jpegs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("orientation");  // -1: not a JPEG that can be rewritten
        const QByteArray good = jpeg_bytes(detailed_picture(16, 16), {});
        QTest::newRow("not a jpeg") << QByteArray("\x89PNG\r\n\x1a\n") << -1;
        QTest::newRow("cut off in its header") << good.left(30) << -1;
        QTest::newRow("no exif") << good << 1;
        QByteArray broken_exif = good;
        broken_exif.insert(20, QByteArray("\xFF\xE1\x00\x10" "Exif\0\0" "XX\0\x2a\0\0\0\x08", 18));
        QTest::newRow("exif no reader understands") << broken_exif << -2;
    }
    void orientation_of_odd_jpegs() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, orientation);
        if (orientation == -1) {
            QVERIFY(!jpeg_orientation(bytes));
            QVERIFY(!jpeg_with_orientation(bytes, 6));
        } else if (orientation == -2) {
            // Read as upright, and replaced by a block that holds the orientation.
            QCOMPARE(jpeg_orientation(bytes), std::optional<int>(1));
            const auto turned = jpeg_with_orientation(bytes, 6);
            QVERIFY(turned);
            QCOMPARE(jpeg_orientation(*turned), std::optional<int>(6));
            QCOMPARE(turned->count("Exif"), 1);
        } else {
            QCOMPARE(jpeg_orientation(bytes), std::optional<int>(orientation));
            const auto turned = jpeg_with_orientation(bytes, 8);
            QVERIFY(turned);
            QCOMPARE(jpeg_orientation(*turned), std::optional<int>(8));
        }
    }

    // A save costs what changed: nothing for an unchanged queue, renames for
    // reordered assets, one copy per new source.
    void saves_copy_only_what_changed() {
        QTemporaryDir t;
        QStringList sources;
        for (int i = 0; i < 4; ++i) {
            sources << t.filePath(QStringLiteral("src/%1.mp4").arg(i));
            write_file(sources.last(), QByteArray(1000 + i, char('a' + i)));
        }
        const QString project = t.filePath("p.quiltwick");
        const AssetSaveResult first = save_rows(project, rows_of(sources));
        QCOMPARE(first.files_copied, 4);
        QCOMPARE(first.bytes_copied, qint64(1000 + 1001 + 1002 + 1003));

        QStringList saved;
        for (const PlacedAsset& p : first.placed) saved << p.asset_path;
        const AssetSaveResult again = save_rows(project, rows_of(saved));
        QCOMPARE(again.files_copied, 0);
        QCOMPARE(again.files_in_place, 4);
        QVERIFY(again.pruned.isEmpty());

        // Reverse, drop one and add a new source.
        write_file(t.filePath("src/new.mp4"), "new");
        const AssetSaveResult third = save_rows(project, rows_of({saved[3], saved[2], saved[0], t.filePath("src/new.mp4")}));
        QCOMPARE(third.files_copied, 1);
        QCOMPARE(third.bytes_copied, qint64(3));
        QCOMPARE(third.files_linked, 3);
        QCOMPARE(third.files_in_place, 0);
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray(1003, 'd'));
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray(1002, 'c'));
        QCOMPARE(read_file(t.filePath("p_assets/p_003.mp4")), QByteArray(1000, 'a'));
        QCOMPARE(read_file(t.filePath("p_assets/p_004.mp4")), QByteArray("new"));
        QCOMPARE(entries(t.filePath("p_assets")),
                 QStringList({".quiltwick-written.json", "p_001.mp4", "p_002.mp4", "p_003.mp4", "p_004.mp4"}));
        // Dropping the last row prunes its asset, a file the saves wrote.
        const AssetSaveResult fourth = save_rows(project, rows_of({t.filePath("p_assets/p_001.mp4")}));
        QCOMPARE(fourth.pruned, QStringList({"p_002.mp4", "p_003.mp4", "p_004.mp4"}));
    }

    void the_same_source_twice_is_copied_once() {
        QTemporaryDir t;
        write_file(t.filePath("clip.mp4"), "clip");
        const QList<AssetRow> rows{{0, t.filePath("clip.mp4"), false, 0, {}}, {2, t.filePath("clip.mp4"), false, 0, {}}};
        const AssetSaveResult r = save_rows(t.filePath("p.quiltwick"), rows, t.filePath("clip.mp4"));
        QCOMPARE(r.files_copied, 1);
        QCOMPARE(read_file(t.filePath("p_assets/p_003.mp4")), QByteArray("clip"));
        QCOMPARE(read_file(t.filePath("p_assets/p_audio.mp4")), QByteArray("clip"));
        QVERIFY(r.audio);
        QCOMPARE(r.audio->relative_path, QStringLiteral("p_assets/p_audio.mp4"));
    }

    // Whatever fails before the project file is written, the project stays as
    // it was, file for file, and no staging folder is left.
    void a_failed_save_changes_nothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("unreadable source") << "folder as source";
        QTest::newRow("project bytes fail") << "throw in bytes";
        QTest::newRow("project file unwritable") << "project path is a folder";
    }
    void a_failed_save_changes_nothing() {
        QFETCH(QString, fault);
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "aaa");
        write_file(t.filePath("b.mp4"), "bbb");
        const QString project = t.filePath("p.quiltwick");
        save_rows(project, rows_of({t.filePath("a.mp4"), t.filePath("b.mp4")}));
        const QByteArray old_project = read_file(project);
        const QStringList old_entries = entries(t.filePath("p_assets"));
        // The new queue: b first, a gone, a new file last.
        write_file(t.filePath("c.mp4"), "ccc");
        QList<AssetRow> rows = rows_of({t.filePath("p_assets/p_002.mp4"), t.filePath("c.mp4")});
        ProjectBytes bytes = [](const AssetSaveResult&) { return QByteArray("{}"); };
        QString target = project;
        if (fault == "folder as source") {
            QDir().mkpath(t.filePath("not-a-file.mp4"));
            rows << AssetRow{2, t.filePath("not-a-file.mp4"), false, 0, {}};
        } else if (fault == "throw in bytes") {
            bytes = [](const AssetSaveResult&) -> QByteArray { throw ProjectAssetsError("no bytes"); };
        } else {
            // A project whose file cannot be written: its name is taken by a folder.
            target = t.filePath("q.quiltwick");
            QDir().mkpath(target);
        }
        ProjectSaveRequest request{target, rows, {}, {}};
        QVERIFY_THROWS_EXCEPTION(std::exception, save_project_with_assets(request, bytes));
        QCOMPARE(read_file(project), old_project);
        QCOMPARE(entries(t.filePath("p_assets")), old_entries);
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray("aaa"));
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray("bbb"));
        if (fault == "project path is a folder") {
            QVERIFY(!QFileInfo::exists(t.filePath("q_assets")) || staging_folders(t.filePath("q_assets")).isEmpty());
            QVERIFY(!QFileInfo::exists(t.filePath("q_assets/q_001.mp4")));
        }
    }

    // Non-ASCII project folders, project names and sources, in the C locale as
    // in a UTF-8 one: saved, re-saved in another order, pruned and deleted.
    void non_ascii_names_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("C.UTF-8") << "C.UTF-8";
    }
    void non_ascii_names() {
        QFETCH(QString, locale);
        const QByteArray previous = setlocale(LC_ALL, nullptr);
        setlocale(LC_ALL, locale.toLatin1().constData());
        const auto restore_locale = qScopeGuard([&] { setlocale(LC_ALL, previous.constData()); });
        QTemporaryDir t;
        const QString a = t.filePath(QStringLiteral("Vidéos/clïp ✓.mp4"));
        const QString b = t.filePath(QStringLiteral("Vidéos/été.mp4"));
        write_file(a, "aaa");
        write_file(b, "bbb");
        const QString project = t.filePath(QStringLiteral("projet d'été/été.quiltwick"));
        QDir().mkpath(QFileInfo(project).absolutePath());
        const AssetSaveResult first = save_rows(project, rows_of({a, b}));
        const AssetSaveResult second = save_rows(project, rows_of({first.placed[1].asset_path}));
        QCOMPARE(read_file(second.placed[0].asset_path), QByteArray("bbb"));
        QCOMPARE(second.pruned, QStringList{QStringLiteral("été_002.mp4")});
        QCOMPARE(delete_project_files(project).deleted, QStringList{QStringLiteral("été_001.mp4")});
        QVERIFY(!QFileInfo::exists(t.filePath(QStringLiteral("projet d'été/été_assets"))));
    }

    // A failure after the project file was written (a staged file gone before
    // its rename) puts everything back: the old project file and every old
    // asset as they were. A folder where the record names a file is left alone.
    void a_failure_after_the_commit_is_undone() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "aaa");
        write_file(t.filePath("b.mp4"), "bbb");
        const QString project = t.filePath("p.quiltwick");
        save_rows(project, rows_of({t.filePath("a.mp4"), t.filePath("b.mp4")}));
        const QByteArray old_project = read_file(project);
        write_file(t.filePath("p_assets/p_003.mp4/mine.txt"), "the user's");
        write_file(t.filePath("p_assets/.quiltwick-written.json"),
                   R"({"written": ["p_001.mp4", "p_002.mp4", "p_003.mp4"]})");
        write_file(t.filePath("c.mp4"), "ccc");
        // b and a swapped, c new in third place.
        ProjectSaveRequest request{project,
                                   rows_of({t.filePath("p_assets/p_002.mp4"), t.filePath("p_assets/p_001.mp4"),
                                            t.filePath("c.mp4")}),
                                   {}, {}};
        QString third_name;
        const auto sabotage = [&](const AssetSaveResult& r) {
            // The new file's staged copy vanishes just before the commit.
            for (const QString& stage : staging_folders(t.filePath("p_assets")))
                for (const QString& f : QDir(t.filePath("p_assets/" + stage)).entryList({"temp_p_003*"}, QDir::Files))
                    QFile::remove(t.filePath("p_assets/" + stage + "/" + f));
            third_name = QFileInfo(r.placed[2].asset_path).fileName();
            return QByteArray("{}");
        };
        QVERIFY_THROWS_EXCEPTION(ProjectAssetsError, save_project_with_assets(request, sabotage));
        QCOMPARE(third_name, QStringLiteral("p_003_2.mp4"));  // the folder's name is not taken over
        QCOMPARE(read_file(project), old_project);
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray("aaa"));
        QCOMPARE(read_file(t.filePath("p_assets/p_002.mp4")), QByteArray("bbb"));
        QCOMPARE(read_file(t.filePath("p_assets/p_003.mp4/mine.txt")), QByteArray("the user's"));
        QVERIFY(!QFileInfo::exists(t.filePath("p_assets/p_003_2.mp4")));
        QVERIFY(staging_folders(t.filePath("p_assets")).isEmpty());
    }

    // Files the user put into the assets folder (one named like an asset, a
    // note, a photo, a sub-folder) survive saves, pruning and Delete.
    void the_users_own_files_survive() {
        QTemporaryDir t;
        const QString assets = t.filePath("p_assets");
        const QHash<QString, QByteArray> own{{"p_001.mp4", "mine, named like an asset"},
                                              {"notes.txt", "notes"},
                                              {"trip_2019.jpg", "holiday"},
                                              {"sub/inner.txt", "inner"}};
        for (auto it = own.cbegin(); it != own.cend(); ++it) write_file(QDir(assets).filePath(it.key()), it.value());
        write_file(t.filePath("a.mp4"), "aaa");
        write_file(t.filePath("b.mp4"), "bbb");
        const QString project = t.filePath("p.quiltwick");

        // The first row's name is the user's: the asset takes another.
        const AssetSaveResult first = save_rows(project, rows_of({t.filePath("a.mp4"), t.filePath("b.mp4")}));
        QCOMPARE(QFileInfo(first.placed[0].asset_path).fileName(), QStringLiteral("p_001_2.mp4"));
        QCOMPARE(read_file(first.placed[0].asset_path), QByteArray("aaa"));
        // The user's photo in the queue: copied to its asset, the original stays.
        const AssetSaveResult second =
            save_rows(project, rows_of({QDir(assets).filePath("trip_2019.jpg"), first.placed[1].asset_path}));
        QCOMPARE(read_file(second.placed[0].asset_path), QByteArray("holiday"));
        QVERIFY(!second.pruned.contains("trip_2019.jpg"));
        // Pruning after removing everything.
        save_rows(project, {});
        for (auto it = own.cbegin(); it != own.cend(); ++it) QCOMPARE(read_file(QDir(assets).filePath(it.key())), it.value());

        save_rows(project, rows_of({t.filePath("a.mp4")}));
        QCOMPARE(foreign_asset_entries(project), QStringList({"notes.txt", "p_001.mp4", "sub", "trip_2019.jpg"}));
        const ProjectDeletion deletion = delete_project_files(project);
        QVERIFY(!QFileInfo::exists(project));
        QCOMPARE(deletion.deleted, QStringList{"p_001_2.mp4"});
        QVERIFY(!deletion.folder_removed);
        for (auto it = own.cbegin(); it != own.cend(); ++it) QCOMPARE(read_file(QDir(assets).filePath(it.key())), it.value());
        QCOMPARE(entries(assets), QStringList({"notes.txt", "p_001.mp4", "sub", "trip_2019.jpg"}));

        // A project with nothing of the user's goes with its folder.
        save_rows(t.filePath("q.quiltwick"), rows_of({t.filePath("a.mp4")}));
        QVERIFY(delete_project_files(t.filePath("q.quiltwick")).folder_removed);
        QVERIFY(!QFileInfo::exists(t.filePath("q_assets")));
    }

    // An entry whose file is missing keeps its name: no other file is saved
    // under it, so it never comes to show another picture.
    void a_missing_files_name_is_never_reused() {
        QTemporaryDir t;
        make_png(t.filePath("x.png"), Qt::red);
        make_png(t.filePath("y.png"), Qt::green);
        make_png(t.filePath("z.png"), Qt::blue);
        const QString project = t.filePath("p.quiltwick");
        qw::test::save_like_the_window(project, document_of({t.filePath("x.png"), t.filePath("y.png")}));
        QVERIFY(QFile::remove(t.filePath("p_assets/p_002.png")));
        // The first entry removed: the missing one is now row 0, a new still row 1.
        const AssetSaveResult r =
            qw::test::save_like_the_window(project, document_of({t.filePath("p_assets/p_002.png"), t.filePath("z.png")}));
        QCOMPARE(r.placed.size(), 1);
        QCOMPARE(QFileInfo(r.placed[0].asset_path).fileName(), QStringLiteral("p_002_2.png"));
        QVERIFY(!QFileInfo::exists(t.filePath("p_assets/p_002.png")));
        const ProjectDocument saved = read_project_document(project);
        QCOMPARE(*saved.media_items[0].path, t.filePath("p_assets/p_002.png"));
    }

    // A save cut short leaves a staging folder: the next save removes it when
    // the save never committed, and completes it when it did.
    void leftovers_of_interrupted_saves() {
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "aaa");
        const QString project = t.filePath("p.quiltwick");
        save_rows(project, rows_of({t.filePath("a.mp4")}));
        // Uncommitted (no journal), of a process that is gone. (A folder without
        // the process id and without a journal may be the user's: it stays,
        // see only_the_saves_staging_folders_are_cleared.)
        write_file(t.filePath("p_assets/.staging-999999999-abcdef/temp_p_001.mp4"), QByteArray(1000, 'x'));
        write_file(t.filePath("p_assets/.staging-QkTrsd/temp_p_002.mp4"), "x");
        // Committed: the journal names the project file as it is now.
        const QByteArray current = read_file(project);
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(current, QCryptographicHash::Sha256).toHex());
        write_file(t.filePath("p_assets/.staging-999999998-abcdef/temp_p_001.mp4"), "new content");
        write_file(t.filePath("p_assets/.staging-999999998-abcdef/journal.json"),
                   QStringLiteral("{\"project_sha256\": \"%1\", \"moves\": [[\"temp_p_001.mp4\", \"p_001.mp4\"]], "
                                  "\"prune\": [], \"written\": [\"p_001.mp4\"]}").arg(sha).toUtf8());
        // One of a running process (this one's parent) is left alone.
        const QString live = QStringLiteral("p_assets/.staging-%1-abcdef").arg(qint64(getppid()));
        write_file(t.filePath(live + "/temp_p_001.mp4"), "live");
        QCOMPARE(recover_interrupted_saves(project), 1);
        QCOMPARE(read_file(t.filePath("p_assets/p_001.mp4")), QByteArray("new content"));
        QCOMPARE(staging_folders(t.filePath("p_assets")), QStringList({QFileInfo(live).fileName(), ".staging-QkTrsd"}));
    }

    // Open, Save and Delete clear only the staging folders a save can be
    // shown to have made: named as a save names them (with its process id)
    // or holding a save's journal, and holding nothing but what a save puts
    // there. Anything else named ".staging-..." is the user's and stays, byte
    // for byte. (Entries: "name" a file, "name/" a folder, "name@" a link.)
    void only_the_saves_staging_folders_are_cleared_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("inside");
        QTest::addColumn<bool>("journal");  // an uncommitted save's journal inside
        QTest::addColumn<bool>("cleared");
        const QString dead = QStringLiteral(".staging-999999999-abcdef");
        QTest::newRow("user's folder") << ".staging-old" << QStringList{"holiday.jpg", "notes/day1.txt"} << false << false;
        QTest::newRow("user's folder, empty") << ".staging-old" << QStringList{} << false << false;
        QTest::newRow("user's folder of temp_ files") << ".staging-old" << QStringList{"temp_p_001.mp4"} << false << false;
        QTest::newRow("older name without journal") << ".staging-QkTrsd" << QStringList{"temp_p_002.mp4"} << false << false;
        QTest::newRow("save's name, user's files") << dead << QStringList{"holiday.jpg"} << false << false;
        QTest::newRow("save's name, user's folder inside") << dead << QStringList{"temp_p_001.mp4", "photos/"} << false << false;
        QTest::newRow("save's name, folder in replaced") << dead << QStringList{"replaced/more/"} << false << false;
        QTest::newRow("save's name, a link inside") << dead << QStringList{"temp_p_001.mp4@"} << false << false;
        QTest::newRow("a link named like a save's") << dead + "@" << QStringList{} << false << false;
        QTest::newRow("save's, staged files") << dead << QStringList{"temp_p_001.mp4", "temp_p_002.png"} << false << true;
        QTest::newRow("save's, empty") << dead << QStringList{} << false << true;
        QTest::newRow("save's, all it writes")
            << dead << QStringList{"temp_p_001.mp4", ".temp_p_002.part-999999999-abcdef.png", "replaced/p_001.mp4"} << true << true;
        QTest::newRow("older name with a save's journal") << ".staging-QkTrsd" << QStringList{"temp_p_001.mp4"} << true << true;
        QTest::newRow("user's name with a save's journal") << ".staging-old" << QStringList{} << true << true;
        QTest::newRow("journal, user's file beside") << dead << QStringList{"holiday.jpg"} << true << false;
    }
    void only_the_saves_staging_folders_are_cleared() {
        QFETCH(QString, folder);
        QFETCH(QStringList, inside);
        QFETCH(bool, journal);
        QFETCH(bool, cleared);
        QTemporaryDir t;
        write_file(t.filePath("a.mp4"), "aaa");
        const QString project = t.filePath("p.quiltwick");
        save_rows(project, rows_of({t.filePath("a.mp4")}));
        const QDir assets(t.filePath("p_assets"));
        const bool folder_is_link = folder.endsWith('@');
        if (folder_is_link) folder.chop(1);
        const QString where = folder_is_link ? t.filePath("elsewhere") : assets.filePath(folder);
        QDir().mkpath(where);
        if (folder_is_link) QVERIFY(QFile::link(where, assets.filePath(folder)));
        QHash<QString, QByteArray> files;
        for (QString name : inside) {
            const QString path = QDir(where).filePath(name);
            if (name.endsWith('/')) {
                QDir().mkpath(path);
            } else if (name.endsWith('@')) {
                write_file(t.filePath("target.txt"), "target");
                QVERIFY(QFile::link(t.filePath("target.txt"), path.chopped(1)));
            } else {
                write_file(path, "bytes of " + name.toUtf8());
                files.insert(path, "bytes of " + name.toUtf8());
            }
        }
        if (journal) {
            // A save that never committed: its journal names other project bytes.
            const QString text = QStringLiteral("{\"project_sha256\": \"%1\", \"moves\": [], \"prune\": [], \"written\": []}")
                                     .arg(QString(64, '0'));
            write_file(QDir(where).filePath("journal.json"), text.toUtf8());
            files.insert(QDir(where).filePath("journal.json"), text.toUtf8());
        }

        // Open, then Save, then Delete: each looks at the folder.
        recover_interrupted_saves(project);
        save_rows(project, rows_of({t.filePath("p_assets/p_001.mp4")}));
        const QStringList foreign = foreign_asset_entries(project);
        const ProjectDeletion deletion = delete_project_files(project);
        if (cleared) {
            QVERIFY(!QFileInfo::exists(where));
            QVERIFY(!foreign.contains(folder));
            QVERIFY(deletion.folder_removed);
            return;
        }
        QVERIFY(QFileInfo(assets.filePath(folder)).isDir());
        QVERIFY(foreign.contains(folder));
        QVERIFY(deletion.kept.contains(folder));
        for (auto it = files.cbegin(); it != files.cend(); ++it) QCOMPARE(read_file(it.key()), it.value());
        for (const QString& name : inside)
            if (name.endsWith('/')) QVERIFY(QFileInfo(QDir(where).filePath(name)).isDir());
            else if (name.endsWith('@')) QVERIFY(QFileInfo(QDir(where).filePath(name.chopped(1))).isSymLink());
        QCOMPARE(read_file(t.filePath("target.txt")), inside.join("").contains('@') ? QByteArray("target") : QByteArray());
    }

    // A save of a reversed queue cut short between writing the project file
    // (the same bytes: the same names, their contents swapped) and the last
    // rename. quiltwick-render, run before any window opens the project,
    // finishes it as opening it would and renders the new order; it refuses
    // while the save is still running; a save that never committed is dropped
    // and the old order rendered.
    void the_renderer_finishes_or_refuses_an_interrupted_save_data() {
        QTest::addColumn<bool>("committed");
        QTest::addColumn<bool>("owner_running");
        QTest::addColumn<QString>("first");  // the colour of the video's first frame, or "refused"
        QTest::newRow("committed, its process gone") << true << false << "blue";
        QTest::newRow("committed, its process still saving") << true << true << "refused";
        QTest::newRow("never committed, its process gone") << false << false << "red";
    }
    void the_renderer_finishes_or_refuses_an_interrupted_save() {
        QFETCH(bool, committed);
        QFETCH(bool, owner_running);
        QFETCH(QString, first);
        QTemporaryDir t;
        make_png(t.filePath("red.png"), Qt::red, 64, 48);
        make_png(t.filePath("blue.png"), Qt::blue, 64, 48);
        const QString project = t.filePath("p.quiltwick");
        ProjectDocument doc;
        doc.media_items << image_entry(t.filePath("red.png"), 0.5) << image_entry(t.filePath("blue.png"), 0.5);
        qw::test::save_like_the_window(project, doc);
        const QByteArray red = read_file(t.filePath("p_assets/p_001.png"));

        // What the save of the reversed queue left when it was killed.
        const qint64 owner = owner_running ? QCoreApplication::applicationPid() : 999999999;
        const QDir stage(t.filePath(QStringLiteral("p_assets/.staging-%1-abcdef").arg(owner)));
        QVERIFY(QDir().mkpath(stage.path()));
        QVERIFY(QFile::copy(t.filePath("p_assets/p_002.png"), stage.filePath("temp_p_001.png")));
        QVERIFY(QFile::copy(t.filePath("p_assets/p_001.png"), stage.filePath("temp_p_002.png")));
        const QString sha = committed ? QString::fromLatin1(QCryptographicHash::hash(read_file(project), QCryptographicHash::Sha256).toHex())
                                      : QString(64, '0');
        write_file(stage.filePath("journal.json"),
                   QStringLiteral("{\"project_sha256\": \"%1\", \"moves\": [[\"temp_p_001.png\", \"p_001.png\"], "
                                  "[\"temp_p_002.png\", \"p_002.png\"]], \"prune\": [], \"written\": [\"p_001.png\", "
                                  "\"p_002.png\"]}").arg(sha).toUtf8());

        const QString video = t.filePath("out.mp4");
        QProcess render;
        render.start(QUILTWICK_RENDER_PATH, {"--fast", project, video});
        QVERIFY(render.waitForFinished(300000));
        const QString errors = QString::fromLocal8Bit(render.readAllStandardError());
        if (first == "refused") {
            QCOMPARE(render.exitCode(), 2);
            QVERIFY2(errors.contains(project) && errors.contains("is being saved right now"), qPrintable(errors));
            QVERIFY(!QFileInfo::exists(video));
            QVERIFY(stage.exists());  // the running save's, untouched
            QCOMPARE(read_file(t.filePath("p_assets/p_001.png")), red);
            return;
        }
        QVERIFY2(render.exitCode() == 0, qPrintable(errors));
        QVERIFY(!stage.exists());
        const QString frame = t.filePath("frame.png");
        QCOMPARE(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", video, "-frames:v", "1", "-vf",
                                              "scale=16:16", frame}),
                 0);
        const QColor centre = QImage(frame).pixelColor(8, 8);
        QCOMPARE(centre.red() > centre.blue() ? QStringLiteral("red") : QStringLiteral("blue"), first);
    }

    // Qt 6.4's QSaveFile can commit an empty file on a full disk: the writes
    // here are checked, and the old files stay as they were.
    void a_full_disk_loses_nothing() {
        QTemporaryDir t;
        const QString disk = t.filePath("disk");
        if (!mount_small_disk(disk, 4)) QSKIP("cannot mount a small file system here (needs root)");
        const auto unmount_later = qScopeGuard([&] { unmount(disk); });
        const QString project = QDir(disk).filePath("p.quiltwick");
        write_file(t.filePath("small.mp4"), "small");
        save_rows(project, rows_of({t.filePath("small.mp4")}));
        const QByteArray old_project = read_file(project);
        QVERIFY(!old_project.isEmpty());
        // Fill the disk to the last few bytes.
        {
            QFile filler(QDir(disk).filePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {}
            filler.close();
            QFile::resize(filler.fileName(), filler.size() - 1500);
        }
        // A project file larger than what is left.
        ProjectSaveRequest request{project, rows_of({QDir(disk).filePath("p_assets/p_001.mp4")}), {}, {}};
        try {
            save_project_with_assets(request, [](const AssetSaveResult&) { return QByteArray(200000, ' '); });
            QFAIL("the save reported success on a full disk");
        } catch (const ProjectAssetsError& e) {
            QVERIFY2(QString::fromLocal8Bit(e.what()).contains("No space left on device"), e.what());
        }
        QCOMPARE(read_file(project), old_project);
        QCOMPARE(read_file(QDir(disk).filePath("p_assets/p_001.mp4")), QByteArray("small"));
        QVERIFY(staging_folders(QDir(disk).filePath("p_assets")).isEmpty());
        // A copy larger than the disk.
        write_file(t.filePath("big.mp4"), QByteArray(1 << 20, 'b'));
        QVERIFY_THROWS_EXCEPTION(ProjectAssetsError, save_rows(project, rows_of({t.filePath("big.mp4")})));
        QCOMPARE(read_file(project), old_project);
        // The shared writer says so too, and leaves no temporary file.
        try {
            write_file_atomically(project, QByteArray(200000, 'x'));
            QFAIL("write_file_atomically reported success on a full disk");
        } catch (const FileWriteError& e) {
            QVERIFY2(QString::fromLocal8Bit(e.what()).contains("No space left on device"), e.what());
        }
        QCOMPARE(read_file(project), old_project);
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "p.quiltwick"}));
    }

    // The crash trials: a child process re-saves a project (entry 1 removed,
    // the rest reversed, stills turned) and is killed at random moments. After
    // each kill the project opens as the old one or the new one as a whole,
    // never a mix; no source changes; the next save leaves no staging folder.
    // QUILTWICK_SAVE_TRIALS (default 8) and QUILTWICK_SAVE_TRIAL_MB (default 2)
    // set the number of kills and the media's size; bench/save_crash_trials.sh
    // runs the long version.
    void killed_saves_leave_the_old_or_the_new_project() {
        const int trials = qEnvironmentVariableIntValue("QUILTWICK_SAVE_TRIALS") > 0
                               ? qEnvironmentVariableIntValue("QUILTWICK_SAVE_TRIALS") : 8;
        const int megabytes = qEnvironmentVariableIntValue("QUILTWICK_SAVE_TRIAL_MB") > 0
                                  ? qEnvironmentVariableIntValue("QUILTWICK_SAVE_TRIAL_MB") : 2;
        QTemporaryDir t;
        // 24 entries: videos (plain bytes: a save never decodes them), stills,
        // a transition, a soundtrack.
        QStringList sources;
        for (int i = 0; i < 24; ++i) {
            if (i == 5) {
                sources << QString();
            } else if (i % 3 == 1) {
                sources << t.filePath(QStringLiteral("src/still%1.png").arg(i));
                make_png(sources.last(), QColor::fromHsv(i * 15, 200, 200), 64 + i, 48);
            } else {
                sources << t.filePath(QStringLiteral("src/clip%1.mp4").arg(i));
                write_file(sources.last(), QByteArray(qint64(megabytes) * 1024 * 1024 / 16 + i, char('A' + i)));
            }
        }
        write_file(t.filePath("src/music.mp3"), "music");
        ProjectDocument doc = document_of(sources);
        doc.audio_track = ProjectAudioTrack{t.filePath("src/music.mp3"), 0.0, 5.0, 0.0, 0.0};
        QHash<QString, QString> source_digests;
        for (const QString& s : QDir(t.filePath("src")).entryList(QDir::Files))
            source_digests.insert(s, qw::test::file_digest(t.filePath("src/" + s)));

        const QString base = t.filePath("base");
        qw::test::save_like_the_window(QDir(base).filePath("p.quiltwick"), doc);
        const QStringList old_state = qw::test::project_state(QDir(base).filePath("p.quiltwick"));
        const auto copy_base = [&](const QString& to) {
            QDir().mkpath(to + "/p_assets");
            QFile::copy(base + "/p.quiltwick", to + "/p.quiltwick");
            for (const QString& f : QDir(base + "/p_assets").entryList(QDir::Files | QDir::Hidden))
                QFile::copy(base + "/p_assets/" + f, to + "/p_assets/" + f);
        };
        // The new state and how long an uninterrupted save takes.
        const QString whole = t.filePath("whole");
        copy_base(whole);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QProcess::execute(PROJECT_SAVE_TRIAL, {whole + "/p.quiltwick"}), 0);
        const qint64 save_ms = std::max<qint64>(clock.elapsed(), 20);
        const QStringList new_state = qw::test::project_state(whole + "/p.quiltwick");
        QVERIFY(old_state != new_state);

        int old_seen = 0, new_seen = 0;
        for (int trial = 0; trial < trials; ++trial) {
            const QString dir = t.filePath(QStringLiteral("trial%1").arg(trial));
            copy_base(dir);
            QProcess child;
            child.start(PROJECT_SAVE_TRIAL, {dir + "/p.quiltwick"});
            QVERIFY(child.waitForStarted());
            QTest::qWait(int(QRandomGenerator::global()->bounded(save_ms + 1)));
            child.kill();
            child.waitForFinished();
            // Opening (or rendering: the same rules) finishes or drops what
            // the save left; then the project shows one state or the other.
            try {
                read_project_finishing_saves(dir + "/p.quiltwick");
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
            const QStringList state = qw::test::project_state(dir + "/p.quiltwick");
            if (state == old_state) ++old_seen;
            else if (state == new_state) ++new_seen;
            else QFAIL(qPrintable(QStringLiteral("trial %1 (killed after a random wait up to %2 ms) shows a mix:\n%3")
                                      .arg(trial).arg(save_ms).arg(state.join('\n'))));
            qw::test::save_like_the_window(dir + "/p.quiltwick", read_project_document(dir + "/p.quiltwick"));
            QVERIFY(staging_folders(dir + "/p_assets").isEmpty());
            // Nor a half-written project file of the killed save beside it.
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"p.quiltwick"});
            QCOMPARE(qw::test::project_state(dir + "/p.quiltwick"), state);
            QDir(dir).removeRecursively();
        }
        for (auto it = source_digests.cbegin(); it != source_digests.cend(); ++it)
            QCOMPARE(qw::test::file_digest(t.filePath("src/" + it.key())), it.value());
        qInfo("save crash trials: %d kills during a %lld ms save of %d MB: %d left the old project, %d the new one",
              trials, save_ms, megabytes, old_seen, new_seen);
    }
};

QW_TEST_GUI_MAIN(TestProjectAssets)
#include "test_project_assets.moc"
