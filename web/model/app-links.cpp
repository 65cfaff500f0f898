#include "app-links.h"

#include <atomic>

namespace {

// Read by page requests of any session; atomic so that setting them while
// requests run is safe.
std::atomic<bool> notInstalledFanOK{false};
std::atomic<bool> oneGoodPsu{false};
std::atomic<DebugStream_C*> debugStream{nullptr};

}  // namespace

bool KestAppLinks_C::IsNotInstalledFanOK() { return notInstalledFanOK.load(std::memory_order_relaxed); }
void KestAppLinks_C::SetNotInstalledFanOK() { notInstalledFanOK.store(true, std::memory_order_relaxed); }
void KestAppLinks_C::ClrNotInstalledFanOK() { notInstalledFanOK.store(false, std::memory_order_relaxed); }
bool KestAppLinks_C::RequireOneGoodPsu() { return oneGoodPsu.load(std::memory_order_relaxed); }
void KestAppLinks_C::SetOneGoodPsu() { oneGoodPsu.store(true, std::memory_order_relaxed); }
void KestAppLinks_C::ClrOneGoodPsu() { oneGoodPsu.store(false, std::memory_order_relaxed); }
DebugStream_C* KestAppLinks_C::Debug_P() { return debugStream.load(std::memory_order_acquire); }
void KestAppLinks_C::SetDebug(DebugStream_C* stream) { debugStream.store(stream, std::memory_order_release); }
