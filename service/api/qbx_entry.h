// The prologue every public entry that takes an API handle runs before it
// touches an adapter:
//   1. look the handle up (9 when unknown; nothing is locked yet);
//   2. check the access mode against the entry's class (122, 123 or 124);
//   3. for classes that test it early, refuse a paused adapter (129);
//   4. refuse when the peer partner came online after the open (512);
//   5. take the context guard and the adapter mutex guard;
//   6. for write entries, refuse a paused adapter now, inside the locks;
//   7. run the body; a thrown status becomes the entry's result;
//   8. drop the guards (adapter mutex first) and return.
//
// Usage:
//   QBX_STATUS QbxGetConfigAge(uint32_t handle, uint32_t* age) {
//     return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
//       ...
//       return QBX_STS_OK;
//     });
//   }
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_handles.h"
#include "qbx_status.h"

// Classes of public entries; each is one row of the rule table.
enum class QbxEntryClass : uint32_t {
  R = 0,   // read entry
  RN = 1,  // read entry that works while paused
  RU = 2,  // unguarded read entry
  W = 3,   // write entry
  WP = 4,  // write entry that works while paused
  WC = 5,  // cluster-manager write entry
  L = 6,   // low-level entry
  H = 7,   // handle-only entry
};
constexpr uint32_t kQbxEntryClassCount = 8;

enum class QbxPausedTest : uint32_t { None = 0, BeforeGuards = 1, InsideGuards = 2 };

struct QbxEntryRule {
  uint32_t acceptedModes;  // bit n set: access mode n is accepted
  QBX_STATUS refusal;      // answer for any other mode
  QbxPausedTest paused;
  bool partnerCheck;
  bool guards;
};

// The rule of a class.
const QbxEntryRule& QbxEntryRuleOf(QbxEntryClass cls);

// Steps 2-4 on a context: 1 when the entry may go on, else the refusal.
QBX_STATUS QbxEntryChecks(const QBXAPI_CONTEXT& context, QbxEntryClass cls);

// Whether entries of this context take the adapter mutex: not for remote
// contexts nor for modes 2 (low-level read-only) and 6 (utility).
bool QbxAdapterLockWanted(const QBXAPI_CONTEXT& context);

// Frees the context's per-call buffer when the entry ends.
class CContextGuard {
 public:
  explicit CContextGuard(QBXAPI_CONTEXT& context) : context_(context) {}
  ~CContextGuard() { QbxCallBufferFree(context_); }
  CContextGuard(const CContextGuard&) = delete;
  CContextGuard& operator=(const CContextGuard&) = delete;

 private:
  QBXAPI_CONTEXT& context_;
};

// Holds the adapter mutex for the outermost public entry of a thread; a
// nested entry of the same adapter on the same thread locks nothing.
class CAdapterMutexGuard {
 public:
  CAdapterMutexGuard(CMutexHandle* mutex, std::atomic<uint32_t>& insideFlag, bool lockWanted);
  ~CAdapterMutexGuard();
  CAdapterMutexGuard(const CAdapterMutexGuard&) = delete;
  CAdapterMutexGuard& operator=(const CAdapterMutexGuard&) = delete;

 private:
  CMutexHandle* mutex_;
  std::atomic<uint32_t>& inside_;
  bool wanted_;
  bool holds_ = false;
};

// Runs the prologue, the body (QBX_STATUS body(QBXAPI_CONTEXT&)) and the
// epilogue of one public entry.
template <class Body>
QBX_STATUS QbxPublicEntry(uint32_t handle, QbxEntryClass cls, Body&& body) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
    if (context == nullptr) return QBX_STS_INVALID_HANDLE;
    QBX_STATUS check = QbxEntryChecks(*context, cls);
    if (check != QBX_STS_OK) return check;
    const QbxEntryRule& rule = QbxEntryRuleOf(cls);
    if (!rule.guards) return body(*context);
    CContextGuard contextGuard(*context);
    CAdapterMutexGuard mutexGuard(context->adapterMutex, context->insideFlag, QbxAdapterLockWanted(*context));
    if (rule.paused == QbxPausedTest::InsideGuards && context->paused.load() != 0) return QBX_STS_ADAPTER_PAUSED;
    return body(*context);
  });
}
