#pragma once

#include "update/update_manager.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qw {

// The About button's style sheet while an update is pending.
QString update_pending_about_button_style_sheet();

// The About dialog: name, version, maker, store link, the pending update offer
// with its download, and the diagnostics buttons. Lives on the GUI thread as a
// child of the main window and survives being closed, because a running
// download keeps reporting to its progress widgets.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(QWidget* parent, const update::PendingUpdate& offer, const QString& log_file,
                const update::UpdateServices& services = update::UpdateServices());

    // Shows a download that is already running (started from an earlier
    // dialog) in this dialog's offer frame: its reports come here from now on.
    void attach_download(update::UpdateDownloadThread* thread);

    void copy_logs_action();
    void start_download();
    void on_download_progress(int percent, int received, int total);
    void on_download_finished(const QString& path);
    void on_download_error(const QString& message);
    void execute_install(const QString& path);

    // The offer frame's widgets; null when the dialog shows no offer.
    QFrame* offer_frame = nullptr;
    QLabel* notes_label = nullptr;
    QPushButton* dl_btn = nullptr;
    QWidget* progress_container = nullptr;
    QProgressBar* download_pbar = nullptr;
    QLabel* progress_lbl = nullptr;
    // Always present.
    QPushButton* shortcut_btn = nullptr;
    QPushButton* copy_logs_btn = nullptr;
    QPushButton* close_btn = nullptr;

signals:
    void add_desktop_shortcut_requested();
    // A new download thread; the receiver owns it from now on.
    void download_started(qw::update::UpdateDownloadThread* thread);

private:
    QWidget* build_header();
    QWidget* build_body();
    QFrame* build_offer_frame();
    void connect_download(update::UpdateDownloadThread* thread);
    // The fixed width: 460 px, or what the button row needs with this font.
    void fit_button_row();

    QVBoxLayout* body_layout = nullptr;
    QHBoxLayout* button_row = nullptr;
    update::PendingUpdate _offer;
    QString _log_file;
    update::UpdateServices _services;
};

}  // namespace qw
