#pragma once

// The main window as its tests reach it: widgets, actions and timers found by
// their object names, the media jobs and preview cache children, the queue
// through its model and view, and the remembered folders and session values
// read from the window's session().
// A missing part ends the test run with its name, never a null dereference.

#include "common/fake_dialogs.h"
#include "media/media_jobs.h"
#include "media/preview_image_cache.h"
#include "ui/aspect_ratio_widget.h"
#include "ui/dialog_provider.h"
#include "session/project_file_controller.h"
#include "session/queue_model.h"
#include "ui/quiltwick_window.h"
#include "ui/video_frame_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QAudioOutput>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QMediaPlayer>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace qw::test {

class WindowParts {
public:
    explicit WindowParts(const QuiltwickWindow& w) : w_(const_cast<QuiltwickWindow&>(w)) {}

    // A child by object name; qFatal when there is none.
    template <class T>
    T* part(const char* name) const {
        T* found = w_.findChild<T*>(QLatin1String(name));
        if (!found) qFatal("the window has no %s named \"%s\"", T::staticMetaObject.className(), name);
        return found;
    }
    // A child by object name, or nullptr (parts built later, like the player).
    template <class T>
    T* maybe(const char* name) const {
        return w_.findChild<T*>(QLatin1String(name));
    }

