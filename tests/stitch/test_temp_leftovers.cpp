// Temporary files that name their owner: which names are recognised, and that
// a clean-up removes the files of ended renders only, never those of a
// running render nor anything else in the folder.

#include "common/test_main.h"
#include "media/process_platform.h"
#include "stitch/output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace qw;

using OptionalPid = std::optional<qint64>;
// Registering the type lets an optional process id travel through QTest data columns and QFETCH;
// an empty value means the name is not recognised as having an owner.
Q_DECLARE_METATYPE(OptionalPid)

namespace {

// Creates or truncates the file, and is true only if it opened and every byte was written, so a
// failed setup shows as a failed QVERIFY.
bool touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lists directories, hidden entries (the dot-prefixed parts) and system entries as well as plain
// files, so an entry the clean-up wrongly kept or removed still shows; sorted to compare against a
// sorted expectation.
QStringList files_in(const QString& dir) {
    QStringList names =
        QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

}  // namespace

// QtTest runs the slots in declaration order between initTestCase and cleanupTestCase, so the dead
// id in ended_ and the live running_ process are shared by every test.
class TestTempLeftovers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void leftover_names_data();
    void leftover_names();
    void part_names_data();
    void part_names();
    void made_names_carry_this_process_data();
    void made_names_carry_this_process();
    void temp_folder_keeps_all_but_ended_renders_files();
    void beside_output_keeps_all_but_ended_renders_parts();

private:
    // Every folder the tests make lies inside this one, which goes with its contents when the
    // object is destroyed.
    QTemporaryDir base_;
    // A null array records that TMPDIR was unset, which cleanupTestCase restores differently from
    // an empty value.
    QByteArray old_tmpdir_;
    qint64 ended_ = 0;  // the id of a process that has ended and been collected
    QProcess running_;  // a process that runs throughout
};

void TestTempLeftovers::initTestCase() {
    QVERIFY(base_.isValid());
    // Saved before made_names_carry_this_process overwrites TMPDIR for each of its rows.
    old_tmpdir_ = qgetenv("TMPDIR");
    QProcess ended;
    ended.start("sleep", {"0"});
    QVERIFY(ended.waitForStarted());
    ended_ = ended.processId();  // known only while it runs
    // Waiting for the finish lets QProcess collect the child, so the id belongs to no running
    // process when the check below runs.
    QVERIFY(ended.waitForFinished(30000));
    QVERIFY(ended_ > 0 && !process_is_running(ended_));
    // A long sleep keeps this id alive through every test; the temp-folder test kills it and
    // starts it again.
    running_.start("sleep", {"300"});
    QVERIFY(running_.waitForStarted());
}

void TestTempLeftovers::cleanupTestCase() {
    // Killed before the environment is restored so no child outlives the run.
    running_.kill();
    running_.waitForFinished(30000);
    if (old_tmpdir_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", old_tmpdir_);
}

// Recognised names are a known prefix, a positive owner, '-', six letters or digits and a fixed
// extension; or a hidden ".<name>.part-<owner>-<six>" with an optional extension. For example,
// "temp_image_123-aB3dE9.mp4" yields 123.
void TestTempLeftovers::leftover_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<OptionalPid>("owner");
    const OptionalPid none;
    QTest::newRow("image segment") << "temp_image_123-aB3dE9.mp4" << OptionalPid(123);
    QTest::newRow("video segment") << "temp_norm_video_4567-ZZZZZZ.mp4" << OptionalPid(4567);
    QTest::newRow("cross-fade") << "temp_trans_9-000000.mp4" << OptionalPid(9);
    QTest::newRow("trims") << "temp_trim2_77-abcdef.mp4" << OptionalPid(77);
    QTest::newRow("join list") << "stitch_list_77-abcdef.txt" << OptionalPid(77);
    QTest::newRow("joined") << "temp_concat_1-abcdef.mp4" << OptionalPid(1);
    QTest::newRow("single-pass piece") << "temp_pass_5-ABCDEF.mov" << OptionalPid(5);
    QTest::newRow("window's stitched file") << "stitched_temp_42-x1y2z3.mp4" << OptionalPid(42);
    QTest::newRow("hidden part of an output") << ".out.part-99-abc123.mp4" << OptionalPid(99);
    QTest::newRow("part of the window's file") << ".stitched_temp_42-x1y2z3.part-42-q9w8e7.mp4" << OptionalPid(42);
    QTest::newRow("part without extension") << ".clip.part-8-abc123" << OptionalPid(8);
    // Names from before owners were written carry no id, so a clean-up must leave them alone.
    QTest::newRow("earlier name without an owner") << "temp_image_aB3dE9.mp4" << none;
    QTest::newRow("earlier part without an owner") << ".out.part-aB3dE9.mp4" << none;
    // With no second '-', "123456" is read as the six random characters, not an owner.
    QTest::newRow("digits only where the owner goes") << ".out.part-123456.mp4" << none;
    QTest::newRow("other program's name") << "my_temp_image_1-abcdef.mp4" << none;
    QTest::newRow("other extension") << "temp_image_12-abcdef.png" << none;
    QTest::newRow("something appended") << "temp_image_123-aB3dE9.mp4.bak" << none;
    QTest::newRow("negative owner") << "temp_image_-1-abcdef.mp4" << none;
    QTest::newRow("owner zero") << "temp_image_0-abcdef.mp4" << none;
    QTest::newRow("five random letters") << "temp_image_12-abcde.mp4" << none;
    QTest::newRow("part that is not hidden") << "out.part-99-abc123.mp4" << none;
}

