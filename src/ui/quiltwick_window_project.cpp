// QuiltwickWindow: project commands, the project save and load, the window
// title and the recent projects.
#include "ui/quiltwick_window.h"

#include "ui/preview_pane.h"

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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <exception>
#include <memory>

namespace qw {

namespace {

constexpr int MAX_RECENT_PROJECTS = 20;
// A save that runs longer than this shows its progress.
constexpr qint64 SHOW_PROGRESS_AFTER_MS = 500;

QString error_text(const std::exception_ptr& error) {
    const QString text = exception_text(error);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// "a, b, c and 4 more" for a message box.
QString short_list(const QStringList& names, int shown = 5) {
    QStringList head = names.mid(0, shown);
    QString text = head.join(QStringLiteral(", "));
    if (names.size() > shown) text += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return text;
}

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
    show_title();
}

void QuiltwickWindow::show_title() {
    const QString& path = project_session_->project_path();
    const QString name = path.isEmpty() ? QStringLiteral("[Unsaved Project]") : QFileInfo(path).fileName();
    setWindowTitle(QStringLiteral("Quiltwick - ") + name +
                   (project_session_->is_modified() ? QStringLiteral("*") : QString()));
}

void QuiltwickWindow::mark_modified() {
    project_session_->note_change();
    recovery_->schedule_write();
}

// ---- Busy ----

bool QuiltwickWindow::refuse_when_busy(const char* command, CommandGroup group) {
    // A load runs to its end without taking commands; the rest are refused
    // while the render reads the queue's files or a save rewrites them.
    const QString why = gate_->refusal(QLatin1String(command), group);
    if (why.isEmpty()) return false;
    log_info("Ignoring %s while %s", command,
             gate_->current() == Activity::Saving ? "the project is being saved" : "stitching");
    status_label->setText(why);
    return true;
}

// ---- Commands ----

// After a save or a load: the project at path is the current one, its folder
// the one both project dialogs open in, and it heads the recent list.
void QuiltwickWindow::make_current_project(const QString& path) {
    project_session_->set_project_path(path);
    const QString folder = QFileInfo(path).absolutePath();
    folders.last_project_open = folder;
    folders.last_project_save = folder;
    settings.setValue(QStringLiteral("last_project_open_folder"), folder);
    settings.setValue(QStringLiteral("last_project_save_folder"), folder);
    add_recent_project(path);
}

void QuiltwickWindow::new_project() {
    if (refuse_when_busy("New Project")) return;
    if (!queue_model->is_empty() &&
        !dialogs().message_box(this, DialogProvider::BoxKind::Question, QStringLiteral("New Project"),
                               QStringLiteral("Start a new project? Any unsaved changes in the current queue will be lost.")))
        return;
    // The soundtrack panel stays as it is.
    ProjectContents fresh;
    fresh.audio_track = project_session_->audio_track();
    fresh.soundtrack_mix = project_session_->soundtrack_mix();
    project_session_->load(fresh, QString());
    update_preview_aspect_ratio();
    stop_preview_for_project();
    update_window_title();
    update_ui();
    clear_history();  // a new project starts with nothing to undo
}

bool QuiltwickWindow::confirm_open_over_queue() {
    return queue_model->is_empty() ||
           dialogs().message_box(this, DialogProvider::BoxKind::Question, QStringLiteral("Open Project"),
                                 QStringLiteral("Open a project? Unsaved changes in the current queue will be lost."));
}

void QuiltwickWindow::open_project() {
    if (refuse_when_busy("Open Project")) return;
    if (!confirm_open_over_queue()) return;
    const QString path = dialogs().get_open_file_name(this, QStringLiteral("Open Quiltwick Project"),
                                                      folders.last_project_open,
                                                      QStringLiteral("Quiltwick Project (*.quiltwick);;All Files (*.*)"));
    if (path.isEmpty()) return;
    load_project_file(path);
}

void QuiltwickWindow::save_project() {
    if (refuse_when_busy("Save Project")) return;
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
    write_project_file(project_session_->project_path());
}

void QuiltwickWindow::save_project_as() {
    if (refuse_when_busy("Save Project As")) return;
    const QString chosen = dialogs().get_save_file_name(this, QStringLiteral("Save Project As"),
                                                        QDir(folders.last_project_save).filePath(QStringLiteral("project.quiltwick")),
                                                        QStringLiteral("Quiltwick Project (*.quiltwick)"));
    // With its extension, and asked about when it replaces a file (another project's media copies go with it).
    const QString path = confirm_save_target(this, dialogs(), QStringLiteral("Save Project As"), chosen,
                                             QStringLiteral(".quiltwick"), project_session_->project_path());
    if (path.isEmpty()) return;
    write_project_file(path);
}

void QuiltwickWindow::delete_project() {
    if (refuse_when_busy("Delete Project")) return;
    if (project_session_->project_path().isEmpty()) {
        dialogs().message_box(this, DialogProvider::BoxKind::Information, QStringLiteral("Delete Project"),
                              QStringLiteral("No project file currently loaded to delete."));
        return;
    }
    const QString base = QFileInfo(project_session_->project_path()).fileName();
    const QString assets = project_names(project_session_->project_path()).assets_folder;
    QString question = QStringLiteral("Are you sure you want to delete the project file '%1' from disk? "
                                      "This cannot be undone.")
                           .arg(base);
    if (QFileInfo(assets).isDir()) {
        question += QStringLiteral("\n\nThe media copies that saving put in '%1' are deleted with it.")
                        .arg(QDir::toNativeSeparators(assets));
        const QStringList foreign = foreign_asset_entries(project_session_->project_path());
        if (!foreign.isEmpty())
            question += QStringLiteral(" Your own files there are kept: %1.").arg(short_list(foreign));
    }
    if (!dialogs().message_box(this, DialogProvider::BoxKind::Question, QStringLiteral("Delete Project"), question))
        return;
    ProjectDeletion deletion;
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
    kept.media_items.clear();
    kept.orientation = output_shapes().first().value;
    project_session_->load(kept, QString());
    update_preview_aspect_ratio();
    stop_preview_for_project();
    update_window_title();
    update_ui();
    clear_history();  // the entries' files are gone: nothing to undo into
}

void QuiltwickWindow::open_recent_project(const QString& path) {
    if (refuse_when_busy("Open Recent")) return;
    const QString normalized = normalize_project_path(path);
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
    if (!confirm_open_over_queue()) return;
    load_project_file(normalized);
}

void QuiltwickWindow::clear_recent_projects() {
    recent_projects.clear();
    settings.setValue(QStringLiteral("recent_projects"), QVariantList());
    update_recent_menu();
}

void QuiltwickWindow::add_recent_project(const QString& file_path) {
    const QString path = normalize_project_path(file_path);
    QStringList list;
    for (const QString& p : std::as_const(recent_projects)) list << normalize_project_path(p);
    list.removeOne(path);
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
    recent_menu->clear();
    if (recent_projects.isEmpty()) {
        QAction* none = recent_menu->addAction(QStringLiteral("No Recent Projects"));
        none->setEnabled(false);
        return;
    }
    QHash<QString, int> name_count;
    for (const QString& path : std::as_const(recent_projects)) ++name_count[QFileInfo(path).fileName()];
    for (const QString& path : std::as_const(recent_projects)) {
        const QFileInfo info(path);
        // The base name; the folder too where another entry has the same name.
        QString text = info.fileName();
        if (name_count.value(info.fileName()) > 1)
            text += QStringLiteral(" \u2014 ") + QDir::toNativeSeparators(info.absolutePath());
        QString tip = QDir::toNativeSeparators(path);
        if (!info.isFile()) {
            text += QStringLiteral(" (missing)");
            tip += QStringLiteral("\nThis file is no longer there.");
        }
        QAction* action = recent_menu->addAction(text);
        action->setStatusTip(path);
        action->setToolTip(tip);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { open_recent_project(path); });
    }
    recent_menu->addSeparator();
    QAction* clear = recent_menu->addAction(QStringLiteral("Clear History"));
    connect(clear, &QAction::triggered, this, &QuiltwickWindow::clear_recent_projects);
}

// ---- Save ----

void QuiltwickWindow::stop_preview_for_project() {
    preview_pane->release();
    preview_pane->show_placeholder();
}

void QuiltwickWindow::write_project_file(const QString& file_path) {
    if (refuse_when_busy("a second save")) return;
    log_info("Writing project file to path: %s", file_path);
    preview_pane->release();

    // While the copies run, no command may change the queue or start another
    // save or load: the gate switches everything the user can reach off.
    ActivityGate::Token saving = gate_->begin(Activity::Saving);
    const bool bar_visible = progress_bar->isVisible();
    const int bar_value = progress_bar->value();
    const QString status_text = status_label->text();
    auto restore = [&] {
        saving.release();
        progress_bar->setVisible(bar_visible);
        progress_bar->setValue(bar_value);
        status_label->setText(status_text);
    };

    QStringList missing;  // sources that could not be copied
    AssetSaveResult result;
    QList<AssetRow> rows;
    QString audio_source;
    try {
        ProjectSaveRequest request;
        request.project_file = file_path;
        for (int i = 0; i < queue_model->count(); ++i) {
            const QueueEntry& entry = queue_model->at(i);
            if (entry.kind == QueueEntry::Kind::BareText) continue;
            const QString path = entry.path.value_or(QString());
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                rows << AssetRow{i, path, entry.kind == QueueEntry::Kind::Image, entry.rotation};
            } else {
                log_warning("File not found on disk or invalid: %s", path);
                if (!path.isEmpty()) {
                    missing << path;
                    request.reserved_paths << path;
                }
            }
        }
        audio_source = project_session_->audio_track().path;
        if (!audio_source.isEmpty() && !QFileInfo(audio_source).isFile()) {
            log_warning("File not found on disk or invalid: %s", audio_source);
            missing << audio_source;
            request.reserved_paths << audio_source;
            audio_source.clear();
        }
        rows += history_asset_rows(file_path, rows, audio_source);
        request.rows = rows;
        request.audio_source = audio_source;

        result = run_project_save(request);
        log_info("Saved %s: %s files copied (%s bytes), %s linked, %s already in place, %s pruned",
                 QFileInfo(file_path).fileName(), result.files_copied, result.bytes_copied, result.files_linked,
                 result.files_in_place, result.pruned.size());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        restore();
        const QString text = error_text(error);
        log_exception(LogLevel::Error, QStringLiteral("Failed to save project file: %1").arg(text), error);
        dialogs().message_box(this, DialogProvider::BoxKind::Critical, QStringLiteral("Error Saving Project"),
                              QStringLiteral("Failed to save project:\n") + text);
        close_if_asked_during_save();
        return;
    }
    restore();
    // Whatever follows, a close asked for during the save happens after it.
    const auto close_later = qScopeGuard([this] { close_if_asked_during_save(); });

