/*
 * Checks for, downloads and hands off application updates. UpdateCheckThread and
 * UpdateDownloadThread each run one HttpGet on their own thread: the request is made there and
 * driven by the thread's exec loop, which the reply's end quits, and cancel() sets a flag the work
 * polls. The check parses the JSON manifest, picks this platform's offer and compares versions.
 * The download streams the body into a QSaveFile while hashing it, then checks its length and
 * SHA-256 before committing. launch_installer opens the committed file through an InstallerRunner,
 * checking the signature first on win32.
 */
#include "update/update_manager.h"

#include "shell/constants.h"
#include "shell/file_ops.h"
#include "shell/log.h"
#include "update/installer_platform.h"
#include "update/update_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>

#include <climits>
#include <functional>

namespace qw::update {

// The process's general channel: no sink of the application's own, threshold
// WARNING, so the INFO records written here are dropped.
Q_LOGGING_CATEGORY(general_channel, "general", QtWarningMsg)

void log_general_info(const QString& message) { qCInfo(general_channel).noquote() << message; }

namespace {

// An empty option falls back to the build's PLATFORM constant; a set value takes its place.
QString running_platform(const NetworkOptions& o) {
    return o.platform.isEmpty() ? QString::fromLatin1(qw::PLATFORM) : o.platform;
}
// An empty option falls back to the CPU architecture Qt reports.
QString running_processor(const NetworkOptions& o) {
    return o.processor.isEmpty() ? QSysInfo::currentCpuArchitecture() : o.processor;
}

// One HTTP GET made from a worker thread and driven by that thread's own event
// loop (its QThread::exec), which the reply's end quits. Redirects
// are followed only to https addresses; the certificate is verified (the
// request's SSL configuration keeps Qt's VerifyPeer); a wait for data longer
// than the time-out ends the transfer.
class HttpGet {
public:
    // Called for every readyRead; answers true to abort the transfer.
    using ReadHandler = std::function<bool(QNetworkReply&)>;

    // UserVerifiedRedirectPolicy makes each redirect wait for redirectAllowed, which the handler
    // below emits only for https targets. The manager is a member built in the constructing
    // thread, so the reply lives in the worker thread that creates HttpGet.
    HttpGet(const QUrl& url, const NetworkOptions& options, int timeout_ms) : _timeout_ms(timeout_ms) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        // A wait longer than timeout_ms ends the transfer with OperationCanceledError while
        // _aborted stays false; connection_error relies on that to name the time-out.
        request.setTransferTimeout(timeout_ms);
        if (options.ssl_configuration) request.setSslConfiguration(*options.ssl_configuration);
        _reply = _manager.get(request);
        QObject::connect(_reply, &QNetworkReply::redirected, _reply, [this](const QUrl& target) {
            if (is_https_url(target)) {
                emit _reply->redirectAllowed();
            } else {
                _refused = QStringLiteral("refused a redirect to an address that is not https: ") +
                           target.toString(QUrl::RemoveUserInfo);
                abort();
            }
        });
    }

    // Disconnects first so that the abort's finished signal no longer reaches the quit handler.
    // The reply is deleted here, before the _manager member is destroyed.
    ~HttpGet() {
        if (_reply) {
            _reply->disconnect();
            if (!_reply->isFinished()) _reply->abort();
            delete _reply;
        }
    }

    // Runs the calling thread's own event loop (thread_loop: its QThread's
    // exec) until the reply finishes. False when the thread was asked to quit
    // first, also before it reached the loop (QThread::quit).
    bool run(const ReadHandler& on_ready_read, const std::function<int()>& thread_loop) {
        // Once the handler has asked to stop, _discarding drains and drops every later chunk, and
        // _aborted keeps the handler from being called again.
        QObject::connect(_reply, &QNetworkReply::readyRead, _reply, [this, on_ready_read] {
            if (_discarding) {
                _reply->readAll();
            } else if (!_aborted && on_ready_read && on_ready_read(*_reply)) {
                // A reply that carries its own error already (an error status)
                // is read to its end and thrown away; aborting it would report twice.
                if (_reply->error() == QNetworkReply::NoError) {
                    abort();
                } else {
                    _discarding = true;
                    _reply->readAll();
                }
            }
        });
        // The reply lives in this thread: the quit runs here, directly.
        QThread* const thread = QThread::currentThread();
        // Quitting the thread's loop is what makes run return. The reply is the context object, so
        // the lambda runs in this thread.
        QObject::connect(_reply, &QNetworkReply::finished, _reply, [thread] { thread->quit(); });
        // A reply that has already finished will not emit finished again, so the loop is entered
        // only while it is still running.
        if (!_reply->isFinished()) thread_loop();
        return _reply->isFinished();
    }

