// QuiltwickWindow: the custom audio track panel.
#include "ui/quiltwick_window.h"

#include "project/audio_track_settings.h"
#include "ui/dialog_provider.h"
#include "session/edit_history.h"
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
    for (QSpinBox* spin : {clips, track}) connect(spin, &QSpinBox::valueChanged, this, &QuiltwickWindow::mark_modified);
    connect(ducking, &QCheckBox::toggled, this, &QuiltwickWindow::mark_modified);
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
    // The track and the values it sets are one step.
    const EditScope step(edit_history, QStringLiteral("Change Audio Track"));
    folders.last_audio = QFileInfo(path).absolutePath();
    settings.setValue(QStringLiteral("last_audio_folder"), folders.last_audio);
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
