/*
 * Tests safe_copy2, which copies a file to another path with a given count of attempts and a delay
 * between them. The cases cover a plain copy keeping bytes, mode bits and times; a missing source
 * failing without retries or log lines; a read-only folder logging one warning and a final error;
 * a read-only destination replaced by first renaming it to a backup; the old destination put back
 * when the fresh copy fails; copying onto itself or a link to it refused; and the backup name's
 * layout. Permission cases run inside a WithoutFileCapabilities scope so mode bits take effect.
 */
#include "test_shell.h"

#include "shell_test_support.h"
#include "shell/helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

using namespace qw;
using namespace qw::test;

namespace {

// QVERIFY returns from this helper only; the failure is still recorded against the running test.
void write_file(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // A placeholder instead of empty data keeps an unreadable file from comparing equal to
    // expected empty contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct stat stat_of(const QString& path) {
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

}  // namespace

void ShellTest::safe_copy2_keeps_contents_times_and_mode() {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("clip one.mp4"));
    const QString dst = dir.filePath(QStringLiteral("copy.mp4"));
    QByteArray data;
    // 3 MiB plus 17 bytes of a repeating pattern, so a copy that stops at a buffer boundary or
    // drops the tail shows in the comparison.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) data.append(char(i * 31));  // spans several buffers
    write_file(src, data);
    // An existing destination checks that the copy overwrites it instead of failing or leaving old
    // bytes behind.
    write_file(dst, "an older, longer destination that must be replaced completely");
    QCOMPARE(::chmod(QFile::encodeName(src).constData(), 0640), 0);
    // Access time first and modification time second, as utimensat expects; nanoseconds are set so
    // that the modification time's nanoseconds can be compared.
    const struct timespec times[2] = {{1000000000, 123456789}, {978307200, 987654321}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);

    // No event is handled inside the copy: it runs no event loop of its own,
    // so nothing queued can run in the middle of it.
    bool handled = false;
    // Queued on the application's event loop: if the copy processed events, handled would already
    // be true when it returns.
    QMetaObject::invokeMethod(qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
    safe_copy2(src, dst);
    QVERIFY(!handled);
    QCoreApplication::processEvents();
    QVERIFY(handled);

    const struct stat d = stat_of(dst);  // before reading it moves the access time
    const struct stat s = stat_of(src);
    QCOMPARE(read_file(dst), data);
    // Only the permission, set-id and sticky bits are compared, not the file type bits.
    QCOMPARE(d.st_mode & 07777, s.st_mode & 07777);
    QCOMPARE(d.st_mtim.tv_sec, times[1].tv_sec);
    QCOMPARE(d.st_mtim.tv_nsec, times[1].tv_nsec);
    QCOMPARE(d.st_atim.tv_sec, times[0].tv_sec);
}

void ShellTest::safe_copy2_missing_source_raises_at_once() {
    QTemporaryDir dir;
    LogSession log(true);
    const QString src = dir.filePath(QStringLiteral("missing.mp4"));
    const QString dst = dir.filePath(QStringLiteral("copy.mp4"));
    try {
        // With three attempts and a 5 s delay, any retry would slow the test by seconds and leave
        // a warning in the log.
        safe_copy2(src, dst, 3, 5.0);  // a retry would wait 5 s; none may happen
        QFAIL("no error raised");
    } catch (const std::system_error& e) {
        QVERIFY(e.code() == std::errc::no_such_file_or_directory);
        QVERIFY2(QString::fromUtf8(e.what()).contains(src), e.what());
    }
    QVERIFY(!QFile::exists(dst));
    QCOMPARE(log.text(), QString());  // neither retry warnings nor the final error
}

void ShellTest::safe_copy2_gives_up_on_read_only_folder() {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("clip.mp4"));
    const QString locked = dir.filePath(QStringLiteral("locked"));
    const QString dst = locked + QStringLiteral("/clip.mp4");
    write_file(src, "video");
    QVERIFY(QDir().mkdir(locked));
    // 0555 lets the folder be listed and entered but not written, so creating the copy inside it
    // fails with EACCES.
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);

    LogSession log(true);
    bool raised = false;
    {
        // Outside this scope a root process would write into the 0555 folder and no error would
        // arise.
        WithoutFileCapabilities as_user;
        try {
            safe_copy2(src, dst, 2, 0.01);
        } catch (const std::system_error& e) {
            raised = e.code() == std::errc::permission_denied;
        }
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    QVERIFY(raised);
    QVERIFY(!QFile::exists(dst));

    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With 2 attempts: the first fails and logs the warning "(1/2)" with its 0.01 s delay, the
    // second fails and logs the final error, giving exactly two lines.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(QStringLiteral("[WARNING] Quiltwick: Permission denied copying %1 to %2, "
                                              "retrying (1/2) in 0.01 seconds...")
                                   .arg(src, dst)),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(
                 QStringLiteral("[ERROR] Quiltwick: Failed to copy file after all retries: %1 -> %2").arg(src, dst)),
             qPrintable(lines[1]));
}

