/*
 * Runs numbered operations on a SAF-TE enclosure processor over either of two transports. The two
 * public entries at the end differ only in the Transport they pass; execute wraps the caller's
 * SafteCall in an Op and run picks the function from the table. Identify has to succeed before
 * readCheckedPage or poll can work, because both decode the configuration page it leaves in the
 * device, and poll also needs its status page. Poll compares each new status page with the kept
 * one and reports the differences through notify. Callback registrations sit in one global list
 * that both transports share.
 */
#include "safte_library.h"

#include <cstring>
#include <new>

#include "byte_fields.h"
#include "safte_pages.h"
#include "storage/enclosure_records.h"

namespace {

// ---- the two transports ------------------------------------------------------------------------

// What an operation asks of the processor, carried either as SCSI commands
// (the device's send function) or as enclosure-management requests (the
// controller API's pass-through). Each answers 0 or 0xff007.
struct Transport {
  bool (*reachable)(const EnclosureDevice& d);
  uint32_t (*inquiry)(EnclosureDevice& d, uint8_t* buffer, uint32_t length);
  // Writes the size only when it answers 0, so callers must check the status before using it.
  uint32_t (*bufferSize)(EnclosureDevice& d, uint8_t id, uint32_t* size);
  uint32_t (*readBuffer)(EnclosureDevice& d, uint8_t id, uint8_t* buffer, uint32_t length);
  uint32_t (*writeBuffer)(EnclosureDevice& d, const uint8_t* list, uint32_t length);
  uint32_t (*sendDiagnostic)(EnclosureDevice& d);
  uint32_t (*diagnosticResult)(EnclosureDevice& d, uint8_t* buffer, uint32_t length);
  // The SCSI path asks for the standard inquiry data first and for the
  // processor's own bytes only when the first answer allows them; the
  // controller API answers all of them at once.
  bool twoStepInquiry;
};

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReadBuffer = 0x3C;
constexpr uint8_t kOpWriteBuffer = 0x3B;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpReceiveDiagnostic = 0x1C;
// Buffer modes, combined with the LUN bits in byte 1 of the command block.
constexpr uint8_t kModeVendor = 1;
constexpr uint8_t kModeDescriptor = 3;
constexpr uint8_t kSelfTest = 0x04;
constexpr uint32_t kDescriptorBytes = 4;

// The LUN goes in the top three bits of byte 1, so LUN 2 gives 0x40 and leaves the low five bits
// for a mode or flag.
uint8_t lunBits(const EnclosureDevice& d) { return static_cast<uint8_t>(d.lun << 5); }

// Every SCSI command passes through here, and any nonzero answer from the send function becomes
// the one code kScsiFailed. Poll relies on that code to tell a silent device from a refused page.
uint32_t scsi(EnclosureDevice& d, const uint8_t* cdb, uint32_t cdbLength, uint32_t direction, uint8_t* data,
              uint32_t length) {
  SafteScsiRequest r{d.targetHandle, kSafteRequestKind, cdb, cdbLength, direction, length, data};
  return d.send(&d, &r) == 0 ? safte::kOk : safte::kScsiFailed;
}

bool scsiReachable(const EnclosureDevice& d) { return d.send != nullptr; }

uint32_t scsiInquiry(EnclosureDevice& d, uint8_t* buffer, uint32_t length) {
  // The allocation length is a single byte here, so length must stay below 256.
  const uint8_t cdb[6] = {kOpInquiry, lunBits(d), 0, 0, static_cast<uint8_t>(length), 0};
  return scsi(d, cdb, sizeof cdb, kSafteRead, buffer, length);
}

// Fills a 10-byte block; cdb must have that much room. The length is 24 bits, high byte first: 258
// is stored as 00 01 02 in bytes 6 to 8.
void readBufferCdb(const EnclosureDevice& d, uint8_t mode, uint8_t id, uint32_t length, uint8_t* cdb) {
  std::memset(cdb, 0, 10);
  cdb[0] = kOpReadBuffer;
  cdb[1] = static_cast<uint8_t>(lunBits(d) | mode);
  cdb[2] = id;
  cdb[6] = static_cast<uint8_t>(length >> 16);
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length);
}

