// The About dialog: its layout with and without an offer, diagnostics, the
// download from a real HTTPS server on 127.0.0.1 with its progress and the
// installer hand-off; and the window's update check turning the About button red.
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "https_test_server.h"
#include "shell/constants.h"
#include "ui/about_dialog.h"
#include "ui/dialog_provider.h"
#include "ui/quiltwick_window.h"
#include "update/update_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace qw::update;
using qw::AboutDialog;
using qw::update_pending_about_button_style_sheet;
using qw::test::CannedResponse;
using qw::test::HttpsTestServer;

namespace {

// Answers every message box the code under test opens and remembers it.
class BoxCatcher : public QObject {
public:
    // A snapshot of a box's fields, taken before the box is closed.
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QWidget* parent;
    };
    QList<Box> boxes;

    // A modal box runs its own event loop, and this timer keeps firing inside that loop. Every 10
    // ms it records whatever QMessageBox is the active modal widget and closes it with Ok. Other
    // modal dialogs are left alone.
    BoxCatcher() {
        _timer.setInterval(10);
        connect(&_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << Box{box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
                box->done(QMessageBox::Ok);
            }
        });
        _timer.start();
    }

private:
    QTimer _timer;
};

// Records each call as one string and returns the configured error text. The tests set open_error
// or verify_error to make the hand-off or the signature check fail.
class RecordingRunner final : public InstallerRunner {
public:
    QString open_error;
    QStringList calls;
    QString start_detached(const QString& program, const QStringList& arguments) override {
        // Program and arguments are joined by spaces, for example "xdg-open
        // /home/u/Downloads/x.run", which is the form the download test compares against.
        calls << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return open_error;
    }
    QString shell_open(const QString& path) override {
        calls << QStringLiteral("shell-open ") + path;
        return open_error;
    }
    QString verify_error;  // the signature check's answer on win32
    QString verify_signature(const QString& path) override {
        calls << QStringLiteral("verify ") + path;
        return verify_error;
    }
};

// Builds UpdateServices that trust only the test authority and use the recording runner. Quitting
// is replaced by a counter, so tests can check whether a quit happened.
struct Services {
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    int quits = 0;
    UpdateServices make() {
        UpdateServices s;
        s.network.ssl_configuration = HttpsTestServer::client_configuration();
        // The tests expect the linux behaviour: the manifest's "linux" entry and an xdg-open
        // hand-off.
        s.network.platform = QStringLiteral("linux");
        s.runner = runner;
        s.quit_application = [this] { ++quits; };
        return s;
    }
};

// findChildren searches recursively. Tests index the result by position, so adding or reordering
// labels in the dialog shifts those indexes.
QStringList label_texts(const QWidget& w) {
    QStringList texts;
    for (const QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

// The content is deterministic, so the saved file can be compared byte for byte. The i / 509 term
// keeps the pattern from repeating every 256 bytes. For example, i = 1 gives 13, and i = 509 gives
// (6617 + 1) & 0xff = 218.
QByteArray installer_bytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 13 + i / 509) & 0xff);
    return data;
}


}  // namespace

class TestAboutDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_without_offer();
    void offer_frame_data();
    void offer_frame();
    void notes_with_html_are_formatted();
    void buttons();
    void buttons_keep_their_texts_data();
    void buttons_keep_their_texts();
    void copy_logs_data();
    void copy_logs();
    void progress_report_data();
    void progress_report();
    void download_and_hand_off_data();
    void download_and_hand_off();
    void download_error_brings_button_back();
    void an_unverified_installer_is_deleted();
    void window_update_check_and_about();
    void closing_during_the_update_check_data();
    void closing_during_the_update_check();

private:
    // One server serves every test function, and routes stay registered between tests. Paths are
    // therefore prefixed per test ("/about/", "/window/", "/closing/") so they do not collide.
    std::unique_ptr<HttpsTestServer> server;
    QWidget main_window;  // stands in for the main window as the dialogs' parent
};

// Checked once here, since every download and update-check test depends on the server listening.
void TestAboutDialog::initTestCase() {
    server = std::make_unique<HttpsTestServer>();
    QVERIFY2(server->listening(), qPrintable(server->error()));
}

