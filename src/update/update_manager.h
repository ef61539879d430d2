#pragma once

#include "shell/job.h"

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// The update check and the installer download. Knows nothing of the window:
// the threads take plain values and report only through their signals, which
// the caller receives queued on its own thread.
namespace qw::update {

// How the threads reach the server. The defaults are the product's: the
// system's trust store, the fixed time-outs, the running platform. Tests pass
// a configuration that trusts their own certificate authority.
struct NetworkOptions {
    std::optional<QSslConfiguration> ssl_configuration;  // none: Qt's default (system roots)
    int timeout_ms = 0;                                  // 0: the thread's own default
    QString platform;                                    // empty: the running platform
    QString processor;                                   // empty: the running processor
};

// Checks the update manifest once. One of update_available, up_to_date or
// error is emitted before the thread ends, then `ended` with the typed result
// (succeeded for an offer or none, failed with the error's message, cancelled
// when asked to stop first; a cancelled check emits nothing else). Lives on the
// creating thread; its network objects live inside run(), which runs the
// thread's own event loop until the reply ends.
class UpdateCheckThread : public QThread {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 5000;
    // The largest manifest read; a longer body is refused.
    static constexpr qint64 MAX_MANIFEST_BYTES = 4 * 1024 * 1024;

    UpdateCheckThread(const QString& current_version, const QString& version_url = QString(),
                      const QString& app_slug = QStringLiteral("quiltwick"), QObject* parent = nullptr);

    // Set before start().
    void set_network_options(const NetworkOptions& options) { _options = options; }

    // Any thread, any time: the check ends at once, cancelled.
    void cancel();
    // How the check ended; valid once `ended` has been emitted.
    const JobResult& result() const { return _result; }

    const QString current_version;
    const QString version_url;
    const QString app_slug;

signals:
    void ended(const qw::JobResult& result);
    // sha256: the installer's published digest (lower-case hex), empty when none.
    void update_available(const QString& latest_version, const QString& download_url, const QString& release_notes,
                          const QString& sha256);
    void up_to_date();
    void error(const QString& message);

protected:
    void run() override;

private:
    JobResult check();

    NetworkOptions _options;
    CancelToken _cancel;
    JobResult _result = JobResult::cancelled();
};

// Downloads the installer into the destination folder, 64 KiB at a time. The
// file is written under a temporary name and takes its real name only when
// every byte has arrived (and matched the published digest, when there is one),
// so a failed or cancelled download leaves neither a partial installer nor a
// damaged copy of an earlier one. Ends with `ended` and its typed result
// (succeeded with the file's path, failed with the error's message, or
// cancelled). Runs the thread's own event loop while the body arrives. Not
// deleted when it finishes: the owner keeps it.
class UpdateDownloadThread : public QThread {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 15000;

    UpdateDownloadThread(const QString& download_url, const QString& destination_dir = QString(),
                         QObject* parent = nullptr);

    // Set before start().
    void set_network_options(const NetworkOptions& options) { _options = options; }
    // The installer's SHA-256 digest (hex); empty: none published, not checked.
    void set_expected_sha256(const QString& sha256) { _expected_sha256 = sha256; }

    // Any thread, any time: the download stops before it writes the next chunk
    // (a file already complete stays). quit() instead ends a wait for data at
    // once and discards the unfinished file (shutdown).
    void cancel();
    bool is_cancelled() const { return _is_cancelled.is_cancelled(); }
    // How the download ended; valid once `ended` has been emitted.
    const JobResult& result() const { return _result; }

    const QString download_url;
    const QString destination_dir;

signals:
    void ended(const qw::JobResult& result);
    void progress(int percent, int received, int total);
    void download_complete(const QString& path);
    void error(const QString& message);

protected:
    void run() override;

private:
    JobResult download();

    NetworkOptions _options;
    QString _expected_sha256;
    CancelToken _is_cancelled;  // set by cancel() on any thread, read by the download loop
    JobResult _result = JobResult::cancelled();
};

// The operating-system calls of the installer hand-off. Each answers "" on
// success, else the error's description. Tests record the calls instead.
class InstallerRunner {
public:
    virtual ~InstallerRunner() = default;
    // Starts a program with arguments, not waited for, input closed, output not captured.
    virtual QString start_detached(const QString& program, const QStringList& arguments) = 0;
    // Windows: the shell's default action on the file.
    virtual QString shell_open(const QString& path) = 0;
    // Windows: the file's Authenticode signature check, signer included.
    virtual QString verify_signature(const QString& path) = 0;
};

std::shared_ptr<InstallerRunner> make_system_installer_runner();

// Hands a downloaded installer to the operating system: win32 checks its
// signature (trusted, and by the maker) and opens it with the shell, darwin
// runs "open" and every other platform "xdg-open" with the path. Unverified: a
// Windows file that failed the signature check (the caller deletes it);
// Failed (logged): the file is missing or cannot be opened, and the caller
// tells the user where it is. `detail` receives the reason.
enum class LaunchResult { Launched, Unverified, Failed };
LaunchResult launch_installer(const QString& file_path, const QString& platform, InstallerRunner& runner,
                              QString* detail = nullptr);
LaunchResult launch_installer(const QString& file_path);

// A pending update offer as the update check reported it.
struct PendingUpdate {
    QString version;
    QString url;
    QString notes;
    QString sha256;  // empty: no digest published
};

// Where the update check and download go and how the installer is handed on.
// A default-constructed value is the product: the build's update server, the
// system's trust store, the real operating-system calls and a real quit.
struct UpdateServices {
    QString manifest_url;                      // empty: the build's default address
    NetworkOptions network;                    // trust store, time-outs, platform
    std::shared_ptr<InstallerRunner> runner;   // null: the system's
    std::function<void()> quit_application;    // null: QCoreApplication::quit
};

// The process's general log channel: the Qt logging category "general", with
// no sink of the application's own and its threshold at WARNING, so the INFO
// records the update threads write there are not kept.
const QLoggingCategory& general_channel();
void log_general_info(const QString& message);

}  // namespace qw::update
