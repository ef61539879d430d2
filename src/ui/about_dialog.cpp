/*
 * Builds the About dialog as a header with the app name and version, a one-pixel divider and a
 * body with a description, the author, a store link, an optional update offer, a rights line and a
 * row of three buttons. build_body stores the layout and button pointers that fit_button_row then
 * measures, so the constructor runs them in that order. The offer's download button starts a new
 * UpdateDownloadThread and hands it out through download_started, and attach_download picks up one
 * that is already running. connect_download sends the thread's progress, completion and error
 * reports here, and completion leads to execute_install. Copy Diagnostic Logs puts the whole log
 * file on the clipboard.
 */
#include "ui/about_dialog.h"

#include "shell/constants.h"
#include "shell/log.h"
#include "update/update_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace qw {

namespace {

// Wait between a successful installer launch and quitting the application; the quit is queued on
// the event loop with QTimer::singleShot.
constexpr int QUIT_DELAY_MS = 300;
// The smallest fixed width in pixels; fit_button_row may raise it but never lowers it.
constexpr int ABOUT_WIDTH = 460;

const char* const BODY_TEXT_STYLE = "color: #d1d5db; font-size: 9pt;";
// QLabel is a QFrame, so labels inside the offer frame would pick up its "QFrame { border ... }"
// rule; border and background are cleared here to keep the box on the frame alone.
const char* const OFFER_SMALL_STYLE = "color: #aaaaaa; font-size: 8pt; border: none; background: transparent;";

// The label is owned by `parent` through Qt's parent-child tree; `style` is read as Latin-1, which
// is why callers pass plain ASCII style text.
QLabel* centred_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

}  // namespace

// The sheet only has QToolButton selectors, so it takes effect only on a tool button; it sets a
// normal and a hover look.
QString update_pending_about_button_style_sheet() {
    return QStringLiteral(
        "QToolButton { background-color: rgba(200, 0, 0, 50); border: 1px solid #aa0000; border-radius: 4px; "
        "padding: 2px 8px; margin: 2px 4px; color: #ffffff; font-weight: bold; }\n"
        "QToolButton:hover { background-color: rgba(200, 0, 0, 120); border: 1px solid #ff0000; }\n");
}

