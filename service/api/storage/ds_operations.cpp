// The disk-set operations and the disk-set entries around them.
#include "storage/ds_operations.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/qbos_trace.h"
#include "os/qbux_ctrprep.h"
#include "os/qbux_opensup.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_util.h"
#include "qbx_version.h"
#include "qbx_jobs.h"
#include "qbx_msg_catalog.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_device_control.h"
#include "storage/ct_prechecks.h"
#include "storage/ct_storage.h"
#include "storage/ct_wrappers.h"
#include "storage/ds_transport.h"
#include "storage/qbx_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoSuchDevice = 12;
constexpr QBX_STATUS kStsTooMany = 24;
constexpr QBX_STATUS kStsJobStopFailed = 6;
constexpr QBX_STATUS kStsJobsRun = 145;
constexpr QBX_STATUS kStsTaskRunning = 113;
// Passed to an enumeration callback, with a null record, when the list or a disk set cannot be
// read, and returned by QbxGetDefaultDiskSetLabel when none of its numbered labels is free.
constexpr QBX_STATUS kStsNoMoreSets = 424;
constexpr QBX_STATUS kStsNoSets = 425;
constexpr QBX_STATUS kStsInSet = 428;
constexpr QBX_STATUS kStsMixedChannels = 429;
constexpr QBX_STATUS kStsCreateFailed = 430;
constexpr QBX_STATUS kStsAddFailed = 431;
constexpr QBX_STATUS kStsRemoveFailed = 432;
constexpr QBX_STATUS kStsNotOwner = 434;
constexpr QBX_STATUS kStsOwnedBySomeone = 435;
constexpr QBX_STATUS kStsRemoveAll = 439;
constexpr QBX_STATUS kStsHostManaged = 449;
constexpr QBX_STATUS kStsCannotAttach = 450;
constexpr QBX_STATUS kStsStillAttached = 451;
constexpr QBX_STATUS kStsDeleteFailed = 452;
constexpr QBX_STATUS kStsPeerOwns = 458;
constexpr QBX_STATUS kStsNotShared = 510;
constexpr QBX_STATUS kStsNameTaken = 511;
constexpr QBX_STATUS kStsTooManySets = 519;
constexpr QBX_STATUS kStsHoldsContainers = 534;
constexpr QBX_STATUS kStsLegacyDisk = 542;
// Not a refusal made here: linkDiskSetToHost compares the adapter's answer with it and, after
// pausing and releasing I/O, goes on as if the command had succeeded.
constexpr QBX_STATUS kStsHostLinkPaused = 550;

constexpr uint32_t kReasonOwnership = 1;
constexpr uint32_t kReasonChange = 4;
constexpr uint32_t kSliceLegacy = 3;     // slice type of a disk without the controller's MBR
constexpr uint32_t kSliceInitialised = 2;
constexpr uint32_t kDeleteMask = 64;     // container-operation checks of a deletion
constexpr uint32_t kContainersLow = 24;  // containers listed without the all flag

// Shared by every handle of the process and read by cluster action 3 alone; atomic because
// QbxSetDiskSetSynchronousSend may change it while another thread sends.
std::atomic<bool> synchronousClusterSend{true};

// Who owns a disk set as seen from the context that read it: the same disk set is Here for one
// adapter and Partner for the other. An owner counts as Partner only while the partner context can
// be looked up; otherwise it falls under Third.
enum class Owner { Here, Partner, Nobody, Third };

// What the common checks read of a disk set.
struct SetState {
  // For a shared disk set this is what DS_GetInfoRecord filled in; for a private one readSet
  // completes it from the firmware record.
  DiskSetInfo info{};
  uint32_t state = 0;       // firmware state bits
  // Ownership and information changes send this value plus one, while attach, detach and delete
  // send it as it was read. It must therefore come from a read made after the last change.
  uint32_t generation = 0;
  uint64_t owner = 0;
  bool shared = false;
  Owner who = Owner::Nobody;
  // Null when there is no partner context. It is set whenever who is Partner, which is what lets
  // the forwarding code use it without a test.
  QBXAPI_CONTEXT* partner = nullptr;
  bool attachedHere() const { return info.attachState == kDsAttached; }
};

QBXAPI_CONTEXT* partnerOf(QBXAPI_CONTEXT* context) {
  // A handle that leads back to this same context counts as no partner; otherwise an operation
  // could be forwarded to the adapter it came from.
  QBXAPI_CONTEXT* p = context->partnerHandle != 0 ? QbxLookupHandle(context->partnerHandle) : nullptr;
  return p != context ? p : nullptr;
}

// Reads the disk set: 425 when it cannot be read, 429 when it spans shared
// and private channels.
QBX_STATUS readSet(QBXAPI_CONTEXT* context, const DiskSetKey& key, SetState& s) {
  // Callers read into the same object again after an ownership change, so nothing of the earlier
  // read may remain.
  s = SetState{};
  uint8_t r[kDsInfoBytes];
  // Fills the API's view and the raw firmware record in one call. Whatever the cause of a failure,
  // the caller sees 425.
  if (DS_GetInfoRecord(context, &key, &s.info, r) != QBX_STS_OK) return kStsNoSets;
  s.state = dsWord(r, kDsWordState);
  s.generation = dsWord(r, kDsWordGeneration);
  s.owner = dsDword(r, kDsWordOwner);
  // Leaves before who and partner are worked out, so s is only half filled. Callers have to stop
  // on any status but success.
  if ((s.state & kDsStateSpans) != 0) return kStsMixedChannels;
  s.shared = (s.state & kDsStateShared) != 0;
  if (!s.shared) {
    // A private disk set's record stays zero: the firmware's words say it.
    s.info.key = key;
    s.info.channelKind = kDsChannelPrivate;
    s.info.ownerNode = s.owner;
    // For example, state 0x28 is private (0x8) plus attached (0x20), so attachState becomes 2;
    // state 0x8 alone gives 1.
    s.info.attachState = (s.state & kDsStateAttached) != 0 ? kDsAttached : kDsNotAttached;
  }
  s.partner = partnerOf(context);
  // Zero is tested before the node ids are compared, so an unowned disk set can never match a
  // context whose node id happens to read as zero.
  if (s.owner == 0) {
    s.who = Owner::Nobody;
  } else if (s.owner == DS_ContextNodeId(*context)) {
    s.who = Owner::Here;
  } else if (s.partner != nullptr && s.owner == DS_ContextNodeId(*s.partner)) {
    s.who = Owner::Partner;
  } else {
    s.who = Owner::Third;
  }
  return QBX_STS_OK;
}

// The 120-byte key record of a change.
std::vector<uint8_t> keyRecord(const DiskSetKey& key, uint32_t generation, uint64_t node) {
  // Name and attribute words stay zero unless the caller fills them in, as the information changes
  // do. The record has 30 words, 0 to 29, so the device and mark words (30 and 31) of the longer
  // disk record do not fit in it.
  std::vector<uint8_t> r(kDsKeyRecordBytes, 0);
  dsPutDword(r.data(), 0, key.serial);
  dsPutDword(r.data(), 2, key.creatorNode);
  dsPutWord(r.data(), kDsWordGeneration, generation);
  dsPutDword(r.data(), kDsWordOwner, node);
  return r;
}

// The caller picks generation and node to suit the command: for take and force the node is the new
// owner, for the other commands the present one. No reply data is read, only the status.
QBX_STATUS sendKey(QBXAPI_CONTEXT* context, uint32_t command, const DiskSetKey& key, uint32_t generation,
                   uint64_t node) {
  std::vector<uint8_t> r = keyRecord(key, generation, node);
  return DS_SendReceiveFIB(context, command, r.data(), kDsKeyRecordBytes, nullptr, 0);
}

// The 128-byte disk-set record naming one disk.
std::vector<uint8_t> diskRecord(const DiskSetKey& key, uint64_t owner, uint32_t packedId) {
  // Generation, name and stamp stay zero here; create builds its own record because it has to
  // supply them. The device id goes to byte 120 and the mark to byte 124, the last two words of
  // the 128 bytes.
  std::vector<uint8_t> r(kDsRecordBytes, 0);
  dsPutDword(r.data(), 0, key.serial);
  dsPutDword(r.data(), 2, key.creatorNode);
  dsPutDword(r.data(), kDsWordOwner, owner);
  dsPutWord(r.data(), kDsWordDevice, packedId);
  dsPutWord(r.data(), kDsWordRecordMark, 1);
  return r;
}

