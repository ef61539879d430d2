// QuiltwickWindow: construction, styles, orientation and frame rate, and the
// window's own events (resize, close, menu bar tooltips).
#include "ui/quiltwick_window.h"

#include "session/edit_history.h"
#include "session/media_follower.h"
#include "session/project_session.h"
#include "ui/overlay_panel.h"
#include "ui/preview_pane.h"
#include "ui/soundtrack_panel.h"
#include "session/recovery_keeper.h"
#include "session/stitch_controller.h"
#include "session/whole_video_controller.h"

#include <QUndoStack>

#include "media/media_jobs.h"
#include "stitch/stitch_worker.h"
#include "ui/overlay_preview.h"
#include "media/preview_image_cache.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "stitch/onepass_plan.h"
#include "ui/aspect_ratio_widget.h"
#include "ui/focus_ring.h"
#include "project/framing.h"
#include "project/output_options.h"
#include "project/project_file.h"
#include "ui/painted_icons.h"
#include "session/queue_model.h"
#include "ui/styles.h"
#include "ui/video_frame_view.h"
#include "ui/window_geometry.h"

#include <QActionGroup>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace qw {

namespace {

QIcon icon_file(const QString& name) {
    // A missing file gives an empty icon; the control still works.
    return QIcon(get_asset_path(QStringLiteral("icons/") + name));
}

}  // namespace

QuiltwickWindow::QuiltwickWindow(QWidget* parent) : QMainWindow(parent) {
    // 1. Settings store, default folders, last-used folders.
    init_settings_and_folders();
    // This window's recovery slot (beside the thumbnail folder) is locked
    // meanwhile on another thread.
    RecoverySlotSearch recovery_slot_search = RecoverySlotSearch::start(QFileInfo(folders.cache).absolutePath());

    // 2. Size, window style sheet, window icon.
    setMinimumSize(850, 500);
    setStyleSheet(styles::window_style_sheet(get_asset_path(QStringLiteral("icons/up_arrow.png")),
                                             get_asset_path(QStringLiteral("icons/down_arrow.png")),
                                             get_asset_path(QStringLiteral("icons/check.png"))));
    // The window icon (icon.ico, every size decoded) follows the first paint.

    // 3. Painted icons, made once; the queue's entries share theirs.
    // The document and the activity gate come first: every panel binds to them.
    project_session_ = new ProjectSession(this);
    project_session_->setObjectName(QStringLiteral("project_session"));
    gate_ = new ActivityGate(this);
    gate_->setObjectName(QStringLiteral("activity_gate"));
    connect(gate_, &ActivityGate::changed, this, [this] { apply_activity(); });
    make_stitch_controller();
    queue_model = &project_session_->queue();
    edit_history = &project_session_->history();
    queue_model->set_icons({create_video_icon(), create_image_icon(), create_fade_in_icon(), create_fade_out_icon(),
                            create_cross_fade_icon()});

    // 4. Master-mute poll.
    system_audio_timer = new QTimer(this);
    system_audio_timer->setInterval(2000);
    connect(system_audio_timer, &QTimer::timeout, this, &QuiltwickWindow::check_system_master_audio_state);
    system_audio_timer->start();

    // 5. Recent projects.
    recent_projects = read_recent_projects(settings);

    // 6.-9. Menu bar, main menu, About button, hidden actions.
    build_menu_bar();
    build_main_menu();
    about_btn = new QToolButton(top_bar);
    about_btn->setText(QStringLiteral("About"));
    about_btn->setToolTip(QStringLiteral("About Quiltwick"));
    connect(about_btn, &QToolButton::clicked, this, &QuiltwickWindow::show_about_dialog);
    about_btn->setFocusPolicy(Qt::StrongFocus);
    top_bar->layout()->addWidget(about_btn);
    // Once in its place: moved with a sheet of its own, it would be polished twice.
    about_btn->setStyleSheet(styles::about_button_style_sheet());
    build_hidden_actions();

    // 10. Title.
    update_window_title();

    // 11.-14. Central widget: left panel (scrollable) | right panel.
    auto* central = new QWidget(this);
    auto* central_layout = new QHBoxLayout(central);
    central_layout->setContentsMargins(10, 10, 10, 10);
    splitter = new QSplitter(Qt::Horizontal, central);
    central_layout->addWidget(splitter);
    left_scroll = new QScrollArea(splitter);
    left_scroll->setWidgetResizable(true);
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own for Tab: it scrolls to the control that has the focus.
    left_scroll->setFocusPolicy(Qt::NoFocus);
    left_scroll->setWidget(build_left_panel());
    // The panel keeps its controls' width even when it scrolls up and down (a
    // short screen, a status text wrapped over several lines): room for the
    // vertical scroll bar is kept beside it.
    left_scroll->setMinimumWidth(left_scroll->widget()->minimumSizeHint().width() +
                                 left_scroll->verticalScrollBar()->sizeHint().width());
    splitter->addWidget(left_scroll);
    splitter->addWidget(build_right_panel());
    setCentralWidget(central);

    // 15. Preview ratio, recent menu.
    update_preview_aspect_ratio();
    update_recent_menu();

    // 16. Geometry, state, splitter.
    restore_window_settings();

    // 17. One update check, a little after start.
    QTimer::singleShot(5000, this, &QuiltwickWindow::start_update_check);

    // Background media work and the preview's decoded pictures.
    preview_image_cache = new PreviewImageCache(PREVIEW_CACHE_BUDGET_BYTES, this);
    media_jobs = new MediaJobs(MediaJobLimits{}, this);
    media_follower_ =
        new MediaFollower(*project_session_, *gate_, *media_jobs, *preview_image_cache, folders.cache, this);
    media_follower_->setObjectName(QStringLiteral("media_follower"));
    connect(media_follower_, &MediaFollower::entries_refreshed, this, &QuiltwickWindow::update_ui);
    connect(media_follower_, &MediaFollower::picture_ready, this, &QuiltwickWindow::on_picture_ready);
    connect(media_follower_, &MediaFollower::frame_rate_check_due, this, &QuiltwickWindow::check_uploaded_frame_rates);
    connect(media_jobs, &MediaJobs::audio_probed, this, &QuiltwickWindow::on_audio_probed);
    init_whole_video();

    build_edit_history();
    bind_session();
    init_recovery(std::move(recovery_slot_search));
    init_project_files();
    name_parts();
    install_file_drop();
    build_keyboard_paths();
    FocusRing::install();
    update_preview_header();

    // The media player follows the first paint (see ensure_media_player).
    installEventFilter(this);
}

