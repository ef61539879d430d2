// The update check and the installer download against a real HTTPS server on
// 127.0.0.1 that the test runs (certificate signed by a test authority that
// only these tests trust).
#include "common/test_main.h"
#include "https_test_server.h"
#include "shell/log.h"
#include "update/update_manager.h"
#include "update/update_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace qw::update;
using qw::test::CannedResponse;
using qw::test::HttpsTestServer;
using Headers = QList<QPair<QByteArray, QByteArray>>;



namespace {

// What a check thread reported, collected on the test's thread.
struct CheckResult {
    QString signal;  // "update_available", "up_to_date" or "error"
    QStringList args;
    // Counts every result signal (update_available, up_to_date, error), so a test can require that
    // exactly one arrived rather than only looking at the last one stored in signal.
    int signals_seen = 0;
    // Set by the QThread::finished slot; run_check polls this flag to know the check thread has
    // stopped.
    bool finished = false;
    std::optional<qw::JobResult> ended;  // the typed end, after the signal
    // Counts ended signals; run_check accepts a run only when this is exactly 1, which also makes
    // the later dereference of ended valid.
    int ends = 0;
};

// Builds options that trust the test authority through client_configuration, so the thread can
// reach the local HTTPS server. A zero timeout_ms is what tests pass when they want the product's
// own time-out, as the quit test's comments rely on.
NetworkOptions test_options(const QString& platform = QStringLiteral("linux"), const QString& processor = QString(),
                            int timeout_ms = 0) {
    NetworkOptions o;
    o.ssl_configuration = HttpsTestServer::client_configuration();
    o.platform = platform;
    o.processor = processor;
    o.timeout_ms = timeout_ms;
    return o;
}

// Runs one UpdateCheckThread to its end and records what it emitted into result. Returns false if
// the thread has not finished within 20 s, or if the typed end disagrees with the signal that was
// sent.
bool run_check(const QString& url, const NetworkOptions& options, const QString& current, CheckResult& result) {
    // The lambdas capture result by reference and use this local object as their context. Their
    // connections are therefore removed when run_check returns, even if a timed-out thread is
    // still running.
    QObject context;
    // Allocated on the heap because the deleteLater connection below frees it once it has
    // finished; run_check never deletes it itself.
    auto* thread = new UpdateCheckThread(current, url);
    thread->set_network_options(options);
    // The thread emits from its own run(), so these connections are queued and each lambda runs on
    // the test's thread while qWaitFor processes events.
    QObject::connect(thread, &UpdateCheckThread::update_available, &context,
                     [&](const QString& v, const QString& u, const QString& n, const QString& s) {
                         result.signal = QStringLiteral("update_available");
                         result.args = {v, u, n, s};
                         ++result.signals_seen;
                     });
    QObject::connect(thread, &UpdateCheckThread::up_to_date, &context, [&] {
        result.signal = QStringLiteral("up_to_date");
        ++result.signals_seen;
    });
    QObject::connect(thread, &UpdateCheckThread::error, &context, [&](const QString& m) {
        result.signal = QStringLiteral("error");
        result.args = {m};
        ++result.signals_seen;
    });
    QObject::connect(thread, &UpdateCheckThread::ended, &context, [&](const qw::JobResult& r) {
        result.ended = r;
        ++result.ends;
    });
    QObject::connect(thread, &QThread::finished, &context, [&] { result.finished = true; });
    // deleteLater is queued to the thread object's own thread, so the object is destroyed only
    // after finished has been handled.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // Queued events from one sender reach the test thread in the order they were emitted. When
    // finished is seen, the result and ended slots have already run.
    if (!QTest::qWaitFor([&] { return result.finished; }, 20000)) return false;
    // The typed end agrees with the signal: a failure carries the error's text.
    if (result.ends != 1) return false;
    // Example: an "error" signal must pair with Failed and a message equal to the error text;
    // update_available or up_to_date must pair with Succeeded, and its message is not compared.
    const bool failed = result.signal == QLatin1String("error");
    return result.ended->outcome == (failed ? qw::JobOutcome::Failed : qw::JobOutcome::Succeeded) &&
           (!failed || result.ended->message == result.args.value(0));
}

// The three values of UpdateDownloadThread::progress: percent, bytes received so far, and total
// bytes. The download tests expect total and percent to be 0 when the server sends no length.
struct Progress {
    int percent, received, total;
};

// What a download thread reported. Progress is recorded in the download
// thread itself (direct connection), so a test can cancel at an exact chunk.
struct DownloadResult {
    // Guards only progress, the one field written from the download thread. The other fields are
    // written by queued slots on the test's thread.
    QMutex mutex;
    std::vector<Progress> progress;
    QString completed;
    QString error;
    // Counts download_complete plus error signals; a cancelled download must leave this at 0.
    int results = 0;
    bool finished = false;
    std::optional<qw::JobResult> ended;
};

// Unlike run_check, the caller owns thread, usually on its stack. The optional on_progress runs
// inside the download thread, right after each chunk's progress is recorded, so it can cancel at a
// chosen chunk.
bool run_download(UpdateDownloadThread& thread, DownloadResult& result,
                  const std::function<void(UpdateDownloadThread&, const Progress&)>& on_progress = {}) {
    QObject context;
    QObject::connect(
        &thread, &UpdateDownloadThread::progress, &context,
        [&](int p, int r, int t) {
            {
                QMutexLocker lock(&result.mutex);
                result.progress.push_back({p, r, t});
            }
            // Called outside the lock so a callback that blocks or cancels does not hold the
            // mutex.
            if (on_progress) on_progress(thread, {p, r, t});
        },
        Qt::DirectConnection);
    QObject::connect(&thread, &UpdateDownloadThread::download_complete, &context, [&](const QString& path) {
        result.completed = path;
        ++result.results;
    });
    QObject::connect(&thread, &UpdateDownloadThread::error, &context, [&](const QString& m) {
        result.error = m;
        ++result.results;
    });
    QObject::connect(&thread, &UpdateDownloadThread::ended, &context, [&](const qw::JobResult& r) { result.ended = r; });
    QObject::connect(&thread, &QThread::finished, &context, [&] { result.finished = true; });
    thread.start();
    // The finished flag is set by a queued slot, so waiting on it also lets the earlier queued
    // result slots run.
    const bool done = QTest::qWaitFor([&] { return result.finished; }, 20000);
    // Blocks until run() has returned, even when qWaitFor timed out. After this the stack-owned
    // thread can be destroyed safely and thread.result() no longer changes.
    thread.wait();
    QCoreApplication::processEvents();  // queued results
    // The typed end agrees with the signals: the file's path, the error's text,
    // or a cancellation that sent neither.
    if (!result.ended || result.ended->outcome != thread.result().outcome) return false;
    switch (result.ended->outcome) {
    case qw::JobOutcome::Succeeded: return done && result.ended->message == result.completed;
    case qw::JobOutcome::Failed: return done && result.ended->message == result.error;
    // A cancellation passes only if neither download_complete nor error was emitted.
    case qw::JobOutcome::Cancelled: return done && result.results == 0;
    }
    // Reached only for an outcome outside the three handled cases.
    return false;
}

// Deterministic test content. For example, index 1 gives 7, and index 251 gives (1757 + 1) & 0xff
// = 222. The i/251 term shifts the sequence by one every 251 bytes, so bytes 256 apart can differ.
QByteArray installer_bytes(int size) {
    // Left uninitialized because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// toHex yields lower-case digits; tests upper-case the result where they want to show that case
// does not matter.
QString sha256_hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Includes hidden entries and sorts by name, so any leftover temporary or partial file, even a
// dot-file, makes a folder comparison fail.
QStringList folder_entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    // An unreadable or absent file yields "<missing>" instead of an empty array, so it cannot
    // match an expected body by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Records what reaches Qt's message handler from the "general" category.
QMutex g_general_mutex;
// Written from check threads as well as the test's thread, hence the mutex.
QStringList g_general_records;
// Filled by qInstallMessageHandler when the recorder is installed; used to pass other categories
// on and to restore the handler afterwards.
QtMessageHandler g_previous_handler = nullptr;
// Keeps messages of the "general" category for the test and does not forward them. Every other
// category goes to the handler that was installed before.
void general_recorder(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "general") {
        QMutexLocker lock(&g_general_mutex);
        g_general_records << message;
        return;
    }
    g_previous_handler(type, context, message);
}

}  // namespace