QBX_STATUS sendDisk(QBXAPI_CONTEXT* context, uint32_t command, const DiskSetKey& key, uint64_t owner,
                    uint32_t packedId) {
  std::vector<uint8_t> r = diskRecord(key, owner, packedId);
  return DS_SendReceiveFIB(context, command, r.data(), kDsRecordBytes, nullptr, 0);
}

void notifyPartner(const SetState& s, uint32_t reason) {
  // The result is dropped on purpose of the void signature: a change that has already been made is
  // not reported as failed because the partner could not be told.
  if (s.partner != nullptr) DS_NotifyPartner(s.partner, reason);
}

// The operation run by the partner that owns the disk set; this adapter
// hears of it on success.
QBX_STATUS forward(QBXAPI_CONTEXT* context, const SetState& s, DiskSetKey* key, uint32_t operation, void* record) {
  // Goes through the public entry, so the whole operation runs again under the partner's context,
  // where the owner reads as Here. Needs s.partner to be set, which holds when s.who is Partner.
  QBX_STATUS status = QbxDiskSetOperation(s.partner->apiHandle, key, operation, record);
  if (status == QBX_STS_OK) DS_NotifyPartner(context, kReasonChange);
  return status;
}

// Translates a device list to the cluster's numbering; false when one
// device has no cluster bus.
bool toCluster(QBXAPI_CONTEXT* context, DeviceAddress* devices, uint32_t count) {
  // Rewrites the addresses in place and stops at the first that has no translation, leaving the
  // earlier ones already changed. Callers therefore hand in a copy of the request.
  for (uint32_t i = 0; i < count; ++i) {
    if (QbxLocalToClusterDeviceAddress(context, &devices[i]) != QBX_STS_OK) return false;
  }
  return true;
}

// An add or remove forwarded to the partner, its devices in the cluster's
// numbering (the refusal when one has none); the partner's result bits
// come back.
template <class Request>
QBX_STATUS forwardDevices(QBXAPI_CONTEXT* context, const SetState& s, DiskSetKey* key, uint32_t operation, Request& r,
                          QBX_STATUS untranslatable) {
  // The caller's record keeps its local device addresses; only the copy is translated and sent.
  Request there = r;
  if (!toCluster(context, there.devices, there.count)) return untranslatable;
  QBX_STATUS status = forward(context, s, key, operation, &there);
  // Copied back whatever the status is, so bits set by the partner before a failure still reach
  // the caller.
  r.resultBits = there.resultBits;
  return status;
}

// The owner rule of the changes that need an owner: 1 to go on here; a
// forwarded result; or the refusal.
struct OwnerRule {
  // Returned for a shared disk set that has no owner.
  QBX_STATUS nobody;
  // Returned for a shared disk set whose owner is neither this adapter nor its reachable partner.
  QBX_STATUS third;
};
// Both cases answer 434. attachSet uses a rule of its own, which answers 435 when a third node is
// the owner.
constexpr OwnerRule kNeedsOwner{kStsNotOwner, kStsNotOwner};

int32_t sliceOf(QBXAPI_CONTEXT* context, uint32_t packedId) {
  // Callers take a negative result as "no such device" and must test for it before passing the
  // slice on as an unsigned number.
  return CT_GetSliceFromDevt(context, packedId, false, nullptr);
}

bool isLegacy(QBXAPI_CONTEXT* context, int32_t slice) {
  return CT_GetSliceInfoRecord(context, static_cast<uint32_t>(slice)).w[5] == kSliceLegacy;
}

// Writes an MBR on a disk unless it carries one already (12). The write
// names the disk's slice, as the adapter numbers its disks: a packed
// device id there would name another disk, or none.
void initialiseDisk(QBXAPI_CONTEXT* context, uint32_t packedId) {
  // Failures leave this function as exceptions, not as a return value. Callers that must still
  // detach or carry on with other disks wrap the call in QbxCatchStatus.
  auto slice = static_cast<uint32_t>(CT_GetSliceFromDevt(context, packedId, true, nullptr));
  if (CT_GetSliceInfoRecord(context, slice).w[5] == kSliceInitialised) QbxThrow("DS_InitMemberDisks", kStsNoSuchDevice);
  CT_ThrowUnlessOk(CT_WriteMbr(context, slice, context->storage.mbrParameter), "DS_InitMemberDisks");
}

QBX_STATUS attach(QBXAPI_CONTEXT* context, const SetState& s) {
  // The key comes from s.info and not from a parameter. That is why readSet writes the key into
  // the otherwise zero record of a private disk set: without it, the command would name no disk
  // set.
  return sendKey(context, DS_CMD_ATTACH, s.info.key, s.generation, s.owner);
}

QBX_STATUS detach(QBXAPI_CONTEXT* context, const SetState& s) {
  return sendKey(context, DS_CMD_DETACH, s.info.key, s.generation, s.owner);
}

// The member disks of a disk set as packed device ids.
QBX_STATUS listMembers(QBXAPI_CONTEXT* context, const DiskSetKey& key, std::vector<uint32_t>& members) {
  // Emptied first, so a failed query leaves no members of an earlier call behind.
  members.clear();
  uint8_t r[kDsMemberListBytes] = {};
  dsPutDword(r, kDsMemberWordKey, key.serial);
  dsPutDword(r, kDsMemberWordKey + 2, key.creatorNode);
  // Words 71 and 72 are the last two of the 73 words in the 292-byte request.
  dsPutWord(r, 71, 8);
  dsPutWord(r, 72, 1);
  // One buffer serves as request and reply; the key words are not needed once the command has been
  // sent.
  QBX_STATUS status = DS_SendReceiveFIB(context, DS_CMD_LIST_MEMBERS, r, sizeof r, r, sizeof r);
  if (status != QBX_STS_OK) return status;
  uint32_t n = dsWord(r, kDsMemberWordCount);
  // The limit is 73 - 2 - 7 = 64 ids, words 7 to 70. A larger count in the reply would otherwise
  // make the loop read the request words at the end and then run past the buffer.
  if (n > kDsMemberMax) n = kDsMemberMax;
  for (uint32_t i = 0; i < n; ++i) members.push_back(dsWord(r, kDsMemberWordFirst + i));
  return QBX_STS_OK;
}

// ---- the operations ----

