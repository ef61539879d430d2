#pragma once

#include <memory>

// Start-up: the system's font configuration is read on a second core while the
// application object is made. On Linux that is fontconfig's initialisation,
// mostly the parsing of its XML files, which Qt would otherwise do on the GUI
// thread at the window's first text measurement (a third of the instructions
// of building the window). Elsewhere it does nothing. One file per kind of
// system: font_warm_up_fontconfig.cpp, font_warm_up_none.cpp.
namespace qw {

class FontWarmUp {
public:
    // Starts the work. fontconfig reads environment variables while it loads:
    // the program sets its own (QT_LOGGING_RULES) before this, never beside it.
    FontWarmUp();
    // Waits for it (also when start-up ends early).
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits for the work to end. Called before anything measures text, so
    // that Qt finds the configuration loaded instead of loading a second one
    // beside it.
    void finish();

private:
    struct Work;
    std::unique_ptr<Work> _work;
};

}  // namespace qw
