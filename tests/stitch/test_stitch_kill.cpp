// quiltwick-render killed outright (kill -9) in the middle of a render, in
// both engines: no ffmpeg of it lives on, and the next render removes what it
// left behind, but never the files of a render still running.

#include "common/test_main.h"
#include "media/media_test_support.h"
#include "media/process_platform.h"
#include "stitch/output_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <csignal>

#include <sys/types.h>
#include <unistd.h>
#endif

using namespace qw;

namespace {

// Every file in dir, hidden ones included.
QStringList files_in(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// True once a file of the render, matched by pattern, holds encoded data.
bool growing(const QString& dir, const QString& pattern) {
    for (const QFileInfo& f : QDir(dir).entryInfoList({pattern}, QDir::Files | QDir::Hidden))
        if (f.size() > 0) return true;
    return false;
}

void write_project(const QString& path, const QString& clip, double duration) {
    QFile project(path);
    QVERIFY(project.open(QIODevice::WriteOnly));
    project.write(QString(R"({"media_items": [{"type": "video", "path": "%1", "duration": %2}]})")
                      .arg(clip)
                      .arg(duration)
                      .toUtf8());
}

}  // namespace

class TestStitchKill : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killed_render_leaves_nothing_data();
    void killed_render_leaves_nothing();
    void renders_at_once_stay_independent();

private:
    // A render of the project into output with TMPDIR tmp; started, not waited for.
    void start_render(QProcess& render, const QString& tmp, const QString& project, const QString& output, bool fast);
    QTemporaryDir base_;
    QString long_project_;
    QString short_project_;
};

void TestStitchKill::initTestCase() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#endif
    QVERIFY(base_.isValid());
    const QString media = base_.filePath("media");
    QDir().mkpath(media);
    // Long enough that the render is still encoding when it is killed.
    QVERIFY(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40", "-f", "lavfi", "-i",
                              "sine=duration=40", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                              "-shortest", media + "/long.mp4"}));
    QVERIFY(!test::make_video(media, "short.mp4", "24", 0.5).isEmpty());
    long_project_ = media + "/long.quiltwick";
    short_project_ = media + "/short.quiltwick";
    write_project(long_project_, media + "/long.mp4", 40.0);
    write_project(short_project_, media + "/short.mp4", 0.5);
}

void TestStitchKill::start_render(QProcess& render, const QString& tmp, const QString& project,
                                  const QString& output, bool fast) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);
    render.setProcessEnvironment(env);
    QStringList args{project, output};
    if (fast) args.prepend("--fast");
    render.start(QStringLiteral(QUILTWICK_RENDER_PATH), args);
    QVERIFY(render.waitForStarted());
}

void TestStitchKill::killed_render_leaves_nothing_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("working");  // the file the killed ffmpeg writes
    QTest::newRow("segment engine, during a segment") << false << "tmp/temp_norm_video_*";
    QTest::newRow("single-pass engine, during the pass") << true << "out/.out.part-*";
}

void TestStitchKill::killed_render_leaves_nothing() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#else
    QFETCH(bool, fast);
    QFETCH(QString, working);
    const QString run_dir = base_.filePath(fast ? "fast" : "segment");
    const QString tmp = run_dir + "/tmp";
    const QString out_dir = run_dir + "/out";
    QDir().mkpath(tmp);
    QDir().mkpath(out_dir);
    const QString output = out_dir + "/out.mp4";

    QProcess render;
    start_render(render, tmp, long_project_, output, fast);
    const qint64 render_pid = render.processId();
    const QString watched = run_dir + "/" + QFileInfo(working).path();
    QTRY_VERIFY_WITH_TIMEOUT(growing(watched, QFileInfo(working).fileName()), 120000);
    QList<qint64> ffmpegs;
    for (qint64 child : test::child_processes(render_pid))
        if (test::process_name(child) == "ffmpeg") ffmpegs << child;
    QCOMPARE(ffmpegs.size(), 1);

    ::kill(pid_t(render_pid), SIGKILL);
    QVERIFY(render.waitForFinished(30000));
    QElapsedTimer since_kill;
    since_kill.start();
    QTRY_VERIFY_WITH_TIMEOUT(!process_is_running(ffmpegs.first()), 20000);
    qInfo("the render's ffmpeg ended %lld ms after the render was killed", since_kill.elapsed());

    // What the killed render left names it as its owner.
    const QStringList left = files_in(tmp) + files_in(out_dir);
    QVERIFY2(!left.isEmpty(), "nothing was left to clean up");
    for (const QString& name : files_in(tmp))
        QCOMPARE(temp_leftover_owner(name), std::optional<qint64>(render_pid));
    for (const QString& name : files_in(out_dir))
        QCOMPARE(part_owner(name, output), std::optional<qint64>(render_pid));
    qInfo("left behind: %s", qPrintable(left.join(", ")));

    // The next render of that output removes it all.
    QProcess next;
    start_render(next, tmp, short_project_, output, fast);
    QVERIFY(next.waitForFinished(300000));
    QVERIFY2(next.exitCode() == 0, next.readAllStandardError().constData());
    QCOMPARE(files_in(tmp), QStringList());
    QCOMPARE(files_in(out_dir), QStringList{"out.mp4"});
#endif
}

// A render that finishes while others run removes none of their files, even
// when they write the same output: one has its working files in the
// temporary folder (segment engine), the other its part beside the output
// (single-pass engine).
void TestStitchKill::renders_at_once_stay_independent() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#else
    const QString tmp = base_.filePath("both/tmp");
    const QString out_dir = base_.filePath("both/out");
    QDir().mkpath(tmp);
    QDir().mkpath(out_dir);
    const QString output = out_dir + "/out.mp4";

    QProcess segments;
    QProcess one_pass;
    start_render(segments, tmp, long_project_, output, false);
    start_render(one_pass, tmp, long_project_, output, true);
    QTRY_VERIFY_WITH_TIMEOUT(growing(tmp, "temp_norm_video_*"), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(growing(out_dir, ".out.part-*"), 120000);
    const QStringList in_tmp = files_in(tmp);
    const QStringList beside = files_in(out_dir);

    QProcess short_one;
    start_render(short_one, tmp, short_project_, output, false);
    QVERIFY(short_one.waitForFinished(300000));
    QVERIFY2(short_one.exitCode() == 0, short_one.readAllStandardError().constData());
    QCOMPARE(segments.state(), QProcess::Running);
    QCOMPARE(one_pass.state(), QProcess::Running);
    for (const QString& name : in_tmp) QVERIFY2(QFileInfo::exists(tmp + "/" + name), qPrintable(name));
    for (const QString& name : beside) QVERIFY2(QFileInfo::exists(out_dir + "/" + name), qPrintable(name));

    // Stopped in the ordinary way, each cleans up after itself.
    for (QProcess* render : {&segments, &one_pass}) {
        ::kill(pid_t(render->processId()), SIGINT);
        QVERIFY(render->waitForFinished(60000));
        QCOMPARE(render->exitCode(), 130);
    }
    QCOMPARE(files_in(tmp), QStringList());
    QCOMPARE(files_in(out_dir), QStringList{"out.mp4"});
#endif
}

QW_TEST_GUILESS_MAIN(TestStitchKill)
#include "test_stitch_kill.moc"