QuiltwickWindow::~QuiltwickWindow() {
    // Children are deleted by the QWidget base after this object's members are
    // gone; none of their last signals may reach a handler any more.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
    // Nothing posted to the window runs from here on, and the whole-video
    // preview ends while every member is still whole: its sound output runs
    // the event loop while it closes (the PulseAudio back end does).
    QCoreApplication::removePostedEvents(this);
    delete whole_video_;
    whole_video_ = nullptr;
    // A stitch still running (the window was never closed) ends before its
    // thread object goes, and its files with it; the gate it holds is still there.
    delete stitch_controller_;
    stitch_controller_ = nullptr;
    // The process must not go on to its exit under a running update thread
    // (closed or not, the window waits for it here).
    _stop_update_threads(-1);
    // Ends the background jobs (every tool run is bounded) before the members go.
    delete media_jobs;
    media_jobs = nullptr;
    // The preview pane, a child, deletes its player before its video output.
}

void QuiltwickWindow::name_parts() {
    const std::pair<QObject*, const char*> parts[] = {
        {system_audio_timer, "system_audio_timer"},
        {main_menu, "main_menu"},
        {action_save, "action_save"},
        {action_save_as, "action_save_as"},
        {btn_add_video, "btn_add_video"},
        {btn_add_image, "btn_add_image"},
        {btn_remove, "btn_remove"},
        {action_new_project, "action_new_project"},
        {action_open_project, "action_open_project"},
        {recent_menu, "recent_menu"},
        {action_save_project, "action_save_project"},
        {action_save_project_as, "action_save_project_as"},
        {action_delete_project, "action_delete_project"},
        {combo_orientation, "combo_orientation"},
        {orientation_menu, "orientation_menu"},
        {action_portrait, "action_portrait"},
        {action_landscape, "action_landscape"},
        {frame_rate_menu, "frame_rate_menu"},
        {about_btn, "about_btn"},
        {paste_action, "paste_action"},
        {delete_action, "delete_action"},
        {splitter, "splitter"},
        {left_scroll, "left_scroll"},
        {btn_up, "btn_up"},
        {btn_down, "btn_down"},
        {btn_duration, "btn_duration"},
        {btn_rotate, "btn_rotate"},
        {btn_fade_in, "btn_fade_in"},
        {btn_fade_out, "btn_fade_out"},
        {btn_cross_fade, "btn_cross_fade"},
        {queue_view, "queue_view"},
        {status_label, "status_label"},
        {progress_bar, "progress_bar"},
        {btn_save_video, "btn_save_video"},
        {btn_stitch, "btn_stitch"},
    };
    for (const auto& [part, name] : parts)
        if (part) part->setObjectName(QLatin1String(name));
}