// Each *_data slot supplies the rows for the test slot of the same name, as QtTest pairs them.
class TestUpdateNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void check_data();
    void check();
    void check_failures_data();
    void check_failures();
    void check_follows_https_redirect();
    void check_stall_times_out();
    void check_untrusted_server_fails();
    void check_records_stay_out_of_application_log();

    void download_with_and_without_length_data();
    void download_with_and_without_length();
    void download_checks_published_digest();
    void download_failures_data();
    void download_failures();
    void download_cancel_after_last_chunk();
    void download_cancel_midway_leaves_nothing();
    void quit_stops_a_stalled_thread();

private:
    // A single server serves every test; each test registers its own paths so canned responses
    // from different tests do not collide.
    std::unique_ptr<HttpsTestServer> server;
};

// Runs once before any test; if the server is not listening, the whole case stops with the
// server's own error text.
void TestUpdateNetwork::initTestCase() {
    server = std::make_unique<HttpsTestServer>();
    QVERIFY2(server->listening(), qPrintable(server->error()));
}

// ---- Check ----

void TestUpdateNetwork::check_data() {
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("args");
    // A manifest whose platform entry sits at the top level and whose url is relative.
    const QByteArray windows = R"({"windows":{"version":"0.17.0","url":"/files/setup.exe"}})";
    // The expected absolute address: a relative url is joined to update_server_origin(), not to
    // the manifest's host.
    const QString setup = update_server_origin() + QStringLiteral("/files/setup.exe");
    // Platform "win32" reads the "windows" entry. args are version, url, release notes and digest,
    // with absent fields expected as empty strings.
    QTest::newRow("offer") << windows << "win32" << "" << "0.16.7" << "update_available"
                           << QStringList{"0.17.0", setup, "", ""};
    // The same entry nested under a wrapper key must still be found. The sibling "other" object,
    // whose windows entry says 9.0, must be ignored.
    QTest::newRow("wrapper with siblings")
        << QByteArray(R"({"other":{"windows":{"version":"9.0"}},"quiltwick":)" + windows + "}") << "win32" << ""
        << "0.16.7" << "update_available" << QStringList{"0.17.0", setup, "", ""};
    QTest::newRow("equal versions") << windows << "win32" << "" << "0.17.0" << "up_to_date" << QStringList{};
    // Surrounding spaces and a trailing zero part in the running version still compare equal to
    // 0.17.0.
    QTest::newRow("equal with extra zero") << windows << "win32" << "" << " 0.17.0.0 " << "up_to_date" << QStringList{};
    QTest::newRow("newer running version") << windows << "win32" << "" << "1.0" << "up_to_date" << QStringList{};
    const QByteArray per_platform = R"({"quiltwick":{
        "windows":{"version":"9.0","url":"https://cdn.test/w.exe"},
        "macos":{"version":"0.18","url":"https://cdn.test/m.dmg","release_notes":"mac <b>notes</b>"},
        "macos_x86_64":{"version":"0.17.1","url":"https://cdn.test/intel.dmg"},
        "linux":{"version":"0.16.7-hotfix","url":"https://cdn.test/l.bin"}}})";
    // The linux entry "0.16.7-hotfix" against 0.16.7 must not be treated as an update.
    QTest::newRow("linux reads its own entry") << per_platform << "linux" << "" << "0.16.7" << "up_to_date"
                                               << QStringList{};
    // No "macos_arm64" key exists, so darwin on arm64 falls back to "macos". The release notes are
    // passed on verbatim, markup included.
    QTest::newRow("mac arm falls back to macos") << per_platform << "darwin" << "arm64" << "0.16.7"
                                                 << "update_available"
                                                 << QStringList{"0.18", "https://cdn.test/m.dmg", "mac <b>notes</b>", ""};
    // On x86_64, the processor-specific "macos_x86_64" entry wins over the plain "macos" one.
    QTest::newRow("mac intel entry") << per_platform << "darwin" << "x86_64" << "0.16.7" << "update_available"
                                     << QStringList{"0.17.1", "https://cdn.test/intel.dmg", "", ""};
    // A platform without an entry, or an unknown platform, ends as up_to_date rather than as an
    // error.
    QTest::newRow("no entry for platform") << windows << "linux" << "" << "0.16.7" << "up_to_date" << QStringList{};
    QTest::newRow("other platform") << windows << "haiku" << "" << "0.16.7" << "up_to_date" << QStringList{};
    // An entry with a version but no url still offers the update, with an empty address.
    QTest::newRow("offer without address") << QByteArray(R"({"linux":{"version":"2"}})") << "linux" << ""
                                           << "0.16.7" << "update_available" << QStringList{"2", "", "", ""};
    // 64 hex characters, "ab" 32 times. The manifest carries them upper-cased, and the signal must
    // deliver them in lower case.
    const QString digest = QStringLiteral("ab").repeated(32);
    QTest::newRow("offer with digest") << (R"({"linux":{"version":"2","url":"https://cdn.test/l.bin","sha256":")" +
                                           digest.toUpper().toLatin1() + R"("}})")
                                       << "linux" << "" << "0.16.7" << "update_available"
                                       << QStringList{"2", "https://cdn.test/l.bin", "", digest};
}