void TestTempLeftovers::leftover_names() {
    QFETCH(QString, name);
    QFETCH(OptionalPid, owner);
    QCOMPARE(temp_leftover_owner(name), owner);
}

// A part belongs to a target only if it is the target's base name without its extension, hidden,
// followed by the part marker and the target's own extension: "/v/out.mp4" owns
// ".out.part-12-abcdef.mp4", owner 12.
void TestTempLeftovers::part_names_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<OptionalPid>("owner");
    const OptionalPid none;
    QTest::newRow("its part") << "/v/out.mp4" << ".out.part-12-abcdef.mp4" << OptionalPid(12);
    QTest::newRow("name with brackets and dots") << "/v/My (1). [x]+.mp4" << ".My (1). [x]+.part-3-abcdef.mp4"
                                                 << OptionalPid(3);
    QTest::newRow("another output's part") << "/v/out.mp4" << ".other.part-12-abcdef.mp4" << none;
    QTest::newRow("a longer name's part") << "/v/out.mp4" << ".out.mp4.part-12-abcdef.mp4" << none;
    QTest::newRow("other extension") << "/v/out.mp4" << ".out.part-12-abcdef.mov" << none;
    QTest::newRow("the output itself") << "/v/out.mp4" << "out.mp4" << none;
    // The dot in "a.b" must match only a dot; "aXb" would match if it acted as a regex wildcard.
    QTest::newRow("regex characters are literal") << "/v/a.b.mp4" << ".aXb.part-12-abcdef.mp4" << none;
}

void TestTempLeftovers::part_names() {
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(OptionalPid, owner);
    QCOMPARE(part_owner(name, target), owner);
}

// One row per prefix; "temp_pass_" pieces end in .mov, the join list in .txt, all others in .mp4.
void TestTempLeftovers::made_names_carry_this_process_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    // Every temporary file the engines and the window make.
    for (const char* prefix : {"temp_image_", "temp_norm_video_", "temp_trans_", "temp_trim1_", "temp_trim2_",
                               "temp_concat_", "temp_pass_", "stitched_temp_"})
        QTest::newRow(prefix) << prefix << (QString(prefix) == "temp_pass_" ? ".mov" : ".mp4");
    QTest::newRow("stitch_list_") << "stitch_list_" << ".txt";
}

void TestTempLeftovers::made_names_carry_this_process() {
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    const QString tmp = base_.filePath("made");
    QDir().mkpath(tmp);
    // Pointing TMPDIR at a fresh folder lets the check below confirm that the file was made in the
    // temporary folder the environment names.
    qputenv("TMPDIR", tmp.toUtf8());
    const QString made = create_owned_temp_file(prefix, suffix);
    QVERIFY(!made.isEmpty());
    QCOMPARE(QFileInfo(made).absolutePath(), QFileInfo(tmp).absoluteFilePath());
    // The name made by this process must parse back to this process's own id.
    QCOMPARE(temp_leftover_owner(QFileInfo(made).fileName()), OptionalPid(QCoreApplication::applicationPid()));

    // The hidden file beside an output, there and in the temporary folder.
    const QString target = tmp + "/" + prefix + "out" + suffix;
    const QString part = create_temp_beside(target);
    QVERIFY(!part.isEmpty());
    QCOMPARE(part_owner(QFileInfo(part).fileName(), target), OptionalPid(QCoreApplication::applicationPid()));
    QCOMPARE(temp_leftover_owner(QFileInfo(part).fileName()), OptionalPid(QCoreApplication::applicationPid()));
    // Both files are removed so that no file owned by this process is left behind for the next
    // row.
    QVERIFY(QFile::remove(made));
    QVERIFY(QFile::remove(part));
}