    QNetworkReply& reply() { return *_reply; }
    const QString& refused() const { return _refused; }

    // The final status code, 0 when no response arrived.
    int status() const { return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // The client's failure on the connection level (no connection, TLS, time-out,
    // redirects, a broken transfer), or "" when the exchange itself worked.
    QString connection_error() const {
        // In QNetworkReply's numbering, 1 to 199 are connection and proxy errors; content,
        // protocol and server errors start at 201 and are left to other_error.
        const int code = int(_reply->error());
        if (code < 1 || code > 199) return {};
        // A cancel this object did not ask for comes from the transfer time-out. For example,
        // timeout_ms 30000 reads as "30 seconds".
        if (_reply->error() == QNetworkReply::OperationCanceledError && !_aborted)
            return QStringLiteral("no data from the server for %1 seconds (time-out)")
                .arg(QString::number(_timeout_ms / 1000.0));
        return _reply->errorString();
    }
    // Any other failure the client reports (for example a status it maps to an error).
    QString other_error() const { return _reply->error() == QNetworkReply::NoError ? QString() : _reply->errorString(); }

private:
    // _aborted is set before abort(), because abort emits finished and connection_error reads the
    // flag to tell this cancel from a time-out.
    void abort() {
        _aborted = true;
        _reply->abort();
    }

    QNetworkAccessManager _manager;
    QNetworkReply* _reply = nullptr;
    int _timeout_ms;
    bool _aborted = false;
    bool _discarding = false;
    QString _refused;
};

}  // namespace

// ---- Update check ----

UpdateCheckThread::UpdateCheckThread(const QString& current_version, const QString& version_url,
                                     const QString& app_slug, QObject* parent)
    : QThread(parent),
      current_version(current_version),
      version_url(version_url.isEmpty() ? default_manifest_url() : version_url),
      app_slug(app_slug) {}

// check polls _cancel after the loop; quit ends that loop, so a request in flight stops waiting.
void UpdateCheckThread::cancel() {
    _cancel.cancel();
    quit();  // thread-safe; also ends a loop the thread has not reached yet
}

void UpdateCheckThread::run() {
    // A cancel that comes before the thread starts skips the request entirely. error is emitted
    // only for failures, and ended is emitted for every outcome.
    _result = _cancel.is_cancelled() ? JobResult::cancelled() : check();
    if (_result.outcome == JobOutcome::Failed) emit error(_result.message);
    emit ended(_result);
}

JobResult UpdateCheckThread::check() {
    const QUrl url(version_url);
    if (!is_https_url(url))
        return JobResult::failed(QStringLiteral("Network error: the manifest address is not an https address: ") +
                                 version_url);
    // A timeout_ms of zero or less in the options means DEFAULT_TIMEOUT_MS.
    HttpGet get(url, _options, _options.timeout_ms > 0 ? _options.timeout_ms : DEFAULT_TIMEOUT_MS);
    bool too_large = false;
    const bool finished = get.run(
        [&too_large](QNetworkReply& reply) {
            // bytesAvailable counts everything buffered so far. Once it passes MAX_MANIFEST_BYTES
            // the handler aborts, and too_large turns that abort into its own message below.
            too_large = reply.bytesAvailable() > MAX_MANIFEST_BYTES;
            return too_large;
        },
        [this] { return exec(); });
    // finished is false when the loop was ended by quit before the reply ended.
    if (!finished || _cancel.is_cancelled()) return JobResult::cancelled();  // asked to stop
    // A refused redirect and an oversized body also leave an aborted reply, so both are reported
    // before connection_error, which would give only the client's own text.
    if (!get.refused().isEmpty()) return JobResult::failed(QStringLiteral("Network error: ") + get.refused());
    if (too_large)
        return JobResult::failed(
            QStringLiteral("Network error: the manifest is larger than %1 bytes").arg(MAX_MANIFEST_BYTES));
    if (const QString e = get.connection_error(); !e.isEmpty())
        return JobResult::failed(QStringLiteral("Network error: ") + e);
    // The status number and the address are reported before other_error, which would give only the
    // client's text for the same failure.
    if (get.status() != 200)
        return JobResult::failed(QStringLiteral("Server returned HTTP %1 at %2").arg(get.status()).arg(version_url));
    if (const QString e = get.other_error(); !e.isEmpty())
        return JobResult::failed(QStringLiteral("Network error: ") + e);

    const QByteArray body = get.reply().readAll();
    nlohmann::json document;
    try {
        // The whole body is parsed at once; the read handler has already capped its size.
        document = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::exception& e) {
        return JobResult::failed(QStringLiteral("Network error: ") + QString::fromUtf8(e.what()));
    }

    const QString platform = running_platform(_options);
    ManifestOffer offer;
    try {
        // Exceptions thrown here become "Parsing error", kept apart from the JSON syntax failures
        // above.
        offer = read_manifest(document, app_slug, platform, running_processor(_options), update_server_origin());
    } catch (const std::exception& e) {
        return JobResult::failed(QStringLiteral("Parsing error: ") + QString::fromUtf8(e.what()));
    }
    // A manifest with no entry for this platform counts as a success and reports up to date.
    if (!offer.has_entry) {
        log_general_info(QStringLiteral("Update check skipped: No configuration found for %1 (%2).")
                             .arg(platform, offer.platform_key));
        emit up_to_date();
        return JobResult::succeeded();
    }

    const QString current = current_version.trimmed();
    const VersionComparison c = compare_versions(offer.latest_version, current);
    log_general_info(
        QStringLiteral("Update manifest check: current_version=%1 latest_version=%2 current_parts=%3 latest_parts=%4")
            .arg(current, offer.latest_version, format_version_parts(c.current_parts),
                 format_version_parts(c.latest_parts)));
    // Only a strictly newer manifest version (order > 0) offers an update; an equal or older one
    // reports up to date.
    if (c.order > 0) emit update_available(offer.latest_version, offer.download_url, offer.release_notes, offer.sha256);
    else emit up_to_date();
    return JobResult::succeeded();
}

// ---- Download ----

UpdateDownloadThread::UpdateDownloadThread(const QString& download_url, const QString& destination_dir,
                                           QObject* parent)
    : QThread(parent), download_url(download_url), destination_dir(destination_dir) {}

// Only sets the flag and does not quit the loop. The download stops at the next readyRead, when
// read_chunks sees the flag.
void UpdateDownloadThread::cancel() { _is_cancelled.cancel(); }

void UpdateDownloadThread::run() {
    _result = _is_cancelled.is_cancelled() ? JobResult::cancelled() : download();
    // On success the result's message carries the saved file's path.
    if (_result.ok()) {
        log_general_info(QStringLiteral("Update downloaded successfully to: %1").arg(_result.message));
        emit download_complete(_result.message);
    } else if (_result.outcome == JobOutcome::Failed) {
        emit error(_result.message);
    }
    emit ended(_result);
}

JobResult UpdateDownloadThread::download() {
    const QUrl url(download_url);
    if (!is_https_url(url))
        return JobResult::failed(QStringLiteral("Network error during download: the address is not an https address: ") +
                                 download_url);
    const QString saving = QStringLiteral("Error saving download: ");
    const QString platform = running_platform(_options);
    const QString processor = running_processor(_options);

    QString failure;  // the whole message of a failure found while reading
    bool cancelled_midway = false;
    bool opened = false;
    std::unique_ptr<QSaveFile> file;
    QString path;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    qint64 total = 0;

    // Status, size, name and folder are settled on the first body data (or at
    // the end, for an empty body): redirects have been followed by then.
    auto open_target = [&](QNetworkReply& reply) -> bool {
        // Set first so that opening is never tried twice: after a failure, read_chunks keeps
        // answering abort.
        opened = true;
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            failure = QStringLiteral("HTTP error %1 requesting installer.").arg(status);
            return false;
        }
        total = parse_content_length(reply.rawHeader("Content-Length"), reply.hasRawHeader("Content-Length"));
        if (total < 0) {
            failure = saving + QStringLiteral("the server's Content-Length is not a whole number: ") +
                      QString::fromLatin1(reply.rawHeader("Content-Length"));
            return false;
        }
        // This limit and the received check below keep both counts within the int that progress
        // carries.
        if (total > INT_MAX) {
            failure = saving + QStringLiteral("the installer is larger than 2 GiB");
            return false;
        }
        // The chosen folder is made absolute and then created together with any missing parents.
        const QString dir = QDir(download_destination_dir(destination_dir, QDir::homePath(), QDir::tempPath()))
                                .absolutePath();
        if (!QDir().mkpath(dir)) {
            failure = saving + QStringLiteral("could not create the folder ") + QDir::toNativeSeparators(dir);
            return false;
        }
        path = QDir(dir).filePath(download_file_name(download_url, platform, processor));
        // QSaveFile writes to a temporary file and replaces path only on commit. With direct-write
        // fallback off, opening fails rather than writing straight into path, so an unfinished
        // download never leaves a partial installer there.
        file = std::make_unique<QSaveFile>(path);
        file->setDirectWriteFallback(false);
        if (!file->open(QIODevice::WriteOnly)) {
            failure = saving + file->errorString();
            return false;
        }
        return true;
    };