void ShellTest::safe_copy2_replaces_read_only_file_via_backup() {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("trip_001.mp4"));
    const QString dst = dir.filePath(QStringLiteral("out/trip_001.mp4"));
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("out"))));
    write_file(src, "new contents");
    write_file(dst, "old contents, held by another program");
    // A 0444 file cannot be opened for writing without the capabilities, which drives safe_copy2
    // to the rename-to-backup path.
    QCOMPARE(::chmod(QFile::encodeName(dst).constData(), 0444), 0);

    LogSession log(true);
    {
        WithoutFileCapabilities as_user;
        safe_copy2(src, dst, 2, 0.01);
    }
    QCOMPARE(read_file(dst), QByteArray("new contents"));
    // Only the destination is left in the folder, so the backup was removed after the copy
    // succeeded.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{"trip_001.mp4"});
    QCOMPARE(log.text(), QString());  // succeeded on the first attempt
}

void ShellTest::safe_copy2_restores_destination_when_backup_copy_fails() {
    // The locked destination is renamed aside, but the fresh copy then fails
    // (here: the process may not write files beyond 4 KiB). The old destination
    // must come back under its own name rather than stay a stray backup.
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("big.mp4"));
    const QString dst = dir.filePath(QStringLiteral("out.mp4"));
    write_file(src, QByteArray(64 * 1024, 'n'));
    write_file(dst, "old contents");
    QCOMPARE(::chmod(QFile::encodeName(dst).constData(), 0444), 0);

    LogSession log(true);
    struct rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring it
    // makes the write fail with an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    bool raised = false;
    {
        WithoutFileCapabilities as_user;
        struct rlimit small = saved;
        // 4096 bytes against a 64 KiB source lets the copy start but not finish.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            safe_copy2(src, dst, 1, 0.01);
        } catch (const std::system_error& e) {
            raised = e.code() == std::errc::permission_denied;  // the first copy's error
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, old_handler);

    QVERIFY(raised);
    QCOMPARE(read_file(dst), QByteArray("old contents"));
    // Only the source and the restored destination remain: no backup and no partial copy are left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"big.mp4", "out.mp4"}));
    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The rename failure is logged at debug level with its reason appended, so only the start of
    // the line is matched.
    QVERIFY2(lines[0].contains(QStringLiteral("[DEBUG] Quiltwick: Failed to rename locked file %1 to backup: ").arg(dst)),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(
                 QStringLiteral("[ERROR] Quiltwick: Failed to copy file after all retries: %1 -> %2").arg(src, dst)),
             qPrintable(lines[1]));
}

void ShellTest::safe_copy2_refuses_copy_onto_itself() {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("clip.mp4"));
    write_file(src, "precious");
    QVERIFY(QFile::link(src, dir.filePath(QStringLiteral("alias.mp4"))));
    // Both the same path and a symbolic link to it must be refused with EINVAL and leave the
    // source's bytes untouched.
    for (const QString& dst : {src, dir.filePath(QStringLiteral("alias.mp4"))}) {
        try {
            safe_copy2(src, dst, 2, 0.01);
            QFAIL("no error raised");
        } catch (const std::system_error& e) {
            QVERIFY(e.code() == std::errc::invalid_argument);
        }
        QCOMPARE(read_file(src), QByteArray("precious"));
    }
}

void ShellTest::safe_copy2_backup_name_layout() {
    // The backup name appends to the full destination path a dot, the two numbers joined by an
    // underscore, and ".bak".
    QCOMPARE(qw::safe_copy2_backup_name(QStringLiteral("/v/trip_001.mp4"), 4312, 0),
             QStringLiteral("/v/trip_001.mp4.4312_0.bak"));
}