QBX_STATUS create(QBXAPI_CONTEXT* context, DiskSetKey* key, DsCreateRequest& r) {
  if (context->apiHandle == 0) return QBX_STS_INVALID_HANDLE;
  if (r.count > kDsDisksMax) return kStsTooMany;
  std::vector<uint32_t> ids;
  uint32_t firstShared = 0;
  // Every device is examined before the first command goes out, so a refusal in this loop leaves
  // no partly built disk set behind.
  for (uint32_t i = 0; i < r.count; ++i) {
    int32_t id = CT_DeviceAddressToId(context, &r.devices[i]);
    if (id < 0) return kStsNoSuchDevice;
    DiskSetInfo info;
    uint32_t shared = 0;
    QBX_STATUS status = DS_GetDeviceDiskSet(context, static_cast<uint32_t>(id), &info, &shared);
    // "Not owned" is the answer wanted here: the disk belongs to no disk set. On a channel that is
    // not shared it is still refused, with 510. Any other status, success included, is taken to
    // mean that the disk is already in a set (428).
    if (shared == 0 && status == kQbxStsDiskNotOwned) return kStsNotShared;
    if (status != kQbxStsDiskNotOwned) return kStsInSet;
    if (i == 0) firstShared = shared;
    if ((shared != 0) != (firstShared != 0)) return kStsMixedChannels;
    int32_t slice = sliceOf(context, static_cast<uint32_t>(id));
    if (slice < 0) return kStsNoSuchDevice;
    // A legacy disk is accepted only when the request also initialises it, since that step writes
    // the MBR it lacks.
    if (r.initialise == 0 && isLegacy(context, slice)) return kStsLegacyDisk;
    ids.push_back(static_cast<uint32_t>(id));
  }
  DiskSetListEntry list[kDsListEntries];
  uint32_t sets = 0;
  // With 31 disk sets a further one is allowed, with 32 it is refused. If the list cannot be read,
  // the limit is not applied and creation goes on.
  if (DS_ListDiskSets(context, list, &sets) == QBX_STS_OK && sets >= kDsSetsMax) return kStsTooManySets;
  char name[32] = {};
  // Copies 31 bytes into a zeroed buffer, so the name is terminated even when the caller's field
  // has no zero byte in it.
  std::memcpy(name, r.name, sizeof name - 1);
  if (DS_NameIsFree(context, name) != QBX_STS_OK) return kStsNameTaken;
  QBXAPI_CONTEXT* partner = partnerOf(context);
  // The device, count and name checks above have already run on this adapter, with local
  // addresses, before the request is handed over.
  if (r.onPartner != 0) {
    if (partner == nullptr) return QBX_STS_NO_SUCH_ADAPTER;
    DsCreateRequest there = r;
    // Cleared so that the partner creates the disk set itself and does not send the request back.
    there.onPartner = 0;
    if (!toCluster(context, there.devices, there.count)) return kStsCreateFailed;
    QBX_STATUS status = QbxDiskSetOperation(partner->apiHandle, key, DS_OP_CREATE, &there);
    // Result bits come back on failure too.
    r.resultBits = there.resultBits;
    if (status == QBX_STS_OK) DS_NotifyPartner(context, kReasonChange);
    return status;
  }
  uint64_t node = DS_ContextNodeId(*context);
  std::vector<uint8_t> record(kDsRecordBytes, 0);
  // This adapter is both creator and first owner. The creator part of the key stays as it is when
  // ownership moves later, while the owner word changes.
  DiskSetKey made{DS_MakeSerial(), node};
  dsPutDword(record.data(), 0, made.serial);
  dsPutDword(record.data(), 2, made.creatorNode);
  std::memcpy(record.data() + 4 * kDsWordName, name, sizeof name);
  dsPutWord(record.data(), kDsWordGeneration, 1);
  dsPutDword(record.data(), kDsWordOwner, node);
  dsPutDword(record.data(), kDsWordStamp, DS_MakeSerial());
  dsPutWord(record.data(), kDsWordAttributes, r.sparePool != 0 ? kDsAttrSparePool : 0);
  dsPutWord(record.data(), kDsWordRecordMark, 1);
  // This is the result for an empty device list: the loop below never runs, so its start value is
  // returned.
  QBX_STATUS status = QBX_STS_BAD_PARAMETER;
  size_t first = 0;
  // The firmware makes a disk set together with a disk, so the disks are offered in turn until one
  // is accepted. With three disks, the first refused and the second taken, first stops at 1 and
  // the add loop starts at index 2.
  for (; first < ids.size(); ++first) {
    dsPutWord(record.data(), kDsWordDevice, ids[first]);
    status = DS_SendReceiveFIB(context, DS_CMD_CREATE, record.data(), kDsRecordBytes, nullptr, 0);
    if (status == QBX_STS_OK) break;
  }
  // The caller's key is zeroed on failure, and a zero serial names no disk set, so an old key
  // cannot be mistaken for a new one.
  if (status != QBX_STS_OK) {
    *key = DiskSetKey{};
    return status;
  }
  bool missed = false;
  for (size_t i = first + 1; i < ids.size(); ++i) {
    // A disk that cannot be added does not undo the creation; it is reported through result bit
    // 0x1 while the status remains success.
    if (sendDisk(context, DS_CMD_ADD_DISK, made, node, ids[i]) != QBX_STS_OK) missed = true;
  }
  *key = made;
  // The MBRs are written while the disk set is attached here, so it is attached just for that
  // time. The read supplies the generation and owner that attach and detach have to send.
  if (r.initialise != 0) {
    SetState s;
    if (readSet(context, made, s) == QBX_STS_OK && attach(context, s) == QBX_STS_OK) {
      // Turning an exception into a status here is what makes sure the detach below runs after a
      // failed write too.
      QBX_STATUS init = QbxCatchStatus([&]() -> QBX_STATUS {
        DS_InitMemberDisks(context, made);
        return QBX_STS_OK;
      });
      detach(context, s);
      if (init != QBX_STS_OK) return init;
    }
  }
  CT_Reconfig(context, 0);
  if (partner != nullptr) DS_NotifyPartner(partner, kReasonChange);
  if (missed) r.resultBits |= 0x1;
  return QBX_STS_OK;
}

// The owner checks of a change: Here goes on (1); the partner's is
// forwarded (forwarded set); otherwise the rule's refusal.
QBX_STATUS ownerCheck(const SetState& s, const OwnerRule& rule, bool* forwardIt) {
  *forwardIt = false;
  // The owner rule applies to shared disk sets only. A private one is changed here whatever its
  // owner word says.
  if (!s.shared) return QBX_STS_OK;
  switch (s.who) {
    case Owner::Here: return QBX_STS_OK;
    case Owner::Nobody: return rule.nobody;
    case Owner::Third: return rule.third;
    // Success together with the flag means "go on, but on the partner"; callers must test the flag
    // before they touch the disk set.
    case Owner::Partner: *forwardIt = true; return QBX_STS_OK;
  }
  return QBX_STS_OK;
}

QBX_STATUS addDisks(QBXAPI_CONTEXT* context, DiskSetKey* key, DsAddRequest& r) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  bool fwd;
  if ((status = ownerCheck(s, kNeedsOwner, &fwd)) != QBX_STS_OK) return status;
  // Forwarded before any device is looked up: the limits and device checks below are then made by
  // the partner, in its own numbering.
  if (fwd) return forwardDevices(context, s, key, DS_OP_ADD_DISKS, r, kStsAddFailed);
  // The limit of 64 covers old and new members together: 60 members and 4 new disks pass, 5 new
  // disks are refused with 24.
  if (s.info.memberCount + r.count > kDsDisksMax) return kStsTooMany;
  std::vector<uint32_t> ids;
  // As in creation, all devices are checked and resolved to ids before the first one is added.
  for (uint32_t i = 0; i < r.count; ++i) {
    int32_t id = CT_DeviceAddressToId(context, &r.devices[i]);
    if (id < 0) return kStsNoSuchDevice;
    DiskSetInfo info;
    uint32_t shared = 0;
    if (DS_GetDeviceDiskSet(context, static_cast<uint32_t>(id), &info, &shared) != kQbxStsDiskNotOwned) return kStsInSet;
    // A disk set must not span channel kinds, so each new disk has to sit on the kind of channel
    // the set already uses.
    if ((shared != 0) != s.shared) return kStsMixedChannels;
    int32_t slice = sliceOf(context, static_cast<uint32_t>(id));
    if (slice < 0) return kStsNoSuchDevice;
    if (r.initialise == 0 && isLegacy(context, slice)) return kStsLegacyDisk;
    ids.push_back(static_cast<uint32_t>(id));
  }
  // True only when this call did the attaching. A set that was attached before, or a private one,
  // is left as it is, and the detach at the end undoes nothing but this step.
  bool attachedForNow = s.shared && !s.attachedHere() && attach(context, s) == QBX_STS_OK;
  bool missed = false;
  QBX_STATUS init = QBX_STS_OK;
  for (uint32_t id : ids) {
    if (sendDisk(context, DS_CMD_ADD_DISK, *key, s.owner, id) != QBX_STS_OK) {
      // A refused disk is skipped, not initialised, and the remaining disks are still tried.
      missed = true;
      continue;
    }
    // After the first failed initialisation the remaining disks are still added but no longer
    // initialised. The first error is kept and returned once the detach, the reconfiguration and
    // the notice to the partner are done.
    if (r.initialise != 0 && init == QBX_STS_OK) init = QbxCatchStatus([&]() -> QBX_STATUS {
      initialiseDisk(context, id);
      return QBX_STS_OK;
    });
  }
  if (attachedForNow) detach(context, s);
  CT_Reconfig(context, 0);
  notifyPartner(s, kReasonChange);
  if (missed) r.resultBits |= 0x2;
  // Refused disks show only in result bit 0x2; this status speaks for the initialisation alone, so
  // a caller has to look at both.
  return init;
}