void TestUpdateNetwork::check() {
    QFETCH(QByteArray, manifest);
    QFETCH(QString, platform);
    QFETCH(QString, processor);
    QFETCH(QString, current);
    // Each row gets its own server path from its data tag, e.g. "mac intel entry" becomes
    // "/check/mac_intel_entry.json".
    const QString path = QStringLiteral("/check/%1.json").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    server->set_json(path, manifest);
    CheckResult result;
    // An empty processor string is passed through as is for rows that name none.
    QVERIFY(run_check(server->url(path), test_options(platform, processor), current, result));
    QCOMPARE(result.signals_seen, 1);
    QTEST(result.signal, "signal");
    QTEST(result.args, "args");
}

void TestUpdateNetwork::check_failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QString>("prefix");   // the message starts with this ("%1": the manifest address)
    QTest::addColumn<QString>("contains");  // and contains this
    // The %1 in prefix is replaced by the manifest's full address before comparing.
    QTest::newRow("status 500") << "/fail/500.json" << 500 << QByteArray("oops") << Headers{}
                                << "Server returned HTTP 500 at %1" << "";
    QTest::newRow("status 404") << "/fail/404.json" << 404 << QByteArray() << Headers{}
                                << "Server returned HTTP 404 at %1" << "";
    // Status 200 with a non-JSON body must fail as a network error whose text mentions a parse
    // error.
    QTest::newRow("HTML body") << "/fail/html.json" << 200 << QByteArray("<html><body>Maintenance</body></html>")
                               << Headers{{"Content-Type", "text/html"}} << "Network error: " << "parse error";
    QTest::newRow("empty body") << "/fail/empty.json" << 200 << QByteArray() << Headers{} << "Network error: "
                                << "parse error";
    // The \xff byte makes the body invalid UTF-8, which must be reported rather than decoded.
    QTest::newRow("invalid UTF-8") << "/fail/utf8.json" << 200 << QByteArray("{\"linux\":{\"version\":\"\xff\"}}")
                                   << Headers{} << "Network error: " << "UTF-8";
    // Well-formed JSON whose content has the wrong shape is reported with the "Parsing error: "
    // prefix instead.
    QTest::newRow("entry not an object") << "/fail/entry.json" << 200 << QByteArray(R"({"linux":"1.0"})")
                                         << Headers{} << "Parsing error: " << "platform entry";
    QTest::newRow("url not text") << "/fail/url.json" << 200 << QByteArray(R"({"linux":{"version":"3","url":7}})")
                                  << Headers{} << "Parsing error: " << "\"url\"";
    // A redirect from HTTPS to plain http must not be followed.
    QTest::newRow("redirect to http refused")
        << "/fail/redirect.json" << 302 << QByteArray()
        << Headers{{"Location", "http://127.0.0.1:1/manifest.json"}} << "Network error: " << "not https";
}

