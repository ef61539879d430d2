#include "ui/trim_dialog.h"

#include "media/frame_grab.h"
#include "project/media_item.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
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
// Comparisons of field values (two decimals) against sums of seconds.
constexpr double kSecondsSlack = 1e-6;
constexpr int kPictureLongestSide = 240;
// A box never gets thinner than this (a very wide clip): "Loading…" fits.
constexpr int kPictureShortestSide = 48;
// Pictures follow a dragged slider at this pace, not at every step.
constexpr int kPictureDelayMs = 120;
// A new picture that takes longer than this hides the old one (whose time the
// fields no longer show) behind "Loading…"; a quick one just replaces it.
constexpr int kSlowGrabMs = 300;

const QString kLoading = QStringLiteral("Loading\u2026");
const QString kNoPicture = QStringLiteral("No picture");

QDoubleSpinBox* seconds_field(double maximum, const QString& name, QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, maximum);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setSuffix(QStringLiteral(" s"));
    spin->setAccessibleName(name);
    return spin;
}

QSlider* position_slider(double maximum, const QString& name, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, trim_slider_value(maximum));
    slider->setSingleStep(100);
    slider->setPageStep(1000);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setAccessibleName(name);
    return slider;
}

QLabel* picture_box(const QString& name, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setFixedSize(trim_picture_box(QSize()));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background: black; color: #888888;"));
    picture->setAccessibleName(name);
    return picture;
}

}  // namespace

int trim_slider_value(double seconds) { return int(std::lround(std::max(0.0, seconds) * 1000.0)); }

QSize trim_picture_box(QSize frame, int longest) {
    if (frame.isEmpty()) return {longest, longest * 9 / 16};
    const auto proportional = [longest](int side, int long_side) {
        return std::max(kPictureShortestSide, int(std::lround(double(longest) * side / long_side)));
    };
    if (frame.width() >= frame.height()) return {longest, proportional(frame.height(), frame.width())};
    return {proportional(frame.width(), frame.height()), longest};
}