QBX_STATUS removeDisks(QBXAPI_CONTEXT* context, DiskSetKey* key, DsRemoveRequest& r) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  // Tested before the owner is, so a host-managed disk set is refused here without asking the
  // partner.
  if (s.info.hostManaged != 0 && r.unconditional == 0) return kStsHostManaged;
  bool fwd;
  if ((status = ownerCheck(s, kNeedsOwner, &fwd)) != QBX_STS_OK) return status;
  if (fwd) return forwardDevices(context, s, key, DS_OP_REMOVE_DISKS, r, kStsRemoveFailed);
  // With 5 members, a request for 6 disks is refused with 24 and one for exactly 5 with 439.
  if (s.info.memberCount < r.count) return kStsTooMany;
  // A disk set keeps one disk at least: deleting it is the way to empty it.
  if (s.info.memberCount == r.count) return kStsRemoveAll;
  // Only initialising needs the disk set attached. A plain removal works on it as it stands.
  bool attachedForNow = s.shared && !s.attachedHere() && r.initialise != 0 && attach(context, s) == QBX_STS_OK;
  // Decides how a disk is initialised below. A private disk set counts as attached whatever its
  // attach state says.
  bool attached = s.attachedHere() || attachedForNow || !s.shared;
  bool failed = false;
  for (uint32_t i = 0; i < r.count; ++i) {
    int32_t id = CT_DeviceAddressToId(context, &r.devices[i]);
    DiskSetInfo info;
    // Both parts of the key must match, so a disk of another disk set is never removed by this
    // call. Such a disk, or one that cannot be resolved, is marked as failed and the loop goes on.
    if (id < 0 || DS_GetDeviceDiskSet(context, static_cast<uint32_t>(id), &info, nullptr) != QBX_STS_OK ||
        info.key.serial != key->serial || info.key.creatorNode != key->creatorNode) {
      failed = true;
      continue;
    }
    uint32_t device = static_cast<uint32_t>(id);
    // Returns inside the lambda end the work on this disk only. Even the status for running jobs
    // turns into the failed flag and never becomes the result of the whole operation.
    QBX_STATUS step = QbxCatchStatus([&]() -> QBX_STATUS {
      if (r.initialise != 0) {
        if (attached) {
          // Direct MBR write by slice. A disk set that is not attached takes the other branch,
          // which prechecks the device and goes through the public initialise call.
          initialiseDisk(context, device);
        } else {
          CT_PreCheckDevices(context, 0, &r.devices[i], 1);
          CT_ThrowUnlessOk(QbxInitializeDevice(context->apiHandle, 1, &r.devices[i], r.unconditional), "DS_RemoveDisks");
        }
      } else {
        // Running jobs stop the removal of this disk unless the request is unconditional, in which
        // case they are terminated first.
        if (PCK_CheckDeviceJobs(context, device, 1, true) != 0) {
          if (r.unconditional == 0) return kStsJobsRun;
          DS_StopDeviceJobs(context, device);
        }
        // The disk leaves with none of the disk set's configuration.
        CT_SetDevicePartitionsDeadAll(context, device);
      }
      // Sent last, because an exception in the steps above skips it: a disk that could not be
      // prepared stays a member.
      return sendDisk(context, DS_CMD_REMOVE_DISK, *key, s.owner, device);
    });
    if (step != QBX_STS_OK) failed = true;
  }
  if (attachedForNow) detach(context, s);
  CT_Reconfig(context, 0);
  notifyPartner(s, kReasonChange);
  if (failed) r.resultBits |= 0x4;
  // Success even if every disk failed; callers have to read result bit 0x4 to find out.
  return QBX_STS_OK;
}

// Takes a shared disk set's containers away from the host, detaches it and
// offlines them.
QBX_STATUS unhostContainers(QBXAPI_CONTEXT* context, const SetState& s, const QbxContainerId* ids, uint32_t count) {
  // One token per container, filled by the preparation and handed back to CT_CtrRemovalComplete
  // under the same index.
  std::vector<QbxRemovalToken> saved(count);
  // All containers go through job stop, check, preparation and lock before the single detach
  // below, because the detach takes them all away at once.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = ids[i].containerNumber;
    // Whatever goes wrong while the jobs are being stopped is reported as 145, and so is a failed
    // operation check below.
    if (QbxCatchStatus([&]() -> QBX_STATUS {
          DS_StopContainerJobs(context, ids[i]);
          return QBX_STS_OK;
        }) != QBX_STS_OK)
      return kStsJobsRun;
    if (QbxCatchStatus([&]() -> QBX_STATUS {
          PCK_CheckContainerOperation(context, number, kDeleteMask, 0, false);
          return QBX_STS_OK;
        }) != QBX_STS_OK)
      return kStsJobsRun;
    QBX_STATUS prepared = CT_PrepareCtrForRemoval(context, number, 1, 0, &saved[i]);
    if (prepared != QBX_STS_OK) return prepared;
    CT_LockDrainIo(context, number);
  }
  // Kept as a flag rather than returned at once: the removal that was prepared must be completed
  // for every container, whether the detach worked or not.
  bool detached = detach(context, s) == QBX_STS_OK;
  for (uint32_t i = 0; i < count; ++i) CT_ContainerOffline(context, ids[i].containerNumber);
  if (!detached) CT_Reconfig(context, 0);
  // Tells each prepared removal how it ended, 0 after a detach and 1 without one.
  for (uint32_t i = 0; i < count; ++i) CT_CtrRemovalComplete(context, ids[i].containerNumber, detached ? 0 : 1, saved[i]);
  return detached ? QBX_STS_OK : kStsDeleteFailed;
}

// Declared ahead because deleteSet, which comes first, takes or forces ownership on the way.
QBX_STATUS takeOwnership(QBXAPI_CONTEXT* context, DiskSetKey* key, DsOwnershipRequest& r, bool force);

QBX_STATUS deleteSet(QBXAPI_CONTEXT* context, DiskSetKey* key, const DsDeleteRequest& r) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  if (s.shared && s.info.hostManaged != 0 && r.unconditional == 0) return kStsHostManaged;
  // A shared disk set without an owner is taken first, since the delete record has to name an
  // owner. The take is unconditional because the host-managed question has been settled just
  // above.
  if (s.shared && s.who == Owner::Nobody) {
    DsOwnershipRequest take{0, 1, 0};
    if (takeOwnership(context, key, take, false) != QBX_STS_OK) return kStsNotOwner;
    // Taking ownership changes both owner and generation, and the commands below send both, so the
    // earlier read is out of date.
    if ((status = readSet(context, *key, s)) != QBX_STS_OK) return status;
  }
  if (s.shared && s.who == Owner::Partner) {
    DsDeleteRequest there = r;
    return forward(context, s, key, DS_OP_DELETE, &there);
  }
  // A disk set of a third node can be deleted only together with its containers; that path forces
  // ownership further down.
  if (s.shared && s.who == Owner::Third && r.withContainers == 0) return kStsNotOwner;
  if (r.withContainers == 0) {
    // Containers are looked up only when a shared disk set is attached here. A private or detached
    // one goes straight to the delete command.
    if (s.shared && s.attachedHere()) {
      uint32_t count = 0;
      QbxContainerId ids[kDsDisksMax];
      DS_GetDiskSetContainers(context, *key, &count, ids, true);
      // Without the unconditional flag, one container is enough to refuse; with it, the containers
      // are taken from the host and the set is detached before it is deleted.
      if (count > 0 && r.unconditional == 0) return kStsHoldsContainers;
      if ((status = unhostContainers(context, s, ids, count)) != QBX_STS_OK) return status;
    }
  } else if (!s.shared || s.attachedHere()) {
    uint32_t count = 0;
    QbxContainerId ids[kDsDisksMax];
    DS_GetDiskSetContainers(context, *key, &count, ids, true);
    for (uint32_t i = 0; i < count; ++i) {
      status = QbxContainer(context->apiHandle, &ids[i], r.unconditional != 0 ? 13 : 10, nullptr);
      // Stops before any disk is initialised and before the disk set is deleted. Containers
      // deleted in earlier rounds stay deleted.
      if (status != QBX_STS_OK) return status;
    }
    DS_InitMemberDisks(context, *key);
  } else {
    // Shared but not attached here: ownership is forced if need be, and the set is attached only
    // while its disks are initialised. No containers are deleted one by one on this path.
    if (s.who != Owner::Here) {
      DsOwnershipRequest force{0, 1, 0};
      if ((status = takeOwnership(context, key, force, true)) != QBX_STS_OK) return status;
      // Read again for the new owner and generation, which attach and delete send.
      if ((status = readSet(context, *key, s)) != QBX_STS_OK) return status;
    }
    if ((status = attach(context, s)) != QBX_STS_OK) return status;
    status = QbxCatchStatus([&]() -> QBX_STATUS {
      DS_InitMemberDisks(context, *key);
      return QBX_STS_OK;
    });
    // Runs whether or not the initialisation failed, so a deletion that is given up does not leave
    // the disk set attached by this call.
    detach(context, s);
    if (status != QBX_STS_OK) return status;
  }
  // Sends the generation as last read, without adding one, unlike the ownership changes.
  status = sendKey(context, DS_CMD_DELETE, *key, s.generation, s.owner);
  CT_Reconfig(context, 0);
  if (status == QBX_STS_OK) notifyPartner(s, kReasonChange);
  return status;
}