    // The file is written: the entries now point at their assets. Each
    // record is taken as it is now, so a probe result that came in meanwhile stays.
    QHash<int, PlacedAsset> placed_by_row;
    for (const PlacedAsset& p : std::as_const(result.placed)) placed_by_row.insert(p.row, p);
    for (int i = 0; i < queue_model->count(); ++i) {
        const auto it = placed_by_row.constFind(i);
        if (it == placed_by_row.cend() || queue_model->at(i).kind == QueueEntry::Kind::BareText) continue;
        QueueEntry own = queue_model->at(i);
        own.path = QDir::toNativeSeparators(it->asset_path);
        if (it->turned) own.rotation = 0;
        queue_model->replace(i, own);
    }
    if (result.audio) {
        AudioTrackSettings track = project_session_->audio_track();
        track.path = QDir::toNativeSeparators(result.audio->asset_path);
        project_session_->adjust_audio_track(track, false);
    }
    carry_history_through_save(file_path, rows, result, audio_source);

    make_current_project(file_path);
    update_window_title();
    handle_selection_changed();
    if (!missing.isEmpty()) {
        // Saved, but not whole: the entries keep naming where their files were,
        // and the "*" stays until a save has every file.
        mark_modified();
        QStringList shown;
        for (const QString& path : std::as_const(missing)) shown << QDir::toNativeSeparators(path);
        log_warning("Project saved without %s missing file(s): %s", missing.size(), shown.join(QStringLiteral(", ")));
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

AssetSaveResult QuiltwickWindow::run_project_save(const ProjectSaveRequest& request) {
    // The file work runs on a thread of its own; this thread keeps the window
    // drawn and answering (every command is refused while the save runs) and
    // shows the progress, from 0 with the bytes copied, at most ten times a
    // second once the save has taken half a second.
    struct Shared {
        std::atomic_bool live{true};  // progress that arrives after the end is dropped
        QElapsedTimer clock, since_shown;
    };
    const auto shared = std::make_shared<Shared>();
    shared->clock.start();
    shared->since_shown.start();
    AssetSaveResult saved;
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            saved = save_project_with_assets(
                request,
                [&](const AssetSaveResult& placed) {
                    // The records as they are at this moment (probe results
                    // included), read where the entries live.
                    QByteArray bytes;
                    QMetaObject::invokeMethod(
                        this,
                        [&] { bytes = serialize_project(contents_for_save(placed), platform_line_end()); },
                        Qt::BlockingQueuedConnection);
                    return bytes;
                },
                [this, shared](qint64 done, qint64 total, const QString& source) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, shared, done, total, source] {
                            if (!shared->live || shared->clock.elapsed() <= SHOW_PROGRESS_AFTER_MS ||
                                shared->since_shown.elapsed() < 100)
                                return;
                            shared->since_shown.restart();
                            if (!progress_bar->isVisible()) progress_bar->show();
                            progress_bar->setValue(total > 0 ? int(done * 100 / total) : 0);
                            status_label->setText(
                                QStringLiteral("Saving project: copying %1").arg(QFileInfo(source).fileName()));
                        },
                        Qt::QueuedConnection);
                });
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->setObjectName(QStringLiteral("project_save"));
    QEventLoop loop;
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // The loop also ends when the application is asked to quit: the save still
    // runs to its end, and it may need this thread for the project's bytes.
    while (!thread->wait(20)) QCoreApplication::processEvents();
    shared->live = false;
    if (failure) std::rethrow_exception(failure);
    return saved;
}

