/*
 * Builds the "Custom Audio Track" group and keeps it in step with the ProjectSession in both
 * directions. Each widget change reads the whole shown track or mix and hands it to the session.
 * The session's change signals are shown with the widgets' signals blocked, so they do not come
 * back as edits. Choosing a file starts a background length probe through the injected callback:
 * probe_path_ names the awaited path so on_length_probed drops stale answers, and probe_sets_stop_
 * decides whether the length becomes the stop. The mix widgets are not kept as members but found
 * again by object name.
 */
#include "ui/soundtrack_panel.h"

#include "session/edit_history.h"
#include "session/project_session.h"
#include "ui/styles.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qw {

namespace {

// The stop box's maximum before any soundtrack was chosen.
constexpr double BASE_STOP_MAXIMUM = 10000.0;

// The mix widgets are created under these names and found again by them in mix() and set_mix(); a
// name changed in one place only leaves the lookup finding nothing.
const QString kClipsVolumeName = QStringLiteral("spin_clips_volume");
const QString kTrackVolumeName = QStringLiteral("spin_soundtrack_volume");
const QString kDuckingName = QStringLiteral("check_ducking");

// Volumes are whole percents from 0 to 200 in steps of 5; mix() divides by 100, so 150% becomes
// 1.5.
QSpinBox* percent_spin(const QString& name, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 200);
    spin->setSingleStep(5);
    spin->setSuffix(QStringLiteral("%"));
    spin->setValue(value);
    return spin;
}

// Seconds with one decimal, never below 0.
QDoubleSpinBox* seconds_spin(const char* name, double maximum, QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(0.0, maximum);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral("s"));
    return spin;
}

}  // namespace