TrimDialog::TrimDialog(const QString& video_path, double clip_length, std::optional<double> start,
                       std::optional<double> end, QWidget* parent)
    : QDialog(parent), _path(video_path), _clip_length(std::max(clip_length, kMinTrimLength)) {
    setWindowTitle(QStringLiteral("Trim Video"));
    auto* layout = new QVBoxLayout(this);

    start_spin = seconds_field(_clip_length, QStringLiteral("Trim start"), this);
    end_spin = seconds_field(_clip_length, QStringLiteral("Trim end"), this);
    start_slider = position_slider(_clip_length, QStringLiteral("Start position"), this);
    end_slider = position_slider(_clip_length, QStringLiteral("End position"), this);
    start_picture = picture_box(QStringLiteral("Picture at the start"), this);
    end_picture = picture_box(QStringLiteral("Picture at the end"), this);
    auto* start_label = new QLabel(QStringLiteral("&Start:"), this);
    auto* end_label = new QLabel(QStringLiteral("&End:"), this);
    start_label->setBuddy(start_spin);
    end_label->setBuddy(end_spin);

    // Each end is a column: its field, its picture, its slider.
    auto* grid = new QGridLayout;
    grid->addWidget(start_label, 0, 0);
    grid->addWidget(start_spin, 0, 1);
    grid->addWidget(end_label, 0, 2);
    grid->addWidget(end_spin, 0, 3);
    grid->addWidget(start_picture, 1, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(end_picture, 1, 2, 1, 2, Qt::AlignHCenter);
    grid->addWidget(start_slider, 2, 0, 1, 2);
    grid->addWidget(end_slider, 2, 2, 1, 2);
    layout->addLayout(grid);

    length_label = new QLabel(this);
    layout->addWidget(length_label);

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(button_box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);

    QWidget* const order[] = {start_spin, start_slider, end_spin, end_slider,
                              button_box->button(QDialogButtonBox::Ok), button_box->button(QDialogButtonBox::Cancel)};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    _grabber = new FrameGrabber(FRAME_GRAB_TIMEOUT_MS, this);
    connect(_grabber, &FrameGrabber::frame_grabbed, this, &TrimDialog::show_picture);

    for (int i = 0; i < 2; ++i) {
        const Side which = i == 0 ? Side::Start : Side::End;
        _debounce[i] = new QTimer(this);
        _debounce[i]->setSingleShot(true);
        _debounce[i]->setInterval(kPictureDelayMs);
        connect(_debounce[i], &QTimer::timeout, this, [this, which] { grab(which); });
        _slow[i] = new QTimer(this);
        _slow[i]->setSingleShot(true);
        _slow[i]->setInterval(kSlowGrabMs);
        connect(_slow[i], &QTimer::timeout, this, [this, which] { show_loading(which); });
    }

    {
        const QSignalBlocker block_start(start_spin);
        const QSignalBlocker block_end(end_spin);
        start_spin->setValue(start.value_or(0.0));
        end_spin->setValue(end.value_or(_clip_length));
    }
    sync_sliders();
    connect(start_spin, &QDoubleSpinBox::valueChanged, this, &TrimDialog::on_start_changed);
    connect(end_spin, &QDoubleSpinBox::valueChanged, this, &TrimDialog::on_end_changed);
    connect(start_slider, &QSlider::valueChanged, this, &TrimDialog::on_start_slider_moved);
    connect(end_slider, &QSlider::valueChanged, this, &TrimDialog::on_end_slider_moved);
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
    for (QTimer* timer : _slow) timer->stop();
    _grabber->cancel();
    for (Grab& slot : _grabs) slot = Grab{};
    QDialog::done(result);
}

TrimPoints TrimDialog::points() const {
    return bounded_trim(start_spin->value(), end_spin->value(), _clip_length, std::min(kMinTrimLength, _clip_length));
}

void TrimDialog::sync_sliders() {
    const QSignalBlocker block_start(start_slider);
    const QSignalBlocker block_end(end_slider);
    start_slider->setValue(trim_slider_value(start_spin->value()));
    end_slider->setValue(trim_slider_value(end_spin->value()));
}

void TrimDialog::on_start_changed(double value) {
    // The end stays after the start: the only way one end moves the other.
    if (end_spin->value() < value + kMinTrimLength - kSecondsSlack) {
        const QSignalBlocker block(end_spin);
        end_spin->setValue(std::min(_clip_length, value + kMinTrimLength));
        request_picture(Side::End);
    }
    sync_sliders();
    update_length_label();
    request_picture(Side::Start);
}

void TrimDialog::on_end_changed(double value) {
    if (start_spin->value() > value - kMinTrimLength + kSecondsSlack) {
        const QSignalBlocker block(start_spin);
        start_spin->setValue(std::max(0.0, value - kMinTrimLength));
        request_picture(Side::Start);
    }
    sync_sliders();
    update_length_label();
    request_picture(Side::End);
}

// The field's own bounds and rules apply; the slider then shows where the
// field ended up (a start never reaches the clip's end).
void TrimDialog::on_start_slider_moved(int value) {
    start_spin->setValue(std::min(value / 1000.0, _clip_length - kMinTrimLength));
    sync_sliders();
}

void TrimDialog::on_end_slider_moved(int value) {
    end_spin->setValue(std::max(value / 1000.0, kMinTrimLength));
    sync_sliders();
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
    slot.seconds = end == Side::Start ? start_spin->value() : end_spin->value();
    // The end's own frame: the last frame of the part starts a little before its end time.
    const double frame_time = end == Side::Start ? slot.seconds : std::max(0.0, slot.seconds - 0.05);
    QLabel* label = end == Side::Start ? start_picture : end_picture;
    // As many pixels as the box has on this screen: sharp at any scale.
    const int width = std::max(1, int(std::lround(label->width() * label->devicePixelRatioF())));
    _grabber->grab(i, _path, frame_time, width);
    if (label->pixmap().isNull()) show_loading(end);
    else _slow[i]->start();
}

void TrimDialog::show_loading(Side end) {
    QLabel* label = end == Side::Start ? start_picture : end_picture;
    label->setText(kLoading);
    label->setAccessibleDescription(kLoading);
}

void TrimDialog::show_picture(int end_index, const QImage& image, const JobResult& result) {
    const Side end = end_index == 0 ? Side::Start : Side::End;
    QLabel* label = end == Side::Start ? start_picture : end_picture;
    _slow[end_index]->stop();
    if (!result.ok() || image.isNull()) {
        label->setText(kNoPicture);
        label->setAccessibleDescription(kNoPicture);
    } else {
        if (!_shape_known) fit_boxes_to(image.size());
        // Shown at the screen's pixels: made smaller to fit the box, never
        // blown up (the grab asked for the box's pixels).
        const qreal ratio = label->devicePixelRatioF();
        const QSize pixels = label->size() * ratio;
        const bool fits = image.width() <= pixels.width() && image.height() <= pixels.height();
        QPixmap pixmap = QPixmap::fromImage(
            fits ? image : image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        label->setPixmap(pixmap);
        label->setAccessibleDescription(
            QStringLiteral("Frame at %1 s").arg(QString::number(_grabs[end_index].seconds, 'f', 2)));
    }
    _grabs[end_index].running = false;
    emit picture_shown(end);
    if (_grabs[end_index].pending) grab(end);
}

void TrimDialog::fit_boxes_to(QSize frame) {
    // Once: later frames of the clip have its shape too, and the dialog does
    // not jump while the sliders move.
    _shape_known = true;
    const QSize box = trim_picture_box(frame, kPictureLongestSide);
    start_picture->setFixedSize(box);
    end_picture->setFixedSize(box);
    adjustSize();
}

}  // namespace qw
