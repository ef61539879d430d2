// QuiltwickWindow: project commands, the project save and load, the window
// title and the recent projects.
#include "ui/quiltwick_window.h"

#include "ui/preview_pane.h"

#include "session/project_file_controller.h"
#include "session/project_session.h"
#include "ui/soundtrack_panel.h"

#include "project/media_item.h"
#include "project/output_options.h"
#include "project/project_assets.h"
#include "project/project_file.h"
#include "project/queue_entry.h"
#include "shell/exception_trace.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"
#include "session/queue_model.h"
#include "ui/save_target.h"
#include "session/recovery_keeper.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <exception>
#include <memory>

namespace qw {

namespace {

constexpr int MAX_RECENT_PROJECTS = 20;

// "a, b, c and 4 more" for a message box.
QString short_list(const QStringList& names, int shown = 5) {
    // Takes at most `shown` names, joined by ", ". Seven names with the default of 5 give "a, b,
    // c, d, e and 2 more". Five or fewer get no suffix, and an empty list gives an empty string.
    QStringList head = names.mid(0, shown);
    QString text = head.join(QStringLiteral(", "));
    if (names.size() > shown) text += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return text;
}

// Keeps the list's order, one string variant per entry; an empty list gives an empty variant list.
QVariantList as_variant_list(const QStringList& list) {
    QVariantList out;
    for (const QString& s : list) out << s;
    return out;
}

}  // namespace

// ---- Title ----

void QuiltwickWindow::update_window_title() {
    // The title without "*": what the window shows is what is saved.
    project_session_->mark_saved();
    // mark_saved runs first, so show_title reads the session as unmodified and draws no "*".
    show_title();
}

// The title is built from the file name only. A modified "C:/work/trip.quiltwick" gives "Quiltwick
// - trip.quiltwick*"; an empty path gives "Quiltwick - [Unsaved Project]".
void QuiltwickWindow::show_title() {
    const QString& path = project_session_->project_path();
    const QString name = path.isEmpty() ? QStringLiteral("[Unsaved Project]") : QFileInfo(path).fileName();
    setWindowTitle(QStringLiteral("Quiltwick - ") + name +
                   (project_session_->is_modified() ? QStringLiteral("*") : QString()));
}

// Every edit command calls this after changing the model: the session records the change and the
// recovery keeper is asked to schedule a write. The title is not redrawn here.
void QuiltwickWindow::mark_modified() {
    project_session_->note_change();
    recovery_->schedule_write();
}

// ---- Busy ----

bool QuiltwickWindow::refuse_when_busy(const char* command, CommandGroup group) {
    // A load runs to its end without taking commands; the rest are refused
    // while the render reads the queue's files or a save rewrites them.
    const QString why = gate_->refusal(QLatin1String(command), group);
    // An empty refusal from the gate means the command may run. Callers return at once when this
    // returns true.
    if (why.isEmpty()) return false;
    // The log names the save only when the gate's current activity is Saving; any other refusal is
    // logged as stitching.
    log_info("Ignoring %s while %s", command,
             gate_->current() == Activity::Saving ? "the project is being saved" : "stitching");
    // The user sees the gate's own reason in the status line; no dialog is shown.
    status_label->setText(why);
    return true;
}

// ---- Commands ----

// After a save or a load: the project at path is the current one, its folder
// the one both project dialogs open in, and it heads the recent list.
void QuiltwickWindow::make_current_project(const QString& path) {
    // The path is set before the recent list is updated. The open and save dialogs both start in
    // this folder from now on, and the folder is written to settings under both keys.
    project_session_->set_project_path(path);
    const QString folder = QFileInfo(path).absolutePath();
    folders.last_project_open = folder;
    folders.last_project_save = folder;
    settings.setValue(QStringLiteral("last_project_open_folder"), folder);
    settings.setValue(QStringLiteral("last_project_save_folder"), folder);
    // Moves the path to the head of the recent list and rebuilds the menu.
    add_recent_project(path);
}

void QuiltwickWindow::new_project() {
    if (refuse_when_busy("New Project")) return;
    // The question is asked only when the queue has entries. QuestionDefaultNo makes "no" the
    // default answer, and declining leaves everything as it was.
    if (!queue_model->is_empty() &&
        !dialogs().message_box(this, DialogProvider::BoxKind::QuestionDefaultNo, QStringLiteral("New Project"),
                               QStringLiteral("Start a new project? Any unsaved changes in the current queue will be lost.")))
        return;
    // The soundtrack panel stays as it is.
    ProjectContents fresh;
    // The rest of `fresh` keeps its defaults; only the audio track and its mix are carried over
    // from the current session.
    fresh.audio_track = project_session_->audio_track();
    fresh.soundtrack_mix = project_session_->soundtrack_mix();
    // An empty path makes the project unsaved, so the title shows "[Unsaved Project]".
    project_session_->load(fresh, QString());
    project_files_->forget_project();
    update_preview_aspect_ratio();
    stop_preview_for_project();
    // Marks the session saved, so an empty new project shows no "*".
    update_window_title();
    update_ui();
    clear_history();  // a new project starts with nothing to undo
}

bool QuiltwickWindow::confirm_open_over_queue() {
    // This short-circuits: an empty queue opens without asking.
    return queue_model->is_empty() ||
           dialogs().message_box(this, DialogProvider::BoxKind::QuestionDefaultNo, QStringLiteral("Open Project"),
                                 QStringLiteral("Open a project? Unsaved changes in the current queue will be lost."));
}

void QuiltwickWindow::open_project() {
    if (refuse_when_busy("Open Project")) return;
    if (!confirm_open_over_queue()) return;
    const QString path = dialogs().get_open_file_name(this, QStringLiteral("Open Quiltwick Project"),
                                                      folders.last_project_open,
                                                      QStringLiteral("Quiltwick Project (*.quiltwick);;All Files (*.*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    // Loading is asynchronous, and the result arrives in on_project_read.
    load_project_file(path);
}

void QuiltwickWindow::save_project() {
    if (refuse_when_busy("Save Project")) return;
    // A project that has never been saved has no path, so Save behaves like Save As.
    if (project_session_->project_path().isEmpty()) {
        save_project_as();
        return;
    }
    // A project moved or deleted while open: saving to the old place would
    // make a new project there pointing at files that are gone.
    if (!QFileInfo(project_session_->project_path()).isFile()) {
        log_warning("The project file %s is gone; asking where to save", project_session_->project_path());
        dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("Save Project"),
                              QStringLiteral("The project file '%1' is no longer there: it was moved or deleted "
                                             "while it was open.\nChoose where to save the project.")
                                  .arg(QDir::toNativeSeparators(project_session_->project_path())));
        save_project_as();
        return;
    }
    // Uses the normal disk check, not Overwrite, so a file changed by another window is caught and
    // reported through on_project_saved.
    write_project_file(project_session_->project_path());
}

void QuiltwickWindow::save_project_as() {
    if (refuse_when_busy("Save Project As")) return;
    // The dialog proposes "project.quiltwick" in the last save folder.
    const QString chosen = dialogs().get_save_file_name(this, QStringLiteral("Save Project As"),
                                                        QDir(folders.last_project_save).filePath(QStringLiteral("project.quiltwick")),
                                                        QStringLiteral("Quiltwick Project (*.quiltwick)"));
    // With its extension, and asked about when it replaces a file (another project's media copies go with it).
    const QString path = confirm_save_target(this, dialogs(), QStringLiteral("Save Project As"), chosen,
                                             QStringLiteral(".quiltwick"), project_session_->project_path());
    // An empty result means the dialog was cancelled or the replacement was declined; nothing is
    // written then.
    if (path.isEmpty()) return;
    write_project_file(path);
}

void QuiltwickWindow::delete_project() {
    if (refuse_when_busy("Delete Project")) return;
    // With no path there is no file to delete, so the user is told and nothing changes.
    if (project_session_->project_path().isEmpty()) {
        dialogs().message_box(this, DialogProvider::BoxKind::Information, QStringLiteral("Delete Project"),
                              QStringLiteral("No project file currently loaded to delete."));
        return;
    }
    const QString base = QFileInfo(project_session_->project_path()).fileName();
    // The assets folder is named from the project path, whether or not it exists.
    const QString assets = project_names(project_session_->project_path()).assets_folder;
    QString question = QStringLiteral("Are you sure you want to delete the project file '%1' from disk? "
                                      "This cannot be undone.")
                           .arg(base);
    // The media-copies sentence, and the list of the user's own files, are added only when that
    // folder really exists.
    if (QFileInfo(assets).isDir()) {
        question += QStringLiteral("\n\nThe media copies that saving put in '%1' are deleted with it.")
                        .arg(QDir::toNativeSeparators(assets));
        const QStringList foreign = foreign_asset_entries(project_session_->project_path());
        if (!foreign.isEmpty())
            question += QStringLiteral(" Your own files there are kept: %1.").arg(short_list(foreign));
    }
    // "No" is the default answer, and declining deletes nothing.
    if (!dialogs().message_box(this, DialogProvider::BoxKind::QuestionDefaultNo, QStringLiteral("Delete Project"), question))
        return;
    ProjectDeletion deletion;
    // If deletion throws, the error is logged and shown, and the window keeps the project as it
    // was.
    try {
        deletion = delete_project_files(project_session_->project_path());
    } catch (const std::exception& e) {
        log_exception(LogLevel::Error, QStringLiteral("Failed to delete project: %1").arg(QString::fromLocal8Bit(e.what())),
                      std::current_exception());
        dialogs().message_box(this, DialogProvider::BoxKind::Critical, QStringLiteral("Error Deleting Project"),
                              QStringLiteral("Failed to delete project file:\n") + QString::fromLocal8Bit(e.what()));
        return;
    }
    log_info("Deleted project %s: %s media copies removed, %s of the user's entries kept", project_session_->project_path(),
             deletion.deleted.size(), deletion.kept.size());
    QString done;
    // An empty `kept` list means the folder went too. Otherwise the message lists what stayed. For
    // example, with 3 copies deleted and files a and b kept: "...and 3 media copies. The folder
    // ... is kept with your own files: a, b."
    if (deletion.kept.isEmpty())
        done = QStringLiteral("Project and its assets folder deleted successfully.");
    else
        done = QStringLiteral("Deleted the project file '%1' and %2 media copies. The folder '%3' is kept with your "
                              "own files: %4.")
                   .arg(base)
                   .arg(deletion.deleted.size())
                   .arg(QDir::toNativeSeparators(assets), short_list(deletion.kept));
    dialogs().message_box(this, DialogProvider::BoxKind::Information, QStringLiteral("Success"), done);
    // The overlay, the frame rate and the soundtrack keep their values.
    ProjectContents kept = project_session_->contents();
    // Only the queue is emptied; the other contents fields are reloaded unchanged.
    kept.media_items.clear();
    // The orientation goes back to the first output shape offered.
    kept.orientation = output_shapes().first().value;
    // An empty path leaves the window on an unsaved project, as new_project does.
    project_session_->load(kept, QString());
    project_files_->forget_project();
    update_preview_aspect_ratio();
    stop_preview_for_project();
    update_window_title();
    update_ui();
    clear_history();  // the entries' files are gone: nothing to undo into
}

void QuiltwickWindow::open_recent_project(const QString& path) {
    if (refuse_when_busy("Open Recent")) return;
    // Paths are compared in normalized form, so differently written forms of the same file match.
    const QString normalized = normalize_project_path(path);
    // For a missing file, the whole recent list is rewritten in normalized form. Settings are
    // written and the menu is rebuilt only when the entry was actually found and removed.
    if (!QFileInfo(normalized).isFile()) {
        dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("File Not Found"),
                              QStringLiteral("The project file '%1' could not be found.").arg(normalized));
        QStringList list;
        for (const QString& p : std::as_const(recent_projects)) list << normalize_project_path(p);
        recent_projects = list;
        if (recent_projects.removeOne(normalized)) {
            settings.setValue(QStringLiteral("recent_projects"), as_variant_list(recent_projects));
            update_recent_menu();
        }
        return;
    }
    // Existence is checked before the confirmation, so the user is never asked to drop the queue
    // for a file that cannot be opened.
    if (!confirm_open_over_queue()) return;
    load_project_file(normalized);
}

void QuiltwickWindow::clear_recent_projects() {
    recent_projects.clear();
    // The stored list is emptied too, so the history stays cleared after a restart.
    settings.setValue(QStringLiteral("recent_projects"), QVariantList());
    update_recent_menu();
}

void QuiltwickWindow::add_recent_project(const QString& file_path) {
    // Duplicates are found after normalization, so the same file never appears twice.
    const QString path = normalize_project_path(file_path);
    QStringList list;
    for (const QString& p : std::as_const(recent_projects)) list << normalize_project_path(p);
    list.removeOne(path);
    // With [a, b, c], adding b gives [b, a, c]. A 21st distinct entry pushes the oldest one off
    // the end.
    list.prepend(path);
    while (list.size() > MAX_RECENT_PROJECTS) list.removeLast();
    recent_projects = list;
    // A list of variants: a one-element string list would read back as plain text.
    settings.setValue(QStringLiteral("recent_projects"), as_variant_list(recent_projects));
    update_recent_menu();
}

void QuiltwickWindow::update_recent_menu() {
    // Rebuilt whenever it opens too, so that an entry whose file has gone
    // since shows it.
    connect(recent_menu, &QMenu::aboutToShow, this, &QuiltwickWindow::update_recent_menu, Qt::UniqueConnection);
    recent_menu->setToolTipsVisible(true);
    // Clearing removes the previous actions, which the menu owns.
    recent_menu->clear();
    if (recent_projects.isEmpty()) {
        // An empty list still shows one disabled line, so the menu is never blank.
        QAction* none = recent_menu->addAction(QStringLiteral("No Recent Projects"));
        none->setEnabled(false);
        return;
    }
    // Base names are counted first, so the loop below knows which names collide.
    QHash<QString, int> name_count;
    for (const QString& path : std::as_const(recent_projects)) ++name_count[QFileInfo(path).fileName()];
    for (const QString& path : std::as_const(recent_projects)) {
        const QFileInfo info(path);
        // The base name; the folder too where another entry has the same name.
        QString text = info.fileName();
        // Two "project.quiltwick" files in different folders both get " — folder" appended; a
        // unique name stays bare.
        if (name_count.value(info.fileName()) > 1)
            text += QStringLiteral(" \u2014 ") + QDir::toNativeSeparators(info.absolutePath());
        QString tip = QDir::toNativeSeparators(path);
        // The check runs on each rebuild, so a file deleted since it was added shows as missing
        // when the menu opens.
        if (!info.isFile()) {
            text += QStringLiteral(" (missing)");
            tip += QStringLiteral("\nThis file is no longer there.");
        }
        QAction* action = recent_menu->addAction(text);
        action->setStatusTip(path);
        action->setToolTip(tip);
        action->setData(path);
        // The path is captured by value, so the action keeps working after recent_projects
        // changes. A missing file is handled by open_recent_project.
        connect(action, &QAction::triggered, this, [this, path] { open_recent_project(path); });
    }
    recent_menu->addSeparator();
    QAction* clear = recent_menu->addAction(QStringLiteral("Clear History"));
    connect(clear, &QAction::triggered, this, &QuiltwickWindow::clear_recent_projects);
}

// ---- Save ----

void QuiltwickWindow::stop_preview_for_project() {
    // Releasing first and then showing the placeholder leaves the preview empty for the new
    // project.
    preview_pane->release();
    preview_pane->show_placeholder();
}

// A plain save always goes through the disk check; only ask_about_changed_project asks for an
// overwrite.
void QuiltwickWindow::write_project_file(const QString& file_path) { start_project_save(file_path, false); }

void QuiltwickWindow::start_project_save(const QString& file_path, bool overwrite) {
    // Refuses while a save or load is running, so two saves never overlap.
    if (refuse_when_busy("a second save")) return;
    log_info("Writing project file to path: %s", file_path);
    // The preview is released before the save starts.
    preview_pane->release();
    // The progress bar and the status line come back as they were at the end.
    _status_before_save = {progress_bar->isVisible(), progress_bar->value(), status_label->text()};
    // While the copies run, no command may change the queue or start another
    // save or load: the gate switches everything the user can reach off.
    project_files_->start_save(file_path, overwrite ? ProjectFileController::DiskCheck::Overwrite
                                                    : ProjectFileController::DiskCheck::Check);
}

void QuiltwickWindow::init_project_files() {
    // The controller works on the same session and gate as the window and is parented to it.
    project_files_ = new ProjectFileController(*project_session_, *gate_, this);
    project_files_->setObjectName(QStringLiteral("project_files"));
    connect(project_files_, &ProjectFileController::save_finished, this, &QuiltwickWindow::on_project_saved);
    connect(project_files_, &ProjectFileController::load_finished, this, &QuiltwickWindow::on_project_read);
    connect(project_files_, &ProjectFileController::save_stalled_changed, this, &QuiltwickWindow::on_save_stalled);
    connect(project_files_, &ProjectFileController::save_progress, this,
            [this](qint64 done, qint64 total, const QString& source) {
                // While the save is stalled, progress updates are skipped, so they do not replace
                // the stalled message on_save_stalled put in the status line.
                if (project_files_->save_stalled()) return;
                if (!progress_bar->isVisible()) progress_bar->show();
                // The percentage is computed in 64-bit integers. For example, 30 of 120 units done
                // gives 25. A total of 0 gives 0 instead of dividing by zero.
                progress_bar->setValue(total > 0 ? int(done * 100 / total) : 0);
                status_label->setText(QStringLiteral("Saving project: copying %1").arg(QFileInfo(source).fileName()));
            });
    // The keyboard's way to the stalled save's "Cancel Save" button.
    action_cancel_save = new QAction(QStringLiteral("Cancel Save"), this);
    action_cancel_save->setObjectName(QStringLiteral("action_cancel_save"));
    // Escape works anywhere in the window, but only while the action is enabled, which
    // on_save_stalled allows only during a stall.
    action_cancel_save->setShortcut(QKeySequence(Qt::Key_Escape));
    action_cancel_save->setShortcutContext(Qt::WindowShortcut);
    action_cancel_save->setEnabled(false);
    addAction(action_cancel_save);
    connect(action_cancel_save, &QAction::triggered, project_files_, &ProjectFileController::cancel_save);
}

void QuiltwickWindow::on_save_stalled(bool stalled) {
    // The action's enabled state follows the stall, both when it starts and when it ends.
    action_cancel_save->setEnabled(stalled);
    apply_activity();
    if (stalled)
        status_label->setText(QStringLiteral("Saving project: waiting for %1 to answer. Cancel Save (Esc) stops "
                                             "waiting; the project stays unsaved.")
                                  .arg(project_files_->stalled_folder()));
}

void QuiltwickWindow::on_project_saved(const JobResult& result, const ProjectSaveDetails& details) {
    // The status saved at the start is restored first, so every outcome below begins from the
    // pre-save bar and text.
    progress_bar->setVisible(_status_before_save.bar_visible);
    progress_bar->setValue(_status_before_save.bar_value);
    status_label->setText(_status_before_save.text);
    const QString& file_path = details.project_file;
    // A changed-on-disk report comes before the cancel and error branches; the user's choice then
    // decides what happens.
    if (details.changed_on_disk) {
        ask_about_changed_project(file_path);
        return;
    }
    // After a cancel, only the status line says so; no dialog is shown.
    if (result.was_cancelled()) {
        status_label->setText(result.message + QStringLiteral(" The project is not saved."));
        return;
    }
    if (!result.ok()) {
        dialogs().message_box(this, DialogProvider::BoxKind::Critical, QStringLiteral("Error Saving Project"),
                              QStringLiteral("Failed to save project:\n") + result.message);
        return;
    }
    make_current_project(file_path);
    // show_title is used instead of update_window_title: the latter calls mark_saved and would
    // drop the "*" even when files were missing.
    show_title();
    handle_selection_changed();
    if (!details.missing.isEmpty()) {
        // Saved, but not whole: the entries keep naming where their files were,
        // and the "*" stays until a save has every file.
        QStringList shown;
        for (const QString& path : details.missing) shown << QDir::toNativeSeparators(path);
        log_warning("Project saved without %s missing file(s): %s", details.missing.size(), shown.join(QStringLiteral(", ")));
        dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("Missing Files"),
                              QStringLiteral("The project was saved, but these files could not be copied into it "
                                             "because they are missing:\n\n%1\n\nTheir entries keep pointing at "
                                             "where the files were. Put the files back and save again.")
                                  .arg(shown.join(QLatin1Char('\n'))));
        log_info("Project saved with missing files.");
        return;
    }
    log_info("Project saved successfully.");
}

