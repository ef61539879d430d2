#include "app/font_warm_up.h"

namespace qw {

// The system's own font service needs no start here.
struct FontWarmUp::Work {};

FontWarmUp::FontWarmUp() = default;

FontWarmUp::~FontWarmUp() = default;

void FontWarmUp::finish() {}

}  // namespace qw