QBX_STATUS takeOwnership(QBXAPI_CONTEXT* context, DiskSetKey* key, DsOwnershipRequest& r, bool force) {
  uint32_t operation = force ? DS_OP_FORCE : DS_OP_TAKE;
  if (r.onPartner != 0) {
    QBXAPI_CONTEXT* partner = partnerOf(context);
    if (partner == nullptr) return QBX_STS_NO_SUCH_ADAPTER;
    DsOwnershipRequest there = r;
    // Cleared so that the partner takes the disk set for itself and does not pass the request on
    // again.
    there.onPartner = 0;
    QBX_STATUS status = QbxDiskSetOperation(partner->apiHandle, key, operation, &there);
    if (force && status == QBX_STS_OK) DS_NotifyPartner(context, kReasonOwnership);
    return status;
  }
  if (!force) DS_NotifyPartner(context, kReasonOwnership);
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  // Taking what this adapter already owns succeeds without a command, so the call may be repeated.
  if (s.who == Owner::Here) return QBX_STS_OK;
  if (force && s.who == Owner::Partner) {
    DiskSetInfo theirs;
    // Force is meant for a partner that no longer answers. If the partner can still read the disk
    // set, the answer is 458; only a failed read lets the force go ahead.
    if (QbxCatchStatus([&] { return DS_GetInfo(s.partner, key, &theirs); }) == QBX_STS_OK) return kStsPeerOwns;
  } else if (!force && s.who != Owner::Nobody) {
    // A shared disk set is never pulled from its owner by a plain take. A private one is first
    // released in the name of its recorded owner.
    if (s.shared) return kStsOwnedBySomeone;
    if (sendKey(context, DS_CMD_RELEASE_OWNERSHIP, *key, s.generation + 1, s.owner) != QBX_STS_OK)
      return kStsOwnedBySomeone;
    // Keeps the local copy in step with the release. From generation 7, the release sends 8, the
    // copy becomes 8 and the take below sends 9.
    ++s.generation;
  }
  if (s.info.hostManaged != 0 && r.unconditional == 0) return kStsHostManaged;
  status = sendKey(context, force ? DS_CMD_FORCE_OWNERSHIP : DS_CMD_TAKE_OWNERSHIP, *key, s.generation + 1,
                   DS_ContextNodeId(*context));
  if (status == QBX_STS_OK) notifyPartner(s, force ? kReasonOwnership : kReasonChange);
  return status;
}

// Declared ahead for releaseOwnership, which takes an attached disk set offline first.
QBX_STATUS resourceOffline(QBXAPI_CONTEXT* context, DiskSetKey* key, uint32_t unconditional);

QBX_STATUS releaseOwnership(QBXAPI_CONTEXT* context, DiskSetKey* key, DsOwnershipRequest& r) {
  DS_NotifyPartner(context, kReasonChange);
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  // Nothing to release is a success, so a second release does no harm.
  if (s.who == Owner::Nobody) return QBX_STS_OK;
  if (s.shared && s.who == Owner::Partner) return forward(context, s, key, DS_OP_RELEASE, &r);
  if (s.shared && s.who == Owner::Third) return kStsNotOwner;
  if (s.info.hostManaged != 0 && r.unconditional == 0) return kStsHostManaged;
  if (s.attachedHere()) {
    if (r.unconditional == 0) return kStsStillAttached;
    // A disk set still attached is taken offline before it is released. The value 1 is passed
    // because an unconditional release has already been asked for.
    resourceOffline(context, key, 1);
  }
  // The owner sent is the one giving the disk set up, not a new one.
  status = sendKey(context, DS_CMD_RELEASE_OWNERSHIP, *key, s.generation + 1, s.owner);
  if (status == QBX_STS_OK) notifyPartner(s, kReasonChange);
  return status;
}

// Rename, spare pool and host-managed: one DS_CMD_SET_INFO with the
// changed field.
QBX_STATUS setInfo(QBXAPI_CONTEXT* context, DiskSetKey* key, uint32_t operation, void* record) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  bool fwd;
  if ((status = ownerCheck(s, kNeedsOwner, &fwd)) != QBX_STS_OK) return status;
  if (fwd) return forward(context, s, key, operation, record);
  // The flag sits at different places in the two records: first word for a rename, second word for
  // the attribute changes. Reading through the wrong type would take the attribute value for the
  // flag.
  uint32_t unconditional = operation == DS_OP_RENAME ? static_cast<DsRenameRequest*>(record)->unconditional
                                                     : static_cast<DsAttributeRequest*>(record)->unconditional;
  // The spare-pool change never passes a host-managed disk set.
  if (s.info.hostManaged != 0 && (operation == DS_OP_SPARE_POOL || unconditional == 0)) return kStsHostManaged;
  // The command carries name and attributes together. Both are filled from the present state first
  // and then the one being changed is replaced; otherwise the other would be sent as zero.
  std::vector<uint8_t> r = keyRecord(*key, s.generation + 1, s.owner);
  std::memcpy(r.data() + 16, s.info.name, sizeof s.info.name);
  uint32_t attributes = (s.info.sparePool != 0 ? kDsAttrSparePool : 0) | (s.info.hostManaged != 0 ? kDsAttrHostManaged : 0);
  if (operation == DS_OP_RENAME) {
    char name[32] = {};
    std::memcpy(name, static_cast<DsRenameRequest*>(record)->name, sizeof name - 1);
    // The search covers this disk set too, so its own present name counts as taken.
    if (DS_NameIsFree(context, name) != QBX_STS_OK) return kStsNameTaken;
    std::memcpy(r.data() + 16, name, sizeof name);
  } else {
    uint32_t bit = operation == DS_OP_SPARE_POOL ? kDsAttrSparePool : kDsAttrHostManaged;
    bool on = static_cast<DsAttributeRequest*>(record)->value != 0;
    // Only the one bit moves. A spare pool (1) made host-managed becomes 3, and turning
    // host-managed off again gives 1.
    attributes = on ? attributes | bit : attributes & ~bit;
  }
  dsPutWord(r.data(), kDsWordAttributes, attributes);
  status = DS_SendReceiveFIB(context, DS_CMD_SET_INFO, r.data(), kDsKeyRecordBytes, nullptr, 0);
  if (status == QBX_STS_OK) notifyPartner(s, kReasonChange);
  return status;
}

QBX_STATUS attachSet(QBXAPI_CONTEXT* context, DiskSetKey* key) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  // Comes before the owner check: a disk set already attached here is a success whoever owns it.
  if (s.attachedHere()) return QBX_STS_OK;
  bool fwd;
  if ((status = ownerCheck(s, OwnerRule{kStsNotOwner, kStsOwnedBySomeone}, &fwd)) != QBX_STS_OK) return status;
  // Calls the public entry directly, as attach has no record to pass; unlike forward, it sends
  // this adapter no notice afterwards.
  if (fwd) return QbxDiskSetOperation(s.partner->apiHandle, key, DS_OP_ATTACH, nullptr);
  return attach(context, s);
}

QBX_STATUS detachSet(QBXAPI_CONTEXT* context, DiskSetKey* key) {
  DS_NotifyPartner(context, kReasonChange);
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  if (!s.attachedHere()) return QBX_STS_OK;
  bool fwd;
  if ((status = ownerCheck(s, kNeedsOwner, &fwd)) != QBX_STS_OK) return status;
  if (fwd) return QbxDiskSetOperation(s.partner->apiHandle, key, DS_OP_DETACH, nullptr);
  std::vector<uint32_t> members;
  listMembers(context, *key, members);
  // Jobs on every member disk are terminated before the detach. If one cannot be stopped, the disk
  // set stays attached and the error is returned.
  for (uint32_t id : members) {
    status = QbxCatchStatus([&]() -> QBX_STATUS {
      DS_StopDeviceJobs(context, id);
      return QBX_STS_OK;
    });
    if (status != QBX_STS_OK) return status;
  }
  return detach(context, s);
}

// Exposes the disk set's containers to the host unless the host's cluster
// service manages them; a failure counts as success then.
QBX_STATUS linkToHost(QBXAPI_CONTEXT* context, const DiskSetKey& key, bool hostManaged) {
  uint32_t count = 0;
  QbxContainerId ids[kDsDisksMax];
  // False limits the list to container numbers 0 to 23.
  DS_GetDiskSetContainers(context, key, &count, ids, false);
  QBX_STATUS status = QBX_STS_OK;
  if (!hostManaged) {
    for (uint32_t i = 0; i < count && status == QBX_STS_OK; ++i) status = qbos_ExposeCtrById(context, &ids[i]);
  }
  return hostManaged ? status : QBX_STS_OK;
}