SoundtrackPanel::SoundtrackPanel(ProjectSession& session, std::function<void(const QString&)> probe_length,
                                 QWidget* parent)
    : QGroupBox(QStringLiteral("Custom Audio Track"), parent), session_(session), probe_length_(std::move(probe_length)) {
    setObjectName(QStringLiteral("audio_group"));
    setStyleSheet(styles::group_box_style_sheet(true));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 10);
    layout->setSpacing(8);

    auto* file_row = new QHBoxLayout;
    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName(QStringLiteral("audio_path_edit"));
    path_edit_->setReadOnly(true);
    path_edit_->setPlaceholderText(QStringLiteral("No custom audio track selected (retains original video audio)"));
    path_edit_->setAccessibleName(QStringLiteral("Soundtrack file"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QStringLiteral("btn_browse_audio"));
    browse->setAccessibleName(QStringLiteral("Browse for a soundtrack"));
    connect(browse, &QPushButton::clicked, this, &SoundtrackPanel::browse_requested);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("btn_clear_audio"));
    clear->setAccessibleName(QStringLiteral("Clear the soundtrack"));
    connect(clear, &QPushButton::clicked, this, &SoundtrackPanel::clear_track);
    file_row->addWidget(path_edit_);
    file_row->addWidget(browse);
    file_row->addWidget(clear);
    layout->addLayout(file_row);

    // A track that cannot be used says so under its path; it stays in the project.
    problem_label_ = new QLabel(this);
    problem_label_->setObjectName(QStringLiteral("audio_problem_label"));
    problem_label_->setStyleSheet(QStringLiteral("color: #e81123;"));
    problem_label_->setWordWrap(true);
    problem_label_->hide();
    layout->addWidget(problem_label_);

    auto* controls_row = new QHBoxLayout;
    // Start and stop begin with the 10000 s base maximum, which on_length_probed may raise; the
    // fades stay capped at 10 s.
    start_ = seconds_spin("spin_audio_start", BASE_STOP_MAXIMUM, this);
    stop_ = seconds_spin("spin_audio_stop", BASE_STOP_MAXIMUM, this);
    fade_in_ = seconds_spin("spin_audio_fade_in", 10.0, this);
    fade_out_ = seconds_spin("spin_audio_fade_out", 10.0, this);
    // A field's label names it for the eye; a screen reader gets the whole
    // name (the group's title would name all four alike).
    const std::tuple<const char*, const char*, QDoubleSpinBox*> spins[] = {
        {"Start:", "Soundtrack start", start_},
        {"Stop:", "Soundtrack stop", stop_},
        {"Fade In:", "Soundtrack fade-in", fade_in_},
        {"Fade Out:", "Soundtrack fade-out", fade_out_}};
    for (const auto& [label, name, spin] : spins) {
        auto* label_widget = new QLabel(QString::fromLatin1(label), this);
        label_widget->setBuddy(spin);
        spin->setAccessibleName(QString::fromLatin1(name));
        controls_row->addWidget(label_widget);
        controls_row->addWidget(spin);
        // Any one spin sends all five shown fields, so the session always receives a whole track,
        // never a single value.
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { session_.set_audio_track(shown_track()); });
    }
    layout->addLayout(controls_row);
    // The path field is read-only for the user; code that sets it is heard too.
    connect(path_edit_, &QLineEdit::textChanged, this, [this] { session_.set_audio_track(shown_track()); });

    // The clips' sound under the soundtrack. 0% (shown as "Off") is the plain
    // replacement: the clips' sound is dropped.
    auto* mix_row = new QHBoxLayout;
    QSpinBox* clips = percent_spin(kClipsVolumeName, 0, this);
    clips->setSpecialValueText(QStringLiteral("Off"));
    clips->setToolTip(QStringLiteral("The clips' own sound under the soundtrack (Off: the soundtrack replaces it)"));
    QSpinBox* level = percent_spin(kTrackVolumeName, 100, this);
    level->setToolTip(QStringLiteral("The soundtrack's level (100%: as recorded)"));
    auto* ducking = new QCheckBox(QStringLiteral("Lower under clip sound"), this);
    ducking->setObjectName(kDuckingName);
    ducking->setToolTip(QStringLiteral("Lowers the soundtrack while a clip has sound of its own"));
    // Clips starts at 0 (Off), so ducking begins disabled; the next connection enables it only
    // while clip sound is above 0.
    ducking->setEnabled(false);
    connect(clips, &QSpinBox::valueChanged, ducking, [ducking](int value) { ducking->setEnabled(value > 0); });
    clips->setAccessibleName(QStringLiteral("Clip sound level"));
    level->setAccessibleName(QStringLiteral("Soundtrack level"));
    auto* clips_label = new QLabel(QStringLiteral("Clip Sound:"), this);
    clips_label->setBuddy(clips);
    auto* level_label = new QLabel(QStringLiteral("Soundtrack:"), this);
    level_label->setBuddy(level);
    mix_row->addWidget(clips_label);
    mix_row->addWidget(clips);
    mix_row->addWidget(level_label);
    mix_row->addWidget(level);
    mix_row->addWidget(ducking);
    mix_row->addStretch(1);
    layout->addLayout(mix_row);
    // As with the track, each mix widget sends the complete mix read back from all three.
    for (QSpinBox* spin : {clips, level})
        connect(spin, &QSpinBox::valueChanged, this, [this] { session_.set_soundtrack_mix(mix()); });
    connect(ducking, &QCheckBox::toggled, this, [this] { session_.set_soundtrack_mix(mix()); });

    connect(&session_, &ProjectSession::audio_track_changed, this, &SoundtrackPanel::show_track);
    connect(&session_, &ProjectSession::soundtrack_mix_changed, this, [this](const SoundtrackMix& value) {
        // Skips when the widgets already show this mix, as when the panel's own edit comes back
        // from the session.
        if (!(mix() == value)) set_mix(value);
    });
    // Shows the session's current track once, after every connection exists.
    show_track(session_.audio_track());
}

AudioTrackSettings SoundtrackPanel::shown_track() const {
    AudioTrackSettings track;
    track.path = path_edit_->text();
    track.start = start_->value();
    track.stop = stop_->value();
    track.fade_in = fade_in_->value();
    track.fade_out = fade_out_->value();
    return track;
}

void SoundtrackPanel::show_track(const AudioTrackSettings& track) {
    {
        // Scoped so only setText is silenced; the spins below are blocked one at a time. Without
        // it, showing the session's track would send it straight back as an edit through
        // textChanged.
        const QSignalBlocker quiet(path_edit_);
        if (path_edit_->text() != track.path) path_edit_->setText(track.path);
    }
    const std::pair<QDoubleSpinBox*, double> values[] = {
        {start_, track.start}, {stop_, track.stop}, {fade_in_, track.fade_in}, {fade_out_, track.fade_out}};
    for (const auto& [spin, value] : values) {
        const QSignalBlocker quiet(spin);
        // A later track may have lowered the stop box's maximum below this track's values.
        if (spin->maximum() < value) spin->setMaximum(value);
        // setValue clamps to the range, so a stop of 12000 s under a 10000 s maximum would
        // otherwise show as 10000 and be sent back shortened by the next edit of any spin.
        spin->setValue(value);
    }
    // An empty reason hides the label and lets the tooltip show the native path; otherwise label
    // and tooltip carry the same sentence.
    const QString why = soundtrack_problem(track.path);
    problem_label_->setText(why.isEmpty() ? QString()
                                          : QStringLiteral("This soundtrack cannot be used: %1. It stays in the "
                                                           "project; stitching leaves it out until it is back.")
                                                .arg(why));
    problem_label_->setVisible(!why.isEmpty());
    path_edit_->setToolTip(why.isEmpty() ? QDir::toNativeSeparators(track.path) : problem_label_->text());
}

