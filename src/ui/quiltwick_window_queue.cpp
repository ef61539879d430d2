// QuiltwickWindow: queue editing commands (add, transitions, durations, rotation,
// copy and paste, removal, moving). Not built yet: the controls are wired and
// these do nothing visible.
#include "ui/quiltwick_window.h"

#include <QListWidgetItem>

namespace qw {

void QuiltwickWindow::add_video_clicked() {}
void QuiltwickWindow::add_image_clicked() {}
void QuiltwickWindow::add_fade_in_clicked() {}
void QuiltwickWindow::add_fade_out_clicked() {}
void QuiltwickWindow::add_cross_fade_clicked() {}
void QuiltwickWindow::insert_transition(const QString&, double) {}
void QuiltwickWindow::set_duration_clicked() {}
void QuiltwickWindow::edit_durations(const QList<QListWidgetItem*>&) {}
void QuiltwickWindow::edit_transition_duration(QListWidgetItem*) {}
void QuiltwickWindow::rotate_image_clicked() {}
void QuiltwickWindow::rotate_single_image(QListWidgetItem*) {}
void QuiltwickWindow::on_item_double_clicked(QListWidgetItem*) {}
void QuiltwickWindow::show_context_menu(const QPoint&) {}
void QuiltwickWindow::copy_items() {}
void QuiltwickWindow::paste_items() {}
void QuiltwickWindow::remove_videos() {}
void QuiltwickWindow::remove_single_item(QListWidgetItem*) {}
void QuiltwickWindow::move_up() {}
void QuiltwickWindow::move_down() {}

}  // namespace qw