void TestAboutDialog::layout_without_offer() {
    AboutDialog dialog(&main_window, PendingUpdate{}, QString());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
    QCOMPARE(dialog.minimumWidth(), 460);
    QCOMPARE(dialog.maximumWidth(), 460);
    // Without an offer, neither the offer frame nor the download button is created.
    QVERIFY(!dialog.offer_frame);
    QVERIFY(!dialog.dl_btn);
    const QStringList texts = label_texts(dialog);
    QCOMPARE(texts.size(), 6);
    QCOMPARE(texts[0], QStringLiteral("QUILTWICK"));
    QCOMPARE(texts[1], QStringLiteral("Version ") + QString::fromUtf8(qw::VERSION));
    QCOMPARE(texts[2], QStringLiteral("A fast and easy tool to stitch and concatenate video files together using FFmpeg."));
    QCOMPARE(texts[3], QStringLiteral("<b>Author:</b> BrindlemoorLLC<br/><b>Company:</b> Brindlemoor LLC"));
    QCOMPARE(texts[4], QStringLiteral("Visit <a href=\"%1\" style=\"color:#ff8a8a; text-decoration:none; "
                                      "font-weight:700;\">%2</a> to learn more and purchase.")
                           .arg(QString::fromUtf8(qw::STORE_URL), QString::fromUtf8(qw::STORE_DISPLAY_NAME)));
    QVERIFY(texts[5].contains(QLatin1String("All rights reserved")));
    // The build's store link is a reserved test domain unless a release sets its own.
    QVERIFY(QUrl(QString::fromUtf8(qw::STORE_URL)).host().endsWith(QLatin1String(".example")));
}

void TestAboutDialog::offer_frame_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("notes_label");
    QTest::newRow("offer with notes") << "0.17.0" << "https://h.test/a.exe" << "Faster." << true << true;
    QTest::newRow("offer without notes") << "0.17.0" << "https://h.test/a.exe" << "" << true << false;
    // These rows show that an offer frame needs both a version and an address; notes only add the
    // notes label.
    QTest::newRow("no address") << "0.17.0" << "" << "Faster." << false << false;
    QTest::newRow("no version") << "" << "https://h.test/a.exe" << "" << false << false;
}

void TestAboutDialog::offer_frame() {
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, notes);
    QFETCH(bool, frame);
    AboutDialog dialog(&main_window, PendingUpdate{version, url, notes, {}}, QString());
    // The dialog is shown so that isVisible() on its children reflects their own state.
    dialog.show();
    QCOMPARE(dialog.offer_frame != nullptr, frame);
    QTEST(dialog.notes_label != nullptr, "notes_label");
    if (!frame) return;
    const QStringList texts = label_texts(*dialog.offer_frame);
    QCOMPARE(texts.value(0), QString::fromUtf8("\u2B06  NEW UPDATE AVAILABLE"));
    QCOMPARE(texts.value(1), QStringLiteral("Version <b>0.17.0</b> is ready to download"));
    QCOMPARE(dialog.dl_btn->text(), QString::fromUtf8("\u2B07  Download && Install Update"));
    QVERIFY(dialog.dl_btn->isVisible());
    QVERIFY(!dialog.progress_container->isVisible());
    QCOMPARE(dialog.download_pbar->minimum(), 0);
    QCOMPARE(dialog.download_pbar->maximum(), 100);
    QCOMPARE(dialog.download_pbar->value(), 0);
    QCOMPARE(dialog.progress_lbl->text(), QStringLiteral("Starting download..."));
}

void TestAboutDialog::notes_with_html_are_formatted() {
    const QString notes = QStringLiteral("<b>Faster</b> stitching<br/>and <i>fixes</i>");
    // The version is wrapped in markup to check that it is escaped while the notes are not.
    AboutDialog dialog(&main_window, PendingUpdate{QStringLiteral("<i>2.0</i>"), QStringLiteral("https://h.test/a.exe"), notes, {}},
                       QString());
    QVERIFY(dialog.notes_label);
    // Shown formatted: narrower than the same text shown with its tags.
    QLabel raw(notes);
    raw.setTextFormat(Qt::PlainText);
    raw.setStyleSheet(dialog.notes_label->styleSheet());
    QLabel formatted(notes);
    formatted.setTextFormat(dialog.notes_label->textFormat());
    formatted.setStyleSheet(dialog.notes_label->styleSheet());
    QVERIFY(formatted.sizeHint().width() < raw.sizeHint().width());
    // The version from the server is shown as text, never as markup.
    QVERIFY(label_texts(*dialog.offer_frame).contains(QStringLiteral("Version <b>&lt;i&gt;2.0&lt;/i&gt;</b> is ready to download")));
}

