#pragma once

#include "project/queue_entry.h"
#include "shell/job.h"

#include <QDialog>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QTimer;

namespace qw {

class FrameGrabber;

// "Trim Video": the part of one video clip that the stitch uses. Two time
// fields bounded by the clip's length, a slider over the clip that moves the
// end being edited, and the frame at each end, shown as it moves. Build it, run
// it modally, read points() when it was accepted.
// Lives on the GUI thread; its frame grabs run in the background (FrameGrabber,
// the media layer's), bounded in time, and are cancelled and waited for when
// the dialog closes.
class TrimDialog : public QDialog {
    Q_OBJECT
public:
    // clip_length: the whole clip's seconds (probed); start/end: the current
    // trim (absent: the clip's own start or end).
    TrimDialog(const QString& video_path, double clip_length, std::optional<double> start,
               std::optional<double> end, QWidget* parent = nullptr);
    ~TrimDialog() override;

    // Closing ends the frame grabs: their ffmpeg runs are killed and waited for.
    void done(int result) override;

    // The chosen trim, made valid (bounded_trim): no points for the whole clip.
    TrimPoints points() const;
    double clip_length() const { return _clip_length; }

    // Which end the slider moves: the one whose field was changed last.
    enum class Side { Start, End };
    Q_ENUM(Side)
    void set_active_end(Side end);
    Side active_end() const { return _active; }

    QDoubleSpinBox* start_spin = nullptr;
    QDoubleSpinBox* end_spin = nullptr;
    QSlider* slider = nullptr;
    QLabel* start_picture = nullptr;
    QLabel* end_picture = nullptr;
    QLabel* length_label = nullptr;
    QDialogButtonBox* button_box = nullptr;

signals:
    // A picture of one end arrived (tests wait for it).
    void picture_shown(qw::TrimDialog::Side end);

private:
    void on_start_changed(double value);
    void on_end_changed(double value);
    void on_slider_moved(int value);
    void update_length_label();
    // Asks for the frame at the end's time; a request made while a grab runs
    // is served when it ends, with the newest time only.
    void request_picture(Side end);
    void grab(Side end);
    void show_picture(int end_index, const QImage& image, const JobResult& result);

    QString _path;
    double _clip_length = 0.0;
    Side _active = Side::Start;
    FrameGrabber* _grabber = nullptr;  // child; its grabs are tagged with the end's index
    struct Grab {
        bool running = false;
        bool pending = false;
    };
    Grab _grabs[2];
    QTimer* _debounce[2] = {nullptr, nullptr};
};

// Seconds as the slider's steps (milliseconds) and back.
int trim_slider_value(double seconds);

}  // namespace qw
