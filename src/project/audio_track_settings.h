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
    bool operator==(const AudioTrackSettings&) const = default;
};

// How the soundtrack meets the clips' own sound. The defaults are the plain
// replacement: the clips' sound is dropped and the soundtrack plays as recorded.
// Stored beside the soundtrack's record as optional keys.
struct SoundtrackMix {
    double clips_volume = 0.0;  // the clips' sound under the soundtrack (0: left out)
    double volume = 1.0;        // the soundtrack's level (1.0: as recorded)
    bool ducking = false;       // the soundtrack is lowered while a clip has sound

    bool mixes_clip_sound() const { return clips_volume > 0; }
    bool is_default() const { return clips_volume == 0.0 && volume == 1.0 && !ducking; }
    bool operator==(const SoundtrackMix&) const = default;
};

}  // namespace qw