// build_body must run before fit_button_row, because it sets body_layout, button_row and the three
// button pointers that fit_button_row dereferences.
AboutDialog::AboutDialog(QWidget* parent, const update::PendingUpdate& offer, const QString& log_file,
                         const update::UpdateServices& services)
    : QDialog(parent), _offer(offer), _log_file(log_file), _services(services) {
    setWindowTitle(QStringLiteral("About"));
    setFixedWidth(ABOUT_WIDTH);
    // Labels are made transparent so the header's gradient and the offer frame's tint show through
    // behind their text.
    setStyleSheet(QStringLiteral("QDialog { background-color: #111111; }\n"
                                 "QLabel { background: transparent; color: #f3f4f6; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // No outer margins or spacing, so header, divider and body meet edge to edge; each section
    // brings its own padding.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(build_header());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: #7f1d1d; border: none;"));
    layout->addWidget(divider);
    layout->addWidget(build_body());
    fit_button_row();
}

void AboutDialog::fit_button_row() {
    // 460 px wide; wider only where the font needs it, so that no button's
    // text is cut off (a push button never shrinks below its text).
    const QMargins margins = body_layout->contentsMargins();
    // With the body's 24 px side margins and 10 px spacing over three buttons (two gaps), needed =
    // 48 + 20 + the three hint widths; hints of 150, 160 and 80 give 458, so the width stays 460,
    // while hints summing to 420 give 488.
    const int needed = margins.left() + margins.right() + button_row->spacing() * (button_row->count() - 1) +
                       shortcut_btn->sizeHint().width() + copy_logs_btn->sizeHint().width() +
                       close_btn->sizeHint().width();
    setFixedWidth(std::max(ABOUT_WIDTH, needed));
}

QWidget* AboutDialog::build_header() {
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral(
        "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #160909, stop:1 #2a0d0d);"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(28, 24, 28, 18);
    layout->setSpacing(4);
    // The app name is shown upper-cased in the largest, boldest label of the dialog.
    layout->addWidget(centred_label(QString::fromUtf8(APP_NAME).toUpper(),
                                    "color: #ff4d4d; font-size: 15pt; font-weight: 700; letter-spacing: 2px;",
                                    header));
    layout->addWidget(centred_label(QStringLiteral("Version ") + QString::fromUtf8(VERSION),
                                    "color: #fca5a5; font-size: 10pt; letter-spacing: 1px;", header));
    return header;
}

QWidget* AboutDialog::build_body() {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    // Kept so fit_button_row can read this layout's side margins later.
    body_layout = layout;
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(16);

    auto* description = centred_label(
        QStringLiteral("A fast and easy tool to stitch and concatenate video files together using FFmpeg."),
        BODY_TEXT_STYLE, body);
    description->setWordWrap(true);
    layout->addWidget(description);

    // The <b> and <br/> tags make the label render as rich text, so the name constants are
    // HTML-escaped to show literally.
    layout->addWidget(centred_label(QStringLiteral("<b>Author:</b> ") + QString::fromUtf8(APP_AUTHOR).toHtmlEscaped() +
                                        QStringLiteral("<br/><b>Company:</b> ") +
                                        QString::fromUtf8(COMPANY_NAME).toHtmlEscaped(),
                                    BODY_TEXT_STYLE, body));

    // Both the link target and its visible name are escaped before being put inside the anchor
    // markup.
    auto* store = centred_label(
        QStringLiteral("Visit <a href=\"%1\" style=\"color:#ff8a8a; text-decoration:none; font-weight:700;\">%2</a>"
                       " to learn more and purchase.")
            .arg(QString::fromUtf8(STORE_URL).toHtmlEscaped(), QString::fromUtf8(STORE_DISPLAY_NAME).toHtmlEscaped()),
        BODY_TEXT_STYLE, body);
    store->setWordWrap(true);
    store->setTextFormat(Qt::RichText);
    // With external links opened by the label itself, a click goes straight to the system browser
    // and no handler is needed here.
    store->setTextInteractionFlags(Qt::TextBrowserInteraction);
    store->setOpenExternalLinks(true);
    layout->addWidget(store);

    // The offer frame needs both a version and a URL; without it every offer pointer stays null,
    // which start_download, attach_download and the download handlers check for.
    if (!_offer.version.isEmpty() && !_offer.url.isEmpty()) layout->addWidget(build_offer_frame());

    auto* rights = centred_label(QStringLiteral("© %1. All rights reserved.").arg(QString::fromUtf8(COMPANY_NAME)),
                                 BODY_TEXT_STYLE, body);
    // Plain text, so the company name is shown as is without escaping.
    rights->setTextFormat(Qt::PlainText);
    layout->addWidget(rights);

    // Created without a parent; addLayout below makes it a child of the body layout.
    auto* buttons = new QHBoxLayout;
    button_row = buttons;
    buttons->setSpacing(10);
    shortcut_btn = new QPushButton(QStringLiteral("Add Desktop Shortcut"), body);
    shortcut_btn->setCursor(Qt::PointingHandCursor);
    // The dialog only forwards the request as a signal; it does not create the shortcut itself.
    connect(shortcut_btn, &QPushButton::clicked, this, &AboutDialog::add_desktop_shortcut_requested);
    copy_logs_btn = new QPushButton(QStringLiteral("Copy Diagnostic Logs"), body);
    connect(copy_logs_btn, &QPushButton::clicked, this, &AboutDialog::copy_logs_action);
    close_btn = new QPushButton(QStringLiteral("Close"), body);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(shortcut_btn);
    buttons->addWidget(copy_logs_btn);
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);
    return body;
}

QFrame* AboutDialog::build_offer_frame() {
    // Parented to the dialog at first; adding the frame to the body layout later moves it under
    // the body widget.
    offer_frame = new QFrame(this);
    offer_frame->setStyleSheet(QStringLiteral(
        "QFrame { background-color: rgba(180, 0, 0, 38); border: 1px solid #cc2222; border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(offer_frame);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);

    layout->addWidget(centred_label(QStringLiteral("\u2B06  NEW UPDATE AVAILABLE"),
                                    "color: #ff5555; font-size: 11pt; font-weight: 700; border: none; "
                                    "background: transparent; letter-spacing: 1px;",
                                    offer_frame));
    // The version comes from the server: escaped, so it shows as text.
    layout->addWidget(centred_label(
        QStringLiteral("Version <b>%1</b> is ready to download").arg(_offer.version.toHtmlEscaped()),
        "color: #cccccc; font-size: 9pt; border: none; background: transparent;", offer_frame));
    // Without notes no label is made and notes_label stays null.
    if (!_offer.notes.isEmpty()) {
        notes_label = centred_label(_offer.notes, OFFER_SMALL_STYLE, offer_frame);
        notes_label->setWordWrap(true);
        notes_label->setTextFormat(Qt::AutoText);
        layout->addWidget(notes_label);
    }

    // The doubled ampersand shows one literal "&", because a single one would mark a keyboard
    // mnemonic.
    dl_btn = new QPushButton(QStringLiteral("\u2B07  Download && Install Update"), offer_frame);
    dl_btn->setCursor(Qt::PointingHandCursor);
    dl_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #cc0000; color: white; font-weight: 700; font-size: 10pt; "
        "border: 1px solid #ff3333; border-radius: 4px; padding: 8px 24px; }\n"
        "QPushButton:hover { background-color: #ee1111; border-color: #ff6666; }\n"
        "QPushButton:pressed { background-color: #aa0000; }"));
    connect(dl_btn, &QPushButton::clicked, this, &AboutDialog::start_download);
    layout->addWidget(dl_btn, 0, Qt::AlignHCenter);

    // Hidden until start_download or attach_download swaps it in for the download button;
    // on_download_error swaps them back.
    progress_container = new QWidget(offer_frame);
    auto* progress_layout = new QVBoxLayout(progress_container);
    progress_layout->setContentsMargins(0, 4, 0, 0);
    progress_layout->setSpacing(4);
    download_pbar = new QProgressBar(progress_container);
    // 0 to 100 matches the percent value passed to on_download_progress.
    download_pbar->setRange(0, 100);
    download_pbar->setValue(0);
    download_pbar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #555555; border-radius: 4px; text-align: center; color: white; "
        "background-color: #1a1a1a; height: 18px; }\n"
        "QProgressBar::chunk { background-color: #0078d4; border-radius: 3px; }"));
    progress_lbl = centred_label(QStringLiteral("Starting download..."), OFFER_SMALL_STYLE, progress_container);
    progress_layout->addWidget(download_pbar);
    progress_layout->addWidget(progress_lbl);
    progress_container->hide();
    layout->addWidget(progress_container);
    return offer_frame;
}

