// The container operation dispatcher QbxContainer and the cache options
// of a container. Each operation runs its pre-checks first (the first
// refusal ends it before anything changes), then its container commands.
#include <cstring>

#include "os/qbux_ctrprep.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_util.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsNumberInUse = 23;
constexpr QBX_STATUS kStsBadOperation = 92;
constexpr QBX_STATUS kStsHostData = 93;
constexpr QBX_STATUS kStsDelayTooLong = 226;
constexpr QBX_STATUS kStsNoHiddenNumber = 388;
constexpr QBX_STATUS kStsHiddenNumber = 401;
constexpr QBX_STATUS kStsMemberFlagged = 405;
constexpr QBX_STATUS kStsMemberNotFlagged = 526;
constexpr uint32_t kDelayMax = 100;
constexpr uint32_t kReportDelay = 0x200000;
constexpr uint32_t kReportRecordBytes = 60;
constexpr uint32_t kOperationLast = 26;
constexpr uint32_t kOperationNone = 24;

// Flag masks and usage masks of the operations' pre-checks.
constexpr uint32_t kFlagsLock = 8, kFlagsUnlock = 72;
constexpr uint32_t kFlagsAccess = 0x40084208, kUsageAccess = 16, kFlagsReadOnly = 0x22000000;
constexpr uint32_t kFlagsClearFirst = 0x41800000, kFlagsClear = 0x41884058, kUsageClear = 13;
constexpr uint32_t kFlagsPromote = 0x4100400C;
constexpr uint32_t kFlagsMove = 0x41004048;
constexpr uint32_t kFlagsPassThrough = 0x1000000;
constexpr uint32_t kFlagsAddLevel = 0x4108400C;
constexpr uint32_t kFlagsUserFlags = 0x4008;
constexpr uint32_t kFlagsMemberFlag = 0x8000000;
constexpr uint32_t kFlagsScrub = 0x41002000;
constexpr uint32_t kFlagsSingleLevel = 0x2;
constexpr uint32_t kFlagsName = 0x41000008;
constexpr uint32_t kFlagsRestart = 0x40000000;

bool hostData(uint32_t usage) { return QbxOneOf(usage, {7, 8, 9, 11, 13}); }

// One operation on one container of this adapter.
struct Op {
  QBXAPI_CONTEXT& context;
  uint32_t handle;
  const QbxContainerId* id;
  uint32_t number;
  void* argument;

  void pre(uint32_t flags, uint32_t usage) const { QbxPreCheck(&context, number, flags, usage); }
  bool reports(uint32_t flags) const { return PCK_CheckContainerOperation(&context, number, flags, 0, true) == 1; }
  template <class T>
  T arg() const {
    if (argument == nullptr) QbxThrow("QbxContainer", QBX_STS_BAD_PARAMETER);
    T value;
    std::memcpy(&value, argument, sizeof value);
    return value;
  }
};

// Read-only or read-write: the host is told of the change around it.
QBX_STATUS changeAccess(const Op& op, void (*command)(QBXAPI_CONTEXT*, uint32_t)) {
  QbxRemovalToken saved;
  CT_ThrowUnlessOk(CT_BeginAccessChange(&op.context, op.number, &saved), "QbxContainer");
  command(&op.context, op.number);
  CT_ThrowUnlessOk(CT_EndAccessChange(&op.context, op.number, 0, saved), "QbxContainer");
  return QBX_STS_OK;
}

// The whole container cleared, hidden from the host meanwhile.
QBX_STATUS clearWhole(const Op& op) {
  QbxRemovalToken saved;
  CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&op.context, op.number, 1, 0, &saved), "QbxContainer");
  CT_ZeroContainerSpaceAll(&op.context, op.number);
  if (saved.present) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&op.context, op.number, 0, saved), "QbxContainer");
  return QBX_STS_OK;
}

QBX_STATUS move(const Op& op) {
  op.pre(kFlagsMove, 0);
  uint32_t target = op.arg<QbxContainerId>().containerNumber;
  if (CT_ContainerNumberInUse(&op.context, target, true)) return kStsNumberInUse;
  QbxRemovalToken saved;
  CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&op.context, op.number, 0, 0, &saved), "QbxContainer");
  CT_MoveContainer(&op.context, op.number, target);
  if (saved.present) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&op.context, op.number, 0, saved), "QbxContainer");
  if (QbxHostOsNeedsExpose(QbxGetHostOsType())) CT_ThrowUnlessOk(CT_ExposeCtrToOs(&op.context, target, 1), "QbxContainer");
  return QBX_STS_OK;
}

QBX_STATUS userFlags(const Op& op, bool set) {
  op.pre(kFlagsUserFlags, 0);
  uint16_t mask = op.arg<uint16_t>();
  uint16_t flags = 0;
  CT_ReadUserFlags(&op.context, op.number, &flags);
  flags = set ? static_cast<uint16_t>(flags | mask) : static_cast<uint16_t>(flags & ~mask);
  CT_WriteUserFlags(&op.context, op.number, flags);
  return QBX_STS_OK;
}

QBX_STATUS scrub(const Op& op, bool repair) {
  op.pre(kFlagsScrub, 0);
  bool singleLevel = op.reports(kFlagsSingleLevel);
  if (repair) {
    (singleLevel ? CT_Scrub : CT_Scrub2)(&op.context, op.number);
  } else {
    (singleLevel ? CT_ScrubNoFix : CT_Scrub2NoFix)(&op.context, op.number);
  }
  return QBX_STS_OK;
}

