#include "app/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace qw {

// fontconfig keeps one current configuration per process, made by the first
// caller; Qt's font database asks for the same one later.
struct FontWarmUp::Work {
    std::thread thread{[] { FcInit(); }};
};

FontWarmUp::FontWarmUp() : _work(std::make_unique<Work>()) {}

FontWarmUp::~FontWarmUp() { finish(); }

void FontWarmUp::finish() {
    if (_work && _work->thread.joinable()) _work->thread.join();
}

}  // namespace qw