void TestUpdateNetwork::check_failures() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Headers, headers);
    QFETCH(QString, prefix);
    QFETCH(QString, contains);
    // Mode Normal sends the canned status, body and headers as given.
    server->set(path, {status, body, headers, CannedResponse::Mode::Normal});
    CheckResult result;
    QVERIFY(run_check(server->url(path), test_options(), QStringLiteral("0.16.7"), result));
    QCOMPARE(result.signals_seen, 1);
    QCOMPARE(result.signal, QStringLiteral("error"));
    const QString message = result.args.value(0);
    // Only prefixes containing %1 are formatted, so literal prefixes such as "Network error: " are
    // compared unchanged.
    QVERIFY2(message.startsWith(prefix.contains(QLatin1String("%1")) ? prefix.arg(server->url(path)) : prefix),
             qPrintable(message));
    QVERIFY2(message.contains(contains), qPrintable(message));
}

void TestUpdateNetwork::check_follows_https_redirect() {
    server->set_json(QStringLiteral("/moved/manifest.json"), R"({"linux":{"version":"5.0","url":"/l.bin"}})");
    // A 301 whose Location is an absolute https address on the same server, which the check must
    // follow.
    server->set(QStringLiteral("/old/manifest.json"),
                {301, {}, {{"Location", server->url(QStringLiteral("/moved/manifest.json")).toLatin1()}},
                 CannedResponse::Mode::Normal});
    CheckResult result;
    QVERIFY(run_check(server->url(QStringLiteral("/old/manifest.json")), test_options(), QStringLiteral("0.16.7"),
                      result));
    QCOMPARE(result.signal, QStringLiteral("update_available"));
    QCOMPARE(result.args.value(0), QStringLiteral("5.0"));
    // A relative address takes the build's update server, not the manifest's host.
    QCOMPARE(result.args.value(1), update_server_origin() + QStringLiteral("/l.bin"));
}

