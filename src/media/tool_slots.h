#pragma once

class QSemaphore;

namespace qw {

// Turns for the ffprobe and ffmpeg runs of the background probe and thumbnail
// workers, process-wide: max(2, processor count) run at once, the rest wait.
// Adding a hundred videos starts two hundred workers together; run all at once
// their processes would share the processor so thinly that every thumbnail hit
// its time limit. Runs on the GUI thread never take a turn (they must not wait
// behind a queue).
QSemaphore& media_tool_slots();

// Holds one turn for its lifetime.
class MediaToolTurn {
public:
    MediaToolTurn();
    ~MediaToolTurn();
    MediaToolTurn(const MediaToolTurn&) = delete;
    MediaToolTurn& operator=(const MediaToolTurn&) = delete;
};

}  // namespace qw