void QuiltwickWindow::ask_about_changed_project(const QString& path) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Project Changed on Disk"),
                    QStringLiteral("'%1' was changed on disk after this window opened or last saved it, perhaps by "
                                   "another Quiltwick window.\n\nSaving over it would remove the media copies that "
                                   "the other version uses. Nothing has been saved yet.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, this);
    // Three buttons are added in this order, plus a standard Cancel.
    QPushButton* reload = box.addButton(QStringLiteral("Reload from Disk"), QMessageBox::AcceptRole);
    QPushButton* copy = box.addButton(QStringLiteral("Save as a Copy..."), QMessageBox::AcceptRole);
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(copy);  // loses nothing, here or there
    // Escape or closing the box counts as Cancel.
    box.setEscapeButton(cancel);
    dialogs().exec_dialog(box);
    // Any answer other than the three named buttons falls through to the status message, and
    // nothing is saved.
    const QAbstractButton* chosen = box.clickedButton();
    if (chosen == reload) {
        log_info("Reloading %s from disk", path);
        load_project_file(path);
    } else if (chosen == copy) {
        save_project_as();
    } else if (chosen == overwrite) {
        log_info("Saving over the changed project file %s", path);
        // Goes straight to start_project_save with overwrite set, so the controller does not
        // report the change again.
        start_project_save(path, true);
    } else {
        status_label->setText(QStringLiteral("The project was not saved: '%1' was changed on disk.")
                                  .arg(QFileInfo(path).fileName()));
    }
}