void TestTempLeftovers::temp_folder_keeps_all_but_ended_renders_files() {
    const QString dir = base_.filePath("tmp");
    QDir().mkpath(dir);
    const QString ended = QString::number(ended_);
    const QString alive = QString::number(running_.processId());
    const QString self = QString::number(QCoreApplication::applicationPid());
    // Each of these names an ended owner and is a plain file, so each one must be removed.
    const QStringList gone{"temp_norm_video_" + ended + "-aaaaaa.mp4", "stitch_list_" + ended + "-bbbbbb.txt",
                           "stitched_temp_" + ended + "-cccccc.mp4", ".out.part-" + ended + "-dddddd.mp4"};
    const QStringList kept{"temp_norm_video_" + alive + "-aaaaaa.mp4",  // a render still running
                           ".out.part-" + alive + "-dddddd.mp4",
                           "temp_pass_" + self + "-eeeeee.mov",  // this program's own run
                           "temp_image_ffffff.mp4",              // no owner in the name
                           "holiday.mp4",                        // the user's
                           "temp_concat_" + ended + "-gggggg.mp4.keep"};
    for (const QString& name : gone + kept) QVERIFY(touch(dir + "/" + name));
    // Named like a leftover of an ended render, but not a file this program makes.
    QVERIFY(QDir().mkpath(dir + "/temp_trans_" + ended + "-hhhhhh.mp4"));
    QVERIFY(touch(base_.filePath("users_file.mp4"), "precious"));
    // A symbolic link with a leftover's name must stay, and the file it points to must keep its
    // bytes, which is checked below.
    QVERIFY(QFile::link(base_.filePath("users_file.mp4"), dir + "/temp_trim1_" + ended + "-iiiiii.mp4"));

    // The result holds the full paths removed, in no promised order, hence the sorting of both
    // lists.
    QStringList removed = remove_dead_temp_leftovers(dir);
    QStringList expected;
    for (const QString& name : gone) expected << QDir(dir).filePath(name);
    removed.sort();
    expected.sort();
    QCOMPARE(removed, expected);
    QStringList left = kept;
    left << "temp_trans_" + ended + "-hhhhhh.mp4" << "temp_trim1_" + ended + "-iiiiii.mp4";
    left.sort();
    QCOMPARE(files_in(dir), left);
    QFile users(base_.filePath("users_file.mp4"));
    QVERIFY(users.open(QIODevice::ReadOnly));
    QCOMPARE(users.readAll(), QByteArray("precious"));

    // The running render's files go once it has ended.
    running_.kill();
    QVERIFY(running_.waitForFinished(30000));
    remove_dead_temp_leftovers(dir);
    QVERIFY(!QFileInfo::exists(dir + "/temp_norm_video_" + alive + "-aaaaaa.mp4"));
    QVERIFY(QFileInfo::exists(dir + "/temp_pass_" + self + "-eeeeee.mov"));
    // Restarted because beside_output_keeps_all_but_ended_renders_parts runs next and needs a live
    // id.
    running_.start("sleep", {"300"});
    QVERIFY(running_.waitForStarted());
}

void TestTempLeftovers::beside_output_keeps_all_but_ended_renders_parts() {
    const QString dir = base_.filePath("out");
    QDir().mkpath(dir);
    const QString ended = QString::number(ended_);
    const QString alive = QString::number(running_.processId());
    const QString target = dir + "/video.mp4";
    // The output must keep its contents through the clean-up of its parts.
    QVERIFY(touch(target, "earlier output"));
    const QStringList gone{".video.part-" + ended + "-aaaaaa.mp4"};
    const QStringList kept{".video.part-" + alive + "-bbbbbb.mp4",   // a render of it still running
                           ".other.part-" + ended + "-cccccc.mp4",   // another output's, left for its next render
                           ".video.part-dddddd.mp4",                 // no owner in the name
                           "temp_image_" + ended + "-eeeeee.mp4"};   // not a part: not beside an output
    for (const QString& name : gone + kept) QVERIFY(touch(dir + "/" + name));

    // Only the dead owner's part of video.mp4 goes; the part of "other", although dead, belongs to
    // another target.
    QCOMPARE(remove_dead_parts_beside(target), QStringList{dir + "/" + gone.first()});
    QStringList left = kept;
    left << "video.mp4";
    left.sort();
    QCOMPARE(files_in(dir), left);
    QFile output(target);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("earlier output"));
    output.close();

    // A copy onto the output (the window's "Save Video") clears the same way.
    QVERIFY(touch(dir + "/" + gone.first()));
    QVERIFY(touch(base_.filePath("source.mp4"), "new video"));
    QVERIFY(atomic_copy_file(base_.filePath("source.mp4"), target));
    // The same listing as before shows that the copy removed the dead part and left no temporary
    // file of its own.
    QCOMPARE(files_in(dir), left);
    // The QFile was closed above, so reopening it reads the contents that the copy replaced.
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("new video"));
}

QW_TEST_GUILESS_MAIN(TestTempLeftovers)
#include "test_temp_leftovers.moc"