void QuiltwickWindow::init_settings_and_folders() {
    const QString home = QDir::homePath();
    const AppFolders app = app_folders(home);
    create_app_folders(app);
    folders.working = app.working;
    folders.output = app.output;
    folders.cache = app.cache;
    const QString videos = default_user_folder(home, QStringLiteral("Videos"));
    const QString pictures = default_user_folder(home, QStringLiteral("Pictures"));
    folders.last_video = get_valid_dir(settings, QStringLiteral("last_video_folder"), videos);
    folders.last_image = get_valid_dir(settings, QStringLiteral("last_image_folder"), pictures);
    folders.last_project_open = get_valid_dir(settings, QStringLiteral("last_project_open_folder"), folders.working);
    folders.last_project_save = get_valid_dir(settings, QStringLiteral("last_project_save_folder"), folders.working);
    folders.last_output = get_valid_dir(settings, QStringLiteral("last_output_folder"), folders.output);
    const QString music = default_user_folder(home, QStringLiteral("Music"));
    folders.last_audio = get_valid_dir(settings, QStringLiteral("last_audio_folder"), music);
}

void QuiltwickWindow::build_menu_bar() {
    // The commands' row across the top: a button each, so that Tab reaches
    // every one and a screen reader names it (the items of a menu bar are
    // neither). Each button shows its action: icon, tooltip, enabled state.
    top_bar = new QWidget(this);
    top_bar->setObjectName(QStringLiteral("top_bar"));
    top_bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(top_bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);

    main_menu = new QMenu(this);
    main_menu->setIcon(icon_file(QStringLiteral("menu.png")));
    main_menu->menuAction()->setToolTip(QStringLiteral("Main Menu"));
    auto add_button = [this, row](QAction* action, const QString& name) {
        auto* button = new QToolButton(top_bar);
        button->setDefaultAction(action);
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(name);
        row->addWidget(button);
        return button;
    };
    // Opened with popup(), not a blocking exec: the window's thread runs no nested loop.
    QAction* open_menu = new QAction(main_menu->icon(), QString(), this);
    open_menu->setToolTip(QStringLiteral("Main Menu"));
    main_menu_button = add_button(open_menu, QStringLiteral("Main Menu"));
    main_menu_button->setObjectName(QStringLiteral("main_menu_button"));
    connect(open_menu, &QAction::triggered, this, [this] { open_main_menu(); });

    auto add_icon_action = [this](const QString& icon, const QString& tooltip) {
        auto* action = new QAction(icon_file(icon), QString(), this);
        action->setToolTip(tooltip);
        return action;
    };
    action_save = add_icon_action(QStringLiteral("save.png"), QStringLiteral("Save Project (Ctrl+S)"));
    add_button(action_save, QStringLiteral("Save Project"));
    connect(action_save, &QAction::triggered, this, &QuiltwickWindow::save_project);
    action_save_as =
        add_icon_action(QStringLiteral("save_as.png"), QStringLiteral("Save Project As... (Ctrl+Shift+S)"));
    add_button(action_save_as, QStringLiteral("Save Project As"));
    connect(action_save_as, &QAction::triggered, this, &QuiltwickWindow::save_project_as);

    btn_add_video = new QAction(queue_model->icons().video, QString(), this);
    btn_add_video->setToolTip(QStringLiteral("Add Video... (Ctrl+I)"));
    add_button(btn_add_video, QStringLiteral("Add Video"));
    connect(btn_add_video, &QAction::triggered, this, &QuiltwickWindow::add_video_clicked);
    btn_add_image = new QAction(queue_model->icons().image, QString(), this);
    btn_add_image->setToolTip(QStringLiteral("Add Image... (Ctrl+Shift+I)"));
    add_button(btn_add_image, QStringLiteral("Add Image"));
    connect(btn_add_image, &QAction::triggered, this, &QuiltwickWindow::add_image_clicked);
    btn_remove = add_icon_action(QStringLiteral("trash_can.png"), QStringLiteral("Remove Selected (Delete)"));
    add_button(btn_remove, QStringLiteral("Remove Selected"));
    connect(btn_remove, &QAction::triggered, this, &QuiltwickWindow::remove_videos);
    row->addStretch(1);
    setMenuWidget(top_bar);
}