    auto read_chunks = [&](QNetworkReply& reply) -> bool {  // true: abort
        // open_target runs once: on the first readyRead, or on the final call after the loop for
        // an empty body.
        if (!opened && !open_target(reply)) return true;
        if (!file) return true;
        while (reply.bytesAvailable() > 0) {
            // The flag is checked for each chunk, so a cancel stops within one DOWNLOAD_CHUNK_SIZE
            // read.
            if (_is_cancelled.is_cancelled()) {
                log_general_info(QStringLiteral("In-app update download cancelled by user."));
                cancelled_midway = true;
                return true;
            }
            const QByteArray chunk = reply.read(DOWNLOAD_CHUNK_SIZE);
            if (chunk.isEmpty()) continue;
            if (file->write(chunk) != chunk.size()) {
                failure = saving + file->errorString();
                return true;
            }
            // The digest covers exactly the bytes written, in order, so it matches the file that
            // gets committed.
            hash.addData(chunk);
            received += chunk.size();
            if (received > INT_MAX) {
                failure = saving + QStringLiteral("the installer is larger than 2 GiB");
                return true;
            }
            emit progress(download_percent(received, total), int(received), int(total));
        }
        return false;
    };

    const int timeout_ms = _options.timeout_ms > 0 ? _options.timeout_ms : DEFAULT_TIMEOUT_MS;
    HttpGet get(url, _options, timeout_ms);
    // Caps Qt's buffer at four chunks, so a slow disk holds back the socket instead of letting the
    // whole installer pile up in memory.
    get.reply().setReadBufferSize(4 * DOWNLOAD_CHUNK_SIZE);
    // Asked to stop: the unfinished file is discarded.
    if (!get.run(read_chunks, [this] { return exec(); }) || cancelled_midway) return JobResult::cancelled();
    // A failure found while reading comes first, because its abort would otherwise show up as a
    // generic cancel in connection_error.
    if (!failure.isEmpty()) return JobResult::failed(failure);
    const QString network = QStringLiteral("Network error during download: ");
    if (!get.refused().isEmpty()) return JobResult::failed(network + get.refused());
    if (const QString e = get.connection_error(); !e.isEmpty())
        return JobResult::failed(network + e);
    if (get.status() != 200)
        return JobResult::failed(QStringLiteral("HTTP error %1 requesting installer.").arg(get.status()));
    if (const QString e = get.other_error(); !e.isEmpty())
        return JobResult::failed(network + e);
    // This last call writes any bytes still buffered after finished. For an empty body it is also
    // the call that checks status and size and creates the file.
    if (read_chunks(get.reply()))  // what is left, or an empty body
        return cancelled_midway ? JobResult::cancelled() : JobResult::failed(failure);
    // Only a nonzero declared length is compared; for example, 1000 of 4096 bytes fails here.
    if (total > 0 && received != total)
        return JobResult::failed(network +
                                 QStringLiteral("the connection ended after %1 of %2 bytes").arg(received).arg(total));
    // The published digest is compared in lower case against the lower-case hex that toHex gives.
    // cancelWriting makes sure the file is discarded, never committed.
    if (!_expected_sha256.isEmpty()) {
        const QString actual = QString::fromLatin1(hash.result().toHex());
        if (actual != _expected_sha256.toLower()) {
            file->cancelWriting();
            return JobResult::failed(saving +
                                     QStringLiteral("the file's SHA-256 digest %1 does not match the published %2")
                                         .arg(actual, _expected_sha256.toLower()));
        }
    }
    // Flushed and synced before the commit, each step checked: a full disk
    // must not leave an empty installer behind as a success.
    if (const QString e = commit_checked(*file); !e.isEmpty())
        return JobResult::failed(saving + e);
    // A cancel that arrives during the commit still reports cancelled, even though the file is
    // already in place.
    if (_is_cancelled.is_cancelled()) return JobResult::cancelled();
    return JobResult::succeeded(path);
}

