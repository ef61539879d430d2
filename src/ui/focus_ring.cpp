#include "ui/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace qw {

namespace {

constexpr int kRingWidth = 2;
constexpr int kRingGap = 1;  // between the control's edge and the ring
const QColor kRingColour(0x8c, 0xc8, 0xff);

// The ring itself: drawn over the window's contents, never in the way of a click.
class RingWidget final : public QWidget {
public:
    explicit RingWidget(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("focus_ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(kRingColour, kRingWidth);
        painter.setPen(pen);
        const qreal inset = kRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    }
};

FocusRing* the_ring = nullptr;

RingWidget* ring_in(QWidget* window, bool make) {
    if (!window) return nullptr;
    auto* ring = window->findChild<RingWidget*>(QStringLiteral("focus_ring"), Qt::FindDirectChildrenOnly);
    if (!ring && make) ring = new RingWidget(window);
    return ring;
}

}  // namespace

void FocusRing::install() {
    if (the_ring || !qApp) return;
    the_ring = new FocusRing(qApp);
}

QWidget* FocusRing::shown_ring() {
    QWidget* focus = QApplication::focusWidget();
    RingWidget* ring = focus ? ring_in(focus->window(), false) : nullptr;
    return ring && ring->isVisible() ? ring : nullptr;
}

FocusRing::FocusRing(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("focus_ring_follower"));
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { on_focus_changed(now); });
    connect(qApp, &QObject::destroyed, this, [] { the_ring = nullptr; });
}

void FocusRing::on_focus_changed(QWidget* now) {
    // A popup (a menu) marks its own entries; the ring stays where it was.
    if (now && (qobject_cast<QMenu*>(now) || now->window()->windowType() == Qt::Popup)) return;
    follow(now);
    place();
    // A dialog takes its focus while it is being shown: once more when it is up.
    schedule_place();
}

void FocusRing::follow(QWidget* target) {
    for (const QPointer<QWidget>& widget : chain_)
        if (widget) widget->removeEventFilter(this);
    chain_.clear();
    if (target_ && target_ != target) {
        if (RingWidget* old = ring_in(target_->window(), false)) old->hide();
    }
    target_ = target;
    for (QWidget* widget = target; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        widget->installEventFilter(this);
        chain_.append(widget);
    }
}

void FocusRing::schedule_place() {
    // Many moves in one layout pass place the ring once, after them.
    if (place_pending_) return;
    place_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            place_pending_ = false;
            place();
        },
        Qt::QueuedConnection);
}

void FocusRing::place() {
    if (placing_) return;
    placing_ = true;
    QWidget* target = target_;
    QWidget* window = target ? target->window() : nullptr;
    const bool wanted = target && keyboard_in_use_ && target->isVisible() && target != window &&
                        target->focusPolicy() != Qt::NoFocus;
    // The part of the control that can be seen (a field scrolled half out of
    // its panel gets a ring round what is left of it).
    const QRect seen = wanted ? target->visibleRegion().boundingRect() : QRect();
    if (seen.isEmpty()) {
        if (RingWidget* ring = ring_in(window, false)) ring->hide();
        placing_ = false;
        return;
    }
    RingWidget* ring = ring_in(window, true);
    const QRect in_window(target->mapTo(window, seen.topLeft()), seen.size());
    const int margin = kRingGap + kRingWidth;
    ring->setGeometry(in_window.adjusted(-margin, -margin, margin, margin).intersected(window->rect()));
    ring->raise();
    ring->show();
    ring->update();
    placing_ = false;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (!keyboard_in_use_ && watched->isWidgetType()) {
            keyboard_in_use_ = true;
            schedule_place();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (keyboard_in_use_ && watched->isWidgetType()) {
            keyboard_in_use_ = false;
            schedule_place();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::WindowActivate:
        // A move of the control or of a panel it sits in (a scroll, a new layout).
        for (const QPointer<QWidget>& widget : chain_) {
            if (widget == watched) {
                schedule_place();
                break;
            }
        }
        break;
    default:
        break;
    }
    return false;
}

}  // namespace qw