void TestAboutDialog::buttons() {
    AboutDialog dialog(&main_window, PendingUpdate{}, QString());
    dialog.show();
    QCOMPARE(dialog.shortcut_btn->text(), QStringLiteral("Add Desktop Shortcut"));
    QCOMPARE(dialog.copy_logs_btn->text(), QStringLiteral("Copy Diagnostic Logs"));
    QCOMPARE(dialog.close_btn->text(), QStringLiteral("Close"));
    QSignalSpy shortcut(&dialog, &AboutDialog::add_desktop_shortcut_requested);
    dialog.shortcut_btn->click();
    QCOMPARE(shortcut.size(), 1);
    dialog.close_btn->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestAboutDialog::buttons_keep_their_texts_data() {
    QTest::addColumn<int>("point_size");  // 0: the platform's default font
    QTest::newRow("default font") << 0;
    QTest::newRow("12 pt") << 12;
    QTest::newRow("16 pt") << 16;
}

void TestAboutDialog::buttons_keep_their_texts() {
    QFETCH(int, point_size);
    // The application font is changed to test other sizes and restored at 406 once the dialog has
    // been laid out.
    const QFont before = QApplication::font();
    QFont font = before;
    if (point_size > 0) font.setPointSize(point_size);
    QApplication::setFont(font);
    // In the real window: its style sheet gives buttons their padding and minimum width.
    qw::QuiltwickWindow w;
    AboutDialog dialog(&w, PendingUpdate{}, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setFont(before);
    for (QPushButton* button : {dialog.shortcut_btn, dialog.copy_logs_btn, dialog.close_btn}) {
        // Narrower than its size hint, a button cuts its text off.
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(button->text()).arg(button->width()).arg(button->sizeHint().width())));
        // A second check besides the size hint: the text's pixel advance must fit inside the
        // button.
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());
    }
    // Fixed at 460 px unless the buttons need more, and never narrower.
    QCOMPARE(dialog.minimumWidth(), dialog.maximumWidth());
    QVERIFY(dialog.width() >= 460);
}

void TestAboutDialog::copy_logs_data() {
    // For kind 2, the log path is made a directory (445), so opening it for reading fails.
    QTest::addColumn<int>("kind");  // 0 file, 1 missing, 2 unreadable (a folder)
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("invalid UTF-8") << 0 << QByteArray("ok \xff\xfe end\n\xc3\xa9t\xc3\n") << QString::fromUtf8("ok \uFFFD\uFFFD end\n\u00e9t\uFFFD\n")
                                   << "Logs Copied" << "Diagnostic logs copied to clipboard successfully."
                                   << int(QMessageBox::Information);
    QTest::newRow("missing") << 1 << QByteArray() << "unchanged" << "Logs Missing" << "No log file found on system."
                             << int(QMessageBox::Warning);
    QTest::newRow("unreadable") << 2 << QByteArray() << "unchanged" << "Error" << "Could not read log file:\n"
                                << int(QMessageBox::Critical);
}

void TestAboutDialog::copy_logs() {
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("quiltwick.log"));
    if (kind == 0) {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else if (kind == 2) {
        QVERIFY(QDir().mkpath(log));
    }
    // The clipboard is preset so the failing rows can show it was left untouched.
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    AboutDialog dialog(&main_window, PendingUpdate{}, log);
    BoxCatcher catcher;
    dialog.copy_logs_btn->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QTEST(catcher.boxes[0].title, "title");
    QVERIFY2(catcher.boxes[0].text.startsWith(text), qPrintable(catcher.boxes[0].text));
    // For a read failure, the message goes beyond the fixed prefix because the error reason
    // follows it.
    if (kind == 2) QVERIFY(catcher.boxes[0].text.size() > text.size());  // the reason follows
    QTEST(int(catcher.boxes[0].icon), "icon");
    QCOMPARE(catcher.boxes[0].parent, &dialog);
    QTEST(QApplication::clipboard()->text(), "clipboard");
}