void QuiltwickWindow::build_main_menu() {
    // The entries get their icons right after the first frame (load_main_menu_icons).
    action_new_project = main_menu->addAction(QStringLiteral("New Project"));
    action_new_project->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(action_new_project, &QAction::triggered, this, &QuiltwickWindow::new_project);

    action_open_project = main_menu->addAction(QStringLiteral("Open Project..."));
    action_open_project->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(action_open_project, &QAction::triggered, this, &QuiltwickWindow::open_project);

    recent_menu = main_menu->addMenu(QStringLiteral("Open Recent"));

    action_save_project = main_menu->addAction(QStringLiteral("Save Project"));
    action_save_project->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(action_save_project, &QAction::triggered, this, &QuiltwickWindow::save_project);

    action_save_project_as = main_menu->addAction(QStringLiteral("Save Project As..."));
    action_save_project_as->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    connect(action_save_project_as, &QAction::triggered, this, &QuiltwickWindow::save_project_as);

    action_delete_project = main_menu->addAction(QStringLiteral("Delete Current Project"));
    connect(action_delete_project, &QAction::triggered, this, &QuiltwickWindow::delete_project);

    // The orientation lives in a combo box that is never shown; the menu drives it.
    combo_orientation = new QComboBox(this);
    for (const OutputShape& shape : output_shapes()) combo_orientation->addItem(shape.menu_text);
    combo_orientation->setCurrentIndex(0);
    combo_orientation->hide();

    orientation_menu = main_menu->addMenu(QStringLiteral("Project Orientation"));
    action_portrait = orientation_menu->addAction(QStringLiteral("Portrait"));
    action_portrait->setCheckable(true);
    action_portrait->setChecked(true);
    action_landscape = orientation_menu->addAction(QStringLiteral("Landscape"));
    action_landscape->setCheckable(true);
    action_landscape->setChecked(false);
    // Re-syncing after the index change keeps the check mark when the current
    // orientation is picked again (the click itself would clear it).
    auto choose_orientation = [this](int index) {
        combo_orientation->setCurrentIndex(index);
        sync_menu_checked(combo_orientation->currentIndex());
    };
    connect(action_portrait, &QAction::triggered, this, [choose_orientation] { choose_orientation(0); });
    connect(action_landscape, &QAction::triggered, this, [choose_orientation] { choose_orientation(1); });
    // The further shapes, after the first two.
    for (int index = 2; index < int(output_shapes().size()); ++index) {
        QAction* action = orientation_menu->addAction(output_shapes()[index].menu_text);
        action->setObjectName(QStringLiteral("action_orientation_") + output_shapes()[index].value);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [choose_orientation, index] { choose_orientation(index); });
    }

    // How stills and clips of another shape fill the frame, unless a row says otherwise.
    framing_menu = main_menu->addMenu(QStringLiteral("Framing"));
    {
        auto* one_of = new QActionGroup(framing_menu);
        for (const Framing& framing : framings()) {
            QAction* action = framing_menu->addAction(framing.name);
            action->setObjectName(QStringLiteral("action_framing_") + framing.value);
            action->setData(framing.value);
            action->setCheckable(true);
            action->setChecked(framing.value == FIT_FRAMING);
            action->setActionGroup(one_of);
            connect(action, &QAction::triggered, this,
                    [this, value = framing.value] { project_session_->set_framing(value); });
        }
    }

    frame_rate_menu = main_menu->addMenu(QStringLiteral("Output Frame Rate"));
    for (const int rate : OUTPUT_FRAME_RATES) {
        QAction* action = frame_rate_menu->addAction(QString::number(rate) + QStringLiteral(" fps") +
                                                     (rate == 24 ? QStringLiteral(" (Default)") : QString()));
        action->setObjectName(QStringLiteral("action_fps_%1").arg(rate));
        action->setData(rate);
        action->setCheckable(true);
        action->setChecked(rate == 24);
        connect(action, &QAction::triggered, this, [this, rate] { set_frame_rate_ui(rate); });
    }

    // The commands of the buttons, with their keys (the toolbar's tooltips and
    // the README list the same).
    auto add_command = [this](const QString& text, const char* name, const QString& keys) {
        QAction* action = main_menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(keys));
        return action;
    };
    main_menu->addSeparator();
    action_add_video = add_command(QStringLiteral("Add Video..."), "action_add_video", QStringLiteral("Ctrl+I"));
    connect(action_add_video, &QAction::triggered, this, &QuiltwickWindow::add_video_clicked);
    action_add_image = add_command(QStringLiteral("Add Image..."), "action_add_image", QStringLiteral("Ctrl+Shift+I"));
    connect(action_add_image, &QAction::triggered, this, &QuiltwickWindow::add_image_clicked);
    action_cross_fade_all = main_menu->addAction(QStringLiteral("Cross-fade Between All"));
    action_cross_fade_all->setObjectName(QStringLiteral("action_cross_fade_all"));
    connect(action_cross_fade_all, &QAction::triggered, this, &QuiltwickWindow::cross_fade_between_all);
    action_remove_transitions = main_menu->addAction(QStringLiteral("Remove All Transitions"));
    action_remove_transitions->setObjectName(QStringLiteral("action_remove_transitions"));
    connect(action_remove_transitions, &QAction::triggered, this, &QuiltwickWindow::remove_all_transitions);

    main_menu->addSeparator();
    action_play_whole_video =
        add_command(QStringLiteral("Play Whole Video"), "action_play_whole_video", QStringLiteral("Ctrl+Shift+P"));
    connect(action_play_whole_video, &QAction::triggered, this, &QuiltwickWindow::play_whole_video);
    // These two follow their buttons (sync_button_commands): the same command, the same moment.
    action_stitch = add_command(QStringLiteral("Stitch Media"), "action_stitch", QStringLiteral("Ctrl+Return"));
    action_stitch->setEnabled(false);
    connect(action_stitch, &QAction::triggered, this, [this] {
        if (btn_stitch->isEnabled() && gate_->is_idle()) stitch_videos();
    });
    action_save_video = add_command(QStringLiteral("Save Video..."), "action_save_video", QStringLiteral("Ctrl+E"));
    action_save_video->setEnabled(false);
    connect(action_save_video, &QAction::triggered, this, [this] {
        if (btn_save_video->isEnabled()) save_stitched_video();
    });

    // The single-pass engine, remembered in the settings; the stitch reads the same key.
    QAction* action_fast_stitch = main_menu->addAction(QStringLiteral("Fast Stitch (single pass)"));
    action_fast_stitch->setObjectName(QStringLiteral("action_fast_stitch"));
    action_fast_stitch->setCheckable(true);
    action_fast_stitch->setChecked(settings.value(QLatin1String(kFastStitchSettingsKey), false).toBool());
    connect(action_fast_stitch, &QAction::toggled, this,
            [this](bool on) { settings.setValue(QLatin1String(kFastStitchSettingsKey), on); });
    // Even loudness, remembered in the settings like the engine; the stitch reads the same key.
    QAction* action_even_loudness = main_menu->addAction(QStringLiteral("Even Loudness (-14 LUFS)"));
    action_even_loudness->setObjectName(QStringLiteral("action_even_loudness"));
    action_even_loudness->setCheckable(true);
    action_even_loudness->setChecked(settings.value(QLatin1String(kEvenLoudnessSettingsKey), false).toBool());
    connect(action_even_loudness, &QAction::toggled, this,
            [this](bool on) { settings.setValue(QLatin1String(kEvenLoudnessSettingsKey), on); });

    main_menu->addSeparator();
    QAction* action_desktop_shortcut = main_menu->addAction(QStringLiteral("Add Desktop Shortcut"));
    action_desktop_shortcut->setObjectName(QStringLiteral("action_desktop_shortcut"));
    connect(action_desktop_shortcut, &QAction::triggered, this, &QuiltwickWindow::add_desktop_shortcut);
    main_menu->addSeparator();
    QAction* action_exit = main_menu->addAction(QStringLiteral("Exit"));
    action_exit->setObjectName(QStringLiteral("action_exit"));
    connect(action_exit, &QAction::triggered, this, &QWidget::close);
}

