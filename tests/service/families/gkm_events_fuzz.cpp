// Adapter events: the family reads every word of an event record the
// adapter hands over. The input is one record; its first byte picks one of
// the event bits the family handles, so that every handler is reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config_records.h"
#include "event_bus.h"
#include "family_table.h"
#include "gkm_events.h"
#include "gkm_family.h"
#include "object_manager.h"
#include "os/driver_port.h"
#include "qbx_adapter_open.h"
#include "qbx_events.h"
#include "scheduler.h"
#include "sim_port.h"

namespace {

constexpr const char kScenario[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=1G\n"
    "  disk 0:1:0 size=1G\n"
    "  disk 0:2:0 size=1G\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=2G label=data\n";

constexpr uint32_t kBits[] = {
    QBX_EV_DEVICE,          QBX_EV_CONTAINER,   QBX_EV_PAUSED,        QBX_EV_RESUMED,
    QBX_EV_CONTAINER_11,    QBX_EV_ENCLOSURE,   QBX_EV_JOB_PROGRESS,  QBX_EV_CONTAINER_15,
    QBX_EV_CONTAINER_16,    QBX_EV_ENCLOSURE_DEVICE, 0x200000,        QBX_EV_JOB_STATUS,
    QBX_EV_PARTNER_STATE,   QBX_EV_STATUS_BITS, QBX_EV_EXTENDED,      0x4,
};

struct Service {
  std::string dir;
  std::unique_ptr<sim::SimPort> port;

  Service() {
    char folder[] = "/tmp/gkm-events-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    setenv("TORVANE_ROOT", dir.c_str(), 1);
    for (const char* sub : {"/srv", "/etc", "/tmp", "/dev", "/proc/scsi"}) std::filesystem::create_directories(dir + sub);
    port = std::make_unique<sim::SimPort>();
    std::string error;
    if (!port->start(kScenario, false, error)) std::abort();
    drvport::install(port.get());
    QbxDisableAifThreads();
    if (SchedOpenTaskDatabase(dir + "/srv/", nullptr) != 0) std::abort();
    ObjManagerStart();
    StartFamilies();
    FamilyDiscoverAll();
  }
  ~Service() {
    FamilyShutdownAll();
    SchedCloseTaskDatabase();
    drvport::install(nullptr);
    port.reset();
    std::filesystem::remove_all(dir);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service service;
  if (size == 0) return 0;
  uint8_t event[kQbxNextEventBytes] = {};
  const uint32_t bit = kBits[data[0] % (sizeof kBits / sizeof kBits[0])];
  std::memcpy(event, &bit, sizeof bit);
  std::memcpy(event + 8, data + 1, std::min(size - 1, sizeof event - 8));
  GkmControllerEvent(0, event);
  // Whatever the event did, the slot keeps its adapter.
  if (CfgSlot(GkmFamilySlot())->adapterCount != 1) std::abort();
  return 0;
}
