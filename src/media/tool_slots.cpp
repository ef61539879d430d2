/*
 * Keeps one process-wide semaphore, sized on first use; each MediaToolTurn takes a slot when built
 * and returns it when destroyed.
 */
#include "media/tool_slots.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>

namespace qw {

QSemaphore& media_tool_slots() {
    static QSemaphore gate(std::max(2, QThread::idealThreadCount()));
    return gate;
}

MediaToolTurn::MediaToolTurn() { media_tool_slots().acquire(); }
MediaToolTurn::~MediaToolTurn() { media_tool_slots().release(); }

}  // namespace qw