void QuiltwickWindow::close_if_asked_during_save() {
    if (!_close_after_save) return;
    _close_after_save = false;
    QTimer::singleShot(0, this, &QWidget::close);
}

ProjectContents QuiltwickWindow::contents_for_save(const AssetSaveResult& result) const {
    QHash<int, const PlacedAsset*> placed_by_row;
    for (const PlacedAsset& p : result.placed) placed_by_row.insert(p.row, &p);
    ProjectContents contents = project_session_->contents();
    contents.media_items.clear();
    for (int i = 0; i < queue_model->count(); ++i) {
        QueueEntry entry = queue_model->at(i);
        if (entry.kind == QueueEntry::Kind::BareText) continue;
        if (const PlacedAsset* placed = placed_by_row.value(i)) {
            entry.path = placed->relative_path;
            if (placed->turned) entry.rotation = 0;
        }
        contents.media_items << entry;
    }
    // A soundtrack whose file is missing keeps its path, so the next save can copy it.
    if (result.audio) contents.audio_track.path = result.audio->relative_path;
    return contents;
}

// ---- Load ----

void QuiltwickWindow::load_project_file(const QString& path) {
    if (refuse_when_busy("Open Project")) return;
    log_info("Loading project from file: %s", path);
    const ActivityGate::Token loading = gate_->begin(Activity::Loading);

    // The whole file is read and checked first; the window changes only when
    // all of it is good.
    // A save of this project that was cut short is finished (or undone) first,
    // so that every entry shows its own file.
    if (QFileInfo(path).isFile()) recover_interrupted_saves(path);
    ProjectDocument doc;
    try {
        doc = read_project_document(path);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString text = error_text(error);
        log_exception(LogLevel::Error, QStringLiteral("Failed to load project file: %1").arg(text), error);
        dialogs().message_box(this, DialogProvider::BoxKind::Critical, QStringLiteral("Error Opening Project"),
                              QStringLiteral("Failed to load project:\n") + text);
        return;
    }

    apply_project_document(doc, path);
    make_current_project(path);

    stop_preview_for_project();
    update_window_title();
    update_ui();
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

    for (const QueueEntry& entry : std::as_const(doc.media_items)) {
        const QString file = entry.path.value_or(QString());
        if (file.isEmpty()) continue;
        if (entry.kind == QueueEntry::Kind::Video) {
            pre_cache_video_thumbnail(file);
            if (!entry.duration || *entry.duration == 0.0) probe_video_duration(file);
        } else if (entry.kind == QueueEntry::Kind::Image) {
            pre_cache_image_in_background(file);
        }
    }
}

}  // namespace qw
