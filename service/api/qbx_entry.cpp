/*
 * Decides whether a public entry may run on a context and serializes entries on the adapter mutex.
 * The entry class picks a rule row, whose tests run before any lock is taken. The guard then uses
 * the context's inside flag to tell an outermost entry from a nested one.
 */
#include "qbx_entry.h"

namespace {

// Bit n stands for mode n: modes({1, 3, 6}) gives 2 + 8 + 64 = 0x4A.
constexpr uint32_t modes(std::initializer_list<uint32_t> list) {
  uint32_t bits = 0;
  for (uint32_t mode : list) bits |= 1u << mode;
  return bits;
}

constexpr uint32_t kReadModes = modes({0, 1, 2, 3, 4, 5, 6, 8, 9});
constexpr uint32_t kWriteModes = modes({1, 3, 6});
constexpr uint32_t kClusterWriteModes = modes({1, 3, 6, 8, 9});
constexpr uint32_t kLowLevelModes = modes({1, 2, 3, 6, 8, 9});
constexpr uint32_t kAnyMode = 0xFFFFFFFFu;

// Indexed by QbxEntryClass.
const QbxEntryRule kRules[] = {
    /* R  */ {kReadModes, QBX_STS_NEEDS_READ_MODE, QbxPausedTest::BeforeGuards, true, true},
    /* RN */ {kReadModes, QBX_STS_NEEDS_READ_MODE, QbxPausedTest::None, true, true},
    /* RU */ {kReadModes, QBX_STS_NEEDS_READ_MODE, QbxPausedTest::None, false, false},
    /* W  */ {kWriteModes, QBX_STS_NEEDS_READ_WRITE, QbxPausedTest::InsideGuards, true, true},
    /* WP */ {kWriteModes, QBX_STS_NEEDS_READ_WRITE, QbxPausedTest::None, true, true},
    /* WC */ {kClusterWriteModes, QBX_STS_NEEDS_READ_WRITE, QbxPausedTest::None, true, true},
    /* L  */ {kLowLevelModes, QBX_STS_NEEDS_RW_OR_LL_READ, QbxPausedTest::BeforeGuards, true, true},
    /* H  */ {kAnyMode, QBX_STS_OK, QbxPausedTest::None, false, false},
};
// This checks the row count only; the row order must be kept equal to the enum by hand.
static_assert(sizeof(kRules) / sizeof(kRules[0]) == kQbxEntryClassCount, "one rule per entry class");

// The bound on mode keeps the shift defined; kAnyMode accepts even modes of 32 and above.
bool modeAccepted(uint32_t accepted, uint32_t mode) { return accepted == kAnyMode || (mode < 32 && (accepted >> mode) & 1u); }

bool isClusterManager(uint32_t mode) { return mode == QBX_MXE_CLUSTER_MANAGER || mode == QBX_MXE_LL_CLUSTER_MANAGER; }

}  // namespace

const QbxEntryRule& QbxEntryRuleOf(QbxEntryClass cls) { return kRules[static_cast<uint32_t>(cls)]; }

QBX_STATUS QbxEntryChecks(const QBXAPI_CONTEXT& context, QbxEntryClass cls) {
  const QbxEntryRule& rule = QbxEntryRuleOf(cls);
  if (!modeAccepted(rule.acceptedModes, context.accessMode)) return rule.refusal;
  // InsideGuards classes are not tested here; QbxPublicEntry tests them once the locks are held.
  if (rule.paused == QbxPausedTest::BeforeGuards && context.paused.load() != 0) return QBX_STS_ADAPTER_PAUSED;
  if (rule.partnerCheck && !isClusterManager(context.accessMode) && context.adapterListCount > 1 &&
      context.partnerCameOnline.load() != 0) {
    return QBX_STS_PARTNER_CAME_ONLINE;
  }
  return QBX_STS_OK;
}

bool QbxAdapterLockWanted(const QBXAPI_CONTEXT& context) {
  return context.connectionKind != QBX_CONN_REMOTE && context.accessMode != QBX_ACC_LL_READ_ONLY &&
         context.accessMode != QBX_ACC_UTILITY;
}

CAdapterMutexGuard::CAdapterMutexGuard(CMutexHandle* mutex, std::atomic<uint32_t>& insideFlag, bool lockWanted)
    : mutex_(mutex), inside_(insideFlag), wanted_(lockWanted && mutex != nullptr) {
  if (!wanted_) {
    inside_.store(1);
    return;
  }
  qbos_WaitForMutex(mutex_);
  // The flag is read only after the wait, so another thread's locked entry has already cleared it.
  if (inside_.load() != 0) {
    // This thread is already inside an entry of the adapter: the outer
    // guard keeps the lock.
    qbos_ReleaseMutex(mutex_);
    return;
  }
  inside_.store(1);
  holds_ = true;
}

CAdapterMutexGuard::~CAdapterMutexGuard() {
  if (holds_) {
    // Clear the flag before the unlock: the next thread to get the mutex would otherwise read 1,
    // take itself for nested and run without the lock.
    inside_.store(0);
    try {
      qbos_ReleaseMutex(mutex_);
    } catch (QBX_STATUS) {
      // The system refused the unlock; the mutex stays with this thread.
    }
  } else if (!wanted_) {
    // A nested guard reaches neither branch, so the flag stays set for the outer entry.
    inside_.store(0);
  }
}