void TestUpdateNetwork::check_stall_times_out() {
    // The Stall mode response is paired with a 300 ms time-out. The check must end in an error
    // that names a time-out, well before run_check's own 20 s limit.
    server->set(QStringLiteral("/stall.json"), {200, {}, {}, CannedResponse::Mode::Stall});
    CheckResult result;
    QVERIFY(run_check(server->url(QStringLiteral("/stall.json")), test_options(QStringLiteral("linux"), {}, 300),
                      QStringLiteral("0.16.7"), result));
    QCOMPARE(result.signal, QStringLiteral("error"));
    QVERIFY2(result.args.value(0).startsWith(QLatin1String("Network error: ")), qPrintable(result.args.value(0)));
    QVERIFY2(result.args.value(0).contains(QLatin1String("time-out")), qPrintable(result.args.value(0)));
}

void TestUpdateNetwork::check_untrusted_server_fails() {
    server->set_json(QStringLiteral("/trusted.json"), R"({"linux":{"version":"9"}})");
    // The product's own trust store does not know the test authority.
    NetworkOptions options = test_options();
    // With the configuration reset, the thread no longer trusts the test authority, so the TLS
    // handshake must fail.
    options.ssl_configuration.reset();
    CheckResult result;
    QVERIFY(run_check(server->url(QStringLiteral("/trusted.json")), options, QStringLiteral("0.16.7"), result));
    QCOMPARE(result.signal, QStringLiteral("error"));
    QVERIFY2(result.args.value(0).startsWith(QLatin1String("Network error: ")), qPrintable(result.args.value(0)));

    // A plain http manifest address is refused before anything is sent.
    const int before = server->requests().size();
    CheckResult plain;
    // Uses the normal test_options, so the refusal comes from the http scheme alone and not from
    // trust settings.
    QVERIFY(run_check(QStringLiteral("http://127.0.0.1:%1/trusted.json").arg(server->port()), test_options(),
                      QStringLiteral("0.16.7"), plain));
    QCOMPARE(plain.signal, QStringLiteral("error"));
    QVERIFY2(plain.args.value(0).startsWith(QLatin1String("Network error: ")), qPrintable(plain.args.value(0)));
    QCOMPARE(server->requests().size(), before);
}

void TestUpdateNetwork::check_records_stay_out_of_application_log() {
    QTemporaryDir logs;
    // Sets up the application log in a temporary folder; file_attached must be true, or the final
    // file check would prove nothing.
    const qw::LogSetup setup = qw::init_logging(logs.path(), false);
    QVERIFY(setup.file_attached);
    server->set_json(QStringLiteral("/log/offer.json"), R"({"linux":{"version":"0.17","url":"/l.bin"}})");
    server->set_json(QStringLiteral("/log/none.json"), R"({"windows":{"version":"0.17"}})");

    // With the general channel's INFO switched on, the records are there...
    QLoggingCategory::setFilterRules(QStringLiteral("general.info=true"));
    g_previous_handler = qInstallMessageHandler(general_recorder);
    CheckResult offer;
    // One manifest offers an update and the other has no linux entry, giving one record of each
    // kind.
    QVERIFY(run_check(server->url(QStringLiteral("/log/offer.json")), test_options(), QStringLiteral("0.16.7"), offer));
    CheckResult none;
    QVERIFY(run_check(server->url(QStringLiteral("/log/none.json")), test_options(), QStringLiteral("0.16.7"), none));
    // The handler and filter rules are restored before any QCOMPARE, because a failing comparison
    // returns from the test and would otherwise leave them installed.
    qInstallMessageHandler(g_previous_handler);
    QLoggingCategory::setFilterRules(QString());
    {
        QMutexLocker lock(&g_general_mutex);
        // The records show the parsed version parts: "0.17" is padded to (0, 17, 0) to compare
        // with (0, 16, 7).
        QCOMPARE(g_general_records,
                 (QStringList{"Update manifest check: current_version=0.16.7 latest_version=0.17 "
                              "current_parts=(0, 16, 7) latest_parts=(0, 17, 0)",
                              "Update check skipped: No configuration found for linux (linux)."}));
        // Cleared so the global list starts empty for anything that records later.
        g_general_records.clear();
    }
    // ...by default that channel keeps nothing at INFO, and the application log never sees them.
    QVERIFY(!general_channel().isInfoEnabled());
    QVERIFY(general_channel().isWarningEnabled());
    qw::shutdown_logging();
    const QByteArray log = file_bytes(setup.log_file);
    // Neither record's text may appear in the application log file.
    QVERIFY2(!log.contains("Update manifest check") && !log.contains("Update check skipped"), log.constData());
}

