#include "family_table.h"

#include <cstring>
#include <memory>

#include "eng_lifecycle.h"
#include "family_services.h"
#include "gkm_family.h"
#include "kyrrin_family.h"

namespace {

// Built-in rows, in probe order: LINDOR, TALMET, KYRRIN, OSTREL_II.
// Families add their row here.
const ControllerFamily kBuiltInRows[] = {
    LindorFamilyRow(),
    kTalmetFamilyRow,
    kKyrrinFamilyRow,
    OstrelFamilyRow(),
    {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
};

constexpr int kMaxFamilyRows = 16;

struct FamilyTables {
  const ControllerFamily* source = kBuiltInRows;
  ControllerFamily rows[kMaxFamilyRows] = {};     // static rows with their slots
  ControllerFamily runtime[kMaxFamilyRows] = {};  // indexed by slot
  bool rescanPending[kMaxFamilyRows] = {};       // by static row
  int rowCount = 0;
  uint8_t presentCount = 0;
};

FamilyTables& tables() {
  static FamilyTables t;
  return t;
}

// One packet shared by the loops; it is large and only the main thread uses it.
FamilyCommandPacket& sharedPacket() {
  static std::unique_ptr<FamilyCommandPacket> packet(new FamilyCommandPacket());
  return *packet;
}

FamilyCommandPacket& zeroedPacket(uint8_t slot, uint16_t code) {
  FamilyCommandPacket& p = sharedPacket();
  std::memset(&p, 0, sizeof p);
  p.slot = slot;
  p.code = code;
  return p;
}

int countSourceRows(const ControllerFamily* rows) {
  int n = 0;
  while (n < kMaxFamilyRows && rows[n].commands != nullptr) ++n;
  return n;
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void FamilyTableUseRows(const ControllerFamily* rows) {
  tables().source = rows != nullptr ? rows : kBuiltInRows;
  ResetFamilies();
}

void ResetFamilies() {
  FamilyTables& t = tables();
  std::memset(t.rows, 0, sizeof t.rows);
  std::memset(t.runtime, 0, sizeof t.runtime);
  std::memset(t.rescanPending, 0, sizeof t.rescanPending);
  t.rowCount = countSourceRows(t.source);
  for (int i = 0; i < t.rowCount; ++i) t.rows[i] = t.source[i];
  t.presentCount = 0;
}

void StartFamilies() {
  ResetFamilies();
  FamilyTables& t = tables();
  // Probe in table order; present families take dense slot numbers.
  uint8_t next = 0;
  for (int i = 0; i < t.rowCount; ++i) {
    ControllerFamily& row = t.rows[i];
    row.slot = kNoFamilySlot;
    if (row.initialise == nullptr) continue;
    FamilyCommandPacket& p = zeroedPacket(next, 0);
    row.initialise(&p);
    if (p.status == 0) row.slot = next++;
  }
  t.presentCount = next;
  // Copy each present row to its slot and run its second phase.
  for (int i = 0; i < t.rowCount; ++i) {
    const ControllerFamily& row = t.rows[i];
    if (row.slot == kNoFamilySlot) continue;
    t.runtime[row.slot] = row;
    if (row.secondPhase != nullptr) {
      FamilyCommandPacket& p = zeroedPacket(row.slot, 0);
      row.secondPhase(&p);
    }
  }
}

uint32_t FamilyCommand(FamilyCommandPacket* packet) {
  FamilyTables& t = tables();
  const ControllerFamily* row = packet->slot < t.presentCount ? &t.runtime[packet->slot] : nullptr;
  packet->commandTable = row != nullptr ? packet->slot + 1u : 0;
  if (row == nullptr || packet->code == 0 || packet->code >= row->commandCount ||
      row->commands[packet->code] == nullptr) {
    packet->status = kFamilyNotSupported;
    return packet->code;
  }
  return row->commands[packet->code](packet);
}

void FamilyDiscoverAll() {
  for (uint8_t slot = 0; slot < tables().presentCount; ++slot) {
    FamilyCommandPacket& p = zeroedPacket(slot, kFamilyDiscover);
    FamilyCommand(&p);
    if (p.status == 0) PublishEngineObjects(0);
  }
}

void FamilyStartAll() {
  for (uint8_t slot = 0; slot < tables().presentCount; ++slot) {
    FamilyCommandPacket& p = zeroedPacket(slot, kFamilyStart);
    FamilyCommand(&p);
  }
}

void FamilyShutdownAll() {
  ReleaseEnginePendingBuffer();
  FamilyCommandPacket& p = zeroedPacket(0, kFamilyShutdown);
  for (uint8_t slot = 0; slot < tables().presentCount; ++slot) {
    p.slot = slot;
    p.code = kFamilyShutdown;
    FamilyCommand(&p);
  }
}

uint8_t FamilyPresentCount() { return tables().presentCount; }

int FamilyStaticRowCount() {
  FamilyTables& t = tables();
  if (t.rowCount == 0) t.rowCount = countSourceRows(t.source);
  return t.rowCount;
}

const ControllerFamily* FamilyStaticRow(int index) {
  FamilyTables& t = tables();
  if (index < 0 || index >= countSourceRows(t.source)) return nullptr;
  return &t.source[index];
}

namespace {
template <typename Field>
const char* familyText(uint8_t slot, Field field) {
  FamilyTables& t = tables();
  if (slot < t.presentCount && t.runtime[slot].*field != nullptr) return t.runtime[slot].*field;
  const ControllerFamily* row = FamilyStaticRow(slot);
  return row != nullptr ? orEmpty(row->*field) : "";
}
}  // namespace

const char* FamilyInterfaceName(uint8_t slot) { return familyText(slot, &ControllerFamily::interfaceName); }
const char* FamilyCatalogName(uint8_t slot) { return familyText(slot, &ControllerFamily::catalog); }
const char* FamilyName(uint8_t slot) { return familyText(slot, &ControllerFamily::name); }

int FamilyIdOfSlot(uint8_t slot) {
  FamilyTables& t = tables();
  return slot < t.presentCount ? t.runtime[slot].familyId : -1;
}

namespace {
// Static row of the family in a slot, or -1.
int rowOfSlot(uint8_t slot) {
  FamilyTables& t = tables();
  for (int i = 0; i < t.rowCount; ++i)
    if (t.rows[i].slot == slot && slot != kNoFamilySlot) return i;
  return -1;
}
}  // namespace

void FamilyMarkRescanPending() {
  FamilyTables& t = tables();
  for (int i = 0; i < t.rowCount; ++i) t.rescanPending[i] = true;
}

void FamilyClearRescanPending(uint8_t slot) {
  int row = rowOfSlot(slot);
  if (row >= 0) tables().rescanPending[row] = false;
}

bool FamilyRescanPending(uint8_t slot) {
  int row = rowOfSlot(slot);
  return row >= 0 && tables().rescanPending[row];
}