// ---- Hand-off ----

namespace {

class SystemInstallerRunner final : public InstallerRunner {
public:
    // The member startDetached keeps the program, arguments and null standard input set above; the
    // child outlives this process.
    QString start_detached(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached()) return {};
        return process.errorString();
    }
    // Paths reach the platform calls with native separators, encoded as UTF-8 by toStdString.
    QString shell_open(const QString& path) override {
        return QString::fromStdString(platform::shell_open(QDir::toNativeSeparators(path).toStdString()));
    }
    QString verify_signature(const QString& path) override {
        return QString::fromStdString(
            platform::verify_installer_signature(QDir::toNativeSeparators(path).toStdString(), INSTALLER_PUBLISHER));
    }
};

}  // namespace

std::shared_ptr<InstallerRunner> make_system_installer_runner() { return std::make_shared<SystemInstallerRunner>(); }

LaunchResult launch_installer(const QString& file_path, const QString& platform, InstallerRunner& runner,
                              QString* detail) {
    // A missing or empty path fails before any runner call, and no detail is written.
    if (file_path.isEmpty() || !QFileInfo::exists(file_path)) return LaunchResult::Failed;
    QString failure;
    // Only win32 checks the signature, and a failed check returns Unverified without opening the
    // file. darwin goes through open and every other platform through xdg-open, with no check.
    if (platform == QLatin1String("win32")) {
        if (const QString trust = runner.verify_signature(file_path); !trust.isEmpty()) {
            log_error("Installer signature check failed for %s: %s", file_path, trust);
            if (detail) *detail = trust;
            return LaunchResult::Unverified;
        }
        failure = runner.shell_open(file_path);
    } else if (platform == QLatin1String("darwin")) {
        failure = runner.start_detached(QStringLiteral("open"), {file_path});
    } else {
        failure = runner.start_detached(QStringLiteral("xdg-open"), {file_path});
    }
    if (failure.isEmpty()) return LaunchResult::Launched;
    log_error("Failed to launch installer");
    log_debug("Installer launch details: %s", failure);
    if (detail) *detail = failure;
    return LaunchResult::Failed;
}

// Uses the running build's platform and the real system calls; failure details are not passed
// back.
LaunchResult launch_installer(const QString& file_path) {
    auto runner = make_system_installer_runner();
    return launch_installer(file_path, QString::fromLatin1(qw::PLATFORM), *runner);
}

}  // namespace qw::update

#include "moc_update_manager.cpp"  // compiled here rather than in a file of its own
