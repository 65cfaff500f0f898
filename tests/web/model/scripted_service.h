// A service behind the stand-in daemon, scripted by a test: its four lists
// (components with their records, and relations), its cache answer and job
// list, and a status for any call the test wants refused. The lists may be
// changed between the handler's requests (under Lock()).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_zelpd.h"

namespace testsupport {

class ScriptedService {
 public:
  struct Component {
    uint32_t index;
    std::vector<uint8_t> record;  // 635 bytes
  };
  using Relation = std::array<uint32_t, 2>;  // parent, child

  explicit ScriptedService(FakeZelpd& daemon);

  std::mutex& Lock() { return mutex_; }

  // Records; each returns the record to refine.
  std::vector<uint8_t>& System(const char* name);
  std::vector<uint8_t>& Controller(uint32_t index, uint8_t family, uint32_t cacheKb);
  std::vector<uint8_t>& Channel(uint32_t handle, uint16_t busType);
  std::vector<uint8_t>& Disk(uint32_t handle, uint16_t target, uint32_t sizeMb);
  std::vector<uint8_t>& Enclosure(uint32_t handle, uint32_t channelNumber, uint8_t target);
  std::vector<uint8_t>& Array(uint32_t index, uint32_t raidCode, uint32_t drives, uint8_t migration,
                              uint32_t capacityMb);
  std::vector<uint8_t>& Segment(uint32_t index, uint32_t disk, uint32_t start, uint32_t length);
  std::vector<uint8_t>& Spare(uint32_t index, uint32_t disk, uint32_t arrayNumber);

  std::vector<Component> physical, logical;
  std::vector<Relation> physicalRelations, logicalRelations;
  uint8_t cachePolicy = 0x24;  // read cache on, write cache on
  uint32_t stamp = 1;
  // Status for a call (0xa0008 makes it a stale stamp), and how many times
  // it is answered so (0: every time).
  std::map<uint16_t, std::pair<uint32_t, int>> refuse;
  // Percent of a job (by tag) and the job records of the job walk.
  std::map<uint32_t, uint32_t> percent;
  std::vector<std::vector<uint8_t>> jobs;
  uint32_t CallCount(uint16_t call);

 private:
  uint32_t answer(uint16_t call, std::vector<uint8_t>& r);
  std::vector<uint8_t>& add(std::vector<Component>& list, uint16_t type, uint32_t index);

  std::mutex mutex_;
  std::map<uint16_t, uint32_t> calls_;
};

}  // namespace testsupport