uint32_t scsiBufferSize(EnclosureDevice& d, uint8_t id, uint32_t* size) {
  uint8_t cdb[10], descriptor[kDescriptorBytes] = {};
  readBufferCdb(d, kModeDescriptor, id, kDescriptorBytes, cdb);
  // Byte 0 of the descriptor is not part of the size; the other three are the capacity, high byte
  // first, so 00 00 01 2C yields 300.
  if (uint32_t s = scsi(d, cdb, sizeof cdb, kSafteRead, descriptor, kDescriptorBytes)) return s;
  *size = static_cast<uint32_t>(descriptor[1]) << 16 | static_cast<uint32_t>(descriptor[2]) << 8 | descriptor[3];
  return safte::kOk;
}

uint32_t scsiReadBuffer(EnclosureDevice& d, uint8_t id, uint8_t* buffer, uint32_t length) {
  uint8_t cdb[10];
  readBufferCdb(d, kModeVendor, id, length, cdb);
  return scsi(d, cdb, sizeof cdb, kSafteRead, buffer, length);
}

uint32_t scsiWriteBuffer(EnclosureDevice& d, const uint8_t* list, uint32_t length) {
  // Only the low length byte is filled in, so a list must be shorter than 256 bytes.
  uint8_t cdb[10] = {kOpWriteBuffer, static_cast<uint8_t>(lunBits(d) | kModeVendor), 0, 0, 0, 0, 0, 0,
                     static_cast<uint8_t>(length), 0};
  // The request has one data pointer for both directions, hence the cast; the direction
  // kSafteWrite marks the list as outgoing.
  return scsi(d, cdb, sizeof cdb, kSafteWrite, const_cast<uint8_t*>(list), length);
}

uint32_t scsiSendDiagnostic(EnclosureDevice& d) {
  const uint8_t cdb[6] = {kOpSendDiagnostic, static_cast<uint8_t>(lunBits(d) | kSelfTest), 0, 0, 0, 0};
  // A self-test carries no data, so the pointer is null and the length 0.
  return scsi(d, cdb, sizeof cdb, kSafteWrite, nullptr, 0);
}

uint32_t scsiDiagnosticResult(EnclosureDevice& d, uint8_t* buffer, uint32_t length) {
  const uint8_t cdb[6] = {kOpReceiveDiagnostic, lunBits(d), 0, 0, static_cast<uint8_t>(length), 0};
  return scsi(d, cdb, sizeof cdb, kSafteRead, buffer, length);
}

constexpr Transport kScsiTransport = {scsiReachable,   scsiInquiry,         scsiBufferSize,
                                      scsiReadBuffer,  scsiWriteBuffer,     scsiSendDiagnostic,
                                      scsiDiagnosticResult, true};

// Builds one pass-through request and reduces its status to kOk or kScsiFailed. When out is given
// it receives the request as it stands after the call, even on failure, because some answers come
// back inside the request rather than in the buffer.
uint32_t api(EnclosureDevice& d, uint32_t command, uint32_t sub, uint32_t param1, void* buffer, uint32_t length,
             EnclosureMgtRequest* out = nullptr) {
  EnclosureMgtRequest r{};
  r.command = command;
  r.subCommand = sub;
  r.target = d.targetHandle;
  r.param1 = param1;
  r.dataSize = length;
  const uint32_t status = d.passThrough(&d, &r, buffer, length);
  if (out != nullptr) *out = r;
  return status == 0 ? safte::kOk : safte::kScsiFailed;
}

bool apiReachable(const EnclosureDevice& d) { return d.passThrough != nullptr; }

uint32_t apiInquiry(EnclosureDevice& d, uint8_t* buffer, uint32_t length) {
  return api(d, safteapi::kInquiry, safteapi::kSubDataIn, 0, buffer, length);
}

uint32_t apiBufferSize(EnclosureDevice& d, uint8_t id, uint32_t* size) {
  EnclosureMgtRequest r{};
  // No data buffer is passed; the size is read from the returned request's own data field.
  if (uint32_t s = api(d, safteapi::kBuffer, safteapi::kSubSize, id, nullptr, 0, &r)) return s;
  *size = bytes::getU32(r.data, 0);
  return safte::kOk;
}

uint32_t apiReadBuffer(EnclosureDevice& d, uint8_t id, uint8_t* buffer, uint32_t length) {
  return api(d, safteapi::kBuffer, safteapi::kSubDataIn, id, buffer, length);
}