// ---- Load ----

void QuiltwickWindow::load_project_file(const QString& path) {
    // A load is refused while another load or save runs.
    if (refuse_when_busy("Open Project")) return;
    log_info("Loading project from file: %s", path);
    // The whole file is read and checked first, off this thread; the window
    // changes only when all of it is good.
    project_files_->start_load(path);
}

void QuiltwickWindow::on_project_read(const JobResult& result, const ProjectLoadDetails& details) {
    const QString& path = details.project_file;
    // On failure the window stays exactly as it was; only the error is shown.
    if (!result.ok()) {
        dialogs().message_box(this, DialogProvider::BoxKind::Critical, QStringLiteral("Error Opening Project"),
                              QStringLiteral("Failed to load project:\n") + result.message);
        return;
    }
    // "No" is the default answer, and declining leaves the current project untouched.
    if (!details.open_elsewhere.isEmpty()) {
        log_info("%s is open in another window (%s)", path, details.open_elsewhere);
        if (!dialogs().message_box(
                this, DialogProvider::BoxKind::QuestionDefaultNo, QStringLiteral("Open Project"),
                QStringLiteral("'%1' is open in another Quiltwick window (%2).\n\nIf both windows save it, one can "
                               "remove media copies the other uses. Open it here too?")
                    .arg(QDir::toNativeSeparators(path), details.open_elsewhere)))
            return;
    }

    // The document is applied first. Then the controller adopts the load details, and then the
    // path becomes current and heads the recent list.
    apply_project_document(details.document, path);
    project_files_->adopt_loaded(details);
    make_current_project(path);

    stop_preview_for_project();
    update_window_title();
    update_ui();
    // The load is not undoable.
    clear_history();  // the loaded project starts with nothing to undo
    log_info("Project file loaded successfully.");
}