void TestAboutDialog::progress_report_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("label");
    // Sizes are in units of 1048576 bytes: 13107200 is 12.5 MB and 26214400 is 25.0 MB.
    QTest::newRow("with size") << 50 << 13107200 << 26214400 << 50 << "Downloading... 50% (12.5 MB / 25.0 MB)";
    // With a total of 0 there is no percentage. The bar stays at 0 and the label shows only the
    // received amount (83886080 bytes = 80.0 MB).
    QTest::newRow("without size") << 0 << 83886080 << 0 << 0 << "Downloading... (80.0 MB)";
}

void TestAboutDialog::progress_report() {
    QFETCH(int, percent);
    QFETCH(int, received);
    QFETCH(int, total);
    AboutDialog dialog(&main_window, PendingUpdate{QStringLiteral("2"), QStringLiteral("https://h.test/a.exe"), {}, {}},
                       QString());
    dialog.on_download_progress(percent, received, total);
    QTEST(dialog.download_pbar->value(), "bar");
    QTEST(dialog.progress_lbl->text(), "label");
}

void TestAboutDialog::download_and_hand_off_data() {
    QTest::addColumn<bool>("with_length");
    QTest::addColumn<bool>("hand_off_works");
    QTest::newRow("Content-Length, launched") << true << true;
    QTest::newRow("no Content-Length, launched") << false << true;
    QTest::newRow("no xdg-open") << true << false;
}

void TestAboutDialog::download_and_hand_off() {
    QFETCH(bool, with_length);
    QFETCH(bool, hand_off_works);
    const QByteArray body = installer_bytes(200000);
    // The data tag, with spaces replaced, gives each row its own route and saved file. For
    // example, "no xdg-open" becomes "/about/Quiltwick-no_xdg-open.run".
    const QString path = QStringLiteral("/about/Quiltwick-%1.run").arg(QTest::currentDataTag()).replace(' ', '_');
    server->set(path, {200, body, {}, with_length ? CannedResponse::Mode::Normal : CannedResponse::Mode::NoLength});
    // The default folder: ~/Downloads of the test's own home.
    const QString downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    // The directory is created in case the home folder has no Downloads yet.
    QVERIFY(QDir().mkpath(downloads));
    const QString target = QDir(downloads).filePath(path.section(QLatin1Char('/'), -1));

    Services services;
    if (!hand_off_works) services.runner->open_error = QStringLiteral("execvp: No such file or directory");
    AboutDialog dialog(&main_window, PendingUpdate{QStringLiteral("2.0"), server->url(path), {}, {}}, QString(),
                       services.make());
    std::unique_ptr<UpdateDownloadThread> thread;
    // download_started hands the thread to the test, which owns it through the unique_ptr and
    // deletes it when the test returns.
    connect(&dialog, &AboutDialog::download_started, this, [&](UpdateDownloadThread* t) { thread.reset(t); });
    dialog.show();
    // Created before the click, so boxes opened during or after the download are answered.
    BoxCatcher catcher;
    dialog.dl_btn->click();
    QVERIFY(thread);
    QVERIFY(!dialog.dl_btn->isVisible());
    QVERIFY(dialog.progress_container->isVisible());
    // The generous timeout covers TLS setup on slow machines; the event loop keeps turning
    // meanwhile so the server can answer.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
    // The hand-off follows the thread's end through the event loop, so it is waited for
    // separately.
    QTRY_VERIFY(!services.runner->calls.isEmpty());

    QCOMPARE(services.runner->calls, QStringList{QStringLiteral("xdg-open ") + target});
    QVERIFY(!dialog.isVisible());  // closed by the install step
    QCOMPARE(dialog.progress_lbl->text(), QString::fromUtf8("\u2705 Download Complete!"));
    // Without a Content-Length no percentage is known, so the bar stays at 0, as in the
    // progress_report row without a size.
    QCOMPARE(dialog.download_pbar->value(), with_length ? 100 : 0);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == body);
    if (hand_off_works) {
        QTRY_COMPARE(services.quits, 1);
        QVERIFY(catcher.boxes.isEmpty());
    } else {
        QTRY_COMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].title, QStringLiteral("Installer Ready"));
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("Installer downloaded to:\n%1\n\nPlease open the file to complete "
                                                       "installation.")
                                            .arg(target));
        QCOMPARE(catcher.boxes[0].parent, &main_window);
        QTest::qWait(400);  // longer than the quit delay: no quit follows
        QCOMPARE(services.quits, 0);
    }
}

