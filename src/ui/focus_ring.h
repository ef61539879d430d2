#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace qw {

// A ring drawn around the control that has the keyboard focus, in every
// window and dialog, whatever the control and its style sheet: the dark
// theme's own focus marks are faint or missing (sliders, the coloured
// buttons). It shows while the keyboard is in use (a key was pressed last)
// and stays out of the way of the mouse (a click hides it until the next key).
// One per application, made by the first window; lives on the GUI thread.
class FocusRing final : public QObject {
    Q_OBJECT
public:
    // Makes the application's ring, once; later calls do nothing.
    static void install();
    // The ring's widget in the focused control's window, when it is shown (tests).
    static QWidget* shown_ring();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void on_focus_changed(QWidget* now);
    // Puts the ring around the focused control, or hides it.
    void place();
    void schedule_place();
    void follow(QWidget* target);

    QPointer<QWidget> target_;       // the focused control
    QList<QPointer<QWidget>> chain_;  // it and its parents: their moves move the ring
    bool keyboard_in_use_ = false;
    bool placing_ = false;
    bool place_pending_ = false;
};

}  // namespace qw
