// QuiltwickWindow: the custom audio track panel.
#include "ui/quiltwick_window.h"

#include "ui/dialog_provider.h"
#include "ui/edit_history.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

namespace qw {

namespace {

// The stop box's maximum before any soundtrack was chosen.
constexpr double BASE_STOP_MAXIMUM = 10000.0;

}  // namespace

void QuiltwickWindow::browse_audio_clicked() {
    if (refuse_when_busy("choosing a soundtrack")) return;
    const QString path = dialogs().get_open_file_name(this, QStringLiteral("Select Custom Audio Track"),
                                                      last_audio_folder,
                                                      QStringLiteral("Audio Files (*.mp3 *.wav);;All Files (*.*)"));
    if (path.isEmpty() || only_regular_files({path}).isEmpty()) return;
    // The track and the values it sets are one step.
    const EditScope step(edit_history, QStringLiteral("Change Audio Track"));
    last_audio_folder = QFileInfo(path).absolutePath();
    settings.setValue(QStringLiteral("last_audio_folder"), last_audio_folder);
    audio_path_edit->setText(path);
    const double length = probe_audio_duration(path);
    spin_audio_start->setValue(0.0);
    spin_audio_stop->setMaximum(std::max(length, BASE_STOP_MAXIMUM));
    spin_audio_stop->setValue(length);
    mark_modified();
}

void QuiltwickWindow::clear_audio_clicked() {
    if (refuse_when_busy("clearing the soundtrack")) return;
    const EditScope step(edit_history, QStringLiteral("Clear Audio Track"));
    audio_path_edit->clear();
    // The stop box keeps its maximum.
    for (QDoubleSpinBox* spin : {spin_audio_start, spin_audio_stop, spin_audio_fade_in, spin_audio_fade_out})
        spin->setValue(0.0);
    mark_modified();
}

}  // namespace qw
