#pragma once

#include "project/queue_entry.h"
#include "shell/job.h"

#include <QDialog>
#include <QSize>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QTimer;

namespace qw {

class FrameGrabber;

// "Trim Video": the part of one video clip that the stitch uses. Each end has
// a time field bounded by the clip's length, a slider over the clip bound to
// that field, and the frame at that time, shown in a box of the clip's own
// shape as it moves. Build it, run it modally, read points() when it was
// accepted.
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

    enum class Side { Start, End };
    Q_ENUM(Side)

    QDoubleSpinBox* start_spin = nullptr;
    QDoubleSpinBox* end_spin = nullptr;
    QSlider* start_slider = nullptr;  // moves the start only
    QSlider* end_slider = nullptr;    // moves the end only
    QLabel* start_picture = nullptr;
    QLabel* end_picture = nullptr;
    QLabel* length_label = nullptr;
    QDialogButtonBox* button_box = nullptr;

signals:
    // A picture of one end arrived, or its grab failed (tests wait for it).
    void picture_shown(qw::TrimDialog::Side end);

private:
    void on_start_changed(double value);
    void on_end_changed(double value);
    void on_start_slider_moved(int value);
    void on_end_slider_moved(int value);
    // Both sliders to their fields' values, without echoing back.
    void sync_sliders();
    void update_length_label();
    // Asks for the frame at the end's time; a request made while a grab runs
    // is served when it ends, with the newest time only.
    void request_picture(Side end);
    void grab(Side end);
    void show_loading(Side end);
    void show_picture(int end_index, const QImage& image, const JobResult& result);
    // Both picture boxes take the shape of a frame of the clip, once.
    void fit_boxes_to(QSize frame);

    QString _path;
    double _clip_length = 0.0;
    bool _shape_known = false;
    FrameGrabber* _grabber = nullptr;  // child; its grabs are tagged with the end's index
    struct Grab {
        bool running = false;
        bool pending = false;
        double seconds = 0.0;  // the time of the end the running grab shows
    };
    Grab _grabs[2];
    QTimer* _debounce[2] = {nullptr, nullptr};
    // A grab that runs this long replaces the previous picture by "Loading…".
    QTimer* _slow[2] = {nullptr, nullptr};
};

// Seconds as the sliders' steps (milliseconds) and back.
int trim_slider_value(double seconds);

// The box, in logical pixels, that shows a frame of `frame`'s shape: its
// longer side `longest`, the other in proportion (never thinner than a line of
// text). An unknown shape gets a 16:9 box.
QSize trim_picture_box(QSize frame, int longest = 240);

}  // namespace qw
