#pragma once

#include <QElapsedTimer>
#include <QString>

// What a running stitch says beside its percentage: the step it is in and,
// once that means something, about how long it has left. Pure texts and one
// small clock; the worker names the steps, the window's controller and
// quiltwick-render show them.
namespace qw {

// The steps' names, each ending in "…".
namespace stitch_step {
QString preparing();                            // "Preparing…": checks and probes
QString rendering_clip(int number, int count);  // "Rendering clip 3 of 7…" (segment engine)
QString rendering();                            // "Rendering…" (single pass)
QString rendering_piece(int number, int count);  // "Rendering piece 1 of 3…" (single pass in pieces)
QString cross_fading(int number, int count);    // "Cross-fading 1 of 2…"
QString joining();                              // "Joining…"
QString laying_soundtrack();                    // "Laying the soundtrack…"
QString evening_loudness();                     // "Evening the loudness…"
QString finishing();                            // "Finishing…"
}  // namespace stitch_step

// Progress before cross-fade index (from 0) of count: from 85 (every segment
// rendered) toward 95 (every cross-fade rendered).
int cross_fade_progress(int index, int count);

// "about 1 min 20 s left", from the seconds a stitch has run and its percentage
// done, as if the rest goes at the pace so far; empty before 10 % and 5 s (too
// early to tell) and at 100 %. Rounded up to 5 s under a minute, to 10 s under
// ten minutes, to whole minutes under an hour, to 5 minutes beyond.
QString time_left_text(double elapsed_seconds, int percent);

// One stitch's step and time left as one line, from its start.
class StitchProgressText {
public:
    // Starts the clock, with no step and 0 %.
    void start();
    void set_percent(int percent) { _percent = percent; }
    void set_step(const QString& step) { _step = step; }
    // "Joining… about 40 s left", "Preparing…"; empty before the first step
    // and at 100 %.
    QString text() const;
    // The same at a given run time (seconds).
    QString text_at(double elapsed_seconds) const;

private:
    QElapsedTimer _clock;
    int _percent = 0;
    QString _step;
};

}  // namespace qw
