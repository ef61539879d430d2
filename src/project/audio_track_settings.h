#pragma once

#include <QString>

namespace qw {

// The replacement soundtrack: a file cut to [start, stop] seconds and faded in
// and out. Kept by the soundtrack panel, stored as the project's "audio_track"
// and handed to the stitch worker by value.
struct AudioTrackSettings {
    QString path;
    double start = 0.0;
    double stop = 0.0;
    double fade_in = 0.0;
    double fade_out = 0.0;

    // A record with nothing set: the stitch worker goes straight to the final copy.
    bool is_empty() const {
        return path.isEmpty() && start == 0.0 && stop == 0.0 && fade_in == 0.0 && fade_out == 0.0;
    }
};

}  // namespace qw