uint32_t apiWriteBuffer(EnclosureDevice& d, const uint8_t* list, uint32_t length) {
  return api(d, safteapi::kWriteList, safteapi::kSubDataOut, 0, const_cast<uint8_t*>(list), length);
}

uint32_t apiSendDiagnostic(EnclosureDevice& d) {
  return api(d, safteapi::kDiagnostic, safteapi::kSubNone, 0, nullptr, 0);
}

uint32_t apiDiagnosticResult(EnclosureDevice& d, uint8_t* buffer, uint32_t length) {
  return api(d, safteapi::kDiagnostic, safteapi::kSubDataIn, 0, buffer, length);
}

constexpr Transport kApiTransport = {apiReachable,   apiInquiry,        apiBufferSize,
                                     apiReadBuffer,  apiWriteBuffer,    apiSendDiagnostic,
                                     apiDiagnosticResult, false};

// ---- allocation and registrations --------------------------------------------------------------

int gAllocationsLeft = -1;

// Returns zeroed memory or null, never throwing. The counter limits how many calls may succeed: at
// -1 there is no limit, while at 2 two calls go through and the third returns null. Callers free
// the result with delete[].
uint8_t* allocate(uint32_t bytes) {
  if (gAllocationsLeft == 0) return nullptr;
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  uint8_t* p = new (std::nothrow) uint8_t[bytes];
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

// Takes both by reference so that the owner's pointer and length are cleared together; a second
// release of the same buffer then does nothing.
void release(uint8_t*& buffer, uint32_t& length) {
  delete[] buffer;
  buffer = nullptr;
  length = 0;
}

// A node of the global callback list, which owns it. The interface and family ids together form
// the key, and registerCallback keeps that pair unique.
struct Registration {
  uint8_t interfaceId;
  uint8_t familyId;
  EncNotificationFn callback;
  Registration* next;
};
Registration* gRegistrations = nullptr;

Registration* registrationOf(uint8_t interfaceId, uint8_t familyId) {
  for (Registration* r = gRegistrations; r != nullptr; r = r->next)
    if (r->interfaceId == interfaceId && r->familyId == familyId) return r;
  return nullptr;
}

// ---- operations --------------------------------------------------------------------------------

struct Op {
  // The call is held by reference, so a length or buffer id that an operation changes is seen by
  // whoever supplied the SafteCall. device() may be used only after the device pointer has been
  // checked.
  SafteCall& call;
  const Transport& path;
  EnclosureDevice& device() { return *call.device; }
};
using OperationFn = uint32_t (*)(Op& op);

// Declared ahead of the table because notify sends its message through run.
uint32_t run(Op& op, uint32_t operation);

// A call that reads into a buffer of `bytes`.
SafteCall readInto(EnclosureDevice& d, uint8_t* buffer, uint32_t bytes) {
  SafteCall c;
  c.device = &d;
  c.buffer = buffer;
  c.length = bytes;
  return c;
}


// Both the precondition check of most operations and an operation in its own right. It sends
// nothing: it only tests that there is a device and that the chosen transport's function is set on
// it.
uint32_t present(Op& op) {
  return op.call.device != nullptr && op.path.reachable(*op.call.device) ? safte::kOk : safte::kMissingArgument;
}

// Tells two listeners in turn, the device's own notify function and then the callback registered
// for its ids. The notification lives on this stack frame, so its pointer is valid only during the
// calls.
void notify(Op& op, uint32_t code, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
  EnclosureDevice& d = op.device();
  const SafteNotification n{d.handle, code, {a0, a1, a2}};
  if (d.notify != nullptr) d.notify(&d, &n);
  SafteCall pass;
  pass.device = &d;
  pass.notification = &n;
  Op passOp{pass, op.path};
  // 17 is the position of passChange in the operation table. The result is dropped because having
  // no registered callback is no failure for the operation that is notifying.
  run(passOp, 17);
}

// Asks for the buffer's size before reading it. On entry length is the room available and on
// success the bytes read; a size of 300 against a length of 256 answers kBufferTooSmall with the
// buffer untouched.
uint32_t readBuffer(Op& op) {
  if (uint32_t s = present(op)) return s;
  if (op.call.buffer == nullptr) return safte::kMissingArgument;
  uint32_t size = 0;
  if (uint32_t s = op.path.bufferSize(op.device(), op.call.bufferId, &size)) return s;
  if (size > op.call.length) return safte::kBufferTooSmall;
  if (uint32_t s = op.path.readBuffer(op.device(), op.call.bufferId, op.call.buffer, size)) return s;
  op.call.length = size;
  return safte::kOk;
}

// The status buffer into the call's buffer, checked against a layout.
uint32_t readStatusPage(Op& op, const SafteLayout& layout) {
  op.call.bufferId = safte::kBufferStatus;
  if (uint32_t s = readBuffer(op)) return s;
  // By now length is the size actually read, not the room the caller offered, so the check sees
  // the true page length.
  return SafteCheckStatusPage(layout, op.call.buffer, op.call.length);
}

// The layout comes from the configuration page the device holds, so this fails with
// kMissingArgument until identify has stored one or after releaseBuffers.
uint32_t readCheckedPage(Op& op) {
  if (op.call.device == nullptr) return safte::kMissingArgument;
  SafteLayout layout;
  if (uint32_t s = SafteDeviceLayout(op.device(), &layout)) return s;
  return readStatusPage(op, layout);
}

uint32_t writeList(Op& op, uint8_t action, const uint8_t* body, uint32_t bodyBytes, uint32_t listBytes) {
  if (uint32_t s = present(op)) return s;
  // The list starts zeroed, so whatever the body does not fill goes out as zeros. listBytes must
  // not exceed this array.
  uint8_t list[safte::kLongListBytes] = {};
  if (bodyBytes + 1 > listBytes) return safte::kBufferTooSmall;
  list[0] = action;
  // A null body is allowed when bodyBytes is 0, so memcpy is skipped then.
  if (bodyBytes != 0) std::memcpy(list + 1, body, bodyBytes);
  return op.path.writeBuffer(op.device(), list, listBytes);
}

uint32_t writeValue(Op& op) {
  // Low byte first: 0x030201 is sent as 01 02 03, and bits 24 and up are dropped.
  const uint8_t value[3] = {static_cast<uint8_t>(op.call.value), static_cast<uint8_t>(op.call.value >> 8),
                            static_cast<uint8_t>(op.call.value >> 16)};
  return writeList(op, safte::kActionSlotValue, value, sizeof value, safte::kListBytes);
}

bool processorOfVersion2Or3(const uint8_t* inquiry) {
  const uint8_t version = inquiry[2] & 0x07, format = inquiry[3] & 0x0F;
  // Byte 0 is compared whole, so a processor type with any of the upper bits set does not qualify.
  return inquiry[0] == 3 && (version == 2 || version == 3) && format == 2;
}

uint32_t inquiry(Op& op) {
  if (uint32_t s = present(op)) return s;
  SafteCall& c = op.call;
  if (c.buffer == nullptr) return safte::kMissingArgument;
  // Room for the long answer is required even if the device turns out to give only the short one,
  // since which it will be is not known yet.
  if (c.length < safte::kInquiryBytes) return safte::kBufferTooSmall;
  if (!op.path.twoStepInquiry) {
    if (uint32_t s = op.path.inquiry(op.device(), c.buffer, safte::kInquiryBytes)) return s;
    c.length = safte::kInquiryBytes;
    return safte::kOk;
  }
  if (uint32_t s = op.path.inquiry(op.device(), c.buffer, safte::kStandardInquiryBytes)) return s;
  c.length = safte::kStandardInquiryBytes;
  // Success with the short length is deliberate here: the caller learns from length that the
  // processor's own bytes were not read, and judgeInquiry then answers kNotSafte or a wrong type.
  if (!processorOfVersion2Or3(c.buffer)) return safte::kOk;
  // Reads again from the start, overwriting the standard bytes already in the buffer.
  if (uint32_t s = op.path.inquiry(op.device(), c.buffer, safte::kInquiryBytes)) return s;
  c.length = safte::kInquiryBytes;
  return safte::kOk;
}

// Reads a buffer whose length is fixed in advance, without the size query readBuffer makes. On
// success length is set to the number of bytes requested.
uint32_t readFixedBuffer(Op& op, uint8_t id, uint32_t bytes) {
  if (uint32_t s = present(op)) return s;
  if (op.call.buffer == nullptr) return safte::kMissingArgument;
  if (op.call.length < bytes) return safte::kBufferTooSmall;
  if (uint32_t s = op.path.readBuffer(op.device(), id, op.call.buffer, bytes)) return s;
  op.call.length = bytes;
  return safte::kOk;
}

uint32_t readConfiguration(Op& op) {
  // The buffer offered must hold kPageRequestBytes, so the kConfigurationBytes that identify
  // allocates may not be smaller than that.
  return readFixedBuffer(op, safte::kBufferConfiguration, safte::kPageRequestBytes);
}

uint32_t diagnosticResult(Op& op) {
  if (uint32_t s = present(op)) return s;
  // The result is read into a local array first, since the caller may want the whole of it, just
  // its first byte through word, or neither.
  uint8_t result[safte::kDiagnosticBytes] = {};
  if (uint32_t s = op.path.diagnosticResult(op.device(), result, sizeof result)) return s;
  if (op.call.buffer != nullptr) {
    // This return comes before word is set, so a short buffer leaves both outputs unwritten.
    if (op.call.length < sizeof result) return safte::kBufferTooSmall;
    std::memcpy(op.call.buffer, result, sizeof result);
    op.call.length = sizeof result;
  }
  if (op.call.word != nullptr) *op.call.word = result[0];
  return safte::kOk;
}

uint32_t sendDiagnostic(Op& op) {
  if (uint32_t s = present(op)) return s;
  if (uint32_t s = op.path.sendDiagnostic(op.device())) return s;
  // The result is fetched straight after the test is started, into the same call's buffer and
  // word.
  return diagnosticResult(op);
}

uint32_t globalFlags(Op& op) {
  // Two bytes, low first: a value of 0x0102 is sent as 02 01.
  const uint8_t flags[2] = {static_cast<uint8_t>(op.call.value), static_cast<uint8_t>(op.call.value >> 8)};
  return writeList(op, safte::kActionGlobalFlags, flags, sizeof flags, safte::kListBytes);
}

uint32_t slotFlags(Op& op) {
  if (op.call.buffer == nullptr && op.call.length != 0) return safte::kMissingArgument;
  // The body comes from the caller's buffer; length 0 sends the action byte followed by zeros.
  return writeList(op, safte::kActionSlotFlags, op.call.buffer, op.call.length, safte::kLongListBytes);
}

uint32_t thresholds(Op& op) {
  // The low byte of value goes first and the next one second; higher bits are ignored.
  const uint8_t degrees[2] = {static_cast<uint8_t>(op.call.value), static_cast<uint8_t>(op.call.value >> 8)};
  return writeList(op, safte::kActionThresholds, degrees, sizeof degrees, safte::kLongListBytes);
}

uint32_t readSlotFlags(Op& op) { return readFixedBuffer(op, safte::kBufferSlotFlags, safte::kLongListBytes); }
uint32_t readThresholds(Op& op) { return readFixedBuffer(op, safte::kBufferThresholds, safte::kLongListBytes); }

uint32_t zeroWord(Op& op) {
  if (op.call.word == nullptr) return safte::kMissingArgument;
  *op.call.word = 0;
  return safte::kOk;
}

void notifyChange(const SafteChange& change, void* context) {
  // context is the Op that poll hands to SafteCompareStatus, so each change is reported on the
  // poll's device and transport.
  notify(*static_cast<Op*>(context), change.code, change.argument[0], change.argument[1], change.argument[2]);
}

// A failed poll is announced once; the first good one after it says so.
void pollFailed(Op& op, uint32_t status) {
  EnclosureDevice& d = op.device();
  // Tested before the new status is stored. Later failures still update pollFailure but stay
  // silent, even when the reason changes from no answer to a refused page.
  const bool first = d.pollFailure == 0;
  // Stored ahead of the notification, so a listener that looks at the device already sees the
  // failure.
  d.pollFailure = status;
  if (first) notify(op, status == safte::kScsiFailed ? saftecode::kNotAnswering : saftecode::kPageRefused, status);
}

uint32_t poll(Op& op) {
  if (uint32_t s = present(op)) return s;
  EnclosureDevice& d = op.device();
  SafteLayout layout;
  // Without a kept page there is nothing to compare with, so identify must come first.
  if (d.status == nullptr) return safte::kMissingArgument;
  if (uint32_t s = SafteDeviceLayout(d, &layout)) return s;
  // The new page goes into its own buffer, so a failed read or check leaves the kept page in place
  // as the base for the next comparison.
  uint8_t* fresh = allocate(safte::kStatusBytes);
  if (fresh == nullptr) return safte::kNoMemory;
  SafteCall read = readInto(d, fresh, safte::kStatusBytes);
  Op readOp{read, op.path};
  if (uint32_t s = readCheckedPage(readOp)) {
    delete[] fresh;
    pollFailed(op, s);
    return s;
  }
  // The page the device holds was checked when it was read, against the
  // same configuration page.
  uint8_t* before = d.status;
  // Swapped in before anything is announced, so listeners find the new page in the device. The old
  // page stays allocated until the comparison is finished.
  d.status = fresh;
  d.statusLength = read.length;
  if (d.pollFailure != 0) {
    // Cleared before the notification; the return to answering is therefore announced once, and
    // ahead of any changes found in the page.
    d.pollFailure = 0;
    notify(op, saftecode::kAnswering);
  }
  SafteCompareStatus(layout, before, fresh, notifyChange, &op);
  delete[] before;
  return safte::kOk;
}

uint32_t callRegistered(Op& op, const SafteNotification& n) {
  const Registration* r = registrationOf(op.device().interfaceId, op.device().familyId);
  if (r == nullptr || r->callback == nullptr) return safte::kNoCallback;
  // The callback's own return value becomes the result of the operation. The cast is there because
  // its parameter is a pointer to non-const.
  return r->callback(const_cast<SafteNotification*>(&n));
}

// Announces the status page to the registered callback without reading the device; the length
// reported is that of the page currently kept.
uint32_t callback(Op& op) {
  if (op.call.device == nullptr) return safte::kMissingArgument;
  const SafteNotification n{op.device().handle, saftecode::kStatusRead, {op.device().statusLength, 0, 0}};
  return callRegistered(op, n);
}

uint32_t registerCallback(Op& op) {
  if (op.call.callback == nullptr) return safte::kMissingArgument;
  // A pair that is already registered is refused, not replaced; it has to be unregistered before a
  // new callback can take its place.
  if (registrationOf(op.call.interfaceId, op.call.familyId) != nullptr) return safte::kNoRegistration;
  auto* r = new (std::nothrow) Registration{op.call.interfaceId, op.call.familyId, op.call.callback, gRegistrations};
  if (r == nullptr) return safte::kNoMemory;
  gRegistrations = r;
  return safte::kOk;
}

uint32_t unregisterCallback(Op& op) {
  // at points to the link that leads to the node, so removing the head and removing a later node
  // are the same assignment.
  for (Registration** at = &gRegistrations; *at != nullptr; at = &(*at)->next) {
    Registration* r = *at;
    if (r->interfaceId != op.call.interfaceId || r->familyId != op.call.familyId) continue;
    *at = r->next;
    delete r;
    return safte::kOk;
  }
  return safte::kNoRegistration;
}

// Operation 17, the one notify uses to reach the registered callback. The notification is borrowed
// from the caller.
uint32_t passChange(Op& op) {
  if (op.call.device == nullptr || op.call.notification == nullptr) return safte::kMissingArgument;
  return callRegistered(op, *op.call.notification);
}

void copyTrimmed(char* out, size_t size, const uint8_t* from) {
  std::memcpy(out, from, size - 1);
  out[size - 1] = '\0';
  // Cuts spaces and zero bytes from the end only: with size 9, the eight bytes "ABC     " become
  // "ABC", while a space inside the text stays.
  for (size_t i = size - 1; i > 0 && (out[i - 1] == ' ' || out[i - 1] == '\0'); --i) out[i - 1] = '\0';
}

// What an inquiry answer says of the device.
uint32_t judgeInquiry(const uint8_t* data, uint32_t length) {
  // The top three bits of byte 0 are the peripheral qualifier, so 0x23 fails here although its low
  // bits say processor, whereas 0x0D fails on the next line.
  if (data[0] >= 32) return safte::kWrongTypeHigh;
  if (data[0] != 3) return safte::kWrongTypeLow;
  // The length is tested first, so the bytes from 44 on are not compared when only the short
  // inquiry answer was read.
  if (length < safte::kInquiryBytes || std::memcmp(data + 44, "SAF-TE", 6) != 0 || std::memcmp(data + 50, "1.00", 3) != 0)
    return safte::kNotSafte;
  return safte::kOk;
}

// Identify reads the inquiry data, the configuration page and the status
// page into buffers of its own, all allocated first, and hands them to the
// device only when every read succeeded: a failure leaves the device as it
// was.
struct NewBuffers {
  // Owns the buffers until keep takes them over; whatever is still here on return is freed by the
  // destructor, which covers each early return in identify.
  uint8_t* inquiry = nullptr;
  uint8_t* configuration = nullptr;
  uint8_t* first = nullptr;   // the status page the registered callback hears of
  uint8_t* status = nullptr;  // the one the device keeps, read after it
  ~NewBuffers() {
    delete[] inquiry;
    delete[] configuration;
    delete[] first;
    delete[] status;
  }
  bool allocated() {
    // Stops at the first failed allocation. The remaining pointers stay null, which delete[]
    // accepts.
    return (inquiry = allocate(safte::kInquiryBytes)) != nullptr &&
           (configuration = allocate(safte::kConfigurationBytes)) != nullptr &&
           (first = allocate(safte::kStatusBytes)) != nullptr && (status = allocate(safte::kStatusBytes)) != nullptr;
  }
};

// Cannot fail, and runs only after every read has succeeded. It frees the device's former pages
// and moves the new ones in, along with the text fields cut from the inquiry data.
void keep(EnclosureDevice& d, NewBuffers& b, uint32_t configurationLength, uint32_t statusLength) {
  delete[] d.inquiry;
  delete[] d.configuration;
  delete[] d.status;
  d.inquiry = b.inquiry;
  d.inquiryLength = safte::kInquiryBytes;
  d.configuration = b.configuration;
  d.configurationLength = configurationLength;
  d.status = b.status;
  d.statusLength = statusLength;
  // Ownership has moved to the device; without this the destructor of b would free pages the
  // device still uses. b.first is left to be freed.
  b.inquiry = b.configuration = b.status = nullptr;
  copyTrimmed(d.vendor, sizeof d.vendor, d.inquiry + 8);
  copyTrimmed(d.product, sizeof d.product, d.inquiry + 16);
  copyTrimmed(d.revision, sizeof d.revision, d.inquiry + 32);
  // A freshly identified device starts with no failure on record, so its next failed poll is
  // announced.
  d.pollFailure = 0;
}

uint32_t identify(Op& op) {
  if (uint32_t s = present(op)) return s;
  EnclosureDevice& d = op.device();
  NewBuffers b;
  if (!b.allocated()) return safte::kNoMemory;
  SafteCall q = readInto(d, b.inquiry, safte::kInquiryBytes);
  Op qOp{q, op.path};
  // On success q.length tells which of the two inquiry answers arrived, and judgeInquiry needs it.
  if (uint32_t s = inquiry(qOp)) return s;
  if (uint32_t s = judgeInquiry(b.inquiry, q.length)) return s;
  SafteCall c = readInto(d, b.configuration, safte::kConfigurationBytes);
  Op cOp{c, op.path};
  if (uint32_t s = readConfiguration(cOp)) return s;
  SafteLayout layout;
  // Decoded from the new page, because the device still holds its former configuration, or none,
  // at this point.
  if (uint32_t s = SafteDecodeConfiguration(b.configuration, c.length, &layout)) return s;
  SafteCall first = readInto(d, b.first, safte::kStatusBytes);
  Op firstOp{first, op.path};
  if (uint32_t s = readStatusPage(firstOp, layout)) return s;
  const SafteNotification read{d.handle, saftecode::kStatusRead, {first.length, 0, 0}};
  // The result is ignored: a missing callback does not stop identification. The callback runs
  // while the device still has its earlier buffers.
  callRegistered(op, read);
  SafteCall second = readInto(d, b.status, safte::kStatusBytes);
  Op secondOp{second, op.path};
  // The page is read again after the callback, so the one that is kept reflects whatever state the
  // callback left behind.
  if (uint32_t s = readStatusPage(secondOp, layout)) return s;
  keep(d, b, c.length, second.length);
  // Comes after keep, so listeners see the device with its new pages and names.
  if (op.call.announce) notify(op, saftecode::kIdentified);
  return safte::kOk;
}

// Empties the list for all devices and both transports; the device in the call plays no part.
uint32_t dropRegistrations(Op&) {
  while (gRegistrations != nullptr) {
    Registration* r = gRegistrations;
    gRegistrations = r->next;
    delete r;
  }
  return safte::kOk;
}

// Frees every buffer the device owns, the work buffer included. Until identify runs again, poll
// answers kMissingArgument because there is no status page.
uint32_t releaseBuffers(Op& op) {
  if (op.call.device == nullptr) return safte::kMissingArgument;
  EnclosureDevice& d = op.device();
  release(d.inquiry, d.inquiryLength);
  release(d.configuration, d.configurationLength);
  release(d.status, d.statusLength);
  release(d.work, d.workLength);
  return safte::kOk;
}

// Fills position 22 of the table, so that workBuffer keeps number 23.
uint32_t nothing(Op&) { return safte::kOk; }

uint32_t workBuffer(Op& op) {
  if (op.call.device == nullptr) return safte::kMissingArgument;
  EnclosureDevice& d = op.device();
  // Repeated calls keep the existing buffer and its contents; releaseBuffers is what frees it.
  if (d.work != nullptr) return safte::kOk;
  if ((d.work = allocate(safte::kWorkBytes)) == nullptr) return safte::kNoMemory;
  d.workLength = safte::kWorkBytes;
  return safte::kOk;
}

// The operation table, closed by a null entry: the entry walks it up to
// that entry, so an operation without one answers 0xff010.
constexpr OperationFn kSafteLibraryTable[] = {
    readBuffer,        readCheckedPage, writeValue,       inquiry,        readConfiguration,
    present,           sendDiagnostic,  globalFlags,      slotFlags,      thresholds,
    readSlotFlags,     readThresholds,  zeroWord,         poll,           callback,
    registerCallback,  unregisterCallback, passChange,    identify,       diagnosticResult,
    dropRegistrations, releaseBuffers,  nothing,          workBuffer,     nullptr,
};
// An operation's number is its position in the table, so a new entry belongs just before the
// closing null. Inserting one earlier would renumber those after it, including the 17 used in
// notify.
static_assert(sizeof kSafteLibraryTable / sizeof kSafteLibraryTable[0] == safte::kOperationCount + 1,
              "24 operations and the closing entry");

// Walks to the closing null instead of indexing directly, so 24 or any larger number ends in
// kNoOperation without reading past the table.
uint32_t run(Op& op, uint32_t operation) {
  for (uint32_t i = 0; kSafteLibraryTable[i] != nullptr; ++i)
    if (i == operation) return kSafteLibraryTable[i](op);
  return safte::kNoOperation;
}

uint32_t execute(void* arguments, uint32_t operation, const Transport& path) {
  if (arguments == nullptr) return safte::kMissingArgument;
  // arguments must point to a SafteCall; it is used in place, which is how lengths and results get
  // back to the caller.
  Op op{*static_cast<SafteCall*>(arguments), path};
  return run(op, operation);
}

}  // namespace

uint32_t SafteExecuteLibraryCommand(void* arguments, uint32_t operation) {
  return execute(arguments, operation, kScsiTransport);
}

uint32_t ApiSafteExecuteLibraryCommand(void* arguments, uint32_t operation) {
  return execute(arguments, operation, kApiTransport);
}

// Decodes the kept configuration page on each call rather than caching a layout, so the result
// always matches the page the device holds now.
uint32_t SafteDeviceLayout(const EnclosureDevice& device, SafteLayout* layout) {
  if (device.configuration == nullptr) return safte::kMissingArgument;
  return SafteDecodeConfiguration(device.configuration, device.configurationLength, layout);
}

bool SafteIsRegistered(uint8_t interfaceId, uint8_t familyId) {
  return registrationOf(interfaceId, familyId) != nullptr;
}

// Sets the counter allocate consults: 0 makes the next allocation fail and a negative count lifts
// the limit. Registration nodes are not counted, since they use new directly.
void SafteFailAllocationsAfter(int count) { gAllocationsLeft = count; }