// The operations that are their pre-check and one container command.
struct SimpleOp {
  uint32_t operation;
  uint32_t flags;
  void (*command)(QBXAPI_CONTEXT*, uint32_t);
};
constexpr SimpleOp kSimpleOps[] = {
    {0, kFlagsLock, CT_LockContainer},
    {1, kFlagsUnlock, CT_UnlockContainer},
    {18, kFlagsAddLevel, CT_AddLevel},
    {25, kFlagsRestart, CT_RestartMorph},
};

QBX_STATUS dispatch(const Op& op, uint32_t operation) {
  QBXAPI_CONTEXT* context = &op.context;
  for (const SimpleOp& simple : kSimpleOps) {
    if (simple.operation != operation) continue;
    op.pre(simple.flags, 0);
    simple.command(context, op.number);
    return QBX_STS_OK;
  }
  switch (operation) {
    case 2:
      op.pre(kFlagsAccess, kUsageAccess);
      op.pre(kFlagsReadOnly, 0);
      return changeAccess(op, CT_MakeReadOnly);
    case 3:
      op.pre(kFlagsAccess, kUsageAccess);
      return changeAccess(op, CT_MakeReadWrite);
    case 4: {
      if (CT_ContainerExists(context, op.number) == 0) return kStsNoContainer;
      uint32_t delay = op.arg<uint32_t>();
      if (delay > kDelayMax) return kStsDelayTooLong;
      CT_MirrorDelay(context, op.number, delay);
      uint8_t record[kReportRecordBytes] = {};
      std::memcpy(record, op.id, sizeof *op.id);
      QbxAifPostApiReport(context, kReportDelay, record);
      return QBX_STS_OK;
    }
    case 5:
      op.pre(kFlagsClearFirst, kUsageClear);
      if (hostData(CT_GetContainerUsage(context, op.number))) return kStsHostData;
      [[fallthrough]];
    case 6:
      op.pre(kFlagsClearFirst, kUsageClear);
      [[fallthrough]];
    case 7:
    case 8:
      op.pre(kFlagsClear, kUsageClear);
      return clearWhole(op);
    case 9:
      op.pre(kFlagsPromote, 0);
      if (CT_FindFreeContainerNumber(context, true, false) < QbxContainerLimit(*context)) return kStsNoHiddenNumber;
      CT_Promote(context, op.number);
      return QBX_STS_OK;
    case 10:
    case 11:
    case 12:
    case 13:
      return CT_DeleteContainer(*context, op.handle, op.id, operation);
    case 14:
      return move(op);
    case 15: {
      op.pre(kFlagsPassThrough, 0);
      uint32_t other = op.arg<QbxContainerId>().containerNumber;
      if (hostData(CT_GetContainerUsage(context, other))) return kStsHostData;
      op.pre(kFlagsPassThrough, 0);
      return QBX_STS_NOT_IMPLEMENTED;
    }
    case 16:
      op.pre(kFlagsPassThrough, 0);
      return QBX_STS_NOT_IMPLEMENTED;
    case 19:
    case 20:
      return userFlags(op, operation == 19);
    case 21:
      // A member that carries its flag (a failed member) is not scrubbed.
      if (!op.reports(kFlagsMemberFlag)) return kStsMemberNotFlagged;
      return scrub(op, true);
    case 22: {
      op.pre(kFlagsName, 0);
      if (op.argument == nullptr) return QBX_STS_BAD_PARAMETER;
      char name[kCtNameBytes + 1] = {};
      std::memcpy(name, op.argument, kCtNameBytes);
      return CT_WriteContainerName(context, op.number, name);
    }
    case 23:
      return scrub(op, false);
    case 26: {
      if (op.reports(kFlagsMemberFlag)) return kStsMemberFlagged;
      QBX_STATUS status = CT_EnableRaid5(context, op.number);
      CT_MarkConfigChanged(context);
      return status;
    }
    default:
      return kStsBadOperation;
  }
}

}  // namespace

QBX_STATUS QbxContainer(uint32_t handle, const QbxContainerId* id, uint32_t operation, void* argument) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (operation == kOperationNone || operation > kOperationLast) return kStsBadOperation;
    // Not available on any adapter: no container is looked at.
    if (operation == 17) return QBX_STS_NOT_IMPLEMENTED;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    if (id == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxContainer(owner, id, operation, argument);
    return dispatch(Op{context, handle, id, id->containerNumber, argument}, operation);
  });
}

QBX_STATUS QbxPostContainerReport(uint32_t handle, const QbxContainerId* id, uint32_t eventBit) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr) return QBX_STS_BAD_PARAMETER;
    uint8_t record[kReportRecordBytes] = {};
    std::memcpy(record, id, sizeof *id);
    return QbxAifPostApiReport(&context, eventBit, record);
  });
}

QBX_STATUS QbxSetContainerCacheOptions(uint32_t handle, const QbxContainerId* id, const uint32_t* options) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || options == nullptr) return QBX_STS_BAD_PARAMETER;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxSetContainerCacheOptions(owner, id, options);
    uint32_t number = id->containerNumber;
    if (CT_ContainerExists(&context, number) == 0) return kStsNoContainer;
    if (number >= QbxContainerLimit(context)) return kStsHiddenNumber;
    uint32_t words[kCtCacheOptionBytes / 4] = {htole32(number), htole32(options[0] & 1), htole32(options[1] & 3)};
    uint8_t block[kCtCacheOptionBytes];
    std::memcpy(block, words, sizeof block);
    return CT_CacheSet(&context, block);
  });
}