void QuiltwickWindow::load_main_menu_icons() {
    // The menu bar's icons are already decoded; the same files share them.
    action_new_project->setIcon(icon_file(QStringLiteral("new_project.png")));
    action_open_project->setIcon(icon_file(QStringLiteral("open.png")));
    recent_menu->menuAction()->setIcon(main_menu->icon());
    action_save_project->setIcon(action_save->icon());
    action_save_project_as->setIcon(action_save_as->icon());
    action_delete_project->setIcon(btn_remove->icon());
    if (auto* action_exit = main_menu->findChild<QAction*>(QStringLiteral("action_exit")))
        action_exit->setIcon(icon_file(QStringLiteral("quit.png")));
}

void QuiltwickWindow::build_hidden_actions() {
    auto add_hidden = [this](const QString& keys) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    QAction* copy_action = add_hidden(QStringLiteral("Ctrl+C"));
    copy_action->setObjectName(QStringLiteral("copy_action"));
    connect(copy_action, &QAction::triggered, this, &QuiltwickWindow::copy_items);
    paste_action = add_hidden(QStringLiteral("Ctrl+V"));
    connect(paste_action, &QAction::triggered, this, &QuiltwickWindow::paste_items);
    delete_action = add_hidden(QStringLiteral("Delete"));
    connect(delete_action, &QAction::triggered, this, &QuiltwickWindow::remove_videos);
}

