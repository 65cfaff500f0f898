// A back end for the page tests: logs in the users "admin" (full access)
// and "guest" (read only) with the password "secret", names the system it
// builds after the host (a model of hostile names for the host "hostile",
// the model of the test's script otherwise), lets a test make the event log
// throw, page endlessly or wait until released, and runs the rescan as the
// test's script says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "exceptions.h"
#include "kest-handler.h"
#include "kest-model.h"

namespace pagestest {

struct HandlerScript_S {
  std::atomic<int> connects{0};
  std::atomic<int> eventCalls{0};
  std::atomic<int> eventWaiting{0};
  // How GetEventLog behaves: 0 a log of `events` entries in pages of 10,
  // 1 throws, 2 reports more entries than it ever delivers (no progress),
  // 3 pages on for ever, 4 waits until released.
  std::atomic<int> eventMode{0};
  std::atomic<uint32_t> events{25};
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::string lastPassword;  // of the last login
  // Fills the model of a system as a login builds it; empty builds none.
  std::function<void(KestSystem_C*)> build;
  // How RescanHW, the operation of the test's background job, behaves:
  // 0 ends the request in success, 1 throws a framework exception, 2 throws
  // something else, 3 waits until released and then succeeds.
  std::atomic<int> rescanMode{0};
  std::atomic<int> rescans{0};
  std::atomic<int> rescanWaiting{0};
  std::atomic<int> disconnects{0};
  std::atomic<int> syncs{0};
  std::atomic<uint32_t> markId{0};  // the object a test's request names

  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    released.notify_all();
  }
};

// One script for every handler the sessions of a process make.
inline HandlerScript_S& Script() {
  static HandlerScript_S script;
  return script;
}

// The model of a login to the host "hostile": a controller with an enabled
// alarm whose clustered channel holds a disk of a hostile model and two
// disks in a disk set of a hostile name, mirrored into an array of a
// hostile name.
constexpr const char kHostileHost[] = "hostile";
constexpr const char kHostileText[] = "a^<b>\"'&";
constexpr const char kHostileModel[] = "<script>\"'&";
inline void BuildHostileModel(KestSystem_C* system) {
  KestController_C* c = system->NewController();
  c->SetClusterCapable();
  c->SetHasAlarm();
  c->SetAlarmEnabled();
  KestChannel_C* channel = c->NewChannel(KEST_CHANNEL_SCSI);
  channel->SetClustered();
  KestDevice_C* disks[3];
  for (int i = 0; i < 3; ++i) {
    disks[i] = channel->NewDevice(KEST_DEVICE_DISK, 0);
    disks[i]->SetSize(72ull << 21);
    disks[i]->SetDeviceAddress(uint32_t(i));
    disks[i]->SetVendor("ACME");
    disks[i]->SetProduct(i == 0 ? kHostileModel : "Disk 72");
  }
  disks[1]->SetDiskset(kHostileText);
  disks[2]->SetDiskset(kHostileText);
  KestDevice_C* mirror = c->NewLogDevice(KEST_RAID1, 0, KEST_DEVICE_DISK);
  for (int i = 1; i < 3; ++i) mirror->NewComponent(disks[i], 0, disks[i]->Size(), 0);
  mirror->SetSize(disks[1]->Size());
  mirror->SetName(kHostileText);
}

// The model of a login to the host "wizards": a controller that builds
// every level the wizards offer, with a battery, on one channel eight disks
// of 36 GiB, a RAID-5 named "data" over the first three, four free disks
// and a global hot spare.
constexpr const char kWizardHost[] = "wizards";
constexpr uint64_t kWizardDiskBlocks = 36ull << 21;
inline void BuildWizardModel(KestSystem_C* system) {
  KestController_C* c = system->NewController();
  for (KEST_LOGICAL_T level : {KEST_RAID0, KEST_RAID1, KEST_RAID5, KEST_RAID10, KEST_RAID50, KEST_SIMPLE_VOLUME,
                               KEST_SPANNED_VOLUME, KEST_RAID_VOLUME}) {
    c->SetRaidCapability(level, 2, 16);
  }
  c->Battery().SetCharging();
  KestChannel_C* channel = c->NewChannel(KEST_CHANNEL_SCSI);
  KestDevice_C* disks[8];
  for (int i = 0; i < 8; ++i) {
    disks[i] = channel->NewDevice(KEST_DEVICE_DISK, 0);
    disks[i]->SetSize(kWizardDiskBlocks);
    disks[i]->SetDeviceAddress(uint32_t(i));
    disks[i]->SetVendor("ACME");
    disks[i]->SetProduct("Disk 36");
  }
  KestDevice_C* data = c->NewLogDevice(KEST_RAID5, 128, KEST_DEVICE_DISK);
  for (int i = 0; i < 3; ++i) data->NewComponent(disks[i], 0, kWizardDiskBlocks, 128);
  data->SetSize(2 * kWizardDiskBlocks);
  data->SetName("data");
  disks[7]->SetGlobalSpare();
}

