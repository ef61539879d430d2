// QuiltwickWindow: entry display, the status line and button states, and what a
// new selection does to the player and the preview.
#include "ui/quiltwick_window.h"

#include "project/media_item.h"
#include "project/queue_entry.h"
#include "project/queue_summary.h"
#include "ui/styles.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVideoWidget>

namespace qw {

namespace {

QVariantList entry_data(const QList<QListWidgetItem*>& items) {
    QVariantList data;
    data.reserve(items.size());
    for (const QListWidgetItem* item : items) data.append(item->data(Qt::UserRole));
    return data;
}

}  // namespace

QVariantList QuiltwickWindow::queue_entries() const {
    QVariantList data;
    data.reserve(list_widget->count());
    for (int row = 0; row < list_widget->count(); ++row) data.append(list_widget->item(row)->data(Qt::UserRole));
    return data;
}

void QuiltwickWindow::update_item_display(QListWidgetItem* item) {
    if (!item) return;
    const ItemDisplay display = item_display(item->data(Qt::UserRole));
    if (!display.changes) return;
    item->setText(display.text);
    switch (display.icon) {
    case ItemIcon::Video: item->setIcon(video_icon); break;
    case ItemIcon::Image: item->setIcon(image_icon); break;
    case ItemIcon::FadeIn: item->setIcon(fade_in_icon); break;
    case ItemIcon::FadeOut: item->setIcon(fade_out_icon); break;
    case ItemIcon::CrossFade: item->setIcon(cross_fade_icon); break;
    case ItemIcon::None: break;
    }
}

void QuiltwickWindow::update_ui() {
    const QVariantList entries = queue_entries();
    btn_stitch->setText(QStringLiteral("Stitch Media"));
    btn_stitch->setStyleSheet(styles::stitch_button_style_sheet(QStringLiteral("6px 12px")));
    btn_stitch->setEnabled(entries.size() > 1);
    btn_save_video->setEnabled(!last_temp_stitched_file.isEmpty() && QFileInfo::exists(last_temp_stitched_file));
    status_label->setText(queue_status_text(entries));
    const QString unreadable = unreadable_status_text();
    if (!unreadable.isEmpty()) status_label->setText(unreadable);
    const SelectionActions actions = selection_actions(entry_data(list_widget->selectedItems()));
    btn_duration->setEnabled(actions.set_duration);
    btn_rotate->setEnabled(actions.rotate);
    // A refresh during a stitch (a probe result, say) keeps the running state.
    if (_stitching) apply_running_state();
}

void QuiltwickWindow::handle_selection_changed() {
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    update_ui();
    // Every change of the selection ends any playback.
    ensure_media_player();
    media_player->stop();
    media_player->setSource(QUrl());

    if (selected.size() != 1) {
        const bool can_replay = !last_output_file.isEmpty() && QFileInfo::exists(last_output_file);
        stacked_preview->setCurrentWidget(can_replay ? static_cast<QWidget*>(video_widget) : placeholder_label);
        btn_play->setEnabled(can_replay);
        btn_stop->setEnabled(false);
        slider->setEnabled(false);
        time_label->setText(can_replay ? QStringLiteral("Replay Stitched Video") : QStringLiteral("00:00 / 00:00"));
        return;
    }

    const QueueEntry entry = queue_entry_from_data(selected.first()->data(Qt::UserRole));
    if (entry.kind == QueueEntry::Kind::BareText) return;
    stacked_preview->setCurrentWidget(image_label);
    update_image_preview();
    btn_stop->setEnabled(false);
    slider->setEnabled(false);
    if (entry.kind == QueueEntry::Kind::Video) {
        // Playback starts only when the user presses play.
        btn_play->setEnabled(true);
        time_label->setText(QStringLiteral("00:00 / 00:00"));
    } else {
        // Images, transitions and records of unknown type; update_image_preview
        // has put what they are and their length in the time label.
        btn_play->setEnabled(false);
    }
}

}  // namespace qw
