#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace qw {

inline constexpr double PORTRAIT_RATIO = 9.0 / 16.0;    // 0.5625
inline constexpr double LANDSCAPE_RATIO = 16.0 / 9.0;  // 1.7777777777777777

// The largest rectangle of the given width/height ratio that fits a w x h area,
// centred (fractions dropped). Nothing when w or h is 0 or less.
std::optional<QRect> aspect_fit_rect(int w, int h, double ratio);

// Keeps its single child at a fixed width/height ratio, centred in its own area.
class AspectRatioWidget : public QWidget {
    Q_OBJECT
public:
    // Takes the child over as its own child.
    explicit AspectRatioWidget(QWidget* child, double ratio = LANDSCAPE_RATIO, QWidget* parent = nullptr);

    double ratio() const { return _ratio; }
    // Stores the ratio and lays the child out again at once.
    void set_ratio(double ratio);
    void update_geometry();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _child;
    double _ratio;
};

}  // namespace qw