// ---- Download ----

void TestUpdateNetwork::download_with_and_without_length_data() {
    QTest::addColumn<bool>("with_length");
    QTest::newRow("Content-Length") << true;
    QTest::newRow("no Content-Length") << false;
}

void TestUpdateNetwork::download_with_and_without_length() {
    QFETCH(bool, with_length);
    // 300000 bytes is large enough to arrive in several chunks of at most 65536 bytes.
    const QByteArray body = installer_bytes(300000);
    const QString path = with_length ? QStringLiteral("/files/Setup-2.0.exe") : QStringLiteral("/nolength/Setup-2.0.exe");
    // NoLength mode serves the same body without a Content-Length header.
    server->set(path, {200, body, {}, with_length ? CannedResponse::Mode::Normal : CannedResponse::Mode::NoLength});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Setup-2.0.exe"));
    {
        // A stale file with the target name must end up replaced by the new download.
        QFile old(target);  // an earlier download of the same name is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
    }
    // The query string contains a slash and a dot, yet the saved name comes from the path alone:
    // Setup-2.0.exe.
    UpdateDownloadThread thread(server->url(path) + QStringLiteral("?token=a/b.c"), dir.path());
    thread.set_network_options(test_options());
    DownloadResult result;
    QVERIFY(run_download(thread, result));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.results, 1);
    QCOMPARE(result.completed, target);
    QVERIFY(file_bytes(target) == body);
    // Exactly one entry means the old file was replaced and no temporary file remains.
    QCOMPARE(folder_entries(dir.path()), QStringList{QStringLiteral("Setup-2.0.exe")});

    QVERIFY(!result.progress.empty());
    int previous = 0;
    for (const Progress& p : result.progress) {
        // Every progress report must add between 1 and 65536 bytes to the previous one.
        QVERIFY2(p.received > previous && p.received - previous <= 65536,
                 qPrintable(QStringLiteral("chunk %1 -> %2").arg(previous).arg(p.received)));
        QCOMPARE(p.total, with_length ? int(body.size()) : 0);
        // Example: 65536 of 300000 bytes gives 6553600 / 300000 = 21 percent, with the product
        // computed in 64 bits. Without a length, percent stays 0.
        QCOMPARE(p.percent, with_length ? int(qint64(p.received) * 100 / body.size()) : 0);
        previous = p.received;
    }
    // The last report must account for the whole body: 100 percent with a length, 0 without.
    QCOMPARE(result.progress.back().received, int(body.size()));
    QCOMPARE(result.progress.back().percent, with_length ? 100 : 0);
}

void TestUpdateNetwork::download_checks_published_digest() {
    const QByteArray body = installer_bytes(100000);
    server->set(QStringLiteral("/signed/app.bin"), {200, body, {}, CannedResponse::Mode::Normal});
    QTemporaryDir dir;

    UpdateDownloadThread good(server->url(QStringLiteral("/signed/app.bin")), dir.path());
    good.set_network_options(test_options());
    // The expected digest is given upper-cased, while the data is hashed in lower case, so the
    // comparison must ignore case.
    good.set_expected_sha256(sha256_hex(body).toUpper());
    DownloadResult ok;
    QVERIFY(run_download(good, ok));
    QCOMPARE(ok.error, QString());
    QCOMPARE(ok.completed, dir.filePath(QStringLiteral("app.bin")));

    // A mismatch fails, and the file already there from the good download stays as it was.
    UpdateDownloadThread bad(server->url(QStringLiteral("/signed/app.bin")), dir.path());
    bad.set_network_options(test_options());
    // The digest of different content, which the 100000-byte body cannot match.
    bad.set_expected_sha256(sha256_hex("something else"));
    DownloadResult mismatch;
    QVERIFY(run_download(bad, mismatch));
    QCOMPARE(mismatch.results, 1);
    QCOMPARE(mismatch.completed, QString());
    // A digest mismatch is reported as a saving error and names SHA-256.
    QVERIFY2(mismatch.error.startsWith(QLatin1String("Error saving download: ")) &&
                 mismatch.error.contains(QLatin1String("SHA-256")),
             qPrintable(mismatch.error));
    // The earlier good app.bin is neither replaced nor joined by a leftover temporary file.
    QCOMPARE(folder_entries(dir.path()), QStringList{QStringLiteral("app.bin")});
    QVERIFY(file_bytes(dir.filePath(QStringLiteral("app.bin"))) == body);

    // Without an earlier copy the mismatching file is not left behind at all.
    QTemporaryDir empty;
    UpdateDownloadThread bad2(server->url(QStringLiteral("/signed/app.bin")), empty.path());
    bad2.set_network_options(test_options());
    bad2.set_expected_sha256(sha256_hex("something else"));
    DownloadResult mismatch2;
    QVERIFY(run_download(bad2, mismatch2));
    QVERIFY(mismatch2.error.startsWith(QLatin1String("Error saving download: ")));
    QCOMPARE(folder_entries(empty.path()), QStringList());
}