// The queue, the soundtrack, orientation, frame rate and overlay from a
// document that has been read whole, with nothing to undo; then the media's
// lengths, thumbnails and pictures are fetched in the background.
void QuiltwickWindow::apply_project_document(const ProjectDocument& doc, const QString& project_path, bool modified) {
    // A soundtrack that cannot be read now (an unplugged drive) keeps its
    // path and values: the panel says why it cannot be used.
    project_session_->load(project_contents_of(doc), project_path, modified);
    // The track's length comes in the background (the stop's maximum, and
    // the stop itself when the file has none).
    soundtrack_panel->probe_track(!(doc.audio_track && doc.audio_track->stop));

    // Entries without a path are skipped, so transitions and other path-less entries start no
    // background work.
    for (const QueueEntry& entry : std::as_const(doc.media_items)) {
        const QString file = entry.path.value_or(QString());
        if (file.isEmpty()) continue;
        if (entry.kind == QueueEntry::Kind::Video) {
            pre_cache_video_thumbnail(file);
            // A stored length is reused. A probe runs only when there is no length or it is 0.
            if (!entry.duration || *entry.duration == 0.0) probe_video_duration(file);
        } else if (entry.kind == QueueEntry::Kind::Image) {
            pre_cache_image_in_background(file);
        }
    }
}

}  // namespace qw
