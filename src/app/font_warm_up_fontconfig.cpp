#include "app/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

namespace qw {

// fontconfig keeps one current configuration per process, made by the first
// caller; Qt's font database asks for the same one later.
struct FontWarmUp::Work {
    std::thread thread;
};

FontWarmUp::FontWarmUp() : _work(std::make_unique<Work>()) {
    try {
        _work->thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt loads the configuration when it needs it.
    }
}

FontWarmUp::~FontWarmUp() { finish(); }

void FontWarmUp::finish() {
    if (_work && _work->thread.joinable()) _work->thread.join();
}

}  // namespace qw
