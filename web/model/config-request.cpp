#include "config-request.h"

KestSysConfigMgr_C::KestSysConfigMgr_C() : message_(kMessageBytes) { message_.SetStreamProperties(&properties_); }

void KestSysConfigMgr_C::StartRequest(KEST_REQUEST_TYPE type, const BasicStreamProperties_C* properties) {
  type_.store(type, std::memory_order_relaxed);
  objectId_.store(0, std::memory_order_relaxed);
  properties_ = properties != nullptr ? *properties : BasicStreamProperties_C();
  message_.Discard();
  storeState(KEST_REQUEST_PENDING);
}

void KestSysConfigMgr_C::SetPending() {
  KEST_REQUEST_STATE expected = KEST_REQUEST_ACCEPTED;
  state_.compare_exchange_strong(expected, KEST_REQUEST_PENDING, std::memory_order_acq_rel);
}
