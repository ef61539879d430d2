#pragma once

#include "project/audio_track_settings.h"
#include "project/project_file.h"

#include <QGroupBox>
#include <QString>

#include <functional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace qw {

class ProjectSession;

// "Custom Audio Track": shows the session's soundtrack and mix and hands the
// user's edits to it. A soundtrack whose file cannot be used (gone with an
// unplugged drive, a folder, a device) keeps its path and values and is shown
// as such, with the reason. Its parts keep the object names the window had
// ("audio_path_edit", "spin_audio_start", ...). Lives on the GUI thread.
class SoundtrackPanel : public QGroupBox {
    Q_OBJECT
public:
    // probe_length: starts a background probe of a track's length, whose
    // answer comes back through on_length_probed.
    SoundtrackPanel(ProjectSession& session, std::function<void(const QString&)> probe_length, QWidget* parent);

    // The user chose a file: it becomes the soundtrack from its start (one
    // undo step), and its length, once probed, becomes the stop.
    void take_file(const QString& path);
    // "Clear": no soundtrack (one undo step); the stop box keeps its maximum.
    void clear_track();
    // After a load: the length of the session's track is probed; `sets_stop`:
    // the file gave no stop, so the length becomes it.
    void probe_track(bool sets_stop);
    void on_length_probed(const QString& path, double length);

    SoundtrackMix mix() const;
    void set_mix(const SoundtrackMix& mix);

    // Why the session's soundtrack cannot be used ("" when it can, or there is none).
    QString problem() const;

signals:
    // "Browse..." was clicked: the window asks for the file.
    void browse_requested();

private:
    void show_track(const AudioTrackSettings& track);
    AudioTrackSettings shown_track() const;

    ProjectSession& session_;
    std::function<void(const QString&)> probe_length_;
    QLineEdit* path_edit_ = nullptr;
    QDoubleSpinBox* start_ = nullptr;
    QDoubleSpinBox* stop_ = nullptr;
    QDoubleSpinBox* fade_in_ = nullptr;
    QDoubleSpinBox* fade_out_ = nullptr;
    QLabel* problem_label_ = nullptr;
    QString probe_path_;         // the track whose length is awaited ("" none)
    bool probe_sets_stop_ = false;  // its length becomes the stop
};

}  // namespace qw
