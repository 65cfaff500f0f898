// The controller-API family inside the service core, over a simulated
// machine installed as the driver port: the family table holds the family
// row, the scheduler and the event bus run, and every event the family
// publishes is kept for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config_records.h"
#include "eng_publication.h"
#include "event_bus.h"
#include "family_table.h"
#include "gkm_family.h"
#include "object_manager.h"
#include "os/driver_port.h"
#include "os/qbos_trace.h"
#include "private_root.h"
#include "qbx_adapter_open.h"
#include "qbx_handles.h"
#include "scheduler.h"
#include "sim_port.h"

namespace gkmtest {

// One adapter: four disks, a RAID-5 over three of them.
constexpr const char kRaid5[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0\n"
    "  disk 0:1:0 size=36G serial=A1\n"
    "  disk 0:2:0 size=36G serial=A2\n"
    "  disk 0:3:0 size=36G serial=A3\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=72G label=data\n";

struct Seen {
  uint16_t eventClass;
  uint8_t severity;
  uint32_t message;
  std::string catalog;
  uint16_t code;
  bool posted;
};

inline std::vector<Seen>& seen() {
  static std::vector<Seen> events;
  return events;
}

inline uint32_t collect(EventBusSubscriber* slot) {
  seen().push_back({slot->event.eventType, slot->event.severity, slot->event.messageNumber,
                    std::string(slot->event.catalog, strnlen(slot->event.catalog, 16)), slot->detail.eventCode,
                    slot->event.postFlag != 0});
  return 0;
}

class GkmFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override { start(kRaid5); }

  // The machine, then the families started and discovered as the service does.
  void start(const std::string& scenario, bool discover = true) {
    qbos_ResetTrace();
    QbxFreeAllHandles();
    GkmReset();
    CfgFreeAll();
    EventBusReset();
    seen().clear();
    port_ = std::make_unique<sim::SimPort>();
    std::string error;
    ASSERT_TRUE(port_->start(scenario, false, error)) << error;
    drvport::install(port_.get());
    QbxDisableAifThreads();
    EventBusSubscriber s;
    s.classFilter = kEventClassAll;
    s.tag = EvtNewTag();
    s.callback = collect;
    EventBusSubscribe(s);
    testsupport::makeDirs(root_.path("/srv"));
    ASSERT_EQ(SchedOpenTaskDatabase(root_.path("/srv/"), nullptr), 0u);
    ObjManagerStart();
    StartFamilies();
    if (!discover) return;
    FamilyDiscoverAll();
    FamilyStartAll();
    // The first poll opens the adapter's event channel; events raised from
    // now on reach the family.
    poll();
    seen().clear();
  }

  void TearDown() override {
    FamilyShutdownAll();
    ResetFamilies();
    SchedCloseTaskDatabase();
    // The objects go with the object manager; the next start publishes anew.
    EngPublicationReset();
    ObjManagerStop();
    EventBusReset();
    CfgFreeAll();
    GkmReset();
    drvport::install(nullptr);
    port_.reset();
    QbxFreeAllHandles();
  }

  uint8_t slot() const { return GkmFamilySlot(); }
  FamilySlotRecord* record() { return CfgSlot(slot()); }
  AdapterRecord* adapterRecord(uint8_t a = 0) { return CfgGetAdapter(slot(), a); }
  ArrayRecord* array(uint16_t id, uint8_t adapter = 0) { return CfgFindArray(slot(), adapter, id); }
  sim::ArrayAdapter& adapter(const char* name = "mxe0") { return *port_->machine().adapterByName(name); }

  void command(const std::string& line) {
    std::string reply;
    ASSERT_TRUE(port_->machine().command(line, reply)) << line << ": " << reply;
  }

  // A zeroed packet of the family's slot.
  std::unique_ptr<FamilyCommandPacket> packet(uint16_t code, uint8_t adapter = 0) {
    auto p = std::make_unique<FamilyCommandPacket>();
    p->code = code;
    p->slot = slot();
    p->adapter = adapter;
    return p;
  }
  // CMD_BLINK_DRIVE_LIGHT for a disk: its identity path in the packet; no
  // disk stops every identify.
  std::unique_ptr<FamilyCommandPacket> blink(const DeviceRecord* d) {
    auto p = packet(CMD_BLINK_DRIVE_LIGHT);
    if (d != nullptr) {
      std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kDeviceIdentity, d->bytes + devfield::kIdentity,
                  sizeof(DeviceIdentity));
    }
    return p;
  }
  uint32_t send(FamilyCommandPacket& p) {
    FamilyCommand(&p);
    return p.status;
  }
  uint32_t send(uint16_t code, uint8_t adapter = 0) {
    auto p = packet(code, adapter);
    return send(*p);
  }
  void poll() { send(CMD_GET_DRIVER_EVENT); }

  // The service's busy counter as it stands.
  static int busyCount() {
    const int value = SvcEnterBusy();
    SvcLeaveBusy();
    return value;
  }

  // Raises an adapter event and lets the family poll it.
  void raise(const std::string& words, const char* adapterName = "mxe0") {
    command(std::string("raise-event ") + adapterName + " " + words);
    poll();
  }

  // Whether an event of the family's catalog with this message was seen.
  bool sawMessage(uint32_t message, uint16_t eventClass = 0xffff) const {
    for (const Seen& e : seen()) {
      if (e.catalog == "GKM.MSG" && e.message == message && (eventClass == 0xffff || e.eventClass == eventClass))
        return true;
    }
    return false;
  }

  testsupport::PrivateRoot root_;
  std::unique_ptr<sim::SimPort> port_;
};

}  // namespace gkmtest