QWidget* QuiltwickWindow::build_left_panel() {
    // Made inside the styled window: polished once, not again when moved there.
    auto* panel = new QWidget(left_scroll->viewport());
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Editing row.
    auto* edit_row = new QHBoxLayout;
    edit_row->setContentsMargins(0, 0, 0, 0);
    edit_row->setSpacing(6);
    btn_up = new QPushButton(icon_file(QStringLiteral("up_arrow.png")), QStringLiteral("Move Up"), panel);
    connect(btn_up, &QPushButton::clicked, this, &QuiltwickWindow::move_up);
    btn_down = new QPushButton(icon_file(QStringLiteral("down_arrow.png")), QStringLiteral("Move Down"), panel);
    connect(btn_down, &QPushButton::clicked, this, &QuiltwickWindow::move_down);
    btn_duration = new QPushButton(QStringLiteral("Set Duration..."), panel);
    btn_duration->setEnabled(false);
    connect(btn_duration, &QPushButton::clicked, this, &QuiltwickWindow::set_duration_clicked);
    btn_rotate = new QPushButton(QStringLiteral("Rotate Clockwise"), panel);
    btn_rotate->setEnabled(false);
    connect(btn_rotate, &QPushButton::clicked, this, &QuiltwickWindow::rotate_image_clicked);
    for (QPushButton* b : {btn_up, btn_down, btn_duration, btn_rotate}) edit_row->addWidget(b);
    edit_row->addStretch();
    layout->addLayout(edit_row);

    // Transitions row.
    auto* transition_row = new QHBoxLayout;
    transition_row->setContentsMargins(0, 0, 0, 0);
    transition_row->setSpacing(6);
    auto* transitions_label = new QLabel(QStringLiteral("Transitions:"), panel);
    transitions_label->setObjectName(QStringLiteral("transitions_label"));
    transitions_label->setStyleSheet(styles::transitions_label_style_sheet());
    transition_row->addWidget(transitions_label);
    auto make_transition_button = [this, panel, transition_row](const QIcon& icon, const QString& tooltip) {
        auto* button = new QPushButton(panel);
        button->setIcon(icon);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(tooltip);
        button->setStyleSheet(styles::transition_button_style_sheet());
        transition_row->addWidget(button);
        return button;
    };
    btn_fade_in = make_transition_button(queue_model->icons().fade_in, QStringLiteral("Fade In transition"));
    connect(btn_fade_in, &QPushButton::clicked, this, &QuiltwickWindow::add_fade_in_clicked);
    btn_fade_out = make_transition_button(queue_model->icons().fade_out, QStringLiteral("Fade Out transition"));
    connect(btn_fade_out, &QPushButton::clicked, this, &QuiltwickWindow::add_fade_out_clicked);
    btn_cross_fade = make_transition_button(queue_model->icons().cross_fade, QStringLiteral("Cross Fade transition"));
    connect(btn_cross_fade, &QPushButton::clicked, this, &QuiltwickWindow::add_cross_fade_clicked);
    transition_row->addStretch();
    layout->addLayout(transition_row);

    // The queue.
    queue_view = new QListView(panel);
    queue_view->setModel(queue_model);
    // The session's selection: undo puts it back with the entries.
    {
        QItemSelectionModel* own = queue_view->selectionModel();
        queue_view->setSelectionModel(project_session_->selection());
        delete own;
    }
    queue_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    queue_view->setDragDropMode(QAbstractItemView::InternalMove);
    queue_view->setDefaultDropAction(Qt::MoveAction);
    queue_view->setAlternatingRowColors(true);
    queue_view->setMinimumHeight(140);
    queue_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(queue_view, &QListView::doubleClicked, this, &QuiltwickWindow::on_item_double_clicked);
    connect(queue_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QuiltwickWindow::handle_selection_changed);
    // A drag reorders without marking the project modified.
    connect(queue_model, &QAbstractItemModel::rowsMoved, this, &QuiltwickWindow::handle_selection_changed);
    connect(queue_view, &QListView::customContextMenuRequested, this, &QuiltwickWindow::show_context_menu);
    layout->addWidget(queue_view);

    // Custom audio track: its length probes run on the media jobs' pool, made later.
    soundtrack_panel = new SoundtrackPanel(
        *project_session_, [this](const QString& path) { media_jobs->probe_audio(path); }, panel);
    connect(soundtrack_panel, &SoundtrackPanel::browse_requested, this, &QuiltwickWindow::browse_audio_clicked);
    layout->addWidget(soundtrack_panel);

    // Text overlay.
    overlay_panel = new OverlayPanel(*project_session_, panel);
    connect(overlay_panel, &OverlayPanel::limit_reached, this, [this](const QString& message) { status_label->setText(message); });
    connect(project_session_, &ProjectSession::overlay_text_changed, this, &QuiltwickWindow::update_overlay_preview);
    layout->addWidget(overlay_panel);

    // Status line, progress and the two big buttons.
    auto* bottom_row = new QHBoxLayout;
    status_label = new QLabel(QStringLiteral("Ready. Add files and drag to reorder."), panel);
    // Long texts (a queue summary, an error with a path) wrap instead of pushing
    // the two buttons out of the panel, which never scrolls sideways; a word
    // longer than the room left (a path) is cut at the edge.
    status_label->setWordWrap(true);
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom_row->addWidget(status_label, 1);
    bottom_row->addStretch();
    progress_bar = new QProgressBar(panel);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setFixedWidth(150);
    progress_bar->setTextVisible(true);
    progress_bar->setAlignment(Qt::AlignCenter);
    progress_bar->setStyleSheet(styles::progress_bar_style_sheet());
    progress_bar->hide();
    bottom_row->addWidget(progress_bar);
    btn_save_video = new QPushButton(QStringLiteral("Save Video"), panel);
    btn_save_video->setStyleSheet(styles::save_button_style_sheet());
    btn_save_video->setEnabled(false);
    connect(btn_save_video, &QPushButton::clicked, this, &QuiltwickWindow::save_stitched_video);
    bottom_row->addWidget(btn_save_video);
    btn_stitch = new QPushButton(QStringLiteral("Stitch Media"), panel);
    btn_stitch->setStyleSheet(styles::stitch_button_style_sheet(QStringLiteral("6px 16px")));
    btn_stitch->setEnabled(false);
    connect(btn_stitch, &QPushButton::clicked, this, &QuiltwickWindow::stitch_videos);
    bottom_row->addWidget(btn_stitch);
    layout->addLayout(bottom_row);
    return panel;
}