void TestUpdateNetwork::download_failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<Headers>("headers");
    // The mode is carried as an int and cast back to CannedResponse::Mode in download_failures.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");  // exact, or a prefix ending in ": "
    QTest::addColumn<QString>("contains");
    QTest::newRow("404") << "/dl/missing.exe" << 404 << Headers{} << int(CannedResponse::Mode::Normal)
                         << "HTTP error 404 requesting installer." << "";
    QTest::newRow("500") << "/dl/broken.exe" << 500 << Headers{} << int(CannedResponse::Mode::Normal)
                         << "HTTP error 500 requesting installer." << "";
    QTest::newRow("redirect to http") << "/dl/redirect.exe" << 302
                                      << Headers{{"Location", "http://127.0.0.1:1/setup.exe"}}
                                      << int(CannedResponse::Mode::Normal) << "Network error during download: "
                                      << "not https";
    // StallMidBody starts the body and then stalls, so the time-out must strike during the
    // transfer.
    QTest::newRow("stall in the body") << "/dl/stall.exe" << 200 << Headers{}
                                       << int(CannedResponse::Mode::StallMidBody) << "Network error during download: "
                                       << "time-out";
}

void TestUpdateNetwork::download_failures() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(Headers, headers);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QFETCH(QString, contains);
    // Every row serves 200000 bytes with its own status and headers, so failing statuses still
    // come with a body.
    server->set(path, {status, installer_bytes(200000), headers, CannedResponse::Mode(mode)});
    QTemporaryDir dir;
    UpdateDownloadThread thread(server->url(path), dir.path());
    // A 300 ms time-out keeps the stalled row short.
    thread.set_network_options(test_options(QStringLiteral("linux"), {}, 300));
    DownloadResult result;
    QVERIFY(run_download(thread, result));
    QCOMPARE(result.results, 1);
    QCOMPARE(result.completed, QString());
    // A message ending in ": " is checked as a prefix; any other message must match exactly.
    if (message.endsWith(QLatin1String(": "))) QVERIFY2(result.error.startsWith(message), qPrintable(result.error));
    else QCOMPARE(result.error, message);
    QVERIFY2(result.error.contains(contains), qPrintable(result.error));
    // No partial installer is left behind.
    QCOMPARE(folder_entries(dir.path()), QStringList());
}

void TestUpdateNetwork::download_cancel_after_last_chunk() {
    const QByteArray body = installer_bytes(150000);
    server->set(QStringLiteral("/cancel/late.exe"), {200, body, {}, CannedResponse::Mode::Normal});
    QTemporaryDir dir;
    UpdateDownloadThread thread(server->url(QStringLiteral("/cancel/late.exe")), dir.path());
    thread.set_network_options(test_options());
    DownloadResult result;
    QVERIFY(run_download(thread, result, [&](UpdateDownloadThread& t, const Progress& p) {
        // Cancels on the report in which received equals total, after the last chunk was written;
        // total is known because Content-Length is sent.
        if (p.received == p.total) t.cancel();
    }));
    QCOMPARE(result.results, 0);  // neither download_complete nor error
    QCOMPARE(thread.result().outcome, qw::JobOutcome::Cancelled);
    QCOMPARE(result.progress.back().received, int(body.size()));
    // Cancelling after the final chunk leaves the complete file in place, even though no
    // download_complete was sent.
    QVERIFY(file_bytes(dir.filePath(QStringLiteral("late.exe"))) == body);
}

