// The host-RAID families' rows on simulated controllers in one process: a
// fresh service state, the LINDOR and OSTREL_II rows on a scenario, started
// (and, with discover(), discovered and published), every internal event
// kept, and the controller's request log at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eng_driver.h"
#include "eng_lifecycle.h"
#include "engine_fixture.h"
#include "family_services.h"
#include "service_config.h"
#include "sim_port.h"

namespace enginetest {

class HostRaidTest : public EngineTest {
 protected:
  void startOn(const std::string& scenario) {
    std::string error;
    ASSERT_TRUE(port_.start(scenario, false, error)) << error;
    drvport::install(&port_);
    rows_[0] = LindorFamilyRow();
    rows_[1] = OstrelFamilyRow();
    rows_[2] = ControllerFamily{kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr};
    EngPublicationReset();
    ASSERT_EQ(ObjManagerStart(), 0);
    ASSERT_EQ(SchedOpenTaskDatabase(dir(), nullptr), 0u);
    keepEvents();
    FamilyTableUseRows(rows_);
    EngServiceStart();
    StartFamilies();
  }
  // Discovery and publication, then a clean slate of events and notices.
  void discover() {
    FamilyDiscoverAll();
    events().clear();
    details().clear();
    EncClearNotices();
  }
  ~HostRaidTest() override {
    FamilyShutdownAll();
    ResetFamilies();
    CloseDeviceNodes();
    ResetControllerDevices();
    drvport::install(nullptr);
    EncClearNotices();
  }

  sim::HostRaidController& controller(const std::string& name = "hr0") {
    return *port_.machine().hostRaidByName(name);
  }
  // The requests the controller has had since `mark` (a size of the log).
  std::vector<std::string> requestsSince(size_t mark) {
    const std::vector<std::string>& log = controller().requestLog();
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(mark, log.size())), log.end());
  }
  size_t logMark() { return controller().requestLog().size(); }
  bool control(const std::string& line) {
    std::string reply;
    const bool ok = port_.machine().command(line, reply);
    EXPECT_TRUE(ok) << line << ": " << reply;
    return ok;
  }
  static std::vector<const TaskSlot*> dynamicTasks() {
    std::vector<const TaskSlot*> out;
    for (int i = 0; i < kTaskSlotCount; ++i)
      if (SchedSlot(i)->state != kTaskFree && SchedSlot(i)->type >= kFirstDynamicTaskType) out.push_back(SchedSlot(i));
    return out;
  }
  static std::vector<const TaskSlot*> tasksOfType(uint8_t type) {
    std::vector<const TaskSlot*> out;
    for (int i = 0; i < kTaskSlotCount; ++i)
      if (SchedSlot(i)->state != kTaskFree && SchedSlot(i)->type == type) out.push_back(SchedSlot(i));
    return out;
  }
  static const InternalEvent* eventWith(uint32_t message) {
    for (const InternalEvent& e : events())
      if (e.messageNumber == message) return &e;
    return nullptr;
  }

  sim::SimPort port_;
  ControllerFamily rows_[3];
};

}  // namespace enginetest