QWidget* QuiltwickWindow::build_right_panel() {
    // The player itself is built after the first paint (ensure_media_player).
    preview_pane = new PreviewPane(read_volume(settings), splitter);
    connect(preview_pane, &PreviewPane::play_pressed, this, &QuiltwickWindow::play_pause_video);
    connect(preview_pane, &PreviewPane::stop_pressed, this, &QuiltwickWindow::stop_video);
    connect(preview_pane, &PreviewPane::ended, this, &QuiltwickWindow::stop_video);
    connect(preview_pane, &PreviewPane::mute_pressed, this, &QuiltwickWindow::toggle_mute);
    connect(preview_pane, &PreviewPane::volume_moved, this, &QuiltwickWindow::set_volume);
    connect(preview_pane, &PreviewPane::source_changed, this, &QuiltwickWindow::update_playback_overlay);
    connect(preview_pane, &PreviewPane::player_error, this,
            [this](const QString& message) { status_label->setText(QStringLiteral("Player error: ") + message); });
    return preview_pane;
}

void QuiltwickWindow::restore_window_settings() {
    const QByteArray splitter_state = settings.value(QStringLiteral("splitter_state")).toByteArray();
    const bool splitter_restored = !splitter_state.isEmpty() && splitter->restoreState(splitter_state);
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    const bool geometry_restored = !geometry.isEmpty() && restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window_state")).toByteArray();
    if (!state.isEmpty()) restoreState(state);
    // A size saved on a larger screen is made to fit this one: Stitch Media,
    // Save Video and the title bar's buttons stay within reach.
    if (geometry_restored && !isMaximized() && !isFullScreen() && screen()) {
        const QRect available = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        const QRect fitted = fitted_frame(frame, minimumSize(), available);
        if (fitted != frame) {
            log_info("Restored window geometry did not fit the screen; fitted to %sx%s", fitted.width(), fitted.height());
            const QRect inner = QWidget::geometry();
            const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(),
                                      frame.right() - inner.right(), frame.bottom() - inner.bottom());
            setGeometry(fitted.marginsRemoved(decoration));
        }
    }
    if (splitter_restored && geometry_restored) return;

    // Default split 450 / 400. The left panel never scrolls sideways, so where its
    // controls need more than 450 px (wide fonts) it gets their width instead of
    // hiding "Stitch Media" and the ends of its rows.
    const int left_width = qMax(450, left_scroll->minimumWidth());
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int chrome_width = splitter->handleWidth() + margins.left() + margins.right();
    const int chrome_height = top_bar->sizeHint().height() + margins.top() + margins.bottom();
    const QSize needed(left_width + 400 + chrome_width, left_scroll->widget()->sizeHint().height() + chrome_height);
    if (geometry_restored) {  // only the split is missing
        splitter->setSizes({left_width, 400});
        return;
    }
    // A first start opens larger where the screen has room: a third of the
    // extra width goes to the queue (longer names), the rest to the preview.
    const QSize size = first_start_size(needed, minimumSize(), screen() ? screen()->availableGeometry() : QRect());
    const int extra = qMax(0, size.width() - needed.width());
    if (!splitter_restored) splitter->setSizes({left_width + extra / 3, 400 + extra - extra / 3});
    resize(size);
}

