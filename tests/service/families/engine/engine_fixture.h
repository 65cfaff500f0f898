// The engine families' core in one process: a fresh service state (private
// root, fake clock), the fixture family in the family table on a fixture
// text, started, discovered and published, with the engine's operations and
// task run functions installed, and every internal event kept.
#pragma once

#include <string>
#include <vector>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_operations.h"
#include "eng_publication.h"
#include "event_bus.h"
#include "family_table.h"
#include "fixture_family.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_event_record.h"
#include "service_events.h"
#include "service_status.h"
#include "state_fixture.h"

namespace enginetest {

inline std::vector<InternalEvent>& events() {
  static std::vector<InternalEvent> e;
  return e;
}
inline std::vector<InternalEventDetail>& details() {
  static std::vector<InternalEventDetail> d;
  return d;
}

class EngineTest : public statetest::StateTest {
 protected:
  // Every internal event published from now on lands in events() and
  // details().
  static void keepEvents() {
    EventBusSubscriber s;
    s.classFilter = kEventClassAll;
    s.tag = EvtNewTag();
    s.callback = [](EventBusSubscriber* slot) {
      events().push_back(slot->event);
      details().push_back(slot->detail);
      return 0u;
    };
    EventBusSubscribe(s);
  }
  // Loads the fixture and starts the family on it.
  void start(const std::string& fixture) {
    std::string error;
    ASSERT_TRUE(fixturefamily::Load(fixture, error)) << error;
    fixturefamily::ClearCommands();
    EngPublicationReset();
    ASSERT_EQ(ObjManagerStart(), 0);
    ASSERT_EQ(SchedOpenTaskDatabase(dir(), nullptr), 0u);
    keepEvents();
    FamilyTableUseRows(fixturefamily::Rows());
    EngServiceStart();
    StartFamilies();
    FamilyDiscoverAll();
    events().clear();
    details().clear();
    fixturefamily::ClearCommands();
  }
  ~EngineTest() override {
    FamilyTableUseRows(nullptr);
    EngPublicationReset();
    fixturefamily::ClearCommands();
    events().clear();
    details().clear();
  }

  // The messages of the events published so far, oldest first.
  static std::vector<uint32_t> messages() {
    std::vector<uint32_t> out;
    for (const InternalEvent& e : events()) out.push_back(+e.messageNumber);
    return out;
  }
  static std::string textParameter(const InternalEvent& e, uint32_t i) {
    const uint32_t at = bytes::getU32(e.parameters, 8 * i + 4);
    return at < sizeof e.parameters ? std::string(reinterpret_cast<const char*>(e.parameters) + at) : "";
  }
  // An event's parameters as text: "name", "#n" for numbers, "'c'" for
  // characters.
  static std::string parametersOf(const InternalEvent& e) {
    std::string out;
    for (uint32_t i = 0; i < e.parameterCount; ++i) {
      const uint32_t kind = bytes::getU32(e.parameters, 8 * i);
      const uint32_t value = bytes::getU32(e.parameters, 8 * i + 4);
      if (!out.empty()) out += ' ';
      if (kind == kParamText) out += textParameter(e, i);
      else if (kind == kParamCharacter) out += std::string("'") + static_cast<char>(value) + "'";
      else out += "#" + std::to_string(value);
    }
    return out;
  }
  static uint16_t commandCode(size_t i) { return fixturefamily::Commands().at(i).code; }
  static std::vector<uint16_t> commandCodes() {
    std::vector<uint16_t> out;
    for (const fixturefamily::Command& c : fixturefamily::Commands()) out.push_back(c.code);
    return out;
  }
};

}  // namespace enginetest