    QVariant value(const char* name) const {
        const QVariantMap session = w_.session();
        const auto found = session.constFind(QLatin1String(name));
        if (found == session.cend()) qFatal("the window's session has no value \"%s\"", name);
        return *found;
    }

#define QW_PART(Type, name) \
    Type* name() const { return part<Type>(#name); }
    QW_PART(QMenu, main_menu)
    QW_PART(QAction, action_save)
    QW_PART(QAction, action_save_as)
    QW_PART(QAction, btn_add_video)
    QW_PART(QAction, btn_add_image)
    QW_PART(QAction, btn_remove)
    QW_PART(QAction, action_new_project)
    QW_PART(QAction, action_open_project)
    QW_PART(QMenu, recent_menu)
    QW_PART(QAction, action_save_project)
    QW_PART(QAction, action_save_project_as)
    QW_PART(QAction, action_delete_project)
    QW_PART(QComboBox, combo_orientation)
    QW_PART(QMenu, orientation_menu)
    QW_PART(QAction, action_portrait)
    QW_PART(QAction, action_landscape)
    QW_PART(QMenu, frame_rate_menu)
    QW_PART(QAction, action_fps_24)
    QW_PART(QAction, action_fps_30)
    QW_PART(QAction, action_fps_60)
    QW_PART(QAction, action_fps_120)
    QW_PART(QAction, action_desktop_shortcut)
    QW_PART(QAction, action_exit)
    QW_PART(QToolButton, about_btn)
    QW_PART(QAction, copy_action)
    QW_PART(QAction, paste_action)
    QW_PART(QAction, delete_action)
    QW_PART(QSplitter, splitter)
    QW_PART(QScrollArea, left_scroll)
    QW_PART(QPushButton, btn_up)
    QW_PART(QPushButton, btn_down)
    QW_PART(QPushButton, btn_duration)
    QW_PART(QPushButton, btn_rotate)
    QW_PART(QLabel, transitions_label)
    QW_PART(QPushButton, btn_fade_in)
    QW_PART(QPushButton, btn_fade_out)
    QW_PART(QPushButton, btn_cross_fade)
    QW_PART(QListView, queue_view)
    QW_PART(QLineEdit, audio_path_edit)
    QW_PART(QPushButton, btn_browse_audio)
    QW_PART(QPushButton, btn_clear_audio)
    QW_PART(QDoubleSpinBox, spin_audio_start)
    QW_PART(QDoubleSpinBox, spin_audio_stop)
    QW_PART(QDoubleSpinBox, spin_audio_fade_in)
    QW_PART(QDoubleSpinBox, spin_audio_fade_out)
    QW_PART(QLineEdit, overlay_text_edit)
    QW_PART(QLabel, status_label)
    QW_PART(QProgressBar, progress_bar)
    QW_PART(QPushButton, btn_save_video)
    QW_PART(QPushButton, btn_stitch)
    QW_PART(QStackedWidget, stacked_preview)
    QW_PART(QLabel, placeholder_label)
    QW_PART(QLabel, image_label)
    QW_PART(AspectRatioWidget, preview_container)
    QW_PART(QSlider, slider)
    QW_PART(QLabel, time_label)
    QW_PART(QPushButton, btn_play)
    QW_PART(QPushButton, btn_stop)
    QW_PART(QToolButton, btn_vol)
    QW_PART(QSlider, vol_slider)
    QW_PART(QTimer, system_audio_timer)
    QW_PART(QTimer, _frame_rate_check_timer)
    QW_PART(MediaJobs, media_jobs)
    QW_PART(PreviewImageCache, preview_image_cache)
#undef QW_PART

    // Built after the first paint (ensure_media_player): nullptr until then.
    QMediaPlayer* media_player() const { return maybe<QMediaPlayer>("media_player"); }
    QAudioOutput* audio_output() const { return maybe<QAudioOutput>("audio_output"); }
    VideoFrameView* video_widget() const { return maybe<VideoFrameView>("video_widget"); }

#define QW_VALUE(Type, name, to) \
    Type name() const { return value(#name).to(); }
    QW_VALUE(QString, working_dir, toString)
    QW_VALUE(QString, output_dir, toString)
    QW_VALUE(QString, cache_dir, toString)
    QW_VALUE(QString, last_video_folder, toString)
    QW_VALUE(QString, last_image_folder, toString)
    QW_VALUE(QString, last_project_open_folder, toString)
    QW_VALUE(QString, last_project_save_folder, toString)
    QW_VALUE(QString, last_output_folder, toString)
    QW_VALUE(QString, last_audio_folder, toString)
    QW_VALUE(QString, current_project_path, toString)
    QW_VALUE(bool, autoplay_on_load, toBool)
    QW_VALUE(QString, last_temp_stitched_file, toString)
    QW_VALUE(QString, last_output_file, toString)
    QW_VALUE(QStringList, recent_projects, toStringList)
    QW_VALUE(int, current_frame_rate, toInt)
    QW_VALUE(double, saved_volume, toDouble)
    QW_VALUE(bool, _is_loading_project, toBool)
#undef QW_VALUE
    QList<QVariantMap> copied_items() const {
        QList<QVariantMap> records;
        for (const QVariant& record : value("copied_items").toList()) records.append(record.toMap());
        return records;
    }

private:
    QuiltwickWindow& w_;
};

inline WindowParts ui(const QuiltwickWindow& w) { return WindowParts(w); }

// Saves and opens run in the background: waits until the window's running one
// (if any) has ended and its result has been handled; false on time-out.
inline bool finish_project_files(const QuiltwickWindow& w, int timeout_ms = 60000) {
    return QTest::qWaitFor(
        [&] {
            const Activity now = w.activity_gate().current();
            return now != Activity::Saving && now != Activity::Loading;
        },
        timeout_ms);
}

// ---- The queue, through its model and view ----

// Appends the entry a record (or any other data) reads as; returns its row.
inline int add_entry(QuiltwickWindow& w, const QVariant& data) {
    w.queue().append(queue_entry_from_data(data));
    return w.queue().count() - 1;
}
inline int queue_count(const QuiltwickWindow& w) { return w.queue().count(); }
// Every entry as the project file would write it (the text of one that is no record).
inline QVariantList queue_records(const QuiltwickWindow& w) {
    QVariantList records;
    for (const QueueEntry& entry : w.queue().entries()) records.append(queue_entry_data(entry));
    return records;
}
// The row as the project file would write it.
inline QVariantMap record_at(const QuiltwickWindow& w, int row) { return queue_entry_record(w.queue().at(row)); }
inline QVariant row_data(const QuiltwickWindow& w, int row, int role) {
    return w.queue().data(w.queue().index(row), role);
}
inline QString row_text(const QuiltwickWindow& w, int row) { return row_data(w, row, Qt::DisplayRole).toString(); }
inline QString row_tooltip(const QuiltwickWindow& w, int row) { return row_data(w, row, Qt::ToolTipRole).toString(); }
// Selects exactly these rows (as a user's clicks would), the last one current.
inline void select_rows(const QuiltwickWindow& w, const QList<int>& rows) {
    QItemSelectionModel* selection = ui(w).queue_view()->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->setCurrentIndex(w.queue().index(row), QItemSelectionModel::Select);
}
inline void select_all(const QuiltwickWindow& w) { ui(w).queue_view()->selectAll(); }
inline void select_none(const QuiltwickWindow& w) { ui(w).queue_view()->clearSelection(); }

// For a test that closes a window holding a stitched video it never saved:
// the close's question is answered "Discard and Close", any other dialog is
// cancelled.
inline void discard_video_on_close(QuiltwickWindow& w) {
    auto dialogs = std::make_shared<FakeDialogs>();
    dialogs->answer_yes = false;
    dialogs->box_answers = QStringList(8, QStringLiteral("Discard and Close"));
    w.set_dialog_provider(dialogs);
}

}  // namespace qw::test
