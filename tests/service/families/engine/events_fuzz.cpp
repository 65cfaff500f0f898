// The controller event decoder on any reply bytes, against the records of a
// fixture (a RAID-5 with a spare of its own, a mirror, a pool spare, a drive
// of no array). Follow-up commands go to the fixture family, which answers
// them; sleeps between records pass on a fake clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clock.h"
#include "config_records.h"
#include "eng_events.h"
#include "eng_operations.h"
#include "eng_publication.h"
#include "family_table.h"
#include "fixture_family.h"
#include "fuzz_dir.h"
#include "object_manager.h"
#include "scheduler.h"

namespace {

const char kFixture[] =
    "adapter hr0 channels=2\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n"
    "  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n  drive 1:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0 spares=0:3:0\n"
    "  array 1 name=Logs raid=raid1 members=1:0:0,1:1:0\n"
    "  spare 1:2:0\n";

bool setUp() {
  static clk::FakeClock clock;
  clk::install(&clock);
  std::string error;
  if (!fixturefamily::Load(kFixture, error)) return false;
  EngPublicationReset();
  if (ObjManagerStart() != 0 || SchedOpenTaskDatabase(fuzzsupport::scratchDir(), nullptr) != 0) return false;
  FamilyTableUseRows(fixturefamily::Rows());
  EngServiceStart();
  StartFamilies();
  FamilyDiscoverAll();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready) abort();
  DecodeControllerEvents(CfgGetAdapter(0, 0), data, size);
  fixturefamily::ClearCommands();
  // Each input starts from the fixture's records and no tasks.
  for (int i = 0; i < kTaskSlotCount; ++i)
    if (SchedSlot(i)->state != kTaskFree && SchedSlot(i)->type < kFirstDynamicTaskType) SchedFreeTask(SchedSlot(i));
  FamilyDiscoverAll();
  return 0;
}
