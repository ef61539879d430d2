#include "ui/trim_dialog.h"

#include "media/frame_grab.h"
#include "project/media_item.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qw {
namespace {

// The shortest part of a clip a trim keeps: one frame at the highest output rate is less.
constexpr double kMinTrimLength = 0.1;
constexpr int kPictureWidth = 240;
// Pictures follow a dragged slider at this pace, not at every step.
constexpr int kPictureDelayMs = 120;

QDoubleSpinBox* seconds_field(double maximum, QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, maximum);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setSuffix(QStringLiteral(" s"));
    return spin;
}

}  // namespace

int trim_slider_value(double seconds) { return int(std::lround(std::max(0.0, seconds) * 1000.0)); }

TrimDialog::TrimDialog(const QString& video_path, double clip_length, std::optional<double> start,
                       std::optional<double> end, QWidget* parent)
    : QDialog(parent), _path(video_path), _clip_length(std::max(clip_length, kMinTrimLength)) {
    setWindowTitle(QStringLiteral("Trim Video"));
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    start_picture = new QLabel(this);
    end_picture = new QLabel(this);
    for (QLabel* picture : {start_picture, end_picture}) {
        picture->setFixedSize(kPictureWidth, kPictureWidth * 9 / 16);
        picture->setAlignment(Qt::AlignCenter);
        picture->setStyleSheet(QStringLiteral("background: black; color: #888888;"));
    }
    start_spin = seconds_field(_clip_length, this);
    end_spin = seconds_field(_clip_length, this);
    grid->addWidget(new QLabel(QStringLiteral("Start:"), this), 0, 0);
    grid->addWidget(start_spin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("End:"), this), 0, 2);
    grid->addWidget(end_spin, 0, 3);
    grid->addWidget(start_picture, 1, 0, 1, 2);
    grid->addWidget(end_picture, 1, 2, 1, 2);
    layout->addLayout(grid);

    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, trim_slider_value(_clip_length));
    slider->setSingleStep(100);
    slider->setPageStep(1000);
    layout->addWidget(slider);

    length_label = new QLabel(this);
    layout->addWidget(length_label);

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(button_box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);

    _grabber = new FrameGrabber(FRAME_GRAB_TIMEOUT_MS, this);
    connect(_grabber, &FrameGrabber::frame_grabbed, this, &TrimDialog::show_picture);

    for (int i = 0; i < 2; ++i) {
        _debounce[i] = new QTimer(this);
        _debounce[i]->setSingleShot(true);
        _debounce[i]->setInterval(kPictureDelayMs);
        const Side which = i == 0 ? Side::Start : Side::End;
        connect(_debounce[i], &QTimer::timeout, this, [this, which] { grab(which); });
    }

    {
        const QSignalBlocker block_start(start_spin);
        const QSignalBlocker block_end(end_spin);
        start_spin->setValue(start.value_or(0.0));
        end_spin->setValue(end.value_or(_clip_length));
    }
    connect(start_spin, &QDoubleSpinBox::valueChanged, this, &TrimDialog::on_start_changed);
    connect(end_spin, &QDoubleSpinBox::valueChanged, this, &TrimDialog::on_end_changed);
    connect(slider, &QSlider::valueChanged, this, &TrimDialog::on_slider_moved);
    set_active_end(Side::Start);
    update_length_label();
    grab(Side::Start);
    grab(Side::End);
}

TrimDialog::~TrimDialog() {
    // The grabs end with the dialog: their ffmpeg is killed, never left running.
    _grabber->cancel();
}

void TrimDialog::done(int result) {
    for (QTimer* timer : _debounce) timer->stop();
    _grabber->cancel();
    for (Grab& slot : _grabs) slot = Grab{};
    QDialog::done(result);
}

TrimPoints TrimDialog::points() const {
    return bounded_trim(start_spin->value(), end_spin->value(), _clip_length, std::min(kMinTrimLength, _clip_length));
}

void TrimDialog::set_active_end(Side end) {
    _active = end;
    const QSignalBlocker block(slider);
    slider->setValue(trim_slider_value(end == Side::Start ? start_spin->value() : end_spin->value()));
}

void TrimDialog::on_start_changed(double value) {
    // The end stays after the start.
    if (end_spin->value() < value + kMinTrimLength) {
        const QSignalBlocker block(end_spin);
        end_spin->setValue(std::min(_clip_length, value + kMinTrimLength));
        request_picture(Side::End);
    }
    set_active_end(Side::Start);
    update_length_label();
    request_picture(Side::Start);
}

void TrimDialog::on_end_changed(double value) {
    if (start_spin->value() > value - kMinTrimLength) {
        const QSignalBlocker block(start_spin);
        start_spin->setValue(std::max(0.0, value - kMinTrimLength));
        request_picture(Side::Start);
    }
    set_active_end(Side::End);
    update_length_label();
    request_picture(Side::End);
}

void TrimDialog::on_slider_moved(int value) {
    const double seconds = value / 1000.0;
    // The field's own bounds and rules apply; the active end stays active.
    const Side active = _active;
    if (active == Side::Start) start_spin->setValue(std::min(seconds, _clip_length - kMinTrimLength));
    else end_spin->setValue(std::max(seconds, kMinTrimLength));
    _active = active;
}

void TrimDialog::update_length_label() {
    const double used = std::max(0.0, end_spin->value() - start_spin->value());
    length_label->setText(QStringLiteral("Uses ") + video_length_text(used, _clip_length));
}

void TrimDialog::request_picture(Side end) { _debounce[end == Side::Start ? 0 : 1]->start(); }

void TrimDialog::grab(Side end) {
    const int i = end == Side::Start ? 0 : 1;
    Grab& slot = _grabs[i];
    if (slot.running) {
        slot.pending = true;
        return;
    }
    slot.pending = false;
    slot.running = true;
    // The end's own frame: the last frame of the part starts a little before its end time.
    const double seconds = end == Side::Start ? start_spin->value() : std::max(0.0, end_spin->value() - 0.05);
    _grabber->grab(i, _path, seconds, kPictureWidth);
}

void TrimDialog::show_picture(int end_index, const QImage& image, const JobResult& result) {
    const Side end = end_index == 0 ? Side::Start : Side::End;
    QLabel* label = end == Side::Start ? start_picture : end_picture;
    if (!result.ok()) label->setText(QStringLiteral("No picture"));
    else
        label->setPixmap(
            QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    _grabs[end_index].running = false;
    emit picture_shown(end);
    if (_grabs[end_index].pending) grab(end);
}

}  // namespace qw
