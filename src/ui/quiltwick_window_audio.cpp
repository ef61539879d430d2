// QuiltwickWindow: the custom audio track panel.
#include "ui/quiltwick_window.h"

#include "ui/dialog_provider.h"
#include "ui/edit_history.h"
#include "media/media_jobs.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>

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
    spin_audio_start->setValue(0.0);
    spin_audio_stop->setValue(0.0);
    _audio_probe_path = path;
    _audio_probe_sets_stop = true;
    media_jobs->probe_audio(path);
    mark_modified();
}

void QuiltwickWindow::on_audio_probed(const QString& path, double length) {
    if (path != _audio_probe_path) return;  // another track was chosen meanwhile
    _audio_probe_path.clear();
    if (audio_path_edit->text() != path) return;
    const double before = spin_audio_stop->value();
    {
        // A probe result is no edit: every state of the history that waited
        // for it gets it as well, so an undo never takes it back.
        const QSignalBlocker quiet(spin_audio_stop);
        spin_audio_stop->setMaximum(std::max({length, BASE_STOP_MAXIMUM, before}));
        if (_audio_probe_sets_stop) spin_audio_stop->setValue(length);
    }
    const double after = spin_audio_stop->value();
    if (after == before) return;
    edit_history->patch([](QueueEntry&) {}, [&](EditState& state) {
        if (state.audio_path == path && state.audio_values[1] == before) state.audio_values[1] = after;
    });
}

void QuiltwickWindow::clear_audio_clicked() {
    if (refuse_when_busy("clearing the soundtrack")) return;
    const EditScope step(edit_history, QStringLiteral("Clear Audio Track"));
    audio_path_edit->clear();
    _audio_probe_path.clear();
    // The stop box keeps its maximum.
    for (QDoubleSpinBox* spin : {spin_audio_start, spin_audio_stop, spin_audio_fade_in, spin_audio_fade_out})
        spin->setValue(0.0);
    mark_modified();
}

}  // namespace qw