QBX_STATUS linkDiskSetToHost(QBXAPI_CONTEXT* context, DiskSetKey* key, DsFlagRequest& r) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  // For a private disk set, attaching is all there is to do: no owner check, no host list.
  if (!s.shared) return attach(context, s);
  bool fwd;
  if ((status = ownerCheck(s, kNeedsOwner, &fwd)) != QBX_STS_OK) return status;
  if (fwd) return forward(context, s, key, DS_OP_LINK_TO_HOST, &r);
  if (s.attachedHere()) return QBX_STS_OK;
  if (s.info.hostManaged != 0 && r.unconditional == 0) return kStsHostManaged;
  if (attach(context, s) != QBX_STS_OK) return kStsCannotAttach;
  // A host list with a single entry: serial at byte 0, creator node at byte 128 (word 32) and the
  // count of 1 at byte 256 (word 64).
  uint8_t list[kDsHostListBytes] = {};
  dsPutDword(list, 0, key->serial);
  dsPutDword(list, 32, key->creatorNode);
  dsPutWord(list, 64, 1);
  status = DS_SendReceiveFIB(context, DS_CMD_SET_HOST_DISKSETS, list, sizeof list, nullptr, 0);
  if (status == kStsHostLinkPaused) {
    // The adapter wants its I/O paused once to take the new host list.
    if (context->paused.load() == 0) CT_PauseIo(context, 0, 0, 0);
    CT_ReleaseIo(context);
    context->paused.store(0);
    status = QBX_STS_OK;
  }
  if (status != QBX_STS_OK) return status;
  return linkToHost(context, *key, s.info.hostManaged != 0);
}

// Takes the flag as a plain value and not as a record, so that releaseOwnership can call it as
// well as the dispatcher.
QBX_STATUS resourceOffline(QBXAPI_CONTEXT* context, DiskSetKey* key, uint32_t unconditional) {
  SetState s;
  QBX_STATUS status = readSet(context, *key, s);
  if (status != QBX_STS_OK) return status;
  if (!s.shared) return detach(context, s);
  // Nothing is attached here or nobody owns the set, so it already counts as offline.
  if (!s.attachedHere() || s.who == Owner::Nobody) return QBX_STS_OK;
  if (s.who == Owner::Third) return kStsOwnedBySomeone;
  if (s.who == Owner::Partner) {
    DsFlagRequest there{unconditional};
    return forward(context, s, key, DS_OP_RESOURCE_OFFLINE, &there);
  }
  if (s.info.hostManaged != 0 && unconditional == 0) return kStsHostManaged;
  uint32_t count = 0;
  QbxContainerId ids[kDsDisksMax];
  DS_GetDiskSetContainers(context, *key, &count, ids, true);
  // All containers are locked before the detach and marked offline after it; the reconfiguration
  // comes last and covers them in one go.
  for (uint32_t i = 0; i < count; ++i) CT_LockDrainIo(context, ids[i].containerNumber);
  detach(context, s);
  for (uint32_t i = 0; i < count; ++i) CT_ContainerOffline(context, ids[i].containerNumber);
  CT_Reconfig(context, 0);
  return QBX_STS_OK;
}

// The slots of a device list beyond its count are zeroed.
void zeroBeyond(DeviceAddress* devices, uint32_t count) {
  // A forwarded request is copied whole, so slots left unset by the caller would travel with it. A
  // count of 64 clears nothing.
  for (uint32_t i = count; i < kDsDisksMax; ++i) devices[i] = DeviceAddress{};
}

QBX_STATUS dispatch(QBXAPI_CONTEXT* context, DiskSetKey* key, uint32_t operation, void* record) {
  // The operation number alone decides how the record is cast, so the caller must pass the struct
  // that belongs to the operation.
  switch (operation) {
    case DS_OP_CREATE: {
      auto& r = *static_cast<DsCreateRequest*>(record);
      // Must come before the slots are cleared and the devices read, because the count is the
      // caller's and the array holds 64.
      if (r.count > kDsDisksMax) return kStsTooMany;
      zeroBeyond(r.devices, r.count);
      return create(context, key, r);
    }
    case DS_OP_DELETE: return deleteSet(context, key, *static_cast<DsDeleteRequest*>(record));
    case DS_OP_ADD_DISKS: {
      auto& r = *static_cast<DsAddRequest*>(record);
      if (r.count > kDsDisksMax) return kStsTooMany;
      zeroBeyond(r.devices, r.count);
      return addDisks(context, key, r);
    }
    case DS_OP_REMOVE_DISKS: {
      auto& r = *static_cast<DsRemoveRequest*>(record);
      if (r.count > kDsDisksMax) return kStsTooMany;
      zeroBeyond(r.devices, r.count);
      return removeDisks(context, key, r);
    }
    case DS_OP_TAKE: return takeOwnership(context, key, *static_cast<DsOwnershipRequest*>(record), false);
    case DS_OP_FORCE: return takeOwnership(context, key, *static_cast<DsOwnershipRequest*>(record), true);
    case DS_OP_RELEASE: {
      auto& r = *static_cast<DsOwnershipRequest*>(record);
      // Release has no variant for the partner: the disk set's owner decides where it runs. This
      // writes into the caller's record.
      r.onPartner = 0;
      return releaseOwnership(context, key, r);
    }
    // These three differ only in the field they change, so the operation number is passed on and
    // setInfo picks the record type by it.
    case DS_OP_RENAME:
    case DS_OP_SPARE_POOL:
    case DS_OP_HOST_MANAGED: return setInfo(context, key, operation, record);
    case DS_OP_LINK_TO_HOST: return linkDiskSetToHost(context, key, *static_cast<DsFlagRequest*>(record));
    case DS_OP_RESOURCE_OFFLINE: return resourceOffline(context, key, static_cast<DsFlagRequest*>(record)->unconditional);
    case DS_OP_ATTACH: return attachSet(context, key);
    case DS_OP_DETACH: return detachSet(context, key);
    default: return QBX_STS_BAD_PARAMETER;
  }
}

QBX_STATUS clusterAction(QBXAPI_CONTEXT* context, const DiskSetKey* key, uint32_t action, bool synchronous) {
  // Key at bytes 0 to 15, action at 16, and a last word that stays zero. Without a key the first
  // 16 bytes are zero as well.
  uint8_t r[kDsClusterRecordBytes] = {};
  if (key != nullptr) {
    dsPutDword(r, 0, key->serial);
    dsPutDword(r, 2, key->creatorNode);
  }
  dsPutWord(r, 4, action);
  return synchronous ? DS_SendReceiveSynchFIB(context, DS_CMD_CLUSTER, r, sizeof r, nullptr, 0)
                     : DS_SendReceiveFIB(context, DS_CMD_CLUSTER, r, sizeof r, nullptr, 0);
}

}  // namespace

QBX_STATUS QbxDiskSetOperation(uint32_t handle, DiskSetKey* key, uint32_t operation, void* record) {
  return QbxPublicEntry(handle, QbxEntryClass::WC, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
    if (operation > DS_OP_DETACH) return QBX_STS_BAD_PARAMETER;
    // Number 4 lies inside the valid range but has no operation behind it, so it gets an answer
    // different from that of a number out of range.
    if (operation == DS_OP_NONE) return QBX_STS_NOT_IMPLEMENTED;
    // Operations 13 and 14 take no record, so null is accepted for them; every lower number needs
    // one.
    if (operation < DS_OP_ATTACH && record == nullptr) return QBX_STS_BAD_PARAMETER;
    if (key == nullptr) return QBX_STS_BAD_PARAMETER;
    // Marked before the operation as well as after it: if dispatch leaves by an exception, the
    // second mark is never reached.
    CT_MarkConfigChanged(&context);
    QBX_STATUS status = dispatch(&context, key, operation, record);
    CT_MarkConfigChanged(&context);
    return status;
  });
}

