// QuiltwickWindow: the custom audio track panel.
#include "ui/quiltwick_window.h"

#include "project/audio_track_settings.h"
#include "ui/dialog_provider.h"
#include "session/edit_history.h"
#include "session/project_session.h"
#include "media/media_jobs.h"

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

namespace {

// The stop box's maximum before any soundtrack was chosen.
constexpr double BASE_STOP_MAXIMUM = 10000.0;

const QString kClipsVolumeName = QStringLiteral("spin_clips_volume");
const QString kTrackVolumeName = QStringLiteral("spin_soundtrack_volume");
const QString kDuckingName = QStringLiteral("check_ducking");

QSpinBox* percent_spin(const QString& name, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 200);
    spin->setSingleStep(5);
    spin->setSuffix(QStringLiteral("%"));
    spin->setValue(value);
    return spin;
}

}  // namespace

void QuiltwickWindow::build_soundtrack_mix_row(QWidget* group, QLayout* layout) {
    auto* row = new QHBoxLayout;
    // 0% (shown as "Off") is the plain replacement: the clips' sound is dropped.
    QSpinBox* clips = percent_spin(kClipsVolumeName, 0, group);
    clips->setSpecialValueText(QStringLiteral("Off"));
    clips->setToolTip(QStringLiteral("The clips' own sound under the soundtrack (Off: the soundtrack replaces it)"));
    QSpinBox* track = percent_spin(kTrackVolumeName, 100, group);
    track->setToolTip(QStringLiteral("The soundtrack's level (100%: as recorded)"));
    auto* ducking = new QCheckBox(QStringLiteral("Lower under clip sound"), group);
    ducking->setObjectName(kDuckingName);
    ducking->setToolTip(QStringLiteral("Lowers the soundtrack while a clip has sound of its own"));
    ducking->setEnabled(false);
    connect(clips, &QSpinBox::valueChanged, ducking, [ducking](int value) { ducking->setEnabled(value > 0); });
    row->addWidget(new QLabel(QStringLiteral("Clip Sound:"), group));
    row->addWidget(clips);
    row->addWidget(new QLabel(QStringLiteral("Soundtrack:"), group));
    row->addWidget(track);
    row->addWidget(ducking);
    row->addStretch(1);
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) box->addLayout(row);
}

SoundtrackMix QuiltwickWindow::soundtrack_mix() const {
    SoundtrackMix mix;
    if (const auto* clips = audio_group->findChild<QSpinBox*>(kClipsVolumeName)) mix.clips_volume = clips->value() / 100.0;
    if (const auto* track = audio_group->findChild<QSpinBox*>(kTrackVolumeName)) mix.volume = track->value() / 100.0;
    if (const auto* ducking = audio_group->findChild<QCheckBox*>(kDuckingName))
        mix.ducking = mix.mixes_clip_sound() && ducking->isChecked();
    return mix;
}

void QuiltwickWindow::set_soundtrack_mix(const SoundtrackMix& mix) {
    if (auto* clips = audio_group->findChild<QSpinBox*>(kClipsVolumeName))
        clips->setValue(int(std::lround(mix.clips_volume * 100)));
    if (auto* track = audio_group->findChild<QSpinBox*>(kTrackVolumeName))
        track->setValue(int(std::lround(mix.volume * 100)));
    if (auto* ducking = audio_group->findChild<QCheckBox*>(kDuckingName)) ducking->setChecked(mix.ducking);
}

void QuiltwickWindow::browse_audio_clicked() {
    if (refuse_when_busy("choosing a soundtrack")) return;
    const QString path = dialogs().get_open_file_name(this, QStringLiteral("Select Custom Audio Track"),
                                                      folders.last_audio,
                                                      QStringLiteral("Audio Files (*.mp3 *.wav);;All Files (*.*)"));
    if (path.isEmpty() || only_regular_files({path}).isEmpty()) return;
    folders.last_audio = QFileInfo(path).absolutePath();
    settings.setValue(QStringLiteral("last_audio_folder"), folders.last_audio);
    // The track and the values it sets are one step; the fades stay.
    AudioTrackSettings track = project_session_->audio_track();
    track.path = path;
    track.start = 0.0;
    track.stop = 0.0;
    project_session_->set_audio_track(track);
    _audio_probe_path = path;
    _audio_probe_sets_stop = true;
    media_jobs->probe_audio(path);
}

void QuiltwickWindow::on_audio_probed(const QString& path, double length) {
    if (path != _audio_probe_path) return;  // another track was chosen meanwhile
    _audio_probe_path.clear();
    AudioTrackSettings track = project_session_->audio_track();
    if (track.path != path) return;
    spin_audio_stop->setMaximum(std::max({length, BASE_STOP_MAXIMUM, track.stop}));
    if (!_audio_probe_sets_stop) return;
    // A probe result is no edit: every state of the history that waited for
    // it gets it as well, so an undo never takes it back.
    track.stop = spin_audio_stop->maximum() >= length ? length : track.stop;
    project_session_->adjust_audio_track(track);
}

void QuiltwickWindow::clear_audio_clicked() {
    if (refuse_when_busy("clearing the soundtrack")) return;
    const EditScope step(edit_history, QStringLiteral("Clear Audio Track"));
    _audio_probe_path.clear();
    // The stop box keeps its maximum.
    project_session_->set_audio_track(AudioTrackSettings{});
}

}  // namespace qw