class PageHandler_C : public KestHandler_C {
 public:
  uint32_t Connect(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& access, uint32_t,
                   KEST_TRANSPORT_MODE) override {
    ++Script().connects;
    {
      std::lock_guard<std::mutex> lock(Script().mutex);
      Script().lastPassword = password;
    }
    if (std::strcmp(host, "nowhere") == 0) return KEST_CONNECT_FAILED;
    if (std::strcmp(password, "secret") != 0) return KEST_CONNECT_REFUSED;
    if (std::strcmp(user, "guest") == 0) {
      access = KEST_ACCESS_GUEST;
    } else if (std::strcmp(user, "admin") != 0) {
      return KEST_CONNECT_REFUSED;
    }
    return 0;
  }
  uint32_t Disconnect(KestSystem_C*) override {
    ++Script().disconnects;
    return 0;
  }
  uint32_t Populate(KestSystem_C* system) override {
    std::function<void(KestSystem_C*)> build;
    {
      std::lock_guard<std::mutex> lock(Script().mutex);
      build = Script().build;
    }
    if (build) {
      build(system);
    } else if (std::strcmp(system->Name_P(), kHostileHost) == 0) {
      BuildHostileModel(system);
    } else if (std::strcmp(system->Name_P(), kWizardHost) == 0) {
      BuildWizardModel(system);
    }
    return 0;
  }
  uint32_t SyncConfig(KestSystem_C*) override {
    ++Script().syncs;
    return 0;
  }

  void RescanHW(KestSystem_C* system) override {
    HandlerScript_S& script = Script();
    ++script.rescans;
    switch (script.rescanMode.load()) {
      case 1:
        system->ConfigMgr().Message() << "Rescanned half; ";
        KEST_THROW(BaseException_C, "Bus <b>\"reset\"</b> & gone");
      case 2:
        throw 42;
      case 3: {
        ++script.rescanWaiting;
        std::unique_lock<std::mutex> lock(script.mutex);
        script.released.wait(lock, [&] { return script.release; });
        --script.rescanWaiting;
        break;
      }
      default:
        break;
    }
    system->ConfigMgr().SetSuccess();
  }

  // The alarm of a controller, changed as a back end that reaches it would.
  void AlarmEnable(KestController_C* controller, KestSystem_C* system) override {
    controller->SetAlarmEnabled();
    system->ConfigMgr().SetSuccess();
  }
  void AlarmDisable(KestController_C* controller, KestSystem_C* system) override {
    controller->ClrAlarmEnabled();
    system->ConfigMgr().SetSuccess();
  }

  uint32_t GetEventLog(KestSystem_C* system, Language_C, KEST_EVENT_FILTER, KEST_EVENT_CMD) override {
    HandlerScript_S& script = Script();
    ++script.eventCalls;
    KestEventLogPage_S& page = system->EventLogPage();
    switch (script.eventMode.load()) {
      case 1:
        KEST_THROW(BaseException_C, "Event log <unreadable> & \"gone\"");
      case 2:
        page.total = 50;
        page.remaining = page.start;
        return 0;
      case 3:
        page.total = 0xffffffffu;
        page.remaining = page.start + 1;
        return 0;
      case 4: {
        ++script.eventWaiting;
        std::unique_lock<std::mutex> lock(script.mutex);
        script.released.wait(lock, [&] { return script.release; });
        --script.eventWaiting;
        break;
      }
      default:
        break;
    }
    page.total = script.events.load();
    page.remaining = page.start + 10 < page.total ? page.start + 10 : page.total;
    page.count = uint16_t(page.remaining - page.start);
    return 0;
  }
};

inline KestHandler_C* MakePageHandler() { return new PageHandler_C; }

}  // namespace pagestest