QBX_STATUS QbxSetDiskSetInfo(uint32_t handle, const DiskSetKey* key, const char* name, uint32_t attributes) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (key == nullptr) return QBX_STS_BAD_PARAMETER;
    if (name == nullptr && attributes == 0) return QBX_STS_OK;
    // At most one of the two attributes can be turned on in a call.
    if ((attributes & (kDsAttrSparePool | kDsAttrHostManaged)) == (kDsAttrSparePool | kDsAttrHostManaged))
      return QBX_STS_BAD_PARAMETER;
    SetState s;
    QBX_STATUS status = readSet(&context, *key, s);
    if (status != QBX_STS_OK) return status;
    // Unlike the rename and attribute operations, this entry does not forward to the partner.
    if (s.shared && s.who == Owner::Partner) return QBX_STS_NOT_IMPLEMENTED;  // the remote branch
    if (s.shared && s.who == Owner::Third) return 2;
    std::vector<uint8_t> r = keyRecord(*key, s.generation + 1, s.owner);
    // The name as far as its terminator, at most 31 bytes: the caller's
    // text may end right before memory that cannot be read.
    const char* text = name != nullptr ? name : s.info.name;
    // The record starts out zeroed, so a shorter name is padded and one of 31 bytes is still
    // followed by a zero at byte 47.
    std::memcpy(r.data() + 16, text, strnlen(text, kDsNameChars));
    uint32_t bits = (s.info.sparePool != 0 ? kDsAttrSparePool : 0) | (s.info.hostManaged != 0 ? kDsAttrHostManaged : 0);
    // Attributes can only be added here. A call with attributes 0 changes the name and keeps both
    // bits as they are; clearing one goes through QbxDiskSetOperation.
    dsPutWord(r.data(), kDsWordAttributes, bits | attributes);
    return DS_SendReceiveFIB(&context, DS_CMD_SET_INFO, r.data(), kDsKeyRecordBytes, nullptr, 0);
  });
}

QBX_STATUS QbxEnumerateDiskSets(uint32_t handle, const DiskSetKey* key, QbxDiskSetCallback callback, void* user) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (callback == nullptr) return QBX_STS_BAD_PARAMETER;
    std::vector<DiskSetKey> keys;
    // With a key, just that disk set is reported; without one, every disk set on the adapter's
    // list.
    if (key != nullptr) {
      keys.push_back(*key);
    } else {
      DiskSetListEntry list[kDsListEntries];
      uint32_t count = 0;
      if (DS_ListDiskSets(&context, list, &count) != QBX_STS_OK) {
        callback(kStsNoMoreSets, user, nullptr);
        return kStsNoSets;
      }
      for (uint32_t i = 0; i < count; ++i) keys.push_back(list[i].key);
    }
    bool delivered = false;
    for (const DiskSetKey& k : keys) {
      DiskSetInfo info;
      // The first disk set that cannot be read ends the enumeration, and the callback is told so
      // with a null record.
      if (DS_GetInfo(&context, &k, &info) != QBX_STS_OK) {
        callback(kStsNoMoreSets, user, nullptr);
        break;
      }
      // A zero serial names no disk set, so nothing is delivered for it and it does not count
      // towards success.
      if (info.key.serial == 0) continue;
      delivered = true;
      // The callback stops the enumeration by returning anything but success. That still counts as
      // a delivery.
      if (callback(QBX_STS_OK, user, &info) != QBX_STS_OK) break;
    }
    // One delivered disk set is enough for success, even if a later one failed. Reaching the end
    // of the list makes no extra call to the callback.
    return delivered ? QBX_STS_OK : kStsNoSets;
  });
}

QBX_STATUS QbxEnumerateDiskSetMembers(uint32_t handle, const DiskSetKey* key, QbxDiskSetMemberCallback callback,
                                      void* user) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (key == nullptr || callback == nullptr) return QBX_STS_BAD_PARAMETER;
    std::vector<uint32_t> members;
    if (listMembers(&context, *key, members) != QBX_STS_OK) {
      callback(kStsNoSuchDevice, user, nullptr);
      return kStsNoSuchDevice;
    }
    // One object is reused for all members, so a callback that wants to keep an address has to
    // copy it.
    DeviceAddress address{};
    for (uint32_t id : members) {
      CT_IdToDeviceAddress(&context, &address, id);
      if (callback(QBX_STS_OK, user, &address) != QBX_STS_OK) return QBX_STS_OK;
    }
    // Closing call after the last member, made only if the callback did not stop earlier. It
    // carries the last address again, or a zeroed one if the disk set has no members.
    callback(10, user, &address);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxDiskSetNotify(uint32_t handle, uint32_t reason) {
  return QbxPublicEntry(handle, QbxEntryClass::W,
                        [&](QBXAPI_CONTEXT& context) { return DS_NotifyPartner(&context, reason); });
}

QBX_STATUS QbxFindDiskSet(uint32_t handle, const DiskSetKey* key) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (key == nullptr) return QBX_STS_BAD_PARAMETER;
    DiskSetListEntry list[kDsListEntries];
    uint32_t count = 0;
    if (DS_ListDiskSets(&context, list, &count) != QBX_STS_OK) return kStsNoSets;
    for (uint32_t i = 0; i < count; ++i) {
      // Serial and creator node must both match, since the key is the pair.
      if (list[i].key.serial == key->serial && list[i].key.creatorNode == key->creatorNode) return QBX_STS_OK;
    }
    return kStsNoSets;
  });
}

QBX_STATUS QbxGetDefaultDiskSetLabel(uint32_t handle, uint32_t* size, char* text) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (size == nullptr || text == nullptr) return QBX_STS_BAD_PARAMETER;
    char stem[64] = {};
    uint32_t stemSize = sizeof stem;
    if (QbxMsgGetText(stem, &stemSize, kQbxMsgUntitled) != kQbxMsgCopied) return QBX_STS_BAD_PARAMETER;
    size_t length = std::strlen(stem);
    // Room for the stem, up to two digits and the terminator, as the number goes no higher than
    // 64. A stem of 8 characters needs a size of at least 11.
    if (length + 3 > *size) return QBX_STS_BUFFER_TOO_SMALL;
    for (uint32_t n = 1; n <= kDsDisksMax; ++n) {
      char label[32];
      std::snprintf(label, sizeof label, "%s%u", stem, n);
      // The lowest free number wins, so gaps left by deleted disk sets are filled first.
      if (DS_NameIsFree(&context, label) != QBX_STS_OK) continue;
      size_t labelLength = std::strlen(label);
      if (labelLength + 1 > *size) return QBX_STS_BUFFER_TOO_SMALL;
      // The size goes in as the buffer's bytes, terminator included, and comes back as the label's
      // length without it.
      std::memcpy(text, label, labelLength + 1);
      *size = static_cast<uint32_t>(labelLength);
      return QBX_STS_OK;
    }
    return kStsNoMoreSets;
  });
}

QBX_STATUS QbxDiskSetNameIsFree(uint32_t handle, const char* name) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (name == nullptr) return QBX_STS_BAD_PARAMETER;
    return DS_NameIsFree(&context, name);
  });
}

QBX_STATUS QbxDiskSetClusterAction1(uint32_t handle, const DiskSetKey* key) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (key == nullptr) return QBX_STS_BAD_PARAMETER;
    return clusterAction(&context, key, 1, false);
  });
}

QBX_STATUS QbxDiskSetClusterAction2(uint32_t handle, const DiskSetKey* key) {
  return QbxPublicEntry(handle, QbxEntryClass::W,
                        [&](QBXAPI_CONTEXT& context) { return clusterAction(&context, key, 2, false); });
}

QBX_STATUS QbxDiskSetClusterAction3(uint32_t handle, const DiskSetKey* key) {
  return QbxPublicEntry(handle, QbxEntryClass::H, [&](QBXAPI_CONTEXT& context) {
    // The only action whose way of sending can be switched; the setting is read anew on each call.
    return clusterAction(&context, key, 3, synchronousClusterSend.load());
  });
}

void QbxSetDiskSetSynchronousSend(bool on) { synchronousClusterSend.store(on); }

namespace {

// The names of the local adapters, as the enumeration gives them.
std::vector<std::wstring> localAdapters() {
  std::vector<std::wstring> names;
  // The callback captures nothing and reaches the vector through the user pointer. It always
  // returns success, so no adapter ends the enumeration early.
  QbxEnumerateLocalAdapters(&names, [](QBX_STATUS status, QbxAdapterInfo* record, void* user) -> QBX_STATUS {
    if (status == kQbxEnumAdapter && record != nullptr)
      static_cast<std::vector<std::wstring>*>(user)->emplace_back(record->deviceName);
    return QBX_STS_OK;
  }, false);
  return names;
}

}  // namespace