void QuiltwickWindow::write_close_settings() {
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window_state"), saveState());
    settings.setValue(QStringLiteral("splitter_state"), splitter->saveState());
    settings.setValue(QStringLiteral("last_video_folder"), folders.last_video);
    settings.setValue(QStringLiteral("last_image_folder"), folders.last_image);
    settings.setValue(QStringLiteral("last_project_open_folder"), folders.last_project_open);
    settings.setValue(QStringLiteral("last_project_save_folder"), folders.last_project_save);
    settings.setValue(QStringLiteral("last_output_folder"), folders.last_output);
    settings.setValue(QStringLiteral("last_audio_folder"), folders.last_audio);
    // Closed before the player was built: the volume is still the stored one.
    settings.setValue(QStringLiteral("volume"), preview_pane->volume());
    settings.sync();
}

QString QuiltwickWindow::orientation() const { return project_session_->orientation(); }

void QuiltwickWindow::on_orientation_changed_ui(int) {
    update_preview_aspect_ratio();
    update_overlay_preview();
}

void QuiltwickWindow::sync_menu_checked(int index) {
    const QList<QAction*> actions = orientation_menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
}

void QuiltwickWindow::set_frame_rate_ui(const QVariant& rate) {
    const int chosen = output_frame_rate(rate);
    // Chosen again, the rate still counts as a choice the project should keep.
    if (chosen == project_session_->frame_rate()) mark_modified();
    project_session_->set_frame_rate(chosen);
    // A pick of the current rate: its check mark stays.
    for (QAction* action : frame_rate_menu->actions())
        action->setChecked(action->data().toInt() == project_session_->frame_rate());
}

void QuiltwickWindow::update_preview_aspect_ratio() {
    // 1080/1920 and 1920/1080 are PORTRAIT_RATIO and LANDSCAPE_RATIO to the last bit.
    const OutputShape& shape = output_shape(orientation());
    preview_pane->set_ratio(double(shape.width) / shape.height);
    update_preview_header();
}

void QuiltwickWindow::custom_set_enabled(bool enabled) {
    combo_orientation->setEnabled(enabled);
    action_portrait->setEnabled(enabled);
    action_landscape->setEnabled(enabled);
    orientation_menu->setEnabled(enabled);
    frame_rate_menu->setEnabled(enabled);
    framing_menu->setEnabled(enabled);
    // The history is locked while a stitch runs, as the editing controls are.
    if (action_undo && action_redo) {
        action_undo->setEnabled(enabled && edit_history->stack()->canUndo());
        action_redo->setEnabled(enabled && edit_history->stack()->canRedo());
    }
}

void QuiltwickWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    update_image_preview();
}

bool QuiltwickWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Paint) {
        // What the first frame does not show comes right after it.
        removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            const QString window_icon = get_asset_path(QStringLiteral("icons/icon.ico"));
            if (QFileInfo::exists(window_icon)) setWindowIcon(QIcon(window_icon));
            load_main_menu_icons();
            ensure_media_player();
        });
        return false;
    }
    if (keyboard_event_filter(watched, event)) return true;
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace qw

#include "moc_quiltwick_window.cpp"  // compiled here rather than in a file of its own