// No route exists for "/about/none.exe", so the server's default 404 answer produces the error
// message.
void TestAboutDialog::download_error_brings_button_back() {
    Services services;
    AboutDialog dialog(&main_window,
                       PendingUpdate{QStringLiteral("2.0"), server->url(QStringLiteral("/about/none.exe")), {}, {}},
                       QString(), services.make());
    std::unique_ptr<UpdateDownloadThread> thread;
    connect(&dialog, &AboutDialog::download_started, this, [&](UpdateDownloadThread* t) { thread.reset(t); });
    dialog.show();
    BoxCatcher catcher;
    dialog.dl_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes.size(), 1, 20000);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Download Error"));
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("Failed to download update:\nHTTP error 404 requesting installer."));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].parent, &dialog);
    // The button comes back and the progress area hides, so the user can retry.
    QVERIFY(dialog.dl_btn->isVisible());
    QVERIFY(!dialog.progress_container->isVisible());
    QVERIFY(services.runner->calls.isEmpty());
    QCOMPARE(services.quits, 0);
}

// A Windows installer that fails the signature check is deleted, the user is
// told why, and the application does not quit.
void TestAboutDialog::an_unverified_installer_is_deleted() {
    const QString path = QStringLiteral("/about/Quiltwick-unsigned.exe");
    server->set(path, {200, installer_bytes(5000), {}, CannedResponse::Mode::Normal});
    Services services;
    services.runner->verify_error = QStringLiteral("the file is not signed by Brindlemoor LLC");
    UpdateServices s = services.make();
    // Switching to win32 puts a signature check before any hand-off.
    s.network.platform = QStringLiteral("win32");
    AboutDialog dialog(&main_window, PendingUpdate{QStringLiteral("2.0"), server->url(path), {}, {}}, QString(), s);
    std::unique_ptr<UpdateDownloadThread> thread;
    connect(&dialog, &AboutDialog::download_started, this, [&](UpdateDownloadThread* t) { thread.reset(t); });
    dialog.show();
    BoxCatcher catcher;
    dialog.dl_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes.size(), 1, 20000);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Installer Not Verified"));
    QVERIFY2(catcher.boxes[0].text.contains("not signed by Brindlemoor LLC"), qPrintable(catcher.boxes[0].text));
    QCOMPARE(services.runner->calls.size(), 1);  // verified, never opened
    // The only recorded call is the check, so the saved file's path is taken from it to confirm
    // the file was removed.
    const QString saved = services.runner->calls[0].mid(QStringLiteral("verify ").size());
    QVERIFY(!QFileInfo::exists(saved));
    QTest::qWait(400);  // longer than the quit delay: no quit follows
    QCOMPARE(services.quits, 0);
}