void TestUpdateNetwork::download_cancel_midway_leaves_nothing() {
    // 400000 bytes ensures that more than one chunk would follow if the download were not
    // cancelled.
    server->set(QStringLiteral("/cancel/early.exe"), {200, installer_bytes(400000), {}, CannedResponse::Mode::Normal});
    QTemporaryDir dir;
    UpdateDownloadThread thread(server->url(QStringLiteral("/cancel/early.exe")), dir.path());
    thread.set_network_options(test_options());
    DownloadResult result;
    // Cancels from inside the first progress report.
    QVERIFY(run_download(thread, result, [](UpdateDownloadThread& t, const Progress&) { t.cancel(); }));
    QCOMPARE(result.results, 0);
    QCOMPARE(thread.result().outcome, qw::JobOutcome::Cancelled);
    QCOMPARE(int(result.progress.size()), 1);  // stopped before the second chunk was written
    QCOMPARE(folder_entries(dir.path()), QStringList());

    // A plain http address is refused before anything is created.
    const int before = server->requests().size();
    // Reuses dir, which must still be empty after the refused attempt.
    UpdateDownloadThread plain(QStringLiteral("http://127.0.0.1:%1/cancel/early.exe").arg(server->port()), dir.path());
    plain.set_network_options(test_options());
    DownloadResult refused;
    QVERIFY(run_download(plain, refused));
    QVERIFY2(refused.error.startsWith(QLatin1String("Network error during download: ")), qPrintable(refused.error));
    QCOMPARE(server->requests().size(), before);
    QCOMPARE(folder_entries(dir.path()), QStringList());
}

void TestUpdateNetwork::quit_stops_a_stalled_thread() {
    // Shutdown asks a thread to quit and waits a second: the thread's own event loop
    // must end at once, ended as cancelled, with no result signal and no partial file.
    server->set(QStringLiteral("/quit/stall.exe"), {200, installer_bytes(200000), {}, CannedResponse::Mode::StallMidBody});
    QTemporaryDir dir;
    UpdateDownloadThread thread(server->url(QStringLiteral("/quit/stall.exe")), dir.path());
    thread.set_network_options(test_options());  // the product's 15 s time-out
    DownloadResult result;
    QObject context;
    // The thread object lives on the test's thread, so this lambda is queued there and asks the
    // download thread's event loop to quit after the first progress report.
    connect(&thread, &UpdateDownloadThread::progress, &context, [&](int, int, int) { thread.quit(); });
    connect(&thread, &UpdateDownloadThread::download_complete, &context, [&] { ++result.results; });
    connect(&thread, &UpdateDownloadThread::error, &context, [&] { ++result.results; });
    thread.start();
    // Five seconds is far below the 15 s time-out, so finishing in time shows that quit(), not the
    // time-out, ended the thread.
    QVERIFY(QTest::qWaitFor([&] { return thread.isFinished(); }, 5000));
    // Delivers any queued result signals before they are counted.
    QCoreApplication::processEvents();
    QCOMPARE(result.results, 0);
    QCOMPARE(thread.result().outcome, qw::JobOutcome::Cancelled);
    QCOMPARE(folder_entries(dir.path()), QStringList());

    server->set(QStringLiteral("/quit/stall.json"), {200, {}, {}, CannedResponse::Mode::Stall});
    const int before = server->requests().size();
    UpdateCheckThread check(QStringLiteral("0.16.7"), server->url(QStringLiteral("/quit/stall.json")));
    check.set_network_options(test_options());  // the product's 5 s time-out
    int check_results = 0;
    connect(&check, &UpdateCheckThread::error, &context, [&] { ++check_results; });
    connect(&check, &UpdateCheckThread::up_to_date, &context, [&] { ++check_results; });
    check.start();
    // Waits until the server has received the request, so quit() arrives while the check is
    // waiting on the stalled response.
    QVERIFY(QTest::qWaitFor([&] { return server->requests().size() > before; }, 5000));
    check.quit();
    // One second matches the wait that shutdown allows.
    QVERIFY(QTest::qWaitFor([&] { return check.isFinished(); }, 1000));
    QCoreApplication::processEvents();
    QCOMPARE(check_results, 0);
    QCOMPARE(check.result().outcome, qw::JobOutcome::Cancelled);

    // A cancel ends a stalled check as soon, also one made before its loop was reached.
    UpdateCheckThread early(QStringLiteral("0.16.7"), server->url(QStringLiteral("/quit/stall.json")));
    early.set_network_options(test_options());
    // Shares the counter with the first check, so any result signal from either check fails the
    // comparison below.
    connect(&early, &UpdateCheckThread::error, &context, [&] { ++check_results; });
    connect(&early, &UpdateCheckThread::up_to_date, &context, [&] { ++check_results; });
    early.start();
    early.cancel();
    QVERIFY(QTest::qWaitFor([&] { return early.isFinished(); }, 1000));
    QCoreApplication::processEvents();
    QCOMPARE(check_results, 0);
    QCOMPARE(early.result().outcome, qw::JobOutcome::Cancelled);
}

QW_TEST_GUILESS_MAIN(TestUpdateNetwork)
#include "test_update_network.moc"
