#pragma once

#include <memory>

class QThread;

// Start-up: work of the window's first frame whose results Qt keeps for every
// thread, done on a second core while the GUI thread builds the window:
// - the image format plugins (Qt loads every one of them, gif, ico, jpeg, at
//   the first image it reads, even a PNG icon), and
// - the font database: the system's font list, the default family's styles
//   and the fallback families of its upright and italic faces.
// The font engines themselves, the glyphs and the style sheets are the GUI
// thread's own (Qt keeps them per thread) and are not touched here.
// Whatever the GUI thread needs before this ends, it waits for on Qt's own
// locks; nothing here changes what it finds.
namespace qw {

class WindowWarmUp {
public:
    // Starts the work; the application object must exist.
    WindowWarmUp();
    // Waits for it.
    ~WindowWarmUp();
    WindowWarmUp(const WindowWarmUp&) = delete;
    WindowWarmUp& operator=(const WindowWarmUp&) = delete;

private:
    std::unique_ptr<QThread> _thread;
};

}  // namespace qw