QBX_STATUS QbxFindAdapterByDiskSet(const DiskSetKey* key, uint32_t* found) {
  if (key == nullptr) return QBX_STS_BAD_PARAMETER;
  for (const std::wstring& name : localAdapters()) {
    uint32_t handle = 0;
    // An adapter that cannot be opened is skipped, so the final 425 means that no adapter that
    // could be opened lists the disk set.
    if (QbxOpenAdapter(name.c_str(), nullptr, kQbxLibraryBuild, QBX_ACC_READ_ONLY, &handle, nullptr) != QBX_STS_OK)
      continue;
    bool here = QbxFindDiskSet(handle, key) == QBX_STS_OK;
    // Closed before the result is looked at, so the early return leaves no handle open.
    QbxCloseAdapter(handle);
    if (here) {
      // Written only when the disk set is found. Otherwise the caller's variable is left alone.
      if (found != nullptr) *found = 1;
      return QBX_STS_OK;
    }
  }
  return kStsNoSets;
}

QBX_STATUS QbxBroadcastHostName() {
  wchar_t host[kQbxHostNameChars] = {0};
  // One less than the buffer, which starts out zeroed, so the last character remains a terminator.
  uint32_t chars = kQbxHostNameChars - 1;
  qbos_GetHostName(host, &chars);
  uint8_t record[kDsHostNameBytes] = {};
  // The text is held to the first 51 bytes and ended at byte 51; the rest of the 128-byte record
  // stays zero.
  QbxWideToMb(reinterpret_cast<char*>(record), host, 51);
  record[51] = 0;
  for (const std::wstring& name : localAdapters()) {
    uint32_t handle = 0;
    if (QbxOpenAdapter(name.c_str(), nullptr, kQbxLibraryBuild, QBX_ACC_READ_ONLY, &handle, nullptr) != QBX_STS_OK)
      continue;
    // Used here only to get from the handle to its context. The result is ignored, so one adapter
    // that refuses the name does not keep it from the others.
    QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
      return DS_SendReceiveFIB(&context, DS_CMD_SET_HOST_NAME, record, sizeof record, nullptr, 0);
    });
    QbxCloseAdapter(handle);
  }
  return QBX_STS_OK;
}

// ---- internal ----

QBX_STATUS DS_NameIsFree(QBXAPI_CONTEXT* context, const char* name) {
  DiskSetListEntry list[kDsListEntries];
  uint32_t count = 0;
  // If the list cannot be read, the name counts as free, so this check alone does not block a
  // creation or rename.
  if (DS_ListDiskSets(context, list, &count) != QBX_STS_OK) return QBX_STS_OK;
  for (uint32_t i = 0; i < count; ++i) {
    DiskSetInfo info;
    // A disk set that cannot be read is passed over, and its name is not compared.
    if (DS_GetInfo(context, &list[i].key, &info) != QBX_STS_OK) continue;
    // The comparison is exact, upper and lower case included, and covers at most the 32 bytes of
    // the field.
    if (std::strncmp(info.name, name, sizeof info.name) == 0) return kStsNameTaken;
  }
  return QBX_STS_OK;
}

namespace {

// Whether a container's partition names a container above it: the
// secondary container it is a member of, or a further container at bytes
// 54 and 55.
bool hasParent(const PartitionRecord& r, uint32_t number) {
  // A container that names itself has no parent through that field. For the related numbers zero
  // means none: container 30 with related0 of 5 has a parent, with 0 or 30 it has not.
  if (PartitionKindIsContainer(r.secondaryKind) && r.secondary != number) return true;
  return (r.related0 != 0 && r.related0 != number) || (r.related1 != 0 && r.related1 != number);
}

}  // namespace

QBX_STATUS DS_GetDiskSetContainers(QBXAPI_CONTEXT* context, const DiskSetKey& key, uint32_t* count,
                                   QbxContainerId ids[kDsDisksMax], bool all) {
  *count = 0;
  // The partition lookups in the loop below read cached records, so the cache is brought up to
  // date once before it starts.
  CT_RefreshPartitionCache(context);
  // Either 64 or 24 numbers are looked at; both fit the caller's array of 64, so the writes need
  // no check of their own.
  uint32_t last = all ? kDsDisksMax : kContainersLow;
  for (uint32_t number = 0; number < last; ++number) {
    uint8_t record[kCtContainerInfoBytes];
    uint32_t kind = 0;
    bool exists = false;
    // A number whose information cannot be read throws; caught here, it counts as a container that
    // does not exist and the scan goes on.
    QbxCatchStatus([&]() -> QBX_STATUS {
      exists = CT_GetContainerInfo(context, number, record, &kind);
      return QBX_STS_OK;
    });
    if (!exists) continue;
    // Above the host's numbers, snapshots, morphs and pass-through
    // containers are not listed as the disk set's own, nor the hidden
    // members of a secondary container: that container stands for them.
    if (number >= kContainersLow && kind >= kKindSnapshot && kind <= kKindPassThrough) continue;
    // The partition record carries the key of the disk set it belongs to, and that decides
    // membership. A container without a partition belongs to no disk set here.
    PartitionRecord first{};
    bool partitioned = CT_FindContainerPartition(context, number, &first);
    if (number >= kContainersLow && partitioned && hasParent(first, number)) continue;
    const DiskSetInfo& block = first.diskSet;
    if (!partitioned || block.key.serial != key.serial || block.key.creatorNode != key.creatorNode) continue;
    // The ids are packed from index 0, so an index in this array is not a container number.
    QbxContainerId& id = ids[(*count)++];
    QbxMakeContainerId(*context, &id, number);
  }
  return QBX_STS_OK;
}

namespace {

// The ids of the jobs of a device or a container (none when the list
// cannot be read).
std::vector<uint32_t> jobsOf(QBXAPI_CONTEXT* context, const DeviceAddress* device, const QbxContainerId* container) {
  // Callers pass either a device or a container and null for the other.
  constexpr uint32_t kJobsMax = 32;
  std::vector<QbxJobInfo> jobs(kJobsMax);
  uint32_t count = 0;
  std::vector<uint32_t> ids;
  if (QbxGetJobList(context->apiHandle, device, container, &count, jobs.data(), kJobsMax * sizeof(QbxJobInfo)) !=
      QBX_STS_OK)
    return ids;
  // Bounded by the buffer as well as by the reported count, so a count above 32 does not read past
  // the vector.
  for (uint32_t i = 0; i < count && i < kJobsMax; ++i) ids.push_back(jobs[i].w[0]);
  return ids;
}

void terminate(QBXAPI_CONTEXT* context, uint32_t jobId, const char* where) {
  // A job that cannot be terminated ends the caller's loop by an exception, and the jobs after it
  // are left running.
  if (QbxControlJob(context->apiHandle, jobId, QBX_JOB_TERMINATE) != QBX_STS_OK) QbxThrow(where, kStsJobStopFailed);
}

}  // namespace

void DS_StopDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId) {
  DeviceAddress address{};
  CT_IdToDeviceAddress(context, &address, packedId);
  // A single pass that does not wait for the jobs to end, unlike the version for containers.
  for (uint32_t job : jobsOf(context, &address, nullptr)) terminate(context, job, "DS_StopDeviceJobs");
}

void DS_StopContainerJobs(QBXAPI_CONTEXT* context, const QbxContainerId& container) {
  constexpr int kRounds = 5;
  // Lists, terminates and waits up to five times. If the sixth listing, at round 5, still shows a
  // job, the call gives up with 113.
  for (int round = 0;; ++round) {
    std::vector<uint32_t> jobs = jobsOf(context, nullptr, &container);
    if (jobs.empty()) return;
    // A job that starts again as soon as it is stopped is not waited for
    // for ever.
    if (round >= kRounds) QbxThrow("DS_StopContainerJobs", kStsTaskRunning);
    for (uint32_t job : jobs) {
      terminate(context, job, "DS_StopContainerJobs");
      // Waits for each job before the next listing, so that a job still winding down is not
      // counted as one that came back.
      CT_WaitForJobCompletion(context, job);
    }
  }
}

void DS_InitMemberDisks(QBXAPI_CONTEXT* context, const DiskSetKey& key) {
  std::vector<uint32_t> members;
  if (listMembers(context, key, members) != QBX_STS_OK) return;
  // The first disk that fails throws, and the disks after it are not touched. For a shared disk
  // set the callers see to it that it is attached before they come here.
  for (uint32_t id : members) initialiseDisk(context, id);
}
