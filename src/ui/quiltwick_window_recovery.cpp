// QuiltwickWindow: the recovery copy of unsaved work. The RecoveryKeeper
// (session/recovery_keeper.h) keeps it; the window builds the keeper, shows
// its notice on the status line while the copy cannot be written, and asks
// the start-up questions.
//
// At start-up each copy left by an earlier run is offered in turn, with when
// it was written and which project it belongs to: "Restore" loads it as
// unsaved work, "Discard" deletes it, and one that cannot be read is set aside
// and the user told where. The window holds one project, so once a copy is
// restored the copies still waiting are listed in one box and kept: the next
// start offers them (and so does a second window opened meanwhile).
#include "ui/quiltwick_window.h"

#include "session/project_session.h"
#include "session/recovery_keeper.h"

#include "project/project_file.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace qw {

void QuiltwickWindow::init_recovery(RecoverySlotSearch search) {
    recovery_ = new RecoveryKeeper(*project_session_, *gate_, std::move(search), this);
    recovery_->setObjectName(QStringLiteral("recovery_keeper"));
    // While the copy cannot be written, the status line says so (update_ui).
    connect(recovery_, &RecoveryKeeper::notice_changed, this, [this] { update_ui(); });
}

QString QuiltwickWindow::recovery_file_path() const { return recovery_->file_path(); }

void QuiltwickWindow::offer_recovery() {
    std::vector<RecoveryCopy> copies = recovery_->take_copies();
    const QDateTime now = QDateTime::currentDateTime();
    bool restored = false;
    QStringList waiting;  // the copies kept for the next start, described
    for (RecoveryCopy& copy : copies) {
        if (!copy.readable()) {
            const QString aside = recovery_->set_aside(copy);
            if (aside.isEmpty()) continue;
            dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("Restore Unsaved Work"),
                                  QStringLiteral("The unsaved work kept from an earlier session cannot be read (%1).\n"
                                                 "It was set aside as %2.")
                                      .arg(copy.error, QDir::toNativeSeparators(aside)));
            continue;
        }
        if (restored) {
            waiting << QStringLiteral("- ") + recovery_copy_description(copy, now);
            continue;
        }

        QMessageBox box(QMessageBox::Question, QStringLiteral("Restore Unsaved Work"), recovery_offer_text(copy, now),
                        QMessageBox::NoButton, this);
        QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        box.setDefaultButton(restore);
        // Closing the box destroys nothing: only "Discard" deletes the work.
        box.setEscapeButton(restore);
        dialogs().exec_dialog(box);
        if (box.clickedButton() == discard) {
            recovery_->discard_copy(copy);
            continue;
        }
        restore_recovered_work(copy.document);
        recovery_->adopt(copy);
        restored = true;
    }
    if (waiting.isEmpty()) return;
    log_info("%s more recovery copies kept for the next start", waiting.size());
    dialogs().message_box(
        this, DialogProvider::BoxKind::Information, QStringLiteral("Restore Unsaved Work"),
        QStringLiteral("More unsaved work is kept, from other windows:\n\n%1\n\nIt is offered again when Quiltwick "
                       "starts next, or in another Quiltwick window opened now.")
            .arg(waiting.join(QLatin1Char('\n'))));
}

void QuiltwickWindow::restore_recovered_work(const ProjectDocument& doc) {
    {
        const ActivityGate::Token loading = gate_->begin(Activity::Loading);
        // Saving goes back to the project the work belongs to while it is there;
        // the work is unsaved, with nothing to undo.
        const QString project =
            !doc.project_path.isEmpty() && QFileInfo(doc.project_path).isFile() ? doc.project_path : QString();
        apply_project_document(doc, project, true);
    }
    stop_preview_for_project();
    show_title();
    update_ui();
    clear_history();
}

}  // namespace qw