void TestAboutDialog::window_update_check_and_about() {
    // The manifest gives a relative url, which is expected to resolve against
    // update_server_origin(), not against the test server's address.
    server->set_json(QStringLiteral("/window/manifest.json"),
                     R"({"quiltwick":{"linux":{"version":"99.0","url":"/files/q.run","release_notes":"Big one"}}})");
    qw::QuiltwickWindow w;
    auto parts = qw::test::ui(w);
    const QString normal_sheet = parts.about_btn()->styleSheet();
    auto services = std::make_shared<UpdateServices>(Services().make());
    services->manifest_url = server->url(QStringLiteral("/window/manifest.json"));
    w.set_update_services(services);
    // Dialogs are opened through FakeDialogs, whose last_dialog the test inspects.
    auto dialogs = std::make_shared<qw::test::FakeDialogs>();
    w.set_dialog_provider(dialogs);

    // Before the check: no offer in the dialog.
    w.show_about_dialog();
    QVERIFY(dialogs->last_dialog);
    QVERIFY(!static_cast<AboutDialog*>(dialogs->last_dialog.data())->offer_frame);

    // The window's own single-shot timer runs the check.
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().value("_pending_update_version").toString().isEmpty(), 20000);
    QCOMPARE(w.session().value("_pending_update_version").toString(), QStringLiteral("99.0"));
    QCOMPARE(w.session().value("_pending_update_url").toString(), update_server_origin() + QStringLiteral("/files/q.run"));
    QCOMPARE(w.session().value("_pending_update_notes").toString(), QStringLiteral("Big one"));
    // A pending update switches the About button to its dedicated style sheet while its text stays
    // the same.
    QCOMPARE(parts.about_btn()->styleSheet(), update_pending_about_button_style_sheet());
    QVERIFY(parts.about_btn()->styleSheet() != normal_sheet);
    QCOMPARE(parts.about_btn()->text(), QStringLiteral("About"));
    QTRY_VERIFY(!w.update_check_running());  // the finished check deleted itself

    w.show_about_dialog();
    auto* about = static_cast<AboutDialog*>(dialogs->last_dialog.data());
    QVERIFY(about && about->offer_frame);
    QCOMPARE(about->parentWidget(), &w);
    QVERIFY(label_texts(*about->offer_frame).contains(QStringLiteral("Version <b>99.0</b> is ready to download")));
    QVERIFY(label_texts(*about->offer_frame).contains(QStringLiteral("Big one")));
}

void TestAboutDialog::closing_during_the_update_check_data() {
    QTest::addColumn<QString>("moment");
    // The start-up timer fires while the application quits after the close.
    QTest::newRow("before the check starts") << "before";
    // The request waits inside the thread's event loop.
    QTest::newRow("server silent") << "silent";
    // The thread is busy outside its event loop (as while it sets up the
    // network and TLS, which takes seconds on a slow machine): held here on
    // the way out with the answer, for as long as the close takes.
    QTest::newRow("thread busy") << "busy";
}

void TestAboutDialog::closing_during_the_update_check() {
    QFETCH(QString, moment);
    const QString path = QStringLiteral("/closing/%1.json").arg(moment);
    // For "silent", Stall lets the request reach the server but never answers it, so the request
    // waits inside the thread's event loop.
    if (moment == QLatin1String("silent")) server->set(path, {200, {}, {}, CannedResponse::Mode::Stall});
    else server->set_json(path, R"({"quiltwick":{"linux":{"version":"99.0","url":"/files/q.run"}}})");
    qw::QuiltwickWindow w;
    auto services = std::make_shared<UpdateServices>(Services().make());
    services->manifest_url = server->url(path);
    w.set_update_services(services);
    w.show();

    if (moment == QLatin1String("before")) {
        w.close();
        // Started after the close, the check must not create a thread at all.
        w.start_update_check();
        QVERIFY(!w.update_check_running());
        QVERIFY(!w.findChild<UpdateCheckThread*>());
        return;
    }

    w.start_update_check();
    // The thread is found by object name. The QPointer turns null if the thread is deleted, which
    // is why the final wait also accepts null.
    QPointer<UpdateCheckThread> thread = w.findChild<UpdateCheckThread*>(QStringLiteral("update_check"));
    QVERIFY(thread);
    // reached tells the test the thread is inside the handler; go holds it there until the test
    // releases it.
    QSemaphore reached, go;
    if (moment == QLatin1String("busy")) {
        // A direct connection runs the handler on the check thread when it emits update_available,
        // so that thread blocks outside its event loop.
        connect(
            thread, &UpdateCheckThread::update_available, thread,
            [&] {
                reached.release();
                go.acquire();
            },
            Qt::DirectConnection);
        // Polling available(), instead of acquiring, keeps the test's event loop turning for the
        // server and the window.
        QTRY_VERIFY_WITH_TIMEOUT(reached.available() == 1, 20000);
    } else {
        // Waiting until the server has logged the path ensures the request is in flight before the
        // close.
        QTRY_VERIFY_WITH_TIMEOUT(server->requests().contains(path), 20000);
    }

    w.close();
    QVERIFY(!w.isVisible());
    if (moment == QLatin1String("busy")) {
        // Not killed: it is still where it was held, and ends normally once let go.
        QVERIFY(thread && thread->isRunning());
        // Released only after the close has been checked. Without this release the thread would
        // stay blocked and never finish.
        go.release();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!thread || thread->isFinished(), 20000);
}

QW_TEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"
