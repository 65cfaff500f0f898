// The engine's side of the queue: answers control messages and carries out
// command messages through the shared segment the sender names.
#pragma once

#include <csignal>

#include "engine_model.h"

namespace qvreng {

// Serves the queue until 'stop' is set by a signal or the queue is removed.
void serveQueue(Engine& engine, int queue, const volatile std::sig_atomic_t& stop);

}  // namespace qvreng