// ---- Diagnostics ----

void AboutDialog::copy_logs_action() {
    // Checked before opening so a missing log gets its own warning, separate from a read failure.
    if (!QFileInfo::exists(_log_file)) {
        QMessageBox::warning(this, QStringLiteral("Logs Missing"), QStringLiteral("No log file found on system."));
        return;
    }
    QFile file(_log_file);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not read log file:\n") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll may stop partway on an error, so a failed read is reported instead of copying a
    // partial log.
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not read log file:\n") + file.errorString());
        return;
    }
    // fromUtf8 puts U+FFFD in place of every invalid sequence.
    QApplication::clipboard()->setText(QString::fromUtf8(bytes));
    QMessageBox::information(this, QStringLiteral("Logs Copied"),
                             QStringLiteral("Diagnostic logs copied to clipboard successfully."));
}

// ---- Download ----

void AboutDialog::connect_download(update::UpdateDownloadThread* thread) {
    // Reports go to one dialog only, so the install step runs once.
    disconnect(thread, &update::UpdateDownloadThread::progress, nullptr, nullptr);
    disconnect(thread, &update::UpdateDownloadThread::download_complete, nullptr, nullptr);
    disconnect(thread, &update::UpdateDownloadThread::error, nullptr, nullptr);
    // Each report goes to a member of this dialog, and the earlier disconnects keep a second call
    // for the same thread from adding duplicate connections.
    connect(thread, &update::UpdateDownloadThread::progress, this, &AboutDialog::on_download_progress);
    connect(thread, &update::UpdateDownloadThread::download_complete, this, &AboutDialog::on_download_finished);
    connect(thread, &update::UpdateDownloadThread::error, this, &AboutDialog::on_download_error);
}