// Asks about the session's track, not the path shown in the field.
QString SoundtrackPanel::problem() const { return soundtrack_problem(session_.audio_track().path); }

void SoundtrackPanel::take_file(const QString& path) {
    // The track and the values it sets are one step; the fades stay.
    AudioTrackSettings track = session_.audio_track();
    track.path = path;
    track.start = 0.0;
    // A stop of 0 stands only until the probe answers, since probe_sets_stop_ is set just below.
    track.stop = 0.0;
    session_.set_audio_track(track);
    // Set before the callback runs, so even an answer delivered at once matches probe_path_.
    probe_path_ = path;
    probe_sets_stop_ = true;
    probe_length_(path);
}

void SoundtrackPanel::clear_track() {
    // The scope makes the reset one step named "Clear Audio Track"; clearing probe_path_ makes a
    // pending probe of the old track be ignored when it answers.
    const EditScope step(&session_.history(), QStringLiteral("Clear Audio Track"));
    probe_path_.clear();
    session_.set_audio_track(AudioTrackSettings{});
}

void SoundtrackPanel::probe_track(bool sets_stop) {
    // Cleared first, so an earlier pending probe is dropped even when this call returns without
    // probing: no path, or a file soundtrack_problem rejects.
    probe_path_.clear();
    const QString& path = session_.audio_track().path;
    if (path.isEmpty() || !soundtrack_problem(path).isEmpty()) return;
    probe_path_ = path;
    probe_sets_stop_ = sets_stop;
    probe_length_(path);
}

void SoundtrackPanel::on_length_probed(const QString& path, double length) {
    if (path != probe_path_) return;  // another track was chosen meanwhile
    probe_path_.clear();
    AudioTrackSettings track = session_.audio_track();
    // The session may no longer hold that path, for example after an undo in the meantime; then
    // the length is dropped.
    if (track.path != path) return;
    // The maximum never falls below the base or the current stop: a 125.3 s length with stop 0
    // gives 10000, a 12000 s length gives 12000.
    stop_->setMaximum(std::max({length, BASE_STOP_MAXIMUM, track.stop}));
    if (!probe_sets_stop_) return;
    // A probe result is no edit: every state of the history that waited for
    // it gets it as well, so an undo never takes it back.
    track.stop = length;
    session_.adjust_audio_track(track);
}

// A widget that is not found leaves its field at SoundtrackMix's default.
SoundtrackMix SoundtrackPanel::mix() const {
    SoundtrackMix value;
    if (const auto* clips = findChild<QSpinBox*>(kClipsVolumeName)) value.clips_volume = clips->value() / 100.0;
    if (const auto* level = findChild<QSpinBox*>(kTrackVolumeName)) value.volume = level->value() / 100.0;
    // Ducking counts only when mixes_clip_sound() holds for the volumes just read, so a box left
    // checked is not enough by itself.
    if (const auto* ducking = findChild<QCheckBox*>(kDuckingName))
        value.ducking = value.mixes_clip_sound() && ducking->isChecked();
    return value;
}

void SoundtrackPanel::set_mix(const SoundtrackMix& value) {
    // Shown whole, not field by field: each field alone would be a mix of its own.
    auto* clips = findChild<QSpinBox*>(kClipsVolumeName);
    auto* level = findChild<QSpinBox*>(kTrackVolumeName);
    auto* ducking = findChild<QCheckBox*>(kDuckingName);
    // All three are blocked, so the session does not hear these sets and the clips spin does not
    // re-enable ducking on its own; the last line does that instead.
    const QSignalBlocker quiet_clips(clips), quiet_level(level), quiet_ducking(ducking);
    // lround rather than a cast, so a product a hair under a whole number, as floating point can
    // give, lands on it: 0.5 gives 50.
    clips->setValue(int(std::lround(value.clips_volume * 100)));
    level->setValue(int(std::lround(value.volume * 100)));
    ducking->setChecked(value.ducking);
    ducking->setEnabled(clips->value() > 0);
}

}  // namespace qw
