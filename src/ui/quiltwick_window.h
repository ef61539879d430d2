#pragma once

#include <QIcon>
#include <QImage>
#include <QVariant>
#include <QHash>
#include <QList>
#include <QElapsedTimer>
#include <QSet>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "project/queue_entry.h"
#include "session/activity_gate.h"
#include "shell/job.h"
#include "ui/painted_icons.h"
#include "ui/window_folders.h"
#include "update/update_manager.h"

#include <memory>

class QAction;
class QShortcut;
class QAudioOutput;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QStackedWidget;
class QThread;
class QTimer;
class QToolButton;

namespace qw {

class AspectRatioWidget;
struct OverlayGeometry;
struct AssetRow;
struct SoundtrackMix;
struct AssetSaveResult;
struct ProjectSaveRequest;
class DialogProvider;
class EditHistory;
class ProjectFileController;
struct ProjectLoadDetails;
struct ProjectSaveDetails;
class ProjectSession;
class SoundtrackPanel;
struct ProjectContents;
struct ProjectDocument;
class MasterMuteProbe;
class MediaFollower;
class MediaJobs;
class PreviewImageCache;
class OverlayPanel;
class PreviewPane;
class QueueModel;
class RecoveryKeeper;
class RecoverySlotSearch;
class StitchController;
class WholeVideoController;
class VideoFrameView;
using StitchOutcome = JobOutcome;  // as stitch_worker.h has it
class AboutDialog;

// The application's one window. Its implementation is spread over topic files:
//   quiltwick_window_layout.cpp   construction, styles, orientation and frame rate,
//                                 window events (resize, close, menu bar tooltips)
//   quiltwick_window_status.cpp   entry display, status line, selection
//   quiltwick_window_queue.cpp    queue editing commands
//   quiltwick_window_preview.cpp  what the preview pane (preview_pane.h) shows and plays
//   quiltwick_window_stitch.cpp   stitch control and frame-rate checks
//   quiltwick_window_audio.cpp    custom audio track panel
//   quiltwick_window_project.cpp  project commands, title, recent projects
//   quiltwick_window_system.cpp   master mute, update check, About, desktop shortcut
//   quiltwick_window_undo.cpp     undo and redo of the editing state
//   quiltwick_window_recovery.cpp the recovery copy of unsaved work
// Everything here lives on the GUI thread. Widgets are owned through Qt's
// parent chain. The state is private: code outside drives the window through its
// public methods and its queue model, finds its widgets, actions and timers by
// object name (each one is named as its member, e.g. "btn_stitch"), reaches its
// background media jobs and preview cache as the children "media_jobs" and
// "preview_image_cache", and reads the remembered folders and the session's
// values through session().
class QuiltwickWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QVariantMap session READ session)
public:
    explicit QuiltwickWindow(QWidget* parent = nullptr);
    ~QuiltwickWindow() override;

    // Read-only: each remembered folder and session value under its member's
    // name ("last_video_folder", "current_project_path", "recent_projects", ...).
    QVariantMap session() const;

    // ---- Frame: orientation, frame rate, title (layout file) ----
    void on_orientation_changed_ui(int index);
    void sync_menu_checked(int index);
    // Any value; converted to one of 24, 30, 60, 120 (else 24).
    void set_frame_rate_ui(const QVariant& rate);
    void update_preview_aspect_ratio();
    void custom_set_enabled(bool enabled);
    // "portrait" or "landscape".
    QString orientation() const;

    // ---- Status and selection (status file) ----
    void update_ui();
    void handle_selection_changed();
    // The queue (also the child "queue_model"; its view is "queue_view").
    QueueModel& queue() const { return *queue_model; }
    // What the user is making: the queue, its settings, the undo history and
    // whether it is saved. The panels show it and change it through it.
    ProjectSession& project_session() const { return *project_session_; }
    // What the window is doing; the commands follow it.
    ActivityGate& activity_gate() const { return *gate_; }
    // "Cancel Stitch" does nothing this long after the start (a double-click's second click).
    static constexpr qint64 STITCH_CANCEL_GRACE_MS = 500;
    // The stitch, its temporary files and the stitched result with its state.
    StitchController& stitch_controller() const { return *stitch_controller_; }
    // The selected rows in the order they were selected; ascending when sorted.
    QList<int> selected_rows(bool sorted = false) const;
    // Selects the row alone and makes it current.
    void select_row(int row);

    // ---- Queue editing (queue file) ----
    void add_video_clicked();
    void add_image_clicked();
    void add_fade_in_clicked();
    void add_fade_out_clicked();
    void add_cross_fade_clicked();
    void insert_transition(const QString& transition_type, double duration);
    void set_duration_clicked();
    void edit_durations(const QList<int>& rows);
    void edit_transition_duration(int row);
    void rotate_image_clicked();
    void rotate_single_image(int row);
    void trim_video(int row);
    void on_item_double_clicked(const QModelIndex& index);
    void show_context_menu(const QPoint& pos);
    void copy_items();
    void paste_items();
    void remove_videos();
    void remove_single_item(int row);
    void move_up();
    void move_down();
    // The queue's context menu for a row (-1: empty space), without running it;
    // nullptr when the entry is not a record. The caller owns the menu.
    std::unique_ptr<QMenu> build_context_menu(int row);
    // The dialogs and menus the commands open; the real ones unless a test has
    // put its own in with set_dialog_provider.
    DialogProvider& dialogs();
    // nullptr: the real dialogs again.
    void set_dialog_provider(std::shared_ptr<DialogProvider> provider);

    // ---- Preview and playback (preview file) ----
    // Builds video_widget, audio_output and media_player once (right after the
    // first paint: the multimedia back end takes half a second to start); null
    // until then, so code that may run earlier calls it first.
    void ensure_media_player();
    void update_image_preview();
    // The overlay field's text as the output frame places it.
    OverlayGeometry current_overlay() const;
    void play_pause_video();
    void stop_video();
    // The whole queue as it will render, live: the main menu's "Play Whole
    // Video", and Play with no row selected when there is no stitched video
    // to replay.
    void play_whole_video();
    WholeVideoController& whole_video() const { return *whole_video_; }
    void update_time_label(qint64 position, qint64 duration);
    void set_volume(int val);
    void toggle_mute();
    // Adds files dropped from a file manager, in order: videos and images as the
    // add commands add them (by extension), a project file is opened, anything
    // else is skipped with a note on the status line.
    void add_dropped_files(const QStringList& paths);

    // ---- Stitching (stitch file) ----
    void stitch_videos();
    void cancel_stitch();
    // A dissolving cross-fade between every two clips or stills that meet with
    // no marker between them (one step; the duration asked once).
    void cross_fade_between_all();
    // Every transition marker out of the queue (one step).
    void remove_all_transitions();
    // How the cross-fade marker at row blends (transition_style.h); one step.
    void set_cross_fade_style(int row, const QString& style);
    // How the still or clip at row fills the frame (framing.h); "" follows the
    // project's framing. One step.
    void set_entry_framing(int row, const QString& framing);
    // The framing an entry renders with: its own, else the project's.
    QString framing_of(const QueueEntry& entry) const;
    void on_stitch_finished(StitchOutcome outcome, const QString& message);
    // A finished stitch's output becomes the result: the temporary file that
    // "Save Video" copies and the preview replays (removed at close).
    void take_stitched_result(const QString& file);
    // Asks first when the result was made before the last changes.
    void save_stitched_video();
    void check_uploaded_frame_rates();

    // ---- Media: probing, thumbnails, image cache (media file) ----
    // Queues a background length and frame-rate probe of the video; returns at once.
    void probe_video_duration(const QString& file_path);
    // A probe's result: written into every entry of that file (frame_rate may be invalid: absent).
    void on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate);
    // Makes sure the video's thumbnail is decoded, on disk, or on its way.
    void pre_cache_video_thumbnail(const QString& video_path);
    // Decodes an image file into preview_image_cache (upright, bounded size) unless it is there.
    void pre_cache_image(const QString& path);
    // Like pre_cache_image, but on the media jobs' pool: many photos never hold up
    // the window. Also the way back for a picture the cache has dropped.
    void pre_cache_image_in_background(const QString& path);

    // ---- Custom audio track (audio file; the panel is SoundtrackPanel) ----
    // The stop box takes the track's length when its background probe ends.
    void browse_audio_clicked();
    void clear_audio_clicked();
    void on_audio_probed(const QString& path, double length);
    // The clips' sound under the soundtrack, as the panel's row shows it.
    SoundtrackMix soundtrack_mix() const;
    void set_soundtrack_mix(const SoundtrackMix& mix);
    // The preview with the overlay as the stitch burns it, and the field's warning.
    void update_overlay_preview();

    // ---- Project commands (project file) ----
    void new_project();
    void open_project();
    void save_project();
    void save_project_as();
    void delete_project();
    void open_recent_project(const QString& path);
    void clear_recent_projects();
    void add_recent_project(const QString& file_path);
    void update_recent_menu();
    // The title without "*": the current state becomes the saved one.
    void update_window_title();
    void mark_modified();
    // Starts loading a project file into the window (read in the background;
    // the window changes when all of it is good); reports failures to the user.
    void load_project_file(const QString& path);
    // Starts saving the project with its assets folder to file_path (in the
    // background, over the contents as they are now); reports the end to the user.
    void write_project_file(const QString& file_path);
    // True while a save copies files.
    bool is_saving_project() const { return gate_->current() == Activity::Saving; }
    // The background saves and opens of project files ("project_files").
    ProjectFileController& project_files() const { return *project_files_; }
    // What the window is busy with (the activity gate's value). While it
    // stitches or saves, every command that would change the queue, its
    // settings or the project files is refused (or its control disabled).
    using BusyMode = Activity;
    BusyMode busy_mode() const { return gate_->current(); }

    // ---- Undo and redo (undo file) ----
    // Drops every undo and redo step; the current state is the new starting
    // point. New and opening a project call it once the new state is in place.
    void clear_history();
    // The main menu's "Undo <what>" and "Redo <what>" do the same.
    void undo();
    void redo();

    // ---- Recovery copy of unsaved work (recovery file) ----
    // Start-up calls this once the window is shown: each copy left by an
    // earlier run is offered ("Restore" or "Discard") until one is restored;
    // the user is told of those left for the next start.
    void offer_recovery();
    // This window's copy beside the thumbnail folder: <cache>/recovery.quiltwick
    // for the first window, recovery-2.quiltwick for a second one, and so on.
    QString recovery_file_path() const;

    // ---- Desktop integration and updates (system file) ----
    void check_system_master_audio_state();
    void start_update_check();
    void on_update_available(const QString& latest_version, const QString& target_url,
                             const QString& release_notes, const QString& sha256);
    void on_update_error(const QString& error_msg);
    void show_about_dialog();
    // Update server, trust store and installer hand-off; nullptr: the real ones.
    void set_update_services(std::shared_ptr<update::UpdateServices> services);
    // True while the background update check is running.
    bool update_check_running() const;
    // After the installer has started: quits once a running save has ended;
    // asks before stopping a running stitch (no: the window stays). The close
    // asks nothing more: a stitched video never saved is kept in the output
    // folder instead.
    void quit_for_update();
    // "Add Desktop Shortcut": hands the window to the desktop shortcut helper.
    void add_desktop_shortcut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction steps, in order (layout file).
    void init_settings_and_folders();
    void build_menu_bar();
    void build_main_menu();
    // The main menu's own icons (not in the first frame), read after it.
    void load_main_menu_icons();
    void build_hidden_actions();
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void restore_window_settings();
    void write_close_settings();
    // Gives every widget, action and timer member its member's name as object name.
    void name_parts();
    // ---- Keyboard and screen readers (keyboard file) ----
    // The main menu's keys through the window, Ctrl+Y, F10, Enter, Shift+F10
    // and the Menu key on rows, the button commands in the menu (construction).
    void build_keyboard_paths();
    // Accessible names of the controls that show no text.
    void name_controls();
    // Opens the main menu below its button, its first runnable entry marked.
    void open_main_menu();
    // The queue's context menu beside the current row (the keyboard's way).
    void open_context_menu_at_current();
    // "Stitch Media" and "Save Video..." in the menu as their buttons are.
    void sync_button_commands();
    bool keyboard_event_filter(QObject* watched, QEvent* event);
    // Puts the focus back on a control that can run when a lock took it away.
    void keep_keyboard_focus();
    // A picture has arrived in the preview's cache: the still's file, or the
    // video whose thumbnail it is (media file).
    void on_picture_ready(const QString& path);
    // The path of the one selected entry's record, "" unless exactly one is selected.
    QString single_selected_path() const;
    // The paths that name ordinary files; the others (pipes, devices, folders)
    // are refused with one box listing them (queue file).
    QStringList only_regular_files(const QStringList& paths);
    // Undo history: its actions, built last in construction (undo file).
    void build_edit_history();
    // The panels show the session's values and hand the user's edits to it (undo file).
    void bind_session();
    // The commands as the activity gate allows them (stitch file).
    void apply_activity();
    // The title's "*" follows the session's modified flag (undo file).
    void on_modified_changed(bool modified);
    // The title as the session is now, "*" when modified (project file).
    void show_title();

    // ---- Stitch state and readability (stitch file) ----
    // Makes the stitch controller and ties its reports to the widgets (construction).
    void make_stitch_controller();
    // The Save Video tooltip, the status line's note and the replay offer say
    // whether the result matches the queue.
    void show_stitch_result_state();
    // "Save Video" after its checks: the file dialog and the copy. True when saved.
    bool save_stitched_video_as(bool ask_when_out_of_date);
    // Closing: true when it may go on. A result never saved is offered to be
    // saved or discarded first; closing for an update keeps it in the output
    // folder without asking (no one may be there to answer).
    bool settle_unsaved_video_before_close();
    // The stitched result the preview replays ("" none), and the replay offer's text.
    QString stitched_result_to_replay() const;
    QString replay_text() const;
    // The stitched result belongs to the queue it was made from: forgotten
    // (its temporary file removed, a saved copy left alone) when that queue is
    // replaced, or when a later stitch of a changed queue fails or is cancelled.
    void forget_stitched_result();

    // The saved or loaded project becomes the current one (project file).
    void make_current_project(const QString& path);
    // Project file: the session takes a document read whole, as a new
    // starting point belonging to project_path (modified: restored unsaved
    // work); the media's lengths and pictures follow in the background.
    void apply_project_document(const ProjectDocument& doc, const QString& project_path, bool modified = false);

    // ---- Recovery (recovery file) ----
    // The keeper of the recovery copy, built once the session is; its slot
    // was searched from the start of construction (recovery_slot_search).
    void init_recovery(RecoverySlotSearch search);
    // "Restore": the work goes back into the window as unsaved changes.
    void restore_recovered_work(const ProjectDocument& doc);

    // ---- Shutdown (shutdown file) ----
    void _stop_and_wait_thread(QThread* thread, int wait_ms = 1000);
    // Asks the update threads to stop; waits up to wait_ms (-1: to their end).
    void _stop_update_threads(int wait_ms);
    // Appends a video or image entry as the add commands do, probed and cached (queue file).
    void append_media_entry(const QString& path, bool is_video, double image_duration);
    // The preview's title line with the output format (preview file).
    void update_preview_header();
    // Preview file: the video page draws the overlay over the player's source
    // when that is the selected queue clip; the stitched result has it burnt in.
    void update_playback_overlay();
    // The whole-video preview's controller and its ties to the pane.
    void init_whole_video();
    void on_whole_video_active(bool active);
    // The rows' thumbnails from the picture cache: for the picture that is
    // ready, or (ready empty) for the rows given, from what the cache holds.
    void show_row_pictures(const QString& ready, int first_row = 0, int last_row = -1);
    // The keys of commands that wait for a stitch or a save: a note instead of silence.
    void update_refusal_shortcuts();
    // Play with nothing selected: enabled once the queue holds media.
    void update_idle_transport();
    // Accepts files dragged in from outside onto the queue (preview file).
    void install_file_drop();
    // btn_vol's icon and tooltip from the computer's last known mute state and the slider.
    void show_volume_button_state();
    // Lifts the computer's mute off the GUI thread; logs `log_text` and reports
    // on the status line when it was muted (system file).
    void unmute_computer_if_muted(const QString& log_text);
    // True (logged, the status line says why) when the activity gate does not
    // allow the command now (project file).
    bool refuse_when_busy(const char* command, CommandGroup group = CommandGroup::Editing);
    // Project file: true when the queue is empty or may be replaced.
    bool confirm_open_over_queue();
    // Project file: the controller of project saves and opens and what the
    // window shows of them.
    void init_project_files();
    void start_project_save(const QString& file_path, bool overwrite);
    void on_project_saved(const JobResult& result, const ProjectSaveDetails& details);
    void on_project_read(const JobResult& result, const ProjectLoadDetails& details);
    void on_save_stalled(bool stalled);
    // Reload, save a copy or overwrite: the project file changed on disk.
    void ask_about_changed_project(const QString& path);
    // Project file: stops the player, drops its source and shows the placeholder.
    void stop_preview_for_project();

    // ---- State ----
    QSettings settings{QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick")};
    WindowFolders folders;
    update::PendingUpdate _pending_update;  // the latest offer of the update check
    // Update server, trust store and installer hand-off; empty: the real ones.
    std::shared_ptr<update::UpdateServices> update_services;
    QPointer<AboutDialog> about_dialog;  // the latest About dialog (kept after closing)
    ProjectSession* project_session_ = nullptr;  // child; what the user is making
    ActivityGate* gate_ = nullptr;               // child; what the window is doing
    StitchController* stitch_controller_ = nullptr;  // child; the stitch and its result
    MediaFollower* media_follower_ = nullptr;        // child; probes, unreadable files, pictures
    WholeVideoController* whole_video_ = nullptr;    // child; the preview of the whole video
    QSet<QString> frame_rates_asked_;  // the videos the last frame-rate box spoke for
    QElapsedTimer stitch_started_;     // a cancel in the first half second is a double-click's
    QHash<QAction*, QShortcut*> refusal_shortcuts_;
    QSet<QString> row_pictures_asked_;  // pictures decoded for the rows' thumbnails (asked once)  // children: a waiting command's keys say why
    bool _quitting_for_update = false;       // the close comes from the update's hand-off
    QPointer<QThread> update_thread;  // child; deletes itself when done
    QPointer<QThread> download_thread;
    PreviewImageCache* preview_image_cache = nullptr;  // child; decoded stills and thumbnails
    MediaJobs* media_jobs = nullptr;                    // child; probes, thumbnails, still decodes
    QStringList recent_projects;
    QList<QueueEntry> copied_items;  // the queue's own clipboard: copies of entries
    std::shared_ptr<DialogProvider> dialog_provider;  // empty: the real dialogs
    bool _closed = false;            // closed: no update check starts any more
    QTimer* system_audio_timer = nullptr;
    MasterMuteProbe* master_mute_probe = nullptr;  // child; asks the computer's mute off the GUI thread
    bool computer_master_muted = false;            // the probe's latest answer
    int pre_mute_volume = 70;                      // the slider's value before the volume button muted
    EditHistory* edit_history = nullptr;  // the session's undo steps
    RecoveryKeeper* recovery_ = nullptr;  // child; the recovery copy of unsaved work
    ProjectFileController* project_files_ = nullptr;  // child; project saves and opens
    // The progress bar and status line as they were when the running save began.
    struct StatusBeforeSave {
        bool bar_visible = false;
        int bar_value = 0;
        QString text;
    } _status_before_save;
    QAction* action_cancel_save = nullptr;  // Esc: leaves a stalled save behind

    // ---- Menu bar and menus ----
    QWidget* top_bar = nullptr;  // the row of command buttons above the panels
    QToolButton* main_menu_button = nullptr;
    QMenu* main_menu = nullptr;
    QAction* action_save = nullptr;     // menu bar save icon
    QAction* action_save_as = nullptr;  // menu bar save-as icon
    QAction* btn_add_video = nullptr;
    QAction* btn_add_image = nullptr;
    QAction* btn_remove = nullptr;
    QAction* action_new_project = nullptr;
    QAction* action_open_project = nullptr;
    QMenu* recent_menu = nullptr;
    QAction* action_save_project = nullptr;
    QAction* action_save_project_as = nullptr;
    QAction* action_delete_project = nullptr;
    QComboBox* combo_orientation = nullptr;  // never shown: holds the orientation
    QMenu* orientation_menu = nullptr;
    QAction* action_portrait = nullptr;
    QAction* action_landscape = nullptr;
    QMenu* frame_rate_menu = nullptr;
    QMenu* framing_menu = nullptr;  // the project's framing; actions "action_framing_<value>"
    // Its actions are "action_fps_24" and so on, one per output frame rate.
    QToolButton* about_btn = nullptr;
    QAction* paste_action = nullptr;
    QAction* delete_action = nullptr;
    QAction* action_play_whole_video = nullptr;
    QAction* action_add_video = nullptr;   // main menu, Ctrl+I
    QAction* action_add_image = nullptr;   // main menu, Ctrl+Shift+I
    QAction* action_cross_fade_all = nullptr;      // main menu "Cross-fade Between All"
    QAction* action_remove_transitions = nullptr;  // main menu "Remove All Transitions"
    QAction* action_stitch = nullptr;      // main menu, Ctrl+Return: as btn_stitch
    QAction* action_save_video = nullptr;  // main menu, Ctrl+E: as btn_save_video
    QAction* action_undo = nullptr;  // "Undo <what>", main menu
    QAction* action_redo = nullptr;  // "Redo <what>", main menu

    // ---- Left panel ----
    QSplitter* splitter = nullptr;
    QScrollArea* left_scroll = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_down = nullptr;
    QPushButton* btn_duration = nullptr;
    QPushButton* btn_rotate = nullptr;
    QPushButton* btn_fade_in = nullptr;
    QPushButton* btn_fade_out = nullptr;
    QPushButton* btn_cross_fade = nullptr;
    QListView* queue_view = nullptr;
    QueueModel* queue_model = nullptr;  // the session's queue
    SoundtrackPanel* soundtrack_panel = nullptr;  // "audio_group": the soundtrack, bound to the session
    OverlayPanel* overlay_panel = nullptr;  // "overlay_group": the overlay text, bound to the session
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_save_video = nullptr;
    QPushButton* btn_stitch = nullptr;

    // ---- Right panel ----
    PreviewPane* preview_pane = nullptr;  // the preview, player and volume
};

}  // namespace qw
