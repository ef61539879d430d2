// QuiltwickWindow: the custom audio track panel.
#include "ui/quiltwick_window.h"

#include "project/audio_track_settings.h"
#include "ui/dialog_provider.h"
#include "session/edit_history.h"
#include "session/project_session.h"
#include "ui/soundtrack_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace qw {

// Reads come from the panel, while writes go through the session; the panel is bound to the
// session and shows the new mix from there.
SoundtrackMix QuiltwickWindow::soundtrack_mix() const { return soundtrack_panel->mix(); }

void QuiltwickWindow::set_soundtrack_mix(const SoundtrackMix& mix) { project_session_->set_soundtrack_mix(mix); }

void QuiltwickWindow::browse_audio_clicked() {
    // Refused while the activity gate disallows editing, as during a stitch or a save; the status
    // line says why.
    if (refuse_when_busy("choosing a soundtrack")) return;
    const QString path = dialogs().get_open_file_name(this, QStringLiteral("Select Custom Audio Track"),
                                                      folders.last_audio,
                                                      QStringLiteral("Audio Files (*.mp3 *.wav);;All Files (*.*)"));
    // A cancelled dialog gives an empty path, and a pipe, device or folder is refused by
    // only_regular_files; either way nothing is remembered or loaded.
    if (path.isEmpty() || only_regular_files({path}).isEmpty()) return;
    // Kept both in memory and in settings, so the next browse opens in this folder, in this run
    // and the next.
    folders.last_audio = QFileInfo(path).absolutePath();
    settings.setValue(QStringLiteral("last_audio_folder"), folders.last_audio);
    // The stop box is filled later, when the background length probe ends.
    soundtrack_panel->take_file(path);
}

void QuiltwickWindow::on_audio_probed(const QString& path, double length) {
    soundtrack_panel->on_length_probed(path, length);
}

void QuiltwickWindow::clear_audio_clicked() {
    if (refuse_when_busy("clearing the soundtrack")) return;
    soundtrack_panel->clear_track();
}

}  // namespace qw