void AboutDialog::start_download() {
    // Without an offer frame there is nothing to download or show progress in.
    if (!dl_btn) return;
    dl_btn->hide();
    progress_container->show();
    // The thread gets no QObject parent; the receiver of download_started owns it.
    auto* thread = new update::UpdateDownloadThread(_offer.url);
    thread->set_network_options(_services.network);
    // The offer's SHA-256 is handed to the thread, which is expected to check the downloaded file
    // against it.
    thread->set_expected_sha256(_offer.sha256);
    connect_download(thread);
    // Connecting and handing the thread out both happen before start(), so no report from the
    // running thread is missed and its owner holds it before it runs.
    emit download_started(thread);
    thread->start();
}

void AboutDialog::attach_download(update::UpdateDownloadThread* thread) {
    // The thread is already running and owned elsewhere, so it is neither started nor announced
    // again; only the widgets and connections change.
    if (!thread || !dl_btn) return;
    dl_btn->hide();
    progress_container->show();
    connect_download(thread);
}

void AboutDialog::on_download_progress(int percent, int received, int total) {
    if (!download_pbar) return;
    // The bar takes the percent directly; the label's wording comes from
    // update::download_progress_text.
    download_pbar->setValue(percent);
    progress_lbl->setText(update::download_progress_text(percent, received, total));
}

void AboutDialog::on_download_finished(const QString& path) {
    if (progress_lbl) progress_lbl->setText(QStringLiteral("\u2705 Download Complete!"));
    log_info("In-app update download complete: %s", path);
    // The path reported by the thread goes straight to the install step; the completed label text
    // is shown before the dialog closes.
    execute_install(path);
}

void AboutDialog::execute_install(const QString& path) {
    // The dialog closes before any message box, so those boxes are parented to the main window
    // instead.
    accept();
    // An injected runner is used when set; otherwise the system runner is made for this one call.
    std::shared_ptr<update::InstallerRunner> runner =
        _services.runner ? _services.runner : update::make_system_installer_runner();
    // A platform set in the network options overrides the compile-time PLATFORM constant.
    const QString platform =
        _services.network.platform.isEmpty() ? QString::fromLatin1(qw::PLATFORM) : _services.network.platform;
    QString detail;
    switch (update::launch_installer(path, platform, *runner, &detail)) {
    case update::LaunchResult::Launched: {
        log_info("Installer launched. Quitting current application instance to release file locks.");
        // An injected quit function is used when set; otherwise the Qt event loop is told to quit.
        const std::function<void()> quit =
            _services.quit_application ? _services.quit_application : [] { QCoreApplication::quit(); };
        // The timer is tied to qApp rather than this dialog, so it still fires after the dialog
        // has closed.
        QTimer::singleShot(QUIT_DELAY_MS, qApp, quit);
        return;
    }
    case update::LaunchResult::Unverified: {
        // Never left where the user might open it by hand.
        if (!QFile::remove(path)) log_error("Could not delete the unverified installer %s", path);
        QMessageBox::warning(parentWidget(), QStringLiteral("Installer Not Verified"),
                             QStringLiteral("The downloaded installer could not be verified (%1), so it was deleted "
                                            "and nothing was installed.\n\nTry the update again later, or get it "
                                            "from %2.")
                                 .arg(detail, QString::fromLatin1(STORE_DISPLAY_NAME)));
        return;
    }
    // A plain launch failure falls through to the box that asks the user to open the downloaded
    // file themselves.
    case update::LaunchResult::Failed: break;
    }
    QMessageBox::information(parentWidget(), QStringLiteral("Installer Ready"),
                             QStringLiteral("Installer downloaded to:\n%1\n\nPlease open the file to complete installation.")
                                 .arg(path));
}

void AboutDialog::on_download_error(const QString& message) {
    // Showing the download button again lets the user retry from the same dialog.
    if (progress_container) progress_container->hide();
    if (dl_btn) dl_btn->show();
    log_error("In-app download error: %s", message);
    QMessageBox::critical(this, QStringLiteral("Download Error"), QStringLiteral("Failed to download update:\n") + message);
}

}  // namespace qw

#include "moc_about_dialog.cpp"  // compiled here rather than in a file of its own
